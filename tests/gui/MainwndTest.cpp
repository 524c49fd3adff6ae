/*
 * Tests the main window form under gtest. SetUp creates and shows the form and waits until its
 * library reports ready, and TearDown deletes it. Each test sets drive letters, inserted images
 * and disc types through Recorded(), runs actions by name through Act, and then checks captions,
 * enabled states, HKLM registry values, shell calls captured by ShellCalls, and boxes or menus
 * scripted by UiScript. MainWindowLibrary adds five records and two virtual drives, so the menu,
 * view and drag tests have content to work on. Every UiScript expectation is registered before the
 * call that opens its box or menu, because that call returns only after the scripted handler ends
 * the modal loop.
 */
#include "gui/Mainwnd.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvuser/User.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Shell.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "testing/VclGestures.h"
#include "testing/VclScript.h"
#include "tests/gui/MainTesting.h"
#include "tests/gui/RecordingControlLibrary.h"
#include "tests/gui/RegistryValues.h"

namespace {

using namespace vcl;
using qnvmain::TfmQNVDR;
using qnvmaintest::Recorded;
using qnvmaintest::RecordingControlLibrary;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;
using qnvuser::testing::UiScript;

// Product key under HKLM, where the options, the startup entry state and each drive's inserted
// image path are stored.
constexpr char kProduct[] = "SOFTWARE\\!Velm\\QNVDRIVE";
// Subkey holding one value per drive letter: the name part of that drive's caption.
constexpr char kDriveNames[] = "SOFTWARE\\!Velm\\QNVDRIVE\\我的光盘库";
// Text of the question box shown on exit while actSaveInfo is enabled. ExpectBox matches the box
// by this text.
constexpr char kAskSave[] = "退出前，是否保存更改？";

// A DWORD or text value of HKLM as text; "" when missing.
std::string Value(const char* key, const char* name) {
  auto values = qnvmaintest::Values(key);
  auto it = values.find(name);
  // Only the text up to and including the first ':' is cut, so a stored path keeps its own drive
  // colon ("C:\img\a.iso" survives intact). If there is no ':', find gives npos and npos + 1 wraps
  // to 0, so the whole entry is returned.
  return it == values.end() ? "" : it->second.substr(it->second.find(':') + 1);
}

// Fixture shared by every test. Each test gets a freshly created, shown and loaded main form.
class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before CreateForm so that the form's first drive scan sees exactly one virtual drive, E.
    Recorded().virtualLetters = "E";
    // The look's colour, as the program reads it from its skin file.
    qnvmain::ClientColor = 15198183;
    // CreateForm builds the form and stores it in form, so nothing below may run before this line.
    Application->CreateForm(form);
    // Fixes the drive captions. The exit tests expect the name part after "E:", leading space
    // included (" 常用软件"), to be written under kDriveNames.
    form->DriveCaptions = [] { return std::vector<std::string>{"E: 常用软件"}; };
    form->Show();
    // The loader finds an empty list folder: an empty library, the window enabled.
    ASSERT_TRUE(PumpUntil([&] { return form->Library.Ready(); }));
  }
  // Tests that delete the form themselves set form to nullptr, and deleting a null pointer does
  // nothing.
  void TearDown() override { delete form; }
  // Returns nullptr for an unknown name. Callers that cannot rely on the name existing assert
  // before dereferencing.
  TAction* Act(const char* name) { return vcl::testing::Find<TAction>(form, name); }

  // Declared before form, so it is constructed before SetUp runs and outlives the form deleted in
  // TearDown.
  RecordingControlLibrary control;
  TfmQNVDR* form = nullptr;
};

// Checks the designed caption, shortcut and initial enabled state of each action, then checks that
// the named components exist and that the window has the expected class name and sizes.
TEST_F(MainWindow, ComponentsByNameAndUnwiredActionsDisabled) {
  struct Case {
    const char* name;
    const char* caption;
    TShortCut shortCut;
    bool enabled;
  } const kCases[] = {
      {"actClose", "退出(&X)", scNone, true},
      {"actShowMainWnd", "显示主窗口(&M)", scNone, true},
      {"actRunInStartup", "开机运行(&S)", scAlt | 'R', true},
      {"actAutoRun", "自动运行(&A)", scAlt | 'A', true},
      {"actProductInfoDisplay", "显示产品信息(&P)", scAlt | 'P', true},
      {"actLookList", "查看", scNone, true},
      {"actCoolSkin4", "旋风时代(&4)", scNone, true},
      // The modal-open flag, down while no modal window is up.
      {"actDelUser", "删除用户(&D)", scNone, false},
      // Their work comes with the library, the drives and the dialogs.
      {"actSaveInfo", "保存设定(&Y)", scNone, false},
      {"actInsertVCD", "插入虚拟光盘(&I)", scCtrl | 'I', false},
      {"actPopupVCD", "弹出虚拟光盘(&R)", scCtrl | 'R', false},
      {"actBrowserVCD", "浏览光盘(&B)", scCtrl | 'B', false},
      {"actImportVCD", "导入虚拟光盘(&I)", scCtrl | 'A', true},
      {"actCreateVCD", "创建虚拟光盘(&C)", scCtrl | 'N', true},
      {"actSearchFile", "查找文件(&F)", scCtrl | 'F', false},
      {"actSetupDrivers", "设置虚拟光驱(&S)", scNone, true},
      // Enabled: no image search runs.
      {"actSearchShare", "群搜", scCtrl | 'X', true},
      {"actStopSearch", "停止", scNone, false},
      {"actEditCDComment", "编辑光盘属性(&C)", scNone, true},
      {"actDeleteVCD", "删除此光盘(&D)", scNone, false},
      {"actCreateByFile", "虚拟光盘生成器(&C)", scNone, true},
      {"actConvertVCD", "QNI转换为ISO", scNone, false},
      {"actVCD2Avi", "VCD转换为MPEG4", scNone, true},
      {"actHelp", "帮助(&H)", VK_F1, true},
      {"actOnlineUpdate", "在线更新(&U)", scNone, true},
      {"actOnlineHelp", "在线信息(&O)", scCtrl | 'O', true},
  };
  // One SCOPED_TRACE per row, so a failure names the action it belongs to.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TAction* action = Act(c.name);
    // Stops this test before a missing action could be dereferenced on the next lines.
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetCaption(), c.caption);
    EXPECT_EQ(action->GetShortCut(), c.shortCut);
    EXPECT_EQ(action->GetEnabled(), c.enabled);
  }
  // Each name must resolve through FindComponent. The check reports the missing name and goes on
  // with the rest.
  for (const char* name : {"PanelDesktop",
                           "pnlDesktop",
                           "Panel3",
                           "pnlComment",
                           "Panel5",
                           "memoComment",
                           "imageAD",
                           "pmnuDrivers",
                           "pmnuTrayIcon",
                           "pmnuCDs",
                           "pmnuCDSelected",
                           "pmnuPassword",
                           "ToolMenu_1",
                           "ToolMenu_2",
                           "ToolMenu_3",
                           "ToolMenu_4",
                           "popLookList",
                           "MenuItemReadyInsertVCDs",
                           "MenuItemReadyInsertVCDs1",
                           "MenuItemInsertVCDTo",
                           "mnuiGapOpenMusicFolder"}) {
    EXPECT_NE(form->FindComponent(name), nullptr) << name;
  }
  char className[64] = {};
  // The buffer is zero-filled and its full size is passed, so a failed call leaves an empty string
  // and the comparison fails cleanly.
  GetClassNameA(form->Handle, className, sizeof className);
  EXPECT_STREQ(className, "TfmQNVDR"); // what a second instance looks for
  // 161 is also the width the Splitter2 case of the splitter test expects after its refused first
  // drag.
  EXPECT_EQ(vcl::testing::Find<TPanel>(form, "Panel3")->Width(), 161);
  EXPECT_EQ(vcl::testing::Find<TMemo>(form, "memoComment")->Hint(), "光盘注释信息");
  Screenshot("main window");
}

