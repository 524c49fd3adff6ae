/*
 * Builds Windows image fixtures in memory: BMP files, icon images, .ico files, and minimal PE
 * files whose one section holds icon resources. Every multi-byte field is written low byte first.
 * The Put helpers append; the Set helpers patch bytes already reserved, so sizes and offsets can
 * be filled in once they are known. IconDib makes the image that both IcoFile and PeFile store,
 * and DirectoryEntry writes the fields their directories share, after which each caller appends
 * the image's offset or resource number.
 */
#include "tests/support/IconFixtures.h"

#include <algorithm>
#include <cstring>

namespace qnvtest {

namespace {

void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void Set16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}

void InfoHeader(Bytes& b, int width, int height, int bitCount, std::uint32_t compression,
                std::uint32_t colors) {
  // Eleven fields that add up to the 40 bytes written first. Image size stays 0, both resolution
  // fields get 2835, and the last field is 0.
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bitCount));
  Put32(b, compression);
  Put32(b, 0);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, colors);
  Put32(b, 0);
}

std::size_t Stride(int width, int bitCount) {
  // Rows are padded to a multiple of 4 bytes. Five pixels at 4 bits are 20 bits, rounded to 32, so
  // 4 bytes; three pixels at 24 bits give 12 bytes.
  return (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
}

// The fields an .ico file's and a group resource's directory entries share; the image's place
// (its offset, or its resource number) follows.
void DirectoryEntry(Bytes& b, const IconImage& image, std::size_t size) {
  // The side is one byte, so 256 is written as 0. The colour count is 1 << bitCount for up to 8
  // bits; at 8 bits that is 256, which the cast also makes 0.
  b.push_back(static_cast<std::uint8_t>(image.side >= 256 ? 0 : image.side));
  b.push_back(static_cast<std::uint8_t>(image.side >= 256 ? 0 : image.side));
  b.push_back(image.bitCount <= 8 ? static_cast<std::uint8_t>(1u << image.bitCount) : 0);
  b.push_back(0);
  // Then 1 and the bit count as 16-bit fields, and the image size, for 12 bytes before the
  // caller's offset or number.
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(image.bitCount));
  Put32(b, static_cast<std::uint32_t>(size));
}

} // namespace

