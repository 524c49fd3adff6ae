// The class library's lists and trees against their plain Qt counterparts in the same run: a
// report list view of 10,000 rows × 6 columns filled in BeginUpdate/EndUpdate and shown, against a
// QStandardItemModel of the same texts in a shown QTreeView; CustomSort on a size column and
// AlphaSort against QStandardItemModel::sort of the same rows; a tree of 100 × 100 nodes by
// AddChild against a QStandardItemModel tree in a QTreeView.
#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/TestRoot.h"

namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 6;
// With 100 branches of 100 children each, every tree holds 100 + 100 × 100 = 10,100 nodes.
constexpr int kBranches = 100;

// The texts of a row: a name, then sizes and paths, as the drives' list shows them.
struct Row {
  // Column 0 becomes an item's caption and columns 1 to 5 its sub-items; column 1 is the size
  // written as decimal text.
  std::string texts[kColumns];
  // FilledList points each item's Data at this field, so the rows must outlive every list, which
  // the static vector in Rows() ensures.
  int size;
};

const std::vector<Row>& Rows() {
  // Built once, on the first call; the fixed seed gives the same rows on every run and to both
  // sides.
  static const std::vector<Row> rows = [] {
    std::vector<Row> made(kRows);
    std::mt19937 random(10000);
    for (int i = 0; i < kRows; ++i) {
      Row& r = made[static_cast<std::size_t>(i)];
      // Sizes fall in 0..699,999, so the difference BySize returns cannot overflow an int.
      r.size = static_cast<int>(random() % 700000);
      // Names are drawn from 100,000 values for 10,000 rows, so some names repeat and AlphaSort
      // meets ties.
      r.texts[0] = "disc " + std::to_string(random() % 100000);
      r.texts[1] = std::to_string(r.size);
      for (int c = 2; c < kColumns; ++c) {
        // Row 42, column 3 gives D:\images\42\3.qni.
        r.texts[c] = "D:\\images\\" + std::to_string(i) + "\\" + std::to_string(c) + ".qni";
      }
    }
    return made;
  }();
  return rows;
}

// The form is already shown when the lists and trees are added, so their filling runs against a
// visible window.
std::unique_ptr<vcl::TForm> ShownForm() {
  auto form = std::make_unique<vcl::TForm>(nullptr);
  form->SetBounds(0, 0, 800, 600);
  form->Show();
  return form;
}

vcl::TListView* FilledList(vcl::TForm* form) {
  auto* list = new vcl::TListView(form);
  list->Parent = form;
  list->SetBounds(0, 0, 780, 580);
  list->ViewStyle = vcl::TViewStyle::vsReport;
  for (int c = 0; c < kColumns; ++c) {
    list->Columns->Add()->Caption = "column " + std::to_string(c);
  }
  list->Items->BeginUpdate();
  for (const Row& r : Rows()) {
    vcl::TListItem* item = list->Items->Add();
    item->Caption = r.texts[0];
    // Data takes a non-const pointer; BySize reads the size back through GetData and never writes
    // it.
    item->Data = const_cast<int*>(&r.size);
    for (int c = 1; c < kColumns; ++c) {
      item->SubItems->Add(r.texts[c]);
    }
  }
  list->Items->EndUpdate();
  return list;
}

std::unique_ptr<QStandardItemModel> FilledModel() {
  // The model starts with no rows and six columns; appendRow hands each row's items to the model.
  auto model = std::make_unique<QStandardItemModel>(0, kColumns);
  for (const Row& r : Rows()) {
    QList<QStandardItem*> items;
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QStandardItem(QString::fromStdString(r.texts[c]));
      if (c == 1) {
        // Only column 1 carries the size under Qt::UserRole, so sorting that column in that role
        // compares numbers rather than texts.
        item->setData(r.size, Qt::UserRole);
      }
      items.append(item);
    }
    model->appendRow(items);
  }
  return model;
}

void ListView10000x6Report(benchmark::State& state) {
  // The form is destroyed at the end of each iteration, so tearing down the list is timed along
  // with building and showing it.
  for (auto _ : state) {
    auto form = ShownForm();
    FilledList(form.get());
    QCoreApplication::processEvents();
  }
}

void QStandardItemModel10000x6TreeView(benchmark::State& state) {
  for (auto _ : state) {
    QTreeView view;
    // No root decoration and uniform row heights make the tree view behave as a flat list, as the
    // report view does.
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.resize(780, 580);
    // The model is declared after the view, so it is destroyed first at the end of each iteration;
    // both teardowns are timed.
    auto model = FilledModel();
    view.setModel(model.get());
    view.show();
    QCoreApplication::processEvents();
  }
}

