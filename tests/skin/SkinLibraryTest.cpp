// The skin library as a program loads it ("Facette.dll" from its folder, the exports by
// ordinal): the hook attaching the buttons of windows made after "1", their owner-drawn look
// from the skin's cells and glyphs, their states, and what a stop gives back.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include <winreg.h>

#include "qnvuser/User.h"
#include "testing/Pixels.h"
#include "testing/UiScript.h"
#include "tests/skin/SkinFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

namespace fs = std::filesystem;
using qnvuser::testing::PixelAt;
using qnvuser::testing::PumpUntil;
using skintest::Coded;
using skintest::WriteBmp;
using skintest::WriteText;

constexpr int kButtonTag = 40;
constexpr int kGlyphTag = 60;
// Cell height. The height cases are written relative to it: P - 10 = 13 and P + 20 = 43.
constexpr int kCellHeight = 23; // P

using Start = void(WINAPI*)();
using OneWindow = void(WINAPI*)(HWND);
using Styles = void(WINAPI*)(int, int, int);
using WindowStyles = void(WINAPI*)(HWND, int);
using DrawTextPainter = int(WINAPI*)(HDC, LPCSTR, int, LPRECT, UINT);
using ExtentPainter = int(WINAPI*)(HDC, LPCSTR);
using Painters = void(WINAPI*)(DrawTextPainter, ExtentPainter, ExtentPainter);

// Text of fixed metrics: 6 pixels a byte, 12 high.
int WINAPI FixedDrawText(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  // Measuring calls get a rectangle from the fixed metrics alone, so sizes the skin works out
  // don't depend on fonts. For example, "Enable" (6 bytes) measures 36 by 12.
  if ((format & DT_CALCRECT) != 0) {
    rect->right = rect->left + 6 * length;
    rect->bottom = rect->top + 12;
    return 12;
  }
  // Real drawing still goes to GDI, so the text shows.
  return DrawTextA(dc, text, length, rect, format);
}
int WINAPI FixedHeight(HDC, LPCSTR) {
  return 12;
}
int WINAPI FixedWidth(HDC, LPCSTR text) {
  // Counts bytes up to the terminator, so a GBK double-byte character counts 12 pixels.
  return 6 * static_cast<int>(std::char_traits<char>::length(text));
}

// Records what the parent window saw. Only WM_NCPAINT and WM_CTLCOLORBTN are kept, in arrival
// order.
struct ParentLog {
  std::vector<UINT> messages;
  HBRUSH buttonBrush = nullptr; // WM_CTLCOLORBTN's answer when set
};
// Global because ParentProc has no other way to reach the test. SetUp resets it.
ParentLog gParent;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCPAINT || message == WM_CTLCOLORBTN) {
    gParent.messages.push_back(message);
  }
  // With a brush set, the parent answers button colour requests itself. Otherwise the default
  // procedure answers.
  if (message == WM_CTLCOLORBTN && gParent.buttonBrush != nullptr) {
    return reinterpret_cast<LRESULT>(gParent.buttonBrush);
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A hook of the host's, installed before the skin's, and a subclass it puts over a control.
std::vector<HWND> gCreatesSeen;
HHOOK gHostHook = nullptr;
LRESULT CALLBACK HostHook(int code, WPARAM wParam, LPARAM lParam) {
  // Code 0 is HC_ACTION, the only code for which lParam points to a CWPSTRUCT.
  if (code == 0) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (message->message == WM_CREATE) {
      gCreatesSeen.push_back(message->hwnd);
    }
  }
  // Always passes the message on to hooks installed before this one.
  return CallNextHookEx(gHostHook, code, wParam, lParam);
}
WNDPROC gBelowHost = nullptr;
int gHostSubclassCalls = 0;
// Counts only WM_USER + 7. It hands every message to the procedure it replaced, so the skin's
// procedure below still sees them.
LRESULT CALLBACK HostSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 7) {
    ++gHostSubclassCalls;
  }
  return CallWindowProcA(gBelowHost, hwnd, message, wParam, lParam);
}

