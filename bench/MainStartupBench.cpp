// The main program's start against bare programs, under an X server (run by hand with
// `xvfb-run -a build/default/bench/MainStartupBench`): (a) from the start of QNVDRIVE on a root
// whose driver is up, with an empty library, to the first window the X server maps, against a
// bare Qt 6 program showing one widget; (b) a second instance's whole run, which hands over to the
// running one and ends, against a program on the same libraries whose WinMain returns at once.
// An xcb client on the root window times the MapNotify; each case runs 20 times (medians).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <windows.h>
#include <xcb/xcb.h>

#include "gui/MainMessages.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/BackgroundRun.h"
#include "tests/support/BuildTree.h"

namespace {

using Clock = std::chrono::steady_clock;

// The root every case runs on: the driver installed and its host up, no image library.
struct Machine {
  qnvwin32::testing::TestRoot root;
  std::unique_ptr<kerneltest::KernelHost> host;
  Machine() {
    kerneltest::DriverInstall install;
    install.count = 2;
    install.symbol = "DE";
    kerneltest::InstallDriver(install);
    host = std::make_unique<kerneltest::KernelHost>(root.Path());
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QNV_MESSAGEBOX", "stderr", 1);
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// Watches the X server's root window for windows being mapped.
class MapWatch {
public:
  MapWatch() : connection_(xcb_connect(nullptr, nullptr)) {
    // The first connection under xvfb-run is now and then refused while the server settles.
    for (int attempt = 0; attempt < 50 && xcb_connection_has_error(connection_) != 0; ++attempt) {
      xcb_disconnect(connection_);
      poll(nullptr, 0, 20);
      connection_ = xcb_connect(nullptr, nullptr);
    }
    if (xcb_connection_has_error(connection_) != 0) {
      return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(
        connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    ok_ = error == nullptr;
    free(error);
  }
  ~MapWatch() { xcb_disconnect(connection_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  [[nodiscard]] bool Ok() const { return ok_; }

  // Drops what came before, so the next map is the new program's.
  void Drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      free(event);
    }
  }

  // Waits for the next MapNotify; false after the bound.
  bool WaitForMap(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    while (Clock::now() < end) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        free(event);
        if (mapped) {
          return true;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      poll(&fd, 1, static_cast<int>(std::max<long long>(1, left.count())));
    }
    return false;
  }

private:
  xcb_connection_t* connection_;
  bool ok_ = false;
};

std::string Scratch() {
  return TheMachine().root.Scratch();
}

// The main program's window ends its run as another program asks it to.
void QuitMainProgram(pid_t pid) {
  qnvtest::WaitFor([] { return FindWindowA("TfmQNVDR", nullptr) != nullptr; }, 10000);
  PostMessageA(FindWindowA("TfmQNVDR", nullptr), qnvmain::WM_QUIT_APP, 0, 0);
  qnvtest::WaitForExit(pid, 20000);
}

void StartToFirstMap(benchmark::State& state, const std::string& program, bool mainProgram) {
  TheMachine();
  MapWatch watch;
  if (!watch.Ok()) {
    state.SkipWithError("no X server: run under xvfb-run -a");
    return;
  }
  for (auto _ : state) {
    watch.Drain();
    auto start = Clock::now();
    pid_t pid = qnvtest::StartInBackground({program}, Scratch() + "/start.err");
    bool mapped = watch.WaitForMap(20000);
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    if (mainProgram) {
      QuitMainProgram(pid);
    } else {
      ::kill(pid, SIGTERM);
      qnvtest::WaitForExit(pid, 10000);
    }
    if (!mapped) {
      state.SkipWithError("no window was mapped");
      return;
    }
    state.SetIterationTime(took);
  }
}

void MainProgramToFirstMap(benchmark::State& state) {
  StartToFirstMap(state, qnvtest::BinDir() + "/QNVDRIVE", true);
}

void BareQtToFirstMap(benchmark::State& state) {
  StartToFirstMap(state, qnvtest::BuildTreeDir() + "/bench/BareQtWindow", false);
}

// A whole run of a program, from its start to its exit.
double WholeRun(const std::string& program) {
  auto start = Clock::now();
  pid_t pid = qnvtest::StartInBackground({program}, Scratch() + "/second.err");
  int code = qnvtest::WaitForExit(pid, 20000);
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  return code == 0 ? took : -1;
}

void SecondInstance(benchmark::State& state) {
  TheMachine();
  std::string program = qnvtest::BinDir() + "/QNVDRIVE";
  pid_t first = qnvtest::StartInBackground({program}, Scratch() + "/first.err");
  if (!qnvtest::WaitFor([] { return FindWindowA("TfmQNVDR", nullptr) != nullptr; }, 20000)) {
    state.SkipWithError("the first instance showed no window");
    return;
  }
  for (auto _ : state) {
    double took = WholeRun(program);
    if (took < 0) {
      state.SkipWithError("the second instance did not end with 0");
      break;
    }
    state.SetIterationTime(took);
  }
  QuitMainProgram(first);
}

void EmptyWinMainRun(benchmark::State& state) {
  TheMachine();
  std::string program = qnvtest::BuildTreeDir() + "/bench/EmptyWinMain";
  for (auto _ : state) {
    double took = WholeRun(program);
    if (took < 0) {
      state.SkipWithError("the empty program did not end with 0");
      break;
    }
    state.SetIterationTime(took);
  }
}

#define STARTUP_CASE(fn)                                                                         \
  BENCHMARK(fn)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit( \
      benchmark::kMillisecond)

STARTUP_CASE(MainProgramToFirstMap);
STARTUP_CASE(BareQtToFirstMap);
STARTUP_CASE(SecondInstance);
STARTUP_CASE(EmptyWinMainRun);

} // namespace

BENCHMARK_MAIN();
