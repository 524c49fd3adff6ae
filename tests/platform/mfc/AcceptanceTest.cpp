// A program laid out like the disc editor, from a resource table: a 710 x 500 frame with menu
// 128, toolbar 128 and five status panes; the client view holds the modeless child dialog 102
// (list 1000, tree 1001); dialog 137 reports progress. The handlers are the test's own.
#include <QHelpEvent>
#include <QMenu>
#include <QToolButton>
#include <QtTest/QTest>
#include <afxdlgs.h>
#include <afxext.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Pictures.h"
#include "qnvuser/User.h"
#include "qnvwin32/Resources.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::Click;
using qnvuser::testing::CloseByUser;
using qnvuser::testing::ExpectMenu;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::Screenshot;
using qnvuser::testing::Type;
using qnvuser::testing::UiScript;

// Command ids of the editor's menus, strip and message maps below; the resource strings, menus and
// toolbar all key on these values.
constexpr UINT kAddFiles = 32773;
constexpr UINT kAddFolder = 32775;
constexpr UINT kAddContents = 32782;
constexpr UINT kDelete = 32785;
constexpr UINT kExpand = 32797;
constexpr UINT kUp = 32784;
constexpr UINT kViewCycle = 32783;
constexpr UINT kLarge = 32778;
// kSmall and kList lie two apart, so the ON_COMMAND_RANGE(kSmall, kList) entries cover the ids
// 59408 to 59410 inclusive, while kLarge and kDetails, far from them, each get a single-id range.
constexpr UINT kSmall = 59408;
constexpr UINT kList = 59410;
constexpr UINT kDetails = 32780;
constexpr UINT kHelp = 32801;
// No map in this file handles kNoHandler, so MFC's update pass greys its menu item, which the
// routing test checks.
constexpr UINT kNoHandler = 32789;
// kViews and kStyles are parallel: index i pairs a view command with the list style it sets, and
// their order is the order the view button cycles through, wrapping from kDetails back to kLarge.
constexpr UINT kViews[] = {kLarge, kSmall, kList, kDetails};
constexpr DWORD kStyles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
// Toolbar 128 lists twelve entries, two of them separators (0), leaving ten buttons; the strip is
// 24 * 10 = 240 pixels wide.
constexpr int kStripButtons = 10;

// Handlers append a line here and tests compare or search it; Editor's constructor clears it, and
// tests clear it again before each step they check.
std::vector<std::string> gEvents;

// The editor's resources, its strip a 24-bit bitmap on the grey that stands for clear.
void RegisterEditorResources() {
  ASSERT_TRUE(mfctest::WriteBmp(Root().DriveC("toolbar.bmp"), 24 * kStripButtons, 24, 24,
                                [](int x, int y) {
                                  // Within each 24-pixel cell only the square from 4 to 19 is
                                  // coloured; the rest is the grey that becomes clear.
                                  bool inside = x % 24 >= 4 && x % 24 < 20 && y >= 4 && y < 20;
                                  // Button k gets 0x201000 * (k + 1): the third cell (x / 24 == 2)
                                  // is 0xFF603000, the value the frame test reads back.
                                  return inside ? 0xFF000000u | (0x201000u * (x / 24 + 1))
                                                : 0xFFC0C0C0u;
                                }));
  // The program's icon: a picture of the strip as an .ico file.
  {
    HIMAGELIST list = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
    // The strip is loaded at its full 240 x 24 size and added with RGB(192,192,192) as the mask
    // colour, so that grey is clear in the list; only image 0 is turned into the icon.
    HBITMAP strip = static_cast<HBITMAP>(
        LoadImageA(nullptr, "C:\\toolbar.bmp", IMAGE_BITMAP, 240, 24, LR_LOADFROMFILE));
    ImageList_AddMasked(list, strip, RGB(192, 192, 192));
    DeleteObject(strip);
    HICON icon = ImageList_GetIcon(list, 0, ILD_NORMAL);
    std::vector<unsigned char> ico = qnvuser::IconFileBytes(icon);
    DestroyIcon(icon);
    ImageList_Destroy(list);
    // ASSERT in a void function returns from it, so empty icon bytes leave no .ico file and
    // register no resources.
    ASSERT_FALSE(ico.empty());
    std::ofstream(Root().DriveC("editor.ico"), std::ios::binary)
        .write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  }
  qnvwin32::ResourceTable table;
  // A command string holds a status prompt, then after a newline a tooltip; kLarge and kDetails
  // have a prompt only, and kSmall and kList have no string, so their prompt is empty.
  table.strings = {
      {128, "虚拟光盘编辑器\n\nISO"},
      {AFX_IDS_IDLEMESSAGE, "就绪"},
      {ID_INDICATOR_CAPS, "CAP"},
      {ID_INDICATOR_NUM, "NUM"},
      {ID_INDICATOR_SCRL, "SCRL"},
      {ID_FILE_NEW, "新建一个的空的ISO文件\n新建"},
      {kAddFiles, "选择文件加入到列表中\n增加文件"},
      {kAddFolder, "选择目录加入到列表中\n增加一个目录"},
      {kAddContents, "将所选目录下内容加入到列表中\n增加子目录"},
      {kDelete, "从列表中删除选择内容\n删除"},
      {kExpand, "将ISO中内容保存到硬盘上\n展开"},
      {kUp, "回到上一级目录\n向上"},
      {kViewCycle, "以各种方式查看项目\n查看"},
      {kLarge, "以大图标方式显示项目"},
      {kDetails, "显示每项的详细信息"},
  };
  // A plain item: text and id, no flags, no submenu.
  auto item = [](const char* text, UINT id) { return qnvwin32::MenuItemResource{text, id, 0, {}}; };
  qnvwin32::MenuItemResource separator{"", 0, MF_SEPARATOR, {}};
  // The four view items are shared by the view popup of menu 128 and the only popup of menu 134,
  // which the view button's arrow and the list's right click open.
  std::vector<qnvwin32::MenuItemResource> views = {item("大图标(&G)", kLarge), item("小图标(&M)", kSmall),
                                                   item("列表(&L)", kList), item("详细资料(&D)", kDetails)};
  // Menu 128 has four top-level popups, the count the layout test checks; separators carry no id.
  table.menus = {
      {128,
       {{"文件(&F)", 0, 0, {item("新建(&N)", ID_FILE_NEW), item("打开(&O)...", ID_FILE_OPEN), separator, item("退出(&X)", ID_APP_EXIT)}},
        {"编辑(&E)", 0, 0, {item("增加文件(&A)...", kAddFiles), item("删除(&D)", kDelete), item("新建文件夹(&N)", kNoHandler)}},
        {"查看(&V)", 0, 0, {item("工具栏(&T)", ID_VIEW_TOOLBAR), item("状态栏(&S)", ID_VIEW_STATUS_BAR), separator, views[0], views[1], views[2], views[3]}},
        {"帮助(&H)", 0, 0, {item("帮助主题(&H)", kHelp), item("关于(&A)...", ID_APP_ABOUT)}}}},
      {134, {{"view", 0, 0, views}}},
  };
  // Dialog 102 is a WS_CHILD template for the pane that ChildView creates modelessly; Pane::OnSize
  // replaces the tree and list positions once it is sized. Dialogs 137 and 138 serve ProgressDlg
  // and ClashDlg.
  table.dialogs = {
      {102, WS_CHILD, 0, 0, 0, 300, 200, "", {
          {"SysTreeView32", "", 1001, WS_VISIBLE | WS_BORDER | TVS_HASLINES | TVS_EDITLABELS | WS_TABSTOP, 0, 0, 88, 200},
          {"SysListView32", "", 1000, WS_VISIBLE | WS_BORDER | LVS_ICON | LVS_EDITLABELS | LVS_SHOWSELALWAYS | WS_TABSTOP, 90, 0, 210, 200},
      }},
      {137, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 200, 80, "虚拟光盘编辑器", {
          {"STATIC", "正在增加文件...", 1005, WS_VISIBLE, 10, 8, 180, 10},
          {"STATIC", "", 1004, WS_VISIBLE, 10, 22, 180, 10},
          {"msctls_progress32", "", 1012, WS_VISIBLE, 10, 36, 180, 10},
          {"BUTTON", "取  消", 1013, WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 75, 54, 50, 14},
      }},
      {138, WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, 0, 0, 150, 100, "虚拟光盘编辑器", {
          {"BUTTON", "关    闭", IDOK, WS_VISIBLE | BS_DEFPUSHBUTTON, 90, 80, 50, 14},
      }},
  };
  // Toolbar 128 with 24 x 24 buttons; each 0 is a separator, so twelve entries give ten buttons,
  // one per strip image.
  table.toolBars = {{128, 24, 24, {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, kExpand, 0, kAddFiles, kAddFolder, kAddContents, kDelete, 0, kUp, kViewCycle}}};
  // Bitmap 128 and icon 128 come from the files written above; no icon 129 is registered, which
  // the layout test relies on.
  table.pictures = {{128, IMAGE_BITMAP, "C:\\toolbar.bmp"}, {128, IMAGE_ICON, "C:\\editor.ico"}};
  qnvwin32::RegisterResources(nullptr, table);
}

