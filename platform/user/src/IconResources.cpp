// The bounded readers of BMP, ICO and PE icon resources; see IconResources.h.
#include "IconResources.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace qnvuser::icons {

namespace {

// Little-endian reads that fail instead of reading past the end.
struct Reader {
  // The whole input. Every offset passed to the reads below counts from its start, and the reads
  // never go beyond its end.
  Bytes bytes;

  // Written as two comparisons so that at + n is never computed, since that sum could wrap for
  // huge 64-bit offsets. With 10 bytes, Has(8, 2) is true, Has(8, 3) is false, and Has(10, 0) is
  // true.
  [[nodiscard]] bool Has(std::uint64_t at, std::uint64_t n) const {
    return at <= bytes.size() && n <= bytes.size() - at;
  }
  [[nodiscard]] std::optional<std::uint32_t> U8(std::uint64_t at) const {
    if (!Has(at, 1)) {
      return std::nullopt;
    }
    return bytes[at];
  }
  [[nodiscard]] std::optional<std::uint32_t> U16(std::uint64_t at) const {
    if (!Has(at, 2)) {
      return std::nullopt;
    }
    // Low byte first: the bytes 0x34, 0x12 read as 0x1234.
    return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  [[nodiscard]] std::optional<std::uint32_t> U32(std::uint64_t at) const {
    if (!Has(at, 4)) {
      return std::nullopt;
    }
    // Each byte is widened before it is shifted, so the top byte moved by 24 lands in an unsigned
    // value.
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  }
  // Fails rather than returning a shorter span when fewer than n bytes remain.
  [[nodiscard]] std::optional<Bytes> Span(std::uint64_t at, std::uint64_t n) const {
    if (!Has(at, n)) {
      return std::nullopt;
    }
    return bytes.subspan(at, n);
  }
};

// The compression codes of a DIB header; any other code is refused by ValidDepth.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// The size product is taken in 64 bits after both sides are known to be positive. For example,
// 1000 × 1000 needs 4,000,000 bytes, which is then checked against kMaxPictureBytes.
bool FitsPicture(std::int64_t width, std::int64_t height, int maxSide) {
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 <=
             kMaxPictureBytes;
}

// One channel of a bit-field pixel, as 8 bits: a narrower field shifted up (5-bit white is
// 248, as Windows shows it), a wider one cut to its top 8 bits.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // shift becomes the lowest set bit and bits the run of ones above it, which ends at the first
  // gap. For example, 0x03E0 gives shift 5 and bits 5. The bound on bits keeps the shift below 32.
  explicit Field(std::uint32_t m) : mask(m) {
    if (mask == 0) {
      return;
    }
    while (((mask >> shift) & 1) == 0) {
      ++shift;
    }
    while (bits < 32 - shift && ((mask >> (shift + bits)) & 1) != 0) {
      ++bits;
    }
  }
  [[nodiscard]] std::uint32_t Of(std::uint32_t pixel) const {
    if (bits == 0) {
      return 0;
    }
    // Shifting 1u by 32 is undefined, so a 32-bit field takes 0 - 1 as its all-ones mask.
    std::uint32_t v = (pixel >> shift) & ((bits == 32 ? 0 : (1u << bits)) - 1u);
    // A 5-bit value of 31 becomes 31 << 3 = 248. A 10-bit value of 1023 becomes 1023 >> 2 = 255.
    return bits <= 8 ? (v << (8 - bits)) & 0xFF : v >> (bits - 8);
  }
};

// The fields that matter from either a 12-byte core header or an info header of 40 bytes or more.
struct DibHeader {
  std::uint32_t size = 0; // of the header itself
  std::int64_t width = 0;
  std::int64_t height = 0; // negative: top row first
  std::uint32_t bitCount = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
  bool hasAlphaMask = false;
};

// r starts at the header itself, so every offset here counts from the header's first byte.
std::optional<DibHeader> ReadDibHeader(const Reader& r) {
  DibHeader h;
  auto size = r.U32(0);
  if (!size) {
    return std::nullopt;
  }
  h.size = *size;
  // The core header stores width, height and bit count as unsigned 16-bit values at 4, 6 and 10,
  // so its height is never negative and never top-down.
  if (h.size == 12) { // BITMAPCOREHEADER
    auto w = r.U16(4);
    auto ht = r.U16(6);
    auto bits = r.U16(10);
    if (!w || !ht || !bits) {
      return std::nullopt;
    }
    h.width = *w;
    h.height = *ht;
    h.bitCount = *bits;
    return h;
  }
  if (h.size < 40 || h.size > 4096) {
    return std::nullopt;
  }
  auto w = r.U32(4);
  auto ht = r.U32(8);
  auto bits = r.U16(14);
  auto compression = r.U32(16);
  auto used = r.U32(32);
  if (!w || !ht || !bits || !compression || !used) {
    return std::nullopt;
  }
  // Read as signed, so that a stored height of 0xFFFFFF00 becomes -256, the top-down form. A
  // negative width is later refused by FitsPicture.
  h.width = static_cast<std::int32_t>(*w);
  h.height = static_cast<std::int32_t>(*ht);
  h.bitCount = *bits;
  h.compression = *compression;
  h.colorsUsed = *used;
  if (h.compression == kBiBitfields) {
    // Masks follow a 40-byte header; a larger one holds them at the same offsets.
    for (int i = 0; i < 3; ++i) {
      auto m = r.U32(40 + 4 * static_cast<std::uint64_t>(i));
      if (!m) {
        return std::nullopt;
      }
      h.masks[static_cast<std::size_t>(i)] = *m;
    }
    // A header of 56 bytes or more has room for an alpha mask at offset 52. If those bytes are
    // missing the mask reads as 0, which later counts as no alpha field.
    if (h.size >= 56) {
      h.masks[3] = r.U32(52).value_or(0);
      h.hasAlphaMask = true;
    }
  }
  return h;
}

// The colour table of a paletted DIB and where it ends.
struct Palette {
  std::vector<std::uint32_t> colors;
  std::uint64_t end = 0;
};

// end starts just past the header and ends just past the colour table. DecodeIconDib uses it as
// the start of the pixels.
std::optional<Palette> ReadPalette(const Reader& r, const DibHeader& h) {
  Palette p;
  p.end = h.size;
  // With a 40-byte header, the three bit-field masks sit after it and take 12 bytes. A larger
  // header already holds them inside its own size.
  if (h.compression == kBiBitfields && h.size == 40) {
    p.end += 12;
  }
  if (h.bitCount > 8) {
    return p;
  }
  // The most colours an index of this depth can select: 1 bit gives 2, 4 bits give 16, 8 bits give
  // 256. A colour count above that fails.
  std::uint64_t most = 1ull << h.bitCount;
  std::uint64_t count = h.colorsUsed == 0 ? most : h.colorsUsed;
  if (count > most) {
    return std::nullopt;
  }
  // Core headers use 3-byte entries, info headers 4-byte entries. Both store blue first.
  std::uint64_t entry = h.size == 12 ? 3 : 4;
  if (!r.Has(p.end, count * entry)) {
    return std::nullopt;
  }
  // The table is sized for every possible index, so any pixel value is in range. Entries the file
  // does not supply are opaque black.
  p.colors.resize(static_cast<std::size_t>(most), 0xFF000000u);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t at = p.end + i * entry;
    // The bytes 0x10, 0x20, 0x30 (blue, green, red) become 0xFF302010. Palette colours are always
    // opaque.
    p.colors[i] = 0xFF000000u | (static_cast<std::uint32_t>(r.bytes[at + 2]) << 16) |
                  (static_cast<std::uint32_t>(r.bytes[at + 1]) << 8) | r.bytes[at];
  }
  p.end += count * entry;
  return p;
}

