/*
 * Tests the window layer's tree-view control, checking both the item store a program queries with
 * TVM_ messages and the QTreeView that shows it. Each test builds a ViewFixture and fills it with
 * Add or Fill; most share Fill's seven-item tree. It then drives the tree by messages or by
 * simulated clicks and keys. The fixture's Reset, NoticesOf and gAnswers collect the WM_NOTIFY
 * codes the tree sends and answer them, so a test calls Reset just before the step whose notices
 * it counts. ViewOf reaches the Qt widget behind the handle to compare model rows, the current
 * index and expansion with the store.
 */
#include <QCoreApplication>
#include <QTreeView>
#include <algorithm>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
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
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Type;

LRESULT Send(HWND view, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageA(view, message, wParam, lParam);
}

// Returns the new handle, or null when the insert is refused, as with an unknown parent. The
// const_cast is needed because pszText is not const; the insert only reads the text.
HTREEITEM Add(HWND tree, HTREEITEM parent, const char* text, LPARAM lParam,
              HTREEITEM after = TVI_LAST) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<char*>(text);
  insert.item.lParam = lParam;
  return reinterpret_cast<HTREEITEM>(
      Send(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

// item stays null for codes that ignore it, such as TVGN_ROOT and TVGN_CARET.
HTREEITEM Next(HWND tree, UINT code, HTREEITEM item = nullptr) {
  return reinterpret_cast<HTREEITEM>(
      Send(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

std::string TextOf(HWND tree, HTREEITEM item) {
  char buffer[64] = {};
  TVITEMA get{};
  get.mask = TVIF_TEXT;
  get.hItem = item;
  get.pszText = buffer;
  get.cchTextMax = sizeof buffer;
  if (Send(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)) == 0) {
    return "<none>";
  }
  return buffer;
}

UINT StateOf(HWND tree, HTREEITEM item) {
  TVITEMA get{};
  get.mask = TVIF_STATE;
  get.hItem = item;
  // All state bits are asked for. A failed get leaves state at 0, so it reads as no state.
  get.stateMask = 0xFFFF;
  Send(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get));
  return get.state;
}

bool Select(HWND tree, HTREEITEM item) {
  return Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
}

// 光盘 > (音乐 > (一, 二, 三), 游戏), 文档
struct Nodes {
  HTREEITEM disc, music, one, two, three, games, docs;
};
// lParams run 1 to 7 in insertion order. docs gets 7, which SelectionIsToldOnce checks.
Nodes Fill(HWND tree) {
  Nodes n{};
  n.disc = Add(tree, TVI_ROOT, "光盘", 1);
  n.music = Add(tree, n.disc, "音乐", 2);
  n.one = Add(tree, n.music, "一", 3);
  n.two = Add(tree, n.music, "二", 4);
  n.three = Add(tree, n.music, "三", 5);
  n.games = Add(tree, n.disc, "游戏", 6);
  n.docs = Add(tree, TVI_ROOT, "文档", 7);
  return n;
}

QTreeView* ViewOf(HWND tree) {
  // Null when the client widget is not a QTreeView.
  return dynamic_cast<QTreeView*>(qnvuser::ClientOf(tree));
}

// A tree that is never shown is its store alone: no Qt model rows, whatever it holds. Shown
// with redraw on, the model is there; redraw off takes it away again.
TEST(UserTreeView, NeverShownTreeHasNoQtModel) {
  ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_LINESATROOT);
  ShowWindow(f.view, SW_HIDE);
  QTreeView* view = ViewOf(f.view);
  ASSERT_NE(view, nullptr);
  for (int folder = 0; folder < 100; ++folder) {
    HTREEITEM parent = Add(f.view, TVI_ROOT, ("夹" + std::to_string(folder)).c_str(), folder);
    for (int file = 0; file < 99; ++file) {
      Add(f.view, parent, std::to_string(file).c_str(), file);
    }
  }
  // 100 folders each holding 99 files gives 100 + 9900 = 10000 items.
  EXPECT_EQ(Send(f.view, TVM_GETCOUNT), 10000);
  EXPECT_EQ(view->model(), nullptr) << "no model while hidden";
  HTREEITEM first = Next(f.view, TVGN_ROOT);
  EXPECT_EQ(TextOf(f.view, Next(f.view, TVGN_CHILD, first)), "0");
  // Selects the second root item while the tree is hidden. After showing, the Qt current row must
  // be 1.
  EXPECT_TRUE(Select(f.view, Next(f.view, TVGN_NEXT, first)));

  ShowWindow(f.view, SW_SHOW);
  EXPECT_EQ(view->model()->rowCount(), 100);
  EXPECT_EQ(view->model()->rowCount(view->model()->index(1, 0)), 99);
  EXPECT_EQ(view->currentIndex().row(), 1) << "the selection shown as the store holds it";
  // Turning redraw off drops the model, and turning it back on rebuilds it with all 100 rows.
  Send(f.view, WM_SETREDRAW, FALSE);
  EXPECT_EQ(view->model(), nullptr);
  Send(f.view, WM_SETREDRAW, TRUE);
  EXPECT_EQ(view->model()->rowCount(), 100);
}

TEST(UserTreeView, Navigation) {
  ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_HASLINES);
  Nodes n = Fill(f.view);
  // Only disc is opened. music stays closed, so TVGN_NEXTVISIBLE skips music's children and goes
  // straight to games.
  Send(f.view, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(n.disc));
  struct Case {
    const char* name;
    UINT code;
    HTREEITEM from;
    HTREEITEM expected;
  } const kCases[] = {
      {"root", TVGN_ROOT, nullptr, n.disc},
      {"child of the root", TVGN_CHILD, TVI_ROOT, n.disc},
      {"child", TVGN_CHILD, n.music, n.one},
      {"next", TVGN_NEXT, n.one, n.two},
      {"no next", TVGN_NEXT, n.three, nullptr},
      {"previous", TVGN_PREVIOUS, n.three, n.two},
      {"no previous", TVGN_PREVIOUS, n.disc, nullptr},
      {"parent", TVGN_PARENT, n.two, n.music},
      {"a top item has none", TVGN_PARENT, n.disc, nullptr},
      {"next visible into an open item", TVGN_NEXTVISIBLE, n.disc, n.music},
      {"next visible past a closed one", TVGN_NEXTVISIBLE, n.music, n.games},
      {"next visible out", TVGN_NEXTVISIBLE, n.games, n.docs},
      {"previous visible", TVGN_PREVIOUSVISIBLE, n.docs, n.games},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Next(f.view, c.code, c.from), c.expected);
  }
  EXPECT_EQ(TextOf(f.view, n.games), "游戏");
  TVITEMA children{};
  children.mask = TVIF_CHILDREN | TVIF_PARAM;
  children.hItem = n.music;
  EXPECT_TRUE(Send(f.view, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&children)));
  // cChildren is a flag here: music holds three children but reports 1.
  EXPECT_EQ(children.cChildren, 1);
  EXPECT_EQ(children.lParam, 2);
  EXPECT_EQ(Add(f.view, reinterpret_cast<HTREEITEM>(0x7777), "x", 0), nullptr);
  // TVI_FIRST puts the item before one. Inserting after n.one then places "一半" between one and
  // two.
  HTREEITEM first = Add(f.view, n.music, "零", 9, TVI_FIRST);
  EXPECT_EQ(Next(f.view, TVGN_CHILD, n.music), first);
  HTREEITEM middle = Add(f.view, n.music, "一半", 9, n.one);
  EXPECT_EQ(Next(f.view, TVGN_NEXT, n.one), middle);
  EXPECT_EQ(Next(f.view, TVGN_NEXT, middle), n.two);
  qnvuser::testing::Screenshot("treeview");
}

