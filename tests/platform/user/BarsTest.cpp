/*
 * Tests the Win32 common controls that qnvuser builds over Qt widgets: toolbar, status bar,
 * progress bar, trackbar, up-down and tab control, with ChildWindowFromPoint. Each test creates a
 * Parent whose window procedure copies every WM_NOTIFY, WM_COMMAND, WM_HSCROLL and WM_VSCROLL into
 * gNotes and answers WM_NOTIFY with gAnswer; a new Parent clears both, and tests clear gNotes
 * again before each action they check. Controls are driven by messages and by simulated input
 * (Click, Key, QTest mouse events), then judged by their answers, by what the parent heard and in
 * what order, and by the Qt widget ClientOf returns.
 */
#include <QCoreApplication>
#include <QProgressBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <commctrl.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

#include "Images.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::Click;
using qnvuser::testing::Key;

// What the parent heard, copied while the record is alive.
struct Note {
  UINT message;
  UINT code; // the notification's code, or the low word of wParam
  WPARAM wParam;
  LPARAM lParam;
  // Filled only for TBN_DROPDOWN.
  NMTOOLBARA toolbar;
  // Filled only for UDN_DELTAPOS.
  NMUPDOWN updown;
  LRESULT then; // TCM_GETCURSEL while TCN_SELCHANGING is asked, TBM_GETPOS while told to scroll
};
// Every note the parent got since the last clear, in arrival order.
std::vector<Note> gNotes;
LRESULT gAnswer = 0; // the parent's answer to WM_NOTIFY

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_NOTIFY: {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The records behind lParam are read during the call and copied here; then stays -2 where
    // nothing was asked.
    Note n{message, header->code, wParam, lParam, {}, {}, -2};
    if (header->code == TBN_DROPDOWN) {
      // The header is the first member of NMTOOLBARA, so copying from it takes the whole record.
      std::memcpy(&n.toolbar, header, sizeof n.toolbar);
    } else if (header->code == UDN_DELTAPOS) {
      std::memcpy(&n.updown, header, sizeof n.updown);
    } else if (header->code == TCN_SELCHANGING) {
      // Asked while the notification is being sent, so it shows the selection before any change.
      n.then = SendMessageA(header->hwndFrom, TCM_GETCURSEL, 0, 0);
    }
    gNotes.push_back(n);
    // A nonzero answer refuses TCN_SELCHANGING and UDN_DELTAPOS in the tests below.
    return gAnswer;
  }
  case WM_HSCROLL:
    gNotes.push_back({message,
                      LOWORD(wParam),
                      wParam,
                      lParam,
                      {},
                      {},
                      SendMessageA(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0)});
    return 0;
  case WM_COMMAND:
  case WM_VSCROLL:
    gNotes.push_back({message, LOWORD(wParam), wParam, lParam, {}, {}, -2});
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// A shown parent; its bars are made by the cases.
struct Parent {
  HWND hwnd = nullptr;
  Parent() {
    // Registered once per process, on the first Parent; later Parents reuse the class.
    static bool registered = [] {
      WNDCLASSA c{};
      c.lpfnWndProc = ParentProc;
      c.lpszClassName = "BarsParent";
      return RegisterClassA(&c) != 0;
    }();
    (void)registered;
    // Shown, so clicks and paints reach the children.
    hwnd = CreateWindowExA(0, "BarsParent", "bars", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500,
                           360, nullptr, nullptr, nullptr, nullptr);
    // Each Parent starts with no notes and a zero answer, so one case's leftovers cannot reach the
    // next.
    gNotes.clear();
    gAnswer = 0;
  }
  ~Parent() { DestroyWindow(hwnd); }
  // Copies are deleted, so no two Parents destroy the same window.
  Parent(const Parent&) = delete;
  Parent& operator=(const Parent&) = delete;

  // Makes a visible child of this parent; the id goes in as the menu handle, as child windows take
  // it, and a failed creation is reported with the class name and gives nullptr.
  HWND Make(const char* className, DWORD style, int x, int y, int cx, int cy, int id,
            const char* text = "") const {
    HWND child =
        CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, hwnd,
                        reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(child, nullptr) << className;
    return child;
  }
};

// The codes of one message's notes in arrival order: notification codes for WM_NOTIFY, else
// wParam's low word.
std::vector<UINT> Codes(UINT message) {
  std::vector<UINT> out;
  for (const Note& n : gNotes) {
    if (n.message == message) {
      out.push_back(n.code);
    }
  }
  return out;
}

// TB_GETRECT takes a command id, not an index; an unknown id fails the expectation and gives an
// empty rectangle.
RECT ButtonRect(HWND bar, int command) {
  RECT r{};
  EXPECT_TRUE(
      SendMessageA(bar, TB_GETRECT, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&r)));
  return r;
}

// The toolbar's control id, which comes back as wParam of its WM_NOTIFY.
constexpr int kBarId = 59392;

// An enabled button of the given style; the image is command % 10, so commands 10, 11 and 12 take
// images 0, 1 and 2, and 32783 takes 3. The label pointer goes in iString.
TBBUTTON Tool(int command, BYTE style, const char* text) {
  TBBUTTON b{};
  b.iBitmap = command % 10;
  b.idCommand = command;
  b.fsState = TBSTATE_ENABLED;
  b.fsStyle = style;
  b.iString = reinterpret_cast<INT_PTR>(text);
  return b;
}