// Rows are padded to 4 bytes. For example, width 10 at 24 bits needs 240 bits, (240 + 31) / 32 = 8
// words, so 32 bytes.
std::uint64_t Stride(std::uint64_t width, std::uint32_t bits) {
  return (width * bits + 31) / 32 * 4;
}

// Uncompressed rows (rows stored from the bottom unless topDown).
bool DecodeRows(const Reader& r, std::uint64_t at, const DibHeader& h, const Palette& palette,
                bool topDown, Picture& out) {
  // out.argb must already hold width × height pixels; the callers resize it first.
  auto width = static_cast<std::uint64_t>(out.width);
  auto height = static_cast<std::uint64_t>(out.height);
  std::uint64_t stride = Stride(width, h.bitCount);
  // The whole pixel area is checked once here, so the row reads below need no further bounds
  // checks.
  if (!r.Has(at, stride * height)) {
    return false;
  }
  // Without bit fields, 16-bit pixels are 5-5-5 with no alpha, and 32-bit pixels are blue, green,
  // red, alpha bytes. The masks are used only for depths 16 and 32.
  std::array<std::uint32_t, 4> masks = h.masks;
  if (h.compression != kBiBitfields) {
    masks = h.bitCount == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                             : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  }
  const Field red(masks[0]);
  const Field green(masks[1]);
  const Field blue(masks[2]);
  const Field alpha(masks[3]);
  for (std::uint64_t row = 0; row < height; ++row) {
    const std::uint8_t* line = r.bytes.data() + at + row * stride;
    // Bottom-up rows store the last line first: row 0 fills line height - 1.
    std::uint64_t y = topDown ? row : height - 1 - row;
    std::uint32_t* dest = out.argb.data() + y * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      switch (h.bitCount) {
      case 1:
        // The most significant bit is the leftmost pixel. For example, x = 9 reads byte 1, bit 6.
        pixel = palette.colors[(line[x / 8] >> (7 - x % 8)) & 1];
        break;
      case 4:
        // The high nibble holds the even pixel.
        pixel = palette.colors[(line[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF];
        break;
      case 8:
        pixel = palette.colors[line[x]];
        break;
      // Stored as blue, green, red, and always made opaque.
      case 24:
        pixel = 0xFF000000u | (static_cast<std::uint32_t>(line[x * 3 + 2]) << 16) |
                (static_cast<std::uint32_t>(line[x * 3 + 1]) << 8) | line[x * 3];
        break;
      case 16:
      case 32: {
        std::uint32_t v = h.bitCount == 16
                              ? static_cast<std::uint32_t>(line[x * 2] | (line[x * 2 + 1] << 8))
                              : static_cast<std::uint32_t>(line[x * 4]) |
                                    (static_cast<std::uint32_t>(line[x * 4 + 1]) << 8) |
                                    (static_cast<std::uint32_t>(line[x * 4 + 2]) << 16) |
                                    (static_cast<std::uint32_t>(line[x * 4 + 3]) << 24);
        // A 16-bit pixel without an alpha mask gets alpha 0 here. DecodeBmpFile and DecodeIconDib
        // make such pixels opaque afterwards.
        pixel = (alpha.Of(v) << 24) | (red.Of(v) << 16) | (green.Of(v) << 8) | blue.Of(v);
        break;
      }
      default:
        // Both callers pass only headers that ValidDepth accepts.
        return false;
      }
      dest[x] = pixel;
    }
  }
  return true;
}

// Run-length encoded rows (always from the bottom). Pixels that no run reaches stay clear, as
// Windows leaves them.
bool DecodeRle(const Reader& r, std::uint64_t at, const DibHeader& h, const Palette& palette,
               Picture& out) {
  // Everything starts transparent black, so pixels that no run or delta reaches keep alpha 0.
  std::fill(out.argb.begin(), out.argb.end(), 0u);
  const bool four = h.compression == kBiRle4;
  auto width = static_cast<std::int64_t>(out.width);
  auto height = static_cast<std::int64_t>(out.height);
  std::int64_t x = 0;
  std::int64_t y = height - 1;
  // Writes only inside the picture, but always advances x. A run that passes the right edge is
  // dropped rather than wrapped onto the next row.
  auto put = [&](std::uint32_t index) {
    if (x < width && y >= 0) {
      out.argb[static_cast<std::size_t>(y * width + x)] = palette.colors[index];
    }
    ++x;
  };
  std::uint64_t p = at;
  while (true) {
    // Each code is two bytes. Input that ends before the end-of-bitmap code fails.
    auto count = r.U8(p);
    auto value = r.U8(p + 1);
    if (!count || !value) {
      return false; // no end-of-bitmap code
    }
    p += 2;
    if (*count > 0) {
      for (std::uint32_t i = 0; i < *count; ++i) {
        // In RLE4 the value's two nibbles alternate, high first: count 5 with value 0x12 gives 1,
        // 2, 1, 2, 1.
        put(four ? ((i % 2 == 0 ? *value >> 4 : *value) & 0xF) : *value);
      }
      continue;
    }
    if (*value == 0) { // end of line
      x = 0;
      --y;
    } else if (*value == 1) { // end of bitmap
      return true;
    } else if (*value == 2) { // delta
      auto dx = r.U8(p);
      auto dy = r.U8(p + 1);
      if (!dx || !dy) {
        return false;
      }
      p += 2;
      x += *dx;
      // Rows are stored from the bottom, so moving dy rows up in the file moves dy lines toward
      // the top of the picture.
      y -= *dy;
    } else { // a literal run, padded to a word
      std::uint32_t n = *value;
      // Values 0, 1 and 2 are taken above, so a literal run has at least 3 pixels. RLE4 packs two
      // per byte. For example, n = 5 uses 3 bytes and p advances by 4, because of the word
      // padding.
      std::uint64_t bytes = four ? (n + 1) / 2 : n;
      if (!r.Has(p, bytes)) {
        return false;
      }
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t b = r.bytes[p + (four ? i / 2 : i)];
        put(four ? ((i % 2 == 0 ? b >> 4 : b) & 0xF) : b);
      }
      p += (bytes + 1) / 2 * 2;
    }
    // An end-of-line code on the top row also ends decoding here, even without the end-of-bitmap
    // code.
    if (y < 0) {
      return true; // every row is written; what follows cannot show
    }
  }
}

