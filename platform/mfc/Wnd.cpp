// Command targets and their maps, CCmdUI, CWnd with AfxWndProc and the handle map, CMenu and the
// standard controls' wrappers.
#include <map>
#include <typeindex>
#include <memory>
#include <unordered_map>
#include <vector>

#include "afxwin.h"

namespace {

// The object whose CreateEx is running: the window attaches to it at its first message.
thread_local CWnd* tCreating = nullptr;

// The handle maps of the thread: windows of objects, and the wrappers FromHandle made for
// windows of no object, kept while their window lives.
std::unordered_map<HWND, CWnd*>& Permanent() {
  // Each thread has its own map, so a window is found only from the thread that attached it; a
  // value here is the object that owns the window, and the map never deletes it.
  thread_local std::unordered_map<HWND, CWnd*> map;
  return map;
}

// The last window AfxWndProc found an object for: a run of messages to one window (a walk of a
// tree) asks for the same one each time. Forgotten whenever the permanent map changes.
thread_local HWND tLastWindow = nullptr;
// Paired with tLastWindow as a one-entry cache in front of Permanent(); every change to that map
// must clear it, or a handle detached and later reused could still return the old object.
thread_local CWnd* tLastObject = nullptr;

// Called from Attach, Detach and the failure path of CreateEx, which are the places that change
// Permanent().
void ForgetLastLookup() {
  tLastWindow = nullptr;
  tLastObject = nullptr;
}

// These wrappers are owned here: erasing an entry deletes the CWnd, so a pointer from FromHandle
// is good only until its window dies and a later sweep, an Attach of that window, or WM_NCDESTROY
// removes it.
std::unordered_map<HWND, std::unique_ptr<CWnd>>& Temporary() {
  thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
  return map;
}

// Temporary wrappers of a given class, by window and class.
std::map<std::pair<HWND, std::type_index>, std::unique_ptr<CWnd>>& Typed() {
  // Keyed by window and exact class, so one window can have, for example, a CButton wrapper and a
  // CEdit wrapper at once, each a separate object; none of them receives messages.
  thread_local std::map<std::pair<HWND, std::type_index>, std::unique_ptr<CWnd>> map;
  return map;
}

// Removes every class's wrapper of the window; m_hWnd is cleared before the erase so the wrapper's
// destructor finds no window to act on.
void DropTyped(HWND window) {
  auto& typed = Typed();
  // erase returns the next iterator, so the loop advances only when it keeps an entry.
  for (auto it = typed.begin(); it != typed.end();) {
    if (it->first.first == window) {
      it->second->m_hWnd = nullptr;
      it = typed.erase(it);
    } else {
      ++it;
    }
  }
}

// Menu wrappers made by CMenu::FromHandle, owned and swept like Temporary().
std::unordered_map<HMENU, std::unique_ptr<CMenu>>& TemporaryMenus() {
  thread_local std::unordered_map<HMENU, std::unique_ptr<CMenu>> map;
  return map;
}

// The message being handled on this thread, for Default.
thread_local MSG tCurrent{};

// Class used when CreateEx gets no class name; its procedure is AfxWndProc, so such windows reach
// their object from the first message.
constexpr const char* kWndClass = "AfxWnd";

// The flag is process-wide, and set only when RegisterClassA succeeds, so a failed registration is
// tried again at the next CreateEx.
void RegisterWndClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = AfxWndProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kWndClass;
    registered = RegisterClassA(&wc) != 0;
  }
}

