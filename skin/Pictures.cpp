/*
 * Makes, cuts and recolours the skin's GDI bitmaps. Picture owns one HBITMAP and deletes it when
 * it is destroyed or assigned over. MemoryDC selects a bitmap into a new memory context for blits,
 * then puts the old object back before deleting the context. CutPicture builds a new picture from
 * a source with BitBlt and leaves the source as it is. SilverPicture reads the source's pixels as
 * top-down 32-bit rows through PictureRows, recolours them and writes them into a new bitmap with
 * SetDIBits.
 */
#include "skin/Pictures.h"

#include <algorithm>

#include "skin/VelmSub.h"

namespace skin {

namespace {

// The rows of a W × H picture as DIB bits: top-down, 32 bits a pixel.
BITMAPINFO TopDown32(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks GDI for top-down rows, so row 0 of the buffer is the picture's top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

} // namespace

Picture& Picture::operator=(Picture&& other) noexcept {
  if (this != &other) {
    if (bitmap_ != nullptr) {
      DeleteObject(bitmap_);
    }
    // The moved-from picture is left empty, so its destructor deletes nothing.
    bitmap_ = std::exchange(other.bitmap_, nullptr);
  }
  return *this;
}

Picture::~Picture() {
  if (bitmap_ != nullptr) {
    DeleteObject(bitmap_);
  }
}

SIZE Picture::Size() const {
  BITMAP info{};
  if (bitmap_ == nullptr || GetObjectA(bitmap_, sizeof info, &info) == 0) {
    return {0, 0};
  }
  return {info.bmWidth, info.bmHeight};
}

MemoryDC::MemoryDC(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
  if (dc_ != nullptr && bitmap != nullptr) {
    // Without a bitmap, old_ stays null and the destructor only deletes the context.
    old_ = SelectObject(dc_, bitmap);
  }
}

MemoryDC::~MemoryDC() {
  if (dc_ != nullptr) {
    if (old_ != nullptr) {
      // Selecting the old object back takes the bitmap out of the context, so its Picture can
      // still delete it.
      SelectObject(dc_, old_);
    }
    DeleteDC(dc_);
  }
}

Picture LoadPicture(const std::string& path) {
  // Only an existing path reaches LoadImageA; if the load fails, the Picture holds null and tests
  // false.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return {};
  }
  return Picture(
      static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
}

Picture BlankPicture(int width, int height) {
  if (width <= 0 || height <= 0) {
    return {};
  }
  return Picture(CreateCompatibleBitmap(nullptr, width, height));
}

Picture CutPicture(const Picture& source, int x, int y, int width, int height) {
  SIZE size = source.Size();
  // The size is clipped to the source: a 100-wide source cut at x 80 with width 50 gives 20
  // columns; a side left non-positive makes BlankPicture return empty.
  if (x < 0 || y < 0 || x >= size.cx || y >= size.cy) {
    return {};
  }
  width = std::min(width, static_cast<int>(size.cx) - x);
  height = std::min(height, static_cast<int>(size.cy) - y);
  Picture cut = BlankPicture(width, height);
  if (cut) {
    MemoryDC from(source.get());
    MemoryDC to(cut.get());
    BitBlt(to.get(), 0, 0, width, height, from.get(), x, y, SRCCOPY);
  }
  return cut;
}

std::vector<uint32_t> PictureRows(HBITMAP bitmap, int width, int height) {
  if (bitmap == nullptr || width <= 0 || height <= 0) {
    return {};
  }
  BITMAPINFO info = TopDown32(width, height);
  // The product is taken in size_t so large sides do not overflow int.
  std::vector<uint32_t> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  HDC screen = GetDC(nullptr);
  int read =
      GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), rows.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // A partial read counts as failure, so callers get every row or none.
  if (read != height) {
    return {};
  }
  for (uint32_t& pixel : rows) {
    // The top byte is cleared so pixels compare equal to 24-bit colours such as kMagenta.
    pixel &= 0x00FFFFFF;
  }
  return rows;
}

Picture SilverPicture(const Picture& source) {
  SIZE size = source.Size();
  std::vector<uint32_t> rows = PictureRows(source.get(), size.cx, size.cy);
  if (rows.empty()) {
    // When the pixels cannot be read, the result is a plain copy with its magenta kept.
    return CutPicture(source, 0, 0, size.cx, size.cy);
  }
  // DIB pixels are 0x00RRGGBB, COLORREFs 0x00BBGGRR: magenta and silver read the same both ways.
  for (uint32_t& pixel : rows) {
    if (pixel == kMagenta) {
      pixel = kSilver;
    }
  }
  Picture silver = BlankPicture(size.cx, size.cy);
  if (silver) {
    BITMAPINFO info = TopDown32(size.cx, size.cy);
    HDC screen = GetDC(nullptr);
    SetDIBits(screen, silver.get(), 0, static_cast<UINT>(size.cy), rows.data(), &info,
              DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
  }
  return silver;
}

} // namespace skin
