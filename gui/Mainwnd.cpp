#include "gui/Mainwnd.h"

#include <cstdio>
#include <shellapi.h>

#include "gui/ControlLibrary.h"

namespace qnvmain {

TfmQNVDR* fmQNVDR = nullptr;
vcl::TColor ClientColor = 0;
std::string ProgramFolder;

namespace {

using namespace vcl;

constexpr char kTitle[] = "澜星碟影通2003";
constexpr char kAskSave[] = "退出前，是否保存更改？";
// The product's web site: no address is kept for it.
constexpr char kOnlineHelpAddress[] = "";
constexpr int kVideoCd = 4;

struct ActionDesign {
  const char* name;
  const char* caption;
  const char* hint;
  TShortCut shortCut;
};

// In design order. Captions the forms of later units give are left to them.
constexpr ActionDesign kActions[] = {
    {"actSaveInfo", "保存设定(&Y)", "", scNone},
    {"actInsertVCD", "插入虚拟光盘(&I)", "", scCtrl | 'I'},
    {"actPopupVCD", "弹出虚拟光盘(&R)", "", scCtrl | 'R'},
    {"actBrowserVCD", "浏览光盘(&B)", "", scCtrl | 'B'},
    {"actImportVCD", "导入虚拟光盘(&I)", "", scCtrl | 'A'},
    {"actCreateVCD", "创建虚拟光盘(&C)", "", scCtrl | 'N'},
    {"actSearchFile", "查找文件(&F)", "", scCtrl | 'F'},
    {"actSetupDrivers", "设置虚拟光驱(&S)", "设置虚拟光驱的数目和盘符", scNone},
    {"actSearchShare", "群搜", "搜索虚拟光盘文件", scCtrl | 'X'},
    {"actStopSearch", "停止", "停止搜索虚拟光盘文件", scNone},
    {"actWizard", "", "", scNone},
    {"actEditCDComment", "编辑光盘属性(&C)", "", scNone},
    {"actModifyPassword", "修改密码(&P)", "", scNone},
    {"actInputPassword", "输入密码(&P)", "", scNone},
    {"actDeleteVCD", "删除此光盘(&D)", "", scNone},
    {"actOpenMusicFolder", "打开音乐文件夹(&M)", "", scNone},
    {"actLookList", "查看", "", scNone},
    {"actLargeIcon", "大图标(&G)", "", scNone},
    {"actListIcon", "列表(M)", "", scNone},
    {"actDetail", "详细资料(D)", "", scNone},
    {"actCreateByFile", "虚拟光盘生成器(&C)", "", scNone},
    {"actConvertVCD", "QNI转换为ISO", "", scNone},
    {"actVCD2Avi", "VCD转换为MPEG4", "", scNone},
    {"actRunInStartup", "开机运行(&S)", "", scAlt | 'R'},
    {"actAutoRun", "自动运行(&A)", "", scAlt | 'A'},
    {"actBrowserWhenInsert", "插入浏览(&B)", "", scAlt | 'B'},
    {"actCommentDisplay", "显示注释(&C)", "", scNone},
    {"actProductInfoDisplay", "显示产品信息(&P)", "", scAlt | 'P'},
    {"actCoolSkin1", "标准窗口(&1)", "", scNone},
    {"actCoolSkin2", "独树一帜(&2)", "", scNone},
    {"actCoolSkin3", "粉色年华(&3)", "", scNone},
    {"actCoolSkin4", "旋风时代(&4)", "", scNone},
    {"actHelp", "帮助(&H)", "", VK_F1},
    {"actAbout", "", "", scNone},
    {"actUseLader", "", "", scNone},
    {"actOnlineUpdate", "在线更新(&U)", "", scNone},
    {"actOnlineHelp", "在线信息(&O)", "", scCtrl | 'O'},
    {"actShowMainWnd", "显示主窗口(&M)", "", scNone},
    {"actDelUser", "删除用户(&D)", "", scNone},
    {"actClose", "退出(&X)", "", scNone},
};

constexpr const char* kCoolSkins[] = {"actCoolSkin1", "actCoolSkin2", "actCoolSkin3",
                                      "actCoolSkin4"};

// A menu line: an action's name, "-" for a separator, or ">Name|Caption" for a submenu.
struct MenuDesign {
  const char* name;
  std::vector<const char*> lines;
};

const MenuDesign kMenus[] = {
    {"pmnuDrivers",
     {"actPopupVCD", "actBrowserVCD", "-", ">MenuItemReadyInsertVCDs|选择虚拟光盘插入："}},
    {"pmnuTrayIcon",
     {"actShowMainWnd", ">MenuItemReadyInsertVCDs1|选择虚拟光盘插入：", "-", "actCreateVCD",
      "actSetupDrivers", "actImportVCD", "actSearchFile", "actAbout", "-", "actClose"}},
    {"pmnuCDs",
     {"actCreateVCD", "actImportVCD", "actSetupDrivers", "actSearchFile", "-", "actLargeIcon",
      "actListIcon", "actDetail"}},
    {"pmnuCDSelected",
     {"actInsertVCD", ">MenuItemInsertVCDTo|插入虚拟光盘到：", "-", "actEditCDComment",
      "actModifyPassword", "-mnuiGapOpenMusicFolder", "actOpenMusicFolder", "-", "actDeleteVCD"}},
    {"pmnuPassword", {"actInputPassword"}},
    {"ToolMenu_1",
     {"actCreateVCD", "actImportVCD", "-", "actSearchShare|搜索虚拟光盘文件(&X)", "-",
      "actSaveInfo", "-", "actClose"}},
    {"ToolMenu_2",
     {"actInsertVCD", "actPopupVCD", "actBrowserVCD", "-", "actCreateByFile", "actConvertVCD",
      "actVCD2Avi", "-", "actSearchFile|查找虚拟光盘内文件(&F)"}},
    {"ToolMenu_3",
     {"actSetupDrivers", "actWizard", "-", "actRunInStartup", "actAutoRun", "actBrowserWhenInsert",
      "actCommentDisplay", "actProductInfoDisplay", "-", "actCoolSkin1", "actCoolSkin2",
      "actCoolSkin3", "actCoolSkin4"}},
    {"ToolMenu_4", {"actHelp", "actAbout", "actUseLader", "-", "actOnlineUpdate", "actOnlineHelp"}},
    {"popLookList", {"actLargeIcon", "actListIcon", "actDetail"}},
    {"PopMemArk", {}},
    {"popMemListUser", {}},
    {"popTreeUser", {}},
};

// Actions whose work lives in forms and units that come later: disabled until they are wired.
constexpr const char* kUnwired[] = {
    "actSaveInfo",      "actInsertVCD",  "actPopupVCD",        "actBrowserVCD",
    "actImportVCD",     "actSearchFile", "actSetupDrivers",    "actSearchShare",
    "actStopSearch",    "actWizard",     "actEditCDComment",   "actModifyPassword",
    "actInputPassword", "actDeleteVCD",  "actOpenMusicFolder", "actConvertVCD",
    "actAbout",         "actUseLader",
};

template <typename T> T* Make(TComponent* owner, const char* name) {
  auto* c = new T(owner);
  c->Name = name;
  return c;
}

} // namespace

TfmQNVDR::ModalGuard::ModalGuard(TfmQNVDR& form) : form_(form) {
  if (form_.modalDepth_++ == 0) {
    form_.Action("actDelUser")->Enabled = true;
  }
}

TfmQNVDR::ModalGuard::~ModalGuard() {
  if (--form_.modalDepth_ == 0) {
    form_.Action("actDelUser")->Enabled = false;
  }
}

TfmQNVDR::TfmQNVDR(TComponent* AOwner) : TForm(AOwner) {
  Name = "fmQNVDR";
  Caption = kTitle;
  SetBounds(100, 100, 640, 480);
  BuildActions();
  BuildLayout();
  BuildMenus();
  WireActions();
  OnCreate = [this](TObject*) { FormCreate(); };
  OnCloseQuery = [](TObject*, bool& CanClose) { CanClose = true; };
  fmQNVDR = this;
}

TfmQNVDR::~TfmQNVDR() {
  // Here rather than in the class library's OnDestroy, which runs once this class's members
  // (the library among them) are gone.
  FormDestroy();
  if (fmQNVDR == this) {
    fmQNVDR = nullptr;
  }
}

TAction* TfmQNVDR::Action(const std::string& name) const {
  return dynamic_cast<TAction*>(FindComponent(name));
}

void TfmQNVDR::BuildActions() {
  ActionList1 = Make<TActionList>(this, "ActionList1");
  for (const ActionDesign& d : kActions) {
    auto* action = Make<TAction>(this, d.name);
    action->Caption = d.caption;
    action->Hint = d.hint;
    action->ShortCut = d.shortCut;
    action->ActionList = ActionList1;
  }
  // The modal-open flag: enabled only while a modal window of the main window is up.
  Action("actDelUser")->Enabled = false;
  for (const char* name : kUnwired) {
    Action(name)->Enabled = false;
  }
}

void TfmQNVDR::BuildLayout() {
  imageAD = Make<TImage>(this, "imageAD");
  imageAD->Parent = this;
  imageAD->Align = TAlign::alTop;
  imageAD->Height = 55;
  imageAD->Stretch = true;
  imageAD->Cursor = crHandPoint;
  imageAD->Hint = "产品信息";

  auto panel = [this](const char* name, TWinControl* parent, TAlign align) {
    auto* p = Make<TPanel>(this, name);
    p->Parent = parent;
    p->Align = align;
    p->Caption = "";
    return p;
  };
  Panel5 = panel("Panel5", this, TAlign::alBottom);
  Panel5->Height = 20;
  PanelDesktop = panel("PanelDesktop", this, TAlign::alClient);
  pnlComment = panel("pnlComment", PanelDesktop, TAlign::alBottom);
  pnlComment->Height = 80;
  memoComment = Make<TMemo>(this, "memoComment");
  memoComment->Parent = pnlComment;
  memoComment->Align = TAlign::alClient;
  memoComment->ReadOnly = true;
  memoComment->ScrollBars = TScrollStyle::ssVertical;
  memoComment->Hint = "光盘注释信息";
  pnlDesktop = panel("pnlDesktop", PanelDesktop, TAlign::alClient);
  Panel3 = panel("Panel3", pnlDesktop, TAlign::alLeft);
  Panel3->Width = 161;
}

void TfmQNVDR::BuildMenus() {
  for (const MenuDesign& m : kMenus) {
    auto* menu = Make<TPopupMenu>(this, m.name);
    for (std::string line : m.lines) {
      auto* item = new TMenuItem(this);
      if (line.starts_with('-')) {
        item->Caption = "-";
        if (line.size() > 1) {
          item->Name = line.substr(1);
        }
      } else if (line.starts_with('>')) {
        auto bar = line.find('|');
        item->Name = line.substr(1, bar - 1);
        item->Caption = line.substr(bar + 1);
      } else {
        auto bar = line.find('|');
        item->Action = Action(line.substr(0, bar));
        if (bar != std::string::npos) {
          item->Caption = line.substr(bar + 1);
        }
      }
      menu->Items->Add(item);
    }
  }
  pmnuTrayIcon = dynamic_cast<TPopupMenu*>(FindComponent("pmnuTrayIcon"));
  MenuItemReadyInsertVCDs1 = dynamic_cast<TMenuItem*>(FindComponent("MenuItemReadyInsertVCDs1"));
  MenuItemReadyInsertVCDs = dynamic_cast<TMenuItem*>(FindComponent("MenuItemReadyInsertVCDs"));
}

void TfmQNVDR::WireActions() {
  Action("actClose")->OnExecute = [this](TObject*) { actCloseExecute(); };
  Action("actShowMainWnd")->OnExecute = [this](TObject*) { ShowMainWindow(); };
  Action("actCreateVCD")->OnExecute = [this](TObject*) { actCreateVCDExecute(); };
  memoComment->OnChange = [this](TObject*) { memoCommentChange(); };
  struct Opening {
    const char* action;
    const char* file; // below the program folder; nullptr: the web site
    bool owned;
  };
  static constexpr Opening kOpenings[] = {
      {"actCreateByFile", "DiscForge.exe", true},
      {"actVCD2Avi", "qnvdconv.exe", true},
      {"actOnlineUpdate", "Update\\Update.exe", false},
      {"actHelp", "qnvdrive.chm", true},
      {"actOnlineHelp", nullptr, true},
  };
  for (const Opening& o : kOpenings) {
    Action(o.action)->OnExecute = [this, o](TObject*) {
      std::string file =
          o.file != nullptr ? ExecutableFolder() + "\\" + o.file : kOnlineHelpAddress;
      ShellExecuteA(o.owned ? Handle() : nullptr, "open", file.c_str(), nullptr, nullptr,
                    SW_SHOWNORMAL);
    };
  }
  for (const char* name : {"actRunInStartup", "actAutoRun", "actBrowserWhenInsert",
                           "actCommentDisplay", "actProductInfoDisplay"}) {
    Action(name)->OnExecute = [this, name](TObject*) { Toggle(name); };
  }
  for (const char* name : {"actLargeIcon", "actListIcon", "actDetail"}) {
    Action(name)->OnExecute = [this, name](TObject*) { SetView(name); };
  }
  Action("actLookList")->OnExecute = [this](TObject*) {
    if (Action("actDetail")->Checked) {
      SetView("actLargeIcon");
    } else if (Action("actLargeIcon")->Checked) {
      SetView("actListIcon");
    } else if (Action("actListIcon")->Checked) {
      SetView("actDetail");
    }
  };
  for (int i = 0; i < 4; ++i) {
    Action(kCoolSkins[i])->OnExecute = [this, i](TObject*) {
      for (int j = 0; j < 4; ++j) {
        Action(kCoolSkins[j])->Checked = j == i;
      }
      SaveSettings();
    };
  }
}

void TfmQNVDR::FormCreate() {
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  ProgramFolder = folder;
  Color = ClientColor;
  Action("actInsertVCD")->Enabled = false;
  Action("actStopSearch")->Enabled = false;
  Action("actSaveInfo")->Enabled = false;
  Action("actDetail")->Checked = true;
  InitMainWindow();
  Application->OnMinimize = [this](TObject*) {
    ShowWindow(Application->Handle, SW_HIDE);
    AddTrayIcon();
  };
}

void TfmQNVDR::InitMainWindow() {
  initDone = false;
  Action("actProductInfoDisplay")->Checked = false;
  Application->OnRestore = [this](TObject*) {
    PostMessageA(Handle, WM_TRAY_NOTIFY, 0, kTrayDoubleClick);
  };
  char letters[26] = {};
  if (Control().GetVirtualCDROMs(letters) <= 0) {
    MessageBoxFromMain("虚拟光驱不存在，请首先设置虚拟光驱，才能使用本软件！", "设置光驱",
                       MB_OK | MB_ICONWARNING);
  }
  ApplySettings(LoadSettings(CurrentOptions(), Control()));
  // The loader is the library's; until it comes, the library is whole and empty.
  Library.SetReady(true);
  AddTrayIcon();
  initDone = true;
}

Options TfmQNVDR::CurrentOptions() const {
  Options o;
  o.runInStartup = Action("actRunInStartup")->Checked;
  o.commentDisplay = Action("actCommentDisplay")->Checked;
  o.autoRun = Action("actAutoRun")->Checked;
  o.browserWhenInsert = Action("actBrowserWhenInsert")->Checked;
  o.productInfoDisplay = Action("actProductInfoDisplay")->Checked;
  o.wizardOnStart = wizardOnStart;
  for (int i = 0; i < 4; ++i) {
    if (Action(kCoolSkins[i])->Checked) {
      o.coolSkin = i + 1;
    }
  }
  return o;
}

void TfmQNVDR::ApplySettings(const LoadedSettings& loaded) {
  const Options& o = loaded.options;
  Action("actRunInStartup")->Checked = o.runInStartup;
  Action("actCommentDisplay")->Checked = o.commentDisplay;
  Action("actAutoRun")->Checked = o.autoRun;
  Action("actBrowserWhenInsert")->Checked = o.browserWhenInsert;
  Action("actProductInfoDisplay")->Checked = o.productInfoDisplay;
  wizardOnStart = o.wizardOnStart;
  for (int i = 0; i < 4; ++i) {
    Action(kCoolSkins[i])->Checked = o.coolSkin == i + 1;
  }
  imageAD->Visible = loaded.bannerShown;
  ShowAutoRunState();
  if (!o.commentDisplay) {
    Height = Height - pnlComment->Height;
    pnlComment->Visible = false;
  }
}

void TfmQNVDR::ShowAutoRunState() {
  // tbtnAutoRun ("自动", image 15 / "手动", image 4) comes with the tool bar.
}

int TfmQNVDR::SaveSettings() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  return qnvmain::SaveSettings(CurrentOptions(), Control(), path);
}

