/*
 * Maps TCursor values to system cursor handles and decides the pointer shape when a window asks
 * for one. The screen-wide cursor wins, then a windowless control under the pointer, then the
 * windowed control's own cursor. Changing a control's cursor, or returning the screen to
 * crDefault, does not set the shape directly. Instead it sends hit-test and set-cursor messages to
 * the window under the pointer, so CursorMessage chooses again.
 */
#include "Controls.h"
#include "Forms.h"

namespace vcl {

// Any value without its own case gets the standard arrow, and crNo and crNoDrop share one shape.
// crDefault gives a null handle, so callers test for it first.
HCURSOR CursorHandle(TCursor cursor) {
  LPCSTR name = nullptr;
  switch (cursor) {
  case crDefault:
    return nullptr;
  case crCross:
    name = IDC_CROSS;
    break;
  case crIBeam:
    name = IDC_IBEAM;
    break;
  case crSizeNS:
    name = IDC_SIZENS;
    break;
  case crSizeWE:
    name = IDC_SIZEWE;
    break;
  case crHourGlass:
    name = IDC_WAIT;
    break;
  case crNo:
  case crNoDrop:
    name = IDC_NO;
    break;
  case crHandPoint:
    name = IDC_HAND;
    break;
  default:
    name = IDC_ARROW;
    break;
  }
  return LoadCursorA(nullptr, name);
}

// Returns false to leave the message to default handling in three cases: the request is for
// another window, the pointer is outside the client area, or no level names a shape.
bool TWinControl::CursorMessage(TMessage& Message) {
  // A child's message passed up to us is the child's to decide.
  if (reinterpret_cast<HWND>(Message.WParam) != handle_ ||
      static_cast<SHORT>(LOWORD(Message.LParam)) != HTCLIENT) {
    return false;
  }
  TCursor cursor = Screen->GetCursor();
  if (cursor == crDefault) {
    POINT p{};
    GetCursorPos(&p);
    if (TControl* graphic = GraphicControlAt(ScreenToClient(p))) {
      cursor = graphic->GetCursor();
    }
    if (cursor == crDefault) {
      cursor = GetCursor();
    }
  }
  if (cursor == crDefault) {
    return false;
  }
  ::SetCursor(CursorHandle(cursor));
  // A result of 1 together with true tells the caller the shape is already set.
  Message.Result = 1;
  return true;
}

namespace {

// The window under the pointer chooses its shape again, as a mouse move would make it.
void AskAgain(HWND window, POINT p) {
  LRESULT hit =
      SendMessageA(window, WM_NCHITTEST, 0,
                   static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y))));
  SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
               static_cast<LPARAM>(MAKELONG(static_cast<WORD>(hit), WM_MOUSEMOVE)));
}

} // namespace

void TControl::SetCursor(TCursor cursor) {
  if (cursor == cursor_) {
    return;
  }
  cursor_ = cursor;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::CursorChanged() {
  // A control away from the pointer shows its new one at the next move.
  POINT p{};
  GetCursorPos(&p);
  HWND under = WindowFromPoint(p);
  if (under == nullptr) {
    return;
  }
  auto* windowed = dynamic_cast<TWinControl*>(this);
  // A windowed control counts as under the pointer when its own window is. A windowless one counts
  // only when its parent's window is and the parent's search at that point returns this very
  // control.
  bool over = windowed != nullptr
                  ? under == windowed->handle_
                  : parent_ != nullptr && under == parent_->handle_ &&
                        parent_->GraphicControlAt(parent_->ScreenToClient(p)) == this;
  if (over) {
    AskAgain(under, p);
  }
}

void TScreen::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  // A non-default screen cursor is set at once. Going back to crDefault makes the window under the
  // pointer choose again, so the override's shape does not linger until the next move.
  if (cursor != crDefault) {
    ::SetCursor(CursorHandle(cursor));
    return;
  }
  POINT p{};
  GetCursorPos(&p);
  if (HWND window = WindowFromPoint(p)) {
    AskAgain(window, p);
  }
}

} // namespace vcl