// The file list: dropped files reach its own map.
class FileList : public CListCtrl {
protected:
  afx_msg void OnDropFiles(HDROP drop) {
    // Index 0xFFFFFFFF asks DragQueryFileA for the number of dropped files rather than a name, so
    // two files give "list drop 2"; DragFinish then releases the drop handle.
    gEvents.push_back("list drop " + std::to_string(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0)));
    DragFinish(drop);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FileList, CListCtrl)
ON_WM_DROPFILES()
END_MESSAGE_MAP()

// The explorer pane: the modeless child dialog 102 that takes the commands first.
class Pane : public CDialog {
public:
  // Bound to control 1000 of dialog 102 in OnInitDialog; until then its m_hWnd is null.
  FileList list;
  CTreeCtrl tree;
  // The current view command, starting at kLarge to match the LVS_ICON in the template;
  // OnUpdateView checks the item equal to it.
  UINT view = kLarge;
  // When set, OnTreeEndEdit shows an error box and rejects the new label.
  bool vetoRename = false;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Subclassing must come before any call on list or tree, and before OnSize moves them.
    list.SubclassDlgItem(1000, this);
    tree.SubclassDlgItem(1001, this);
    // Without this the list receives no WM_DROPFILES and FileList::OnDropFiles never runs.
    list.DragAcceptFiles();
    list.InsertColumn(0, "文件名", LVCFMT_LEFT, 100);
    // Three rows, the count the view button test expects after every view change.
    for (const char* name : {"readme.txt", "光盘.iso", "目录"}) {
      list.InsertItem(list.GetItemCount(), name, 0);
    }
    HTREEITEM root = tree.InsertItem("我的虚拟光盘");
    tree.InsertItem("新建文件夹", root);
    return TRUE;
  }
  // Enter and Escape in a dialog reach OnOK and OnCancel; overriding both only records them, so no
  // key ends the modeless pane, and it stays visible after Enter on the list.
  void OnOK() override { gEvents.push_back("pane ok"); }
  void OnCancel() override { gEvents.push_back("pane cancel"); }

protected:
  afx_msg void OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // WM_SIZE can arrive during creation, before OnInitDialog has subclassed the controls, so
    // nothing moves until the list has a window.
    if (list.m_hWnd != nullptr) {
      // The tree takes the left 132 pixels and the list starts at 135 with the rest; max keeps the
      // width from going negative, so a 700-pixel pane gives the list 565 and a 100-pixel one
      // gives 0.
      list.MoveWindow(135, 0, std::max(0, cx - 135), cy);
      tree.MoveWindow(0, 0, 132, cy);
    }
  }
  // Finds the current view in kViews and moves to the next, wrapping: kList goes to kDetails,
  // kDetails to kLarge. A view not in kViews changes nothing.
  afx_msg void OnViewCycle() {
    for (std::size_t i = 0; i < std::size(kViews); ++i) {
      if (kViews[i] == view) {
        SetView(kViews[(i + 1) % std::size(kViews)]);
        return;
      }
    }
  }
  afx_msg void OnView(UINT id) { SetView(id); }
  // Radio-checks only the item whose id equals the current view.
  afx_msg void OnUpdateView(CCmdUI* ui) { ui->SetRadio(ui->m_nID == view); }
  afx_msg void OnDelete() { gEvents.push_back("pane delete"); }
  afx_msg void OnTreeEndEdit(NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMTVDISPINFOA*>(header);
    // A null pszText is how the tree reports a cancelled edit; answering FALSE keeps the old
    // label.
    if (info->item.pszText == nullptr) {
      gEvents.push_back("rename cancelled");
      *result = FALSE;
      return;
    }
    gEvents.push_back(std::string("rename ") + info->item.pszText);
    // The box is shown before answering FALSE, so the label stays; its text embeds the rejected
    // name, which the label test matches in full.
    if (vetoRename) {
      CString text;
      text.Format("无法重命名 %s: 指定的文件与现有文件重名。请指定另一文件名。", info->item.pszText);
      AfxMessageBox(text, MB_ICONERROR);
      *result = FALSE;
      return;
    }
    *result = TRUE;
  }
  afx_msg void OnListRightClick(NMHDR* /*header*/, LRESULT* result) {
    gEvents.push_back("list right click");
    CMenu menu;
    // Menu 134's only popup holds the four view commands; it opens at the cursor with this pane as
    // owner.
    menu.LoadMenu(134);
    CPoint at;
    GetCursorPos(&at);
    menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
    // Recorded once TrackPopupMenu has returned; the context menu test expects the chosen view's
    // event after this one.
    gEvents.push_back("menu returned");
    *result = 0;
  }
  void SetView(UINT id) {
    // The view is stored and the event recorded even for an id outside kViews; only ids in kViews
    // change the list's LVS_TYPEMASK bits, to the style at the same index.
    view = id;
    for (std::size_t i = 0; i < std::size(kViews); ++i) {
      if (kViews[i] == id) {
        list.ModifyStyle(LVS_TYPEMASK, kStyles[i]);
      }
    }
    gEvents.push_back("view " + std::to_string(id));
  }
  DECLARE_MESSAGE_MAP()
};

