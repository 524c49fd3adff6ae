#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <windows.h>

#include "qnvuser/User.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::UiScript;

// Waits for a thread message of this thread, dropping others, in a loop of its own as a program
// would (the Qt loop's own drain hands thread messages to nobody, as a modal loop does).
bool WaitFor(UINT wanted, MSG* msg, int ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    while (PeekMessageA(msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
      if (msg->message == wanted) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct Helper {
  PROCESS_INFORMATION info{};
  HWND window = nullptr;
  HWND button = nullptr;
};

Helper StartGuiWindow(const std::string& out) {
  Helper helper;
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  std::string line =
      "GuiWindow TfmQNVDR \"QN Virtual Drive\" " + std::to_string(GetCurrentThreadId());
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                     &helper.info)) {
    MSG msg;
    if (WaitFor(WM_APP, &msg)) {
      helper.window = reinterpret_cast<HWND>(msg.wParam);
      helper.button = reinterpret_cast<HWND>(msg.lParam);
    }
  }
  return helper;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

LRESULT CALLBACK Plain(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(UserCrossProcess, TheMainWindowOfAnotherProgram) {
  std::string out = Root().Scratch() + "/copydata";
  Helper helper = StartGuiWindow(out);
  ASSERT_NE(helper.window, nullptr);
  EXPECT_EQ(FindWindowA("TfmQNVDR", nullptr), helper.window);
  EXPECT_EQ(FindWindowA("BUTTON", nullptr), nullptr) << "its button is no top-level window";

  // The path of an image, as the shell extension hands it over.
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Plain;
  windowClass.lpszClassName = "TestSender";
  RegisterClassA(&windowClass);
  HWND mine = CreateWindowExA(0, "TestSender", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  const char bytes[] = {0x00, 0x61, 0x2e, 0x69, 0x73, 0x6f, 0x00};
  COPYDATASTRUCT copy{0, 7, const_cast<char*>(bytes)};
  EXPECT_EQ(SendMessageA(helper.window, WM_COPYDATA, reinterpret_cast<WPARAM>(mine),
                         reinterpret_cast<LPARAM>(&copy)),
            1007);
  char head[64];
  std::snprintf(head, sizeof head, "0 7 %u %llx\n", GetCurrentProcessId(),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(mine)));
  EXPECT_EQ(ReadAll(out), std::string(head) + std::string(bytes, 7));

  // A message sent while the program shows a box is handled inside the box's loop.
  ASSERT_TRUE(PostMessageA(helper.window, WM_USER + 11, 0, 0));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  HWND box = nullptr;
  while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
    for (HWND w = FindWindowA("#32770", nullptr); w != nullptr; w = nullptr) {
      box = w;
    }
    PumpUntil([] { return false; }, 20);
  }
  ASSERT_NE(box, nullptr) << "the box is up";
  EXPECT_EQ(SendMessageA(helper.window, 2095, 5, 0), 2100);
  MSG msg;
  ASSERT_TRUE(WaitFor(WM_APP + 4, &msg));
  EXPECT_EQ(msg.wParam, WPARAM{IDOK}) << "the box ended with its own answer";

  // A registered message broadcast reaches the top-level window, not its button.
  UINT registered = RegisterWindowMessageA("QNVDR_GUI");
  EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, registered, 0, 0));
  ASSERT_TRUE(WaitFor(WM_APP + 3, &msg));
  EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(helper.window));
  SendMessageA(helper.window, WM_NULL, 0, 0);
  EXPECT_FALSE(WaitFor(WM_APP + 3, &msg, 200));

  ASSERT_TRUE(PostMessageA(helper.window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(helper.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  DWORD code = 1;
  GetExitCodeProcess(helper.info.hProcess, &code);
  EXPECT_EQ(code, 0u);
  DestroyWindow(mine);
}

// The drive-event thread's message reaches the main window while a box is up on it.
int gEvents = 0;
LRESULT CALLBACK EventProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == 2059) {
    ++gEvents;
    return wParam == 'E' ? 1 : 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(UserCrossProcess, AWorkersMessageIsHandledWhileABoxIsUp) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = EventProc;
  windowClass.lpszClassName = "TestEvents";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "TestEvents", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  gEvents = 0;
  // Written by the worker while the box's loop polls it.
  static std::atomic<LRESULT> result{0};
  result = 0;
  static bool boxStayed = false;
  UiScript script;
  script.ExpectWindow("#32770", [window](HWND box) {
    auto* worker = new std::thread([window] { result = SendMessageA(window, 2059, 'E', 0); });
    PumpUntil([] { return gEvents > 0 && result != 0; }, 10000);
    worker->join();
    delete worker;
    boxStayed = IsWindow(box) && IsWindowVisible(box);
    SendMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(MessageBoxA(window, "驱动器事件", "caption", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(gEvents, 1);
  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(boxStayed);
  DestroyWindow(window);
}

} // namespace
