// QNVDRIVE.SYS answering CD-ROM requests in an in-process kernel: every code against the
// caller's buffer sizes, the media-change verification, CD audio through the pending event, raw
// reads, and the event slot against plays on other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ntddcdrm.h>
#include <thread>

#include "records/DriveProtocol.h"
#include "tests/drivers/nt/InstalledDriver.h"
#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;
using nttest::DriverSetup;
using nttest::InstalledDriver;

// Fill byte of every output buffer Ask hands the driver. A byte still 0xEE afterwards was never
// written, which is what ExpectWritten relies on.
constexpr std::uint8_t kUntouched = 0xEE;

// A fresh folder under /tmp for the test's images, deleted with all its contents when the fixture
// goes. mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array, not a
// literal.
struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/qnvcdrom-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  // Creates the parent folders first, so that names with folders, such as "music/audio.qni", can
  // be written.
  void Write(const std::string& relative, const Bytes& bytes) const {
    std::string file = path + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string path;
};

// Little-endian bytes of v, lowest first: Le32(162) is {162, 0, 0, 0}.
Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The object's bytes as they lie in memory, padding included. Driver answers are compared with
// these for structures the image or the caller holds.
template <typename T> Bytes BytesOf(const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  return Bytes(p, p + sizeof(value));
}

// The file system's requests pass the verify gate once it has verified the volume.
nt::RequestOptions Verified() {
  nt::RequestOptions options;
  options.stackFlags = SL_OVERRIDE_VERIFY_VOLUME;
  return options;
}

struct Answer {
  nt::IoResult result;
  Bytes out;
};

// Output starts filled with kUntouched. An empty input or output goes as a null pointer with size
// 0. Every request carries the verify override unless options are passed, so the media-change gate
// only meets the requests that ask for it.
Answer Ask(nt::DeviceHandle& drive, ULONG code, const Bytes& in, ULONG outSize,
           const nt::RequestOptions& options = Verified()) {
  Answer answer;
  answer.out.assign(outSize, kUntouched);
  answer.result = drive.DeviceControl(code, in.empty() ? nullptr : in.data(),
                                      static_cast<ULONG>(in.size()),
                                      answer.out.empty() ? nullptr : answer.out.data(), outSize,
                                      options);
  return answer;
}

// The bytes a request reported and that nothing beyond them was written.
void ExpectWritten(const Answer& answer, const Bytes& expected) {
  // A failed ASSERT here ends only this helper; the caller's later checks still run.
  ASSERT_EQ(answer.result.information, expected.size());
  ASSERT_LE(expected.size(), answer.out.size());
  EXPECT_EQ(Bytes(answer.out.begin(), answer.out.begin() + static_cast<long>(expected.size())),
            expected);
  EXPECT_TRUE(std::all_of(answer.out.begin() + static_cast<long>(expected.size()),
                          answer.out.end(), [](std::uint8_t b) { return b == kUntouched; }));
}

// Fetches the pending event through the given handle, with an 80-byte zero input and an output of
// exactly one DriveEvent, copied out byte by byte.
DriveEvent GetEvent(nt::DeviceHandle& drive) {
  Answer answer = Ask(drive, IOCTL_VCD_GET_EVENT, Bytes(80, 0), sizeof(DriveEvent));
  EXPECT_EQ(answer.result.status, STATUS_SUCCESS);
  DriveEvent event{};
  std::memcpy(&event, answer.out.data(), sizeof(event));
  return event;
}

// The CDROM_PLAY_AUDIO_MSF order: start minute, second and frame, then the end, here always
// 74:00:00.
Bytes PlayMsf(std::uint8_t m, std::uint8_t s, std::uint8_t f) {
  return {m, s, f, 74, 0, 0};
}

NTSTATUS Play(nt::DeviceHandle& drive, std::uint8_t m, std::uint8_t s, std::uint8_t f) {
  return Ask(drive, IOCTL_CDROM_PLAY_AUDIO_MSF, PlayMsf(m, s, f), 0).result.status;
}

void Simple(nt::DeviceHandle& drive, ULONG code) {
  EXPECT_EQ(Ask(drive, code, {}, 0).result.status, STATUS_SUCCESS);
}

// The position is in frames of 75 per second from the track's start. In the audio tests 6750 is 90
// seconds.
void ReportPosition(nt::DeviceHandle& drive, std::int32_t position) {
  AudioPositionReport report{0, position};
  EXPECT_EQ(Ask(drive, IOCTL_VCD_SET_AUDIO_POSITION, BytesOf(report), 0).result.status,
            STATUS_SUCCESS);
}

Bytes QChannel(nt::DeviceHandle& drive) {
  // The input is the sub-Q format byte and a track byte. Only the current-position format is
  // served, and its answer is 24 bytes.
  Answer answer = Ask(drive, IOCTL_CDROM_READ_Q_CHANNEL, {IOCTL_CDROM_CURRENT_POSITION, 0}, 24);
  EXPECT_EQ(answer.result.status, STATUS_SUCCESS);
  EXPECT_EQ(answer.result.information, 24u);
  return answer.out;
}

// Bytes 8 to 15 of a current-position answer: the absolute and the track-relative address.
Bytes Addresses(const Bytes& q) {
  return Bytes(q.begin() + 8, q.begin() + 16);
}

// An audio disc whose tracks 2 and 3 have track files; track 2 starts at 05:00:00.
fixtures::QniImage AudioImage(const std::string& track2 = "Disc02.wav") {
  fixtures::QniImage image;
  // Each track entry gives its number, then its frame range, then its file. 22500 frames at 75 per
  // second is 300 s, the 05:00:00 above. Track 3 runs from 45000 (10:00:00) up to 59850
  // (13:18:00). Track 1 has no entry and so no file.
  image.imageType = kQniAudioCd;
  image.sectorCount = 60000;
  image.tracks = {{2, 22500, 45000, track2}, {3, 45000, 59850, "Disc03.wav"}};
  return image;
}

// An 804-byte CDROM_TOC with only its first 20 bytes set. The driver answers it for plain images
// and for QNI images whose table head is empty.
Bytes BuiltInToc() {
  Bytes toc(804, 0);
  const Bytes head = {0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 2, 0, 0, 0x14, 0xAA, 0, 0, 73, 48, 64};
  std::copy(head.begin(), head.end(), toc.begin());
  return toc;
}