// The size as the item's Data holds it, as the model's sort role holds it on the Qt side.
int CALLBACK BySize(LPARAM a, LPARAM b, LPARAM /*data*/) {
  auto size = [](LPARAM item) {
    // The comparer reads each LPARAM as a TListItem pointer.
    return *static_cast<const int*>(reinterpret_cast<vcl::TListItem*>(item)->GetData());
  };
  // Sizes 500 and 1,200 give -700, which puts the first item earlier, so the order is ascending.
  return size(a) - size(b);
}

// Each sort starts from the rows' first order.
void ListViewCustomSortBySize(benchmark::State& state) {
  // Building and filling the list happens before the loop and is not timed.
  auto form = ShownForm();
  vcl::TListView* list = FilledList(form.get());
  for (auto _ : state) {
    // The untimed AlphaSort puts the rows in name order, so each timed CustomSort starts from the
    // same arrangement rather than from the result of the previous sort.
    state.PauseTiming();
    list->AlphaSort();
    state.ResumeTiming();
    list->CustomSort(BySize, 0);
  }
}

void ListViewAlphaSort(benchmark::State& state) {
  auto form = ShownForm();
  vcl::TListView* list = FilledList(form.get());
  for (auto _ : state) {
    state.PauseTiming();
    // Mirrors the size sort: the rows are put back in size order off the clock before each timed
    // name sort.
    list->CustomSort(BySize, 0);
    state.ResumeTiming();
    list->AlphaSort();
  }
}

void QStandardItemModelSortBySize(benchmark::State& state) {
  auto model = FilledModel();
  // The sort role stays UserRole throughout, so the timed sort(1) compares the int sizes in
  // ascending order, as BySize does.
  model->setSortRole(Qt::UserRole);
  QTreeView view;
  view.setModel(model.get());
  view.show();
  for (auto _ : state) {
    state.PauseTiming();
    model->sort(0);
    state.ResumeTiming();
    model->sort(1);
  }
}

void QStandardItemModelSortByName(benchmark::State& state) {
  auto model = FilledModel();
  QTreeView view;
  view.setModel(model.get());
  view.show();
  for (auto _ : state) {
    state.PauseTiming();
    // The rows are sorted by size and the role is then set back to DisplayRole, so the timed
    // sort(0) compares the name texts, as AlphaSort does.
    model->setSortRole(Qt::UserRole);
    model->sort(1);
    model->setSortRole(Qt::DisplayRole);
    state.ResumeTiming();
    model->sort(0, Qt::AscendingOrder);
  }
}

void TreeView100x100AddChild(benchmark::State& state) {
  for (auto _ : state) {
    auto form = ShownForm();
    auto* tree = new vcl::TTreeView(form.get());
    tree->Parent = form.get();
    tree->SetBounds(0, 0, 300, 580);
    for (int i = 0; i < kBranches; ++i) {
      // A null parent makes each branch a top-level node; no BeginUpdate surrounds these
      // additions.
      vcl::TTreeNode* branch = tree->Items->AddChild(nullptr, "branch " + std::to_string(i));
      for (int j = 0; j < kBranches; ++j) {
        tree->Items->AddChild(branch, "disc " + std::to_string(j));
      }
    }
    QCoreApplication::processEvents();
  }
}

void QStandardItemModelTree100x100(benchmark::State& state) {
  for (auto _ : state) {
    QTreeView view;
    view.resize(300, 580);
    QStandardItemModel model;
    view.setModel(&model);
    // The view is shown before any rows exist, so every appendRow reaches a visible view.
    view.show();
    for (int i = 0; i < kBranches; ++i) {
      auto* branch = new QStandardItem("branch " + QString::number(i));
      model.appendRow(branch);
      for (int j = 0; j < kBranches; ++j) {
        branch->appendRow(new QStandardItem("disc " + QString::number(j)));
      }
    }
    QCoreApplication::processEvents();
  }
}

} // namespace

// Each class-library figure is registered just before its Qt counterpart.
BENCHMARK(ListView10000x6Report)->Unit(benchmark::kMillisecond);
BENCHMARK(QStandardItemModel10000x6TreeView)->Unit(benchmark::kMillisecond);
BENCHMARK(ListViewCustomSortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(QStandardItemModelSortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(ListViewAlphaSort)->Unit(benchmark::kMillisecond);
BENCHMARK(QStandardItemModelSortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(TreeView100x100AddChild)->Unit(benchmark::kMillisecond);
BENCHMARK(QStandardItemModelTree100x100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The application must exist before any widget or form is created.
  QApplication app(argc, argv);
  // Both sides draw in the same style.
  QApplication::setStyle("Windows");
  // The root is local to main and lives through every benchmark.
  qnvwin32::testing::TestRoot root;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