// Each compression allows only the depths its pixel layout can hold; any other compression code
// fails.
bool ValidDepth(const DibHeader& h) {
  switch (h.compression) {
  case kBiRgb:
    return h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 16 ||
           h.bitCount == 24 || h.bitCount == 32;
  case kBiBitfields:
    return h.bitCount == 16 || h.bitCount == 32;
  case kBiRle8:
    return h.bitCount == 8;
  case kBiRle4:
    return h.bitCount == 4;
  default:
    return false;
  }
}

// A 32-bit picture whose alpha bytes are all 0 stores no alpha: it is opaque.
void OpaqueWithoutAlpha(Picture& p) {
  // If any pixel has a nonzero alpha, every alpha is kept as stored, zeros included.
  bool any =
      std::any_of(p.argb.begin(), p.argb.end(), [](std::uint32_t v) { return (v >> 24) != 0; });
  if (!any) {
    for (std::uint32_t& v : p.argb) {
      v |= 0xFF000000u;
    }
  }
}

// Low byte first.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Two little-endian halves, so 0x11223344 is written as 44 33 22 11.
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The PE file's resource tree, read through its sections.
class PeResources {
public:
  // The offsets this class reads and returns count from the start of the whole file.
  explicit PeResources(Reader r) : r_(r) {}

