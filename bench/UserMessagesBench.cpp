// The window layer's message paths against their bare counterparts: a send through a chain of
// subclasses on this thread, a send to another program's bound window served by its Qt loop,
// and posts drained by the Qt loop.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <climits>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include "qnvuser/User.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"

// Passed to posix_spawn so the helper inherits this process's environment, including the
// QT_QPA_PLATFORM set in main.
extern char** environ;

namespace {

// Filled when ChainWindow subclasses its window. First forwards to ClassProc, and Second forwards
// to First, so a send runs Second → First → ClassProc → DefWindowProcA.
WNDPROC gFirstPrevious = nullptr;
WNDPROC gSecondPrevious = nullptr;

LRESULT CALLBACK ClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}
LRESULT CALLBACK First(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(gFirstPrevious, hwnd, message, wParam, lParam);
}
LRESULT CALLBACK Second(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(gSecondPrevious, hwnd, message, wParam, lParam);
}

HWND ChainWindow() {
  // The lambda runs once, on the first call, and later calls reuse the same subclassed window.
  static HWND window = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ClassProc;
    windowClass.lpszClassName = "BenchChain";
    RegisterClassA(&windowClass);
    HWND w = CreateWindowExA(0, "BenchChain", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    // SetWindowLongPtrA returns the procedure it replaces, and that is what each link forwards to.
    gFirstPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(First)));
    gSecondPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Second)));
    return w;
  }();
  return window;
}

void SendThroughTheChain(benchmark::State& state) {
  HWND w = ChainWindow();
  for (auto _ : state) {
    benchmark::DoNotOptimize(SendMessageA(w, WM_USER + 1, 1, 2));
  }
}
BENCHMARK(SendThroughTheChain);

LRESULT Leaf(int a, int b) {
  return a + b;
}
// Calling through volatile pointers stops inlining, so these are three real indirect calls, a bare
// counterpart to the three-procedure chain.
LRESULT (*volatile gLeaf)(int, int) = Leaf;
LRESULT Middle(int a, int b) {
  return gLeaf(a, b);
}
LRESULT (*volatile gMiddle)(int, int) = Middle;
LRESULT Outer(int a, int b) {
  return gMiddle(a, b);
}
LRESULT (*volatile gOuter)(int, int) = Outer;

void ThreeFunctionPointers(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(gOuter(1, 2));
  }
}
BENCHMARK(ThreeFunctionPointers);

class Filter : public QObject {
public:
  // Returning false passes each event on to the widget, so the send pays for both the filter and
  // the delivery.
  bool eventFilter(QObject*, QEvent*) override { return false; }
};

void SendEventThroughAFilter(benchmark::State& state) {
  QWidget widget;
  Filter filter;
  widget.installEventFilter(&filter);
  QEvent event(QEvent::User);
  for (auto _ : state) {
    benchmark::DoNotOptimize(QCoreApplication::sendEvent(&widget, &event));
  }
}
BENCHMARK(SendEventThroughAFilter);

int gDrained = 0;
QEventLoop* gLoop = nullptr;
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 2) {
    // Quits the iteration's loop on the 100th post, so exec returns only once all posts have been
    // handled.
    if (++gDrained == 100) {
      gLoop->quit();
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void HundredPostsDrainedByTheQtLoop(benchmark::State& state) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.lpszClassName = "BenchPosts";
  RegisterClassA(&windowClass);
  HWND w = CreateWindowExA(0, "BenchPosts", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  for (auto _ : state) {
    gDrained = 0;
    QEventLoop loop;
    // gLoop is set before posting, since CountingProc calls quit through it.
    gLoop = &loop;
    for (int i = 0; i < 100; ++i) {
      PostMessageA(w, WM_USER + 2, 0, 0);
    }
    loop.exec();
  }
  DestroyWindow(w);
}
BENCHMARK(HundredPostsDrainedByTheQtLoop);

class Counter : public QObject {
public:
  int count = 0;
  QEventLoop* loop = nullptr;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      if (++count == 100) {
        loop->quit();
      }
      return true;
    }
    return QObject::event(e);
  }
};

void HundredPostEvents(benchmark::State& state) {
  Counter counter;
  for (auto _ : state) {
    counter.count = 0;
    QEventLoop loop;
    counter.loop = &loop;
    for (int i = 0; i < 100; ++i) {
      QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    }
    loop.exec();
  }
}
BENCHMARK(HundredPostEvents);

// A helper program beside the tests, and its window once it reported it.
HWND StartHelper(const std::string& name, const std::vector<std::string>& args, pid_t* pid) {
  char self[PATH_MAX];
  // readlink does not terminate the string, so only n bytes are taken; on failure (-1) the folder
  // is empty.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  folder = folder.substr(0, folder.rfind('/'));
  std::string path = folder + "/../tests/" + name;
  // argv needs non-const char*, so it points into these copies, which live until the spawn.
  std::vector<std::string> copies = args;
  std::vector<char*> argv{path.data()};
  for (std::string& a : copies) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  qnvwin32::MessageQueueFd();
  if (::posix_spawn(pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return nullptr;
  }
  MSG msg;
  // Waits up to 2000 × 5 ms = 10 s. The helper reports its window in wParam of a WM_APP posted to
  // this thread. A window handle of -1 peeks only messages that have no window.
  for (int i = 0; i < 2000; ++i) {
    while (PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
      // Any other thread message is removed and dropped.
      if (msg.message == WM_APP) {
        return reinterpret_cast<HWND>(msg.wParam);
      }
    }
    ::usleep(5000);
  }
  return nullptr;
}

void RoundTrip(benchmark::State& state, const std::string& helper,
               const std::vector<std::string>& args) {
  pid_t pid = -1;
  HWND window = StartHelper(helper, args, &pid);
  if (window == nullptr) {
    state.SkipWithError("no helper window");
    return;
  }
  for (auto _ : state) {
    // SendMessageA to another process's window blocks until the helper replies, so each iteration
    // is one full round trip.
    benchmark::DoNotOptimize(SendMessageA(window, WM_NULL, 0, 0));
  }
  // The helper is asked to close, and waitpid reaps it before the next benchmark starts.
  PostMessageA(window, WM_CLOSE, 0, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void RoundTripToABoundWindowInTheQtLoop(benchmark::State& state) {
  // The helper gets this thread's id, which is where it posts WM_APP with its window.
  RoundTrip(state, "GuiWindow", {"BenchGui", "bench", std::to_string(GetCurrentThreadId())});
}
// Real time is used because the time spent waiting on the helper process is not this process's CPU
// time.
BENCHMARK(RoundTripToABoundWindowInTheQtLoop)->UseRealTime();

void RoundTripToAWindowInAGetMessageLoop(benchmark::State& state) {
  RoundTrip(state, "MessageWindow", {"BenchPlain", "bench", std::to_string(GetCurrentThreadId())});
}
BENCHMARK(RoundTripToAWindowInAGetMessageLoop)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  qnvwin32::testing::TestRoot root;
  QApplication app(argc, argv);
  // The window layer loads with the first name of its own a program uses.
  benchmark::DoNotOptimize(qnvuser::IsGuiThread());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
