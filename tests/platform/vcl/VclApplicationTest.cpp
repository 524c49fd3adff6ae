/*
 * Tests the application object against real windows: the order in which forms are created and
 * which becomes MainForm, Run's loop until Terminate, minimizing and restoring through the
 * application window, exceptions thrown from handlers, a form's own message handling, and how a
 * helper program ends after WinMain returns or after a signal. The first tests share gEvents:
 * TLogged's OnCreate and TRunForm's handler for kPosted append to it, and each test clears it
 * before the calls it checks. TRunForm is the only thing that ends Run, so each Run call needs
 * kPosted posted to it first. The helper tests compare the log file the helper writes with the
 * expected text and check its exit code or the signal that ended it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "../win32/HostFiles.h"
#include "../win32/Spawn.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::UiScript;

// Ordered log of form and loop events, compared whole against the expected list.
std::vector<std::string> gEvents;

class TLogged : public TForm {
public:
  explicit TLogged(TComponent* AOwner) : TForm(AOwner) {
    // The number is the owner's ComponentCount when the constructor body runs; in the first test
    // the three forms come out as Form1, Form2 and Form3.
    Name = "Form" + std::to_string(AOwner->ComponentCount());
    Caption = Name;
    SetBounds(40, 40, 300, 200);
    // Records which form is MainForm at that moment, so the log shows that the first form sees
    // none during its own OnCreate and becomes main only afterwards.
    OnCreate = [this](TObject*) {
      TForm* main = Application->MainForm;
      gEvents.push_back("create " + Name() + " main=" + (main != nullptr ? main->Name() : "none"));
    };
  }
};

constexpr UINT kPosted = WM_USER + 5;

class TRunForm : public TLogged {
public:
  using TLogged::TLogged;
  void WndProc(TMessage& m) override {
    // Handled before the inherited WndProc so no other handler sees kPosted; it records whether
    // the form was visible when the message arrived.
    if (m.Msg == kPosted) {
      gEvents.push_back(std::string("posted, visible ") + (IsWindowVisible(Handle) ? "1" : "0"));
      // The only call that ends Run in these tests; without it Run would keep waiting for messages
      // and the test would hang.
      Application->Terminate();
      return;
    }
    TLogged::WndProc(m);
  }
};

TEST(VclApplication, CreateFormRunAndTerminate) {
  gEvents.clear();
  Application->Initialize();
  Application->Title = "程序标题";
  // The application window is found by its class and by the Title just set, so setting Title must
  // also retitle that window.
  EXPECT_EQ(FindWindowA("TApplication", "程序标题"), Application->Handle());
  TRunForm* main = nullptr;
  TLogged* second = nullptr;
  TLogged* third = nullptr;
  // CreateForm fills in the pointer it is given; the first form created becomes MainForm.
  Application->CreateForm(main);
  Application->CreateForm(second);
  Application->CreateForm(third);
  EXPECT_EQ(Application->MainForm, main);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"create Form1 main=none", "create Form2 main=Form1",
                                               "create Form3 main=Form1"}));
  // A message posted in OnShow is handled inside Run, after the show.
  main->OnShow = [main](TObject*) {
    // The post happens during the show, so the expected "posted, visible 1" proves the message is
    // dispatched after the form is visible.
    gEvents.push_back("show");
    PostMessageA(main->Handle, kPosted, 0, 0);
  };
  // Cleared after the creates so that only what Run produces is compared.
  gEvents.clear();
  Application->Run();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"show", "posted, visible 1"}));
  EXPECT_TRUE(Application->Terminated);
}

// With ShowMainForm false the main form is never shown, so its handler logs "visible 0"; the
// message is posted before Run, and Run's loop delivers it and ends.
TEST(VclApplication, HiddenStartFindsTheMainFormByClass) {
  TRunForm* main = nullptr;
  Application->CreateForm(main);
  Application->ShowMainForm = false;
  ShowWindow(Application->Handle, SW_HIDE);
  PostMessageA(main->Handle, kPosted, 0, 0);
  gEvents.clear();
  Application->Run();
  EXPECT_EQ(gEvents, std::vector<std::string>{"posted, visible 0"});
  // The window is registered under the form's class name, so a search by "TRunForm" finds main's
  // window.
  EXPECT_EQ(FindWindowA("TRunForm", nullptr), main->Handle());
}

TEST(VclApplication, MinimizeAndRestoreSwitchTheForms) {
  auto* a = CreateForm<TLogged>(Application);
  auto* b = CreateForm<TLogged>(Application);
  auto* hidden = CreateForm<TLogged>(Application);
  a->Show();
  b->Show();
  std::vector<std::string> events;
  Application->OnMinimize = [&](TObject*) { events.push_back("minimize"); };
  Application->OnRestore = [&](TObject*) { events.push_back("restore"); };
  HWND app = Application->Handle;
  // The cases run in order, each starting from the state the one before left; each checks the two
  // shown forms' visibility and which of OnMinimize and OnRestore fired.
  struct Case {
    const char* name;
    std::function<void()> act;
    bool formsVisible;
    std::vector<std::string> events;
  } const kCases[] = {
      {"Minimize", [] { Application->Minimize(); }, false, {"minimize"}},
      {"Restore", [] { Application->Restore(); }, true, {"restore"}},
      {"SW_MINIMIZE", [app] { ShowWindow(app, SW_MINIMIZE); }, false, {"minimize"}},
      {"SW_RESTORE", [app] { ShowWindow(app, SW_RESTORE); }, true, {"restore"}},
      {"SW_HIDE hides only itself", [app] { ShowWindow(app, SW_HIDE); }, true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    events.clear();
    c.act();
    EXPECT_EQ(IsWindowVisible(a->Handle) != FALSE, c.formsVisible);
    EXPECT_EQ(IsWindowVisible(b->Handle) != FALSE, c.formsVisible);
    // Restoring must bring back only the forms that were shown before the minimize.
    EXPECT_FALSE(IsWindowVisible(hidden->Handle)) << "a hidden form stays hidden";
    EXPECT_EQ(events, c.events);
  }
  // The last case left the application window hidden while the forms stayed visible.
  EXPECT_FALSE(IsWindowVisible(app));
  delete a;
  delete b;
  delete hidden;
}

TEST(VclApplication, ExceptionInAHandlerShowsTheBoxAndTheLoopGoesOn) {
  UiScript ui;
  Application->Title = "光盘";
  auto* form = CreateForm<TLogged>(Application);
  auto* button = new TButton(form);
  button->Parent = form;
  int clicks = 0;
  button->OnClick = [&](TObject*) {
    if (++clicks <= 2) {
      throw EInvalidOperation("坏了");
    }
  };
  form->Show();
  // Registered before the click because the box is modal: the click's handling waits until the
  // script answers it with IDOK.
  ui.ExpectBox("坏了", "光盘", IDOK);
  qnvuser::testing::Click(button->Handle);
  EXPECT_EQ(clicks, 1);
  // OnException replaces the box.
  std::string caught;
  // From here the handler gets the exception instead of a box being shown.
  Application->OnException = [&](TObject*, const std::exception& e) { caught = e.what(); };
  qnvuser::testing::Click(button->Handle);
  EXPECT_EQ(caught, "坏了");
  qnvuser::testing::Click(button->Handle);
  // The third click returns normally; the count shows the loop kept dispatching clicks after both
  // throws.
  EXPECT_EQ(clicks, 3);
  // Reset because Application is shared with the tests that follow.
  Application->OnException = nullptr;
  delete form;
}

class TMapForm : public TForm {
public:
  using TForm::TForm;
  // RegisterWindowMessageA gives the same number for the same name, so the test can send
  // form->registered and have it matched here.
  UINT registered = RegisterWindowMessageA("QNVDR_GUI");
  int closes = 0;
  void WndProc(TMessage& m) override {
    // Checked before TForm::WndProc, so the message map never sees this number.
    if (m.Msg == registered) {
      m.Result = 5;
      return;
    }
    TForm::WndProc(m);
  }

protected:
  // The inherited handler is not called, so the form neither closes nor hides; both the sent
  // WM_CLOSE and the user's close box add to closes.
  void WMClose(TMessage&) { ++closes; } // decides itself: the form stays
  void WMShowMe(TMessage& m) { m.Result = 2095; }
  // For example, wParam 41 answers 42.
  void WMCopyLike(TMessage& m) { m.Result = static_cast<LRESULT>(m.WParam) + 1; }

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(WM_CLOSE, TMessage, WMClose)
  VCL_MESSAGE_HANDLER(2095, TMessage, WMShowMe)
  VCL_MESSAGE_HANDLER(26248, TMessage, WMCopyLike)
  END_MESSAGE_MAP(TForm)
};

TEST(VclApplication, FormMap) {
  auto* form = CreateForm<TMapForm>(Application);
  form->Caption = "map";
  form->Show();
  HWND window = form->Handle;
  bool allow = true;
  // This answer decides WM_QUERYENDSESSION: 1 while allow is true, 0 once it is false.
  form->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = allow; };
  // The WM_GETTEXTLENGTH case expects 3 because the caption "map" has three characters, which
  // shows that an unmapped message gets the default text handling.
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wParam;
    LRESULT result;
  } const kCases[] = {
      {"2095", 2095, 0, 2095},
      {"26248", 26248, 41, 42},
      {"a registered number in WndProc", form->registered, 0, 5},
      {"WM_QUERYENDSESSION", WM_QUERYENDSESSION, 0, 1},
      {"unhandled reaches DefWindowProcA", WM_GETTEXTLENGTH, 0, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendMessageA(window, c.msg, c.wParam, 0), c.result);
  }
  allow = false;
  EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), 0);
  // Its own WM_CLOSE handler decides; the user's close box comes as WM_CLOSE too.
  SendMessageA(window, WM_CLOSE, 0, 0);
  qnvuser::testing::CloseByUser(window);
  EXPECT_EQ(form->closes, 2);
  // Still visible because WMClose never passes the close on.
  EXPECT_TRUE(IsWindowVisible(window));
  delete form;
}

TEST(VclApplication, AfterWinMainReturnsTheFormsGoWithEverythingAlive) {
  std::string log = qnvuser::testing::Root().Scratch() + "/destroy.txt";
  // Each line of the log is written as a form is destroyed: Form3, Form2, Form1 is the reverse of
  // their creation.
  pid_t child = qnvwin32::testing::StartHelper("VclProgram", {log});
  ASSERT_GT(child, 0);
  EXPECT_EQ(qnvwin32::testing::WaitHelper(child), 7) << "the exit code is WinMain's";
  // The last made first, the main form last; the library answers (2: no such key) and each
  // form still has its window.
  EXPECT_EQ(qnvwin32::testing::ReadHostFile(log), "Form3 2 1\nForm2 2 1\nForm1 2 1\n");
}

TEST(VclApplication, ATermSignalEndsTheProgramsSessionAndThenItsLoop) {
  std::string log = qnvuser::testing::Root().Scratch() + "/session.txt";
  struct Case {
    const char* name;
    int signal;
  } const kCases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink(log.c_str());
    pid_t child = qnvwin32::testing::StartHelper("VclProgram", {log, "stay"});
    ASSERT_GT(child, 0);
    // Polls until the helper has shown its main form, so the signal arrives while its loop runs;
    // value_or("") treats a log that does not exist yet as empty.
    ASSERT_TRUE(qnvuser::testing::PumpUntil(
        [&] { return qnvwin32::testing::ReadHostFile(log).value_or("") == "Form1 shown\n"; },
        20000));
    ASSERT_EQ(::kill(child, c.signal), 0);
    // The main form was asked, the application window ended the loop, and WinMain's return
    // took the forms down in their order.
    EXPECT_EQ(qnvwin32::testing::WaitHelper(child), 7);
    EXPECT_EQ(qnvwin32::testing::ReadHostFile(log),
              "Form1 shown\nForm1 asked\nForm3 2 1\nForm2 2 1\nForm1 2 1\n");
  }
}

TEST(VclApplication, ASecondSignalDuringTheSessionEndEndsTheProgram) {
  std::string log = qnvuser::testing::Root().Scratch() + "/second.txt";
  pid_t child = qnvwin32::testing::StartHelper("VclProgram", {log, "ask"});
  ASSERT_GT(child, 0);
  auto logIs = [&log](const std::string& text) {
    return qnvuser::testing::PumpUntil(
        [&] { return qnvwin32::testing::ReadHostFile(log).value_or("") == text; }, 20000);
  };
  ASSERT_TRUE(logIs("Form1 shown\n"));
  // The first signal starts the end of the session and the helper's close query puts up its box.
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  ASSERT_TRUE(logIs("Form1 shown\nForm1 asked\n")) << "the box of its close query is up";
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  // waitpid with WNOHANG returns the child's pid only once it has ended, so the pump polls without
  // blocking.
  if (!qnvuser::testing::PumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                   20000)) {
    ::kill(child, SIGKILL); // still in its box
    // Reaps the killed child so no process is left behind before failing.
    qnvwin32::testing::WaitHelper(child);
    FAIL() << "the second signal did not end it";
  }
  // The helper must have died of the second SIGTERM, not exited with a code.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

} // namespace
