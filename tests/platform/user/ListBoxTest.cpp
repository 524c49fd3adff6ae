// "LISTBOX": its items and selection by message, the parent's notifications of the user's
// choices, and owner drawing (heights asked with WM_MEASUREITEM, each visible row drawn through
// WM_DRAWITEM on the paint's context).
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qnvuser/User.h"
#include "testing/Pixels.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::Click;
using qnvuser::testing::DoubleClick;
using qnvuser::testing::PixelAt;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;

// These are the fills ParentProc paints owner-drawn rows with; the pixel checks compare against
// them.
constexpr COLORREF kSelected = RGB(49, 106, 197);
constexpr COLORREF kRow = RGB(255, 255, 255);

// Everything the parent window receives, reset in SetUp and again at the start of each owner-draw
// case.
struct ParentLog {
  std::vector<DRAWITEMSTRUCT> draws;
  std::vector<MEASUREITEMSTRUCT> measures;
  std::vector<std::pair<WORD, HWND>> notices; // LBN_* and the list
  // The height answered to WM_MEASUREITEM by every list except the one with id 2.
  int fixedHeight = 20;
};
ParentLog gLog;

// Rows of variable lists are 10 + 4 * index high.
int VariableHeight(UINT index) {
  // For example, index 0 is 10 high, index 5 is 30 and index 7 is 38.
  return 10 + 4 * static_cast<int>(index);
}

// Copies each request into gLog before answering it. The measure copy is taken before itemHeight
// is written, so it holds what the list asked, not the answer.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_MEASUREITEM: {
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    gLog.measures.push_back(*measure);
    // Id 2 is the variable list of the owner-draw test, which gets a height per row; any other id
    // gets the one fixed height.
    measure->itemHeight = measure->CtlID == 2 ? static_cast<UINT>(VariableHeight(measure->itemID))
                                              : static_cast<UINT>(gLog.fixedHeight);
    return TRUE;
  }
  case WM_DRAWITEM: {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    gLog.draws.push_back(*item);
    // Selected rows get a colour of their own so that the pixel checks can see the selection
    // without reading any state.
    HBRUSH brush = CreateSolidBrush((item->itemState & ODS_SELECTED) != 0 ? kSelected : kRow);
    FillRect(item->hDC, &item->rcItem, brush);
    DeleteObject(brush);
    return TRUE;
  }
  case WM_COMMAND:
    // A child's WM_COMMAND carries the notification code in the high word of wParam and the list's
    // window in lParam.
    gLog.notices.emplace_back(HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

class UserListBox : public ::testing::Test {
protected:
  void SetUp() override {
    gLog = {};
    // The function-local static runs the registration only once per process, so later SetUps reuse
    // its result instead of registering the class again.
    static bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = "ListBoxParent";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // The parent is visible, so its child lists paint and simulated clicks land on them.
    parent_ = CreateWindowExA(0, "ListBoxParent", "list box", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60,
                              60, 360, 260, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override { DestroyWindow(parent_); }

  // LBS_NOTIFY is always added so that clicks produce LBN_SELCHANGE and LBN_DBLCLK. The id, passed
  // as the menu handle, becomes the CtlID seen in WM_MEASUREITEM and WM_DRAWITEM. The fixed width
  // of 200 is why every item rectangle is 200 wide.
  HWND List(DWORD style, int id, int height = 100) {
    return CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | style, 10, 10,
                           200, height, parent_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)),
                           nullptr, nullptr);
  }
  static void Add(HWND list, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  }
  static RECT ItemRect(HWND list, int index) {
    RECT r{};
    SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // The draws of the list's last complete paint (one context per paint), row ids in order.
  static std::vector<DRAWITEMSTRUCT> LastPaint(HWND list) {
    std::vector<DRAWITEMSTRUCT> out;
    HDC dc = nullptr;
    for (auto it = gLog.draws.rbegin(); it != gLog.draws.rend(); ++it) {
      if (it->hwndItem != list) {
        continue;
      }
      if (dc != nullptr && it->hDC != dc) {
        break;
      }
      dc = it->hDC;
      out.insert(out.begin(), *it);
    }
    return out;
  }

  HWND parent_ = nullptr;
};

TEST_F(UserListBox, ItemsSelectionAndNotices) {
  HWND list = List(0, 7);
  ASSERT_NE(list, nullptr);
  Add(list, {"alpha", "beta", "gamma"});
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
  // Inserting at 1 returns 1 and shifts the later rows, so beta is now at 2 and gamma at 3.
  EXPECT_EQ(SendMessageA(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("一二")), 1);
  char buffer[32] = {};
  // The length is in bytes: two characters of three bytes each give 6.
  EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 1, 0), 6);
  EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 6);
  EXPECT_STREQ(buffer, "一二");
  // Index 9 is past the four items.
  EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(buffer)), LB_ERR);
  // The exact search ignores case, so "GAMMA" finds gamma at 3. A start of -1 searches from the
  // first row.
  EXPECT_EQ(SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>("GAMMA")),
            3);
  // "Be" is matched as a prefix, so it finds beta at 2.
  EXPECT_EQ(
      SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Be")),
      2);
  EXPECT_EQ(SendMessageA(list, LB_SETITEMDATA, 2, 0x1234), TRUE);
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), 0x1234);

  // The program's choice is not announced.
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
  // Setting the selection from the program must not send LBN_SELCHANGE.
  EXPECT_TRUE(gLog.notices.empty() ||
              std::none_of(gLog.notices.begin(), gLog.notices.end(),
                           [](const auto& n) { return n.first == LBN_SELCHANGE; }));
  // Passing -1 clears the selection, and the call answers LB_ERR.
  EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);

  // The user's click and double click.
  int height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(height, 0);
  gLog.notices.clear();
  // The y of 1.5 row heights is the middle of row 1.
  Click(list, POINT{20, height + height / 2});
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  DoubleClick(list, POINT{20, height + height / 2});
  std::vector<WORD> codes;
  for (const auto& [code, from] : gLog.notices) {
    EXPECT_EQ(from, list);
    if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
      codes.push_back(code);
    }
  }
  // Only these two codes are compared because other notices may come too. The double click on the
  // already selected row 1 must add LBN_DBLCLK and no second LBN_SELCHANGE.
  EXPECT_EQ(codes, (std::vector<WORD>{LBN_SELCHANGE, LBN_DBLCLK}));
  Screenshot("plain list");

  // Deleting rows moves the selection with them.
  EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 0, 0), 3);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
  // Deleting the selected row leaves no selection.
  EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 5, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_RESETCONTENT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_TRUE(DestroyWindow(list));
}