// Six little-endian words, 24 bytes: the geometry answered for a plain ISO, ending with the
// 2048-byte sector size.
Bytes BuiltInGeometry() {
  return Cat({Le32(162), Le32(0), Le32(11), Le32(64), Le32(32), Le32(2048)});
}

// "\Device\QNVDRIVE03" as the mount manager receives it.
Bytes DeviceName03() {
  // MOUNTDEV_NAME layout: a 16-bit byte length, 36 for 18 UTF-16 characters, then the characters;
  // 38 bytes in all.
  Bytes name = {36, 0};
  for (char c : std::string(R"(\Device\QNVDRIVE03)")) {
    name.push_back(static_cast<std::uint8_t>(c));
    name.push_back(0);
  }
  return name;
}

// Two drives, D: and E:; the test's folder is drive C: of the machine, so that image paths and
// track files have the form the control library gives them.
class CdromTest : public ::testing::Test {
protected:
  // Maps drive C: to the temp folder before any insert, so "C:\..." image paths open the files
  // that folder.Write put there.
  void SetUp() override {
    ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
    driver.paths->MapLetter('C', folder.path);
    d = driver.Open("D:");
    e = driver.Open("E:");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(e, nullptr);
  }

  // Writes the image below the folder and inserts it as "C:\<name>" (with '\' for '/').
  NTSTATUS Insert(nt::DeviceHandle& drive, const std::string& name, const Bytes& bytes, bool qni,
                  std::int32_t sectorSize = 2048) {
    // Turns the slashes of the relative name into backslashes, so the driver sees the path as a
    // Windows program writes it. InsertAs keeps whatever spelling it is given.
    std::string path = "C:\\" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return InsertAs(drive, name, path, bytes, qni, sectorSize);
  }
  // The image written below C: at name, inserted by the path as a program wrote it.
  NTSTATUS InsertAs(nt::DeviceHandle& drive, const std::string& name, const std::string& path,
                    const Bytes& bytes, bool qni, std::int32_t sectorSize = 2048) {
    folder.Write(name, bytes);
    MountRecord record{};
    record.driveLetter = 'D';
    if (qni) {
      // A QNI record names its container type in typeOrOffset. A plain image sets plainImage and
      // its sector size instead: 2048, or 2352 for the raw test.
      record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
    } else {
      record.plainImage = 1;
      record.sectorSize = sectorSize;
    }
    // StorePathField fails when the path does not fit the record's field, and the test fails with
    // it.
    EXPECT_TRUE(protocol::StorePathField(record.imagePath, path));
    // Sent without the verify override, as the control library sends it; only the status is
    // returned.
    return drive.DeviceControl(IOCTL_VCD_INSERT_IMAGE, &record, sizeof(record), nullptr, 0).status;
  }

  // Members are destroyed in reverse order: the handles close before the folder is deleted, and
  // the driver goes last.
  InstalledDriver driver;
  TempFolder folder;
  std::unique_ptr<nt::DeviceHandle> d;
  std::unique_ptr<nt::DeviceHandle> e;
};

