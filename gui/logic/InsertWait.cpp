/*
 * Inserts a library record's image into a drive and waits for the new volume, with the Win32
 * machine operations behind `DriveWaitOps`. `ImageInserter::InsertLibraryImage` runs the order the
 * stages need: `BeginInsertWait` before `InsertImage` (label read, event made), `EndInsertWait`
 * and `WaitForRoot` after it. The arrival handler calls `SignalArrival` meanwhile, and `Close` at
 * exit. `InsertWait` keeps the label read before insertion and whether the event is open between
 * those calls.
 */
#include "gui/logic/InsertWait.h"

#include <chrono>
#include <windows.h>

#include "gui/logic/RecordRules.h"
#include "gui/logic/ScopedFlag.h"

namespace qnvmain {

namespace {

// These match the `dwPlatformId` values `GetVersionExA` reports for the 9x family and for NT.
constexpr int kWindows9x = 1;
constexpr int kWindowsNt = 2;

class Win32WaitOps final : public DriveWaitOps {
public:
  explicit Win32WaitOps(std::function<void()> processMessages)
      : processMessages_(std::move(processMessages)) {}
  // Destroying the operations closes an event that an abandoned wait left open.
  ~Win32WaitOps() override { CloseInsertEvent(); }
  Win32WaitOps(const Win32WaitOps&) = delete;
  Win32WaitOps& operator=(const Win32WaitOps&) = delete;

