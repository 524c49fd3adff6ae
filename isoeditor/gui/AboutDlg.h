// The About box: the program's picture at 478 x 326; any left click closes it.
#pragma once

#include <afxwin.h>

class CAboutDlg : public CDialog {
public:
  static constexpr int kWidth = 478;
  static constexpr int kHeight = 326;

  CAboutDlg() : CDialog(100) {}
  ~CAboutDlg() override;
  BOOL OnInitDialog() override;

protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  HBITMAP picture_ = nullptr;
  DECLARE_MESSAGE_MAP()
};