// With no product key, the form must start from its built-in defaults. Toggling each option must
// then write its value under kProduct at once.
TEST_F(MainWindow, StartWithoutTheKeyChecksTheDefaultsAndSavesOnToggle) {
  // A fresh root: the product key is missing.
  EXPECT_TRUE(Act("actAutoRun")->Checked);
  EXPECT_TRUE(Act("actCommentDisplay")->Checked);
  EXPECT_TRUE(Act("actCoolSkin1")->Checked);
  EXPECT_FALSE(Act("actRunInStartup")->Checked);
  EXPECT_FALSE(form->imageAD->Visible); // banner hidden although the option is on
  EXPECT_TRUE(form->initDone);
  EXPECT_TRUE(Act("actDetail")->Checked);

  // Each row names the action to execute, the registry value it controls, and the text that value
  // must hold afterwards.
  struct Case {
    const char* action;
    const char* value;
    const char* after;
  } const kCases[] = {
      {"actAutoRun", "autorun", "0"},
      {"actBrowserWhenInsert", "autoopen", "0"},
      {"actCommentDisplay", "displaycomment", "0"},
      {"actProductInfoDisplay", "advertising", "0"},
      {"actRunInStartup", "RunInStartup", "1"},
      {"actCoolSkin3", "iconindex", "2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.action);
    // The assertion stops the test if Execute reports that no handler ran, because the registry
    // check below would then be meaningless.
    ASSERT_TRUE(Act(c.action)->Execute());
    EXPECT_EQ(Value(kProduct, c.value), c.after);
  }
  // The actCommentDisplay row turned the option off, and the comment panel follows it.
  EXPECT_FALSE(form->pnlComment->Visible);
  // Turning on actRunInStartup must also create the program's entry in the per-machine Run key.
  EXPECT_FALSE(Value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "QNVDRIVE").empty());
}

// Every ShellExecuteA of the test as "owner|verb|file|parameters", nothing started.
class ShellCalls {
public:
  // Installs a process-wide observer for ShellExecuteA calls. Every call made while this object
  // lives is recorded as one string.
  explicit ShellCalls(HWND main) {
    qnvwin32::SetShellExecuteObserver([this, main](const qnvwin32::ShellExecuteCall& c) {
      // The owner is classified against the main form's handle: the form itself gives "main", a
      // null owner gives "none", and any other window gives "other".
      std::string owner = c.owner == main ? "main" : c.owner == nullptr ? "none" : "other";
      calls.push_back(owner + "|" + c.verb + "|" + c.file + "|" + c.parameters);
      return true;
    });
  }
  // Removes the observer, because it captures this and would otherwise write into a destroyed
  // object after the test case ends.
  ~ShellCalls() { qnvwin32::SetShellExecuteObserver({}); }
  // Copying is disabled because the installed lambda points at the original object, so a copy
  // would never see any calls.
  ShellCalls(const ShellCalls&) = delete;
  ShellCalls& operator=(const ShellCalls&) = delete;
  std::vector<std::string> calls;
};

// Returns the folder of the running test executable. The tests expect the program's helpers and
// help file to be looked up there.
std::string ProgramFolderOfTest() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  // Everything before the last backslash is kept, so "C:\t\x.exe" gives "C:\t". Without a
  // backslash, rfind gives npos and the whole path is returned.
  return folder.substr(0, folder.rfind('\\'));
}

// Every action that opens a file or program must go through the shell exactly once, with the
// expected owner window and path.
TEST_F(MainWindow, OpeningActionsGoThroughTheShell) {
  struct Case {
    const char* action;
    std::string call;
  } const kCases[] = {
      {"actCreateByFile", "main|open|" + ProgramFolderOfTest() + "\\DiscForge.exe|"},
      {"actVCD2Avi", "main|open|" + ProgramFolderOfTest() + "\\qnvdconv.exe|"},
      {"actOnlineUpdate", "none|open|" + ProgramFolderOfTest() + "\\Update\\Update.exe|"},
      {"actHelp", "main|open|" + ProgramFolderOfTest() + "\\qnvdrive.chm|"},
      {"actOnlineHelp", "main|open||"}, // no address is kept
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.action);
    // A fresh recorder per row, so the comparison below sees only the call made by this action.
    ShellCalls shell(form->Handle);
    ASSERT_TRUE(Act(c.action)->Execute());
    EXPECT_EQ(shell.calls, std::vector<std::string>{c.call});
  }
}

