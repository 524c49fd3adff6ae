// The editor's resources: dialogs, menus, the toolbar, the command prompts and the pictures
// (icons 128, 130-132, cursor 133 and the toolbar's strip), which are files in pictureFolder.
#pragma once

#include <string>

#include <windows.h>

namespace editor {

// Dialog templates, menus, controls and commands by number.
enum : UINT {
  IDD_ABOUTBOX = 100,
  IDD_PANE = 102,
  IDR_MAINFRAME = 128,
  IDI_OPENFOLDER = 130,
  IDI_FOLDER = 131,
  IDI_DISC = 132,
  IDC_LINK = 133,
  IDR_VIEWMENU = 134,
  IDR_LISTMENU = 135,
  IDR_TREEMENU = 136,
  IDD_PROGRESS = 137,
  IDD_CLASHLIST = 138,
  IDD_MAKEISO = 139,
  IDD_EXPAND = 140,
  IDD_REPLACE = 144,

  IDC_FILELIST = 1000,
  IDC_FOLDERTREE = 1001,
  IDC_PICTURE = 1003,
  IDC_DETAIL = 1004,
  IDC_HEADLINE = 1005,
  IDC_TARGET = 1010,
  IDC_BROWSE = 1011,
  IDC_BAR = 1012,
  IDC_CANCELWORK = 1013,
  IDC_REPLACE = 1014,
  IDC_REPLACEALL = 1016,
  IDC_KEEP = 1017,
  IDC_DISKPATH = 1020,
  IDC_IMAGENAME = 1021,
  IDC_DISKSIZE = 1022,
  IDC_IMAGESIZE = 1023,
  IDC_CLASHGROUP = 1024,

  ID_ADD_FILES = 32773,
  ID_ADD_FOLDER = 32775,
  ID_VIEW_LARGE = 32778,
  ID_VIEW_DETAILS = 32780,
  ID_ADD_CONTENTS = 32782,
  ID_VIEW_CYCLE = 32783,
  ID_UP = 32784,
  ID_DELETE = 32785,
  ID_ITEM_OPEN = 32786,
  ID_ITEM_RENAME = 32787,
  ID_ITEM_DELETE = 32788,
  ID_NEW_FOLDER = 32789,
  ID_FOLDER_RENAME = 32790,
  ID_FOLDER_DELETE = 32791,
  ID_EXPAND = 32797,
  ID_ITEM_SAVE = 32798,
  ID_HELP_TOPICS = 32801,
  ID_VIEW_SMALL = 59408,
  ID_VIEW_LIST = 59410,
};

// The pictures as files of folder (made when missing): DiscForge.ico (128), openfolder.ico
// (130), folder.ico (131), disc.ico (132), link.cur (133), toolbar.bmp and images\welcome.bmp.
bool WriteEditorPictures(const std::string& hostFolder);

// The program's resource table; pictureFolder holds the files above (a Windows or host path).
void RegisterEditorResources(const std::string& pictureFolder);
// That folder, ending in its separator.
const std::string& EditorPictureFolder();

} // namespace editor