// The wrappers whose windows are gone.
void DropDeadWrappers() {
  // Sweeps are lazy: they run when a new wrapper is about to be made or a dead handle is looked
  // up, so dead entries stay until then.
  for (auto it = Temporary().begin(); it != Temporary().end();) {
    if (!IsWindow(it->first)) {
      it->second->m_hWnd = nullptr;
      it = Temporary().erase(it);
    } else {
      ++it;
    }
  }
  // Same sweep for class-specific wrappers, keyed by the window half of the pair.
  for (auto it = Typed().begin(); it != Typed().end();) {
    if (!IsWindow(it->first.first)) {
      it->second->m_hWnd = nullptr;
      it = Typed().erase(it);
    } else {
      ++it;
    }
  }
  // Menus are checked with IsMenu, since menu handles are not windows.
  for (auto it = TemporaryMenus().begin(); it != TemporaryMenus().end();) {
    if (!IsMenu(it->first)) {
      it->second->m_hMenu = nullptr;
      it = TemporaryMenus().erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace

namespace qnvmfc {

// Turns a handle carried in a WPARAM into the owning object or a temporary plain CWnd.
CWnd* WndOf(WPARAM handle) {
  return CWnd::FromHandle(reinterpret_cast<HWND>(handle));
}

// Lets callers outside this file drop wrappers of dead windows and menus without making a new one.
void SweepTemporaries() {
  DropDeadWrappers();
}

// make must return a new object of the wanted class; the wrapper gets only m_hWnd, stays out of
// Permanent(), and so is never routed messages. A null or dead window returns nullptr without a
// sweep.
CWnd* TypedTemporary(HWND window, const std::type_info& type, CWnd* (*make)()) {
  if (window == nullptr || !IsWindow(window)) {
    return nullptr;
  }
  auto key = std::make_pair(window, std::type_index(type));
  auto it = Typed().find(key);
  if (it != Typed().end()) {
    return it->second.get();
  }
  // The sweep runs only on a miss, just before a new entry is added.
  DropDeadWrappers();
  std::unique_ptr<CWnd> wrapper(make());
  wrapper->m_hWnd = window;
  CWnd* result = wrapper.get();
  Typed()[key] = std::move(wrapper);
  return result;
}

} // namespace qnvmfc

// CCmdTarget

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The entry with a null pfn ends the scan in FindEntry; a null base-map function ends the chain
  // of maps.
  static const AFX_MSGMAP_ENTRY kEntries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP kMap = {nullptr, &kEntries[0]};
  return &kMap;
}

// Derived classes return their own map, whose base-map function leads back up to this empty one.
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

// Walks from the most derived map to the base, so a derived entry shadows a base one for the same
// message. Only WM_COMMAND and WM_NOTIFY also test code and id range: an entry with nID 100 and
// nLastID 105 matches id 103 but not 106.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
  bool command = message == WM_COMMAND || message == WM_NOTIFY;
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
      if (e->nMessage != message) {
        continue;
      }
      if (!command || (e->nCode == code && id >= e->nID && id <= e->nLastID)) {
        return e;
      }
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, UINT nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  UINT message = WM_COMMAND;
  UINT code = nCode;
  // OnNotify packs the notification code in the low word and WM_NOTIFY in the high word;
  // CN_UPDATE_COMMAND_UI is excluded first so it is always looked up as a WM_COMMAND code.
  if (nCode != CN_UPDATE_COMMAND_UI && HIWORD(nCode) == WM_NOTIFY) {
    message = WM_NOTIFY;
    // Sign-extends the 16-bit code: a notification code of 0xFFFFFFFE is cut to 0xFFFE by OnNotify
    // and restored here to 0xFFFFFFFE, matching entries that hold negative codes.
    code = static_cast<UINT>(static_cast<int>(static_cast<SHORT>(LOWORD(nCode))));
  }
  const AFX_MSGMAP_ENTRY* entry = FindEntry(message, code, nID);
  if (entry == nullptr) {
    return FALSE;
  }
  // A query only: reports that a handler exists without running it; DoUpdate relies on this to
  // decide enabling.
  if (pHandlerInfo != nullptr) {
    pHandlerInfo->pTarget = this;
    return TRUE;
  }
  qnvmfc::MsgCall call;
  call.message = message;
  call.id = nID;
  call.extra = pExtra;
  // For an update-UI pass pExtra is the CCmdUI, and for a notification it is the AFX_NOTIFY built
  // by OnNotify.
  entry->pfn(this, call);
  return TRUE;
}

// CCmdUI

void CCmdUI::Enable(BOOL on) {
  // Menu items are addressed by position (m_nIndex), not by command id.
  if (m_pMenu != nullptr) {
    m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  } else if (m_pOther != nullptr) {
    m_pOther->EnableWindow(on);
  }
  // Tells DoUpdate that a handler chose the state, so it must not override it.
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu != nullptr) {
    m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check != 0 ? MF_CHECKED : MF_UNCHECKED));
  } else if (m_pOther != nullptr) {
    // Passes check through as given, so 0, 1 and 2 reach the control unchanged.
    m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
  }
}

