// Frame windows: creation from a title or from resources, the pane that fills the client area,
// command routing through the active view, and the command states of opening menus.
#include <algorithm>
#include <cstring>

#include "afxext.h"
#include "afxwin.h"

// CW_USEDEFAULT corners with zero size mark the default rectangle, which Create compares against.
const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_SETFOCUS()
ON_COMMAND_RANGE(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, &CFrameWnd::OnBarCheck)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, &CFrameWnd::OnUpdateControlBarMenu)
END_MESSAGE_MAP()

std::vector<CControlBar*> CFrameWnd::ControlBars() const {
  // Stored handles that no longer map to a bar object are skipped, so callers get only bars that
  // still exist.
  std::vector<CControlBar*> bars;
  for (HWND window : m_listControlBars) {
    if (CControlBar* bar = CControlBar::FromWindow(window)) {
      bars.push_back(bar);
    }
  }
  return bars;
}

BOOL CFrameWnd::Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect,
                       CWnd* parent, LPCTSTR menuName, DWORD exStyle, void* context) {
  // The menu is loaded first, so a missing menu fails before any window is made.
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
  // Any other rectangle is turned into a position and a size.
  if (CRect(rect) != rectDefault) {
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }
  BOOL made = CreateEx(exStyle, className, m_strTitle, style & ~static_cast<DWORD>(FWS_ADDTOTITLE),
                       x, y, width, height, parent != nullptr ? parent->m_hWnd : nullptr, menu,
                       context);
  // When creation fails no window took the menu, so it is destroyed here.
  if (!made && menu != nullptr) {
    ::DestroyMenu(menu);
  }
  return made;
}

BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, void* context) {
  // The title is the string's first part; it is set here once and never by the idle update.
  CString text;
  text.LoadString(id);
  // The resource string's part before its first newline is the title, and a string without a
  // newline is used whole.
  int cut = text.Find('\n');
  CString title = cut >= 0 ? text.Left(cut) : text;
  // The same id names the menu resource.
  if (!Create(nullptr, title, style, rectDefault, parent, MAKEINTRESOURCEA(id), 0, context)) {
    return FALSE;
  }
  // The icon of the same id, when the program has one.
  if (HICON icon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id))) {
    // The same icon is set as both the big icon and the small icon.
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
  }
  return TRUE;
}

// The active view is asked first, then the frame's own map, then the application. The first one
// that handles the command ends the search.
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
  // Each visible bar takes a strip from one edge of what is left, in list order, and the pane gets
  // the rest. A client of 800 by 600 with a top bar 30 high and a bottom bar 20 high leaves the
  // pane from y 30 to y 580.
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  CRect rest = client;
  for (CControlBar* bar : ControlBars()) {
    if (bar->m_hWnd == nullptr || !bar->IsVisible()) {
      continue;
    }
    DWORD side = bar->m_dwStyle & CBRS_ALIGN_ANY;
    // A bar without CBRS_ORIENT_VERT is measured as a horizontal bar.
    bool horizontal = (side & CBRS_ORIENT_VERT) == 0;
    CSize size = bar->CalcFixedLayout(TRUE, horizontal ? TRUE : FALSE);
    CRect place;
    // A bar with no side bit set falls through to the last branch and is placed at the top.
    if ((side & CBRS_ALIGN_BOTTOM) != 0) {
      place = CRect(rest.left, rest.bottom - size.cy, rest.right, rest.bottom);
      rest.bottom = place.top;
    } else if ((side & CBRS_ALIGN_LEFT) != 0) {
      place = CRect(rest.left, rest.top, rest.left + size.cx, rest.bottom);
      rest.left = place.right;
    } else if ((side & CBRS_ALIGN_RIGHT) != 0) {
      place = CRect(rest.right - size.cx, rest.top, rest.right, rest.bottom);
      rest.right = place.left;
    } else {
      place = CRect(rest.left, rest.top, rest.right, rest.top + size.cy);
      rest.top = place.bottom;
    }
    bar->MoveWindow(&place);
  }
  HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
  // The pane's width and height are clamped at zero when the bars use up more than the client
  // area.
  if (pane != nullptr) {
    ::MoveWindow(pane, rest.left, rest.top, std::max(0, rest.Width()), std::max(0, rest.Height()),
                 TRUE);
  }
}

