// What the parts of the window layer share: the bindings of windows to widgets, the GUI thread,
// the calls that run on a window's owner thread, and the guard of entries from Qt.
#pragma once

#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "qnvuser/User.h"

class QScreen;

namespace qnvuser {

enum class Kind {
  Plain,
  Button,
  Static,
  Dialog,
  Edit,
  ComboBox,
  // Bars
  Toolbar,
  StatusBar,
  Progress,
  Trackbar,
  UpDown,
  TabControl,
  // Views
  ListView,
  TreeView,
};

struct Binding {
  HWND hwnd = nullptr;
  Kind kind = Kind::Plain;
  bool topLevel = false;
  QPointer<QWidget> outer;  // a top-level's own widget, or a child's widget
  QPointer<QWidget> client; // where children live (a child: the same widget)
  int apiDepth = 0;         // > 0 while a call of ours changes the widget
  QRect known;              // the geometry last reported through the chain
  bool positionReported = false;
  int minimizes = 0;                   // ShowWindow calls that minimised the window
  HFONT font = nullptr;                // the last WM_SETFONT
  HICON icons[2] = {nullptr, nullptr}; // WM_SETICON's ICON_SMALL and ICON_BIG
  // A top-level's frame of its own (see HasOwnFrame): its widget is the window rectangle.
  bool ownFrame = false;
  QMargins frame;           // own frame: the last WM_NCCALCSIZE answer
  int menuRow = 0;          // a menu bar's row above the client
  bool frameInvalid = true; // own frame: WM_NCPAINT at the next paint of the margins
  QRect restored;           // own frame, maximised: the window rectangle to restore
  std::optional<QRegion> shape; // SetWindowRgn's, in window coordinates
};

// Widgets are made and touched on the GUI thread only, so these run there.
Binding* FindBinding(HWND window);
bool OnGuiThread();
// Makes the QApplication if there is none and hooks the Win32 queue of the GUI thread into its
// loop; false on a thread other than the GUI thread.
bool EnsureGui();

// The nominal non-client frame of a window's style (left/right, top, bottom).
struct Frame {
  int side = 0;
  int top = 0;
  int bottom = 0;
};
Frame FrameOf(DWORD style, DWORD exStyle, bool child);

// The frame manager. A top-level with both caption bits gets the window manager's frame; any
// other top-level draws its own, in margins its WM_NCCALCSIZE answers.
bool HasOwnFrame(DWORD style, bool child);
// The outer widget's margins (the frame and a menu bar's row) and the client inside them.
void PlaceClient(Binding& b);
// An own frame's WM_NCCALCSIZE for the window rectangle its widget has now (pos: the change
// that led to it, if any); the client moves into the answer.
void AskFrame(HWND window, const WINDOWPOS* pos);
// An own frame's margins, in window coordinates (empty for any other window), and whether its
// WM_NCPAINT is being sent.
QRegion FrameRegion(HWND window);
bool FramePainting(HWND window);
// WM_NCPAINT comes at the next paint of the margins.
void InvalidateFrame(HWND window);
// The paint of an own frame's margins: WM_NCPAINT while the frame is invalid, then what window
// DCs drew over them.
void PaintFrame(HWND window, QWidget* outer, const QRegion& region);
// WM_GETMINMAXINFO with Windows' defaults for the window's screen (its smallest track size
// this one).
constexpr int kMinTrackWidth = 112;
constexpr int kMinTrackHeight = 27;
MINMAXINFO AskMinMaxInfo(HWND window);
// The screen a window is on (the one holding the middle of its rectangle, else the nearest).
QScreen* ScreenOfRect(const QRect& rect);
// The move or size the window system could not start: while it lasts the translator hands
// every mouse and key event here (true: taken).
bool FollowFrameTrack(QEvent* event);
// A left release ends the tracking of a caption button pressed.
void EndCaptionTracking();
// The default procedure's frame messages; false for any other message.
bool FrameDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The system menu's copy of a window goes with it.
void DropSystemMenu(HWND window);

// Runs fn on the thread that owns the window, as a message sent to it; the result of fn.
LRESULT OnOwner(HWND window, const std::function<LRESULT()>& fn);
// True when the window belongs to another thread (then OnOwner is the way to it).
bool OwnedElsewhere(HWND window);

template <typename T> T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// Nested loops run with the translation, the drain and the pump of the loop that started them
// set aside, so the windows inside them work as at the top.
class NestedLoopScope {
public:
  NestedLoopScope();
  ~NestedLoopScope();
  NestedLoopScope(const NestedLoopScope&) = delete;
  NestedLoopScope& operator=(const NestedLoopScope&) = delete;

private:
  void* translation_;
  int handingBack_;
  bool inDrain_;
  bool inPump_;
};
void SuspendQueueState(bool* inDrain, bool* inPump);
void ResumeQueueState(bool inDrain, bool inPump);

// Hands an exception from a procedure that Qt called to the installed handler.
void HandleException(std::exception_ptr error);

template <typename F> void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

// Message boxes, the standard classes and timers.
int PresentBox(HWND owner, std::string_view text, std::string_view caption, UINT type);
void RegisterStandardClasses();
Kind KindOfClass(std::string_view className);
QWidget* MakeControlWidget(Kind kind, DWORD style, QWidget* parent, HWND hwnd);
void SetControlText(Binding& binding, const char* text);
// A "BUTTON" whose type changed in its style: the widget follows (default mark, three states,
// owner drawing).
void FollowButtonType(HWND window, DWORD previous);
// Before a control's paint (a dialog's too): asks for its colours with the paint's context and
// makes them its widget's palette when they changed.
void AskControlColours(HWND window, Kind kind, QWidget* widget, HDC dc);
// "EDIT" and "COMBOBOX": their widgets, their classes and the text a program sets.
void RegisterEditClasses();
QWidget* MakeEditWidget(Kind kind, DWORD style, QWidget* parent, HWND hwnd);
void SetEditText(Binding& binding, const char* text);
// The bars of the common controls (toolbar, status bar, progress bar, track bar, up-down, tab
// control): their classes, the kind of a lower-case class name, and their widgets.
void RegisterBarClasses();
std::optional<Kind> BarKindOfClass(std::string_view lowerName);
QWidget* MakeBarWidget(Kind kind, DWORD style, QWidget* parent, HWND hwnd);
// "SysListView32" and "SysTreeView32".
void RegisterViewClasses();
// "LISTBOX", drawn by its own procedure (its widget is a plain one).
void RegisterListBoxClass();
// "SysAnimate32", drawn by its own procedure.
void RegisterAnimateClass();
QWidget* MakeViewWidget(Kind kind, DWORD style, QWidget* parent, HWND hwnd);
// Binds a part of a control's widget that takes input itself (a combo box's edit field, a memo's
// viewport) to the control's window, so its events go through the window's procedures.
void BindPart(QWidget* widget, HWND window);
bool DeliverTimer(HWND window, WPARAM id, LRESULT* result);
void DropTimers(HWND window);
bool Pump(bool wait, bool* quiet);
// MsgWaitForMultipleObjects on the GUI thread.
bool WaitForInput(DWORD milliseconds, DWORD wakeMask, DWORD* result);
void InstallQueueHooks();
std::optional<int> PresentOnGuiThread(HWND owner, std::string_view text, std::string_view caption,
                                      UINT type);
// Ends every nested loop and the run loop as WM_QUIT does.
void HandleQuit(int exitCode);
void DrainQueue();

// The top-level window a window belongs to (itself when it is one).
inline HWND TopLevelWindowOf(HWND window) {
  while (window != nullptr && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0) {
    window = GetParent(window);
  }
  return window;
}

// The notification area's icons of a window that goes.
void DropTrayIcons(HWND owner);

// The cursor: the window of the mouse event whose WM_SETCURSOR is being sent (nullptr after it:
// SetCursor then shapes the window under the pointer), and the default's shape of a window's
// client area.
void SetCursorWindow(HWND window);
void SetClassCursor(HWND window);

// Marks the widget changes of one of our calls, so the Qt events they cause are not translated
// back into messages. Looked up by handle at the end: the call may destroy the window.
class ApiScope {
public:
  explicit ApiScope(HWND window);
  ~ApiScope();
  ApiScope(const ApiScope&) = delete;
  ApiScope& operator=(const ApiScope&) = delete;

private:
  HWND window_;
};

// The paint of a window in its Qt paint event: while it lasts, BeginPaint of the window gives
// a context on the event's painter.
struct LivePaint;
class LivePaintScope {
public:
  LivePaintScope(HWND window, QWidget* widget, const QRect& rect);
  ~LivePaintScope();
  LivePaintScope(const LivePaintScope&) = delete;
  LivePaintScope& operator=(const LivePaintScope&) = delete;
  [[nodiscard]] HDC Dc() const;
  // Whether WM_ERASEBKGND erased it (else BeginPaint says fErase).
  void SetErased(bool erased);

private:
  LivePaint* paint_;
};
// Ends the live painter (between WM_ERASEBKGND and WM_PAINT); the next drawing begins another.
void SuspendLivePainter(HWND window);
// The surface that window DCs draw on, around a paint of the client (region in its
// coordinates): the invalidated part is cleared before the chain paints, and the surface laid
// over what it painted after.
void BeginSurfacePaint(HWND window, const QRegion& region);
void EndSurfacePaint(HWND window, QWidget* client, const QRegion& region);
// The same over an own frame's margins (region in window coordinates).
void EndFramePaint(HWND window, QWidget* outer, const QRegion& region);
// InvalidateRect's part of the client (all of it for NULL), cleared at its paint.
void InvalidateSurface(HWND window, const RECT* rect);
// A destroyed window's DCs and surface: every call on its DCs fails after.
void DropWindowDcs(HWND window);
void DropWindowSurface(HWND window);
std::optional<QFont> FontOfHandle(HFONT font);

// The flags of a menu's item by command (submenus searched) or position; NULL when absent.
UINT* MenuItemFlags(HMENU menu, UINT item, UINT flags);
// TrackPopupMenu's loop; index is the position WM_INITMENUPOPUP names (a menu bar's item).
BOOL RunMenuLoop(HMENU menu, UINT flags, int x, int y, HWND owner, UINT index);
// The menu bar of a top-level window: set at its creation (its hMenu), gone with it.
bool AttachMenuBar(HWND window, HMENU menu);
void DropMenuBar(HWND window);
bool IsMenuBarWidget(const QWidget* widget);
// The capture goes from a holder that is window or below it (hidden, disabled, destroyed), or
// from any holder (a nested loop starting); the holder hears WM_CAPTURECHANGED.
void DropCaptureWithin(HWND window);
void DropCapture();

} // namespace qnvuser