// actCreateVCD picks a physical drive holding a disc. For the disc type paired with 4 it asks
// whether to start the converter; without a usable disc it shows the insert-a-disc box instead.
TEST_F(MainWindow, CreateVcdOffersTheConverterForAVideoCd) {
  struct Case {
    const char* name;
    std::string physical;
    std::map<char, int> discs;
    int answer; // to the converter question; 0: none asked
    bool noDiscBox;
    std::vector<std::string> calls;
  } const kCases[] = {
      {"Video CD, Yes",
       "DE",
       {{'E', 4}},
       IDYES,
       false,
       {"main|open|" + ProgramFolderOfTest() + "\\QNVDCONV.EXE|E"}},
      {"Video CD, No", "E", {{'E', 4}}, IDNO, false, {}},
      {"data disc", "DE", {{'D', 1}, {'E', 4}}, 0, false, {}},
      {"no disc", "DE", {}, 0, true, {}},
      {"no drive", "", {}, 0, true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The recorded drive state is replaced before each Execute, because the action reads it only
    // when it runs.
    Recorded().physicalLetters = c.physical;
    Recorded().discTypes = c.discs;
    ShellCalls shell(form->Handle);
    UiScript ui;
    // With answer 0 no box is scripted, so any unexpected box in that row fails the test through
    // UiScript.
    if (c.answer != 0) {
      ui.ExpectBox(
          "你是否希望直接将VCD压成MPEG4？这样可以大大节省硬盘空间，并且有更好的画质和音质。",
          "问题", c.answer);
    }
    // An empty disc map and an empty drive list both lead to the same box. It is acknowledged with
    // IDOK and nothing is launched.
    if (c.noDiscBox) {
      ui.ExpectBox("光驱里面没有光盘，请插入光盘以后重试！", "插入光盘", IDOK);
    }
    ASSERT_TRUE(Act("actCreateVCD")->Execute());
    EXPECT_EQ(shell.calls, c.calls);
  }
}

// With product information shown, the memo stays hidden for empty text, "0", or a bare line break,
// but shows anything else. Without product information, every text shows it.
TEST_F(MainWindow, TheMemoShowsAnyCommentButAnEmptyOneBesideTheProductInformation) {
  struct Case {
    const char* text;
    bool productInfo;
    bool shown;
  } const kCases[] = {
      {"", true, false}, {"0", true, false}, {"\r\n", true, false}, {"光盘名：a", true, true},
      {"", false, true}, {"0", false, true}, {"0\r\n", true, true},
  };
  TMemo* memo = form->memoComment;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    memo->Text = "x"; // a change each time
    // The option is set before the text changes, because the memo's change handling reads it.
    Act("actProductInfoDisplay")->Checked = c.productInfo;
    // Hiding the memo first means only the change handling can make it visible, so the check below
    // measures just that handling.
    memo->Visible = false;
    memo->Text = c.text;
    EXPECT_EQ(memo->Visible(), c.shown);
    if (c.shown) {
      // Both values start at 1, so a selection query that failed to write them cannot pass the
      // expectation of a caret at 0.
      DWORD start = 1, end = 1;
      SendMessageA(memo->Handle, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 0U);
      EXPECT_EQ(end, 0U);
    }
  }
}

// actLookList moves the check from one view to the next and wraps around. With no view checked it
// does nothing.
TEST_F(MainWindow, LookListStepsThroughTheThreeViews) {
  const char* const kViews[] = {"actLargeIcon", "actListIcon", "actDetail"};
  // Collects the checked view names, each followed by a space, so a single checked view gives for
  // example "actListIcon ".
  auto checked = [&] {
    std::string names;
    for (const char* v : kViews) {
      names += Act(v)->Checked ? std::string(v) + " " : "";
    }
    return names;
  };
  // The form starts on actDetail, so the first step wraps to large icons, then list, then back to
  // details.
  for (const char* expected : {"actLargeIcon ", "actListIcon ", "actDetail "}) {
    Act("actLookList")->Execute();
    EXPECT_EQ(checked(), expected);
  }
  Act("actDetail")->Checked = false;
  Act("actLookList")->Execute(); // none checked: nothing
  EXPECT_EQ(checked(), "");
}

// With actSaveInfo still disabled no question is asked. The form writes the drive name and ends
// the application.
TEST_F(MainWindow, ExitWithoutChangesWritesTheNamesAndEnds) {
  Act("actClose")->Execute();
  EXPECT_TRUE(Application->Terminated);
  EXPECT_EQ(Value(kDriveNames, "E"), " 常用软件");
}

TEST_F(MainWindow, CancelToTheExitQuestionGoesOnButWritesTheNames) {
  // Enabling actSaveInfo marks unsaved changes, which makes closing ask kAskSave.
  Act("actSaveInfo")->Enabled = true;
  UiScript ui;
  ui.ExpectBox(kAskSave, "提示", IDCANCEL);
  SendMessageA(form->Handle, WM_CLOSE, 0, 0);
  EXPECT_FALSE(Application->Terminated);
  EXPECT_TRUE(form->Visible);
  EXPECT_EQ(Value(kDriveNames, "E"), " 常用软件");
  // The modal-open flag drops again once the box has closed, even though the window stays.
  EXPECT_FALSE(Act("actDelUser")->Enabled);
}

// Answering Yes saves the library while the modal-open flag is up, lowers the flag, and then ends
// the application.
TEST_F(MainWindow, YesSavesTheLibraryBehindTheFlagThenEnds) {
  Act("actSaveInfo")->Enabled = true;
  bool flagWhileSaving = false;
  // Replaces the library save so the test can read the flag at the moment saving happens.
  form->SaveImageLibrary = [&] { flagWhileSaving = Act("actDelUser")->Enabled; };
  UiScript ui;
  ui.ExpectBox(kAskSave, "提示", IDYES);
  Act("actClose")->Execute();
  EXPECT_TRUE(flagWhileSaving);
  EXPECT_FALSE(Act("actDelUser")->Enabled);
  EXPECT_TRUE(Application->Terminated);
}

// During logoff the form writes the drive names before asking. A No answer skips saving, but the
// session may still end.
TEST_F(MainWindow, LogOffAnsweredNoStillEndsAndAnswersOne) {
  Act("actSaveInfo")->Enabled = true;
  bool saved = false;
  form->SaveImageLibrary = [&] { saved = true; };
  std::string namesAtTheQuestion;
  UiScript ui;
  // "#32770" is the Windows dialog window class, which the message box uses.
  ui.ExpectWindow("#32770", [&](HWND box) {
    namesAtTheQuestion = Value(kDriveNames, "E");
    qnvuser::EndModalLoop(box, IDNO);
  });
  // A return of 1 tells Windows that this window lets the session end.
  EXPECT_EQ(SendMessageA(form->Handle, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 1);
  EXPECT_EQ(namesAtTheQuestion, " 常用软件"); // the names first
  EXPECT_FALSE(saved);
  EXPECT_TRUE(Application->Terminated);
}

TEST_F(MainWindow, ARefusedSessionEndGoesOnAndATrueOneEnds) {
  // wParam FALSE means the session end was cancelled, so the application keeps running.
  SendMessageA(form->Handle, WM_ENDSESSION, FALSE, 0);
  EXPECT_FALSE(Application->Terminated);
  SendMessageA(form->Handle, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(Application->Terminated);
}

TEST_F(MainWindow, QuitAppEnds) {
  // The custom quit message answers 0 and terminates the application.
  EXPECT_EQ(SendMessageA(form->Handle, qnvmain::WM_QUIT_APP, 0, 0), 0);
  EXPECT_TRUE(Application->Terminated);
}

// WM_ACTIVATE_INSTANCE must return before the wizard opens, so a second instance blocked in
// SendMessage is released. The wizard then runs from the message queue.
TEST_F(MainWindow, ASentActivateInstanceAnswersBeforeTheWizardRuns) {
  bool wizard = false;
  form->ShowWizardHead = [&] { wizard = true; };
  form->wizardOnStart = true;
  // SendMessage returns only after the handler finishes, so wizard still being false here proves
  // the handler deferred the wizard.
  EXPECT_EQ(SendMessageA(form->Handle, qnvmain::WM_ACTIVATE_INSTANCE, 0, 0), 0);
  EXPECT_FALSE(wizard); // the sender is free before any modal window opens
  EXPECT_TRUE(PumpUntil([&] { return wizard; }));

  // Without the wizard the main window comes back from the tray.
  form->wizardOnStart = false;
  form->Visible = false;
  SendMessageA(form->Handle, qnvmain::WM_ACTIVATE_INSTANCE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return form->Visible(); }));
}