// A deleted item's handle names nothing, never a later item: TVM_GETITEMA answers FALSE.
TEST(UserTreeView, HandlesAreNeverReused) {
  ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS);
  std::set<HTREEITEM> gone;
  // Each round adds and then deletes an item. gone gathers every handle so a reused one is caught.
  for (int round = 0; round < 200; ++round) {
    HTREEITEM item = Add(f.view, TVI_ROOT, "临时", round);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(gone.count(item), 0u) << "a handle came back";
    EXPECT_TRUE(Send(f.view, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
    gone.insert(item);
  }
  HTREEITEM later = Add(f.view, TVI_ROOT, "后来", 1);
  EXPECT_EQ(gone.count(later), 0u);
  for (HTREEITEM item : gone) {
    TVITEMA get{};
    get.mask = TVIF_PARAM;
    get.hItem = item;
    // Every dead handle must fail get, delete and select alike.
    ASSERT_FALSE(Send(f.view, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
    EXPECT_FALSE(Send(f.view, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
    EXPECT_FALSE(Select(f.view, item));
  }
  EXPECT_EQ(Send(f.view, TVM_GETCOUNT), 1);
}

// Deleting the selected item moves the selection to the next sibling, else the previous one,
// else the parent, and tells it once.
TEST(UserTreeView, DeletingTheSelectionMovesIt) {
  struct Case {
    const char* name;
    // Member pointers let each case name its items before its own fresh Fill produces the handles.
    HTREEITEM Nodes::*selected;
    HTREEITEM Nodes::*deleted;
    HTREEITEM Nodes::*expected; // nullptr: no item
  } const kCases[] = {
      {"next sibling", &Nodes::one, &Nodes::one, &Nodes::two},
      {"previous sibling", &Nodes::three, &Nodes::three, &Nodes::two},
      {"the parent", &Nodes::games, &Nodes::games, &Nodes::music},
      {"a deleted parent's next sibling", &Nodes::two, &Nodes::music, &Nodes::games},
      {"an unselected item moves nothing", &Nodes::one, &Nodes::games, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS);
    Nodes n = Fill(f.view);
    // The "the parent" case needs games without siblings. Deleting music first makes games disc's
    // only child, so deleting games moves the selection to disc. Nodes::music only marks this
    // branch.
    if (c.expected == &Nodes::music) {
      Send(f.view, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(n.music)); // games alone
      Select(f.view, n.games);
      // Reset after the setup so that only the deletion's notices are counted.
      Reset();
      Send(f.view, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(n.games));
      std::vector<const Notice*> changed = NoticesOf(TVN_SELCHANGEDA);
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_EQ(changed[0]->As<NMTREEVIEWA>().itemNew.hItem, n.disc);
      EXPECT_EQ(Next(f.view, TVGN_CARET), n.disc);
      continue;
    }
    Select(f.view, n.*c.selected);
    Reset();
    EXPECT_TRUE(Send(f.view, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(n.*c.deleted)));
    std::vector<const Notice*> changed = NoticesOf(TVN_SELCHANGEDA);
    if (c.expected == nullptr) {
      EXPECT_TRUE(changed.empty());
      EXPECT_EQ(Next(f.view, TVGN_CARET), n.*c.selected);
      continue;
    }
    ASSERT_EQ(changed.size(), 1u);
    const auto& nm = changed[0]->As<NMTREEVIEWA>();
    // A move caused by deletion is reported as neither mouse nor keyboard.
    EXPECT_EQ(nm.action, static_cast<UINT>(TVC_UNKNOWN));
    EXPECT_EQ(nm.itemOld.hItem, n.*c.selected);
    EXPECT_EQ(nm.itemNew.hItem, n.*c.expected);
    EXPECT_EQ(Next(f.view, TVGN_CARET), n.*c.expected);
    EXPECT_NE(StateOf(f.view, n.*c.expected) & TVIS_SELECTED, 0u);
    EXPECT_FALSE(NoticesOf(TVN_DELETEITEMA).empty());
    EXPECT_EQ(ViewOf(f.view)->currentIndex().data().toString().toStdString(),
              TextOf(f.view, n.*c.expected));
  }
}

// The program's selection is told once (none when nothing changes), the user's with its
// action; TVN_SELCHANGING may refuse. A right click leaves the selection.
TEST(UserTreeView, SelectionIsToldOnce) {
  ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_LINESATROOT);
  Nodes n = Fill(f.view);
  EXPECT_TRUE(Select(f.view, n.docs));
  // Selecting docs again changes nothing, so both notices stay at one.
  EXPECT_TRUE(Select(f.view, n.docs));
  ASSERT_EQ(NoticesOf(TVN_SELCHANGEDA).size(), 1u);
  EXPECT_EQ(NoticesOf(TVN_SELCHANGINGA).size(), 1u);
  EXPECT_EQ(NoticesOf(TVN_SELCHANGEDA)[0]->As<NMTREEVIEWA>().itemNew.lParam, 7);

  Reset();
  // Answering TRUE to SELCHANGING refuses: Select fails, the caret stays on docs, and no
  // SELCHANGED follows.
  gAnswers[TVN_SELCHANGINGA] = [](NMHDR*) { return TRUE; };
  EXPECT_FALSE(Select(f.view, n.disc));
  EXPECT_EQ(Next(f.view, TVGN_CARET), n.docs);
  EXPECT_TRUE(NoticesOf(TVN_SELCHANGEDA).empty());
  gAnswers.clear();

  Reset();
  RECT r{};
  // TVM_GETITEMRECT reads the item handle from the first bytes of the RECT. wParam TRUE asks for
  // the label's rect, so left + 4 at mid-height hits the label.
  std::memcpy(&r, &n.disc, sizeof n.disc);
  ASSERT_TRUE(Send(f.view, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
  Click(f.view, POINT{r.left + 4, (r.top + r.bottom) / 2});
  std::vector<const Notice*> changed = NoticesOf(TVN_SELCHANGEDA);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]->As<NMTREEVIEWA>().action, static_cast<UINT>(TVC_BYMOUSE));
  EXPECT_EQ(changed[0]->As<NMTREEVIEWA>().itemNew.hItem, n.disc);
  EXPECT_EQ(NoticesOf(NM_CLICK).size(), 1u);

  Reset();
  // The caret is on disc and disc is closed, so Down moves to the next visible item, docs.
  Key(f.view, VK_DOWN);
  changed = NoticesOf(TVN_SELCHANGEDA);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]->As<NMTREEVIEWA>().action, static_cast<UINT>(TVC_BYKEYBOARD));
  EXPECT_EQ(Next(f.view, TVGN_CARET), n.docs);

  Reset();
  std::memcpy(&r, &n.disc, sizeof n.disc);
  ASSERT_TRUE(Send(f.view, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
  Click(f.view, POINT{r.left + 4, (r.top + r.bottom) / 2}, Qt::RightButton);
  EXPECT_EQ(Next(f.view, TVGN_CARET), n.docs) << "a right click leaves the selection";
  EXPECT_TRUE(NoticesOf(TVN_SELCHANGEDA).empty());
  EXPECT_EQ(NoticesOf(NM_RCLICK).size(), 1u);
  TVHITTESTINFO hit{};
  hit.pt = POINT{r.left + 4, (r.top + r.bottom) / 2};
  EXPECT_EQ(
      reinterpret_cast<HTREEITEM>(Send(f.view, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))),
      n.disc);
  EXPECT_EQ(hit.hItem, n.disc);
  EXPECT_NE(hit.flags & TVHT_ONITEMLABEL, 0u);
}

TEST(UserTreeView, DropHiliteAndExpansion) {
  ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_LINESATROOT);
  Nodes n = Fill(f.view);
  // There is only one drop target. Moving it to docs clears games, and a 0 clears it entirely.
  Send(f.view, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(n.games));
  EXPECT_NE(StateOf(f.view, n.games) & TVIS_DROPHILITED, 0u);
  EXPECT_EQ(Next(f.view, TVGN_DROPHILITE), n.games);
  Send(f.view, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(n.docs));
  EXPECT_EQ(StateOf(f.view, n.games) & TVIS_DROPHILITED, 0u);
  EXPECT_NE(StateOf(f.view, n.docs) & TVIS_DROPHILITED, 0u);
  EXPECT_EQ(Next(f.view, TVGN_CARET), nullptr) << "the drop target is no selection";
  Send(f.view, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
  EXPECT_EQ(Next(f.view, TVGN_DROPHILITE), nullptr);

  // The first expansion by TVM_EXPAND is told (and may be refused); later ones are not.
  Reset();
  // Refusing the first expansion returns FALSE and leaves disc closed. The next TVM_EXPAND is
  // notified again, so the count reaches two EXPANDING notices and one EXPANDED.
  gAnswers[TVN_ITEMEXPANDINGA] = [](NMHDR*) { return TRUE; };
  EXPECT_FALSE(Send(f.view, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(n.disc)));
  EXPECT_EQ(StateOf(f.view, n.disc) & TVIS_EXPANDED, 0u);
  gAnswers.clear();
  EXPECT_TRUE(Send(f.view, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(n.disc)));
  EXPECT_EQ(NoticesOf(TVN_ITEMEXPANDINGA).size(), 2u);
  EXPECT_EQ(NoticesOf(TVN_ITEMEXPANDEDA).size(), 1u);
  EXPECT_NE(StateOf(f.view, n.disc) & TVIS_EXPANDED, 0u);
  EXPECT_TRUE(ViewOf(f.view)->isExpanded(ViewOf(f.view)->model()->index(0, 0)));
  Reset();
  Send(f.view, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(n.disc));
  // The silent collapse and toggle end with disc open again.
  Send(f.view, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(n.disc));
  EXPECT_TRUE(gNotices.empty());
  EXPECT_NE(StateOf(f.view, n.disc) & TVIS_EXPANDED, 0u);

  // The user's expansion is told each time.
  Reset();
  QTreeView* view = ViewOf(f.view);
  // music is row 0 under disc, row 0. This asserts that the Qt model holds it before the key
  // press.
  QModelIndex music = view->model()->index(0, 0, view->model()->index(0, 0));
  ASSERT_TRUE(music.isValid());
  Select(f.view, n.music);
  Reset();
  Key(f.view, VK_RIGHT);
  EXPECT_EQ(NoticesOf(TVN_ITEMEXPANDEDA).size(), 1u);
  EXPECT_NE(StateOf(f.view, n.music) & TVIS_EXPANDED, 0u);
  qnvuser::testing::Screenshot("treeview-expanded");
}

TEST(UserTreeView, SortChildrenKeepsEveryItemAndIsStable) {
  ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS);
  HTREEITEM top = Add(f.view, TVI_ROOT, "根", 0);
  constexpr int kItems = 5000;
  // Redraw stays off while the 5000 items go in, so the model is dropped until they are all added.
  Send(f.view, WM_SETREDRAW, FALSE);
  for (int i = 0; i < kItems; ++i) {
    Add(f.view, top, std::to_string(i).c_str(), i);
  }
  Send(f.view, WM_SETREDRAW, TRUE);
  // The fixed seed makes the run repeat. The generator reaches RandomAnswer through the sort's
  // lParam.
  std::mt19937 random(33);
  TVSORTCB sort{top, RandomAnswer, reinterpret_cast<LPARAM>(&random)};
  EXPECT_TRUE(Send(f.view, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)));
  std::vector<LPARAM> seen;
  for (HTREEITEM item = Next(f.view, TVGN_CHILD, top); item != nullptr;
       item = Next(f.view, TVGN_NEXT, item)) {
    TVITEMA get{};
    get.mask = TVIF_PARAM;
    get.hItem = item;
    Send(f.view, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get));
    seen.push_back(get.lParam);
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kItems));
  // Sorting the lParams and matching them to 0 through 4999 shows no item was lost or duplicated.
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
  }

  // Deleting TVI_ROOT removes every item.
  Send(f.view, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  EXPECT_EQ(Send(f.view, TVM_GETCOUNT), 0);
  top = Add(f.view, TVI_ROOT, "根", 0);
  HTREEITEM inner = nullptr;
  // Items go in from 29 down to 0, so insertion order is descending. Item 15 gets children "b"
  // (21) and then "a" (1).
  for (int i = 29; i >= 0; --i) {
    HTREEITEM item = Add(f.view, top, std::to_string(i).c_str(), i);
    if (i == 15) {
      inner = item;
      Add(f.view, inner, "b", 21);
      Add(f.view, inner, "a", 1);
    }
  }
  TVSORTCB tens{top, ByTens, 0};
  // wParam TRUE sorts the children's children as well. The expected order is groups of ten
  // ascending, each keeping its descending insertion order: 9 to 0, then 19 to 10, then 29 to 20.
  // Keeping items that tie in their old order is what makes a sort stable.
  EXPECT_TRUE(Send(f.view, TVM_SORTCHILDRENCB, TRUE, reinterpret_cast<LPARAM>(&tens)));
  std::vector<std::string> order;
  for (HTREEITEM item = Next(f.view, TVGN_CHILD, top); item != nullptr;
       item = Next(f.view, TVGN_NEXT, item)) {
    order.push_back(TextOf(f.view, item));
  }
  ASSERT_EQ(order.size(), 30u);
  EXPECT_EQ(order[0], "9");
  EXPECT_EQ(order[9], "0");
  EXPECT_EQ(order[10], "19");
  EXPECT_EQ(order[29], "20");
  EXPECT_EQ(TextOf(f.view, Next(f.view, TVGN_CHILD, inner)), "a") << "sorted inside too";
}