// ON_NOTIFY entries take tree 1001's end of label editing and list 1000's right click; the view
// commands are split into three ranges because their ids are not contiguous.
BEGIN_MESSAGE_MAP(Pane, CDialog)
ON_WM_SIZE()
ON_COMMAND(kViewCycle, &Pane::OnViewCycle)
ON_COMMAND_RANGE(kLarge, kLarge, &Pane::OnView)
ON_COMMAND_RANGE(kDetails, kDetails, &Pane::OnView)
ON_COMMAND_RANGE(kSmall, kList, &Pane::OnView)
ON_UPDATE_COMMAND_UI_RANGE(kLarge, kLarge, &Pane::OnUpdateView)
ON_UPDATE_COMMAND_UI_RANGE(kDetails, kDetails, &Pane::OnUpdateView)
ON_UPDATE_COMMAND_UI_RANGE(kSmall, kList, &Pane::OnUpdateView)
ON_COMMAND(kDelete, &Pane::OnDelete)
ON_NOTIFY(TVN_ENDLABELEDITA, 1001, &Pane::OnTreeEndEdit)
ON_NOTIFY(NM_RCLICK, 1000, &Pane::OnListRightClick)
END_MESSAGE_MAP()

// The client view: it holds the pane and offers it every command first.
class ChildView : public CWnd {
public:
  Pane pane;

  BOOL OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* info) override {
    // Offering every command to the pane first means a command both maps handle, such as kDelete,
    // reaches the pane and not the frame; if the pane declines, the view's own map is tried and
    // the frame goes on to its map and the app's.
    if (pane.m_hWnd != nullptr && pane.OnCmdMsg(id, code, extra, info)) {
      return TRUE;
    }
    return CWnd::OnCmdMsg(id, code, extra, info);
  }

protected:
  afx_msg int OnCreate(LPCREATESTRUCTA cs) {
    // The pane is created from template 102 as this view's child; returning -1 fails the view's
    // creation, and so the frame's OnCreate.
    if (CWnd::OnCreate(cs) == -1 || !pane.Create(102, this)) {
      return -1;
    }
    pane.ShowWindow(SW_SHOW);
    return 0;
  }
  afx_msg void OnSize(UINT /*type*/, int cx, int cy) {
    if (pane.m_hWnd != nullptr) {
      // The pane fills the view, and its own OnSize then lays out the tree and list.
      pane.MoveWindow(0, 0, cx, cy);
    }
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ChildView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

class MainFrame : public CFrameWnd {
public:
  ChildView view;
  CToolBar toolBar;
  CStatusBar statusBar;
  // Set by the close test: OnClose records the request but keeps the frame open.
  bool refuseClose = false;
  // Screen position of the view button's bottom-left corner, saved by OnDropDown for the menu test
  // to compare.
  CPoint dropDownAt;

protected:
  afx_msg int OnCreate(LPCREATESTRUCTA cs) {
    // AFX_IDW_PANE_FIRST makes the view the frame's client pane, so the frame's layout gives it
    // the space the bars leave; the empty rectangle is replaced by that layout.
    if (CFrameWnd::OnCreate(cs) == -1 ||
        !view.Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW & ~WS_BORDER, CRect(0, 0, 0, 0), this,
                     AFX_IDW_PANE_FIRST)) {
      return -1;
    }
    SetActiveView(&view);
    // Flat buttons with tooltips and fly-by prompts; LoadToolBar(128) takes the ids and strip
    // registered above.
    if (!toolBar.CreateEx(this, TBSTYLE_FLAT,
                          WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS |
                              CBRS_FLYBY | CBRS_SIZE_DYNAMIC) ||
        !toolBar.LoadToolBar(128)) {
      return -1;
    }
    // One label per non-separator button in strip order; the loop takes them in turn, so there
    // must be as many labels as buttons.
    const char* const kTexts[] = {"新建", "打开", "保存", "展开", "增加文件", "增加目录", "增加子目录", "删除", "向上", "查看"};
    // Each button as wide as its label.
    int text = 0;
    // Separators are skipped; each button gets TBSTYLE_AUTOSIZE so its width follows its label.
    for (int i = 0; i < toolBar.GetCount(); ++i) {
      if (toolBar.GetItemID(i) != ID_SEPARATOR) {
        toolBar.SetButtonText(i, kTexts[text++]);
        toolBar.SetButtonStyle(i, TBSTYLE_AUTOSIZE);
      }
    }
    // With this extended style a TBSTYLE_DROPDOWN button draws a separate arrow: a click on the
    // body sends the command, one on the arrow sends TBN_DROPDOWN.
    toolBar.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
    // Set after the loop, which had given the view button TBSTYLE_AUTOSIZE alone.
    toolBar.SetButtonStyle(toolBar.CommandToIndex(kViewCycle), TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE);
    // Pane 0 is the prompt pane, pane 1 a free pane; the last three are lock-key indicators,
    // expected to show nothing.
    const UINT kIndicators[] = {ID_SEPARATOR, ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                                ID_INDICATOR_SCRL};
    if (!statusBar.Create(this) || !statusBar.SetIndicators(kIndicators, 5)) {
      return -1;
    }
    // Pane 1 is fixed at 180 pixels, leaving pane 0 to stretch: widening the frame from 710 to 900
    // widens pane 0 by 190.
    statusBar.SetPaneInfo(1, ID_SEPARATOR, SBPS_NORMAL, 180);
    statusBar.SetPaneText(1, "共有 0 文件,占用磁盘 0 MB");
    // The bar must allow docking, then the frame, before DockControlBar can place it.
    toolBar.EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&toolBar);
    return 0;
  }
  afx_msg void OnClose() {
    gEvents.push_back("frame close");
    // The request is recorded either way; with refuseClose set the base handler is skipped and the
    // window stays.
    if (!refuseClose) {
      CFrameWnd::OnClose();
    }
  }
  // Reached only if the pane does not take kDelete first.
  afx_msg void OnDelete() { gEvents.push_back("frame delete"); }
  afx_msg void OnDropDown(NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMTOOLBARA*>(header);
    // iItem of TBN_DROPDOWN is the button's command id, so the view button records "drop down
    // 32783"; GetRect takes that id too.
    gEvents.push_back("drop down " + std::to_string(info->iItem));
    CRect button;
    toolBar.GetToolBarCtrl().GetRect(info->iItem, &button);
    // TrackPopupMenu places menus in screen coordinates, so the button rectangle is converted
    // before its bottom-left corner is used.
    toolBar.ClientToScreen(&button);
    dropDownAt = CPoint(button.left, button.bottom);
    CMenu menu;
    menu.LoadMenu(134);
    menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, button.left,
                                       button.bottom, this);
    *result = TBDDRET_DEFAULT;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_COMMAND(kDelete, &MainFrame::OnDelete)
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, &MainFrame::OnDropDown)
END_MESSAGE_MAP()

