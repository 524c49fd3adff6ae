// Files dropped from a file manager: a Qt drop of file URLs becomes WM_DROPFILES, posted to the
// deepest window under the point whose chain (itself first) accepts files, with an HDROP that
// holds the files' Windows paths and the point in that window's client area.
//
// An HDROP is a number from a counter naming a record here, never an address: a handle that
// DragFinish has freed, or one that never was, names nothing and is refused.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Internal.h"
#include "qnvwin32/Paths.h"
#include "text/Gbk.h"

namespace qnvuser {

namespace {

struct DropRecord {
  std::vector<std::string> paths;
  POINT point{};
  bool inClient = true;
};

std::mutex gDropsMutex; // guards gDrops and gNextDrop
std::map<std::uintptr_t, DropRecord> gDrops;
std::uintptr_t gNextDrop = 0x100;

HDROP NewDrop(DropRecord record) {
  std::lock_guard lock(gDropsMutex);
  gNextDrop += 4;
  gDrops.emplace(gNextDrop, std::move(record));
  return reinterpret_cast<HDROP>(gNextDrop);
}

bool AcceptsFiles(HWND window) {
  return (static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES) != 0;
}

// The window under a point of a widget that takes drops: the deepest bound one, then up its
// chain of parents to the first that accepts files.
HWND DropTarget(QWidget* widget, const QPoint& at) {
  QWidget* deepest = widget->childAt(at);
  HWND window = WindowOf(deepest != nullptr ? deepest : widget);
  while (window != nullptr && !AcceptsFiles(window)) {
    window = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0 ? GetParent(window) : nullptr;
  }
  return window;
}

std::vector<std::string> DroppedPaths(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (mime == nullptr || !mime->hasUrls()) {
    return paths;
  }
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) {
      paths.push_back(qnvwin32::WindowsPathFromHost(url.toLocalFile().toStdString()));
    }
  }
  return paths;
}

class DropFilter : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool eaten = false;
    Guarded([&] { eaten = Filter(static_cast<QWidget*>(watched), event); });
    return eaten;
  }

private:
  static bool Filter(QWidget* widget, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (DroppedPaths(drag->mimeData()).empty() ||
          DropTarget(widget, drag->position().toPoint()) == nullptr) {
        drag->ignore();
        return true;
      }
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      QPoint at = drop->position().toPoint();
      HWND target = DropTarget(widget, at);
      DropRecord record;
      record.paths = DroppedPaths(drop->mimeData());
      if (target == nullptr || record.paths.empty()) {
        drop->ignore();
        return true;
      }
      QWidget* client = ClientOf(target);
      QPoint local = client != nullptr ? client->mapFromGlobal(widget->mapToGlobal(at)) : at;
      record.point = POINT{local.x(), local.y()};
      record.inClient = client == nullptr || client->rect().contains(local);
      drop->acceptProposedAction();
      PostMessageA(target, WM_DROPFILES, reinterpret_cast<WPARAM>(NewDrop(std::move(record))), 0);
      return true;
    }
    default:
      return false;
    }
  }
};

DropFilter& TheDropFilter() {
  static auto* filter = new DropFilter;
  return *filter;
}

void AcceptDrops(HWND window, bool accept) {
  DWORD ex = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
  DWORD next = accept ? ex | WS_EX_ACCEPTFILES : ex & ~WS_EX_ACCEPTFILES;
  if (next != ex) {
    SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(next));
  }
  Binding* b = FindBinding(window);
  if (b == nullptr) {
    return;
  }
  ApiScope scope(window);
  for (QWidget* w : {b->outer.data(), b->client.data()}) {
    if (w == nullptr) {
      continue;
    }
    // The filter stays when files are refused again: a child that still takes them drops
    // through this widget.
    w->removeEventFilter(&TheDropFilter());
    w->installEventFilter(&TheDropFilter());
    if (accept) {
      w->setAcceptDrops(true);
    }
  }
}

} // namespace

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

void WINAPI DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return;
  }
  if (OwnedElsewhere(hWnd)) {
    OnOwner(hWnd, [=] {
      AcceptDrops(hWnd, fAccept != FALSE);
      return LRESULT{0};
    });
    return;
  }
  AcceptDrops(hWnd, fAccept != FALSE);
}

UINT WINAPI DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
  std::lock_guard lock(gDropsMutex);
  auto it = gDrops.find(reinterpret_cast<std::uintptr_t>(hDrop));
  if (it == gDrops.end()) {
    return Fail(ERROR_INVALID_HANDLE, 0U);
  }
  const std::vector<std::string>& paths = it->second.paths;
  if (iFile == 0xFFFFFFFF) {
    return static_cast<UINT>(paths.size());
  }
  if (iFile >= paths.size()) {
    return Fail(ERROR_INVALID_PARAMETER, 0U);
  }
  const std::string& path = paths[iFile];
  if (lpszFile == nullptr) {
    return static_cast<UINT>(path.size());
  }
  if (cch == 0) {
    return 0;
  }
  std::string_view fit = text::FitUtf8Bytes(path, cch - 1);
  std::memcpy(lpszFile, fit.data(), fit.size());
  lpszFile[fit.size()] = '\0';
  return static_cast<UINT>(fit.size());
}

BOOL WINAPI DragQueryPoint(HDROP hDrop, POINT* lppt) {
  std::lock_guard lock(gDropsMutex);
  auto it = gDrops.find(reinterpret_cast<std::uintptr_t>(hDrop));
  if (it == gDrops.end() || lppt == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  *lppt = it->second.point;
  return it->second.inClient ? TRUE : FALSE;
}

void WINAPI DragFinish(HDROP hDrop) {
  std::lock_guard lock(gDropsMutex);
  gDrops.erase(reinterpret_cast<std::uintptr_t>(hDrop));
}

} // extern "C"
