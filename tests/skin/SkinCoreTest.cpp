// The skin engine on its own: the parsers and pure rules, the skin files loaded into the skinSlots,
// the frame painted into a bitmap and the regions cut from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "skin/VelmSub.h"
#include "skin/vqgraphic.h"
#include "testing/UiScript.h"
#include "tests/skin/SkinFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

namespace fs = std::filesystem;
using skintest::Coded;
using skintest::WriteBmp;
using skintest::WriteText;

TEST(SkinParse, IntegersAreTrimmedSignedDecimalOrDollarHexWithin32Bits) {
  // A table of inputs and the values expected from ParseSkinInteger with 99 as the default.
  struct Case {
    const char* text;
    int32_t expected;
  } const kCases[] = {{"12", 12},
                      {" -7 ", -7},
                      {"+3", 3},
                      {"$FF", 255},
                      {"$ff", 255},
                      {"$FFFFFFFF", -1},
                      {"2147483647", 2147483647},
                      {"-2147483648", INT32_MIN},
                      {"2147483648", 99},
                      {"$1FFFFFFFF", 99},
                      {"", 99},
                      {"abc", 99},
                      {"1.5", 99},
                      {"$", 99},
                      {"-", 99},
                      {"12x", 99}};
  // 99 marks rejection: out of range, trailing junk, a lone sign or "$", and empty input.
  // "$FFFFFFFF" is read as 32 bits, so it wraps to -1 instead of being refused.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(skin::ParseSkinInteger(c.text, 99), c.expected);
  }
}

// The colour is taken from the integer's low 24 bits. "$1FFFFFF" gives 0xFFFFFF, and -1
// (0xFFFFFFFF) also gives 0xFFFFFF. Empty, blank or unparseable text gives the default.
TEST(SkinParse, ColoursAreTheIntegersLow24BitsAndEmptyIsTheDefault) {
  struct Case {
    const char* text;
    COLORREF expected;
  } const kCases[] = {{"", 0x123456},         {"  ", 0x123456},       {"$FF", 0xFF},
                      {"16777215", 0xFFFFFF}, {"$1FFFFFF", 0xFFFFFF}, {"-1", 0xFFFFFF},
                      {"red", 0x123456}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(skin::ParseSkinColour(c.text, 0x123456), c.expected);
  }
}

TEST(SkinParse, ListsStylesAndClipEntries) {
  using List = std::vector<std::string>;
  // An empty piece between separators is kept, pieces are trimmed, and a trailing empty piece is
  // dropped.
  EXPECT_EQ(skin::SplitSkipList("a;;b"), (List{"a", "", "b"}));
  EXPECT_EQ(skin::SplitSkipList(" x ; y ;"), (List{"x", "y"}));
  EXPECT_EQ(skin::SplitSkipList(""), List{});
  // Class names in the second list are trimmed and uppercased, so later lookups can compare them
  // in one case.
  EXPECT_EQ(skin::SplitSecondList("tfmA, TfmB"), (List{"TFMA", "TFMB"}));
  EXPECT_EQ(skin::SplitSecondList("a,"), (List{"A"}));
  EXPECT_EQ(skin::SplitSecondList(""), List{});

  // Up to three comma-separated values. A piece that is not an integer leaves only its own slot
  // empty.
  struct StyleCase {
    const char* text;
    std::array<std::optional<int32_t>, 3> expected;
  } const kStyles[] = {{"1", {1, std::nullopt, std::nullopt}},
                       {"1,2", {1, 2, std::nullopt}},
                       {" 1 , 2 , 3 ", {1, 2, 3}},
                       {"x,2", {std::nullopt, 2, std::nullopt}},
                       {"", {std::nullopt, std::nullopt, std::nullopt}}};
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(skin::ParseStyleValue(c.text), c.expected);
  }

  // Negative numbers are accepted. Fewer than four fields, or a field that is not a number, gives
  // no entry.
  std::optional<skin::ClipEntry> entry = skin::ParseClipEntry(" -4 , 0 , -1 , 7 ");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->left, -4);
  EXPECT_EQ(entry->right, -1);
  EXPECT_EQ(entry->bottom, 7);
  EXPECT_FALSE(skin::ParseClipEntry("1,2,3"));
  EXPECT_FALSE(skin::ParseClipEntry("a,1,2,3"));
  EXPECT_FALSE(skin::ParseClipEntry(""));

  // The result for n ≥ 0 is 3n + 3; for example, 5 gives 18. The 2^30 case needs 64 bits, since
  // 3·2^30 + 3 does not fit in int32. A negative count gives 0.
  EXPECT_EQ(skin::FramesPerButton(-1), 0);
  EXPECT_EQ(skin::FramesPerButton(5), 18);
  EXPECT_EQ(skin::FramesPerButton(int64_t{1} << 30), 3 * (int64_t{1} << 30) + 3);
}

