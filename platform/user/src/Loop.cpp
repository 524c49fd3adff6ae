// The Win32 queue of the GUI thread inside the Qt loop, nested loops, WM_QUIT and timers.
//
// The queue's descriptor wakes the loop through a socket notifier; a drain before the loop
// blocks takes the posts that came in while the thread waited in SendMessageA (they sit in the
// queue's list with the descriptor empty). On the GUI thread GetMessageA and PeekMessageA run
// the Qt loop instead of waiting on the queue alone (the pump), so windows stay alive in a
// program's own message loop. Neither runs inside the other.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

#include "Internal.h"
#include "qnvwin32/Session.h"
#include "qnvwin32/WindowLayer.h"

namespace qnvuser {

namespace {

// Windows' shortest timer interval (USER_TIMER_MINIMUM).
constexpr UINT kMinimumInterval = 10;
// A box asked on another thread travels to the GUI thread as this message to the carrier.
constexpr UINT kBoxMessage = 0x03F1;

thread_local bool tInDrain = false;
thread_local bool tInPump = false;

struct LoopFrame {
  HWND window = nullptr;
  QEventLoop* loop = nullptr;
  INT_PTR result = 0;
  bool ended = false;
};

// GUI thread only, like everything below.
std::vector<LoopFrame*> gModalLoops;
std::vector<QEventLoop*> gRunLoops;
bool gQuitPending = false;
int gQuitCode = 0;
QPointer<QSocketNotifier> gNotifier;
int gWatchedFd = -1;
// Counts the notifier's wake-ups, so a pump can tell whether its poll found the descriptor
// readable (a nested pump's wake-up counts too, and only costs the outer one a receive).
unsigned gQueueWakes = 0;
bool gDispatcherHooked = false;
HWND gCarrier = nullptr;
std::atomic<HWND> gCarrierShared{nullptr};

std::mutex gObserverMutex; // guards gObserver
std::function<void(HWND)> gObserver;

struct Timer {
  QTimer* timer = nullptr;
  TIMERPROC proc = nullptr;
  bool pending = false;
};
using TimerKey = std::pair<HWND, UINT_PTR>;
std::map<TimerKey, Timer> gTimers;
std::set<TimerKey> gDropped; // killed with a WM_TIMER still queued

struct BoxRequest {
  HWND owner;
  std::string_view text;
  std::string_view caption;
  UINT type;
  int answer = 0;
};

LRESULT CALLBACK CarrierProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kBoxMessage) {
    if (qnvwin32::MessageSenderProcessId() == GetCurrentProcessId() && lParam != 0) {
      auto* request = reinterpret_cast<BoxRequest*>(lParam);
      request->answer = PresentBox(request->owner, request->text, request->caption, request->type);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void EnsureCarrier() {
  if (gCarrier != nullptr && IsWindow(gCarrier)) {
    return;
  }
  static bool registered = false;
  if (!registered) {
    WNDCLASSA carrier{};
    carrier.lpfnWndProc = CarrierProc;
    carrier.lpszClassName = "qnvuser carrier";
    registered = RegisterClassA(&carrier) != 0;
  }
  gCarrier = CreateWindowExA(0, "qnvuser carrier", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             nullptr, nullptr);
  gCarrierShared = gCarrier;
}

void OnTimeout(TimerKey key) {
  auto it = gTimers.find(key);
  if (it == gTimers.end() || it->second.pending) {
    return; // one WM_TIMER waits at most, however long the thread was busy
  }
  it->second.pending = true;
  PostMessageA(key.first, WM_TIMER, key.second, reinterpret_cast<LPARAM>(it->second.proc));
}

std::function<bool(long)> gIdleHandler;
bool gInIdle = false;

// A handler that keeps asking is stopped after this many calls in one wait.
constexpr long kIdleRounds = 16;

void RunIdle() {
  if (!gIdleHandler || gInIdle || gRunLoops.empty() || !gModalLoops.empty() || gQuitPending) {
    return;
  }
  gInIdle = true;
  struct Reset {
    ~Reset() { gInIdle = false; }
  } reset;
  std::function<bool(long)> handler = gIdleHandler;
  for (long count = 0; count < kIdleRounds; ++count) {
    bool more = false;
    Guarded([&] { more = handler(count); });
    if (!more) {
      break;
    }
  }
}

void EndLoopsForQuit() {
  for (LoopFrame* frame : gModalLoops) {
    frame->ended = true;
    frame->result = 0;
    frame->loop->exit(0);
  }
  for (QEventLoop* loop : gRunLoops) {
    loop->exit(0);
  }
}

} // namespace

void SuspendQueueState(bool* inDrain, bool* inPump) {
  *inDrain = tInDrain;
  *inPump = tInPump;
  tInDrain = false;
  tInPump = false;
}

void ResumeQueueState(bool inDrain, bool inPump) {
  tInDrain = inDrain;
  tInPump = inPump;
}

// SIGTERM, SIGINT and SIGHUP end a program's session as a shutdown would: the handler only
// writes the signal into a pipe that the loop watches, and the session end runs on the GUI
// thread over the program's own windows. A second signal while it runs ends the program then.
int gSignalPipe[2] = {-1, -1};
std::atomic<bool> gSessionEnding{false};

void OnEndSignal(int signal) {
  if (gSessionEnding.load()) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  const char byte = static_cast<char>(signal);
  (void)!::write(gSignalPipe[1], &byte, 1);
}

void InstallSessionSignals() {
  static bool installed = false;
  if (installed || !qnvwin32::EndsWithTheSession() ||
      ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  installed = true;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (gSessionEnding.exchange(true)) {
      return;
    }
    Guarded([] { qnvwin32::EndSession(EWX_SHUTDOWN, true); });
    gSessionEnding = false;
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
}

void InstallQueueHooks() {
  InstallSessionSignals();
  int fd = qnvwin32::MessageQueueFd();
  if (fd < 0) {
    return;
  }
  if (!gNotifier || fd != gWatchedFd) {
    delete gNotifier.data();
    gNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(gNotifier.data(), &QSocketNotifier::activated, gNotifier.data(), [] {
      ++gQueueWakes;
      Guarded(DrainQueue);
    });
    gWatchedFd = fd;
  }
  if (!gDispatcherHooked) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
      // What the descriptor holds wakes the notifier; only what was taken off it already needs
      // a drain here, and asking the descriptor again would cost every wait a system call.
      QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        if (qnvwin32::HasMessagesOffTheDescriptor()) {
          Guarded(DrainQueue);
        }
        RunIdle();
      });
      gDispatcherHooked = true;
    }
  }
  EnsureCarrier();
}