// While a modal box is up, a right-button tray notification must not open the tray menu. Once the
// box is gone, the same notification opens it.
TEST_F(MainWindow, TheTrayShowsNoMenuWhileABoxIsUp) {
  UiScript ui;
  bool askedDuringBox = false;
  ui.ExpectWindow("#32770", [&](HWND box) {
    // MessageBoxFromMain raises the modal-open flag while its box is shown.
    EXPECT_TRUE(Act("actDelUser")->Enabled);
    // A menu here would be a loop nobody expected.
    SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
    askedDuringBox = true;
    qnvuser::EndModalLoop(box, IDOK);
  });
  // Blocks until the scripted handler ends the box's modal loop.
  form->MessageBoxFromMain("x", "y", MB_OK);
  EXPECT_TRUE(askedDuringBox);
  EXPECT_FALSE(Act("actDelUser")->Enabled);

  // Once it is gone the menu comes; its insert submenu is off for an empty library.
  form->Visible = false;
  // Chooses the item that shows the main window, which makes the form visible again below.
  vcl::testing::ExpectMenu(ui, "显示主窗口(M)");
  SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
  EXPECT_FALSE(form->MenuItemReadyInsertVCDs1->Enabled);
  EXPECT_TRUE(PumpUntil([&] { return form->Visible(); }));
}

// ShowModalFromMain gives the dialog the main form's colour and raises the modal-open flag. A box
// nested inside the dialog must not lower the flag before the dialog ends.
TEST_F(MainWindow, AModalFormRaisesTheFlagAndTakesTheMainColour) {
  form->Color = 15198183;
  // The form owns the dialog, so the dialog is freed together with the form in TearDown.
  auto* dialog = new TForm(form);
  dialog->Name = "Dialog";
  bool flag = false;
  vcl::TColor colour = 0;
  UiScript ui;
  vcl::testing::ExpectForm<TForm>(ui, [&](TForm& shown) {
    flag = Act("actDelUser")->Enabled;
    colour = shown.Color;
    // Nested: a box from the dialog keeps the flag up after it closes.
    ui.ExpectBox("n", "c", IDOK);
    form->MessageBoxFromMain("n", "c", MB_OK);
    EXPECT_TRUE(Act("actDelUser")->Enabled);
    shown.ModalResult = mrOk;
  });
  EXPECT_EQ(form->ShowModalFromMain(dialog), mrOk);
  EXPECT_TRUE(flag);
  EXPECT_EQ(colour, 15198183);
  EXPECT_FALSE(Act("actDelUser")->Enabled);
}

// The insert submenu of the tray menu stays disabled until the library reports ready, even when a
// folder with a record is selected.
TEST_F(MainWindow, TheInsertSubmenuWaitsForTheLibrary) {
  form->Library.SetReady(false);
  auto record = std::make_unique<qnvmain::ImageRecord>();
  record->name = "a";
  form->Library.Add(std::move(record));
  form->treArk->Selected = form->treArk->Items->GetFirstNode();
  UiScript ui;
  // "#32768" is the Windows popup menu window class. Ending its loop with 0 closes the menu
  // without a choice.
  ui.ExpectWindow("#32768", [](HWND loop) { qnvuser::EndModalLoop(loop, 0); });
  SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
  EXPECT_FALSE(form->MenuItemReadyInsertVCDs1->Enabled);
  // Only the ready state changes between the two menus, so the second result depends on it alone.
  form->Library.SetReady(true);
  ui.ExpectWindow("#32768", [](HWND loop) { qnvuser::EndModalLoop(loop, 0); });
  SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
  EXPECT_TRUE(form->MenuItemReadyInsertVCDs1->Enabled);
}

// Closing from the title bar hides the form and the application window instead of ending the
// program.
TEST_F(MainWindow, TheTitleBarCloseHidesInTheTray) {
  qnvuser::testing::CloseByUser(form->Handle);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(form->Handle); }));
  EXPECT_FALSE(Application->Terminated);
  EXPECT_FALSE(IsWindowVisible(Application->Handle));
}

// The main window's icons in the tray.
std::vector<qnvuser::TrayIconState> IconsOf(HWND owner) {
  // Keeps only the icons registered for owner, so icons of other windows in the session do not
  // count.
  std::vector<qnvuser::TrayIconState> icons;
  for (const auto& icon : qnvuser::testing::TrayIcons()) {
    if (icon.owner == owner) {
      icons.push_back(icon);
    }
  }
  return icons;
}

// Three hide and restore cycles must leave exactly one tray icon, and deleting the form must
// remove it.
TEST_F(MainWindow, EachHideToTheTrayKeepsOneIconAndTheFormTakesItAlong) {
  HWND owner = form->Handle;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    qnvuser::testing::CloseByUser(owner);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(owner); }));
    // A double click on the tray icon brings the window back.
    qnvuser::testing::TrayNotify(owner, 0, WM_LBUTTONDBLCLK);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(owner) != FALSE; }));
  }
  auto icons = IconsOf(owner);
  ASSERT_EQ(icons.size(), 1U);
  EXPECT_EQ(icons[0].id, 0U);
  EXPECT_EQ(icons[0].callbackMessage, qnvmain::WM_TRAY_NOTIFY);
  EXPECT_EQ(icons[0].tip, "澜星碟影通2003");
  // Deletes the form here so the icon check below runs after destruction. Setting form to nullptr
  // keeps TearDown from deleting it twice.
  delete form;
  form = nullptr;
  EXPECT_TRUE(IconsOf(owner).empty());
}

// Destroying the form writes the options and, per drive, the inserted image path under a value
// named after the drive, such as "E:".
TEST_F(MainWindow, FreeingTheFormSavesTheOptionsAndTheImages) {
  Recorded().inserted['E'] = "C:\\img\\a.iso";
  delete form;
  form = nullptr;
  EXPECT_EQ(Value(kProduct, "E:"), "C:\\img\\a.iso");
  EXPECT_EQ(Value(kProduct, "autorun"), "1");
}

} // namespace

