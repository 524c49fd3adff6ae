// Windows bound to widgets: the window layer the stand-in calls, the translator of Qt events into
// messages through each window's procedure chain, and the USER calls that involve a widget.
//
// One direction per message: a Qt event the user or the window manager caused becomes a message
// through the chain, and the default procedure hands it back to Qt; a call of ours changes the
// widget under an ApiScope, and the Qt events that causes are never translated back.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "GdiObjects.h"
#include "Internal.h"
#include "qnvwin32/Process.h"
#include "qnvwin32/WindowLayer.h"

namespace qnvuser {

namespace {

// A call of ours run on a window's owner thread: intercepted before the chain, so no procedure
// sees it, and honoured only from this process (lParam is a pointer into it).
constexpr UINT kCallMessage = 0x03F0;
constexpr int kDefaultX = 100;
constexpr int kDefaultY = 100;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// The window manager's close comes at a point outside every window.
constexpr int kNowhere = -32768;

// GUI thread only.
std::map<HWND, std::unique_ptr<Binding>>& Bindings() {
  static auto* bindings = new std::map<HWND, std::unique_ptr<Binding>>;
  return *bindings;
}

std::atomic<DWORD> gGuiThread{0};
bool gOwnApplication = false;

std::mutex gExceptionMutex; // guards gExceptionHandler
std::function<void(std::exception_ptr)> gExceptionHandler;

std::mutex gSuperclassMutex;                      // guards gSuperclasses
std::map<std::string, std::string> gSuperclasses; // lower-case name -> base

// The Qt event being translated on this thread, for the default procedure to hand back.
struct Translation {
  HWND window = nullptr;
  UINT message = 0;
  QObject* object = nullptr;
  QEvent* event = nullptr;
  bool handedBack = false;
};
thread_local Translation* tTranslation = nullptr;
thread_local int tHandingBack = 0;

// The thread's focus window as Windows keeps it, whether or not the window manager has made its
// top-level the active window yet (offscreen it never does on its own).
HWND gFocus = nullptr;

POINT gLastCursor{0, 0};
bool gCursorKnown = false;
// The modifier keys as of the input event being translated, as GetKeyState reports them.
Qt::KeyboardModifiers gKeyModifiers;
// The mouse buttons down as of the mouse event being translated (a press's own button is down
// in its WM_NCHITTEST).
Qt::MouseButtons gMouseButtons;

// The key press being translated on this thread. A class library's message loop takes its
// shortcuts and mnemonics before TranslateMessage: a key it took here makes no WM_CHAR.
struct KeyPress;
thread_local KeyPress* tKeyPress = nullptr;

// Current for its lifetime, so an exception out of the chain leaves no stale record behind.
struct KeyPress {
  explicit KeyPress(HWND w) : window(w), outer(std::exchange(tKeyPress, this)) {}
  ~KeyPress() { tKeyPress = outer; }
  KeyPress(const KeyPress&) = delete;
  KeyPress& operator=(const KeyPress&) = delete;

  HWND window;
  bool taken = false;
  KeyPress* outer;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string ClassNameOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

LPARAM PointParam(int x, int y) {
  return static_cast<LPARAM>(
      MAKELONG(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y))));
}

DWORD StyleOf(HWND window) {
  return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
}

// A call of ours writes a style whose widget it changes itself.
void SetOwnStyle(HWND window, int index, DWORD style) {
  qnvwin32::WriteStyleQuietly(window, index, style);
}

void SetStyleBits(HWND window, DWORD bits, bool on) {
  DWORD style = StyleOf(window);
  DWORD next = on ? style | bits : style & ~bits;
  if (next != style) {
    SetOwnStyle(window, GWL_STYLE, next);
  }
}

// Mouse and key input and WM_PAINT come from the queue on Windows: they reach the procedure as
// dispatched, so the thread's hooks, which see sent messages only, never see them.
bool IsQueued(UINT message) {
  return message == WM_PAINT || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

LRESULT Run(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return IsQueued(message) ? qnvwin32::DispatchFromToolkit(window, message, wParam, lParam)
                           : SendMessageA(window, message, wParam, lParam);
}

// Runs a message that stands for a Qt event; true when the default procedure handed the event
// back to Qt (then Qt has already run it).
bool Translate(HWND window, UINT message, WPARAM wParam, LPARAM lParam, QObject* object,
               QEvent* event, LRESULT* result = nullptr) {
  Translation translation{window, message, object, event, false};
  Translation* outer = tTranslation;
  tTranslation = &translation;
  LRESULT r = Run(window, message, wParam, lParam);
  tTranslation = outer;
  if (result != nullptr) {
    *result = r;
  }
  return translation.handedBack;
}

// The geometry a binding reports: a top-level's client area on the screen, a child's rectangle
// in its parent's client area.
QRect ReportedGeometry(const Binding& b) {
  return b.outer ? b.outer->geometry() : QRect();
}

// The client area: inside a top-level's non-client margins (the client widget follows them only
// after the resize event that reports the change).
QSize ClientSize(const Binding& b) {
  return b.topLevel ? b.outer->contentsRect().size() : b.outer->size();
}

// A window's rectangle from its widget: an own frame's widget as it is, any other top-level's
// client area grown by the nominal frame, a child's widget as it is.
RECT WindowRectOf(HWND window, const Binding& b) {
  QRect r = b.outer->geometry();
  if (b.topLevel && b.ownFrame) {
    return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  }
  QPoint origin = b.topLevel ? r.topLeft() : b.outer->mapToGlobal(QPoint(0, 0));
  Frame f = b.topLevel ? FrameOf(StyleOf(window),
                                 static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), false)
                       : Frame{};
  return RECT{origin.x() - f.side, origin.y() - f.top, origin.x() + r.width() + f.side,
              origin.y() + r.height() + f.bottom};
}

// A top-level's WM_GETMINMAXINFO: its track sizes, less the nominal frame, become the widget's
// limits, so the user's resizes stay within them.
// Windows' own minimum is left to the layer's sizing by hand: a program's windows are never
// made larger for it.
void ApplyTrackSizes(HWND window, Binding& b, const MINMAXINFO& info) {
  if (!b.topLevel) {
    return;
  }
  constexpr int kUnbounded = 32767;
  Binding* now = FindBinding(window);
  if (now == nullptr) {
    return;
  }
  Frame f = now->ownFrame ? Frame{}
                          : FrameOf(StyleOf(window),
                                    static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), false);
  auto inner = [](LONG size, int frame, int unbounded) {
    return size >= kUnbounded ? unbounded : std::max(0, static_cast<int>(size) - frame);
  };
  bool ownMinimum =
      info.ptMinTrackSize.x != kMinTrackWidth || info.ptMinTrackSize.y != kMinTrackHeight;
  ApiScope scope(window);
  now->outer->setMinimumSize(ownMinimum ? inner(info.ptMinTrackSize.x, 2 * f.side, 0) : 0,
                             ownMinimum ? inner(info.ptMinTrackSize.y, f.top + f.bottom, 0) : 0);
  now->outer->setMaximumSize(inner(info.ptMaxTrackSize.x, 2 * f.side, QWIDGETSIZE_MAX),
                             inner(info.ptMaxTrackSize.y, f.top + f.bottom, QWIDGETSIZE_MAX));
}

