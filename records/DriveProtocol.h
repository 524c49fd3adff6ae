// The private protocol between the control library and the two drivers: the control codes, the
// device names and the three fixed records. Every request opens the device, sends one code and
// closes it again. On NT the per-drive codes (insert, remove, image path) go to the drive itself,
// "\\.\X:"; on Windows 9x everything goes to "\\.\QNVDRIVE" with the letter in the input.
//
// MountRecord (272 bytes, input of IOCTL_VCD_INSERT_IMAGE; zeroed by the sender before filling):
//   0    char  driveLetter   'A' to 'Z'
//   1    u8    plainImage    1 = plain sector image (ISO, BIN), 0 = container image
//   2    u8    notify        non-zero = announce the new medium
//   3    u8    pad
//   4    i32   typeOrOffset  container: its ContainerType; plain: byte offset of anchorSector
//   8    u32   anchorSector  plain: number of the sector at typeOrOffset (0 or 16); else 0
//   12   i32   sectorSize    plain: 2048 or 2352; else 0
//   16   256   imagePath     UTF-8, NUL-terminated, at most 255 bytes ("\\server\..." allowed)
//
// DriveEvent (272 bytes, output of IOCTL_VCD_GET_EVENT; one pending record per driver):
//   0    u32   code          0 nothing pending, else a DRIVE_EVENT_ code
//   4    u32   driveIndex    0-based, in drive-list order (codes 80 to 83)
//   8    u32   startFrame    code 80: frames from the beginning of the track file
//   12   256   trackFile     code 80: UTF-8 full path of the track file, NUL-terminated
//   268  char  driveLetter   code 128: the drive to eject
//   269  3     pad
//
// AudioPositionReport (8 bytes, input of IOCTL_VCD_SET_AUDIO_POSITION):
//   0    u32   driveIndex
//   4    i32   position      frames played from the start of the track file (0 is sent as 1);
//                            -1 = the track ended or the player failed
//
// The path fields cross only between our own processes and hold UTF-8; their limits count bytes.
// They are read back with text::FieldBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/ImageKinds.h"
#include "text/Field.h"