namespace {

using qnvmain::ImageRecord;
using qnvmain::RecordKind;
using qnvuser::testing::Click;
using vcl::testing::DragSplitter;
using vcl::testing::ItemPoint;
using vcl::testing::NodePoint;

using qnvmaintest::AddRecord;

// Linear search that returns the first item whose caption matches exactly, or nullptr when none
// does.
TListItem* ItemNamed(TListView* list, const std::string& caption) {
  for (int i = 0; i < list->Items->Count; ++i) {
    if (list->Items->Items(i)->Caption == caption) {
      return list->Items->Items(i);
    }
  }
  return nullptr;
}

// Each splitter refuses a drag that would leave less than its limit on either side, and keeps the
// previous size instead. The limit is 40 for Splitter1 and Splitter2; Splitter3 needs 50 for the
// comment panel and leaves 60 for the desktop above it.
TEST_F(MainWindow, SplittersRefuseSizesThatLeaveLessThanTheLimit) {
  int width = form->pnlDesktop->Width;
  int height3 = form->Panel3->Height;
  int heightDesktop = form->PanelDesktop->Height;
  int tree = form->treArk->Height;
  int comment = form->pnlComment->Height;
  // The drag range 40 to height3 - 40 must be non-empty for the Splitter1 row to be meaningful.
  ASSERT_GT(height3, 100);
  struct Case {
    const char* name;
    TSplitter* splitter;
    TControl* resized;
    std::vector<int> asked;
    std::vector<int> after;
  } const kCases[] = {
      {"Splitter2",
       form->Splitter2,
       form->Panel3,
       {39, 40, width - 40, width - 39},
       {161, 40, width - 40, width - 40}},
      {"Splitter1",
       form->Splitter1,
       form->treArk,
       {39, 40, height3 - 40, height3 - 39},
       {tree, 40, height3 - 40, height3 - 40}},
      {"Splitter3",
       form->Splitter3,
       form->pnlComment,
       {49, 50, heightDesktop - 60, heightDesktop - 59},
       {comment, 50, heightDesktop - 60, heightDesktop - 60}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // DragSplitter returns the resized control's size after each requested position, in order.
    EXPECT_EQ(DragSplitter(c.splitter, c.resized, c.asked), c.after);
  }
  Screenshot("after the splitters");
}

// The second status panel keeps 100 pixels and the first takes the rest. The progress bar is 3
// pixels narrower than the first panel, so a 620-pixel bar gives 520 and 517.
TEST_F(MainWindow, TheStatusBarsFirstPanelTakesTheRestAndTheProgressBarFollows) {
  TStatusBar* bar = form->StatusBar1;
  for (int formWidth : {640, 900, 520}) {
    SCOPED_TRACE(formWidth);
    form->Width = formWidth;
    // Waits for the resize to reach the status bar before reading the widths.
    ASSERT_TRUE(PumpUntil([&] { return bar->Width() > formWidth - 40; }));
    EXPECT_EQ(bar->Panels->Items(1)->Width, 100);
    EXPECT_EQ(bar->Panels->Items(0)->Width, bar->Width - 100);
    EXPECT_EQ(form->ProgressBar1->Width, bar->Width - 100 - 3);
  }
}

// The library of the menu rows: a plain image, an unlocked and a locked QNI, and a plain image
// that drive E holds.
class MainWindowLibrary : public MainWindow {
protected:
  // Adds five records and two virtual drives, with E holding inserted.iso. The lists are refilled
  // because the base SetUp built them while the library was empty.
  void SetUp() override {
    MainWindow::SetUp();
    AddRecord(form, "plain", RecordKind::Plain, "C:\\img\\plain.iso", "常用软件");
    AddRecord(form, "open", RecordKind::Qni, "C:\\img\\open.qni");
    AddRecord(form, "locked", RecordKind::QniLocked, "C:\\img\\locked.qni");
    AddRecord(form, "inserted", RecordKind::Plain, "C:\\img\\inserted.iso");
    // The only record on a network path, in its own folder. The local-disc view leaves it out.
    AddRecord(form, "shared", RecordKind::Plain, "\\\\server\\share\\s.iso", "网络");
    Recorded().virtualLetters = "DE";
    Recorded().inserted['E'] = "C:\\img\\inserted.iso";
    form->RefreshDriveList();
    form->FillDiscList();
    // Records which popup menu opened, so tests can tell which one a right click chose.
    for (const char* menu : {"pmnuCDs", "pmnuCDSelected", "pmnuPassword", "pmnuDrivers"}) {
      vcl::testing::Find<TPopupMenu>(form, menu)->OnPopup = [this, menu](TObject*) {
        popped.push_back(menu);
      };
    }
  }
  // A right click on the disc list's item of that caption (none: outside the items); the menu
  // that came is closed.
  void RightClickDisc(const std::string& caption, const std::string& shot) {
    TListView* list = form->listvVirtualCDs;
    // Default point near the bottom-right corner, below the five items, so the click lands on
    // empty list space.
    POINT at{list->Width - 10, list->Height - 10};
    if (!caption.empty()) {
      TListItem* item = ItemNamed(list, caption);
      // A failed assertion here returns only from this helper, and the failure is still reported
      // against the test.
      ASSERT_NE(item, nullptr) << caption;
      at = ItemPoint(list, item);
    }
    UiScript ui;
    ui.ExpectWindow("#32768", [shot](HWND loop) {
      Screenshot(shot);
      qnvuser::EndModalLoop(loop, 0);
    });
    Click(list->Handle, at, Qt::RightButton);
  }
  std::vector<std::string> popped;
};

TEST_F(MainWindowLibrary, TheDiscListsRightClickMenuFollowsTheRecordsKind) {
  // Disabling the image search's action mimics a search in progress. The insert-to items are
  // expected to follow it.
  Act("actSearchShare")->Enabled = false; // an image search runs
  struct Case {
    const char* caption;
    const char* menu;
    bool passwordShown;
    const char* status;
    bool editable; // properties, password and delete
  } const kCases[] = {
      {"plain", "pmnuCDSelected", false, "C:\\img\\plain.iso", true},
      {"open", "pmnuCDSelected", true, "C:\\img\\open.qni", true},
      {"locked", "pmnuPassword", true, "请首先输入密码！", true},
      // An image in a drive cannot be edited or deleted.
      {"inserted", "pmnuCDSelected", false, "C:\\img\\inserted.iso", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.caption);
    popped.clear();
    RightClickDisc(c.caption, std::string("disc menu ") + c.caption);
    // Exactly one menu must have popped per click: the selected-record menu, or the password menu
    // for a locked QNI.
    EXPECT_EQ(popped, std::vector<std::string>{c.menu});
    EXPECT_EQ(Act("actModifyPassword")->Visible, c.passwordShown);
    EXPECT_EQ(form->StatusBar1->Panels->Items(0)->Text(), c.status);
    for (const char* name : {"actEditCDComment", "actModifyPassword", "actDeleteVCD"}) {
      EXPECT_EQ(Act(name)->Enabled, c.editable) << name;
    }
  }
  // The insert-to submenu: one item per drive, the full one with picture 3, the empty one 11.
  TMenuItem* to = form->MenuItemInsertVCDTo;
  ASSERT_EQ(to->Count, 2);
  EXPECT_EQ(to->Items(0)->Caption(), "D:");
  // A full drive's item shows the name of the record it holds.
  EXPECT_EQ(to->Items(1)->Caption(), "E: inserted"); // the name of the record it holds
  EXPECT_TRUE(to->Items(0)->HasBitmap());
  // Disabled while the image search's action is.
  EXPECT_FALSE(to->Items(0)->Enabled);

  // Outside the items, with nothing selected: the list's own menu.
  form->listvVirtualCDs->Selected = nullptr;
  popped.clear();
  RightClickDisc("", "disc list menu");
  EXPECT_EQ(popped, std::vector<std::string>{"pmnuCDs"});
}

// The locked image's menu holds a single item, bound to actInputPassword.
TEST_F(MainWindowLibrary, TheLockedImagesMenuOffersOnlyThePassword) {
  TPopupMenu* menu = vcl::testing::Find<TPopupMenu>(form, "pmnuPassword");
  ASSERT_EQ(menu->Items->Count, 1);
  EXPECT_EQ(menu->Items->Items(0)->Action, Act("actInputPassword"));
  EXPECT_EQ(Act("actInputPassword")->Caption(), "输入密码(&P)");
}

// The insert submenus list the records of the selected folder. A record with no folder name
// appears under "其它", so "其它" lists open, locked and inserted.
TEST_F(MainWindowLibrary, TheInsertSubmenusListTheSelectedFoldersImages) {
  Act("actSearchShare")->Enabled = false; // an image search runs
  TTreeNode* all = form->treArk->Items->GetFirstNode();
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->Text(), "光盘夹");
  struct Case {
    const char* folder;
    std::vector<std::string> items;
  } const kCases[] = {
      {"光盘夹", {"plain", "open", "locked", "inserted", "shared"}},
      {"常用软件", {"plain"}},
      {"其它", {"open", "locked", "inserted"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.folder);
    TTreeNode* node = all;
    // Looks for a top-level folder with the row's text. When none matches, node stays on the root,
    // which shows every record.
    for (TTreeNode* n = all->getFirstChild(); n != nullptr; n = n->getNextSibling()) {
      if (n->Text == c.folder) {
        node = n;
      }
    }
    form->treArk->Selected = node;
    UiScript ui;
    ui.ExpectWindow("#32768", [&](HWND loop) {
      Screenshot(std::string("drive menu ") + c.folder);
      qnvuser::EndModalLoop(loop, 0);
    });
    // Item 1 of the drive list is E, the drive that holds inserted.iso.
    Click(form->listvDrivers->Handle,
          ItemPoint(form->listvDrivers, form->listvDrivers->Items->Items(1)), Qt::RightButton);
    TMenuItem* submenu = form->MenuItemReadyInsertVCDs;
    EXPECT_TRUE(submenu->Enabled);
    std::vector<std::string> captions;
    for (int i = 0; i < submenu->Count; ++i) {
      captions.push_back(submenu->Items(i)->Caption);
      EXPECT_TRUE(submenu->Items(i)->HasBitmap()) << i;
    }
    EXPECT_EQ(captions, c.items);
    // E holds an image: it may be ejected; browsing waits for the image search's action.
    EXPECT_TRUE(Act("actPopupVCD")->Enabled);
    EXPECT_FALSE(Act("actBrowserVCD")->Enabled);
  }
  // With the image search's action on, the items are and a choice reaches the insertion.
  Act("actSearchShare")->Enabled = true;
  std::vector<std::string> chosen;
  form->TrayMenuImageClick = [&](TMenuItem* item) { chosen.push_back(item->Caption); };
  {
    UiScript ui;
    vcl::testing::ExpectMenu(ui, "open");
    SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
    EXPECT_TRUE(PumpUntil([&] { return !chosen.empty(); }));
  }
  EXPECT_EQ(chosen, std::vector<std::string>{"open"});

  // No folder selected: the submenu is off and empty.
  form->treArk->Selected = nullptr;
  UiScript ui;
  ui.ExpectWindow("#32768", [](HWND loop) { qnvuser::EndModalLoop(loop, 0); });
  SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
  EXPECT_FALSE(form->MenuItemReadyInsertVCDs1->Enabled);
  EXPECT_EQ(form->MenuItemReadyInsertVCDs1->Count, 0);
}

TEST_F(MainWindowLibrary, HundredRightClicksWithIconFilesLeaveTheGdiObjectsFlat) {
  // Records with pictures of their own: an icon file, and one that holds no icon.
  vcl::TIcon icon;
  // Saves one of the list's pictures as an icon file, so the records can point at a real icon.
  form->imglistVCDs->GetIcon(7, &icon);
  icon.SaveToFile("C:\\own.ico");
  // The loader puts each record's own icon after the scheme's pictures.
  int own = form->imglistVCDs->AddIcon(&icon);
  // The list holds 25 scheme pictures, as the icon scheme test also expects, so the added icon
  // takes index 25.
  ASSERT_EQ(own, 25);
  for (auto& record : form->Library.Records()) {
    record->smallicon = own;
    // Every record except open points at the saved icon file. open points at a file that does not
    // exist.
    record->iconpath = record->name == "open" ? "C:\\missing.ico" : "C:\\own.ico";
  }
  form->treArk->Selected = form->treArk->Items->GetFirstNode();
  // Each round opens and closes both the drive list's menu and the tray menu, so both menu
  // builders run.
  auto rightClicks = [&](int times) {
    for (int i = 0; i < times; ++i) {
      UiScript ui;
      ui.ExpectWindow("#32768", [](HWND loop) { qnvuser::EndModalLoop(loop, 0); });
      Click(form->listvDrivers->Handle,
            ItemPoint(form->listvDrivers, form->listvDrivers->Items->Items(0)), Qt::RightButton);
      ui.ExpectWindow("#32768", [](HWND loop) { qnvuser::EndModalLoop(loop, 0); });
      SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
    }
  };
  // One warm-up round runs before the baseline, so objects created once on first use are already
  // counted.
  rightClicks(1);
  std::size_t before = qnvuser::LiveGdiObjects();
  rightClicks(100);
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
  // Each item still shows a picture: the icon's, or the record's small image without one.
  ASSERT_EQ(form->MenuItemReadyInsertVCDs1->Count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(form->MenuItemReadyInsertVCDs1->Items(i)->HasBitmap()) << i;
  }
}

// The disc list starts in report view with six columns. Three actLookList steps pass through large
// icons and list and come back to the report.
TEST_F(MainWindowLibrary, TheViewsShowTheLibraryAndLookListComesBackToTheReport) {
  TListView* list = form->listvVirtualCDs;
  EXPECT_EQ(list->ViewStyle, TViewStyle::vsReport);
  ASSERT_EQ(list->Columns->Count, 6);
  const char* const kColumns[] = {"名称", "注释信息", "存放地址", "大小", "类型", "修改时间"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list->Columns->Items(i)->Caption(), kColumns[i]);
  }
  Screenshot("view report");
  struct Step {
    TViewStyle style;
    const char* shot;
  } const kSteps[] = {
      {TViewStyle::vsIcon, "view large icons"},
      {TViewStyle::vsList, "view list"},
      {TViewStyle::vsReport, "view report again"},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.shot);
    ASSERT_TRUE(Act("actLookList")->Execute());
    EXPECT_EQ(list->ViewStyle, s.style);
    EXPECT_EQ(list->Items->Count, 5);
    // The large-icon view shows the records' large pictures.
    TListItem* locked = ItemNamed(list, "locked");
    ASSERT_NE(locked, nullptr);
    // The locked record shows picture 4 in the large-icon view and 14 otherwise. 14 is one of the
    // pictures the icon scheme test expects to match across both small lists.
    EXPECT_EQ(locked->ImageIndex, s.style == TViewStyle::vsIcon ? 4 : 14);
    Screenshot(s.shot);
  }
  TListItem* open = ItemNamed(list, "open");
  ASSERT_NE(open, nullptr);
  // Sub-item 0 is the comment, 1 the path and 3 the type text, following the column order above
  // (name, comment, location, size, type, modified).
  EXPECT_EQ(open->SubItems->Get(0), "注释 open");
  EXPECT_EQ(open->SubItems->Get(1), "C:\\img\\open.qni");
  EXPECT_EQ(open->SubItems->Get(3), "qni文件");
}