// Sends WM_WINDOWPOSCHANGED for the binding's geometry now; its default sends WM_MOVE and
// WM_SIZE for what changed.
void ReportPosition(HWND window, Binding& b, UINT extraFlags, bool force) {
  QRect now = ReportedGeometry(b);
  UINT flags = extraFlags | SWP_NOZORDER | SWP_NOACTIVATE;
  bool resized = b.positionReported && now.size() != b.known.size();
  if (!force && b.positionReported) {
    if (now.topLeft() == b.known.topLeft()) {
      flags |= SWP_NOMOVE;
    }
    if (now.size() == b.known.size()) {
      flags |= SWP_NOSIZE;
    }
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) == (SWP_NOMOVE | SWP_NOSIZE) &&
        (flags & SWP_FRAMECHANGED) == 0) {
      return;
    }
  }
  b.known = now;
  b.positionReported = true;
  RECT r = WindowRectOf(window, b);
  if (!b.topLevel) {
    r = RECT{now.left(), now.top(), now.right() + 1, now.bottom() + 1};
  }
  WINDOWPOS pos{window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags};
  if (b.ownFrame && (resized || (flags & SWP_FRAMECHANGED) != 0)) {
    AskFrame(window, &pos); // the client's new place, before the window hears of the change
    if (FindBinding(window) == nullptr) {
      return;
    }
  }
  SendMessageA(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WPARAM keys = 0;
  if ((buttons & Qt::LeftButton) != 0) {
    keys |= MK_LBUTTON;
  }
  if ((buttons & Qt::RightButton) != 0) {
    keys |= MK_RBUTTON;
  }
  if ((buttons & Qt::MiddleButton) != 0) {
    keys |= MK_MBUTTON;
  }
  if ((modifiers & Qt::ShiftModifier) != 0) {
    keys |= MK_SHIFT;
  }
  if ((modifiers & Qt::ControlModifier) != 0) {
    keys |= MK_CONTROL;
  }
  return keys;
}

UINT VirtualKey(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    return static_cast<UINT>(key);
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
    return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  }
  switch (key) {
  case Qt::Key_Backspace:
    return VK_BACK;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return VK_TAB;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return VK_RETURN;
  case Qt::Key_Shift:
    return VK_SHIFT;
  case Qt::Key_Control:
    return VK_CONTROL;
  case Qt::Key_Alt:
    return VK_MENU;
  case Qt::Key_Escape:
    return VK_ESCAPE;
  case Qt::Key_Space:
    return VK_SPACE;
  case Qt::Key_PageUp:
    return VK_PRIOR;
  case Qt::Key_PageDown:
    return VK_NEXT;
  case Qt::Key_End:
    return VK_END;
  case Qt::Key_Home:
    return VK_HOME;
  case Qt::Key_Left:
    return VK_LEFT;
  case Qt::Key_Up:
    return VK_UP;
  case Qt::Key_Right:
    return VK_RIGHT;
  case Qt::Key_Down:
    return VK_DOWN;
  case Qt::Key_Insert:
    return VK_INSERT;
  case Qt::Key_Delete:
    return VK_DELETE;
  default:
    return 0;
  }
}

// What IsDialogMessage does for a dialog's keys: Escape is its Cancel, Enter its default button.
bool DialogKey(HWND window, UINT vk) {
  if (vk != VK_ESCAPE && vk != VK_RETURN) {
    return false;
  }
  // The control is asked first, with the key: one that wants it (a multi-line edit that wants
  // returns, a label editor) keeps it.
  MSG key{window, WM_KEYDOWN, vk, 0, 0, {0, 0}};
  if ((SendMessageA(window, WM_GETDLGCODE, vk, reinterpret_cast<LPARAM>(&key)) &
       DLGC_WANTALLKEYS) != 0 ||
      !IsWindow(window)) {
    return false;
  }
  // The nearest dialog above the focus takes them: a dialog inside another window (a pane) gets
  // its own keys.
  HWND dialog = window;
  Binding* b = FindBinding(dialog);
  while (b == nullptr || b->kind != Kind::Dialog) {
    if ((StyleOf(dialog) & WS_CHILD) == 0 || GetParent(dialog) == nullptr) {
      return false;
    }
    dialog = GetParent(dialog);
    b = FindBinding(dialog);
  }
  WPARAM id = IDCANCEL;
  if (vk == VK_RETURN) {
    id = IDOK;
    // A focused push button is the default while it has the focus (it shows the mark).
    DWORD type = StyleOf(window) & BS_TYPEMASK;
    if (GetParent(window) == dialog && KindOfClass(ClassNameOf(window)) == Kind::Button &&
        (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
      id = static_cast<WPARAM>(GetDlgCtrlID(window));
    } else {
      for (HWND child : qnvwin32::ThreadWindows()) {
        if (GetParent(child) == dialog && KindOfClass(ClassNameOf(child)) == Kind::Button &&
            (StyleOf(child) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          id = static_cast<WPARAM>(GetDlgCtrlID(child));
          break;
        }
      }
    }
  }
  SendMessageA(dialog, WM_COMMAND, id,
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, static_cast<int>(id))));
  return true;
}

class Translator : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool eaten = false;
    Guarded([&] { eaten = Filter(watched, event); });
    return eaten;
  }

