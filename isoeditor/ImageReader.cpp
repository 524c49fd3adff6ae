/*
 * Presents an image file as a stream of 2048-byte logical sectors. Open runs DetectFormat, which
 * probes fixed offsets for a primary volume descriptor in a plain or raw 2352-byte image, then
 * scans the first 128 KB for one behind a header, setting sectorSize, baseOffset and firstSector.
 * Read maps the logical position through those values, zero-filling the firstSector * 2048 bytes
 * before the volume and taking user data out of raw sectors cached one at a time. Every file
 * access goes through FileBytes and its one window buffer.
 */
#include "isoeditor/ImageReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kWindowSectors = 27; // 27 raw sectors stay below 64 KB
constexpr std::size_t kScanBlock = 16384;
constexpr std::size_t kScanBlocks = 8;

} // namespace

CImageReader::CImageReader() : window(kWindowSectors * 2352) {}

// The window is dropped before opening so DetectFormat never probes bytes left from an earlier
// file.
BOOL CImageReader::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
  windowLength = 0;
  cachedSector = -1;
  if (!CFile::Open(fileName, openFlags, error)) {
    return FALSE;
  }
  if (DetectFormat() == 0) {
    return FALSE;
  }
  position = 0;
  cachedSector = -1;
  windowLength = 0;
  return TRUE;
}

void CImageReader::Close() {
  windowLength = 0;
  cachedSector = -1;
  CFile::Close();
}

// A request lying wholly inside the window is copied from it; otherwise the window is refilled
// from a sector-aligned offset and the request served from that. Bytes past the end of the file
// come back as zeros, uncounted.
std::size_t CImageReader::FileBytes(std::uint64_t offset, std::size_t count, std::uint8_t* out) {
  std::uint64_t windowEnd = windowStart + windowLength;
  bool inside = windowLength > 0 && offset >= windowStart && offset + count <= windowEnd;
  // A window shorter than its size ended at the end of the file: what lies behind it is not there.
  bool atEnd = windowLength > 0 && windowLength < window.size() && offset >= windowStart &&
               offset < windowStart + window.size();
  if (!inside && !atEnd) {
    std::uint64_t aligned = offset;
    if (offset >= baseOffset) {
      // With baseOffset 16 and sectorSize 2352, offset 7200 aligns to 7200 - (7184 % 2352) = 7072,
      // the start of a raw sector.
      aligned = offset - (offset - baseOffset) % sectorSize;
    }
    CFile::Seek(static_cast<LONGLONG>(aligned), CFile::begin);
    std::size_t got = 0;
    while (got < window.size()) {
      UINT n = CFile::Read(window.data() + got, static_cast<UINT>(window.size() - got));
      if (n == 0) {
        break;
      }
      got += n;
    }
    windowStart = aligned;
    windowLength = got;
    windowEnd = windowStart + windowLength;
  }
  std::size_t have =
      offset >= windowEnd
          ? 0
          : static_cast<std::size_t>(std::min<std::uint64_t>(count, windowEnd - offset));
  if (have > 0) {
    std::memcpy(out, window.data() + (offset - windowStart), have);
  }
  std::memset(out + have, 0, count - have);
  return have;
}

// length must be at most 8, the size of bytes.
bool CImageReader::FileHas(std::uint64_t offset, const char* text, std::size_t length) {
  std::uint8_t bytes[8] = {};
  return FileBytes(offset, length, bytes) == length && std::memcmp(bytes, text, length) == 0;
}