  // False for a file whose PE headers are malformed; true with no root for one without resources.
  bool Open(std::uint32_t peAt) {
    // peAt is where the PE\0\0 signature begins. The section count is at +6 and the optional
    // header size at +20. The optional header follows the 4-byte signature and the 20-byte COFF
    // header, at +24.
    auto sections = r_.U16(peAt + 6);
    auto optionalSize = r_.U16(peAt + 20);
    std::uint64_t optionalAt = peAt + 24ull;
    auto magic = r_.U16(optionalAt);
    if (!sections || !optionalSize || !magic) {
      return false;
    }
    std::uint64_t directories = 0;
    std::uint64_t countAt = 0;
    // 0x10B is PE32 and 0x20B is PE32+. Their directory count and directory array sit at different
    // offsets.
    if (*magic == 0x10B) {
      countAt = optionalAt + 92;
      directories = optionalAt + 96;
    } else if (*magic == 0x20B) {
      countAt = optionalAt + 108;
      directories = optionalAt + 112;
    } else {
      return false;
    }
    auto count = r_.U32(countAt);
    // At most 16 directories are counted, and they must lie inside the optional header's declared
    // size.
    if (!count ||
        directories + 8ull * std::min<std::uint32_t>(*count, 16) > optionalAt + *optionalSize) {
      return false;
    }
    sectionsAt_ = optionalAt + *optionalSize;
    sectionCount_ = *sections;
    // FileOffset reads the section table without checks, so the whole table is verified here once.
    if (!r_.Has(sectionsAt_, 40ull * sectionCount_)) {
      return false;
    }
    // The resource directory is entry 2, so a file needs at least three entries to have one.
    if (*count <= 2) {
      return true; // no resource directory
    }
    // Each directory entry is 8 bytes: entry 2 has its RVA at +16 and its size at +20.
    auto rva = r_.U32(directories + 16);
    auto size = r_.U32(directories + 20);
    if (!rva || !size) {
      return false;
    }
    if (*rva == 0 || *size == 0) {
      return true;
    }
    auto at = FileOffset(*rva);
    if (!at) {
      return false;
    }
    // root_ is set only here. Directory and Data dereference it, so they may be called only when
    // HasRoot is true.
    root_ = *at;
    return true;
  }

  [[nodiscard]] bool HasRoot() const { return root_.has_value(); }

  struct Entry {
    std::uint32_t name = 0;
    bool named = false;
    std::uint32_t target = 0; // offset from the root; high bit: a subdirectory
  };