  std::optional<std::string> VolumeLabel(char letter) override {
    std::string root = std::string(1, letter) + ":\\";
    char label[260] = {};
    if (!GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr,
                               nullptr, 0)) {
      return std::nullopt;
    }
    return std::string(label);
  }
  bool RootExists(char letter) override {
    std::string root = std::string(1, letter) + ":\\";
    DWORD attributes = GetFileAttributesA(root.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  bool CreateInsertEvent() override {
    // A second create first drops the earlier handle, so it is not lost.
    CloseInsertEvent();
    event_ = CreateEventA(nullptr, FALSE, TRUE, kInsertEventName);
    if (event_ == nullptr) {
      return false;
    }
    // A name that already existed is opened with its old state, so the reset is what makes only an
    // arrival after this point count.
    ResetEvent(event_);
    return true;
  }
  bool WaitInsertEvent(unsigned ms) override {
    // The arrival handler that sets the event runs as a message of this thread, so messages are
    // dispatched before each look.
    if (processMessages_) {
      processMessages_();
    }
    if (event_ == nullptr) {
      return false;
    }
    // A zero timeout only polls; the event resets itself, so a successful look consumes the
    // signal.
    if (WaitForSingleObject(event_, 0) == WAIT_OBJECT_0) {
      return true;
    }
    // Only a handler of this thread sets the event, so a message is what can end the wait.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    return false;
  }
  void SetInsertEvent() override {
    if (event_ != nullptr) {
      SetEvent(event_);
    }
  }
  void CloseInsertEvent() override {
    if (event_ != nullptr) {
      CloseHandle(event_);
      event_ = nullptr;
    }
  }
  int PlatformId() override {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) {
      // A failed version query counts as NT, which skips the event stage.
      return kWindowsNt;
    }
    return static_cast<int>(version.dwPlatformId);
  }
  // A steady clock keeps the elapsed times right when the wall clock is changed.
  std::uint64_t NowMs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void Pause(unsigned ms) override { Sleep(ms); }

private:
  std::function<void()> processMessages_;
  HANDLE event_ = nullptr;
};

} // namespace

std::unique_ptr<DriveWaitOps> MakeWin32DriveWaitOps(std::function<void()> processMessages) {
  return std::make_unique<Win32WaitOps>(std::move(processMessages));
}

void InsertWait::BeginInsertWait(char letter) {
  // An unreadable label is remembered as "", so a disc with an empty label does not end the label
  // wait.
  rememberedVolumeLabel_ = ops_.VolumeLabel(letter).value_or("");
  if (ops_.PlatformId() == kWindows9x) {
    eventOpen_ = ops_.CreateInsertEvent();
  }
}

void InsertWait::EndInsertWait(char letter) {
  if (ops_.PlatformId() == kWindows9x && eventOpen_) {
    std::uint64_t start = ops_.NowMs();
    // Each look blocks at most 10 ms, so the loop ends within about 10,000 ms plus one look, or as
    // soon as the event was seen.
    while (!ops_.WaitInsertEvent(kEventLookMs) && ops_.NowMs() - start <= kInsertEventWaitMs) {
    }
    // Closing here makes a later `SignalArrival` do nothing.
    Close();
  }
  std::uint64_t start = ops_.NowMs();
  for (;;) {
    std::optional<std::string> label = ops_.VolumeLabel(letter);
    // The wait ends when the label becomes readable and differs from the remembered one. From ""
    // to "DISC", it ends at the first read. A new volume with the old label runs the full 2,000
    // ms.
    if ((label && *label != rememberedVolumeLabel_) || ops_.NowMs() - start >= kLabelWaitMs) {
      return;
    }
    // With 5 ms pauses that is at most about 400 reads, fewer when the reads themselves are slow.
    ops_.Pause(kLabelReadPauseMs);
  }
}

void InsertWait::WaitForRoot(char letter) {
  // The loop returns silently after 20 failed tests, about 2,000 ms of pauses.
  for (int i = 0; i < kRootTests; ++i) {
    if (ops_.RootExists(letter)) {
      return;
    }
    ops_.Pause(kRootTestPauseMs);
  }
}

void InsertWait::SignalArrival() {
  // Only between `BeginInsertWait`'s create on 9x and `Close` is there an event to set.
  if (eventOpen_) {
    ops_.SetInsertEvent();
  }
}

void InsertWait::Close() {
  if (eventOpen_) {
    ops_.CloseInsertEvent();
    eventOpen_ = false;
  }
}

void ProbeAgainIfUnprobed(ImageRecord& record, const ControlLibrary& control) {
  if (!record.unprobed) {
    return;
  }
  // An image still unreadable keeps `unprobed` set, so the next insertion tries again.
  int type = control.GetImageType(record.path.c_str());
  if (type == kImageTypeNone) {
    return;
  }
  ApplyImageType(record, type, control);
  record.unprobed = false;
}

int ImageInserter::InsertLibraryImage(char letter, const std::string& driveCaption,
                                      const std::string& entryCaption) {
  // The password dialog and the waits dispatch messages, so a second entry can arrive here while
  // an insertion runs.
  if (busy_) {
    return kInsertBusy;
  }
  ScopedFlag busy(busy_);
  browsePending = true;
  int result = 1;
  // The lookup is by exact name, letter case included.
  ImageRecord* record = library_.FindImageRecord(ImageLibrary::Key::ByName, entryCaption);
  if (record != nullptr) {
    ProbeAgainIfUnprobed(*record, control_);
    if (record->kind == RecordKind::QniLocked) {
      host_.AskImagePassword(*record);
    }
    // The dialog runs messages: the record may have gone meanwhile.
    record = library_.FindImageRecord(ImageLibrary::Key::ByName, entryCaption);
  }
  if (record == nullptr) {
    result = 1;
  } else if (record->kind == RecordKind::QniLocked) {
    result = kLeftLocked;
  } else {
    // Copies, because the waits below dispatch messages that may rename or remove the record:
    // `InsertImage` and the caption use these, not the record.
    std::string path = record->path;
    std::string name = record->name;
    wait_.BeginInsertWait(letter);
    // The auto-run option goes to `InsertImage` as its notify flag, 1 or 0.
    result = control_.InsertImage(letter, path.c_str(), host_.AutoRun() ? 1 : 0);
    wait_.EndInsertWait(letter);
    wait_.WaitForRoot(letter);
    if (result == kInserted) {
      // A drive caption starting "F:" and the name "disc" give "F: disc".
      host_.ShowDriveInserted(letter, driveCaption.substr(0, 2) + " " + name);
      host_.EnableEjectAndBrowse();
      char inserted[260] = {};
      // NT browses here itself only when auto-run is off and the control reports an image in the
      // drive. Clearing `browsePending` keeps the arrival from browsing again.
      if (wait_.PlatformId() == kWindowsNt && host_.BrowseWhenInsert() && !host_.AutoRun() &&
          control_.QueryImageFilePath(letter, inserted, sizeof inserted) != 0) {
        browsePending = false;
        host_.OpenDriveFolder(std::string(1, letter) + ":\\");
      }
    }
  }
  // This is reached on every path past the busy check, so a missing or still-locked record also
  // re-enables the action.
  host_.EnableInsertAction();
  return result;
}

} // namespace qnvmain