void TfmQNVDR::SaveDriveNames() {
  qnvmain::SaveDriveNames(DriveCaptions ? DriveCaptions() : std::vector<std::string>{});
}

void TfmQNVDR::Toggle(const char* name) {
  TAction* action = Action(name);
  action->Checked = !action->Checked;
  if (action == Action("actCommentDisplay")) {
    pnlComment->Visible = action->Checked;
  } else if (action == Action("actProductInfoDisplay")) {
    imageAD->Visible = action->Checked;
  }
  SaveSettings();
}

void TfmQNVDR::SetView(const char* name) {
  for (const char* view : {"actLargeIcon", "actListIcon", "actDetail"}) {
    Action(view)->Checked = std::string(view) == name;
  }
  // FillDiscList refills the disc list in its new view, with the list view.
}

int TfmQNVDR::ShowModalFromMain(TForm* form) {
  ModalGuard guard(*this);
  form->Color = Color;
  return form->ShowModal();
}

int TfmQNVDR::MessageBoxFromMain(const std::string& text, const std::string& caption, UINT flags) {
  ModalGuard guard(*this);
  return Application->MessageBox(text, caption, flags);
}

void TfmQNVDR::AddTrayIcon() {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = Handle;
  data.uID = 0;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAY_NOTIFY;
  // The main form's icon comes with the program's pictures; the tip tells it apart till then.
  std::snprintf(data.szTip, sizeof data.szTip, "%s", kTitle);
  // A second NIM_ADD for the same icon changes nothing.
  if (Shell_NotifyIconA(NIM_ADD, &data)) {
    trayIcon_ = true;
  }
}

