/*
 * Holds the main window fmQNVDR. The constructor builds its actions, popup menus, layout,
 * toolbars, image lists and views from design tables, then wires their events, which are looked up
 * by component name. FormCreate runs InitMainWindow, which checks the drives, applies the icon
 * scheme and settings, fills the disc list, starts the library loader and fills the drive list.
 * Library records are found by name or path for the disc list, the menus and the hints. A nesting
 * counter in ModalGuard drives actDelUser, the modal-open flag. Exit goes through actCloseExecute
 * or the session-end messages, and destruction saves settings and removes the tray icon.
 */
#include "gui/Mainwnd.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <shellapi.h>

#include "gui/ControlLibrary.h"
#include "gui/Load.h"
#include "gui/Loadtread.h"
#include "gui/logic/LibraryLoad.h"
#include "gui/logic/TextRules.h"

namespace qnvmain {

// Set at the end of the constructor and cleared in the destructor. Functions.cpp tests it for null
// before every use.
TfmQNVDR* fmQNVDR = nullptr;
// The FormCreate of this window and of the eject dialog copy this value into their Color.
vcl::TColor ClientColor = 0;
// Set in FormCreate from the current directory, which need not be the executable's folder;
// ExecutableFolder returns that folder.
std::string ProgramFolder;

namespace {

using namespace vcl;

constexpr char kTitle[] = "澜星碟影通2003";
constexpr char kAskSave[] = "退出前，是否保存更改？";
// The product's web site: no address is kept for it.
constexpr char kOnlineHelpAddress[] = "";
// Compared with GetCDROMInfo's answer in actCreateVCDExecute.
constexpr int kVideoCd = 4;
// The folder tree's two roots.
constexpr char kAllDiscs[] = "光盘夹";
constexpr char kLocalDiscs[] = "本地光盘";
constexpr char kEnterPassword[] = "请首先输入密码！";
// The pictures of an icon scheme, by list.
constexpr int kDiscPictures = 25;            // imglistVCDs
constexpr int kLargeDiscPictures = 5;        // ImageList2
constexpr int kInterfaceNormalPictures = 14; // imglistInterfaceNormal
constexpr int kInterfaceSmallPictures = 19;  // imglistInterfaceSmall
constexpr int kTreePictures = 7;             // ImageList1
// Images of the lists that the shell relies on.
constexpr int kPlainImage = 1;
constexpr int kLockedImage = 14;
// These are indices in imglistVCDs for the bitmaps of the "插入虚拟光盘到：" drive entries.
constexpr int kDriveHoldsImage = 3;
constexpr int kDriveEmpty = 11;
constexpr int kAutoRunOn = 15;
constexpr int kAutoRunOff = 4;
// These are listvDrivers image indices. A drive whose image is kEmptyDrive cannot be dragged
// (listvDriversMouseDown).
constexpr int kEmptyDrive = 5;
constexpr int kFullDrive = 2;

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

// Index i stands for icon scheme i + 1, the value that CurrentOptions stores as coolSkin.
constexpr const char* kCoolSkins[] = {"actCoolSkin1", "actCoolSkin2", "actCoolSkin3",
                                      "actCoolSkin4"};

// A menu line: an action's name, "-" for a separator, or ">Name|Caption" for a submenu.
struct MenuDesign {
  // These lines are read by BuildMenus.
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
// actSearchShare stays enabled: its enabled state says that no image search runs, and the
// insertion entries wait for it.
constexpr const char* kUnwired[] = {
    "actSaveInfo",        "actInsertVCD",      "actPopupVCD",      "actBrowserVCD",
    "actSearchFile",      "actStopSearch",     "actWizard",
    "actDeleteVCD",
    "actOpenMusicFolder", "actConvertVCD",     "actAbout",         "actUseLader",
};

// Only the owner and name are set here; parent, bounds and alignment are left to the caller.
template <typename T> T* Make(TComponent* owner, const char* name) {
  auto* c = new T(owner);
  c->Name = name;
  return c;
}

} // namespace

// Only the change from depth 0 to 1 and back flips actDelUser. So a box opened from inside a modal
// form keeps the flag raised until the outer form closes: depth goes 0→1 (enabled), 1→2, 2→1, then
// 1→0 (disabled).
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
  // The Build steps come before the Wire steps because wiring finds components by name. Actions
  // come before menus because menu lines attach actions by name. Menus come before bars because
  // buttons take their dropdown menus by name.
  BuildActions();
  BuildMenus();
  BuildLayout();
  BuildBars();
  BuildViews();
  WireActions();
  WireLayout();
  WireViews();
  WireLibrary();
  WireDrives();
  WireProperties();
  // The loading panel is owned by this window.
  frmLoad = vcl::CreateForm<TfrmLoad>(this);
  OnCreate = [this](TObject*) { FormCreate(); };
  // Whenever the window is shown: the loading panel, while the library loads.
  OnShow = [this](TObject*) { PostMessageA(Handle, WM_SHOW_LOADING, 0, 0); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
  // Closing is never refused here. The exit decisions live in actCloseExecute, reached through
  // WMClose.
  OnCloseQuery = [](TObject*, bool& CanClose) { CanClose = true; };
  // The global is set last, so callers through fmQNVDR only ever see a window with every component
  // built and wired.
  fmQNVDR = this;
}

TfmQNVDR::~TfmQNVDR() {
  // Here rather than in the class library's OnDestroy, which runs once this class's members
  // (the library among them) are gone. A loader still running is waited for.
  loader_.reset();
  // Settings are saved here, while the actions whose Checked states they read still exist.
  FormDestroy();
  if (fmQNVDR == this) {
    fmQNVDR = nullptr;
  }
  // The panel is this window's and goes with it.
  frmLoad = nullptr;
}

// This returns nullptr for a name that is not an action. Callers dereference the result directly,
// so each name passed must appear in kActions.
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
    // Every action joins ActionList1 in kActions order.
    action->ActionList = ActionList1;
  }
  // The modal-open flag: enabled only while a modal window of the main window is up.
  Action("actDelUser")->Enabled = false;
  // This runs after all actions exist, so each name in kUnwired is found.
  for (const char* name : kUnwired) {
    Action(name)->Enabled = false;
  }
}

