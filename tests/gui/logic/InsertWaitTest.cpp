/*
 * Tests the insert wait and the library insert through fakes. FakeDrive keeps a clock that moves
 * only on a pause or a timed-out wait, so end times can be compared exactly. Its event is set by
 * SetInsertEvent or when the arrival time comes. RecordingHost logs every host call and can unlock
 * a record or run code while the password dialog is up. The fixture joins one library, drive,
 * wait, host and ProbeControl into an ImageInserter, then checks return codes, the probe log and
 * the host calls.
 */
#include <gtest/gtest.h>

#include "gui/logic/InsertWait.h"
#include "tests/gui/logic/ProbeTable.h"

namespace {

using namespace qnvmain;
using qnvlogictest::Probe;
using qnvlogictest::ProbeControl;
using qnvlogictest::ResetProbe;

// The machine on a clock of the test's own: time moves only when the code waits.
class FakeDrive final : public DriveWaitOps {
public:
  int platform = 2;
  std::uint64_t now = 0;
  std::string label = "OLD";
  // Reads of the label after which it is the new one (0 never).
  int labelChangesAfterReads = 0;
  int labelReads = 0;
  std::uint64_t arrivalAt = 0; // the arrival sets the event then (0 never)
  int rootTests = 0;
  int rootExistsFrom = 1;
  bool eventOpen = false;
  bool eventSet = false;
  int eventsCreated = 0;
  std::function<void()> duringMessages;

