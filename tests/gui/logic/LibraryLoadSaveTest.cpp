/*
 * Loads and saves the image library in a list folder. LoadImageLibrary follows the index and the
 * record files it names, or scans the folder's .lst files when there is no index, and LibrarySaver
 * writes a record file per record and then the index, reporting progress along the way. Most tests
 * use a MemoryDisk that counts writes, deletes and in-place writes and can fail from a chosen
 * write. The last two use the Win32 disk, one blocking the temporary index and one killing a
 * saving helper process, to show the index on disk is replaced whole.
 */
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <windows.h>

#include "gui/logic/LibraryFiles.h"
#include "gui/logic/LibraryLoad.h"
#include "gui/logic/LibrarySave.h"
#include "gui/logic/TextRules.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/gui/logic/MemoryDisk.h"
#include "tests/gui/logic/ProbeTable.h"
#include "tests/platform/win32/Spawn.h"

namespace {

using namespace qnvmain;
using qnvlogictest::MemoryDisk;
using qnvlogictest::Probe;
using qnvlogictest::ProbeControl;
using qnvlogictest::ResetProbe;

// The trailing backslash lets In join a file name straight onto the folder.
constexpr char kFolder[] = "C:\\QNV\\qnvdrnet\\";

std::string In(const std::string& name) {
  return kFolder + name;
}

// The detail repeats the name so each record file's bytes differ.
RecordFileFields Fields(const std::string& name, const std::string& path,
                        const std::string& sort = "其它") {
  return {name, sort, "注释 " + name, path, "2003-5-12 10:20:30", "650MB"};
}

std::vector<std::string> Names(const ImageLibrary& library) {
  std::vector<std::string> names;
  for (const auto& record : library.Records()) {
    names.push_back(record->name);
  }
  return names;
}

// Loads from kFolder with the shared probe table deciding what counts as an image.
ImageLibrary Load(MemoryDisk& disk) {
  return LoadImageLibrary(kFolder, disk, ProbeControl());
}

TEST(MainLibraryLoad, TheIndexGivesItsRecordsInOrderAndSkipsWhatIsGone) {
  ResetProbe();
  Probe().files["C:\\光盘\\a.iso"] = {1, "", ""};
  Probe().files["C:\\光盘\\locked.qni"] = {2, "T", "pw"};
  MemoryDisk disk;
  // An empty stored category; the index load reads it as the default.
  disk.Put(In("软件.lst"), RecordFileBytes(Fields("软件", "C:\\光盘\\a.iso", "")));
  disk.Put(In("locked.lst"), RecordFileBytes(Fields("locked", "C:\\光盘\\locked.qni", "游戏")));
  // The index lists this file in another folder, and its image path is not in the probe table.
  disk.Put(In("moved.lst"), RecordFileBytes(Fields("Disc", "\\\\srv\\share\\gone.qni")));
  disk.Put(In("disc.lst"), RecordFileBytes(Fields("disc", "C:\\missing.iso")));
  RecordFileFields big = Fields("big", "C:\\big.iso");
  big.detail = std::string(10 * 1024 * 1024, 'x');
  disk.Put(In("big.lst"), RecordFileBytes(big));
  // 65 MiB of blanks; the load yields no record for it.
  disk.Put(In("toobig.lst"), std::string(65 * 1024 * 1024, ' '));
  // The load keeps this order, drops gone.lst and toobig.lst, and takes the second 软件.lst only
  // once.
  disk.Put(In(kIndexFileName),
           IndexBytes({In("软件.lst"), In("locked.lst"), "D:\\Old Place\\qnvdrnet\\moved.lst",
                       In("gone.lst"), In("toobig.lst"), In("disc.lst"), In("软件.lst"),
                       In("big.lst")}));
  ImageLibrary library = Load(disk);
  // A load only reads; it never writes.
  EXPECT_EQ(disk.writes, 0);
  // disc stays although C:\missing.iso is not in the probe table, and becomes disc1 because Disc
  // already holds the name in another case.
  ASSERT_EQ(Names(library), (std::vector<std::string>{"软件", "locked", "Disc", "disc1", "big"}));
  const auto& r = library.Records();
  EXPECT_EQ(r[0]->sort, "其它"); // stored empty
  EXPECT_EQ(r[0]->detail, "注释 软件");
  EXPECT_EQ(r[0]->date, "2003-5-12 10:20:30");
  EXPECT_EQ(r[0]->size, "650MB");
  EXPECT_EQ(r[0]->kind, RecordKind::Plain);
  EXPECT_FALSE(r[0]->unprobed);
  EXPECT_EQ(r[0]->recordFile, In("软件.lst"));
  EXPECT_EQ(r[1]->kind, RecordKind::QniLocked);
  EXPECT_EQ(r[1]->password, "pw");
  EXPECT_EQ(r[1]->smallicon, kSmallIconLocked);
  EXPECT_EQ(r[1]->sort, "游戏");
  // Found in the list folder under its own file name; its computer is not reachable.
  EXPECT_EQ(r[2]->recordFile, In("moved.lst"));
  EXPECT_EQ(r[2]->kind, RecordKind::Plain);
  EXPECT_TRUE(r[2]->unprobed);
  // The 10 MiB detail is cut to kDetailLimit characters.
  EXPECT_EQ(r[4]->detail, std::string(kDetailLimit, 'x'));
  // The two default categories, then 游戏 taken from the records.
  EXPECT_EQ(FolderCategories(library), (std::vector<std::string>{"常用软件", "其它", "游戏"}));
}

TEST(MainLibraryLoad, WithoutAnIndexTheRecordFilesOfTheFolderAreScanned) {
  ResetProbe();
  Probe().files["C:\\a.iso"] = {1, "", ""};
  Probe().files["C:\\b.iso"] = {1, "", ""};
  Probe().files["C:\\c.qni"] = {2, "", ""};
  MemoryDisk disk;
  disk.Put(In("1.lst"), RecordFileBytes(Fields("name", "C:\\a.iso", "")));
  disk.Put(In("2.lst"), RecordFileBytes(Fields("name", "C:\\b.iso")));
  disk.Put(In("3.lst"), RecordFileBytes(Fields("again", "C:\\a.iso")));
  disk.Put(In("4.lst"), RecordFileBytes(Fields("name", "C:\\c.qni")));
  disk.Put(In("5.lst"), RecordFileBytes(Fields("none", "C:\\none.iso")));
  // Neither the .txt file nor the .lst in a subfolder is part of the scan.
  disk.Put(In("6.txt"), RecordFileBytes(Fields("other", "C:\\b.iso")));
  disk.Put("C:\\QNV\\qnvdrnet\\sub\\7.lst", RecordFileBytes(Fields("sub", "C:\\b.iso")));
  ImageLibrary library = Load(disk);
  // b.iso clashes and becomes 1name, 3.lst repeats a.iso's path and gives nothing, c.qni becomes
  // name1, and 5.lst is dropped because none.iso is not an image.
  ASSERT_EQ(Names(library), (std::vector<std::string>{"name", "1name", "name1"}));
  EXPECT_EQ(library.Records()[0]->sort, ""); // the scan keeps an empty category
  EXPECT_EQ(library.Records()[2]->kind, RecordKind::Qni);
  EXPECT_EQ(disk.writes, 0);

  // With nothing on disk the library is empty, and saving it reports Empty without creating any
  // file.
  MemoryDisk empty;
  ImageLibrary none = Load(empty);
  EXPECT_EQ(none.Count(), 0u);
  LibrarySaver saver;
  EXPECT_EQ(saver.SaveImageLibrary(none, kFolder, empty), SaveResult::Empty);
  EXPECT_EQ(empty.writes, 0);
  EXPECT_TRUE(empty.files.empty());
}

// Builds records in memory, all in 游戏 with the same detail, date and size and no record file yet.
ImageLibrary Records(const std::vector<std::pair<std::string, std::string>>& namesAndPaths) {
  ImageLibrary library;
  for (const auto& [name, path] : namesAndPaths) {
    auto record = std::make_unique<ImageRecord>();
    record->name = name;
    record->path = path;
    record->sort = "游戏";
    record->detail = "d";
    record->date = "2003-5-12";
    record->size = "1MB";
    library.Add(std::move(record));
  }
  return library;
}

TEST(MainLibrarySave, RecordFilesThenOneIndexAndNoNameWritesOutsideTheFolder) {
  ResetProbe();
  // The names cover path separators, the index's base name, a clash after sanitising, a name that
  // also gets a ~1 suffix, and control and reserved characters.
  ImageLibrary library = Records({{"软件 2003", "C:\\a.iso"},
                                  {"..\\..\\evil", "C:\\b.iso"},
                                  {"ImageList", "C:\\c.iso"},
                                  {"a:b", "C:\\d.iso"},
                                  {"a_b", "C:\\e.iso"},
                                  {"QNVDRNET_SERVER", "C:\\f.iso"},
                                  {"con\x01trol\t<>|?*\"/", "C:\\g.iso"}});
  MemoryDisk disk;
  // An old index exists, so this save has to replace it.
  disk.Put(In(kIndexFileName), "old");
  std::vector<std::size_t> steps;
  // start gets the record count, step each index and done nothing; adding 1000 and using 999 keeps
  // the three apart in one list.
  SaveProgress progress{[&](std::size_t n) { steps.push_back(1000 + n); },
                        [&](std::size_t i) { steps.push_back(i); }, [&] { steps.push_back(999); }};
  LibrarySaver saver;
  ASSERT_EQ(saver.SaveImageLibrary(library, kFolder, disk, progress), SaveResult::Saved);
  // 1007 is start with seven records, then a step for each of the seven, then done.
  EXPECT_EQ(steps, (std::vector<std::size_t>{1007, 0, 1, 2, 3, 4, 5, 6, 999}));
  EXPECT_EQ(disk.writes, 8); // seven records, then the index once
  // Each '\', ':' and control or reserved character becomes '_', so the tail \t<>|?*"/ yields
  // eight underscores. ImageList takes ~1 to stay clear of the index file, a_b takes ~1 after a:b
  // has become a_b, and QNVDRNET_SERVER takes ~1 as well.
  std::vector<std::string> expected = {
      In("软件 2003.lst"), In(".._.._evil.lst"),        In("ImageList~1.lst"),     In("a_b.lst"),
      In("a_b~1.lst"),     In("QNVDRNET_SERVER~1.lst"), In("con_trol________.lst")};
  ASSERT_NE(disk.Get(In(kIndexFileName)), nullptr);
  EXPECT_EQ(ParseIndex(*disk.Get(In(kIndexFileName))), expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(library.Records()[i]->recordFile, expected[i]);
    ASSERT_NE(disk.Get(expected[i]), nullptr);
    EXPECT_EQ(ParseRecordFile(*disk.Get(expected[i])).name, library.Records()[i]->name);
  }
  // Seven record files and the index, and no other file, so no name led out of the folder.
  EXPECT_EQ(disk.files.size(), expected.size() + 1);
  // After a full save the saver's change count equals the library's.
  EXPECT_EQ(saver.SavedChanges(), library.Changes());
  // Saved again unchanged, nothing is written; a changed record alone is.
  ASSERT_EQ(saver.SaveImageLibrary(library, kFolder, disk), SaveResult::Saved);
  EXPECT_EQ(disk.writes, 8);
  library.Records()[0]->detail = "changed";
  ASSERT_EQ(saver.SaveImageLibrary(library, kFolder, disk), SaveResult::Saved);
  EXPECT_EQ(disk.writes, 9);
  EXPECT_EQ(ParseRecordFile(*disk.Get(expected[0])).detail, "changed");

  // Loaded again, the library is what was saved.
  for (const auto& record : library.Records()) {
    Probe().files[record->path] = {1, "", ""};
  }
  // The reload gives the same names in the same order and keeps the category.
  ImageLibrary again = Load(disk);
  EXPECT_EQ(Names(again), Names(library));
  EXPECT_EQ(again.Records()[1]->sort, "游戏");
}

TEST(MainLibrarySave, TheFirstIndexIsNotWrittenInPlaceEither) {
  ImageLibrary library = Records({{"a", "C:\\a.iso"}});
  MemoryDisk disk;
  LibrarySaver saver;
  ASSERT_EQ(saver.SaveImageLibrary(library, kFolder, disk), SaveResult::Saved);
  // Only the record file is written in place; the index, even with none there before, is not.
  EXPECT_EQ(disk.writtenInPlace, (std::vector<std::string>{In("a.lst")}));
  EXPECT_NE(disk.Get(In(kIndexFileName)), nullptr);
}

TEST(MainLibrarySave, AFailedWriteKeepsTheOldIndex) {
  ImageLibrary library = Records({{"a", "C:\\a.iso"}, {"b", "C:\\b.iso"}, {"c", "C:\\c.iso"}});
  // The three record writes and the index write are numbered 0 to 3, so each round fails at a
  // different one.
  for (int failing = 0; failing <= 3; ++failing) {
    SCOPED_TRACE(failing);
    MemoryDisk disk;
    disk.Put(In(kIndexFileName), "old index");
    disk.failFromWrite = failing;
    LibrarySaver saver;
    std::string before = library.Records()[0]->recordFile;
    EXPECT_EQ(saver.SaveImageLibrary(library, kFolder, disk), SaveResult::Failed);
    EXPECT_EQ(*disk.Get(In(kIndexFileName)), "old index");
    // A failed save leaves each record's recordFile as it was.
    EXPECT_EQ(library.Records()[0]->recordFile, before);
    // The next save may run.
    disk.failFromWrite = -1;
    EXPECT_EQ(saver.SaveImageLibrary(library, kFolder, disk), SaveResult::Saved);
  }
}

TEST(MainLibrarySave, OneSaveAtATimeAndChangesMeanwhileWaitForTheNext) {
  ImageLibrary library = Records({{"a", "C:\\a.iso"}, {"b", "C:\\b.iso"}, {"c", "C:\\c.iso"}});
  MemoryDisk disk;
  LibrarySaver saver;
  SaveResult nested = SaveResult::Saved;
  SaveProgress progress;
  // Runs in the middle of the save: a second save from here must be refused, and the library is
  // changed under the running one.
  progress.step = [&](std::size_t i) {
    if (i == 1) {
      nested = saver.SaveImageLibrary(library, kFolder, disk);
      // A handler running meanwhile deletes one record and renames another.
      library.Remove(library.Records()[0].get());
      library.Rename(*library.Records()[0], "renamed");
    }
  };
  ASSERT_EQ(saver.SaveImageLibrary(library, kFolder, disk, progress), SaveResult::Saved);
  EXPECT_EQ(nested, SaveResult::Busy);
  EXPECT_FALSE(saver.Saving());
  // The changes made meanwhile are not counted as saved, so the next save still writes them.
  EXPECT_NE(saver.SavedChanges(), library.Changes());
  // The saved files are the library as it was when the save began.
  EXPECT_EQ(ParseIndex(*disk.Get(In(kIndexFileName))),
            (std::vector<std::string>{In("a.lst"), In("b.lst"), In("c.lst")}));
  // The record saved as b is now first and renamed, yet keeps the b.lst this save gave it.
  EXPECT_EQ(library.Records()[0]->recordFile, In("b.lst"));
}

TEST(MainLibrarySave, ADeleteRemovesOnlyTheRecordsOwnFileInTheListFolder) {
  MemoryDisk disk;
  disk.Put(In("a.lst"), "a");
  disk.Put("C:\\QNV\\evil.lst", "outside");
  disk.Put("C:\\QNV\\qnvdrnet\\sub\\x.lst", "below");
  struct Case {
    std::string recordFile;
    int deletes;
  } const kCases[] = {
      {"", 0},
      {"C:\\QNV\\evil.lst", 0},
      {"C:\\QNV\\qnvdrnet\\..\\evil.lst", 0},
      {"C:\\QNV\\qnvdrnet\\../evil.lst", 0},
      {"C:\\QNV\\qnvdrnet\\sub\\x.lst", 0},
      {"c:\\qnv\\QNVDRNET\\a.lst", 1},
  };
  // Only a file directly in the list folder is deleted, with the folder matched regardless of
  // case: an empty path, a path outside, .. with either separator and a subfolder give no delete.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.recordFile);
    ImageRecord record;
    record.recordFile = c.recordFile;
    disk.deletes = 0;
    DeleteRecordFile(record, kFolder, disk);
    EXPECT_EQ(disk.deletes, c.deletes);
  }
  EXPECT_EQ(disk.Get(In("a.lst")), nullptr);
  EXPECT_NE(disk.Get("C:\\QNV\\evil.lst"), nullptr);
}

