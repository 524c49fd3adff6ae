// Pictures from outside files, read without the toolkit: BMP files, .ico files and the icon
// resources of 32- and 64-bit PE files, and the .ico bytes of an icon. Every read is bounded by
// the bytes given; a malformed file gives nothing, never a read past its end. Sizes are checked
// before anything is decoded, so a header cannot ask for more memory than the bounds allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qnvuser::icons {

using Bytes = std::span<const std::uint8_t>;

// A picture's largest side and size (32-bit pixels), and an icon's largest side.
constexpr int kMaxPictureSide = 16384;
constexpr std::uint64_t kMaxPictureBytes = 256ull << 20;
constexpr int kMaxIconSide = 256;

// Pixels as 0xAARRGGBB, not premultiplied, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

// A BMP file (BITMAPFILEHEADER and a DIB: 1, 4, 8, 16, 24 or 32 bits, uncompressed, bit fields
// or run-length encoded). A 32-bit picture keeps its alpha unless every alpha byte is 0.
[[nodiscard]] std::optional<Picture> DecodeBmpFile(Bytes file);

// One image of an icon: a DIB of twice the image's height (colours, then the AND mask) or a PNG
// stream, which the caller decodes after PngSize has checked its header.
[[nodiscard]] std::optional<Picture> DecodeIconDib(Bytes dib);
[[nodiscard]] bool IsPng(Bytes image);
// A PNG's width and height from its header; nothing for one that is not an icon's size.
struct Size {
  int width = 0;
  int height = 0;
};
[[nodiscard]] std::optional<Size> PngIconSize(Bytes png);

struct IconEntry {
  int width = 0; // as the directory says (0 there means 256)
  int height = 0;
  int bitCount = 0;
  Bytes image; // inside the file's bytes
};
using IconGroup = std::vector<IconEntry>;

enum class SourceKind { Icon, Executable, Other };
// The icon groups of a file in the order Windows counts them: an .ico file is one group, a PE
// file's RT_GROUP_ICON resources in directory order (named ones first, then by number). A file
// of another kind has none; a malformed .ico or PE file is Icon or Executable with malformed set.
struct IconSource {
  SourceKind kind = SourceKind::Other;
  bool malformed = false;
  std::vector<IconGroup> groups;
};
[[nodiscard]] IconSource ReadIconSource(Bytes file);

// The entry of a non-empty group nearest the size asked for (on a tie, the one of more colours).
[[nodiscard]] std::size_t NearestEntry(const IconGroup& group, int width, int height);

// An .ico file of one 32-bit image (with its alpha and an AND mask made from it).
[[nodiscard]] std::vector<std::uint8_t> IcoFileBytes(const Picture& picture);

} // namespace qnvuser::icons