// With TBSTYLE_EX_DRAWDDARROWS a drop-down button's arrow asks the parent for its menu with the
// button's rectangle, its body is a command; a whole-drop-down button and a drop-down button
// without the arrows drop down wherever pressed.
TEST(UserBars, ToolbarArrowsDropDownAndBodiesCommand) {
  struct Press {
    int command;
    bool onArrow;
    UINT message; // what the parent hears
  };
  // With drawn arrows the body of drop-down 32783 is a command and only its arrow drops down,
  // while whole-drop-down 32784 drops down from its body; without arrows 32783 drops down from the
  // body.
  struct Case {
    const char* name;
    DWORD exStyle;
    std::vector<Press> presses;
  } const kCases[] = {
      {"drawn arrows",
       TBSTYLE_EX_DRAWDDARROWS,
       {{100, false, WM_COMMAND},
        {32783, false, WM_COMMAND},
        {32783, true, WM_NOTIFY},
        {32784, false, WM_NOTIFY}}},
      {"no arrows", 0, {{32783, false, WM_NOTIFY}, {100, false, WM_COMMAND}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parent parent;
    HWND bar =
        parent.Make(TOOLBARCLASSNAMEA, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS, 0, 0, 500, 40, kBarId);
    SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // TB_SETEXTENDEDSTYLE answers the previous extended style, 0 for a new bar.
    EXPECT_EQ(SendMessageA(bar, TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(c.exStyle)), 0);
    const TBBUTTON buttons[] = {Tool(100, BTNS_BUTTON, "新建"), Tool(0, BTNS_SEP, nullptr),
                                Tool(32783, BTNS_DROPDOWN, "查看"),
                                Tool(32784, BTNS_DROPDOWN | BTNS_WHOLEDROPDOWN, "向上")};
    ASSERT_TRUE(
        SendMessageA(bar, TB_ADDBUTTONSA, std::size(buttons), reinterpret_cast<LPARAM>(buttons)));
    // The separator counts as a button.
    EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 4);
    RECT none{};
    // No button has command 55.
    EXPECT_FALSE(SendMessageA(bar, TB_GETRECT, 55, reinterpret_cast<LPARAM>(&none)));
    for (const Press& p : c.presses) {
      SCOPED_TRACE(p.command);
      gNotes.clear();
      RECT r = ButtonRect(bar, p.command);
      ASSERT_GT(r.right - r.left, 8);
      // Three pixels in from the right edge lands on the arrow, four in from the left on the body,
      // both halfway down.
      POINT at{p.onArrow ? r.right - 3 : r.left + 4, (r.top + r.bottom) / 2};
      Click(bar, at);
      ASSERT_EQ(gNotes.size(), 1U) << "one notification per press";
      const Note& n = gNotes[0];
      EXPECT_EQ(n.message, p.message);
      if (p.message == WM_COMMAND) {
        // For WM_COMMAND the whole wParam is the command, so its high word is 0.
        EXPECT_EQ(n.wParam, static_cast<WPARAM>(p.command));
        EXPECT_EQ(n.lParam, reinterpret_cast<LPARAM>(bar));
      } else {
        EXPECT_EQ(n.code, TBN_DROPDOWN);
        // For WM_NOTIFY wParam is the control id.
        EXPECT_EQ(n.wParam, static_cast<WPARAM>(kBarId));
        EXPECT_EQ(n.toolbar.hdr.hwndFrom, bar);
        EXPECT_EQ(n.toolbar.iItem, p.command);
        EXPECT_EQ(n.toolbar.tbButton.idCommand, p.command);
        EXPECT_EQ(n.toolbar.rcButton.left, r.left);
        EXPECT_EQ(n.toolbar.rcButton.bottom, r.bottom) << "a menu goes below the button";
      }
    }
  }
}

// Buttons share the widest label's width; the text goes under the images (beside them with
// TBSTYLE_LIST), whose room the button keeps; a check group keeps one button checked; a
// disabled button tells nothing.
TEST(UserBars, ToolbarSizesStatesAndTips) {
  Parent parent;
  HWND bar = parent.Make(TOOLBARCLASSNAMEA, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS, 0, 0, 500, 40, kBarId);
  const TBBUTTON buttons[] = {Tool(1, BTNS_CHECKGROUP, "增加子目录(&D)"),
                              Tool(2, BTNS_CHECKGROUP, "开"), Tool(3, BTNS_BUTTON, "删除")};
  SendMessageA(bar, TB_ADDBUTTONSA, std::size(buttons), reinterpret_cast<LPARAM>(buttons));
  // Button 2's rectangle before any image size is set, text only.
  RECT textOnly = ButtonRect(bar, 2);
  EXPECT_EQ(ButtonRect(bar, 1).right, textOnly.left) << "one row, no gaps";
  EXPECT_EQ(ButtonRect(bar, 1).right - ButtonRect(bar, 1).left, textOnly.right - textOnly.left)
      << "the widest label sizes all";
  SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELONG(24, 24));
  // TB_GETIMAGELIST must answer the very value TB_SETIMAGELIST was given.
  SendMessageA(bar, TB_SETIMAGELIST, 0, 0x1234);
  EXPECT_EQ(SendMessageA(bar, TB_GETIMAGELIST, 0, 0), 0x1234);
  RECT under = ButtonRect(bar, 2);
  // With a 24-pixel image size, a button must be at least its text-only height plus 24.
  EXPECT_GE(under.bottom - under.top, (textOnly.bottom - textOnly.top) + 24)
      << "the text under a 24-pixel image";
  // TBSTYLE_LIST set through the window style, not a message, still relays the buttons: text
  // beside the image makes them lower and wider.
  SetWindowLongA(bar, GWL_STYLE, GetWindowLongA(bar, GWL_STYLE) | TBSTYLE_LIST);
  RECT beside = ButtonRect(bar, 2);
  EXPECT_LT(beside.bottom - beside.top, under.bottom - under.top);
  EXPECT_GT(beside.right - beside.left, under.right - under.left);
  // TB_AUTOSIZE fits the bar's height to its one row.
  SendMessageA(bar, TB_AUTOSIZE, 0, 0);
  RECT window{};
  GetWindowRect(bar, &window);
  EXPECT_EQ(window.bottom - window.top, beside.bottom - beside.top) << "the bar is its row";

  // The Qt widget of the first button, found 2 pixels inside its left edge.
  auto* first =
      qobject_cast<QToolButton*>(qnvuser::ClientOf(bar)->childAt(ButtonRect(bar, 1).left + 2, 2));
  ASSERT_NE(first, nullptr);
  // The tip is the label without the & that marks the mnemonic.
  EXPECT_EQ(first->toolTip(), "增加子目录(D)");
  EXPECT_TRUE(first->autoRaise()) << "flat";

  // Clicking a check-group button checks it and unchecks the other; clicking the checked one again
  // leaves it checked, and each click still sends its WM_COMMAND.
  struct Step {
    int command;
    LRESULT checked1;
    LRESULT checked2;
  } const kSteps[] = {{1, TRUE, FALSE}, {2, FALSE, TRUE}, {2, FALSE, TRUE}, {1, TRUE, FALSE}};
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.command);
    gNotes.clear();
    RECT r = ButtonRect(bar, s.command);
    Click(bar, POINT{r.left + 4, r.top + 4});
    EXPECT_EQ(Codes(WM_COMMAND), std::vector<UINT>{static_cast<UINT>(s.command)});
    EXPECT_EQ(SendMessageA(bar, TB_ISBUTTONCHECKED, 1, 0), s.checked1);
    EXPECT_EQ(SendMessageA(bar, TB_ISBUTTONCHECKED, 2, 0), s.checked2);
  }
  gNotes.clear();
  EXPECT_TRUE(SendMessageA(bar, TB_ENABLEBUTTON, 3, FALSE));
  EXPECT_EQ(SendMessageA(bar, TB_ISBUTTONENABLED, 3, 0), FALSE);
  RECT r = ButtonRect(bar, 3);
  Click(bar, POINT{r.left + 4, r.top + 4});
  // A click on the disabled button sends nothing.
  EXPECT_TRUE(gNotes.empty());
  EXPECT_TRUE(SendMessageA(bar, TB_CHECKBUTTON, 2, TRUE));
  EXPECT_TRUE(gNotes.empty()) << "a program's change is not told back";
}

