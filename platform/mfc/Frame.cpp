// Frame windows: creation from a title or from resources, the pane that fills the client area,
// command routing through the active view, and the command states of opening menus.
#include "afxwin.h"

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect,
                       CWnd* parent, LPCTSTR menuName, DWORD exStyle, void* context) {
  HMENU menu = nullptr;
  if (menuName != nullptr) {
    menu = ::LoadMenuA(AfxGetResourceHandle(), menuName);
    if (menu == nullptr) {
      return FALSE;
    }
  }
  m_strTitle = title != nullptr ? title : "";
  // The default rectangle leaves the place and size to the system (its width would overflow).
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  int width = CW_USEDEFAULT;
  int height = CW_USEDEFAULT;
  if (CRect(rect) != rectDefault) {
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }
  BOOL made = CreateEx(exStyle, className, m_strTitle, style & ~static_cast<DWORD>(FWS_ADDTOTITLE),
                       x, y, width, height, parent != nullptr ? parent->m_hWnd : nullptr, menu,
                       context);
  if (!made && menu != nullptr) {
    ::DestroyMenu(menu);
  }
  return made;
}

BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, void* context) {
  // The title is the string's first part; it is set here once and never by the idle update.
  CString text;
  text.LoadString(id);
  int cut = text.Find('\n');
  CString title = cut >= 0 ? text.Left(cut) : text;
  return Create(nullptr, title, style, rectDefault, parent, MAKEINTRESOURCEA(id), 0, context);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, UINT nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) {
    return TRUE;
  }
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) {
    return TRUE;
  }
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CFrameWnd::RecalcLayout(BOOL /*notify*/) {
  HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
  if (pane == nullptr) {
    return;
  }
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  ::MoveWindow(pane, 0, 0, client.right, client.bottom, TRUE);
}

void CFrameWnd::SetMessageText(LPCTSTR text) {
  m_messageText = text != nullptr ? text : "";
}

void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT /*index*/, BOOL sysMenu) {
  if (popup == nullptr || sysMenu) {
    return;
  }
  CCmdUI state;
  state.m_pMenu = popup;
  state.m_nIndexMax = popup->GetMenuItemCount();
  for (UINT i = 0; i < state.m_nIndexMax; ++i) {
    UINT id = popup->GetMenuItemID(static_cast<int>(i));
    if (id == 0 || id == static_cast<UINT>(-1)) {
      continue; // a separator or a submenu, which asks when it opens
    }
    state.m_nID = id;
    state.m_nIndex = i;
    // A command nobody handles is disabled.
    state.DoUpdate(this, TRUE);
  }
}

BOOL CFrameWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
  case WM_INITMENUPOPUP:
    OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)), LOWORD(lParam),
                    HIWORD(lParam));
    break;
  case WM_MENUSELECT: {
    // The prompt of a highlighted command is its string's text before "\n".
    UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == 0xFFFF && lParam == 0) {
      SetMessageText(nullptr);
    } else if ((HIWORD(wParam) & (MF_POPUP | MF_SEPARATOR)) == 0) {
      CString prompt;
      prompt.LoadString(id);
      int cut = prompt.Find('\n');
      SetMessageText(cut >= 0 ? prompt.Left(cut) : prompt);
    }
    break;
  }
  case WM_QUERYENDSESSION:
    if (FindEntry(message, 0, 0) == nullptr) {
      *result = TRUE; // the session may end unless the program says otherwise
      return TRUE;
    }
    break;
  case WM_ENDSESSION:
    if (FindEntry(message, 0, 0) == nullptr) {
      if (wParam != 0 && AfxGetMainWnd() == this) {
        DestroyWindow(); // the program ends with its main window
      }
      *result = 0;
      return TRUE;
    }
    break;
  default:
    break;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, result);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RecalcLayout();
}

void CFrameWnd::OnClose() {
  DestroyWindow();
}

void CFrameWnd::OnSetFocus(CWnd* old) {
  if (m_pViewActive != nullptr && m_pViewActive->m_hWnd != nullptr) {
    m_pViewActive->SetFocus();
    return;
  }
  CWnd::OnSetFocus(old);
}

void CFrameWnd::PostNcDestroy() {
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  // Frames live on the heap and go with their window, as the class library's do.
  delete this;
}
