/*
 * Tests named mutexes across processes and threads: simultaneous creation, ownership held by
 * another process, abandonment by a dead owner, recursive ownership counts, name rules, and a name
 * already taken by a named object of another kind. Holder runs the MutexHolder helper with its
 * stdin and stdout on pipes and drives it through a line protocol. Say sends a command and Line
 * reads the helper's reply. Finish closes both pipes and reaps the helper. Every test creates a
 * TestRoot before touching a mutex.
 */
#include <atomic>
#include <fcntl.h>
#include <optional>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "NamedObjects.h"
#include "Spawn.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::TestRoot;

// A MutexHolder with its stdin and stdout on pipes.
class Holder {
public:
  // If a pipe cannot be made, pid and both descriptors stay at -1. Line then returns empty after
  // its timeout, and Finish returns -1.
  Holder(const std::string& mode, const std::string& name) {
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's ends out of the child, so only the copies duplicated onto
    // descriptors 0 and 1 survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string path = qnvwin32::testing::HelperPath("MutexHolder");
    std::vector<std::string> args = {path, mode, name};
    std::vector<char*> argv;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // A failed spawn sets pid back to -1 but still keeps the pipe ends, so Finish closes them and
    // returns -1.
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Holder() { (void)Finish(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  void Say(const std::string& line) const {
    std::string text = line + "\n";
    (void)!::write(toChild_, text.data(), text.size());
  }
  // The child's next line; empty when it wrote none within 20 s.
  std::string Line() {
    for (;;) {
      // buffer_ keeps bytes read past the last returned line, so one read carrying two lines
      // serves two calls.
      if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{fromChild_, POLLIN, 0};
      char chunk[64];
      // A timeout, a poll or read error, or end-of-file all give n <= 0. Any partial line stays in
      // buffer_ and is never returned.
      ssize_t n = ::poll(&p, 1, 20000) == 1 ? ::read(fromChild_, chunk, sizeof chunk) : 0;
      if (n <= 0) {
        return "";
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Ends its stdin and waits for its exit code.
  int Finish() {
    // Closing stdin first is what tells the helper to end, so the wait that follows can finish. A
    // second call finds everything at -1 and returns -1, which makes the destructor's call
    // harmless.
    if (toChild_ >= 0) {
      ::close(toChild_);
      toChild_ = -1;
    }
    if (fromChild_ >= 0) {
      ::close(fromChild_);
      fromChild_ = -1;
    }
    int code = pid_ > 0 ? qnvwin32::testing::WaitHelper(pid_) : -1;
    pid_ = -1;
    return code;
  }

private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
};

TEST(Win32Mutexes, TwoProcessesCreatingAtOnceFindOneOfThemFirst) {
  TestRoot root;
  // Twenty rounds give the two "go" commands many chances to meet at the same instant. The
  // helpers' answers must differ each time, so exactly one of them finds itself first.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Holder a("race", "QNVDRIVE SOFTWARE");
    Holder b("race", "QNVDRIVE SOFTWARE");
    a.Say("go");
    b.Say("go");
    std::string first = a.Line();
    std::string second = b.Line();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second) << "both " << first;
    EXPECT_EQ(a.Finish(), 0);
    EXPECT_EQ(b.Finish(), 0);
    // The last handle went with its process: the name is free again.
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "QNVDRIVE SOFTWARE"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
  }
}

TEST(Win32Mutexes, OwnershipCrossesProcessesAndADeadOwnerAbandonsIt) {
  TestRoot root;
  Holder holder("hold", "shared one");
  // In "hold" mode the helper prints "held" only once it owns the mutex, so the checks below run
  // while another process owns it.
  ASSERT_EQ(holder.Line(), "held");
  HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "shared one");
  ASSERT_NE(mutex, nullptr) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(mutex, 100), DWORD{WAIT_TIMEOUT});
  // Releasing from a process that merely holds a handle, not ownership, must fail with
  // ERROR_NOT_OWNER.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_OWNER});
  holder.Say("release");
  EXPECT_EQ(holder.Line(), "released");
  // The long timeout lets the wait end on the helper's release rather than on time.
  EXPECT_EQ(WaitForSingleObject(mutex, 20000), DWORD{WAIT_OBJECT_0});
  EXPECT_TRUE(ReleaseMutex(mutex));

  // Taken again by the helper, which then ends without releasing it.
  Holder second("hold", "shared one");
  ASSERT_EQ(second.Line(), "held");
  // Finish ends the second helper while it still owns the mutex, so this process's wait gets
  // WAIT_ABANDONED and takes the ownership with it.
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_EQ(WaitForSingleObject(mutex, 20000), DWORD{WAIT_ABANDONED});
  // Abandoned once: this owner holds it now and hands it on plainly.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD{WAIT_OBJECT_0});
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  // The first helper has already released and only needs ending.
  EXPECT_EQ(holder.Finish(), 0);
}

TEST(Win32Mutexes, ThreadsOfOneProcess) {
  TestRoot root;
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "in process");
  ASSERT_NE(mutex, nullptr);
  // A new name leaves ERROR_SUCCESS, which separates it from the ERROR_ALREADY_EXISTS expected
  // below.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
  // Its owner waits again without blocking and releases as often.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD{WAIT_OBJECT_0});

  // A second create of the name opens the same mutex and does not take it.
  HANDLE again = CreateMutexA(nullptr, TRUE, "in process");
  ASSERT_NE(again, nullptr);
  // This process still holds ownership from the first create, so the other thread's 50 ms wait
  // times out.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ALREADY_EXISTS});
  DWORD otherThread = 0;
  std::thread([&] { otherThread = WaitForSingleObject(again, 50); }).join();
  EXPECT_EQ(otherThread, DWORD{WAIT_TIMEOUT});

  // The owner's earlier wait made the count two. After one release the main thread still owns it,
  // so the other thread times out again.
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread([&] { otherThread = WaitForSingleObject(again, 50); }).join();
  EXPECT_EQ(otherThread, DWORD{WAIT_TIMEOUT}) << "released once of two";
  // Ownership belongs to the thread, not the handle, so the second release may use the other
  // handle. A third release then finds no ownership.
  EXPECT_TRUE(ReleaseMutex(again));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_OWNER});

  // A thread that ends owning it abandons it to the next waiter.
  std::thread([&] { otherThread = WaitForSingleObject(again, 20000); }).join();
  EXPECT_EQ(otherThread, DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(WaitForSingleObject(mutex, 20000), DWORD{WAIT_ABANDONED});
  EXPECT_TRUE(ReleaseMutex(mutex));

  CloseHandle(mutex);
  CloseHandle(again);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "in process"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});

  struct Case {
    const char* name;
    std::string mutexName;
    DWORD error;
  } const kCases[] = {
      {"case counts", "In Process", ERROR_FILE_NOT_FOUND},
      {"longer than MAX_PATH", std::string(MAX_PATH + 1, 'm'), ERROR_FILENAME_EXCED_RANGE},
      {"empty", "", ERROR_INVALID_PARAMETER},
  };
  // This handle keeps "in process" alive, so the "In Process" case fails because case is compared,
  // not because the name is gone.
  HANDLE held = CreateMutexA(nullptr, FALSE, "in process");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, c.mutexName.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Long names with slashes and blanks are names like any other.
  std::string odd = "Local\\a/b c:" + std::string(200, 'x');
  HANDLE longOne = CreateMutexA(nullptr, FALSE, odd.c_str());
  ASSERT_NE(longOne, nullptr);
  HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, odd.c_str());
  EXPECT_NE(opened, nullptr);
  CloseHandle(opened);
  CloseHandle(longOne);
  CloseHandle(held);
}

TEST(Win32Mutexes, ANameHoldsOneObjectOfOneKind) {
  TestRoot root;
  // An event of the name, as a named event takes it.
  std::optional<qnvwin32::NamedObjectFile> event =
      qnvwin32::OpenNamedObject("QNV InsertEvent", qnvwin32::NamedKind::Event, true);
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(event->created);
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "QNV InsertEvent"), nullptr);
  // A name holding an object of another kind makes both the mutex create and the open fail with
  // ERROR_INVALID_HANDLE rather than ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "QNV InsertEvent"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  // Gone with its last handle, the name takes a mutex.
  qnvwin32::CloseNamedObject("QNV InsertEvent", std::move(event->fd));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "QNV InsertEvent");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
  EXPECT_FALSE(
      qnvwin32::OpenNamedObject("QNV InsertEvent", qnvwin32::NamedKind::Event, true).has_value());
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  CloseHandle(mutex);
}

} // namespace
