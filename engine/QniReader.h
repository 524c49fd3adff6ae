// Reader of QNI images, written once for the reader library (QniImageSource) and for the drivers
// (the per-drive QNI state).
//
// Every header field that is used as a size, count, offset, divisor or index is checked at open
// in 64-bit arithmetic; a bad value leaves a state whose reads fail rather than one that reads out
// of bounds. A well-formed image is never refused. A sector read succeeds only when every byte it
// hands out was read from the file or decoded from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "records/QniFormat.h"
#include "engine/AudioTrackTable.h"
#include "engine/EngineHost.h"

struct z_stream_s;

namespace engine {

class QniReader {
public:
  explicit QniReader(EngineHost& host);
  ~QniReader();
  QniReader(const QniReader&) = delete;
  QniReader& operator=(const QniReader&) = delete;

  // Builds the state from the file. Never fails as such: whatever could not be read or failed
  // its checks makes the reads that need it fail. withTrackRecords: the drivers' audio answers.
  void Open(ImageFile& file, bool withTrackRecords);
  // Frees every buffer; the header stays, reads fail until the next Open.
  void Close();

  // One sector, 2048 bytes cooked or 2352 raw. 1 on success, 0 on failure.
  [[nodiscard]] int ReadSector(ImageFile& file, std::uint32_t sector, void* buffer, bool raw);

  // count whole cooked sectors from first, as count calls of ReadSector would; a stored image of
  // 2048-byte sectors is read in one call. True when all were read.
  [[nodiscard]] bool ReadSectors(ImageFile& file, std::uint32_t first, std::uint32_t count,
                                 void* buffer);

  const QniHeader& Header() const { return header_; }
  std::uint32_t SectorSize() const { return sectorSize_; }
  // The sectors of the first data track (what a QNI-to-ISO conversion copies).
  std::uint32_t SectorCount(std::uint64_t fileLength) const;

  // The track whose record covers frame address `frame`: its stored (GBK) file name, at most 127
  // bytes and terminated, into fileNameOut (128 bytes), the frame offset into the track file, and
  // the track number. A record whose name would reach outside the image's folder is no track.
  [[nodiscard]] bool FindAudioTrack(std::uint32_t frame, char* fileNameOut,
                                    std::uint32_t* offsetOut, std::uint32_t* trackNumberOut) const;
  // The 16-byte Q-channel answer (current position) for track t, without the audio status and
  // the absolute address, which the driver fills in. False (all zero) when t is no track.
  [[nodiscard]] bool FillSubQ(std::uint8_t track, std::uint8_t* out) const;
  // The Windows 9x audio table of this image, into a zeroed table.
  void BuildAudioTable(AudioTrackTable& table) const;

  std::span<const AudioTrackRecord> TrackRecords() const;

private:
  [[nodiscard]] bool LoadBlock(ImageFile& file, std::uint32_t block);
  [[nodiscard]] bool DecodeBlock(std::uint32_t packedLength);
  [[nodiscard]] int ReadStoredSector(ImageFile& file, std::uint32_t sector, void* buffer,
                                     bool raw);
  void EndInflater();

  EngineHost& host_;
  QniHeader header_{};
  bool cookedAllowed_ = false;
  bool rawAllowed_ = false;
  std::uint32_t sectorSize_ = 0;

  // Type 2 with badSectorBits set: the bitmap must be loaded or every read fails.
  bool bitmapRequired_ = false;
  HostBuffer bitmap_;

  // Compressed images: the index and the one-block cache.
  bool compressed_ = false;
  HostBuffer blockOffsets_; // blockCount_ u32
  std::uint32_t blockCount_ = 0;
  HostBuffer packedBlock_;  // sectorSize x 24
  HostBuffer block_;        // sectorSize x 24 + 1024 of slack that is never copied out
  std::uint32_t blockLength_ = 0;
  std::int64_t cachedBlock_ = -1;
  z_stream_s* inflater_ = nullptr; // zlib images, in host memory, reset per block

  HostBuffer trackRecords_;
  std::uint32_t trackRecordCount_ = 0;
};

// Whether a stored track-file name stays inside the image's folder once the host puts the folder
// in front of it. The decoded text is tested, not the bytes: a GBK trail byte can be 0x5C.
bool TrackFileNameIsSafe(std::string_view gbkName);

} // namespace engine
