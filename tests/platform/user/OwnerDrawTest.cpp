// Owner-drawn buttons (each paint a WM_DRAWITEM to the parent on the button's paint context) and
// control colours (WM_CTLCOLOR* before a control paints, its answer the control's palette).
#include <QRect>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "Images.h"
#include "qnvuser/User.h"
#include "testing/Pixels.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::PixelAt;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;

// kUp and kDown differ, so one pixel read at a button's centre tells whether the latest parent
// draw saw the button pressed.
constexpr COLORREF kUp = RGB(0, 0, 200);
constexpr COLORREF kDown = RGB(0, 160, 0);
// The colour of the brush the tests hand back as a colour answer; a control's background is
// checked by reading this value at a point its text leaves blank.
constexpr COLORREF kMint = 0xC0FFC0;

// Everything the parent procedure sees, kept in one global because a window procedure cannot reach
// the fixture. SetUp assigns {} to it for each test.
struct ParentLog {
  std::vector<DRAWITEMSTRUCT> draws;
  // Filled for every message from WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC, whether or not a brush
  // is answered.
  std::vector<std::pair<UINT, HWND>> colours; // WM_CTLCOLOR* and the control asking
  // The control window from lParam of each BN_CLICKED, in arrival order.
  std::vector<HWND> clicks;
  // The test that sets it owns it, and TearDown deletes it. Set it back before the test ends if it
  // is swapped out.
  HBRUSH answer = nullptr; // the brush WM_CTLCOLORSTATIC answers; nullptr: the default's
};
// Reset at the start of each test, so entries never carry over between tests.
ParentLog gParent;

// Draws an owner-drawn button in one colour: kDown while it is pressed, kUp otherwise.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_DRAWITEM: {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    gParent.draws.push_back(*item);
    // The brush is made and deleted for each draw. ODS_SELECTED in itemState is the only thing
    // that picks the colour, so the fill shows the state the button reported.
    HBRUSH brush = CreateSolidBrush((item->itemState & ODS_SELECTED) != 0 ? kDown : kUp);
    FillRect(item->hDC, &item->rcItem, brush);
    DeleteObject(brush);
    // TRUE tells the button that its item was handled.
    return TRUE;
  }
  case WM_COMMAND:
    // Only clicks are logged. Other notifications fall through to the return of 0 without being
    // recorded.
    if (HIWORD(wParam) == BN_CLICKED) {
      gParent.clicks.push_back(reinterpret_cast<HWND>(lParam));
    }
    return 0;
  default:
    // The WM_CTLCOLOR* messages are consecutive values, so this range catches each kind, including
    // the dialog's own WM_CTLCOLORDLG.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
      gParent.colours.emplace_back(message, reinterpret_cast<HWND>(lParam));
      // Only WM_CTLCOLORSTATIC gets the test's brush, and only while one is set. The text colour
      // goes on the control's DC from wParam. Every other colour request still goes to
      // DefWindowProcA for the default brush.
      if (message == WM_CTLCOLORSTATIC && gParent.answer != nullptr) {
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(128, 0, 0));
        return reinterpret_cast<LRESULT>(gParent.answer);
      }
    }
    // Also gives the default answer for colour requests the test does not override.
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