// All cases run in order against one 40-sector plain ISO on the same drive, and later cases depend
// on earlier ones. The volume reads return the previous set. The first verify consumes the change
// the insert left and writes nothing; later ones write the count 1.
TEST_F(CdromTest, EveryCodeAgainstTheCallersBufferSizes) {
  Bytes iso = fixtures::PlainIso(40);
  ASSERT_EQ(Insert(*d, "disc.iso", iso, false), STATUS_SUCCESS);
  // Sector 20 in 2048-byte sectors, the answer of the sector cases.
  Bytes sector20(iso.begin() + 20 * 2048, iso.begin() + 21 * 2048);
  Bytes notPlaying(24, 0);
  // The Q-channel answer of a drive that plays nothing: only byte 1, the audio status, is set.
  notPlaying[1] = AUDIO_STATUS_PLAY_COMPLETE;
  // How to read the table: a short buffer of any code writes nothing. A larger one gets the same
  // bytes as the exact size. A set of volume keeps only the first four of five input bytes. A
  // device-name output of 4 to 37 bytes gets STATUS_BUFFER_OVERFLOW with only the length head
  // written, so a caller learns the 38 it needs. The sector read takes a 4-byte little-endian
  // sector number, and 40 is past the end of a 40-sector image.
  struct Case {
    const char* name;
    ULONG code;
    Bytes in;
    ULONG outSize;
    NTSTATUS status;
    Bytes written; // the reported bytes (Information is their count)
  } const kCases[] = {
      {"TOC, short", IOCTL_CDROM_READ_TOC, {}, 803, STATUS_INVALID_PARAMETER, {}},
      {"TOC, exact: the built-in one", IOCTL_CDROM_READ_TOC, {}, 804, STATUS_SUCCESS,
       BuiltInToc()},
      {"TOC, larger", IOCTL_CDROM_READ_TOC, {}, 900, STATUS_SUCCESS, BuiltInToc()},
      {"geometry, short", IOCTL_CDROM_GET_DRIVE_GEOMETRY, {}, 23, STATUS_INVALID_PARAMETER, {}},
      {"geometry, exact", IOCTL_CDROM_GET_DRIVE_GEOMETRY, {}, 24, STATUS_SUCCESS,
       BuiltInGeometry()},
      {"geometry, larger", IOCTL_CDROM_GET_DRIVE_GEOMETRY, {}, 40, STATUS_SUCCESS,
       BuiltInGeometry()},
      {"last session, short", IOCTL_CDROM_GET_LAST_SESSION, {}, 11, STATUS_INVALID_PARAMETER, {}},
      {"last session of a plain image", IOCTL_CDROM_GET_LAST_SESSION, {}, 12, STATUS_SUCCESS, {}},
      {"last session, larger", IOCTL_CDROM_GET_LAST_SESSION, {}, 20, STATUS_SUCCESS, {}},
      {"set volume, short", IOCTL_CDROM_SET_VOLUME, {9, 8, 7}, 0, STATUS_INVALID_PARAMETER, {}},
      {"get volume before any set", IOCTL_CDROM_GET_VOLUME, {}, 4, STATUS_SUCCESS, Le32(0)},
      {"set volume, exact", IOCTL_CDROM_SET_VOLUME, {1, 2, 3, 4}, 0, STATUS_SUCCESS, {}},
      {"get volume, short", IOCTL_CDROM_GET_VOLUME, {}, 3, STATUS_INVALID_PARAMETER, {}},
      {"get volume, exact", IOCTL_CDROM_GET_VOLUME, {}, 4, STATUS_SUCCESS, {1, 2, 3, 4}},
      {"set volume, larger", IOCTL_CDROM_SET_VOLUME, {5, 6, 7, 8, 9}, 0, STATUS_SUCCESS, {}},
      {"get volume, larger", IOCTL_CDROM_GET_VOLUME, {}, 8, STATUS_SUCCESS, {5, 6, 7, 8}},
      {"control, short", IOCTL_CDROM_GET_CONTROL, {}, 3, STATUS_INVALID_PARAMETER, {}},
      {"control, exact", IOCTL_CDROM_GET_CONTROL, {}, 4, STATUS_SUCCESS, Le32(0)},
      {"control, larger", IOCTL_CDROM_GET_CONTROL, {}, 8, STATUS_SUCCESS, Le32(0)},
      {"verify: the pending change first", IOCTL_CDROM_CHECK_VERIFY, {}, 4, STATUS_SUCCESS, {}},
      {"verify, short", IOCTL_CDROM_CHECK_VERIFY, {}, 3, STATUS_INVALID_PARAMETER, {}},
      {"verify without output", IOCTL_CDROM_CHECK_VERIFY, {}, 0, STATUS_SUCCESS, {}},
      {"verify, exact", IOCTL_CDROM_CHECK_VERIFY, {}, 4, STATUS_SUCCESS, Le32(1)},
      {"verify, larger", IOCTL_CDROM_CHECK_VERIFY, {}, 8, STATUS_SUCCESS, Le32(1)},
      {"Q channel, short input", IOCTL_CDROM_READ_Q_CHANNEL, {1}, 24, STATUS_INVALID_PARAMETER,
       {}},
      {"Q channel, other format", IOCTL_CDROM_READ_Q_CHANNEL, {2, 0}, 24, STATUS_IO_DEVICE_ERROR,
       {}},
      {"Q channel, short output", IOCTL_CDROM_READ_Q_CHANNEL, {1, 0}, 23,
       STATUS_INVALID_PARAMETER, {}},
      {"Q channel, exact", IOCTL_CDROM_READ_Q_CHANNEL, {1, 0}, 24, STATUS_SUCCESS, notPlaying},
      {"Q channel, larger", IOCTL_CDROM_READ_Q_CHANNEL, {1, 0}, 32, STATUS_SUCCESS, notPlaying},
      {"event, short", IOCTL_VCD_GET_EVENT, Bytes(80, 0), 271, STATUS_INVALID_PARAMETER, {}},
      {"event, exact", IOCTL_VCD_GET_EVENT, Bytes(80, 0), 272, STATUS_SUCCESS, Bytes(272, 0)},
      {"event, larger", IOCTL_VCD_GET_EVENT, Bytes(80, 0), 300, STATUS_SUCCESS, Bytes(272, 0)},
      {"play, short", IOCTL_CDROM_PLAY_AUDIO_MSF, {0, 2, 0, 1, 0}, 0, STATUS_INVALID_PARAMETER,
       {}},
      {"play of a plain image", IOCTL_CDROM_PLAY_AUDIO_MSF, PlayMsf(0, 2, 0), 0, STATUS_SUCCESS,
       {}},
      {"seek", IOCTL_CDROM_SEEK_AUDIO_MSF, {0, 2, 0}, 0, STATUS_SUCCESS, {}},
      {"pause", IOCTL_CDROM_PAUSE_AUDIO, {}, 0, STATUS_SUCCESS, {}},
      {"resume", IOCTL_CDROM_RESUME_AUDIO, {}, 0, STATUS_SUCCESS, {}},
      {"stop", IOCTL_CDROM_STOP_AUDIO, {}, 0, STATUS_SUCCESS, {}},
      {"load", IOCTL_CDROM_LOAD_MEDIA, {}, 0, STATUS_SUCCESS, {}},
      {"release", IOCTL_CDROM_RELEASE, {}, 0, STATUS_SUCCESS, {}},
      {"media removal is no code of ours", IOCTL_CDROM_MEDIA_REMOVAL, {0}, 0,
       STATUS_INVALID_DEVICE_REQUEST, {}},
      {"position, short", IOCTL_VCD_SET_AUDIO_POSITION, Bytes(7, 1), 0, STATUS_INVALID_PARAMETER,
       {}},
      {"position, exact", IOCTL_VCD_SET_AUDIO_POSITION, Bytes(8, 1), 0, STATUS_SUCCESS, {}},
      {"position, larger", IOCTL_VCD_SET_AUDIO_POSITION, Bytes(12, 1), 0, STATUS_SUCCESS, {}},
      {"device name, short", IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 3, STATUS_INVALID_PARAMETER,
       {}},
      {"device name, its head only", IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 4,
       STATUS_BUFFER_OVERFLOW, {36, 0, 0, 0}},
      {"device name, one byte short", IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 37,
       STATUS_BUFFER_OVERFLOW, {36, 0, 0, 0}},
      {"device name, exact", IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 38, STATUS_SUCCESS,
       DeviceName03()},
      {"device name, larger", IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 60, STATUS_SUCCESS,
       DeviceName03()},
      {"sector, short input", IOCTL_VCD_READ_SECTOR, {20, 0, 0}, 2048, STATUS_INVALID_PARAMETER,
       {}},
      {"sector, short output", IOCTL_VCD_READ_SECTOR, Le32(20), 2047, STATUS_INVALID_PARAMETER,
       {}},
      {"sector, exact", IOCTL_VCD_READ_SECTOR, Le32(20), 2048, STATUS_SUCCESS, sector20},
      {"sector, larger", IOCTL_VCD_READ_SECTOR, Le32(20), 3000, STATUS_SUCCESS, sector20},
      {"sector past the end", IOCTL_VCD_READ_SECTOR, Le32(40), 2048, STATUS_IO_DEVICE_ERROR, {}},
      {"wait for an event", IOCTL_VCD_WAIT_EVENT, {}, 0, STATUS_INVALID_DEVICE_REQUEST, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Answer answer = Ask(*d, c.code, c.in, c.outSize);
    EXPECT_EQ(answer.result.status, c.status);
    ExpectWritten(answer, c.written);
  }
  // No request of the table leaves a file open in the kernel, sector reads included.
  EXPECT_EQ(driver.kernel.OpenFiles(), 0u);
}

// Nothing is inserted. Only the device name and the event are answered. Every other code, an
// unknown one included, gets the no-medium answer rather than an unknown-code one.
TEST_F(CdromTest, EmptyDriveAnswersOnlyTheCodesThatNeedNoMedium) {
  struct Case {
    const char* name;
    ULONG code;
    Bytes in;
    ULONG outSize;
    NTSTATUS status;
    ULONG_PTR information;
  } const kCases[] = {
      {"TOC", IOCTL_CDROM_READ_TOC, {}, 804, STATUS_NO_MEDIA_IN_DEVICE, 0},
      {"verify", IOCTL_CDROM_CHECK_VERIFY, {}, 4, STATUS_NO_MEDIA_IN_DEVICE, 0},
      {"play", IOCTL_CDROM_PLAY_AUDIO_MSF, PlayMsf(6, 30, 0), 0, STATUS_NO_MEDIA_IN_DEVICE, 0},
      {"eject", IOCTL_CDROM_EJECT_MEDIA, {}, 0, STATUS_NO_MEDIA_IN_DEVICE, 0},
      {"an unknown code", 0x2D0000, {}, 0, STATUS_NO_MEDIA_IN_DEVICE, 0},
      {"sector", IOCTL_VCD_READ_SECTOR, Le32(0), 2048, STATUS_NO_MEDIA_IN_DEVICE, 0},
      {"device name", IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 38, STATUS_SUCCESS, 38},
      {"event", IOCTL_VCD_GET_EVENT, Bytes(80, 0), 272, STATUS_SUCCESS, 272},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each no-medium answer must add exactly one hard-error report; the two answered codes add
    // none.
    std::size_t reports = driver.kernel.HardErrorReports();
    Answer answer = Ask(*d, c.code, c.in, c.outSize);
    EXPECT_EQ(answer.result.status, c.status);
    EXPECT_EQ(answer.result.information, c.information);
    // The system shows that the drive holds no disc.
    EXPECT_EQ(driver.kernel.HardErrorReports(),
              reports + (c.status == STATUS_NO_MEDIA_IN_DEVICE ? 1 : 0));
  }
  // With nothing inserted, no case may open a file at all.
  EXPECT_EQ(driver.kernel.FileOpens(), 0u);
}

TEST_F(CdromTest, InsertAndRemoveAreVerifiedWithTheChangeCount) {
  // All steps share D:'s device object and run in order, and each step's expectations depend on
  // the steps before.
  PDEVICE_OBJECT device = d->Device();
  // A volume was mounted on the drive before (the file system's mount of an earlier disc).
  device->Vpb->Flags |= VPB_MOUNTED;
  // Every verify asks for four output bytes, where the change count is written.
  auto verify = [&](const nt::RequestOptions& options) {
    return Ask(*d, IOCTL_CDROM_CHECK_VERIFY, {}, 4, options);
  };
  struct Step {
    const char* name;
    enum { kInsertA, kInsertB, kRemove, kVerify, kPlainVerify, kFsVerified } action;
    NTSTATUS completion;
    Bytes written;
    bool verifyFlag; // DO_VERIFY_VOLUME afterwards
  } const kSteps[] = {
      {"empty drive", Step::kVerify, STATUS_NO_MEDIA_IN_DEVICE, {}, false},
      {"insert A", Step::kInsertA, STATUS_VERIFY_REQUIRED, {}, true},
      {"first verify after the change", Step::kVerify, STATUS_VERIFY_REQUIRED, {}, true},
      {"file system re-mounted", Step::kFsVerified, STATUS_SUCCESS, {}, false},
      {"second verify: medium 1", Step::kVerify, STATUS_SUCCESS, Le32(1), false},
      {"remove", Step::kRemove, STATUS_VERIFY_REQUIRED, {}, true},
      {"verify of the empty drive", Step::kVerify, STATUS_NO_MEDIA_IN_DEVICE, {}, true},
      {"insert B", Step::kInsertB, STATUS_VERIFY_REQUIRED, {}, true},
      {"a request met by the gate", Step::kPlainVerify, STATUS_VERIFY_REQUIRED, {}, true},
      // The gate answered the pending change: the verify that follows sees the new count.
      {"verify: medium 2", Step::kVerify, STATUS_SUCCESS, Le32(2), true},
  };
  Bytes iso = fixtures::PlainIso(20);
  // An insert or remove sets DO_VERIFY_VOLUME. Each verify then fails with STATUS_VERIFY_REQUIRED
  // until the file system clears the flag, after which the count reads 1. A request without the
  // override, met by the gate, consumes the pending change. The following verify then reads 2
  // while the flag stays set.
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    Answer answer;
    switch (s.action) {
    case Step::kInsertA:
    case Step::kInsertB: {
      // Both inserts write the same 20-sector ISO under different names.
      folder.Write(s.action == Step::kInsertA ? "a.iso" : "b.iso", iso);
      MountRecord record{};
      record.driveLetter = 'D';
      record.plainImage = 1;
      record.sectorSize = 2048;
      ASSERT_TRUE(protocol::StorePathField(record.imagePath,
                                           s.action == Step::kInsertA ? "C:\\a.iso" : "C:\\b.iso"));
      // As with the remove, the step expects the status to be success while the completion is
      // STATUS_VERIFY_REQUIRED.
      answer.result = d->DeviceControl(IOCTL_VCD_INSERT_IMAGE, &record, sizeof(record), nullptr, 0);
      // The control library's request succeeds; the file system is told to verify.
      EXPECT_EQ(answer.result.status, STATUS_SUCCESS);
      break;
    }
    case Step::kRemove:
      // Sent with empty options, so without the override, like a control-library request.
      answer = Ask(*d, IOCTL_VCD_REMOVE_IMAGE, {}, 0, {});
      EXPECT_EQ(answer.result.status, STATUS_SUCCESS);
      break;
    case Step::kVerify:
      answer = verify(Verified());
      break;
    case Step::kPlainVerify:
      answer = verify({});
      break;
    case Step::kFsVerified:
      // Clears the flag as the file system does after mounting the volume again. No request is
      // sent, so answer keeps its default result, whose completion the step expects as
      // STATUS_SUCCESS.
      device->Flags &= ~DO_VERIFY_VOLUME;
      break;
    }
    EXPECT_EQ(answer.result.completion, s.completion);
    // Only the verify steps wrote anything to compare.
    if (s.action == Step::kVerify || s.action == Step::kPlainVerify) {
      ExpectWritten(answer, s.written);
    }
    EXPECT_EQ((device->Flags & DO_VERIFY_VOLUME) != 0, s.verifyFlag);
  }
}