void CCmdUI::SetRadio(BOOL on) {
  SetCheck(on ? 1 : 0);
}

// Only a window's text changes; a menu item keeps its text.
void CCmdUI::SetText(LPCTSTR text) {
  if (m_pOther != nullptr) {
    m_pOther->SetWindowText(text);
  }
}

// Runs the update handler first; if none called Enable and disableIfNoHandler is set, the item is
// enabled exactly when a command handler for the id exists and grayed otherwise. The return says
// whether an update handler ran.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (target == nullptr) {
    return FALSE;
  }
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!m_bEnableChanged && disableIfNoHandler) {
    // A non-null info makes OnCmdMsg only report the handler, not call it.
    AFX_CMDHANDLERINFO info{nullptr};
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
  }
  return handled;
}

// CWnd

CWnd::~CWnd() {
  // Only the object that owns the window in Permanent() destroys it; temporary and typed wrappers
  // never appear there, so deleting them leaves the window alone.
  if (m_hWnd != nullptr && Permanent().count(m_hWnd) != 0 && Permanent()[m_hWnd] == this) {
    // The object goes first: its window is destroyed without it.
    HWND window = UnsubclassWindow();
    // The window may already be gone while the object still held its handle.
    if (IsWindow(window)) {
      ::DestroyWindow(window);
    }
  }
}

// An override may change cs before the window is made, or return FALSE to cancel creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCTA& /*cs*/) {
  return TRUE;
}

// WS_CHILD is always added and the id travels in the HMENU slot; a rect of {10, 20, 110, 45}
// becomes x 10, y 20, width 100, height 25.
BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  parent != nullptr ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  // An object holds at most one window; a second CreateEx fails without creating one.
  if (m_hWnd != nullptr) {
    return FALSE;
  }
  RegisterWndClass();
  // Copies keep the strings alive across PreCreateWindow and CreateWindowExA.
  std::string cls = className != nullptr ? className : kWndClass;
  std::string name = windowName != nullptr ? windowName : "";
  CREATESTRUCTA cs{};
  cs.dwExStyle = exStyle;
  cs.lpszClass = cls.c_str();
  cs.lpszName = name.c_str();
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = idOrMenu;
  cs.lpCreateParams = param;
  // A refusal runs PostNcDestroy, the same hook that ends a window's life and may delete the
  // object, so the caller must not use the object after this FALSE.
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  // Saving the outer value lets a window created inside another's creation messages attach to its
  // own object, then hands the outer CreateEx back its state.
  CWnd* outer = tCreating;
  tCreating = this;
  // While this call runs, the first message AfxWndProc gets for a window of no object attaches
  // that window to this object.
  HWND window = CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                cs.hwndParent, cs.hMenu, nullptr, cs.lpCreateParams);
  tCreating = outer;
  if (window == nullptr) {
    // Creation failed after the window had attached, so the map entry and handle are cleared and
    // the object is left windowless.
    if (m_hWnd != nullptr) {
      Permanent().erase(m_hWnd);
      ForgetLastLookup();
      m_hWnd = nullptr;
    }
    return FALSE;
  }
  // A class of its own procedure (a standard control) did not pass AfxWndProc: it goes in
  // front of that procedure now.
  if (m_hWnd == nullptr) {
    // For these classes the messages sent during creation have already gone to their own procedure
    // without reaching the object.
    SubclassWindow(window);
  }
  // TRUE only when this object ended up attached to the window just created.
  return m_hWnd == window ? TRUE : FALSE;
}