// SB_SETPARTS gives the right edges, -1 the bar's end; texts by part, the simple part apart.
TEST(UserBars, StatusBarPartsAndTexts) {
  Parent parent;
  // Made with zero size; the status bar places and sizes itself.
  HWND bar = parent.Make(STATUSCLASSNAMEA, 0, 0, 0, 0, 0, 59393);
  RECT area{};
  GetClientRect(parent.hwnd, &area);
  RECT window{};
  GetWindowRect(bar, &window);
  // The bar's lower left corner in the parent's client coordinates.
  POINT corner{window.left, window.bottom};
  ScreenToClient(parent.hwnd, &corner);
  EXPECT_EQ(corner.y, area.bottom) << "along the parent's bottom";
  EXPECT_EQ(window.right - window.left, area.right);
  EXPECT_GT(window.bottom - window.top, 10) << "as high as its widget";

  const int edges[] = {260, 360, -1};
  // A count of 0 is refused.
  EXPECT_FALSE(SendMessageA(bar, SB_SETPARTS, 0, reinterpret_cast<LPARAM>(edges)));
  ASSERT_TRUE(SendMessageA(bar, SB_SETPARTS, std::size(edges), reinterpret_cast<LPARAM>(edges)));
  int read[4] = {};
  // Room for four edges is given; the answer is the three parts set.
  EXPECT_EQ(SendMessageA(bar, SB_GETPARTS, std::size(read), reinterpret_cast<LPARAM>(read)), 3);
  EXPECT_EQ(read[2], -1);
  struct Case {
    WPARAM part;
    long left;
    long right;
  } const kCases[] = {{0, 0, 260}, {1, 262, 360}, {2, 362, area.right}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.part);
    RECT r{};
    ASSERT_TRUE(SendMessageA(bar, SB_GETRECT, c.part, reinterpret_cast<LPARAM>(&r)));
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.right, c.right);
  }
  RECT r{};
  EXPECT_FALSE(SendMessageA(bar, SB_GETRECT, 3, reinterpret_cast<LPARAM>(&r)));

  // SBT_POPOUT is kept with the text and given back in the high word.
  EXPECT_TRUE(SendMessageA(bar, SB_SETTEXTA, 1 | SBT_POPOUT, reinterpret_cast<LPARAM>("12张光盘")));
  EXPECT_TRUE(SendMessageA(bar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("光盘夹")));
  EXPECT_FALSE(SendMessageA(bar, SB_SETTEXTA, 3, reinterpret_cast<LPARAM>("no such part")));
  char text[64] = {};
  LRESULT got = SendMessageA(bar, SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "12张光盘");
  // Lengths count bytes of the A string: 11 is two digits plus three characters of three bytes
  // each, and "光盘夹" likewise gives 9.
  EXPECT_EQ(LOWORD(got), 11);
  EXPECT_EQ(HIWORD(got), SBT_POPOUT);
  EXPECT_EQ(LOWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, 0, 0)), 9);
  SendMessageA(bar, SB_SIMPLE, TRUE, 0);
  // SB_SIMPLEID sets the simple part's own text.
  SendMessageA(bar, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>("就绪"));
  EXPECT_EQ(SendMessageA(bar, SB_ISSIMPLE, 0, 0), TRUE);
  SendMessageA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "光盘夹") << "the parts keep their texts";
  SendMessageA(bar, SB_SIMPLE, FALSE, 0);
}

