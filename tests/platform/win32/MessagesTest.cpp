/*
 * Exercises window messaging within one thread, across threads and across processes: queues and
 * who sent a message, sends with and without time-outs, posts, broadcasts, window lookup,
 * cross-process window records, procedure chains, and the order of creation and destruction. Most
 * cross-process tests start a helper program with this thread's id. The helper reports with a post
 * (usually WM_APP) that WaitForMessage picks up by polling qnvwin32::MessageQueueFd. The queue
 * must exist before the helper reports, so MessageQueueFd or PeekMessageA is called first. Tests
 * that install a WindowLayer reset it to {} at the end, so later tests run without its callbacks.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dbt.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "HostFiles.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::TestRoot;

// Waits for a message on the calling thread's queue, dropping others; false after the time-out.
bool WaitForMessage(UINT wanted, MSG* msg, int timeoutMs = 20000) {
  // Every other message it removes from the queue is lost, so a caller must not expect those
  // messages later.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg->message == wanted) {
        return true;
      }
    }
    // Recomputed each round so that poll never sleeps past the deadline; with the default 20000
    // ms, a wait with 150 ms left polls for at most 150 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The queue has already been drained once at this point, so a message that arrived at the very
    // end is still found.
    if (left.count() <= 0) {
      return false;
    }
    pollfd p{qnvwin32::MessageQueueFd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

// info comes from CreateProcessA; window stays null when the start failed or no report came.
struct Child {
  PROCESS_INFORMATION info{};
  HWND window = nullptr;
};

// Starts MessageWindow with a window of the given class and waits until it has made it.
Child StartWindowProgram(const std::string& className, const std::string& title) {
  Child child;
  // The helper program's arguments: the class, the quoted title, and this thread's id.
  std::string line =
      "MessageWindow " + className + " \"" + title + "\" " + std::to_string(GetCurrentThreadId());
  qnvwin32::MessageQueueFd(); // the report needs this thread's queue
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                      &child.info)) {
    return child;
  }
  MSG msg;
  // The helper reports its window in the wParam of a WM_APP.
  if (WaitForMessage(WM_APP, &msg)) {
    child.window = reinterpret_cast<HWND>(msg.wParam);
  }
  return child;
}

// A plain wrapper around qnvwin32::MessageQueueFd.
int qnvMessageQueueFd() {
  return qnvwin32::MessageQueueFd();
}

// Answers WM_USER + 3 with 7, so a 7 shows that this procedure ran.
LRESULT CALLBACK Answer7(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 3) {
    return 7;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A thread that never looks at messages has no queue to post to; the current thread gets one at
// its first PeekMessageA.
TEST(Win32Messages, PostThreadMessageNeedsTheThreadsQueue) {
  TestRoot root;
  struct Shared {
    HANDLE stop;
  } shared{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  DWORD queueless = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        WaitForSingleObject(static_cast<Shared*>(p)->stop, INFINITE);
        return 0;
      },
      &shared, 0, &queueless);
  ASSERT_NE(thread, nullptr);
  // The worker only waits on the event and never calls PeekMessageA, so it has no queue at this
  // point.
  EXPECT_FALSE(PostThreadMessageA(queueless, WM_USER, 1, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  // Lets the worker end before this thread creates its own queue below.
  SetEvent(shared.stop);
  WaitForSingleObject(thread, 10000);

  // A thread gets its queue at its first PeekMessageA.
  MSG msg;
  // This first call creates the queue and finds nothing in it.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 11, 22));
  ASSERT_TRUE(WaitForMessage(WM_USER + 5, &msg, 1000));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 11u);
  EXPECT_EQ(msg.lParam, 22);
  // The last message taken off the queue was this process's own post.
  EXPECT_EQ(qnvwin32::MessageSenderProcessId(), GetCurrentProcessId());
}

// A post to this thread's queue sent by a forked child as a raw datagram, laid out as the
// stand-in lays one out, claiming claimedPid as its sender; the child first becomes user uid
// when one is given. The child's pid, once it sent; 0 when it could not.
pid_t PostFromChild(UINT message, std::uint32_t claimedPid, std::optional<uid_t> uid) {
  // The child sends to the address this thread's queue socket is bound to, which is read here
  // before the fork.
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getsockname(qnvwin32::MessageQueueFd(), reinterpret_cast<sockaddr*>(&address), &length) !=
      0) {
    return 0;
  }
  // 0 magic "QNVM", 4 kind (1: post), 8 hwnd, 16 message, 20 sender pid, 24 sender tid,
  // 28 sequence, 32 wParam, 40 lParam, 48 result, 56 data size.
  unsigned char record[60] = {};
  // Writes 32 bits in host byte order at the given offset; hwnd, sequence, wParam, lParam, result
  // and data size stay zero.
  auto put32 = [&record](std::size_t at, std::uint32_t v) { std::memcpy(record + at, &v, 4); };
  put32(0, 0x4D564E51);
  put32(4, 1);
  put32(16, message);
  put32(20, claimedPid);
  // A made-up sender thread id; only the kernel's account of the sender process is checked.
  put32(24, 1);
  // From here on, the record and the address are copies in the child.
  pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe after a fork of a process with threads.
    if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) {
      ::_exit(2);
    }
    // An unbound datagram socket; the child exits with 0 only if all 60 bytes went out.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool sent =
        fd >= 0 && ::sendto(fd, record, sizeof record, 0, reinterpret_cast<sockaddr*>(&address),
                            length) == static_cast<ssize_t>(sizeof record);
    ::_exit(sent ? 0 : 1);
  }
  int status = 0;
  // Any failure to fork, to reap the child, or a nonzero exit gives 0, so a caller cannot mistake
  // a failed send for a sender pid.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return 0;
  }
  return child;
}

TEST(Win32Messages, AQueueTakesOnlyItsUsersDatagramsAndTheKernelsWordForTheSender) {
  TestRoot root;
  MSG msg;
  // Creates this thread's queue before any datagram is sent to it.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)); // this thread's queue

  // What a datagram claims about its sender is not believed: the kernel says who sent it.
  pid_t honest = PostFromChild(WM_USER + 1, 1, std::nullopt);
  ASSERT_NE(honest, 0);
  ASSERT_TRUE(WaitForMessage(WM_USER + 1, &msg));
  EXPECT_EQ(qnvwin32::MessageSenderProcessId(), static_cast<DWORD>(honest));

  if (::geteuid() != 0) {
    GTEST_SKIP() << "not root: a datagram from another user needs a change of user";
  }
  // Abstract sockets have no permissions: any user can send to the queue, which drops it. The
  // post of this user that follows it shows it was taken off the queue and dropped.
  ASSERT_NE(PostFromChild(WM_USER + 2, static_cast<std::uint32_t>(::getpid()), 65534), 0);
  // Datagrams are read in order, so once this post shows up the stranger's datagram has already
  // been read and dropped.
  ASSERT_NE(PostFromChild(WM_USER + 3, 1, std::nullopt), 0);
  bool strangerSeen = false;
  bool ownSeen = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ownSeen && std::chrono::steady_clock::now() < deadline) {
    while (!ownSeen && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // strangerSeen stays true once set, even if later messages follow.
      strangerSeen = strangerSeen || msg.message == WM_USER + 2;
      ownSeen = msg.message == WM_USER + 3;
    }
    pollfd p{qnvwin32::MessageQueueFd(), POLLIN, 0};
    ::poll(&p, 1, ownSeen ? 0 : 1000);
  }
  EXPECT_TRUE(ownSeen);
  EXPECT_FALSE(strangerSeen);
}

TEST(Win32Messages, AProgramStartedWithWinExecReportsToTheThread) {
  TestRoot root;
  // Creates the queue before the program starts, so its report has somewhere to go.
  qnvMessageQueueFd();
  char line[64];
  // The program gets 'E' and this thread's id written in hex.
  std::snprintf(line, sizeof line, "%s %c %x", "DriveProbe.exe", 'E', GetCurrentThreadId());
  // WinExec returns a value above 31 on success.
  ASSERT_GT(WinExec(line, SW_HIDE), 31u);
  MSG msg;
  ASSERT_TRUE(WaitForMessage(WM_NULL, &msg));
  EXPECT_EQ(msg.wParam, 2u);
  // The report came from the started program, not from this process.
  EXPECT_NE(qnvwin32::MessageSenderProcessId(), GetCurrentProcessId());
}

TEST(Win32Messages, WindowOfAnotherProcess) {
  TestRoot root;
  Child child = StartWindowProgram("TfmQNVDR", "QN Virtual Drive");
  ASSERT_NE(child.window, nullptr);

  // Class and title match without regard to case, but a part of the title does not match, as the
  // QN Virtual case shows.
  EXPECT_EQ(FindWindowA("tfmqnvdr", nullptr), child.window);
  EXPECT_EQ(FindWindowA(nullptr, "QN Virtual Drive"), child.window);
  EXPECT_EQ(FindWindowA("TfmQNVDR", "QN Virtual Drive"), child.window);
  EXPECT_EQ(FindWindowA(nullptr, "qn virtual DRIVE"), child.window);
  EXPECT_EQ(FindWindowA("TfmQNVDR", "QN Virtual"), nullptr);
  EXPECT_EQ(FindWindowA("TfmOther", nullptr), nullptr);
  DWORD pid = 0;
  // The returned thread id must be nonzero, and the process id must be the child's.
  EXPECT_NE(GetWindowThreadProcessId(child.window, &pid), 0u);
  EXPECT_EQ(pid, child.info.dwProcessId);

  // Synchronous: the answer is the receiver's, and the receiver sees who sent it.
  EXPECT_EQ(SendMessageA(child.window, WM_USER + 1, 21, 0), 42);

  // The receiver sends back to this process's window while this thread waits in SendMessageA.
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Answer7;
  windowClass.lpszClassName = "TestCaller";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND mine =
      CreateWindowExA(0, "TestCaller", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(mine, nullptr);
  // The child sends back into mine, where Answer7 answers 7, while this thread waits; the test
  // expects 8 as the child's answer.
  EXPECT_EQ(SendMessageA(child.window, WM_USER + 2, reinterpret_cast<WPARAM>(mine), 0), 8);

  // A posted broadcast returns at once; the record is copied at the call.
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  // Unit bit 4, which the child reports back as wParam.
  volume.dbcv_unitmask = 1u << 4;
  DWORD recipients = BSM_APPLICATIONS;
  EXPECT_GT(BroadcastSystemMessage(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients,
                                   WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                   reinterpret_cast<LPARAM>(&volume)),
            0);
  // Cleared after the call returns; the child must still report bit 4, so the record was copied
  // during the call.
  volume.dbcv_unitmask = 0;
  MSG msg;
  ASSERT_TRUE(WaitForMessage(WM_APP + 1, &msg));
  EXPECT_EQ(msg.wParam, 1u << 4);
  // The child reports the size field it received, which here is the full record size.
  EXPECT_EQ(msg.lParam, static_cast<LPARAM>(sizeof volume));

  // WM_CLOSE through DefWindowProc destroys the window and ends the program.
  ASSERT_TRUE(PostMessageA(child.window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  DWORD code = 1;
  GetExitCodeProcess(child.info.hProcess, &code);
  EXPECT_EQ(code, 0u);
  // Once the child has exited, its window is gone: it is not found, sends to it return 0, and
  // posts to it fail with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_FALSE(IsWindow(child.window));
  EXPECT_EQ(FindWindowA("TfmQNVDR", nullptr), nullptr);
  EXPECT_EQ(SendMessageA(child.window, WM_USER + 1, 21, 0), 0);
  EXPECT_FALSE(PostMessageA(child.window, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_TRUE(DestroyWindow(mine));
}

TEST(Win32Messages, SendToAWindowWhoseProcessIsKilledReturnsZero) {
  TestRoot root;
  Child child = StartWindowProgram("TfmQNVDR", "");
  ASSERT_NE(child.window, nullptr);

  // A second thread kills the receiver once it is inside the window procedure.
  struct Killer {
    HANDLE ready;
    HANDLE process;
    bool killed = false;
  } killer{CreateEventA(nullptr, TRUE, FALSE, nullptr), child.info.hProcess};
  DWORD killerId = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* k = static_cast<Killer*>(p);
        // The thread needs a queue of its own before it can receive the child's WM_APP + 2.
        qnvwin32::MessageQueueFd();
        SetEvent(k->ready);
        MSG msg;
        if (WaitForMessage(WM_APP + 2, &msg)) {
          k->killed = TerminateProcess(k->process, 1) != FALSE;
        }
        return 0;
      },
      &killer, 0, &killerId);
  ASSERT_EQ(WaitForSingleObject(killer.ready, 10000), DWORD{WAIT_OBJECT_0});
  auto start = std::chrono::steady_clock::now();
  // killerId is passed in wParam so the child knows which thread to tell; the send must return 0
  // once the receiver dies, not hang.
  EXPECT_EQ(SendMessageA(child.window, WM_USER + 4, killerId, 0), 0);
  // Returning within 10 seconds shows that the sender noticed the death.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(WaitForSingleObject(thread, 20000), DWORD{WAIT_OBJECT_0});
  EXPECT_TRUE(killer.killed);
  EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  // Afterwards the window is gone at once.
  EXPECT_EQ(SendMessageA(child.window, WM_USER + 1, 21, 0), 0);
  EXPECT_EQ(FindWindowA("TfmQNVDR", nullptr), nullptr);
}

// The bound ends the sender's wait, not the receiver's work; a quick answer comes back whole. With
// no parent, FindWindowExA walks the top-level windows of every process and none of their
// children.
TEST(Win32Messages, SendMessageTimeoutBoundsTheWaitAcrossProcesses) {
  // Two helpers with the same class let FindWindowExA walk from one top-level window to the next.
  TestRoot root;
  Child first = StartWindowProgram("TfrmMainMsg", "one");
  ASSERT_NE(first.window, nullptr);
  Child second = StartWindowProgram("TfrmMainMsg", "two");
  ASSERT_NE(second.window, nullptr);

  // The order of the walk is not fixed, so the two results are compared as a set; the third step
  // finds nothing.
  HWND found = FindWindowExA(nullptr, nullptr, "TfrmMainMsg", nullptr);
  HWND next = FindWindowExA(nullptr, found, "TfrmMainMsg", nullptr);
  EXPECT_EQ((std::set<HWND>{found, next}), (std::set<HWND>{first.window, second.window}));
  EXPECT_EQ(FindWindowExA(nullptr, next, "TfrmMainMsg", nullptr), nullptr);
  // The title matches without regard to case.
  EXPECT_EQ(FindWindowExA(nullptr, nullptr, nullptr, "TWO"), second.window);

  struct Case {
    const char* name;
    UINT flags;
  } const kCases[] = {
      {"normal", SMTO_NORMAL}, {"block", SMTO_BLOCK}, {"abort if hung", SMTO_ABORTIFHUNG}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DWORD_PTR answer = 99;
    SetLastError(0);
    auto start = std::chrono::steady_clock::now();
    // The test expects the child's work on WM_USER + 5 with 3000 to outlast the 200 ms bound; the
    // call returns 0 with ERROR_TIMEOUT, sets answer to 0, and returns well before 2500 ms.
    EXPECT_EQ(SendMessageTimeoutA(first.window, WM_USER + 5, 3000, 0, c.flags, 200, &answer), 0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_TIMEOUT});
    EXPECT_EQ(answer, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    MSG msg;
    // The child reports WM_APP + 3 with the same 3000 once it has finished the message.
    ASSERT_TRUE(WaitForMessage(WM_APP + 3, &msg)); // the receiver still ran it
    EXPECT_EQ(msg.wParam, 3000u);

    // A quick answer within a 10 second bound comes back whole as 42, whatever the flag.
    EXPECT_NE(SendMessageTimeoutA(second.window, WM_USER + 1, 21, 0, c.flags, 10000, &answer), 0);
    EXPECT_EQ(answer, 42u);
  }
  DWORD_PTR answer = 0;
  SetLastError(0);
  // A handle that is no window fails at once with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(SendMessageTimeoutA(reinterpret_cast<HWND>(0x7FFF1234), WM_USER + 1, 1, 0, SMTO_NORMAL,
                                100, &answer),
            0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});

  for (Child* child : {&first, &second}) {
    ASSERT_TRUE(PostMessageA(child->window, WM_CLOSE, 0, 0));
    EXPECT_EQ(WaitForSingleObject(child->info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  }
}

TEST(Win32Messages, RegisteredMessagesAreTheSameInEveryProcess) {
  TestRoot root;
  // Registered numbers lie in 0xC000..0xFFFF; different names give different numbers, and the name
  // is matched without regard to case.
  UINT notify = RegisterWindowMessageA("QNVDRIVE_NOTIFY");
  EXPECT_GE(notify, 0xC000u);
  EXPECT_LE(notify, 0xFFFFu);
  UINT other = RegisterWindowMessageA("QNVDRIVE_OTHER");
  EXPECT_NE(other, notify);
  EXPECT_EQ(RegisterWindowMessageA("QnvDrive_Notify"), notify);

  std::string out = root.Scratch() + "/number.txt";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  // The child registers the name in lowercase and writes the number it got to the output file.
  std::string line = "MessageWindow register qnvdrive_notify";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  // The file is read with plain POSIX calls; its contents must match the number this process got.
  EXPECT_EQ(qnvwin32::testing::ReadHostFile(out), std::to_string(notify));
}

// The seam the window layer plugs into, and sends between threads of one process.
struct LayerLog {
  // Filled in by the layer callbacks below, which take no captures and so write to this global.
  HWND created = nullptr;
  HWND destroyed = nullptr;
};
LayerLog gLayerLog;

// The installed layer is told about creation and destruction. It answers WM_USER + 9 itself and
// returns false for anything else, so other messages reach the window procedure. A send from
// another thread is also run by the layer on this, the owner thread.
TEST(Win32Messages, WindowLayerAndSendsBetweenThreads) {
  TestRoot root;
  qnvwin32::WindowLayer layer;
  layer.windowCreated = [](HWND h, const CREATESTRUCTA*) {
    gLayerLog.created = h;
    return true;
  };
  layer.windowDestroyed = [](HWND h) { gLayerLog.destroyed = h; };
  layer.deliver = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message != WM_USER + 9) {
      return false;
    }
    *result = static_cast<LRESULT>(wParam) + 1;
    return true;
  };
  qnvwin32::InstallWindowLayer(layer);

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Answer7;
  windowClass.lpszClassName = "TestLayer";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  // A second registration of the same class fails with ERROR_CLASS_ALREADY_EXISTS.
  EXPECT_EQ(RegisterClassA(&windowClass), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExA(0, "NoClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // The class was registered as TestLayer; the lowercase name still finds it.
  HWND window =
      CreateWindowExA(0, "testlayer", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(gLayerLog.created, window);
  EXPECT_EQ(SendMessageA(window, WM_USER + 9, 41, 0), 42) << "the layer ran it";
  EXPECT_EQ(SendMessageA(window, WM_USER + 3, 0, 0), 7) << "the window procedure ran it";

  // From another thread the send runs here, on the owner thread, while it waits for messages.
  struct Sender {
    HWND window;
    DWORD owner;
    LRESULT answer = 0;
  } sender{window, GetCurrentThreadId()};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Sender*>(p);
        s->answer = SendMessageA(s->window, WM_USER + 9, 99, 0);
        // WM_QUIT ends the GetMessageA loop below, and it is posted only after the send has
        // returned.
        PostThreadMessageA(s->owner, WM_QUIT, 0, 0);
        return 0;
      },
      &sender, 0, nullptr);
  MSG msg;
  // The other thread's send is run inside GetMessageA while this thread waits.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(WaitForSingleObject(thread, 10000), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(sender.answer, 100);

  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(gLayerLog.destroyed, window);
  // A second DestroyWindow on the same handle fails.
  EXPECT_FALSE(DestroyWindow(window));
  // Installs an empty layer, so later tests no longer run these callbacks.
  qnvwin32::InstallWindowLayer({});
}

// What another process sees of a program's windows, and what it may change.
TEST(Win32Messages, WindowRecordsOfAnotherProcess) {
  TestRoot root;
  // This thread's queue must exist before WindowOwner starts, because it reports to it.
  qnvwin32::MessageQueueFd();
  std::string out = root.Scratch() + "/copydata";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  // WindowOwner reports a top-level window in wParam and a child window in lParam of a WM_APP.
  std::string line = "WindowOwner " + std::to_string(GetCurrentThreadId());
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  MSG msg;
  ASSERT_TRUE(WaitForMessage(WM_APP, &msg));
  auto top = reinterpret_cast<HWND>(msg.wParam);
  auto child = reinterpret_cast<HWND>(msg.lParam);
  // UTF-8: the 17 bytes of text before the two CJK characters, then 3 bytes for each of them, 23
  // in all.
  const std::string title = "QN Virtual Drive\n光驱";

  // Only top-level windows are found: not the child, not the message-only window.
  EXPECT_EQ(FindWindowA("TfmQNVDR", nullptr), top);
  EXPECT_EQ(FindWindowA(nullptr, title.c_str()), top);
  EXPECT_TRUE(IsWindow(child));

  // The value the owner set stays readable from this process.
  EXPECT_EQ(GetWindowLongPtrA(top, GWLP_USERDATA), 0x5150);
  EXPECT_EQ(GetWindowLongA(top, GWL_STYLE), static_cast<LONG>(WS_OVERLAPPEDWINDOW));
  // A procedure address from another process is given as 0.
  EXPECT_EQ(GetWindowLongPtrA(top, GWLP_WNDPROC), 0) << "a procedure means nothing here";
  char text[64] = {};
  EXPECT_EQ(GetWindowTextA(top, text, sizeof text), static_cast<int>(title.size()));
  EXPECT_EQ(std::string(text), title);
  EXPECT_EQ(GetWindowTextLengthA(top), static_cast<int>(title.size()));
  // A buffer that ends inside a character gets the whole characters before it.
  EXPECT_EQ(GetWindowTextA(top, text, 19), 17);
  EXPECT_EQ(std::string(text), "QN Virtual Drive\n");
  EXPECT_EQ(GetClassNameA(child, text, sizeof text), 8);
  EXPECT_EQ(std::string(text), "TfmQNVDR");

  // Titles of any length read back whole, across the changes of how long entries are kept.
  for (std::size_t length : {5000u, 4000u, 4001u, 3u, 9000u}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(SendMessageA(top, WM_APP + 5, length, 0), TRUE);
    std::string seen(length + 1, '\0');
    EXPECT_EQ(GetWindowTextA(child, seen.data(), static_cast<int>(seen.size())),
              static_cast<int>(length));
    EXPECT_EQ(seen, std::string(length, 'L') + '\0');
  }
  // lParam 1 asks the owner to make a new window with that long a title and return its handle.
  auto longChild = reinterpret_cast<HWND>(SendMessageA(top, WM_APP + 5, 6000, 1));
  EXPECT_EQ(GetWindowTextLengthA(longChild), 6000) << "a window made with a long title";
  EXPECT_EQ(GetClassNameA(longChild, text, sizeof text), 8);

  // Each setter below must fail with ERROR_ACCESS_DENIED for another process's window, and the
  // user data must stay unchanged afterwards.
  struct Refused {
    const char* name;
    bool (*call)(HWND);
  } const kRefused[] = {
      {"user data", [](HWND h) { return SetWindowLongPtrA(h, GWLP_USERDATA, 1) != 0; }},
      {"procedure", [](HWND h) { return SetWindowLongPtrA(h, GWLP_WNDPROC, 1) != 0; }},
      {"title", [](HWND h) { return SetWindowTextA(h, "x") != FALSE; }},
  };
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.name);
    SetLastError(0);
    EXPECT_FALSE(r.call(top));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(GetWindowLongPtrA(top, GWLP_USERDATA), 0x5150);

  // WM_COPYDATA hands the receiver its own copy of the block.
  std::string big(64 * 1024, 'q');
  struct Copy {
    const char* name;
    ULONG_PTR dwData;
    std::string bytes;
  } const kCopies[] = {
      {"a path", 0, std::string("\0a.iso\0", 7)},
      {"no bytes", 5, std::string()},
      {"the most", 1, big},
  };
  for (const Copy& c : kCopies) {
    SCOPED_TRACE(c.name);
    // A copy is made because lpData needs a non-const pointer, and c is const.
    std::string bytes = c.bytes;
    // An empty block is passed with a null pointer.
    COPYDATASTRUCT copy{c.dwData, static_cast<DWORD>(bytes.size()),
                        bytes.empty() ? nullptr : bytes.data()};
    EXPECT_EQ(SendMessageA(top, WM_COPYDATA, reinterpret_cast<WPARAM>(top),
                           reinterpret_cast<LPARAM>(&copy)),
              static_cast<LRESULT>(1000 + bytes.size()));
    std::string expected = std::to_string(c.dwData) + " " + std::to_string(bytes.size()) + " " +
                           std::to_string(GetCurrentProcessId()) + "\n" + bytes;
    std::string seen = qnvwin32::testing::ReadHostFile(out).value_or("");
    EXPECT_EQ(seen.size(), expected.size());
    // Compared with EXPECT_TRUE, so a mismatch of the 64 KiB case does not print both strings.
    EXPECT_TRUE(seen == expected);
  }
  ::unlink(out.c_str());
  std::string tooBig(64 * 1024 + 1, 'q');
  COPYDATASTRUCT refused{0, static_cast<DWORD>(tooBig.size()), tooBig.data()};
  // One byte over 64 KiB is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(SendMessageA(top, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&refused)), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  COPYDATASTRUCT small{0, 1, tooBig.data()};
  // WM_COPYDATA may only be sent synchronously; posting it or sending it as a notify fails with
  // ERROR_MESSAGE_SYNC_ONLY, even for a single byte.
  EXPECT_FALSE(PostMessageA(top, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&small)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  EXPECT_FALSE(SendNotifyMessageA(top, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&small)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  // No file was made, so none of the refused calls reached the owner.
  EXPECT_FALSE(qnvwin32::testing::ReadHostFile(out)) << "nothing was sent";

  // A notify broadcast reaches the top-level window and none of the others.
  UINT registered = RegisterWindowMessageA("QNVDR_GUI");
  ASSERT_NE(registered, 0u);
  // The owner reports each window that got the broadcast as WM_APP + 3, with that window in wParam
  // and the message number in lParam.
  EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, registered, 0, 0));
  ASSERT_TRUE(WaitForMessage(WM_APP + 3, &msg));
  EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(top));
  EXPECT_EQ(msg.lParam, static_cast<LPARAM>(registered));
  // The owner answers this synchronous send only after any earlier reports were posted, so a
  // second WM_APP + 3 within 200 ms would mean another window of the owner got the broadcast.
  SendMessageA(top, WM_NULL, 0, 0); // whatever else it was told has been reported by now
  EXPECT_FALSE(WaitForMessage(WM_APP + 3, &msg, 200));

  ASSERT_TRUE(PostMessageA(top, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  EXPECT_FALSE(IsWindow(child)) << "the children went with their window";
}

// The procedure chain: subclasses over a class procedure, each calling the one it replaced.
std::string gChainLog;
WNDPROC gPreviousOfFirst = nullptr;
WNDPROC gPreviousOfSecond = nullptr;

// Marks that the class procedure ran, then leaves the message to DefWindowProcA, which the layer's
// defaultProc below answers.
LRESULT CALLBACK ClassProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 20) {
    gChainLog += "class ";
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK FirstSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 20) {
    gChainLog += "first ";
  }
  return CallWindowProcA(gPreviousOfFirst, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK SecondSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 20) {
    gChainLog += "second ";
  }
  return CallWindowProcA(gPreviousOfSecond, hwnd, message, wParam, lParam);
}

// The newest subclass runs first, each calls the one it replaced, and the class procedure's
// DefWindowProcA ends in the layer's defaultProc, whose 77 comes back to SendMessageA.
TEST(Win32Messages, SubclassesChainToTheClassProcedureAndTheLayer) {
  TestRoot root;
  // Static, so the lambda can set it without capturing anything.
  static HWND reached = nullptr;
  qnvwin32::WindowLayer layer;
  layer.defaultProc = [](HWND h, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_USER + 20) {
      reached = h;
      return 77;
    }
    return 0;
  };
  qnvwin32::InstallWindowLayer(layer);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ClassProcedure;
  windowClass.lpszClassName = "TestChain";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "TestChain", "chain", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // SetWindowLongPtrA returns the procedure it replaced, which the subclass then calls.
  gPreviousOfFirst = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FirstSubclass)));
  EXPECT_EQ(gPreviousOfFirst, ClassProcedure);
  gPreviousOfSecond = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SecondSubclass)));
  EXPECT_EQ(gPreviousOfSecond, FirstSubclass);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(SecondSubclass));
  gChainLog.clear();
  EXPECT_EQ(SendMessageA(window, WM_USER + 20, 0, 0), 77);
  EXPECT_EQ(gChainLog, "second first class ");
  EXPECT_EQ(reached, window);

  // Pointers only through the pointer calls, as on 64-bit Windows.
  SetLastError(0);
  // GWLP_WNDPROC through the 32-bit call fails with ERROR_INVALID_INDEX.
  EXPECT_EQ(GetWindowLongA(window, GWLP_WNDPROC), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  WNDCLASSA info{};
  // The class is found without regard to case, and the class procedure stays the one it was
  // registered with, whatever subclasses the window has.
  EXPECT_TRUE(GetClassInfoA(nullptr, "testchain", &info));
  EXPECT_EQ(info.lpfnWndProc, ClassProcedure);
  EXPECT_FALSE(GetClassInfoA(nullptr, "NoSuchClass", &info));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  // Each set returns the earlier value: 0 at first, then 0x1234.
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 0x1234), 0);
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 0x5678), 0x1234);
  // A null title clears the text.
  EXPECT_TRUE(SetWindowTextA(window, nullptr));
  EXPECT_EQ(GetWindowTextLengthA(window), 0);
  // Two CJK characters, 3 bytes each, so the length is 6.
  EXPECT_TRUE(SetWindowTextA(window, "新的"));
  char text[16] = {};
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 6);
  EXPECT_STREQ(text, "新的");
  EXPECT_EQ(FindWindowA("TestChain", "新的"), window) << "the new title is published";
  // 0x10 is no window, so the call returns 0 with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(GetWindowLongPtrA(reinterpret_cast<HWND>(0x10), GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_TRUE(DestroyWindow(window));
  qnvwin32::InstallWindowLayer({});
}

// Creation and destruction orders.
std::string gLifeLog;

// By the time of WM_DESTROY and WM_NCDESTROY the creation record is gone, so the title is read
// from the window. lParam is cast on every call but read as a CREATESTRUCTA only in the two
// creation cases.
LRESULT CALLBACK LoggingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  char name[32] = {};
  if (message == WM_DESTROY || message == WM_NCDESTROY) {
    GetWindowTextA(hwnd, name, sizeof name);
  }
  const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  switch (message) {
  case WM_NCCREATE:
    gLifeLog += std::string("nccreate ") + create->lpszName + " ";
    if (std::string(create->lpszName) == "refuse-nc") {
      // FALSE from WM_NCCREATE refuses the creation before WM_CREATE is sent.
      return FALSE;
    }
    break;
  case WM_CREATE:
    gLifeLog += std::string("create ") + create->lpszName + " ";
    // The test expects WS_VISIBLE to be clear during WM_CREATE even for a window created visible.
    if ((GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0) {
      gLifeLog += "(visible) ";
    }
    if (std::string(create->lpszName) == "refuse") {
      // -1 from WM_CREATE refuses the creation after WM_NCCREATE has succeeded.
      return -1;
    }
    return 0;
  case WM_DESTROY:
    gLifeLog += std::string("destroy ") + name + " ";
    return 0;
  case WM_NCDESTROY:
    gLifeLog += std::string("ncdestroy ") + name + " ";
    break;
  case WM_SHOWWINDOW:
    GetWindowTextA(hwnd, name, sizeof name);
    gLifeLog += std::string(wParam != FALSE ? "show " : "hide ") + name + " ";
    return 0;
  default:
    break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Win32Messages, CreationAndDestructionOrders) {
  TestRoot root;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = LoggingProcedure;
  windowClass.lpszClassName = "TestLife";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  // Every window is 10 by 10 in TestLife; parent is a child's parent or a popup's owner.
  auto make = [](const char* name, DWORD style, HWND parent) {
    return CreateWindowExA(0, "TestLife", name, style, 0, 0, 10, 10, parent, nullptr, nullptr,
                           nullptr);
  };
  gLifeLog.clear();
  HWND main = make("main", WS_OVERLAPPED, nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(gLifeLog, "nccreate main create main ");
  HWND a = make("a", WS_CHILD, main);
  HWND a1 = make("a1", WS_CHILD, a);
  // A popup with a parent window is owned: GetParent reports main, but IsChild does not count it.
  HWND owned = make("owned", WS_POPUP, main);
  ASSERT_TRUE(a != nullptr && a1 != nullptr && owned != nullptr);
  EXPECT_EQ(GetParent(a1), a);
  EXPECT_EQ(GetParent(owned), main) << "a popup's owner";
  EXPECT_TRUE(IsChild(main, a1));
  EXPECT_FALSE(IsChild(main, owned));
  EXPECT_EQ(FindWindowA("TestLife", "a"), nullptr) << "a child is no top-level window";

  gLifeLog.clear();
  // WM_DESTROY goes to the parent first, then its children depth-first in creation order, then
  // owned windows. WM_NCDESTROY comes in the reverse order, the parent last.
  EXPECT_TRUE(DestroyWindow(main));
  EXPECT_EQ(gLifeLog, "destroy main destroy a destroy a1 destroy owned "
                      "ncdestroy owned ncdestroy a1 ncdestroy a ncdestroy main ");
  for (HWND h : {main, a, a1, owned}) {
    EXPECT_FALSE(IsWindow(h));
  }

  struct Refusal {
    const char* name;
    const char* log;
  } const kRefusals[] = {
      {"refuse-nc", "nccreate refuse-nc ncdestroy refuse-nc "},
      {"refuse", "nccreate refuse create refuse destroy refuse ncdestroy refuse "},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    gLifeLog.clear();
    EXPECT_EQ(make(r.name, WS_OVERLAPPED, nullptr), nullptr);
    EXPECT_EQ(gLifeLog, r.log);
    EXPECT_EQ(FindWindowA("TestLife", r.name), nullptr);
  }
  // A WS_CHILD window without a parent cannot be made.
  EXPECT_EQ(make("orphan", WS_CHILD, nullptr), nullptr);

  // A window created visible hears of it after its WM_CREATE, which sees it hidden.
  gLifeLog.clear();
  HWND shown = make("shown", WS_OVERLAPPED | WS_VISIBLE, nullptr);
  ASSERT_NE(shown, nullptr);
  // WM_SHOWWINDOW comes after WM_CREATE, and the style has WS_VISIBLE afterwards.
  EXPECT_EQ(gLifeLog, "nccreate shown create shown show shown ");
  EXPECT_NE(GetWindowLongA(shown, GWL_STYLE) & WS_VISIBLE, 0);
  DestroyWindow(shown);
}

// A thread posts to its own windows as often as it likes; the queue keeps the order of what came
// from elsewhere before.
TEST(Win32Messages, PostsToTheOwnThreadNeverBlockIt) {
  TestRoot root;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Answer7;
  windowClass.lpszClassName = "TestSelfPosts";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window =
      CreateWindowExA(0, "TestSelfPosts", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HANDLE other = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        PostMessageA(static_cast<HWND>(p), WM_USER + 30, 0, 0);
        return 0;
      },
      window, 0, nullptr);
  // Waiting for the thread to end makes sure its post is queued before any of the 1000 posts
  // below.
  ASSERT_EQ(WaitForSingleObject(other, 10000), DWORD{WAIT_OBJECT_0});
  // 1000 posts to this thread's own window must all succeed without blocking, though nothing is
  // read until they are done.
  for (WPARAM i = 0; i < 1000; ++i) {
    ASSERT_TRUE(PostMessageA(window, WM_USER + 31, i, 0));
  }
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT{WM_USER + 30}) << "the other thread's post came first";
  for (WPARAM i = 0; i < 1000; ++i) {
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, i);
  }
  // Exactly the 1001 posts were queued.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(DestroyWindow(window));
}

// Device records to another process arrive as the receiver's own copy, padded past the largest
// record's fields, or as no record at all; never as the sender's pointer.
TEST(Win32Messages, DeviceRecordsReachAnotherProcessAsItsOwnCopy) {
  TestRoot root;
  Child child = StartWindowProgram("TfmQNVDR", "");
  ASSERT_NE(child.window, nullptr);
  // Each of the three ways to deliver is tried with each of the three record sizes.
  struct Delivery {
    const char* name;
    bool (*deliver)(HWND, LPARAM);
  } const kDeliveries[] = {
      {"sent",
       [](HWND h, LPARAM l) {
         return SendMessageA(h, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, l) != 0;
       }},
      {"posted",
       [](HWND h, LPARAM l) {
         return PostMessageA(h, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, l) != FALSE;
       }},
      {"broadcast",
       [](HWND, LPARAM l) {
         DWORD recipients = BSM_APPLICATIONS;
         return BroadcastSystemMessage(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients,
                                       WM_DEVICECHANGE, DBT_DEVICEARRIVAL, l) > 0;
       }},
  };
  struct Record {
    const char* name;
    DWORD size;
    WPARAM mask;    // what the receiver reads as the unit mask
    // For example, "a header alone" has 12 bytes: the receiver gets size 12 and reads the unit
    // mask as 0 from padding, since the record has no bytes there.
    LPARAM arrived; // its size field, -1 for no record
  } const kRecords[] = {
      {"shorter than a header", 4, 0, -1},
      {"a header alone", 12, 0, 12},
      {"a volume", 18, 1u << 5, 18},
  };
  for (const Delivery& d : kDeliveries) {
    for (const Record& r : kRecords) {
      SCOPED_TRACE(std::string(d.name) + ", " + r.name);
      // On the heap at its own size, so that a read past it is a read past the sender's record.
      std::vector<unsigned char> bytes(r.size, 0);
      DEV_BROADCAST_VOLUME volume{};
      volume.dbcv_size = r.size;
      volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
      volume.dbcv_unitmask = 1u << 5;
      // Copies only r.size bytes; with 4 or 12 the unit mask never reaches the sender's buffer.
      std::memcpy(bytes.data(), &volume, std::min<std::size_t>(r.size, sizeof volume));
      ASSERT_TRUE(d.deliver(child.window, reinterpret_cast<LPARAM>(bytes.data())));
      // The bytes are overwritten after the call returns, so a receiver that still read the
      // sender's memory would see 0xEE.
      std::fill(bytes.begin(), bytes.end(), 0xEE); // what the receiver saw was copied at the call
      MSG msg;
      ASSERT_TRUE(WaitForMessage(WM_APP + 1, &msg, 10000));
      EXPECT_EQ(msg.wParam, r.mask);
      EXPECT_EQ(msg.lParam, r.arrived);
    }
  }
  ASSERT_TRUE(PostMessageA(child.window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
}

// A top-level window of this thread in a class of its own; null when it could not be made.
HWND MakeWindow(const char* className, WNDPROC procedure, const char* title = "") {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = className;
  if (RegisterClassA(&windowClass) == 0) {
    return nullptr;
  }
  return CreateWindowExA(0, className, title, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                         nullptr);
}

// A record's handler that pumps and dispatches the next message keeps its own record.
std::vector<DWORD> gMasksSeen;

// On the first WM_DEVICECHANGE (gMasksSeen still empty) it takes the second one off the queue and
// dispatches it inside the first. The nested call finds no third, logs 1 << 5 and returns, and
// only then does the outer call log its own record. The expected {1 << 5, 1 << 4} shows that the
// outer record outlived the nested dispatch.
LRESULT CALLBACK PumpingHandler(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_DEVICECHANGE) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
  MSG next;
  if (gMasksSeen.empty() &&
      PeekMessageA(&next, hwnd, WM_DEVICECHANGE, WM_DEVICECHANGE, PM_REMOVE)) {
    DispatchMessageA(&next);
  }
  gMasksSeen.push_back(volume != nullptr ? volume->dbcv_unitmask : 0);
  return TRUE;
}

TEST(Win32Messages, APostedRecordLastsUntilItsDispatchReturns) {
  TestRoot root;
  HWND window = MakeWindow("TestPumping", PumpingHandler);
  ASSERT_NE(window, nullptr);
  // Posted by another thread, so both come through the queue's socket.
  struct Posts {
    HWND window;
    BOOL posted = FALSE;
  } posts{window};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Posts*>(p);
        DEV_BROADCAST_VOLUME volume{};
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = 1u << 4;
        s->posted = PostMessageA(s->window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                 reinterpret_cast<LPARAM>(&volume));
        // Changed between the two posts; the first must still arrive with 1 << 4.
        volume.dbcv_unitmask = 1u << 5;
        s->posted = s->posted && PostMessageA(s->window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                                              reinterpret_cast<LPARAM>(&volume));
        return 0;
      },
      &posts, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), DWORD{WAIT_OBJECT_0});
  ASSERT_TRUE(posts.posted);
  gMasksSeen.clear();
  MSG msg;
  // The nested dispatch in PumpingHandler takes the second message off the queue itself.
  ASSERT_TRUE(WaitForMessage(WM_DEVICECHANGE, &msg, 10000));
  DispatchMessageA(&msg);
  EXPECT_EQ(gMasksSeen, (std::vector<DWORD>{1u << 5, 1u << 4}));
  EXPECT_TRUE(DestroyWindow(window));
}

// A stray program sends and posts every message number with random parameters to a window of
// this process: nothing it passes is taken for a pointer here, and the window still answers.
volatile char gRecordByte = 0;

// Returns 0 for WM_CLOSE so the sender's closes leave the window alive. For messages whose lParam
// names a record, it reads one byte, so a foreign address that got through would be read here.
LRESULT CALLBACK Steadfast(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CLOSE:
    return 0; // a program that asks before it closes
  // A program's handlers of the messages that point at a record read it, so a foreign pointer
  // that got through would end this process.
  case WM_GETMINMAXINFO:
  case WM_DRAWITEM:
  case WM_WINDOWPOSCHANGED:
  case WM_COPYDATA:
  case WM_NOTIFY:
  case WM_STYLECHANGING:
  case WM_STYLECHANGED:
  case WM_GETDLGCODE:
  case WM_DEVICECHANGE:
    if (lParam != 0) {
      gRecordByte = *reinterpret_cast<const volatile char*>(lParam);
    }
    break;
  default:
    break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Win32Messages, RandomParametersFromAnotherProcessAreNeverFollowed) {
  TestRoot root;
  HWND window = MakeWindow("TestSteadfast", Steadfast, "steadfast");
  ASSERT_NE(window, nullptr);
  char line[96];
  // The program gets the window handle in hex and the id of the thread to report to.
  std::snprintf(line, sizeof line, "MessageWindow hostile %llx %u",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)),
                GetCurrentThreadId());
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(
      CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  // Every message is handled as a program's loop handles it, posts dispatched too.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool done = false;
  MSG msg{};
  while (!done && std::chrono::steady_clock::now() < deadline) {
    while (!done && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // WM_APP + 9 posted to the thread ends the loop; it is still dispatched like every other
      // message.
      done = msg.hwnd == nullptr && msg.message == WM_APP + 9;
      DispatchMessageA(&msg);
    }
    pollfd p{qnvwin32::MessageQueueFd(), POLLIN, 0};
    ::poll(&p, 1, done ? 0 : 1000);
  }
  ASSERT_TRUE(done);
  // 9 is the length of "steadfast", the window's answer to the program.
  EXPECT_EQ(msg.wParam, 9u) << "the window answered its text's length";
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 0u) << "the sender survived its own bad pointers";
  char text[16] = {};
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 9);
  EXPECT_STREQ(text, "steadfast");
  EXPECT_TRUE(DestroyWindow(window));
}

} // namespace

namespace {

// Children are walked in creation order, titles and classes match without regard to case, and
// grandchildren are not searched. Example: after kids[0], the next "one" is kids[2], not kids[1]'s
// child grandchild.
TEST(Win32Messages, FindWindowExWalksChildrenInCreationOrder) {
  TestRoot root;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "TestParent";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  windowClass.lpszClassName = "TestKid";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND top =
      CreateWindowExA(0, "TestParent", "Top", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  // Two children share "one", so searching after a match finds the later one.
  const char* const kTitles[] = {"one", "two", "one", "three"};
  std::vector<HWND> kids;
  for (const char* title : kTitles) {
    kids.push_back(
        CreateWindowExA(0, "TestKid", title, WS_CHILD, 0, 0, 1, 1, top, nullptr, nullptr, nullptr));
    ASSERT_NE(kids.back(), nullptr);
  }
  // A child of kids[1], so searches from top must never return it.
  HWND grandchild = CreateWindowExA(0, "TestKid", "one", WS_CHILD, 0, 0, 1, 1, kids[1], nullptr,
                                    nullptr, nullptr);
  ASSERT_NE(grandchild, nullptr);

  struct Case {
    const char* name;
    HWND after;
    const char* className;
    const char* title;
    HWND expected;
  } const kCases[] = {
      {"the first child", nullptr, nullptr, nullptr, kids[0]},
      {"the one after a child", kids[0], nullptr, nullptr, kids[1]},
      {"after the last", kids[3], nullptr, nullptr, nullptr},
      {"by title, any case", nullptr, nullptr, "THREE", kids[3]},
      {"the next of a title", kids[0], "testkid", "one", kids[2]},
      {"no grandchildren", kids[2], nullptr, "one", nullptr},
      {"another class", nullptr, "TestParent", nullptr, nullptr},
      {"after a window that is no child", grandchild, nullptr, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindWindowExA(top, c.after, c.className, c.title), c.expected);
  }
  // No parent: the root's top-level windows, as FindWindowA sees them.
  EXPECT_EQ(FindWindowExA(nullptr, nullptr, "TestParent", "top"), top);
  EXPECT_EQ(FindWindowExA(nullptr, top, "TestParent", nullptr), nullptr);
  // TestKid windows are only children, so the top-level walk finds none.
  EXPECT_EQ(FindWindowExA(nullptr, nullptr, "TestKid", nullptr), nullptr);
  EXPECT_TRUE(DestroyWindow(top));
  SetLastError(0);
  // After destruction the parent handle is invalid, so the call fails with
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(FindWindowExA(top, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

LRESULT CALLBACK Answer5(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return message == WM_USER + 5 ? 5 : DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

// The wait without handles: a message of the mask ends it and stays queued; the time ends it
// otherwise.
TEST(Win32Messages, MsgWaitForMultipleObjectsWaitsForAMessageOrTheTime) {
  // A wait on handles fails with ERROR_NOT_SUPPORTED. Without handles, a message matching the mask
  // ends the wait and stays queued, and a time-out ends it otherwise.
  TestRoot root;
  MSG msg;
  // Drains anything queued earlier, so it cannot end the first wait at once.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_SUPPORTED});
  CloseHandle(handle);

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Answer5;
  windowClass.lpszClassName = "MsgWaitTarget";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window =
      CreateWindowExA(0, "MsgWaitTarget", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const DWORD self = GetCurrentThreadId();
  using Clock = std::chrono::steady_clock;
  auto waited = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };

  // Nothing comes.
  Clock::time_point start = Clock::now();
  // 60 ms with nothing coming must time out; the 55 ms floor allows for clock granularity.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60, QS_ALLINPUT), DWORD{WAIT_TIMEOUT});
  EXPECT_GE(waited(start), 55);

  struct Case {
    const char* name;
    DWORD mask;
    bool send; // else a post
    DWORD result;
  } const kCases[] = {
      {"a post wakes QS_ALLINPUT", QS_ALLINPUT, false, WAIT_OBJECT_0},
      {"a post wakes QS_POSTMESSAGE", QS_POSTMESSAGE, false, WAIT_OBJECT_0},
      {"a post does not wake QS_SENDMESSAGE", QS_SENDMESSAGE, false, WAIT_TIMEOUT},
      {"a send wakes QS_SENDMESSAGE", QS_SENDMESSAGE, true, WAIT_OBJECT_0},
      {"a send wakes QS_ALLINPUT", QS_ALLINPUT, true, WAIT_OBJECT_0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LRESULT answer = 0;
    // A fresh thread for each case; a send from it blocks until this thread serves it.
    std::thread other([&] {
      if (c.send) {
        answer = SendMessageA(window, WM_USER + 5, 0, 0);
      } else {
        PostThreadMessageA(self, WM_USER + 6, 0, 0);
      }
    });
    // Cases expected to time out wait only 300 ms; the others get 20 seconds.
    DWORD timeout = c.result == WAIT_TIMEOUT ? 300 : 20000;
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, c.mask), c.result);
    // A post that ended the wait is still queued, so a second wait returns at once and
    // PeekMessageA then removes it. In the QS_SENDMESSAGE case the post is taken off the same way.
    if (!c.send) {
      // Nothing was taken off the queue; a message already queued answers at once.
      other.join();
      EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_POSTMESSAGE),
                DWORD{WAIT_OBJECT_0});
      ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
      EXPECT_EQ(msg.message, UINT{WM_USER + 6});
    } else {
      // The send is served by the next look at the queue.
      EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
      other.join();
      EXPECT_EQ(answer, 5);
    }
  }
  DestroyWindow(window);
}
