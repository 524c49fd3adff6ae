// The three sets of image "kind" codes. They are different numberings of overlapping things and
// must never be mixed, so each is its own enum:
//   ContainerType   what the control library's probe found, as MountRecord.typeOrOffset carries it
//                   to the drivers (plainImage 0)
//   ReaderKind      what the reader library's DiscImageReader reports for the image it opened
//   ImageTypeResult the answer of the control library's GetImageType
#pragma once

#include <cstdint>

enum class ContainerType : std::int32_t {
  CONTAINER_FCD_BASIC = 1,
  CONTAINER_FARSTONE = 2,
  CONTAINER_QNI = 3,
  CONTAINER_FCD_EXT = 4,
};

enum class ReaderKind : std::uint32_t {
  Qni = 1,
  FarStone = 4,
  Plain = 5, // plain ISO or BIN
};

enum class ImageTypeResult : std::int32_t {
  None = 0,       // no image the probe recognises
  OtherImage = 1, // any recognised image that is not QNI
  Qni = 2,
};
