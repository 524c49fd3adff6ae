/*
 * Drives SimulatedCdDrive through Execute with raw command blocks, a data span and a direction,
 * then checks the status, the count of bytes transferred, the data and the sense. Discs are image
 * files that fixtures write to temporary files and TempImage deletes; a disc is a path, a format
 * (2048-byte cooked or 2352-byte raw sectors) and tracks, each a start sector and whether it is
 * audio. DriveFaults adds unreadable sectors, a count of first commands that fail, a delay in
 * milliseconds and a hang that only an AbortSignal ends. The drive also logs the commands it gets
 * and keeps the read speed last set.
 */
#include "platform/scsi/SimulatedCdDrive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/scsi/CdSector.h"
#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;
using scsi::DataDirection;
using scsi::SimulatedCdDrive;

// Writes the bytes to a temporary file under the given name and removes it at destruction;
// declared before its drive, the image outlives it.
struct TempImage {
  explicit TempImage(const Bytes& bytes, const char* name) : path(fixtures::WriteTempFile(name, bytes)) {}
  ~TempImage() { std::remove(path.c_str()); }
  std::string path;
};

// Builds a 12-byte READ CD block: the start sector big-endian in bytes 2 to 5, the sector count in
// the three bytes 6 to 8 and the field selection in byte 9; lba 16 gives bytes 2 to 5 of 0, 0, 0,
// 0x10. In the tests below, 0xF8 asks for whole 2352-byte sectors and 0x10 for the 2048 user
// bytes.
Bytes ReadCdCdb(std::uint32_t lba, std::uint32_t count, std::uint8_t fields) {
  return {0xBE, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
          static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba),
          static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 8),
          static_cast<std::uint8_t>(count), fields, 0, 0};
}

// Builds a 10-byte READ TOC block. The older form keeps the format in the top two bits of byte 9,
// so format 1 puts 0x40 there; the newer form keeps it in byte 2. MSF is bit 1 of byte 1, and the
// allocation length is big-endian in bytes 7 and 8, so 804 gives 0x03, 0x24.
Bytes ReadTocCdb(std::uint8_t format, bool oldForm, std::uint16_t allocation, bool msf = false) {
  Bytes cdb(10, 0);
  cdb[0] = 0x43;
  cdb[1] = msf ? 0x02 : 0;
  if (oldForm) {
    cdb[9] = static_cast<std::uint8_t>(format << 6);
  } else {
    cdb[2] = format;
  }
  cdb[7] = static_cast<std::uint8_t>(allocation >> 8);
  cdb[8] = static_cast<std::uint8_t>(allocation);
  return cdb;
}

// A sense key with its additional code and qualifier.
struct Sense {
  std::uint8_t key, asc, ascq;
};

// Fixed-format sense data keeps the key in byte 2 and the additional code and qualifier in bytes
// 12 and 13.
void ExpectSense(const scsi::CommandResult& r, Sense s) {
  EXPECT_EQ(r.status, scsi::CommandResult::kCheckCondition);
  EXPECT_EQ(r.sense[2], s.key);
  EXPECT_EQ(r.sense[12], s.asc);
  EXPECT_EQ(r.sense[13], s.ascq);
}

TEST(SimulatedCdDrive, InquiryNamesACdRomDrive) {
  SimulatedCdDrive drive("QNVSIM", "Virtual CD-ROM", std::nullopt);
  // Prefilled with 0xEE and larger than asked for, so the count checked is what the drive wrote,
  // not the buffer's size.
  Bytes data(64, 0xEE);
  // Byte 4 of INQUIRY is the allocation length, 36 here.
  scsi::CommandResult r = drive.Execute(Bytes{0x12, 0, 0, 0, 36, 0}, data, DataDirection::In);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.transferred, 36u);
  // 5 is the peripheral device type of a CD/DVD device.
  EXPECT_EQ(data[0], 5);
  // Vendor and product are padded with spaces to 8 and 16 bytes.
  EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "QNVSIM  ");
  EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 32), "Virtual CD-ROM  ");
  r = drive.Execute(Bytes{0x12, 0, 0, 0, 5, 0}, data, DataDirection::In);
  EXPECT_EQ(r.transferred, 5u) << "cut to the allocation length";
}

