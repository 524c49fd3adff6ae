// The question of an extraction that meets an existing file: replace it, replace all, keep it,
// or cancel (also the window's close box).
#pragma once

#include <afxwin.h>
#include <string>

#include "isoeditor/FileTree.h"

class CReplaceDlg : public CDialog {
public:
  CReplaceDlg(std::string diskPath, const FILENODE& node, CWnd* parent);

  BOOL OnInitDialog() override;
  // 1 replace, 2 replace all, 3 do not replace, 4 cancel.
  int answer = 3;

protected:
  void OnCancel() override;
  void OnOK() override;
  afx_msg void OnReplace();
  afx_msg void OnReplaceAll();
  afx_msg void OnKeep();
  afx_msg void OnCancelWork();
  void Answer(int value);

  std::string diskPath_;
  std::string imageName_;
  std::uint64_t imageSize_;
  DECLARE_MESSAGE_MAP()
};