  // Every read is counted. With labelChangesAfterReads 4, the fourth read and every one after it
  // see NEW.
  std::optional<std::string> VolumeLabel(char) override {
    ++labelReads;
    if (labelChangesAfterReads != 0 && labelReads >= labelChangesAfterReads) {
      return std::string("NEW");
    }
    return label;
  }
  // With rootExistsFrom 3, the first two tests fail and the third passes.
  bool RootExists(char) override { return ++rootTests >= rootExistsFrom; }
  bool CreateInsertEvent() override {
    ++eventsCreated;
    eventOpen = true;
    eventSet = false;
    return true;
  }
  // Runs the message hook first, then marks an arrival that is due by now. A set event is used up
  // and returns true with no time spent. Otherwise the full timeout passes on the clock.
  bool WaitInsertEvent(unsigned ms) override {
    if (duringMessages) {
      duringMessages();
    }
    if (arrivalAt != 0 && now >= arrivalAt) {
      eventSet = true;
    }
    if (eventSet) {
      eventSet = false;
      return true;
    }
    now += ms;
    return false;
  }
  void SetInsertEvent() override { eventSet = true; }
  void CloseInsertEvent() override { eventOpen = false; }
  int PlatformId() override { return platform; }
  std::uint64_t NowMs() override { return now; }
  void Pause(unsigned ms) override { now += ms; }
};

// Platform 1 opens an event at Begin and waits on it before reading labels, while platform 2 only
// reads labels. Begin's read counts as the first, so a change on read 4 leaves three reads in End
// with two pauses between them.
TEST(MainInsertWait, TheWaitForTheNewVolumeOnBothSystems) {
  struct Case {
    const char* name;
    int platform;
    std::uint64_t arrivalAt;
    int labelChangesAfterReads;
    std::uint64_t endsAt;
    int eventsCreated;
  } const kCases[] = {
      // No arrival on Windows 9x: the event stage gives up after 10,000 ms, the label stage
      // after 2,000 more.
      {"9x without arrival", 1, 0, 0, kInsertEventWaitMs + kEventLookMs + kLabelWaitMs, 1},
      {"9x, arrival at 3 s", 1, 3000, 0, 3000 + kLabelWaitMs, 1},
      // The label changed on the third read (two pauses of 5 ms).
      {"9x, arrival and a new label", 1, 3000, 4, 3000 + 2 * kLabelReadPauseMs, 1},
      {"NT: the label stage alone", 2, 0, 4, 2 * kLabelReadPauseMs, 0},
      {"NT, the same label", 2, 0, 0, kLabelWaitMs, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeDrive drive;
    drive.platform = c.platform;
    drive.arrivalAt = c.arrivalAt;
    drive.labelChangesAfterReads = c.labelChangesAfterReads;
    InsertWait wait(drive);
    wait.BeginInsertWait('E');
    // The old label is read once at Begin, before any waiting.
    EXPECT_EQ(drive.labelReads, 1);
    EXPECT_EQ(wait.EventOpen(), c.platform == 1);
    wait.EndInsertWait('E');
    EXPECT_EQ(drive.now, c.endsAt);
    EXPECT_EQ(drive.eventsCreated, c.eventsCreated);
    EXPECT_FALSE(drive.eventOpen);
    EXPECT_FALSE(wait.EventOpen());
  }
}

TEST(MainInsertWait, TheRootIsTestedTwentyTimesAtMost) {
  FakeDrive drive;
  drive.rootExistsFrom = 3;
  InsertWait wait(drive);
  wait.WaitForRoot('E');
  EXPECT_EQ(drive.rootTests, 3);
  // Three tests mean two pauses between them.
  EXPECT_EQ(drive.now, 2 * kRootTestPauseMs);
  FakeDrive never;
  never.rootExistsFrom = 1000;
  InsertWait waitNever(never);
  waitNever.WaitForRoot('E');
  EXPECT_EQ(never.rootTests, kRootTests);
}

class RecordingHost final : public InsertHost {
public:
  bool unlock = false;
  bool autoRun = false;
  bool browse = true;
  std::function<void()> duringPassword;
  std::vector<std::string> calls;

  // Unlocking sets the kind to Qni before the hook runs, so the inserter sees the record unlocked.
  void AskImagePassword(ImageRecord& record) override {
    calls.push_back("password " + record.name);
    if (unlock) {
      record.kind = RecordKind::Qni;
    }
    // Messages run while the dialog is up; the record may go.
    if (duringPassword) {
      duringPassword();
    }
  }
  bool AutoRun() const override { return autoRun; }
  bool BrowseWhenInsert() const override { return browse; }
  void ShowDriveInserted(char letter, const std::string& caption) override {
    calls.push_back(std::string("drive ") + letter + " image 2 " + caption);
  }
  void EnableEjectAndBrowse() override { calls.push_back("eject and browse enabled"); }
  void EnableInsertAction() override { calls.push_back("insert enabled"); }
  void OpenDriveFolder(const std::string& root) override { calls.push_back("open " + root); }
};

class InsertLibraryImageTest : public ::testing::Test {
protected:
  // There are two records: a plain ISO, and a locked QNI whose probe entry holds pw. The label
  // changes on its second read, so the wait after Begin ends at End's first read with no pause.
  InsertLibraryImageTest() {
    ResetProbe();
    Add("name", "C:\\a.iso", RecordKind::Plain);
    Add("locked", "C:\\l.qni", RecordKind::QniLocked);
    Probe().files["C:\\a.iso"] = {1, "", ""};
    Probe().files["C:\\l.qni"] = {2, "", "pw"};
    drive.labelChangesAfterReads = 2;
  }
  void Add(const std::string& name, const std::string& path, RecordKind kind) {
    auto record = std::make_unique<ImageRecord>();
    record->name = name;
    record->path = path;
    record->kind = kind;
    library.Add(std::move(record));
  }

  ImageLibrary library;
  FakeDrive drive;
  InsertWait wait{drive};
  RecordingHost host;
  ImageInserter inserter{library, ProbeControl(), wait, host};
};

TEST_F(InsertLibraryImageTest, ASuccessShowsTheDiscAndBrowsesOnce) {
  // The trailing 0 in the probe log is the notify flag, off because auto-run is off. The folder
  // opens after eject and browse are enabled and before insert is enabled again.
  EXPECT_EQ(inserter.InsertLibraryImage('E', "E:", "name"), kInserted);
  EXPECT_EQ(Probe().log, (std::vector<std::string>{"InsertImage E C:\\a.iso 0"}));
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"drive E image 2 E: name", "eject and browse enabled",
                                      "open E:\\", "insert enabled"}));
  // The browse was the NT family's direct one: the arrival does not browse again.
  EXPECT_FALSE(inserter.browsePending);
  EXPECT_FALSE(inserter.Busy());

  // On Windows 9x the browse is the arrival's, and auto-run is the notify flag.
  host.calls.clear();
  Probe().log.clear();
  drive.platform = 1;
  drive.arrivalAt = 1;
  // With labelReads reset, the label changes on End's first read again. An arrival at 1 ms comes
  // due once the first event wait times out.
  drive.labelReads = 0;
  host.autoRun = true;
  EXPECT_EQ(inserter.InsertLibraryImage('D', "D: old", "name"), kInserted);
  EXPECT_EQ(Probe().log, (std::vector<std::string>{"InsertImage D C:\\a.iso 1"}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"drive D image 2 D: name",
                                                  "eject and browse enabled", "insert enabled"}));
  EXPECT_TRUE(inserter.browsePending);
}

