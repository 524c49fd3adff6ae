/*
 * Checks the conversions between a drive's table of contents, whose entries hold big-endian LBAs,
 * and the header form, whose entries hold MSF addresses; both are kept in CdToc. A three-track
 * mixed disc goes to header form and back byte for byte. Further cases check that only the entries
 * from the first track to the last plus the lead-out are rewritten, and that the entry count stays
 * inside the table whatever the track numbers say. An LBA with no MSF form must make the
 * conversion fail.
 */
#include "records/CdToc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

CdTocEntry DriveEntry(std::uint8_t adrControl, std::uint8_t track, std::uint32_t lba) {
  CdTocEntry e{0, adrControl, track, 0, {}};
  bytes::StoreBe32(e.address, lba);
  return e;
}

// A mixed disc: a data track at 0, audio tracks at 20000 and 40000, the lead-out at 60000.
CdToc ThreeTrackDriveToc() {
  CdToc toc{};
  // Counts the bytes after the length field: the two track-number bytes and four 8-byte entries.
  bytes::StoreBe16(toc.length, 2 + 4 * 8);
  toc.firstTrack = 1;
  toc.lastTrack = 3;
  toc.entries[0] = DriveEntry(0x14, 1, 0);
  toc.entries[1] = DriveEntry(0x10, 2, 20000);
  toc.entries[2] = DriveEntry(0x10, 3, 40000);
  // 0xAA is the track number of the lead-out.
  toc.entries[3] = DriveEntry(0x10, 0xAA, 60000);
  return toc;
}

TEST(CdToc, DriveFormToHeaderFormAndBack) {
  const CdToc drive = ThreeTrackDriveToc();
  std::optional<CdToc> header = cd::HeaderTocFromDriveToc(drive);
  ASSERT_TRUE(header.has_value());

  // Each address is LBA + 150 in frames of 75 per second: 20000 + 150 = 20150 = 4 × 4500 + 28 × 75
  // + 50, so the bytes are 0, 4, 28, 50.
  struct Case {
    const char* name;
    std::size_t entry;
    std::uint8_t address[4];
  } const kCases[] = {
      {"track 1 at LBA 0", 0, {0, 0, 2, 0}},
      {"track 2 at LBA 20000 = frame 20150", 1, {0, 4, 28, 50}},
      {"track 3 at LBA 40000 = frame 40150", 2, {0, 8, 55, 25}},
      {"lead-out at LBA 60000 = frame 60150", 3, {0, 13, 22, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::memcmp(header->entries[c.entry].address, c.address, 4), 0);
    EXPECT_EQ(header->entries[c.entry].adrControl, drive.entries[c.entry].adrControl);
    EXPECT_EQ(header->entries[c.entry].trackNumber, drive.entries[c.entry].trackNumber);
  }
  EXPECT_EQ(std::memcmp(header->length, drive.length, 2), 0);
  // 60150 = 13 × 4500 + 22 × 75, the 00:13:22:00 of the lead-out entry.
  EXPECT_EQ(cd::EntryFrames(header->entries[3]), 60150u);

  CdToc back = cd::DriveTocFromHeaderToc(*header);
  EXPECT_EQ(std::memcmp(&back, &drive, sizeof drive), 0);
}

TEST(CdToc, OnlyTheTracksAndTheLeadOutAreRewritten) {
  CdToc drive = ThreeTrackDriveToc();
  // What a drive's buffer may hold past the answer.
  drive.entries[4] = DriveEntry(0x14, 9, 12345);
  drive.entries[99] = DriveEntry(0x14, 9, 777);
  std::optional<CdToc> header = cd::HeaderTocFromDriveToc(drive);
  ASSERT_TRUE(header.has_value());
  const CdTocEntry zero{};
  EXPECT_EQ(std::memcmp(&header->entries[4], &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&header->entries[99], &zero, sizeof zero), 0);
}

TEST(CdToc, EntryCountIsBoundedWhateverTheTrackNumbersSay) {
  // The count is last − first + 2 (the tracks plus the lead-out), at most 100, and 0 when first
  // exceeds last: 0xF0..0xFF gives 16 + 1 = 17.
  struct Case {
    const char* name;
    std::uint8_t first, last;
    std::size_t count;
  } const kCases[] = {
      {"one track and the lead-out", 1, 1, 2},
      {"99 tracks", 1, 99, 100},
      {"more tracks than entries", 1, 250, 100},
      {"first track above the last", 5, 2, 0},
      {"track numbers from 0xF0", 0xF0, 0xFF, 17},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CdToc toc{};
    toc.firstTrack = c.first;
    toc.lastTrack = c.last;
    EXPECT_EQ(cd::TocEntryCount(toc), c.count);
    // The conversions stay inside the table (ASan would see an overrun).
    std::optional<CdToc> header = cd::HeaderTocFromDriveToc(toc);
    ASSERT_TRUE(header.has_value());
    (void)cd::DriveTocFromHeaderToc(*header);
  }
}

TEST(CdToc, AddressesWithoutAnMsfFormAreRefused) {
  // The frame LBA + 150 must fit 0..255 minutes: −150 is frame 0, 255 × 4500 − 150 is exactly
  // 255:00:00, and one frame below 0 or a 256th minute has no form.
  struct Case {
    const char* name;
    std::uint32_t lba;
    bool converts;
  } const kCases[] = {
      {"pregap start -150", static_cast<std::uint32_t>(-150), true},
      {"before 00:00:00", static_cast<std::uint32_t>(-151), false},
      {"255 minutes", 255 * 4500 - 150, true},
      {"256 minutes", 256 * 4500 - 150, false},
      {"huge", 0x7FFFFFFF, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CdToc drive = ThreeTrackDriveToc();
    bytes::StoreBe32(drive.entries[3].address, c.lba);
    EXPECT_EQ(cd::HeaderTocFromDriveToc(drive).has_value(), c.converts);
  }
}

} // namespace
