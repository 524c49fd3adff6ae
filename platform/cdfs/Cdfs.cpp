/*
 * Mounts an ISO 9660 volume from a SectorSource and answers directory listings, path lookups and
 * file reads on it. Mount scans the descriptor set from sector 16 and prefers the Joliet
 * descriptor over the primary one. It parses the root record with the same ParseRecord that List
 * applies to every directory sector. Lookup walks a path by calling List once per component. Read
 * serves plain 2048-byte sectors or, for XA form 2 files, a built 44-byte RIFF header followed by
 * raw 2352-byte sectors, and every extent is checked against the volume size kept from Mount
 * before it is read.
 */
#include "platform/cdfs/Cdfs.h"

#include <algorithm>
#include <cstring>

namespace cdfs {
namespace {

constexpr std::uint32_t kFirstDescriptor = 16;
constexpr int kMaxDescriptors = 64;         // a disc has a handful; the set ends with a terminator
// List refuses directories larger than 32 MiB before any buffer is sized.
constexpr std::uint32_t kMaxDirectoryBytes = 32u << 20;
// Lookup fails past 64 non-empty path components, and each component costs one directory listing.
constexpr std::size_t kMaxPathDepth = 64;
constexpr std::size_t kRecordHeader = 33;
constexpr std::uint16_t kXaForm2 = 0x1000;

// Reads 32 bits little-endian, so the disc's both-endian fields are taken from their little-endian
// half.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// Encodes one code point as 1 to 4 UTF-8 bytes; for example U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9
// (0x80 | 0x29).
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Joliet names are UCS-2 big-endian (pairs of surrogates are taken as such; a lone one becomes
// U+FFFD).
std::string FromUcs2(const std::uint8_t* p, std::size_t bytes) {
  std::string out;
  // An odd trailing byte is dropped, because the loop needs both bytes of a unit.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    std::uint32_t c = (std::uint32_t{p[i]} << 8) | p[i + 1];
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes) {
      std::uint32_t low = (std::uint32_t{p[i + 2]} << 8) | p[i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate left unpaired, high or low, is written as U+FFFD so the output stays valid
    // UTF-8.
    AppendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  }
  return out;
}

std::string TrimRight(std::string s) {
  // Descriptor text fields are padded with blanks, and NULs are stripped as well.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) {
    s.pop_back();
  }
  return s;
}

// "NAME.EXT;1" -> "NAME.EXT"; "NAME.;1" -> "NAME".
std::string WithoutVersion(std::string name) {
  // Only the last semicolon counts, and the dot left by a name without an extension is removed
  // after it.
  std::size_t semicolon = name.rfind(';');
  if (semicolon != std::string::npos) {
    name.erase(semicolon);
  }
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  return name;
}

// Entry is a usable record, Self is "." or "..", and Bad is a record whose lengths do not fit,
// which fails the whole listing.
enum class RecordKind { Entry, Self, Bad };

// One directory record of at most `available` bytes.
RecordKind ParseRecord(const std::uint8_t* r, std::size_t available, bool joliet, Entry* entry) {
  // r[0] is the record length and r[32] the name length; the name starts at byte 33.
  std::size_t length = r[0];
  std::size_t nameLength = r[32];
  // A record must hold the 33-byte header plus at least one name byte, fit in the bytes left in
  // its sector, and contain its own name; the minimum of 34 also makes each step of List's loop
  // move forward.
  if (length < kRecordHeader + 1 || length > available || kRecordHeader + nameLength > length) {
    return RecordKind::Bad;
  }
  if (nameLength == 1 && (r[33] == 0 || r[33] == 1)) {
    return RecordKind::Self; // "." and ".."
  }
  entry->extent = Le32(r + 2);
  entry->dataLength = Le32(r + 10);
  // Seven bytes from offset 18 fill the RecordDate fields in order, with the GMT offset read as
  // signed.
  entry->date = {r[18], r[19], r[20], r[21], r[22], r[23], static_cast<std::int8_t>(r[24])};
  // Bit 0x02 of the flags byte marks a directory.
  entry->directory = (r[25] & 0x02) != 0;
  entry->name = WithoutVersion(joliet ? FromUcs2(r + 33, nameLength)
                                      : std::string(reinterpret_cast<const char*>(r + 33),
                                                    nameLength));
  entry->cdxa = false;
  std::memset(entry->xaSystemUse, 0, sizeof entry->xaSystemUse);
  // The system use area follows the name, after one pad byte when the name length is even; a
  // 10-byte name puts it at 33 + 10 + 1 = 44.
  std::size_t systemUse = kRecordHeader + nameLength + (nameLength % 2 == 0 ? 1 : 0);
  // XA data is recognised by 'X' and 'A' at bytes 6 and 7 of the area, and only when all 14 bytes
  // fit inside the record.
  if (systemUse + sizeof entry->xaSystemUse <= length && r[systemUse + 6] == 'X' &&
      r[systemUse + 7] == 'A') {
    std::memcpy(entry->xaSystemUse, r + systemUse, sizeof entry->xaSystemUse);
    // The attributes are big-endian at bytes 4 and 5, and the form 2 bit marks only files as CDXA,
    // never directories.
    std::uint16_t attributes =
        static_cast<std::uint16_t>((r[systemUse + 4] << 8) | r[systemUse + 5]);
    entry->cdxa = !entry->directory && (attributes & kXaForm2) != 0;
  }
  std::uint64_t sectors = (std::uint64_t{entry->dataLength} + kSectorSize - 1) / kSectorSize;
  // A CDXA file is sized in whole raw sectors behind the header: a dataLength of 4096 makes 2
  // sectors and a size of 44 + 2 × 2352 = 4748.
  entry->size = entry->cdxa ? kCdxaHeaderSize + sectors * kRawSectorSize : entry->dataLength;
  return RecordKind::Entry;
}

// A name a Windows path can hold: the callers put it behind a folder.
bool UsableName(const std::string& name) {
  // Rejects empty names, ".", "..", and any name holding a backslash, slash or NUL; the explicit
  // length 3 keeps the NUL in the search set.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/\0", 3)) == std::string::npos;
}

} // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  // Only a to z are folded to upper case, so every other byte, including each byte of a multi-byte
  // UTF-8 name, must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return fold(x) == fold(y);
         });
}