namespace protocol {

// CTL_CODE of the platform, spelled out so that the codes below can be checked against it.
inline constexpr std::uint32_t kFileDeviceCdRom = 0x00000002;
inline constexpr std::uint32_t kFileDeviceUnknown = 0x00000022;
inline constexpr std::uint32_t kMethodBuffered = 0;
inline constexpr std::uint32_t kFileReadAccess = 1;

constexpr std::uint32_t ControlCode(std::uint32_t deviceType, std::uint32_t function,
                                    std::uint32_t method, std::uint32_t access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

constexpr std::uint32_t VcdCode(std::uint32_t function) {
  return ControlCode(kFileDeviceCdRom, function, kMethodBuffered, kFileReadAccess);
}

} // namespace protocol

inline constexpr std::uint32_t IOCTL_VCD_INSERT_IMAGE = protocol::VcdCode(0x801);
inline constexpr std::uint32_t IOCTL_VCD_REMOVE_IMAGE = protocol::VcdCode(0x802);
inline constexpr std::uint32_t IOCTL_VCD_GET_DRIVE_LETTERS = protocol::VcdCode(0x803);
inline constexpr std::uint32_t IOCTL_VCD_GET_DRIVE_COUNT = protocol::VcdCode(0x804);
inline constexpr std::uint32_t IOCTL_VCD_QUERY_IMAGE_PATH = protocol::VcdCode(0x805);
inline constexpr std::uint32_t IOCTL_VCD_DETACH = protocol::VcdCode(0x806);
inline constexpr std::uint32_t IOCTL_VCD_WAIT_EVENT = protocol::VcdCode(0x807);
inline constexpr std::uint32_t IOCTL_VCD_SET_AUDIO_POSITION = protocol::VcdCode(0x808);
inline constexpr std::uint32_t IOCTL_VCD_GET_EVENT = protocol::VcdCode(0x809);
inline constexpr std::uint32_t IOCTL_VCD_READ_SECTOR = protocol::VcdCode(0x80A);
// Windows 9x port driver only; not a CD-ROM code.
inline constexpr std::uint32_t IOCTL_VCD_REMOVE_ALL = 0x20088;

static_assert(IOCTL_VCD_INSERT_IMAGE == 0x24000 + 0x801 * 4 && IOCTL_VCD_INSERT_IMAGE == 0x26004);
static_assert(IOCTL_VCD_REMOVE_IMAGE == 0x24000 + 0x802 * 4 && IOCTL_VCD_REMOVE_IMAGE == 0x26008);
static_assert(IOCTL_VCD_GET_DRIVE_LETTERS == 0x2600C);
static_assert(IOCTL_VCD_GET_DRIVE_COUNT == 0x26010);
static_assert(IOCTL_VCD_QUERY_IMAGE_PATH == 0x26014);
static_assert(IOCTL_VCD_DETACH == 0x26018);
static_assert(IOCTL_VCD_WAIT_EVENT == 0x2601C);
static_assert(IOCTL_VCD_SET_AUDIO_POSITION == 0x26020);
static_assert(IOCTL_VCD_GET_EVENT == 0x26024);
static_assert(IOCTL_VCD_READ_SECTOR == 0x24000 + 0x80A * 4 && IOCTL_VCD_READ_SECTOR == 0x26028);

// The control device: on Windows 9x the port driver itself; on NT the link that the driver
// creates for its first virtual drive.
inline constexpr std::string_view kVcdControlDeviceName = R"(\\.\QNVDRIVE)";
inline constexpr std::string_view kVcdControlLinkName = R"(\DosDevices\QNVDRIVE)";
// A virtual drive on NT, by letter ("%c").
inline constexpr char kVcdDriveDeviceFormat[] = R"(\\.\%c:)";

inline constexpr std::uint32_t DRIVE_EVENT_NONE = 0;
inline constexpr std::uint32_t DRIVE_EVENT_PLAY = 80;
inline constexpr std::uint32_t DRIVE_EVENT_STOPPED = 81;
inline constexpr std::uint32_t DRIVE_EVENT_PAUSED = 82;
inline constexpr std::uint32_t DRIVE_EVENT_RESUMED = 83;
inline constexpr std::uint32_t DRIVE_EVENT_QUIT = 84;
inline constexpr std::uint32_t DRIVE_EVENT_EJECT = 128;

// Input of IOCTL_VCD_GET_EVENT: 80 bytes, ignored by the drivers.
inline constexpr std::size_t kGetEventInputSize = 80;
inline constexpr std::size_t kDriveLetterListSize = 26;

#pragma pack(push, 1)

struct MountRecord {
  char driveLetter;
  std::uint8_t plainImage;
  std::uint8_t notify;
  std::uint8_t pad;
  std::int32_t typeOrOffset;
  std::uint32_t anchorSector;
  std::int32_t sectorSize;
  char imagePath[256];
};

struct DriveEvent {
  std::uint32_t code;
  std::uint32_t driveIndex;
  std::uint32_t startFrame;
  char trackFile[256];
  char driveLetter;
  std::uint8_t pad[3];
};

struct AudioPositionReport {
  std::uint32_t driveIndex;
  std::int32_t position;
};

#pragma pack(pop)

static_assert(sizeof(MountRecord) == 272);
static_assert(offsetof(MountRecord, plainImage) == 1);
static_assert(offsetof(MountRecord, notify) == 2);
static_assert(offsetof(MountRecord, typeOrOffset) == 4);
static_assert(offsetof(MountRecord, anchorSector) == 8);
static_assert(offsetof(MountRecord, sectorSize) == 12);
static_assert(offsetof(MountRecord, imagePath) == 16);

static_assert(sizeof(DriveEvent) == 272);
static_assert(offsetof(DriveEvent, driveIndex) == 4);
static_assert(offsetof(DriveEvent, startFrame) == 8);
static_assert(offsetof(DriveEvent, trackFile) == 12);
static_assert(offsetof(DriveEvent, driveLetter) == 268);
static_assert(offsetof(DriveEvent, pad) == 269);

static_assert(sizeof(AudioPositionReport) == 8);
static_assert(offsetof(AudioPositionReport, position) == 4);

namespace protocol {

// A UTF-8 path into a fixed NUL-terminated field. A path is never cut (a cut path names another
// file): one that does not fit whole with its NUL, or that holds a NUL, is refused and the field
// is left empty.
[[nodiscard]] inline bool StorePathField(std::span<char> field, std::string_view path) {
  for (char& c : field) {
    c = '\0';
  }
  if (path.size() >= field.size() || path.find('\0') != std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    field[i] = path[i];
  }
  return true;
}

} // namespace protocol
