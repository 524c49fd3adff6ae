#include "gui/Mainwnd.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvwin32/Shell.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"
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

constexpr char kProduct[] = "SOFTWARE\\!Velm\\QNVDRIVE";
constexpr char kDriveNames[] = "SOFTWARE\\!Velm\\QNVDRIVE\\我的光盘库";
constexpr char kAskSave[] = "退出前，是否保存更改？";

// A DWORD or text value of HKLM as text; "" when missing.
std::string Value(const char* key, const char* name) {
  auto values = qnvmaintest::Values(key);
  auto it = values.find(name);
  return it == values.end() ? "" : it->second.substr(it->second.find(':') + 1);
}

class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    Recorded().virtualLetters = "E";
    Application->CreateForm(form);
    form->DriveCaptions = [] { return std::vector<std::string>{"E: 常用软件"}; };
    form->Show();
  }
  void TearDown() override { delete form; }
  TAction* Act(const char* name) { return vcl::testing::Find<TAction>(form, name); }

  RecordingControlLibrary control;
  TfmQNVDR* form = nullptr;
};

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
      {"actImportVCD", "导入虚拟光盘(&I)", scCtrl | 'A', false},
      {"actCreateVCD", "创建虚拟光盘(&C)", scCtrl | 'N', true},
      {"actSearchFile", "查找文件(&F)", scCtrl | 'F', false},
      {"actSetupDrivers", "设置虚拟光驱(&S)", scNone, false},
      {"actSearchShare", "群搜", scCtrl | 'X', false},
      {"actStopSearch", "停止", scNone, false},
      {"actEditCDComment", "编辑光盘属性(&C)", scNone, false},
      {"actDeleteVCD", "删除此光盘(&D)", scNone, false},
      {"actCreateByFile", "虚拟光盘生成器(&C)", scNone, true},
      {"actConvertVCD", "QNI转换为ISO", scNone, false},
      {"actVCD2Avi", "VCD转换为MPEG4", scNone, true},
      {"actHelp", "帮助(&H)", VK_F1, true},
      {"actOnlineUpdate", "在线更新(&U)", scNone, true},
      {"actOnlineHelp", "在线信息(&O)", scCtrl | 'O', true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TAction* action = Act(c.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetCaption(), c.caption);
    EXPECT_EQ(action->GetShortCut(), c.shortCut);
    EXPECT_EQ(action->GetEnabled(), c.enabled);
  }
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
  GetClassNameA(form->Handle, className, sizeof className);
  EXPECT_STREQ(className, "TfmQNVDR"); // what a second instance looks for
  EXPECT_EQ(vcl::testing::Find<TPanel>(form, "Panel3")->Width(), 161);
  EXPECT_EQ(vcl::testing::Find<TMemo>(form, "memoComment")->Hint(), "光盘注释信息");
  Screenshot("main window");
}

TEST_F(MainWindow, StartWithoutTheKeyChecksTheDefaultsAndSavesOnToggle) {
  // A fresh root: the product key is missing.
  EXPECT_TRUE(Act("actAutoRun")->Checked);
  EXPECT_TRUE(Act("actCommentDisplay")->Checked);
  EXPECT_TRUE(Act("actCoolSkin1")->Checked);
  EXPECT_FALSE(Act("actRunInStartup")->Checked);
  EXPECT_FALSE(form->imageAD->Visible); // banner hidden although the option is on
  EXPECT_TRUE(form->initDone);
  EXPECT_TRUE(Act("actDetail")->Checked);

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
    ASSERT_TRUE(Act(c.action)->Execute());
    EXPECT_EQ(Value(kProduct, c.value), c.after);
  }
  EXPECT_FALSE(form->pnlComment->Visible);
  EXPECT_FALSE(Value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "QNVDRIVE").empty());
}

// Every ShellExecuteA of the test as "owner|verb|file|parameters", nothing started.
class ShellCalls {
public:
  explicit ShellCalls(HWND main) {
    qnvwin32::SetShellExecuteObserver([this, main](const qnvwin32::ShellExecuteCall& c) {
      std::string owner = c.owner == main ? "main" : c.owner == nullptr ? "none" : "other";
      calls.push_back(owner + "|" + c.verb + "|" + c.file + "|" + c.parameters);
      return true;
    });
  }
  ~ShellCalls() { qnvwin32::SetShellExecuteObserver({}); }
  ShellCalls(const ShellCalls&) = delete;
  ShellCalls& operator=(const ShellCalls&) = delete;
  std::vector<std::string> calls;
};