// The library linked into a program folder of the test's own, with a look of coded pictures.
class SkinLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    // The globals carry over between tests. Clearing them keeps one test's log, brush or count out
    // of the next.
    gParent = {};
    gCreatesSeen.clear();
    gHostSubclassCalls = 0;
    folder_ = fs::path(qnvuser::testing::Root().Scratch()) / "program";
    fs::create_directories(folder_);
    // The built library is linked in under the Facette name that StartLibrary and the ordinal test
    // load from this folder.
    fs::create_symlink(qnvtest::BinDir() + "/libqngdlook.so", folder_ / "libFacette.so");
    WriteBmp(folder_ / "look" / "top.bmp", 40, 20, 10);
    // One strip of cells, each kCellHeight high. Its width of 365 is five cells of 73 columns, so
    // cell 4 starts at 4 * 73 = 292.
    WriteBmp(folder_ / "look" / "buttons.bmp", 365, kCellHeight, kButtonTag);
    WriteBmp(folder_ / "look" / "checkbox.bmp", 60, 60, kGlyphTag,
             [](int x, int y) { return x % 15 == 14 && y % 15 == 14; });
    // Sets the title picture, the title alignment, and a button section asking for the dialog
    // colour $102030. The tests read that colour back as RGB(0x30, 0x20, 0x10).
    WriteText(folder_ / "look" / "velm.skin",
              "[bmps]\ntopbmp=top.bmp\n[title]\nalign=9\n[button]\nusedlgcolor=1\n"
              "dlgcolor=$102030\n");
    // Points the program's skin at the "look" folder. Tests rename or rewrite this file to stop
    // the skin or change its settings.
    WriteText(folder_ / "skin.ini", "[skin]\nskin=look\n");
    // Window classes live per process, so the parent class is registered in the first SetUp only
    // and reused after.
    static bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = "SkinParent";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
  }
  void TearDown() override {
    // The host's hook goes first, so no test callback runs during the teardown below.
    if (gHostHook != nullptr) {
      UnhookWindowsHookEx(gHostHook);
      gHostHook = nullptr;
    }
    if (gParent.buttonBrush != nullptr) {
      DeleteObject(gParent.buttonBrush);
    }
    // The parent is destroyed before the library is freed, taking its skinned children with it
    // while the skin's procedures are still loaded.
    if (parent_ != nullptr) {
      DestroyWindow(parent_);
    }
    if (library_ != nullptr) {
      FreeLibrary(library_);
    }
  }
  // Looks up an export by the digit string given. A missing one yields null.
  template <typename T> T Export(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(library_, name));
  }
  void StartLibrary() {
    library_ = LoadLibraryA((folder_ / "Facette.dll").string().c_str());
    ASSERT_NE(library_, nullptr);
    // "5" installs the fixed text painters before "1" starts the skin, so every measurement the
    // skin makes goes through them.
    Export<Painters>("5")(FixedDrawText, FixedHeight, FixedWidth);
    // Only windows created after this call are skinned by the hook.
    Export<Start>("1")();
  }
  void MakeParent() {
    parent_ = CreateWindowExA(0, "SkinParent", "parent", WS_POPUP | WS_VISIBLE, 40, 40, 400, 300,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  HWND Child(const char* className, DWORD style, int x, int y, int cx, int cy,
             const char* text = "") {
    // Every child is visible and has parent_ as its parent, so MakeParent must run first.
    return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent_,
                           nullptr, nullptr, nullptr);
  }
  // BS_TYPEMASK keeps only the button type, so a skinned button reads BS_OWNERDRAW whatever other
  // bits it has.
  static LONG TypeOf(HWND hwnd) { return GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK; }
  // Waits until the control shows what the skin paints at (x, y).
  static bool Shows(HWND hwnd, int x, int y, COLORREF colour) {
    // Painting happens as messages are pumped, so the pixel is polled for up to 3000 ms rather
    // than read once.
    return PumpUntil([&] { return PixelAt(hwnd, x, y) == colour; }, 3000);
  }

  fs::path folder_;
  HMODULE library_ = nullptr;
  HWND parent_ = nullptr;
};