void TfmQNVDR::RemoveTrayIcon() {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = Handle;
  data.uID = 0;
  Shell_NotifyIconA(NIM_DELETE, &data);
  trayIcon_ = false;
}

void TfmQNVDR::FormDestroy() {
  SaveSettings();
  Library.Clear();
  RemoveTrayIcon();
}

std::string ExecutableFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.rfind('\\'));
}

void TfmQNVDR::actCreateVCDExecute() {
  const ControlLibrary& control = Control();
  char letters[26] = {};
  int count = control.GetPhysicalCDROMs(letters);
  char letter = 0;
  int type = 0;
  for (int i = 0; i < count && i < 26 && type == 0; ++i) {
    type = control.GetCDROMInfo(letters[i], nullptr);
    letter = letters[i];
  }
  if (type == kVideoCd) {
    if (MessageBoxFromMain("你是否希望直接将VCD压成MPEG4？这样可以大大节省硬盘空间，并且有更好的"
                           "画质和音质。",
                           "问题", MB_YESNO) == IDYES) {
      std::string program = ExecutableFolder() + "\\QNVDCONV.EXE";
      std::string drive(1, letter);
      ShellExecuteA(Handle, "open", program.c_str(), drive.c_str(), nullptr, SW_SHOWNORMAL);
      return;
    }
  }
  if (type != 0) {
    // The image maker's form (its pages, its "高级(&A)" button) comes with its own unit.
  } else {
    MessageBoxFromMain("光驱里面没有光盘，请插入光盘以后重试！", "插入光盘", MB_OK);
  }
  SaveSettings();
}

