/*
 * Checks how message boxes and reboots reach the session. MessageBoxA goes to the presenter
 * installed with SetMessageBoxPresenter, from any thread. With no presenter, each box becomes one
 * line on stderr and is answered with its default button. ExitWindowsEx on NT needs the shutdown
 * privilege and records a request in the root's boot-requests file, while Windows 9x has no tokens
 * and reboots without one.
 */
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

#include "HostFiles.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;

TEST(Win32Session, MessageBoxesGoToTheAnswerer) {
  struct Box {
    std::string text, caption;
    UINT type;
  };
  // The presenter appends to boxes under the mutex, because it is also called from the second
  // thread.
  std::vector<Box> boxes;
  std::mutex mutex;
  qnvwin32::SetMessageBoxPresenter(
      [&](HWND, std::string_view text, std::string_view caption, UINT type) {
        std::lock_guard lock(mutex);
        boxes.push_back({std::string(text), std::string(caption), type});
        // Every box is answered IDNO, so the return values below show that the presenter gave the
        // answer.
        return IDNO;
      });
  // The non-ASCII text and caption must reach the presenter byte for byte.
  EXPECT_EQ(
      MessageBoxA(
          nullptr,
          "\xE7\xA8\x8B\xE5\xBA\x8F\xE5\xAE\x89\xE8\xA3\x85\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x81",
          "\xE5\xAE\x89\xE8\xA3\x85\xE5\xA4\xB1\xE8\xB4\xA5", MB_ICONERROR),
      IDNO);
  int fromThread = 0;
  // A box shown from another thread goes to the same presenter.
  std::thread other(
      [&fromThread] { fromThread = MessageBoxA(nullptr, "eject?", "QNVDRIVE", MB_YESNO); });
  other.join();
  EXPECT_EQ(fromThread, IDNO);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "\xE7\xA8\x8B\xE5\xBA\x8F\xE5\xAE\x89\xE8\xA3\x85\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x81");
  EXPECT_EQ(boxes[0].caption, "\xE5\xAE\x89\xE8\xA3\x85\xE5\xA4\xB1\xE8\xB4\xA5");
  EXPECT_EQ(boxes[0].type, UINT{MB_ICONERROR});
  EXPECT_EQ(boxes[1].type, UINT{MB_YESNO});
  // Clearing the presenter sends later boxes back to the stderr path.
  qnvwin32::SetMessageBoxPresenter(nullptr);
}

TEST(Win32Session, WithoutAPresenterBoxesGoToStderrWithTheirDefaultAnswer) {
  struct Case {
    UINT type;
    int answer;
  } const kCases[] = {
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_OK | MB_DEFBUTTON3, IDOK},
  };
  // The default answer is the button chosen by MB_DEFBUTTONn and otherwise the first button, e.g.
  // ABORTRETRYIGNORE with DEFBUTTON2 gives IDRETRY; MB_OK has only one button, so DEFBUTTON3 still
  // gives IDOK.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Invalid parameter", "QNVDRIVE Driver Installer", c.type),
              c.answer);
    // The stderr line is the caption, a colon and a space, then the text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QNVDRIVE Driver Installer: Invalid parameter\n");
  }
}

// AdjustTokenPrivileges can return TRUE without granting the privilege, so GetLastError must also
// be ERROR_SUCCESS before the result counts as success.
BOOL EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return FALSE;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  BOOL ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
            GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

TEST(Win32Session, RebootNeedsTheShutdownPrivilegeOnNt) {
  {
    TestRoot root(Platform::Nt);
    // Before the privilege is enabled the reboot fails and no request file is written.
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_FALSE(qnvwin32::testing::HostExists(root.Path() + "/boot-requests"));
    LUID luid{};
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
    ASSERT_TRUE(EnableShutdownPrivilege());
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    // The request line holds the flags, 2 for EWX_REBOOT, then the caller's process id.
    EXPECT_EQ(qnvwin32::testing::ReadHostFile(root.Path() + "/boot-requests"),
              "2 " + std::to_string(GetCurrentProcessId()) + "\n");
  }
  {
    // Windows 9x has no tokens and no privileges to ask for.
    TestRoot root(Platform::Win9x);
    HANDLE token = nullptr;
    // On Windows 9x, token calls fail as not implemented, and the reboot below succeeds without
    // any privilege.
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_TRUE(qnvwin32::testing::HostExists(root.Path() + "/boot-requests"));
  }
}

} // namespace