void TfmQNVDR::BuildLayout() {
  // Top to bottom: the menu bar's tool bar, the button bar, the banner, the desktop and the
  // status panel. Aligned groups keep the order of their places, so each gets its own.
  ToolBar2 = Make<TToolBar>(this, "ToolBar2");
  // The bounds set before Align give each top-aligned control its place. ToolBar2 at 0 stays above
  // ToolBar1 at 20, and ToolBar1 stays above the banner at 60.
  ToolBar2->SetBounds(0, 0, Width, 20);
  ToolBar2->Align = TAlign::alTop;
  ToolBar2->Parent = this;
  ToolBar1 = Make<TToolBar>(this, "ToolBar1");
  ToolBar1->SetBounds(0, 20, Width, 40);
  ToolBar1->Align = TAlign::alTop;
  ToolBar1->Parent = this;
  imageAD = Make<TImage>(this, "imageAD");
  imageAD->SetBounds(0, 60, Width, 55);
  imageAD->Parent = this;
  imageAD->Align = TAlign::alTop;
  imageAD->Stretch = true;
  imageAD->Cursor = crHandPoint;
  imageAD->Hint = "产品信息";

  auto panel = [this](const char* name, TWinControl* parent, TAlign align) {
    auto* p = Make<TPanel>(this, name);
    p->Parent = parent;
    p->Align = align;
    p->Caption = "";
    p->BevelOuter = TPanelBevel::bvNone;
    return p;
  };
  auto splitter = [this](const char* name, TWinControl* parent, TAlign align, int at) {
    auto* s = Make<TSplitter>(this, name);
    // Three pixels across the way it moves, at its place between its neighbours.
    if (align == TAlign::alLeft) {
      s->SetBounds(at, 0, 3, 100);
    } else {
      s->SetBounds(0, at, 100, 3);
    }
    s->Align = align;
    s->Parent = parent;
    s->MinSize = 1; // the limits are the main window's own (WireLayout)
    return s;
  };
  Panel5 = panel("Panel5", this, TAlign::alBottom);
  Panel5->Height = 20;
  PanelDesktop = panel("PanelDesktop", this, TAlign::alClient);
  pnlComment = panel("pnlComment", PanelDesktop, TAlign::alBottom);
  pnlComment->Height = 80;
  // A Top of 1000 puts the comment panel below any other bottom-aligned control of PanelDesktop,
  // so Splitter3, at 0, lands above it.
  pnlComment->Top = 1000;
  memoComment = Make<TMemo>(this, "memoComment");
  memoComment->Parent = pnlComment;
  memoComment->Align = TAlign::alClient;
  memoComment->ReadOnly = true;
  memoComment->ScrollBars = TScrollStyle::ssVertical;
  memoComment->Hint = "光盘注释信息";
  Splitter3 = splitter("Splitter3", PanelDesktop, TAlign::alBottom, 0);
  pnlDesktop = panel("pnlDesktop", PanelDesktop, TAlign::alClient);
  Panel3 = panel("Panel3", pnlDesktop, TAlign::alLeft);
  // The width 161 matches the tree's width and Splitter2's place at x 161.
  Panel3->Width = 161;
  treArk = Make<TTreeView>(this, "treArk");
  treArk->SetBounds(0, 0, 161, 200);
  treArk->Align = TAlign::alTop;
  treArk->Parent = Panel3;
  // The splitter sits at y 200, the tree's bottom edge, between the tree and the drive list.
  Splitter1 = splitter("Splitter1", Panel3, TAlign::alTop, 200);
  listvDrivers = Make<TListView>(this, "listvDrivers");
  listvDrivers->Align = TAlign::alClient;
  listvDrivers->Parent = Panel3;
  Splitter2 = splitter("Splitter2", pnlDesktop, TAlign::alLeft, 161);
  listvVirtualCDs = Make<TListView>(this, "listvVirtualCDs");
  listvVirtualCDs->Align = TAlign::alClient;
  listvVirtualCDs->Parent = pnlDesktop;
  listvVirtualCDs->Hint = "光盘列表区";
  listvVirtualCDs->ShowHint = true;

  StatusBar1 = Make<TStatusBar>(this, "StatusBar1");
  StatusBar1->Align = TAlign::alClient;
  StatusBar1->Parent = Panel5;
  // The first panel's width of 260 is only a start; StatusBar1->OnResize gives it whatever the
  // second panel's 100 leaves.
  StatusBar1->Panels->Add()->Width = 260;
  StatusBar1->Panels->Add()->Width = 100;
  // Over the first panel, shown while an import runs.
  ProgressBar1 = Make<TProgressBar>(this, "ProgressBar1");
  // The progress bar is 257 wide, 3 less than the first panel, the same gap that the resize rule
  // keeps.
  ProgressBar1->SetBounds(2, 3, 257, 15);
  ProgressBar1->Min = 0;
  ProgressBar1->Max = 100;
  ProgressBar1->Smooth = true;
  ProgressBar1->Visible = false;
  ProgressBar1->Parent = Panel5;
}

void TfmQNVDR::BuildMenus() {
  for (const MenuDesign& m : kMenus) {
    auto* menu = Make<TPopupMenu>(this, m.name);
    // Each line is copied into a std::string so that starts_with, find and substr can parse it.
    for (std::string line : m.lines) {
      auto* item = new TMenuItem(this);
      if (line.starts_with('-')) {
        item->Caption = "-";
        // "-mnuiGapOpenMusicFolder" gives a separator named mnuiGapOpenMusicFolder, which
        // listvVirtualCDsMouseDown later finds by that name.
        if (line.size() > 1) {
          item->Name = line.substr(1);
        }
      } else if (line.starts_with('>')) {
        auto bar = line.find('|');
        // For ">Ab|C", bar is 3, so substr(1, 2) gives the name "Ab" and the caption is "C".
        item->Name = line.substr(1, bar - 1);
        item->Caption = line.substr(bar + 1);
      } else {
        auto bar = line.find('|');
        // With no '|', find returns npos and substr takes the whole line as the action name. With
        // a '|', the caption after it replaces the action's own caption for this item only.
        item->Action = Action(line.substr(0, bar));
        if (bar != std::string::npos) {
          item->Caption = line.substr(bar + 1);
        }
      }
      menu->Items->Add(item);
    }
  }
  // The menus and submenus were made by name from the tables, so the fields are filled by looking
  // them up.
  auto popup = [this](const char* name) { return dynamic_cast<TPopupMenu*>(FindComponent(name)); };
  pmnuDrivers = popup("pmnuDrivers");
  pmnuTrayIcon = popup("pmnuTrayIcon");
  pmnuCDs = popup("pmnuCDs");
  pmnuCDSelected = popup("pmnuCDSelected");
  pmnuPassword = popup("pmnuPassword");
  popLookList = popup("popLookList");
  MenuItemReadyInsertVCDs1 = dynamic_cast<TMenuItem*>(FindComponent("MenuItemReadyInsertVCDs1"));
  MenuItemReadyInsertVCDs = dynamic_cast<TMenuItem*>(FindComponent("MenuItemReadyInsertVCDs"));
  MenuItemInsertVCDTo = dynamic_cast<TMenuItem*>(FindComponent("MenuItemInsertVCDTo"));
}

