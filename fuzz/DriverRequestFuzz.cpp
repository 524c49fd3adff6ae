// QNVDRIVE.SYS in an in-process kernel, sent a short program of requests per input: reads at any
// offset and length, control requests with any code of the driver's table and some outside it,
// any buffer lengths and input bytes (hostile insert records, raw-read descriptors, play ranges),
// inserts and removes in between, with and without the file system's verify override. Every
// request completes within the output it was given, every kernel file is closed when it does,
// and each drive holds one image or none with a change count that only grows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/nt/VcdDriver.h"
#include "fuzz/DriverFuzzInput.h"
#include "qnvnt/Kernel.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

using driverfuzz::Program;
using driverfuzz::Require;

constexpr char kRegistryKey[] = R"(\Registry\Machine\SOFTWARE\!Velm\QNVDRIVE)";
constexpr char kServiceKey[] = R"(\Registry\Machine\System\CurrentControlSet\Services\QNVDRIVE)";
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kUntouched = 0xEE;

// Only the fuzzer's own images have host files: a hostile path opens nothing of the machine's.
class ImagePaths final : public nt::PathMap {
public:
  explicit ImagePaths(std::string folder) : folder_(std::move(folder)) {}
  std::optional<std::string> HostPath(std::string_view ntName) const override {
    for (const char* name : driverfuzz::kImageNames) {
      if (ntName.size() == 7 + std::strlen(name) && ntName.substr(0, 7) == R"(\??\C:\)" &&
          strncasecmp(ntName.data() + 7, name, std::strlen(name)) == 0) {
        return folder_ + "/" + name;
      }
    }
    return std::nullopt;
  }

private:
  std::string folder_;
};

struct Machine {
  nt::Kernel kernel;
  std::unique_ptr<nt::DeviceHandle> drives[2]; // D: and E:
  std::unique_ptr<nt::DeviceHandle> control;
  std::uint32_t changeCount[2] = {};
};

Machine& TheMachine() {
  static Machine* machine = [] {
    std::string folder = driverfuzz::WriteImages("qnvdriverfuzz");
    auto* m = new Machine; // lives as long as the process, as the kernel does
    auto registry = std::make_shared<nt::MemoryRegistry>();
    registry->CreateKey(kRegistryKey);
    registry->CreateKey(kServiceKey);
    registry->SetDword(kRegistryKey, "NumOfCDROMs", 2);
    registry->SetString(kRegistryKey, "Symbol", "DE");
    m->kernel.SetRegistry(registry);
    m->kernel.SetPathMap(std::make_shared<ImagePaths>(folder));
    int id = 0;
    Require(NT_SUCCESS(m->kernel.LoadDriver(qnvtest::BinDir() + "/QNVDRIVE.SYS", kServiceKey, &id)));
    Require(NT_SUCCESS(m->kernel.Open(R"(\DosDevices\D:)", &m->drives[0])));
    Require(NT_SUCCESS(m->kernel.Open(R"(\DosDevices\E:)", &m->drives[1])));
    Require(NT_SUCCESS(m->kernel.Open(R"(\DosDevices\QNVDRIVE)", &m->control)));
    return m;
  }();
  return *machine;
}

constexpr std::uint32_t kCodes[] = {
    IOCTL_CDROM_READ_TOC,
    IOCTL_CDROM_SEEK_AUDIO_MSF,
    IOCTL_CDROM_STOP_AUDIO,
    IOCTL_CDROM_PAUSE_AUDIO,
    IOCTL_CDROM_RESUME_AUDIO,
    IOCTL_CDROM_GET_VOLUME,
    IOCTL_CDROM_SET_VOLUME,
    IOCTL_CDROM_PLAY_AUDIO_MSF,
    IOCTL_CDROM_READ_Q_CHANNEL,
    IOCTL_CDROM_GET_CONTROL,
    IOCTL_CDROM_GET_LAST_SESSION,
    IOCTL_CDROM_RAW_READ,
    IOCTL_CDROM_GET_DRIVE_GEOMETRY,
    IOCTL_CDROM_CHECK_VERIFY,
    IOCTL_CDROM_EJECT_MEDIA,
    IOCTL_CDROM_LOAD_MEDIA,
    IOCTL_CDROM_RELEASE,
    IOCTL_CDROM_MEDIA_REMOVAL,
    IOCTL_MOUNTDEV_QUERY_DEVICE_NAME,
    IOCTL_VCD_INSERT_IMAGE,
    IOCTL_VCD_REMOVE_IMAGE,
    IOCTL_VCD_GET_DRIVE_LETTERS,
    IOCTL_VCD_GET_DRIVE_COUNT,
    IOCTL_VCD_QUERY_IMAGE_PATH,
    IOCTL_VCD_DETACH,
    IOCTL_VCD_WAIT_EVENT,
    IOCTL_VCD_SET_AUDIO_POSITION,
    IOCTL_VCD_GET_EVENT,
    IOCTL_VCD_READ_SECTOR,
    IOCTL_VCD_REMOVE_ALL,
    0x2D4800 /* a storage code */,
    0x24FFC /* an unused CD-ROM function */,
    0x26000,
};

