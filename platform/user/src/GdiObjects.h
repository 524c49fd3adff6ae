// The GDI's objects behind their handles. A handle is a number from a counter, never an
// object's address, and names one object for good: once deleted it fails every call, even
// after other objects are made. The objects are shared, so a call that found one keeps it
// alive while it works, whatever another thread deletes meanwhile.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <windows.h>

#include "ImageLists.h"

namespace qnvuser {

enum class ObjectKind { Brush, Font, Bitmap, Icon, ImageList, Pen, Region };

struct GdiObject {
  virtual ~GdiObject() = default;
};

struct BrushObject final : GdiObject {
  static constexpr ObjectKind kKind = ObjectKind::Brush;
  QColor color;
  bool hollow = false; // the null brush: fills nothing
};

struct PenObject final : GdiObject {
  static constexpr ObjectKind kKind = ObjectKind::Pen;
  int style = 0; // PS_SOLID, PS_DASH, PS_DOT or PS_NULL
  int width = 1;
  QColor color;
};

// A set of rectangles, as a GDI region is.
struct RegionObject final : GdiObject {
  static constexpr ObjectKind kKind = ObjectKind::Region;
  QRegion region;
};

struct FontObject final : GdiObject {
  static constexpr ObjectKind kKind = ObjectKind::Font;
  QFont font;
};

struct BitmapObject final : GdiObject {
  static constexpr ObjectKind kKind = ObjectKind::Bitmap;
  // ARGB32 for pictures from files, RGB32 for the GDI's own bitmaps. A DIB section's image is
  // drawn in place over its bits (RGB32 or BGR888), which the program writes directly.
  QImage image;
  std::unique_ptr<unsigned char[]> bits; // a DIB section's, or nullptr
  int dibBitCount = 0;                   // 24 or 32 for a DIB section
};

// An icon's colours with its mask as their alpha.
struct IconObject final : GdiObject {
  static constexpr ObjectKind kKind = ObjectKind::Icon;
  QImage image; // ARGB32
};

struct ImageListObject final : GdiObject {
  static constexpr ObjectKind kKind = ObjectKind::ImageList;
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  std::vector<QImage> images; // each cx × cy, ARGB32
  struct Watch {
    QPointer<QWidget> view;
    std::function<void(ImageListEvent)> onEvent;
  };
  std::vector<Watch> watches; // GUI thread only
};

std::shared_ptr<GdiObject> FindObject(const void* handle, ObjectKind kind);
void* AddObject(std::shared_ptr<GdiObject> body, ObjectKind kind);
// A stock object: a handle that DeleteObject keeps and LiveGdiObjects does not count.
void* AddStockObject(std::shared_ptr<GdiObject> body, ObjectKind kind);
bool IsStockObject(const void* handle);
// Takes the handle out of the registry; the object, if it was of that kind (never a stock one).
std::shared_ptr<GdiObject> RemoveObject(const void* handle, ObjectKind kind);

template <typename T> std::shared_ptr<T> Find(const void* handle) {
  return std::static_pointer_cast<T>(FindObject(handle, T::kKind));
}

template <typename H, typename T> H Add(std::shared_ptr<T> body) {
  return static_cast<H>(AddObject(std::move(body), T::kKind));
}

// An icon of the image (converted to ARGB32).
HICON AddIcon(QImage image);
// A bitmap's picture, for the menus; nothing for a handle that is no bitmap.
std::optional<QImage> ImageOfBitmap(HBITMAP bitmap);
// Draws a picture with its alpha onto a context; false for a handle that is no context.
bool DrawImageOn(HDC dc, const QRect& area, const QImage& image);
// The AND mask of a picture: black where it shows, white where it is clear.
QImage MaskOf(const QImage& image);

} // namespace qnvuser
