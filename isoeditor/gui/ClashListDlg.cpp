/*
 * Lists clashing paths in a resizable dialog with the shell's file icons; double-clicking a row
 * opens that path with the shell. Layout places the controls from the client size on init and on
 * every resize. OnDestroy detaches the shell image lists and the subclassed list before the window
 * goes.
 */
#include "isoeditor/gui/ClashListDlg.h"

#include <shellapi.h>

#include "isoeditor/gui/MessageTable.h"
#include "isoeditor/gui/Resources.h"

BEGIN_MESSAGE_MAP(CClashListDlg, CDialog)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_DESTROY()
ON_NOTIFY(NM_DBLCLK, editor::IDC_FILELIST, &CClashListDlg::OnOpenRow)
END_MESSAGE_MAP()

BOOL CClashListDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  list.SubclassDlgItem(editor::IDC_FILELIST, this);
  SHFILEINFOA info{};
  // SHGetFileInfo with SHGFI_SYSICONINDEX returns the system image list handle; the folder
  // attributes only let it answer without touching a disk.
  auto small = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(
      "C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
      SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  auto large = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(
      "C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
      SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_LARGEICON));
  list.SetImageList(small, LVSIL_SMALL);
  list.SetImageList(large, LVSIL_NORMAL);
  list.InsertColumn(0, editor::MessageText(11), LVCFMT_LEFT, 300);
  for (const std::string& path : paths) {
    SHFILEINFOA icon{};
    // A path the shell cannot resolve leaves iIcon at 0, so that row gets the image list's first
    // icon.
    SHGetFileInfoA(path.c_str(), 0, &icon, sizeof icon, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    list.InsertItem(list.GetItemCount(), path.c_str(), icon.iIcon);
  }
  SetWindowPos(nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  CenterWindow();
  CRect client;
  GetClientRect(&client);
  Layout(client.Width(), client.Height());
  return TRUE;
}

void CClashListDlg::Layout(int width, int height) {
  HWND group = ::GetDlgItem(m_hWnd, editor::IDC_CLASHGROUP);
  HWND close = ::GetDlgItem(m_hWnd, IDOK);
  // WM_SIZE can arrive before OnInitDialog has subclassed the list, so nothing is moved until all
  // three controls exist.
  if (group == nullptr || list.m_hWnd == nullptr || close == nullptr) {
    return;
  }
  ::MoveWindow(group, 10, 10, width - 20, height - 50, TRUE);
  list.MoveWindow(20, 30, width - 40, height - 80);
  RECT button{};
  ::GetWindowRect(close, &button);
  int bw = button.right - button.left;
  int bh = button.bottom - button.top;
  ::MoveWindow(close, width - 20 - bw, height - 10 - bh, bw, bh, TRUE);
}

void CClashListDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  Layout(cx, cy);
}

void CClashListDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = POINT{kMinimumSide, kMinimumSide};
}

void CClashListDlg::OnOpenRow(NMHDR* /*header*/, LRESULT* result) {
  int row = list.GetNextItem(-1, LVNI_SELECTED);
  // The selection is checked against the row count before it indexes paths.
  if (row >= 0 && row < GetCount()) {
    ShellExecuteA(m_hWnd, "open", paths[static_cast<std::size_t>(row)].c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  *result = 0;
}

void CClashListDlg::OnDestroy() {
  // Clearing paths first means no later double-click can open a stale row.
  paths.clear();
  // The icon lists are the shell's: taken off, never destroyed.
  list.SetImageList(static_cast<HIMAGELIST>(nullptr), LVSIL_SMALL);
  list.SetImageList(static_cast<HIMAGELIST>(nullptr), LVSIL_NORMAL);
  // Releases the subclassed list before the base class destroys the dialog.
  list.UnsubclassWindow();
  CDialog::OnDestroy();
}
