/*
 * Shows the About box: it loads the welcome bitmap from the editor's picture folder into the
 * picture control, sizes the dialog to kWidth x kHeight and centres it, and closes on any left
 * click.
 */
#include "isoeditor/gui/AboutDlg.h"

#include "isoeditor/gui/Resources.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CAboutDlg::~CAboutDlg() {
  // The bitmap was loaded from file by this dialog, so the dialog frees it.
  if (picture_ != nullptr) {
    DeleteObject(picture_);
  }
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const std::string& folder = editor::EditorPictureFolder();
  // The appended separator follows the folder's own style: a backslash if the folder holds one,
  // otherwise a slash.
  char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
  std::string file = folder + "images" + separator + "welcome.bmp";
  picture_ = static_cast<HBITMAP>(
      LoadImageA(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  HWND control = ::GetDlgItem(m_hWnd, editor::IDC_PICTURE);
  // A missing file or control leaves the dialog shown, at full size but without the picture.
  if (control != nullptr && picture_ != nullptr) {
    ::SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture_));
    ::MoveWindow(control, 0, 0, kWidth, kHeight, TRUE);
  }
  SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  CenterWindow();
  return TRUE;
}

// The maker's address is empty: a click anywhere, the link's spot too, only closes.
void CAboutDlg::OnLButtonDown(UINT /*flags*/, CPoint /*point*/) { EndDialog(IDOK); }
