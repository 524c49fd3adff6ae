// The class library's windows: command targets with message maps, CWnd over the USER calls with
// the one window procedure (AfxWndProc) and its handle map, the application, frame windows,
// dialogs from templates, menus and the standard controls. No Qt comes in through here.
#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "afx.h"
#include "shellapi.h"
#include "wingdi.h"

// Messages and ids the window layer's headers may not name yet.
#ifndef WM_SETREDRAW
#define WM_SETREDRAW 0x000B
#endif
#ifndef WM_QUERYENDSESSION
#define WM_QUERYENDSESSION 0x0011
#endif
#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif
#ifndef WM_MBUTTONDOWN
#define WM_MBUTTONDOWN 0x0207
#endif
#ifndef WM_MBUTTONUP
#define WM_MBUTTONUP 0x0208
#endif
#ifndef WM_RBUTTONDBLCLK
#define WM_RBUTTONDBLCLK 0x0206
#endif

#define afx_msg
using LPCRECT = const RECT*;
#ifndef PASCAL
#define PASCAL
#endif

#include "afxres.h"

class CCmdTarget;
class CWnd;

// A device context of the small GDI. CPaintDC paints a window's WM_PAINT, CClientDC draws on
// its client area at any time; both give their context back when they go.
class CDC {
public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC() = default;

  BOOL Attach(HDC dc);
  HDC Detach();
  [[nodiscard]] HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; } // NOLINT(google-explicit-constructor)

  HGDIOBJ SelectObject(HGDIOBJ object);
  COLORREF SetTextColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  int SetBkMode(int mode);
  void FillRect(LPCRECT rect, HBRUSH brush);
  void FillSolidRect(LPCRECT rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  // The dotted focus frame, drawn by inverting: drawn twice it is gone.
  void DrawFocusRect(LPCRECT rect);
  int DrawText(LPCTSTR text, int count, LPRECT rect, UINT format);
  [[nodiscard]] SIZE GetTextExtent(LPCTSTR text, int count) const;
  BOOL BitBlt(int x, int y, int cx, int cy, CDC* source, int sx, int sy, DWORD rop);
  BOOL DrawIcon(int x, int y, HICON icon);
  [[nodiscard]] COLORREF GetPixel(int x, int y) const;

  HDC m_hDC = nullptr;
};

class CPaintDC : public CDC {
public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;

  PAINTSTRUCT m_ps{};

protected:
  HWND m_hWnd;
};

class CClientDC : public CDC {
public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

protected:
  HWND m_hWnd;
};
class CCmdUI;
class CWnd;
class CMenu;

// The command-message codes OnCmdMsg receives.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI ((UINT)(-1))
// A notification reaches OnCmdMsg as MAKELONG(its code, WM_NOTIFY), its extra record an
// AFX_NOTIFY.

struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// When given to OnCmdMsg, only whether a handler exists is asked: it runs nothing.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
};

namespace qnvmfc {

// One message as a map entry's handler sees it.
struct MsgCall {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  UINT id = 0;          // commands, notifications
  void* extra = nullptr; // CCmdUI* or AFX_NOTIFY*
};

using Handler = void (*)(CCmdTarget* target, MsgCall& call);

} // namespace qnvmfc

struct AFX_MSGMAP_ENTRY {
  UINT nMessage; // a window message, WM_COMMAND (commands and their update), WM_NOTIFY
  UINT nCode;    // CN_COMMAND, CN_UPDATE_COMMAND_UI, a notification code
  UINT nID;
  UINT nLastID;
  qnvmfc::Handler pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
  static const AFX_MSGMAP* GetThisMessageMap();                                                    \
  const AFX_MSGMAP* GetMessageMap() const override;                                                \
                                                                                                   \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                \
    using ThisClass = theClass;                                                                    \
    using TheBaseClass = baseClass;                                                                \
    static const AFX_MSGMAP_ENTRY kEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
  { 0, 0, 0, 0, nullptr }                                                                          \
  }                                                                                                \
  ;                                                                                                \
  static const AFX_MSGMAP kMap = {&TheBaseClass::GetThisMessageMap, &kEntries[0]};                 \
  return &kMap;                                                                                    \
  }

class CPoint : public POINT {
public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
  CPoint(POINT p) : POINT(p) {} // NOLINT(google-explicit-constructor)
  explicit CPoint(LPARAM lParam)
      : POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))} {}
  friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
};