class EditorApp : public CWinApp {
public:
  // AfxMessageBox uses this name as the box title, which the veto case of the label test expects.
  EditorApp() : CWinApp("虚拟光盘编辑器") {}

protected:
  // kHelp has no handler in the pane, view or frame, so routing ends here at the app.
  afx_msg void OnHelp() { gEvents.push_back("app help"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(EditorApp, CWinApp)
ON_COMMAND(kHelp, &EditorApp::OnHelp)
END_MESSAGE_MAP()

// The progress window of the editor's long operations: a report shows the percent, dispatches
// one waiting message and answers whether to go on.
class ProgressDlg : public CDialog {
public:
  CProgressCtrl bar;
  // 1 while the work should go on; the Cancel button sets it to 0.
  int goOn = 1;

  // Creates template 137 modelessly with no owner; before Show, Report only returns goOn, and the
  // caller must destroy the window itself.
  BOOL Show() {
    if (!Create(137, nullptr)) {
      return FALSE;
    }
    bar.SubclassDlgItem(1012, this);
    bar.SetRange32(0, 100);
    CenterWindow();
    ShowWindow(SW_SHOW);
    // Reset on each Show so a dialog shown again after a cancel starts out going.
    goOn = 1;
    return TRUE;
  }
  // Sets the bar, dispatches at most one waiting message, then returns goOn, so the report that
  // dispatches a Cancel click already answers 0.
  int Report(int percent) {
    if (m_hWnd != nullptr) {
      bar.SetPos(percent);
      MSG msg;
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
      }
    }
    return goOn;
  }

protected:
  afx_msg void OnCancelButton() {
    goOn = 0;
    // The headline (1005) changes at once; the work sees the cancel only at its next report.
    SetDlgItemTextA(m_hWnd, 1005, "正在取消...");
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProgressDlg, CDialog)
ON_BN_CLICKED(1013, &ProgressDlg::OnCancelButton)
END_MESSAGE_MAP()

// The editor's start: the frame from resource 128 at 710 x 500, shown, its first idle done.
struct Editor {
  EditorApp app;
  MainFrame* frame = nullptr;

  // Resources are registered before LoadFrame(128), which loads menu, strip and icon from them;
  // the frame is sized and shown, then one idle pass runs the update handlers so button states and
  // status texts are set.
  Editor() {
    gEvents.clear();
    RegisterEditorResources();
    frame = new MainFrame;
    EXPECT_TRUE(frame->LoadFrame(128));
    app.m_pMainWnd = frame;
    frame->SetWindowPos(nullptr, 20, 20, 710, 500, SWP_NOZORDER);
    frame->ShowWindow(SW_SHOW);
    Idle();
  }
  ~Editor() {
    // CFrameWnd deletes itself after its window is destroyed, so only DestroyWindow is called, and
    // only while the app still names the frame.
    if (app.m_pMainWnd != nullptr) {
      frame->refuseClose = false;
      frame->DestroyWindow();
    }
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // OnIdle(0) is MFC's first idle pass, which updates the bars' command states.
  void Idle() { app.OnIdle(0); }
  Pane& pane() const { return frame->view.pane; }
  [[nodiscard]] CString PaneText(int index) const { return frame->statusBar.GetPaneText(index); }
  // What the status bar control shows in a pane.
  [[nodiscard]] std::string Shown(int index) const {
    char text[512] = {};
    // Reads what the status bar control itself holds, into a zeroed 512-byte buffer.
    frame->statusBar.SendMessage(SB_GETTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
  }
  [[nodiscard]] QToolButton* Button(UINT id) const {
    CRect r;
    // Finds the button's rectangle by command id, then the Qt widget at its centre in the
    // toolbar's client widget; the result is null if that is not a QToolButton.
    frame->toolBar.GetToolBarCtrl().GetRect(static_cast<int>(id), &r);
    QWidget* bar = qnvuser::ClientOf(frame->toolBar.m_hWnd);
    return qobject_cast<QToolButton*>(bar->childAt(r.CenterPoint().x, r.CenterPoint().y));
  }
  [[nodiscard]] CRect ViewRect() const {
    CRect r;
    frame->view.GetWindowRect(&r);
    // Converted into the frame's client coordinates, comparable with GetClientRect.
    frame->ScreenToClient(&r);
    return r;
  }
};

// The pixels (0xAARRGGBB) of an image of a list, read from the .ico file of its icon: its one
// 32-bit image, bottom-up after its 40-byte header.
std::vector<std::uint32_t> ListImage(HIMAGELIST list, int index, int side) {
  HICON icon = ImageList_GetIcon(list, index, ILD_NORMAL);
  std::vector<unsigned char> ico = qnvuser::IconFileBytes(icon);
  DestroyIcon(icon);
  std::vector<std::uint32_t> pixels;
  // An icon file holds a 6-byte header and one 16-byte entry (22 bytes), then the 40-byte bitmap
  // header, so a side x side 32-bit image needs at least 62 + side * side * 4 bytes; shorter gives
  // an empty vector.
  if (ico.size() < 62U + static_cast<std::size_t>(side) * side * 4) {
    return pixels;
  }
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Rows are stored bottom-up, so row y is stored row side - 1 - y: for side 24, y 0, x 0 the
      // pixel starts at 62 + 23 * 24 * 4 = 2270. Its bytes are blue, green, red, alpha, which the
      // shifts assemble as 0xAARRGGBB.
      std::size_t at = 22 + 40 + (static_cast<std::size_t>(side - 1 - y) * side + x) * 4;
      pixels.push_back(static_cast<std::uint32_t>(ico[at]) | static_cast<std::uint32_t>(ico[at + 1]) << 8 |
                       static_cast<std::uint32_t>(ico[at + 2]) << 16 |
                       static_cast<std::uint32_t>(ico[at + 3]) << 24);
    }
  }
  return pixels;
}

size_t IndexOf(const std::string& event) {
  auto it = std::find(gEvents.begin(), gEvents.end(), event);
  // npos compares greater than every index, so a missing event counts as coming last in ordering
  // checks.
  return it == gEvents.end() ? std::string::npos : static_cast<size_t>(it - gEvents.begin());
}

TEST(MfcAcceptance, TheEditorsFrameIsLaidOutFromItsResources) {
  Editor editor;
  MainFrame& frame = *editor.frame;
  CRect window;
  frame.GetWindowRect(&window);
  EXPECT_EQ(window.Width(), 710);
  EXPECT_EQ(window.Height(), 500);
  EXPECT_EQ(GetMenuItemCount(GetMenu(frame.m_hWnd)), 4);
  // Twelve entries of toolbar 128, ten of them buttons.
  EXPECT_EQ(frame.toolBar.GetCount(), 12);
  int buttons = 0;
  for (int i = 0; i < frame.toolBar.GetCount(); ++i) {
    buttons += frame.toolBar.GetItemID(i) != ID_SEPARATOR ? 1 : 0;
  }
  EXPECT_EQ(buttons, kStripButtons);
  EXPECT_EQ(std::string(frame.toolBar.GetButtonText(frame.toolBar.CommandToIndex(kViewCycle))), "查看");
  EXPECT_NE(frame.toolBar.GetButtonStyle(frame.toolBar.CommandToIndex(kViewCycle)) & TBSTYLE_DROPDOWN, 0U);
  EXPECT_EQ(frame.statusBar.GetCount(), 5);
  // Icon 128 is the frame's, one shared handle; the window shows it.
  HICON icon = frame.GetIcon(TRUE);
  ASSERT_NE(icon, nullptr);
  // LoadIconA with a null module and id 128 returns the very handle the frame holds, and so does
  // CWinApp::LoadIcon.
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(128)), icon);
  EXPECT_EQ(editor.app.LoadIcon(128), icon);
  EXPECT_EQ(frame.GetIcon(FALSE), icon);
  EXPECT_FALSE(qnvuser::WidgetOf(frame.m_hWnd)->windowIcon().isNull());
  // An unregistered id returns null with ERROR_RESOURCE_NAME_NOT_FOUND as the last error.
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(129)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  // Bars at their sides, the view between them; the prompt pane stretches over what the
  // others leave, and the lock keys' panes stay empty.
  CRect client;
  CRect bar;
  CRect status;
  frame.GetClientRect(&client);
  frame.toolBar.GetWindowRect(&bar);
  frame.ScreenToClient(&bar);
  frame.statusBar.GetWindowRect(&status);
  frame.ScreenToClient(&status);
  CRect view = editor.ViewRect();
  EXPECT_EQ(bar.top, 0);
  EXPECT_EQ(bar.Width(), client.Width());
  // At least the 24-pixel button height plus 7 pixels of borders.
  EXPECT_GE(bar.Height(), 24 + 7);
  EXPECT_EQ(view.top, bar.bottom);
  EXPECT_EQ(view.bottom, status.top);
  EXPECT_EQ(status.bottom, client.bottom);
  EXPECT_EQ(view.Width(), client.Width());
  CRect pane0;
  CRect pane1;
  frame.statusBar.GetItemRect(0, &pane0);
  frame.statusBar.GetItemRect(1, &pane1);
  EXPECT_GE(pane1.Width(), 180);
  for (int i = 2; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(editor.Shown(i), "");
  }
  EXPECT_EQ(editor.Shown(0), "就绪");
  EXPECT_EQ(editor.Shown(1), "共有 0 文件,占用磁盘 0 MB");
  frame.SetWindowPos(nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER);
  CRect wider;
  frame.statusBar.GetItemRect(0, &wider);
  // The other panes keep their widths, so all 900 - 710 = 190 extra pixels go to pane 0.
  EXPECT_EQ(wider.Width() - pane0.Width(), 190);

  // The strip: clear where it is grey, its colours elsewhere.
  HIMAGELIST images = frame.toolBar.m_images;
  ASSERT_EQ(ImageList_GetImageCount(images), kStripButtons);
  // Image 2 is the third cell: its square is 0xFF000000 | 0x201000 * 3, and pixel (1,1), outside
  // the square, is the masked grey with alpha 0.
  std::vector<std::uint32_t> third = ListImage(images, 2, 24);
  ASSERT_EQ(third.size(), 24U * 24);
  auto pixel = [&](int x, int y) { return third[static_cast<std::size_t>(y) * 24 + x]; };
  EXPECT_EQ(pixel(1, 1) >> 24, 0U);
  EXPECT_EQ(pixel(12, 12), 0xFF000000u | 0x201000u * 3);
  Screenshot("acceptance-frame");
}

// A strip with alpha keeps it; one without is clear where it is RGB(192,192,192).
TEST(MfcAcceptance, ToolbarStripsKeepTheirAlphaOrLoseTheirGrey) {
  // Each case writes a 32 x 16 strip of two 16-pixel images; only case 1 has a partial alpha, 0x80
  // in its bottom row, so only there does the grey keep alpha 255.
  struct Case {
    int bits;
    std::uint32_t grey;   // the strip's grey as written
    std::uint32_t bottom; // its bottom row
    unsigned alpha;       // the grey's alpha in the list
  } const kCases[] = {
      {24, 0xFFC0C0C0u, 0xFFC0C0C0u, 0},
      {32, 0xFFC0C0C0u, 0x80C0C0C0u, 255}, // a picture with alpha of its own
      {32, 0x00C0C0C0u, 0x00C0C0C0u, 0},   // alpha bytes all 0: none
      {32, 0xFFC0C0C0u, 0xFFC0C0C0u, 0},   // all opaque: none either
  };
  qnvwin32::ResourceTable table;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    std::string file = "strip" + std::to_string(i) + ".bmp";
    const Case& c = kCases[i];
    ASSERT_TRUE(mfctest::WriteBmp(Root().DriveC(file), 32, 16, c.bits, [&](int x, int y) {
      // A 0xFF0000FF square from 4 to 11 in both directions; row 15 takes the bottom colour, every
      // other pixel the grey.
      return x >= 4 && x < 12 && y >= 4 && y < 12 ? 0xFF0000FFu : y == 15 ? c.bottom : c.grey;
    }));
    auto id = static_cast<UINT>(200 + i);
    // Ids 100 and 101 around a separator: three items, two buttons, two images.
    table.toolBars.push_back({id, 16, 16, {100, 0, 101}});
    table.pictures.push_back({id, IMAGE_BITMAP, "C:\\" + file});
  }
  qnvwin32::RegisterResources(nullptr, table);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, "strip"));
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(frame));
    ASSERT_TRUE(bar.LoadToolBar(static_cast<UINT>(200 + i)));
    EXPECT_EQ(bar.GetCount(), 3);
    EXPECT_EQ(bar.GetItemID(2), 101U);
    ASSERT_EQ(ImageList_GetImageCount(bar.m_images), 2);
    std::vector<std::uint32_t> first = ListImage(bar.m_images, 0, 16);
    ASSERT_EQ(first.size(), 16U * 16);
    auto pixel = [&](int x, int y) { return first[static_cast<std::size_t>(y) * 16 + x]; };
    EXPECT_EQ(pixel(1, 1) >> 24, kCases[i].alpha);
    EXPECT_EQ(pixel(6, 6), 0xFF0000FFu);
    frame->DestroyWindow();
  }
  // LoadToolBar fails on a bar that has no window.
  EXPECT_FALSE(CToolBar().LoadToolBar(200)); // no window yet
}