// The object stays attached until AfxWndProc handles WM_NCDESTROY, which detaches it and calls
// PostNcDestroy.
BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) {
    return FALSE;
  }
  return ::DestroyWindow(m_hWnd);
}

// A hit on the cached handle skips the map; misses are not cached, so a handle with no object is
// searched each time.
CWnd* CWnd::FromHandlePermanent(HWND window) {
  if (window == tLastWindow && window != nullptr) {
    return tLastObject;
  }
  auto it = Permanent().find(window);
  if (it == Permanent().end()) {
    return nullptr;
  }
  tLastWindow = window;
  tLastObject = it->second;
  return it->second;
}

// Order: owning object, then liveness check, then an existing temporary, then a new plain CWnd.
// The temporary is a base CWnd, so a derived class's overrides never apply to it; TypedTemporary
// gives one of a chosen class.
CWnd* CWnd::FromHandle(HWND window) {
  if (window == nullptr) {
    return nullptr;
  }
  if (CWnd* own = FromHandlePermanent(window)) {
    return own;
  }
  if (!IsWindow(window)) {
    DropDeadWrappers();
    return nullptr;
  }
  auto it = Temporary().find(window);
  if (it != Temporary().end()) {
    return it->second.get();
  }
  DropDeadWrappers();
  auto wrapper = std::make_unique<CWnd>();
  wrapper->m_hWnd = window;
  CWnd* result = wrapper.get();
  Temporary()[window] = std::move(wrapper);
  return result;
}

// Refuses a null window, an object already holding one, and a window owned by another object. A
// temporary wrapper of the window is deleted, so earlier FromHandle pointers to it must not be
// used; typed wrappers are kept.
BOOL CWnd::Attach(HWND window) {
  if (window == nullptr || m_hWnd != nullptr || FromHandlePermanent(window) != nullptr) {
    return FALSE;
  }
  auto temp = Temporary().find(window);
  if (temp != Temporary().end()) {
    temp->second->m_hWnd = nullptr;
    Temporary().erase(temp);
  }
  Permanent()[window] = this;
  ForgetLastLookup();
  m_hWnd = window;
  return TRUE;
}

// The map entry is removed only if it belongs to this object; the window itself is untouched and
// its handle is returned either way.
HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window != nullptr) {
    auto it = Permanent().find(window);
    if (it != Permanent().end() && it->second == this) {
      Permanent().erase(it);
      ForgetLastLookup();
    }
  }
  m_hWnd = nullptr;
  return window;
}

// Attach comes first so the object is found by the time the new procedure sees its first message.
BOOL CWnd::SubclassWindow(HWND window) {
  if (!Attach(window)) {
    return FALSE;
  }
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // A null previous procedure is taken as failure, and the Attach is undone.
  if (previous == nullptr) {
    Detach();
    return FALSE;
  }
  // A window already using AfxWndProc keeps no super procedure, so DefWindowProc goes to the
  // system default instead of looping back into AfxWndProc.
  if (previous != &AfxWndProc) {
    m_pfnSuper = previous;
  }
  return TRUE;
}

// Finds the control by id among parent's children and takes it over as this object.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) {
    return FALSE;
  }
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return control != nullptr ? SubclassWindow(control) : FALSE;
}

// Restores the saved procedure only when one was replaced, then releases the window; returns the
// handle so the caller can still act on it.
HWND CWnd::UnsubclassWindow() {
  if (m_hWnd != nullptr && m_pfnSuper != nullptr) {
    SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
  }
  return Detach();
}

// Unhandled messages fall to DefWindowProc, which is the subclassed control's own procedure when
// there is one.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) {
    result = DefWindowProc(message, wParam, lParam);
  }
  return result;
}