// A length that the driver's checks care about: 0, 1, a record's size and its neighbours, or
// any up to a few sectors.
std::uint32_t Length(Program& p, std::uint32_t natural) {
  std::uint8_t kind = p.Byte();
  switch (kind % 6) {
  case 0:
    return 0;
  case 1:
    return 1;
  case 2:
    return natural;
  case 3:
    return natural > 0 ? natural - 1 : 0;
  case 4:
    return natural + 1 + (kind >> 3);
  default:
    return (std::uint32_t{kind} << 8 | p.Byte()) % (5 * 2352 + 1);
  }
}

std::uint32_t NaturalInput(std::uint32_t code) {
  switch (code) {
  case IOCTL_VCD_INSERT_IMAGE:
    return sizeof(MountRecord);
  case IOCTL_CDROM_RAW_READ:
    return sizeof(RAW_READ_INFO);
  case IOCTL_CDROM_PLAY_AUDIO_MSF:
    return sizeof(CDROM_PLAY_AUDIO_MSF);
  case IOCTL_CDROM_SEEK_AUDIO_MSF:
    return sizeof(CDROM_SEEK_AUDIO_MSF);
  case IOCTL_CDROM_READ_Q_CHANNEL:
    return sizeof(CDROM_SUB_Q_DATA_FORMAT);
  case IOCTL_VCD_SET_AUDIO_POSITION:
    return sizeof(AudioPositionReport);
  case IOCTL_VCD_GET_EVENT:
    return 80;
  default:
    return 4;
  }
}

std::uint32_t NaturalOutput(std::uint32_t code) {
  switch (code) {
  case IOCTL_CDROM_READ_TOC:
    return sizeof(CDROM_TOC);
  case IOCTL_CDROM_RAW_READ:
    return 3 * 2352;
  case IOCTL_VCD_GET_EVENT:
    return sizeof(DriveEvent);
  case IOCTL_VCD_READ_SECTOR:
    return 2048;
  case IOCTL_VCD_QUERY_IMAGE_PATH:
  case IOCTL_MOUNTDEV_QUERY_DEVICE_NAME:
    return 40;
  case IOCTL_CDROM_READ_Q_CHANNEL:
  case IOCTL_CDROM_GET_DRIVE_GEOMETRY:
    return 24;
  case IOCTL_VCD_GET_DRIVE_LETTERS:
    return 26;
  default:
    return 4;
  }
}