TEST(SkinParse, ConfigFolderIsTheHostsThenTheLibrarysThenTheRoots) {
  struct Case {
    const char* name;
    std::vector<std::string> withIni;
    std::optional<std::string> expected;
  } const kCases[] = {
      {"root only", {"R\\skin.ini"}, "R\\"},
      {"host over library over root", {"H\\skin.ini", "L\\skin.ini", "R\\skin.ini"}, "H\\"},
      {"library over root", {"L\\skin.ini", "R\\skin.ini"}, "L\\"},
      {"none", {}, std::nullopt}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto exists = [&](const std::string& path) {
      return std::find(c.withIni.begin(), c.withIni.end(), path) != c.withIni.end();
    };
    // The host "H" and root "R" are passed without a trailing "\", yet the expected result carries
    // one, so one is added. Host is tried first, then library, then root; none gives nullopt.
    EXPECT_EQ(skin::FindConfigFolder("H", "L\\", "R", exists), c.expected);
  }
}

TEST(SkinClasses, ButtonsDrawItemTargetsDialogsAndSkipLists) {
  struct Case {
    const char* className;
    LONG type;
    bool xp;
    bool skinnable;
    bool drawTarget;
  } const kCases[] = {
      {"BUTTON", BS_PUSHBUTTON, false, true, true},
      {"button", BS_AUTORADIOBUTTON, false, true, false},
      {"Button", BS_RADIOBUTTON, false, true, false},
      {"BUTTON", BS_3STATE, false, false, false},
      {"BUTTON", BS_AUTO3STATE, false, false, false},
      {"BUTTON", BS_GROUPBOX, false, false, false},
      {"BUTTON", BS_OWNERDRAW, false, false, true},
      {"BUTTON", BS_PUSHBUTTON, true, false, false},
      {"TButton", BS_PUSHBUTTON, true, true, true},
      {"TCheckBox", BS_3STATE, false, true, true},
      {"TRadioButton", BS_AUTORADIOBUTTON, false, true, false},
      {"TPropCheckBox", 0, false, true, true},
      {"TGroupButton", 0, false, true, true},
      {"TSpeedBtn", 0, false, false, true},
      {"EDIT", 0, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.className) + " type " + std::to_string(c.type) +
                 (c.xp ? " XP" : ""));
    // Native "BUTTON" counts only as push or radio, and not at all when the third argument is
    // true. TButton, TCheckBox and similar classes count whatever their type. Owner-draw and
    // TSpeedBtn are draw targets without being skinnable.
    EXPECT_EQ(skin::IsSkinnableButtonClass(c.className, c.type, c.xp), c.skinnable);
    EXPECT_EQ(skin::IsSkinDrawItemTargetClass(c.className, c.type, c.xp), c.drawTarget);
  }
  EXPECT_TRUE(skin::IsDialogOrTabClassName("#32770"));
  EXPECT_TRUE(skin::IsDialogOrTabClassName("SysTabControl32"));
  // Class names for dialogs and tabs are matched with case respected.
  EXPECT_FALSE(skin::IsDialogOrTabClassName("systabcontrol32"));

  const std::vector<std::string> skips = skin::SplitSkipList("Edit;;Memo");
  // "Edit" from the list skips "TEditForm", so a list entry need only occur inside the class name.
  // "IME" and "#32768" are skipped with an empty list, but only in that exact case.
  EXPECT_TRUE(skin::IsSkippedClass("TEditForm", skips));
  EXPECT_TRUE(skin::IsSkippedClass("IME", {}));
  EXPECT_TRUE(skin::IsSkippedClass("#32768", {}));
  EXPECT_FALSE(skin::IsSkippedClass("ime", {}));
  EXPECT_FALSE(skin::IsSkippedClass("TfmMain", skips));
  // The empty piece between the two ";" matches nothing.
  EXPECT_FALSE(skin::IsSkippedTitle("x", skin::SplitSkipList("a;;b")));
  // Title matching ignores case: "Memo" in the list matches "the memo pad".
  EXPECT_TRUE(skin::IsSkippedTitle("the memo pad", skips));

  // The second and third arguments change the result for the same class name. "BUTTON" counts only
  // when the third is true, and "TButton" does not count when the second is true.
  EXPECT_TRUE(skin::IsCheckOrRadioClass("TCheckBox", false, false));
  EXPECT_TRUE(skin::IsCheckOrRadioClass("BUTTON", false, true));
  EXPECT_FALSE(skin::IsCheckOrRadioClass("BUTTON", false, false));
  EXPECT_FALSE(skin::IsCheckOrRadioClass("TButton", true, false));
}