  // The entries of a directory at an offset from the root.
  std::optional<std::vector<Entry>> Directory(std::uint32_t offset) const {
    // A resource directory has its named-entry count at 12 and its id-entry count at 14, followed
    // by 8-byte entries from offset 16.
    std::uint64_t at = *root_ + offset;
    auto named = r_.U16(at + 12);
    auto ids = r_.U16(at + 14);
    if (!named || !ids) {
      return std::nullopt;
    }
    std::uint64_t n = static_cast<std::uint64_t>(*named) + *ids;
    if (!r_.Has(at + 16, n * 8)) {
      return std::nullopt;
    }
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
      // These reads are covered by the Has check above.
      std::uint32_t name = *r_.U32(at + 16 + i * 8);
      std::uint32_t target = *r_.U32(at + 20 + i * 8);
      // The name's high bit marks a string name; the low bits are then an offset to it instead of
      // an id.
      entries.push_back({name & 0x7FFFFFFFu, (name & 0x80000000u) != 0, target});
    }
    return entries;
  }

  // The data of a resource: below a type's entry, the first language of a name's entry.
  std::optional<Bytes> Data(const Entry& nameEntry) const {
    // A name entry must lead to a language subdirectory. Its first language entry must be a data
    // entry, with its high bit clear.
    if ((nameEntry.target & 0x80000000u) == 0) {
      return std::nullopt;
    }
    auto languages = Directory(nameEntry.target & 0x7FFFFFFFu);
    if (!languages || languages->empty() || ((*languages)[0].target & 0x80000000u) != 0) {
      return std::nullopt;
    }
    // The data entry holds an RVA at 0 and a size at 4. The RVA is mapped through the sections,
    // not through the root.
    std::uint64_t at = *root_ + (*languages)[0].target;
    auto rva = r_.U32(at);
    auto size = r_.U32(at + 4);
    if (!rva || !size) {
      return std::nullopt;
    }
    auto offset = FileOffset(*rva);
    if (!offset) {
      return std::nullopt;
    }
    // FileOffset checks only the start; Span fails if the size runs past the file's end.
    return r_.Span(*offset, *size);
  }

private:
  // Finds the section whose range [VirtualAddress, VirtualAddress + SizeOfRawData) holds the RVA.
  // For example, a section at 0x3000 of size 0x1000 with raw data at 0x2400 maps RVA 0x3010 to
  // 0x2410.
  std::optional<std::uint64_t> FileOffset(std::uint32_t rva) const {
    for (std::uint32_t i = 0; i < sectionCount_; ++i) {
      std::uint64_t at = sectionsAt_ + 40ull * i;
      std::uint32_t va = *r_.U32(at + 12);
      std::uint32_t raw = *r_.U32(at + 16);
      std::uint32_t pointer = *r_.U32(at + 20);
      if (rva >= va && rva - va < raw) {
        std::uint64_t offset = static_cast<std::uint64_t>(pointer) + (rva - va);
        // An offset past the file's end does not fail at once; later sections are still tried.
        if (offset < r_.bytes.size()) {
          return offset;
        }
      }
    }
    return std::nullopt;
  }

  Reader r_;
  std::uint64_t sectionsAt_ = 0;
  std::uint32_t sectionCount_ = 0;
  std::optional<std::uint64_t> root_;
};

// The resource type ids of single icon images and of icon groups.
constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;