// Refilling the disc list shows the records under the selected tree node, sorted by name, and
// writes the node's text and the record count to the status bar.
TEST_F(MainWindowLibrary, TheDiscListShowsTheSelectedFolder) {
  TTreeNodes* nodes = form->treArk->Items;
  TTreeNode* all = nodes->GetFirstNode();
  TTreeNode* local = all->getNextSibling();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->Text(), "本地光盘");
  TTreeNode* common = all->getFirstChild();
  struct Case {
    TTreeNode* folder;
    std::vector<std::string> shown;
    // No selection behaves like the root folder. The local-disc node drops the network record, so
    // its panel reads "4张光盘".
    const char* panel0;
  } const kCases[] = {
      {nullptr, {"inserted", "locked", "open", "plain", "shared"}, "光盘夹"},
      {all, {"inserted", "locked", "open", "plain", "shared"}, "光盘夹"},
      {local, {"inserted", "locked", "open", "plain"}, "本地光盘"},
      {common, {"plain"}, "常用软件"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.panel0);
    form->treArk->Selected = c.folder;
    form->FillDiscList();
    std::vector<std::string> shown;
    for (int i = 0; i < form->listvVirtualCDs->Items->Count; ++i) {
      shown.push_back(form->listvVirtualCDs->Items->Items(i)->Caption);
    }
    EXPECT_EQ(shown, c.shown); // sorted by text
    EXPECT_EQ(form->StatusBar1->Panels->Items(0)->Text(), c.panel0);
    EXPECT_EQ(form->StatusBar1->Panels->Items(1)->Text(),
              std::to_string(c.shown.size()) + "张光盘");
    EXPECT_FALSE(Act("actInsertVCD")->Enabled);
  }
}