class CSize : public SIZE {
public:
  CSize() : SIZE{0, 0} {}
  CSize(int cx0, int cy0) : SIZE{cx0, cy0} {}
};

class CRect : public RECT {
public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {} // NOLINT(google-explicit-constructor)
  CRect(POINT topLeft, SIZE size)
      : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  [[nodiscard]] int Width() const { return right - left; }
  [[nodiscard]] int Height() const { return bottom - top; }
  [[nodiscard]] CSize Size() const { return {Width(), Height()}; }
  [[nodiscard]] CPoint TopLeft() const { return {left, top}; }
  [[nodiscard]] CPoint BottomRight() const { return {right, bottom}; }
  [[nodiscard]] CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
  [[nodiscard]] BOOL IsRectEmpty() const { return (Width() <= 0 || Height() <= 0) ? TRUE : FALSE; }
  [[nodiscard]] BOOL PtInRect(POINT p) const {
    return (p.x >= left && p.x < right && p.y >= top && p.y < bottom) ? TRUE : FALSE;
  }
  void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  void InflateRect(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  operator LPRECT() { return this; }             // NOLINT(google-explicit-constructor)
  operator const RECT*() const { return this; } // NOLINT(google-explicit-constructor)
  friend bool operator==(const CRect& a, const CRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  friend bool operator!=(const CRect& a, const CRect& b) { return !(a == b); }
};

// The root of everything that takes commands: its map, and the routing of a command through it.
class CCmdTarget {
public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // A command (CN_COMMAND), its update (CN_UPDATE_COMMAND_UI, pExtra a CCmdUI*) or a
  // notification (CN_NOTIFY, pExtra an AFX_NOTIFY*) for this target's map: TRUE when an entry
  // took it.
  virtual BOOL OnCmdMsg(UINT nID, UINT nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The entries of the maps from this class down to the root, own first.
  const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
  friend class CWnd;
};

// The state of one menu item, toolbar button or status pane while its command's update runs.
class CCmdUI {
public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCTSTR text);
  // Asks the target's update handler; without one, a command nobody handles is disabled.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  UINT m_nIndexMax = 0;
  CMenu* m_pMenu = nullptr;
  CWnd* m_pOther = nullptr;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;
};

namespace qnvmfc {

// The handlers' thunks: each decodes its message's arguments for a member of one signature, so
// an entry naming a member of another signature does not compile.
CWnd* WndOf(WPARAM handle);

template <typename T, auto F> void OnCreateThunk(CCmdTarget* t, MsgCall& c) {
  int (T::*f)(LPCREATESTRUCTA) = F;
  c.result = (static_cast<T*>(t)->*f)(reinterpret_cast<LPCREATESTRUCTA>(c.lParam));
}
template <typename T, auto F> void OnVoidThunk(CCmdTarget* t, MsgCall& /*c*/) {
  void (T::*f)() = F;
  (static_cast<T*>(t)->*f)();
}
template <typename T, auto F> void OnSizeThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(UINT, int, int) = F;
  (static_cast<T*>(t)->*f)(static_cast<UINT>(c.wParam), static_cast<SHORT>(LOWORD(c.lParam)),
                           static_cast<SHORT>(HIWORD(c.lParam)));
}
template <typename T, auto F> void OnWndThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(CWnd*) = F;
  (static_cast<T*>(t)->*f)(WndOf(c.wParam));
}
template <typename T, auto F> void OnTimerThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(UINT_PTR) = F;
  (static_cast<T*>(t)->*f)(static_cast<UINT_PTR>(c.wParam));
}
template <typename T, auto F> void OnCopyDataThunk(CCmdTarget* t, MsgCall& c) {
  BOOL (T::*f)(CWnd*, COPYDATASTRUCT*) = F;
  c.result = (static_cast<T*>(t)->*f)(WndOf(c.wParam), reinterpret_cast<COPYDATASTRUCT*>(c.lParam));
}
template <typename T, auto F> void OnMouseThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(UINT, CPoint) = F;
  (static_cast<T*>(t)->*f)(static_cast<UINT>(c.wParam), CPoint(c.lParam));
}
template <typename T, auto F> void OnSetCursorThunk(CCmdTarget* t, MsgCall& c) {
  BOOL (T::*f)(CWnd*, UINT, UINT) = F;
  c.result = (static_cast<T*>(t)->*f)(WndOf(c.wParam), LOWORD(c.lParam), HIWORD(c.lParam));
}
template <typename T, auto F> void OnContextMenuThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(CWnd*, CPoint) = F;
  (static_cast<T*>(t)->*f)(WndOf(c.wParam), CPoint(c.lParam));
}
template <typename T, auto F> void OnDropFilesThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(HDROP) = F;
  (static_cast<T*>(t)->*f)(reinterpret_cast<HDROP>(c.wParam));
}
template <typename T, auto F> void OnGetMinMaxInfoThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(MINMAXINFO*) = F;
  (static_cast<T*>(t)->*f)(reinterpret_cast<MINMAXINFO*>(c.lParam));
}
template <typename T, auto F> void OnMessageThunk(CCmdTarget* t, MsgCall& c) {
  LRESULT (T::*f)(WPARAM, LPARAM) = F;
  c.result = (static_cast<T*>(t)->*f)(c.wParam, c.lParam);
}
template <typename T, auto F> void OnCommandRangeThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(UINT) = F;
  (static_cast<T*>(t)->*f)(c.id);
}
template <typename T, auto F> void OnUpdateThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(CCmdUI*) = F;
  (static_cast<T*>(t)->*f)(static_cast<CCmdUI*>(c.extra));
}
template <typename T, auto F> void OnNotifyThunk(CCmdTarget* t, MsgCall& c) {
  void (T::*f)(NMHDR*, LRESULT*) = F;
  auto* notify = static_cast<AFX_NOTIFY*>(c.extra);
  (static_cast<T*>(t)->*f)(notify->pNMHDR, notify->pResult);
}

} // namespace qnvmfc

