// The common controls against plain Qt in the same run: a report view filled with 10,000 rows of
// six columns under WM_SETREDRAW off against a QStandardItemModel in a QTreeView; LVM_SORTITEMS
// on a size column against QStandardItemModel::sort; four view switches of 10,000 items against
// QListView::setViewMode and a switch between a tree and a list view on one model; and a tree of
// 100 x 100 items by TVM_INSERTITEMA against a QStandardItemModel tree. Every view is shown, each
// step ends with the events it posted processed, as a program's loop would.
#include <QApplication>
#include <QListView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <commctrl.h>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

#include "qnvuser/User.h"
#include "testing/TestRoot.h"

namespace {

// The same row count sizes the list view, the Qt model and Sizes(), so every item's lParam (its
// row, 0 to 9,999) is a valid index into Sizes() when BySize compares two items.
constexpr int kRows = 10000;
constexpr int kColumns = 6;
// Used both for the number of branches and for the leaves under each one, so each tree holds 100
// branches plus 100 x 100 = 10,000 leaves.
constexpr int kBranches = 100;

// The frame is created on the first call and kept for the whole run. Every Win32 view is made as
// its child, so a benchmark destroys only its own view and never pays for creating the frame. With
// DefWindowProcA as its procedure, the frame itself handles no message.
HWND Frame() {
  static HWND frame = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "BenchFrame";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "BenchFrame", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                           480, nullptr, nullptr, nullptr, nullptr);
  }();
  return frame;
}

// The Qt counterpart of Frame(): built and shown once, never deleted. Each Qt view is made as its
// child, so the Qt side also works in a visible, already laid-out parent.
QWidget* QtFrame() {
  static auto* frame = [] {
    auto* w = new QWidget;
    w->resize(640, 480);
    w->show();
    return w;
  }();
  return frame;
}

// Every timed step on both sides ends with this one call, so the Win32 and the Qt views both pay
// for a single pass over their posted events.
void Settle() {
  QApplication::processEvents();
}

// For example, Cell(12, 3) gives "item 12.3".
std::string Cell(int row, int column) {
  return "item " + std::to_string(row) + "." + std::to_string(column);
}

// Sizes in no order, the same for both sides.
const std::vector<long long>& Sizes() {
  // The fixed seed gives the same 10,000 values in every run, each between 0 and 699,999,999. The
  // vector is built once, and both the list view and the Qt model read their size column from it.
  static const std::vector<long long> sizes = [] {
    std::mt19937_64 random(105);
    std::vector<long long> out(kRows);
    for (long long& size : out) {
      size = static_cast<long long>(random() % 700'000'000);
    }
    return out;
  }();
  return sizes;
}

// The view type comes from the caller; here it is always LVS_REPORT. The control id is 1 and the
// view fills the 640 x 480 frame. The six columns are 100 pixels wide.
HWND MakeListView(DWORD view) {
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | view, 0, 0, 640, 480,
                              Frame(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), nullptr,
                              nullptr);
  for (int column = 0; column < kColumns; ++column) {
    std::string title = "列 " + std::to_string(column);
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.cx = 100;
    // title lives in the loop body, so the text pointer stays valid for the whole
    // LVM_INSERTCOLUMNA send that reads it.
    c.pszText = title.data();
    SendMessageA(list, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&c));
  }
  return list;
}

void FillListView(HWND list) {
  // With redraw off, the 10,000 inserts and 50,000 text changes do not each repaint. Turning it
  // back on at the end leaves one paint for the following Settle().
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  for (int row = 0; row < kRows; ++row) {
    std::string text = Cell(row, 0);
    LVITEMA item{};
    // lParam holds the row's original number and stays with the item when it is sorted. BySize
    // uses it to find the item's size in Sizes(), whatever position the item has by then.
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = text.data();
    item.lParam = row;
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    for (int column = 1; column < kColumns; ++column) {
      // Column 1 shows the size as decimal text; the Qt side stores the same number as a numeric
      // value.
      std::string sub = column == 1 ? std::to_string(Sizes()[row]) : Cell(row, column);
      LVITEMA subItem{};
      subItem.iSubItem = column;
      subItem.pszText = sub.data();
      // The row index in wParam addresses the item just inserted, because nothing reorders the
      // rows during the fill.
      SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&subItem));
    }
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
}