std::optional<Volume> Volume::Mount(SectorSource& source) {
  std::uint8_t sector[kSectorSize];
  std::uint8_t primary[kSectorSize];
  std::uint8_t joliet[kSectorSize];
  bool havePrimary = false;
  bool haveJoliet = false;
  // The scan stops at the first of these: a read failure, a sector without the standard
  // identifier, the terminator (type 255), or 64 sectors.
  for (int i = 0; i < kMaxDescriptors; ++i) {
    if (!source.ReadSectors(kFirstDescriptor + i, 1, sector) ||
        std::memcmp(sector + 1, "CD001", 5) != 0) {
      break;
    }
    std::uint8_t type = sector[0];
    if (type == 255) {
      break;
    }
    // Only the first primary and the first Joliet descriptor are kept; a type 2 descriptor counts
    // as Joliet only when its escape bytes at 88 to 90 are one of the three accepted sequences.
    if (type == 1 && !havePrimary) {
      std::memcpy(primary, sector, kSectorSize);
      havePrimary = true;
    } else if (type == 2 && !haveJoliet && sector[88] == '%' && sector[89] == '/' &&
               (sector[90] == '@' || sector[90] == 'C' || sector[90] == 'E')) {
      std::memcpy(joliet, sector, kSectorSize);
      haveJoliet = true;
    }
  }
  // Without a primary descriptor there is no volume, even when a Joliet one was found.
  if (!havePrimary) {
    return std::nullopt;
  }
  Volume volume(source);
  volume.joliet_ = haveJoliet;
  const std::uint8_t* d = haveJoliet ? joliet : primary;
  // The volume size in sectors bounds every extent that ExtentFits later accepts.
  volume.volumeSectors_ = Le32(d + 80);
  // The label is 32 bytes at offset 40, which a Joliet descriptor holds as 16 UCS-2 units.
  volume.label_ = TrimRight(haveJoliet ? FromUcs2(d + 40, 32)
                                       : std::string(reinterpret_cast<const char*>(d + 40), 32));
  std::uint8_t parts[4] = {};
  // Bytes are summed with wrap-around into four lanes by offset modulo 4, and the lanes are packed
  // in reverse: if only byte 1 at offset 0 and byte 2 at offset 3 are non-zero, parts[3] = 1,
  // parts[0] = 2 and the serial is 0x01000002.
  for (std::size_t i = 0; i < kSectorSize; i += 4) {
    parts[3] = static_cast<std::uint8_t>(parts[3] + d[i]);
    parts[2] = static_cast<std::uint8_t>(parts[2] + d[i + 1]);
    parts[1] = static_cast<std::uint8_t>(parts[1] + d[i + 2]);
    parts[0] = static_cast<std::uint8_t>(parts[0] + d[i + 3]);
  }
  volume.serial_ = std::uint32_t{parts[0]} | (std::uint32_t{parts[1]} << 8) |
                   (std::uint32_t{parts[2]} << 16) | (std::uint32_t{parts[3]} << 24);
  // The root's record (34 bytes at 156) names itself with the single byte 0.
  std::uint8_t root[34];
  std::memcpy(root, d + 156, sizeof root);
  // ParseRecord would take the single name byte 0 as Self, so the name is overwritten with 'R' to
  // get an Entry and emptied again once parsing succeeds.
  root[32] = 1;
  root[33] = 'R';
  // A root that is not a directory, or whose extent runs past the volume, fails the mount.
  if (ParseRecord(root, sizeof root, false, &volume.root_) != RecordKind::Entry ||
      !volume.root_.directory || !volume.ExtentFits(volume.root_.extent, volume.root_.dataLength)) {
    return std::nullopt;
  }
  volume.root_.name.clear();
  return volume;
}