#define QNV_ON_WM(msg, thunk, member)                                                              \
  {msg, 0, 0, 0, &qnvmfc::thunk<ThisClass, &ThisClass::member>},
#define ON_WM_CREATE() QNV_ON_WM(WM_CREATE, OnCreateThunk, OnCreate)
#define ON_WM_SIZE() QNV_ON_WM(WM_SIZE, OnSizeThunk, OnSize)
#define ON_WM_SETFOCUS() QNV_ON_WM(WM_SETFOCUS, OnWndThunk, OnSetFocus)
#define ON_WM_TIMER() QNV_ON_WM(WM_TIMER, OnTimerThunk, OnTimer)
#define ON_WM_CLOSE() QNV_ON_WM(WM_CLOSE, OnVoidThunk, OnClose)
#define ON_WM_DESTROY() QNV_ON_WM(WM_DESTROY, OnVoidThunk, OnDestroy)
#define ON_WM_PAINT() QNV_ON_WM(WM_PAINT, OnVoidThunk, OnPaint)
#define ON_WM_COPYDATA() QNV_ON_WM(WM_COPYDATA, OnCopyDataThunk, OnCopyData)
#define ON_WM_LBUTTONDOWN() QNV_ON_WM(WM_LBUTTONDOWN, OnMouseThunk, OnLButtonDown)
#define ON_WM_LBUTTONUP() QNV_ON_WM(WM_LBUTTONUP, OnMouseThunk, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() QNV_ON_WM(WM_LBUTTONDBLCLK, OnMouseThunk, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() QNV_ON_WM(WM_RBUTTONDOWN, OnMouseThunk, OnRButtonDown)
#define ON_WM_RBUTTONUP() QNV_ON_WM(WM_RBUTTONUP, OnMouseThunk, OnRButtonUp)
#define ON_WM_MOUSEMOVE() QNV_ON_WM(WM_MOUSEMOVE, OnMouseThunk, OnMouseMove)
#define ON_WM_SETCURSOR() QNV_ON_WM(WM_SETCURSOR, OnSetCursorThunk, OnSetCursor)
#define ON_WM_CONTEXTMENU() QNV_ON_WM(WM_CONTEXTMENU, OnContextMenuThunk, OnContextMenu)
#define ON_WM_DROPFILES() QNV_ON_WM(WM_DROPFILES, OnDropFilesThunk, OnDropFiles)
#define ON_WM_GETMINMAXINFO() QNV_ON_WM(WM_GETMINMAXINFO, OnGetMinMaxInfoThunk, OnGetMinMaxInfo)
#define ON_MESSAGE(msg, member)                                                                    \
  {msg, 0, 0, 0, &qnvmfc::OnMessageThunk<ThisClass, member>},
#define ON_COMMAND(id, member)                                                                     \
  {WM_COMMAND, CN_COMMAND, id, id, &qnvmfc::OnVoidThunk<ThisClass, member>},
