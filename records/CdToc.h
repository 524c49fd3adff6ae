// The table of contents of a disc, in the layout of a CD-ROM READ TOC answer.
//
// CdToc (804 bytes), format 0 of READ TOC:
//   0   2    length       big-endian, as the drive delivered it
//   2   1    firstTrack
//   3   1    lastTrack
//   4   800  entries      100 CdTocEntry; entry k is track firstTrack + k, the entry after the
//                         last track is the lead-out (track number 0xAA), unused entries are 0
//
// CdTocEntry (8 bytes):
//   0   1    reserved
//   1   1    adrControl   ADR in the high nibble, control in the low: 0x14 data, 0x10 audio
//   2   1    trackNumber
//   3   1    reserved2
//   4   4    address      from a drive: big-endian LBA; in a QNI header: 0, M, S, F of LBA + 150
//
// CdSessionInfo (12 bytes), the head of a format 1 answer (last session):
//   0   2    length       big-endian
//   2   1    firstSession
//   3   1    lastSession
//   4   8    firstTrackOfLastSession  a CdTocEntry whose address stays a big-endian LBA
//
// Only a QNI header holds the M/S/F form; the conversions below turn a drive's answer into it and
// back. The session information is never converted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "records/ByteOrder.h"
#include "records/Msf.h"

#pragma pack(push, 1)

struct CdTocEntry {
  std::uint8_t reserved;
  std::uint8_t adrControl;
  std::uint8_t trackNumber;
  std::uint8_t reserved2;
  std::uint8_t address[4];
};

struct CdToc {
  std::uint8_t length[2];
  std::uint8_t firstTrack;
  std::uint8_t lastTrack;
  CdTocEntry entries[100];
};

struct CdSessionInfo {
  std::uint8_t length[2];
  std::uint8_t firstSession;
  std::uint8_t lastSession;
  CdTocEntry firstTrackOfLastSession;
};

#pragma pack(pop)

static_assert(sizeof(CdTocEntry) == 8);
static_assert(offsetof(CdTocEntry, adrControl) == 1);
static_assert(offsetof(CdTocEntry, trackNumber) == 2);
static_assert(offsetof(CdTocEntry, address) == 4);
static_assert(sizeof(CdToc) == 804);
static_assert(offsetof(CdToc, firstTrack) == 2);
static_assert(offsetof(CdToc, lastTrack) == 3);
static_assert(offsetof(CdToc, entries) == 4);
static_assert(sizeof(CdSessionInfo) == 12);
static_assert(offsetof(CdSessionInfo, firstTrackOfLastSession) == 4);

inline constexpr std::size_t kCdTocMaxEntries = 100;
inline constexpr std::uint8_t kCdTocLeadOutTrack = 0xAA;
inline constexpr std::uint8_t kCdTocDataTrack = 0x14;
inline constexpr std::uint8_t kCdTocAudioTrack = 0x10;

namespace cd {

// The entries a table describes: its tracks and the lead-out, never more than the 100 it holds,
// whatever the track numbers say.
constexpr std::size_t TocEntryCount(const CdToc& toc) {
  if (toc.lastTrack < toc.firstTrack) {
    return 0;
  }
  return std::min<std::size_t>(std::size_t{toc.lastTrack} - toc.firstTrack + 2, kCdTocMaxEntries);
}

// A drive's LBA address (big-endian, signed as drives report it).
constexpr std::int32_t EntryLba(const CdTocEntry& e) {
  return static_cast<std::int32_t>(bytes::LoadBe32(e.address));
}

// A header entry's M/S/F address as a frame address.
constexpr std::uint32_t EntryFrames(const CdTocEntry& e) {
  return FramesFromMsf({e.address[1], e.address[2], e.address[3]});
}

// Drive form -> QNI header form. Entries from the first track through the lead-out get their
// M/S/F address; the others are 0. Nothing when an address has no M/S/F form (before 00:00:00,
// or past 255 minutes).
constexpr std::optional<CdToc> HeaderTocFromDriveToc(const CdToc& drive) {
  CdToc header{};
  header.length[0] = drive.length[0];
  header.length[1] = drive.length[1];
  header.firstTrack = drive.firstTrack;
  header.lastTrack = drive.lastTrack;
  for (std::size_t k = 0; k < TocEntryCount(drive); ++k) {
    const CdTocEntry& in = drive.entries[k];
    CdTocEntry& out = header.entries[k];
    std::int64_t frame = FrameFromLba(EntryLba(in));
    if (frame < 0 || frame / kFramesPerMinute > 0xFF) {
      return std::nullopt;
    }
    Msf msf = MsfFromFrames(static_cast<std::uint32_t>(frame));
    out = in;
    out.address[0] = 0;
    out.address[1] = static_cast<std::uint8_t>(msf.minutes);
    out.address[2] = static_cast<std::uint8_t>(msf.seconds);
    out.address[3] = static_cast<std::uint8_t>(msf.frames);
  }
  return header;
}

// QNI header form -> drive form (big-endian LBA addresses), the inverse of the above.
constexpr CdToc DriveTocFromHeaderToc(const CdToc& header) {
  CdToc drive{};
  drive.length[0] = header.length[0];
  drive.length[1] = header.length[1];
  drive.firstTrack = header.firstTrack;
  drive.lastTrack = header.lastTrack;
  for (std::size_t k = 0; k < TocEntryCount(header); ++k) {
    const CdTocEntry& in = header.entries[k];
    CdTocEntry& out = drive.entries[k];
    out = in;
    auto lba = static_cast<std::int32_t>(LbaFromFrame(EntryFrames(in)));
    bytes::StoreBe32(out.address, static_cast<std::uint32_t>(lba));
  }
  return drive;
}

} // namespace cd