IconSource ReadPe(const Reader& r, std::uint32_t peAt) {
  IconSource source;
  source.kind = SourceKind::Executable;
  PeResources pe(r);
  if (!pe.Open(peAt)) {
    source.malformed = true;
    return source;
  }
  if (!pe.HasRoot()) {
    return source;
  }
  auto types = pe.Directory(0);
  if (!types) {
    source.malformed = true;
    return source;
  }
  std::optional<std::vector<PeResources::Entry>> icons;
  std::optional<std::vector<PeResources::Entry>> groups;
  for (const PeResources::Entry& t : *types) {
    // Only types named by id and leading to a subdirectory are considered.
    if (t.named || (t.target & 0x80000000u) == 0) {
      continue;
    }
    if (t.name == kRtIcon) {
      icons = pe.Directory(t.target & 0x7FFFFFFFu);
    } else if (t.name == kRtGroupIcon) {
      groups = pe.Directory(t.target & 0x7FFFFFFFu);
    }
    // A type whose directory cannot be read marks the file malformed. A repeated type entry
    // replaces the earlier list.
    if ((t.name == kRtIcon && !icons) || (t.name == kRtGroupIcon && !groups)) {
      source.malformed = true;
      return source;
    }
  }
  // Without group icons the source has no groups, even if single icon images exist, and it is not
  // marked malformed.
  if (!groups) {
    return source;
  }
  for (const PeResources::Entry& g : *groups) {
    auto data = pe.Data(g);
    if (!data) {
      source.malformed = true;
      return source;
    }
    Reader gr{*data};
    auto reserved = gr.U16(0);
    auto type = gr.U16(2);
    auto count = gr.U16(4);
    // A group header holds reserved 0, type 1 and an entry count, followed by 14-byte entries.
    if (!reserved || !type || !count || *reserved != 0 || *type != 1 ||
        !gr.Has(6, 14ull * *count)) {
      source.malformed = true;
      return source;
    }
    IconGroup group;
    for (std::uint32_t i = 0; i < *count; ++i) {
      std::uint64_t at = 6 + 14ull * i;
      // The entry's id at +12 names an icon resource. Width is at 0, height at 1 and bit count at
      // 6.
      std::uint32_t id = *gr.U16(at + 12);
      std::optional<Bytes> image;
      if (icons) {
        for (const PeResources::Entry& e : *icons) {
          if (!e.named && e.name == id) {
            image = pe.Data(e);
            break;
          }
        }
      }
      // A group that names a missing icon makes the whole source malformed, not just that group.
      if (!image) {
        source.malformed = true;
        return source;
      }
      std::uint32_t w = *gr.U8(at);
      std::uint32_t h = *gr.U8(at + 1);
      // A width or height of 0 stands for 256.
      group.push_back({w == 0 ? 256 : static_cast<int>(w), h == 0 ? 256 : static_cast<int>(h),
                       static_cast<int>(*gr.U16(at + 6)), *image});
    }
    if (group.empty()) {
      source.malformed = true;
      return source;
    }
    source.groups.push_back(std::move(group));
  }
  return source;
}

IconSource ReadIco(const Reader& r) {
  IconSource source;
  source.kind = SourceKind::Icon;
  // ReadIconSource has already checked the 6-byte header, so this read succeeds.
  std::uint32_t count = *r.U16(4);
  if (count == 0 || !r.Has(6, 16ull * count)) {
    source.malformed = true;
    return source;
  }
  IconGroup group;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t at = 6 + 16ull * i;
    std::uint32_t w = *r.U8(at);
    std::uint32_t h = *r.U8(at + 1);
    // Each 16-byte entry holds the image size at +8 and its file offset at +12. One entry outside
    // the file marks the whole file malformed.
    auto image = r.Span(*r.U32(at + 12), *r.U32(at + 8));
    if (!image) {
      source.malformed = true;
      return source;
    }
    group.push_back({w == 0 ? 256 : static_cast<int>(w), h == 0 ? 256 : static_cast<int>(h),
                     static_cast<int>(*r.U16(at + 6)), *image});
  }
  // An ICO file always yields exactly one group.
  source.groups.push_back(std::move(group));
  return source;
}

} // namespace