void CFrameWnd::EnableDocking(DWORD style) {
  // Only the side bits are kept; DockControlBar checks them against each bar's own bits.
  m_dwDockStyle = style & CBRS_ALIGN_ANY;
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, LPCRECT /*rect*/) {
  if (bar == nullptr) {
    return;
  }
  DWORD side = 0;
  // A dock-bar id picks its side directly. Any other id takes the first side both the bar and the
  // frame allow, tried in the order top, bottom, left, right.
  switch (dockBarId) {
  case AFX_IDW_DOCKBAR_TOP:
    side = CBRS_ALIGN_TOP;
    break;
  case AFX_IDW_DOCKBAR_BOTTOM:
    side = CBRS_ALIGN_BOTTOM;
    break;
  case AFX_IDW_DOCKBAR_LEFT:
    side = CBRS_ALIGN_LEFT;
    break;
  case AFX_IDW_DOCKBAR_RIGHT:
    side = CBRS_ALIGN_RIGHT;
    break;
  default: {
    DWORD allowed = bar->m_dwDockStyle & m_dwDockStyle;
    for (DWORD candidate : {CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT}) {
      if ((allowed & candidate) != 0) {
        side = candidate;
        break;
      }
    }
    break;
  }
  }
  if (side == 0) {
    return; // neither the bar nor the frame allows a side: the bar stays where it was made
  }
  // Only the alignment bits are replaced, and the bar's other style bits stay.
  bar->m_dwStyle = (bar->m_dwStyle & ~static_cast<DWORD>(CBRS_ALIGN_ANY)) | side;
  RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL /*delay*/) {
  if (bar == nullptr || bar->m_hWnd == nullptr) {
    return;
  }
  bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
  RecalcLayout();
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  for (CControlBar* bar : ControlBars()) {
    // The first bar whose control id matches is returned.
    if (bar->m_hWnd != nullptr && static_cast<UINT>(bar->GetDlgCtrlID()) == id) {
      return bar;
    }
  }
  return nullptr;
}

void CFrameWnd::OnBarCheck(UINT id) {
  if (CControlBar* bar = GetControlBar(id)) {
    // The bar's shown state is toggled.
    ShowControlBar(bar, bar->IsVisible() ? FALSE : TRUE, FALSE);
  }
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* state) {
  // The menu item's id is the bar's control id, and an id with no matching bar is disabled.
  CControlBar* bar = GetControlBar(state->m_nID);
  if (bar == nullptr) {
    state->Enable(FALSE);
    return;
  }
  state->SetCheck(bar->IsVisible() ? 1 : 0);
}

void CFrameWnd::SetMessageText(LPCTSTR text) {
  m_messageText = text != nullptr ? text : "";
  // The text is stored even when there is no status bar; only a CStatusBar receives it.
  if (auto* bar = dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR))) {
    bar->SetPaneText(0, m_messageText);
  }
}

void CFrameWnd::SetMessageText(UINT id) {
  CString message;
  GetMessageString(id, message);
  SetMessageText(message);
  // The id shown is recorded, so the idle update does not set the same message again.
  m_nIDLastMessage = id;
}

void CFrameWnd::GetMessageString(UINT id, CString& message) const {
  message.Empty();
  // An id of 0, or one with no string, leaves the message empty.
  if (id == 0 || !message.LoadString(id)) {
    return;
  }
  int cut = message.Find('\n');
  if (cut >= 0) {
    message = message.Left(cut);
  }
}

void CFrameWnd::OnIdleUpdateCmdUI() {
  // The loop walks a copy of the list, so bars added or removed during it do not disturb the walk.
  for (HWND window : std::vector<HWND>(m_listControlBars)) {
    // Looked up at each step: an update handler may add or remove bars.
    CControlBar* bar = CControlBar::FromWindow(window);
    if (bar != nullptr && bar->IsVisible()) {
      bar->OnUpdateCmdUI(this, TRUE);
    }
  }
  // The message is set only when the tracked id changed since the last one shown.
  if (m_nIDTracking != m_nIDLastMessage) {
    SetMessageText(m_nIDTracking);
  }
}