private:
  static bool Filter(QObject* watched, QEvent* event) {
    if (tHandingBack > 0 || !watched->isWidgetType()) {
      return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (IsMenuBarWidget(widget)) {
      return false; // a menu bar's input is its own, in the non-client area
    }
    HWND window = WindowOf(widget);
    Binding* b = FindBinding(window);
    if (b == nullptr) {
      return false;
    }
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      if (widget == b->outer && b->apiDepth == 0 && b->positionReported &&
          ReportedGeometry(*b) != b->known) {
        ReportPosition(window, *b, 0, false);
      }
      return false;
    case QEvent::WindowStateChange:
      if (widget == b->outer && b->apiDepth == 0 && b->outer->isMinimized() &&
          (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) == 0) {
        return Minimized(window, *b, widget, static_cast<QWindowStateChangeEvent*>(event));
      }
      return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      if (widget == b->outer && b->topLevel) {
        bool active = event->type() == QEvent::WindowActivate;
        if (!active) {
          DropCaptureWithin(window); // a holder in a deactivated window loses the mouse
        }
        SendMessageA(window, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
        SendMessageA(window, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
      }
      return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (event->type() == QEvent::FocusIn) {
        if (gFocus == window) {
          return false;
        }
        gFocus = window;
        SendMessageA(window, WM_SETFOCUS, 0, 0);
      } else if (gFocus == window &&
                 static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        gFocus = nullptr;
        SendMessageA(window, WM_KILLFOCUS, 0, 0);
      }
      return false;
    case QEvent::Close:
      if (widget == b->outer && b->topLevel) {
        event->ignore(); // the window goes only when its procedures say so
        // At a point outside every window, so a procedure that tracks its own caption
        // buttons finds none of them pressed.
        Run(window, WM_NCLBUTTONDOWN, HTCLOSE, PointParam(kNowhere, kNowhere));
        return true;
      }
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return Mouse(window, *b, widget, static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (FollowFrameTrack(event)) {
        return true;
      }
      return Key(window, widget, static_cast<QKeyEvent*>(event));
    case QEvent::Leave:
      if (widget == b->outer && b->topLevel && gCursorKnown) {
        LeftWindow(window);
      }
      return false;
    case QEvent::Show:
      if (widget == b->outer && b->ownFrame) {
        b->frameInvalid = true;
      }
      return false;
    case QEvent::Paint:
      if (widget == b->client) {
        return Paint(window, widget, static_cast<QPaintEvent*>(event));
      }
      if (widget == b->outer && b->ownFrame) {
        PaintFrame(window, widget, static_cast<QPaintEvent*>(event)->region());
        return true;
      }
      return false;
    default:
      return false;
    }
  }

  // The pointer left the top-level: the cursor the layer reports goes outside it too, where
  // Qt's pointer is when that is outside, else just past the window's nearest edge.
  static void LeftWindow(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    QRect rect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    QPoint pointer = QCursor::pos();
    if (!rect.contains(pointer)) {
      gLastCursor = POINT{pointer.x(), pointer.y()};
      return;
    }
    POINT p = gLastCursor;
    if (!rect.contains(p.x, p.y)) {
      return;
    }
    LONG toLeft = p.x - r.left;
    LONG toRight = r.right - 1 - p.x;
    LONG toTop = p.y - r.top;
    LONG toBottom = r.bottom - 1 - p.y;
    LONG nearest = std::min({toLeft, toRight, toTop, toBottom});
    if (nearest == toLeft) {
      p.x = r.left - 1;
    } else if (nearest == toRight) {
      p.x = r.right;
    } else if (nearest == toTop) {
      p.y = r.top - 1;
    } else {
      p.y = r.bottom;
    }
    gLastCursor = p;
  }

  // The client area paints through the chain: WM_ERASEBKGND, then WM_PAINT, both on the event's
  // painter; a WM_PAINT that reaches the default procedure lets Qt paint the widget.
  static bool Paint(HWND window, QWidget* widget, QPaintEvent* event) {
    BeginSurfacePaint(window, event->region());
    {
      LivePaintScope paint(window, widget, event->rect());
      if (Binding* b = FindBinding(window)) {
        AskControlColours(window, b->kind, widget, paint.Dc());
      }
      if (!IsWindow(window)) {
        return true;
      }
      paint.SetErased(
          SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint.Dc()), 0) != 0);
      SuspendLivePainter(window);
      if (IsWindow(window)) {
        Translate(window, WM_PAINT, 0, 0, widget, event);
      }
    }
    if (IsWindow(window)) {
      EndSurfacePaint(window, widget, event->region()); // what window DCs drew, over it all
    }
    return true;
  }

  // The window manager minimised the window before anyone asked it: on Windows nothing happens
  // before the WM_SYSCOMMAND, so a chain that neither passes it on nor minimises the window
  // itself gets the window back as it was.
  static bool Minimized(HWND window, Binding& b, QWidget* widget, QWindowStateChangeEvent* event) {
    Qt::WindowStates before = event->oldState();
    int minimizes = b.minimizes;
    bool passedOn = Translate(window, WM_SYSCOMMAND, SC_MINIMIZE, 0, widget, event);
    Binding* now = FindBinding(window);
    if (now == nullptr || !now->outer->isMinimized()) {
      return true;
    }
    if (passedOn) {
      ReportPosition(window, *now, 0, true); // what the default's minimise reports
    } else if (now->minimizes == minimizes) {
      ApiScope scope(window);
      now->outer->setWindowState(before);
    }
    return true;
  }

  static bool Mouse(HWND window, Binding& b, QWidget* widget, QMouseEvent* event) {
    if (b.apiDepth > 0) {
      return false;
    }
    QPoint global = event->globalPosition().toPoint();
    gKeyModifiers = event->modifiers();
    gMouseButtons = event->buttons();
    gLastCursor = POINT{global.x(), global.y()};
    gCursorKnown = true;
    if (FollowFrameTrack(event)) {
      event->accept();
      return true;
    }
    bool leftUp = event->type() == QEvent::MouseButtonRelease && event->button() == Qt::LeftButton;
    // The capture's holder gets the thread's mouse as client messages, wherever it is.
    if (HWND holder = GetCapture(); holder != nullptr) {
      if (Binding* held = FindBinding(holder); held != nullptr && held->client) {
        bool taken = ClientMouse(holder, *held, held->client, event, global);
        if (leftUp) {
          EndCaptionTracking();
        }
        return taken;
      }
    }
    LRESULT hit = SendMessageA(window, WM_NCHITTEST, 0, PointParam(global.x(), global.y()));
    if (!IsWindow(window)) {
      event->accept();
      return true;
    }
    if (hit == HTNOWHERE) {
      // Outside the window nothing comes, but for a button held since a press in it: Qt's
      // implicit grab stands for the capture such a press takes.
      if (event->buttons() == Qt::NoButton && !leftUp) {
        event->accept();
        return true;
      }
      hit = HTCLIENT;
    }
    bool taken = Input(window, b, widget, event, global, hit);
    if (leftUp) {
      EndCaptionTracking();
    }
    return taken;
  }

  static UINT MouseMessage(QMouseEvent* event) {
    bool left = event->button() == Qt::LeftButton;
    bool right = event->button() == Qt::RightButton;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
      return left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : 0;
    case QEvent::MouseButtonRelease:
      return left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : 0;
    case QEvent::MouseButtonDblClick:
      return left ? WM_LBUTTONDBLCLK : right ? WM_RBUTTONDOWN : 0;
    default:
      return WM_MOUSEMOVE;
    }
  }

  // A client message in the window's client coordinates (negative over its margins).
  static bool ClientMouse(HWND window, Binding& b, QWidget* widget, QMouseEvent* event,
                          QPoint global) {
    UINT message = MouseMessage(event);
    if (message == 0) {
      return false;
    }
    QPoint local = b.client->mapFromGlobal(global);
    Translate(window, message, MouseKeys(event->buttons(), event->modifiers()),
              PointParam(local.x(), local.y()), widget, event);
    event->accept();
    return true;
  }

  static bool Input(HWND window, Binding& b, QWidget* widget, QMouseEvent* event, QPoint global,
                    LRESULT hit) {
    UINT message = MouseMessage(event);
    if (message == 0) {
      return false;
    }
    // The shape first, as Windows asks the window under the pointer before each mouse message.
    SetCursorWindow(window);
    SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                 static_cast<LPARAM>(MAKELONG(static_cast<WORD>(hit), static_cast<WORD>(message))));
    SetCursorWindow(nullptr);
    if (!IsWindow(window)) {
      event->accept();
      return true;
    }
    if (hit != HTCLIENT) {
      // The frame's input is the window's alone: Qt never sees it.
      UINT nc = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
      Run(window, nc, static_cast<WPARAM>(hit), PointParam(global.x(), global.y()));
      event->accept();
      return true;
    }
    QPoint local = b.client ? b.client->mapFromGlobal(global) : event->position().toPoint();
    Translate(window, message, MouseKeys(event->buttons(), event->modifiers()),
              PointParam(local.x(), local.y()), widget, event);
    // A window's input is its own: it never goes on to the parent widget as Qt would send it.
    event->accept();
    return true;
  }

  static bool Key(HWND window, QWidget* widget, QKeyEvent* event) {
    Binding* b = FindBinding(window);
    if (b == nullptr || b->apiDepth > 0) {
      return false;
    }
    UINT vk = VirtualKey(event->key());
    gKeyModifiers = event->modifiers();
    LPARAM flags = 1 | (static_cast<LPARAM>(event->nativeScanCode() & 0xFF) << 16);
    if (event->type() == QEvent::KeyPress) {
      if (event->isAutoRepeat()) {
        flags |= LPARAM{1} << 30;
      }
      if (DialogKey(window, vk)) {
        event->accept();
        return true;
      }
      bool taken = false;
      {
        KeyPress press(window);
        Translate(window, WM_KEYDOWN, vk, flags, widget, event);
        taken = press.taken;
      }
      QByteArray text = event->text().toUtf8();
      if (!taken && !text.isEmpty() && IsWindow(window)) {
        // The character in the ANSI code page, which is UTF-8 here: one WM_CHAR per byte.
        for (char c : text) {
          Run(window, WM_CHAR, static_cast<unsigned char>(c), flags);
        }
      }
    } else {
      flags |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
      Translate(window, WM_KEYUP, vk, flags, widget, event);
    }
    event->accept();
    return true;
  }
};

Translator& TheTranslator() {
  static auto* translator = new Translator;
  return *translator;
}

class OuterWidget : public QWidget {
public:
  OuterWidget() : QWidget(nullptr) {}
  QPointer<QWidget> client;

protected:
  void resizeEvent(QResizeEvent* event) override {
    if (client) {
      client->setGeometry(contentsRect());
    }
    QWidget::resizeEvent(event);
  }
};

// The window of each bound widget (GUI thread): looked up on every event the translator sees,
// so a table, not a property of the widget. A widget that Qt deletes leaves it.
std::unordered_map<const QWidget*, HWND>& WidgetWindows() {
  static auto* windows = new std::unordered_map<const QWidget*, HWND>;
  return *windows;
}

void Bind(QWidget* widget, HWND window) {
  auto [it, added] = WidgetWindows().insert_or_assign(widget, window);
  if (added) {
    QObject::connect(widget, &QObject::destroyed, &TheTranslator(),
                     [widget] { WidgetWindows().erase(widget); });
  }
  widget->installEventFilter(&TheTranslator());
  widget->setMouseTracking(true);
}

// An own frame's widget shows only what its window paints; its client fills itself, as the
// top-level widget of a managed window fills the client it holds.
void SetFrameLook(Binding& b) {
  b.outer->setAttribute(Qt::WA_TranslucentBackground, b.ownFrame);
  if (b.client && b.client != b.outer) {
    b.client->setAutoFillBackground(b.ownFrame);
  }
}

Qt::WindowFlags TopLevelFlags(DWORD style, DWORD exStyle) {
  Qt::WindowFlags flags = (exStyle & WS_EX_TOOLWINDOW) != 0 ? Qt::Tool : Qt::Window;
  if ((style & WS_CAPTION) != WS_CAPTION) {
    flags |= Qt::FramelessWindowHint;
  }
  if ((exStyle & WS_EX_TOPMOST) != 0) {
    flags |= Qt::WindowStaysOnTopHint;
  }
  return flags;
}

