// QNVDRIVE.PDR in an in-process VMM, sent a short program of DeviceIoControl calls per input:
// every private code and some outside the table, with any input and output lengths and bytes
// (hostile insert records, drive letters, position reports), with and without OVERLAPPED, and
// the CD-audio IOCTLs of the drives in between, so that reports meet plays. Every answer stays
// within the output it was given and writes nothing when it fails; no drive holds more than one
// ring-0 file; an unload gives back every page, list node and file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/DriveProtocol.h"
#include "fuzz/DriverFuzzInput.h"
#include "qnvvxd/Vmm.h"
#include "tests/support/BuildTree.h"

namespace {

using driverfuzz::Program;
using driverfuzz::Require;

constexpr char kVcdKey[] = "Software\\!Velm\\QNVDRIVE";
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kUntouched = 0xEE;

struct Machine {
  vxd::Vmm vmm;
  std::unique_ptr<vxd::VxdHandle> handle;
  int id = 0;

  void Load() {
    Require(vmm.LoadPortDriver(qnvtest::BinDir() + "/QNVDRIVE.PDR", {}, &id));
    Require(vmm.OpenDevice("QNVDRIVE", &handle) == 0);
  }
  // Unloading gives back all the driver held; the next input meets a fresh driver.
  void Reload() {
    handle.reset();
    vmm.UnloadPortDriver(id);
    Require(vmm.PagesOutstanding() == 0);
    Require(vmm.ListNodesOutstanding() == 0);
    Require(vmm.Ring0FilesOpen() == 0);
    Load();
  }
};

Machine& TheMachine() {
  static Machine* machine = [] {
    std::string folder = driverfuzz::WriteImages("qnvdiocfuzz");
    auto* m = new Machine; // lives as long as the process
    auto registry = std::make_shared<vxd::MemoryRegistry>();
    registry->CreateKey(kVcdKey);
    registry->SetValue(kVcdKey, "NumOfCDROMs", {VMM_REG_DWORD, std::string("\2\0\0\0", 4)});
    m->vmm.SetRegistry(registry);
    m->vmm.SetMachineLetters("C");
    m->vmm.SetLogSink([](const std::string&) {});
    // Only the fuzzer's own images have host files: a hostile path opens nothing of the machine's.
    m->vmm.SetPathMap([folder](std::string_view path) -> std::optional<std::string> {
      for (const char* name : driverfuzz::kImageNames) {
        if (path.size() == 3 + std::strlen(name) && path.substr(0, 3) == "C:\\" &&
            strncasecmp(path.data() + 3, name, std::strlen(name)) == 0) {
          return folder + "/" + name;
        }
      }
      return std::nullopt;
    });
    m->Load();
    return m;
  }();
  return *machine;
}

constexpr std::uint32_t kCodes[] = {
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
    0,          // DIOC_GETVERSION
    0x2D4800,   // a storage code
    0x26000,    // just below the table
    0x2602C,    // just above it
    0xFFFFFFFF, // closing by code
};

std::uint32_t NaturalInput(std::uint32_t code) {
  switch (code) {
  case IOCTL_VCD_INSERT_IMAGE:
    return sizeof(MountRecord);
  case IOCTL_VCD_SET_AUDIO_POSITION:
    return sizeof(AudioPositionReport);
  case IOCTL_VCD_REMOVE_IMAGE:
  case IOCTL_VCD_QUERY_IMAGE_PATH:
    return 1;
  default:
    return 0;
  }
}

std::uint32_t NaturalOutput(std::uint32_t code) {
  switch (code) {
  case IOCTL_VCD_GET_EVENT:
    return sizeof(DriveEvent);
  case IOCTL_VCD_READ_SECTOR:
    return 2048;
  case IOCTL_VCD_QUERY_IMAGE_PATH:
    return 256;
  case IOCTL_VCD_GET_DRIVE_LETTERS:
    return 3;
  case IOCTL_VCD_GET_DRIVE_COUNT:
    return 4;
  default:
    return 0;
  }
}

// A length that the driver's checks care about: 0, 1, a record's size and its neighbours, a
// short one (a path's, the letters'), or any up to a few hundred bytes.
std::uint32_t Length(Program& p, std::uint32_t natural) {
  std::uint8_t kind = p.Byte();
  switch (kind % 7) {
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
  case 5:
    return kind >> 3;
  default:
    return (std::uint32_t{kind} << 8 | p.Byte()) % 700;
  }
}

// Letters the driver has, ones it has not, and any byte.
char Letter(Program& p) {
  std::uint8_t b = p.Byte();
  switch (b % 4) {
  case 0:
    return 'D';
  case 1:
    return 'E';
  case 2:
    return 'e';
  default:
    return static_cast<char>(p.Byte());
  }
}

// The input of a code: an insert record of one of the fuzzer's images or of hostile bytes, a
// letter, a position report of any drive, or bytes.
std::vector<std::uint8_t> Input(Program& p, std::uint32_t code, bool hostile) {
  std::vector<std::uint8_t> in;
  if (hostile) {
    return p.Bytes(Length(p, NaturalInput(code)));
  }
  if (code == IOCTL_VCD_INSERT_IMAGE) {
    MountRecord record{};
    std::uint8_t kind = p.Byte();
    record.driveLetter = Letter(p);
    record.notify = p.Byte() & 1;
    if ((kind & 0x40) != 0) {
      std::vector<std::uint8_t> path = p.Bytes(std::size_t{p.Byte()} + (kind & 1));
      std::copy_n(path.begin(), std::min(path.size(), sizeof record.imagePath), record.imagePath);
    } else {
      std::string path = std::string("C:\\") + driverfuzz::kImageNames[kind % 4];
      if ((kind & 0x10) != 0) {
        path[3] = static_cast<char>(path[3] + 32); // another ASCII case
      }
      std::strcpy(record.imagePath, path.c_str());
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
    in.assign(bytes, bytes + sizeof record);
  } else if (code == IOCTL_VCD_SET_AUDIO_POSITION) {
    std::uint8_t kind = p.Byte();
    AudioPositionReport report{kind % 3 == 2 ? p.U32() : kind % 3u,
                               static_cast<std::int32_t>(p.U32())};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&report);
    in.assign(bytes, bytes + sizeof report);
  } else if (NaturalInput(code) == 1) {
    in.push_back(static_cast<std::uint8_t>(Letter(p)));
  }
  in.resize(Length(p, static_cast<std::uint32_t>(in.size())));
  return in;
}

// A CD-audio IOCTL of a drive, with any parameter bytes: plays, stops and resumes the reports
// then meet.
void AudioRequest(Machine& m, Program& p) {
  static constexpr ULONG kAudioCodes[] = {0xCD02, 0xCD07, 0xCD08, 0xCD0B, 0xCD0C,
                                          0xCD0E, 0xCD0F, 0xCD10, 0x1234};
  std::uint8_t pick = p.Byte();
  DCB* dcb = m.vmm.DcbOfLetter((pick & 0x80) != 0 ? 'E' : 'D');
  if (dcb == nullptr) {
    return;
  }
  std::vector<std::uint8_t> parameters = p.Bytes(32);
  IOR ior{};
  ior.IOR_func = IOR_GEN_IOCTL;
  ior.IOR_ioctl_function = kAudioCodes[pick % std::size(kAudioCodes)];
  ior.IOR_ioctl_buffer_ptr = parameters.data();
  Require(m.vmm.SubmitRequest(dcb, &ior).completed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Machine& m = TheMachine();
  Program p(data, size);
  bool removedAll = false;
  for (int step = 0; step < 24 && !p.Done(); ++step) {
    std::uint8_t op = p.Byte();
    if ((op & 7) == 7) {
      AudioRequest(m, p);
      continue;
    }
    std::uint8_t pick = p.Byte();
    std::uint32_t code = pick < 250 ? kCodes[pick % std::size(kCodes)] : p.U32();
    std::vector<std::uint8_t> in = Input(p, code, (op & 0x40) != 0);
    std::uint32_t outSize = Length(p, NaturalOutput(code));
    std::vector<std::uint8_t> out(outSize + kGuard, kUntouched);
    DWORD returned = 0xFFFFFFFF;
    DWORD error = m.handle->DeviceIoControl(
        code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
        outSize != 0 ? out.data() : nullptr, outSize, &returned, (op & 0x80) != 0);
    removedAll = removedAll || (code == IOCTL_VCD_REMOVE_ALL && error == 0);
    // Within the output it was given; a failure writes nothing and reports nothing.
    Require(returned <= outSize);
    for (std::size_t k = error == 0 ? outSize : 0; k < out.size(); ++k) {
      Require(out[k] == kUntouched);
    }
    Require(error != 0 || returned != 0xFFFFFFFF);
    Require(error == 0 || returned == 0);
    Require(m.vmm.Ring0FilesOpen() <= 2);
  }
  if (removedAll) {
    m.Reload(); // a driver that removed all stays empty for good
    return 0;
  }
  // Both drives empty again and no play pending, so that each input starts on the same machine.
  for (char letter : {'D', 'E'}) {
    for (int stop = 0; stop < 2; ++stop) {
      std::uint8_t parameters[32] = {};
      IOR ior{};
      ior.IOR_func = IOR_GEN_IOCTL;
      ior.IOR_ioctl_function = 0xCD0F;
      ior.IOR_ioctl_buffer_ptr = parameters;
      (void)m.vmm.SubmitRequest(m.vmm.DcbOfLetter(letter), &ior);
    }
    DWORD returned = 0;
    (void)m.handle->DeviceIoControl(IOCTL_VCD_REMOVE_IMAGE, &letter, 1, nullptr, 0, &returned,
                                    false);
  }
  DriveEvent event{};
  DWORD returned = 0;
  (void)m.handle->DeviceIoControl(IOCTL_VCD_GET_EVENT, nullptr, 0, &event, sizeof event, &returned,
                                  false);
  Require(m.vmm.Ring0FilesOpen() == 0);
  return 0;
}