void DrainQueue() {
  if (!OnGuiThread() || tInDrain || tInPump || gQuitPending) {
    return;
  }
  struct Flag {
    Flag() { tInDrain = true; }
    ~Flag() { tInDrain = false; }
  } flag;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      HandleQuit(static_cast<int>(msg.wParam));
      return;
    }
    Guarded([&] { DispatchMessageA(&msg); });
  }
}

void HandleQuit(int exitCode) {
  gQuitCode = exitCode;
  if (gModalLoops.empty() && gRunLoops.empty()) {
    // The program runs the Qt loop itself.
    QCoreApplication::exit(exitCode);
    return;
  }
  gQuitPending = true;
  EndLoopsForQuit();
}

bool Pump(bool wait, bool* quiet) {
  // The thread of a program's own application is the GUI thread from its first message loop.
  QCoreApplication* app = QCoreApplication::instance();
  if (!OnGuiThread() &&
      (app == nullptr || app->thread() != QThread::currentThread() || !EnsureGui())) {
    return false;
  }
  if (tInDrain || tInPump) {
    return !wait; // inside the Qt loop already: the queue's own receive serves a wait
  }
  InstallQueueHooks();
  tInPump = true;
  struct Reset {
    ~Reset() { tInPump = false; }
  } reset;
  const unsigned wakes = gQueueWakes;
  const bool watched = gNotifier && gNotifier->isEnabled();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
  if (quiet != nullptr) {
    *quiet = watched && wakes == gQueueWakes;
  }
  return true;
}

namespace {

// Ends a wait at the first event that stands for input or a message: the queue's descriptor
// (messages of this and other processes), posted events of our own (sends and posts between
// threads), the user's mouse and keys, a close. Paints and Qt's own timers are served without
// ending it.
class InputWatch : public QObject {
public:
  explicit InputWatch(QEventLoop* loop) : loop_(loop) {}
  bool came = false;

protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
    case QEvent::SockAct:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Close:
      break;
    default:
      if (event->type() < QEvent::User) {
        return false;
      }
    }
    came = true;
    loop_->exit(0);
    return false;
  }

private:
  QEventLoop* loop_;
};

} // namespace

bool WaitForInput(DWORD milliseconds, DWORD /*wakeMask*/, DWORD* result) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!OnGuiThread() &&
      (app == nullptr || app->thread() != QThread::currentThread() || !EnsureGui())) {
    return false;
  }
  InstallQueueHooks();
  if (milliseconds == 0) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    *result = WAIT_TIMEOUT; // the queue was looked at before the wait
    return true;
  }
  // A nested wait: what arrives meanwhile (input, sends, posts) is served as in any nested loop.
  NestedLoopScope scope;
  QEventLoop loop;
  InputWatch watch(&loop);
  app->installEventFilter(&watch);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(0); });
  if (milliseconds != INFINITE) {
    timer.start(static_cast<int>(std::min<DWORD>(milliseconds, INT32_MAX)));
  }
  // Anything already posted counts as come.
  QTimer::singleShot(0, &loop, [&loop, &watch] {
    if (qnvwin32::HasMessagesOffTheDescriptor()) {
      watch.came = true;
      loop.exit(0);
    }
  });
  loop.exec();
  app->removeEventFilter(&watch);
  *result = watch.came ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  return true;
}

