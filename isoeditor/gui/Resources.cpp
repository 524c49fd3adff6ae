/*
 * Builds the editor's whole resource table in code and hands it to qnvwin32::RegisterResources:
 * prompt strings, four menus, seven dialog templates, one toolbar and the picture files. Small
 * helpers make menu entries and join them into groups, and TargetDialog builds the two target
 * dialogs from one layout. The picture folder is made to end in a separator, kept for
 * EditorPictureFolder and put in front of each picture file name.
 */
#include "isoeditor/gui/Resources.h"

#include <afxres.h>
#include <commctrl.h>

#include "qnvwin32/Resources.h"

#ifndef TVS_NOTOOLTIPS
// Defined here for headers that lack it; this style keeps the folder tree from showing tooltips.
#define TVS_NOTOOLTIPS 0x0080
#endif

namespace editor {

namespace {

using qnvwin32::DialogItemResource;
using qnvwin32::MenuItemResource;

// A command entry: its text and command id, with no flags and no sub-items.
MenuItemResource Item(const char* text, UINT id) { return {text, id, 0, {}}; }
// A submenu entry, which carries no command id of its own.
MenuItemResource Popup(const char* text, std::vector<MenuItemResource> items) {
  return {text, 0, MF_POPUP, std::move(items)};
}
const MenuItemResource kSeparator{"", 0, MF_SEPARATOR, {}};

// One list serves the main View menu, the view popup and the blank-area popup, so all three offer
// the same four view commands.
std::vector<MenuItemResource> Views() {
  return {Item("大图标(&G)", ID_VIEW_LARGE), Item("小图标(&M)", ID_VIEW_SMALL),
          Item("列表(&L)", ID_VIEW_LIST), Item("详细资料(&D)", ID_VIEW_DETAILS)};
}

std::vector<MenuItemResource> Adding() {
  return {Item("增加文件(&A)...", ID_ADD_FILES), Item("增加目录(&F)...", ID_ADD_FOLDER),
          Item("增加子目录(&S)...", ID_ADD_CONTENTS)};
}

// Puts a separator between groups, but none before the first or after the last. Joining groups of
// 3 and 1 gives 3 items, a separator and 1 item, five in all.
std::vector<MenuItemResource> Join(std::vector<std::vector<MenuItemResource>> parts) {
  std::vector<MenuItemResource> all;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) {
      all.push_back(kSeparator);
    }
    all.insert(all.end(), parts[i].begin(), parts[i].end());
  }
  return all;
}

// Both button styles can be tabbed to; the default style marks the button that Enter presses.
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefault = WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kText = WS_VISIBLE;
// A captioned popup with a system menu. The progress dialog leaves out WS_SYSMENU and so gets no
// close box.
constexpr DWORD kPopupDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// The target dialogs 139 and 140 differ in their group's text and their OK button.
qnvwin32::DialogResource TargetDialog(UINT id, const char* group, const char* ok) {
  // One layout for both: a group box around the path edit and the browse button, with OK and
  // Cancel below it.
  return {id, kPopupDialog, 0, 0, 0, 220, 70, "虚拟光盘编辑器", {
      {"BUTTON", group, -1, WS_VISIBLE | BS_GROUPBOX, 7, 5, 206, 36},
      {"EDIT", "", IDC_TARGET, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 15, 18, 170, 14},
      {"BUTTON", "...", IDC_BROWSE, kButton, 189, 18, 18, 14},
      {"BUTTON", ok, IDOK, kDefault, 100, 48, 50, 14},
      {"BUTTON", "取  消", IDCANCEL, kButton, 160, 48, 50, 14},
  }};
}

std::string gPictureFolder;

} // namespace

const std::string& EditorPictureFolder() { return gPictureFolder; }