// The position is clamped to the range, and each setter answers the previous position; what is
// shown follows, also for a value past the end (which Qt's bar alone would not show).
TEST(UserBars, ProgressClampsAndAnswersThePreviousPosition) {
  Parent parent;
  HWND bar = parent.Make(PROGRESS_CLASSA, PBS_SMOOTH, 10, 10, 200, 16, 1012);
  auto* shown = qobject_cast<QProgressBar*>(qnvuser::ClientOf(bar));
  ASSERT_NE(shown, nullptr);
  // From the default 0 to 100: 150 clamps to 100, answering 0; -5 clamps to 0, answering 100; a
  // delta of 70 from 40 clamps 110 to 100; PBM_SETRANGE32 answers the old range MAKELONG(0, 100)
  // and pulls 100 down to 50; PBM_SETSTEP answers the old step 10; stepping 20 from 50 passes the
  // end and lands on 20; the 16-bit range 10 to 30 answers MAKELONG(0, 50); 5 clamps up to 10.
  struct Step {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
    int position;
  } const kSteps[] = {
      {"150 of 0-100", PBM_SETPOS, 150, 0, 0, 100},
      {"below the start", PBM_SETPOS, static_cast<WPARAM>(-5), 0, 100, 0},
      {"inside", PBM_SETPOS, 40, 0, 0, 40},
      {"a delta past the end", PBM_DELTAPOS, 70, 0, 40, 100},
      {"a narrower range", PBM_SETRANGE32, 0, 50, MAKELONG(0, 100), 50},
      {"a step", PBM_SETSTEP, 20, 0, 10, 50},
      {"a step past the end starts again", PBM_STEPIT, 0, 0, 50, 20},
      {"a 16-bit range", PBM_SETRANGE, 0, MAKELONG(10, 30), MAKELONG(0, 50), 20},
      {"the lower end", PBM_SETPOS, 5, 0, 20, 10},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(SendMessageA(bar, s.message, s.wParam, s.lParam), s.answer);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), s.position);
    EXPECT_EQ(shown->value(), s.position);
  }
  PBRANGE range{};
  // With TRUE the answer is the low end, 10; the record holds both ends.
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 10);
  EXPECT_EQ(range.iHigh, 30);
}

// Ticks by style and frequency; each user action is one WM_HSCROLL with its code, then
// TB_ENDTRACK; the program's TBM_SETPOS is clamped and not told back.
TEST(UserBars, TrackbarTicksAndScrolls) {
  // Range 0 to 13 has 14 positions, a tick at each with frequency 1; with 3, ticks at 0, 3, 6, 9,
  // 12 and the end 13, six in all; without TBS_AUTOTICKS only the two ends; TBS_NOTICKS wins over
  // TBS_AUTOTICKS.
  struct Case {
    const char* name;
    DWORD style;
    WPARAM frequency;
    LRESULT ticks;
  } const kCases[] = {
      {"every position", TBS_AUTOTICKS, 1, 14},
      {"every third", TBS_AUTOTICKS, 3, 6},
      {"only the ends", 0, 1, 2},
      {"none", TBS_NOTICKS | TBS_AUTOTICKS, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new parent per case, so each bar is counted alone.
    Parent parent;
    HWND bar = parent.Make(TRACKBAR_CLASSA, c.style, 10, 10, 300, 40, 7);
    SendMessageA(bar, TBM_SETRANGE, TRUE, MAKELONG(0, 13));
    SendMessageA(bar, TBM_SETTICFREQ, c.frequency, 0);
    EXPECT_EQ(SendMessageA(bar, TBM_GETNUMTICS, 0, 0), c.ticks);
  }

  Parent parent;
  HWND bar = parent.Make(TRACKBAR_CLASSA, TBS_AUTOTICKS, 10, 10, 300, 40, 7);
  SendMessageA(bar, TBM_SETRANGEMIN, FALSE, 0);
  SendMessageA(bar, TBM_SETRANGEMAX, TRUE, 13);
  // 20 is past the end 13.
  SendMessageA(bar, TBM_SETPOS, TRUE, 20);
  EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 13) << "clamped";
  SendMessageA(bar, TBM_SETPOS, TRUE, 6);
  // Neither TBM_SETPOS sent a WM_HSCROLL.
  EXPECT_TRUE(gNotes.empty());
  // Keys go to the focused bar.
  SetFocus(bar);
  // From 6: right is one line down to 7, up one line back to 6, End goes to the maximum 13, Page
  // Up a page of 2 back to 11, Home to the minimum 0.
  struct Press {
    UINT vk;
    UINT code;
    LRESULT position;
  } const kPresses[] = {{VK_RIGHT, TB_LINEDOWN, 7},
                        {VK_UP, TB_LINEUP, 6},
                        {VK_END, TB_BOTTOM, 13},
                        {VK_PRIOR, TB_PAGEUP, 11},
                        {VK_HOME, TB_TOP, 0}};
  for (const Press& p : kPresses) {
    SCOPED_TRACE(p.vk);
    gNotes.clear();
    Key(bar, p.vk);
    EXPECT_EQ(Codes(WM_HSCROLL), (std::vector<UINT>{p.code, TB_ENDTRACK}));
    EXPECT_EQ(gNotes.at(0).lParam, reinterpret_cast<LPARAM>(bar));
    // The position read during the notification is already the new one.
    EXPECT_EQ(gNotes.at(0).then, p.position) << "the parent reads the new position";
    EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), p.position);
  }

  // A click on the channel beside the thumb pages; a drag of the thumb tracks it, then tells
  // where it ended.
  gNotes.clear();
  // x 250 lies right of the thumb at 0, so the click pages down.
  Click(bar, POINT{250, 20});
  EXPECT_EQ(Codes(WM_HSCROLL), (std::vector<UINT>{TB_PAGEDOWN, TB_ENDTRACK}));
  // Back to 0, so the drag starts on the thumb at x 5.
  SendMessageA(bar, TBM_SETPOS, TRUE, 0);
  gNotes.clear();
  QWidget* slider = qnvuser::ClientOf(bar);
  // Raw Qt mouse events on the bar's widget drive the slider's own drag.
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
  QTest::mouseMove(slider, QPoint(150, 20));
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 20));
  std::vector<UINT> codes = Codes(WM_HSCROLL);
  ASSERT_GE(codes.size(), 3U);
  EXPECT_EQ(codes.front(), TB_THUMBTRACK);
  // Before TB_ENDTRACK comes TB_THUMBPOSITION, whose wParam high word carries the end position
  // checked below.
  EXPECT_EQ(codes[codes.size() - 2], TB_THUMBPOSITION);
  EXPECT_EQ(codes.back(), TB_ENDTRACK);
  LRESULT ended = SendMessageA(bar, TBM_GETPOS, 0, 0);
  EXPECT_GT(ended, 0);
  EXPECT_EQ(static_cast<LRESULT>(HIWORD(gNotes[gNotes.size() - 2].wParam)), ended);
}

