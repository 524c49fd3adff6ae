/*
 * Tests ImageLibrary's naming and lookups over records from Holding, which gives the i-th name the
 * path C:\i.iso. UniqueName returns the wanted name when it is free. Otherwise it inserts the
 * lowest free number, comparing names without ASCII case: before the first dot, or in front of a
 * name without a dot for FoundPlain. Exact lookups by name or path return the first match, while
 * FindNameFolded and NameTaken ignore case. Rename and Remove keep every lookup current, and
 * Holding with a serial reports removed records.
 */
#include <gtest/gtest.h>

#include "gui/logic/ImageRecord.h"

namespace {

using namespace qnvmain;

ImageLibrary Holding(const std::vector<std::string>& names) {
  ImageLibrary library;
  int i = 0;
  for (const std::string& name : names) {
    auto record = std::make_unique<ImageRecord>();
    record->name = name;
    record->path = "C:\\" + std::to_string(i++) + ".iso";
    library.Add(std::move(record));
  }
  return library;
}

TEST(MainImageLibrary, UniqueNamesIgnoreAsciiCaseAndNumberBeforeTheFirstDot) {
  struct Case {
    const char* name;
    std::vector<std::string> library;
    std::string wanted;
    NumberPlacement placement;
    std::string unique;
  } const kCases[] = {
      {"free", {"other"}, "disc", NumberPlacement::BeforeFirstDot, "disc"},
      {"taken", {"disc"}, "disc", NumberPlacement::BeforeFirstDot, "disc1"},
      {"taken twice", {"disc", "disc1"}, "disc", NumberPlacement::BeforeFirstDot, "disc2"},
      {"a dot", {"a.b"}, "a.b", NumberPlacement::BeforeFirstDot, "a1.b"},
      {"two dots", {"a.b.c"}, "a.b.c", NumberPlacement::BeforeFirstDot, "a1.b.c"},
      {"another case", {"disc"}, "Disc", NumberPlacement::BeforeFirstDot, "Disc1"},
      {"a number of another case",
       {"disc", "DISC1"},
       "Disc",
       NumberPlacement::BeforeFirstDot,
       "Disc2"},
      {"found plain", {"name"}, "name", NumberPlacement::FoundPlain, "1name"},
      {"found plain twice", {"name", "1NAME"}, "name", NumberPlacement::FoundPlain, "2name"},
      {"found with a dot", {"a.b"}, "a.b", NumberPlacement::FoundPlain, "a1.b"},
      {"Chinese", {"光盘"}, "光盘", NumberPlacement::BeforeFirstDot, "光盘1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ImageLibrary library = Holding(c.library);
    EXPECT_EQ(library.UniqueName(c.wanted, c.placement), c.unique);
  }
}

TEST(MainImageLibrary, LookupsFindTheFirstRecordAndFollowRenamesAndRemovals) {
  // Two names differ only in case. Exact lookup tells them apart and misses DISC, while folded
  // lookup returns the earlier record.
  ImageLibrary library = Holding({"Disc", "disc", "other"});
  const auto& records = library.Records();
  EXPECT_EQ(library.FindImageRecord(ImageLibrary::Key::ByName, "disc"), records[1].get());
  EXPECT_EQ(library.FindImageRecord(ImageLibrary::Key::ByName, "Disc"), records[0].get());
  EXPECT_EQ(library.FindImageRecord(ImageLibrary::Key::ByName, "DISC"), nullptr);
  EXPECT_EQ(library.FindNameFolded("DISC"), records[0].get());
  EXPECT_EQ(library.FindImageRecord(ImageLibrary::Key::ByPath, "C:\\2.iso"), records[2].get());
  // Paths are matched with case, so c:\2.iso finds nothing.
  EXPECT_EQ(library.FindImageRecord(ImageLibrary::Key::ByPath, "c:\\2.iso"), nullptr);
  EXPECT_TRUE(library.NameTaken("OTHER"));
  // NameTaken skips the record passed as its second argument, so a record's own name does not
  // count against it.
  EXPECT_FALSE(library.NameTaken("OTHER", records[2].get()));

  // A rename keeps the record's place among records of the same name.
  ImageRecord* first = records[0].get();
  ImageRecord* second = records[1].get();
  // After the first rename, the folded lookup finds second. After renaming back, it finds first
  // again, which is ahead of second.
  library.Rename(*first, "x");
  EXPECT_EQ(library.FindNameFolded("disc"), second);
  library.Rename(*first, "DISC");
  EXPECT_EQ(library.FindNameFolded("disc"), first);
  EXPECT_EQ(library.FindImageRecord(ImageLibrary::Key::ByName, "x"), nullptr);

  std::uint64_t changes = library.Changes();
  std::uint64_t serial = library.Serial(first);
  // Removal hands ownership back and raises Changes. Holding with the stale pointer and its old
  // serial then returns null, and a second Remove returns null too.
  std::unique_ptr<ImageRecord> removed = library.Remove(first);
  ASSERT_EQ(removed.get(), first);
  EXPECT_GT(library.Changes(), changes);
  EXPECT_EQ(library.Count(), 2u);
  EXPECT_EQ(library.FindNameFolded("disc"), second);
  EXPECT_EQ(library.FindImageRecord(ImageLibrary::Key::ByPath, "C:\\0.iso"), nullptr);
  EXPECT_EQ(library.Holding(first, serial), nullptr);
  EXPECT_EQ(library.Remove(first), nullptr);
  EXPECT_EQ(library.Holding(second, library.Serial(second)), second);

  // Taken over whole, as the loader's library is.
  ImageLibrary moved = std::move(library);
  EXPECT_EQ(moved.FindNameFolded("OTHER"), moved.Records()[1].get());
}

} // namespace

namespace {

// After 2000 numbered records the search still finds the next number. Removing Fixture7 or
// renaming Fixture3 frees that number, and UniqueName returns the lowest free one in the caller's
// case. FoundPlain puts 1 in front of a name with no dot, as for other, now taken through the
// rename.
TEST(MainImageLibrary, ManyRecordsOfOneNameStillTakeTheFirstFreeNumber) {
  ImageLibrary library = Holding({"Fixture"});
  for (int i = 1; i <= 2000; ++i) {
    auto record = std::make_unique<ImageRecord>();
    record->name = library.UniqueName("Fixture", NumberPlacement::BeforeFirstDot);
    ASSERT_EQ(record->name, "Fixture" + std::to_string(i));
    library.Add(std::move(record));
  }
  // A number freed by a removal or a rename is the next one given.
  library.Remove(library.FindImageRecord(ImageLibrary::Key::ByName, "Fixture7"));
  EXPECT_EQ(library.UniqueName("fixture", NumberPlacement::BeforeFirstDot), "fixture7");
  library.Rename(*library.FindImageRecord(ImageLibrary::Key::ByName, "Fixture3"), "other");
  EXPECT_EQ(library.UniqueName("FIXTURE", NumberPlacement::BeforeFirstDot), "FIXTURE3");
  EXPECT_EQ(library.UniqueName("Fixture", NumberPlacement::FoundPlain), "1Fixture");
  EXPECT_EQ(library.UniqueName("other", NumberPlacement::FoundPlain), "1other");
}

} // namespace
