#include <chrono>
#include <cstdio>
#include <dbt.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <windows.h>

#include "HostFiles.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::TestRoot;

// Waits for a message on the calling thread's queue, dropping others; false after the time-out.
bool WaitForMessage(UINT wanted, MSG* msg, int timeoutMs = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg->message == wanted) {
        return true;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd p{qnvwin32::MessageQueueFd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

struct Child {
  PROCESS_INFORMATION info{};
  HWND window = nullptr;
};

// Starts MessageWindow with a window of the given class and waits until it has made it.
Child StartWindowProgram(const std::string& className, const std::string& title) {
  Child child;
  std::string line =
      "MessageWindow " + className + " \"" + title + "\" " + std::to_string(GetCurrentThreadId());
  qnvwin32::MessageQueueFd(); // the report needs this thread's queue
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                      &child.info)) {
    return child;
  }
  MSG msg;
  if (WaitForMessage(WM_APP, &msg)) {
    child.window = reinterpret_cast<HWND>(msg.wParam);
  }
  return child;
}

int qnvMessageQueueFd() {
  return qnvwin32::MessageQueueFd();
}

LRESULT CALLBACK Answer7(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 3) {
    return 7;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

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
  EXPECT_FALSE(PostThreadMessageA(queueless, WM_USER, 1, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  SetEvent(shared.stop);
  WaitForSingleObject(thread, 10000);

  // A thread gets its queue at its first PeekMessageA.
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 11, 22));
  ASSERT_TRUE(WaitForMessage(WM_USER + 5, &msg, 1000));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 11u);
  EXPECT_EQ(msg.lParam, 22);
  EXPECT_EQ(qnvwin32::MessageSenderProcessId(), GetCurrentProcessId());
}

TEST(Win32Messages, AProgramStartedWithWinExecReportsToTheThread) {
  TestRoot root;
  qnvMessageQueueFd();
  char line[64];
  std::snprintf(line, sizeof line, "%s %c %x", "DriveProbe.exe", 'E', GetCurrentThreadId());
  ASSERT_GT(WinExec(line, SW_HIDE), 31u);
  MSG msg;
  ASSERT_TRUE(WaitForMessage(WM_NULL, &msg));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_NE(qnvwin32::MessageSenderProcessId(), GetCurrentProcessId());
}

TEST(Win32Messages, WindowOfAnotherProcess) {
  TestRoot root;
  Child child = StartWindowProgram("TfmQNVDR", "QN Virtual Drive");
  ASSERT_NE(child.window, nullptr);

  EXPECT_EQ(FindWindowA("tfmqnvdr", nullptr), child.window);
  EXPECT_EQ(FindWindowA(nullptr, "QN Virtual Drive"), child.window);
  EXPECT_EQ(FindWindowA("TfmQNVDR", "QN Virtual Drive"), child.window);
  EXPECT_EQ(FindWindowA(nullptr, "qn virtual DRIVE"), child.window);
  EXPECT_EQ(FindWindowA("TfmQNVDR", "QN Virtual"), nullptr);
  EXPECT_EQ(FindWindowA("TfmOther", nullptr), nullptr);
  DWORD pid = 0;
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
  EXPECT_EQ(SendMessageA(child.window, WM_USER + 2, reinterpret_cast<WPARAM>(mine), 0), 8);

  // A posted broadcast returns at once; the record is copied at the call.
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << 4;
  DWORD recipients = BSM_APPLICATIONS;
  EXPECT_GT(BroadcastSystemMessage(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients,
                                   WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                   reinterpret_cast<LPARAM>(&volume)),
            0);
  volume.dbcv_unitmask = 0;
  MSG msg;
  ASSERT_TRUE(WaitForMessage(WM_APP + 1, &msg));
  EXPECT_EQ(msg.wParam, 1u << 4);
  EXPECT_EQ(msg.lParam, DBT_DEVICEARRIVAL);

  // WM_CLOSE through DefWindowProc destroys the window and ends the program.
  ASSERT_TRUE(PostMessageA(child.window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  DWORD code = 1;
  GetExitCodeProcess(child.info.hProcess, &code);
  EXPECT_EQ(code, 0u);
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
  EXPECT_EQ(SendMessageA(child.window, WM_USER + 4, killerId, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(WaitForSingleObject(thread, 20000), DWORD{WAIT_OBJECT_0});
  EXPECT_TRUE(killer.killed);
  EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  // Afterwards the window is gone at once.
  EXPECT_EQ(SendMessageA(child.window, WM_USER + 1, 21, 0), 0);
  EXPECT_EQ(FindWindowA("TfmQNVDR", nullptr), nullptr);
}

TEST(Win32Messages, RegisteredMessagesAreTheSameInEveryProcess) {
  TestRoot root;
  UINT notify = RegisterWindowMessageA("QNVDRIVE_NOTIFY");
  EXPECT_GE(notify, 0xC000u);
  EXPECT_LE(notify, 0xFFFFu);
  UINT other = RegisterWindowMessageA("QNVDRIVE_OTHER");
  EXPECT_NE(other, notify);
  EXPECT_EQ(RegisterWindowMessageA("QnvDrive_Notify"), notify);

  std::string out = root.Scratch() + "/number.txt";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  std::string line = "MessageWindow register qnvdrive_notify";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(qnvwin32::testing::ReadHostFile(out), std::to_string(notify));
}

// The seam the window layer plugs into, and sends between threads of one process.
struct LayerLog {
  HWND created = nullptr;
  HWND destroyed = nullptr;
};
LayerLog gLayerLog;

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
  EXPECT_EQ(RegisterClassA(&windowClass), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExA(0, "NoClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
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
        PostThreadMessageA(s->owner, WM_QUIT, 0, 0);
        return 0;
      },
      &sender, 0, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(WaitForSingleObject(thread, 10000), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(sender.answer, 100);

  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(gLayerLog.destroyed, window);
  EXPECT_FALSE(DestroyWindow(window));
  qnvwin32::InstallWindowLayer({});
}

} // namespace