void TfmQNVDR::BuildBars() {
  auto list = [this](const char* name, int size) {
    auto* l = Make<TImageList>(this, name);
    l->Width = size;
    l->Height = size;
    return l;
  };
  imglistVCDs = list("imglistVCDs", 16);
  ImageList2 = list("ImageList2", 32);
  imglistInterfaceSmall = list("imglistInterfaceSmall", 16);
  imglistInterfaceNormal = list("imglistInterfaceNormal", 32);
  ImageList1 = list("ImageList1", 16);

  struct ButtonDesign {
    const char* name;
    const char* action; // nullptr: a menu button of ToolBar2
    const char* caption;
    const char* menu;
    int image;
  };
  static constexpr ButtonDesign kMenuButtons[] = {
      {"ToolButton1", nullptr, "文件(&F)", "ToolMenu_1", -1},
      {"ToolButton2", nullptr, "操作(&O)", "ToolMenu_2", -1},
      {"ToolButton3", nullptr, "设置(&S)", "ToolMenu_3", -1},
      {"ToolButton4", nullptr, "帮助(&H)", "ToolMenu_4", -1},
  };
  static constexpr ButtonDesign kButtons[] = {
      {"ToolButton5", "actSaveInfo", nullptr, nullptr, 0},
      {"ToolButton6", "actInsertVCD", nullptr, nullptr, 3},
      {"ToolButton7", "actPopupVCD", nullptr, nullptr, 11},
      {"ToolButton8", "actImportVCD", nullptr, nullptr, 5},
      {"ToolButton9", "actCreateVCD", nullptr, nullptr, 6},
      {"ToolButton10", "actSearchFile", nullptr, nullptr, 7},
      {"ToolButton11", "actSetupDrivers", nullptr, nullptr, 8},
      {"tbtnAutoRun", "actAutoRun", nullptr, nullptr, 15},
      {"ToolButton12", "actSearchShare", nullptr, nullptr, 9},
      {"ToolButton13", "actWizard", nullptr, nullptr, 10},
      {"ToolButton14", "actEditCDComment", nullptr, nullptr, 12},
      {"ToolButton15", "actLookList", nullptr, "popLookList", 13},
  };
  // An action button takes its action and image index; a menu button takes only a caption. Only a
  // button with both an action and a menu (ToolButton15) gets the drop-down style. The menu
  // buttons keep the plain style with a DropdownMenu attached.
  auto fill = [this](TToolBar* bar, const auto& designs) {
    bar->Flat = true;
    bar->ShowCaptions = true;
    for (const ButtonDesign& d : designs) {
      auto* b = Make<TToolButton>(this, d.name);
      if (d.action != nullptr) {
        b->Action = Action(d.action);
        b->ImageIndex = d.image;
      } else {
        b->Caption = d.caption;
      }
      if (d.menu != nullptr) {
        auto* menu = dynamic_cast<TPopupMenu*>(FindComponent(d.menu));
        b->DropdownMenu = menu;
        if (d.action != nullptr) {
          b->Style = TToolButtonStyle::tbsDropDown;
        }
      }
      b->Parent = bar;
    }
  };
  fill(ToolBar2, kMenuButtons);
  // The image list is set before the buttons are filled, so the image indices they take refer to
  // imglistVCDs.
  ToolBar1->Images = imglistVCDs;
  fill(ToolBar1, kButtons);
  tbtnAutoRun = dynamic_cast<TToolButton*>(FindComponent("tbtnAutoRun"));
}

void TfmQNVDR::BuildViews() {
  treArk->Images = ImageList1;
  treArk->ReadOnly = true;
  treArk->HideSelection = false;
  // The tree is built from whatever Library holds at this point.
  BuildFolderTree(FolderCategories(Library));

  listvDrivers->SmallImages = imglistInterfaceSmall;
  listvDrivers->LargeImages = imglistInterfaceNormal;
  listvDrivers->StateImages = imglistInterfaceSmall;
  listvDrivers->ReadOnly = true;
  listvDrivers->HideSelection = false;
  listvDrivers->DragMode = TDragMode::dmAutomatic;
  listvDrivers->Hint = "虚拟光驱";
  listvDrivers->ShowHint = true;

  listvVirtualCDs->SmallImages = imglistVCDs;
  listvVirtualCDs->LargeImages = ImageList2;
  listvVirtualCDs->SortType = TSortType::stText;
  listvVirtualCDs->ReadOnly = true;
  listvVirtualCDs->DragMode = TDragMode::dmAutomatic;
  listvVirtualCDs->RowSelect = true;
}

void TfmQNVDR::BuildFolderTree(const std::vector<std::string>& categories) {
  TTreeNodes* nodes = treArk->Items;
  nodes->Clear();
  auto node = [](TTreeNode* n, int image, int selected) {
    n->ImageIndex = image;
    n->SelectedIndex = selected;
    return n;
  };
  // 光盘夹 is the root, with the categories as its children in the given order. 本地光盘 is added through
  // Add on that root, so it becomes its sibling. Two named categories get images of their own;
  // every other category has a selected image of -1.
  TTreeNode* all = node(nodes->Add(nullptr, kAllDiscs), 1, 0);
  for (const std::string& category : categories) {
    if (category == "常用软件") {
      node(nodes->AddChild(all, category), 4, 5);
    } else if (category == "其它") {
      node(nodes->AddChild(all, category), 1, 0);
    } else {
      node(nodes->AddChild(all, category), 1, -1);
    }
  }
  node(nodes->Add(all, kLocalDiscs), 1, 0);
  // Only the first level is expanded.
  all->Expand(false);
}

