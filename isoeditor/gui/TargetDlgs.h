// The target of a making (a file, CMakeIsoDlg) and of an extraction (a folder, CExpandDlg):
// an edit with the suggestion, a browse button, and OK only for a path that can be used.
#pragma once

#include <afxwin.h>
#include <string>

class CMakeIsoDlg : public CDialog {
public:
  CMakeIsoDlg() : CDialog(139) {}
  BOOL OnInitDialog() override;
  std::string path;

protected:
  void OnOK() override;
  afx_msg void OnBrowse();
  DECLARE_MESSAGE_MAP()
};

class CExpandDlg : public CDialog {
public:
  CExpandDlg() : CDialog(140) {}
  BOOL OnInitDialog() override;
  std::string path;

protected:
  void OnOK() override;
  afx_msg void OnBrowse();
  DECLARE_MESSAGE_MAP()
};