// Commands and notifications go through OnCmdMsg; every other message is looked up by message
// alone, and its handler's call.result becomes the reply.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) {
      *result = 0;
      return TRUE;
    }
    return FALSE;
  }
  if (message == WM_NOTIFY) {
    LRESULT answer = 0;
    if (OnNotify(wParam, lParam, &answer)) {
      *result = answer;
      return TRUE;
    }
    return FALSE;
  }
  const AFX_MSGMAP_ENTRY* entry = FindEntry(message, 0, 0);
  if (entry == nullptr) {
    return FALSE;
  }
  qnvmfc::MsgCall call;
  call.message = message;
  call.wParam = wParam;
  call.lParam = lParam;
  entry->pfn(this, call);
  *result = call.result;
  return TRUE;
}

// The high word of wParam carries the source's code; a value of 1, an accelerator's, is mapped to
// CN_COMMAND so accelerators reach the same entries as menu commands.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM /*lParam*/) {
  UINT id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  if (code == 1) {
    code = CN_COMMAND; // an accelerator's
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

// The id comes from the NMHDR, not from wParam; AFX_NOTIFY carries the result pointer so a handler
// can set the value OnWndMsg returns.
BOOL CWnd::OnNotify(WPARAM /*wParam*/, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header == nullptr || header->hwndFrom == nullptr) {
    return FALSE;
  }
  AFX_NOTIFY notify{result, header};
  // For example a header code of 0xFFFFFFFE becomes 0x004EFFFE, since WM_NOTIFY is 0x4E; OnCmdMsg
  // restores the full code.
  UINT code = MAKELONG(static_cast<WORD>(header->code), WM_NOTIFY);
  return OnCmdMsg(static_cast<UINT>(header->idFrom), code, &notify, nullptr);
}

// Subclassed windows pass to the procedure they had before; others get the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper != nullptr) {
    return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
  }
  return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// Replays the message AfxWndProc is handling on this thread with its original wParam and lParam,
// so the arguments of the On* handlers below are not used.
LRESULT CWnd::Default() {
  return DefWindowProc(tCurrent.message, tCurrent.wParam, tCurrent.lParam);
}

// Every message looks up the owning object, attaches a window being created, routes through
// WindowProc with the message saved for Default, and on WM_NCDESTROY removes wrappers and the
// object's entry before PostNcDestroy.
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(window);
  // The m_hWnd test lets only the first window that appears during a CreateEx attach to that
  // object.
  if (wnd == nullptr && tCreating != nullptr && tCreating->m_hWnd == nullptr) {
    wnd = tCreating;
    wnd->Attach(window);
  }
  if (wnd == nullptr) {
    return ::DefWindowProcA(window, message, wParam, lParam);
  }
  // Saving and restoring allows nested messages, such as a SendMessage from inside a handler,
  // without losing the outer message for Default.
  MSG saved = tCurrent;
  tCurrent = MSG{window, message, wParam, lParam, 0, {0, 0}};
  LRESULT result = 0;
  try {
    result = wnd->WindowProc(message, wParam, lParam);
  } catch (CException* e) {
    // Reported and freed here: the loop goes on, and nothing reaches the window layer.
    e->ReportError();
    e->Delete();
  }
  tCurrent = saved;
  // WM_NCDESTROY is the window's last message, so every wrapper keyed by it is dropped here.
  if (message == WM_NCDESTROY) {
    Temporary().erase(window);
    DropTyped(window);
    // Skipped if a handler already detached or unsubclassed the object.
    if (CWnd::FromHandlePermanent(window) == wnd) {
      wnd->Detach();
      // The object keeps no procedure of the dead window, so a later Create starts clean.
      wnd->m_pfnSuper = nullptr;
      // Nothing uses wnd after this call.
      wnd->PostNcDestroy(); // may delete the object
    }
  }
  return result;
}

// The result may be a temporary wrapper; see FromHandle for how long it lasts.
CWnd* CWnd::GetDlgItem(int id) const {
  return FromHandle(::GetDlgItem(m_hWnd, id));
}

int CWnd::GetDlgCtrlID() const {
  return ::GetDlgCtrlID(m_hWnd);
}

CWnd* CWnd::GetParent() const {
  return FromHandle(::GetParent(m_hWnd));
}

void CWnd::SetWindowText(LPCTSTR text) {
  ::SetWindowTextA(m_hWnd, text);
}