std::string ProgramFolderOfTest() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.rfind('\\'));
}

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
    ShellCalls shell(form->Handle);
    ASSERT_TRUE(Act(c.action)->Execute());
    EXPECT_EQ(shell.calls, std::vector<std::string>{c.call});
  }
}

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
    Recorded().physicalLetters = c.physical;
    Recorded().discTypes = c.discs;
    ShellCalls shell(form->Handle);
    UiScript ui;
    if (c.answer != 0) {
      ui.ExpectBox(
          "你是否希望直接将VCD压成MPEG4？这样可以大大节省硬盘空间，并且有更好的画质和音质。",
          "问题", c.answer);
    }
    if (c.noDiscBox) {
      ui.ExpectBox("光驱里面没有光盘，请插入光盘以后重试！", "插入光盘", IDOK);
    }
    ASSERT_TRUE(Act("actCreateVCD")->Execute());
    EXPECT_EQ(shell.calls, c.calls);
  }
}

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
    Act("actProductInfoDisplay")->Checked = c.productInfo;
    memo->Visible = false;
    memo->Text = c.text;
    EXPECT_EQ(memo->Visible(), c.shown);
    if (c.shown) {
      DWORD start = 1, end = 1;
      SendMessageA(memo->Handle, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 0U);
      EXPECT_EQ(end, 0U);
    }
  }
}

TEST_F(MainWindow, LookListStepsThroughTheThreeViews) {
  const char* const kViews[] = {"actLargeIcon", "actListIcon", "actDetail"};
  auto checked = [&] {
    std::string names;
    for (const char* v : kViews) {
      names += Act(v)->Checked ? std::string(v) + " " : "";
    }
    return names;
  };
  for (const char* expected : {"actLargeIcon ", "actListIcon ", "actDetail "}) {
    Act("actLookList")->Execute();
    EXPECT_EQ(checked(), expected);
  }
  Act("actDetail")->Checked = false;
  Act("actLookList")->Execute(); // none checked: nothing
  EXPECT_EQ(checked(), "");
}

TEST_F(MainWindow, ExitWithoutChangesWritesTheNamesAndEnds) {
  Act("actClose")->Execute();
  EXPECT_TRUE(Application->Terminated);
  EXPECT_EQ(Value(kDriveNames, "E"), " 常用软件");
}

TEST_F(MainWindow, CancelToTheExitQuestionGoesOnButWritesTheNames) {
  Act("actSaveInfo")->Enabled = true;
  UiScript ui;
  ui.ExpectBox(kAskSave, "提示", IDCANCEL);
  SendMessageA(form->Handle, WM_CLOSE, 0, 0);
  EXPECT_FALSE(Application->Terminated);
  EXPECT_TRUE(form->Visible);
  EXPECT_EQ(Value(kDriveNames, "E"), " 常用软件");
  EXPECT_FALSE(Act("actDelUser")->Enabled);
}

TEST_F(MainWindow, YesSavesTheLibraryBehindTheFlagThenEnds) {
  Act("actSaveInfo")->Enabled = true;
  bool flagWhileSaving = false;
  form->SaveImageLibrary = [&] { flagWhileSaving = Act("actDelUser")->Enabled; };
  UiScript ui;
  ui.ExpectBox(kAskSave, "提示", IDYES);
  Act("actClose")->Execute();
  EXPECT_TRUE(flagWhileSaving);
  EXPECT_FALSE(Act("actDelUser")->Enabled);
  EXPECT_TRUE(Application->Terminated);
}

TEST_F(MainWindow, LogOffAnsweredNoStillEndsAndAnswersOne) {
  Act("actSaveInfo")->Enabled = true;
  bool saved = false;
  form->SaveImageLibrary = [&] { saved = true; };
  std::string namesAtTheQuestion;
  UiScript ui;
  ui.ExpectWindow("#32770", [&](HWND box) {
    namesAtTheQuestion = Value(kDriveNames, "E");
    qnvuser::EndModalLoop(box, IDNO);
  });
  EXPECT_EQ(SendMessageA(form->Handle, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 1);
  EXPECT_EQ(namesAtTheQuestion, " 常用软件"); // the names first
  EXPECT_FALSE(saved);
  EXPECT_TRUE(Application->Terminated);
}

TEST_F(MainWindow, ARefusedSessionEndGoesOnAndATrueOneEnds) {
  SendMessageA(form->Handle, WM_ENDSESSION, FALSE, 0);
  EXPECT_FALSE(Application->Terminated);
  SendMessageA(form->Handle, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(Application->Terminated);
}

TEST_F(MainWindow, QuitAppEnds) {
  EXPECT_EQ(SendMessageA(form->Handle, qnvmain::WM_QUIT_APP, 0, 0), 0);
  EXPECT_TRUE(Application->Terminated);
}

TEST_F(MainWindow, ASentActivateInstanceAnswersBeforeTheWizardRuns) {
  bool wizard = false;
  form->ShowWizardHead = [&] { wizard = true; };
  form->wizardOnStart = true;
  EXPECT_EQ(SendMessageA(form->Handle, qnvmain::WM_ACTIVATE_INSTANCE, 0, 0), 0);
  EXPECT_FALSE(wizard); // the sender is free before any modal window opens
  EXPECT_TRUE(PumpUntil([&] { return wizard; }));

  // Without the wizard the main window comes back from the tray.
  form->wizardOnStart = false;
  form->Visible = false;
  SendMessageA(form->Handle, qnvmain::WM_ACTIVATE_INSTANCE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return form->Visible(); }));
}

