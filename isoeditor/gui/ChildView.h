// The main window's client view: it holds the explorer pane and offers it every command first.
#pragma once

#include <afxwin.h>
#include <memory>

#include "isoeditor/gui/ExplorerPane.h"

class CChildView : public CWnd {
public:
  CChildView();
  BOOL OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* info) override;

  // The pane; a test may put its own subclass in before the window is made.
  std::unique_ptr<CExplorerPane> pane;

protected:
  afx_msg int OnCreate(LPCREATESTRUCTA cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSetFocus(CWnd* old);
  DECLARE_MESSAGE_MAP()
};