// The buffer is sized from the current length, length + 1 lets the copy include the terminator,
// and ReleaseBuffer(-1) takes the length from that terminator.
void CWnd::GetWindowText(CString& text) const {
  int length = ::GetWindowTextLengthA(m_hWnd);
  ::GetWindowTextA(m_hWnd, text.GetBuffer(length), length + 1);
  text.ReleaseBuffer(-1);
}

int CWnd::GetWindowText(LPTSTR text, int max) const {
  return ::GetWindowTextA(m_hWnd, text, max);
}

int CWnd::GetWindowTextLength() const {
  return ::GetWindowTextLengthA(m_hWnd);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, after != nullptr ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::GetWindowRect(LPRECT rect) const {
  ::GetWindowRect(m_hWnd, rect);
}

void CWnd::GetClientRect(LPRECT rect) const {
  ::GetClientRect(m_hWnd, rect);
}

void CWnd::ScreenToClient(LPPOINT point) const {
  ::ScreenToClient(m_hWnd, point);
}

// A RECT is two POINTs, top-left and bottom-right, so both corners are mapped from screen
// coordinates.
void CWnd::ScreenToClient(LPRECT rect) const {
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::ClientToScreen(LPPOINT point) const {
  ::ClientToScreen(m_hWnd, point);
}

// Same two-point mapping, from client to screen.
void CWnd::ClientToScreen(LPRECT rect) const {
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

BOOL CWnd::ShowWindow(int command) {
  return ::ShowWindow(m_hWnd, command);
}

void CWnd::UpdateWindow() {
  ::UpdateWindow(m_hWnd);
}

void CWnd::Invalidate(BOOL erase) {
  ::InvalidateRect(m_hWnd, nullptr, erase);
}

BOOL CWnd::EnableWindow(BOOL enable) {
  return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowVisible() const {
  return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsWindowEnabled() const {
  return ::IsWindowEnabled(m_hWnd);
}

CWnd* CWnd::SetFocus() {
  return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus() {
  return FromHandle(::GetFocus());
}

void CWnd::SetRedraw(BOOL redraw) {
  SendMessage(WM_SETREDRAW, static_cast<WPARAM>(redraw));
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
  return ::SetTimer(m_hWnd, id, elapse, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  return ::KillTimer(m_hWnd, id);
}

// With no usable reference window the desktop is used; a 200x100 window over an area of {0, 0,
// 800, 600} lands at (300, 250). A child's position is then converted to its parent's client
// coordinates.
void CWnd::CenterWindow(CWnd* alternate) {
  HWND around = alternate != nullptr ? alternate->m_hWnd : nullptr;
  if (around == nullptr) {
    around = ::GetParent(m_hWnd); // a child's parent, a popup's owner
  }
  RECT area{};
  if (around != nullptr && ::IsWindowVisible(around)) {
    ::GetWindowRect(around, &area);
  } else {
    ::GetWindowRect(::GetDesktopWindow(), &area);
  }
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  int width = own.right - own.left;
  int height = own.bottom - own.top;
  POINT at{(area.left + area.right - width) / 2, (area.top + area.bottom - height) / 2};
  if ((GetStyle() & WS_CHILD) != 0) {
    ::ScreenToClient(::GetParent(m_hWnd), &at);
  }
  ::SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

DWORD CWnd::GetStyle() const {
  return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const {
  return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}

namespace {

// Returns FALSE without touching the window when no bit changes; before 0x0F, remove 0x03, add
// 0x10 gives 0x1C. Nonzero flags make SetWindowPos apply the change while keeping size, place and
// z-order.
BOOL Modify(HWND window, int index, DWORD remove, DWORD add, UINT flags) {
  auto before = static_cast<DWORD>(GetWindowLongA(window, index));
  DWORD after = (before & ~remove) | add;
  if (before == after) {
    return FALSE;
  }
  SetWindowLongA(window, index, static_cast<LONG>(after));
  if (flags != 0) {
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

} // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  return Modify(m_hWnd, GWL_STYLE, remove, add, flags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  return Modify(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::SetFont(HFONT font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

// With no caption, the application's name is used when an application object exists.
int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  if (caption == nullptr && AfxGetApp() != nullptr) {
    caption = AfxGetApp()->m_pszAppName;
  }
  return ::MessageBoxA(m_hWnd, text, caption, type);
}

CWnd* CWnd::SetCapture() {
  return FromHandle(::SetCapture(m_hWnd));
}

CWnd* CWnd::GetCapture() {
  return FromHandle(::GetCapture());
}

BOOL CWnd::SetMenu(CMenu* menu) {
  return ::SetMenu(m_hWnd, menu != nullptr ? menu->m_hMenu : nullptr);
}

// The CMenu is a temporary wrapper owned by TemporaryMenus().
CMenu* CWnd::GetMenu() const {
  return CMenu::FromHandle(::GetMenu(m_hWnd));
}

void CWnd::DrawMenuBar() {
  ::DrawMenuBar(m_hWnd);
}

CWnd* CWnd::GetDesktopWindow() {
  return FromHandle(::GetDesktopWindow());
}

// These handlers all call Default, which reuses the current message, so a derived handler that
// calls its base one gets the system behaviour for the original arguments.
int CWnd::OnCreate(LPCREATESTRUCTA /*cs*/) {
  return static_cast<int>(Default());
}
void CWnd::OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) {
  Default();
}
void CWnd::OnSetFocus(CWnd* /*old*/) {
  Default();
}
void CWnd::OnTimer(UINT_PTR /*id*/) {
  Default();
}
void CWnd::OnClose() {
  Default();
}
void CWnd::OnDestroy() {
  Default();
}
void CWnd::OnPaint() {
  Default();
}
BOOL CWnd::OnCopyData(CWnd* /*from*/, COPYDATASTRUCT* /*data*/) {
  return static_cast<BOOL>(Default());
}
void CWnd::OnLButtonDown(UINT /*flags*/, CPoint /*point*/) {
  Default();
}
void CWnd::OnLButtonUp(UINT /*flags*/, CPoint /*point*/) {
  Default();
}
void CWnd::OnLButtonDblClk(UINT /*flags*/, CPoint /*point*/) {
  Default();
}
void CWnd::OnRButtonDown(UINT /*flags*/, CPoint /*point*/) {
  Default();
}
void CWnd::OnRButtonUp(UINT /*flags*/, CPoint /*point*/) {
  Default();
}
void CWnd::OnMouseMove(UINT /*flags*/, CPoint /*point*/) {
  Default();
}
BOOL CWnd::OnSetCursor(CWnd* /*wnd*/, UINT /*hitTest*/, UINT /*message*/) {
  return static_cast<BOOL>(Default());
}
void CWnd::OnContextMenu(CWnd* /*wnd*/, CPoint /*point*/) {
  Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO* /*info*/) {
  Default();
}
void CWnd::OnDropFiles(HDROP /*drop*/) {
  Default();
}

void CWnd::DragAcceptFiles(BOOL accept) {
  ::DragAcceptFiles(m_hWnd, accept);
}

// Returns the icon the window held before.
HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const {
  return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL));
}

// CMenu

BOOL CMenu::LoadMenu(UINT id) {
  // A failed load gives a null handle, which Attach refuses, so FALSE results.
  return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)));
}

BOOL CMenu::CreatePopupMenu() {
  return Attach(::CreatePopupMenu());
}

// Detach first, so the object holds no handle even if ::DestroyMenu fails.
BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) {
    return FALSE;
  }
  return ::DestroyMenu(Detach());
}

// No map entry is kept for attached menus, so CMenu::FromHandle never returns this object.
BOOL CMenu::Attach(HMENU menu) {
  if (menu == nullptr || m_hMenu != nullptr) {
    return FALSE;
  }
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  m_hMenu = nullptr;
  return menu;
}

// Always a temporary wrapper for a live menu; a null or dead handle gives nullptr.
CMenu* CMenu::FromHandle(HMENU menu) {
  if (menu == nullptr || !IsMenu(menu)) {
    return nullptr;
  }
  auto it = TemporaryMenus().find(menu);
  if (it != TemporaryMenus().end()) {
    return it->second.get();
  }
  DropDeadWrappers();
  auto wrapper = std::make_unique<CMenu>();
  wrapper->m_hMenu = menu;
  CMenu* result = wrapper.get();
  TemporaryMenus()[menu] = std::move(wrapper);
  return result;
}

CMenu* CMenu::GetSubMenu(int position) const {
  return FromHandle(::GetSubMenu(m_hMenu, position));
}

UINT CMenu::GetMenuItemCount() const {
  return static_cast<UINT>(::GetMenuItemCount(m_hMenu));
}

UINT CMenu::GetMenuItemID(int position) const {
  return ::GetMenuItemID(m_hMenu, position);
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
  return ::AppendMenuA(m_hMenu, flags, id, text);
}

// With MF_BYPOSITION in check, id is a position, as CCmdUI uses it; the return is the item's
// previous state.
UINT CMenu::CheckMenuItem(UINT id, UINT check) {
  return static_cast<UINT>(::CheckMenuItem(m_hMenu, id, check));
}

UINT CMenu::EnableMenuItem(UINT id, UINT enable) {
  return static_cast<UINT>(::EnableMenuItem(m_hMenu, id, enable));
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->m_hWnd : nullptr,
                          rect);
}

// The standard controls

BOOL CButton::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Giving a class name means CreateEx subclasses the control only after it exists.
  return CWnd::Create("BUTTON", text, style, rect, parent, id);
}