// Row 1: a report dispatches one message; Cancel clicked while it works ends the next report.
TEST(MfcAcceptance, CancelStopsTheWorkAtItsNextReport) {
  Editor editor;
  UiScript script; // no box expected: one would fail the test
  ProgressDlg progress;
  ASSERT_TRUE(progress.Show());
  HWND cancel = GetDlgItem(progress.m_hWnd, 1013);
  ASSERT_NE(cancel, nullptr);
  Screenshot("dialog137");
  int stoppedAt = -1;
  // The 10000 bound only ends the loop if cancelling never takes effect; report % 101 keeps each
  // percent within 0..100.
  for (int report = 1; report <= 10000; ++report) {
    if (progress.Report(report % 101) == 0) {
      stoppedAt = report;
      break;
    }
    if (report == 100) {
      // Posted after the 100th report returned 1, the click is the message the 101st report
      // dispatches; it runs OnCancelButton, so that report returns 0 and stoppedAt is 101.
      PostMessageA(cancel, BM_CLICK, 0, 0);
    }
  }
  EXPECT_EQ(stoppedAt, 101);
  char headline[64] = {};
  GetDlgItemTextA(progress.m_hWnd, 1005, headline, sizeof headline);
  EXPECT_STREQ(headline, "正在取消...");
  progress.DestroyWindow();
}

