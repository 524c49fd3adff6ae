// Reader of extended "FCD " containers (container type 4). The subtype decides the storage:
//
//   subtype  storage                                              sector n
//   0        cooked sectors stored plainly from 512 + bias        512 + bias + (n - 16) x 2048
//   1        block index at 512 + bias, FCD codec                 decoded byte (n - 16) x 2048
//   2        cooked data at 1316 + bias                           1316 + bias + n x 2048
//   3        block index at 1316 + bias, FCD codec                decoded byte n x 2048
//   4        raw 2352-byte sectors stored plainly from 512        512 + (n - 16) x 2352
//   5        a table of 70 track records at 512 + bias, each      by track
//            track stored on its own
//   6        block index at 512 + bias, zlib                      decoded byte (n - 16) x 2048
//
// bias is bitmapLength + 4 when trackMode is 112 or 113 (a bad-sector bitmap follows at 512),
// else 0. A multi-session image (lastTrack below firstTrack in the track area) has its requests
// moved down by sessionStart. The track area also gives the NT driver's table of contents and, with
// the track records, the Windows 9x driver's audio table.
#pragma once

#include <cstdint>
#include <optional>

#include "records/CdToc.h"
#include "engine/AudioTrackTable.h"
#include "engine/EngineHost.h"
#include "engine/FcdBlockLayer.h"
#include "engine/FcdFormat.h"

namespace engine {

inline constexpr std::size_t kFcdTrackRecords = 70;
// The most bitmap bytes the state keeps: more bits than any CD has sectors.
inline constexpr std::uint32_t kFcdMaxBitmapBytes = 179200;

class FcdExtState {
public:
  explicit FcdExtState(EngineHost& host) : host_(host), blocks_(host) {}

  // Never fails as such: whatever could not be read or failed its checks makes the reads that
  // need it fail. A bad track area fails only what uses it (subtype 5's lookup, the table of
  // contents, the audio table).
  void Open(ImageFile& file);

  // 2048 (cooked) or 2352 (raw) on success, 0 on failure, -1 when subtype 5 has no track for the
  // sector or the track's storage is unknown.
  [[nodiscard]] int ReadSector(ImageFile& file, FcdSharedBuffers& shared, std::uint32_t sector,
                               void* buffer, bool raw);

  // FcdExtMapSector: the byte position of a sector in its storage, nothing when it has none.
  std::optional<std::uint64_t> MapSector(std::uint32_t sector) const;
  // FcdExtIsBadSector: the bitmap's bit (most significant first) for the sector; sectors past
  // the loaded bitmap are not bad.
  bool IsBadSector(std::uint32_t sector) const;

  // FcdExtBuildToc: a subtype-5 audio image's table of contents (M/S/F addresses); false for
  // other images and for a track area whose tracks do not fit.
  [[nodiscard]] bool BuildToc(CdToc& toc) const;
  // FcdBuildAudioTable: the track area and the 70 track records into a zeroed table; false when
  // the track area is bad.
  [[nodiscard]] bool BuildAudioTable(AudioTrackTable& table) const;

private:
  std::uint32_t Remap(std::uint32_t sector) const;
  std::uint32_t TrackSectorSize() const;
  bool TrackAreaUsable() const;
  [[nodiscard]] int ReadTrackSector(ImageFile& file, FcdSharedBuffers& shared, std::uint32_t m,
                                    std::uint64_t q, void* buffer, bool raw);
  [[nodiscard]] int ReadStoredRaw(ImageFile& file, FcdSharedBuffers& shared, std::uint64_t at,
                                  void* buffer, bool raw);

  EngineHost& host_;
  FcdExtHeader header_{};
  bool readable_ = false;
  bool areaRead_ = false;
  bool multiSession_ = false;
  FcdTrackArea area_{};
  FcdTrackRecord tracks_[kFcdTrackRecords]{};
  HostBuffer bitmap_; // min(bitmapLength, kFcdMaxBitmapBytes) bytes
  std::uint32_t bitmapLength_ = 0;
  std::uint64_t bias_ = 0;
  static constexpr int kNoTrack = -1;
  int cachedTrack_ = kNoTrack; // the track whose block index is loaded (subtype 5)
  FcdBlockLayer blocks_;
};

} // namespace engine
