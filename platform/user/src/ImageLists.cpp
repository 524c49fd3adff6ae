// Image lists: pictures of one size behind a numbered handle of the GDI's registry. The views
// resolve an image when they paint, and every change is told to the views that watch the list.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QIconEngine>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QThread>
#include <algorithm>

#include <commctrl.h>

#include "GdiObjects.h"
#include "ImageLists.h"
#include "Internal.h"

namespace qnvuser {

namespace {

// An image list's sides are bounded as pictures are.
constexpr int kMaxSide = 16384;
// One image's bytes (cx × cy × 4) may reach 256 MiB but not pass it: 8192 × 8192 × 4 is exactly
// 256 << 20 and passes, while 16384 × 16384 is refused even though each side is within kMaxSide.
constexpr qint64 kMaxImageBytes = qint64{256} << 20;

// Copies the view pointer and callback into the lambda, so a queued call does not depend on a
// watch entry that may be erased or replaced before it runs. The QPointer is checked again when
// the lambda runs, because the view may be deleted while the call waits in its thread's queue.
void Tell(const ImageListObject::Watch& watch, ImageListEvent event) {
  QPointer<QWidget> view = watch.view;
  std::function<void(ImageListEvent)> onEvent = watch.onEvent;
  auto run = [view, onEvent, event] {
    if (!view) {
      return;
    }
    if (onEvent) {
      onEvent(event);
    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(view.data())) {
      area->viewport()->update();
    } else {
      view->update();
    }
  };
  if (view && view->thread() == QThread::currentThread()) {
    run();
  } else if (view) {
    QMetaObject::invokeMethod(view.data(), run, Qt::QueuedConnection);
  }
}

// Watches whose view has gone are pruned first. The loop then runs over a copy, because a callback
// may call WatchImageList or UnwatchImageList and reshape list.watches while the loop is still
// going.
void Changed(ImageListObject& list, ImageListEvent event = ImageListEvent::Changed) {
  std::erase_if(list.watches, [](const ImageListObject::Watch& w) { return !w.view; });
  std::vector<ImageListObject::Watch> watches = list.watches; // a callback may watch or unwatch
  for (const ImageListObject::Watch& w : watches) {
    Tell(w, event);
  }
}

// Sets ERROR_INVALID_HANDLE itself, so callers that get null return their failure value without
// setting the error again.
std::shared_ptr<ImageListObject> ListOf(HIMAGELIST list) {
  auto body = Find<ImageListObject>(list);
  if (!body) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return body;
}

// The pieces of a bitmap, cx wide, the list's height from its top; clear where the mask is white
// (or where the key colour is), for a list with a mask.
std::optional<std::vector<QImage>> Pieces(const ImageListObject& list, HBITMAP image, HBITMAP mask,
                                          std::optional<QRgb> key) {
  auto bitmap = Find<BitmapObject>(image);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  const QImage& source = bitmap->image;
  // The count truncates. A bitmap 50 wide with cx 16 gives 3 pieces and drops its last 2 columns;
  // one narrower than cx gives 0 and fails.
  int count = source.width() / list.cx;
  if (count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::shared_ptr<BitmapObject> maskBitmap;
  // The mask handle is looked up only for a list with ILC_MASK; for any other list a mask argument
  // is ignored, even a bad handle.
  if (mask != nullptr && (list.flags & ILC_MASK) != 0) {
    maskBitmap = Find<BitmapObject>(mask);
    if (!maskBitmap) {
      SetLastError(ERROR_INVALID_HANDLE);
      return std::nullopt;
    }
  }
  bool masked = (list.flags & ILC_MASK) != 0;
  std::vector<QImage> pieces;
  for (int n = 0; n < count; ++n) {
    QImage piece(list.cx, list.cy, QImage::Format_ARGB32);
    piece.fill(0);
    // Rows below the source's height stay as filled (0, fully clear), and source rows below cy are
    // not read. sx stays below count × cx, which is at most the source width.
    for (int y = 0; y < std::min(list.cy, source.height()); ++y) {
      for (int x = 0; x < list.cx; ++x) {
        int sx = n * list.cx + x;
        QRgb pixel = source.pixel(sx, y);
        bool clear = false;
        if (masked && maskBitmap) {
          const QImage& m = maskBitmap->image;
          // A mask pixel outside the mask bitmap clears nothing. The key comparison at 173 matches
          // RGB only and ignores alpha. A masked list given neither a mask nor a key keeps every
          // pixel.
          clear = sx < m.width() && y < m.height() && (m.pixel(sx, y) & 0xFFFFFF) == 0xFFFFFF;
        } else if (masked && key) {
          clear = (pixel & 0xFFFFFF) == (*key & 0xFFFFFF);
        }
        piece.setPixel(x, y, clear ? 0u : pixel);
      }
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Returns the index of the first new image: a list of 4 that gains 3 pieces answers 4. On failure
// it returns -1 with the last error already set by ListOf or Pieces. Watchers are told once per
// call, not once per piece.
int Append(HIMAGELIST handle, HBITMAP image, HBITMAP mask, std::optional<QRgb> key) {
  auto list = ListOf(handle);
  if (!list) {
    return -1;
  }
  std::optional<std::vector<QImage>> pieces = Pieces(*list, image, mask, key);
  if (!pieces) {
    return -1;
  }
  auto first = static_cast<int>(list->images.size());
  list->images.insert(list->images.end(), pieces->begin(), pieces->end());
  Changed(*list);
  return first;
}

bool ValidIndex(const ImageListObject& list, int i) {
  return i >= 0 && i < static_cast<int>(list.images.size());
}

// Holds only the handle and index, never the image, so every paint resolves the current picture;
// once the list is gone it paints a transparent pixmap of the asked size.
class ImageListIconEngine final : public QIconEngine {
public:
  ImageListIconEngine(HIMAGELIST list, int index) : list_(list), index_(index) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect.topLeft(), pixmap(rect.size(), mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override {
    QPixmap out(size);
    out.fill(Qt::transparent);
    QImage image = ImageListPicture(list_, index_);
    if (image.isNull() || size.isEmpty()) {
      return out;
    }
    // Scales only down and keeps the aspect ratio. A 32×32 image asked at 16×16 becomes 16×16; a
    // 16×16 image asked at 24×24 stays 16×16 and is drawn at (4, 4).
    if (image.width() > size.width() || image.height() > size.height()) {
      image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    {
      QPainter painter(&out);
      painter.drawImage((size.width() - image.width()) / 2, (size.height() - image.height()) / 2,
                        image);
    }
    if (mode == QIcon::Disabled) {
      QStyleOption option;
      option.palette = QApplication::palette();
      return QApplication::style()->generatedIconPixmap(QIcon::Disabled, out, &option);
    }
    return out;
  }

  // Claims the whole asked size even when the list is gone, matching isNull.
  QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    return size;
  }
  // The room stays while the list is away: a button or a tab keeps its size.
  bool isNull() override { return false; }
  // The clone names the same list and index, so both copies show the list's later changes.
  [[nodiscard]] QIconEngine* clone() const override {
    return new ImageListIconEngine(list_, index_);
  }

private:
  HIMAGELIST list_;
  int index_;
};

} // namespace

// Unlike ListOf, this sets no last error for a dead handle or a bad index.
QImage ImageListPicture(HIMAGELIST handle, int index) {
  auto list = Find<ImageListObject>(handle);
  if (!list || !ValidIndex(*list, index)) {
    return {};
  }
  return list->images[static_cast<std::size_t>(index)];
}

QSize ImageListImageSize(HIMAGELIST handle) {
  auto list = Find<ImageListObject>(handle);
  return list ? QSize(list->cx, list->cy) : QSize();
}

QIcon ImageListIcon(HIMAGELIST list, int index) {
  return QIcon(new ImageListIconEngine(list, index));
}

// Watches are matched by view pointer, so a view holds at most one watch per list and the newest
// callback wins.
bool WatchImageList(HIMAGELIST handle, QWidget* view, std::function<void(ImageListEvent)> onEvent) {
  auto list = Find<ImageListObject>(handle);
  if (!list || view == nullptr) {
    return false;
  }
  for (ImageListObject::Watch& w : list->watches) {
    if (w.view == view) {
      w.onEvent = std::move(onEvent);
      return true;
    }
  }
  list->watches.push_back({view, std::move(onEvent)});
  return true;
}

void UnwatchImageList(HIMAGELIST handle, QWidget* view) {
  if (auto list = Find<ImageListObject>(handle)) {
    // Also drops watches whose view has been deleted.
    std::erase_if(list->watches,
                  [view](const ImageListObject::Watch& w) { return !w.view || w.view == view; });
  }
}

} // namespace qnvuser

using namespace qnvuser;

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int /*cInitial*/, int /*cGrow*/) {
  // Worked bound: 16384 × 4096 × 4 is exactly 256 MiB and passes, while 16384 × 4097 fails.
  if (cx <= 0 || cy <= 0 || cx > kMaxSide || cy > kMaxSide ||
      qint64{cx} * cy * 4 > kMaxImageBytes) {
    return Fail(ERROR_INVALID_PARAMETER, HIMAGELIST{nullptr});
  }
  auto list = std::make_shared<ImageListObject>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  return Add<HIMAGELIST>(std::move(list));
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl) {
  // The handle is removed before watchers are told, so a callback that looks the list up finds
  // nothing; the shared_ptr keeps the object alive through the notification.
  auto list = std::static_pointer_cast<ImageListObject>(RemoveObject(himl, ObjectKind::ImageList));
  if (!list) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  Changed(*list, ImageListEvent::Destroyed);
  return TRUE;
}

int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask) {
  return Append(himl, hbmImage, hbmMask, std::nullopt);
}

int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask) {
  // Only the red, green and blue of the COLORREF become the key; Pieces compares without alpha.
  return Append(himl, hbmImage, nullptr,
                qRgb(GetRValue(crMask), GetGValue(crMask), GetBValue(crMask)));
}

int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
  auto list = ListOf(himl);
  if (!list) {
    return -1;
  }
  auto icon = Find<IconObject>(hicon);
  if (!icon) {
    return Fail(ERROR_INVALID_HANDLE, -1);
  }
  // An index of -1 appends; any other index must already exist.
  if (i != -1 && !ValidIndex(*list, i)) {
    return Fail(ERROR_INVALID_PARAMETER, -1);
  }
  // The icon is stretched to cx × cy without keeping its aspect (a 32×24 icon in a 16×16 list
  // becomes 16×16), then converted to ARGB32 to match the format Pieces produces.
  QImage image =
      icon->image.size() == QSize(list->cx, list->cy)
          ? icon->image
          : icon->image.scaled(list->cx, list->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  image = image.convertToFormat(QImage::Format_ARGB32);
  int index = i;
  if (i == -1) {
    index = static_cast<int>(list->images.size());
    list->images.push_back(std::move(image));
  } else {
    list->images[static_cast<std::size_t>(i)] = std::move(image);
  }
  Changed(*list);
  return index;
}

BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask) {
  auto list = ListOf(himl);
  if (!list) {
    return FALSE;
  }
  if (!ValidIndex(*list, i)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  std::optional<std::vector<QImage>> pieces = Pieces(*list, hbmImage, hbmMask, std::nullopt);
  if (!pieces) {
    return FALSE;
  }
  // Only the bitmap's first cx columns are used; a bitmap narrower than cx fails in Pieces. No
  // colour key applies here.
  list->images[static_cast<std::size_t>(i)] = pieces->front();
  Changed(*list);
  return TRUE;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i) {
  auto list = ListOf(himl);
  if (!list) {
    return FALSE;
  }
  // -1 clears the list. Removing one image shifts every later index down by one, so an icon that
  // names index 5 shows the former sixth image at its next paint.
  if (i == -1) {
    list->images.clear();
  } else if (ValidIndex(*list, i)) {
    list->images.erase(list->images.begin() + i);
  } else {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  Changed(*list);
  return TRUE;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST himl) {
  auto list = ListOf(himl);
  // A bad handle answers 0 with ERROR_INVALID_HANDLE set, the same count as an empty list.
  return list ? static_cast<int>(list->images.size()) : 0;
}

HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT /*flags*/) {
  auto list = ListOf(himl);
  if (!list) {
    return nullptr;
  }
  if (!ValidIndex(*list, i)) {
    return Fail(ERROR_INVALID_PARAMETER, HICON{nullptr});
  }
  // The new icon is built from the list's image at this moment; later changes to the list do not
  // reach it.
  return AddIcon(list->images[static_cast<std::size_t>(i)]);
}

BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle) {
  auto list = ListOf(himl);
  if (!list) {
    return FALSE;
  }
  if (!ValidIndex(*list, i)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const QImage& image = list->images[static_cast<std::size_t>(i)];
  // The image is drawn at its own size with no scaling; ILD_MASK draws MaskOf(image) in place of
  // the colours. A failed draw is reported as a bad handle, the DC being the only other handle in
  // the call.
  if (!DrawImageOn(hdcDst, QRect(QPoint(x, y), image.size()),
                   (fStyle & ILD_MASK) != 0 ? MaskOf(image) : image)) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}
