// The common dialogs' wrappers: CFileDialog over GetOpenFileNameA and GetSaveFileNameA.
#pragma once

#include <commdlg.h>
#include <string>

#include "afxwin.h"

class CFileDialog : public CDialog {
public:
  // The filter is pairs of a description and its patterns separated by "|", ended by "||".
  explicit CFileDialog(BOOL openFileDialog, LPCTSTR defExt = nullptr, LPCTSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       LPCTSTR filter = nullptr, CWnd* parent = nullptr);

  // IDOK, or IDCANCEL for a Cancel and for a failure (CommDlgExtendedError tells which, as
  // FNERR_BUFFERTOOSMALL for names that do not fit lpstrFile's nMaxFile bytes).
  INT_PTR DoModal() override;
  // The chosen file (the first string of lpstrFile).
  [[nodiscard]] CString GetPathName() const;
  [[nodiscard]] CString GetFileName() const;
  [[nodiscard]] CString GetFileExt() const;
  // The chosen files one by one, each a whole path: a position, then each GetNextPathName
  // until the position is NULL.
  [[nodiscard]] POSITION GetStartPosition() const;
  CString GetNextPathName(POSITION& position) const;

  OPENFILENAMEA m_ofn{};

protected:
  BOOL m_bOpenFileDialog;
  std::string m_strFilter; // the filter with its "|" as zero bytes
  std::string m_strDefExt;
  char m_szFileName[MAX_PATH] = {};
  char m_szFileTitle[64] = {};
};