namespace {

// A picture of a scheme's list: on clFuchsia (the lists' clear colour), a face and a mark in
// colours of its own, so that no two pictures of a list are alike.
void DrawPicture(HDC dc, int left, int size, int seed) {
  RECT cell{left, 0, left + size, size};
  HBRUSH clear = CreateSolidBrush(ColorToRGB(clFuchsia));
  FillRect(dc, &cell, clear);
  DeleteObject(clear);
  auto channel = [seed](int k) {
    // Each channel falls between 20 and 219. For seed 1, k = 0, 1, 2 give 57, 141 and 25.
    return static_cast<BYTE>((seed * (37 + 24 * k) + 60 * k) % 200 + 20);
  };
  RECT face{left + size / 8, size / 8, left + size - size / 8, size - size / 8};
  HBRUSH faceBrush = CreateSolidBrush(RGB(channel(0), channel(1), channel(2)));
  FillRect(dc, &face, faceBrush);
  DeleteObject(faceBrush);
  // For size 16 and seed 1, step is 2 + 16/10 = 3. The mark then covers x 3 to 7 and y 5 to 9 of
  // the cell.
  int step = size / 8 + (seed % 5) * size / 10;
  RECT mark{left + step, size / 3, left + step + size / 4, size / 3 + size / 4};
  HBRUSH markBrush = CreateSolidBrush(RGB(channel(2) / 2, 255 - channel(0), channel(1) / 3));
  FillRect(dc, &mark, markBrush);
  DeleteObject(markBrush);
}

// `count` pictures of scheme `scheme` in one strip, added to the list with clFuchsia clear.
void AddPictures(TImageList* list, int count, int scheme, int salt, int replaceFrom = -1) {
  // With replaceFrom set, slots that already exist are replaced in place and any picture past the
  // list's end is appended. The seed mixes the index, salt and scheme, so each list and scheme
  // gets its own colours. For scheme 4, salt 1, i 0 the seed is 1 + 31 + 388 = 420.
  int size = list->Width;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  for (int i = 0; i < count; ++i) {
    TBitmap picture;
    picture.SetHandle(CreateCompatibleBitmap(screen, size, size));
    HGDIOBJ old = SelectObject(dc, picture.Handle);
    DrawPicture(dc, 0, size, 1 + i + 31 * salt + 97 * scheme);
    // The bitmap is taken out of the drawing DC before the list copies it.
    SelectObject(dc, old);
    if (replaceFrom >= 0 && replaceFrom + i < list->Count) {
      list->ReplaceMasked(replaceFrom + i, &picture, clFuchsia);
    } else {
      list->AddMasked(&picture, clFuchsia);
    }
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

} // namespace

void TfmQNVDR::LoadIconScheme(int n) {
  // The interface lists are cleared and refilled. The disc lists are replaced in place instead,
  // keeping the indices that records refer to.
  imglistInterfaceNormal->Clear();
  imglistInterfaceSmall->Clear();
  // The disc pictures replace their places (a record's own icon lies after them).
  AddPictures(imglistVCDs, kDiscPictures, n, 1, 0);
  AddPictures(ImageList2, kLargeDiscPictures, n, 2, 0);
  AddPictures(imglistInterfaceNormal, kInterfaceNormalPictures, n, 3);
  AddPictures(imglistInterfaceSmall, kInterfaceSmallPictures, n, 4);
  // Pictures 1 and 14 are the plain and the locked image in both small lists.
  for (int same : {1, 14}) {
    TBitmap picture;
    imglistVCDs->GetBitmap(same, &picture);
    imglistInterfaceSmall->ReplaceMasked(same, &picture, clFuchsia);
  }
  // The tree pictures are made once, always in scheme 1, so a change of scheme leaves the tree as
  // it is.
  if (ImageList1->Count == 0) {
    AddPictures(ImageList1, kTreePictures, 1, 5);
  }
}

void TfmQNVDR::WireLayout() {
  Splitter2->OnCanResize = [this](TObject*, int& NewSize, bool& Accept) {
    // Each splitter keeps at least 40 pixels (50 and 60 for Splitter3) on both sides. For example,
    // with pnlDesktop 600 wide, Splitter2 accepts 40 to 560.
    Accept = NewSize >= 40 && NewSize <= pnlDesktop->Width - 40;
  };
  Splitter1->OnCanResize = [this](TObject*, int& NewSize, bool& Accept) {
    Accept = NewSize >= 40 && NewSize <= Panel3->Height - 40;
  };
  Splitter3->OnCanResize = [this](TObject*, int& NewSize, bool& Accept) {
    Accept = NewSize >= 50 && NewSize <= PanelDesktop->Height - 60;
  };
  Panel3->OnResize = [this](TObject*) {
    // If the tree fills the whole panel it is cut back: with Panel3 at 300 high and the tree at
    // 320, the tree becomes 240. It grows by 20 when the drive list has nearly no room left.
    if (treArk->Height >= Panel3->Height) {
      treArk->Height = Panel3->Height - 60;
    }
    if (listvDrivers->Height + 10 >= Panel3->Height) {
      treArk->Height = treArk->Height + 20;
    }
  };
  pnlDesktop->OnResize = [this](TObject*) {
    if (Panel3->Width >= pnlDesktop->Width) {
      Panel3->Width = pnlDesktop->Width - 100;
    }
  };
  PanelDesktop->OnResize = [this](TObject*) {
    if (pnlComment->Height >= PanelDesktop->Height) {
      pnlComment->Height = PanelDesktop->Height - 100;
    }
  };
  StatusBar1->OnResize = [this](TObject*) {
    TStatusPanel* first = StatusBar1->Panels->Items(0);
    // The first panel takes what the second leaves. For a 640-wide bar that is 540, and the
    // progress bar gets 537.
    first->Width = StatusBar1->Width - StatusBar1->Panels->Items(1)->Width;
    ProgressBar1->Width = first->Width - 3;
  };
  // The bar has its size already: the rule holds from the start, not from the first resize.
  StatusBar1->OnResize(StatusBar1);
}

void TfmQNVDR::WireViews() {
  listvVirtualCDs->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    listvVirtualCDsMouseDown(Button, X, Y);
  };
  listvDrivers->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    listvDriversMouseDown(Button, X, Y);
  };
  listvVirtualCDs->OnSelectItem = [this](TObject*, TListItem* Item, bool Selected) {
    if (Selected) {
      listvVirtualCDsSelectItem(Item);
    }
  };
  listvVirtualCDs->OnMouseMove = [this](TObject*, TShiftState, int X, int Y) {
    TListItem* item = listvVirtualCDs->GetItemAt(X, Y);
    // The hint shows the record's path under the pointer. Off an item, or when no record carries
    // that name, it shows the list's own label.
    auto* record = item != nullptr
                       ? Library.FindImageRecord(ImageLibrary::Key::ByName, item->Caption)
                       : nullptr;
    listvVirtualCDs->Hint = record != nullptr ? record->path : std::string("光盘列表区");
  };
  listvDrivers->OnMouseMove = [this](TObject*, TShiftState, int X, int Y) {
    TListItem* item = listvDrivers->GetItemAt(X, Y);
    listvDrivers->Hint = item != nullptr ? item->Caption() : std::string("虚拟光驱");
  };
  listvVirtualCDs->OnDblClick = [this](TObject*) {
    // Insertion from a double click happens only while actSearchShare is enabled, that is, while
    // no image search runs.
    if (Action("actSearchShare")->Enabled) {
      Action("actInsertVCD")->Execute();
    }
  };
  // A drive dragged onto the disc list is ejected.
  listvVirtualCDs->OnDragOver = [this](TObject*, TObject* Source, int, int, TDragState,
                                       bool& Accept) { Accept = Source == listvDrivers; };
  listvVirtualCDs->OnDragDrop = [this](TObject*, TObject*, int, int) {
    Action("actPopupVCD")->Execute();
  };
  // An image dragged onto a drive is inserted there; onto a folder, it moves there.
  listvDrivers->OnDragOver = [this](TObject*, TObject* Source, int, int, TDragState, bool& Accept) {
    Accept = Source == listvVirtualCDs;
  };
  listvDrivers->OnDragDrop = [this](TObject*, TObject*, int X, int Y) {
    TListItem* drive = listvDrivers->GetItemAt(X, Y);
    // DropImageOnDrive and MoveSelectedToFolder are hooks that may be empty. Each is tested before
    // the call, so a drop while one is unset does nothing.
    if (drive != nullptr && DropImageOnDrive) {
      DropImageOnDrive(drive);
    }
  };
  treArk->OnDragOver = [this](TObject*, TObject* Source, int, int, TDragState, bool& Accept) {
    Accept = Source == listvVirtualCDs;
  };
  treArk->OnDragDrop = [this](TObject*, TObject*, int X, int Y) {
    TTreeNode* node = treArk->GetNodeAt(X, Y);
    if (node != nullptr && listvVirtualCDs->Selected != nullptr && MoveSelectedToFolder) {
      MoveSelectedToFolder(node);
    }
  };
  treArk->OnChange = [this](TObject*, TTreeNode*) { FillDiscList(); };
}