TEST_F(SkinLibrary, LoadsByEveryNameWithItsOrdinalsAndCreatesItsSwitchKey) {
  // Each name is loaded and freed on its own. Only the last needs the extra link libqngdlook.so
  // before loading.
  for (const char* name : {"Facette.dll", "facette.dll", "qngdlook.dll"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "qngdlook.dll") {
      fs::create_symlink(qnvtest::BinDir() + "/libqngdlook.so", folder_ / "libqngdlook.so");
    }
    HMODULE module = LoadLibraryA((folder_ / name).string().c_str());
    ASSERT_NE(module, nullptr);
    // The exports are exactly "1" to "8": each must resolve, and "9" must not.
    for (const char* ordinal : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
      EXPECT_NE(GetProcAddress(module, ordinal), nullptr) << ordinal;
    }
    EXPECT_EQ(GetProcAddress(module, "9"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
  }
  // The switch key is checked only after "1" has run.
  StartLibrary();
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\quietprobe\\skin", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(SkinLibrary, PushButtonsShowTheCellsColumnsForTheirWidthAndHeight) {
  StartLibrary();
  MakeParent();
  // A probe pairs a point on the button with the buttons.bmp pixel the skin must have copied
  // there.
  struct Probe {
    int x, y;
    int column, row; // of buttons.bmp
  };
  // Width 60 copies the cell's first and last 30 columns, so x 30 shows column 73 - 30 = 43. Width
  // 200 keeps x 0..29, repeats columns 30..39 (x 45 → 35, x 163 → 33), then columns 36..71 at x
  // 164..199. Height 13 keeps rows 0..5 and shows rows 16..22 below them. Height 43 shows row 22
  // at y 42 and row 15 at y 35.
  struct Case {
    const char* name;
    int width, height;
    bool disabled;
    std::vector<Probe> probes;
  } const kCases[] = {
      {"W 60: the cell's first and last 30 columns",
       60,
       kCellHeight,
       false,
       {{0, 1, 0, 1}, {29, 1, 29, 1}, {30, 1, 43, 1}, {59, 1, 72, 1}}},
      {"W 73", 73, kCellHeight, false, {{0, 1, 0, 1}, {36, 1, 36, 1}, {72, 1, 72, 1}}},
      {"W 200: ends and tiles",
       200,
       kCellHeight,
       false,
       {{29, 1, 29, 1},
        {30, 1, 30, 1},
        {45, 1, 35, 1},
        {163, 1, 33, 1},
        {164, 1, 36, 1},
        {199, 1, 71, 1}}},
      {"H = P - 10: top and bottom halves",
       60,
       kCellHeight - 10,
       false,
       {{0, 0, 0, 0}, {0, 5, 0, 5}, {0, 6, 0, kCellHeight - 7}, {0, 12, 0, kCellHeight - 1}}},
      {"H = P + 20: the bottom half moved down",
       60,
       kCellHeight + 20,
       false,
       {{0, 0, 0, 0}, {0, 42, 0, kCellHeight - 1}, {0, 35, 0, kCellHeight / 2 + 4}}},
      {"disabled: cell 4", 60, kCellHeight, true, {{0, 1, 4 * 73, 1}, {59, 1, 4 * 73 + 72, 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case makes a fresh button after the start, so the hook skins it as it is created.
    HWND button = Child("BUTTON", BS_PUSHBUTTON | (c.disabled ? WS_DISABLED : 0), 10, 10, c.width,
                        c.height, "OK");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(TypeOf(button), BS_OWNERDRAW) << "a plain BUTTON is skinned (not Windows XP)";
    SetFocus(parent_); // a focused button shows cell 3
    for (const Probe& p : c.probes) {
      EXPECT_TRUE(Shows(button, p.x, p.y, Coded(p.column, p.row, kButtonTag)))
          << p.x << "," << p.y << " shows " << std::hex << PixelAt(button, p.x, p.y);
    }
    qnvuser::testing::Screenshot("push button");
    // Destroyed per case, so the next button takes the same place with its own size and state.
    DestroyWindow(button);
  }
}

TEST_F(SkinLibrary, ButtonsOfOtherTypesAndThoseMadeBeforeTheStartStayAsTheyAre) {
  MakeParent();
  // Made before "1", so the hook never sees its creation.
  HWND before = Child("BUTTON", BS_PUSHBUTTON, 10, 10, 60, 20, "before");
  StartLibrary();
  HWND group = Child("BUTTON", BS_GROUPBOX, 10, 40, 100, 50, "group");
  HWND three = Child("BUTTON", BS_AUTO3STATE, 10, 100, 100, 20, "three");
  HWND owner = Child("BUTTON", BS_OWNERDRAW, 10, 130, 100, 20, "owner");
  HWND check = Child("BUTTON", BS_AUTOCHECKBOX, 10, 160, 100, 20, "check");
  // Buttons made before the start, group boxes and three-state buttons keep their type. Auto check
  // boxes become owner-drawn like push buttons.
  EXPECT_EQ(TypeOf(before), BS_PUSHBUTTON);
  EXPECT_EQ(TypeOf(group), BS_GROUPBOX);
  EXPECT_EQ(TypeOf(three), BS_AUTO3STATE);
  EXPECT_EQ(TypeOf(check), BS_OWNERDRAW);
  // Recorded to show that "8" leaves a host's owner-drawn button's procedure alone.
  const LONG_PTR ownerProc = GetWindowLongPtrA(owner, GWLP_WNDPROC);
  // Export "8" attaches none of those either, and a second call changes nothing.
  for (HWND hwnd : {group, three, owner}) {
    Export<OneWindow>("8")(hwnd);
  }
  EXPECT_EQ(TypeOf(group), BS_GROUPBOX);
  EXPECT_EQ(GetWindowLongPtrA(owner, GWLP_WNDPROC), ownerProc);
  // "8" skins a push button made before the start when asked for that one window.
  Export<OneWindow>("8")(before);
  EXPECT_EQ(TypeOf(before), BS_OWNERDRAW);
  const LONG_PTR skinned = GetWindowLongPtrA(before, GWLP_WNDPROC);
  // A second call on a skinned button leaves the procedure the first call put in.
  Export<OneWindow>("8")(before);
  EXPECT_EQ(GetWindowLongPtrA(before, GWLP_WNDPROC), skinned);
  // BM_SETSTYLE from the host keeps the owner-drawn type.
  SendMessageA(check, BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
  EXPECT_EQ(TypeOf(check), BS_OWNERDRAW);

  // Unloading gives each its type back and keeps what it gained since.
  ShowWindow(check, SW_HIDE);
  // Hiding, showing and disabling while skinned change style bits that the unload must keep.
  ShowWindow(check, SW_SHOW);
  EnableWindow(check, FALSE);
  // Here the stop is unloading the library: at unload, types are handed back.
  FreeLibrary(library_);
  library_ = nullptr;
  EXPECT_EQ(TypeOf(check), BS_AUTOCHECKBOX);
  EXPECT_EQ(TypeOf(before), BS_PUSHBUTTON);
  EXPECT_NE(GetWindowLongA(check, GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_NE(GetWindowLongA(check, GWL_STYLE) & WS_DISABLED, 0);
  // The check is set and read by the system's own check box handling.
  SendMessageA(check, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED) << "the system's own again";
}

TEST_F(SkinLibrary, CheckBoxesAndRadiosShowTheirGlyphAndKeepTheirState) {
  StartLibrary();
  MakeParent();
  HWND check = Child("BUTTON", BS_AUTOCHECKBOX, 10, 10, 120, 21, "check");
  HWND radios[3];
  for (int k = 0; k < 3; ++k) {
    radios[k] = Child("BUTTON", BS_AUTORADIOBUTTON, 10, 40 + 30 * k, 120, 21, "radio");
  }
  // The 15-pixel glyph is centred in the 21-pixel control: (21 - 15) / 2 = 3.
  const int glyphTop = (21 - 15) / 2;
  // Returns glyph (column, row) of checkbox.bmp, probed one pixel in from its corner. Row 0 is a
  // clear radio, 1 a set radio, 2 a clear check box and 3 a set one. Column 2 is pressed and
  // column 3 disabled.
  auto glyph = [&](int column, int row) { return Coded(15 * column + 1, 15 * row + 1, kGlyphTag); };
  EXPECT_TRUE(Shows(check, 1, glyphTop + 1, glyph(0, 2))) << "check box clear";
  EXPECT_TRUE(Shows(radios[0], 1, glyphTop + 1, glyph(0, 0))) << "radio clear";
  // The glyph's magenta corner lets the dialog colour through.
  EXPECT_TRUE(Shows(check, 14, glyphTop + 14, RGB(0x30, 0x20, 0x10)));

  struct Case {
    const char* name;
    WPARAM state;
    LRESULT answer;
    int row;
  } const kStates[] = {
      {"checked", BST_CHECKED, BST_CHECKED, 3},
      {"indeterminate stays its own, drawn set", BST_INDETERMINATE, BST_INDETERMINATE, 3},
      {"cleared", BST_UNCHECKED, BST_UNCHECKED, 2}};
  // Indeterminate is reported back as itself but drawn with row 3, like checked.
  for (const Case& c : kStates) {
    SCOPED_TRACE(c.name);
    SendMessageA(check, BM_SETCHECK, c.state, 0);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), c.answer);
    EXPECT_TRUE(Shows(check, 1, glyphTop + 1, glyph(0, c.row)));
  }

  // Setting one radio clears its skinned siblings.
  SendMessageA(radios[0], BM_SETCHECK, BST_CHECKED, 0);
  // radios[0] was set first, so its being cleared shows the skin unchecks siblings. radios[1] was
  // never set.
  SendMessageA(radios[2], BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageA(radios[0], BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(radios[1], BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(radios[2], BM_GETCHECK, 0, 0), BST_CHECKED);
  // radios[2] is now set, so it shows row 1, the set radio glyph.
  EXPECT_TRUE(Shows(radios[2], 1, glyphTop + 1, glyph(0, 1)));

  // Space on a plain check box toggles it; on a radio it only sets it.
  SendMessageA(check, WM_KEYUP, VK_SPACE, 0);
  // WM_KEYUP with VK_SPACE alone drives the toggle; no WM_KEYDOWN is sent.
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageA(check, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageA(radios[1], WM_KEYUP, VK_SPACE, 0);
  // The second space leaves the set radio set, and the first one cleared radios[2].
  SendMessageA(radios[1], WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(SendMessageA(radios[1], BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(radios[2], BM_GETCHECK, 0, 0), BST_UNCHECKED);

  // A press shows the pressed column; a click toggles.
  QWidget* widget = qnvuser::WidgetOf(check);
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(5, 10));
  // While pressed, before the release, the clear check box shows column 2.
  EXPECT_TRUE(Shows(check, 1, glyphTop + 1, glyph(2, 2)));
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(5, 10));
  // The second space above cleared the check box, so this click sets it.
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  EnableWindow(check, FALSE);
  // Disabled and checked: column 3, row 3.
  EXPECT_TRUE(Shows(check, 1, glyphTop + 1, glyph(3, 3)));
  qnvuser::testing::Screenshot("check boxes");
}

TEST_F(SkinLibrary, StyleBitsFitTheControlToItsText) {
  StartLibrary();
  MakeParent();
  struct Case {
    const char* name;
    // The style bits passed to export "4" for one window.
    int bits;
    const char* text;
    int height;
    SIZE expected;
  } const kCases[] = {
      // "Enable" is 6 bytes: 36 pixels wide from x = 18, so the control is 36 + 19 wide.
      {"bit 8: the text's width plus 19", 8, "Enable", 21, {36 + 19, 21}},
      {"bit 8 on a low control: the text's height plus 3", 8, "Enable", 10, {36 + 19, 15}},
      {"bit 4: the wrapped text's height plus 5", 4, "Enable", 30, {120, 17}},
      {"bits 8 and 2 with a fitting height keep the width", 8 | 2, "Enable", 17, {36 + 19, 17}},
      {"empty text: nothing", 8 | 4, "", 30, {120, 30}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh check box, 120 wide at the case's height, so only the style bits
    // resize it.
    HWND check = Child("BUTTON", BS_AUTOCHECKBOX, 10, 10, 120, c.height, c.text);
    Export<WindowStyles>("4")(check, c.bits);
    // Invalidated so the skin repaints it with the new bits. The size is then polled while
    // messages are pumped.
    InvalidateRect(check, nullptr, TRUE);
    EXPECT_TRUE(PumpUntil(
        [&] {
          RECT r{};
          GetWindowRect(check, &r);
          return r.right - r.left == c.expected.cx && r.bottom - r.top == c.expected.cy;
        },
        3000));
    // Read again after the poll so a timeout reports the actual sizes.
    RECT r{};
    GetWindowRect(check, &r);
    EXPECT_EQ(r.right - r.left, c.expected.cx);
    EXPECT_EQ(r.bottom - r.top, c.expected.cy);
    DestroyWindow(check);
  }
}

TEST_F(SkinLibrary, DialogChildrenGetTheDialogColourAndSetTextAsksForACaptionRepaint) {
  StartLibrary();
  MakeParent();
  // "#32770" is the system dialog class. As a child of parent_, this dialog is made after the
  // start.
  HWND dialog = Child("#32770", 0, 0, 0, 200, 100);
  ASSERT_NE(dialog, nullptr);
  HDC dc = GetDC(dialog);
  // The dialog is asked directly for a static control's brush. The skin answers with a brush of
  // the look's dialog colour.
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageA(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0));
  ReleaseDC(dialog, dc);
  ASSERT_NE(brush, nullptr);
  LOGBRUSH lb{};
  // A full-size LOGBRUSH result also shows that the handle is a brush.
  ASSERT_EQ(GetObjectA(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(0x30, 0x20, 0x10));

  // Only messages after the text change count.
  gParent.messages.clear();
  SetWindowTextA(parent_, "new title");
  // Waits for the first logged message, then pumps 100 ms more so that any further WM_NCPAINT
  // would also arrive before counting.
  ASSERT_TRUE(PumpUntil([] { return !gParent.messages.empty(); }));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(std::count(gParent.messages.begin(), gParent.messages.end(), UINT{WM_NCPAINT}), 1);
}

TEST_F(SkinLibrary, TheHookIsInstalledOnceChainsAndComesBackWithTheNextGoodSkin) {
  // The host's hook is installed before the library starts, so the skin's hook sits above it and
  // must chain to it.
  gHostHook = SetWindowsHookExA(WH_CALLWNDPROC, HostHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(gHostHook, nullptr);
  StartLibrary();
  // A second "1" must not install a second hook.
  Export<Start>("1")();
  MakeParent();
  HWND first = Child("BUTTON", BS_PUSHBUTTON, 10, 10, 60, 20, "one");
  EXPECT_EQ(TypeOf(first), BS_OWNERDRAW);
  EXPECT_NE(std::find(gCreatesSeen.begin(), gCreatesSeen.end(), first), gCreatesSeen.end())
      << "the host's hook still sees WM_CREATE";

  // A host's subclass over a skinned button keeps everything when the skin stops.
  gBelowHost = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(first, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HostSubclass)));
  // With skin.ini renamed away, "6" finds no skin to load and stops the skin, removing its hook.
  fs::rename(folder_ / "skin.ini", folder_ / "skin.off");
  Export<Start>("6")();
  HWND unskinned = Child("BUTTON", BS_PUSHBUTTON, 10, 40, 60, 20, "two");
  EXPECT_EQ(TypeOf(unskinned), BS_PUSHBUTTON) << "no hook is left after the stop";
  // The host's subclass sits above the skin's procedure and still gets its messages after the
  // stop.
  SendMessageA(first, WM_USER + 7, 0, 0);
  EXPECT_EQ(gHostSubclassCalls, 1);
  // WM_SETTEXT passes through the host's subclass and the skin's procedure down to the button's
  // own.
  SendMessageA(first, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("renamed"));
  char text[32] = {};
  GetWindowTextA(first, text, sizeof text);
  EXPECT_STREQ(text, "renamed") << "messages pass on through the skin's procedure";

  // With skin.ini back, "6" loads the skin again.
  fs::rename(folder_ / "skin.off", folder_ / "skin.ini");
  Export<Start>("6")();
  HWND again = Child("BUTTON", BS_PUSHBUTTON, 10, 70, 60, 20, "three");
  EXPECT_EQ(TypeOf(again), BS_OWNERDRAW) << "\"6\" puts the hook back after a stop";
  DestroyWindow(first);
}

TEST_F(SkinLibrary, WithFixOffAControlTakesItsParentsBrushEvenABlackOne) {
  // Rewrites skin.ini with the extra key set to 0 before the start, so the skin reads it when it
  // starts.
  WriteText(folder_ / "skin.ini", "[skin]\nskin=look\nfix=0\n");
  // The parent hands this black brush to every WM_CTLCOLORBTN; TearDown deletes it.
  gParent.buttonBrush = CreateSolidBrush(RGB(0, 0, 0));
  StartLibrary();
  MakeParent();
  HWND check = Child("BUTTON", BS_AUTOCHECKBOX, 10, 10, 120, 21, "check");
  const int glyphTop = (21 - 15) / 2;
  EXPECT_TRUE(Shows(check, 14, glyphTop + 14, RGB(0, 0, 0)))
      << "black is the parent's colour, not \"unset\"";
  // The skin had to ask the parent for the colour at least once.
  EXPECT_NE(std::count(gParent.messages.begin(), gParent.messages.end(), UINT{WM_CTLCOLORBTN}), 0);
}

TEST_F(SkinLibrary, RepaintsLeaveNoContextOrObjectBehind) {
  StartLibrary();
  MakeParent();
  HWND button = Child("BUTTON", BS_PUSHBUTTON, 10, 10, 80, 30, "OK");
  HWND check = Child("BUTTON", BS_AUTOCHECKBOX, 10, 50, 120, 21, "check");
  // Each round invalidates and paints both controls at once, then pumps for 1 ms.
  auto repaint = [&](int times) {
    for (int k = 0; k < times; ++k) {
      for (HWND hwnd : {button, check}) {
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
      }
      PumpUntil([] { return false; }, 1);
    }
  };
  // Five warm-up rounds come before the count, so objects the skin creates on its first paints are
  // already counted.
  repaint(5);
  const std::size_t before = qnvuser::LiveGdiObjects();
  repaint(100);
  // The next 100 rounds must leave the live GDI object count exactly as it was.
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

} // namespace