// A program's change of a style: the widget follows what the style says of it (shown, enabled,
// and for a top-level its kind, frame and stay-on-top). A new frame keeps the window rectangle,
// so the client area changes; no message tells the window, as none does on Windows.
void ApplyStyle(HWND window, int index, DWORD previous) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->outer) {
    return;
  }
  DWORD style = StyleOf(window);
  auto ex = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
  DWORD oldStyle = index == GWL_STYLE ? previous : style;
  DWORD oldEx = index == GWL_EXSTYLE ? previous : ex;
  ApiScope scope(window);
  QWidget* w = b->outer;
  bool shown = !w->isHidden();
  bool reshow = false;
  if (b->topLevel) {
    Qt::WindowFlags before = TopLevelFlags(oldStyle, oldEx);
    Qt::WindowFlags after = TopLevelFlags(style, ex);
    Frame oldFrame = FrameOf(oldStyle, oldEx, false);
    Frame frame = FrameOf(style, ex, false);
    // The window rectangle as the old style made it (the style is the new one already).
    QRect g = w->geometry();
    if (!b->ownFrame) {
      g.adjust(-oldFrame.side, -oldFrame.top, oldFrame.side, oldFrame.bottom);
    }
    bool own = HasOwnFrame(style, false);
    if (own && !b->ownFrame) {
      // The client keeps its place until the window's next WM_NCCALCSIZE.
      b->frame = QMargins(oldFrame.side, oldFrame.top, oldFrame.side, oldFrame.bottom);
    }
    if (!own) {
      g.adjust(frame.side, frame.top, -frame.side, -frame.bottom);
    }
    if (own != b->ownFrame) {
      b->ownFrame = own;
      SetFrameLook(*b);
    }
    if ((before ^ after) == Qt::WindowStaysOnTopHint && w->windowHandle() != nullptr) {
      // As SetWindowPos makes a window topmost: the platform window stays.
      w->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, (after & Qt::WindowStaysOnTopHint) != 0);
    } else if (before != after) {
      w->setWindowFlags(after); // hides the widget
      reshow = shown;
    }
    if (g.size().isValid() && g != w->geometry()) {
      w->setGeometry(g);
    }
    PlaceClient(*b);
    if (b->positionReported) {
      b->known = ReportedGeometry(*b);
    }
  }
  if (((style ^ oldStyle) & WS_VISIBLE) != 0) {
    w->setVisible((style & WS_VISIBLE) != 0);
  } else if (reshow) {
    w->show();
  }
  if (((style ^ oldStyle) & WS_DISABLED) != 0) {
    w->setEnabled((style & WS_DISABLED) == 0);
  }
  if (b->kind == Kind::Button && index == GWL_STYLE) {
    FollowButtonType(window, oldStyle);
  }
}

void StyleChanged(HWND window, int index, LONG_PTR previous) {
  auto value = static_cast<DWORD>(previous);
  if (OwnedElsewhere(window)) {
    OnOwner(window, [=] {
      ApplyStyle(window, index, value);
      return LRESULT{0};
    });
    return;
  }
  ApplyStyle(window, index, value);
}

// The window layer's part of creation: the widget, placed as the create parameters say.
bool WindowCreated(HWND window, const CREATESTRUCTA* create) {
  if (create->hwndParent == HWND_MESSAGE) {
    return true; // a message target only
  }
  Kind kind = KindOfClass(create->lpszClass);
  bool child = (create->style & WS_CHILD) != 0;
  if (!EnsureGui()) {
    // Off the GUI thread a window stays a message target served by its own thread; a standard
    // control has nothing to be without its widget.
    if (kind != Kind::Plain) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return false;
    }
    return true;
  }
  Binding* parent = child ? FindBinding(create->hwndParent) : nullptr;
  if (child && parent == nullptr) {
    return true; // a child of a window without a widget
  }
  auto b = std::make_unique<Binding>();
  b->hwnd = window;
  b->kind = kind;
  b->topLevel = !child;
  int x = create->x == CW_USEDEFAULT ? kDefaultX : create->x;
  int y = create->y == CW_USEDEFAULT ? kDefaultY : create->y;
  int cx = create->cx == CW_USEDEFAULT ? kDefaultWidth : create->cx;
  int cy = create->cy == CW_USEDEFAULT ? kDefaultHeight : create->cy;
  auto style = static_cast<DWORD>(create->style);
  if (child) {
    QWidget* widget = MakeControlWidget(kind, style, parent->client, window);
    widget->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
    b->outer = widget;
    b->client = widget;
    Bind(widget, window);
    // Hidden until its creation shows it, even inside a parent on screen.
    widget->setVisible(false);
    widget->setEnabled((style & WS_DISABLED) == 0);
  } else {
    auto* outer = new OuterWidget;
    outer->setWindowFlags(TopLevelFlags(style, create->dwExStyle));
    outer->setAttribute(Qt::WA_DeleteOnClose, false);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* client = MakeControlWidget(kind, style, outer, window);
    outer->client = client;
    Frame f = FrameOf(style, create->dwExStyle, false);
    b->outer = outer;
    b->client = client;
    b->ownFrame = HasOwnFrame(style, false);
    if (b->ownFrame) {
      // The nominal frame until the window's WM_NCCALCSIZE answers.
      outer->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
      b->frame = QMargins(f.side, f.top, f.side, f.bottom);
      SetFrameLook(*b);
    } else {
      outer->setGeometry(x + f.side, y + f.top, std::max(cx - 2 * f.side, 0),
                         std::max(cy - f.top - f.bottom, 0));
    }
    PlaceClient(*b);
    outer->setWindowTitle(QString::fromUtf8(create->lpszName != nullptr ? create->lpszName : ""));
    outer->setEnabled((style & WS_DISABLED) == 0);
    Bind(outer, window);
    Bind(client, window);
  }
  b->known = b->outer->geometry();
  Binding& bound = *b;
  Bindings()[window] = std::move(b);
  SetControlText(bound, create->lpszName != nullptr ? create->lpszName : "");
  if (!child && create->hMenu != nullptr && IsMenu(create->hMenu)) {
    AttachMenuBar(window, create->hMenu); // a top-level's hMenu is its menu bar
  }
  return true;
}

void WindowDestroyed(HWND window) {
  if (!OnGuiThread()) {
    return;
  }
  DropSystemMenu(window);
  DropTimers(window);
  DropTrayIcons(window);
  DropMenuBar(window);
  DropWindowDcs(window);
  DropCaptureWithin(window);
  if (gFocus == window) {
    gFocus = nullptr;
  }
  auto it = Bindings().find(window);
  if (it == Bindings().end()) {
    return;
  }
  std::unique_ptr<Binding> b = std::move(it->second);
  Bindings().erase(it);
  for (QWidget* w : {b->outer.data(), b->client.data()}) {
    if (w != nullptr) {
      w->removeEventFilter(&TheTranslator());
      WidgetWindows().erase(w);
    }
  }
  if (b->outer) {
    // The widget may be inside its own event handler (a close by the user): it goes when Qt
    // is done with it.
    b->outer->hide();
    b->outer->deleteLater();
  }
}

// An own frame's first WM_NCCALCSIZE, between WM_NCCREATE and WM_CREATE.
void NonClientCreated(HWND window) {
  if (Binding* b = FindBinding(window); b != nullptr && b->ownFrame) {
    AskFrame(window, nullptr);
  }
}

bool Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == kCallMessage) {
    if (qnvwin32::MessageSenderProcessId() == GetCurrentProcessId() && lParam != 0) {
      *result = (*reinterpret_cast<const std::function<LRESULT()>*>(lParam))();
    }
    return true;
  }
  if (message == WM_TIMER) {
    return DeliverTimer(window, wParam, result);
  }
  if (message == WM_DESTROY) {
    DropCaptureWithin(window); // the holder hears it while it still lives
  }
  return false;
}