TEST(MainLibrarySave, OnTheDiskTheIndexIsReplacedWholeOrNotAtAll) {
  qnvwin32::testing::TestRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\QNV", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\QNV\\qnvdrnet", nullptr));
  ImageLibrary library = Records({{"光盘", "C:\\a.iso"}, {"b", "C:\\b.iso"}});
  // The real Win32 disk, working under the test root.
  LibraryDisk& disk = Win32LibraryDisk();
  LibrarySaver saver;
  ASSERT_EQ(saver.SaveImageLibrary(library, kFolder, disk), SaveResult::Saved);
  std::optional<std::string> index = disk.ReadFile(In(kIndexFileName), kListFileReadLimit);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(ParseIndex(*index), (std::vector<std::string>{In("光盘.lst"), In("b.lst")}));
  char name[64] = {};
  // The profile API reads the GBK name back from the saved record file.
  GetPrivateProfileStringA("name", "name", "", name, sizeof name, In("光盘.lst").c_str());
  EXPECT_STREQ(name, "光盘");
  // No temporary index is left behind after a save.
  EXPECT_TRUE(disk.FindFiles(In("*.new~")).empty());

  // The temporary file cannot be made: the save fails and the index stays.
  ASSERT_TRUE(CreateDirectoryA(In("ImageList.lst.new~").c_str(), nullptr));
  // The rename leaves something for the next save to write.
  library.Rename(*library.Records()[1], "c");
  EXPECT_EQ(saver.SaveImageLibrary(library, kFolder, disk), SaveResult::Failed);
  EXPECT_EQ(disk.ReadFile(In(kIndexFileName), kListFileReadLimit), index);

  // A fresh load still gives the names from the first save.
  ImageLibrary loaded = LoadImageLibrary(kFolder, disk, ProbeControl());
  EXPECT_EQ(Names(loaded), (std::vector<std::string>{"光盘", "b"}));
}

} // namespace