QStandardItemModel* MakeModel() {
  // The model starts with no rows and kColumns columns. The caller owns it and deletes it after
  // the view, since setModel does not give the view ownership.
  auto* model = new QStandardItemModel(0, kColumns);
  for (int row = 0; row < kRows; ++row) {
    QList<QStandardItem*> items;
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QStandardItem;
      if (column == 1) {
        // Stored as a number rather than text, so QStandardItemModel::sort on column 1 orders the
        // rows numerically, as BySize does, and not by their digits.
        item->setData(Sizes()[row], Qt::DisplayRole);
      } else {
        item->setText(QString::fromStdString(Cell(row, column)));
      }
      items.push_back(item);
    }
    model->appendRow(items);
  }
  return model;
}

// Each iteration creates, fills, paints and destroys a whole view, so the timing covers the
// control's set-up and teardown as well as the inserts.
void ListViewReport10000x6(benchmark::State& state) {
  for (auto _ : state) {
    HWND list = MakeListView(LVS_REPORT);
    FillListView(list);
    Settle();
    DestroyWindow(list);
  }
}
BENCHMARK(ListViewReport10000x6)->Unit(benchmark::kMillisecond);

void QtTreeViewModel10000x6(benchmark::State& state) {
  for (auto _ : state) {
    // The model is built inside the loop, to match FillListView, which the Win32 side also runs
    // inside its loop.
    auto* view = new QTreeView(QtFrame());
    view->setGeometry(0, 0, 640, 480);
    view->show();
    QStandardItemModel* model = MakeModel();
    view->setModel(model);
    Settle();
    // The view is deleted first, so it never refers to a model that is already gone.
    delete view;
    delete model;
  }
}
BENCHMARK(QtTreeViewModel10000x6)->Unit(benchmark::kMillisecond);

// a and b are the items' lParams, that is, their original row numbers. For sizes 5 and 9 the
// result is -1 for an ascending sort and 1 when descending is nonzero.
int CALLBACK BySize(LPARAM a, LPARAM b, LPARAM descending) {
  long long left = Sizes()[static_cast<std::size_t>(a)];
  long long right = Sizes()[static_cast<std::size_t>(b)];
  int order = left < right ? -1 : left > right ? 1 : 0;
  return descending != 0 ? -order : order;
}

// Each pass sorts the other way, so no pass finds its rows in order.
void ListViewSortBySize(benchmark::State& state) {
  HWND list = MakeListView(LVS_REPORT);
  FillListView(list);
  Settle();
  LPARAM descending = 0;
  for (auto _ : state) {
    // LVM_SORTITEMS hands wParam to the compare function as its third argument, so descending is
    // how BySize learns the direction.
    SendMessageA(list, LVM_SORTITEMS, descending, reinterpret_cast<LPARAM>(&BySize));
    Settle();
    // Alternates between 0 and 1.
    descending = 1 - descending;
  }
  DestroyWindow(list);
}
BENCHMARK(ListViewSortBySize)->Unit(benchmark::kMillisecond);

