/*
 * Checks the Win32 thread and timing calls: CreateThread with events, waits and exit codes;
 * auto-reset against manual-reset events; handles that fail once closed; thread and process ids
 * that equal the kernel's, even in a forked child; GetTickCount in milliseconds. ProcessEnder, a
 * helper, ends itself with ExitProcess and writes into the QNV_TEST_MODULE_LOG file the order in
 * which its threads stopped and its exit hooks and library detach ran.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "HostFiles.h"
#include "Spawn.h"
#include "testing/TestRoot.h"

namespace {

using Clock = std::chrono::steady_clock;

// The worker gets this through its parameter; go is auto-reset and releases the worker, done is
// manual-reset and is set by the worker, and seenId is read only after the thread has ended.
struct Shared {
  HANDLE go = nullptr;
  HANDLE done = nullptr;
  DWORD seenId = 0;
};

DWORD WINAPI Worker(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  shared->seenId = GetCurrentThreadId();
  // After a 10-second time-out the worker returns 1, so an exit code of 77 shows that it saw go.
  if (WaitForSingleObject(shared->go, 10000) != WAIT_OBJECT_0) {
    return 1;
  }
  SetEvent(shared->done); // an event may be set from any thread
  return 77;
}

TEST(Win32Threads, WaitOnAnEventSetByAnotherThreadAndOnTheThread) {
  Shared shared;
  shared.go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  shared.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(shared.go, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Worker, &shared, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u) << "the id is known when CreateThread returns";
  EXPECT_NE(id, GetCurrentThreadId());

  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  // Until go is set the worker is blocked, so the thread is still active and a 20 ms wait on it
  // times out.
  EXPECT_EQ(code, DWORD{STILL_ACTIVE});
  EXPECT_EQ(WaitForSingleObject(thread, 20), DWORD{WAIT_TIMEOUT});
  EXPECT_EQ(WaitForSingleObject(shared.done, 0), DWORD{WAIT_TIMEOUT});

  ASSERT_TRUE(SetEvent(shared.go));
  EXPECT_EQ(WaitForSingleObject(shared.done, 10000), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(WaitForSingleObject(thread, 10000), DWORD{WAIT_OBJECT_0});
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 77u);
  // The id the worker saw matches the one CreateThread returned.
  EXPECT_EQ(shared.seenId, id);
  EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD{WAIT_OBJECT_0})
      << "an ended thread stays signaled";
  for (HANDLE h : {thread, shared.go, shared.done}) {
    EXPECT_TRUE(CloseHandle(h));
  }
  // Once closed, the handle value is refused with WAIT_FAILED and ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Threads, ManualAndAutoResetEvents) {
  struct Case {
    const char* name;
    BOOL manual;
    DWORD secondWait;
  } const kCases[] = {
      {"auto reset: a wait takes the signal", FALSE, WAIT_TIMEOUT},
      {"manual reset: signaled until reset", TRUE, WAIT_OBJECT_0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The event starts signaled, so the first zero-length wait succeeds; only the auto-reset event
    // is cleared by that wait.
    HANDLE event = CreateEventA(nullptr, c.manual, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD{WAIT_OBJECT_0});
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    ASSERT_TRUE(ResetEvent(event));
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 60), DWORD{WAIT_TIMEOUT});
    // The wait must not return before its 60 ms are up.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60)) << "the time-out is kept";
    CloseHandle(event);
  }
  // An integer that no create call returned is refused as a handle.
  EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5550))));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The ids are kept once asked; a forked child is another process on another thread, so it must
// not answer with its parent's.
TEST(Win32Threads, IdsAreTheKernelsInEveryThreadAndInAForkedChild) {
  ASSERT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
  ASSERT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::gettid()));
  DWORD workerId = 0;
  std::thread([&workerId] { workerId = GetCurrentThreadId(); }).join();
  EXPECT_NE(workerId, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::gettid()));
  // The parent has already asked for its ids, so the child checks that it gets its own values and
  // not values kept from the parent.
  pid_t child = ::fork();
  if (child == 0) {
    bool own = GetCurrentProcessId() == static_cast<DWORD>(::getpid()) &&
               GetCurrentThreadId() == static_cast<DWORD>(::gettid());
    ::_exit(own ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child answered its parent's ids";
}

TEST(Win32Threads, TickCountAdvancesInMilliseconds) {
  DWORD before = GetTickCount();
  Sleep(30);
  // Unsigned subtraction gives the right difference even if the counter wraps between the two
  // reads; if it counted microseconds, 30 ms would read about 30000 and fail the upper bound.
  DWORD elapsed = GetTickCount() - before;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(Win32Threads, ExitProcessStopsThreadsBeforeLibrariesDetach) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
  } const kCases[] = {
      {"from the main thread", {}, 3},
      {"from a thread of the program", {"from-thread"}, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    qnvwin32::testing::TestRoot root;
    std::string log = root.Scratch() + "/end.log";
    ::setenv("QNV_TEST_MODULE_LOG", log.c_str(), 1);
    pid_t child = qnvwin32::testing::StartHelper("ProcessEnder", c.args);
    ASSERT_GT(child, 0);
    EXPECT_EQ(qnvwin32::testing::WaitHelper(child), c.code);
    // The log must show the program's thread stopped before the exit hooks run, hook 2 before hook
    // 1, and the library detach last, whether the exit came from the main thread or another.
    EXPECT_EQ(qnvwin32::testing::ReadHostFile(log),
              "attach\nthread stopped\nexit hook 2\nexit hook 1\ndetach at exit\n");
  }
}

} // namespace
