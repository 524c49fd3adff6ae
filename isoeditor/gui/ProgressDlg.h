// The one progress window of the editor's long operations with the callback every engine
// operation reports to, the replace prompt of an extraction and the folder browser.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>
#include <string>

#include "isoeditor/FileTree.h"

class CProgressDlg : public CDialog {
public:
  // Mode bits: the detail line, the bar, the Cancel button.
  enum : int { kDetail = 1, kBar = 2, kCancel = 4 };

  CProgressDlg() : CDialog(137) {}

  void Show(const char* headline, int mode);
  int Report(int percent, const char* text);
  void Close();

  CProgressCtrl bar;
  int mode = 0;
  int goOn = 1;
  int lastPercent = -2;
  std::string detailShown;
  DWORD lastPump = 0;
  bool pumpedOnce = false;

protected:
  afx_msg void OnCancelWork();
  void OnCancel() override {}
  void OnOK() override {}
  DECLARE_MESSAGE_MAP()
};

namespace editor {

CProgressDlg& Progress();
void ShowProgress(const char* headline, int mode);
// The engine's callback: detail and bar, then (10 ms or more after the last one) one waiting
// message dispatched; goOn.
int ProgressCallback(int percent, const char* text, void* user);
void CloseProgress();
int IsCancelled();
int IsCancelledOrStopped();
// The replace prompt for an existing file and the image's node: 1-4 (CReplaceDlg).
int AskReplace(const std::string& diskPath, const FILENODE& node);
// The shell's folder browser; the chosen folder's path, 0 when nothing was chosen.
int BrowseForFolder(HWND owner, const char* title, std::string* path);

} // namespace editor