#define ON_COMMAND_RANGE(first, last, member)                                                      \
  {WM_COMMAND, CN_COMMAND, first, last, &qnvmfc::OnCommandRangeThunk<ThisClass, member>},
#define ON_UPDATE_COMMAND_UI(id, member)                                                           \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, id, id, &qnvmfc::OnUpdateThunk<ThisClass, member>},
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, member)                                            \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, first, last, &qnvmfc::OnUpdateThunk<ThisClass, member>},
#define ON_CONTROL(code, id, member)                                                                \
  {WM_COMMAND, static_cast<UINT>(code), id, id, &qnvmfc::OnVoidThunk<ThisClass, member>},
#define ON_BN_CLICKED(id, member) ON_CONTROL(BN_CLICKED, id, member)
#define ON_EN_CHANGE(id, member) ON_CONTROL(EN_CHANGE, id, member)
#define ON_CBN_SELCHANGE(id, member) ON_CONTROL(CBN_SELCHANGE, id, member)
#define ON_NOTIFY(code, id, member)                                                                \
  {WM_NOTIFY, static_cast<UINT>(code), id, id, &qnvmfc::OnNotifyThunk<ThisClass, member>},

class CMenu {
public:
  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  ~CMenu() { DestroyMenu(); }

  BOOL LoadMenu(UINT id);
  BOOL CreatePopupMenu();
  BOOL DestroyMenu();
  BOOL Attach(HMENU menu);
  HMENU Detach();
  // A wrapper of a menu this object does not own (it lives until the menu is destroyed).
  static CMenu* FromHandle(HMENU menu);
  [[nodiscard]] HMENU GetSafeHmenu() const { return m_hMenu; }
  operator HMENU() const { return m_hMenu; } // NOLINT(google-explicit-constructor)
  CMenu* GetSubMenu(int position) const;
  [[nodiscard]] UINT GetMenuItemCount() const;
  [[nodiscard]] UINT GetMenuItemID(int position) const;
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
  UINT CheckMenuItem(UINT id, UINT check);
  UINT EnableMenuItem(UINT id, UINT enable);
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

  HMENU m_hMenu = nullptr;
};

class CWnd : public CCmdTarget {
public:
  CWnd() = default;
  ~CWnd() override;

  // Makes the window with this object as its own from its first message. A NULL class is the
  // class library's plain window class.
  virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, void* context = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                int width, int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  virtual BOOL PreCreateWindow(CREATESTRUCTA& cs);

  // The object of a window: its own, else a temporary wrapper that lives until the window is
  // gone.
  static CWnd* FromHandle(HWND window);
  static CWnd* FromHandlePermanent(HWND window);
  BOOL Attach(HWND window);
  HWND Detach();
  // Puts AfxWndProc in front of a window's procedure (a control of a dialog, one made
  // elsewhere); Default then calls the procedure it replaced.
  BOOL SubclassWindow(HWND window);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  [[nodiscard]] HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return GetSafeHwnd(); } // NOLINT(google-explicit-constructor)

  // The window's procedure: the map's entries, else Default.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The message being handled, to the procedure behind this object.
  LRESULT Default();
  virtual void PostNcDestroy() {}
  virtual BOOL PreTranslateMessage(MSG* /*msg*/) { return FALSE; }

  // The USER calls on this window.
  CWnd* GetDlgItem(int id) const;
  [[nodiscard]] int GetDlgCtrlID() const;
  CWnd* GetParent() const;
  void SetWindowText(LPCTSTR text);
  void GetWindowText(CString& text) const;
  int GetWindowText(LPTSTR text, int max) const;
  [[nodiscard]] int GetWindowTextLength() const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(LPRECT rect) const;
  void GetClientRect(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  BOOL ShowWindow(int command);
  void UpdateWindow();
  void Invalidate(BOOL erase = TRUE);
  BOOL EnableWindow(BOOL enable = TRUE);
  [[nodiscard]] BOOL IsWindowVisible() const;
  [[nodiscard]] BOOL IsWindowEnabled() const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  void SetRedraw(BOOL redraw = TRUE);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
  BOOL KillTimer(UINT_PTR id);
  // Centres on the owner, or on the desktop for a window without one.
  void CenterWindow(CWnd* alternate = nullptr);
  [[nodiscard]] DWORD GetStyle() const;
  [[nodiscard]] DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void SetFont(HFONT font, BOOL redraw = TRUE);
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);
  CWnd* SetCapture();
  static CWnd* GetCapture();
  BOOL SetMenu(CMenu* menu);
  CMenu* GetMenu() const;
  void DrawMenuBar();
  static CWnd* GetDesktopWindow();

  // The handlers the maps name; each does what the window would do without one.
  afx_msg int OnCreate(LPCREATESTRUCTA cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* data);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  // Asked at show and as the user resizes: the track sizes bound the window's size.
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
  afx_msg void OnDropFiles(HDROP drop);
  // WS_EX_ACCEPTFILES: files dropped on the window arrive as WM_DROPFILES.
  void DragAcceptFiles(BOOL accept = TRUE);

  // The window's icons (WM_SETICON); the previous one.
  HICON SetIcon(HICON icon, BOOL big);
  [[nodiscard]] HICON GetIcon(BOOL big) const;

  HWND m_hWnd = nullptr;

