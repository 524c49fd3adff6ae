/*
 * Tests MessageBoxA as this program shows it: the dialog's buttons, captions, default and focus,
 * Escape and the close box, owner disabling, boxes asked for from worker threads, WM_QUIT inside a
 * box, an installed presenter, and Enter. Most tests arm a UiScript with a callback for the next
 * "#32770" dialog window. That callback inspects the box and answers it. Then the test calls
 * MessageBoxA, which blocks until the callback clicks a button or otherwise ends the box. The
 * callback runs inside that blocking call.
 */
#include <QAbstractButton>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

#include "Recorder.h"
#include "qnvuser/User.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::CloseByUser;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::UiScript;

// The name is cut to fit the 64-byte buffer. That is enough to pick out "BUTTON" children.
std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Reads up to 255 characters. It is used for dialog captions, the message text and button
// captions, accelerator marks included.
std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// One button as seen in a box. isDefault is true when its button type is BS_DEFPUSHBUTTON.
struct BoxButton {
  int id;
  std::string caption;
  bool isDefault;
};

// The box's buttons from left to right.
std::vector<BoxButton> ButtonsOf(HWND box) {
  // Each button is paired with the left edge of its screen rectangle, so sorting by x gives the
  // visual order whatever the enumeration order is.
  std::vector<std::pair<LONG, BoxButton>> found;
  for (HWND w : qnvwin32::ThreadWindows()) {
    // Only direct children of the box count, and only windows of the calling thread are searched.
    if (GetParent(w) == box && ClassOf(w) == "BUTTON") {
      RECT r{};
      GetWindowRect(w, &r);
      // BS_TYPEMASK isolates the button type, so other style bits cannot hide the default style.
      bool isDefault = (GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
      found.push_back({r.left, {GetDlgCtrlID(w), TextOf(w), isDefault}});
    }
  }
  // std::sort is not stable, so two buttons sharing a left edge may come out in either order.
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<BoxButton> out;
  for (auto& f : found) {
    out.push_back(f.second);
  }
  return out;
}

TEST(UserBoxes, ButtonsInWindowsOrderWithTheirDefault) {
  struct Case {
    const char* name;
    UINT type;
    std::vector<int> ids;
    std::vector<std::string> captions;
    int defaultId;
  } const kCases[] = {
      {"ok", MB_OK, {IDOK}, {"确定"}, IDOK},
      {"ok cancel", MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, {"确定", "取消"}, IDCANCEL},
      {"abort retry ignore",
       MB_ABORTRETRYIGNORE | MB_DEFBUTTON3,
       {IDABORT, IDRETRY, IDIGNORE},
       {"中止(&A)", "重试(&R)", "忽略(&I)"},
       IDIGNORE},
      {"yes no cancel",
       MB_YESNOCANCEL | MB_ICONQUESTION,
       {IDYES, IDNO, IDCANCEL},
       {"是(&Y)", "否(&N)", "取消"},
       IDYES},
      {"yes no", MB_YESNO | MB_DEFBUTTON4, {IDYES, IDNO}, {"是(&Y)", "否(&N)"}, IDYES},
      {"retry cancel", MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, {"重试(&R)", "取消"}, IDRETRY},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    script.ExpectWindow("#32770", [&](HWND box) {
      EXPECT_EQ(TextOf(box), "标题");
      EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), "光盘映像已装入。");
      // The icon bits of the type are nonzero only for cases asking for an icon. For example,
      // MB_ICONQUESTION in "yes no cancel" requires a control with id 20.
      EXPECT_EQ(GetDlgItem(box, 20) != nullptr, (c.type & 0xF0) != 0) << "the icon";
      std::vector<BoxButton> buttons = ButtonsOf(box);
      std::vector<int> ids;
      std::vector<std::string> captions;
      for (const BoxButton& b : buttons) {
        ids.push_back(b.id);
        captions.push_back(b.caption);
        // Exactly one button, the expected default, may carry the default style. In "yes no",
        // MB_DEFBUTTON4 names a fourth button that does not exist, so the first button, IDYES, is
        // the expected default.
        EXPECT_EQ(b.isDefault, b.id == c.defaultId) << b.id;
      }
      EXPECT_EQ(ids, c.ids);
      EXPECT_EQ(captions, c.captions);
      // Keyboard focus must start on the default button, not only its style.
      EXPECT_EQ(GetFocus(), GetDlgItem(box, c.defaultId));
      // Clicking the last button ends the box. For "ok cancel" that yields IDCANCEL, which
      // MessageBoxA must then return.
      SendMessageA(GetDlgItem(box, c.ids.back()), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "光盘映像已装入。", "标题", c.type), c.ids.back());
  }
}

