// What the fuzz targets of the two drivers share: the images their inserts name, and the reading
// of an input as a short program of requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ImageFixtures.h"

namespace driverfuzz {

// The image names the fuzzers' path maps know, below their folder.
inline constexpr const char* kImageNames[] = {"DISC.ISO", "DISC.BIN", "AUDIO.QNI", "DATA.QNI"};

inline void Require(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// Writes the images into a fresh temporary folder and returns it: a plain ISO, the same disc as
// a raw BIN of mode 1, a QNI audio disc with track files for tracks 2 and 3, a zlib QNI data disc.
inline std::string WriteImages(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  std::string folder = ::mkdtemp(pattern.data());
  auto write = [&folder](const char* name, const fixtures::Bytes& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  write("DISC.ISO", fixtures::PlainIso(40));
  write("DISC.BIN", fixtures::RawBin(30, 1));
  fixtures::QniImage audio;
  audio.imageType = kQniAudioCd;
  audio.sectorCount = 60000;
  audio.tracks = {{2, 22500, 45000, "Disc02.wav"}, {3, 45000, 59850, "Disc03.wav"}};
  write("AUDIO.QNI", fixtures::WriteQni(audio));
  fixtures::QniImage data;
  data.compression = kQniZlib;
  data.sectorCount = 60;
  write("DATA.QNI", fixtures::WriteQni(data));
  return folder;
}

// The bytes of an input, taken from the front; zeros once it ran out.
class Program {
public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool Done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      v |= std::uint32_t{Byte()} << (8 * i);
    }
    return v;
  }
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) {
      b = Byte();
    }
    return out;
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

} // namespace driverfuzz
