// The class library's costs against their Qt counterparts in the same run: a tree control of
// 50,000 items (500 folders of 100) filled, walked and emptied while never shown, against a
// QStandardItemModel; a walk step against one same-thread SendMessageA; and the empty
// PeekMessageA that every progress report of the editor pays, against processEvents() with
// nothing pending.
#include <QApplication>
#include <QStandardItemModel>
#include <afxcmn.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/TestRoot.h"

namespace {

constexpr int kFolders = 500;
constexpr int kPerFolder = 100;
constexpr int kItems = kFolders * (kPerFolder + 1);

// A never-shown top-level holding the tree, as the editor's hidden tree is held.
struct Host {
  CWnd wnd;
  Host() { wnd.CreateEx(0, nullptr, "bench", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr); }
};

Host& TheHost() {
  static auto* host = new Host;
  return *host;
}

// A destroyed window's widget goes when a message loop next runs; the bench runs none, so each
// case frees its own, or every later case's event processing would walk the pile.
void Destroy(CTreeCtrl& tree) {
  tree.DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Fill(CTreeCtrl& tree, std::vector<HTREEITEM>& folders) {
  folders.clear();
  for (int f = 0; f < kFolders; ++f) {
    HTREEITEM folder = tree.InsertItem(("folder " + std::to_string(f)).c_str());
    tree.SetItemData(folder, static_cast<DWORD_PTR>(f));
    folders.push_back(folder);
    for (int i = 0; i < kPerFolder; ++i) {
      HTREEITEM item = tree.InsertItem(("file " + std::to_string(i) + ".txt").c_str(), folder);
      tree.SetItemData(item, static_cast<DWORD_PTR>(i));
    }
  }
}

// Children first, as the editor deletes a subtree.
void Empty(CTreeCtrl& tree, const std::vector<HTREEITEM>& folders) {
  for (HTREEITEM folder : folders) {
    for (HTREEITEM child = tree.GetChildItem(folder); child != nullptr;) {
      HTREEITEM next = tree.GetNextSiblingItem(child);
      tree.DeleteItem(child);
      child = next;
    }
    tree.DeleteItem(folder);
  }
}

void FillModel(QStandardItemModel& model) {
  for (int f = 0; f < kFolders; ++f) {
    auto* folder = new QStandardItem(QString("folder %1").arg(f));
    folder->setData(f, Qt::UserRole);
    for (int i = 0; i < kPerFolder; ++i) {
      auto* item = new QStandardItem(QString("file %1.txt").arg(i));
      item->setData(i, Qt::UserRole);
      folder->appendRow(item);
    }
    model.appendRow(folder);
  }
}

void TreeCtrlInsert50000(benchmark::State& state) {
  std::vector<HTREEITEM> folders;
  for (auto _ : state) {
    CTreeCtrl tree;
    tree.Create(TVS_HASLINES, CRect(0, 0, 200, 200), &TheHost().wnd, 1002);
    Fill(tree, folders);
    state.PauseTiming();
    Destroy(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void ModelAppendRow50000(benchmark::State& state) {
  for (auto _ : state) {
    QStandardItemModel model;
    FillModel(model);
    state.PauseTiming();
    model.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void TreeCtrlDelete50000ChildrenFirst(benchmark::State& state) {
  std::vector<HTREEITEM> folders;
  for (auto _ : state) {
    state.PauseTiming();
    CTreeCtrl tree;
    tree.Create(TVS_HASLINES, CRect(0, 0, 200, 200), &TheHost().wnd, 1002);
    Fill(tree, folders);
    state.ResumeTiming();
    Empty(tree, folders);
    state.PauseTiming();
    Destroy(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void ModelRemoveRows50000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    QStandardItemModel model;
    FillModel(model);
    state.ResumeTiming();
    for (int f = 0; f < kFolders; ++f) {
      QStandardItem* folder = model.item(kFolders - 1 - f);
      folder->removeRows(0, folder->rowCount());
      model.removeRows(kFolders - 1 - f, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// One step of the walk: the next item and its data (GetChildItem / GetNextSiblingItem and
// GetItemData, two messages).
void TreeCtrlWalkStep(benchmark::State& state) {
  CTreeCtrl tree;
  tree.Create(TVS_HASLINES, CRect(0, 0, 200, 200), &TheHost().wnd, 1002);
  std::vector<HTREEITEM> folders;
  Fill(tree, folders);
  DWORD_PTR sum = 0;
  for (auto _ : state) {
    int steps = 0;
    for (HTREEITEM folder = tree.GetRootItem(); folder != nullptr;
         folder = tree.GetNextSiblingItem(folder)) {
      sum += tree.GetItemData(folder);
      ++steps;
      for (HTREEITEM item = tree.GetChildItem(folder); item != nullptr;
           item = tree.GetNextSiblingItem(item)) {
        sum += tree.GetItemData(item);
        ++steps;
      }
    }
    if (steps != kItems) {
      state.SkipWithError("the walk missed items");
      return;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kItems);
  Empty(tree, folders);
  Destroy(tree);
}

void ModelIndexWalkStep(benchmark::State& state) {
  QStandardItemModel model;
  FillModel(model);
  qlonglong sum = 0;
  for (auto _ : state) {
    for (int f = 0; f < model.rowCount(); ++f) {
      QModelIndex folder = model.index(f, 0);
      sum += folder.data(Qt::UserRole).toLongLong();
      for (int i = 0; i < model.rowCount(folder); ++i) {
        sum += model.index(i, 0, folder).data(Qt::UserRole).toLongLong();
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kItems);
}

LRESULT CALLBACK Answer(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    return static_cast<LRESULT>(wParam + 1);
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// One message to a window of this thread, the unit a walk step is measured in.
void SendMessageSameThread(benchmark::State& state) {
  static HWND window = [] {
    WNDCLASSA c{};
    c.lpfnWndProc = Answer;
    c.lpszClassName = "MfcBenchAnswer";
    RegisterClassA(&c);
    return CreateWindowExA(0, "MfcBenchAnswer", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  WPARAM n = 0;
  for (auto _ : state) {
    n = static_cast<WPARAM>(SendMessageA(window, WM_APP, n, 0));
  }
  benchmark::DoNotOptimize(n);
}

// What one progress report costs when nothing waits.
void PeekMessageNothingPending(benchmark::State& state) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&msg);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  }
}

void ProcessEventsNothingPending(benchmark::State& state) {
  QCoreApplication::processEvents();
  for (auto _ : state) {
    QCoreApplication::processEvents();
  }
}

} // namespace

BENCHMARK(TreeCtrlInsert50000)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelAppendRow50000)->Unit(benchmark::kMillisecond);
BENCHMARK(TreeCtrlDelete50000ChildrenFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelRemoveRows50000)->Unit(benchmark::kMillisecond);
BENCHMARK(TreeCtrlWalkStep)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelIndexWalkStep)->Unit(benchmark::kMillisecond);
BENCHMARK(SendMessageSameThread);
BENCHMARK(PeekMessageNothingPending);
BENCHMARK(ProcessEventsNothingPending);

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  qnvwin32::testing::TestRoot root;
  TheHost();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
