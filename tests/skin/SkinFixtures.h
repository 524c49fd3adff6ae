// Skin folders made in code for the skin library's tests: "skin.ini", "velm.skin" and
// coordinate-coded BMPs, so that each probed pixel names where it came from.
#pragma once

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <windows.h>
#include <wingdi.h>

#include "text/Gbk.h"

namespace skintest {

// A picture of bars and cells: RGB(x, y, tag), so a pixel says its column, row and picture. The
// blue channel is the tag and never 0xFF; magenta only where `magenta` says.
inline void WriteBmp(const std::filesystem::path& path, int width, int height, int tag,
                     const std::function<bool(int x, int y)>& magenta = {}) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (magenta && magenta(x, y)) {
        image.setPixel(x, y, qRgb(0xFF, 0x00, 0xFF));
      } else {
        image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, tag + (x >> 8)));
      }
    }
  }
  std::filesystem::create_directories(path.parent_path());
  image.save(QString::fromStdString(path.string()), "BMP");
}

// The COLORREF a coded picture has at (x, y).
constexpr COLORREF Coded(int x, int y, int tag) {
  return RGB(x & 0xFF, y & 0xFF, tag + (x >> 8));
}

// A text file in GBK, as the skin files are stored.
inline void WriteText(const std::filesystem::path& path, const std::string& utf8) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text::GbkFromUtf8(utf8);
}

} // namespace skintest
