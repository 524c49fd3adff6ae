// The retained surfaces of window DCs. What a program draws through GetDC or GetWindowDC stays on
// its window's surface and is laid over every paint of the client, so a Qt repaint keeps it;
// an invalidation clears its part, as the next WM_PAINT on Windows paints over it.
#include <QEvent>
#include <QObject>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <unordered_map>

#include <windows.h>

#include "Internal.h"
#include "gdi/Dc.h"

namespace qnvuser {
namespace {

std::unordered_map<HWND, std::shared_ptr<WindowSurface>>& Surfaces() {
  static auto* surfaces = new std::unordered_map<HWND, std::shared_ptr<WindowSurface>>;
  return *surfaces;
}

// A window shown again paints as invalid all over, as after InvalidateRect(NULL).
class ShowWatcher : public QObject {
public:
  ShowWatcher(QWidget* client, HWND window) : QObject(client), window_(window) {
    client->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      InvalidateSurface(window_, nullptr);
    }
    return false;
  }

private:
  HWND window_;
};

QSize WindowSize(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {std::max(0, static_cast<int>(r.right - r.left)),
          std::max(0, static_cast<int>(r.bottom - r.top))};
}

// The surface as it stands, cleared first if the window's size changed since it was made.
std::shared_ptr<WindowSurface> Current(HWND window) {
  auto it = Surfaces().find(window);
  if (it == Surfaces().end()) {
    return nullptr;
  }
  WindowSurface& s = *it->second;
  QSize size = WindowSize(window);
  if (s.image.size() != size) {
    s.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    s.image.fill(Qt::transparent);
    s.invalid = QRegion();
    s.pending = QRegion();
    s.inked = QRegion();
  }
  return it->second;
}

} // namespace

QPoint ClientOffset(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return {origin.x - r.left, origin.y - r.top};
}

std::shared_ptr<WindowSurface> SurfaceOf(HWND window, bool make) {
  if (std::shared_ptr<WindowSurface> s = Current(window); s || !make) {
    return s;
  }
  auto made = std::make_shared<WindowSurface>();
  made->image = QImage(WindowSize(window), QImage::Format_ARGB32_Premultiplied);
  made->image.fill(Qt::transparent);
  Surfaces()[window] = made;
  if (QWidget* client = ClientOf(window)) {
    new ShowWatcher(client, window); // the client's child: it goes with the widget
  }
  return made;
}

void BeginSurfacePaint(HWND window, const QRegion& region) {
  std::shared_ptr<WindowSurface> s = Current(window);
  if (!s) {
    return;
  }
  QRegion painted = region.translated(ClientOffset(window));
  QRegion cleared = s->invalid.intersected(painted).subtracted(s->pending).intersected(s->inked);
  s->invalid -= painted;
  s->inked -= cleared;
  if (cleared.isEmpty() || s->image.isNull()) {
    return;
  }
  QPainter p(&s->image);
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  for (const QRect& r : cleared) {
    p.fillRect(r, Qt::transparent);
  }
}

void EndSurfacePaint(HWND window, QWidget* client, const QRegion& region) {
  std::shared_ptr<WindowSurface> s = Current(window);
  if (!s || s->image.isNull()) {
    return;
  }
  QPoint offset = ClientOffset(window);
  s->pending -= region.translated(offset);
  QRegion shown = region.intersected(s->inked.translated(-offset));
  if (shown.isEmpty()) {
    return; // nothing drawn there: transparent, as it stands
  }
  QPainter p(client);
  for (const QRect& r : shown) {
    p.drawImage(r.topLeft(), s->image, r.translated(offset));
  }
}

void EndFramePaint(HWND window, QWidget* outer, const QRegion& region) {
  std::shared_ptr<WindowSurface> s = Current(window);
  if (!s || s->image.isNull() || region.isEmpty()) {
    return;
  }
  s->pending -= region;
  QPainter p(outer);
  for (const QRect& r : region.intersected(s->inked)) {
    p.drawImage(r.topLeft(), s->image, r);
  }
}

void InvalidateSurface(HWND window, const RECT* rect) {
  auto it = Surfaces().find(window);
  if (it == Surfaces().end()) {
    return;
  }
  RECT client{};
  GetClientRect(window, &client);
  const RECT& r = rect != nullptr ? *rect : client;
  QRect part(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
  it->second->invalid += part.translated(ClientOffset(window));
}

void DropWindowSurface(HWND window) {
  Surfaces().erase(window);
}

} // namespace qnvuser