TEST_F(InsertLibraryImageTest, ALockedImageLeftLockedInsertsNothing) {
  EXPECT_EQ(inserter.InsertLibraryImage('E', "E:", "locked"), kLeftLocked);
  EXPECT_TRUE(Probe().log.empty());
  // Leaving the record locked skips the insert but still enables the insert action.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"password locked", "insert enabled"}));
  // Asked again on the next attempt; given, it inserts.
  host.calls.clear();
  host.unlock = true;
  EXPECT_EQ(inserter.InsertLibraryImage('E', "E:", "locked"), kInserted);
  EXPECT_EQ(host.calls.front(), "password locked");
  EXPECT_EQ(Probe().log, (std::vector<std::string>{"InsertImage E C:\\l.qni 0"}));
}

TEST_F(InsertLibraryImageTest, ANestedCallIsBusyAndChangesNothing) {
  int nested = 1;
  // The nested call made from inside the password dialog returns kInsertBusy. The outer call still
  // finishes as left locked, and nothing is inserted.
  host.duringPassword = [&] { nested = inserter.InsertLibraryImage('D', "D:", "name"); };
  EXPECT_EQ(inserter.InsertLibraryImage('E', "E:", "locked"), kLeftLocked);
  EXPECT_EQ(nested, kInsertBusy);
  EXPECT_TRUE(Probe().log.empty());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"password locked", "insert enabled"}));
}

TEST_F(InsertLibraryImageTest, ARecordDeletedDuringThePasswordIsNotInserted) {
  host.unlock = true;
  host.duringPassword = [&] { library.Remove(library.Records()[1].get()); };
  // A record removed while the dialog is up gives 1, the same code as an unknown name.
  EXPECT_EQ(inserter.InsertLibraryImage('E', "E:", "locked"), 1);
  EXPECT_TRUE(Probe().log.empty());
}

TEST_F(InsertLibraryImageTest, FailuresAndUnknownNamesInsertNothing) {
  // A failing probe insert result of 2 is passed straight back, and only the insert action is
  // enabled again.
  Probe().insertResult = 2;
  EXPECT_EQ(inserter.InsertLibraryImage('E', "E:", "name"), 2);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"insert enabled"}));
  host.calls.clear();
  EXPECT_EQ(inserter.InsertLibraryImage('E', "E:", "no such"), 1);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"insert enabled"}));
}

TEST_F(InsertLibraryImageTest, AnImageUnreachableAtLoadIsProbedBeforeItsFirstInsertion) {
  // Loaded while its computer was down: plain, unprobed. Now it is a locked QNI image.
  Add("remote", "\\\\srv\\share\\r.qni", RecordKind::Plain);
  // unprobed makes the inserter probe the file first. The probe turns the record into a locked
  // image with the file's password, so the password dialog is shown and the flag is cleared.
  library.Records()[2]->unprobed = true;
  Probe().files["\\\\srv\\share\\r.qni"] = {2, "", "secret"};
  EXPECT_EQ(inserter.InsertLibraryImage('E', "E:", "remote"), kLeftLocked);
  EXPECT_EQ(host.calls.front(), "password remote");
  EXPECT_EQ(library.Records()[2]->password, "secret");
  EXPECT_FALSE(library.Records()[2]->unprobed);
}

} // namespace
