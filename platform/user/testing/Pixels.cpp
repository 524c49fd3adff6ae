#include "Pixels.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "qnvuser/User.h"

namespace qnvuser::testing {

COLORREF PixelAt(HWND window, int x, int y) {
  QWidget* widget = WidgetOf(window);
  RECT r{};
  if (widget == nullptr || !GetWindowRect(window, &r)) {
    return CLR_INVALID;
  }
  // The widget may sit inside a nominal frame that nothing draws.
  QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  QPoint at(x - (origin.x() - r.left), y - (origin.y() - r.top));
  QImage image = widget->grab().toImage();
  if (!image.rect().contains(at)) {
    return CLR_INVALID;
  }
  QRgb c = image.pixel(at);
  return RGB(qRed(c), qGreen(c), qBlue(c));
}

} // namespace qnvuser::testing
