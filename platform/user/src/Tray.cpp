// The notification area: Shell_NotifyIconA over QSystemTrayIcon. An icon belongs to its owner
// window and goes with it; the user's gestures on it reach the owner as the icon's callback
// message, in the order Windows posts them. Without a tray host the owner's top-level window
// stands in for the icon: shown minimised, its restore by the user is the icon's double click.
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GdiObjects.h"
#include "Internal.h"
#include "qnvuser/Shell.h"
#include "text/Gbk.h"

namespace qnvuser {

namespace {

// What szTip holds of a tip: 127 bytes and its NUL.
constexpr std::size_t kTipBytes = sizeof(NOTIFYICONDATAA::szTip) - 1;

struct TrayIcon {
  HWND owner = nullptr;
  UINT id = 0;
  UINT callback = 0;
  std::string tip;
  bool standIn = false;
  QImage picture; // NIF_ICON's, copied: the program may destroy its icon afterwards
  std::unique_ptr<QSystemTrayIcon> shown; // where the desktop has a tray
};

// GUI thread only.
std::vector<std::unique_ptr<TrayIcon>>& Icons() {
  static auto* icons = new std::vector<std::unique_ptr<TrayIcon>>;
  return *icons;
}

TrayHost gHost = TrayHost::Desktop;

bool HostPresent() {
  switch (gHost) {
  case TrayHost::Present:
    return true;
  case TrayHost::Absent:
    return false;
  default:
    return QSystemTrayIcon::isSystemTrayAvailable();
  }
}

TrayIcon* Find(HWND owner, UINT id) {
  for (auto& icon : Icons()) {
    if (icon->owner == owner && icon->id == id) {
      return icon.get();
    }
  }
  return nullptr;
}

void Post(const TrayIcon& icon, UINT mouseMessage) {
  if (icon.callback != 0) {
    PostMessageA(icon.owner, icon.callback, icon.id, static_cast<LPARAM>(mouseMessage));
  }
}

// The messages of one gesture, as Windows posts them.
void Gesture(const TrayIcon& icon, UINT mouseMessage) {
  switch (mouseMessage) {
  case WM_LBUTTONDBLCLK:
    Post(icon, WM_LBUTTONDBLCLK);
    Post(icon, WM_LBUTTONUP);
    break;
  case WM_RBUTTONDOWN:
  case WM_RBUTTONUP:
    Post(icon, WM_RBUTTONDOWN);
    Post(icon, WM_RBUTTONUP);
    break;
  default:
    Post(icon, WM_LBUTTONDOWN);
    Post(icon, WM_LBUTTONUP);
    break;
  }
}

std::string TipOf(const NOTIFYICONDATAA& data) {
  std::string_view tip(data.szTip, strnlen(data.szTip, sizeof data.szTip));
  return std::string(text::FitUtf8Bytes(tip, kTipBytes));
}

// Watches a stand-in window: the user's restore of it is the double click of the icons it
// stands in for. The window system reports a change of state later than the call that made it,
// so a report counts only against what the program last asked: a restore of a window that the
// program (or the default procedure, for the user's minimise) minimised last.
class StandInWatch : public QObject {
public:
  StandInWatch(QWidget* widget, HWND window, int minimizes)
      : QObject(widget), window_(window), minimizes_(minimizes) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    Binding* b = FindBinding(window_);
    if (watched != parent() || event->type() != QEvent::WindowStateChange || b == nullptr) {
      return false;
    }
    bool minimized = static_cast<QWidget*>(watched)->isMinimized();
    if (b->minimizes != minimizes_) {
      minimizes_ = b->minimizes;
      askedMinimized_ = true;
    }
    if (b->apiDepth > 0) {
      askedMinimized_ = minimized;
      return false;
    }
    if (askedMinimized_ && !minimized) {
      askedMinimized_ = false;
      Guarded([this] {
        for (auto& icon : Icons()) {
          if (icon->standIn && TopLevelWindowOf(icon->owner) == window_) {
            Post(*icon, WM_LBUTTONDBLCLK);
          }
        }
      });
    }
    return false;
  }

private:
  HWND window_;
  int minimizes_;
  bool askedMinimized_ = false;
};

void StandIn(TrayIcon& icon) {
  icon.standIn = true;
  HWND top = TopLevelWindowOf(icon.owner);
  QWidget* widget = WidgetOf(top);
  if (widget == nullptr) {
    return; // a window without a widget has nothing to show
  }
  const QObjectList& children = widget->children();
  if (std::none_of(children.begin(), children.end(),
                   [](QObject* o) { return dynamic_cast<StandInWatch*>(o) != nullptr; })) {
    Binding* b = FindBinding(top);
    widget->installEventFilter(new StandInWatch(widget, top, b != nullptr ? b->minimizes : 0));
  }
  if (!IsWindowVisible(top)) {
    ShowWindow(top, SW_SHOWMINIMIZED);
  }
}

// The icon's picture; before a NIF_ICON the application's icon, else a plain one.
void ShowPicture(const TrayIcon& icon, QSystemTrayIcon& shown) {
  if (!icon.picture.isNull()) {
    shown.setIcon(QIcon(QPixmap::fromImage(icon.picture)));
    return;
  }
  QIcon application = QApplication::windowIcon();
  shown.setIcon(application.isNull() ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)
                                     : application);
}