TEST(SkinFrameZones, HitCodesOfTheBorderCornersAndCaption) {
  // The fields are: window 200 × 100, caption height 8, borders 4/4/4, a thick frame, not
  // maximised. The 8 is the value that the "T 0" case sets to zero.
  const skin::HitFrame sizable{200, 100, 8, 4, 4, 4, true, false};
  struct Case {
    const char* name;
    skin::HitFrame frame;
    int x, y;
    int expected;
  } const kCases[] = {
      {"top edge near the corner", sizable, 10, 1, HTTOPLEFT},
      {"left edge near the corner", sizable, 1, 10, HTTOPLEFT},
      {"top edge", sizable, 100, 1, HTTOP},
      {"caption", sizable, 100, 5, HTCAPTION},
      {"left", sizable, 1, 50, HTLEFT},
      {"right", sizable, 197, 50, HTRIGHT},
      {"top right", sizable, 195, 1, HTTOPRIGHT},
      {"bottom", sizable, 100, 98, HTBOTTOM},
      {"bottom left", sizable, 2, 98, HTBOTTOMLEFT},
      {"bottom right", sizable, 198, 98, HTBOTTOMRIGHT},
      {"client", sizable, 100, 50, HTCLIENT},
      {"the one-pixel gap at the corner zone's end", sizable, 1, 15, HTCLIENT},
      {"no caption zone with T 0", {200, 100, 0, 4, 4, 4, true, false}, 100, 5, HTCLIENT},
      {"maximised: caption", {200, 100, 8, 4, 4, 4, true, true}, 1, 1, HTCAPTION},
      {"maximised: client", {200, 100, 8, 4, 4, 4, true, true}, 1, 50, HTCLIENT},
      {"no thick frame: caption", {200, 100, 8, 4, 4, 4, false, false}, 1, 1, HTCAPTION},
      {"no thick frame: default", {200, 100, 8, 4, 4, 4, false, false}, 1, 50, HTCLIENT},
  };
  // The last argument, HTCLIENT, is what comes back where no zone applies. When maximised or
  // without a thick frame, there are no border zones and only the caption band is found.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skin::FrameHitCode(c.frame, c.x, c.y, HTCLIENT), c.expected);
  }

  auto available =
      skin::CaptionButtonAvailability((WS_CAPTION & ~WS_DLGFRAME) | WS_MAXIMIZEBOX | WS_SYSMENU, 0);
  // With WS_BORDER, maximise box and system menu, the first and third slots are set.
  EXPECT_EQ(available, (std::array<BYTE, 5>{1, 0, 1, 0, 0}));
  // With extended bit 0x400 and no WS_SYSMENU, only the fifth slot is set, even though the style
  // holds both boxes.
  available = skin::CaptionButtonAvailability(WS_CAPTION | WS_MAXIMIZEBOX | WS_MINIMIZEBOX, 0x400);
  EXPECT_EQ(available, (std::array<BYTE, 5>{0, 0, 0, 0, 1}));
}

TEST(SkinCells, PushButtonColumnsAndGlyphs) {
  using Copy = skin::ColumnCopy;
  // Compares the four placement fields of each copy, in order, and requires equal lengths.
  auto same = [](const std::vector<Copy>& a, const std::vector<Copy>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Copy& x, const Copy& y) {
      return x.srcX == y.srcX && x.srcWidth == y.srcWidth && x.dstX == y.dstX &&
             x.dstWidth == y.dstWidth;
    });
  };
  // 60 < 365 / 4: the left 30 columns from the cell's first, the right 30 from its last (43-72).
  EXPECT_TRUE(same(skin::PushButtonColumns(60, 365, 0), {{0, 60, 0, 60}, {43, 30, 30, 30}}));
  // For cell 1 the source starts at 73. Its right half, 37 columns wide, comes from 73 + 36 and
  // lands at 36.
  EXPECT_TRUE(same(skin::PushButtonColumns(73, 365, 1), {{73, 73, 0, 73}, {73 + 36, 37, 36, 37}}));
  // Narrow beside a small picture: the whole cell stretched.
  EXPECT_TRUE(same(skin::PushButtonColumns(60, 200, 2), {{146, 73, 0, 60}}));
  // Wider than the cell: a 30-column left cap, 19 tiles and a 36-column right cap taken from
  // source 36 and placed at 200 − 36 = 164.
  std::vector<Copy> wide = skin::PushButtonColumns(200, 365, 0);
  ASSERT_EQ(wide.size(), 1u + 19u + 1u);
  EXPECT_EQ(wide.back().srcX, 36);
  EXPECT_EQ(wide.back().dstX, 200 - 36);
  EXPECT_EQ(wide.back().dstWidth, 36);
  // The tiles are 10 wide from x = 30, so the 19th, at index 19, starts at 30 + 10 × 18.
  EXPECT_EQ(wide[19].dstX, 30 + 10 * 18);

  // The flags are tested in order, and the first true one decides: 4, then 2, then 1, then 3. All
  // false gives cell 0.
  EXPECT_EQ(skin::PushButtonCell(true, true, true, true), 4);
  EXPECT_EQ(skin::PushButtonCell(false, true, true, true), 2);
  EXPECT_EQ(skin::PushButtonCell(false, false, true, true), 1);
  EXPECT_EQ(skin::PushButtonCell(false, false, false, true), 3);
  EXPECT_EQ(skin::PushButtonCell(false, false, false, false), 0);
  struct GlyphCase {
    const char* name;
    bool disabled, pressed, hot, checkBox;
    int check;
    LONG column, row;
  } const kGlyphs[] = {{"radio clear", false, false, false, false, 0, 0, 0},
                       {"radio set, hot", false, false, true, false, 1, 1, 1},
                       {"check box set, pressed", false, true, false, true, 1, 2, 3},
                       {"check box indeterminate is drawn set", false, false, false, true, 2, 0, 3},
                       {"disabled", true, true, true, true, 0, 3, 2}};
  for (const GlyphCase& c : kGlyphs) {
    SCOPED_TRACE(c.name);
    // Disabled chooses column 3, row 2, whatever the other flags are. A check box uses row 3, and
    // a check value of 2 gives the same cell as clear.
    POINT cell = skin::GlyphCell(c.disabled, c.pressed, c.hot, c.checkBox, c.check);
    EXPECT_EQ(cell.x, c.column);
    EXPECT_EQ(cell.y, c.row);
  }
}