class UserOwnerDraw : public ::testing::Test {
protected:
  void SetUp() override {
    // Clears draws, colours and clicks, and drops answer without deleting it; TearDown of the
    // previous test has already deleted that brush.
    gParent = {};
    // The lambda runs once per process, so later tests reuse the class. If the first registration
    // failed, every test stops at the assertion below.
    static bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = "OwnerDrawParent";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // Controls made by Child sit in this window's client area at the offsets each test gives.
    parent_ = CreateWindowExA(0, "OwnerDrawParent", "owner draw", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              60, 60, 320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    // Destroying the parent also destroys any child a test left alive.
    DestroyWindow(parent_);
    // The brush is deleted only after the windows that could be given it are gone.
    if (gParent.answer != nullptr) {
      DeleteObject(gParent.answer);
    }
  }
  // The id travels in the hMenu slot. For a child window that slot is the control ID reported as
  // CtlID in WM_DRAWITEM and in WM_COMMAND.
  HWND Child(const char* className, DWORD style, int id, int x, int y, int cx, int cy,
             const char* text = "") {
    return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent_,
                           reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
  }
  // Draws of that button from now on.
  static std::vector<DRAWITEMSTRUCT> DrawsOf(HWND button, std::size_t from = 0) {
    // from lets a caller skip earlier draws: record draws.size() before an action, then pass it to
    // see only the draws that followed.
    std::vector<DRAWITEMSTRUCT> out;
    for (std::size_t i = from; i < gParent.draws.size(); ++i) {
      if (gParent.draws[i].hwndItem == button) {
        out.push_back(gParent.draws[i]);
      }
    }
    return out;
  }

  HWND parent_ = nullptr;
};

// The same press-and-release checks run on a button that starts owner-drawn and on one switched to
// owner-drawn after it has painted as a push button.
TEST_F(UserOwnerDraw, PressedButtonIsDrawnSelectedByItsParentAndStillClicks) {
  struct Case {
    const char* name;
    bool byStyleChange;
  } const kCases[] = {{"made owner-drawn by a style change", true}, {"created owner-drawn", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gParent.draws.clear();
    gParent.clicks.clear();
    // Both cases use ID 41, which the first draw's CtlID must report back.
    HWND button = Child("BUTTON", c.byStyleChange ? BS_PUSHBUTTON : BS_OWNERDRAW, 41, 20, 20, 120,
                        40, "press");
    ASSERT_NE(button, nullptr);
    // First let the push button paint on its own, so the test can show the parent was never asked
    // to draw before the style change.
    if (c.byStyleChange) {
      viewtest::PaintCounter painted(qnvuser::WidgetOf(button));
      ASSERT_TRUE(PumpUntil([&] { return painted.paints > 0; }));
      EXPECT_TRUE(DrawsOf(button).empty()) << "a push button paints itself";
      LONG style = GetWindowLongA(button, GWL_STYLE);
      // Only the type bits are replaced. Masking with BS_TYPEMASK keeps WS_CHILD, WS_VISIBLE and
      // the other style bits.
      SetWindowLongA(button, GWL_STYLE, (style & ~BS_TYPEMASK) | BS_OWNERDRAW);
    }
    // Draws come from paints, so the loop must be pumped. back() is the newest draw.
    ASSERT_TRUE(PumpUntil([&] { return !DrawsOf(button).empty(); }));
    const DRAWITEMSTRUCT first = DrawsOf(button).back();
    EXPECT_EQ(first.CtlType, UINT{ODT_BUTTON});
    EXPECT_EQ(first.CtlID, 41u);
    EXPECT_EQ(first.itemAction, UINT{ODA_DRAWENTIRE});
    EXPECT_EQ(first.itemState & ODS_SELECTED, 0u);
    // rcItem is in the button's own coordinates: (0, 0) to its 120 x 40 size given to Child.
    EXPECT_EQ(first.rcItem.left, 0);
    EXPECT_EQ(first.rcItem.top, 0);
    EXPECT_EQ(first.rcItem.right, 120);
    EXPECT_EQ(first.rcItem.bottom, 40);
    // (60, 20) is the centre of the 120 x 40 button.
    EXPECT_EQ(PixelAt(button, 60, 20), kUp) << "the parent's drawing, not Qt's button";
    EXPECT_EQ(PixelAt(button, 2, 2), kUp);
    Screenshot("up");

    QWidget* widget = qnvuser::WidgetOf(button);
    // Draws made before the press are skipped by passing this index to DrawsOf.
    std::size_t before = gParent.draws.size();
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(60, 20));
    ASSERT_TRUE(PumpUntil([&] {
      auto draws = DrawsOf(button, before);
      // Waits for a draw after the press whose state has ODS_SELECTED. Earlier unselected draws in
      // the same span do not end the wait.
      return !draws.empty() && (draws.back().itemState & ODS_SELECTED) != 0;
    }));
    EXPECT_EQ(PixelAt(button, 60, 20), kDown);
    Screenshot("pressed");
    EXPECT_TRUE(gParent.clicks.empty()) << "a click comes at the release";
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(60, 20));
    // Checked without pumping, so the BN_CLICKED must reach the parent during the release call
    // itself.
    EXPECT_EQ(gParent.clicks, std::vector<HWND>{button});
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(button, 60, 20) == kUp; }));

    // An owner-drawn button has no check.
    SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
    // BM_SETCHECK on an owner-drawn button leaves it unchecked.
    EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // Back to a push button: Qt paints it again and the parent is asked no more.
    LONG style = GetWindowLongA(button, GWL_STYLE);
    // Same masked replacement as above, now back to BS_PUSHBUTTON.
    SetWindowLongA(button, GWL_STYLE, (style & ~BS_TYPEMASK) | BS_PUSHBUTTON);
    before = gParent.draws.size();
    // The centre no longer being kUp at (2, 2) shows that the widget's own painting has replaced
    // the parent's fill.
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(button, 2, 2) != kUp; }));
    EXPECT_TRUE(DrawsOf(button, before).empty());
    EXPECT_TRUE(DestroyWindow(button));
  }
}

