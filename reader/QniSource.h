// The reader library's interface: an image reader object for user-mode programs (the main
// program's QNI-to-ISO conversion). The host supplies four file callbacks; the reader finds the
// image kind by itself (QNI, then the foreign containers, then a plain ISO or BIN image) and
// serves the 2048-byte data stream and raw sectors.
//
// DiscImageInfo (828 bytes):
//   0    u32   kind          ReaderKind: 1 QNI, 4 FarStone, 5 plain ISO/BIN
//   4    u32   sectorSize    2048 or 2352
//   8    u32   sectorCount
//   12   804   toc           CdToc as stored in a QNI header (M/S/F addresses)
//   816  12    sessionInfo   as stored in a QNI header
// Kinds without a table of contents or session information leave those fields as the caller
// put them (zeroed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/CdToc.h"
#include "records/ImageKinds.h"

#if defined(QNISOURCE_BUILD)
#define QNISOURCE_API extern "C" __attribute__((visibility("default")))
#else
#define QNISOURCE_API extern "C"
#endif

// The host's file callbacks. The handle is pointer-sized (0 = failure): a host may pass a
// stream pointer through it.
using ImageOpenCallback = std::uintptr_t (*)(const char* path);
using ImageLengthCallback = std::uint32_t (*)(std::uintptr_t handle);
using ImageReadCallback = std::uint32_t (*)(std::uintptr_t handle, std::uint32_t size,
                                            std::uint32_t byteOffset, void* buffer);
using ImageCloseCallback = void (*)(std::uintptr_t handle);

struct ImageFileCallbacks {
  ImageOpenCallback open = nullptr;
  ImageLengthCallback length = nullptr;
  ImageReadCallback read = nullptr;
  ImageCloseCallback close = nullptr;
};

#pragma pack(push, 1)
struct DiscImageInfo {
  std::uint32_t kind;
  std::uint32_t sectorSize;
  std::uint32_t sectorCount;
  CdToc toc;
  CdSessionInfo sessionInfo;
};
#pragma pack(pop)

static_assert(sizeof(DiscImageInfo) == 828);
static_assert(offsetof(DiscImageInfo, sectorCount) == 8);
static_assert(offsetof(DiscImageInfo, toc) == 12);
static_assert(offsetof(DiscImageInfo, sessionInfo) == 816);

// The object behind RD_CreateInstance: six operations in this order. It has no destructor of its
// own; RD_DeleteInstance frees it.
class DiscImageReader {
public:
  virtual void SetFileCallbacks(ImageOpenCallback open, ImageLengthCallback length,
                                ImageReadCallback read, ImageCloseCallback close) = 0;
  // 1 when an image was recognised, else 0. Closes what was open first.
  virtual int Open(const char* path) = 0;
  // 0 when nothing is open; else 1 with the record filled.
  virtual int GetInfo(DiscImageInfo* info) = 0;
  // count bytes of the 2048-byte data stream from byteOffset; 1 when all were read, else 0.
  virtual int ReadBytes(std::uint32_t count, std::uint32_t byteOffset, void* buffer) = 0;
  // count raw sectors into consecutive 2352-byte slots; 0 unless the image has raw sectors.
  virtual int ReadRaw(std::uint32_t count, std::uint32_t firstSector, void* buffer) = 0;
  virtual void Close() = 0;

protected:
  ~DiscImageReader() = default;
};

QNISOURCE_API int RD_CreateInstance(DiscImageReader** out);
QNISOURCE_API void RD_DeleteInstance(DiscImageReader* reader);
