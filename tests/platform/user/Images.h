// Image lists of solid colours for the views' tests, and how much of a colour a widget shows
// when it paints.
#pragma once

#include <QEvent>
#include <QImage>
#include <QWidget>
#include <initializer_list>

#include <commctrl.h>
#include <windows.h>

#include "GdiObjects.h"
#include "ImageLists.h"

namespace viewtest {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    paints += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

inline HICON SolidIcon(int side, QRgb colour) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(colour);
  return qnvuser::AddIcon(image);
}

// Image i of the list is of colours[i].
inline HIMAGELIST SolidList(int side, std::initializer_list<QRgb> colours) {
  HIMAGELIST list = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 4, 4);
  for (QRgb c : colours) {
    HICON icon = SolidIcon(side, c);
    ImageList_ReplaceIcon(list, -1, icon);
    DestroyIcon(icon);
  }
  return list;
}

inline void Replace(HIMAGELIST list, int index, QRgb colour) {
  HICON icon = SolidIcon(qnvuser::ImageListImageSize(list).width(), colour);
  ImageList_ReplaceIcon(list, index, icon);
  DestroyIcon(icon);
}

// The pixels of that colour in the widget as it paints now.
inline int PixelsOf(QWidget* widget, QRgb colour) {
  QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
  }
  return n;
}

} // namespace viewtest