TEST(SkinRegions, ClipRowsAndMagentaRuns) {
  struct Case {
    const char* name;
    skin::ClipEntry entry;
    std::vector<RECT> expected;
  } const kCases[] = {{"four top-left pixels", {0, 0, 3, 0}, {{0, 0, 4, 1}}},
                      {"four top-right pixels", {-4, 0, -1, 0}, {{96, 0, 100, 1}}},
                      {"three of the bottom row", {0, -1, 2, 0}, {{0, 49, 3, 50}}},
                      {"inverted: nothing", {5, 0, 2, 0}, {}},
                      {"beyond the window: clipped", {90, 3, 400, 0}, {{90, 3, 100, 4}}},
                      {"row outside: nothing", {0, 60, 3, 0}, {}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each entry gives one row of pixels in a 100 × 50 window. Negative values count from the far
    // edge, so -4..-1 is columns 96–99 (RECT 96..100) and row -1 is row 49. Right is inclusive;
    // results are clipped, and an inverted or off-window entry gives no rectangle.
    std::vector<RECT> rows = skin::ClipRows(100, 50, {c.entry});
    ASSERT_EQ(rows.size(), c.expected.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_TRUE(EqualRect(&rows[k], &c.expected[k]));
    }
  }
  const uint32_t m = skin::kMagenta;
  const uint32_t row[] = {m, m, 1, m, 2, m, m};
  using Runs = std::vector<std::pair<int, int>>;
  // Runs are half-open [start, end) pairs of consecutive magenta columns within the searched
  // range.
  EXPECT_EQ(skin::MagentaRuns(row, 0, 7), (Runs{{0, 2}, {3, 4}, {5, 7}}));
  // A run at the end of the searched columns stops there: column 4 is not cut.
  EXPECT_EQ(skin::MagentaRuns(row, 0, 4), (Runs{{0, 2}, {3, 4}}));
  // An empty range, from 4 to 4, yields no runs.
  EXPECT_EQ(skin::MagentaRuns(row, 4, 4), Runs{});
}

// A skin folder and "skin.ini" under the test's scratch folder, loaded into the library's
// skinSlots.
class SkinFiles : public ::testing::Test {
protected:
  // The library is one shared object. Stopping and freeing it first, then setting enable,
  // rgnEnable and lock to known values, keeps earlier tests from showing through.
  void SetUp() override {
    skin::StopSkinning();
    skin::FreeSkin();
    skin::Library& lib = skin::TheLibrary();
    lib.enable = true;
    lib.rgnEnable = true;
    lib.lock = false;
    // Looks live under the skins folder of the user test root's scratch area, which Load passes as
    // both search folders.
    folder_ = fs::path(qnvuser::testing::Root().Scratch()) / "skins";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    skin::StopSkinning();
    skin::FreeSkin();
  }
  // A look in folder_/name: a 20-wide top bar picture with two pieces of `pieceHeight`, tagged 10.
  void WriteLook(const std::string& name, const std::string& extra = "", int pieceHeight = 30) {
    // Two pieces of pieceHeight stacked vertically, so the loaded top bar height equals
    // pieceHeight. Tag 10 marks the picture for Coded.
    WriteBmp(folder_ / name / "top.bmp", 20, 2 * pieceHeight, 10);
    WriteText(folder_ / name / "velm.skin",
              "[bmps]\ntopbmp=top.bmp\ntopbmps=2\n[title]\nalign=9\n" + extra);
  }
  void Load(const std::string& host = "", const std::string& program = "QNVDRIVE") {
    // With an empty host, skin.ini and the looks are both found in folder_, passed as the last two
    // arguments.
    const std::string root = folder_.string() + "/";
    skin::LoadSkinConfigFrom(host, program, root, root);
  }
  fs::path folder_;
};

TEST_F(SkinFiles, TopPiecesSetTheBarHeightAndTheActiveAndInactivePictures) {
  WriteLook("look");
  WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
  Load();
  const skin::TVelmSubClassInfo& slot = skin::TheLibrary().skinSlots[0];
  // The 20 × 60 picture holds two 30-row pieces. Active is rows 0–29 and inactive is rows 30–59,
  // so inactive pixel (3, 4) comes from source (3, 34).
  EXPECT_EQ(slot.top, 30);
  skin::MemoryDC active(slot.bars[skin::kTop].loaded[0].get());
  skin::MemoryDC inactive(slot.bars[skin::kTop].loaded[1].get());
  EXPECT_EQ(GetPixel(active.get(), 3, 4), Coded(3, 4, 10));
  EXPECT_EQ(GetPixel(inactive.get(), 3, 4), Coded(3, 34, 10));
  // velm.skin names no font here, yet the slot still carries one.
  EXPECT_EQ(skin::TheLibrary().skinSlots[0].titleFontName, "宋体");
}

TEST_F(SkinFiles, AppOverSkinSecondSkinAndTheRootsOwnVelmSkin) {
  WriteLook("plain", "", 10);
  WriteLook("mine", "", 12);
  WriteLook("other", "", 14);
  WriteText(folder_ / "skin.ini",
            "[skin]\nskin=plain\nskin2=other\nsecond=tfmA, TfmB\n[app]\nQNVDRIVE.exe=mine\n"
            "[style]\nQNVDRIVE= 1 , 2 , 3 \n[lock]\nQNVDRIVE=1\n");
  Load();
  skin::Library& lib = skin::TheLibrary();
  // The [app] entry for "QNVDRIVE.exe" overrides [skin] skin for the program "QNVDRIVE".
  EXPECT_EQ(lib.skinSlots[0].top, 12) << "[app] wins over [skin] skin";
  EXPECT_EQ(lib.skinSlots[1].top, 14);
  EXPECT_EQ(lib.secondClasses, (std::vector<std::string>{"TFMA", "TFMB"}));
  EXPECT_EQ(lib.styleSets, (std::array<int32_t, 3>{1, 2, 3}));
  // "[lock]" with 1 for the program turns lib.lock on, after SetUp had cleared it.
  EXPECT_TRUE(lib.lock);

  // A second "6" refills the list instead of adding to it; without skin2 slot 1 stays.
  WriteText(folder_ / "skin.ini", "[skin]\nskin=plain\nsecond=TfmB\n[skip]\nclass=a;;b\n");
  // Loading twice checks that the second class list is replaced: an appending load would hold
  // "TFMB" twice.
  Load();
  Load();
  EXPECT_EQ(lib.skinSlots[0].top, 10);
  // Slot 1 keeps its earlier look when skin2 is absent, so a load does not clear it.
  EXPECT_EQ(lib.skinSlots[1].top, 14);
  EXPECT_EQ(lib.secondClasses, (std::vector<std::string>{"TFMB"}));
  EXPECT_EQ(lib.skipClasses, (std::vector<std::string>{"a", "", "b"}));

  // An empty [skin] skin names the root's own "velm.skin".
  WriteLook(".", "", 16);
  WriteText(folder_ / "skin.ini", "[skin]\nfix=0\n");
  Load();
  EXPECT_EQ(lib.skinSlots[0].top, 16);
  EXPECT_FALSE(lib.fix);
}

TEST_F(SkinFiles, NothingUsableStopsSkinning) {
  struct Case {
    const char* name;
    const char* ini;  // nullptr: no "skin.ini"
    const char* velm; // the look's "velm.skin"
  } const kCases[] = {{"no skin.ini", nullptr, "[bmps]\ntopbmp=top.bmp\n"},
                      {"no velm.skin", "[skin]\nskin=missing\n", "[bmps]\ntopbmp=top.bmp\n"},
                      {"empty velm.skin", "[skin]\nskin=look\n", ""},
                      {"garbage", "[skin]\nskin=look\n", "\x01\x02[[[=\n\xFF\xFE"},
                      {"pictures missing", "[skin]\nskin=look\n", "[bmps]\ntopbmp=none.bmp\n"},
                      {"pieces beyond the picture", "[skin]\nskin=look\n",
                       "[bmps]\ntopbmp=top.bmp\ntopbmps=500\n"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    skin::FreeSkin();
    fs::remove(folder_ / "skin.ini");
    WriteBmp(folder_ / "look" / "top.bmp", 20, 60, 10);
    WriteText(folder_ / "look" / "velm.skin", c.velm);
    if (c.ini != nullptr) {
      WriteText(folder_ / "skin.ini", c.ini);
    }
    // started, threadId and a successful InstallHook put the library in the skinning state, so
    // Load's reaction to an unusable skin can be seen in lib.hook.
    skin::TheLibrary().started = true;
    skin::TheLibrary().threadId = GetCurrentThreadId();
    ASSERT_TRUE(skin::InstallHook());
    Load();
    // A load that finds nothing usable must clear the hook.
    EXPECT_EQ(skin::TheLibrary().hook, nullptr) << "skinning stopped";
    // Cleared so that the next case, and TearDown, start from a stopped library.
    skin::TheLibrary().started = false;
  }
}

TEST_F(SkinFiles, CaptionButtonsClipEntriesAndBadNumbers) {
  WriteBmp(folder_ / "look" / "top.bmp", 20, 20, 10);
  WriteBmp(folder_ / "look" / "close.bmp", 54, 18, 20);
  WriteBmp(folder_ / "look" / "wide.bmp", 36, 18, 30);
  // buttonimages=0 splits each button picture into 3 columns. Two sections claim action 2, and
  // RectCount and the numbers at 400, -3, 5000 and "zz" are out of range or malformed.
  std::string velm = "[maininfo]\nbuttons=4\nbuttonimages=0\nRectCount=500\n"
                     "[button0]\naction=7\nbuttonimage=close.bmp\n"
                     "[button1]\naction=2\nx=5\nbuttonimage=close.bmp\n"
                     "[button2]\naction=2\nx=30\nAlign=1\ny=99999\nbuttonimage=wide.bmp\n"
                     "[button3]\naction=1\nbuttonimage=wide.bmp\n"
                     "[bmps]\ntopbmp=top.bmp\ntopbmp1=400\ntopbmp2=-3\n"
                     "[title]\nfontsize=5000\nleft=zz\n[clip]\n0=0,0,3,0\n1=bad\n2=-4,0,-1,0\n";
  WriteText(folder_ / "look" / "velm.skin", velm);
  WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
  Load();
  skin::Library& lib = skin::TheLibrary();
  const skin::TVelmSubClassInfo& slot = lib.skinSlots[0];
  // Only actions that name a known button keep their pictures; the section for action 7 loads
  // nothing.
  EXPECT_FALSE(slot.buttons[skin::kMaximise].pictures[0]) << "action 7 is ignored";
  const skin::CaptionButton& close = slot.buttons[skin::kClose];
  // Align=1 stores x=30 as -30, counted from the right edge. y=99999 is clamped to 32767.
  EXPECT_EQ(close.x, -30) << "the later section for action 2 wins";
  EXPECT_EQ(close.y, 32767);
  // wide.bmp is 36 wide and split into 3 columns, so the width is 12 and the second picture starts
  // at source column 12.
  EXPECT_EQ(close.width, 12);
  skin::MemoryDC second(close.pictures[1].get());
  EXPECT_EQ(GetPixel(second.get(), 0, 2), Coded(12, 2, 30));
  // The section for action 1 fills the minimise button, with the same 12-wide columns.
  EXPECT_EQ(slot.buttons[skin::kMinimise].width, 12);
  // 500 entries asked, 101 the table's bound, one of the three given malformed.
  EXPECT_EQ(lib.rectCount, 101);
  EXPECT_EQ(lib.clips.size(), 2u);
  EXPECT_EQ(slot.caps[0], 20) << "a cap reaches across its picture at most";
  // A cap of 400 is clamped to the picture's 20 columns, and -3 is clamped to 0.
  EXPECT_EQ(slot.caps[1], 0);
  // A font size of 5000 is clamped to 200, and "zz" for left falls back to 0.
  EXPECT_EQ(slot.titleFontSize, 200);
  EXPECT_EQ(slot.titleLeft, 0);
}

TEST_F(SkinFiles, ButtonColumnCountsThePictureCannotHoldSkipTheButton) {
  WriteBmp(folder_ / "look" / "top.bmp", 20, 20, 10);
  WriteBmp(folder_ / "look" / "b.bmp", 54, 18, 20);
  struct Case {
    const char* buttonImages;
    int width; // 0: skipped
    int kept;
  } const kCases[] = {{"-1", 0, 0}, {"0", 18, 3}, {"1", 9, 6}, {"5", 3, 6}, {"1073741824", 0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.buttonImages);
    WriteText(folder_ / "look" / "velm.skin",
              std::string("[maininfo]\nbuttons=1\nbuttonimages=") + c.buttonImages +
                  "\n[button0]\naction=2\nbuttonimage=b.bmp\n[bmps]\ntopbmp=top.bmp\n");
    WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
    Load();
    const skin::CaptionButton& button = skin::TheLibrary().skinSlots[0].buttons[skin::kClose];
    EXPECT_EQ(button.width, c.width);
    int kept = 0;
    for (const skin::Picture& p : button.pictures) {
      kept += p ? 1 : 0;
    }
    EXPECT_EQ(kept, c.kept);
  }
}

// A window the frame is painted for: only its size and text count.
class SkinPaint : public SkinFiles {
protected:
  void SetUp() override {
    SkinFiles::SetUp();
    // A popup 100 × 60 titled "Title", the same size as the pictures FramePixel paints.
    window_ = CreateWindowExA(0, "STATIC", "Title", WS_POPUP, 0, 0, 100, 60, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window_);
    SkinFiles::TearDown();
  }
  COLORREF FramePixel(int x, int y) {
    // Each call paints the whole frame afresh into a blank 100 × 60 picture, so style or library
    // changes made between calls show in the next reading.
    skin::Picture frame = skin::BlankPicture(100, 60);
    skin::PaintFrame(window_, frame.get(), 0);
    skin::MemoryDC dc(frame.get());
    return GetPixel(dc.get(), x, y);
  }
  HWND window_ = nullptr;
};

// Bars and caps are set as below, with leftmode=1 and Bottommode=7.
TEST_F(SkinPaint, BarsCapsTilesAndStretch) {
  // Top 30 × 8 with caps 5 and 5 (source middle 20 columns), left and right 4 × 20 with caps 3.
  WriteBmp(folder_ / "look" / "top.bmp", 30, 8, 10);
  WriteBmp(folder_ / "look" / "left.bmp", 4, 20, 20);
  WriteBmp(folder_ / "look" / "right.bmp", 4, 20, 30);
  WriteBmp(folder_ / "look" / "bottom.bmp", 30, 4, 40);
  WriteText(folder_ / "look" / "velm.skin",
            "[bmps]\ntopbmp=top.bmp\nleftbmp=left.bmp\nrightbmp=right.bmp\nbottombmp=bottom.bmp\n"
            "topbmp1=5\ntopbmp2=5\nleftbmp1=3\nleftbmp2=3\nrightbmp1=3\nrightbmp2=3\n"
            "leftmode=1\nBottommode=7\n[title]\nalign=9\n");
  WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
  Load();
  struct Case {
    const char* name;
    int x, y;
    COLORREF expected;
  } const kCases[] = {
      {"top left cap starts at L", 4 + 2, 1, Coded(2, 1, 10)},
      {"top right cap ends at W - R", 100 - 4 - 1, 1, Coded(29, 1, 10)},
      {"first tile", 4 + 5, 2, Coded(5, 2, 10)},
      {"second tile", 4 + 5 + 20, 2, Coded(5, 2, 10)},
      {"the last tile cut at the gap's end", 100 - 4 - 5 - 1, 2, Coded(6, 2, 10)},
      {"left bar top cap", 1, 2, Coded(1, 2, 20)},
      {"left bar bottom cap", 1, 59, Coded(1, 19, 20)},
      {"right bar tiled middle", 100 - 4 + 2, 3 + 14 + 1, Coded(2, 3 + 1, 30)},
      {"bottom middle not drawn in mode 7", 50, 58, RGB(0, 0, 0)},
  };
  // Left and right bars span the full 60 rows. The right middle tiles 14 rows from y = 3, so y =
  // 18 is source row 3 + 1.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The mask drops the top byte, so only the RGB is compared.
    EXPECT_EQ(FramePixel(c.x, c.y) & 0xFFFFFF, c.expected);
  }
}

TEST_F(SkinPaint, RegionsCutTheFramesMagentaOrTheClipRows) {
  // The top picture's first two pixels of row 0 and the left picture's last column below the
  // top bar are magenta.
  WriteBmp(folder_ / "look" / "top.bmp", 100, 8, 10, [](int x, int y) { return y == 0 && x < 2; });
  WriteBmp(folder_ / "look" / "left.bmp", 4, 60, 20, [](int x, int y) { return x == 3 && y > 8; });
  struct Case {
    const char* name;
    const char* maininfo;
    std::vector<POINT> cut;
    std::vector<POINT> kept;
  } const kCases[] = {
      // The top bar starts at x = L; the left bar's key pixels at its last column stop there.
      {"colour key", "RectCount=0", {{4, 0}, {5, 0}, {3, 20}}, {{6, 0}, {0, 0}, {4, 20}, {50, 30}}},
      {"clip rows",
       "RectCount=3\n[clip]\n0=0,0,3,0\n1=-4,0,-1,0\n2=0,-1,2,0",
       {{0, 0}, {3, 0}, {96, 0}, {99, 0}, {0, 59}, {2, 59}},
       {{4, 0}, {95, 0}, {3, 59}, {3, 20}}},
      {"negative RectCount: whole", "RectCount=-1", {}, {{0, 0}, {3, 20}, {99, 59}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteText(folder_ / "look" / "velm.skin",
              std::string("[maininfo]\n") + c.maininfo +
                  "\n[bmps]\ntopbmp=top.bmp\nleftbmp=left.bmp\n[title]\nalign=9\n");
    WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
    Load();
    HRGN region = skin::MakeWindowRegion(window_, 0, 100, 60);
    ASSERT_NE(region, nullptr);
    for (POINT p : c.cut) {
      EXPECT_FALSE(PtInRegion(region, p.x, p.y)) << p.x << "," << p.y;
    }
    for (POINT p : c.kept) {
      EXPECT_TRUE(PtInRegion(region, p.x, p.y)) << p.x << "," << p.y;
    }
    DeleteObject(region);
  }
  // With rgnEnable off, no region is made at all.
  skin::TheLibrary().rgnEnable = false;
  EXPECT_EQ(skin::MakeWindowRegion(window_, 0, 100, 60), nullptr);
}

TEST_F(SkinPaint, RgnenableOffShowsMagentaSilverAndALaterFileCannotFlipIt) {
  WriteBmp(folder_ / "look" / "top.bmp", 100, 8, 10, [](int x, int y) { return y == 0 && x < 2; });
  WriteText(folder_ / "look" / "velm.skin",
            "[maininfo]\nrgnenable=0\n[bmps]\ntopbmp=top.bmp\n[title]\nalign=9\n");
  WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
  Load();
  // rgnenable=0 in velm.skin shows magenta pixels as silver and leaves other pixels unchanged.
  // Here L is 0, so frame (0, 0) is top source (0, 0).
  EXPECT_EQ(FramePixel(0, 0) & 0xFFFFFF, skin::kSilver);
  EXPECT_EQ(FramePixel(2, 0) & 0xFFFFFF, Coded(2, 0, 10));
  skin::TheLibrary().rgnEnable = true;
  // Turning rgnEnable back on in the library changes the next paint, so the library value is read
  // at paint time.
  EXPECT_EQ(FramePixel(0, 0) & 0xFFFFFF, skin::kMagenta);
}

// Keeps the format flags of the last caption draw made through the library's drawText hook.
UINT gCaptionFormat = 0;
int WINAPI RecordingDrawText(HDC, LPCSTR, int, LPRECT, UINT format) {
  gCaptionFormat = format;
  return 0;
}

TEST_F(SkinPaint, CaptionsAreOneLineOfPlainText) {
  WriteBmp(folder_ / "look" / "top.bmp", 30, 8, 10);
  WriteText(folder_ / "look" / "velm.skin", "[bmps]\ntopbmp=top.bmp\n[title]\nalign=0\n");
  WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
  Load();
  // "&&" and "\r\n" would be turned into a prefix and a line break without DT_NOPREFIX and
  // DT_SINGLELINE.
  SetWindowTextA(window_, "A && B\r\nC");
  skin::TheLibrary().drawText = RecordingDrawText;
  FramePixel(0, 0);
  // Set back to nullptr so that later paints do not call the recorder.
  skin::TheLibrary().drawText = nullptr;
  EXPECT_EQ(gCaptionFormat & (DT_SINGLELINE | DT_NOPREFIX), UINT{DT_SINGLELINE | DT_NOPREFIX});
}

TEST_F(SkinPaint, CaptionButtonsFromTheRightEdgeWithTheirKeyColourTransparent) {
  WriteBmp(folder_ / "look" / "top.bmp", 100, 20, 10);
  // Each 18-column button picture has its top-left pixel magenta.
  WriteBmp(folder_ / "look" / "close.bmp", 54, 18, 20,
           [](int x, int y) { return x % 18 == 0 && y == 0; });
  WriteText(folder_ / "look" / "velm.skin",
            "[maininfo]\nbuttons=1\n[button0]\naction=2\nx=30\nAlign=1\ny=1\n"
            "buttonimage=close.bmp\n[bmps]\ntopbmp=top.bmp\n[title]\nalign=9\n");
  WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
  Load();
  // The style is changed after Load and is read when the frame is painted.
  SetWindowLongPtrA(window_, GWL_STYLE, WS_POPUP | WS_SYSMENU);
  // x=30 with Align=1 puts the button at 100 − 30 = 70, with y=1. Frame (71, 2) is button source
  // (1, 1).
  EXPECT_EQ(FramePixel(100 - 30 + 1, 1 + 1) & 0xFFFFFF, Coded(1, 1, 20));
  // Frame (70, 1) is the button's magenta key pixel, so the top bar beneath is drawn there
  // instead.
  EXPECT_EQ(FramePixel(100 - 30, 1) & 0xFFFFFF, Coded(100 - 30, 1, 10)) << "the bar shows through";
  // Without WS_SYSMENU there is no close button to draw.
  SetWindowLongPtrA(window_, GWL_STYLE, WS_POPUP);
  EXPECT_EQ(FramePixel(100 - 30 + 1, 1 + 1) & 0xFFFFFF, Coded(100 - 30 + 1, 2, 10));
}

TEST_F(SkinPaint, TheDefaultLooksHaveTheirMarginsAndCutCorners) {
  for (const char* look : {"child", "memory", "mature", "foreign"}) {
    SCOPED_TRACE(look);
    skin::FreeSkin();
    WriteText(folder_ / "skin.ini", std::string("[skin]\nskin=") + look + "\n");
    const std::string looks = qnvtest::BinDir() + "/facette/";
    // skin.ini is read from folder_, passed first, while the named look comes from the build's
    // facette folder.
    skin::LoadSkinConfigFrom((folder_.string() + "/"), "QNVDRIVE", looks, looks);
    const skin::TVelmSubClassInfo& slot = skin::TheLibrary().skinSlots[0];
    EXPECT_EQ(slot.left, 4);
    EXPECT_EQ(slot.top, 26);
    EXPECT_EQ(slot.right, 4);
    EXPECT_EQ(slot.bottom, 4);
    EXPECT_EQ(slot.titleFontName, "宋体");
    for (int action : {skin::kMaximise, skin::kMinimise, skin::kClose, skin::kRestorePicture}) {
      EXPECT_EQ(slot.buttons[static_cast<std::size_t>(action)].width, 18) << action;
      EXPECT_EQ(slot.buttons[static_cast<std::size_t>(action)].height, 18) << action;
    }
    // Five cells of 73 columns, the cell width that PushButtonColumns works in.
    EXPECT_EQ(skin::TheLibrary().buttonPicture.Size().cx, 5 * 73);
    EXPECT_EQ(skin::TheLibrary().checkPicture.Size().cx, 60);
    HRGN region = skin::MakeWindowRegion(window_, 0, 100, 60);
    ASSERT_NE(region, nullptr);
    // The default looks cut both top corners out of the region and leave the bottom ones whole.
    EXPECT_FALSE(PtInRegion(region, 0, 0)) << "the top-left corner is cut";
    EXPECT_FALSE(PtInRegion(region, 99, 0)) << "the top-right corner is cut";
    EXPECT_TRUE(PtInRegion(region, 50, 0));
    EXPECT_TRUE(PtInRegion(region, 0, 30));
    EXPECT_TRUE(PtInRegion(region, 0, 59)) << "the bottom corners stay square";
    DeleteObject(region);
  }
}

} // namespace
