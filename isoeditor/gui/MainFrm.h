// The editor's main window: toolbar, status bar and the client view with the pane; in a hidden
// instance it also collects paths from other instances ("-d", "-f") into one new image, or
// extracts one image ("-e").
#pragma once

#include <afxext.h>
#include <afxwin.h>
#include <string>
#include <vector>

#include "isoeditor/gui/ChildView.h"
#include "isoeditor/gui/TargetDlgs.h"

class CInstanceTable;

class CMainFrame : public CFrameWnd {
public:
  static constexpr int kWidth = 710;
  static constexpr int kHeight = 500;
  static constexpr DWORD kQuietMs = 1000;
  static constexpr UINT kCollectTimer = 1;
  static constexpr UINT kCollectPeriodMs = 50;
  static constexpr DWORD kMaxCopyData = 32 * 1024;

  CMainFrame();

  CExplorerPane& Pane() { return *view.pane; }
  // The instance's slot in the table (mode 2 collects; 1 extracts on start).
  void SetInstance(CInstanceTable* table, int slotNumber, std::uint32_t mode);
  // "-e": the target dialog, the load and the extraction; the instance ends after them.
  void ExpandOnStart(const std::string& imagePath);
  // The tick count; tests move it past the quiet second.
  virtual DWORD Now();

  CChildView view;
  CToolBar toolBar;
  CStatusBar statusBar;
  CExpandDlg expandDlg;
  CMakeIsoDlg makeIsoDlg;
  std::vector<std::string> collected;
  DWORD lastArrival = 0;
  std::uint32_t mode = 0;
  int slot = -1;
  CInstanceTable* instances = nullptr;

protected:
  BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
  afx_msg int OnCreate(LPCREATESTRUCTA cs);
  afx_msg void OnClose();
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* data);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnDropDown(NMHDR* header, LRESULT* result);
  afx_msg void OnHelpTopics();
  afx_msg void OnAbout();
  afx_msg LRESULT OnQueryEndSession(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnEndSession(WPARAM wParam, LPARAM lParam);
  void FinishCollection();
  void Quit(int code);

  bool closing_ = false;

  DECLARE_MESSAGE_MAP()
};