// Label edits in the tree: TRUE to ENDLABELEDIT takes the text; a box in that handler is still
// one end.
TEST(UserTreeView, LabelEdits) {
  for (bool take : {true, false}) {
    SCOPED_TRACE(take ? "taken" : "refused");
    ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_EDITLABELS, true);
    Nodes n = Fill(f.view);
    qnvuser::testing::UiScript script;
    // Shows a box from inside the handler and then answers with take.
    gAnswers[TVN_ENDLABELEDITA] = [&](NMHDR* header) {
      auto* info = reinterpret_cast<NMTVDISPINFOA*>(header);
      EXPECT_STREQ(info->item.pszText, "新文档");
      MessageBoxA(f.top, "改名", "提示", MB_OK);
      return take ? TRUE : FALSE;
    };
    // The script answers that box with IDOK.
    script.ExpectBox("改名", "提示", IDOK);
    auto edit =
        reinterpret_cast<HWND>(Send(f.view, TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(n.docs)));
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(NoticesOf(TVN_BEGINLABELEDITA).size(), 1u);
    EXPECT_EQ(NoticesOf(TVN_BEGINLABELEDITA)[0]->As<NMTVDISPINFOA>().item.hItem, n.docs);
    // Puts the caret at the start, so typing "新" turns "文档" into "新文档".
    SendMessageA(edit, EM_SETSEL, 0, 0);
    Type(edit, "新");
    Key(edit, VK_RETURN);
    EXPECT_EQ(NoticesOf(TVN_ENDLABELEDITA).size(), 1u);
    EXPECT_EQ(TextOf(f.view, n.docs), take ? "新文档" : "文档");
    // The Return that ends the edit, and the box's OK, must not reach the parent as an IDOK
    // command.
    for (const MSG& m : gOther) {
      EXPECT_FALSE(m.message == WM_COMMAND && LOWORD(m.wParam) == IDOK);
    }
  }
}