// Row 2: a label edit of the tree committed by Enter, vetoed with a box, or cancelled; Enter in
// the edit is the edit's, Enter on the list the pane's.
TEST(MfcAcceptance, TreeLabelEditsCommitVetoAndCancel) {
  Editor editor;
  Pane& pane = editor.pane();
  // The root's only child, the folder inserted by OnInitDialog.
  HTREEITEM folder = pane.tree.GetChildItem(pane.tree.GetRootItem());
  ASSERT_NE(folder, nullptr);
  struct Case {
    bool veto;
    UINT key;
    const char* typed;
    const char* event;
    const char* after;
  } const kCases[] = {
      {true, VK_RETURN, "readme", "rename readme", "新建文件夹"},
      {false, VK_RETURN, "照片", "rename 照片", "照片"},
      {false, VK_ESCAPE, "丢弃", "rename cancelled", "照片"},
  };
  // The cases run in order on one item: the veto keeps the original label, the commit renames it,
  // and Escape then keeps the committed name, so reordering changes what after must be.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    gEvents.clear();
    pane.vetoRename = c.veto;
    UiScript script;
    if (c.veto) {
      // The box text is OnTreeEndEdit's Format string with the typed name; IDOK closes it.
      script.ExpectBox(std::string("无法重命名 ") + c.typed +
                           ": 指定的文件与现有文件重名。请指定另一文件名。",
                       "虚拟光盘编辑器", IDOK);
    }
    CEdit* edit = pane.tree.EditLabel(folder);
    ASSERT_NE(edit, nullptr);
    // Clears the proposed label so the final text is exactly what is typed.
    edit->SetWindowText("");
    Type(edit->m_hWnd, c.typed);
    Key(edit->m_hWnd, c.key);
    // Waits until the end-of-edit notification has recorded its one event.
    ASSERT_TRUE(PumpUntil([&] { return !gEvents.empty(); }));
    EXPECT_EQ(gEvents, std::vector<std::string>{c.event});
    EXPECT_EQ(std::string(pane.tree.GetItemText(folder)), c.after);
  }
  gEvents.clear();
  pane.list.SetFocus();
  // Enter on the list is no edit, so the dialog takes it as its default action and calls OnOK,
  // which only records.
  Key(pane.list.m_hWnd, VK_RETURN);
  EXPECT_EQ(gEvents, std::vector<std::string>{"pane ok"});
  EXPECT_TRUE(pane.IsWindowVisible());
}