void QtModelSortBySize(benchmark::State& state) {
  auto* view = new QTreeView(QtFrame());
  view->setGeometry(0, 0, 640, 480);
  view->show();
  QStandardItemModel* model = MakeModel();
  view->setModel(model);
  // The view, the model and the first paint are made before the loop, so only the sorts and the
  // events they post are timed.
  Settle();
  bool descending = false;
  for (auto _ : state) {
    model->sort(1, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    Settle();
    descending = !descending;
  }
  delete view;
  delete model;
}
BENCHMARK(QtModelSortBySize)->Unit(benchmark::kMillisecond);

void ListViewFourViewSwitches(benchmark::State& state) {
  HWND list = MakeListView(LVS_REPORT);
  FillListView(list);
  Settle();
  // base keeps every style bit except the view type, so each SetWindowLongA below changes nothing
  // but the view.
  DWORD base = static_cast<DWORD>(GetWindowLongA(list, GWL_STYLE)) & ~DWORD{LVS_TYPEMASK};
  for (auto _ : state) {
    // The last switch returns the view to report mode, the state the set-up left, so every pass
    // starts from the same view.
    for (DWORD view : {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT}) {
      SetWindowLongA(list, GWL_STYLE, static_cast<LONG>(base | view));
      Settle();
    }
  }
  DestroyWindow(list);
}
BENCHMARK(ListViewFourViewSwitches)->Unit(benchmark::kMillisecond);

void QtFourViewSwitches(benchmark::State& state) {
  auto* stack = new QStackedWidget(QtFrame());
  stack->setGeometry(0, 0, 640, 480);
  QStandardItemModel* model = MakeModel();
  // The four Win32 views are matched by a QTreeView for report and a QListView for the other
  // three. Both views share one model and one selection model, so switching between them keeps the
  // selection; setSelectionModel accepts it because the model is the same.
  auto* tree = new QTreeView;
  auto* list = new QListView;
  tree->setModel(model);
  list->setModel(model);
  list->setSelectionModel(tree->selectionModel());
  stack->addWidget(tree);
  stack->addWidget(list);
  stack->show();
  Settle();
  // Sets the list's mode, flow and wrapping, then brings the list to the front and settles. The
  // three calls in the loop, followed by the tree, follow the same order as the Win32 icon,
  // small-icon, list and report switches.
  auto listIn = [&](QListView::ViewMode mode, QListView::Flow flow, bool wrapping) {
    list->setViewMode(mode);
    list->setFlow(flow);
    list->setWrapping(wrapping);
    stack->setCurrentWidget(list);
    Settle();
  };
  for (auto _ : state) {
    listIn(QListView::IconMode, QListView::LeftToRight, true);
    listIn(QListView::ListMode, QListView::LeftToRight, true);
    listIn(QListView::ListMode, QListView::TopToBottom, true);
    stack->setCurrentWidget(tree);
    Settle();
  }
  // addWidget made the tree and the list children of the stack, so deleting the stack deletes
  // them. The model is deleted after them.
  delete stack;
  delete model;
}
BENCHMARK(QtFourViewSwitches)->Unit(benchmark::kMillisecond);

void TreeView100x100(benchmark::State& state) {
  for (auto _ : state) {
    // Control id 2. The tree is created and filled inside the loop, so each pass times the inserts
    // into an empty, visible control.
    HWND tree = CreateWindowExA(0, WC_TREEVIEWA, "",
                                WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES, 0, 0, 640,
                                480, Frame(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(2)),
                                nullptr, nullptr);
    for (int branch = 0; branch < kBranches; ++branch) {
      std::string text = "branch " + std::to_string(branch);
      TVINSERTSTRUCTA insert{};
      insert.hParent = TVI_ROOT;
      insert.hInsertAfter = TVI_LAST;
      insert.item.mask = TVIF_TEXT;
      insert.item.pszText = text.data();
      // The branch's returned handle becomes the parent of its leaves. The insert struct is
      // reused, and hInsertAfter stays TVI_LAST, so every item is appended and the tree keeps its
      // insertion order.
      auto parent = reinterpret_cast<HTREEITEM>(
          SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
      for (int leaf = 0; leaf < kBranches; ++leaf) {
        std::string leafText = "leaf " + std::to_string(leaf);
        insert.hParent = parent;
        // leafText is declared in the loop body, so the pointer stays valid for the whole send.
        insert.item.pszText = leafText.data();
        SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert));
      }
    }
    Settle();
    DestroyWindow(tree);
  }
}
BENCHMARK(TreeView100x100)->Unit(benchmark::kMillisecond);

void QtModelTree100x100(benchmark::State& state) {
  for (auto _ : state) {
    // The model is set and the view shown before any row is appended, so each append reaches a
    // live, visible view, as each TVM_INSERTITEMA does on the Win32 side.
    auto* view = new QTreeView(QtFrame());
    view->setGeometry(0, 0, 640, 480);
    auto* model = new QStandardItemModel;
    view->setModel(model);
    view->show();
    for (int branch = 0; branch < kBranches; ++branch) {
      auto* parent = new QStandardItem(QString("branch %1").arg(branch));
      model->appendRow(parent);
      for (int leaf = 0; leaf < kBranches; ++leaf) {
        parent->appendRow(new QStandardItem(QString("leaf %1").arg(leaf)));
      }
    }
    Settle();
    delete view;
    delete model;
  }
}
BENCHMARK(QtModelTree100x100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // The offscreen platform is chosen only when the caller has not already named one.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  qnvwin32::testing::TestRoot root;
  QApplication app(argc, argv);
  // The window layer loads with the first name of its own a program uses.
  benchmark::DoNotOptimize(qnvuser::IsGuiThread());
  // Called before any benchmark creates a list view or a tree view.
  InitCommonControls();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