void RegisterEditorResources(const std::string& pictureFolder) {
  std::string folder = pictureFolder;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
    folder += folder.find('\\') != std::string::npos ? "\\" : "/";
  }
  // Stored before registering, so EditorPictureFolder returns the form with the separator.
  gPictureFolder = folder;
  qnvwin32::ResourceTable table;
  // In MFC prompt strings, the part before the newline goes to the status bar and the part after
  // it becomes the tooltip.
  table.strings = {
      {IDR_MAINFRAME, "虚拟光盘编辑器\n\nISO"},
      {AFX_IDS_IDLEMESSAGE, "就绪"},
      {ID_INDICATOR_CAPS, "CAP"},
      {ID_INDICATOR_NUM, "NUM"},
      {ID_INDICATOR_SCRL, "SCRL"},
      {ID_ADD_FILES, "选择文件加入到列表中\n增加文件"},
      {ID_ADD_FOLDER, "选择目录加入到列表中\n增加目录"},
      {ID_VIEW_LARGE, "以大图标方式显示项目"},
      {ID_VIEW_DETAILS, "显示每项的详细信息"},
      {ID_ADD_CONTENTS, "将所选目录下内容加入到列表中\n增加子目录"},
      {ID_VIEW_CYCLE, "以各种方式查看项目\n查看"},
      {ID_UP, "回到上一级目录\n向上"},
      {ID_DELETE, "从列表中删除选择内容\n删除"},
      {ID_EXPAND, "将ISO中内容保存到硬盘上\n展开"},
      {ID_FILE_NEW, "新建一个的空的ISO文件\n新建"},
      {ID_FILE_OPEN, "打开一个ISO文件\n打开"},
      {ID_FILE_SAVE, "用当前选择的文件生成ISO文件\n保存"},
      {ID_FILE_SAVE_AS, "以新文件名保存ISO文件\n另存为"},
      {ID_APP_ABOUT, "显示程序信息，版本号和版权\n关于"},
      {ID_APP_EXIT, "退出应用程序"},
      {ID_VIEW_TOOLBAR, "显示或隐藏工具栏\n显隐工具栏"},
      {ID_VIEW_STATUS_BAR, "显示或隐藏状态栏\n显隐状态栏"},
      {ID_VIEW_SMALL, "以小图标方式显示项目"},
      {ID_VIEW_LIST, "以列表方式显示项目"},
  };
  // The main menu has four popups, the list menu three and the tree menu one; separators come only
  // from kSeparator and Join.
  table.menus = {
      {IDR_MAINFRAME,
       {Popup("文件(&F)", {Item("新建(&N)", ID_FILE_NEW), Item("打开(&O)...", ID_FILE_OPEN),
                           Item("保存(&S)", ID_FILE_SAVE), Item("另存为(&A)...", ID_FILE_SAVE_AS),
                           kSeparator, Item("展开(&E)...", ID_EXPAND), kSeparator,
                           Item("退出(&X)", ID_APP_EXIT)}),
        Popup("编辑(&E)", Join({Adding(), {Item("删除(&D)", ID_DELETE)}})),
        Popup("查看(&V)", Join({{Item("工具栏(&T)", ID_VIEW_TOOLBAR),
                                 Item("状态栏(&S)", ID_VIEW_STATUS_BAR)},
                                Views()})),
        Popup("帮助(&H)", {Item("帮助主题(&H)", ID_HELP_TOPICS), kSeparator,
                           Item("关于(&A)...", ID_APP_ABOUT)})}},
      {IDR_VIEWMENU, {Popup("查看", Views())}},
      {IDR_LISTMENU,
       {Popup("文件", {Item("打开(&O)", ID_ITEM_OPEN), Item("重命名(&M)", ID_ITEM_RENAME),
                       Item("删除(&D)", ID_ITEM_DELETE)}),
        Popup("映像文件", {Item("打开(&O)", ID_ITEM_OPEN), Item("重命名(&M)", ID_ITEM_RENAME),
                           Item("删除(&D)", ID_ITEM_DELETE), kSeparator,
                           Item("另存为(&S)...", ID_ITEM_SAVE)}),
        Popup("空白", Join({Views(), Adding(), {Item("新建文件夹(&N)", ID_NEW_FOLDER)}}))}},
      {IDR_TREEMENU,
       {Popup("文件夹", Join({{Item("重命名(&M)", ID_FOLDER_RENAME),
                               Item("删除(&D)", ID_FOLDER_DELETE)},
                              Adding()}))}},
  };
  // IDC_FILELIST is used in both the pane and the clash list, since a control id needs to be
  // unique only within one dialog. The pane's list takes WS_EX_ACCEPTFILES so files can be dropped
  // on it. Both lists use LVS_SHAREIMAGELISTS, so destroying a list leaves the image lists it was
  // given.
  table.dialogs = {
      {IDD_ABOUTBOX, kPopupDialog, 0, 0, 0, 319, 217, "关于 虚拟光盘编辑器", {
          {"STATIC", "", IDC_PICTURE, WS_VISIBLE | SS_BITMAP, 0, 0, 319, 217},
      }},
      {IDD_PANE, WS_CHILD, 0, 0, 0, 300, 200, "", {
          {"SysTreeView32", "", IDC_FOLDERTREE,
           WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
               TVS_EDITLABELS | TVS_NOTOOLTIPS | TVS_SHOWSELALWAYS,
           0, 0, 88, 200},
          {"SysListView32", "", IDC_FILELIST,
           WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_ICON | LVS_EDITLABELS | LVS_SHOWSELALWAYS |
               LVS_SHAREIMAGELISTS,
           90, 0, 210, 200, WS_EX_ACCEPTFILES},
      }},
      {IDD_PROGRESS, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 220, 80, "虚拟光盘编辑器", {
          {"STATIC", "正在增加文件...", IDC_HEADLINE, kText, 10, 8, 200, 10},
          {"STATIC", "", IDC_DETAIL, kText, 10, 22, 200, 10},
          {"msctls_progress32", "", IDC_BAR, WS_VISIBLE | WS_BORDER, 10, 36, 200, 10},
          {"BUTTON", "取  消", IDC_CANCELWORK, kButton, 85, 56, 50, 14},
      }},
      {IDD_CLASHLIST, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, 0, 267, 200,
       "虚拟光盘编辑器", {
          {"BUTTON", "下列文件及文件夹和现有文件重名，无法加入，请改名后重试", IDC_CLASHGROUP,
           WS_VISIBLE | BS_GROUPBOX, 7, 7, 253, 160},
          {"SysListView32", "", IDC_FILELIST,
           WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHAREIMAGELISTS, 13, 20, 240, 140},
          {"BUTTON", "关    闭", IDOK, kDefault, 203, 179, 50, 14},
      }},
      TargetDialog(IDD_MAKEISO, "请选择目标文件", "制  作"),
      TargetDialog(IDD_EXPAND, "请选择目标文件夹", "展  开"),
      {IDD_REPLACE, kPopupDialog, 0, 0, 0, 250, 130, "Dialog", {
          {"STATIC", "展开过程遇到重名文件，是否替换原文件？", -1, kText, 10, 8, 230, 10},
          {"STATIC", "磁盘上文件:", -1, kText, 10, 26, 50, 10},
          {"STATIC", "", IDC_DISKPATH, kText, 62, 26, 180, 10},
          {"STATIC", "", IDC_DISKSIZE, kText, 62, 38, 180, 10},
          {"STATIC", "ISO 中文件:", -1, kText, 10, 56, 50, 10},
          {"STATIC", "", IDC_IMAGENAME, kText, 62, 56, 180, 10},
          {"STATIC", "", IDC_IMAGESIZE, kText, 62, 68, 180, 10},
          {"BUTTON", "替  换", IDC_REPLACE, kDefault, 10, 106, 50, 14},
          {"BUTTON", "全部替换", IDC_REPLACEALL, kButton, 68, 106, 50, 14},
          {"BUTTON", "不替换", IDC_KEEP, kButton, 126, 106, 50, 14},
          {"BUTTON", "取  消", IDC_CANCELWORK, kButton, 184, 106, 50, 14},
      }},
  };
  // The buttons are 24 by 24, and each 0 in the command list is a separator between button groups.
  table.toolBars = {{IDR_MAINFRAME, 24, 24,
                     {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_EXPAND, 0, ID_ADD_FILES,
                      ID_ADD_FOLDER, ID_ADD_CONTENTS, ID_DELETE, 0, ID_UP, ID_VIEW_CYCLE}}};
  // The toolbar strip and the main icon share IDR_MAINFRAME and are told apart by picture type.
  table.pictures = {
      {IDR_MAINFRAME, IMAGE_BITMAP, folder + "toolbar.bmp"},
      {IDR_MAINFRAME, IMAGE_ICON, folder + "DiscForge.ico"},
      {IDI_OPENFOLDER, IMAGE_ICON, folder + "openfolder.ico"},
      {IDI_FOLDER, IMAGE_ICON, folder + "folder.ico"},
      {IDI_DISC, IMAGE_ICON, folder + "disc.ico"},
      {IDC_LINK, IMAGE_CURSOR, folder + "link.cur"},
  };
  qnvwin32::RegisterResources(nullptr, std::move(table));
}

} // namespace editor
