// Track files made in code: a tone as a RIFF PCM file (2 channels, 44100 Hz, 16 bits), as the
// image maker writes them.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tracktest {

inline constexpr int kRate = 44100;

// Writes a tone of the given length as a 16-bit stereo PCM WAV file at the host path. Each frame
// is 4 bytes, so 2 seconds gives 352800 data bytes and a RIFF size of 352836.
inline void WriteWav(const std::string& host, int seconds) {
  // Appends v in little-endian order, which is the byte order of every RIFF field.
  auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  std::uint32_t data = static_cast<std::uint32_t>(seconds) * kRate * 4;
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  // Two little-endian 16-bit fields: format 1 (PCM) and 2 channels.
  out.insert(out.end(), {1, 0, 2, 0});
  put32(out, kRate);
  put32(out, kRate * 4);
  out.insert(out.end(), {4, 0, 16, 0, 'd', 'a', 't', 'a'});
  put32(out, data);
  for (std::uint32_t i = 0; i < data / 4; ++i) {
    // A 440 Hz sine at amplitude 8000. The same sample goes to both channels.
    auto s = static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / kRate));
    for (int c = 0; c < 2; ++c) {
      out.push_back(static_cast<std::uint8_t>(s & 0xFF));
      out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
  }
  std::ofstream(host, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

} // namespace tracktest
