/*
 * Both target dialogs follow one pattern. OnInitDialog puts path into the edit, and the browse
 * button fills the edit. OnOK checks the edited text and, only when the target can be used, stores
 * it in path and closes; otherwise it shows a numbered error and stays open. The making dialog
 * wants a file it can write, and the extraction dialog wants a folder, which it creates when
 * missing.
 */
#include "isoeditor/gui/TargetDlgs.h"

#include <afxdlgs.h>
#include <afx.h>

#include "isoeditor/gui/MessageTable.h"
#include "isoeditor/gui/ProgressDlg.h"
#include "isoeditor/gui/Resources.h"

BEGIN_MESSAGE_MAP(CMakeIsoDlg, CDialog)
ON_BN_CLICKED(editor::IDC_BROWSE, &CMakeIsoDlg::OnBrowse)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CExpandDlg, CDialog)
ON_BN_CLICKED(editor::IDC_BROWSE, &CExpandDlg::OnBrowse)
END_MESSAGE_MAP()

namespace {

std::string EditText(HWND dialog) {
  // Longer text is cut to fit this buffer.
  char text[MAX_PATH * 4] = {};
  GetDlgItemTextA(dialog, editor::IDC_TARGET, text, sizeof text);
  return text;
}

void Error(CWnd* owner, int number, const std::string& path) {
  CString text;
  // The numbered text is a format string, and the path is put into it.
  text.Format(editor::MessageText(number), path.c_str());
  owner->MessageBox(text, editor::MessageText(0), MB_OK | MB_ICONERROR);
}

} // namespace

BOOL CMakeIsoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemTextA(m_hWnd, editor::IDC_TARGET, path.c_str());
  return TRUE;
}

void CMakeIsoDlg::OnBrowse() {
  std::string current = EditText(m_hWnd);
  CFileDialog dialog(FALSE, ".iso", current.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "ISO文件|*.iso||", this);
  if (dialog.DoModal() == IDOK) {
    SetDlgItemTextA(m_hWnd, editor::IDC_TARGET, dialog.GetPathName());
  }
}

void CMakeIsoDlg::OnOK() {
  std::string chosen = EditText(m_hWnd);
  DWORD attributes = GetFileAttributesA(chosen.c_str());
  // A missing file is tested by creating it with CREATE_NEW and deleting it again. This also
  // rejects a path whose folder is missing or cannot be written.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Proven by making it: only a file this probe made is deleted again, never one that was
    // there before.
    HANDLE probe = CreateFileA(chosen.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (chosen.empty() || probe == INVALID_HANDLE_VALUE) {
      Error(this, 38, chosen);
      return;
    }
    CloseHandle(probe);
    DeleteFileA(chosen.c_str());
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Error(this, 38, chosen);
    return;
  } else {
    // Overwriting an existing file needs the user's consent, and Cancel leaves the dialog open.
    CString text;
    text.Format(editor::MessageText(26), chosen.c_str());
    if (MessageBox(text, editor::MessageText(1), MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
      return;
    }
  }
  path = chosen;
  EndDialog(IDOK);
}

BOOL CExpandDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemTextA(m_hWnd, editor::IDC_TARGET, path.c_str());
  return TRUE;
}

void CExpandDlg::OnBrowse() {
  std::string folder;
  // path is set here as well, though OnOK sets it again from the edit.
  if (editor::BrowseForFolder(m_hWnd, editor::MessageText(5), &folder) != 0) {
    SetDlgItemTextA(m_hWnd, editor::IDC_TARGET, folder.c_str());
    path = folder;
  }
}

void CExpandDlg::OnOK() {
  std::string chosen = EditText(m_hWnd);
  DWORD attributes = GetFileAttributesA(chosen.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // CreateDirectoryA creates one level only, so a target whose parent folder is missing fails
    // with error 39.
    if (chosen.empty() || !CreateDirectoryA(chosen.c_str(), nullptr)) {
      Error(this, 39, chosen);
      return;
    }
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    Error(this, 39, chosen);
    return;
  }
  path = chosen;
  EndDialog(IDOK);
}