// What DefWindowProcA leaves to the window layer.
LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (tTranslation != nullptr && tTranslation->window == window &&
      tTranslation->message == message && !tTranslation->handedBack && message != WM_NCHITTEST) {
    Translation& t = *tTranslation;
    t.handedBack = true;
    ++tHandingBack;
    // Qt runs the event now, inside the procedure that passed it on. A scroll area's viewport
    // hands its input to the area through a filter of the area's: there the event goes back
    // through the viewport's filters, this layer's letting it pass.
    auto* part = qobject_cast<QWidget*>(t.object);
    auto* area =
        part != nullptr ? qobject_cast<QAbstractScrollArea*>(part->parentWidget()) : nullptr;
    if (area != nullptr && area->viewport() == part) {
      QCoreApplication::sendEvent(t.object, t.event);
    } else {
      t.object->event(t.event);
    }
    --tHandingBack;
    if (message == WM_RBUTTONUP && IsWindow(window)) {
      SendMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                   PointParam(gLastCursor.x, gLastCursor.y));
    }
    return 0;
  }
  if (LRESULT frame = 0; FrameDefault(window, message, wParam, lParam, &frame)) {
    return frame;
  }
  switch (message) {
  case WM_ERASEBKGND: {
    // The class's background brush, if it has one.
    char name[256] = {};
    WNDCLASSA wc{};
    if (wParam != 0 && GetClassNameA(window, name, sizeof name) > 0 &&
        GetClassInfoA(nullptr, name, &wc) && wc.hbrBackground != nullptr) {
      RECT r{};
      GetClientRect(window, &r);
      return FillRect(reinterpret_cast<HDC>(wParam), &r, wc.hbrBackground) != 0 ? 1 : 0;
    }
    return 0;
  }
  case WM_PAINT: {
    PAINTSTRUCT ps{};
    if (BeginPaint(window, &ps) != nullptr) {
      EndPaint(window, &ps);
    }
    return 0;
  }
  case WM_SETFONT:
    if (Binding* b = FindBinding(window)) {
      b->font = reinterpret_cast<HFONT>(wParam);
      std::optional<QFont> font = FontOfHandle(b->font);
      ApiScope scope(window);
      b->client->setFont(font ? *font : QFont());
      if (LOWORD(lParam) != 0) {
        b->client->update();
      }
    }
    return 0;
  case WM_GETFONT:
    if (Binding* b = FindBinding(window)) {
      return reinterpret_cast<LRESULT>(b->font);
    }
    return 0;
  case WM_SETICON:
    if (Binding* b = FindBinding(window); b != nullptr && wParam <= ICON_BIG) {
      auto icon = reinterpret_cast<HICON>(lParam);
      HICON previous = std::exchange(b->icons[wParam], icon);
      if (b->topLevel && (wParam == ICON_BIG || b->icons[ICON_BIG] == nullptr)) {
        auto body = Find<IconObject>(icon);
        ApiScope scope(window);
        b->outer->setWindowIcon(body ? QIcon(QPixmap::fromImage(body->image)) : QIcon());
      }
      return reinterpret_cast<LRESULT>(previous);
    }
    return 0;
  case WM_GETICON:
    if (Binding* b = FindBinding(window); b != nullptr && wParam <= ICON_BIG) {
      return reinterpret_cast<LRESULT>(b->icons[wParam]);
    }
    return 0;
  case WM_SETTEXT:
    if (Binding* b = FindBinding(window)) {
      ApiScope scope(window);
      SetControlText(*b, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
    }
    return TRUE;
  case WM_WINDOWPOSCHANGED: {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    Binding* b = FindBinding(window);
    if (pos == nullptr || b == nullptr) {
      return 0;
    }
    if ((pos->flags & SWP_NOMOVE) == 0) {
      QPoint origin = b->outer->geometry().topLeft();
      SendMessageA(window, WM_MOVE, 0, PointParam(origin.x(), origin.y()));
    }
    if ((pos->flags & SWP_NOSIZE) == 0 && IsWindow(window) && (b = FindBinding(window))) {
      WPARAM kind = b->outer->isMinimized() ? SIZE_MINIMIZED
                    : IsZoomed(window)      ? SIZE_MAXIMIZED
                                            : SIZE_RESTORED;
      QSize size = ClientSize(*b);
      SendMessageA(window, WM_SIZE, kind, PointParam(size.width(), size.height()));
    }
    return 0;
  }
  case WM_SETCURSOR:
    // The parent may set it for its children; else the class's cursor in the client area.
    if ((StyleOf(window) & WS_CHILD) != 0) {
      if (HWND parent = GetParent(window);
          parent != nullptr && SendMessageA(parent, WM_SETCURSOR, wParam, lParam) != 0) {
        return TRUE;
      }
    }
    switch (static_cast<SHORT>(LOWORD(lParam))) {
    case HTCLIENT:
      SetClassCursor(window);
      break;
    case HTLEFT:
    case HTRIGHT:
      SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
      break;
    case HTTOP:
    case HTBOTTOM:
      SetCursor(LoadCursorA(nullptr, IDC_SIZENS));
      break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      SetCursor(LoadCursorA(nullptr, IDC_SIZENWSE));
      break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      SetCursor(LoadCursorA(nullptr, IDC_SIZENESW));
      break;
    default:
      SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      break;
    }
    return FALSE;
  case WM_CONTEXTMENU:
    if ((StyleOf(window) & WS_CHILD) != 0) {
      if (HWND parent = GetParent(window)) {
        return SendMessageA(parent, WM_CONTEXTMENU, wParam, lParam);
      }
    }
    return 0;
  case WM_SYSCOMMAND:
    switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      SendMessageA(window, WM_CLOSE, 0, 0);
      break;
    case SC_MINIMIZE:
      ShowWindow(window, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(window, SW_SHOWMAXIMIZED);
      break;
    case SC_RESTORE:
      ShowWindow(window, SW_SHOWNORMAL);
      break;
    default:
      break;
    }
    return 0;
  default:
    return 0;
  }
}

// The application is made here only when the program has none; it goes at the end of the
// process, after the windows, which go without messages (Windows sends none then).
void DropEverything() {
  if (!OnGuiThread()) {
    return;
  }
  auto& bindings = Bindings();
  std::vector<QPointer<QWidget>> tops;
  for (auto& [hwnd, b] : bindings) {
    DropTimers(hwnd);
    if (b->topLevel) {
      tops.push_back(b->outer);
    }
  }
  bindings.clear();
  for (auto& w : tops) {
    delete w.data();
  }
  if (gOwnApplication) {
    delete QCoreApplication::instance();
    gOwnApplication = false;
  }
}

struct Installer {
  Installer() {
    qnvwin32::WindowLayer layer;
    layer.windowCreated = WindowCreated;
    layer.nonClientCreated = NonClientCreated;
    layer.showWindow = ShowWindow;
    layer.styleChanged = StyleChanged;
    layer.windowDestroyed = WindowDestroyed;
    layer.deliver = Deliver;
    layer.defaultProc = DefaultProc;
    layer.pump = Pump;
    layer.waitForInput = WaitForInput;
    qnvwin32::InstallWindowLayer(layer);
    // QNV_MESSAGEBOX=stderr keeps the stand-in's own presenter: each box a line on stderr,
    // answered with its default button, so a test reads a real program's boxes.
    if (const char* boxes = std::getenv("QNV_MESSAGEBOX");
        boxes == nullptr || std::string_view(boxes) != "stderr") {
      qnvwin32::SetMessageBoxPresenter(PresentBox);
    }
    qnvwin32::RegisterExitHook(DropEverything);
    RegisterStandardClasses();
  }
};
Installer gInstaller;

} // namespace

void BindPart(QWidget* widget, HWND window) {
  Bind(widget, window);
}

NestedLoopScope::NestedLoopScope()
    : translation_(tTranslation), handingBack_(tHandingBack), inDrain_(false), inPump_(false) {
  tTranslation = nullptr;
  tHandingBack = 0;
  SuspendQueueState(&inDrain_, &inPump_);
}

NestedLoopScope::~NestedLoopScope() {
  tTranslation = static_cast<Translation*>(translation_);
  tHandingBack = handingBack_;
  ResumeQueueState(inDrain_, inPump_);
}

ApiScope::ApiScope(HWND window) : window_(window) {
  if (Binding* b = FindBinding(window_)) {
    ++b->apiDepth;
  }
}