TEST_F(UserListBox, OwnerDrawnRowsAreMeasuredAndDrawnByTheParent) {
  struct Case {
    const char* name;
    DWORD style;
    int id;
  } const kCases[] = {{"fixed", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 1},
                      {"variable", LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gLog = {};
    bool variable = (c.style & LBS_OWNERDRAWVARIABLE) != 0;
    // 100 pixels: the fixed list shows five rows, the variable one (10, 14, 18, 22, 26, 30 ...)
    // shows five and part of a sixth.
    HWND list = List(c.style, c.id, 100);
    ASSERT_NE(list, nullptr);
    if (!variable) {
      // A fixed list asks once, before any item exists.
      ASSERT_EQ(gLog.measures.size(), 1u) << "one height for all, asked at creation";
      EXPECT_EQ(gLog.measures[0].CtlType, UINT{ODT_LISTBOX});
      EXPECT_EQ(gLog.measures[0].CtlID, 1u);
    }
    Add(list, {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"});
    // A variable list asks once per added row (8), while the fixed one still has only its single
    // request.
    EXPECT_EQ(gLog.measures.size(), variable ? 8u : 1u);

    // Tops accumulate the heights: for example, the variable rows 0, 1 and 2 start at 0, 10 and
    // 24.
    int top = 0;
    for (int i = 0; i < 8; ++i) {
      RECT r = ItemRect(list, i);
      int expected = variable ? VariableHeight(static_cast<UINT>(i)) : 20;
      EXPECT_EQ(r.top, top) << i;
      EXPECT_EQ(r.bottom - r.top, expected) << i;
      EXPECT_EQ(r.right - r.left, 200);
      top += expected;
    }
    // Below the last row: outside (HIWORD 1), the nearest is the last.
    LRESULT below = SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELONG(5, 500));
    EXPECT_EQ(HIWORD(below), 1);
    EXPECT_EQ(LOWORD(below), 7);
    // One pixel inside row 2's top gives 2 with a high word of 0.
    LRESULT on = SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELONG(5, ItemRect(list, 2).top + 1));
    EXPECT_EQ(on, 2);

    SendMessageA(list, LB_SETCURSEL, 1, 0);
    gLog.draws.clear();
    // Clearing the draws first means LastPaint can only return this paint's rows.
    InvalidateRect(list, nullptr, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return !LastPaint(list).empty(); }));
    // Every visible row once in a paint: rows 0 to 4 fill the fixed list; the variable one shows
    // part of row 5 too.
    std::vector<DRAWITEMSTRUCT> paint = LastPaint(list);
    std::vector<UINT> rows;
    for (const DRAWITEMSTRUCT& d : paint) {
      rows.push_back(d.itemID);
      EXPECT_EQ(d.CtlType, UINT{ODT_LISTBOX});
      EXPECT_EQ(d.itemAction, UINT{ODA_DRAWENTIRE});
      // Only row 1, selected just before, carries ODS_SELECTED.
      EXPECT_EQ((d.itemState & ODS_SELECTED) != 0, d.itemID == 1) << d.itemID;
      EXPECT_EQ(d.rcItem.top, ItemRect(list, static_cast<int>(d.itemID)).top);
    }
    // Five fixed rows of 20 fill the 100 pixels exactly. The variable rows 0 to 4 take 90, so row
    // 5, starting at 90, is partly visible.
    EXPECT_EQ(rows, variable ? (std::vector<UINT>{0, 1, 2, 3, 4, 5})
                             : (std::vector<UINT>{0, 1, 2, 3, 4}));
    RECT selected = ItemRect(list, 1);
    // The pixel is polled because the paint that fills it may not have reached the screen yet.
    ASSERT_TRUE(PumpUntil(
        [&] { return PixelAt(list, 100, (selected.top + selected.bottom) / 2) == kSelected; }));
    EXPECT_EQ(PixelAt(list, 100, ItemRect(list, 0).top + 2), kRow);
    Screenshot(std::string("owner-drawn ") + c.name);

    // Scrolled: the rows from the top index, the ones above it out of the client.
    SendMessageA(list, LB_SETTOPINDEX, 3, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 3);
    EXPECT_EQ(ItemRect(list, 3).top, 0);
    EXPECT_LT(ItemRect(list, 1).bottom, 0 + 1);
    // The y of 2 lies inside row 3, now the first visible row, so the point is inside the list
    // (high word 0).
    EXPECT_EQ(HIWORD(SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELONG(5, 2))), 0);
    EXPECT_EQ(LOWORD(SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELONG(5, 2))), 3);
    EXPECT_TRUE(DestroyWindow(list));
  }
}

// Without LBS_HASSTRINGS an owner-drawn list keeps the value it is given as the item's data.
TEST_F(UserListBox, AnOwnerDrawnListWithoutStringsKeepsData) {
  // Without LBS_HASSTRINGS the lParam is stored as the item's data rather than read as text. The
  // return value is the new index, 0.
  HWND list = List(LBS_OWNERDRAWFIXED, 3);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, 0xBEEF), 0);
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 0, 0), 0xBEEF);
  ASSERT_TRUE(PumpUntil([&] { return !LastPaint(list).empty(); }));
  // The stored value reaches the parent in the itemData of the row's DRAWITEMSTRUCT.
  EXPECT_EQ(LastPaint(list).back().itemData, ULONG_PTR{0xBEEF});
  EXPECT_TRUE(DestroyWindow(list));
}

} // namespace
