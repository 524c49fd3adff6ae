/*
 * Adds disc images to an in-memory library, either one chosen file at a time or files found in a
 * folder scan. Each test declares its images through File, which puts a probe answer (type, title,
 * password) in the shared probe table and a size and date in a MemoryDisk. The add functions then
 * read only that table and disk, so no real image is touched. The cases check the record fields
 * derived from path and probe, the refusals that leave the library unchanged, numbering of
 * clashing names, and the .ini and .lst sidecars.
 */
#include <gtest/gtest.h>

#include "gui/logic/LibraryAdd.h"
#include "gui/logic/LibraryFiles.h"
#include "testing/TestRoot.h"
#include "tests/gui/logic/MemoryDisk.h"
#include "tests/gui/logic/ProbeTable.h"

namespace {

using namespace qnvmain;
using qnvlogictest::MemoryDisk;
using qnvlogictest::ProbeControl;
using qnvlogictest::ResetProbe;

// 2003-05-12 10:20:30 as a date-time.
constexpr vcl::TDateTime kMay12 = 37753.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0;

// Each test gets its own library, disk and test root, but the probe table is shared between tests,
// so it is cleared once per test before the first image is declared.
class LibraryAdd : public ::testing::Test {
protected:
  // In these cases probe type 1 gives a Plain record and type 2 a Qni one, which becomes QniLocked
  // when a password is given. The default 700 * 1024 bytes shows as 700KB.
  void File(const std::string& path, int type, std::uint64_t size = 700 * 1024,
            const std::string& title = "", const std::string& password = "") {
    ResetProbeOnce();
    qnvlogictest::Probe().files[path] = {type, title, password};
    // This size and kMay12 become the record's size text and its date text "2003-5-12 10:20:30".
    disk.facts[path] = {true, size, kMay12};
  }
  // Clears the table on the first call in a test only, so later File calls add to it instead of
  // wiping the images declared before them.
  void ResetProbeOnce() {
    if (!reset_) {
      ResetProbe();
      reset_ = true;
    }
  }
  // Passes two default categories; an empty category falls back to the second of them, as the
  // first and third cases expect.
  AddOutcome Add(const std::string& path, const std::string& category = "") {
    return AddImageFileToLibrary(library, path, category, {"常用软件", "其它"}, ProbeControl(),
                                 disk);
  }

  qnvwin32::testing::TestRoot root;
  ImageLibrary library;
  MemoryDisk disk;

private:
  bool reset_ = false;
};

TEST_F(LibraryAdd, AnAddedFileTakesItsNameSizeDateKindAndCategory) {
  File("C:\\光盘\\软件 2003.iso", 1);
  // 5ull << 30 is 5 GiB, which the size text shows as 5120MB; the 1048576 bytes below show as 1MB.
  File("C:\\光盘\\locked.qni", 2, 5ull << 30, "Title", "pw");
  File("C:\\光盘\\open.qni", 2, 1048576, "Title", "");
  struct Case {
    const char* path;
    const char* category;
    std::string name, sort, size, date;
    RecordKind kind;
    int smallicon, largeicon;
    std::string password;
  } const kCases[] = {
      {"C:\\光盘\\软件 2003.iso", "", "软件 2003", "其它", "700KB", "2003-5-12 10:20:30",
       RecordKind::Plain, 1, 3, ""},
      {"C:\\光盘\\locked.qni", "游戏", "locked", "游戏", "5120MB", "2003-5-12 10:20:30",
       RecordKind::QniLocked, 14, 4, "pw"},
      {"C:\\光盘\\open.qni", "", "open", "其它", "1MB", "2003-5-12 10:20:30", RecordKind::Qni, 1, 3,
       ""},
  };
  // The three paths differ, so no case is refused as already there.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    AddOutcome outcome = Add(c.path, c.category);
    ASSERT_EQ(outcome.result, AddResult::Added);
    const ImageRecord& r = *outcome.record;
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.sort, c.sort);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.date, c.date);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.smallicon, c.smallicon);
    EXPECT_EQ(r.largeicon, c.largeicon);
    EXPECT_EQ(r.password, c.password);
    // A fresh add has no record file; recordFile is only filled in by a save.
    EXPECT_EQ(r.recordFile, "");
    // A category chosen by the caller, even one outside the defaults, is not reported as new.
    EXPECT_FALSE(outcome.newCategory);
  }
}