ApiScope::~ApiScope() {
  if (Binding* b = FindBinding(window_)) {
    --b->apiDepth;
  }
}

Binding* FindBinding(HWND window) {
  if (window == nullptr || !OnGuiThread()) {
    return nullptr;
  }
  auto it = Bindings().find(window);
  return it != Bindings().end() ? it->second.get() : nullptr;
}

bool OnGuiThread() {
  return gGuiThread.load() != 0 && gGuiThread.load() == GetCurrentThreadId();
}

void TakeKey(HWND window) {
  if (tKeyPress != nullptr && tKeyPress->window == window) {
    tKeyPress->taken = true;
  }
}

bool IsGuiThread() {
  return OnGuiThread();
}

bool EnsureGui() {
  if (QCoreApplication::instance() == nullptr) {
    if (gGuiThread.load() != 0) {
      return false;
    }
    static int argc = 1;
    static char name[] = "qnvuser";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    gOwnApplication = true;
    QApplication::setStyle("Windows");
    QPalette palette;
    auto color = [](int index) {
      DWORD c = GetSysColor(index);
      return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                    static_cast<int>((c >> 16) & 0xFF));
    };
    palette.setColor(QPalette::Window, color(COLOR_BTNFACE));
    palette.setColor(QPalette::WindowText, color(COLOR_WINDOWTEXT));
    palette.setColor(QPalette::Base, color(COLOR_WINDOW));
    palette.setColor(QPalette::Text, color(COLOR_WINDOWTEXT));
    palette.setColor(QPalette::Button, color(COLOR_BTNFACE));
    palette.setColor(QPalette::ButtonText, color(COLOR_BTNTEXT));
    palette.setColor(QPalette::Highlight, color(COLOR_HIGHLIGHT));
    palette.setColor(QPalette::HighlightedText, color(COLOR_HIGHLIGHTTEXT));
    palette.setColor(QPalette::Light, color(COLOR_BTNHIGHLIGHT));
    palette.setColor(QPalette::Midlight, color(COLOR_3DLIGHT));
    palette.setColor(QPalette::Dark, color(COLOR_BTNSHADOW));
    palette.setColor(QPalette::Mid, color(COLOR_BTNSHADOW));
    palette.setColor(QPalette::Shadow, color(COLOR_3DDKSHADOW));
    palette.setColor(QPalette::ToolTipBase, color(COLOR_INFOBK));
    palette.setColor(QPalette::ToolTipText, color(COLOR_INFOTEXT));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color(COLOR_GRAYTEXT));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, color(COLOR_GRAYTEXT));
    palette.setColor(QPalette::Disabled, QPalette::Text, color(COLOR_GRAYTEXT));
    QApplication::setPalette(palette);
  }
  QThread* appThread = QCoreApplication::instance()->thread();
  if (appThread != QThread::currentThread()) {
    return false;
  }
  DWORD expected = 0;
  gGuiThread.compare_exchange_strong(expected, GetCurrentThreadId());
  if (!OnGuiThread()) {
    return false;
  }
  InstallQueueHooks();
  return true;
}

Frame FrameOf(DWORD style, DWORD exStyle, bool child) {
  if (child) {
    return {};
  }
  if ((style & WS_CAPTION) == WS_CAPTION) {
    int side = GetSystemMetrics((style & WS_THICKFRAME) != 0 ? SM_CXFRAME : SM_CXDLGFRAME);
    return {side, side + GetSystemMetrics(SM_CYCAPTION), side};
  }
  if ((style & (WS_THICKFRAME | WS_DLGFRAME)) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
    int side = GetSystemMetrics(SM_CXDLGFRAME);
    return {side, side, side};
  }
  if ((style & WS_BORDER) != 0) {
    int side = GetSystemMetrics(SM_CXBORDER);
    return {side, side, side};
  }
  return {};
}

bool OwnedElsewhere(HWND window) {
  DWORD tid = GetWindowThreadProcessId(window, nullptr);
  return tid != 0 && tid != GetCurrentThreadId();
}

LRESULT OnOwner(HWND window, const std::function<LRESULT()>& fn) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId()) {
    return 0; // another process's window is not ours to change
  }
  return SendMessageA(window, kCallMessage, 0, reinterpret_cast<LPARAM>(&fn));
}

void HandleException(std::exception_ptr error) {
  std::function<void(std::exception_ptr)> handler;
  {
    std::lock_guard lock(gExceptionMutex);
    handler = gExceptionHandler;
  }
  if (handler) {
    try {
      handler(error);
      return;
    } catch (...) {
    }
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qnvuser: exception in a window procedure: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "qnvuser: exception in a window procedure\n");
  }
}

void SetExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard lock(gExceptionMutex);
  gExceptionHandler = std::move(handler);
}

void DeclareSuperclass(std::string_view name, std::string_view base) {
  std::lock_guard lock(gSuperclassMutex);
  gSuperclasses[Lower(name)] = Lower(base);
}

Kind KindOfClass(std::string_view className) {
  std::string name = Lower(className);
  {
    std::lock_guard lock(gSuperclassMutex);
    if (auto it = gSuperclasses.find(name); it != gSuperclasses.end()) {
      name = it->second;
    }
  }
  if (name == "button") {
    return Kind::Button;
  }
  if (name == "static") {
    return Kind::Static;
  }
  if (name == "#32770") {
    return Kind::Dialog;
  }
  if (name == "edit") {
    return Kind::Edit;
  }
  if (name == "combobox") {
    return Kind::ComboBox;
  }
  if (std::optional<Kind> bar = BarKindOfClass(name)) {
    return *bar;
  }
  if (name == "syslistview32") {
    return Kind::ListView;
  }
  if (name == "systreeview32") {
    return Kind::TreeView;
  }
  return Kind::Plain;
}

QWidget* WidgetOf(HWND window) {
  Binding* b = FindBinding(window);
  return b != nullptr ? b->outer.data() : nullptr;
}

QWidget* ClientOf(HWND window) {
  Binding* b = FindBinding(window);
  return b != nullptr ? b->client.data() : nullptr;
}

HWND WindowOf(const QWidget* widget) {
  if (!OnGuiThread()) {
    return nullptr;
  }
  const auto& windows = WidgetWindows();
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (auto it = windows.find(w); it != windows.end()) {
      return it->second;
    }
  }
  return nullptr;
}

} // namespace qnvuser

using namespace qnvuser;

namespace {

template <typename R> LRESULT ToResult(R value) {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<LRESULT>(value);
  } else {
    return static_cast<LRESULT>(value);
  }
}

template <typename R> R FromResult(LRESULT value) {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(value);
  } else {
    return static_cast<R>(value);
  }
}

// The common head of the calls: a window of another thread is served there; true when the call
// goes on here, with the binding (nullptr for a window without a widget).
template <typename R>
bool Here(HWND window, Binding** binding, R* result, const std::function<R()>& again) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    *result = R{};
    return false;
  }
  if (OwnedElsewhere(window)) {
    *result = FromResult<R>(OnOwner(window, [&] { return ToResult(again()); }));
    return false;
  }
  *binding = FindBinding(window);
  return true;
}

} // namespace