protected:
  WNDPROC* GetSuperWndProcAddr() { return &m_pfnSuper; }
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);

  WNDPROC m_pfnSuper = nullptr; // the procedure behind AfxWndProc
};

// The class library's one window procedure: the handle map's object gets the message.
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace qnvmfc {

// A temporary wrapper of one class for a window (as FromHandle's, it lives while the window
// does); make gives a new object of that class.
CWnd* TypedTemporary(HWND window, const std::type_info& type, CWnd* (*make)());

// The window's object when it is a T, else a temporary T for it (a label edit as a CEdit).
template <typename T> T* FromHandleOf(HWND window) {
  if (window == nullptr) {
    return nullptr;
  }
  if (auto* own = dynamic_cast<T*>(CWnd::FromHandlePermanent(window))) {
    return own;
  }
  return static_cast<T*>(TypedTemporary(window, typeid(T), []() -> CWnd* { return new T; }));
}

} // namespace qnvmfc

class CWinThread : public CCmdTarget {
public:
  virtual BOOL InitInstance() { return FALSE; }
  // Its result is the program's exit code.
  virtual int ExitInstance();
  // The message loop with OnIdle when it is about to wait; ExitInstance's result.
  virtual int Run();
  // TRUE asks for another call before the loop waits (with count one higher).
  virtual BOOL OnIdle(LONG count);
  virtual BOOL PreTranslateMessage(MSG* /*msg*/) { return FALSE; }

  CWnd* m_pMainWnd = nullptr;
  int m_exitCode = 0; // WM_QUIT's code
};

class CWinApp : public CWinThread {
public:
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;

  void SetRegistryKey(LPCTSTR /*key*/) {}
  BOOL Enable3dControls() { return TRUE; }
  BOOL Enable3dControlsStatic() { return TRUE; }
  BOOL OnIdle(LONG count) override;
  int Run() override;
  afx_msg void OnAppExit();
  // The program's icon of that id (shared: never destroyed by the program).
  HICON LoadIcon(UINT id) const;

  HINSTANCE m_hInstance = nullptr;
  LPTSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWDEFAULT;
  LPCTSTR m_pszAppName = nullptr; // the title of the program's boxes
  CString m_appName;

  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
inline void AfxEnableControlContainer() {}
// A box owned by the main window, captioned with the application's title.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT id, UINT type = MB_OK, UINT helpId = 0);

// The program's start as the class library's own WinMain does it: the application object's
// InitInstance, then Run, else ExitInstance.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int cmdShow);

class CView;

#define FWS_ADDTOTITLE 0x00008000L
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_WS_DEFAULT_VIEW (WS_CHILD | WS_VISIBLE | WS_BORDER)

class CControlBar;

#define AFX_IDW_DOCKBAR_TOP 0xE81B
#define AFX_IDW_DOCKBAR_LEFT 0xE81C
#define AFX_IDW_DOCKBAR_RIGHT 0xE81D
#define AFX_IDW_DOCKBAR_BOTTOM 0xE81E

class CFrameWnd : public CWnd {
public:
  static const CRect rectDefault;

  using CWnd::Create;
  BOOL Create(LPCTSTR className, LPCTSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCTSTR menuName = nullptr,
              DWORD exStyle = 0, void* context = nullptr);
  // The menu, the title (the string's text before its first "\n") of resource id.
  virtual BOOL LoadFrame(UINT id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, void* context = nullptr);
  // The view first (a frame override can change that), then the frame, then the application.
  BOOL OnCmdMsg(UINT nID, UINT nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // The visible bars at their sides, in the order they were made; AFX_IDW_PANE_FIRST fills the
  // rest of the client area.
  virtual void RecalcLayout(BOOL notify = TRUE);
  CWnd* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CWnd* view) { m_pViewActive = view; }