// An item given cChildren 1 has a button before it has children; the parent fills it when the
// user opens it (TVN_ITEMEXPANDING), and the view shows what was put in.
TEST(UserTreeView, ItemsFilledWhenTheUserOpensThem) {
  ViewFixture f(WC_TREEVIEWA, TVS_HASBUTTONS | TVS_LINESATROOT);
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_CHILDREN;
  insert.item.pszText = const_cast<char*>("我的电脑");
  // cChildren 1 gives the item a button while it has no children.
  insert.item.cChildren = 1;
  auto computer = reinterpret_cast<HTREEITEM>(
      Send(f.view, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  QTreeView* view = ViewOf(f.view);
  QModelIndex top = view->model()->index(0, 0);
  EXPECT_TRUE(view->model()->hasChildren(top));
  gAnswers[TVN_ITEMEXPANDINGA] = [&](NMHDR* header) {
    const auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
    EXPECT_EQ(nm->itemNew.hItem, computer);
    EXPECT_EQ(nm->action, static_cast<UINT>(TVE_EXPAND));
    // Fills only when empty so a second expansion adds no duplicates. Returning FALSE lets the
    // expansion go ahead.
    if (Next(f.view, TVGN_CHILD, computer) == nullptr) {
      Add(f.view, computer, "C:", 1);
      Add(f.view, computer, "D:", 2);
    }
    return FALSE;
  };
  Select(f.view, computer);
  Key(f.view, VK_RIGHT);
  EXPECT_EQ(NoticesOf(TVN_ITEMEXPANDEDA).size(), 1u);
  EXPECT_NE(StateOf(f.view, computer) & TVIS_EXPANDED, 0u);
  EXPECT_TRUE(view->isExpanded(top));
  ASSERT_EQ(view->model()->rowCount(top), 2);
  EXPECT_EQ(view->model()->index(1, 0, top).data().toString(), QString("D:"));
  qnvuser::testing::Screenshot("treeview-filled");
}

HTREEITEM AddWithImages(HWND tree, const char* text, int image, int selected) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<char*>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selected;
  return reinterpret_cast<HTREEITEM>(
      Send(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

TEST(UserTreeView, ItemsPaintTheirImagesTheSelectedOneItsSelectedImage) {
  constexpr QRgb kRed = qRgb(255, 0, 0);
  constexpr QRgb kGreen = qRgb(0, 255, 0);
  constexpr QRgb kBlue = qRgb(0, 0, 255);
  constexpr QRgb kOrange = qRgb(255, 128, 0);
  // Taken before the list exists, so the final check covers the list, the fixture and everything
  // drawn.
  std::size_t before = qnvuser::LiveGdiObjects();
  // Three 16 x 16 solid images: red at index 0, green at 1 and blue at 2. Items use 0 normally and
  // 1 when selected; blue is only checked for after the destroy.
  HIMAGELIST list = SolidList(16, {kRed, kGreen, kBlue});
  {
    ViewFixture f(WC_TREEVIEWA, TVS_HASLINES);
    // The answer is the previous list, 0 for none.
    EXPECT_EQ(Send(f.view, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(list)), 0);
    HTREEITEM first = AddWithImages(f.view, "光盘", 0, 1);
    HTREEITEM second = AddWithImages(f.view, "映像", 0, 1);
    QWidget* tree = qnvuser::ClientOf(f.view);
    struct Case {
      const char* name;
      HTREEITEM select;
      int red;   // items showing their image
      int green; // the selected one's selected image
    } const kCases[] = {
        {"none selected", nullptr, 2, 0},
        {"first selected", first, 1, 1},
        {"second selected", second, 1, 1},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      if (c.select != nullptr) {
        Select(f.view, c.select);
      }
      qnvuser::testing::Screenshot(std::string("treeview-images-") + c.name);
      // Each image shown counts 16 * 16 = 256 pixels of its colour.
      EXPECT_EQ(PixelsOf(tree, kRed), c.red * 16 * 16);
      EXPECT_EQ(PixelsOf(tree, kGreen), c.green * 16 * 16);
    }
    // A replace shows at once; a destroyed list leaves the items without pictures.
    QCoreApplication::processEvents(); // the paints already asked for are done
    PaintCounter counter(static_cast<QTreeView*>(tree)->viewport());
    // Replacing image 0 turns the one unselected item orange and leaves no red.
    Replace(list, 0, kOrange);
    EXPECT_TRUE(PumpUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(PixelsOf(tree, kOrange), 16 * 16);
    EXPECT_EQ(PixelsOf(tree, kRed), 0);
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_EQ(PixelsOf(tree, kOrange), 0);
    EXPECT_EQ(PixelsOf(tree, kGreen), 0);
    EXPECT_EQ(PixelsOf(tree, kBlue), 0);
  }
  // The scope above has destroyed the fixture and the list is gone, so the GDI count must return
  // to its start.
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

} // namespace