std::optional<Picture> DecodeBmpFile(Bytes file) {
  Reader f{file};
  auto magic = f.U16(0);
  auto bitsAt = f.U32(10);
  // 0x4D42 is BM read little-endian. Offset 10 holds the pixel offset. Has(14, 0) requires the
  // whole 14-byte file header.
  if (!magic || *magic != 0x4D42 || !bitsAt || !f.Has(14, 0)) {
    return std::nullopt;
  }
  Reader r{file.subspan(14)};
  auto h = ReadDibHeader(r);
  if (!h || !ValidDepth(*h)) {
    return std::nullopt;
  }
  bool topDown = h->height < 0;
  std::int64_t height = topDown ? -h->height : h->height;
  if (!FitsPicture(h->width, height, kMaxPictureSide) ||
      (topDown && (h->compression == kBiRle4 || h->compression == kBiRle8))) {
    return std::nullopt;
  }
  auto palette = ReadPalette(r, *h);
  // A pixel offset inside the 14-byte file header is refused before 14 is subtracted from it.
  if (!palette || *bitsAt < 14) {
    return std::nullopt;
  }
  Picture p;
  p.width = static_cast<int>(h->width);
  p.height = static_cast<int>(height);
  // Measured from the DIB header: a pixel offset of 54 becomes 40, just past a 40-byte header.
  std::uint64_t at = *bitsAt - 14ull;
  bool ok = false;
  if (h->compression == kBiRle4 || h->compression == kBiRle8) {
    // Checked against the file before the pixels are allocated: a run needs two bytes.
    if (!r.Has(at, 2)) {
      return std::nullopt;
    }
    p.argb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    ok = DecodeRle(r, at, *h, *palette, p);
  } else {
    // Checked before the resize, so a short file that claims a large picture fails without
    // allocating.
    if (!r.Has(at, Stride(static_cast<std::uint64_t>(p.width), h->bitCount) *
                       static_cast<std::uint64_t>(p.height))) {
      return std::nullopt;
    }
    p.argb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    ok = DecodeRows(r, at, *h, *palette, topDown, p);
  }
  if (!ok) {
    return std::nullopt;
  }
  // Alpha only where the pixels have a field for it, and then only if some pixel uses it.
  std::uint32_t alphaMask = h->compression == kBiBitfields ? (h->hasAlphaMask ? h->masks[3] : 0)
                            : h->bitCount == 32            ? 0xFF000000u
                                                           : 0;
  // Paletted and 24-bit pixels are already opaque. A 32-bit BI_RGB picture counts 0xFF000000 as
  // its alpha field; a 16-bit picture without bit fields has none and becomes opaque.
  if (h->bitCount == 16 || h->bitCount == 32) {
    if (alphaMask == 0) {
      for (std::uint32_t& v : p.argb) {
        v |= 0xFF000000u;
      }
    } else {
      OpaqueWithoutAlpha(p);
    }
  }
  return p;
}

// An icon DIB stores twice its height, colour rows then AND-mask rows, so a height of 64 means a
// 32 × 32 icon. Only info headers with RGB or bit-field pixels are accepted, and the pixels start
// right after the palette.
std::optional<Picture> DecodeIconDib(Bytes dib) {
  Reader r{dib};
  auto h = ReadDibHeader(r);
  if (!h || h->size < 40 || (h->compression != kBiRgb && h->compression != kBiBitfields) ||
      !ValidDepth(*h) || h->height <= 0 || h->height % 2 != 0) {
    return std::nullopt;
  }
  std::int64_t height = h->height / 2;
  if (!FitsPicture(h->width, height, kMaxIconSide)) {
    return std::nullopt;
  }
  auto palette = ReadPalette(r, *h);
  if (!palette) {
    return std::nullopt;
  }
  Picture p;
  p.width = static_cast<int>(h->width);
  p.height = static_cast<int>(height);
  p.argb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  // Icon rows are always stored from the bottom.
  if (!DecodeRows(r, palette->end, *h, *palette, false, p)) {
    return std::nullopt;
  }
  auto width = static_cast<std::uint64_t>(p.width);
  auto rows = static_cast<std::uint64_t>(p.height);
  bool alpha = false;
  // A 32-bit icon uses its alpha only if some pixel has a nonzero alpha. Otherwise the AND mask
  // decides, and the kept pixels become opaque.
  if (h->bitCount == 32) {
    alpha =
        std::any_of(p.argb.begin(), p.argb.end(), [](std::uint32_t v) { return (v >> 24) != 0; });
  } else if (h->bitCount == 16) {
    for (std::uint32_t& v : p.argb) {
      v |= 0xFF000000u;
    }
  }
  if (alpha) {
    return p; // the alpha is the mask; an AND mask after it changes nothing
  }
  // The mask follows the colour rows: 1 bit per pixel, rows padded to 4 bytes, from the bottom.
  // For example, width 32 gives a stride of 4.
  std::uint64_t maskAt = palette->end + Stride(width, h->bitCount) * rows;
  std::uint64_t maskStride = Stride(width, 1);
  if (!r.Has(maskAt, maskStride * rows)) {
    return std::nullopt;
  }
  for (std::uint64_t row = 0; row < rows; ++row) {
    const std::uint8_t* line = dib.data() + maskAt + row * maskStride;
    std::uint32_t* dest = p.argb.data() + (rows - 1 - row) * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      // A set bit makes the pixel fully transparent; a clear bit keeps its colour and makes it
      // opaque.
      bool clear = ((line[x / 8] >> (7 - x % 8)) & 1) != 0;
      dest[x] = clear ? 0u : (dest[x] | 0xFF000000u);
    }
  }
  return p;
}

bool IsPng(Bytes image) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return image.size() >= sizeof kSignature &&
         std::memcmp(image.data(), kSignature, sizeof kSignature) == 0;
}

