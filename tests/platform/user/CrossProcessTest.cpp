/*
 * Drives a helper program, GuiWindow, from this process and checks what crosses between the two.
 * The helper gets this thread's id on its command line and posts WM_APP reports back as thread
 * messages, which WaitFor collects. Some answers it writes to the file named by QNV_TEST_OUT,
 * which ReadAll reads. The tests send copied data, text and pointer messages across, check both
 * the replies and the sender's buffers, and end by closing the helper and expecting exit code 0.
 * Two further tests cover a worker thread's message during a box and a box written to stderr when
 * the environment asks for it.
 */
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <poll.h>
#include <csignal>
#include <windows.h>

#include "qnvuser/User.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/UiScript.h"

extern char** environ;

namespace {

using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::UiScript;

// Waits for a thread message of this thread, dropping others, in a loop of its own as a program
// would (the Qt loop's own drain hands thread messages to nobody, as a modal loop does).
bool WaitFor(UINT wanted, MSG* msg, int ms = 20000) {
  // Polls every 5 ms until the deadline. A handle of -1 takes only messages posted to the thread
  // itself, and any other such message taken on the way is dropped, so waiting for one report
  // discards any other report that arrives first.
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

// What StartGuiWindow learned: the helper's process and thread handles, plus its main window and
// its button from the first WM_APP report; both windows stay null if that report never came.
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
  // CreateProcessA may write into its command line, hence the writable line.data(). The helper is
  // asked for a window of class TfmQNVDR with that title and for reports to this thread.
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                     &helper.info)) {
    MSG msg;
    // A failed start or a silent helper leaves both handles null, and every caller asserts against
    // that.
    if (WaitFor(WM_APP, &msg)) {
      helper.window = reinterpret_cast<HWND>(msg.wParam);
      helper.button = reinterpret_cast<HWND>(msg.lParam);
    }
  }
  return helper;
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps the bytes exactly as they were written, NULs included.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A bare procedure for the sending window, whose handle only serves as WM_COPYDATA's wParam.
LRESULT CALLBACK Plain(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(UserCrossProcess, TheMainWindowOfAnotherProgram) {
  std::string out = Root().Scratch() + "/copydata";
  Helper helper = StartGuiWindow(out);
  ASSERT_NE(helper.window, nullptr);
  // FindWindowA looks only at top-level windows, so the main class finds the helper's window while
  // the button class finds nothing.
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
  // dwData 0 and a length of 7 carry the whole array, its zero bytes too, so the copy must travel
  // by length rather than stop at a NUL.
  COPYDATASTRUCT copy{0, 7, const_cast<char*>(bytes)};
  // 1007 is the helper's own answer to this record; the check shows that the reply crosses back
  // unchanged.
  EXPECT_EQ(SendMessageA(helper.window, WM_COPYDATA, reinterpret_cast<WPARAM>(mine),
                         reinterpret_cast<LPARAM>(&copy)),
            1007);
  char head[64];
  // The expected file is a header of dwData, the length, the sender's process id and the sender's
  // window in hex, followed by the raw bytes, so it matches only if every field arrived.
  std::snprintf(head, sizeof head, "0 7 %u %llx\n", GetCurrentProcessId(),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(mine)));
  EXPECT_EQ(ReadAll(out), std::string(head) + std::string(bytes, 7));

  // A message sent while the program shows a box is handled inside the box's loop.
  ASSERT_TRUE(PostMessageA(helper.window, WM_USER + 11, 0, 0));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  HWND box = nullptr;
  // Pumps this thread in 20 ms slices while looking for a dialog-class window. The inner for runs
  // at most once and only stores the window it found.
  while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
    for (HWND w = FindWindowA("#32770", nullptr); w != nullptr; w = nullptr) {
      box = w;
    }
    PumpUntil([] { return false; }, 20);
  }
  ASSERT_NE(box, nullptr) << "the box is up";
  // Sent while the box is up; the expected 2100 can only come from the helper's window procedure
  // running inside the box's loop.
  EXPECT_EQ(SendMessageA(helper.window, 2095, 5, 0), 2100);
  MSG msg;
  // WM_APP + 4 reports how the box ended, with its result in wParam.
  ASSERT_TRUE(WaitFor(WM_APP + 4, &msg));
  EXPECT_EQ(msg.wParam, WPARAM{IDOK}) << "the box ended with its own answer";

  // A registered message broadcast reaches the top-level window, not its button.
  UINT registered = RegisterWindowMessageA("QNVDR_GUI");
  // SendNotifyMessageA returns without waiting, so the receiving window is learned from the
  // helper's WM_APP + 3 report instead.
  EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, registered, 0, 0));
  ASSERT_TRUE(WaitFor(WM_APP + 3, &msg));
  EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(helper.window));
  // A synchronous round trip to the helper, after which a second report from the button or any
  // other window would have had its chance to arrive; the short 200 ms wait then expects none.
  SendMessageA(helper.window, WM_NULL, 0, 0);
  EXPECT_FALSE(WaitFor(WM_APP + 3, &msg, 200));

  ASSERT_TRUE(PostMessageA(helper.window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(helper.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  // Starts at 1 so that a failed GetExitCodeProcess cannot pass as exit code 0.
  DWORD code = 1;
  GetExitCodeProcess(helper.info.hProcess, &code);
  EXPECT_EQ(code, 0u);
  DestroyWindow(mine);
}

// Messages whose parameters point at text or buffers reach another program as its own copies,
// and what it writes comes back into the sender's buffers, within the sizes the sender gave.
TEST(UserCrossProcess, PointerMessagesToAnotherProgramCarryCopies) {
  std::string out = Root().Scratch() + "/title";
  Helper helper = StartGuiWindow(out);
  ASSERT_NE(helper.window, nullptr);
  MSG msg;
  // The helper's WM_APP + 5 report gives the handles of its combo box and its edit.
  ASSERT_TRUE(WaitFor(WM_APP + 5, &msg));
  auto combo = reinterpret_cast<HWND>(msg.wParam);
  auto edit = reinterpret_cast<HWND>(msg.lParam);

  // The title set from here is the title a third program reads.
  const std::string title = "新标题 QN";
  EXPECT_EQ(SendMessageA(helper.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str())),
            TRUE);
  char line[64];
  // A second GuiWindow reads the first one's title by handle and writes it to the file named by
  // QNV_TEST_OUT. That variable is still set in this environment from StartGuiWindow, so the
  // reader writes to the same out path.
  std::snprintf(line, sizeof line, "GuiWindow title %llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(helper.window)));
  PROCESS_INFORMATION reader{};
  ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                             &reader));
  ASSERT_EQ(WaitForSingleObject(reader.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(ReadAll(out), title);

  // Each size is a WM_GETTEXT buffer length in bytes. The title is UTF-8, each Chinese character
  // three bytes, 12 bytes in all. With 5 bytes, 新 takes 3 and the NUL 1, and the next character
  // would need 3 more, so the answer is 3. With 0 bytes nothing is written.
  struct Buffer {
    const char* name;
    WPARAM size;
    LRESULT answer;
    std::string text; // what the buffer holds after the answer, its NUL included
  } const kBuffers[] = {
      {"no room", 0, 0, ""},
      {"room for the NUL", 1, 0, std::string(1, '\0')},
      {"cut before a character", 5, 3, "新" + std::string(1, '\0')},
      {"room for all", 300, static_cast<LRESULT>(title.size()), title + std::string(1, '\0')},
  };
  for (const Buffer& b : kBuffers) {
    SCOPED_TRACE(b.name);
    // Eight guard bytes of 'X' past the size given show that nothing is written beyond it.
    std::string buffer(b.size + 8, 'X');
    EXPECT_EQ(
        SendMessageA(helper.window, WM_GETTEXT, b.size, reinterpret_cast<LPARAM>(buffer.data())),
        b.answer);
    EXPECT_EQ(buffer.substr(0, b.text.size()), b.text);
    EXPECT_EQ(buffer.substr(b.size), std::string(8, 'X')) << "nothing past the buffer's size";
  }

  // A combo box's items go in and come back out as text.
  const std::string item = "光驱 E:";
  EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("first")), 0);
  EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str())), 1);
  // The item is 9 bytes in UTF-8: two three-byte characters, a space and "E:".
  LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, 1, 0);
  ASSERT_EQ(length, static_cast<LRESULT>(item.size()));
  // Room for the text, its NUL and four guard 'X's.
  std::string text(static_cast<std::size_t>(length) + 1 + 4, 'X');
  EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text.data())), length);
  EXPECT_EQ(text, item + std::string(1, '\0') + "XXXX");
  // A start of -1 searches from the first item and the match ignores case, so FIRST finds item 0.
  EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>("FIRST")),
            0);

  // An edit's selection comes back through both pointers.
  SendMessageA(edit, EM_SETSEL, 2, 5);
  DWORD start = 0;
  DWORD end = 0;
  // Both pointers are filled in this process, and the answer also packs the pair with start in the
  // low word.
  EXPECT_EQ(SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                         reinterpret_cast<LPARAM>(&end)),
            MAKELONG(2, 5));
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(end, 5u);

  // A record the stand-in does not carry is refused, and no post or notification carries a
  // pointer.
  NMHDR header{helper.window, 1, 0};
  STYLESTRUCT style{WS_VISIBLE, WS_VISIBLE | WS_DISABLED};
  DRAWITEMSTRUCT drawn{};
  MINMAXINFO limits{};
  struct Refused {
    const char* name;
    UINT message;
    WPARAM wParam;
    const void* record;
  } const kRefused[] = {
      {"WM_NOTIFY", WM_NOTIFY, 1, &header},
      {"WM_STYLECHANGING", WM_STYLECHANGING, static_cast<WPARAM>(GWL_STYLE), &style},
      {"WM_DRAWITEM", WM_DRAWITEM, 1, &drawn},
      {"WM_GETMINMAXINFO", WM_GETMINMAXINFO, 0, &limits},
  };
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.name);
    // Cleared before each send so that an error left by an earlier step cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(SendMessageA(helper.window, r.message, r.wParam, reinterpret_cast<LPARAM>(r.record)),
              0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  }
  // The loop left ERROR_INVALID_PARAMETER behind, so only a fresh error set by this post can
  // match.
  EXPECT_FALSE(PostMessageA(helper.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("posted")));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_MESSAGE_SYNC_ONLY});
  SetLastError(0);
  EXPECT_FALSE(
      SendNotifyMessageA(helper.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("notified")));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_MESSAGE_SYNC_ONLY});

  // A program's own message is a number, whatever it looks like.
  const auto number = static_cast<LPARAM>(0x00007FFF12345678LL);
  // The value has bits above the low 32, so the echo from WM_USER + 12 fails to match if it is cut
  // to 32 bits on the way.
  EXPECT_EQ(SendMessageA(helper.window, WM_USER + 12, 0, number), number);

  char seen[64] = {};
  // The title set earlier reads back here as its 12 bytes.
  EXPECT_EQ(GetWindowTextA(helper.window, seen, sizeof seen), static_cast<int>(title.size()));
  ASSERT_TRUE(PostMessageA(helper.window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(helper.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  DWORD code = 1;
  GetExitCodeProcess(helper.info.hProcess, &code);
  EXPECT_EQ(code, 0u);
}

// The drive-event thread's message reaches the main window while a box is up on it.
int gEvents = 0;
// Counts message 2059 in gEvents and answers 1 only when wParam is 'E', so the answer shows that
// the parameter arrived too.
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
  // Runs once the dialog-class window appears, that is while MessageBoxA below is still inside its
  // own loop.
  script.ExpectWindow("#32770", [window](HWND box) {
    // The worker sends to a window owned by this thread, so its SendMessageA blocks until this
    // thread handles the message.
    auto* worker = new std::thread([window] { result = SendMessageA(window, 2059, 'E', 0); });
    // The condition captures nothing and reads result and gEvents only because they live in static
    // storage. It waits until the worker's message has been handled on this thread, inside the
    // box's loop.
    PumpUntil([] { return gEvents > 0 && result != 0; }, 10000);
    // Joined before the box is dismissed, so result is final by the time it is checked.
    worker->join();
    delete worker;
    boxStayed = IsWindow(box) && IsWindowVisible(box);
    // Clicking Cancel ends the box, which is why MessageBoxA returns IDCANCEL.
    SendMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(MessageBoxA(window, "驱动器事件", "caption", MB_OKCANCEL), IDCANCEL);
  // The message was handled exactly once.
  EXPECT_EQ(gEvents, 1);
  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(boxStayed);
  DestroyWindow(window);
}

TEST(UserCrossProcess, BoxesOfAProgramGoToStderrWhenAsked) {
  int err[2];
  // O_CLOEXEC keeps both ends out of the child. Only the copy that the file action makes at
  // descriptor 2 survives the exec, since dup2 clears the flag on the new descriptor.
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  char self[4096];
  // readlink does not NUL-terminate, so the returned length builds the string. GuiWindow is
  // expected beside this test's own executable.
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  std::string path(self, static_cast<std::size_t>(length));
  path = path.substr(0, path.rfind('/') + 1) + "GuiWindow";
  std::string text = "退出前，是否保存更改？";
  std::vector<char*> argv = {path.data(), const_cast<char*>("box"), text.data(), nullptr};
  std::vector<std::string> env;
  // The child gets this process's whole environment plus QNV_MESSAGEBOX=stderr. The strings in env
  // must outlive envp, which points into them.
  for (char** e = environ; *e != nullptr; ++e) {
    env.emplace_back(*e);
  }
  env.emplace_back("QNV_MESSAGEBOX=stderr");
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  // The write end was closed here first, so read returns 0 once the child, the last holder, exits.
  std::string said;
  char buffer[256];
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    // Each wait for output is bounded by 20 seconds.
    if (::poll(&p, 1, 20000) != 1) {
      ::kill(pid, SIGKILL); // a box on screen waits for an answer nobody gives
      ADD_FAILURE() << "the box did not end";
      break;
    }
    ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), IDNO) << "the default button answers";
  // The box text must follow a fixed prefix and end with a newline; the whole output is printed on
  // failure.
  EXPECT_NE(said.find("提示: " + text + "\n"), std::string::npos) << said;
}

} // namespace
