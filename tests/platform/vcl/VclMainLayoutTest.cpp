// The common controls together on a form laid out as the main window, with its component names
// and handlers written here from the main window's rules: the tray icon and the modal flag, the
// close box that hides in the tray, the layout limits of the splitters and the status bar, the
// view styles of the disc list, drags between the tree and the lists, right clicks and their
// menus, dropped files, a volume's arrival sent from another program, and a cancelled import.
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dbt.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vcl.h>
#include <vector>

#include "../win32/Spawn.h"
#include "qnvuser/Shell.h"
#include "qnvuser/User.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "testing/VclGestures.h"
#include "testing/VclScript.h"
#include "tests/support/IconFixtures.h"

namespace {

using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::Hand;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::Screenshot;
using qnvuser::testing::TrayIcons;
using qnvuser::testing::TrayNotify;
using qnvuser::testing::UiScript;
using vcl::testing::DragSplitter;
using vcl::testing::ExpectForm;
using vcl::testing::ExpectMenu;
using vcl::testing::Find;
using vcl::testing::ItemPoint;
using vcl::testing::NodePoint;

// The callback message the tray icon sends to the form; its LParam carries the mouse message.
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1001;
constexpr int kEmptyDrive = 5; // the drive list's image of a drive without a disc
// The mark posted by Drain. Posted messages arrive in order, so once WndProc logs it, everything
// posted before it has been handled.
constexpr UINT kDrained = WM_APP + 7;

// A library record as the disc list's items carry it.
struct Disc {
  std::string name;
  std::string category;
  std::string path;
  int kind; // 1 plain, 2 with a password the user has entered, 3 locked
};

// A popup menu that notes each time it pops up.
class TNotedMenu : public TPopupMenu {
public:
  // Keeps only a pointer to the form's log and never frees it.
  TNotedMenu(TComponent* owner, std::vector<std::string>* log) : TPopupMenu(owner), log_(log) {}
  void Popup(int X, int Y) override {
    // Logs before showing the menu, so this entry comes before whatever the chosen item logs.
    log_->push_back("popup " + Name());
    TPopupMenu::Popup(X, Y);
  }

private:
  std::vector<std::string>* log_;
};

// A modal dialog of the main window.
class TAboutBox : public TForm {
public:
  // Only a caption and bounds; the tests show it modally and end it by setting ModalResult.
  explicit TAboutBox(TComponent* owner) : TForm(owner) {
    Caption = "关于";
    SetBounds(200, 200, 240, 140);
  }
};

// Image i of the list is of colours[i].
void FillImages(TImageList* images, std::initializer_list<std::uint32_t> colors) {
  // Each colour is written as an .ico file on the fake C: drive, named after the list and the
  // index, then loaded through TIcon and added. The files remain afterwards, and AddTrayIcon loads
  // imglistVCDs0.ico again.
  int i = 0;
  for (std::uint32_t color : colors) {
    qnvtest::Bytes bytes = qnvtest::IcoFile({qnvtest::IconImage{images->Width, 32, color}});
    std::string name = images->Name() + std::to_string(i++) + ".ico";
    std::ofstream(Root().DriveC(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    TIcon icon;
    icon.LoadFromFile("C:\\" + name);
    images->AddIcon(&icon);
  }
}

// The main window's layout, menus and flags; its handlers note what they did in log.
class TMainLayoutForm : public TForm {
public:
  // The order of steps matters. Menus bind the actions, the layout uses the images and menus, the
  // handlers need the controls, and InitMainWindow fills the controls and adds the tray icon from
  // a file that MakeImages wrote.
  explicit TMainLayoutForm(TComponent* owner) : TForm(owner) {
    Name = "fmQNVDR";
    Caption = "澜星碟影通2003";
    SetBounds(60, 60, 780, 560);
    MakeActions();
    MakeMenus();
    MakeImages();
    MakeLayout();
    MakeHandlers();
    InitMainWindow();
  }

  // Application outlives this form, and its OnMinimize and OnRestore capture this, so both are
  // cleared here.
  ~TMainLayoutForm() override {
    Application->OnMinimize = nullptr;
    Application->OnRestore = nullptr;
  }

  void WndProc(TMessage& m) override {
    // WM_NULL and the Drain mark are logged before normal dispatch, so tests can tell when posted
    // messages have come through.
    if (m.Msg == WM_NULL) {
      log.push_back("null");
    } else if (m.Msg == kDrained) {
      log.push_back("drained");
    }
    TForm::WndProc(m);
  }

  // Posts a mark behind whatever the form has been posted and runs the loop until it comes.
  bool Drain() {
    PostMessageA(Handle, kDrained, 0, 0);
    // Succeeds only once the mark is the last entry in the log.
    return PumpUntil([this] { return !log.empty() && log.back() == "drained"; });
  }

  // Every handler appends here; tests clear the log and compare whole sequences.
  std::vector<std::string> log;
  // The disc items' Data points into this vector, so it must not be resized after InitMainWindow.
  std::vector<Disc> discs;
  TActionList* ActionList1;
  TAction* actDelUser;
  TAction* actClose;
  TAction* actShowMainWnd;
  TAction* actLookList;
  TAction* actLargeIcon;
  TAction* actListIcon;
  TAction* actDetail;
  TAction* actInsertVCD;
  TAction* actPopupVCD;
  TAction* actEditCDComment;
  TAction* actModifyPassword;
  TAction* actInputPassword;
  TAction* actImportVCD;
  TNotedMenu* pmnuTrayIcon;
  TNotedMenu* pmnuCDs;
  TNotedMenu* pmnuCDSelected;
  TNotedMenu* pmnuPassword;
  TNotedMenu* pmnuDrivers;
  TNotedMenu* popLookList;
  TImageList* imglistVCDs;
  TImageList* ImageList2;
  TImageList* imglistInterfaceSmall;
  TImageList* ImageList1;
  TToolBar* ToolBar2;
  TToolBar* ToolBar1;
  TToolButton* tbtnLookList;
  TPanel* PanelDesktop;
  TPanel* pnlDesktop;
  TPanel* Panel3;
  TTreeView* treArk;
  TSplitter* Splitter1;
  TListView* listvDrivers;
  TSplitter* Splitter2;
  TListView* listvVirtualCDs;
  TSplitter* Splitter3;
  TPanel* pnlComment;
  TMemo* memoComment;
  TPanel* Panel5;
  TStatusBar* StatusBar1;
  TProgressBar* ProgressBar1;
  TOpenDialog* OpenDialog1;
  // The loading panel, which a tray double click closes unless the modal flag is set.
  TForm* frmLoad;
  std::vector<std::string> moved; // the splitters that told OnMoved

protected:
  // The tray icon's callback: 517 its menu, 515 the window back; neither while a dialog is up.
  void WMTrayNotify(TMessage& m) {
    // Only the two handled mouse messages are logged, by their numeric value, so a right button
    // release shows as "tray 517".
    if (m.LParam == WM_RBUTTONUP || m.LParam == WM_LBUTTONDBLCLK) {
      log.push_back("tray " + std::to_string(m.LParam));
    }
    // actDelUser's Enabled serves as the modal flag: it is set while a dialog of the main window
    // is open.
    bool modal = actDelUser->Enabled;
    if (m.LParam == WM_RBUTTONUP && !modal) {
      POINT p{};
      GetCursorPos(&p);
      pmnuTrayIcon->Popup(p.x, p.y);
      // Posted once Popup has returned, so in the log it follows the action of the chosen item.
      PostMessageA(Handle, WM_NULL, 0, 0);
    } else if (m.LParam == WM_LBUTTONDBLCLK) {
      if (!modal) {
        // Only frmLoad's closing depends on the flag; the window is shown and the application
        // restored in both cases.
        frmLoad->Close();
      }
      Show();
      // Restores the application window, which the minimise handler hid.
      ShowWindow(Application->Handle, SW_RESTORE);
    }
  }

  // The close box minimises the application, which hides it in the tray.
  void WMNCLButtonDown(TMessage& m) {
    if (m.WParam == HTCLOSE) {
      log.push_back("close box");
      Application->Minimize();
      return;
    }
    // Any other non-client press gets the normal handling.
    TForm::Dispatch(&m);
  }

  // Each dropped file, its path cut to what a 260-byte buffer holds, goes to the library.
  void WMDropFiles(TMessage& m) {
    auto drop = reinterpret_cast<HDROP>(m.WParam);
    // Index 0xFFFFFFFF asks for the number of dropped files rather than for a name.
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      char path[MAX_PATH];
      // length is the full path length without the terminator. copied is what fits in MAX_PATH
      // bytes, so a 300-byte path gives 300 and 259, the last byte going to the terminator.
      UINT length = DragQueryFileA(drop, i, nullptr, 0);
      UINT copied = DragQueryFileA(drop, i, path, sizeof path);
      log.push_back("add " + std::string(path) + " " + std::to_string(length) + " " +
                    std::to_string(copied));
    }
    // The drop handle is freed once every name has been read.
    DragFinish(drop);
  }

  // A new volume counts when it is the focused drive's.
  void WMDeviceChange(TMessage& m) {
    // TRUE goes back to the sender in every case; the cross-process test checks this through the
    // helper's exit status.
    m.Result = TRUE;
    TListItem* drive = listvDrivers->ItemFocused;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(m.LParam);
    // Passed over unless a drive is focused, the event is an arrival, and the broadcast names a
    // volume.
    if (drive == nullptr || m.WParam != DBT_DEVICEARRIVAL || header == nullptr ||
        header->dbch_devicetype != DBT_DEVTYP_VOLUME) {
      log.push_back("device change passed over");
      return;
    }
    DWORD mask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask;
    // Drive letter to bit: 'E' gives bit 4, so a mask of 1 << 4 belongs to this drive.
    int bit = drive->Caption().at(0) - 'A';
    log.push_back(std::string("arrival ") + ((mask >> bit) & 1U ? "of " : "not of ") +
                  drive->Caption().substr(0, 2));
  }

  // Routes the four messages to the handlers above; every other message goes on to TForm.
  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(WM_TRAY_NOTIFY, TMessage, WMTrayNotify)
  VCL_MESSAGE_HANDLER(WM_NCLBUTTONDOWN, TMessage, WMNCLButtonDown)
  VCL_MESSAGE_HANDLER(WM_DROPFILES, TMessage, WMDropFiles)
  VCL_MESSAGE_HANDLER(WM_DEVICECHANGE, TMessage, WMDeviceChange)
  END_MESSAGE_MAP(TForm)

private:
  // Every action joins ActionList1. A non-empty note gives it an OnExecute that only logs the
  // note; actions without a note get their handlers in MakeHandlers, if at all.
  TAction* Action(const char* name, const char* caption, const std::string& note = "") {
    auto* a = new TAction(this);
    a->Name = name;
    a->Caption = caption;
    a->ActionList = ActionList1;
    if (!note.empty()) {
      a->OnExecute = [this, note](TObject*) { log.push_back(note); };
    }
    return a;
  }

  void MakeActions() {
    ActionList1 = new TActionList(this);
    ActionList1->Name = "ActionList1";
    actDelUser = Action("actDelUser", "删除用户(&D)");
    actDelUser->Enabled = false; // the modal flag, clear
    actClose = Action("actClose", "退出(&X)");
    actShowMainWnd = Action("actShowMainWnd", "显示主窗口(&M)", "show main window");
    actLookList = Action("actLookList", "查看");
    actLargeIcon = Action("actLargeIcon", "大图标(&G)");
    actListIcon = Action("actListIcon", "列表(M)");
    actDetail = Action("actDetail", "详细资料(D)");
    actInsertVCD = Action("actInsertVCD", "插入虚拟光驱(&I)", "insert");
    actPopupVCD = Action("actPopupVCD", "弹出虚拟光盘(&E)");
    actEditCDComment = Action("actEditCDComment", "编辑光盘属性(&C)", "properties");
    actModifyPassword = Action("actModifyPassword", "修改密码(&W)", "password");
    actInputPassword = Action("actInputPassword", "输入密码(&P)", "enter password");
    actImportVCD = Action("actImportVCD", "导入虚拟光盘(&I)");
  }

  // An item bound to an action takes the action's caption and state; without one it gets caption,
  // where the default "-" makes a separator.
  TMenuItem* Item(TMenuItem* parent, TAction* action, const char* caption = "-") {
    auto* item = new TMenuItem(this);
    if (action != nullptr) {
      item->Action = action;
    } else {
      item->Caption = caption;
    }
    parent->Add(item);
    return item;
  }

  TNotedMenu* Menu(const char* name) {
    auto* menu = new TNotedMenu(this, &log);
    menu->Name = name;
    return menu;
  }

  // The three view actions sit in both pmnuCDs and popLookList, so the two menus share one Checked
  // state per view.
  void MakeMenus() {
    pmnuTrayIcon = Menu("pmnuTrayIcon");
    Item(pmnuTrayIcon->Items, actShowMainWnd);
    Item(pmnuTrayIcon->Items, nullptr, "选择虚拟光盘插入：")->Enabled = false;
    Item(pmnuTrayIcon->Items, nullptr);
    Item(pmnuTrayIcon->Items, actClose);
    pmnuCDs = Menu("pmnuCDs");
    Item(pmnuCDs->Items, actImportVCD);
    Item(pmnuCDs->Items, nullptr);
    for (TAction* view : {actLargeIcon, actListIcon, actDetail}) {
      Item(pmnuCDs->Items, view);
    }
    pmnuCDSelected = Menu("pmnuCDSelected");
    Item(pmnuCDSelected->Items, actInsertVCD);
    Item(pmnuCDSelected->Items, nullptr);
    Item(pmnuCDSelected->Items, actEditCDComment);
    Item(pmnuCDSelected->Items, actModifyPassword);
    pmnuPassword = Menu("pmnuPassword");
    Item(pmnuPassword->Items, actInputPassword);
    pmnuDrivers = Menu("pmnuDrivers");
    Item(pmnuDrivers->Items, actPopupVCD);
    popLookList = Menu("popLookList");
    for (TAction* view : {actLargeIcon, actListIcon, actDetail}) {
      Item(popLookList->Items, view);
    }
  }

  TImageList* Images(const char* name, int side) {
    auto* images = new TImageList(this);
    images->Name = name;
    images->Width = side;
    images->Height = side;
    return images;
  }

  void MakeImages() {
    imglistVCDs = Images("imglistVCDs", 16);
    // imglistVCDs and ImageList2 hold the same four colours at 16 and 32 pixels, indexed by
    // Disc::kind for the small and large views.
    FillImages(imglistVCDs, {0xFF2060C0, 0xFFC04020, 0xFF20A040, 0xFFE0B000});
    ImageList2 = Images("ImageList2", 32);
    FillImages(ImageList2, {0xFF2060C0, 0xFFC04020, 0xFF20A040, 0xFFE0B000});
    imglistInterfaceSmall = Images("imglistInterfaceSmall", 16);
    // Index 2 is the loaded drive's image and index 5 that of kEmptyDrive, matching the drive
    // items made in InitMainWindow.
    FillImages(imglistInterfaceSmall,
               {0xFF808080, 0xFF808080, 0xFF2080E0, 0xFF808080, 0xFF808080, 0xFFB0B0B0});
    ImageList1 = Images("ImageList1", 16);
    FillImages(ImageList1, {0xFFE0A020, 0xFF40A0E0});
  }

  // The form owns the new control and frees it; the parent given is where it shows.
  template <typename T> T* Make(TWinControl* parent, const char* name) {
    auto* c = new T(this);
    c->Name = name;
    c->Parent = parent;
    return c;
  }

  // Width or Height is set before Align, so the aligned edge takes the given size; an alClient
  // panel ignores size.
  TPanel* Panel(TWinControl* parent, const char* name, TAlign align, int size) {
    auto* p = new TPanel(this);
    p->Name = name;
    p->BevelOuter = TPanelBevel::bvNone;
    if (align == TAlign::alLeft) {
      p->Width = size;
    } else if (align != TAlign::alClient) {
      p->Height = size;
    }
    p->Align = align;
    p->Parent = parent;
    return p;
  }

  TSplitter* Splitter(TWinControl* parent, const char* name, TAlign align, int at) {
    auto* s = new TSplitter(this);
    s->Name = name;
    // As the form stores it: three pixels across the way it moves.
    if (align == TAlign::alLeft) {
      s->SetBounds(at, 0, 3, 100);
    } else {
      s->SetBounds(0, at, 100, 3);
    }
    s->Align = align;
    s->Parent = parent;
    // Records the splitter's name on each OnMoved. name is a string literal, so capturing the
    // pointer stays valid.
    s->OnMoved = [this, name](TObject*) { moved.push_back(name); };
    return s;
  }

  // Aligned controls stack in the order they are parented. Panel5 takes the bottom before
  // PanelDesktop fills the rest. Inside it, pnlComment and then Splitter3 sit at the bottom before
  // pnlDesktop fills the client area. Panel3 stacks treArk, Splitter1 and listvDrivers from the
  // top in the same way.
  void MakeLayout() {
    ToolBar2 = Make<TToolBar>(this, "ToolBar2");
    ToolBar2->Height = 20;
    ToolBar2->Flat = true;
    ToolBar2->ShowCaptions = true;
    auto* file = Make<TToolButton>(ToolBar2, "ToolButton1");
    file->Caption = "文件(&F)";
    ToolBar1 = Make<TToolBar>(this, "ToolBar1");
    ToolBar1->Top = 20;
    ToolBar1->Height = 40;
    ToolBar1->Flat = true;
    ToolBar1->ShowCaptions = true;
    ToolBar1->Images = imglistVCDs;
    // Runs the import through actImportVCD, showing image 3 of imglistVCDs.
    auto* import = Make<TToolButton>(ToolBar1, "tbtnImport");
    import->Action = actImportVCD;
    import->ImageIndex = 3;
    tbtnLookList = Make<TToolButton>(ToolBar1, "tbtnLookList");
    // A drop-down button: its face runs actLookList, and its arrow opens popLookList.
    tbtnLookList->Style = TToolButtonStyle::tbsDropDown;
    tbtnLookList->Action = actLookList;
    tbtnLookList->DropdownMenu = popLookList;
    tbtnLookList->ImageIndex = 0;

    Panel5 = Panel(this, "Panel5", TAlign::alBottom, 19);
    PanelDesktop = Panel(this, "PanelDesktop", TAlign::alClient, 0);
    pnlComment = Panel(PanelDesktop, "pnlComment", TAlign::alBottom, 80);
    memoComment = Make<TMemo>(pnlComment, "memoComment");
    memoComment->Align = TAlign::alClient;
    memoComment->ReadOnly = true;
    Splitter3 = Splitter(PanelDesktop, "Splitter3", TAlign::alBottom, 0);
    pnlDesktop = Panel(PanelDesktop, "pnlDesktop", TAlign::alClient, 0);
    Panel3 = Panel(pnlDesktop, "Panel3", TAlign::alLeft, 161);
    treArk = Make<TTreeView>(Panel3, "treArk");
    treArk->Height = 200;
    treArk->Align = TAlign::alTop;
    treArk->Images = ImageList1;
    treArk->ReadOnly = true;
    Splitter1 = Splitter(Panel3, "Splitter1", TAlign::alTop, 200);
    listvDrivers = Make<TListView>(Panel3, "listvDrivers");
    listvDrivers->Align = TAlign::alClient;
    listvDrivers->ViewStyle = TViewStyle::vsReport;
    listvDrivers->Columns->Add()->Width = 150;
    listvDrivers->SmallImages = imglistInterfaceSmall;
    listvDrivers->ReadOnly = true;
    listvDrivers->HideSelection = false;
    // Drags start on a press by default; the OnMouseDown handler below turns this off for an empty
    // drive.
    listvDrivers->DragMode = TDragMode::dmAutomatic;
    Splitter2 = Splitter(pnlDesktop, "Splitter2", TAlign::alLeft, 161);
    listvVirtualCDs = Make<TListView>(pnlDesktop, "listvVirtualCDs");
    listvVirtualCDs->Align = TAlign::alClient;
    listvVirtualCDs->SmallImages = imglistVCDs;
    listvVirtualCDs->LargeImages = ImageList2;
    listvVirtualCDs->SortType = TSortType::stText;
    listvVirtualCDs->ReadOnly = true;
    listvVirtualCDs->DragMode = TDragMode::dmAutomatic;

    StatusBar1 = Make<TStatusBar>(Panel5, "StatusBar1");
    StatusBar1->Align = TAlign::alClient;
    StatusBar1->Panels->Add()->Width = 260;
    StatusBar1->Panels->Add()->Width = 100;
    ProgressBar1 = Make<TProgressBar>(Panel5, "ProgressBar1");
    ProgressBar1->SetBounds(2, 3, 257, 15);
    ProgressBar1->Smooth = true;

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->Name = "OpenDialog1";
    OpenDialog1->Options = ofAllowMultiSelect | ofPathMustExist | ofFileMustExist;
    OpenDialog1->Filter = "格式(*.qni,*.iso)|*.qni;*.iso|格式(*.vcd,*.fcd,*.bin,*.cif)|*.vcd;*.fcd;"
                          "*.bin;*.cif|所有文件(*.*)|*.*";

    frmLoad = new TForm(this);
    frmLoad->Name = "frmLoad";
    frmLoad->Caption = "正在载入";
    frmLoad->SetBounds(300, 300, 200, 60);
  }

  // The disc list in the view style of the action, which alone is checked.
  void View(TAction* chosen, TViewStyle style) {
    listvVirtualCDs->ViewStyle = style;
    for (TAction* a : {actLargeIcon, actListIcon, actDetail}) {
      a->Checked = a == chosen;
    }
  }

  void MakeHandlers() {
    actLargeIcon->OnExecute = [this](TObject*) { View(actLargeIcon, TViewStyle::vsIcon); };
    actListIcon->OnExecute = [this](TObject*) { View(actListIcon, TViewStyle::vsList); };
    actDetail->OnExecute = [this](TObject*) { View(actDetail, TViewStyle::vsReport); };
    // The view button steps report, large icons, list, report.
    actLookList->OnExecute = [this](TObject*) {
      // With none of the three checked no branch runs, so the button then changes nothing.
      if (actDetail->Checked) {
        actLargeIcon->Execute();
      } else if (actLargeIcon->Checked) {
        actListIcon->Execute();
      } else if (actListIcon->Checked) {
        actDetail->Execute();
      }
    };
    actClose->OnExecute = [this](TObject*) {
      log.push_back("close");
      Close();
    };
    actPopupVCD->OnExecute = [this](TObject*) {
      TListItem* drive = listvDrivers->ItemFocused;
      log.push_back("eject " + (drive != nullptr ? drive->Caption() : std::string("none")));
    };
    // The modal flag is set for exactly as long as the dialog is open.
    actImportVCD->OnExecute = [this](TObject*) {
      actDelUser->Enabled = true;
      // Execute returns only when the dialog closes; chosen is false on a cancel.
      bool chosen = OpenDialog1->Execute();
      actDelUser->Enabled = false;
      log.push_back(std::string("import ") + (chosen ? "chosen" : "cancelled"));
    };

    Splitter2->OnCanResize = [this](TObject*, int& NewSize, bool& Accept) {
      // Panel3 stays at least 40 pixels from either side of pnlDesktop. A refused size leaves the
      // panel at the last accepted one: asking 39 first keeps 161, and asking width-39 after
      // width-40 keeps width-40.
      Accept = NewSize >= 40 && NewSize <= pnlDesktop->Width - 40;
    };
    Splitter1->OnCanResize = [this](TObject*, int& NewSize, bool& Accept) {
      Accept = NewSize >= 40 && NewSize <= Panel3->Height - 40;
    };
    Splitter3->OnCanResize = [this](TObject*, int& NewSize, bool& Accept) {
      // The comment panel stays between 50 pixels and 60 pixels short of PanelDesktop's height.
      Accept = NewSize >= 50 && NewSize <= PanelDesktop->Height - 60;
    };
    StatusBar1->OnResize = [this](TObject*) {
      // Panel 0 takes all but panel 1's 100 pixels, and the progress bar laid over it stays 3
      // pixels narrower. A bar 772 wide, for example, gives 672 and 669.
      StatusBar1->Panels->Items(0)->Width = StatusBar1->Width - StatusBar1->Panels->Items(1)->Width;
      ProgressBar1->Width = StatusBar1->Panels->Items(0)->Width - 3;
    };

    // A right click selects first; the menu follows the record under it, or the list's own.
    listvVirtualCDs->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int X,
                                          int Y) {
      // Read after the press has selected the row under the pointer. A click on empty space leaves
      // nothing selected.
      TListItem* selected = listvVirtualCDs->Selected;
      if (Button != TMouseButton::mbRight) {
        return;
      }
      log.push_back("mouse down, selected " +
                    (selected != nullptr ? selected->Caption() : std::string("none")));
      TPopupMenu* menu = pmnuCDs;
      if (selected != nullptr) {
        // Data points into discs, as set in InitMainWindow.
        const Disc& disc = *static_cast<const Disc*>(selected->GetData());
        // Locked discs (kind 3) get the password menu and the others pmnuCDSelected, where Modify
        // Password shows only for kind 2.
        menu = disc.kind == 3 ? static_cast<TPopupMenu*>(pmnuPassword) : pmnuCDSelected;
        actModifyPassword->Visible = disc.kind == 2;
        // Panel 0 shows a prompt for a locked disc and the path for any other. A click on empty
        // space leaves the text as it was, so the test's last case still expects the prompt.
        StatusBar1->Panels->Items(0)->Text = disc.kind == 3 ? "请首先输入密码！" : disc.path;
      }
      // Popup takes screen coordinates, so the client point is converted.
      POINT p = listvVirtualCDs->ClientToScreen(POINT{X, Y});
      menu->Popup(p.x, p.y);
    };
    // An empty drive does not drag.
    listvDrivers->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) {
      // DragMode is set on the press, before an automatic drag could begin, so an empty drive
      // never starts one. A press that selects nothing leaves the mode unchanged.
      if (TListItem* drive = listvDrivers->Selected) {
        listvDrivers->DragMode = drive->ImageIndex == kEmptyDrive ? TDragMode::dmManual
                                                                  : TDragMode::dmAutomatic;
      }
    };

    // Drags: a disc onto a folder of the tree or onto a drive, a drive onto the disc list.
    treArk->OnDragOver = [this](TObject*, TObject* Source, int X, int Y, TDragState,
                                bool& Accept) {
      // Only discs are accepted, and only over a node, so the tree's empty space refuses the drop.
      Accept = Source == listvVirtualCDs && treArk->GetNodeAt(X, Y) != nullptr;
    };
    // Filing needs the marked node, a selected disc and a node under the drop.
    treArk->OnDragDrop = [this](TObject*, TObject* Source, int X, int Y) {
      TTreeNode* node = treArk->GetNodeAt(X, Y);
      // DropTarget is the node marked during the drag, and Dragged names the selected item of the
      // source list.
      if (treArk->DropTarget != nullptr && node != nullptr && Dragged(Source) != "nothing") {
        log.push_back("file " + Dragged(Source) + " under " + node->Text());
      }
    };
    // The drive list accepts only discs.
    listvDrivers->OnDragOver = [this](TObject*, TObject* Source, int, int, TDragState,
                                      bool& Accept) { Accept = Source == listvVirtualCDs; };
    listvDrivers->OnDragDrop = [this](TObject*, TObject* Source, int X, int Y) {
      // The drive under the drop point receives the disc; a drop on empty space logs "none".
      TListItem* drive = listvDrivers->GetItemAt(X, Y);
      log.push_back("insert " + Dragged(Source) + " into " +
                    (drive != nullptr ? drive->Caption() : std::string("none")));
    };
    listvVirtualCDs->OnDragOver = [this](TObject*, TObject* Source, int, int, TDragState,
                                         bool& Accept) { Accept = Source == listvDrivers; };
    // A drive dropped on the disc list runs actPopupVCD. That action names listvDrivers' focused
    // item, which is the drive the press focused.
    listvVirtualCDs->OnDragDrop = [this](TObject*, TObject*, int, int) { actPopupVCD->Execute(); };
  }