// The IHDR chunk must come first: its type is at 12, with width at 16 and height at 20, stored
// big-endian.
std::optional<Size> PngIconSize(Bytes png) {
  if (!IsPng(png) || png.size() < 24 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  auto be = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(png[at]) << 24) |
           (static_cast<std::uint32_t>(png[at + 1]) << 16) |
           (static_cast<std::uint32_t>(png[at + 2]) << 8) | png[at + 3];
  };
  std::uint32_t w = be(16);
  std::uint32_t h = be(20);
  // Values up to 2^32 - 1 fit in the 64-bit parameters, so an oversized dimension is refused
  // rather than wrapped.
  if (!FitsPicture(w, h, kMaxIconSide)) {
    return std::nullopt;
  }
  return Size{static_cast<int>(w), static_cast<int>(h)};
}

IconSource ReadIconSource(Bytes file) {
  Reader r{file};
  auto first = r.U16(0);
  auto type = r.U16(2);
  // An ICO file starts with reserved 0 and type 1; Has(0, 6) also covers the count that ReadIco
  // reads.
  if (first && type && *first == 0 && *type == 1 && r.Has(0, 6)) {
    return ReadIco(r);
  }
  if (first && *first == 0x5A4D) { // "MZ"
    // The DOS header holds the offset of the PE header at 0x3C.
    auto peAt = r.U32(0x3C);
    auto signature = peAt ? r.U32(*peAt) : std::nullopt;
    if (signature && *signature == 0x00004550) { // "PE\0\0"
      return ReadPe(r, *peAt);
    }
  }
  // Anything else returns a default-constructed source.
  return {};
}

// Picks the entry with the smallest sum of width and height differences. Ties go to the larger bit
// count, and after that to the earlier entry. For example, for 32 × 32 a 32 × 32 entry at 32 bits
// wins over one at 8 bits and over 48 × 48. An empty group also gives 0.
std::size_t NearestEntry(const IconGroup& group, int width, int height) {
  std::size_t best = 0;
  auto distance = [&](const IconEntry& e) {
    return std::abs(e.width - width) + std::abs(e.height - height);
  };
  for (std::size_t i = 1; i < group.size(); ++i) {
    int d = distance(group[i]);
    int b = distance(group[best]);
    if (d < b || (d == b && group[i].bitCount > group[best].bitCount)) {
      best = i;
    }
  }
  return best;
}

// Builds a one-image ICO: a 6-byte directory, one 16-byte entry (22 bytes so far), then a 32-bit
// DIB with its AND mask. For example, 16 × 16 gives a mask stride of 4 and 40 + 1024 + 64 = 1128
// image bytes.
std::vector<std::uint8_t> IcoFileBytes(const Picture& picture) {
  auto width = static_cast<std::uint32_t>(picture.width);
  auto height = static_cast<std::uint32_t>(picture.height);
  std::uint32_t maskStride = (width + 31) / 32 * 4;
  std::uint32_t imageSize = 40 + width * height * 4 + maskStride * height;
  std::vector<std::uint8_t> out;
  out.reserve(22 + imageSize);
  Put16(out, 0); // ICONDIR
  Put16(out, 1);
  Put16(out, 1);
  // 256 and above are written as 0, the ICO form of 256.
  out.push_back(static_cast<std::uint8_t>(width >= 256 ? 0 : width)); // ICONDIRENTRY
  out.push_back(static_cast<std::uint8_t>(height >= 256 ? 0 : height));
  out.push_back(0);
  out.push_back(0);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, imageSize);
  // The image starts right after the 22-byte directory.
  Put32(out, 22);
  Put32(out, 40); // BITMAPINFOHEADER
  Put32(out, width);
  // The height is doubled to include the mask rows.
  Put32(out, height * 2);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, kBiRgb);
  // The image size, followed by zero resolution and zero colour counts.
  Put32(out, width * height * 4 + maskStride * height);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  // Bottom row first. Each ARGB value is written little-endian, which gives the blue, green, red,
  // alpha byte order.
  for (std::uint32_t row = height; row-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) {
      Put32(out, picture.argb[static_cast<std::size_t>(row) * width + x]);
    }
  }
  for (std::uint32_t row = height; row-- > 0;) {
    std::vector<std::uint8_t> line(maskStride, 0);
    for (std::uint32_t x = 0; x < width; ++x) {
      // Only fully transparent pixels set their mask bit; partly transparent ones rely on the
      // alpha.
      if ((picture.argb[static_cast<std::size_t>(row) * width + x] >> 24) == 0) {
        line[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

} // namespace qnvuser::icons