namespace {

// The index after a save killed at some point: one whole save's, every record file it lists
// there and of the same save.
TEST(MainLibrarySave, ASaveKilledMidwayLeavesTheOldIndexOrTheNew) {
  qnvwin32::testing::TestRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\QNV", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\QNV\\qnvdrnet", nullptr));
  // The helper saves kCount records again and again; each record's name is a prefix character
  // followed by its index.
  constexpr int kCount = 500;
  LibraryDisk& disk = Win32LibraryDisk();
  std::string index = In(kIndexFileName);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Runs LibrarySaveLoop in a child process with the folder and the record count.
    pid_t child =
        qnvwin32::testing::StartHelper("LibrarySaveLoop", {kFolder, std::to_string(kCount)});
    ASSERT_GT(child, 0);
    // Killed once it has replaced the index at least once more (or after 60 s), so the kill
    // falls at a new point of a save in every round.
    std::optional<std::string> before = disk.ReadFile(index, kListFileReadLimit);
    // Polls every 10 ms, at most 6000 times, until the index bytes change.
    for (int i = 0; i < 6000 && disk.ReadFile(index, kListFileReadLimit) == before; ++i) {
      Sleep(10);
    }
    // 0, 7, 14 or 21 ms more per round moves the kill to another point in the save.
    Sleep(static_cast<DWORD>(7 * round));
    ::kill(child, SIGKILL);
    qnvwin32::testing::WaitHelper(child);

    // Wherever the kill fell, the index must be there and list exactly kCount files.
    std::optional<std::string> bytes = disk.ReadFile(index, kListFileReadLimit);
    ASSERT_TRUE(bytes.has_value());
    std::vector<std::string> files = ParseIndex(*bytes);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kCount));
    // The first record's first character marks the save; every listed file must be readable and
    // carry that character with its own index, so no index mixes files of two saves.
    char prefix = ParseRecordFile(*disk.ReadFile(files[0], kListFileReadLimit)).name[0];
    for (int i = 0; i < kCount; ++i) {
      std::optional<std::string> record = disk.ReadFile(files[i], kListFileReadLimit);
      ASSERT_TRUE(record.has_value()) << files[i];
      ASSERT_EQ(ParseRecordFile(*record).name, prefix + std::to_string(i));
    }
  }
}

} // namespace
