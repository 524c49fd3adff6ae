// The input of the image fuzz target: a 16-byte prefix with what an insert request and the audio
// requests would carry, then the image file itself. The engine tests write seeds in this form.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "records/ImageKinds.h"

namespace fuzzinput {

#pragma pack(push, 1)
struct ImagePrefix {
  std::uint8_t plain;        // the kMount codes below; anything else mounts as QNI
  std::uint8_t track;        // for the Q-channel answer
  std::uint32_t frame;       // for the audio-track lookup
  std::int32_t typeOrOffset; // plain: anchor offset
  std::uint32_t anchorSector;
  std::uint8_t sectorSize;   // 0: 2048, 1: 2352, other: taken as it is
  std::uint8_t sector;       // one more sector to read
};
#pragma pack(pop)
static_assert(sizeof(ImagePrefix) == 16);

inline constexpr std::uint8_t kMountPlain = 1; // a plain image with the fields below
inline constexpr std::uint8_t kMountFarStone = 2;
inline constexpr std::uint8_t kMountFcdBasic = 3;
inline constexpr std::uint8_t kMountFcdExt = 4;

// The container type an insert of a non-plain prefix carries.
constexpr ContainerType MountedContainer(const ImagePrefix& prefix) {
  switch (prefix.plain) {
  case kMountFarStone:
    return ContainerType::CONTAINER_FARSTONE;
  case kMountFcdBasic:
    return ContainerType::CONTAINER_FCD_BASIC;
  case kMountFcdExt:
    return ContainerType::CONTAINER_FCD_EXT;
  default:
    return ContainerType::CONTAINER_QNI;
  }
}

inline std::vector<std::uint8_t> Seed(const ImagePrefix& prefix,
                                      const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> out(sizeof prefix + image.size());
  std::memcpy(out.data(), &prefix, sizeof prefix);
  std::memcpy(out.data() + sizeof prefix, image.data(), image.size());
  return out;
}

} // namespace fuzzinput
