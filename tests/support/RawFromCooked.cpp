/*
 * Converts a 2048-byte ISO image into raw 2352-byte CD sectors. Each sector gets the sync pattern,
 * a BCD minute:second:frame address, the mode byte and, for mode 2, a subheader, followed by the
 * user data. An optional run of 0xAB bytes comes first.
 */
#include "tests/support/RawFromCooked.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace qnvtest {

bool RawFromCooked(const std::string& cookedPath, const std::string& rawPath, std::uint8_t mode,
                   std::size_t headerSize) {
  std::ifstream in(cookedPath, std::ios::binary);
  std::ofstream out(rawPath, std::ios::binary | std::ios::trunc);
  if (!in || !out) {
    return false;
  }
  std::vector<char> header(headerSize, static_cast<char>(0xAB));
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::vector<char> cooked(2048);
  // The loop ends on an empty read, or after a short final read that has been padded.
  for (std::uint32_t lba = 0;; ++lba) {
    in.read(cooked.data(), 2048);
    if (in.gcount() == 0) {
      break;
    }
    // Zero-fills the rest of a partial last sector, so a file that is not a multiple of 2048 still
    // gives whole sectors.
    std::memset(cooked.data() + in.gcount(), 0, 2048 - static_cast<std::size_t>(in.gcount()));
    unsigned char raw[2352] = {};
    raw[0] = 0x00;
    std::memset(raw + 1, 0xFF, 10);
    raw[11] = 0x00;
    // The address counts from a 150-frame, two-second lead-in at 75 frames a second. LBA 0 becomes
    // 00:02:00, and LBA 4350 becomes 01:00:00.
    std::uint32_t frame = lba + 150;
    auto bcd = [](std::uint32_t v) { return static_cast<unsigned char>((v / 10) << 4 | (v % 10)); };
    raw[12] = bcd(frame / 4500);
    raw[13] = bcd(frame / 75 % 60);
    raw[14] = bcd(frame % 75);
    raw[15] = mode;
    // Mode 1 data follows the 16-byte header. For mode 2 it follows the 8-byte subheader, at
    // offset 24. Any mode other than 2 uses the mode 1 layout.
    std::size_t data = 16;
    if (mode == 2) {
      // Subheader, written twice: file 0, channel 0, submode data, coding 0.
      raw[18] = raw[22] = 0x08;
      data = 24;
    }
    std::memcpy(raw + data, cooked.data(), 2048);
    out.write(reinterpret_cast<const char*>(raw), sizeof raw);
    if (in.gcount() < 2048) {
      break;
    }
  }
  // An empty input writes only the header and succeeds.
  return static_cast<bool>(out);
}

} // namespace qnvtest