extern "C" {

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  Binding* b = nullptr;
  BOOL result = FALSE;
  if (!Here<BOOL>(hWnd, &b, &result, [=] { return ShowWindow(hWnd, nCmdShow); })) {
    return result;
  }
  DWORD style = StyleOf(hWnd);
  BOOL wasVisible = (style & WS_VISIBLE) != 0 ? TRUE : FALSE;
  bool show = nCmdShow != SW_HIDE;
  if (show != (wasVisible != FALSE)) {
    SendMessageA(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  }
  SetStyleBits(hWnd, WS_VISIBLE, show);
  if (!show) {
    DropCaptureWithin(hWnd);
  }
  if ((b = FindBinding(hWnd)) == nullptr) {
    return wasVisible;
  }
  MINMAXINFO limits{};
  if (show) {
    limits = AskMinMaxInfo(hWnd);
    if ((b = FindBinding(hWnd)) == nullptr) {
      return wasVisible;
    }
    ApplyTrackSizes(hWnd, *b, limits);
  }
  bool stateChanged = false;
  {
    ApiScope scope(hWnd);
    QWidget* w = b->outer;
    Qt::WindowStates before = w->windowState();
    switch (nCmdShow) {
    case SW_HIDE:
      w->hide();
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
      ++b->minimizes;
      w->showMinimized();
      break;
    case SW_SHOWMAXIMIZED:
      if (b->ownFrame) {
        // Over the rectangle the window's WM_GETMINMAXINFO gave, the old one kept for the
        // restore.
        if ((StyleOf(hWnd) & WS_MAXIMIZE) == 0) {
          b->restored = w->geometry();
          SetStyleBits(hWnd, WS_MAXIMIZE, true);
          stateChanged = true;
        }
        w->setGeometry(limits.ptMaxPosition.x, limits.ptMaxPosition.y, limits.ptMaxSize.x,
                       limits.ptMaxSize.y);
        PlaceClient(*b);
        w->showNormal();
      } else {
        w->showMaximized();
      }
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      if (b->ownFrame && (StyleOf(hWnd) & WS_MAXIMIZE) != 0) {
        SetStyleBits(hWnd, WS_MAXIMIZE, false);
        stateChanged = true;
        w->setGeometry(b->restored);
        PlaceClient(*b);
      }
      if (b->topLevel) {
        w->showNormal();
      } else {
        w->show();
      }
      break;
    default:
      w->show();
      break;
    }
    stateChanged = stateChanged || w->windowState() != before;
  }
  if ((b = FindBinding(hWnd)) != nullptr && show) {
    // The first show of a window tells it where it is; a change of state tells it again.
    ReportPosition(hWnd, *b, SWP_SHOWWINDOW, !b->positionReported || stateChanged);
  }
  return wasVisible;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    return FALSE;
  }
  for (HWND w = hWnd; w != nullptr; w = GetParent(w)) {
    DWORD style = StyleOf(w);
    if ((style & WS_VISIBLE) == 0) {
      return FALSE;
    }
    if ((style & WS_CHILD) == 0) {
      break;
    }
  }
  return TRUE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  Binding* b = nullptr;
  BOOL result = FALSE;
  if (!Here<BOOL>(hWnd, &b, &result, [=] { return EnableWindow(hWnd, bEnable); })) {
    return result;
  }
  BOOL wasDisabled = (StyleOf(hWnd) & WS_DISABLED) != 0 ? TRUE : FALSE;
  bool enable = bEnable != FALSE;
  if (enable == (wasDisabled != FALSE)) {
    SetStyleBits(hWnd, WS_DISABLED, !enable);
    if (!enable) {
      DropCaptureWithin(hWnd);
    }
    if (b != nullptr) {
      ApiScope scope(hWnd);
      b->outer->setEnabled(enable);
    }
    SendMessageA(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  return IsWindow(hWnd) && (StyleOf(hWnd) & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                         UINT uFlags) {
  Binding* b = nullptr;
  BOOL result = FALSE;
  if (!Here<BOOL>(hWnd, &b, &result,
                  [=] { return SetWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags); })) {
    return result;
  }
  if (b == nullptr) {
    return TRUE;
  }
  {
    ApiScope scope(hWnd);
    QWidget* w = b->outer;
    Frame f =
        b->topLevel && !b->ownFrame
            ? FrameOf(StyleOf(hWnd), static_cast<DWORD>(GetWindowLongA(hWnd, GWL_EXSTYLE)), false)
            : Frame{};
    QRect g = w->geometry();
    if ((uFlags & SWP_NOMOVE) == 0) {
      g.moveTopLeft(QPoint(X + f.side, Y + f.top));
    }
    if ((uFlags & SWP_NOSIZE) == 0) {
      g.setSize(QSize(std::max(cx - 2 * f.side, 0), std::max(cy - f.top - f.bottom, 0)));
    }
    if (g != w->geometry()) {
      w->setGeometry(g);
      if (b->topLevel) {
        PlaceClient(*b); // inside the margins (an own frame's, a menu bar's row)
      }
    }
    if ((uFlags & SWP_NOZORDER) == 0 && b->topLevel) {
      if (hWndInsertAfter == HWND_TOPMOST || hWndInsertAfter == HWND_NOTOPMOST) {
        bool top = hWndInsertAfter == HWND_TOPMOST;
        DWORD ex = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_EXSTYLE));
        SetOwnStyle(hWnd, GWL_EXSTYLE, top ? ex | WS_EX_TOPMOST : ex & ~WS_EX_TOPMOST);
        if (QWindow* handle = w->windowHandle()) {
          handle->setFlag(Qt::WindowStaysOnTopHint, top);
        } else {
          w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
        }
      }
      if (hWndInsertAfter == HWND_BOTTOM) {
        w->lower();
      } else {
        w->raise();
      }
    } else if ((uFlags & SWP_NOZORDER) == 0) {
      if (hWndInsertAfter == HWND_BOTTOM) {
        w->lower();
      } else {
        w->raise();
      }
    }
  }
  if ((uFlags & SWP_SHOWWINDOW) != 0) {
    ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) != 0 ? SW_SHOW : SW_SHOWNORMAL);
  } else if ((uFlags & SWP_HIDEWINDOW) != 0) {
    ShowWindow(hWnd, SW_HIDE);
  }
  if ((b = FindBinding(hWnd)) != nullptr) {
    ReportPosition(hWnd, *b, uFlags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED), false);
  }
  if ((uFlags & SWP_NOACTIVATE) == 0 && (b = FindBinding(hWnd)) != nullptr && b->topLevel &&
      b->outer->isVisible()) {
    b->outer->activateWindow();
  }
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  BOOL result = SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  if (result && bRepaint) {
    InvalidateRect(hWnd, nullptr, TRUE);
  }
  return result;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (lpRect == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  Binding* b = nullptr;
  BOOL result = FALSE;
  if (!Here<BOOL>(hWnd, &b, &result, [=] { return GetWindowRect(hWnd, lpRect); })) {
    return result;
  }
  *lpRect = b != nullptr ? WindowRectOf(hWnd, *b) : RECT{0, 0, 0, 0};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (lpRect == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  Binding* b = nullptr;
  BOOL result = FALSE;
  if (!Here<BOOL>(hWnd, &b, &result, [=] { return GetClientRect(hWnd, lpRect); })) {
    return result;
  }
  QSize size = b != nullptr ? ClientSize(*b) : QSize(0, 0);
  *lpRect = RECT{0, 0, size.width(), size.height()};
  return TRUE;
}

int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  auto originOf = [](HWND window, QPoint* origin) {
    if (window == nullptr) {
      *origin = QPoint(0, 0);
      return true;
    }
    QWidget* client = ClientOf(window);
    if (client == nullptr) {
      return false;
    }
    *origin = client->mapToGlobal(QPoint(0, 0));
    return true;
  };
  QPoint from;
  QPoint to;
  if (!originOf(hWndFrom, &from) || !originOf(hWndTo, &to)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
  QPoint delta = from - to;
  for (UINT i = 0; lpPoints != nullptr && i < cPoints; ++i) {
    lpPoints[i].x += delta.x();
    lpPoints[i].y += delta.y();
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<int>(MAKELONG(static_cast<WORD>(static_cast<SHORT>(delta.x())),
                                   static_cast<WORD>(static_cast<SHORT>(delta.y()))));
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  if (lpPoint == nullptr || ClientOf(hWnd) == nullptr) {
    return FALSE;
  }
  MapWindowPoints(hWnd, nullptr, lpPoint, 1);
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  if (lpPoint == nullptr || ClientOf(hWnd) == nullptr) {
    return FALSE;
  }
  MapWindowPoints(nullptr, hWnd, lpPoint, 1);
  return TRUE;
}

HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  Binding* b = FindBinding(hWndParent);
  if (b == nullptr || !b->client) {
    return nullptr;
  }
  // The parent's own rectangle, its frame included, in its client coordinates.
  RECT window = WindowRectOf(hWndParent, *b);
  QPoint origin = b->client->mapToGlobal(QPoint(0, 0));
  if (Point.x < window.left - origin.x() || Point.x >= window.right - origin.x() ||
      Point.y < window.top - origin.y() || Point.y >= window.bottom - origin.y()) {
    return nullptr;
  }
  // The topmost first: Qt stacks a later sibling, or a raised one, above the others.
  const QObjectList& children = b->client->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!(*it)->isWidgetType()) {
      continue;
    }
    auto* widget = static_cast<QWidget*>(*it);
    HWND child = WindowOf(widget);
    if (child != hWndParent && WidgetOf(child) == widget && GetParent(child) == hWndParent &&
        widget->geometry().contains(Point.x, Point.y)) {
      return child;
    }
  }
  return hWndParent;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
  if (lpRect == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  Frame f = FrameOf(dwStyle, dwExStyle, (dwStyle & WS_CHILD) != 0);
  lpRect->left -= f.side;
  lpRect->right += f.side;
  lpRect->top -= f.top + (bMenu ? GetSystemMetrics(SM_CYMENU) : 0);
  lpRect->bottom += f.bottom;
  return TRUE;
}