TEST(SimulatedCdDrive, TableOfContentsInBothCommandForms) {
  TempImage bin(fixtures::RawBin(40, 1), "toc.bin");
  // Tracks start at sectors 0, 20 and 30 of a 40-sector image; the first is data, the other two
  // audio.
  SimulatedCdDrive drive("Q", "SIM", scsi::SimulatedDisc{bin.path, scsi::ImageFormat::Raw2352,
                                                         {{0, false}, {20, true}, {30, true}}});
  // Each case compares the transferred bytes with the whole expected answer, so a longer or
  // shorter answer fails on the count first. The cut case must be the first six bytes of the
  // format 0 answer, and both forms of format 1 give the same bytes.
  struct Case {
    const char* name;
    Bytes cdb;
    Bytes expected;
  } const kCases[] = {
      {"format 0, older form",
       ReadTocCdb(0, true, 804),
       {0, 34, 1, 3, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 0, 20,
        0, 0x10, 3, 0, 0, 0, 0, 30, 0, 0x14, 0xAA, 0, 0, 0, 0, 40}},
      {"format 1, older form", ReadTocCdb(1, true, 804), {0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0}},
      {"format 1, newer form", ReadTocCdb(1, false, 804), {0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0}},
      {"cut to the allocation length", ReadTocCdb(0, false, 6), {0, 34, 1, 3, 0, 0x14}},
      {"minutes, seconds, frames", ReadTocCdb(1, true, 12, true),
       {0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 2, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh 0xEE buffer each case, so bytes from an earlier answer cannot pass.
    Bytes data(804, 0xEE);
    scsi::CommandResult r = drive.Execute(c.cdb, data, DataDirection::In);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.transferred, c.expected.size());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(r.transferred)),
              c.expected);
  }
  Bytes data(804);
  // Format 2 is refused with key 5, 0x24, the same sense as the bad fields below.
  ExpectSense(drive.Execute(ReadTocCdb(2, false, 804), data, DataDirection::In), {5, 0x24, 0});
}

TEST(SimulatedCdDrive, ReadCdReturnsWhatADriveReads) {
  const Bytes iso = fixtures::PlainIso(40);
  TempImage isoFile(iso, "read.iso");
  TempImage binFile(fixtures::RawBin(40, 2), "read.bin");
  SimulatedCdDrive isoDrive("Q", "ISO", scsi::SimulatedDisc{isoFile.path, scsi::ImageFormat::Cooked2048, {}});
  SimulatedCdDrive binDrive("Q", "BIN", scsi::SimulatedDisc{binFile.path, scsi::ImageFormat::Raw2352,
                                                            {{0, false}, {30, true}}});
  // Room for 24 raw sectors, the largest read below.
  Bytes data(24 * 2352);

  // A 2048-byte image: whole raw sectors computed around the data.
  scsi::CommandResult r = isoDrive.Execute(ReadCdCdb(16, 24, 0xF8), data, DataDirection::In);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.transferred, 24u * 2352);
  // Each expected sector is built by MakeMode1Sector from the image's 2048 bytes of the same
  // sector; sector 16 comes from bytes 32768 to 34815.
  for (std::uint32_t k = 0; k < 24; ++k) {
    Bytes expected(2352);
    scsi::MakeMode1Sector(16 + k, iso.data() + (16 + k) * 2048, expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + k * 2352)) << k;
  }
  // With 0x10 only user data comes back, straight from the image: sectors 18 and 19 are bytes
  // 36864 to 40959.
  r = isoDrive.Execute(ReadCdCdb(18, 2, 0x10), data, DataDirection::In);
  ASSERT_EQ(r.transferred, 2u * 2048);
  EXPECT_TRUE(std::equal(iso.begin() + 18 * 2048, iso.begin() + 20 * 2048, data.begin()));

  // A raw image: the stored sectors; user data from byte 24 of a mode 2 sector.
  r = binDrive.Execute(ReadCdCdb(20, 1, 0xF8), data, DataDirection::In);
  ASSERT_EQ(r.transferred, 2352u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 2352), fixtures::RawSector(20, 2));
  r = binDrive.Execute(ReadCdCdb(20, 1, 0x10), data, DataDirection::In);
  ASSERT_EQ(r.transferred, 2048u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 2048), fixtures::CookedSector(20));
  // An audio sector is its 2352 stored bytes whatever the fields.
  r = binDrive.Execute(ReadCdCdb(31, 1, 0x10), data, DataDirection::In);
  ASSERT_EQ(r.transferred, 2352u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 2352), fixtures::RawSector(31, 2));
}