TEST_F(MainWindow, TheDriveListTakesTheNamesOfTheFullDrives) {
  {
    // Names for D and E are stored before the drive list refreshes. D is empty, so its stored name
    // is ignored, and F is full but has no name kept.
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(kDriveNames, true));
    reg.WriteString("E", " 常用软件");
    reg.WriteString("D", " 旧的");
  }
  Recorded().virtualLetters = "DEF";
  Recorded().inserted['E'] = "C:\\a.iso";
  Recorded().inserted['F'] = "C:\\b.iso"; // no name kept
  form->RefreshDriveList();
  struct Case {
    const char* caption;
    int image;
  } const kCases[] = {{"D:", 5}, {"E: 常用软件", 2}, {"F:", 2}};
  TListItems* items = form->listvDrivers->Items;
  ASSERT_EQ(items->Count, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kCases[i].caption);
    EXPECT_EQ(items->Items(i)->Caption(), kCases[i].caption);
    EXPECT_EQ(items->Items(i)->ImageIndex, kCases[i].image);
  }
  // The first drive, D, is selected and focused after the refresh.
  EXPECT_EQ(form->listvDrivers->Selected, items->Items(0));
  EXPECT_EQ(items->Items(0)->StateIndex, 0);
  // The focused drive D is empty: nothing to eject or browse.
  EXPECT_FALSE(Act("actPopupVCD")->Enabled);
  EXPECT_FALSE(Act("actBrowserVCD")->Enabled);
}

// Each of the four icon schemes must fill every image list with the expected number of pictures,
// no two alike, and the small picture 1 and the locked picture 14 must match between imglistVCDs
// and imglistInterfaceSmall.
TEST_F(MainWindow, EachIconSchemeFillsTheListsWithDistinctPictures) {
  // A picture as text: its pixels on a grid.
  auto signature = [](TImageList* list, int index) {
    TBitmap picture;
    list->GetBitmap(index, &picture);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, picture.Handle);
    std::string pixels;
    // Samples every second pixel in both directions. Two pictures that differ only on skipped
    // pixels would count as the same.
    for (int y = 0; y < list->Height; y += 2) {
      for (int x = 0; x < list->Width; x += 2) {
        pixels += std::to_string(GetPixel(dc, x, y)) + ",";
      }
    }
    // Restores the DC's original object before deleting the DC, so the picture's bitmap is not
    // left selected in a deleted DC.
    SelectObject(dc, old);
    DeleteDC(dc);
    return pixels;
  };
  struct Case {
    const char* list;
    int count;
  } const kCases[] = {{"imglistVCDs", 25},
                      {"ImageList2", 5},
                      {"imglistInterfaceNormal", 14},
                      {"imglistInterfaceSmall", 19}};
  for (int scheme = 1; scheme <= 4; ++scheme) {
    form->LoadIconScheme(scheme);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.list) + " " + std::to_string(scheme));
      auto* list = vcl::testing::Find<TImageList>(form, c.list);
      ASSERT_EQ(list->Count, c.count);
      std::set<std::string> pictures;
      for (int i = 0; i < c.count; ++i) {
        pictures.insert(signature(list, i));
      }
      // The set removes duplicate signatures, so equal sizes mean every picture in the list is
      // distinct at this sampling.
      EXPECT_EQ(pictures.size(), static_cast<std::size_t>(c.count));
    }
    // The plain and the locked image are one picture in both small lists.
    for (int same : {1, 14}) {
      EXPECT_EQ(signature(form->imglistVCDs, same), signature(form->imglistInterfaceSmall, same));
    }
  }
}

// The auto-run button's caption and picture follow actAutoRun. Each toolbar button opens its own
// dropdown menu.
TEST_F(MainWindow, TheAutoRunButtonShowsTheOption) {
  TToolButton* button = form->tbtnAutoRun;
  ASSERT_TRUE(Act("actAutoRun")->Checked);
  EXPECT_EQ(button->Caption(), "自动");
  EXPECT_EQ(button->ImageIndex, 15);
  Act("actAutoRun")->Execute();
  EXPECT_EQ(button->Caption(), "手动");
  EXPECT_EQ(button->ImageIndex, 4);
  struct Case {
    const char* button;
    const char* caption;
    const char* menu;
  } const kCases[] = {{"ToolButton1", "文件(&F)", "ToolMenu_1"},
                      {"ToolButton2", "操作(&O)", "ToolMenu_2"},
                      {"ToolButton3", "设置(&S)", "ToolMenu_3"},
                      {"ToolButton4", "帮助(&H)", "ToolMenu_4"},
                      {"ToolButton15", "查看", "popLookList"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.button);
    auto* b = vcl::testing::Find<TToolButton>(form, c.button);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Caption(), c.caption);
    EXPECT_EQ(b->DropdownMenu, vcl::testing::Find<TPopupMenu>(form, c.menu));
  }
  EXPECT_EQ(form->ToolBar2->Height, 20);
}