// UDN_DELTAPOS asks first (iPos the position, iDelta the change, negative where the range is
// reversed) and may refuse; then WM_VSCROLL SB_THUMBPOSITION with the new position, clamped or
// wrapped; the buddy shows it.
TEST(UserBars, UpDownStepsClampsWrapsAndVetoes) {
  // A click at y 3 hits the up half of the 24-pixel control, y 20 the down half. Without
  // UDM_SETRANGE32 the default range's up button lowers 50 to 49 with a delta of -1; in the
  // reversed range 10 to 0, down raises 0 to 1 with a delta of 1. At an end without UDS_WRAP,
  // UDN_DELTAPOS is still sent with delta 1 but no SB_THUMBPOSITION follows; a nonzero answer does
  // the same for 5.
  struct Case {
    const char* name;
    DWORD style;
    bool setRange;
    int lower;
    int upper;
    int start;
    bool up;
    LRESULT answer;
    int delta;
    int position;
    bool scrolled;
  } const kCases[] = {
      {"up", 0, true, 1, 23, 5, true, 0, 1, 6, true},
      {"down", 0, true, 1, 23, 5, false, 0, -1, 4, true},
      {"stops at the end", 0, true, 1, 23, 23, true, 0, 1, 23, false},
      {"wraps past the end", UDS_WRAP, true, 1, 23, 23, true, 0, 1, 1, true},
      {"wraps past the start", UDS_WRAP, true, 1, 23, 1, false, 0, -1, 23, true},
      {"refused", 0, true, 1, 23, 5, true, 1, 1, 5, false},
      {"the default range counts down", 0, false, 0, 0, 50, true, 0, -1, 49, true},
      {"a reversed range counts down", 0, true, 10, 0, 0, false, 0, 1, 1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parent parent;
    HWND control = parent.Make(UPDOWN_CLASSA, c.style, 100, 10, 16, 24, 9);
    if (c.setRange) {
      SendMessageA(control, UDM_SETRANGE32, static_cast<WPARAM>(c.lower), c.upper);
    }
    SendMessageA(control, UDM_SETPOS32, 0, c.start);
    gAnswer = c.answer;
    Click(control, POINT{8, c.up ? 3 : 20});
    std::vector<UINT> expected{UDN_DELTAPOS};
    ASSERT_FALSE(gNotes.empty());
    // iPos is the position before the change.
    EXPECT_EQ(gNotes[0].updown.iPos, c.start);
    EXPECT_EQ(gNotes[0].updown.iDelta, c.delta);
    EXPECT_EQ(gNotes[0].updown.hdr.idFrom, 9U);
    EXPECT_EQ(Codes(WM_NOTIFY), expected);
    std::vector<UINT> scrolls;
    if (c.scrolled) {
      scrolls.push_back(SB_THUMBPOSITION);
    }
    // SB_ENDSCROLL ends each click, whether or not the position moved.
    scrolls.push_back(SB_ENDSCROLL);
    EXPECT_EQ(Codes(WM_VSCROLL), scrolls);
    if (c.scrolled) {
      // gNotes[1] is the WM_VSCROLL right after UDN_DELTAPOS; its high word is read as signed.
      EXPECT_EQ(static_cast<SHORT>(HIWORD(gNotes[1].wParam)), c.position);
    }
    EXPECT_EQ(SendMessageA(control, UDM_GETPOS32, 0, 0), c.position);
  }

  // A buddy edit (read-only, as the drive setup's count) at whose right the control sits.
  Parent parent;
  HWND edit = parent.Make("EDIT", ES_READONLY, 20, 40, 80, 22, 10, "1");
  // Made at the corner with a placeholder size; UDM_SETBUDDY with UDS_ALIGNRIGHT moves and sizes
  // it.
  HWND control = parent.Make(UPDOWN_CLASSA, UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 16, 10, 11);
  // UDM_SETRANGE takes the upper end in the low word and the lower end in the high word: 2000
  // above, 1 below.
  SendMessageA(control, UDM_SETRANGE, 0, MAKELONG(2000, 1));
  EXPECT_EQ(SendMessageA(control, UDM_GETRANGE, 0, 0), MAKELONG(2000, 1));
  SendMessageA(control, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  RECT e{};
  RECT u{};
  GetWindowRect(edit, &e);
  GetWindowRect(control, &u);
  // The edit shrinks by the control's width, so the pair covers the edit's old 80 pixels, and the
  // control takes the edit's 22-pixel height.
  EXPECT_EQ(e.right, u.left);
  EXPECT_EQ(u.right - e.left, 80) << "the pair takes the edit's old width";
  EXPECT_EQ(u.bottom - u.top, 22);
  char text[32] = {};
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "1");
  // The answer is the previous position, 1, as the edit's text shows.
  EXPECT_EQ(SendMessageA(control, UDM_SETPOS32, 0, 1500), 1);
  GetWindowTextA(edit, text, sizeof text);
  // UDS_SETBUDDYINT writes the number with a thousands separator.
  EXPECT_STREQ(text, "1,500");
  SetWindowTextA(edit, "7");
  // UDM_GETPOS reads the buddy's text; a high word of 0 means a number was read.
  EXPECT_EQ(SendMessageA(control, UDM_GETPOS, 0, 0), MAKELONG(7, 0)) << "read from the buddy";
  gNotes.clear();
  Click(control, POINT{8, 3});
  GetWindowTextA(edit, text, sizeof text);
  // The click steps from the 7 in the edit, not from 1500.
  EXPECT_STREQ(text, "8");
  SetWindowTextA(edit, "abc");
  EXPECT_NE(HIWORD(SendMessageA(control, UDM_GETPOS, 0, 0)), 0) << "no number";
  // A style set after creation still rules the next write.
  SetWindowLongA(control, GWL_STYLE, GetWindowLongA(control, GWL_STYLE) | UDS_NOTHOUSANDS);
  SendMessageA(control, UDM_SETPOS32, 0, 1999);
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "1999");
}