// Each checkable kind loses its check when it becomes owner-drawn and then refuses a new one.
TEST_F(UserOwnerDraw, AnOwnerDrawnButtonHasNoCheck) {
  struct Case {
    const char* name;
    DWORD type;
  } const kCases[] = {{"check box", BS_AUTOCHECKBOX},
                      {"three states", BS_AUTO3STATE},
                      {"radio button", BS_AUTORADIOBUTTON}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND button = Child("BUTTON", c.type, 12, 10, 10, 100, 24, "box");
    SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
    // The check must hold before the change, or losing it afterwards would prove nothing.
    ASSERT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_CHECKED);
    LONG style = GetWindowLongA(button, GWL_STYLE);
    SetWindowLongA(button, GWL_STYLE, (style & ~BS_TYPEMASK) | BS_OWNERDRAW);
    // The change alone clears the check: read back with no BM_SETCHECK in between.
    EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // After the switch the parent is asked to draw the button.
    ASSERT_TRUE(PumpUntil([&] { return !DrawsOf(button).empty(); })) << "its parent draws it";
    EXPECT_TRUE(DestroyWindow(button));
  }
}

TEST_F(UserOwnerDraw, AButtonOfAnotherKindGetsThatKindsWidget) {
  struct Case {
    const char* name;
    DWORD from, to;
    const char* widgetClass;
    // If false, BM_SETCHECK on the new kind leaves BM_GETCHECK at BST_UNCHECKED.
    bool checks; // BM_SETCHECK then holds
  } const kCases[] = {
      {"push button to check box", BS_PUSHBUTTON, BS_AUTOCHECKBOX, "QCheckBox", true},
      {"check box to radio button", BS_CHECKBOX, BS_AUTORADIOBUTTON, "QRadioButton", true},
      {"radio button to push button", BS_RADIOBUTTON, BS_DEFPUSHBUTTON, "QPushButton", false},
      {"push button to group box", BS_PUSHBUTTON, BS_GROUPBOX, "QGroupBox", false},
      {"check box to owner-drawn keeps its widget", BS_AUTOCHECKBOX, BS_OWNERDRAW, "QCheckBox",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Position (30, 50) and size 140 x 26 are what the new widget's geometry must keep.
    HWND button = Child("BUTTON", c.from, 21, 30, 50, 140, 26, "kind");
    ASSERT_NE(button, nullptr);
    LONG style = GetWindowLongA(button, GWL_STYLE);
    // The type change alone must swap the widget. No message is sent between it and WidgetOf.
    SetWindowLongA(button, GWL_STYLE, (style & ~BS_TYPEMASK) | c.to);
    QWidget* widget = qnvuser::WidgetOf(button);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->inherits(c.widgetClass)) << widget->metaObject()->className();
    // The new widget takes over the old one's place, visibility and window mapping, checked in the
    // next three lines.
    EXPECT_EQ(widget->geometry(), QRect(30, 50, 140, 26));
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(qnvuser::WindowOf(widget), button);
    SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), c.checks ? BST_CHECKED : BST_UNCHECKED);
    gParent.clicks.clear();
    // No click is tried on a group box.
    if (c.to != BS_GROUPBOX) {
      qnvuser::testing::Click(button);
      EXPECT_EQ(gParent.clicks, std::vector<HWND>{button}) << "the new widget clicks";
    }
    EXPECT_TRUE(DestroyWindow(button));
  }
}