TEST_F(MainWindowLibrary, DragsBetweenTheViewsReachTheirHandlers) {
  std::vector<std::string> done;
  // actPopupVCD is enabled by hand and its handler replaced, so dragging a full drive onto the
  // disc list can be seen as an eject.
  Act("actPopupVCD")->Enabled = true;
  Act("actPopupVCD")->OnExecute = [&](TObject*) { done.push_back("eject"); };
  auto selected = [&] {
    TListItem* item = form->listvVirtualCDs->Selected;
    return item != nullptr ? item->Caption() : std::string("none");
  };
  // Records the target drive and the selected record, so the case can check that the dragged image
  // is the one inserted.
  form->DropImageOnDrive = [&](TListItem* drive) {
    done.push_back("insert into " + drive->Caption() + " from " + selected());
  };
  form->MoveSelectedToFolder = [&](TTreeNode* folder) {
    done.push_back("move " + selected() + " to " + folder->Text());
  };
  TListView* discs = form->listvVirtualCDs;
  TListView* drives = form->listvDrivers;
  TTreeNode* common = form->treArk->Items->GetFirstNode()->getFirstChild();
  auto disc = [&](const char* caption) { return ItemPoint(discs, ItemNamed(discs, caption)); };
  struct Case {
    const char* name;
    HWND from;
    POINT at;
    HWND to;
    POINT toAt;
    std::vector<std::string> done;
  } const kCases[] = {
      {"full drive onto the discs",
       drives->Handle,
       ItemPoint(drives, drives->Items->Items(1)),
       discs->Handle,
       POINT{discs->Width - 20, discs->Height - 20},
       {"eject"}},
      // An empty drive does not start a drag.
      {"empty drive onto the discs",
       drives->Handle,
       ItemPoint(drives, drives->Items->Items(0)),
       discs->Handle,
       POINT{discs->Width - 20, discs->Height - 20},
       {}},
      {"image onto a drive",
       discs->Handle,
       disc("plain"),
       drives->Handle,
       ItemPoint(drives, drives->Items->Items(1)),
       {"insert into E: inserted from plain"}},
      {"image onto a folder",
       discs->Handle,
       disc("open"),
       form->treArk->Handle,
       NodePoint(form->treArk, common),
       {"move open to 常用软件"}},
      {"image onto the discs",
       discs->Handle,
       disc("open"),
       discs->Handle,
       POINT{discs->Width - 20, discs->Height - 20},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    done.clear();
    // The drag source is the selection, so an image is clicked first. Drives are dragged without a
    // prior click.
    if (c.from == discs->Handle) {
      Click(discs->Handle, c.at); // the user picks the image, then drags it
    }
    qnvuser::testing::Drag(c.from, c.at, c.to, c.toAt);
    EXPECT_EQ(done, c.done);
  }
}

// Files dropped on the disc list are added to the library as records named after the file without
// its extension. Adding them enables actSaveInfo.
TEST_F(MainWindow, FilesDroppedOnTheWindowGoToTheLibrary) {
  std::string folder = qnvuser::testing::Root().Scratch();
  for (const char* name : {"a.iso", "b.iso"}) {
    // Creates an empty file, so the dropped paths exist on disk.
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Lists each file's Windows path as a plain image in the recorded state, matching the paths
    // that are dropped.
    Recorded().plainImages.push_back(qnvwin32::WindowsPathFromHost(folder + "/" + name));
  }
  ASSERT_TRUE(qnvuser::testing::DropFiles(form->listvVirtualCDs->Handle,
                                          {folder + "/a.iso", folder + "/b.iso"}, POINT{40, 40}));
  // The drop is handled through the message queue, so the test pumps until both records arrive.
  ASSERT_TRUE(PumpUntil([&] { return form->Library.Count() == 2; }));
  EXPECT_NE(form->Library.FindImageRecord(qnvmain::ImageLibrary::Key::ByName, "a"), nullptr);
  EXPECT_EQ(form->listvVirtualCDs->Items->Count, 2);
  EXPECT_TRUE(Act("actSaveInfo")->Enabled);
}

TEST_F(MainWindow, ShrinkingTheWindowKeepsTheTreeAndTheLeftPanelInside) {
  // The form shrinks in two steps: first lower (the tree no longer fits its panel), then
  // narrower (the left panel no longer fits the desktop).
  form->Height = 360;
  ASSERT_TRUE(PumpUntil([&] { return form->Panel3->Height() < 200; }));
  // The tree keeps 60 pixels of Panel3 free, and the drive list starts right below the tree's
  // splitter.
  EXPECT_EQ(form->treArk->Height, form->Panel3->Height - 60);
  EXPECT_EQ(form->listvDrivers->Top, form->treArk->Height + form->Splitter1->Height);
  form->Width = 150;
  ASSERT_TRUE(PumpUntil([&] { return form->pnlDesktop->Width() < 161; }));
  // The left panel leaves 100 pixels of the desktop free once the form is narrower than its
  // designed width.
  EXPECT_EQ(form->Panel3->Width, form->pnlDesktop->Width - 100);
  // A taller window leaves both as they are.
  int tree = form->treArk->Height;
  int left = form->Panel3->Width;
  // Enlarging the form only grows the space around the two controls. Their shrunken sizes stay as
  // they were.
  form->SetBounds(100, 100, 640, 480);
  ASSERT_TRUE(PumpUntil([&] { return form->Panel3->Height() > 200; }));
  EXPECT_EQ(form->treArk->Height, tree);
  EXPECT_EQ(form->Panel3->Width, left);
}

// Showing the comment again places Splitter3 between the desktop panel and the comment panel, in
// that order from top to bottom.
TEST_F(MainWindow, TheCommentComesBackWithItsSplitterOnTop) {
  ASSERT_TRUE(Act("actCommentDisplay")->Checked);
  Act("actCommentDisplay")->Execute();
  EXPECT_FALSE(form->pnlComment->Visible);
  EXPECT_FALSE(form->Splitter3->Visible);
  Act("actCommentDisplay")->Execute();
  ASSERT_TRUE(form->pnlComment->Visible);
  ASSERT_TRUE(form->Splitter3->Visible);
  EXPECT_EQ(form->Splitter3->Top + form->Splitter3->Height, form->pnlComment->Top);
  EXPECT_EQ(form->pnlDesktop->Top + form->pnlDesktop->Height, form->Splitter3->Top);
}

} // namespace