void TfmQNVDR::FillDiscList() {
  TListItems* items = listvVirtualCDs->Items;
  items->BeginUpdate();
  items->Clear();
  // The six columns are made once. Any later call finds at least 3 and leaves them alone.
  if (listvVirtualCDs->Columns->Count < 3) {
    listvVirtualCDs->Columns->Clear();
    struct Column {
      const char* caption;
      int width;
    };
    static constexpr Column kColumns[] = {{"名称", 80}, {"注释信息", 80}, {"存放地址", 80},
                                          {"大小", 50}, {"类型", 50},     {"修改时间", 80}};
    for (const Column& c : kColumns) {
      TListColumn* column = listvVirtualCDs->Columns->Add();
      column->Caption = c.caption;
      column->Width = c.width;
    }
  }
  TTreeNode* folder = treArk->Selected;
  // With no tree selection, every record is shown, as under 光盘夹.
  std::string shown = folder != nullptr ? folder->Text() : std::string(kAllDiscs);
  bool large = Action("actLargeIcon")->Checked;
  for (const auto& record : Library.Records()) {
    // 光盘夹 shows every record. 本地光盘 shows records whose path does not start with two backslashes,
    // so "\\srv\a.qni" is hidden there. Any other node shows records whose sort equals its text.
    bool show = shown == kAllDiscs || (shown == kLocalDiscs && !record->path.starts_with("\\\\")) ||
                record->sort == shown;
    if (!show) {
      continue;
    }
    TListItem* item = items->Add();
    item->Caption = record->name;
    // The large or small icon index follows the view that is checked, so a change of view needs a
    // refill.
    item->ImageIndex = large ? record->largeicon : record->smallicon;
    // The sub-items follow the column order after 名称: comment, path, size, type and date.
    for (const std::string& text :
         {record->detail, record->path, record->size, TypeText(record->path), record->date}) {
      item->SubItems->Add(text);
    }
  }
  items->EndUpdate();
  // A refill shows the captions' order: no column is sorted.
  sortState_.Reset();
  for (int i = 0; i < listvVirtualCDs->Columns->Count; ++i) {
    listvVirtualCDs->Columns->Items(i)->ImageIndex = -1;
  }
  StatusBar1->Panels->Items(1)->Text = std::to_string(items->Count) + "张光盘";
  StatusBar1->Panels->Items(0)->Text = shown;
  // Insertion stays off until an item is selected again; listvVirtualCDsSelectItem turns it back
  // on.
  Action("actInsertVCD")->Enabled = false;
}

