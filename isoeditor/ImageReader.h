// The source image as a stream of 2048-byte logical sectors: finds the ISO 9660 volume in a
// plain image, a raw 2352-byte image, or behind a header of any length.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "afx.h"

class CImageReader : public CFile {
public:
  CImageReader();

  // Opens the file and finds its volume; FALSE when either fails (the file then stays open until
  // closed).
  BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
  // 1 when a volume was found; format, baseOffset, firstSector and sectorSize describe it.
  int DetectFormat();
  // Copies count bytes from position and advances position by count. Bytes the file does not
  // hold read as zeros; the result counts the bytes before the first such one, so a caller tells
  // a short read from a whole one.
  UINT Read(void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override { return position; }
  [[nodiscard]] int GetFormat() const { return format; }
  void Close() override;

  std::uint64_t baseOffset = 0;
  std::uint32_t firstSector = 0;
  std::uint32_t sectorSize = 2048;
  std::array<std::uint8_t, 2352> rawSector{};
  std::uint64_t position = 0;
  std::int64_t cachedSector = -1;
  int format = 0;

private:
  // Bytes of the file itself, through a window of whole sectors that later reads of the same
  // sectors are served from. The result counts the bytes the file holds.
  std::size_t FileBytes(std::uint64_t offset, std::size_t count, std::uint8_t* out);
  bool FileHas(std::uint64_t offset, const char* text, std::size_t length);

  std::vector<std::uint8_t> window;
  std::uint64_t windowStart = 0;
  std::size_t windowLength = 0;
  std::size_t rawValid = 0; // bytes of rawSector the file held
};
