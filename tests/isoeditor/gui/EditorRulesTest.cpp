// The editor's decisions without a window: command lines, slots, temporary names, suggestions.
#include <gtest/gtest.h>
#include <set>

#include "isoeditor/gui/EditorRules.h"

namespace {

using namespace editor;

// Each row gives ParseCommandLine one argument vector and checks the kind and path it returns.
// "-o" still opens when its path is missing or empty, with an empty path. "-e", "-d" and "-f" are
// refused without a non-empty path. A switch must match exactly, so "-O" counts as unknown.
TEST(IsoEditorGuiRules, CommandLines) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    StartKind kind;
    const char* path;
  } const kCases[] = {
      {"none", {}, StartKind::Visible, ""},
      {"open", {"-o", "C:\\a.iso"}, StartKind::Open, "C:\\a.iso"},
      {"open without a path", {"-o"}, StartKind::Open, ""},
      {"open with an empty path", {"-o", ""}, StartKind::Open, ""},
      {"expand", {"-e", "C:\\a.iso"}, StartKind::Expand, "C:\\a.iso"},
      {"expand without a path", {"-e"}, StartKind::Refused, ""},
      {"collect a folder", {"-d", "C:\\photos"}, StartKind::Collect, "C:\\photos"},
      {"collect a file", {"-f", "C:\\x.txt"}, StartKind::Collect, "C:\\x.txt"},
      {"collect an empty path", {"-d", ""}, StartKind::Refused, ""},
      {"collect nothing", {"-f"}, StartKind::Refused, ""},
      {"unknown switch", {"-x"}, StartKind::Refused, ""},
      {"switches keep their case", {"-O", "a"}, StartKind::Refused, ""},
      {"a path without a switch", {"C:\\a.iso"}, StartKind::Refused, ""},
      {"later arguments are not looked at", {"-d", "a", "b"}, StartKind::Collect, "a"},
  };
  // SCOPED_TRACE labels any failure with the row's name, because all rows share the same two
  // EXPECT lines.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartRequest request = ParseCommandLine(c.arguments);
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.path, c.path);
  }
}

// A slot is taken only when isLive accepts its handle and its mode is a known one. FreeSlot
// returns the index of the first slot that is not taken, or -1 when every slot is taken.
TEST(IsoEditorGuiRules, SlotsAreTakenOnlyByLiveFramesInAKnownMode) {
  std::set<std::uint32_t> live = {0x10, 0x20, 0x30};
  IsLiveFrame isLive = [&](std::uint32_t h) { return live.count(h) != 0; };
  std::vector<SlotView> slots(kSlots);
  EXPECT_EQ(FreeSlot(slots, isLive), 0);
  slots[0] = {0x10, kModeVisible};
  slots[1] = {0x99, kModeCollecting}; // a dead collector
  slots[2] = {0x20, 7};               // garbage in the mode
  slots[3] = {0x30, kModeCollecting};
  // Slot 1 (dead handle) and slot 2 (live handle, mode 7) both count as free, and FreeSlot picks
  // the lower index, 1.
  EXPECT_EQ(FreeSlot(slots, isLive), 1);
  // Slot 1 is also in collecting mode, but its handle is dead, so only slot 3 is listed.
  EXPECT_EQ(CollectorSlots(slots, isLive), std::vector<int>{3});
  for (SlotView& s : slots) {
    s = {0x99, kModeVisible};
  }
  EXPECT_EQ(FreeSlot(slots, isLive), 0) << "100 dead handles leave every slot free";
  for (SlotView& s : slots) {
    s = {0x10, kModeVisible};
  }
  EXPECT_EQ(FreeSlot(slots, isLive), -1);
}

// MakeTempTarget first tries the path plus ".iso". On a clash it puts a counter before the ".iso".
TEST(IsoEditorGuiRules, TemporaryTargetsAndSuggestions) {
  std::set<std::string> files;
  Exists exists = [&](const std::string& p) { return files.count(p) != 0; };
  EXPECT_EQ(MakeTempTarget("D:\\disc.iso", exists), "D:\\disc.iso.iso");
  files.insert("D:\\disc.iso.iso");
  EXPECT_EQ(MakeTempTarget("D:\\disc.iso", exists), "D:\\disc.iso0.iso");
  // The loop adds the counters 0 through a (eleven names), so the next free name ends in "b": the
  // counter is printed in hex.
  for (unsigned n = 0; n < 0xb; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "D:\\disc.iso%x.iso", n);
    files.insert(name);
  }
  EXPECT_EQ(MakeTempTarget("D:\\disc.iso", exists), "D:\\disc.isob.iso");
  EXPECT_EQ(MakeTempTarget("C:\\data\\photos", exists), "C:\\data\\photos.iso");

  // ExpandSuggestion returns the path itself while it is free, then appends 0, then 1.
  EXPECT_EQ(ExpandSuggestion("C:\\cd\\a.iso", exists), "C:\\cd\\a.iso");
  files.insert("C:\\cd\\a.iso");
  EXPECT_EQ(ExpandSuggestion("C:\\cd\\a.iso", exists), "C:\\cd\\a.iso0");
  files.insert("C:\\cd\\a.iso0");
  EXPECT_EQ(ExpandSuggestion("C:\\cd\\a.iso", exists), "C:\\cd\\a.iso1");

  // The folder name is the image's name cut at its first dot ("my.disc.iso" gives "my"). A folder
  // that already ends in a backslash gets no second one.
  EXPECT_EQ(ExpandFolderFor("D:\\out", "C:\\cd\\my.disc.iso"), "D:\\out\\my");
  EXPECT_EQ(ExpandFolderFor("D:\\", "C:\\cd\\my.disc.iso"), "D:\\my");
  // FolderOf keeps the trailing backslash, including for a UNC share.
  EXPECT_EQ(FolderOf("C:\\a\\b.iso"), "C:\\a\\");
  EXPECT_EQ(FolderOf("\\\\srv\\share\\x.iso"), "\\\\srv\\share\\");
}

// The free space must be strictly greater than the image size: 1000 free bytes for a 1000-byte
// image is refused, 1001 is enough.
TEST(IsoEditorGuiRules, AnImageNeedsMoreFreeBytesThanItsSize) {
  EXPECT_FALSE(HasRoomFor(1000, 1000));
  EXPECT_TRUE(HasRoomFor(1001, 1000));
  // Past 4 GiB the whole count matters.
  EXPECT_FALSE(HasRoomFor(5ull << 30, 6ull << 30));
}

} // namespace