void TfmQNVDR::RefreshDriveList() {
  // The buffer has room for 26 letters and a terminating zero, and the loop never reads more than
  // 26.
  char letters[27] = {};
  int count = Control().GetVirtualCDROMs(letters);
  TRegistry registry;
  registry.RootKey = HKEY_LOCAL_MACHINE;
  bool names = false;
  // A names key that cannot be opened, or a value that cannot be read, leaves the drive's name
  // empty.
  try {
    names = registry.OpenKey(kDriveNamesKey, false);
  } catch (const Exception&) {
    names = false;
  }
  TListItems* items = listvDrivers->Items;
  items->Clear();
  for (int i = 0; i < count && i < 26; ++i) {
    char letter = letters[i];
    char path[MAX_PATH] = {};
    TListItem* item = items->Add();
    std::string name;
    // A nonzero answer means the drive holds an image; an empty drive gets kEmptyDrive and a
    // caption of just "X:".
    if (Control().QueryImageFilePath(letter, path, sizeof path) != 0) {
      item->ImageIndex = kFullDrive;
      // The letter is upper-cased both for the registry value name and for the caption, so 'e' and
      // 'E' read the same name.
      std::string value(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
      try {
        name = names && registry.ValueExists(value) ? registry.ReadString(value) : "";
      } catch (const Exception&) {
        name.clear();
      }
      // The names are written at exit only: a disc renamed since shows its record's new name.
      if (const ImageRecord* record = Library.FindImageRecord(ImageLibrary::Key::ByPath, path)) {
        // A record's name comes after a space, so letter 'e' with record "Demo" gives the caption
        // "E: Demo".
        name = " " + record->name;
      }
    } else {
      item->ImageIndex = kEmptyDrive;
    }
    item->Caption =
        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":" +
        name;
  }
  // The first drive is selected and focused, so the eject and browse states below describe it.
  if (items->Count > 0) {
    TListItem* first = items->Items(0);
    listvDrivers->Selected = first;
    listvDrivers->ItemFocused = first;
    first->StateIndex = 0;
  }
  TListItem* focused = listvDrivers->ItemFocused;
  bool holds = focused != nullptr && DriveHoldsImage(focused);
  Action("actPopupVCD")->Enabled = holds;
  Action("actBrowserVCD")->Enabled = holds;
}

bool TfmQNVDR::DriveHoldsImage(const TListItem* drive) const {
  std::string caption = drive->Caption;
  char path[MAX_PATH] = {};
  // The drive letter is the caption's first character; an empty caption counts as holding nothing.
  return !caption.empty() && Control().QueryImageFilePath(caption[0], path, sizeof path) != 0;
}

bool TfmQNVDR::ImageInserted(const ImageRecord& record) const {
  for (int i = 0; i < listvDrivers->Items->Count; ++i) {
    std::string caption = listvDrivers->Items->Items(i)->Caption;
    char path[MAX_PATH] = {};
    // This is an exact string match between the record's path and the path the drive reports.
    if (!caption.empty() && Control().QueryImageFilePath(caption[0], path, sizeof path) != 0 &&
        record.path == path) {
      return true;
    }
  }
  return false;
}

ImageRecord* TfmQNVDR::SelectedRecord() const {
  TListItem* item = listvVirtualCDs->Selected;
  return item != nullptr ? Library.FindImageRecord(ImageLibrary::Key::ByName, item->Caption)
                         : nullptr;
}

void TfmQNVDR::PopupAtCursor(TPopupMenu* menu) {
  POINT p{};
  GetCursorPos(&p);
  menu->Popup(p.x, p.y);
}

void TfmQNVDR::SetRecordBitmap(TMenuItem* item, const ImageRecord& record) {
  // Plain and locked records take the shared interface pictures, with no icon file read.
  if (record.smallicon == kPlainImage || record.smallicon == kLockedImage) {
    TBitmap picture;
    imglistInterfaceSmall->GetBitmap(record.smallicon, &picture);
    item->Bitmap = &picture;
    return;
  }
  // Each icon file is read once; its icon is freed as soon as its picture is made.
  auto [it, added] = menuIcons_.try_emplace(record.iconpath);
  if (added) {
    HICON handle = ExtractIconA(nullptr, record.iconpath.c_str(), 0);
    // ExtractIconA returns 1 when the file is not an executable, DLL or icon file, so that value
    // is treated like no icon.
    if (handle != nullptr && handle != reinterpret_cast<HICON>(1)) {
      TIcon icon;
      icon.Handle = handle;
      try {
        TImageList scratch(nullptr);
        scratch.Width = imglistVCDs->Width;
        scratch.Height = imglistVCDs->Height;
        scratch.AddIcon(&icon);
        auto picture = std::make_unique<TBitmap>();
        scratch.GetBitmap(0, picture.get());
        it->second = std::move(picture);
      } catch (const Exception&) {
        it->second.reset();
      }
    }
  }
  if (it->second != nullptr) {
    item->Bitmap = it->second.get();
  } else if (record.smallicon >= 0 && record.smallicon < imglistVCDs->Count) {
    TBitmap picture;
    imglistVCDs->GetBitmap(record.smallicon, &picture);
    item->Bitmap = &picture;
  }
}

// click points to a member std::function and is dereferenced only at click time, so a handler
// assigned after the menu was built still runs. An empty handler makes the click do nothing.
void TfmQNVDR::RebuildInsertSubmenu(TMenuItem* submenu,
                                    const std::function<void(TMenuItem*)>* click) {
  submenu->Clear();
  TTreeNode* folder = treArk->Selected;
  // A half-loaded library is not walked: the loader may still be appending to it.
  if (folder == nullptr || !Library.Ready()) {
    submenu->Enabled = false;
    return;
  }
  submenu->Enabled = true;
  std::string shown = folder->Text;
  // The entries are greyed while actSearchShare is disabled, that is, while a search runs.
  bool enabled = Action("actSearchShare")->Enabled;
  for (const auto& record : Library.Records()) {
    // Only 光盘夹 lists every record; any other folder lists the records whose sort equals its text.
    if (shown != kAllDiscs && record->sort != shown) {
      continue;
    }
    auto* item = new TMenuItem(this);
    item->Caption = record->name;
    item->Enabled = enabled;
    SetRecordBitmap(item, *record);
    item->OnClick = [click](TObject* Sender) {
      if (*click) {
        (*click)(dynamic_cast<TMenuItem*>(Sender));
      }
    };
    submenu->Add(item);
  }
}

void TfmQNVDR::listvVirtualCDsMouseDown(TMouseButton Button, int X, int Y) {
  TPopupMenu* menu = pmnuCDs;
  ImageRecord* record = SelectedRecord();
  if (listvVirtualCDs->Selected != nullptr && Button == TMouseButton::mbRight) {
    // The drive submenu is rebuilt on each right click from the current drive list. Each entry
    // shows whether that drive holds an image.
    MenuItemInsertVCDTo->Clear();
    bool enabled = Action("actSearchShare")->Enabled;
    for (int i = 0; i < listvDrivers->Items->Count; ++i) {
      TListItem* drive = listvDrivers->Items->Items(i);
      auto* item = new TMenuItem(this);
      item->Caption = drive->Caption;
      TBitmap picture;
      imglistVCDs->GetBitmap(DriveHoldsImage(drive) ? kDriveHoldsImage : kDriveEmpty, &picture);
      item->Bitmap = &picture;
      item->Enabled = enabled;
      item->OnClick = [this](TObject* Sender) {
        if (DiscMenuDriveClick) {
          DiscMenuDriveClick(dynamic_cast<TMenuItem*>(Sender));
        }
      };
      MenuItemInsertVCDTo->Add(item);
    }
    if (record != nullptr) {
      TStatusPanel* status = StatusBar1->Panels->Items(0);
      // The record's kind picks the menu. A locked QNI gets only the password menu; an unlocked
      // one also shows 修改密码.
      switch (record->kind) {
      case RecordKind::Plain:
        Action("actModifyPassword")->Visible = false;
        menu = pmnuCDSelected;
        status->Text = record->path;
        break;
      case RecordKind::Qni:
        Action("actModifyPassword")->Visible = true;
        menu = pmnuCDSelected;
        status->Text = record->path;
        break;
      case RecordKind::QniLocked:
        menu = pmnuPassword;
        status->Text = kEnterPassword;
        break;
      }
      // The music separator and the open-music entry are shown only when CheckQNIAudio answers
      // nonzero for the record's file.
      bool music = Control().CheckQNIAudio(record->path.c_str()) != 0;
      dynamic_cast<TMenuItem*>(FindComponent("mnuiGapOpenMusicFolder"))->Visible = music;
      for (int i = 0; i < pmnuCDSelected->Items->Count; ++i) {
        TMenuItem* item = pmnuCDSelected->Items->Items(i);
        if (item->Action == Action("actOpenMusicFolder")) {
          item->Visible = music;
        }
      }
    }
  }
  if (listvVirtualCDs->Selected != nullptr) {
    // Editing, the password change and deletion are off when the press is over an item whose
    // record sits in a drive. A press on empty space keeps them enabled.
    bool editable = !(listvVirtualCDs->GetItemAt(X, Y) != nullptr && record != nullptr &&
                      ImageInserted(*record));
    for (const char* name : {"actEditCDComment", "actModifyPassword", "actDeleteVCD"}) {
      Action(name)->Enabled = editable;
    }
  }
  if (Button == TMouseButton::mbRight) {
    // With no selection, the general disc menu opens whatever the press picked.
    PopupAtCursor(listvVirtualCDs->Selected != nullptr ? menu : pmnuCDs);
  }
}

void TfmQNVDR::listvDriversMouseDown(TMouseButton Button, int X, int Y) {
  // A left press reaches here before the window selects the drive under it: that drive is the
  // one a drag would take.
  TListItem* drive = listvDrivers->GetItemAt(X, Y);
  if (drive == nullptr) {
    drive = listvDrivers->Selected;
  }
  if (drive == nullptr) {
    return;
  }
  // An empty drive switches to manual drag, so no drag starts from it and the disc list's
  // eject-by-drop is never reached.
  listvDrivers->DragMode =
      drive->ImageIndex == kEmptyDrive ? TDragMode::dmManual : TDragMode::dmAutomatic;
  if (Button != TMouseButton::mbRight) {
    return;
  }
  RebuildInsertSubmenu(MenuItemReadyInsertVCDs, &DriveMenuImageClick);
  bool holds = DriveHoldsImage(drive);
  Action("actPopupVCD")->Enabled = holds;
  // Browsing also needs actSearchShare enabled, so it stays off while a search runs.
  Action("actBrowserVCD")->Enabled = holds && Action("actSearchShare")->Enabled;
  PopupAtCursor(pmnuDrivers);
}

void TfmQNVDR::listvVirtualCDsSelectItem(TListItem* Item) {
  memoComment->Lines->Clear();
  StatusBar1->Panels->Items(0)->Text = "";
  TAction* search = Action("actSearchShare");
  // Insertion is allowed only when no search runs: actSearchShare enabled and actStopSearch
  // disabled.
  Action("actInsertVCD")->Enabled = search->Enabled && !Action("actStopSearch")->Enabled;
  ImageRecord* record = Library.FindImageRecord(ImageLibrary::Key::ByName, Item->Caption);
  if (record == nullptr) {
    return;
  }
  // A locked record shows no details, only the password prompt in the status bar.
  if (record->kind == RecordKind::QniLocked) {
    StatusBar1->Panels->Items(0)->Text = kEnterPassword;
    return;
  }
  memoComment->Lines->Add("光盘名：" + record->name);
  memoComment->Lines->Add("属于类别：" + record->sort);
  memoComment->Lines->Add("注释：" + record->detail);
  memoComment->Lines->Add("存放地址：" + record->path);
}

void TfmQNVDR::WMDropFiles(TMessage& Message) {
  auto drop = reinterpret_cast<HDROP>(Message.WParam);
  // An index of 0xFFFFFFFF asks DragQueryFileA for the number of dropped files rather than a name.
  // A name that comes back with zero length is skipped.
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::string> paths;
  for (UINT i = 0; i < count; ++i) {
    char path[MAX_PATH] = {};
    if (DragQueryFileA(drop, i, path, sizeof path) > 0) {
      paths.emplace_back(path);
    }
  }
  // The drop handle is released before the files are processed, so it is not held during a long
  // import.
  DragFinish(drop);
  AddImageFiles(paths);
  Message.Result = 0;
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
    // o is captured by value. Update.exe is started with no owner window; the other entries are
    // opened with this window's handle.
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
  // The views cycle detail → large icons → list → detail. If none is checked, nothing changes.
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
    // Exactly one skin stays checked. The list is refilled because its icon pictures changed, and
    // the choice is saved at once.
    Action(kCoolSkins[i])->OnExecute = [this, i](TObject*) {
      for (int j = 0; j < 4; ++j) {
        Action(kCoolSkins[j])->Checked = j == i;
      }
      LoadIconScheme(i + 1);
      FillDiscList();
      SaveSettings();
    };
  }
}