TEST_F(UserOwnerDraw, StateFlagsFollowTheButton) {
  // The second button is only a place to move focus to.
  HWND button = Child("BUTTON", BS_OWNERDRAW, 7, 10, 10, 80, 30);
  HWND other = Child("BUTTON", BS_PUSHBUTTON, 8, 10, 60, 80, 30);
  // Wait for the first draw, so that draws counted from before come from each change.
  ASSERT_TRUE(PumpUntil([&] { return !DrawsOf(button).empty(); }));
  struct Case {
    const char* name;
    void (*change)(HWND button, HWND other);
    // Expected value of itemState masked to ODS_FOCUS, ODS_DISABLED and ODS_SELECTED, so other
    // flags do not matter.
    UINT state;
  } const kCases[] = {
      {"focused", [](HWND b, HWND) { SetFocus(b); }, ODS_FOCUS},
      {"focus elsewhere", [](HWND, HWND o) { SetFocus(o); }, 0},
      {"disabled", [](HWND b, HWND) { EnableWindow(b, FALSE); }, ODS_DISABLED},
      {"enabled again", [](HWND b, HWND) { EnableWindow(b, TRUE); }, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::size_t before = gParent.draws.size();
    c.change(button, other);
    // Forces a repaint even if a change does not repaint by itself. The cases run in order, each
    // starting from the state the previous one left.
    InvalidateRect(button, nullptr, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return !DrawsOf(button, before).empty(); }));
    EXPECT_EQ(DrawsOf(button, before).back().itemState & (ODS_FOCUS | ODS_DISABLED | ODS_SELECTED),
              c.state);
  }
}

TEST_F(UserOwnerDraw, ButtonImagesAreKeptByType) {
  HWND button = Child("BUTTON", BS_PUSHBUTTON, 9, 10, 10, 80, 30, "image");
  HICON red = viewtest::SolidIcon(16, qRgb(255, 0, 0));
  HICON blue = viewtest::SolidIcon(16, qRgb(0, 0, 255));
  // BM_SETIMAGE answers the image it replaces, so 0 on the first set.
  EXPECT_EQ(SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(red)), 0);
  EXPECT_EQ(SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(red));
  // Icons and bitmaps are held apart: setting an icon leaves the bitmap slot empty.
  EXPECT_EQ(SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  // A 16 x 16 icon has 256 pixels, so more than 100 red pixels means it is drawn.
  EXPECT_GT(viewtest::PixelsOf(qnvuser::WidgetOf(button), qRgb(255, 0, 0)), 100)
      << "the icon is shown";
  EXPECT_EQ(SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(blue)),
            reinterpret_cast<LRESULT>(red));
  // 7 is not an image type, so the call answers 0 and, as the next line checks, leaves the icon in
  // place.
  EXPECT_EQ(SendMessageA(button, BM_SETIMAGE, 7, reinterpret_cast<LPARAM>(red)), 0)
      << "no such image type";
  EXPECT_EQ(SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(blue));
  DestroyIcon(red);
  DestroyIcon(blue);
}

// The expected message depends on the kind: push and owner-drawn buttons ask with WM_CTLCOLORBTN,
// check boxes, radios, group boxes and statics with WM_CTLCOLORSTATIC, edits with WM_CTLCOLOREDIT.
TEST_F(UserOwnerDraw, ControlsAskTheirParentForColoursBeforeEachPaint) {
  struct Case {
    const char* name;
    const char* className;
    DWORD style;
    UINT message;
  } const kCases[] = {
      {"push button", "BUTTON", BS_PUSHBUTTON, WM_CTLCOLORBTN},
      {"owner-drawn button", "BUTTON", BS_OWNERDRAW, WM_CTLCOLORBTN},
      {"check box", "BUTTON", BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC},
      {"radio button", "BUTTON", BS_RADIOBUTTON, WM_CTLCOLORSTATIC},
      {"group box", "BUTTON", BS_GROUPBOX, WM_CTLCOLORSTATIC},
      {"static", "STATIC", SS_LEFT, WM_CTLCOLORSTATIC},
      {"edit", "EDIT", 0, WM_CTLCOLOREDIT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND control = Child(c.className, c.style, 3, 10, 10, 100, 30);
    ASSERT_NE(control, nullptr);
    // Cleared after creation, so only the requests from the forced repaint are checked.
    gParent.colours.clear();
    InvalidateRect(control, nullptr, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return !gParent.colours.empty(); }));
    // Every request in that repaint, not just the first, must carry the expected message and this
    // control.
    for (const auto& [message, asker] : gParent.colours) {
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(asker, control);
    }
    EXPECT_TRUE(DestroyWindow(control));
  }
}