int CButton::GetCheck() const {
  return static_cast<int>(SendMessage(BM_GETCHECK));
}

void CButton::SetCheck(int check) {
  SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

UINT CButton::GetState() const {
  return static_cast<UINT>(SendMessage(BM_GETSTATE));
}

void CButton::SetState(BOOL highlight) {
  SendMessage(BM_SETSTATE, static_cast<WPARAM>(highlight));
}

void CButton::SetButtonStyle(UINT style, BOOL redraw) {
  SendMessage(BM_SETSTYLE, style, redraw);
}

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("STATIC", text, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("EDIT", "", style, rect, parent, id);
}

// noScroll is ignored; EM_SETSEL takes the start and end as given.
void CEdit::SetSel(int start, int end, BOOL /*noScroll*/) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

// The control fills both positions through the pointers; the return value is not used.
void CEdit::GetSel(int& start, int& end) const {
  DWORD s = 0;
  DWORD e = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

void CEdit::SetLimitText(UINT max) {
  SendMessage(EM_SETLIMITTEXT, max);
}

BOOL CEdit::SetReadOnly(BOOL readOnly) {
  return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly)));
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("COMBOBOX", "", style, rect, parent, id);
}

int CComboBox::AddString(LPCTSTR text) {
  return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::InsertString(int index, LPCTSTR text) {
  return static_cast<int>(
      SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}

int CComboBox::DeleteString(UINT index) {
  return static_cast<int>(SendMessage(CB_DELETESTRING, index));
}

void CComboBox::ResetContent() {
  SendMessage(CB_RESETCONTENT);
}

int CComboBox::GetCount() const {
  return static_cast<int>(SendMessage(CB_GETCOUNT));
}

int CComboBox::GetCurSel() const {
  return static_cast<int>(SendMessage(CB_GETCURSEL));
}

int CComboBox::SetCurSel(int index) {
  return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
}

// A negative length, an error reply, leaves the text empty; otherwise ReleaseBuffer(-1) trims to
// the copied terminator.
void CComboBox::GetLBText(int index, CString& text) const {
  auto length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
  if (length < 0) {
    text.Empty();
    return;
  }
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index),
              reinterpret_cast<LPARAM>(text.GetBuffer(length)));
  text.ReleaseBuffer(-1);
}

// A start of -1 searches the whole list from the beginning.
int CComboBox::FindStringExact(int start, LPCTSTR text) const {
  return static_cast<int>(
      SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
}