TEST(UserBoxes, EscapeAndTheCloseBox) {
  struct Case {
    const char* name;
    UINT type;
    bool close; // else Escape
    int answer; // 0: the box stays, and No answers it
  } const kCases[] = {
      {"escape, ok", MB_OK, false, IDOK},
      {"close, ok", MB_OK, true, IDOK},
      {"escape, ok cancel", MB_OKCANCEL, false, IDCANCEL},
      {"close, yes no cancel", MB_YESNOCANCEL, true, IDCANCEL},
      {"escape, yes no", MB_YESNO, false, 0},
      {"close, yes no", MB_YESNO, true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    script.ExpectWindow("#32770", [&](HWND box) {
      if (c.close) {
        CloseByUser(box);
      } else {
        Key(GetFocus(), VK_ESCAPE);
      }
      // A yes/no box has no cancel answer, so Escape and the close box must leave it up. It is
      // then answered with No, and IDNO is expected below.
      if (c.answer == 0) {
        EXPECT_TRUE(IsWindow(box));
        SendMessageA(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
      }
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer == 0 ? IDNO : c.answer);
  }
}

TEST(UserBoxes, TheOwnerIsDisabledWhileTheBoxIsUp) {
  HWND owner = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
  HWND other = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
  // This window starts disabled, to check that the box re-enables only what it disabled itself.
  HWND disabledBefore = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_DISABLED, 0, 0, 10, 10);
  // The box is requested with this child as its window. The box must then be owned by the child's
  // top-level window, owner.
  HWND child = usertest::MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, owner);
  {
    UiScript script;
    script.ExpectWindow("#32770", [&](HWND box) {
      EXPECT_FALSE(IsWindowEnabled(owner));
      // An application-modal box disables only its owner.
      EXPECT_TRUE(IsWindowEnabled(other));
      EXPECT_EQ(GetWindowLongPtrA(box, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(owner))
          << "a child's box is owned by its top-level window";
      SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(MessageBoxA(child, "text", nullptr, MB_OK), IDOK);
  }
  // The owner must be enabled again once MessageBoxA has returned.
  EXPECT_TRUE(IsWindowEnabled(owner));
  {
    UiScript script;
    script.ExpectWindow("#32770", [&](HWND box) {
      EXPECT_EQ(TextOf(box), "Error") << "the default caption";
      EXPECT_FALSE(IsWindowEnabled(owner));
      // A task-modal box with no owner disables the thread's other top-level windows too.
      EXPECT_FALSE(IsWindowEnabled(other));
      SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", nullptr, MB_OK | MB_TASKMODAL), IDOK);
  }
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_TRUE(IsWindowEnabled(other));
  EXPECT_FALSE(IsWindowEnabled(disabledBefore)) << "what was disabled before stays so";
  // The child is not listed because destroying owner also destroys its child windows.
  for (HWND w : {owner, other, disabledBefore}) {
    DestroyWindow(w);
  }
}

TEST(UserBoxes, ABoxFromAWorkerShowsOnTheGuiThread) {
  UiScript script;
  // The script answers the box that has this text and caption with IDRETRY.
  script.ExpectBox("来自工作线程", "Worker", IDRETRY);
  struct Shared {
    int answer = 0;
    DWORD thread = 0;
  } shared;
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        s->answer = MessageBoxA(nullptr, "来自工作线程", "Worker", MB_RETRYCANCEL);
        return 0;
      },
      &shared, 0, nullptr);
  // The GUI thread keeps pumping messages for up to 15000 ms until the worker ends. The worker's
  // box is served here.
  EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }, 15000));
  EXPECT_EQ(shared.answer, IDRETRY);
}

// The worker asks while the GUI thread waits for it in SendMessageA: the box is served inside
// that wait.
LRESULT CALLBACK AskingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs on the worker thread while the GUI thread is blocked in SendMessageA. The box's answer
  // becomes SendMessageA's result.
  if (message == WM_USER + 1) {
    return MessageBoxA(nullptr, "等待中", "Asked", MB_YESNO);
  }
  if (message == WM_USER + 2) {
    // Ends the worker's GetMessageA loop so the thread can exit.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(UserBoxes, ABoxFromAWorkerTheGuiThreadWaitsOn) {
  struct Shared {
    HWND window = nullptr;
    // A manual-reset event that starts unsignalled. The worker sets it once the window exists.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  } shared;
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = AskingProc;
        windowClass.lpszClassName = "TestAsking";
        RegisterClassA(&windowClass);
        // A message-only window: it receives messages but is never shown.
        s->window = CreateWindowExA(0, "TestAsking", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
        // The event is set only after window is stored, so the GUI thread reads a valid handle.
        SetEvent(s->ready);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
          DispatchMessageA(&msg);
        }
        DestroyWindow(s->window);
        return 0;
      },
      &shared, 0, nullptr);
  // ASSERT stops the test here rather than sending to a null window.
  ASSERT_EQ(WaitForSingleObject(shared.ready, 10000), DWORD{WAIT_OBJECT_0});
  UiScript script;
  script.ExpectBox("等待中", "Asked", IDNO);
  // The script must answer inside the GUI thread's wait in SendMessageA.
  EXPECT_EQ(SendMessageA(shared.window, WM_USER + 1, 0, 0), IDNO);
  PostMessageA(shared.window, WM_USER + 2, 0, 0);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), DWORD{WAIT_OBJECT_0});
}

