// The monitors: one per Qt screen, numbered from 1 in the order Qt lists them, the work area of
// each its screen's available part. The primary monitor is the screen at (0, 0), where Windows
// puts it (the platform's own primary where no screen holds that point).
#include <QGuiApplication>
#include <QScreen>
#include <cstdint>

#include "Internal.h"

using namespace qnvuser;

namespace {

bool HaveScreens() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
         !QGuiApplication::screens().isEmpty();
}

QScreen* PrimaryScreen() {
  QScreen* origin = QGuiApplication::screenAt(QPoint(0, 0));
  return origin != nullptr ? origin : QGuiApplication::primaryScreen();
}

HMONITOR HandleOf(QScreen* screen) {
  qsizetype index = QGuiApplication::screens().indexOf(screen);
  return index < 0 ? nullptr : reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1));
}

QScreen* ScreenOf(HMONITOR monitor) {
  auto index = reinterpret_cast<std::uintptr_t>(monitor);
  const QList<QScreen*> screens = QGuiApplication::screens();
  return index >= 1 && index <= static_cast<std::uintptr_t>(screens.size())
             ? screens[static_cast<qsizetype>(index - 1)]
             : nullptr;
}

RECT RectOf(const QRect& r) {
  return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// The monitor of a rectangle: the one holding its middle, else as the flags say.
HMONITOR MonitorOfRect(const QRect& rect, DWORD flags) {
  if (!HaveScreens()) {
    return nullptr;
  }
  if (QScreen* at = QGuiApplication::screenAt(rect.center())) {
    return HandleOf(at);
  }
  switch (flags) {
  case MONITOR_DEFAULTTOPRIMARY:
    return HandleOf(PrimaryScreen());
  case MONITOR_DEFAULTTONEAREST:
    return HandleOf(ScreenOfRect(rect));
  default:
    return nullptr;
  }
}

} // namespace

extern "C" {

HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags) {
  return MonitorOfRect(QRect(pt.x, pt.y, 1, 1), dwFlags);
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) {
    return nullptr;
  }
  return MonitorOfRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), dwFlags);
}

BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  if (lpmi == nullptr || lpmi->cbSize < sizeof(MONITORINFO)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  QScreen* screen = HaveScreens() ? ScreenOf(hMonitor) : nullptr;
  if (screen == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  lpmi->rcMonitor = RectOf(screen->geometry());
  lpmi->rcWork = RectOf(screen->availableGeometry());
  lpmi->dwFlags = screen == PrimaryScreen() ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

// SPI_GETWORKAREA only: the primary screen's work area.
BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT /*uiParam*/, PVOID pvParam,
                                  UINT /*fWinIni*/) {
  if (uiAction != SPI_GETWORKAREA || pvParam == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  QRect area(0, 0, 1024, 768);
  if (HaveScreens()) {
    area = PrimaryScreen()->availableGeometry();
  }
  *static_cast<RECT*>(pvParam) = RectOf(area);
  return TRUE;
}

} // extern "C"