void TfmQNVDR::FormCreate() {
  char folder[MAX_PATH] = {};
  // ProgramFolder is taken from the current directory, not from the executable's path.
  GetCurrentDirectoryA(sizeof folder, folder);
  ProgramFolder = folder;
  Color = ClientColor;
  Action("actInsertVCD")->Enabled = false;
  Action("actStopSearch")->Enabled = false;
  Action("actSaveInfo")->Enabled = false;
  // Detail is checked to match the vsReport style that InitMainWindow sets.
  Action("actDetail")->Checked = true;
  InitMainWindow();
  // Minimizing hides the application's taskbar window and puts the program in the tray.
  Application->OnMinimize = [this](TObject*) {
    ShowWindow(Application->Handle, SW_HIDE);
    AddTrayIcon();
  };
}

void TfmQNVDR::InitMainWindow() {
  // initDone stays false while the window is being set up and becomes true at the end.
  initDone = false;
  ProgressBar1->Visible = false;
  Action("actProductInfoDisplay")->Checked = false;
  // A restore is routed through the tray double-click handler, so both ways back show the window
  // the same way.
  Application->OnRestore = [this](TObject*) {
    PostMessageA(Handle, WM_TRAY_NOTIFY, 0, kTrayDoubleClick);
  };
  char letters[26] = {};
  // With no virtual drive, the user is told and the drive setup is shown before anything else
  // loads.
  if (Control().GetVirtualCDROMs(letters) <= 0) {
    MessageBoxFromMain("虚拟光驱不存在，请首先设置虚拟光驱，才能使用本软件！", "设置光驱",
                       MB_OK | MB_ICONWARNING);
    ShowDriveSetup();
  }
  // Scheme 4 is drawn first; saved settings with a scheme above 0 replace it in ApplySettings.
  LoadIconScheme(4);
  ApplySettings(LoadSettings(CurrentOptions(), Control()));
  listvVirtualCDs->ViewStyle = TViewStyle::vsReport;
  // The list is filled from what Library holds before the loader starts. The drive list follows,
  // so its names can match records.
  FillDiscList();
  StartLoading();
  RefreshDriveList();
  // This lets the window receive the WM_DROPFILES messages handled by WMDropFiles.
  DragAcceptFiles(Handle, TRUE);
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
  // If no skin is checked, coolSkin keeps the Options default.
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
  if (loaded.iconScheme > 0) {
    LoadIconScheme(loaded.iconScheme);
  }
  ShowAutoRunState();
  if (!o.commentDisplay) {
    // With comments hidden, the window shrinks by the panel's height, so the desktop keeps its
    // size.
    Height = Height - pnlComment->Height;
    pnlComment->Visible = false;
    Splitter3->Visible = false;
  }
}