// An insert record: one of the fuzzer's images, or whatever path the input spells, with any
// type and offset fields.
std::vector<std::uint8_t> InsertRecord(Program& p, char letter) {
  MountRecord record{};
  std::uint8_t kind = p.Byte();
  record.driveLetter = (kind & 0x80) != 0 ? static_cast<char>(p.Byte()) : letter;
  static const char* const kImages[] = {"C:\\DISC.ISO", "C:\\disc.bin", "C:\\AUDIO.QNI",
                                        "C:\\DATA.QNI"};
  if ((kind & 0x40) != 0) {
    // Any path bytes, unterminated when they fill the field.
    std::vector<std::uint8_t> path = p.Bytes(std::size_t{p.Byte()} + (kind & 1));
    std::copy_n(path.begin(), std::min(path.size(), sizeof record.imagePath), record.imagePath);
  } else {
    std::strcpy(record.imagePath, kImages[kind % 4]);
  }
  if ((kind & 0x20) != 0) {
    record.plainImage = p.Byte();
    record.typeOrOffset = static_cast<std::int32_t>(p.U32());
    record.anchorSector = p.U32();
    record.sectorSize = static_cast<std::int32_t>(p.U32());
  } else if (kind % 4 >= 2) {
    record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  } else {
    record.plainImage = 1;
    record.sectorSize = kind % 4 == 1 ? 2352 : 2048;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  return {bytes, bytes + sizeof record};
}

void CheckDrives(Machine& m) {
  for (int i = 0; i < 2; ++i) {
    PDEVICE_OBJECT device = m.drives[i]->Device();
    const auto* extension = static_cast<const VcdDeviceExtension*>(device->DeviceExtension);
    Require(extension->mounted == 0 || extension->mounted == 1);
    Require(extension->fileHandle == nullptr); // the image is open only while an insert runs
    Require(extension->changeCount >= m.changeCount[i]);
    m.changeCount[i] = extension->changeCount;
  }
  Require(m.kernel.OpenFiles() == 0); // every request closed its files before it completed
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Machine& m = TheMachine();
  Program p(data, size);
  for (int step = 0; step < 24 && !p.Done(); ++step) {
    std::uint8_t op = p.Byte();
    int which = (op >> 4) % 3;
    nt::DeviceHandle& handle = which == 2 ? *m.control : *m.drives[which];
    char letter = which == 1 ? 'E' : 'D';
    nt::RequestOptions options;
    if ((op & 0x08) != 0) {
      options.stackFlags = SL_OVERRIDE_VERIFY_VOLUME;
    }
    if ((op & 0x80) != 0) {
      // What a file system does once it verified: the flag goes.
      handle.Device()->Flags &= ~DO_VERIFY_VOLUME;
    }
    std::uint32_t outSize = 0;
    std::vector<std::uint8_t> out;
    nt::IoResult result;
    if ((op & 7) == 0) {
      std::uint64_t offset = p.U32();
      if ((op & 0x40) != 0) {
        offset = offset % (45 * 2048);
      }
      outSize = Length(p, 2048);
      out.assign(outSize + kGuard, kUntouched);
      result = handle.Read(out.data(), outSize, offset, options);
    } else {
      std::uint8_t pick = p.Byte();
      std::uint32_t code = pick < 250 ? kCodes[pick % std::size(kCodes)] : p.U32();
      std::vector<std::uint8_t> in;
      if (code == IOCTL_VCD_INSERT_IMAGE && (op & 0x40) == 0) {
        in = InsertRecord(p, letter);
        in.resize(Length(p, sizeof(MountRecord)) % 300);
      } else {
        in = p.Bytes(Length(p, NaturalInput(code)) % 512);
      }
      outSize = Length(p, NaturalOutput(code));
      out.assign(outSize + kGuard, kUntouched);
      result = handle.DeviceControl(code, in.empty() ? nullptr : in.data(),
                                    static_cast<ULONG>(in.size()),
                                    outSize != 0 ? out.data() : nullptr, outSize, options);
    }
    // Within the output it was given, and nothing written past it.
    Require(NT_ERROR(result.status) || result.information <= outSize);
    for (std::size_t k = outSize; k < out.size(); ++k) {
      Require(out[k] == kUntouched);
    }
    CheckDrives(m);
  }
  // Both drives empty again and no play pending, so that each input starts on the same machine.
  for (auto& drive : m.drives) {
    drive->Device()->Flags &= ~DO_VERIFY_VOLUME;
    nt::RequestOptions verified;
    verified.stackFlags = SL_OVERRIDE_VERIFY_VOLUME;
    (void)drive->DeviceControl(IOCTL_CDROM_STOP_AUDIO, nullptr, 0, nullptr, 0, verified);
    (void)drive->DeviceControl(IOCTL_VCD_REMOVE_IMAGE, nullptr, 0, nullptr, 0, verified);
    drive->Device()->Flags &= ~DO_VERIFY_VOLUME;
  }
  DriveEvent event{};
  char ignored[80] = {};
  (void)m.control->DeviceControl(IOCTL_VCD_GET_EVENT, ignored, sizeof ignored, &event,
                                 sizeof event);
  CheckDrives(m);
  return 0;
}