TEST_F(MainWindow, TheTrayShowsNoMenuWhileABoxIsUp) {
  UiScript ui;
  bool askedDuringBox = false;
  ui.ExpectWindow("#32770", [&](HWND box) {
    EXPECT_TRUE(Act("actDelUser")->Enabled);
    // A menu here would be a loop nobody expected.
    SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
    askedDuringBox = true;
    qnvuser::EndModalLoop(box, IDOK);
  });
  form->MessageBoxFromMain("x", "y", MB_OK);
  EXPECT_TRUE(askedDuringBox);
  EXPECT_FALSE(Act("actDelUser")->Enabled);

  // Once it is gone the menu comes; its insert submenu is off for an empty library.
  form->Visible = false;
  vcl::testing::ExpectMenu(ui, "显示主窗口(M)");
  SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
  EXPECT_FALSE(form->MenuItemReadyInsertVCDs1->Enabled);
  EXPECT_TRUE(PumpUntil([&] { return form->Visible(); }));
}

TEST_F(MainWindow, AModalFormRaisesTheFlagAndTakesTheMainColour) {
  form->Color = 15198183;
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

TEST_F(MainWindow, TheInsertSubmenuWaitsForTheLibrary) {
  form->Library.SetReady(false);
  auto record = std::make_unique<qnvmain::ImageRecord>();
  record->name = "a";
  form->Library.Add(std::move(record));
  UiScript ui;
  ui.ExpectWindow("#32768", [](HWND loop) { qnvuser::EndModalLoop(loop, 0); });
  SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
  EXPECT_FALSE(form->MenuItemReadyInsertVCDs1->Enabled);
  form->Library.SetReady(true);
  ui.ExpectWindow("#32768", [](HWND loop) { qnvuser::EndModalLoop(loop, 0); });
  SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, qnvmain::kTrayRightButtonUp);
  EXPECT_TRUE(form->MenuItemReadyInsertVCDs1->Enabled);
}

TEST_F(MainWindow, TheTitleBarCloseHidesInTheTray) {
  qnvuser::testing::CloseByUser(form->Handle);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(form->Handle); }));
  EXPECT_FALSE(Application->Terminated);
  EXPECT_FALSE(IsWindowVisible(Application->Handle));
}

// The main window's icons in the tray.
std::vector<qnvuser::TrayIconState> IconsOf(HWND owner) {
  std::vector<qnvuser::TrayIconState> icons;
  for (const auto& icon : qnvuser::testing::TrayIcons()) {
    if (icon.owner == owner) {
      icons.push_back(icon);
    }
  }
  return icons;
}

TEST_F(MainWindow, EachHideToTheTrayKeepsOneIconAndTheFormTakesItAlong) {
  HWND owner = form->Handle;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    qnvuser::testing::CloseByUser(owner);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(owner); }));
    qnvuser::testing::TrayNotify(owner, 0, WM_LBUTTONDBLCLK);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(owner) != FALSE; }));
  }
  auto icons = IconsOf(owner);
  ASSERT_EQ(icons.size(), 1U);
  EXPECT_EQ(icons[0].id, 0U);
  EXPECT_EQ(icons[0].callbackMessage, qnvmain::WM_TRAY_NOTIFY);
  EXPECT_EQ(icons[0].tip, "澜星碟影通2003");
  delete form;
  form = nullptr;
  EXPECT_TRUE(IconsOf(owner).empty());
}

TEST_F(MainWindow, FreeingTheFormSavesTheOptionsAndTheImages) {
  Recorded().inserted['E'] = "C:\\img\\a.iso";
  delete form;
  form = nullptr;
  EXPECT_EQ(Value(kProduct, "E:"), "C:\\img\\a.iso");
  EXPECT_EQ(Value(kProduct, "autorun"), "1");
}

} // namespace