int WINAPI GetSystemMetrics(int nIndex) {
  switch (nIndex) {
  case SM_CXSCREEN:
  case SM_CYSCREEN: {
    QRect screen(0, 0, 1024, 768);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
        QGuiApplication::primaryScreen() != nullptr) {
      screen = QGuiApplication::primaryScreen()->geometry();
    }
    return nIndex == SM_CXSCREEN ? screen.width() : screen.height();
  }
  case SM_CXVSCROLL:
  case SM_CYHSCROLL:
    return 16;
  case SM_CYCAPTION:
    return 18;
  case SM_CXBORDER:
  case SM_CYBORDER:
    return 1;
  case SM_CXDLGFRAME:
  case SM_CYDLGFRAME:
  case SM_CXFRAME:
  case SM_CYFRAME:
    return 3;
  case SM_CXICON:
  case SM_CYICON:
    return 32;
  case SM_CXSMICON:
  case SM_CYSMICON:
    return 16;
  case SM_CYMENU:
    return 19;
  default:
    return 0;
  }
}

DWORD WINAPI GetSysColor(int nIndex) {
  // The classic Windows scheme, as 0x00BBGGRR.
  static const DWORD kColors[] = {
      0xC8C8C8, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000, 0x000000,
      0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4, 0x808080, 0x808080,
      0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000, 0xE1FFFF};
  if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= std::size(kColors)) {
    return 0;
  }
  return kColors[nIndex];
}

HWND WINAPI SetFocus(HWND hWnd) {
  HWND previous = GetFocus();
  if (hWnd == nullptr) {
    if (QWidget* focus = QApplication::focusWidget()) {
      focus->clearFocus();
    }
    return previous;
  }
  Binding* b = nullptr;
  HWND result = nullptr;
  if (!Here<HWND>(hWnd, &b, &result, [=] { return SetFocus(hWnd); })) {
    return result;
  }
  if (b == nullptr) {
    return previous;
  }
  QWidget* target = b->topLevel ? b->client.data() : b->outer.data();
  if (target->focusPolicy() == Qt::NoFocus) {
    target->setFocusPolicy(Qt::ClickFocus);
  }
  if (QWidget* window = target->window(); window->isVisible()) {
    window->activateWindow();
  }
  if (previous != hWnd) {
    if (previous != nullptr && IsWindow(previous)) {
      SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    }
    gFocus = hWnd;
    target->setFocus(Qt::OtherFocusReason);
    SendMessageA(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

HWND WINAPI GetFocus(void) {
  if (!OnGuiThread()) {
    return nullptr;
  }
  if (gFocus != nullptr && IsWindow(gFocus)) {
    return gFocus;
  }
  return WindowOf(QApplication::focusWidget());
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
  HWND previous = GetActiveWindow();
  if (QWidget* w = WidgetOf(hWnd)) {
    w->activateWindow();
  }
  return previous;
}

HWND WINAPI GetActiveWindow(void) {
  if (!OnGuiThread()) {
    return nullptr;
  }
  return WindowOf(QApplication::activeWindow());
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  if (w == nullptr) {
    return FALSE;
  }
  w->raise();
  w->activateWindow();
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  return GetActiveWindow();
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
  return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI IsIconic(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  return w != nullptr && w->isMinimized() ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
  Binding* b = FindBinding(hWnd);
  if (b != nullptr && b->ownFrame) {
    return (StyleOf(hWnd) & WS_MAXIMIZE) != 0 ? TRUE : FALSE;
  }
  QWidget* w = WidgetOf(hWnd);
  return w != nullptr && w->isMaximized() ? TRUE : FALSE;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (lpPoint == nullptr) {
    return FALSE;
  }
  // Offscreen there is no pointer: the position of the last mouse event we translated stands
  // for it.
  if (gCursorKnown) {
    *lpPoint = gLastCursor;
  } else {
    QPoint p = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                   ? QCursor::pos()
                   : QPoint(0, 0);
    *lpPoint = POINT{p.x(), p.y()};
  }
  return TRUE;
}

SHORT WINAPI GetKeyState(int nVirtKey) {
  Qt::KeyboardModifier modifier = Qt::NoModifier;
  Qt::MouseButton button = Qt::NoButton;
  switch (nVirtKey) {
  case VK_LBUTTON:
    button = Qt::LeftButton;
    break;
  case VK_RBUTTON:
    button = Qt::RightButton;
    break;
  case VK_MBUTTON:
    button = Qt::MiddleButton;
    break;
  case VK_SHIFT:
    modifier = Qt::ShiftModifier;
    break;
  case VK_CONTROL:
    modifier = Qt::ControlModifier;
    break;
  case VK_MENU:
    modifier = Qt::AltModifier;
    break;
  default:
    return 0; // only the modifiers and the mouse buttons are kept
  }
  if (button != Qt::NoButton) {
    return (gMouseButtons & button) != 0 ? static_cast<SHORT>(0x8000) : SHORT{0};
  }
  return (gKeyModifiers & modifier) != 0 ? static_cast<SHORT>(0x8000) : SHORT{0};
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL /*bErase*/) {
  QWidget* w = ClientOf(hWnd);
  if (w == nullptr) {
    return IsWindow(hWnd);
  }
  InvalidateSurface(hWnd, lpRect);
  if (lpRect != nullptr) {
    w->update(
        QRect(QPoint(lpRect->left, lpRect->top), QPoint(lpRect->right - 1, lpRect->bottom - 1)));
  } else {
    w->update();
  }
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  QWidget* w = ClientOf(hWnd);
  if (w == nullptr) {
    return IsWindow(hWnd);
  }
  if (w->isVisible()) {
    w->repaint();
  }
  return TRUE;
}

// The client's invalidation as InvalidateRect's (a region by its bounds), the frame's with
// RDW_FRAME, and the paint at once with RDW_UPDATENOW.
BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags) {
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  RECT bounds{};
  const RECT* part = lprcUpdate;
  if (part == nullptr && hrgnUpdate != nullptr) {
    if (GetRgnBox(hrgnUpdate, &bounds) == RGN_ERROR) {
      return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    part = &bounds;
  }
  if ((flags & RDW_INVALIDATE) != 0) {
    InvalidateRect(hWnd, part, (flags & RDW_ERASE) != 0 ? TRUE : FALSE);
    if ((flags & RDW_FRAME) != 0) {
      InvalidateFrame(hWnd);
    }
  }
  if ((flags & RDW_UPDATENOW) != 0) {
    if (Binding* b = FindBinding(hWnd); b != nullptr && b->outer && b->outer->isVisible()) {
      b->outer->repaint();
    }
  }
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  if (!IsWindow(hDlg)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  }
  if (OwnedElsewhere(hDlg)) {
    return reinterpret_cast<HWND>(
        OnOwner(hDlg, [=] { return reinterpret_cast<LRESULT>(GetDlgItem(hDlg, nIDDlgItem)); }));
  }
  for (HWND child : qnvwin32::ThreadWindows()) {
    if ((StyleOf(child) & WS_CHILD) != 0 && GetParent(child) == hDlg &&
        GetWindowLongPtrA(child, GWLP_ID) == nIDDlgItem) {
      return child;
    }
  }
  return Fail(ERROR_CONTROL_ID_NOT_FOUND, static_cast<HWND>(nullptr));
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
  return static_cast<int>(GetWindowLongPtrA(hWnd, GWLP_ID));
}

} // extern "C"
