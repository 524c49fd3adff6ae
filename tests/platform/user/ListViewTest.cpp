/*
 * Tests the list-view control, whose report view is a QTreeView and whose other views are a
 * QListView. Each test builds its view in a ViewFixture and drives it through Send with LVM_*
 * messages or with simulated input. It then reads the parent's notifications through NoticesOf
 * after a Reset, or the parent's other messages through gOther. The helpers at the top fill
 * LVITEMA and LVCOLUMNA for the common sends. Image tests put single-colour image lists on the
 * view and count that colour's pixels with PixelsOf to tell which picture is painted.
 */
#include <QCoreApplication>
#include <QHeaderView>
#include <QListView>
#include <QTreeView>
#include <algorithm>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

#include "Images.h"
#include "Notices.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using namespace viewtest;
using qnvuser::testing::Click;
using qnvuser::testing::DoubleClick;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Type;

// Every message goes to the ANSI side through SendMessageA, so text travels as char strings.
LRESULT Send(HWND view, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageA(view, message, wParam, lParam);
}

// The default position is past any item, so the item is appended; the call returns the index the
// view gave it.
int AddItem(HWND view, const char* text, LPARAM lParam, int at = 0x7FFFFFFF) {
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = at;
  item.pszText = const_cast<char*>(text);
  item.lParam = lParam;
  return static_cast<int>(Send(view, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// LVCF_SUBITEM ties the new column to sub-item `at`, which is how SetSubText's iSubItem finds it.
void AddColumn(HWND view, int at, const char* text, int width) {
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.pszText = const_cast<char*>(text);
  column.cx = width;
  column.iSubItem = at;
  Send(view, LVM_INSERTCOLUMNA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&column));
}

// LVM_SETITEMTEXTA reads only iSubItem and pszText from the struct; the row travels in wParam.
void SetSubText(HWND view, int row, int sub, const char* text) {
  LVITEMA item{};
  item.iSubItem = sub;
  item.pszText = const_cast<char*>(text);
  Send(view, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The text comes back through a 64-byte buffer, so at most 63 bytes are returned.
std::string TextOf(HWND view, int row, int sub = 0) {
  char buffer[64] = {};
  LVITEMA item{};
  item.iSubItem = sub;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  Send(view, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

void SetState(HWND view, int row, UINT state, UINT mask) {
  LVITEMA item{};
  item.state = state;
  item.stateMask = mask;
  Send(view, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The mask 0xFFFF asks for every state bit, including the state-image bits that hold the check.
UINT StateOf(HWND view, int row) {
  return static_cast<UINT>(Send(view, LVM_GETITEMSTATE, static_cast<WPARAM>(row), 0xFFFF));
}

// LVIR_BOUNDS placed in left selects the whole item's rectangle; the centre point is taken from
// it.
POINT CentreOf(HWND view, int row) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  Send(view, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Four items in a report view with two columns.
void Fill(HWND view) {
  AddColumn(view, 0, "名称", 120);
  AddColumn(view, 1, "大小", 80);
  const char* names[] = {"甲", "乙", "丙", "丁"};
  for (int i = 0; i < 4; ++i) {
    AddItem(view, names[i], 100 + i);
    SetSubText(view, i, 1, std::to_string(i * 10).c_str());
  }
}

// The messages a view's own procedure gets, recorded by a subclass of it.
std::vector<MSG> gOwn;
// Holds the view's own procedure, saved when the view is subclassed. OwnRecorder and AmendingProc
// forward to it, and each test restores it at the end.
WNDPROC gViewProc = nullptr;
// Packs a STYLESTRUCT into an MSG, with styleNew in lParam and styleOld in pt.x. Every message,
// recorded or not, is then forwarded to the saved procedure.
LRESULT CALLBACK OwnRecorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_STYLECHANGING || message == WM_STYLECHANGED) {
    const auto* change = reinterpret_cast<const STYLESTRUCT*>(lParam);
    gOwn.push_back(MSG{hwnd,
                       message,
                       wParam,
                       static_cast<LPARAM>(change->styleNew),
                       0,
                       {static_cast<LONG>(change->styleOld), 0}});
  }
  return CallWindowProcA(gViewProc, hwnd, message, wParam, lParam);
}

TEST(UserListView, ViewsByStyleSwitchedKeepItemsSelectionAndChecks) {
  // The list-view class is registered before any view of it is created.
  EXPECT_TRUE(InitCommonControlsEx(std::array<INITCOMMONCONTROLSEX, 1>{
      {{sizeof(INITCOMMONCONTROLSEX),
        ICC_LISTVIEW_CLASSES}}}.data()));
  struct Case {
    const char* name;
    DWORD type;
    bool report;
    QListView::ViewMode mode;
    QListView::Flow flow;
  } const kCases[] = {
      {"report", LVS_REPORT, true, QListView::ListMode, QListView::TopToBottom},
      {"icon", LVS_ICON, false, QListView::IconMode, QListView::LeftToRight},
      {"small icon", LVS_SMALLICON, false, QListView::ListMode, QListView::LeftToRight},
      {"list", LVS_LIST, false, QListView::ListMode, QListView::TopToBottom},
  };
  // A single view serves every case, so items, selection and checks must survive each switch of
  // type.
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
  Fill(f.view);
  // Once checkboxes are on, state image 1 means unchecked and 2 means checked; row 1 is set to
  // checked, and the others stay at 1.
  Send(f.view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  SetState(f.view, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetState(f.view, 1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  // The subclass is installed after the setup, so gOwn holds only the messages of the style
  // writes.
  gViewProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(f.view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OwnRecorder)));
  QWidget* control = qnvuser::ClientOf(f.view);
  auto* report = control->findChild<QTreeView*>();
  auto* list = control->findChild<QListView*>();
  ASSERT_NE(report, nullptr);
  ASSERT_NE(list, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gOwn.clear();
    Reset();
    auto style = static_cast<DWORD>(GetWindowLongA(f.view, GWL_STYLE));
    DWORD next = (style & ~LVS_TYPEMASK) | c.type;
    SetWindowLongA(f.view, GWL_STYLE, static_cast<LONG>(next));
    // The first case writes the same report style the view already has, and no messages are
    // expected for it.
    if (next != style) {
      ASSERT_EQ(gOwn.size(), 2u);
      EXPECT_EQ(gOwn[0].message, WM_STYLECHANGING);
      EXPECT_EQ(gOwn[1].message, WM_STYLECHANGED);
      EXPECT_EQ(gOwn[1].wParam, static_cast<WPARAM>(GWL_STYLE));
      // The old style travels in pt.x, as packed by OwnRecorder.
      EXPECT_EQ(static_cast<DWORD>(gOwn[1].pt.x), style);
      EXPECT_EQ(static_cast<DWORD>(gOwn[1].lParam), next);
    }
    EXPECT_EQ(report->isVisible(), c.report);
    EXPECT_EQ(list->isVisible(), !c.report);
    if (!c.report) {
      EXPECT_EQ(list->viewMode(), c.mode);
      EXPECT_EQ(list->flow(), c.flow);
    }
    EXPECT_EQ(Send(f.view, LVM_GETITEMCOUNT), 4);
    EXPECT_EQ(TextOf(f.view, 3), "丁");
    EXPECT_EQ(StateOf(f.view, 2) & (LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(StateOf(f.view, 1) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(StateOf(f.view, 0) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
    QAbstractItemView* shown = c.report ? static_cast<QAbstractItemView*>(report) : list;
    // Either a selected row or a selected first cell counts as the selection.
    EXPECT_TRUE(shown->selectionModel()->isRowSelected(2, {}) ||
                shown->selectionModel()->isSelected(shown->model()->index(2, 0)));
    EXPECT_EQ(shown->model()->data(shown->model()->index(1, 0), Qt::CheckStateRole).toInt(),
              Qt::Checked);
    // Reset at the top of each case means any LVN_ITEMCHANGED found here came from this switch.
    EXPECT_TRUE(NoticesOf(LVN_ITEMCHANGED).empty()) << "a view switch changes no item";
    qnvuser::testing::Screenshot(std::string("listview-") + c.name);
  }
  // Showing and enabling change WS_VISIBLE and WS_DISABLED without these messages, as on
  // Windows; a write of the same style sends none either.
  gOwn.clear();
  ShowWindow(f.view, SW_HIDE);
  ShowWindow(f.view, SW_SHOW);
  EnableWindow(f.view, FALSE);
  EnableWindow(f.view, TRUE);
  // Writing back the style just read is a write of the same style, which must send no messages.
  SetWindowLongA(f.view, GWL_STYLE, GetWindowLongA(f.view, GWL_STYLE));
  EXPECT_TRUE(gOwn.empty());
  SetWindowLongPtrA(f.view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gViewProc));
}

// A window may amend the style it is given: WM_STYLECHANGING's styleNew is what is written.
LRESULT CALLBACK AmendingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_STYLECHANGING && wParam == static_cast<WPARAM>(GWL_STYLE)) {
    // Every GWL_STYLE change is amended with LVS_SINGLESEL before it is written.
    reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= LVS_SINGLESEL;
  }
  return CallWindowProcA(gViewProc, hwnd, message, wParam, lParam);
}

TEST(UserListView, StyleChangingMayAmendTheStyle) {
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
  gViewProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(f.view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AmendingProc)));
  auto style = static_cast<DWORD>(GetWindowLongA(f.view, GWL_STYLE));
  SetWindowLongA(f.view, GWL_STYLE, static_cast<LONG>((style & ~LVS_TYPEMASK) | LVS_LIST));
  // The stored style includes the amendment, and the Qt list then follows it with single
  // selection.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(f.view, GWL_STYLE)),
            (style & ~LVS_TYPEMASK) | LVS_LIST | LVS_SINGLESEL);
  auto* list = qnvuser::ClientOf(f.view)->findChild<QListView*>();
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  SetWindowLongPtrA(f.view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gViewProc));
}

// Every change a program makes is told once, with the states before and after; a change to
// what already is tells nothing.
TEST(UserListView, ItemChangedOncePerProgramChange) {
  struct Step {
    const char* name;
    int row;
    UINT state;
    UINT mask;
    std::vector<std::pair<int, std::pair<UINT, UINT>>> told; // row, (old, new)
  };
  // Once checkboxes are on, each item starts at kOff, so every expected state includes those bits.
  constexpr UINT kOff = INDEXTOSTATEIMAGEMASK(1);
  constexpr UINT kOn = INDEXTOSTATEIMAGEMASK(2);
  // Each step's told lists the expected notices in order, as a row with its state before and
  // after.
  std::vector<Step> const kSteps = {
      {"select", 1, LVIS_SELECTED, LVIS_SELECTED, {{1, {kOff, kOff | LVIS_SELECTED}}}},
      {"select again", 1, LVIS_SELECTED, LVIS_SELECTED, {}},
      {"focus",
       1,
       LVIS_FOCUSED,
       LVIS_FOCUSED,
       {{1, {kOff | LVIS_SELECTED, kOff | LVIS_SELECTED | LVIS_FOCUSED}}}},
      {"focus moves",
       3,
       LVIS_FOCUSED,
       LVIS_FOCUSED,
       {{1, {kOff | LVIS_SELECTED | LVIS_FOCUSED, kOff | LVIS_SELECTED}},
        {3, {kOff, kOff | LVIS_FOCUSED}}}},
      {"check", 0, kOn, LVIS_STATEIMAGEMASK, {{0, {kOff, kOn}}}},
      {"uncheck", 0, kOff, LVIS_STATEIMAGEMASK, {{0, {kOn, kOff}}}},
      {"deselect all", -1, 0, LVIS_SELECTED, {{1, {kOff, kOff}}}},
  };
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
  Fill(f.view);
  // A mask of 0 applies to every extended style, so checkboxes become the only one set.
  Send(f.view, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    Reset();
    // A row of -1 applies the change to every item.
    SetState(f.view, s.row, s.state, s.mask);
    std::vector<const Notice*> told = NoticesOf(LVN_ITEMCHANGED);
    ASSERT_EQ(told.size(), s.told.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      const auto& nm = told[i]->As<NMLISTVIEW>();
      EXPECT_EQ(told[i]->from, f.view);
      EXPECT_EQ(nm.hdr.idFrom, static_cast<UINT_PTR>(ViewFixture::kId));
      EXPECT_EQ(nm.iItem, s.told[i].first);
      EXPECT_EQ(nm.uChanged, static_cast<UINT>(LVIF_STATE));
      EXPECT_EQ(nm.lParam, 100 + s.told[i].first);
      if (std::string(s.name) != "deselect all") {
        EXPECT_EQ(nm.uOldState, s.told[i].second.first);
        EXPECT_EQ(nm.uNewState, s.told[i].second.second);
      }
    }
  }
  // At the end nothing is selected, and the focus is still on row 3, where "focus moves" put it.
  EXPECT_EQ(Send(f.view, LVM_GETSELECTEDCOUNT), 0);
  EXPECT_EQ(Send(f.view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 3);
}

// The user's click selects and focuses an item: one notice for it, then NM_CLICK; Space toggles
// the focused item's check: one more.
TEST(UserListView, UserClickAndSpaceTellOnce) {
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
  Fill(f.view);
  // Full-row selection makes the centre of row 2's bounds a point on the item.
  Send(f.view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
       LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  // The view needs the focus for the Space key below to reach it.
  SetFocus(f.view);
  Reset();
  POINT at = CentreOf(f.view, 2);
  Click(f.view, at);
  std::vector<const Notice*> changed = NoticesOf(LVN_ITEMCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]->As<NMLISTVIEW>().iItem, 2);
  EXPECT_EQ(changed[0]->As<NMLISTVIEW>().uNewState & (LVIS_SELECTED | LVIS_FOCUSED),
            static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
  std::vector<const Notice*> clicks = NoticesOf(NM_CLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0]->As<NMITEMACTIVATE>().iItem, 2);

  Reset();
  // Space acts on row 2, focused by the click, and moves its check from state image 1 to 2.
  Key(f.view, VK_SPACE);
  changed = NoticesOf(LVN_ITEMCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]->As<NMLISTVIEW>().iItem, 2);
  EXPECT_EQ(changed[0]->As<NMLISTVIEW>().uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(StateOf(f.view, 2) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));

  Reset();
  // The double click on row 1 selects it, and the selection leaves row 2.
  DoubleClick(f.view, CentreOf(f.view, 1));
  EXPECT_EQ(NoticesOf(NM_DBLCLK).size(), 1u);
  EXPECT_EQ(StateOf(f.view, 1) & LVIS_SELECTED, static_cast<UINT>(LVIS_SELECTED));
  EXPECT_EQ(StateOf(f.view, 2) & LVIS_SELECTED, 0u);
}

// LVM_HITTEST finds the item in each view; in a report view without full-row selection only the
// label column is the item.
TEST(UserListView, HitTestPerView) {
  struct Case {
    const char* name;
    DWORD type;
    DWORD ex;
    bool subItemHits;
  } const kCases[] = {
      {"report", LVS_REPORT, 0, false},
      {"report, full row", LVS_REPORT, LVS_EX_FULLROWSELECT, true},
      {"icon", LVS_ICON, 0, false},
      {"small icon", LVS_SMALLICON, 0, false},
      {"list", LVS_LIST, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ViewFixture f(WC_LISTVIEWA, c.type);
    Fill(f.view);
    Send(f.view, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, c.ex);
    for (int row = 0; row < 4; ++row) {
      LVHITTESTINFO hit{};
      hit.pt = CentreOf(f.view, row);
      EXPECT_EQ(Send(f.view, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), row);
      EXPECT_EQ(hit.iItem, row);
      EXPECT_NE(hit.flags & LVHT_ONITEM, 0u);
    }
    LVHITTESTINFO nowhere{};
    // This point is expected to lie on no item in any of the views.
    nowhere.pt = POINT{340, 240};
    EXPECT_EQ(Send(f.view, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&nowhere)), -1);
    EXPECT_EQ(nowhere.flags, static_cast<UINT>(LVHT_NOWHERE));
    if (c.type == LVS_REPORT) {
      LVHITTESTINFO sub{};
      POINT centre = CentreOf(f.view, 1);
      // The first column is 120 wide, so x = 160 falls in the 80-wide second column, which runs
      // from 120 to 200.
      sub.pt = POINT{160, centre.y}; // in the second column
      EXPECT_EQ(Send(f.view, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&sub)),
                c.subItemHits ? 1 : -1);
    }
  }
}

// Columns: a width of 0 hides one; header images, widths and texts read back as set.
TEST(UserListView, ColumnsHideAtWidthZeroAndKeepImages) {
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
  Fill(f.view);
  // A width of 0 at insertion hides the new column at once.
  AddColumn(f.view, 2, "隐藏", 0);
  auto* report = qnvuser::ClientOf(f.view)->findChild<QTreeView*>();
  EXPECT_FALSE(report->isColumnHidden(1));
  EXPECT_TRUE(report->isColumnHidden(2));
  EXPECT_EQ(Send(f.view, LVM_GETCOLUMNWIDTH, 1), 80);
  // Setting the width to 0 hides the column, and setting 90 shows it again.
  Send(f.view, LVM_SETCOLUMNWIDTH, 1, 0);
  EXPECT_TRUE(report->isColumnHidden(1));
  Send(f.view, LVM_SETCOLUMNWIDTH, 1, 90);
  EXPECT_FALSE(report->isColumnHidden(1));
  EXPECT_EQ(report->columnWidth(1), 90);

  LVCOLUMNA image{};
  image.mask = LVCF_IMAGE | LVCF_FMT;
  image.fmt = LVCFMT_IMAGE | LVCFMT_RIGHT;
  image.iImage = 3;
  // Only the image and format are written; the column's text and width must keep their values.
  EXPECT_TRUE(Send(f.view, LVM_SETCOLUMNA, 1, reinterpret_cast<LPARAM>(&image)));
  char text[32] = {};
  LVCOLUMNA out{};
  out.mask = LVCF_IMAGE | LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
  out.pszText = text;
  out.cchTextMax = sizeof text;
  EXPECT_TRUE(Send(f.view, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&out)));
  EXPECT_EQ(out.iImage, 3);
  EXPECT_EQ(out.fmt, LVCFMT_IMAGE | LVCFMT_RIGHT);
  EXPECT_STREQ(text, "大小");
  EXPECT_EQ(out.cx, 90);
  // There is no column 7, so the read fails.
  EXPECT_FALSE(Send(f.view, LVM_GETCOLUMNA, 7, reinterpret_cast<LPARAM>(&out)));
  EXPECT_EQ(TextOf(f.view, 2, 1), "20");
  EXPECT_EQ(report->model()->data(report->model()->index(2, 1)).toString(), QString("20"));

  // Image lists are kept (the previous one returned), and each item's image.
  auto* one = reinterpret_cast<HIMAGELIST>(0x1000);
  auto* two = reinterpret_cast<HIMAGELIST>(0x2000);
  // Each LVM_SETIMAGELIST returns the list it replaces: 0 the first time, then `one`.
  EXPECT_EQ(Send(f.view, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(one)), 0);
  EXPECT_EQ(Send(f.view, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(two)),
            reinterpret_cast<LRESULT>(one));
  EXPECT_EQ(Send(f.view, LVM_GETIMAGELIST, LVSIL_SMALL), reinterpret_cast<LRESULT>(two));
  EXPECT_EQ(Send(f.view, LVM_GETIMAGELIST, LVSIL_NORMAL), 0);
  LVITEMA item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 1;
  item.iImage = 5;
  EXPECT_TRUE(Send(f.view, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  item.iImage = 0;
  EXPECT_TRUE(Send(f.view, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(item.iImage, 5);
  // The call returns the extended style set before, which is 0.
  EXPECT_EQ(Send(f.view, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES), 0);
  EXPECT_EQ(Send(f.view, LVM_GETEXTENDEDLISTVIEWSTYLE), LVS_EX_GRIDLINES);
  qnvuser::testing::Screenshot("listview-gridlines");
}

TEST(UserListView, SortItemsKeepsEveryItemAndIsStable) {
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
  AddColumn(f.view, 0, "名称", 120);
  constexpr int kItems = 5000;
  // Redraw is off during the 5000 inserts and turned back on after them.
  Send(f.view, WM_SETREDRAW, FALSE);
  for (int i = 0; i < kItems; ++i) {
    AddItem(f.view, std::to_string(i).c_str(), i);
  }
  Send(f.view, WM_SETREDRAW, TRUE);
  // The fixed seed gives a repeatable run. The generator's address goes to RandomAnswer as the
  // sort's lParamSort, and the sort must keep every item whatever the answers are.
  std::mt19937 random(33);
  EXPECT_TRUE(Send(f.view, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&random),
                   reinterpret_cast<LPARAM>(RandomAnswer)));
  std::vector<LPARAM> seen;
  for (int row = 0; row < kItems; ++row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM | LVIF_TEXT;
    char text[16] = {};
    item.pszText = text;
    item.cchTextMax = sizeof text;
    item.iItem = row;
    ASSERT_TRUE(Send(f.view, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // The text was made from the same number as the lParam, so a mismatch means a text was
    // separated from its item.
    EXPECT_EQ(std::to_string(item.lParam), text) << "texts stay with their items";
    seen.push_back(item.lParam);
  }
  // Once sorted, the lParams must be exactly 0 to 4999, with none lost or repeated.
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(seen[static_cast<std::size_t>(i)], i) << "every item kept once";
  }

  // Reverse order within tens, then sort by tens: each ten keeps its reversed order.
  Send(f.view, LVM_DELETEALLITEMS);
  // The items are inserted from 29 down to 0, so row r holds 29 - r.
  for (int i = 29; i >= 0; --i) {
    AddItem(f.view, std::to_string(i).c_str(), i);
  }
  SetState(f.view, 0, LVIS_SELECTED, LVIS_SELECTED); // the item of 29
  // ByTens orders the items by tens, and a stable sort keeps each ten's reversed order. Thus 9 to
  // 0 come first, and 29, selected at row 0, lands at row 20.
  EXPECT_TRUE(Send(f.view, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(ByTens)));
  std::vector<std::string> order;
  for (int row = 0; row < 30; ++row) {
    order.push_back(TextOf(f.view, row));
  }
  EXPECT_EQ(order[0], "9");
  EXPECT_EQ(order[9], "0");
  EXPECT_EQ(order[10], "19");
  EXPECT_EQ(order[29], "20");
  EXPECT_EQ(Send(f.view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 20)
      << "the selection stays with its item";
  // With no compare function, the sort fails.
  EXPECT_FALSE(Send(f.view, LVM_SORTITEMS, 0, 0));
}

// A right click selects the item under it alone, then NM_RCLICK, then the context menu.
TEST(UserListView, RightClickSelectsThenTells) {
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
  Fill(f.view);
  Send(f.view, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  // Row 0 is selected before the click, so the right click must take that selection away.
  SetState(f.view, 0, LVIS_SELECTED, LVIS_SELECTED);
  Reset();
  Click(f.view, CentreOf(f.view, 3), Qt::RightButton);
  EXPECT_EQ(StateOf(f.view, 0) & LVIS_SELECTED, 0u);
  EXPECT_EQ(StateOf(f.view, 3) & LVIS_SELECTED, static_cast<UINT>(LVIS_SELECTED));
  std::vector<const Notice*> clicks = NoticesOf(NM_RCLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0]->As<NMITEMACTIVATE>().iItem, 3);
  // Row 0 losing the selection and row 3 gaining it make two notices.
  EXPECT_EQ(NoticesOf(LVN_ITEMCHANGED).size(), 2u) << "one deselected, one selected";
  // gOther holds the parent's messages other than notifications, and it must get the one
  // WM_CONTEXTMENU.
  ASSERT_EQ(gOther.size(), 1u);
  EXPECT_EQ(gOther[0].message, static_cast<UINT>(WM_CONTEXTMENU));
  // NM_RCLICK must be the last notice, after both selection changes.
  EXPECT_EQ(gNotices.back().code, NM_RCLICK) << "the selection is told before the click";
}

// Where a press on the selected item ends decides: on it, a click; past the drag rectangle, a
// drag, which leaves the selection as it was. A right click on no item clears the selection.
TEST(UserListView, DragReleaseKeepsAndEmptyRightClickClearsTheSelection) {
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL);
  Fill(f.view);
  POINT onItem = CentreOf(f.view, 1);
  // 60 pixels below row 3's centre there is no item.
  POINT below{onItem.x, CentreOf(f.view, 3).y + 60}; // no item there
  struct Case {
    const char* name;
    POINT release;
    std::vector<int> selected;
  } const kCases[] = {
      {"released where pressed", onItem, {1}},
      {"dragged off the items", below, {1}},
  };
  auto selectedRows = [&] {
    std::vector<int> rows;
    for (int i = 0; i < 4; ++i) {
      if ((StateOf(f.view, i) & LVIS_SELECTED) != 0) {
        rows.push_back(i);
      }
    }
    return rows;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Row 1 is selected again before each case, so each case starts from the same selection.
    SetState(f.view, 1, LVIS_SELECTED, LVIS_SELECTED);
    qnvuser::testing::Hand hand;
    hand.Press(f.view, onItem);
    hand.Move(f.view, c.release);
    hand.Release(f.view, c.release);
    EXPECT_EQ(selectedRows(), c.selected);
  }
  // The right click goes to the same empty point used for the drag.
  Click(f.view, below, Qt::RightButton);
  EXPECT_EQ(selectedRows(), std::vector<int>{});
}

// Label edits: a parent's TRUE to BEGINLABELEDIT refuses; Enter and focus loss end with the
// text, taken when ENDLABELEDIT answers TRUE; Escape ends with none.
TEST(UserListView, LabelEdits) {
  struct Case {
    const char* name;
    bool refuse;
    bool take;
    int end; // 0 Enter, 1 Escape, 2 focus loss
    const char* text;
    bool endedWithText;
  } const kCases[] = {
      {"refused", true, true, 0, "甲", false},
      {"enter, taken", false, true, 0, "甲新", true},
      {"enter, not taken", false, false, 0, "甲", true},
      {"escape", false, true, 1, "甲", false},
      {"focus loss", false, true, 2, "甲新", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ViewFixture f(WC_LISTVIEWA, LVS_REPORT | LVS_EDITLABELS);
    Fill(f.view);
    // The answers capture the case by reference, which stays valid while this loop pass runs.
    gAnswers[LVN_BEGINLABELEDITA] = [&](NMHDR*) { return c.refuse ? TRUE : FALSE; };
    gAnswers[LVN_ENDLABELEDITA] = [&](NMHDR*) { return c.take ? TRUE : FALSE; };
    // The call returns the editor for row 0, or null when the parent's answer refuses the edit.
    auto edit = reinterpret_cast<HWND>(Send(f.view, LVM_EDITLABELA, 0));
    std::vector<const Notice*> begun = NoticesOf(LVN_BEGINLABELEDITA);
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_EQ(begun[0]->As<NMLVDISPINFOA>().item.iItem, 0);
    if (c.refuse) {
      EXPECT_EQ(edit, nullptr);
      EXPECT_TRUE(NoticesOf(LVN_ENDLABELEDITA).empty());
      continue;
    }
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(Send(f.view, LVM_GETEDITCONTROL), reinterpret_cast<LRESULT>(edit));
    char buffer[32] = {};
    GetWindowTextA(edit, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "甲");
    // The first call deselects. The second puts the caret at byte 3, after 甲's three bytes, so the
    // typed character appends and makes "甲新".
    SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    SendMessageA(edit, EM_SETSEL, 3, 3);
    Type(edit, "新");
    if (c.end == 0) {
      Key(edit, VK_RETURN);
    } else if (c.end == 1) {
      Key(edit, VK_ESCAPE);
    } else {
      SetFocus(f.top);
    }
    std::vector<const Notice*> ended = NoticesOf(LVN_ENDLABELEDITA);
    ASSERT_EQ(ended.size(), 1u);
    // A null pszText in the end notice means the edit ended with no text, which is what Escape
    // gives.
    EXPECT_EQ(ended[0]->As<NMLVDISPINFOA>().item.pszText != nullptr, c.endedWithText);
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(Send(f.view, LVM_GETEDITCONTROL), 0);
    // With "enter, not taken" the parent answers FALSE, so the label stays 甲 even though the
    // editor held more.
    EXPECT_EQ(TextOf(f.view, 0), c.text);
  }
}

// A box shown by the end-of-edit handler takes the focus from the editor: still one end. Enter
// in an editor inside a dialog is the editor's, not the dialog's default button.
TEST(UserListView, LabelEditEndsOnceAndKeepsEnterInADialog) {
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog ? "in a dialog" : "in a window");
    // The third argument builds the fixture's top window as a dialog.
    ViewFixture f(WC_LISTVIEWA, LVS_REPORT | LVS_EDITLABELS, dialog);
    Fill(f.view);
    // The default button would get IDOK if Enter in the editor reached the dialog.
    HWND ok = CreateWindowExA(0, "BUTTON", "确定", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 10,
                              280, 80, 24, f.top, reinterpret_cast<HMENU>(IDOK), nullptr, nullptr);
    ASSERT_NE(ok, nullptr);
    qnvuser::testing::UiScript script;
    // The box shown inside the end handler takes the focus from the editor, and that must not end
    // the edit a second time.
    gAnswers[LVN_ENDLABELEDITA] = [&](NMHDR*) {
      MessageBoxA(f.top, "名称已存在", "提示", MB_OK);
      return TRUE;
    };
    // The script answers the expected box with IDOK, so the handler returns.
    script.ExpectBox("名称已存在", "提示", IDOK);
    SetFocus(f.view);
    auto edit = reinterpret_cast<HWND>(Send(f.view, LVM_EDITLABELA, 1));
    ASSERT_NE(edit, nullptr);
    // Selecting all the text means the typed 戊 replaces row 1's 乙.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    Type(edit, "戊");
    Reset();
    Key(edit, VK_RETURN);
    EXPECT_EQ(NoticesOf(LVN_ENDLABELEDITA).size(), 1u);
    EXPECT_EQ(TextOf(f.view, 1), "戊");
    // gOther would hold a WM_COMMAND for IDOK if Enter had pressed the default button.
    for (const MSG& m : gOther) {
      EXPECT_FALSE(m.message == WM_COMMAND && LOWORD(m.wParam) == IDOK)
          << "Enter pressed the default button";
    }
  }
}

TEST(UserListView, ItemsInsertDeleteAndFind) {
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
  Fill(f.view);
  Reset();
  // Inserting at 0 returns 0 and moves 甲 to row 1.
  EXPECT_EQ(AddItem(f.view, "前", 7, 0), 0);
  EXPECT_EQ(TextOf(f.view, 1), "甲");
  EXPECT_EQ(NoticesOf(LVN_INSERTITEM).size(), 1u);
  LVFINDINFOA find{};
  find.flags = LVFI_PARAM;
  find.lParam = 102;
  // lParam 102 belonged to 丙, which was at row 2 and is now at row 3.
  EXPECT_EQ(Send(f.view, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
            3);
  find.flags = LVFI_STRING;
  find.psz = "丁";
  // 丁 moved from row 3 to row 4.
  EXPECT_EQ(Send(f.view, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
            4);
  Reset();
  EXPECT_TRUE(Send(f.view, LVM_DELETEITEM, 0));
  // Row 9 does not exist, so the call fails and adds no notice.
  EXPECT_FALSE(Send(f.view, LVM_DELETEITEM, 9));
  ASSERT_EQ(NoticesOf(LVN_DELETEITEM).size(), 1u);
  EXPECT_EQ(NoticesOf(LVN_DELETEITEM)[0]->As<NMLISTVIEW>().lParam, 7);
  Reset();
  Send(f.view, LVM_DELETEALLITEMS);
  EXPECT_EQ(NoticesOf(LVN_DELETEALLITEMS).size(), 1u);
  // After the single LVN_DELETEALLITEMS, each of the four remaining items is still told with its
  // own LVN_DELETEITEM.
  EXPECT_EQ(NoticesOf(LVN_DELETEITEM).size(), 4u);
  EXPECT_EQ(Send(f.view, LVM_GETITEMCOUNT), 0);
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = 0;
  EXPECT_FALSE(Send(f.view, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kCyan = qRgb(0, 255, 255);
constexpr QRgb kOrange = qRgb(255, 128, 0);

void SetImage(HWND view, int row, int image) {
  LVITEMA item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = image;
  Send(view, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

TEST(UserListView, ViewsPaintTheirListsImagesLookedUpAtEachPaint) {
  // The count of live GDI objects taken here must come back to the same value at the end, once the
  // view and both lists are gone.
  std::size_t before = qnvuser::LiveGdiObjects();
  struct Case {
    const char* name;
    DWORD type;
    QRgb shown;  // item 0's image 1 of the list this view shows
    QRgb hidden; // the same image of the other list
    int side;
  } const kCases[] = {
      {"icon", LVS_ICON, kGreen, kYellow, 32},
      {"small icon", LVS_SMALLICON, kYellow, kGreen, 16},
      {"list", LVS_LIST, kYellow, kGreen, 16},
      {"report", LVS_REPORT, kYellow, kGreen, 16},
  };
  // The normal list holds red at 0 and green at 1; the small list holds blue at 0 and yellow at 1.
  // Item 0 uses image 1, so it shows green in the icon view and yellow in the others.
  HIMAGELIST normal = SolidList(32, {kRed, kGreen});
  HIMAGELIST small = SolidList(16, {kBlue, kYellow});
  {
    ViewFixture f(WC_LISTVIEWA, LVS_REPORT);
    Fill(f.view);
    Send(f.view, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(normal));
    Send(f.view, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
    SetImage(f.view, 0, 1);
    for (int row = 1; row < 4; ++row) {
      SetImage(f.view, row, 7); // outside the lists: no image
    }
    QWidget* control = qnvuser::ClientOf(f.view);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      SetWindowLongA(f.view, GWL_STYLE,
                     (GetWindowLongA(f.view, GWL_STYLE) & ~LVS_TYPEMASK) | c.type);
      qnvuser::testing::Screenshot(std::string("listview-images-") + c.name);
      // Exactly side × side pixels means item 0's image is the only picture painted, and that it
      // is painted in full.
      EXPECT_EQ(PixelsOf(control, c.shown), c.side * c.side);
      EXPECT_EQ(PixelsOf(control, c.hidden), 0);
    }
    // The last view, the report, has rows of the small images, not of the icon view's.
    auto* report = control->findChild<QTreeView*>();
    // Row 1 starting above 32 shows that the report rows are sized by the 16-pixel small images.
    EXPECT_LT(report->visualRect(report->model()->index(1, 0)).top(), 32);
    // Column images are the small list's.
    LVCOLUMNA column{};
    column.mask = LVCF_IMAGE | LVCF_FMT;
    column.fmt = LVCFMT_IMAGE;
    column.iImage = 0;
    Send(f.view, LVM_SETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
    // Column image 0 is the small list's blue.
    EXPECT_EQ(PixelsOf(report->header(), kBlue), 16 * 16);

    // A replace shows at once: the view paints again, with the new picture.
    QCoreApplication::processEvents(); // the paints already asked for are done
    PaintCounter counter(report->viewport());
    // Image 1 of the small list goes from yellow to orange, and item 0 must show it without being
    // touched.
    Replace(small, 1, kOrange);
    EXPECT_TRUE(PumpUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(PixelsOf(control, kOrange), 16 * 16);
    EXPECT_EQ(PixelsOf(control, kYellow), 0);
    // A destroyed list leaves the items and the header without pictures.
    EXPECT_TRUE(ImageList_Destroy(small));
    EXPECT_EQ(PixelsOf(control, kOrange), 0);
    EXPECT_EQ(PixelsOf(report->header(), kBlue), 0);
    // The normal list is taken from the view before it is destroyed, so the test still holds it
    // and destroys it itself below.
    Send(f.view, LVM_SETIMAGELIST, LVSIL_NORMAL, 0);
  }
  EXPECT_TRUE(ImageList_Destroy(normal));
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

TEST(UserListView, StateImagesShowUnlessCheckBoxesStandForThem) {
  HIMAGELIST small = SolidList(16, {kBlue});
  HIMAGELIST state = SolidList(16, {kRed, kCyan});
  // With LVS_SHAREIMAGELISTS the view leaves both lists to the test, which destroys them after the
  // view.
  ViewFixture f(WC_LISTVIEWA, LVS_REPORT | LVS_SHAREIMAGELISTS);
  Fill(f.view);
  Send(f.view, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  Send(f.view, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(state));
  for (int row = 0; row < 4; ++row) {
    // Row 0 shows image 0, blue; the other rows ask for image 5, which is outside the list, and so
    // show none.
    SetImage(f.view, row, row == 0 ? 0 : 5);
  }
  SetState(f.view, 0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  QWidget* control = qnvuser::ClientOf(f.view);
  qnvuser::testing::Screenshot("listview-state-images");
  EXPECT_EQ(PixelsOf(control, kCyan), 16 * 16) << "state image 2 is the list's second";
  EXPECT_EQ(PixelsOf(control, kBlue), 16 * 16) << "beside the item's own";
  EXPECT_EQ(PixelsOf(control, kRed), 0);
  // With checkboxes, the check stands in for the state images, so neither state colour shows while
  // the item's blue remains.
  Send(f.view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  EXPECT_EQ(PixelsOf(control, kCyan), 0);
  EXPECT_EQ(PixelsOf(control, kRed), 0);
  EXPECT_EQ(PixelsOf(control, kBlue), 16 * 16);
  // The view is destroyed before its shared lists.
  DestroyWindow(f.view);
  EXPECT_TRUE(ImageList_Destroy(small));
  EXPECT_TRUE(ImageList_Destroy(state));
}

TEST(UserListView, ImageListsGoWithTheViewUnlessShared) {
  struct Case {
    const char* name;
    DWORD share;
  } const kCases[] = {{"owned", 0}, {"shared", LVS_SHAREIMAGELISTS}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HIMAGELIST normal = SolidList(32, {kRed, kGreen});
    HIMAGELIST small = SolidList(16, {kBlue});
    {
      ViewFixture f(WC_LISTVIEWA, LVS_ICON | c.share);
      Send(f.view, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(normal));
      // One list in two places goes once.
      Send(f.view, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
      // The same small list fills two slots, and an owning view must still free it only once.
      Send(f.view, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(small));
    }
    // Clearing the error first makes GetLastError report only what ImageList_GetImageCount set.
    SetLastError(0);
    // An owning view destroyed its lists with it, so the handle is invalid: the count is 0, the
    // error is ERROR_INVALID_HANDLE, and the destroys below fail. A shared list is still alive
    // with its two images.
    EXPECT_EQ(ImageList_GetImageCount(normal), c.share != 0 ? 2 : 0);
    EXPECT_EQ(GetLastError(), c.share != 0 ? DWORD{0} : static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ImageList_Destroy(normal), c.share != 0 ? TRUE : FALSE);
    EXPECT_EQ(ImageList_Destroy(small), c.share != 0 ? TRUE : FALSE);
  }
}

} // namespace