BOOL CFrameWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (CWnd::OnNotify(wParam, lParam, result)) {
    return TRUE; // the program's own entry
  }
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  CControlBar* bar = header != nullptr ? CControlBar::FromWindow(header->hwndFrom) : nullptr;
  if (bar == nullptr) {
    return FALSE;
  }
  if (header->code == TTN_GETDISPINFOA && (bar->m_dwStyle & CBRS_TOOLTIPS) != 0) {
    // A tool's tip is its command string's text after "\n".
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    // With TTF_IDISHWND, idFrom is a window handle whose control id gives the command; otherwise
    // idFrom is the command id.
    auto id = static_cast<UINT>((info->uFlags & TTF_IDISHWND) != 0
                                    ? ::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom))
                                    : header->idFrom);
    CString text;
    int cut = -1;
    if (id != 0 && text.LoadString(id) && (cut = text.Find('\n')) >= 0) {
      CString tip = text.Mid(cut + 1);
      // The tip is cut to the buffer size less one byte for the terminator.
      int length = std::min<int>(tip.GetLength(), sizeof info->szText - 1);
      // Never half a character.
      while (length > 0 && length < tip.GetLength() &&
             (static_cast<unsigned char>(tip[length]) & 0xC0) == 0x80) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back to a lead byte
        // drops a character the cut would split.
        --length;
      }
      std::memcpy(info->szText, static_cast<LPCTSTR>(tip), static_cast<std::size_t>(length));
      info->szText[length] = '\0';
    }
    *result = 0;
    // The notification counts as handled even when no tip string was found.
    return TRUE;
  }
  if (header->code == TBN_HOTITEMCHANGE && (bar->m_dwStyle & CBRS_FLYBY) != 0) {
    const auto* hot = reinterpret_cast<const NMTBHOTITEM*>(header);
    // Leaving the bar, or moving to no item, brings back the idle message.
    bool leaving = (hot->dwFlags & HICF_LEAVING) != 0 || hot->idNew == 0;
    m_nIDTracking = leaving ? AFX_IDS_IDLEMESSAGE : static_cast<UINT>(hot->idNew);
    SetMessageText(m_nIDTracking);
    *result = 0;
    return TRUE;
  }
  return FALSE;
}

void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT /*index*/, BOOL sysMenu) {
  if (popup == nullptr || sysMenu) {
    return;
  }
  CCmdUI state;
  state.m_pMenu = popup;
  // Each item is updated in place through the CCmdUI, which carries the menu and the item's index.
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
    // The prompt of a highlighted command is its string's text before "\n"; the idle message
    // comes back as the menu closes.
    UINT id = LOWORD(wParam);
    // A popup or a separator sets the tracked id to 0, which shows an empty message.
    if (HIWORD(wParam) == 0xFFFF && lParam == 0) {
      m_nIDTracking = AFX_IDS_IDLEMESSAGE;
    } else if ((HIWORD(wParam) & (MF_POPUP | MF_SEPARATOR)) == 0) {
      m_nIDTracking = id;
    } else {
      m_nIDTracking = 0;
    }
    SetMessageText(m_nIDTracking);
    break;
  }
  case WM_IDLEUPDATECMDUI:
    OnIdleUpdateCmdUI();
    *result = 0;
    return TRUE;
  case WM_QUERYENDSESSION:
    // The default below applies only when the program's map has no entry for the message;
    // otherwise CWnd dispatches it.
    if (FindEntry(message, 0, 0) == nullptr) {
      *result = TRUE; // the session may end unless the program says otherwise
      return TRUE;
    }
    break;
  case WM_ENDSESSION:
    if (FindEntry(message, 0, 0) == nullptr) {
      // A nonzero wParam means the session really ends.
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
  // The layout is recalculated after the base handler has seen the new size.
  RecalcLayout();
}

void CFrameWnd::OnClose() {
  // Closing destroys the window at once and asks no one first.
  DestroyWindow();
}

void CFrameWnd::OnSetFocus(CWnd* old) {
  // Focus given to the frame moves on to the active view when the view has a window.
  if (m_pViewActive != nullptr && m_pViewActive->m_hWnd != nullptr) {
    m_pViewActive->SetFocus();
    return;
  }
  CWnd::OnSetFocus(old);
}

void CFrameWnd::PostNcDestroy() {
  // Destroying the main frame clears the application's pointer and posts the quit message. delete
  // this comes last, so nothing may use the object after this call.
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  // Frames live on the heap and go with their window, as the class library's do.
  delete this;
}