void TfmQNVDR::memoCommentChange() {
  // With the product information on, an empty comment ("", "0" or a lone line break) leaves the
  // memo as it is.
  std::string text = memoComment->Text;
  bool empty = text.empty() || text == "0" || text == "\r\n";
  if (empty && Action("actProductInfoDisplay")->Checked) {
    return;
  }
  memoComment->Visible = true;
  SendMessageA(memoComment->Handle, EM_SETSEL, 0, 0);
}

void TfmQNVDR::ShowMainWindow() {
  Visible = true;
  ShowWindow(Application->Handle, SW_RESTORE);
  Application->ProcessMessages();
  SetForegroundWindow(Handle);
}

void TfmQNVDR::CloseAndTerminate() {
  Close();
  Application->Terminate();
}

void TfmQNVDR::SaveLibraryBehindPanel() {
  Enabled = false;
  {
    ModalGuard guard(*this);
    if (SaveImageLibrary) {
      SaveImageLibrary();
    }
  }
  Enabled = true;
}

void TfmQNVDR::actCloseExecute() {
  if (Action("actSaveInfo")->Enabled) {
    int answer = MessageBoxFromMain(kAskSave, "提示", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES) {
      SaveLibraryBehindPanel();
      CloseAndTerminate();
    } else if (answer == IDNO) {
      CloseAndTerminate();
    }
  } else {
    CloseAndTerminate();
  }
  // Cancel included: the drive names are written in every case.
  SaveDriveNames();
}

