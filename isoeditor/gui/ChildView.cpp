/*
 * Hosts the explorer pane as a child filling the client area. It routes commands to the pane
 * before its own handlers and passes focus to the pane's folder tree.
 */
#include "isoeditor/gui/ChildView.h"

#include "isoeditor/gui/Resources.h"

BEGIN_MESSAGE_MAP(CChildView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CChildView::CChildView() : pane(std::make_unique<CExplorerPane>()) {}

BOOL CChildView::OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* info) {
  // The pane is asked only once its window exists; it gets first refusal on every command.
  if (pane->m_hWnd != nullptr && pane->OnCmdMsg(id, code, extra, info)) {
    return TRUE;
  }
  return CWnd::OnCmdMsg(id, code, extra, info);
}

int CChildView::OnCreate(LPCREATESTRUCTA cs) {
  // A pane that fails to create aborts the view's own creation.
  if (CWnd::OnCreate(cs) == -1 || !pane->Create(editor::IDD_PANE, this)) {
    return -1;
  }
  pane->ShowWindow(SW_SHOW);
  return 0;
}

void CChildView::OnSize(UINT /*type*/, int cx, int cy) {
  if (pane->m_hWnd != nullptr) {
    pane->MoveWindow(0, 0, cx, cy);
  }
}

void CChildView::OnSetFocus(CWnd* /*old*/) {
  if (pane->m_hWnd != nullptr) {
    pane->folderTree.SetFocus();
  }
}
