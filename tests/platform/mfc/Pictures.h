// BMP files written for the tests' resources: 24-bit (no alpha) or 32-bit with its alpha.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace mfctest {

// pixel(x, y) gives 0xAARRGGBB, top row first.
inline bool WriteBmp(const std::string& hostPath, int width, int height, int bits,
                     const std::function<std::uint32_t(int, int)>& pixel) {
  // Bytes per pixel: 3 for 24-bit, 4 for 32-bit. Each row is padded to a multiple of 4; for
  // example, width 5 at 24 bits gives 15 bytes, rounded up to 16.
  int bytes = bits / 8;
  int stride = (width * bytes + 3) & ~3;
  // 54 header bytes (a 14-byte file header plus a 40-byte info header) come before the rows.
  // Fields that are never set, such as compression, stay 0.
  std::vector<unsigned char> file(54 + static_cast<std::size_t>(stride) * height, 0);
  auto put = [&file](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      // Little-endian: byte i takes bits 8i and up, so 0xAARRGGBB is stored as B, G, R, A. With
      // size 3, the alpha byte is dropped.
      file[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<std::uint32_t>(file.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4); // bottom-up
  put(26, 1, 2);
  put(28, static_cast<std::uint32_t>(bits), 2);
  for (int y = 0; y < height; ++y) {
    // Row y of the picture is stored at row height-1-y, because the file's first stored row is the
    // bottom one.
    std::size_t row = 54 + static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      put(row + static_cast<std::size_t>(x) * bytes, pixel(x, y), bytes);
    }
  }
  std::ofstream out(hostPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // True only if the file opened and every byte was written.
  return static_cast<bool>(out);
}

} // namespace mfctest