void TfmQNVDR::WMClose(TMessage& Message) {
  actCloseExecute();
  Message.Result = 0;
}

void TfmQNVDR::WMQueryEndSession(TMessage& Message) {
  SaveDriveNames();
  if (Action("actSaveInfo")->Enabled &&
      MessageBoxFromMain(kAskSave, "提示", MB_YESNO | MB_ICONQUESTION) == IDYES) {
    SaveLibraryBehindPanel();
  }
  CloseAndTerminate();
  Message.Result = 1;
}

void TfmQNVDR::WMEndSession(TMessage& Message) {
  // WM_ENDSESSION(FALSE) tells of a session end another program refused: the program goes on.
  if (Message.WParam != 0) {
    Application->Terminate();
  }
  Message.Result = 0;
}

void TfmQNVDR::WMQuitApp(TMessage& Message) {
  Application->Terminate();
  Message.Result = 0;
}

void TfmQNVDR::WMActivateInstance(TMessage& Message) {
  // Sent by a second instance, which waits for the answer: a modal wizard here would keep it
  // waiting as long as the menu is open. The work runs posted, after the sender is answered.
  constexpr LPARAM kPosted = 1;
  Message.Result = 0;
  if (Message.LParam != kPosted) {
    PostMessageA(Handle, WM_ACTIVATE_INSTANCE, 0, kPosted);
    return;
  }
  if (wizardOnStart && ShowWizardHead) {
    ShowWizardHead();
    return;
  }
  ShowMainWindow();
}

