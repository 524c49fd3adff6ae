// The resources of a module: a program registers its table at start, as Windows maps them from
// the module file. Strings, menus, dialog templates (in dialog units) and toolbar layouts live
// here; icon, bitmap and cursor pictures are files beside the program.
#pragma once

#include <string>
#include <vector>

#include "windef.h"

namespace qnvwin32 {

struct MenuItemResource {
  std::string text;  // empty with MF_SEPARATOR
  UINT id = 0;       // the command; unused for a submenu
  UINT flags = 0;    // MF_SEPARATOR, MF_GRAYED, MF_CHECKED ...; MF_POPUP when items are given
  std::vector<MenuItemResource> items;
};

struct MenuResource {
  UINT id = 0;
  std::vector<MenuItemResource> items;
};

struct DialogItemResource {
  std::string className; // "BUTTON", "STATIC", "EDIT", "COMBOBOX", or a registered class
  std::string text;
  int id = 0;
  DWORD style = 0; // WS_CHILD is implied
  int x = 0, y = 0, cx = 0, cy = 0; // dialog units
  DWORD exStyle = 0;
};

struct DialogResource {
  UINT id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0; // dialog units
  std::string caption;
  std::vector<DialogItemResource> items;
};

struct ToolBarResource {
  UINT id = 0;
  int width = 0;  // of one button's picture
  int height = 0;
  std::vector<UINT> buttons; // command ids in order, 0 for a separator
};

// A picture of the table: its file, relative to the program's folder unless absolute. A toolbar's
// strip is the bitmap of the toolbar's id, as with Windows' resources.
struct PictureResource {
  UINT id = 0;
  UINT type = 0; // IMAGE_BITMAP, IMAGE_ICON, IMAGE_CURSOR
  std::string file;
};

struct StringResource {
  UINT id = 0;
  std::string text; // UTF-8
};

struct ResourceTable {
  std::vector<StringResource> strings;
  std::vector<MenuResource> menus;
  std::vector<DialogResource> dialogs;
  std::vector<ToolBarResource> toolBars;
  std::vector<PictureResource> pictures;
};

// Replaces the module's table (NULL stands for the program's own module).
void RegisterResources(HINSTANCE module, ResourceTable table);

// A copy of one resource of the module; false with ERROR_RESOURCE_NAME_NOT_FOUND when the table
// has none of that id.
bool FindMenuResource(HINSTANCE module, UINT id, MenuResource* out);
bool FindDialogResource(HINSTANCE module, UINT id, DialogResource* out);
bool FindToolBarResource(HINSTANCE module, UINT id, ToolBarResource* out);
// The path of the module's picture of that id and type ("" with ERROR_RESOURCE_NAME_NOT_FOUND).
std::string FindPictureFile(HINSTANCE module, UINT id, UINT type);

} // namespace qnvwin32