void TfmQNVDR::ShowAutoRunState() {
  bool on = Action("actAutoRun")->Checked;
  tbtnAutoRun->ImageIndex = on ? kAutoRunOn : kAutoRunOff;
  tbtnAutoRun->Caption = on ? "自动" : "手动";
}

int TfmQNVDR::SaveSettings() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  // The executable's full path goes to qnvmain::SaveSettings together with the current options.
  return qnvmain::SaveSettings(CurrentOptions(), Control(), path);
}

void TfmQNVDR::SaveDriveNames() {
  std::vector<std::string> captions;
  // The DriveCaptions hook, when set, supplies the captions; otherwise they come from the drive
  // list as shown.
  if (DriveCaptions) {
    captions = DriveCaptions();
  } else {
    for (int i = 0; i < listvDrivers->Items->Count; ++i) {
      captions.push_back(listvDrivers->Items->Items(i)->Caption);
    }
  }
  qnvmain::SaveDriveNames(captions);
}

void TfmQNVDR::Toggle(const char* name) {
  TAction* action = Action(name);
  action->Checked = !action->Checked;
  if (action == Action("actCommentDisplay")) {
    pnlComment->Visible = action->Checked;
    Splitter3->Visible = action->Checked;
    if (action->Checked) {
      // Its bottom above the panel's keeps the bar on the panel's top edge.
      Splitter3->Top = pnlComment->Top + 2;
    }
  } else if (action == Action("actProductInfoDisplay")) {
    imageAD->Visible = action->Checked;
  } else if (action == Action("actAutoRun")) {
    ShowAutoRunState();
  }
  // Every toggle is saved immediately, not only at exit.
  SaveSettings();
}

void TfmQNVDR::SetView(const char* name) {
  for (const char* view : {"actLargeIcon", "actListIcon", "actDetail"}) {
    Action(view)->Checked = std::string(view) == name;
  }
  static const std::map<std::string, TViewStyle> kStyles = {{"actLargeIcon", TViewStyle::vsIcon},
                                                            {"actListIcon", TViewStyle::vsList},
                                                            {"actDetail", TViewStyle::vsReport}};
  // at() throws for a name outside the map; the three view actions are the only callers. The list
  // is refilled because large and small views take different icon indices.
  listvVirtualCDs->ViewStyle = kStyles.at(name);
  FillDiscList();
}

int TfmQNVDR::ShowModalFromMain(TForm* form) {
  // The guard spans the whole ShowModal, so the modal-open flag is up exactly while the form is.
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
  // uID 0 must match RemoveTrayIcon's, which deletes the icon by window and ID.
  data.uID = 0;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAY_NOTIFY;
  // The main form's icon comes with the program's pictures; the tip tells it apart till then.
  std::snprintf(data.szTip, sizeof data.szTip, "%s", kTitle);
  // A second NIM_ADD for the same icon changes nothing.
  if (Shell_NotifyIconA(NIM_ADD, &data)) {
    // trayIcon_ is set only when the shell accepted the icon.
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
  // "C:\Prog\qnvdrive.exe" gives "C:\Prog". With no backslash, rfind returns npos and the whole
  // path comes back.
  return folder.substr(0, folder.rfind('\\'));
}

void TfmQNVDR::actCreateVCDExecute() {
  const ControlLibrary& control = Control();
  char letters[26] = {};
  int count = control.GetPhysicalCDROMs(letters);
  char letter = 0;
  int type = 0;
  // The loop stops at the first drive with a nonzero type, and letter is that drive. With drives D
  // and E, where D answers 0 and E answers 4, letter is E and conversion is offered. If every
  // drive answers 0, the disc prompt is shown.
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
  // Settings are saved on every path except an accepted conversion, which returns before this
  // line.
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
  // Selection 0 to 0 puts the caret at the start with nothing selected.
  SendMessageA(memoComment->Handle, EM_SETSEL, 0, 0);
}

void TfmQNVDR::ShowMainWindow() {
  Visible = true;
  ShowWindow(Application->Handle, SW_RESTORE);
  // Pending messages are handled so the restore takes effect before the window is brought forward.
  Application->ProcessMessages();
  SetForegroundWindow(Handle);
}

void TfmQNVDR::CloseAndTerminate() {
  Close();
  Application->Terminate();
}

void TfmQNVDR::SaveLibraryBehindPanel() {
  // The window is disabled and the modal flag is raised for the whole save. The SaveImageLibrary
  // hook, when set, replaces SaveLibrary.
  Enabled = false;
  {
    ModalGuard guard(*this);
    if (SaveImageLibrary) {
      SaveImageLibrary();
    } else {
      SaveLibrary();
    }
  }
  Enabled = true;
}

void TfmQNVDR::actCloseExecute() {
  if (Action("actSaveInfo")->Enabled) {
    // Yes saves and then quits, No quits without saving, and Cancel keeps the program running.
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
  // WM_CLOSE takes the same path as the 退出 action.
  actCloseExecute();
  Message.Result = 0;
}

void TfmQNVDR::WMQueryEndSession(TMessage& Message) {
  // At session end the drive names are saved first. The save question offers only Yes or No, and
  // the program always closes.
  SaveDriveNames();
  if (Action("actSaveInfo")->Enabled &&
      MessageBoxFromMain(kAskSave, "提示", MB_YESNO | MB_ICONQUESTION) == IDYES) {
    SaveLibraryBehindPanel();
  }
  CloseAndTerminate();
  // A result of 1 lets the session end go on.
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
  // WM_QUIT_APP ends the program with no save question.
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
  // When the wizard is set to show at start and its hook is set, the wizard is shown instead of
  // the main window.
  if (wizardOnStart && ShowWizardHead) {
    ShowWizardHead();
    return;
  }
  ShowMainWindow();
}

void TfmQNVDR::RebuildTrayInsertMenu() {
  RebuildInsertSubmenu(MenuItemReadyInsertVCDs1, &TrayMenuImageClick);
}

void TfmQNVDR::WMTrayNotify(TMessage& Message) {
  if (Message.LParam == kTrayRightButtonUp) {
    // The submenu is rebuilt even while a modal window is up, but the menu opens only when none
    // is.
    RebuildTrayInsertMenu();
    if (!ModalOpen()) {
      POINT p{};
      GetCursorPos(&p);
      // Bringing the window forward before Popup, and posting WM_NULL after it, lets the tray menu
      // close when the user clicks elsewhere.
      SetForegroundWindow(Handle);
      pmnuTrayIcon->Popup(p.x, p.y);
      PostMessageA(Handle, WM_NULL, 0, 0);
    }
  } else if (Message.LParam == kTrayDoubleClick) {
    // The loading panel is closed unless a modal window is up.
    if (!ModalOpen() && frmLoad != nullptr) {
      frmLoad->Close();
    }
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