// Row 3: the body of 32783 steps through the views; its arrow asks the frame, which opens
// menu 134 below the button.
TEST(MfcAcceptance, TheViewButtonCyclesAndItsArrowOpensMenu134) {
  Editor editor;
  Pane& pane = editor.pane();
  CRect button;
  editor.frame->toolBar.GetToolBarCtrl().GetRect(kViewCycle, &button);
  ASSERT_FALSE(button.IsRectEmpty());
  const char* const kShots[] = {"view-small", "view-list", "view-details", "view-large"};
  // Each click on the body sends kViewCycle; from kLarge the i-th click gives kViews[i % 4], so
  // the fourth returns to kLarge, matching kShots.
  for (std::size_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    // Six pixels in from the left is on the body, away from the arrow.
    Click(editor.frame->toolBar.m_hWnd, {button.left + 6, button.top + button.Height() / 2});
    ASSERT_TRUE(PumpUntil([&] { return pane.view == kViews[i % 4]; }));
    EXPECT_EQ(pane.list.GetStyle() & LVS_TYPEMASK, kStyles[i % 4]);
    EXPECT_EQ(pane.list.GetItemCount(), 3);
    Screenshot(std::string("acceptance-") + kShots[i - 1]);
  }
  gEvents.clear();
  {
    UiScript script;
    // "#32768" is the popup menu window class; the handler runs when the tracked menu opens.
    script.ExpectWindow("#32768", [&](HWND loop) {
      // The menu opens at the button's bottom-left corner; the user takes 列表.
      QWidget* holder = qnvuser::WidgetOf(loop);
      auto* menu = holder != nullptr ? holder->findChild<QMenu*>() : nullptr;
      ASSERT_NE(menu, nullptr);
      ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
      Screenshot("menu134");
      EXPECT_EQ(menu->geometry().topLeft(), QPoint(editor.frame->dropDownAt.x, editor.frame->dropDownAt.y));
      for (QAction* action : menu->actions()) {
        if (action->text().startsWith("列表")) {
          QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
          return;
        }
      }
      ADD_FAILURE() << "no 列表 in menu 134";
    });
    // Three pixels in from the right is on the arrow, which sends TBN_DROPDOWN to the frame.
    Click(editor.frame->toolBar.m_hWnd, {button.right - 3, button.top + button.Height() / 2});
    ASSERT_TRUE(PumpUntil([&] { return pane.view == kList; })) << ::testing::PrintToString(gEvents);
  }
  // gEvents was cleared before the arrow click, so the drop-down must be the first event.
  EXPECT_EQ(IndexOf("drop down 32783"), 0U);
  CPoint expected(button.left, button.bottom);
  // The button's bottom-left corner in toolbar coordinates, converted like OnDropDown's.
  editor.frame->toolBar.ClientToScreen(&expected);
  EXPECT_EQ(editor.frame->dropDownAt, expected);
  {
    UiScript script;
    ExpectMenu(script, "详细资料(D)");
    Click(editor.frame->toolBar.m_hWnd, {button.right - 3, button.top + button.Height() / 2});
    ASSERT_TRUE(PumpUntil([&] { return pane.view == kDetails; }));
  }
  EXPECT_EQ(pane.list.GetStyle() & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
}

// Rows 4-6: the view menu's states; the pane before the frame; a highlight's prompt and a
// hover's prompt and tip, the idle text after; the view commands hide the bars.
TEST(MfcAcceptance, PromptsTipsViewCommandsAndRouting) {
  Editor editor;
  MainFrame& frame = *editor.frame;
  HMENU viewMenu = GetSubMenu(GetMenu(frame.m_hWnd), 2);
  // WM_INITMENUPOPUP lets the frame run the update handlers of the popup's items: the pane checks
  // the current view, the frame checks visible bars.
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(viewMenu), 2);
  EXPECT_EQ(GetMenuState(viewMenu, kLarge, MF_BYCOMMAND) & MF_CHECKED, UINT{MF_CHECKED});
  EXPECT_EQ(GetMenuState(viewMenu, kList, MF_BYCOMMAND) & MF_CHECKED, 0U);
  EXPECT_EQ(GetMenuState(viewMenu, ID_VIEW_TOOLBAR, MF_BYCOMMAND) & MF_CHECKED, UINT{MF_CHECKED});
  HMENU editMenu = GetSubMenu(GetMenu(frame.m_hWnd), 1);
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(editMenu), 1);
  // kNoHandler, mapped nowhere, is greyed; kDelete, handled by the pane, stays enabled.
  EXPECT_EQ(GetMenuState(editMenu, kNoHandler, MF_BYCOMMAND) & MF_GRAYED, UINT{MF_GRAYED});
  EXPECT_EQ(GetMenuState(editMenu, kDelete, MF_BYCOMMAND) & MF_GRAYED, 0U);
  // At idle a button without a handler is disabled, one with a handler enabled.
  EXPECT_FALSE(frame.toolBar.SendMessage(TB_ISBUTTONENABLED, kAddFiles));
  EXPECT_TRUE(frame.toolBar.SendMessage(TB_ISBUTTONENABLED, kViewCycle));

  gEvents.clear();
  // kDelete is mapped by both pane and frame and the pane answers first; kHelp falls through pane,
  // view and frame to the app.
  frame.SendMessage(WM_COMMAND, kDelete);
  frame.SendMessage(WM_COMMAND, kHelp);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"pane delete", "app help"}));

  struct Case {
    UINT id;
    const char* prompt;
  } const kPrompts[] = {{kAddFiles, "选择文件加入到列表中"}, {kLarge, "以大图标方式显示项目"}, {kSmall, ""}};
  for (const Case& c : kPrompts) {
    SCOPED_TRACE(c.id);
    // 0x0080 is MF_HILITE: a highlighted item shows its string's part before the newline in pane
    // 0; kSmall has no string, so the pane is empty.
    frame.SendMessage(WM_MENUSELECT, MAKELONG(c.id, 0x0080), reinterpret_cast<LPARAM>(editMenu));
    EXPECT_EQ(editor.Shown(0), c.prompt);
  }
  // Flags 0xFFFF with no menu mean the menu closed, which restores the idle text.
  frame.SendMessage(WM_MENUSELECT, MAKELONG(0, 0xFFFF), 0);
  EXPECT_EQ(editor.Shown(0), "就绪");

  struct Tip {
    UINT id;
    const char* prompt;
    const char* tip;
  } const kTips[] = {{kAddFolder, "选择目录加入到列表中", "增加一个目录"}, {kViewCycle, "以各种方式查看项目", "查看"}, {ID_FILE_OPEN, "", "打开"}};
  // Hovering shows a button's prompt and the help event brings its tip; ID_FILE_OPEN has no
  // string, so its expected prompt is empty and its tip equals its label in kTexts.
  for (const Tip& t : kTips) {
    SCOPED_TRACE(t.id);
    QToolButton* button = editor.Button(t.id);
    ASSERT_NE(button, nullptr);
    QPoint centre = button->rect().center();
    QEnterEvent enter(centre, button->mapTo(button->window(), centre), button->mapToGlobal(centre));
    QCoreApplication::sendEvent(button, &enter);
    ASSERT_TRUE(PumpUntil([&] { return editor.Shown(0) == t.prompt; })) << editor.Shown(0);
    QHelpEvent help(QEvent::ToolTip, button->rect().center(), button->mapToGlobal(button->rect().center()));
    QCoreApplication::sendEvent(button, &help);
    EXPECT_EQ(button->toolTip().toStdString(), t.tip);
  }
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(editor.Button(ID_FILE_OPEN), &leave);
  ASSERT_TRUE(PumpUntil([&] { return editor.Shown(0) == "就绪"; })) << editor.Shown(0);

  CRect before = editor.ViewRect();
  // Each command toggles its bar; with both hidden the view fills the client area, and toggling
  // again restores its rectangle exactly.
  frame.SendMessage(WM_COMMAND, ID_VIEW_TOOLBAR);
  frame.SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR);
  EXPECT_FALSE(frame.toolBar.IsWindowVisible());
  EXPECT_FALSE(frame.statusBar.IsWindowVisible());
  CRect client;
  frame.GetClientRect(&client);
  EXPECT_EQ(editor.ViewRect(), client);
  EXPECT_GT(client.Height(), before.Height());
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(viewMenu), 2);
  EXPECT_EQ(GetMenuState(viewMenu, ID_VIEW_TOOLBAR, MF_BYCOMMAND) & MF_CHECKED, 0U);
  EXPECT_EQ(GetMenuState(viewMenu, ID_VIEW_STATUS_BAR, MF_BYCOMMAND) & MF_CHECKED, 0U);
  Screenshot("acceptance-bars-hidden");
  frame.SendMessage(WM_COMMAND, ID_VIEW_TOOLBAR);
  frame.SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR);
  EXPECT_EQ(editor.ViewRect(), before);
  Screenshot("acceptance-bars-shown");
}

