// Picture files made in code for the window layer's tests and the icon reader's fuzz seeds: BMP
// files of each depth, .ico files, and 32- and 64-bit PE files with icon resources.
#pragma once

#include <cstdint>
#include <vector>

namespace qnvtest {

using Bytes = std::vector<std::uint8_t>;

// A BMP file of w × h pixels whose colour at (x, y) is pixel(x, y) (0xAARRGGBB). Depths 1, 4 and 8
// take their colours from the palette given (indices x + y modulo its size), 16 is 5-5-5, 24 and
// 32 are the colours themselves (32 keeps their alpha). rle: an 8-bit picture run-length encoded.
Bytes BmpFile(int width, int height, int bitCount, const std::vector<std::uint32_t>& palette,
              std::uint32_t (*pixel)(int x, int y), bool rle = false);

// One image of an icon: a square of one colour with its top-left pixel clear, 32-bit (the clear
// pixel by alpha) or 8-bit (by the AND mask).
struct IconImage {
  int side = 32;
  int bitCount = 32;
  std::uint32_t color = 0xFF0000FF; // 0xAARRGGBB
};
Bytes IconDib(const IconImage& image);
Bytes IcoFile(const std::vector<IconImage>& images);

// A PE file (an i386 or x86-64 program) whose .rsrc section holds each group as an RT_GROUP_ICON
// resource numbered groupIds[i] and its images as RT_ICON resources numbered from 1.
Bytes PeFile(bool sixtyFour, const std::vector<std::vector<IconImage>>& groups,
             const std::vector<int>& groupIds);

} // namespace qnvtest
