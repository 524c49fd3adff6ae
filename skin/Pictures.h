// The skin's pictures: owned GDI bitmaps of 32 bits a pixel, decoded once when a skin file is
// loaded, and the memory contexts that draw them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>
#include <wingdi.h>

namespace skin {

// A bitmap this library made and deletes.
class Picture {
public:
  Picture() = default;
  explicit Picture(HBITMAP bitmap) : bitmap_(bitmap) {}
  Picture(Picture&& other) noexcept : bitmap_(std::exchange(other.bitmap_, nullptr)) {}
  Picture& operator=(Picture&& other) noexcept;
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  [[nodiscard]] HBITMAP get() const { return bitmap_; }
  [[nodiscard]] explicit operator bool() const { return bitmap_ != nullptr; }
  // Width and height; 0 × 0 without a bitmap.
  [[nodiscard]] SIZE Size() const;

private:
  HBITMAP bitmap_ = nullptr;
};

// A memory context with a bitmap selected, put back and deleted at the end of its scope.
class MemoryDC {
public:
  explicit MemoryDC(HBITMAP bitmap);
  ~MemoryDC();
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  [[nodiscard]] HDC get() const { return dc_; }

private:
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// A BMP file as a picture; empty when it is missing or LoadImageA refuses it.
Picture LoadPicture(const std::string& path);
// A new W × H picture (zero-filled); empty for a side that is not positive.
Picture BlankPicture(int width, int height);
// The part (x, y, w, h) of a picture, clipped to what it holds.
Picture CutPicture(const Picture& source, int x, int y, int width, int height);
// The same picture with every magenta pixel silver.
Picture SilverPicture(const Picture& source);
// The picture's pixels, top-down rows of 0x00RRGGBB; empty when they cannot be read.
std::vector<uint32_t> PictureRows(HBITMAP bitmap, int width, int height);

} // namespace skin