void Show(TrayIcon& icon) {
  auto shown = std::make_unique<QSystemTrayIcon>();
  ShowPicture(icon, *shown);
  shown->setToolTip(QString::fromStdString(icon.tip));
  HWND owner = icon.owner;
  UINT id = icon.id;
  QObject::connect(shown.get(), &QSystemTrayIcon::activated, shown.get(),
                   [owner, id](QSystemTrayIcon::ActivationReason reason) {
                     UINT message = reason == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                                    : reason == QSystemTrayIcon::Context   ? WM_RBUTTONUP
                                    : reason == QSystemTrayIcon::Trigger   ? WM_LBUTTONUP
                                                                           : 0;
                     if (message != 0) {
                       Guarded([=] { TrayGesture(owner, id, message); });
                     }
                   });
  shown->show();
  icon.shown = std::move(shown);
}

void Apply(TrayIcon& icon, const NOTIFYICONDATAA& data) {
  if ((data.uFlags & NIF_MESSAGE) != 0) {
    icon.callback = data.uCallbackMessage;
  }
  if ((data.uFlags & NIF_ICON) != 0) {
    // An HICON that names no icon leaves the icon without a picture.
    auto body = qnvuser::Find<IconObject>(data.hIcon);
    icon.picture = body ? body->image : QImage();
    if (icon.shown) {
      ShowPicture(icon, *icon.shown);
    }
  }
  if ((data.uFlags & NIF_TIP) != 0) {
    icon.tip = TipOf(data);
    if (icon.shown) {
      icon.shown->setToolTip(QString::fromStdString(icon.tip));
    }
  }
}

BOOL NotifyIcon(DWORD message, const NOTIFYICONDATAA& data) {
  auto& icons = Icons();
  TrayIcon* icon = Find(data.hWnd, data.uID);
  switch (message) {
  case NIM_ADD: {
    if (icon != nullptr) {
      return FALSE; // the first stays as it is
    }
    auto added = std::make_unique<TrayIcon>();
    added->owner = data.hWnd;
    added->id = data.uID;
    Apply(*added, data);
    TrayIcon& made = *added;
    icons.push_back(std::move(added));
    if (!HostPresent()) {
      StandIn(made);
    } else if (gHost == TrayHost::Desktop) {
      Show(made);
    }
    return TRUE;
  }
  case NIM_MODIFY:
    if (icon == nullptr) {
      return FALSE;
    }
    Apply(*icon, data);
    return TRUE;
  case NIM_DELETE:
    for (auto it = icons.begin(); it != icons.end(); ++it) {
      if (it->get() == icon) {
        icons.erase(it);
        return TRUE;
      }
    }
    return FALSE;
  default:
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
}

} // namespace

void DropTrayIcons(HWND owner) {
  if (!OnGuiThread()) {
    return;
  }
  std::erase_if(Icons(), [owner](const auto& icon) { return icon->owner == owner; });
}

QImage TrayIconPicture(HWND owner, UINT id) {
  TrayIcon* icon = OnGuiThread() ? Find(owner, id) : nullptr;
  return icon != nullptr ? icon->picture : QImage();
}

std::vector<TrayIconState> TrayIconStates() {
  std::vector<TrayIconState> states;
  if (!OnGuiThread()) {
    return states;
  }
  for (const auto& icon : Icons()) {
    states.push_back({icon->owner, icon->id, icon->callback, icon->tip, icon->standIn});
  }
  return states;
}

void SetTrayHost(TrayHost host) {
  gHost = host;
}

bool TrayGesture(HWND owner, UINT id, UINT mouseMessage) {
  TrayIcon* icon = OnGuiThread() ? Find(owner, id) : nullptr;
  if (icon == nullptr) {
    return false;
  }
  Gesture(*icon, mouseMessage);
  return true;
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

BOOL WINAPI Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData) {
  if (lpData == nullptr ||
      (lpData->cbSize != sizeof(NOTIFYICONDATAA) && lpData->cbSize != NOTIFYICONDATAA_V2_SIZE &&
       lpData->cbSize != NOTIFYICONDATAA_V3_SIZE)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // Every size holds the fields read here (they end with szTip).
  NOTIFYICONDATAA data{};
  std::memcpy(&data, lpData, offsetof(NOTIFYICONDATAA, dwState));
  if (!IsWindow(data.hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  if (OwnedElsewhere(data.hWnd)) {
    return static_cast<BOOL>(OnOwner(
        data.hWnd, [&] { return static_cast<LRESULT>(Shell_NotifyIconA(dwMessage, &data)); }));
  }
  if (!EnsureGui()) {
    return Fail(ERROR_INVALID_THREAD_ID, FALSE);
  }
  BOOL result = FALSE;
  Guarded([&] { result = NotifyIcon(dwMessage, data); });
  return result;
}

} // extern "C"