TEST_F(LibraryAdd, RefusalsLeaveTheLibraryAsItWas) {
  File("C:\\a\\disc.iso", 1);
  File("E:\\disc.iso", 1);
  File("e:\\other.iso", 1);
  // Three bytes of "C:\" plus 253 letters make 256 bytes, one more than 255.
  std::string tooLong = "C:\\" + std::string(253, 'a');
  File(tooLong, 1);
  File("C:\\😀.iso", 1);
  // This add fills the library, so every refusal below must leave its count at one.
  ASSERT_EQ(Add("C:\\a\\disc.iso").result, AddResult::Added);
  struct Case {
    const char* name;
    std::string path;
    AddResult result;
  } const kCases[] = {
      {"already there", "C:\\a\\disc.iso", AddResult::AlreadyThere},
      {"no image", "C:\\a\\readme.txt", AddResult::NotAnImage},
      {"on a virtual drive", "E:\\disc.iso", AddResult::OnVirtualDrive},
      {"on a virtual drive, lower case", "e:\\other.iso", AddResult::OnVirtualDrive},
      {"over 255 bytes", tooLong, AddResult::PathRefused},
      {"outside GBK", "C:\\😀.iso", AddResult::PathRefused},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AddOutcome outcome = Add(c.path);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.record, nullptr);
    EXPECT_EQ(library.Count(), 1u);
  }
}

TEST_F(LibraryAdd, ClashingNamesAndTheIniSidecar) {
  File("C:\\a\\disc.iso", 1);
  File("C:\\b\\disc.iso", 1);
  // Names clash regardless of case, so Disc takes the next number after disc and disc1.
  File("C:\\c\\Disc.iso", 1);
  File("C:\\d\\x.iso", 1);
  File("C:\\e\\y.iso", 1);
  // An .ini beside the image supplies name, category and detail; a category not yet known sets
  // newCategory.
  disk.Put("C:\\d\\x.ini", RecordFileBytes({"a.b", "新类", "说明", "", "", ""}));
  disk.Put("C:\\e\\y.ini", RecordFileBytes({"a.b", "", "", "", "", ""}));
  EXPECT_EQ(Add("C:\\a\\disc.iso").record->name, "disc");
  EXPECT_EQ(Add("C:\\b\\disc.iso").record->name, "disc1");
  EXPECT_EQ(Add("C:\\c\\Disc.iso").record->name, "Disc2");
  AddOutcome x = Add("C:\\d\\x.iso", "游戏");
  EXPECT_EQ(x.record->name, "a.b");
  EXPECT_EQ(x.record->sort, "新类");
  EXPECT_EQ(x.record->detail, "说明");
  EXPECT_TRUE(x.newCategory);
  AddOutcome y = Add("C:\\e\\y.iso", "游戏");
  // The number goes before the last dot of a clashing name: a.b becomes a1.b.
  EXPECT_EQ(y.record->name, "a1.b");
  // The sidecar's empty category is no category: the default, not the selected folder.
  EXPECT_EQ(y.record->sort, "其它");
  EXPECT_FALSE(y.newCategory);
}

TEST_F(LibraryAdd, FoundFilesTakeTheirHeadersAndLstSidecars) {
  File("C:\\f\\name.iso", 1);
  File("C:\\g\\NAME.BIN", 1);
  File("C:\\g\\title.qni", 2, 2048, "题目", "");
  File("C:\\g\\locked.qni", 2, 2048, "", "pw");
  File("C:\\h\\made.iso", 1);
  File("C:\\h\\text.txt", 1);
  File("E:\\found.iso", 1);
  // A found image reads the .lst of the same stem, not the .ini read by Add.
  disk.Put("C:\\h\\made.lst", RecordFileBytes({"我的光盘", "工具", "自制", "", "", ""}));
  // The extensions are upper case and name.iso and title.qni still match, so the comparison
  // ignores case.
  std::vector<std::string> exts = {".ISO", ".BIN", ".QNI"};
  auto found = [&](const std::string& folder, const std::string& file) {
    return AddFoundImageFile(library, folder, file, exts, ProbeControl(), disk);
  };
  ASSERT_NE(found("C:\\f\\", "name.iso"), nullptr);
  ImageRecord* clash = found("C:\\g\\", "NAME.BIN");
  ASSERT_NE(clash, nullptr);
  // A clash in a found file takes its number in front of the name, not after it as with a chosen
  // file.
  EXPECT_EQ(clash->name, "1NAME");
  ImageRecord* title = found("C:\\g\\", "title.qni");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->name, "题目");
  EXPECT_EQ(title->kind, RecordKind::Qni);
  ImageRecord* locked = found("C:\\g\\", "locked.qni");
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->name, "locked"); // a header without a title: the file's name
  EXPECT_EQ(locked->kind, RecordKind::QniLocked);
  ImageRecord* made = found("C:\\h\\", "made.iso");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name, "我的光盘");
  EXPECT_EQ(made->sort, "工具");
  EXPECT_EQ(made->detail, "自制");
  // Five records: name, NAME, title, locked and made.
  EXPECT_EQ(library.Count(), 5u);
  // Nothing for a known path, an extension not chosen, no image, a virtual drive.
  EXPECT_EQ(found("C:\\f\\", "name.iso"), nullptr);
  // text.txt probes as an image, but .TXT is not in exts.
  EXPECT_EQ(found("C:\\h\\", "text.txt"), nullptr);
  EXPECT_EQ(found("C:\\h\\", "none.iso"), nullptr);
  EXPECT_EQ(found("E:\\", "found.iso"), nullptr);
  EXPECT_EQ(library.Count(), 5u);
}

} // namespace