TEST(UserBoxes, QuitInsideABoxCancelsItAndStaysForTheOuterLoop) {
  {
    UiScript script;
    // A quit posted while the box is up ends the box, and MessageBoxA returns 0.
    script.ExpectWindow("#32770", [](HWND) { PostQuitMessage(3); });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), 0);
  }
  MSG msg;
  // The quit, with exit code 3, must still be queued for the caller's own loop.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);

  // In the layer's own loop the quit ends that loop once the box is gone.
  static int answer = -1;
  UiScript script;
  script.ExpectWindow("#32770", [](HWND) { PostQuitMessage(4); });
  HWND window = usertest::MakeWindow(WS_POPUP, 0, 0, 10, 10);
  static HWND sWindow = window;
  SetWindowLongPtrA(window, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m == WM_USER + 7) {
                        answer = MessageBoxA(sWindow, "in the loop", "caption", MB_OK);
                        return 0;
                      }
                      return DefWindowProcA(h, m, w, l);
                    }));
  // Posting the message makes the box open from a dispatch inside RunMessageLoop.
  PostMessageA(window, WM_USER + 7, 0, 0);
  // The box returns 0, then the same quit ends RunMessageLoop with its code 4.
  EXPECT_EQ(qnvuser::RunMessageLoop(), 4);
  EXPECT_EQ(answer, 0);
  // The loop has consumed the quit, so none is left behind.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  DestroyWindow(window);
}

// Every kind of box, for a human to look at (QNV_SCREENSHOTS=dir).
TEST(UserBoxes, Gallery) {
  if (std::getenv("QNV_SCREENSHOTS") == nullptr) {
    GTEST_SKIP() << "screens only for a human look (QNV_SCREENSHOTS=dir)";
  }
  struct Case {
    UINT type;
    const char* text;
  } const kCases[] = {
      {MB_OK, "映像文件已经装入虚拟光驱。"},
      {MB_OKCANCEL | MB_ICONINFORMATION, "要在虚拟光驱 E: 中装入这个映像吗？"},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, "读取映像文件时出错：第 1234 扇区无法读出。"},
      {MB_YESNOCANCEL | MB_ICONQUESTION, "映像库已经改变，是否保存？"},
      {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
       "此操作将删除所选的全部映像文件，而且不能恢复。\n确实要继续吗？"},
      {MB_RETRYCANCEL | MB_ICONERROR, "无法连接更新服务器。"},
  };
  for (const Case& c : kCases) {
    UiScript script;
    script.ExpectWindow("#32770", [](HWND box) {
      // Clicks the focused control, or OK if nothing has focus, so each box closes.
      SendMessageA(GetFocus() != nullptr ? GetFocus() : GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    // Any nonzero answer passes; only an aborted box, which returns 0, fails.
    EXPECT_NE(MessageBoxA(nullptr, c.text, "QN Virtual Drive", c.type), 0);
  }
}

// Last: an answerer the tests install replaces the dialog for the rest of the process.
TEST(UserBoxes, TheAnswererStillReplacesTheDialog) {
  // This is static so the captureless presenter can record the text it got.
  static std::string seen;
  // The presenter gets the owner, text, caption and type. Its return value becomes MessageBoxA's
  // result without a dialog being shown.
  qnvwin32::SetMessageBoxPresenter([](HWND, std::string_view text, std::string_view, UINT) {
    seen = std::string(text);
    return IDRETRY;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "answered", "caption", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(seen, "answered");
}

TEST(UserBoxes, EnterAnswersTheFocusedButton) {
  struct Case {
    const char* name;
    int focus; // 0: the box's own choice
    int answer;
  } const kCases[] = {
      {"the default button", 0, IDYES},
      {"another button", IDNO, IDNO},
      {"the last", IDCANCEL, IDCANCEL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    script.ExpectWindow("#32770", [&](HWND box) {
      // A focus of 0 keeps the box's own focus, which is on the default first button, IDYES.
      if (c.focus != 0) {
        SetFocus(GetDlgItem(box, c.focus));
      }
      // Return answers with the id of the focused button.
      Key(GetFocus(), VK_RETURN);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNOCANCEL), c.answer);
  }
}

} // namespace