// Row 7: dropped files reach the list's own map; a right click on a row is NM_RCLICK, and the
// chosen command arrives after TrackPopupMenu has returned.
TEST(MfcAcceptance, DropsAndTheListsContextMenu) {
  Editor editor;
  Pane& pane = editor.pane();
  std::vector<std::string> files = {Root().DriveC("a.txt"), Root().DriveC("b.txt")};
  for (const std::string& f : files) {
    // WriteBmp only serves to create two real files to drop.
    ASSERT_TRUE(mfctest::WriteBmp(f, 1, 1, 24, [](int, int) { return 0u; }));
  }
  gEvents.clear();
  ASSERT_TRUE(qnvuser::testing::DropFiles(pane.list.m_hWnd, files, {20, 20}));
  ASSERT_TRUE(PumpUntil([&] { return !gEvents.empty(); }));
  EXPECT_EQ(gEvents, std::vector<std::string>{"list drop 2"});

  gEvents.clear();
  CRect row;
  // Row 1's label rectangle; a right click at its centre sends NM_RCLICK to the pane.
  ASSERT_TRUE(pane.list.GetItemRect(1, &row, LVIR_LABEL));
  {
    UiScript script;
    ExpectMenu(script, "列表(L)");
    Click(pane.list.m_hWnd, row.CenterPoint(), Qt::RightButton);
    ASSERT_TRUE(PumpUntil([&] { return pane.view == kList; }));
  }
  // The right click comes first, TrackPopupMenu returns, and only then does kList (59410) reach
  // SetView.
  EXPECT_LT(IndexOf("list right click"), IndexOf("menu returned"));
  EXPECT_LT(IndexOf("menu returned"), IndexOf("view 59410"));
}

// Row 8: the file dialog's names in the program's buffer, and names that do not fit it.
TEST(MfcAcceptance, FileDialogTakesNamesWithinItsBuffer) {
  Editor editor;
  // The dialog's name field takes at most 32,767 characters, so the names that overflow the
  // program's buffer are as many as that field holds.
  struct Case {
    int files;
    std::size_t nameLength;
    std::size_t buffer;
    INT_PTR result;
    DWORD error;
  } const kCases[] = {{3, 5, 65535, IDOK, 0},
                      {600, 40, 65535, IDOK, 0},
                      {600, 40, 16384, IDCANCEL, FNERR_BUFFERTOOSMALL}};
  // Three 5-character names fit easily; 600 names of 40 characters take about 600 * 41 = 24,600
  // characters with terminators, within 65,535 but not 16,384, so the last case cancels with
  // FNERR_BUFFERTOOSMALL.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.files) + " in " + std::to_string(c.buffer));
    std::vector<std::string> paths;
    for (int i = 0; i < c.files; ++i) {
      std::string name = std::to_string(i);
      // Pads the index with 'n' to nameLength: index 7 at length 5 gives "nnnn7", so names are
      // distinct and equally long.
      name = std::string(c.nameLength - name.size(), 'n') + name;
      ASSERT_TRUE(mfctest::WriteBmp(Root().DriveC(name), 1, 1, 24, [](int, int) { return 0u; }));
      paths.push_back("C:\\" + name);
    }
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT, nullptr, editor.frame);
    // The dialog writes into this caller-owned buffer, which must outlive DoModal and the
    // GetNextPathName loop; nMaxFile is its size in characters.
    std::vector<char> buffer(c.buffer, '\0');
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    UiScript script;
    qnvuser::testing::ExpectFile(script, paths);
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    if (c.result != IDOK) {
      continue;
    }
    std::vector<std::string> chosen;
    // GetNextPathName advances the position and nulls it after the last name; the full paths must
    // come back in order.
    for (POSITION at = dialog.GetStartPosition(); at != nullptr;) {
      chosen.push_back(std::string(dialog.GetNextPathName(at)));
    }
    EXPECT_EQ(chosen, paths);
  }
  // One file is its whole path; a filter's "|" become the pieces the dialog reads.
  CFileDialog single(TRUE, "*.iso", "C:\\disc.iso", OFN_HIDEREADONLY, "支持格式(*.iso;*.bin)|*.iso;*.bin||");
  // Each "|" of the filter became a terminator, so lpstrFilter holds the description, the pattern
  // and then an empty string.
  EXPECT_EQ(std::string(single.m_ofn.lpstrFilter), "支持格式(*.iso;*.bin)");
  EXPECT_EQ(std::string(single.m_ofn.lpstrFilter + std::strlen("支持格式(*.iso;*.bin)") + 1), "*.iso;*.bin");
  EXPECT_EQ(single.m_ofn.lpstrFilter[std::strlen("支持格式(*.iso;*.bin)") + std::strlen("*.iso;*.bin") + 2], '\0');
  // A single name without OFN_ALLOWMULTISELECT yields one position, then null.
  POSITION at = single.GetStartPosition();
  EXPECT_EQ(std::string(single.GetNextPathName(at)), "C:\\disc.iso");
  EXPECT_EQ(at, nullptr);
  EXPECT_EQ(std::string(single.GetPathName()), "C:\\disc.iso");
  EXPECT_EQ(std::string(single.GetFileExt()), "iso");
}

// A resizable dialog that keeps a minimum through WM_GETMINMAXINFO.
class ClashDlg : public CDialog {
public:
  ClashDlg() : CDialog(138) {}
  // Counts WM_GETMINMAXINFO queries; at least one must have come by the time the dialog is shown.
  int asked = 0;

protected:
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info) {
    ++asked;
    // Only the minimum track size is set, to 120 x 120; the other limits keep their defaults.
    info->ptMinTrackSize = POINT{120, 120};
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ClashDlg, CDialog)
ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

// Row 9: a close the frame refuses leaves it; a user's resize below the minimum stops there.
TEST(MfcAcceptance, ARefusedCloseStaysAndAMinimumHolds) {
  Editor editor;
  editor.frame->refuseClose = true;
  HWND window = editor.frame->m_hWnd;
  // A user close reaches OnClose, which records it but, with refuseClose set, leaves the window.
  CloseByUser(window);
  ASSERT_TRUE(PumpUntil([] { return IndexOf("frame close") != std::string::npos; }));
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindowVisible(window));

  ClashDlg clash;
  ASSERT_TRUE(clash.Create(138, editor.frame));
  clash.ShowWindow(SW_SHOW);
  EXPECT_GE(clash.asked, 1);
  QWidget* widget = qnvuser::WidgetOf(clash.m_hWnd);
  // 40 x 30 is below the minimum, so the size ends at 120 x 120 rather than the requested one.
  widget->resize(40, 30); // the user drags the border
  ASSERT_TRUE(PumpUntil([&] {
    CRect r;
    clash.GetWindowRect(&r);
    return r.Width() >= 120 && r.Height() >= 120;
  }));
  CRect r;
  clash.GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 120);
  EXPECT_EQ(r.Height(), 120);
  // IDOK is the default id, from the BS_DEFPUSHBUTTON in template 138.
  EXPECT_EQ(clash.SendMessage(DM_GETDEFID), MAKELONG(IDOK, DC_HASDEFID));
  clash.DestroyWindow();
}

} // namespace