  [[nodiscard]] std::string Dragged(TObject* source) const {
    // Gives "nothing" when the source is not a list view or has nothing selected.
    auto* list = dynamic_cast<TListView*>(source);
    TListItem* item = list != nullptr ? list->GetSelected() : nullptr;
    return item != nullptr ? item->Caption() : "nothing";
  }

  void AddTrayIcon() {
    // Adds this window's icon 0, the same window and uID that OnDestroy deletes. It is called
    // again on every minimise, yet the tests find one icon per window.
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = Handle;
    data.uID = 0;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    TIcon icon; // the tray keeps its own copy of the picture
    icon.LoadFromFile("C:\\imglistVCDs0.ico");
    data.hIcon = icon.Handle;
    // strncpy leaves room for the terminator, which the zeroed struct already holds.
    std::strncpy(data.szTip, "澜星碟影通2003", sizeof data.szTip - 1);
    Shell_NotifyIconA(NIM_ADD, &data);
  }

  void InitMainWindow() {
    discs = {
        {"仙剑奇侠传", "游戏", "D:\\discs\\xianjian.qni", 1},
        {"大富翁", "游戏", "D:\\discs\\dafuweng.iso", 2},
        {"红楼梦", "音乐", "D:\\discs\\hongloumeng.qni", 3},
    };
    // BeginUpdate and EndUpdate bracket the filling, so the list redraws once at the end.
    listvVirtualCDs->Items->BeginUpdate();
    listvVirtualCDs->ViewStyle = TViewStyle::vsReport;
    static const std::pair<const char*, int> kColumns[] = {
        {"名称", 80}, {"注释信息", 80}, {"存放地址", 80}, {"大小", 50}, {"类型", 50}, {"修改时间", 120}};
    for (const auto& [caption, width] : kColumns) {
      TListColumn* column = listvVirtualCDs->Columns->Add();
      column->Caption = caption;
      column->Width = width;
    }
    for (Disc& disc : discs) {
      TListItem* item = listvVirtualCDs->Items->Add();
      item->Caption = disc.name;
      // ImageIndex is the kind, 1 to 3, in both image lists.
      item->ImageIndex = disc.kind;
      item->Data = &disc;
      // The subitems follow the column order that comes after the name.
      for (const std::string& sub : {disc.category, disc.path, std::string("650 MB"),
                                     std::string(disc.kind == 3 ? "加密" : "普通"),
                                     std::string("2003-05-01")}) {
        item->SubItems->Add(sub);
      }
    }
    listvVirtualCDs->Items->EndUpdate();
    // Report view is the starting style, so actDetail alone starts checked; the view button's
    // cycle steps from here.
    actDetail->Checked = true;

    TTreeNode* root = treArk->Items->Add(nullptr, "光盘夹");
    root->ImageIndex = 0;
    for (const char* folder : {"游戏", "音乐"}) {
      TTreeNode* node = treArk->Items->AddChild(root, folder);
      node->ImageIndex = 1;
      node->SelectedIndex = 1;
    }
    root->Expanded = true;

    for (const auto& [caption, image] :
         std::vector<std::pair<const char*, int>>{{"E: 仙剑奇侠传", 2}, {"F:", kEmptyDrive}}) {
      TListItem* drive = listvDrivers->Items->Add();
      drive->Caption = caption;
      drive->ImageIndex = image;
    }
    // E: is focused from the start, so device arrivals and ejects refer to it.
    listvDrivers->ItemFocused = listvDrivers->Items->Items(0);

    // Lets the window receive WM_DROPFILES.
    DragAcceptFiles(Handle, TRUE);
    AddTrayIcon();
    // OnDestroy runs in the base's destructor: only the form's window is still there.
    OnDestroy = [](TObject* Sender) {
      NOTIFYICONDATAA data{};
      data.cbSize = sizeof data;
      // Sender is the form itself.
      data.hWnd = dynamic_cast<TForm*>(Sender)->Handle;
      data.uID = 0;
      Shell_NotifyIconA(NIM_DELETE, &data);
    };
    // Minimising hides the application in the tray; its restore comes as the icon's double click.
    Application->OnMinimize = [this](TObject*) {
      // Hiding the application window keeps the program off the task bar.
      ShowWindow(Application->Handle, SW_HIDE);
      AddTrayIcon();
    };
    Application->OnRestore = [this](TObject*) {
      // Posts the same double click the tray sends, so restoring takes WMTrayNotify's path.
      PostMessageA(Handle, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    };
  }
};

struct MainForm {
  // The form is created and shown for each test, and the unique_ptr frees it at scope end, which
  // runs OnDestroy and removes the icon.
  MainForm() : form(CreateForm<TMainLayoutForm>(nullptr)) { form->Show(); }
  std::unique_ptr<TMainLayoutForm> form;
  TMainLayoutForm* operator->() const { return form.get(); }
};

bool Logged(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Counts the tray icons whose owner window is owner.
std::size_t IconsOf(HWND owner) {
  std::size_t n = 0;
  for (const qnvuser::TrayIconState& icon : TrayIcons()) {
    n += icon.owner == owner ? 1 : 0;
  }
  return n;
}

TEST(VclMainLayout, TrayMenuOnlyWithoutADialog) {
  MainForm m;
  HWND main = m->Handle;
  ASSERT_EQ(IconsOf(main), 1U);
  {
    UiScript ui;
    // The script picks the show-window item once the menu appears; the pump then waits for the
    // posted WM_NULL.
    ExpectMenu(ui, "显示主窗口(M)");
    TrayNotify(main, 0, WM_RBUTTONUP);
    ASSERT_TRUE(PumpUntil([&] { return Logged(m->log, "null"); }));
  }
  EXPECT_EQ(m->log, (std::vector<std::string>{"tray 517", "popup pmnuTrayIcon",
                                              "show main window", "null"}))
      << "the chosen item runs, then the posted WM_NULL comes";

  // Inside a dialog of the main window the flag is set and the icon shows no menu.
  m->log.clear();
  // The form owns the about box. The flag is set by hand around ShowModal, the way actImportVCD
  // does around its dialog.
  auto* about = CreateForm<TAboutBox>(m.form.get());
  UiScript ui;
  ExpectForm<TAboutBox>(ui, [&](TAboutBox& box) {
    // Runs while the box is modal: the right click is logged but finds the flag set, and then the
    // box closes.
    TrayNotify(main, 0, WM_RBUTTONUP);
    EXPECT_TRUE(PumpUntil([&] { return Logged(m->log, "tray 517"); }));
    box.ModalResult = mrOk;
  });
  m->actDelUser->Enabled = true;
  about->ShowModal();
  m->actDelUser->Enabled = false;
  // Drain shows that nothing else was posted: no WM_NULL sits ahead of the mark.
  ASSERT_TRUE(m->Drain());
  EXPECT_EQ(m->log, (std::vector<std::string>{"tray 517", "drained"})) << "no menu, no WM_NULL";
}

TEST(VclMainLayout, TrayDoubleClickShowsTheWindowAndClosesTheLoadingPanelUnlessModal) {
  MainForm m;
  struct Case {
    const char* name;
    bool modal;
    bool panelAfter;
  } const kCases[] = {
      {"flag set: the loading panel stays", true, true},
      {"flag clear: the loading panel closes", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the loading panel up and the main window hidden, as after a minimise.
    m->frmLoad->Show();
    m->Hide();
    m->actDelUser->Enabled = c.modal;
    m->log.clear();
    TrayNotify(m->Handle, 0, WM_LBUTTONDBLCLK);
    ASSERT_TRUE(PumpUntil([&] { return Logged(m->log, "tray 515"); }));
    EXPECT_TRUE(IsWindowVisible(m->Handle)) << "shown";
    EXPECT_FALSE(IsIconic(Application->Handle)) << "restored";
    EXPECT_EQ(IsWindowVisible(m->frmLoad->Handle) != FALSE, c.panelAfter);
  }
  // Clears the flag, so nothing after this sees a dialog as open.
  m->actDelUser->Enabled = false;
}

TEST(VclMainLayout, CloseBoxHidesInTheTrayWithOneIcon) {
  MainForm m;
  HWND main = m->Handle;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each press on the close box only minimises; the window survives, hidden, and no second icon
    // appears.
    qnvuser::testing::CloseByUser(main);
    EXPECT_FALSE(IsWindowVisible(main)) << "hidden";
    EXPECT_TRUE(IsWindow(main)) << "still running";
    EXPECT_EQ(IconsOf(main), 1U) << "one icon";
    EXPECT_FALSE(IsWindowVisible(Application->Handle)) << "nothing on the task bar";
  }
  EXPECT_EQ(std::count(m->log.begin(), m->log.end(), "close box"), 3);
  m->log.clear();
  TrayNotify(main, 0, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(PumpUntil([&] { return Logged(m->log, "tray 515"); }));
  EXPECT_TRUE(IsWindowVisible(main)) << "back";
  EXPECT_FALSE(IsIconic(Application->Handle));
  EXPECT_EQ(IconsOf(main), 1U) << "the icon stays while the program runs";
}

TEST(VclMainLayout, CloseActionEndsRunAndTheIconGoesWithTheForm) {
  TMainLayoutForm* main = nullptr;
  // Application->CreateForm makes this the main form, so the Close that actClose runs ends Run.
  // The timer fires once Run's loop is going.
  Application->CreateForm(main);
  ASSERT_EQ(IconsOf(main->Handle), 1U);
  QTimer::singleShot(0, [main] { main->actClose->Execute(); });
  Application->Run();
  EXPECT_EQ(main->log, std::vector<std::string>{"close"});
  EXPECT_TRUE(Application->Terminated) << "Run returned after actClose";
  // Run has ended, but the icon is removed only by OnDestroy, which runs on delete.
  EXPECT_EQ(IconsOf(main->Handle), 1U) << "the icon stays until the form goes";
  delete main;
  EXPECT_TRUE(TrayIcons().empty()) << "no icon";
}

TEST(VclMainLayout, SplittersKeepTheLayoutLimits) {
  MainForm m;
  TForm* f = m.form.get();
  auto* Splitter2 = Find<TSplitter>(f, "Splitter2");
  int width = m->pnlDesktop->Width;
  int height3 = m->Panel3->Height;
  int heightDesktop = m->PanelDesktop->Height;
  ASSERT_GT(width, 200);
  EXPECT_EQ(Splitter2->Cursor, crSizeWE);
  EXPECT_EQ(m->Splitter3->Cursor, crSizeNS);
  // crSizeWE maps to the system's own west-east cursor.
  EXPECT_EQ(CursorHandle(crSizeWE), LoadCursorA(nullptr, IDC_SIZEWE));

  // asked lists the sizes dragged to in turn, and after lists the size the resized control has
  // after each one. Each first ask lies just past a limit, so the starting size stays.
  struct Case {
    const char* name;
    TSplitter* splitter;
    TControl* resized;
    std::vector<int> asked;
    std::vector<int> after;
  } const kCases[] = {
      {"Splitter2",
       Splitter2,
       m->Panel3,
       {39, 40, width - 40, width - 39, width + 100},
       {161, 40, width - 40, width - 40, width - 40}},
      {"Splitter1",
       m->Splitter1,
       m->treArk,
       {39, 40, height3 - 40, height3 - 39, 0},
       {200, 40, height3 - 40, height3 - 40, height3 - 40}},
      {"Splitter3",
       m->Splitter3,
       m->pnlComment,
       {49, 50, heightDesktop - 60, heightDesktop - 59},
       {80, 50, heightDesktop - 60, heightDesktop - 60}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m->moved.clear();
    // OnMoved fires once for the whole drag, not once per step.
    EXPECT_EQ(DragSplitter(c.splitter, c.resized, c.asked), c.after);
    EXPECT_EQ(m->moved, std::vector<std::string>{c.name}) << "OnMoved once for the drag";
  }
  // The neighbours follow the resized controls.
  EXPECT_EQ(Splitter2->Left(), m->Panel3->Width());
  EXPECT_EQ(m->listvVirtualCDs->Left, Splitter2->Left + Splitter2->Width);
  EXPECT_EQ(m->listvDrivers->Top, m->treArk->Height + m->Splitter1->Height);
  EXPECT_EQ(m->pnlDesktop->Height + m->Splitter3->Height + m->pnlComment->Height, heightDesktop);
  Screenshot("main layout after the splitters");

  // A press and release in place resizes nothing and tells nothing.
  m->moved.clear();
  // An empty list of sizes presses and releases in place.
  EXPECT_EQ(DragSplitter(Splitter2, m->Panel3, {}), std::vector<int>{});
  EXPECT_TRUE(m->moved.empty());
}

TEST(VclMainLayout, StatusPanelFollowsTheBarsWidth) {
  MainForm m;
  TForm* f = m.form.get();
  auto* StatusBar1 = Find<TStatusBar>(f, "StatusBar1");
  auto* ProgressBar1 = Find<TProgressBar>(f, "ProgressBar1");
  // Widening, narrowing and back again: each time, panel 0's right edge and the progress bar
  // follow through OnResize.
  for (int formWidth : {900, 520, 780}) {
    SCOPED_TRACE(formWidth);
    f->Width = formWidth;
    int edges[2] = {};
    ASSERT_EQ(SendMessageA(StatusBar1->Handle, SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 2);
    EXPECT_EQ(StatusBar1->Width(), f->ClientWidth());
    EXPECT_EQ(edges[0], StatusBar1->Width - 100) << "panel 0 is the width less panel 1";
    // -1 means the last part runs to the bar's right edge.
    EXPECT_EQ(edges[1], -1);
    RECT bar{};
    GetWindowRect(ProgressBar1->Handle, &bar);
    EXPECT_EQ(bar.right - bar.left, edges[0] - 3) << "the progress bar over panel 0";
  }
  ProgressBar1->Position = 60;
  m->Panel5->Height = 19;
  Screenshot("main layout status bar");
}

TListItem* ItemNamed(TListView* list, const std::string& caption) {
  for (int i = 0; i < list->Items->Count; ++i) {
    if (list->Items->Items(i)->Caption() == caption) {
      return list->Items->Items(i);
    }
  }
  // ADD_FAILURE lets the test go on, and the null return then fails wherever it is used.
  ADD_FAILURE() << "no item " << caption;
  return nullptr;
}

TTreeNode* NodeNamed(TTreeView* tree, const std::string& text) {
  // Searches only the children of top-level nodes, where the folders are.
  for (TTreeNode* root = tree->Items->GetFirstNode(); root != nullptr;
       root = root->getNextSibling()) {
    for (int i = 0; i < root->Count; ++i) {
      if (root->Item(i)->Text() == text) {
        return root->Item(i);
      }
    }
  }
  ADD_FAILURE() << "no node " << text;
  return nullptr;
}

TEST(VclMainLayout, ViewButtonStepsTheStylesKeepingSelectionAndChecks) {
  MainForm m;
  TListView* list = m->listvVirtualCDs;
  // Check boxes and one selection are set, so that both can be seen to survive each change of
  // style.
  list->Checkboxes = true;
  TListItem* checked = ItemNamed(list, "大富翁");
  TListItem* selected = ItemNamed(list, "红楼梦");
  checked->Checked = true;
  selected->Selected = true;
  HWND bar = m->ToolBar1->Handle;
  RECT r{};
  // The click lands near the left of the button's own rectangle, away from its drop-down arrow, so
  // it runs actLookList.
  SendMessageA(bar, TB_GETITEMRECT, static_cast<WPARAM>(m->tbtnLookList->Index()),
               reinterpret_cast<LPARAM>(&r));
  struct Case {
    const char* name;
    TViewStyle style;
    DWORD windowStyle;
    TAction* checked;
  } const kCases[] = {
      {"large icons", TViewStyle::vsIcon, LVS_ICON, m->actLargeIcon},
      {"list", TViewStyle::vsList, LVS_LIST, m->actListIcon},
      {"report again", TViewStyle::vsReport, LVS_REPORT, m->actDetail},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Click(bar, POINT{r.left + 4, (r.top + r.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return list->ViewStyle == c.style; }));
    // The window's style bits must match too, not only the ViewStyle property.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(list->Handle, GWL_STYLE)) & LVS_TYPEMASK,
              c.windowStyle);
    for (TAction* a : {m->actLargeIcon, m->actListIcon, m->actDetail}) {
      EXPECT_EQ(a->Checked(), a == c.checked) << a->Name();
    }
    EXPECT_EQ(list->Selected(), selected);
    EXPECT_EQ(list->SelCount(), 1);
    EXPECT_TRUE(checked->Checked());
    EXPECT_FALSE(selected->Checked());
    Screenshot(std::string("main layout ") + c.name);
  }
  // With none of the three checked the button does nothing.
  m->actDetail->Checked = false;
  m->actLookList->Execute();
  EXPECT_EQ(list->ViewStyle(), TViewStyle::vsReport);
  EXPECT_FALSE(m->actLargeIcon->Checked() || m->actListIcon->Checked() || m->actDetail->Checked());
  list->ViewStyle = TViewStyle::vsSmallIcon; // no step of the button; for the look only
  Screenshot("main layout small icons");
}

TEST(VclMainLayout, DragsBetweenTheTreeAndTheLists) {
  MainForm m;
  TListView* discs = m->listvVirtualCDs;
  TListView* drives = m->listvDrivers;
  TTreeView* tree = m->treArk;
  TTreeNode* games = NodeNamed(tree, "游戏");
  TListItem* driveF = ItemNamed(drives, "F:");
  TListItem* locked = ItemNamed(discs, "红楼梦");
  int overs = 0;
  // Wraps each target's OnDragOver to count calls, then forwards to the form's handler.
  for (TControl* target : std::vector<TControl*>{tree, drives, discs}) {
    TDragOverEvent handler = target->OnDragOver;
    target->OnDragOver = [&overs, handler](TObject* Sender, TObject* Source, int X, int Y,
                                           TDragState State, bool& Accept) {
      ++overs;
      handler(Sender, Source, X, Y, State, Accept);
    };
  }
  struct Case {
    const char* name;
    TListView* from;
    const char* item;
    TWinControl* to;
    std::function<POINT()> at;
    std::function<bool()> marked; // the target's drop target while the pointer is there
    std::vector<std::string> log;
  } const kCases[] = {
      {"a disc onto a folder",
       discs,
       "大富翁",
       tree,
       [&] { return NodePoint(tree, games); },
       [&] { return tree->DropTarget() == games; },
       {"file 大富翁 under 游戏"}},
      {"a disc onto a drive",
       discs,
       "大富翁",
       drives,
       [&] { return ItemPoint(drives, driveF); },
       [&] { return drives->DropTarget() == driveF; },
       {"insert 大富翁 into F:"}},
      {"a drive onto the disc list",
       drives,
       "E: 仙剑奇侠传",
       discs,
       [&] { return ItemPoint(discs, locked); },
       [&] { return discs->DropTarget() == locked; },
       {"eject E: 仙剑奇侠传"}},
      {"a disc onto its own list is refused, nothing marked",
       discs,
       "大富翁",
       discs,
       [&] { return ItemPoint(discs, locked); },
       [&] { return discs->DropTarget() == nullptr; },
       {}},
      {"a disc onto the tree's empty space is refused",
       discs,
       "大富翁",
       tree,
       [&] { return POINT{tree->ClientWidth - 10, tree->ClientHeight - 10}; },
       [&] { return tree->DropTarget() == nullptr; },
       {}},
      {"an empty drive does not drag",
       drives,
       "F:",
       discs,
       [&] { return ItemPoint(discs, locked); },
       [&] { return overs == 0 && !drives->Dragging(); },
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m->log.clear();
    overs = 0;
    TListItem* item = ItemNamed(c.from, c.item);
    POINT start = ItemPoint(c.from, item);
    Hand hand;
    // The press selects, and the 8-pixel move starts the automatic drag. Two moves over the target
    // let it mark the drop target, and the release drops.
    hand.Press(c.from->Handle, start);
    EXPECT_EQ(c.from->Selected(), item);
    hand.Move(c.from->Handle, POINT{start.x + 8, start.y + 8});
    POINT at = c.at();
    hand.Move(c.to->Handle, at);
    hand.Move(c.to->Handle, POINT{at.x + 1, at.y});
    EXPECT_TRUE(c.marked());
    hand.Release(c.to->Handle, POINT{at.x + 1, at.y});
    // A refused drop runs no drop handler, so nothing is logged.
    EXPECT_EQ(m->log, c.log);
    EXPECT_EQ(tree->DropTarget(), nullptr) << "the mark goes with the drag";
    EXPECT_EQ(drives->DropTarget(), nullptr);
    EXPECT_EQ(discs->DropTarget(), nullptr);
    EXPECT_FALSE(c.from->Dragging());
  }
}

TEST(VclMainLayout, RightClickSelectsThenPopsTheRecordsMenu) {
  MainForm m;
  TListView* list = m->listvVirtualCDs;
  struct Case {
    const char* name;
    const char* item; // under the click; nullptr for the list's empty space
    const char* choice;
    std::vector<std::string> log;
    const char* status;
  } const kCases[] = {
      {"a plain disc",
       "仙剑奇侠传",
       "插入虚拟光驱(I)",
       {"mouse down, selected 仙剑奇侠传", "popup pmnuCDSelected", "insert"},
       "D:\\discs\\xianjian.qni"},
      {"a locked disc",
       "红楼梦",
       "输入密码(P)",
       {"mouse down, selected 红楼梦", "popup pmnuPassword", "enter password"},
       "请首先输入密码！"},
      {"empty space",
       nullptr,
       "列表(M)",
       {"mouse down, selected none", "popup pmnuCDs"},
       "请首先输入密码！"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m->log.clear();
    // Empty space is taken near the bottom of the list, below the three records.
    POINT at = c.item != nullptr ? ItemPoint(list, ItemNamed(list, c.item))
                                 : POINT{20, list->ClientHeight - 10};
    UiScript ui;
    ExpectMenu(ui, c.choice);
    Click(list->Handle, at, Qt::RightButton);
    EXPECT_TRUE(PumpUntil([&] { return m->log.size() >= c.log.size(); }));
    EXPECT_EQ(m->log, c.log);
    EXPECT_EQ(m->StatusBar1->Panels->Items(0)->Text(), c.status);
  }
  // The empty-space case picked the list item in pmnuCDs, which runs actListIcon.
  EXPECT_TRUE(PumpUntil([&] { return list->ViewStyle == TViewStyle::vsList; }))
      << "the list's own menu chose the list view";
}

TEST(VclMainLayout, DroppedFilesReachTheMapEntryCutTo260Bytes) {
  MainForm m;
  std::string folder(150, 'a');
  // The name is sized so that "C:\" + folder + "\" + name is exactly 300 bytes: 3 + 150 + 1 + 142
  // + 4.
  std::string name = std::string(300 - 3 - 150 - 1 - 4, 'b') + ".iso";
  std::filesystem::create_directories(Root().DriveC(folder));
  std::string longFile = Root().DriveC(folder) + "/" + name;
  std::string shortFile = Root().DriveC("a.iso");
  for (const std::string& file : {longFile, shortFile}) {
    std::ofstream(file) << "disc";
  }
  std::string windowsLong = "C:\\" + folder + "\\" + name;
  ASSERT_EQ(windowsLong.size(), 300U);
  ASSERT_TRUE(qnvuser::testing::DropFiles(m->listvVirtualCDs->Handle, {shortFile, longFile},
                                          POINT{30, 30}));
  ASSERT_TRUE(PumpUntil([&] { return m->log.size() >= 2; }));
  // The short path fits whole, 8 of 8 bytes. The long one reports 300 but copies 259 bytes before
  // its terminator.
  EXPECT_EQ(m->log, (std::vector<std::string>{"add C:\\a.iso 8 8",
                                              "add " + windowsLong.substr(0, 259) + " 300 259"}));
}

TEST(VclMainLayout, VolumeArrivalFromAnotherProgramReadsTheUnitMask) {
  MainForm m;
  char window[32];
  // The helper gets the window handle, event and mask as hex text and sends the device notice from
  // its own process.
  std::snprintf(window, sizeof window, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m->Handle())));
  struct Case {
    const char* name;
    unsigned event;
    unsigned mask;
    const char* logged;
  } const kCases[] = {
      {"the focused drive's volume", DBT_DEVICEARRIVAL, 1U << 4, "arrival of E:"},
      {"another drive's volume", DBT_DEVICEARRIVAL, (1U << 3) | (1U << 5), "arrival not of E:"},
      {"a removal", DBT_DEVICEREMOVECOMPLETE, 1U << 4, "device change passed over"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m->log.clear();
    char event[16];
    char mask[16];
    std::snprintf(event, sizeof event, "%x", c.event);
    std::snprintf(mask, sizeof mask, "%x", c.mask);
    pid_t child = qnvwin32::testing::StartHelper("DeviceNotice", {window, event, mask});
    ASSERT_GT(child, 0);
    int status = 0;
    // The loop keeps pumping messages while it waits, for up to 20000 ms, so the form can answer
    // the helper.
    bool exited = PumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000);
    ASSERT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sender got TRUE back";
    EXPECT_EQ(m->log, std::vector<std::string>{c.logged});
  }
}

TEST(VclMainLayout, CancelledImportLeavesTheModalFlagClear) {
  MainForm m;
  UiScript ui;
  // The script will cancel the file dialog.
  qnvuser::testing::ExpectFileCancel(ui);
  // A right click on the icon while the dialog is up finds the flag set: no menu.
  TrayNotify(m->Handle, 0, WM_RBUTTONUP);
  m->actImportVCD->Execute();
  EXPECT_FALSE(m->actDelUser->Enabled()) << "the flag is clear";
  ASSERT_TRUE(m->Drain());
  EXPECT_EQ(m->log, (std::vector<std::string>{"tray 517", "import cancelled", "drained"}));
}

} // namespace