void TfmQNVDR::RebuildTrayInsertMenu() {
  MenuItemReadyInsertVCDs1->Clear();
  // A half-loaded library is not walked: the loader may still be appending to it.
  MenuItemReadyInsertVCDs1->Enabled = Library.Ready() && !Library.Records().empty();
}

void TfmQNVDR::WMTrayNotify(TMessage& Message) {
  if (Message.LParam == kTrayRightButtonUp) {
    RebuildTrayInsertMenu();
    if (!ModalOpen()) {
      POINT p{};
      GetCursorPos(&p);
      SetForegroundWindow(Handle);
      pmnuTrayIcon->Popup(p.x, p.y);
      PostMessageA(Handle, WM_NULL, 0, 0);
    }
  } else if (Message.LParam == kTrayDoubleClick) {
    // The loading panel (closed here while no modal window is up) comes with the library.
    Visible = true;
    ShowWindow(Application->Handle, SW_RESTORE);
  }
  Message.Result = 0;
}

void TfmQNVDR::WMNCLButtonDown(TMessage& Message) {
  // The title bar's close button hides the program in the tray; actClose is the exit.
  if (Message.WParam == HTCLOSE) {
    Application->Minimize();
    Message.Result = 0;
    return;
  }
  TForm::Dispatch(&Message);
}

} // namespace qnvmain
