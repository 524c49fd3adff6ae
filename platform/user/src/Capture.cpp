// Mouse capture: the holder gets the thread's mouse (Qt's grab), and hears WM_CAPTURECHANGED
// when it loses it: at ReleaseCapture, another SetCapture, and when the capture is dropped (the
// holder or a window above it hidden, disabled or destroyed, a nested loop starting).
#include <QWidget>

#include "Internal.h"

namespace qnvuser {

namespace {

HWND gCapture = nullptr; // GUI thread only

void Grab(HWND window, bool on) {
  if (Binding* b = FindBinding(window); b != nullptr && b->client) {
    ApiScope scope(window);
    if (on) {
      b->client->grabMouse();
    } else if (QWidget::mouseGrabber() == b->client) {
      b->client->releaseMouse();
    }
  }
}

// Takes the capture from its holder, which hears it (with the window taking it, if any).
void Lose(HWND taker) {
  HWND holder = gCapture;
  gCapture = taker;
  if (holder == nullptr || holder == taker) {
    return;
  }
  Grab(holder, false);
  if (IsWindow(holder)) {
    SendMessageA(holder, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(taker));
  }
}

} // namespace

void DropCaptureWithin(HWND window) {
  if (gCapture == nullptr || window == nullptr) {
    return;
  }
  for (HWND w = gCapture; w != nullptr; w = (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) != 0
                                                ? GetParent(w)
                                                : nullptr) {
    if (w == window) {
      Lose(nullptr);
      return;
    }
  }
}

void DropCapture() {
  Lose(nullptr);
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

HWND WINAPI SetCapture(HWND hWnd) {
  HWND previous = gCapture != nullptr && IsWindow(gCapture) ? gCapture : nullptr;
  if (!IsWindow(hWnd) || !OnGuiThread() || OwnedElsewhere(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, previous);
  }
  if (hWnd != gCapture) {
    Lose(hWnd);
    Grab(hWnd, true);
  }
  return previous;
}

BOOL WINAPI ReleaseCapture(void) {
  Lose(nullptr);
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  return gCapture != nullptr && IsWindow(gCapture) ? gCapture : nullptr;
}

} // extern "C"