  // The sides bars may dock at (CBRS_ALIGN_...); a bar docks at the first side both allow (top,
  // bottom, left, right), or at the dock bar named.
  void EnableDocking(DWORD style);
  void DockControlBar(CControlBar* bar, UINT dockBarId = 0, LPCRECT rect = nullptr);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
  // The frame's bar of that id (AFX_IDW_TOOLBAR, AFX_IDW_STATUS_BAR), or NULL.
  CControlBar* GetControlBar(UINT id) const;

  // The text of the message pane (pane 0 of the status bar).
  void SetMessageText(LPCTSTR text);
  // A command's prompt: its string's text before "\n" (the idle message whole).
  void SetMessageText(UINT id);
  virtual void GetMessageString(UINT id, CString& message) const;
  [[nodiscard]] const CString& GetMessageTextShown() const { return m_messageText; }
  // Runs the update handlers of a popup's items.
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);

  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnClose();
  afx_msg void OnSetFocus(CWnd* old);
  // ID_VIEW_TOOLBAR and ID_VIEW_STATUS_BAR show or hide their bar; the menu checks it.
  afx_msg void OnBarCheck(UINT id);
  afx_msg void OnUpdateControlBarMenu(CCmdUI* state);

protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void PostNcDestroy() override;
  // The idle update: the bars' command states, then the prompt of what is tracked.
  void OnIdleUpdateCmdUI();

  CWnd* m_pViewActive = nullptr;
  CString m_strTitle;
  CString m_messageText;
  UINT m_nIDTracking = AFX_IDS_IDLEMESSAGE; // the command whose prompt should show
  UINT m_nIDLastMessage = 0;                // the one that shows
  DWORD m_dwDockStyle = 0;
  // The bars by their windows: a bar whose object or window is gone drops out by itself.
  std::vector<HWND> m_listControlBars;
  [[nodiscard]] std::vector<CControlBar*> ControlBars() const;
  friend class CControlBar;

  DECLARE_MESSAGE_MAP()
};

// A child window standing for a document's view: the frame routes commands to it first.
class CView : public CWnd {};

class CDialog : public CWnd {
public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);

  // Disables the owner and runs the dialog in a nested loop; -1 for a missing template.
  virtual INT_PTR DoModal();
  // Modeless (a WS_CHILD template is a child of parent).
  using CWnd::Create;
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // Ends a modal dialog; a modeless one is only hidden, as the class library does.
  void EndDialog(int result);
  // Runs DoDataExchange: TRUE saves the controls into the members, FALSE shows them.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(class CDataExchange* dx);

  UINT m_nIDHelp = 0;

protected:
  HWND OwnerWindow() const;
  friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);

  UINT m_templateId = 0;
  CWnd* m_pParentWnd = nullptr;
  bool m_modal = false;

  DECLARE_MESSAGE_MAP()
};

// The dialog procedure of the class library's dialogs: at WM_INITDIALOG the object (its
// lParam) takes the window and runs OnInitDialog; everything else goes through AfxWndProc.
INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class CDataExchange {
public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  HWND PrepareCtrl(int id);

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CButton : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  [[nodiscard]] int GetCheck() const;
  void SetCheck(int check);
  [[nodiscard]] UINT GetState() const;
  void SetState(BOOL highlight);
  void SetButtonStyle(UINT style, BOOL redraw = TRUE);
};

class CStatic : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  // An SS_BITMAP static shows the bitmap, which stays the caller's; the previous one.
  HBITMAP SetBitmap(HBITMAP bitmap);
  [[nodiscard]] HBITMAP GetBitmap() const;
  HICON SetIcon(HICON icon);
};

class CEdit : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  void SetLimitText(UINT max);
  BOOL SetReadOnly(BOOL readOnly = TRUE);
};

class CComboBox : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(LPCTSTR text);
  int InsertString(int index, LPCTSTR text);
  int DeleteString(UINT index);
  void ResetContent();
  [[nodiscard]] int GetCount() const;
  [[nodiscard]] int GetCurSel() const;
  int SetCurSel(int index);
  void GetLBText(int index, CString& text) const;
  int FindStringExact(int start, LPCTSTR text) const;
};