bool Volume::ExtentFits(std::uint32_t extent, std::uint64_t bytes) const {
  // Bytes round up to whole sectors and the sum is done in 64 bits: extent 100 with 2049 bytes
  // needs 2 sectors, so the volume must have at least 102.
  std::uint64_t sectors = (bytes + kSectorSize - 1) / kSectorSize;
  return std::uint64_t{extent} + sectors <= volumeSectors_;
}

std::optional<std::vector<Entry>> Volume::List(const Entry& directory) const {
  if (!directory.directory || directory.dataLength > kMaxDirectoryBytes ||
      !ExtentFits(directory.extent, directory.dataLength)) {
    return std::nullopt;
  }
  std::vector<Entry> entries;
  std::uint32_t sectors = (directory.dataLength + kSectorSize - 1) / kSectorSize;
  // Room for what the directory can hold (a record takes at least 34 bytes), so that a folder
  // of thousands of entries is not moved again and again as it grows.
  entries.reserve(std::min<std::size_t>(directory.dataLength / 34, 1u << 16));
  // The whole directory in one read: a device read costs far more than its bytes.
  std::vector<std::uint8_t> bytes(std::size_t{sectors} * kSectorSize);
  // An empty directory reads nothing and lists as empty.
  if (sectors > 0 && !source_->ReadSectors(directory.extent, sectors, bytes.data())) {
    return std::nullopt;
  }
  for (std::uint32_t s = 0; s < sectors; ++s) {
    const std::uint8_t* sector = bytes.data() + std::size_t{s} * kSectorSize;
    // The last sector counts only up to dataLength: 3000 bytes give one sector of 2048 usable
    // bytes and one of 952.
    std::size_t end = std::min<std::uint64_t>(kSectorSize, directory.dataLength - s * kSectorSize);
    // Records never cross a sector; a length byte of 0 pads the rest of it.
    for (std::size_t at = 0; at < end && sector[at] != 0;) {
      Entry entry;
      // One bad record fails the whole listing rather than returning part of it.
      switch (ParseRecord(sector + at, end - at, joliet_, &entry)) {
      case RecordKind::Bad:
        return std::nullopt;
      case RecordKind::Entry:
        // Entries whose names could not stand in a path are left out without an error.
        if (UsableName(entry.name)) {
          entries.push_back(std::move(entry));
        }
        break;
      case RecordKind::Self:
        break;
      }
      // ParseRecord accepted this length as at least 34 and within end, so the cursor always
      // advances and stays inside the sector.
      at += sector[at];
    }
  }
  return entries;
}