int RunMessageLoop() {
  if (!EnsureGui()) {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
  }
  if (!gQuitPending) {
    NestedLoopScope scope;
    QEventLoop loop;
    gRunLoops.push_back(&loop);
    QTimer::singleShot(0, [] { Guarded(DrainQueue); });
    loop.exec();
    gRunLoops.erase(std::find(gRunLoops.begin(), gRunLoops.end(), &loop));
  }
  gQuitPending = false;
  return gQuitCode;
}

INT_PTR RunModalLoop(HWND window) {
  if (!EnsureGui() || gQuitPending) {
    return 0;
  }
  LoopFrame frame;
  frame.window = window;
  QEventLoop loop;
  frame.loop = &loop;
  DropCapture(); // a nested loop takes the mouse
  gModalLoops.push_back(&frame);
  {
    NestedLoopScope scope;
    ModalLoopStarted(window);
    if (!frame.ended) {
      QTimer::singleShot(0, [] { Guarded(DrainQueue); });
      loop.exec();
    }
  }
  gModalLoops.erase(std::find(gModalLoops.begin(), gModalLoops.end(), &frame));
  if (gQuitPending && gModalLoops.empty() && gRunLoops.empty()) {
    // The quit that cancelled the loop stays for the program's own loop.
    gQuitPending = false;
    PostQuitMessage(gQuitCode);
  }
  return frame.result;
}

void EndModalLoop(HWND window, INT_PTR result) {
  for (auto it = gModalLoops.rbegin(); it != gModalLoops.rend(); ++it) {
    if ((*it)->window == window && !(*it)->ended) {
      (*it)->ended = true;
      (*it)->result = result;
      (*it)->loop->exit(0);
      return;
    }
  }
}

void ModalLoopStarted(HWND window) {
  std::function<void(HWND)> observer;
  {
    std::lock_guard lock(gObserverMutex);
    observer = gObserver;
  }
  if (observer) {
    observer(window);
  }
}

void SetIdleHandler(std::function<bool(long count)> handler) {
  gIdleHandler = std::move(handler);
}

void SetModalLoopObserver(std::function<void(HWND window)> observer) {
  std::lock_guard lock(gObserverMutex);
  gObserver = std::move(observer);
}

// A box asked on a thread other than the GUI thread goes there as a sent message, which the
// GUI thread serves in any loop or wait it is in; nullopt when there is no GUI thread yet.
std::optional<int> PresentOnGuiThread(HWND owner, std::string_view text, std::string_view caption,
                                      UINT type) {
  HWND carrier = gCarrierShared.load();
  if (carrier == nullptr) {
    return std::nullopt;
  }
  BoxRequest request{owner, text, caption, type};
  SendMessageA(carrier, kBoxMessage, 0, reinterpret_cast<LPARAM>(&request));
  return request.answer;
}

bool DeliverTimer(HWND window, WPARAM id, LRESULT* result) {
  if (!OnGuiThread()) {
    return false;
  }
  TimerKey key{window, id};
  if (gDropped.erase(key) != 0) {
    *result = 0;
    return true;
  }
  auto it = gTimers.find(key);
  if (it == gTimers.end()) {
    return false;
  }
  it->second.pending = false;
  if (TIMERPROC proc = it->second.proc) {
    proc(window, WM_TIMER, id, GetTickCount());
    *result = 0;
    return true;
  }
  return false;
}

void DropTimers(HWND window) {
  for (auto it = gTimers.begin(); it != gTimers.end();) {
    if (it->first.first == window) {
      delete it->second.timer;
      it = gTimers.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = gDropped.begin(); it != gDropped.end();) {
    it = it->first == window ? gDropped.erase(it) : std::next(it);
  }
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  // Timers of a thread without a window, and timers off the GUI thread, are not built: nothing
  // asks for them.
  if (hWnd == nullptr) {
    return Fail(ERROR_INVALID_THREAD_ID, UINT_PTR{0});
  }
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, UINT_PTR{0});
  }
  if (OwnedElsewhere(hWnd) || !EnsureGui()) {
    return Fail(ERROR_INVALID_THREAD_ID, UINT_PTR{0});
  }
  TimerKey key{hWnd, nIDEvent};
  Timer& timer = gTimers[key];
  if (timer.timer == nullptr) {
    timer.timer = new QTimer;
    QObject::connect(timer.timer, &QTimer::timeout, timer.timer,
                     [key] { Guarded([key] { OnTimeout(key); }); });
  }
  timer.proc = lpTimerFunc;
  timer.timer->start(static_cast<int>(std::max(uElapse, kMinimumInterval)));
  return nIDEvent != 0 ? nIDEvent : 1;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  if (!OnGuiThread()) {
    return Fail(ERROR_INVALID_THREAD_ID, FALSE);
  }
  auto it = gTimers.find(TimerKey{hWnd, uIDEvent});
  if (it == gTimers.end()) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (it->second.pending) {
    gDropped.insert(it->first);
  }
  delete it->second.timer;
  gTimers.erase(it);
  return TRUE;
}

} // extern "C"
