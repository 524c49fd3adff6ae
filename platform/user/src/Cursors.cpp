// The mouse pointer's shape. Windows keeps one cursor, set by SetCursor, mostly from WM_SETCURSOR,
// which each mouse event sends to the window under the pointer before its own message; here the
// shape goes onto that window's widget, which Qt shows while the pointer is over it.
#include <QApplication>
#include <QCursor>
#include <QVariant>
#include <QWidget>
#include <cstdint>

#include "Internal.h"

namespace qnvuser {

namespace {

HWND gCursorWindow = nullptr; // the window of the mouse event being dispatched, if any
HCURSOR gCursor = nullptr;

// A system cursor's handle is its number; there are no others (no cursor resources here).
std::uintptr_t NumberOf(HCURSOR cursor) {
  return reinterpret_cast<std::uintptr_t>(cursor);
}

bool IsSystemCursor(std::uintptr_t number) {
  switch (number) {
  case 32512:
  case 32513:
  case 32514:
  case 32515:
  case 32516:
  case 32642:
  case 32643:
  case 32644:
  case 32645:
  case 32646:
  case 32648:
  case 32649:
  case 32650:
  case 32651:
    return true;
  default:
    return false;
  }
}

Qt::CursorShape ShapeOf(HCURSOR cursor) {
  switch (NumberOf(cursor)) {
  case 0:
    return Qt::BlankCursor;
  case 32513:
    return Qt::IBeamCursor;
  case 32514:
    return Qt::WaitCursor;
  case 32515:
    return Qt::CrossCursor;
  case 32516:
    return Qt::UpArrowCursor;
  case 32642:
    return Qt::SizeFDiagCursor;
  case 32643:
    return Qt::SizeBDiagCursor;
  case 32644:
    return Qt::SizeHorCursor;
  case 32645:
    return Qt::SizeVerCursor;
  case 32646:
    return Qt::SizeAllCursor;
  case 32648:
    return Qt::ForbiddenCursor;
  case 32649:
    return Qt::PointingHandCursor;
  case 32650:
    return Qt::BusyCursor;
  case 32651:
    return Qt::WhatsThisCursor;
  default:
    return Qt::ArrowCursor;
  }
}

constexpr const char* kOwnShape = "qnvOwnCursor";

// The shape a widget had of its own before we shaped it (an edit's I-beam), or -1.
int OwnShapeOf(QWidget* widget) {
  QVariant own = widget->property(kOwnShape);
  if (!own.isValid()) {
    own = widget->testAttribute(Qt::WA_SetCursor) ? static_cast<int>(widget->cursor().shape()) : -1;
    widget->setProperty(kOwnShape, own);
  }
  return own.toInt();
}

void Shape(QWidget* widget, Qt::CursorShape shape) {
  OwnShapeOf(widget);
  widget->setCursor(shape);
}

// The widget of a window that shows the shape: its part under the pointer (a memo's text area,
// a combo box's edit field, each with a shape of its own), else its client.
QWidget* ShapedWidget(HWND window) {
  QWidget* client = ClientOf(window);
  if (client == nullptr) {
    return nullptr;
  }
  POINT p{};
  GetCursorPos(&p);
  QWidget* under = QApplication::widgetAt(p.x, p.y);
  return under != nullptr && client->isAncestorOf(under) && WindowOf(under) == window ? under
                                                                                      : client;
}

} // namespace

void SetCursorWindow(HWND window) {
  gCursorWindow = window;
}

void SetClassCursor(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  WNDCLASSA wc{};
  if (GetClassInfoA(nullptr, name, &wc) && wc.hCursor != nullptr) {
    ::SetCursor(wc.hCursor);
    return;
  }
  // A class without a cursor: the widget's own shape (a standard control's), else the arrow, as
  // nothing here sets one for it later.
  QWidget* widget = OnGuiThread() ? ShapedWidget(window) : nullptr;
  int own = widget != nullptr ? OwnShapeOf(widget) : -1;
  if (own < 0) {
    ::SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    return;
  }
  gCursor = LoadCursorA(nullptr, IDC_ARROW);
  widget->setCursor(static_cast<Qt::CursorShape>(own));
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  auto number = reinterpret_cast<std::uintptr_t>(lpCursorName);
  if (hInstance != nullptr || !IsSystemCursor(number)) {
    return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HCURSOR{nullptr});
  }
  return reinterpret_cast<HCURSOR>(number);
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  HCURSOR previous = gCursor;
  gCursor = hCursor;
  if (OnGuiThread()) {
    // The shape changes now, on the window the pointer is over (a busy cursor at the start of
    // long work, a window that appeared under a still pointer); within a mouse event, on the
    // event's window, which holds the pointer while it is captured.
    HWND window = gCursorWindow;
    if (window == nullptr) {
      POINT p{};
      GetCursorPos(&p);
      window = WindowFromPoint(p);
    }
    if (QWidget* widget = ShapedWidget(window)) {
      Shape(widget, ShapeOf(hCursor));
    }
  }
  return previous;
}

HCURSOR WINAPI GetCursor(void) {
  return gCursor;
}

HWND WINAPI WindowFromPoint(POINT Point) {
  if (!OnGuiThread()) {
    return nullptr;
  }
  QWidget* widget = QApplication::widgetAt(Point.x, Point.y);
  return widget != nullptr ? WindowOf(widget) : nullptr;
}

} // extern "C"