// This fixture never sets VPB_MOUNTED. The pending change still turns back the first verify once,
// but without a mounted volume the flag is not set again. The second verify then gets count 1.
TEST_F(CdromTest, VerifyWithoutAMountedVolumeLeavesTheFlagAlone) {
  ASSERT_EQ(Insert(*d, "disc.iso", fixtures::PlainIso(20), false), STATUS_SUCCESS);
  d->Device()->Flags &= ~DO_VERIFY_VOLUME;
  Answer first = Ask(*d, IOCTL_CDROM_CHECK_VERIFY, {}, 4);
  EXPECT_EQ(first.result.completion, STATUS_VERIFY_REQUIRED);
  EXPECT_EQ(d->Device()->Flags & DO_VERIFY_VOLUME, 0u);
  Answer second = Ask(*d, IOCTL_CDROM_CHECK_VERIFY, {}, 4);
  EXPECT_EQ(second.result.completion, STATUS_SUCCESS);
  ExpectWritten(second, Le32(1));
}

// Each case clears a byte range of a copy of one QNI image, inserts it, and reads the TOC and the
// last session. It then removes the image, so the next case starts from an empty drive.
TEST_F(CdromTest, ReadTocAndLastSessionOfAQniImage) {
  Bytes qni = fixtures::WriteQni(AudioImage());
  QniHeader header;
  std::memcpy(&header, qni.data(), sizeof(header));
  struct Case {
    const char* name;
    std::size_t zeroAt; // header bytes cleared in the image, from here
    std::size_t zeroCount;
    Bytes toc;
    Bytes session;
  } const kCases[] = {
      {"the image's own", 0, 0, BytesOf(header.toc), BytesOf(header.sessionInfo)},
      // A table whose head holds nothing describes no disc.
      {"a table without a head", offsetof(QniHeader, toc), 16, BuiltInToc(),
       BytesOf(header.sessionInfo)},
      {"a table with only its head", offsetof(QniHeader, toc) + 16, sizeof(CdToc) - 16,
       [&header] {
         // The image keeps its 16-byte table head and nothing else. That is enough for the driver
         // to answer the image's table, zeros and all, rather than the built-in one.
         Bytes toc(804, 0);
         std::memcpy(toc.data(), &header.toc, 16);
         return toc;
       }(),
       BytesOf(header.sessionInfo)},
      {"no session", offsetof(QniHeader, sessionInfo), sizeof(CdSessionInfo), BytesOf(header.toc),
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes image = qni;
    // A zeroCount of 0 leaves the first case's image whole.
    std::fill_n(image.begin() + static_cast<long>(c.zeroAt), c.zeroCount, 0);
    ASSERT_EQ(Insert(*d, "audio.qni", image, true), STATUS_SUCCESS);
    Answer toc = Ask(*d, IOCTL_CDROM_READ_TOC, {}, 804);
    EXPECT_EQ(toc.result.status, STATUS_SUCCESS);
    ExpectWritten(toc, c.toc);
    // 12 bytes is the exact session size. "no session" succeeds with nothing written, as for a
    // plain image.
    Answer session = Ask(*d, IOCTL_CDROM_GET_LAST_SESSION, {}, 12);
    EXPECT_EQ(session.result.status, STATUS_SUCCESS);
    ExpectWritten(session, c.session);
    EXPECT_EQ(Ask(*d, IOCTL_VCD_REMOVE_IMAGE, {}, 0).result.status, STATUS_SUCCESS);
  }
}

// D: holds the image in a music folder and E: another copy. Both drives post into one event slot,
// and expectEvent always fetches through D:'s handle.
TEST_F(CdromTest, AudioScript) {
  ASSERT_EQ(Insert(*d, "music/audio.qni", fixtures::WriteQni(AudioImage()), true),
            STATUS_SUCCESS);
  ASSERT_EQ(Insert(*e, "other.qni", fixtures::WriteQni(AudioImage()), true), STATUS_SUCCESS);
  // For a play it checks drive index 0, that is D:, and the track file in the image's own folder.
  auto expectEvent = [&](std::uint32_t code, std::uint32_t startFrame) {
    DriveEvent event = GetEvent(*d);
    EXPECT_EQ(+event.code, code);
    if (code == DRIVE_EVENT_PLAY) {
      EXPECT_EQ(+event.driveIndex, 0u);
      EXPECT_EQ(+event.startFrame, startFrame);
      EXPECT_STREQ(event.trackFile, R"(C:\music\Disc02.wav)");
    }
  };
  // 90 seconds into track 2, which starts at 05:00:00.
  ASSERT_EQ(Play(*d, 6, 30, 0), STATUS_SUCCESS);
  // 06:30:00 is 390 s, or 29250 frames at 75 per second. Less track 2's 22500, that gives start
  // frame 6750.
  expectEvent(DRIVE_EVENT_PLAY, 6750);
  // The fetch emptied the slot.
  expectEvent(DRIVE_EVENT_NONE, 0);
  Bytes q = QChannel(*d);
  EXPECT_EQ(+q[1], AUDIO_STATUS_IN_PROGRESS);
  // The absolute 06:30:00, then 01:30:00 into the track, each as 0, minute, second, frame.
  EXPECT_EQ(Addresses(q), (Bytes{0, 6, 30, 0, 0, 1, 30, 0}));
  // The player reports 10 seconds more.
  ReportPosition(*d, 6750 + 750);
  // 7500 frames is 100 s into the track. With the track's 300 s start, that is 06:40:00 absolute.
  EXPECT_EQ(Addresses(QChannel(*d)), (Bytes{0, 6, 40, 0, 0, 1, 40, 0}));

  // A pause of the other drive changes nothing.
  Simple(*e, IOCTL_CDROM_PAUSE_AUDIO);
  expectEvent(DRIVE_EVENT_NONE, 0);
  EXPECT_EQ(+QChannel(*d)[1], AUDIO_STATUS_IN_PROGRESS);

  Simple(*d, IOCTL_CDROM_PAUSE_AUDIO);
  // A pause posts a stop event, and the audio status turns to play complete.
  expectEvent(DRIVE_EVENT_STOPPED, 0);
  EXPECT_EQ(+QChannel(*d)[1], AUDIO_STATUS_PLAY_COMPLETE);
  ReportPosition(*d, 9999); // the player's last report after the pause: no longer playing
  Simple(*d, IOCTL_CDROM_RESUME_AUDIO);
  // The resume starts at 7500, the last report made while playing, not at the 9999 sent after the
  // pause.
  expectEvent(DRIVE_EVENT_PLAY, 7500);
  Simple(*d, IOCTL_CDROM_RESUME_AUDIO); // already playing
  expectEvent(DRIVE_EVENT_NONE, 0);

  Simple(*d, IOCTL_CDROM_STOP_AUDIO);
  expectEvent(DRIVE_EVENT_STOPPED, 0);
  Simple(*d, IOCTL_CDROM_RESUME_AUDIO); // a stop rewinds
  // After a stop, the resume starts at frame 0 of the track.
  expectEvent(DRIVE_EVENT_PLAY, 0);

  // The track ends: the last good position stays for a resume.
  ReportPosition(*d, 9000);
  ReportPosition(*d, -1);
  EXPECT_EQ(+QChannel(*d)[1], AUDIO_STATUS_PLAY_COMPLETE);
  Simple(*d, IOCTL_CDROM_RESUME_AUDIO);
  expectEvent(DRIVE_EVENT_PLAY, 9000);
}

TEST_F(CdromTest, QChannelAnswerOfTheExample) {
  ASSERT_EQ(Insert(*d, "audio.qni", fixtures::WriteQni(AudioImage()), true), STATUS_SUCCESS);
  // The play starts at 05:00:00, the start of track 2. The report of 6750 then moves the answered
  // position 90 s in, so the reported position, not the play's start, fills the answer.
  ASSERT_EQ(Play(*d, 5, 0, 0), STATUS_SUCCESS);
  ReportPosition(*d, 6750);
  // Track 2 (an audio track, index 1) at 06:30:00 on the disc, 01:30:00 into the track.
  const Bytes expected = {0, 0x11, 0, 12, 1, 0x10, 2, 1, 0, 6, 0x1E, 0, 0, 1, 0x1E, 0,
                          0, 0,    0, 0,  0, 0,    0, 0};
  // All 24 bytes are compared, so every byte after the addresses must be zero.
  EXPECT_EQ(QChannel(*d), expected);
}

// Each case inserts an image whose track 2 file has the given name, and optionally places it in a
// folder below C:.
TEST_F(CdromTest, PlayRules) {
  struct Case {
    const char* name;
    std::string track2; // the record's file name
    std::string folder; // below C:, where the image lies
    bool plays;
  } const kCases[] = {
      {"a plain name", "Disc02.wav", "", true},
      {"a GBK name", "\xe5\xa3\xb0\xe9\x9f\xb3.wav", "", true},
      {"parent folder", "..", "", false},
      {"the folder itself", ".", "", false},
      {"a backslash", "..\\evil.wav", "", false},
      {"a slash", "a/b.wav", "", false},
      {"a drive", "c:evil.wav", "", false},
      // "C:\" + folder + "\" + name: 255 bytes fit the event's field with its NUL, 256 do not.
      {"the longest path", std::string(101, 'n'), std::string(150, 'f'), true},
      {"one byte longer", std::string(102, 'n'), std::string(150, 'f'), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string name = (c.folder.empty() ? "" : c.folder + "/") + "audio.qni";
    ASSERT_EQ(Insert(*d, name, fixtures::WriteQni(AudioImage(c.track2)), true), STATUS_SUCCESS);
    // An eject that the event thread has not fetched yet must survive a play that plays nothing.
    Simple(*d, IOCTL_CDROM_EJECT_MEDIA);
    // The play returns success even when its track file is refused; only the event shows the
    // difference.
    ASSERT_EQ(Play(*d, 6, 30, 0), STATUS_SUCCESS);
    DriveEvent event = GetEvent(*d);
    if (c.plays) {
      EXPECT_EQ(+event.code, DRIVE_EVENT_PLAY);
      // The image's folder written with backslashes, then the record's file name.
      std::string expected = "C:\\" + (c.folder.empty() ? "" : c.folder + "\\") + c.track2;
      EXPECT_EQ(std::string(event.trackFile), expected);
    } else {
      // A refused play leaves the pending eject, letter 'D', in place.
      EXPECT_EQ(+event.code, DRIVE_EVENT_EJECT);
      EXPECT_EQ(event.driveLetter, 'D');
      // Nothing plays, so nothing resumes either.
      Simple(*d, IOCTL_CDROM_RESUME_AUDIO);
      EXPECT_EQ(+GetEvent(*d).code, DRIVE_EVENT_NONE);
    }
    // Removing and fetching once more leaves the slot empty before the next case inserts again.
    EXPECT_EQ(Ask(*d, IOCTL_VCD_REMOVE_IMAGE, {}, 0).result.status, STATUS_SUCCESS);
    (void)GetEvent(*d);
  }
}

// The track file is the folder of the image path, as the insert spelled it, followed by the name,
// with the separators kept.
TEST_F(CdromTest, TrackFilesLieInTheFolderOfTheImagePathAsWritten) {
  struct Case {
    const char* name;
    std::string path; // the image below C:\music, as the insert names it
    std::string trackFile;
  } const kCases[] = {
      {"backslashes", R"(C:\music\audio.qni)", R"(C:\music\Disc02.wav)"},
      {"slashes", "C:/music/audio.qni", "C:/music/Disc02.wav"},
      {"mixed", R"(C:\music/audio.qni)", R"(C:\music/Disc02.wav)"},
      {"the host path", folder.path + "/music/audio.qni", folder.path + "/music/Disc02.wav"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The file always lies at C:\music\audio.qni; only the path handed to the driver differs, the
    // last case using the host path of the mapped folder.
    ASSERT_EQ(InsertAs(*d, "music/audio.qni", c.path, fixtures::WriteQni(AudioImage()), true),
              STATUS_SUCCESS);
    ASSERT_EQ(Play(*d, 6, 30, 0), STATUS_SUCCESS);
    DriveEvent event = GetEvent(*d);
    EXPECT_EQ(+event.code, DRIVE_EVENT_PLAY);
    EXPECT_EQ(std::string(event.trackFile), c.trackFile);
    EXPECT_EQ(Ask(*d, IOCTL_VCD_REMOVE_IMAGE, {}, 0).result.status, STATUS_SUCCESS);
    (void)GetEvent(*d);
  }
}

// D: plays a QNI image and E: a plain ISO. Each case posts an eject on D: first. The play that
// hits no track file returns success but posts nothing, so the next fetch returns the eject.
TEST_F(CdromTest, PlaysThatHitNoRecordKeepThePendingEject) {
  ASSERT_EQ(Insert(*d, "audio.qni", fixtures::WriteQni(AudioImage()), true), STATUS_SUCCESS);
  ASSERT_EQ(Insert(*e, "disc.iso", fixtures::PlainIso(20), false), STATUS_SUCCESS);
  struct Case {
    const char* name;
    nt::DeviceHandle* drive;
    Bytes msf;
  } const kCases[] = {
      {"track 1 has no file", d.get(), PlayMsf(0, 2, 0)},
      {"the end of the last track", d.get(), PlayMsf(13, 18, 0)}, // frame 59850
      {"a plain image", e.get(), PlayMsf(6, 30, 0)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Simple(*d, IOCTL_CDROM_EJECT_MEDIA);
    // The last case plays on E: while the eject came from D:, so the check covers the shared slot
    // too.
    EXPECT_EQ(Ask(*c.drive, IOCTL_CDROM_PLAY_AUDIO_MSF, c.msf, 0).result.status, STATUS_SUCCESS);
    DriveEvent event = GetEvent(*d);
    EXPECT_EQ(+event.code, DRIVE_EVENT_EJECT);
    EXPECT_EQ(event.driveLetter, 'D');
  }
}

// A resume repeats the drive's own last play. That play is kept per drive and dropped with the
// disc.
TEST_F(CdromTest, ResumeOnlyRepeatsAPlayOfTheSameDrive) {
  ASSERT_EQ(Insert(*d, "audio.qni", fixtures::WriteQni(AudioImage()), true), STATUS_SUCCESS);
  ASSERT_EQ(Insert(*e, "other.qni", fixtures::WriteQni(AudioImage()), true), STATUS_SUCCESS);
  // Nothing has played yet.
  Simple(*d, IOCTL_CDROM_RESUME_AUDIO);
  EXPECT_EQ(+GetEvent(*d).code, DRIVE_EVENT_NONE);
  // E: played last; D: has nothing to resume.
  ASSERT_EQ(Play(*e, 6, 30, 0), STATUS_SUCCESS);
  (void)GetEvent(*d);
  // E:'s play was drained through D:'s handle just before, and this pause is fetched the same way:
  // one slot serves both drives.
  Simple(*e, IOCTL_CDROM_PAUSE_AUDIO);
  EXPECT_EQ(+GetEvent(*d).code, DRIVE_EVENT_STOPPED);
  // D: never played, so its resume posts nothing, though E: has a play to repeat.
  Simple(*d, IOCTL_CDROM_RESUME_AUDIO);
  EXPECT_EQ(+GetEvent(*d).code, DRIVE_EVENT_NONE);
  // A removed disc's track is gone with it.
  EXPECT_EQ(Ask(*e, IOCTL_VCD_REMOVE_IMAGE, {}, 0).result.status, STATUS_SUCCESS);
  EXPECT_EQ(+GetEvent(*e).code, DRIVE_EVENT_STOPPED); // the removal stops its audio
  ASSERT_EQ(Insert(*e, "other.qni", fixtures::WriteQni(AudioImage()), true), STATUS_SUCCESS);
  // The reinserted disc has not played, so the resume has nothing to repeat.
  Simple(*e, IOCTL_CDROM_RESUME_AUDIO);
  EXPECT_EQ(+GetEvent(*e).code, DRIVE_EVENT_NONE);
}

// Wait-event is served neither on the control device "QNVDRIVE" nor on a drive. Both fail at once
// rather than block.
TEST_F(CdromTest, WaitEventAnswersAtOnce) {
  std::unique_ptr<nt::DeviceHandle> control = driver.Open("QNVDRIVE");
  ASSERT_NE(control, nullptr);
  for (nt::DeviceHandle* handle : {control.get(), e.get()}) {
    nt::IoResult result = handle->DeviceControl(IOCTL_VCD_WAIT_EVENT, nullptr, 0, nullptr, 0);
    EXPECT_EQ(result.status, STATUS_INVALID_DEVICE_REQUEST);
    // Win32 error 1 is ERROR_INVALID_FUNCTION, the usual mapping of STATUS_INVALID_DEVICE_REQUEST.
    EXPECT_EQ(result.Win32Error(), 1u);
  }
}

TEST_F(CdromTest, RawRead) {
  constexpr std::uint32_t kSectors = 30;
  Bytes bin = fixtures::RawBin(kSectors, 1);
  // A raw image of 30 sectors of 2352 bytes. RAW_READ_INFO gives the offset in 2048-byte units, so
  // sector 5 lies at 5 * 2048.
  ASSERT_EQ(Insert(*d, "disc.bin", bin, false, 2352), STATUS_SUCCESS);
  auto sectors = [&bin](std::uint32_t first, std::uint32_t count) {
    // The image bytes of sectors first to first + count - 1.
    return Bytes(bin.begin() + first * 2352, bin.begin() + (first + count) * 2352);
  };
  auto info = [](std::int64_t offset, std::uint32_t count) {
    RAW_READ_INFO r{};
    r.DiskOffset.QuadPart = offset;
    r.SectorCount = count;
    r.TrackMode = YellowMode2;
    return BytesOf(r);
  };
  Bytes shortInfo = info(5 * 2048, 1);
  // One byte short of RAW_READ_INFO's 16 bytes: the "15 input bytes" case.
  shortInfo.pop_back();
  RAW_READ_INFO elsewhere{};
  // Describes sector 3 and goes only as Type3InputBuffer. The case expects sector 7 from the input
  // buffer, so the driver must not read this one.
  elsewhere.DiskOffset.QuadPart = 3 * 2048;
  elsewhere.SectorCount = 1;
  struct Case {
    const char* name;
    Bytes in;
    ULONG outSize;
    const void* type3; // a Type3InputBuffer other than the input
    NTSTATUS status;
    Bytes written;
  } const kCases[] = {
      {"15 input bytes", shortInfo, 2352, nullptr, STATUS_INVALID_PARAMETER, {}},
      {"no output pages", info(5 * 2048, 1), 0, nullptr, STATUS_INVALID_PARAMETER, {}},
      {"output short of one sector", info(5 * 2048, 1), 2351, nullptr, STATUS_INVALID_PARAMETER,
       {}},
      {"one sector, exact", info(5 * 2048, 1), 2352, nullptr, STATUS_SUCCESS, sectors(5, 1)},
      {"two sectors, larger output", info(5 * 2048, 2), 3 * 2352 + 100, nullptr, STATUS_SUCCESS,
       sectors(5, 2)},
      {"more than the output holds", info(5 * 2048, 5), 2 * 2352, nullptr, STATUS_SUCCESS,
       sectors(5, 2)},
      {"a caller's pointer elsewhere", info(7 * 2048, 1), 2352, &elsewhere, STATUS_SUCCESS,
       sectors(7, 1)},
      {"over the end", info((kSectors - 2) * 2048, 5), 5 * 2352, nullptr, STATUS_SUCCESS,
       sectors(kSectors - 2, 2)},
      {"at the end", info(kSectors * 2048, 1), 2352, nullptr, STATUS_IO_DEVICE_ERROR, {}},
      {"offset beyond 4 GiB", info((std::int64_t{1} << 32) + 5 * 2048, 1), 2352, nullptr,
       STATUS_INVALID_PARAMETER, {}},
  };
  // Only whole sectors that fit the output are read: a request for 5 into 2 sectors of room
  // returns 2. Starting at 28 of 30 returns the last two. A start at 30 is a device error, and an
  // offset past 4 GiB is refused.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    nt::RequestOptions options = Verified();
    options.type3InputBuffer = c.type3;
    Answer answer = Ask(*d, IOCTL_CDROM_RAW_READ, c.in, c.outSize, options);
    EXPECT_EQ(answer.result.status, c.status);
    ExpectWritten(answer, c.written);
    // No read leaves a file open, failed ones included.
    EXPECT_EQ(driver.kernel.OpenFiles(), 0u);
  }
}

// The event thread fetches while plays of two tracks run on other threads: every fetched play is
// one of the two whole, never the start frame of one with the file of the other.
TEST_F(CdromTest, GetEventAgainstPlaysOnOtherThreads) {
  ASSERT_EQ(Insert(*d, "audio.qni", fixtures::WriteQni(AudioImage()), true), STATUS_SUCCESS);
  ASSERT_EQ(Insert(*e, "audio.qni", fixtures::WriteQni(AudioImage()), true), STATUS_SUCCESS);
  // Stays true until both players have joined and the last play has been posted.
  std::atomic<bool> playing{true};
  std::atomic<int> torn{0};
  std::atomic<int> plays{0};
  auto player = [&](nt::DeviceHandle* drive) {
    // Even steps play 06:30:00 (track 2, frame 6750) and odd ones 10:00:00 (track 3, frame 0).
    // Each step then reports 100 + i, which runs from 100 to 399. It pauses when i is a multiple
    // of 3 and otherwise resumes.
    for (int i = 0; i < 300; ++i) {
      // Track 2 90 seconds in, or track 3 at its start.
      if (i % 2 == 0) {
        (void)Play(*drive, 6, 30, 0);
      } else {
        (void)Play(*drive, 10, 0, 0);
      }
      ReportPosition(*drive, 100 + i);
      Simple(*drive, i % 3 == 0 ? IOCTL_CDROM_PAUSE_AUDIO : IOCTL_CDROM_RESUME_AUDIO);
    }
  };
  // Once the players ended, one more play is posted and the fetcher runs until it has taken a
  // play: however the threads were scheduled, it sees at least one.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::thread fetcher([&] {
    // Runs while the players run, then only until a play was taken or 20 s have passed.
    while (playing || (plays == 0 && std::chrono::steady_clock::now() < deadline)) {
      DriveEvent event = GetEvent(*d);
      if (event.code != DRIVE_EVENT_PLAY) {
        continue;
      }
      ++plays;
      std::string file = event.trackFile;
      // Both images lie at C:\audio.qni, so the only valid files are C:\Disc02.wav and
      // C:\Disc03.wav.
      bool two = file == R"(C:\Disc02.wav)";
      bool three = file == R"(C:\Disc03.wav)";
      // A play starts at its record's frame (6750 into track 2, 0 into track 3), a resume where
      // the player reported.
      bool startFits = (event.startFrame == 6750 && two) || (event.startFrame == 0 && three) ||
                       (event.startFrame >= 100 && event.startFrame < 400);
      // A play is counted as torn when its file is neither, when its frame fits neither its file
      // nor a report, or when its drive index is above 1.
      if (!(two || three) || !startFits || event.driveIndex > 1) {
        ++torn;
      }
    }
  });
  std::thread t1(player, d.get());
  std::thread t2(player, e.get());
  t1.join();
  t2.join();
  (void)Play(*d, 6, 30, 0);
  playing = false;
  fetcher.join();
  EXPECT_EQ(torn.load(), 0);
  // At least the final play must have been taken.
  EXPECT_GT(plays.load(), 0);
}

} // namespace