int CImageReader::DetectFormat() {
  format = 0;
  baseOffset = 0;
  firstSector = 0;
  sectorSize = 2048;
  windowLength = 0;
  cachedSector = -1;
  static const char kPrimary[] = "\x01"
                                 "CD001";
  // 32768 is sector 16 of a plain image; 34817 holds the next sector's identifier. A lone primary
  // descriptor is still found, with format 0.
  if (FileHas(32768, kPrimary, 6)) {
    format = FileHas(34817, "CD001", 5) ? 1 : 0;
    return 1;
  }
  // 37656 is 16 * 2352 + 24, behind a 24-byte raw header; 37648 below uses 16 bytes.
  if (FileHas(37656, kPrimary, 6) && FileHas(40009, "CD001", 5)) {
    format = 2;
    sectorSize = 2352;
    return 1;
  }
  if (FileHas(37648, kPrimary, 6) && FileHas(40001, "CD001", 5)) {
    format = 3;
    sectorSize = 2352;
    return 1;
  }
  // A volume behind a header: the first "CD001" of the first 128 KB, each 16 KB block searched
  // by itself.
  std::vector<std::uint8_t> block(kScanBlock);
  for (std::size_t b = 0; b < kScanBlocks; ++b) {
    std::size_t got = FileBytes(b * kScanBlock, kScanBlock, block.data());
    std::string_view view(reinterpret_cast<const char*>(block.data()), got);
    std::size_t at = view.find("CD001");
    if (at != std::string_view::npos) {
      std::uint64_t p = b * kScanBlock + at;
      std::uint8_t type = 0;
      if (p == 0 || FileBytes(p - 1, 1, &type) != 1 || type != 1) {
        return 0;
      }
      std::uint64_t descriptor = p - 1;
      if (FileHas(p + 2048, "CD001", 5)) {
        format = 4;
        baseOffset = descriptor;
      } else if (FileHas(p + 2352, "CD001", 5)) {
        // Raw reads start at a raw sector: the user data lies 16 bytes in behind a mode byte 1
        // (Mode 1), else 24 bytes in behind the Mode 2 subheader.
        std::uint8_t before = 0;
        // Example: a descriptor at 5000 with byte 4999 equal to 1 gives lead 16 and baseOffset
        // 4984.
        std::uint64_t lead =
            descriptor >= 1 && FileBytes(descriptor - 1, 1, &before) == 1 && before == 1 ? 16 : 24;
        if (descriptor < lead) {
          return 0;
        }
        format = 5;
        sectorSize = 2352;
        baseOffset = descriptor - lead;
      } else {
        return 0;
      }
      // baseOffset addresses logical sector 16, so Read shows the 16 sectors before it as zeros.
      firstSector = 16;
      windowLength = 0;
      return 1;
    }
    if (got < kScanBlock) {
      break;
    }
  }
  return 0;
}

UINT CImageReader::Read(void* buffer, UINT count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t systemArea = static_cast<std::uint64_t>(firstSector) * 2048;
  UINT whole = 0;
  bool short_ = false;
  for (UINT done = 0; done < count;) {
    std::size_t n = 0;
    std::size_t got = 0;
    if (position < systemArea) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, systemArea - position));
      std::memset(out + done, 0, n);
      got = n;
    } else {
      std::uint64_t logical = position - systemArea;
      std::uint64_t sector = logical / 2048;
      std::size_t within = static_cast<std::size_t>(logical % 2048);
      n = std::min<std::size_t>(count - done, 2048 - within);
      if (sectorSize == 2048) {
        got = FileBytes(baseOffset + logical, n, out + done);
      } else {
        if (static_cast<std::int64_t>(sector) != cachedSector) {
          rawValid = FileBytes(baseOffset + sector * 2352, 2352, rawSector.data());
          cachedSector = static_cast<std::int64_t>(sector);
        }
        // Byte 15 is the raw sector's mode byte; start + n stays within 2072, inside the sector.
        std::size_t start = (rawSector[15] == 1 ? 16 : 24) + within;
        got = rawValid > start ? std::min(n, rawValid - start) : 0;
        std::memcpy(out + done, rawSector.data() + start, n);
        std::memset(out + done + got, 0, n - got);
      }
    }
    // Nothing is counted after the first short chunk, even if later sectors are present.
    if (!short_) {
      whole += static_cast<UINT>(got);
      short_ = got < n;
    }
    done += static_cast<UINT>(n);
    position += n;
  }
  return whole;
}

// Only the logical position moves, with no bound checked; other origins leave it unchanged.
ULONGLONG CImageReader::Seek(LONGLONG offset, UINT from) {
  if (from == CFile::begin) {
    position = static_cast<std::uint64_t>(offset);
  } else if (from == CFile::current) {
    position += static_cast<std::uint64_t>(offset);
  }
  return position;
}