// Without items the tab control has no tab row (pages chosen by code take its room); a click on a
// tab asks TCN_SELCHANGING with the old tab current, which may refuse, then TCN_SELCHANGE.
TEST(UserBars, TabControlRowSelectionAndVeto) {
  Parent parent;
  HWND tabs = parent.Make(WC_TABCONTROLA, 0, 10, 10, 400, 300, 3);
  // TCM_ADJUSTRECT with FALSE turns a window rectangle into the display area; with no items that
  // area starts within 2 pixels of the top.
  RECT empty{0, 0, 400, 300};
  SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&empty));
  EXPECT_EQ(SendMessageA(tabs, TCM_GETROWCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), -1);
  EXPECT_LE(empty.top, 2) << "no tab row";
  const char* names[] = {"选项", "进度", "音轨"};
  for (int i = 0; i < 3; ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<char*>(names[i]);
    item.lParam = 100 + i;
    // TCM_INSERTITEMA answers the index inserted at.
    EXPECT_EQ(SendMessageA(tabs, TCM_INSERTITEMA, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(&item)),
              i);
  }
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 0) << "the first tab is chosen by itself";
  RECT pages{0, 0, 400, 300};
  SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&pages));
  EXPECT_GT(pages.top, empty.top + 10) << "below the tab row";
  // TRUE does the reverse, back to the window rectangle.
  SendMessageA(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&pages));
  EXPECT_EQ(pages.top, 0);
  EXPECT_EQ(pages.right, 400);
  // Inserting, and the first tab's own choosing, sent nothing.
  EXPECT_TRUE(gNotes.empty());

  // The Qt tab row inside the control's widget.
  auto* row = qnvuser::ClientOf(tabs)->findChild<QTabBar*>();
  ASSERT_NE(row, nullptr);
  // From tab 0, clicking tab 1 asks and changes; tab 2 with answer 1 is refused after the
  // question, leaving 1; clicking the current tab 1 sends nothing; tab 0 is allowed again.
  struct Step {
    int tab;
    LRESULT answer;
    std::vector<UINT> codes;
    LRESULT selection;
  } const kSteps[] = {{1, 0, {TCN_SELCHANGING, TCN_SELCHANGE}, 1},
                      {2, 1, {TCN_SELCHANGING}, 1},
                      {1, 0, {}, 1},
                      {0, 0, {TCN_SELCHANGING, TCN_SELCHANGE}, 0}};
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.tab);
    gNotes.clear();
    gAnswer = s.answer;
    LRESULT before = SendMessageA(tabs, TCM_GETCURSEL, 0, 0);
    RECT r{};
    ASSERT_TRUE(SendMessageA(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(s.tab),
                             reinterpret_cast<LPARAM>(&r)));
    TCHITTESTINFO hit{{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 0};
    // The hit test at the tab's centre must name the tab about to be clicked.
    EXPECT_EQ(SendMessageA(tabs, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), s.tab);
    Click(tabs, hit.pt);
    EXPECT_EQ(Codes(WM_NOTIFY), s.codes);
    if (!gNotes.empty()) {
      // then is what TCM_GETCURSEL gave during TCN_SELCHANGING, the tab before the click.
      EXPECT_EQ(gNotes[0].then, before);
    }
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), s.selection);
    EXPECT_EQ(row->currentIndex(), s.selection) << "the row shows it";
  }
  gNotes.clear();
  // Answers the previous selection, 0.
  EXPECT_EQ(SendMessageA(tabs, TCM_SETCURSEL, 2, 0), 0);
  EXPECT_TRUE(gNotes.empty()) << "a program's choice is not told back";
  TCITEMA item{};
  char text[16] = {};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = text;
  // Four bytes hold one three-byte character and the terminator, so the second character of "音轨"
  // is left out rather than cut.
  item.cchTextMax = 4;
  ASSERT_TRUE(SendMessageA(tabs, TCM_GETITEMA, 2, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(text, "音") << "no character cut in two";
  EXPECT_EQ(item.lParam, 102);
  EXPECT_TRUE(SendMessageA(tabs, TCM_DELETEITEM, 2, 0));
  // Deleting the selected tab leaves none selected.
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), -1);
  EXPECT_TRUE(SendMessageA(tabs, TCM_DELETEALLITEMS, 0, 0));
  RECT again{0, 0, 400, 300};
  SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&again));
  EXPECT_EQ(again.top, empty.top) << "the row goes with the last item";
}