// A dialog's own background: it asks itself.
UINT gDialogAsked = 0;
// The dialog's procedure from before the subclass. Every message but the dialog's own colour
// request is passed on to it.
WNDPROC gDialogProc = nullptr;
LRESULT CALLBACK DialogSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only a request naming the dialog itself is answered with the test's brush.
  if (message == WM_CTLCOLORDLG && reinterpret_cast<HWND>(lParam) == hwnd) {
    ++gDialogAsked;
    return reinterpret_cast<LRESULT>(gParent.answer);
  }
  return CallWindowProcA(gDialogProc, hwnd, message, wParam, lParam);
}

// The dialog has no parent, so its background request goes to its own procedure, which the
// subclass intercepts.
TEST_F(UserOwnerDraw, ADialogAsksItselfForItsBackground) {
  gParent.answer = CreateSolidBrush(kMint);
  HWND dialog = CreateWindowExA(0, "#32770", "dialog", WS_POPUP | WS_CAPTION, 100, 100, 200, 120,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  // The subclass goes in before the dialog is shown, so the first paint already meets it.
  gDialogProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DialogSubclass)));
  // Counted only from the show on.
  gDialogAsked = 0;
  ShowWindow(dialog, SW_SHOW);
  // The test brush's colour inside the dialog shows its answer was used to paint the background.
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(dialog, 100, 60) == kMint; }));
  EXPECT_GT(gDialogAsked, 0u);
  EXPECT_TRUE(DestroyWindow(dialog));
}

// Counts the paints a control's own procedure gets.
int gPaints = 0;
// The control's procedure before CountPaints. Each message goes on to it after counting.
WNDPROC gPrevious = nullptr;
LRESULT CALLBACK CountPaints(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    ++gPaints;
  }
  return CallWindowProcA(gPrevious, hwnd, message, wParam, lParam);
}

// With a brush answered for WM_CTLCOLORSTATIC, a static and a check box paint their background
// with it. Each paint asks once, and returning to the default answer shows the parent's colour.
TEST_F(UserOwnerDraw, TheParentsBrushShowsInStaticsAndCheckBoxesOncePerPaint) {
  gParent.answer = CreateSolidBrush(kMint);
  struct Case {
    const char* name;
    const char* className;
    DWORD style;
    const char* text;
    POINT blank; // a point the text and the box leave to the background
  } const kCases[] = {
      {"static", "STATIC", SS_LEFT, "", {50, 10}},
      {"check box", "BUTTON", BS_AUTOCHECKBOX, "check", {150, 10}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND control = Child(c.className, c.style, 5, 10, 40, 180, 24, c.text);
    ASSERT_NE(control, nullptr);
    // The first paints must show the brush before the counting starts.
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(control, c.blank.x, c.blank.y) == kMint; }));
    Screenshot(c.name);

    // One invalidation: each paint asks once, and the palette it leaves behind is the same, so
    // no further paint follows.
    gPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountPaints)));
    gPaints = 0;
    gParent.colours.clear();
    InvalidateRect(control, nullptr, TRUE);
    // Waits for the first paint, then gives a bounded wait for a third. The second wait is
    // expected to run out, and its result is not checked.
    ASSERT_TRUE(PumpUntil([] { return gPaints > 0; }));
    PumpUntil([] { return gPaints > 2; }, 300);
    EXPECT_GE(gPaints, 1);
    EXPECT_LE(gPaints, 2);
    // Exactly one colour request for each paint counted.
    EXPECT_EQ(gParent.colours.size(), static_cast<std::size_t>(gPaints));
    EXPECT_EQ(PixelAt(control, c.blank.x, c.blank.y), kMint);

    // The default's answer: the face colour again, so the control shows its parent.
    HBRUSH mint = std::exchange(gParent.answer, nullptr);
    RECT outer{};
    GetWindowRect(parent_, &outer);
    POINT beside{5, 5}; // in the parent's client area, left of every control
    ClientToScreen(parent_, &beside);
    // PixelAt on the parent is given the point relative to the window's outer rectangle: the
    // client point is taken to screen coordinates, then the window's top-left is subtracted.
    COLORREF parentColour = PixelAt(parent_, beside.x - outer.left, beside.y - outer.top);
    // If the parent's colour were the test colour, the next check could not tell the two answers
    // apart.
    ASSERT_NE(parentColour, kMint);
    InvalidateRect(control, nullptr, TRUE);
    // With the default answer, the control's blank point now matches the parent's own background.
    EXPECT_TRUE(PumpUntil([&] { return PixelAt(control, c.blank.x, c.blank.y) == parentColour; }));
    gParent.answer = mint;
    EXPECT_TRUE(DestroyWindow(control));
  }
}

} // namespace