Bytes BmpFile(int width, int height, int bitCount, const std::vector<std::uint32_t>& palette,
              std::uint32_t (*pixel)(int x, int y), bool rle) {
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, 0); // file size, set below
  Put32(b, 0);
  Put32(b, 0); // offset of the pixels, set below
  bool paletted = bitCount <= 8;
  InfoHeader(b, width, height, bitCount, rle ? 1 : 0,
             paletted ? static_cast<std::uint32_t>(palette.size()) : 0);
  if (paletted) {
    for (std::uint32_t c : palette) {
      Put32(b, c & 0xFFFFFF);
    }
  }
  // The pixels begin right after the palette, so the offset at 10 is patched now; the file size at
  // 2 waits until the end.
  Set32(b, 10, static_cast<std::uint32_t>(b.size()));
  // Paletted pixels cycle through the palette along diagonals: with 4 colours, (1, 2) gets index
  // 3. Paletted and RLE images therefore need a non-empty palette.
  auto index = [&](int x, int y) {
    return static_cast<std::uint32_t>((x + y) % static_cast<int>(palette.size()));
  };
  if (rle) {
    // Rows are stored bottom-up, last row first, as a positive height declares.
    for (int row = height - 1; row >= 0; --row) {
      for (int x = 0; x < width; ++x) { // runs of one pixel: simple, and every code is hit
        b.push_back(1);
        b.push_back(static_cast<std::uint8_t>(index(x, row)));
      }
      // Each pixel is a run of count 1 followed by its index; each row ends with the pair 0 0 and
      // the image with 0 1.
      b.push_back(0);
      b.push_back(0);
    }
    b.push_back(0);
    b.push_back(1);
  } else {
    for (int row = height - 1; row >= 0; --row) {
      Bytes line(Stride(width, bitCount), 0);
      for (int x = 0; x < width; ++x) {
        // pixel is called only for depths above 8; the paletted depths take their values from
        // index.
        std::uint32_t c = paletted ? 0 : pixel(x, row);
        switch (bitCount) {
        case 1:
          line[x / 8] |= static_cast<std::uint8_t>(index(x, row) << (7 - x % 8));
          break;
        case 4:
          line[x / 2] |= static_cast<std::uint8_t>(index(x, row) << (x % 2 == 0 ? 4 : 0));
          break;
        case 8:
          line[x] = static_cast<std::uint8_t>(index(x, row));
          break;
        case 16: {
          // Keeps the top five bits of each channel in 5-5-5 order: 0xFF8040 gives 31, 16 and 8,
          // so v = 0x7E08, stored low byte first.
          std::uint32_t v =
              (((c >> 19) & 0x1F) << 10) | (((c >> 11) & 0x1F) << 5) | ((c >> 3) & 0x1F);
          line[x * 2] = static_cast<std::uint8_t>(v);
          line[x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
          break;
        }
        case 24:
          // The low byte of c goes first, so a colour given as 0xRRGGBB is stored blue, green,
          // red.
          line[x * 3] = static_cast<std::uint8_t>(c);
          line[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
          line[x * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
          break;
        case 32:
          std::memcpy(&line[x * 4], &c, 4); // little-endian BGRA
          break;
        default:
          break;
        }
      }
      b.insert(b.end(), line.begin(), line.end());
    }
  }
  Set32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

Bytes IconDib(const IconImage& image) {
  Bytes b;
  int side = image.side;
  bool paletted = image.bitCount <= 8;
  // The height is doubled because the colour rows are followed by a 1-bit mask of the same side.
  // Paletted depths declare the two palette entries written next.
  InfoHeader(b, side, side * 2, image.bitCount, 0, paletted ? 2 : 0);
  if (paletted) {
    Put32(b, 0);                      // index 0: black
    Put32(b, image.color & 0xFFFFFF); // index 1: the colour
  }
  for (int row = side - 1; row >= 0; --row) {
    Bytes line(Stride(side, image.bitCount), 0);
    for (int x = 0; x < side; ++x) {
      // Row 0 is stored last, so in bottom-up order it is the top row; the pixel at its left end
      // gets colour 0.
      bool clear = x == 0 && row == 0;
      // Only 32, 8 and 4 bits receive colour values; other depths leave their colour rows zero.
      if (image.bitCount == 32) {
        std::uint32_t c = clear ? 0 : image.color;
        std::memcpy(&line[static_cast<std::size_t>(x) * 4], &c, 4);
      } else if (image.bitCount == 8) {
        line[x] = clear ? 0 : 1;
      } else if (image.bitCount == 4) {
        line[x / 2] |= static_cast<std::uint8_t>((clear ? 0 : 1) << (x % 2 == 0 ? 4 : 0));
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  for (int row = side - 1; row >= 0; --row) {
    Bytes line(Stride(side, 1), 0);
    if (row == 0) {
      // The high bit of the first byte sets the mask for that same top-left pixel, the only mask
      // bit set.
      line[0] = 0x80;
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

Bytes IcoFile(const std::vector<IconImage>& images) {
  Bytes b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(images.size()));
  std::vector<Bytes> dibs;
  // Image data starts after the 6-byte header and one 16-byte entry per image; with two images the
  // first DIB is at 38.
  std::size_t offset = 6 + 16 * images.size();
  for (const IconImage& image : images) {
    dibs.push_back(IconDib(image));
    DirectoryEntry(b, image, dibs.back().size());
    // DirectoryEntry's 12 bytes plus this offset make the 16-byte entry.
    Put32(b, static_cast<std::uint32_t>(offset));
    offset += dibs.back().size();
  }
  for (const Bytes& d : dibs) {
    b.insert(b.end(), d.begin(), d.end());
  }
  return b;
}

Bytes PeFile(bool sixtyFour, const std::vector<std::vector<IconImage>>& groups,
             const std::vector<int>& groupIds) {
  constexpr std::uint32_t kSectionRva = 0x1000;
  constexpr std::uint32_t kFileAlign = 0x200;
  // The resource section: the type directory, one directory per type, one language directory
  // per resource, the data entries, then the data.
  struct Resource {
    std::uint32_t type;
    std::uint32_t id;
    Bytes data;
  };
  std::vector<Resource> icons;
  std::vector<Resource> groupResources;
  // Icon resource numbers run from 1 across all groups. Each group entry stores that number in 2
  // bytes instead of an offset, making it 14 bytes.
  std::uint32_t nextIcon = 1;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Bytes dir;
    Put16(dir, 0);
    Put16(dir, 1);
    Put16(dir, static_cast<std::uint32_t>(groups[g].size()));
    for (const IconImage& image : groups[g]) {
      Bytes dib = IconDib(image);
      DirectoryEntry(dir, image, dib.size());
      Put16(dir, nextIcon);
      icons.push_back({3, nextIcon++, std::move(dib)});
    }
    // Groups are type 14 and images type 3; groupIds needs an entry for every group.
    groupResources.push_back({14, static_cast<std::uint32_t>(groupIds[g]), std::move(dir)});
  }
  // Directory entries are listed by ascending ID, so the groups are sorted. Icons already ascend,
  // and type 3 comes before type 14 in types.
  std::sort(groupResources.begin(), groupResources.end(),
            [](const Resource& a, const Resource& b) { return a.id < b.id; });
  std::vector<const std::vector<Resource>*> types = {&icons, &groupResources};
  std::size_t resources = icons.size() + groupResources.size();
  // A directory is a 16-byte header plus 8 bytes per entry; each language directory has one entry,
  // and each data entry takes 16 bytes. One group of two images gives 3 resources, entriesAt = 32
  // + 56 + 72 = 160 and dataAt = 208.
  std::size_t typeDirs = 16 + 8 * types.size();
  std::size_t nameDirs = 0;
  for (const auto* t : types) {
    nameDirs += 16 + 8 * t->size();
  }
  std::size_t langDirs = resources * (16 + 8);
  std::size_t entriesAt = typeDirs + nameDirs + langDirs;
  std::size_t dataAt = entriesAt + 16 * resources;
  Bytes rsrc(dataAt, 0);
  auto directory = [&](std::size_t at, std::size_t ids) {
    // The ID entry count sits at offset 14 of a directory header; the header's other bytes stay
    // zero.
    Set16(rsrc, at + 14, static_cast<std::uint32_t>(ids));
  };
  directory(0, types.size());
  std::size_t nameAt = typeDirs;
  std::size_t langAt = typeDirs + nameDirs;
  std::size_t entryAt = entriesAt;
  for (std::size_t t = 0; t < types.size(); ++t) {
    const std::vector<Resource>& list = *types[t];
    Set32(rsrc, 16 + 8 * t, list.empty() ? 0 : list.front().type);
    // The high bit marks an entry that points at a subdirectory. The language entry below points
    // at its data entry without it, which makes that entry a leaf.
    Set32(rsrc, 20 + 8 * t, 0x80000000u | static_cast<std::uint32_t>(nameAt));
    directory(nameAt, list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      Set32(rsrc, nameAt + 16 + 8 * i, list[i].id);
      Set32(rsrc, nameAt + 20 + 8 * i, 0x80000000u | static_cast<std::uint32_t>(langAt));
      directory(langAt, 1);
      Set32(rsrc, langAt + 16, 1033);
      Set32(rsrc, langAt + 20, static_cast<std::uint32_t>(entryAt));
      // Each resource's data starts 4-byte aligned after the previous one. Its data entry holds
      // the data's address once the section is loaded at kSectionRva, followed by its size.
      while (rsrc.size() % 4 != 0) {
        rsrc.push_back(0);
      }
      Set32(rsrc, entryAt, kSectionRva + static_cast<std::uint32_t>(rsrc.size()));
      Set32(rsrc, entryAt + 4, static_cast<std::uint32_t>(list[i].data.size()));
      rsrc.insert(rsrc.end(), list[i].data.begin(), list[i].data.end());
      langAt += 24;
      entryAt += 16;
    }
    nameAt += 16 + 8 * list.size();
  }
  auto rsrcSize = static_cast<std::uint32_t>(rsrc.size());
  // The section occupies whole 0x200-byte file units: a 700-byte rsrc takes 1024.
  std::uint32_t rawSize = (rsrcSize + kFileAlign - 1) / kFileAlign * kFileAlign;

  Bytes b(kFileAlign, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // The field at 0x3C points to the PE signature at 0x80. The section header then starts at 0x80 +
  // 24 + 240 = 0x188 for 64-bit (0x178 for 32-bit), so its 40 bytes end within the first 0x200.
  Set32(b, 0x3C, 0x80);
  std::size_t pe = 0x80;
  std::memcpy(&b[pe], "PE\0\0", 4);
  Set16(b, pe + 4, sixtyFour ? 0x8664 : 0x014C);
  Set16(b, pe + 6, 1);
  std::uint32_t optionalSize = sixtyFour ? 240 : 224;
  Set16(b, pe + 20, optionalSize);
  Set16(b, pe + 22, sixtyFour ? 0x0022 : 0x0102);
  std::size_t opt = pe + 24;
  Set16(b, opt, sixtyFour ? 0x20B : 0x10B);
  // The 32-bit optional header has one more 4-byte field before ImageBase, so ImageBase lies at 28
  // instead of 24.
  std::size_t windows = opt + (sixtyFour ? 24 : 28);
  if (sixtyFour) {
    Set32(b, windows, 0x40000000); // ImageBase, 8 bytes
    // The high half 1 makes the 64-bit base 0x140000000.
    Set32(b, windows + 4, 1);
  } else {
    Set32(b, windows, 0x00400000);
  }
  std::size_t fields = windows + (sixtyFour ? 8 : 4);
  Set32(b, fields, 0x1000);         // SectionAlignment
  Set32(b, fields + 4, kFileAlign); // FileAlignment
  Set16(b, fields + 8, 4);          // MajorOperatingSystemVersion
  Set16(b, fields + 16, 4);         // MajorSubsystemVersion
  // Rounded up to whole 0x1000 units past the section's address.
  Set32(b, fields + 24, kSectionRva + (rsrcSize + 0xFFF) / 0x1000 * 0x1000); // SizeOfImage
  Set32(b, fields + 28, kFileAlign);                                         // SizeOfHeaders
  Set16(b, fields + 36, 2);                                                  // Subsystem: GUI
  // After the windows fields comes the count of data directories, 16 of 8 bytes each; entry 2, at
  // dirs + 16, gives the resource section's address and size.
  std::size_t counts = opt + (sixtyFour ? 108 : 92);
  Set32(b, counts, 16);
  std::size_t dirs = counts + 4;
  Set32(b, dirs + 16, kSectionRva);
  Set32(b, dirs + 20, rsrcSize);
  std::size_t section = opt + optionalSize;
  // The section header holds the virtual size, the address, the raw size and the file position
  // 0x200 where rsrc is appended next.
  std::memcpy(&b[section], ".rsrc", 5);
  Set32(b, section + 8, rsrcSize);
  Set32(b, section + 12, kSectionRva);
  Set32(b, section + 16, rawSize);
  Set32(b, section + 20, kFileAlign);
  Set32(b, section + 36, 0x40000040); // initialised data, readable
  b.insert(b.end(), rsrc.begin(), rsrc.end());
  // Pads the file so the raw data covers the full rawSize.
  b.resize(kFileAlign + rawSize, 0);
  return b;
}

} // namespace qnvtest
