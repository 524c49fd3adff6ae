// The window layer's picture readers on any bytes: as a BMP file, as an .ico or PE file whose
// every icon image is decoded, and as one icon image. Nothing may read outside the input; what
// decodes must be the size its header gave and write back as an .ico that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "IconResources.h"

namespace icons = qnvuser::icons;

namespace {

void Check(const icons::Picture& p, int maxSide) {
  if (p.width <= 0 || p.height <= 0 || p.width > maxSide || p.height > maxSide ||
      p.argb.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  icons::Bytes bytes(data, size);
  if (auto bmp = icons::DecodeBmpFile(bytes)) {
    Check(*bmp, icons::kMaxPictureSide);
  }
  icons::IconSource source = icons::ReadIconSource(bytes);
  for (const icons::IconGroup& group : source.groups) {
    if (group.empty()) {
      std::abort();
    }
    (void)icons::NearestEntry(group, 32, 32);
    for (const icons::IconEntry& entry : group) {
      if (entry.image.data() < data || entry.image.data() + entry.image.size() > data + size) {
        std::abort();
      }
      if (icons::IsPng(entry.image)) {
        (void)icons::PngIconSize(entry.image);
        continue;
      }
      if (auto picture = icons::DecodeIconDib(entry.image)) {
        Check(*picture, icons::kMaxIconSide);
        std::vector<std::uint8_t> ico = icons::IcoFileBytes(*picture);
        icons::IconSource again = icons::ReadIconSource(ico);
        if (again.malformed || again.groups.size() != 1 ||
            !icons::DecodeIconDib(again.groups[0][0].image)) {
          std::abort();
        }
      }
    }
  }
  if (auto picture = icons::DecodeIconDib(bytes)) {
    Check(*picture, icons::kMaxIconSide);
  }
  return 0;
}