std::optional<Entry> Volume::Lookup(std::string_view path) const {
  Entry current = root_;
  std::size_t depth = 0;
  while (!path.empty()) {
    // Empty components from leading, trailing or doubled separators are skipped, so "\A//B\" finds
    // the same entry as "A\B".
    std::size_t separator = path.find_first_of("\\/");
    std::string_view name = path.substr(0, separator);
    path = separator == std::string_view::npos ? std::string_view{} : path.substr(separator + 1);
    if (name.empty()) {
      continue;
    }
    if (++depth > kMaxPathDepth) {
      return std::nullopt;
    }
    // A component that follows a file fails here, because List refuses entries that are not
    // directories.
    std::optional<std::vector<Entry>> entries = List(current);
    if (!entries) {
      return std::nullopt;
    }
    // The first entry in disc order whose name matches under ASCII folding wins.
    auto found = std::find_if(entries->begin(), entries->end(),
                              [&](const Entry& e) { return NamesEqual(e.name, name); });
    if (found == entries->end()) {
      return std::nullopt;
    }
    current = std::move(*found);
  }
  return current;
}

bool Volume::Read(const Entry& file, std::uint64_t offset, void* buffer, std::size_t size,
                  std::size_t* got) const {
  *got = 0;
  // *got is zeroed first and set only on success, so a failed read reports 0 even when part of the
  // buffer was already filled.
  if (file.directory || !ExtentFits(file.extent, file.dataLength)) {
    return false;
  }
  // Reading at or past the end succeeds with 0 bytes.
  if (offset >= file.size) {
    return true;
  }
  // The request is cut to what remains of the presented size.
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size - offset));
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;

  if (file.cdxa) {
    // The header is built on every call: for a size of 4748, dataBytes is 4704 and the RIFF size
    // is 4704 + 36 = 4740.
    std::uint32_t dataBytes = static_cast<std::uint32_t>(file.size - kCdxaHeaderSize);
    std::uint8_t header[kCdxaHeaderSize] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A',
                                            'f', 'm', 't', ' ', 16, 0, 0, 0};
    std::uint32_t riffSize = dataBytes + kCdxaHeaderSize - 8;
    std::memcpy(header + 4, &riffSize, 4);
    // The 14 XA bytes fill the 16-byte fmt chunk from byte 20, and bytes 34 and 35 stay zero.
    std::memcpy(header + 20, file.xaSystemUse, sizeof file.xaSystemUse);
    std::memcpy(header + 36, "data", 4);
    std::memcpy(header + 40, &dataBytes, 4);
    // For an offset below 44, bytes of the built header come first.
    while (done < want && offset + done < kCdxaHeaderSize) {
      out[done] = header[offset + done];
      ++done;
    }
    std::uint8_t raw[kRawSectorSize];
    while (done < want) {
      // Past the header the position maps to raw sectors: offset 3000 gives position 2956, which
      // is sector 1, byte 604.
      std::uint64_t position = offset + done - kCdxaHeaderSize;
      auto sector = static_cast<std::uint32_t>(position / kRawSectorSize);
      std::size_t within = position % kRawSectorSize;
      // Raw sectors are read one at a time.
      if (!source_->ReadRawSector(file.extent + sector, raw)) {
        return false;
      }
      std::size_t take = std::min(want - done, kRawSectorSize - within);
      std::memcpy(out + done, raw + within, take);
      done += take;
    }
    *got = done;
    return true;
  }

  std::uint8_t bounce[kSectorSize];
  while (done < want) {
    std::uint64_t position = offset + done;
    auto sector = static_cast<std::uint32_t>(file.extent + position / kSectorSize);
    std::size_t within = position % kSectorSize;
    std::size_t left = want - done;
    // Aligned batches are capped at 65536 sectors, and partial sectors pass through the bounce
    // buffer: offset 1000 with size 5000 takes 1048 bytes by bounce, then one whole sector, then
    // 1904 bytes by bounce.
    if (within == 0 && left >= kSectorSize) {
      // Whole sectors go straight to the caller, in one read.
      auto whole = static_cast<std::uint32_t>(std::min<std::size_t>(left / kSectorSize, 1u << 16));
      if (!source_->ReadSectors(sector, whole, out + done)) {
        return false;
      }
      done += std::size_t{whole} * kSectorSize;
      continue;
    }
    if (!source_->ReadSectors(sector, 1, bounce)) {
      return false;
    }
    std::size_t take = std::min(left, kSectorSize - within);
    std::memcpy(out + done, bounce + within, take);
    done += take;
  }
  *got = done;
  return true;
}

} // namespace cdfs