// A bad record size, index, part or count is refused with ERROR_INVALID_PARAMETER.
TEST(UserBars, BadInputIsRefused) {
  Parent parent;
  HWND bar = parent.Make(TOOLBARCLASSNAMEA, 0, 0, 0, 300, 30, 1);
  const TBBUTTON button = Tool(100, BTNS_BUTTON, "新建");
  SendMessageA(bar, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
  HWND status = parent.Make(STATUSCLASSNAMEA, 0, 0, 0, 0, 0, 2);
  HWND tabs = parent.Make(WC_TABCONTROLA, 0, 10, 40, 200, 100, 3);
  HWND updown = parent.Make(UPDOWN_CLASSA, 0, 220, 40, 16, 24, 4);
  TBBUTTONINFOA shortInfo{};
  // 8 bytes short of the record's size.
  shortInfo.cbSize = sizeof shortInfo - 8;
  shortInfo.dwMask = TBIF_STATE;
  TBBUTTON out{};
  // The array has all 257 edges, so only the count is wrong.
  const int edges[257] = {};
  // "no buttons" passes a null array, "no item" a null record, "no accelerations" a count of 0
  // with no array.
  struct Case {
    const char* name;
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
  } const kCases[] = {
      {"a short button info", bar, TB_GETBUTTONINFOA, 100, reinterpret_cast<LPARAM>(&shortInfo),
       -1},
      {"a button past the end", bar, TB_GETBUTTON, 1, reinterpret_cast<LPARAM>(&out), FALSE},
      {"deleting past the end", bar, TB_DELETEBUTTON, 1, 0, FALSE},
      {"an unknown command", bar, TB_CHECKBUTTON, 55, TRUE, FALSE},
      {"no buttons", bar, TB_ADDBUTTONSA, 1, 0, FALSE},
      {"257 parts", status, SB_SETPARTS, 257, reinterpret_cast<LPARAM>(edges), FALSE},
      {"no such part", status, SB_SETTEXTA, 9, reinterpret_cast<LPARAM>("x"), FALSE},
      {"no such tab", tabs, TCM_DELETEITEM, 0, 0, FALSE},
      {"choosing no such tab", tabs, TCM_SETCURSEL, 7, 0, -1},
      {"no item", tabs, TCM_INSERTITEMA, 0, 0, -1},
      {"no accelerations", updown, UDM_SETACCEL, 0, 0, FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cleared first, so an error left by an earlier call cannot pass.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SendMessageA(c.window, c.message, c.wParam, c.lParam), c.answer);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The refused calls changed nothing: still one button.
  EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 1);
}

// The child under a point of the parent's client area: the topmost, hidden ones too; the parent
// where no child is; nothing outside the parent.
TEST(UserBars, ChildWindowFromPoint) {
  Parent parent;
  HWND low = parent.Make("STATIC", 0, 10, 10, 100, 100, 1);
  // Made after low and overlapping it from 50,50 to 110,110.
  HWND high = parent.Make("STATIC", 0, 50, 50, 100, 100, 2);
  HWND hidden = parent.Make("STATIC", 0, 300, 10, 50, 50, 3);
  // Hidden, yet still found at its point.
  ShowWindow(hidden, SW_HIDE);
  RECT area{};
  GetClientRect(parent.hwnd, &area);
  struct Case {
    const char* name;
    POINT at;
    HWND expected;
  } const kCases[] = {
      {"the lower one alone", {20, 20}, low},
      {"where both are, the later one", {60, 60}, high},
      {"a hidden child", {310, 20}, hidden},
      {"no child", {250, 250}, parent.hwnd},
      {"outside", {area.right + 50, 10}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChildWindowFromPoint(parent.hwnd, c.at), c.expected);
  }
  // Raising low puts it over high in the overlap.
  BringWindowToTop(low);
  EXPECT_EQ(ChildWindowFromPoint(parent.hwnd, POINT{60, 60}), low) << "raised above the other";
}

// Every bar in one window, for a look at the screenshots.
// The buttons and the tabs draw their list's pictures at each paint: a replace repaints them, a
// destroyed list leaves their room empty.
TEST(UserBars, ButtonsAndTabsPaintTheirListsImages) {
  constexpr QRgb kRed = qRgb(255, 0, 0);
  constexpr QRgb kGreen = qRgb(0, 255, 0);
  constexpr QRgb kBlue = qRgb(0, 0, 255);
  constexpr QRgb kOrange = qRgb(255, 128, 0);
  // GDI objects alive now, compared at the end once the window and list are gone.
  std::size_t before = qnvuser::LiveGdiObjects();
  // Three 16-pixel images of pure red, green and blue.
  HIMAGELIST list = viewtest::SolidList(16, {kRed, kGreen, kBlue});
  {
    // Inside a block, so the parent and its bars are gone before the GDI count is checked.
    Parent parent;
    HWND bar = parent.Make(TOOLBARCLASSNAMEA, TBSTYLE_FLAT, 0, 0, 500, 40, kBarId);
    SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELONG(16, 16));
    SendMessageA(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
    // Images 0, 1 and 2; the last button is disabled.
    TBBUTTON buttons[] = {Tool(10, BTNS_BUTTON, "新建"), Tool(11, BTNS_BUTTON, "打开"),
                          Tool(12, BTNS_BUTTON, "删除")};
    // fsState 0 disables button 12.
    buttons[2].fsState = 0;
    SendMessageA(bar, TB_ADDBUTTONSA, std::size(buttons), reinterpret_cast<LPARAM>(buttons));
    HWND tabs = parent.Make(WC_TABCONTROLA, 0, 10, 70, 300, 150, 2);
    SendMessageA(tabs, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
    const int tabImages[] = {1, -1};
    for (int image : tabImages) {
      TCITEMA item{};
      item.mask = TCIF_TEXT | TCIF_IMAGE;
      item.pszText = const_cast<char*>("选项");
      item.iImage = image;
      // Index 9 is past the end and appends; -1 asks for no image.
      SendMessageA(tabs, TCM_INSERTITEMA, 9, reinterpret_cast<LPARAM>(&item));
    }
    QWidget* buttonRow = qnvuser::ClientOf(bar);
    QWidget* tabRow = qnvuser::ClientOf(tabs);
    qnvuser::testing::Screenshot("bars-images");
    // Each image is 16 × 16, so a shown image is 256 pixels of its colour, and a greyed one none
    // of its pure colour.
    struct Case {
      const char* name;
      QWidget* widget;
      QRgb colour;
      int images;
    } const kCases[] = {
        {"first button", buttonRow, kRed, 1},
        {"second button", buttonRow, kGreen, 1},
        {"disabled button greyed", buttonRow, kBlue, 0},
        {"tab with image 1", tabRow, kGreen, 1},
        {"no tab shows image 0", tabRow, kRed, 0},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(viewtest::PixelsOf(c.widget, c.colour), c.images * 16 * 16);
    }
    // Done before the counter exists, so only paints caused by the replace count.
    QCoreApplication::processEvents(); // the paints already asked for are done
    auto* first = buttonRow->childAt(ButtonRect(bar, 10).left + 2, 2);
    ASSERT_NE(first, nullptr);
    viewtest::PaintCounter counter(first);
    // Changes image 0 in the list only; the button must repaint to show it.
    viewtest::Replace(list, 0, kOrange);
    EXPECT_TRUE(qnvuser::testing::PumpUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(viewtest::PixelsOf(buttonRow, kOrange), 16 * 16);
    EXPECT_EQ(viewtest::PixelsOf(buttonRow, kRed), 0);
    // The button's rectangle while the list still exists.
    RECT roomy = ButtonRect(bar, 10);
    EXPECT_TRUE(ImageList_Destroy(list));
    // With the list destroyed, no image is drawn on either row.
    EXPECT_EQ(viewtest::PixelsOf(buttonRow, kOrange), 0);
    EXPECT_EQ(viewtest::PixelsOf(buttonRow, kGreen), 0);
    EXPECT_EQ(viewtest::PixelsOf(tabRow, kGreen), 0);
    EXPECT_EQ(ButtonRect(bar, 10).bottom, roomy.bottom) << "the button keeps the image's room";
  }
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

TEST(UserBars, Gallery) {
  // Skipped unless QNV_SCREENSHOTS names a folder.
  if (std::getenv("QNV_SCREENSHOTS") == nullptr) {
    GTEST_SKIP() << "screens only for a human look (QNV_SCREENSHOTS=dir)";
  }
  Parent parent;
  HWND bar = parent.Make(TOOLBARCLASSNAMEA, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS, 0, 0, 500, 40, 1);
  SendMessageA(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
  SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELONG(24, 24));
  HIMAGELIST images = viewtest::SolidList(
      24, {qRgb(200, 40, 40), qRgb(40, 160, 40), qRgb(40, 40, 200), qRgb(220, 180, 0)});
  SendMessageA(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  const TBBUTTON buttons[] = {Tool(57600, BTNS_BUTTON, "新建"), Tool(57601, BTNS_BUTTON, "打开"),
                              Tool(0, BTNS_SEP, nullptr), Tool(32785, BTNS_CHECK, "删除"),
                              Tool(32783, BTNS_DROPDOWN, "查看")};
  SendMessageA(bar, TB_ADDBUTTONSA, std::size(buttons), reinterpret_cast<LPARAM>(buttons));
  // The check button is shown pressed.
  SendMessageA(bar, TB_CHECKBUTTON, 32785, TRUE);
  SendMessageA(bar, TB_AUTOSIZE, 0, 0);
  HWND tabs = parent.Make(WC_TABCONTROLA, 0, 10, 70, 230, 150, 2);
  for (const char* name : {"选项", "进度"}) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(name);
    SendMessageA(tabs, TCM_INSERTITEMA, 9, reinterpret_cast<LPARAM>(&item));
  }
  HWND track = parent.Make(TRACKBAR_CLASSA, TBS_AUTOTICKS, 250, 70, 230, 40, 3);
  SendMessageA(track, TBM_SETRANGE, TRUE, MAKELONG(0, 13));
  SendMessageA(track, TBM_SETPOS, TRUE, 5);
  HWND edit = parent.Make("EDIT", ES_READONLY, 250, 120, 80, 22, 4, "");
  HWND updown = parent.Make(UPDOWN_CLASSA, UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 16, 22, 5);
  SendMessageA(updown, UDM_SETRANGE32, 1, 23);
  SendMessageA(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  SendMessageA(updown, UDM_SETPOS32, 0, 3);
  HWND progress = parent.Make(PROGRESS_CLASSA, PBS_SMOOTH, 250, 160, 230, 18, 6);
  SendMessageA(progress, PBM_SETPOS, 150, 0);
  HWND status = parent.Make(STATUSCLASSNAMEA, 0, 0, 0, 0, 0, 7);
  const int edges[] = {260, 360, -1};
  SendMessageA(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
  SendMessageA(status, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("光盘夹"));
  // One tab centres a status part's text, two right-align it.
  SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("\t12张光盘"));
  SendMessageA(status, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>("\t\t就绪"));
  qnvuser::testing::Screenshot("bars");
  // The bar goes before the image list it draws from; the list is the test's to free.
  DestroyWindow(bar);
  ImageList_Destroy(images);
}

} // namespace