TEST(SimulatedCdDrive, RefusalsCarrySense) {
  TempImage iso(fixtures::PlainIso(40), "refuse.iso");
  // Sector 25 is unreadable; no command fails by count, and there is no delay and no hang.
  SimulatedCdDrive drive("Q", "SIM", scsi::SimulatedDisc{iso.path, scsi::ImageFormat::Cooked2048, {}},
                         scsi::DriveFaults{{25}, 0, 0, false});
  // A drive with no disc at all.
  SimulatedCdDrive empty("Q", "EMPTY", std::nullopt);
  Bytes data(24 * 2352);
  // Each case reads into the first buffer bytes of one shared buffer, so a buffer too small comes
  // from the span's length alone.
  struct Case {
    const char* name;
    SimulatedCdDrive& drive;
    Bytes cdb;
    std::size_t buffer;
    Sense sense;
    std::size_t transferred;
  } const kCases[] = {
      {"no disc: TOC", empty, ReadTocCdb(0, true, 804), 804, {2, 0x3A, 0}, 0},
      {"no disc: READ CD", empty, ReadCdCdb(0, 1, 0xF8), 2352, {2, 0x3A, 0}, 0},
      {"no disc: TEST UNIT READY", empty, Bytes(6, 0), 0, {2, 0x3A, 0}, 0},
      {"past the last sector", drive, ReadCdCdb(39, 2, 0xF8), 2 * 2352, {5, 0x21, 0}, 0},
      {"an unreadable sector", drive, ReadCdCdb(20, 10, 0xF8), 10 * 2352, {3, 0x11, 0}, 5 * 2352},
      {"a buffer too small", drive, ReadCdCdb(0, 2, 0xF8), 2352, {5, 0x24, 0}, 0},
      {"other fields", drive, ReadCdCdb(0, 1, 0x78), 2352, {5, 0x24, 0}, 0},
      {"an unknown command", drive, Bytes{0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048, {5, 0x20, 0}, 0},
  };
  // Past the last sector, 39 and 40 of a 40-sector image (0 to 39) fail with nothing transferred,
  // so the range is checked before reading. Reading 20 to 29 stops at 25 after five whole sectors,
  // 5 × 2352 bytes. Field selection 0x78 is refused.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scsi::CommandResult r =
        c.drive.Execute(c.cdb, std::span<std::uint8_t>(data.data(), c.buffer), DataDirection::In);
    ExpectSense(r, c.sense);
    EXPECT_EQ(r.transferred, c.transferred);
  }
}

TEST(SimulatedCdDrive, FailsTheFirstCommandsThenAnswers) {
  TempImage iso(fixtures::PlainIso(40), "flaky.iso");
  SimulatedCdDrive drive("Q", "SIM", scsi::SimulatedDisc{iso.path, scsi::ImageFormat::Cooked2048, {}},
                         scsi::DriveFaults{{}, 2, 0, false});
  Bytes data(804);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    scsi::CommandResult r = drive.Execute(ReadTocCdb(0, true, 804), data, DataDirection::In);
    // 2 is the check-condition status.
    EXPECT_EQ(r.status, attempt <= 2 ? 2 : 0);
  }
  // The log keeps every command, failed ones too, in the order received.
  EXPECT_EQ(drive.CommandLog().size(), 3u);
  EXPECT_EQ(drive.CommandLog()[0], ReadTocCdb(0, true, 804));
}

TEST(SimulatedCdDrive, SlowAndHangingDrivesEndWhenAborted) {
  TempImage iso(fixtures::PlainIso(40), "slow.iso");
  Bytes data(2352);
  {
    // A 50 ms delay per command; the read still succeeds, only later.
    SimulatedCdDrive slow("Q", "SLOW", scsi::SimulatedDisc{iso.path, scsi::ImageFormat::Cooked2048, {}},
                          scsi::DriveFaults{{}, 0, 50, false});
    auto start = std::chrono::steady_clock::now();
    scsi::CommandResult r = slow.Execute(ReadCdCdb(0, 1, 0xF8), data, DataDirection::In);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  }
  SimulatedCdDrive hanging("Q", "HANG", scsi::SimulatedDisc{iso.path, scsi::ImageFormat::Cooked2048, {}},
                           scsi::DriveFaults{{}, 0, 0, true});
  // Abort may run before Execute starts waiting, so an abort given early must end the command too,
  // or the test would hang.
  scsi::AbortSignal abort;
  std::thread aborter([&] { abort.Abort(); });
  scsi::CommandResult r = hanging.Execute(ReadCdCdb(0, 1, 0xF8), data, DataDirection::In, &abort);
  aborter.join();
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.transferred, 0u);
  // Commands that touch no medium still answer.
  EXPECT_EQ(hanging.Execute(Bytes{0xBB, 0, 0x02, 0xC4, 0, 0, 0, 0, 0, 0, 0, 0}, {},
                            DataDirection::None)
                .status,
            0);
  // Bytes 2 and 3 of the block, big-endian, are the speed read back.
  EXPECT_EQ(hanging.ReadSpeed(), 0x02C4);
}

} // namespace
