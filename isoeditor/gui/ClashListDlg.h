// The list of paths an adding command refused (a name already in the folder, or a file too
// large for the image), shown at the command's end; resizable, at least 120 pixels each way.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>
#include <string>
#include <vector>

class CClashListDlg : public CDialog {
public:
  static constexpr int kMinimumSide = 120;

  CClashListDlg() : CDialog(138) {}

  void AddPath(const std::string& path) { paths.push_back(path); }
  [[nodiscard]] int GetCount() const { return static_cast<int>(paths.size()); }
  BOOL OnInitDialog() override;

  std::vector<std::string> paths;
  CListCtrl list;

protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
  afx_msg void OnDestroy();
  afx_msg void OnOpenRow(NMHDR* header, LRESULT* result);
  void Layout(int width, int height);
  DECLARE_MESSAGE_MAP()
};
