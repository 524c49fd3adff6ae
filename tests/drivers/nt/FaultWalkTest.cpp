// QNVDRIVE.SYS when the kernel's resources run out: every call to a kernel service that a
// request makes is failed once in turn (pool, buffer mappings, kernel file opens, reads that fail
// or come back short, device and link creation), and each request must end in the error its
// driver documents or in its right answer, with nothing leaked and the drive answering as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ntddcdrm.h>

#include "records/DriveProtocol.h"
#include "tests/drivers/nt/InstalledDriver.h"
#include "tests/support/ImageFixtures.h"

#if QNV_NT_FAULTS

namespace {

using fixtures::Bytes;
using nttest::InstalledDriver;
using Service = nt::Kernel::Service;

struct Fault {
  const char* name;
  Service service;
  bool shortRead;
};
constexpr Fault kRequestFaults[] = {
    {"pool", Service::Pool, false},
    {"mapping", Service::MapLockedPages, false},
    {"file open", Service::CreateFile, false},
    {"file read", Service::ReadFile, false},
    {"short file read", Service::ReadFile, true},
};

struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/qnvfaults-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  void Write(const std::string& name, const Bytes& bytes) const {
    FILE* f = std::fopen((path + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string path;
};

struct Outcome {
  nt::IoResult result;
  Bytes out;
};

nt::RequestOptions Verified() {
  nt::RequestOptions options;
  options.stackFlags = SL_OVERRIDE_VERIFY_VOLUME;
  return options;
}

template <typename T> Bytes BytesOf(const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  return Bytes(p, p + sizeof(value));
}

Outcome Control(nt::DeviceHandle& drive, ULONG code, const Bytes& in, ULONG outSize) {
  Outcome o;
  o.out.assign(outSize, 0xEE);
  o.result =
      drive.DeviceControl(code, in.empty() ? nullptr : in.data(), static_cast<ULONG>(in.size()),
                          o.out.empty() ? nullptr : o.out.data(), outSize, Verified());
  return o;
}

// What a faulted request may answer besides its right answer.
struct Allowed {
  std::vector<NTSTATUS> failures;
  std::size_t unit = 0; // a success may deliver a whole prefix of these units (a raw read)
};

bool Acceptable(const Outcome& clean, const Outcome& faulted, const Allowed& allowed) {
  if (faulted.result.status == clean.result.status &&
      faulted.result.information == clean.result.information && faulted.out == clean.out) {
    return true;
  }
  if (std::find(allowed.failures.begin(), allowed.failures.end(), faulted.result.status) !=
      allowed.failures.end()) {
    return faulted.result.information == 0;
  }
  // Fewer units, each of them right.
  std::size_t got = faulted.result.information;
  return allowed.unit != 0 && faulted.result.status == STATUS_SUCCESS && got % allowed.unit == 0 &&
         got < clean.result.information &&
         std::equal(faulted.out.begin(), faulted.out.begin() + static_cast<long>(got),
                    clean.out.begin());
}

class FaultWalk : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
    driver.paths->MapLetter('C', folder.path);
    d = driver.Open("D:");
    e = driver.Open("E:");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(e, nullptr);
    folder.Write("disc.iso", iso);
    fixtures::QniImage image;
    image.compression = kQniZlib;
    image.sectorCount = 100;
    folder.Write("disc.qni", fixtures::WriteQni(image));
    audio.imageType = kQniAudioCd;
    audio.sectorCount = 60000;
    audio.tracks = {{2, 22500, 45000, "Disc02.wav"}};
    folder.Write("audio.qni", fixtures::WriteQni(audio));
  }
  void TearDown() override {
    d.reset();
    e.reset();
    driver.Unload();
    // What the host's unload log reports: nothing left behind.
    EXPECT_EQ(driver.kernel.PoolOutstanding(), 0u);
    EXPECT_EQ(driver.kernel.OpenFiles(), 0u);
  }

  static MountRecord Record(char letter, const std::string& name, bool qni) {
    MountRecord record{};
    record.driveLetter = letter;
    if (qni) {
      record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
    } else {
      record.plainImage = 1;
      record.sectorSize = 2048;
    }
    EXPECT_TRUE(protocol::StorePathField(record.imagePath, "C:\\" + name));
    return record;
  }
  Outcome Insert(nt::DeviceHandle& drive, char letter, const std::string& name, bool qni) {
    return Control(drive, IOCTL_VCD_INSERT_IMAGE, BytesOf(Record(letter, name, qni)), 0);
  }

  // Runs request once as it is, then once for every call it makes of each service with that
  // call failing. Each run must be acceptable, leave the pool as it was and no kernel file
  // open, and the next run without a fault must answer as the first. prepare, when given, runs
  // without faults before each run: it puts the drive back where the request finds it cold
  // (another block in the engine's one-block cache). Returns the fault points walked.
  std::size_t Walk(
      const std::function<Outcome()>& request, const Allowed& allowed,
      const std::function<void()>& prepare = [] {}) {
    nt::Kernel& kernel = driver.kernel;
    prepare();
    std::size_t calls[nt::Kernel::kServices];
    for (int s = 0; s < nt::Kernel::kServices; ++s) {
      calls[s] = kernel.ServiceCalls(static_cast<Service>(s));
    }
    Outcome clean = request();
    for (int s = 0; s < nt::Kernel::kServices; ++s) {
      calls[s] = kernel.ServiceCalls(static_cast<Service>(s)) - calls[s];
    }
    // After the first run: the engine keeps some buffers from the first image that needs them
    // until the driver unloads (which the tear-down checks).
    std::size_t pool = kernel.PoolOutstanding();
    std::size_t points = 0;
    for (const Fault& fault : kRequestFaults) {
      for (std::size_t n = 1; n <= calls[static_cast<int>(fault.service)]; ++n) {
        SCOPED_TRACE(std::string(fault.name) + " call " + std::to_string(n));
        prepare();
        std::size_t faults = kernel.ServiceFaults(fault.service);
        kernel.FailService(fault.service, n, 0, fault.shortRead);
        Outcome faulted = request();
        kernel.FailService(fault.service, 0);
        EXPECT_EQ(kernel.ServiceFaults(fault.service), faults + 1);
        EXPECT_TRUE(Acceptable(clean, faulted, allowed))
            << std::hex << "status " << faulted.result.status << std::dec << " information "
            << faulted.result.information;
        // Less is no leak: a buffer the engine keeps could not be made this time.
        EXPECT_LE(kernel.PoolOutstanding(), pool);
        EXPECT_EQ(kernel.OpenFiles(), 0u);
        prepare();
        Outcome again = request();
        EXPECT_EQ(again.result.status, clean.result.status);
        EXPECT_TRUE(again.out == clean.out);
        ++points;
      }
    }
    return points;
  }

  static void Report(const char* family, std::size_t points) {
    std::cout << "fault points walked, " << family << ": " << points << "\n";
  }

  InstalledDriver driver;
  TempFolder folder;
  Bytes iso = fixtures::PlainIso(40);
  fixtures::QniImage audio;
  std::unique_ptr<nt::DeviceHandle> d;
  std::unique_ptr<nt::DeviceHandle> e;
};

TEST_F(FaultWalk, ReadsFailWithADeviceErrorAndNeverAnswerWrongBytes) {
  ASSERT_EQ(Insert(*d, 'D', "disc.iso", false).result.status, STATUS_SUCCESS);
  ASSERT_EQ(Insert(*e, 'E', "disc.qni", true).result.status, STATUS_SUCCESS);
  std::size_t points = 0;
  for (nt::DeviceHandle* drive : {d.get(), e.get()}) {
    SCOPED_TRACE(drive == d.get() ? "plain" : "QNI");
    points += Walk(
        [drive] {
          Outcome o;
          o.out.assign(3 * 2048, 0xEE);
          o.result = drive->Read(o.out.data(), 3 * 2048, 30 * 2048 + 1000, Verified());
          return o;
        },
        {{STATUS_IO_DEVICE_ERROR, STATUS_INSUFFICIENT_RESOURCES}},
        [drive] {
          Bytes elsewhere(2048);
          (void)drive->Read(elsewhere.data(), 2048, 90 * 2048, Verified());
        });
  }
  EXPECT_GT(points, 0u);
  Report("read", points);
}

TEST_F(FaultWalk, RawReadsDeliverTheSectorsReadOrADeviceError) {
  ASSERT_EQ(Insert(*d, 'D', "disc.iso", false).result.status, STATUS_SUCCESS);
  ASSERT_EQ(Insert(*e, 'E', "disc.qni", true).result.status, STATUS_SUCCESS);
  RAW_READ_INFO info{};
  info.DiskOffset.QuadPart = 10 * 2048;
  info.SectorCount = 3;
  info.TrackMode = YellowMode2;
  std::size_t points = 0;
  for (nt::DeviceHandle* drive : {d.get(), e.get()}) {
    SCOPED_TRACE(drive == d.get() ? "plain" : "QNI");
    points += Walk([&] { return Control(*drive, IOCTL_CDROM_RAW_READ, BytesOf(info), 3 * 2352); },
                   {{STATUS_IO_DEVICE_ERROR, STATUS_INSUFFICIENT_RESOURCES}, 2352},
                   [drive] {
                     Bytes elsewhere(2048);
                     (void)drive->Read(elsewhere.data(), 2048, 90 * 2048, Verified());
                   });
  }
  EXPECT_GT(points, 0u);
  Report("raw read", points);
}

TEST_F(FaultWalk, TheTocTheAudioAndThePrivateQueriesAnswerOrFailAsDocumented) {
  ASSERT_EQ(Insert(*d, 'D', "audio.qni", true).result.status, STATUS_SUCCESS);
  struct Family {
    const char* name;
    std::function<Outcome()> request;
    Allowed allowed;
    std::function<void()> prepare = [] {};
  } const kFamilies[] = {
      {"READ_TOC", [&] { return Control(*d, IOCTL_CDROM_READ_TOC, {}, sizeof(CDROM_TOC)); }, {}},
      {"play audio",
       [&] {
         Outcome play = Control(*d, IOCTL_CDROM_PLAY_AUDIO_MSF, {5, 30, 0, 74, 0, 0}, 0);
         Outcome event = Control(*d, IOCTL_VCD_GET_EVENT, Bytes(80, 0), sizeof(DriveEvent));
         play.out = event.out; // the play event it made
         return play;
       },
       {}},
      {"READ_Q_CHANNEL",
       [&] {
         return Control(*d, IOCTL_CDROM_READ_Q_CHANNEL, {IOCTL_CDROM_CURRENT_POSITION, 0}, 24);
       },
       {}},
      {"the image path", [&] { return Control(*d, IOCTL_VCD_QUERY_IMAGE_PATH, {}, 300); }, {}},
      {"the drive letters", [&] { return Control(*d, IOCTL_VCD_GET_DRIVE_LETTERS, {}, 26); }, {}},
      {"the private sector read",
       [&] {
         return Control(*d, IOCTL_VCD_READ_SECTOR, {20, 0, 0, 0}, 2048);
       },
       {{STATUS_IO_DEVICE_ERROR}}},
  };
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    Report(f.name, Walk(f.request, f.allowed, f.prepare));
  }
}

TEST_F(FaultWalk, AnInsertThatCannotOpenItsImageLeavesTheDriveEmpty) {
  std::size_t points = 0;
  for (bool qni : {false, true}) {
    SCOPED_TRACE(qni ? "QNI" : "plain");
    points += Walk(
        [&] {
          Outcome insert = Insert(*d, 'D', qni ? "disc.qni" : "disc.iso", qni);
          // What the drive holds afterwards is part of the answer: the image's path, or none.
          Outcome path = Control(*d, IOCTL_VCD_QUERY_IMAGE_PATH, {}, 300);
          if (insert.result.status == STATUS_IO_DEVICE_ERROR) {
            EXPECT_EQ(path.result.status, STATUS_NO_MEDIA_IN_DEVICE);
          } else {
            insert.out = path.out;
          }
          (void)Control(*d, IOCTL_VCD_REMOVE_IMAGE, {}, 0);
          return insert;
        },
        {{STATUS_IO_DEVICE_ERROR}});
  }
  EXPECT_GT(points, 0u);
  Report("insert", points);
}

// DriverEntry with each of its device creations, link creations and pool allocations failed in
// turn: a letter whose device or link cannot be made is left out, the others work.
TEST(FaultWalkEntry, ALetterWhoseDeviceOrLinkCannotBeMadeIsLeftOut) {
  struct Kind {
    const char* name;
    Service service;
  } const kKinds[] = {{"device", Service::CreateDevice},
                      {"link", Service::CreateSymbolicLink},
                      {"pool", Service::Pool}};
  std::size_t points = 0;
  for (const Kind& kind : kKinds) {
    std::size_t made = 0;
    {
      InstalledDriver clean;
      made = clean.kernel.ServiceCalls(kind.service);
    }
    for (std::size_t n = 1; n <= made; ++n) {
      SCOPED_TRACE(std::string(kind.name) + " call " + std::to_string(n));
      InstalledDriver driver({}, [&](nt::Kernel& kernel) { kernel.FailService(kind.service, n); });
      EXPECT_EQ(driver.kernel.ServiceFaults(kind.service), 1u);
      std::string present;
      for (char letter : {'D', 'E'}) {
        if (std::unique_ptr<nt::DeviceHandle> drive = driver.Open(std::string(1, letter) + ":")) {
          present += letter;
          std::uint32_t changes = 0;
          EXPECT_EQ(drive->DeviceControl(IOCTL_CDROM_CHECK_VERIFY, nullptr, 0, &changes, 4).status,
                    STATUS_NO_MEDIA_IN_DEVICE);
        }
      }
      if (driver.entryStatus == STATUS_SUCCESS) {
        // Devices are made D: then E:; links D:, "QNVDRIVE" (whose failure E: makes up for), E:.
        const char* expected = kind.service == Service::CreateDevice         ? (n == 1 ? "E" : "D")
                               : kind.service == Service::CreateSymbolicLink ? (n == 1   ? "E"
                                                                                : n == 2 ? "DE"
                                                                                         : "D")
                                                                             : "DE";
        EXPECT_EQ(present, expected);
        // The control device is the first drive that could be made and linked to it.
        char controlLetter =
            kind.service == Service::CreateSymbolicLink && n == 2 ? 'E' : present[0];
        std::unique_ptr<nt::DeviceHandle> control = driver.Open("QNVDRIVE");
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Device(), driver.kernel.ResolveDevice(std::string(R"(\DosDevices\)") +
                                                                 controlLetter + ":"));
      } else {
        EXPECT_EQ(present, "");
      }
      driver.Unload();
      EXPECT_EQ(driver.kernel.PoolOutstanding(), 0u);
      EXPECT_EQ(driver.kernel.OpenFiles(), 0u);
      ++points;
    }
  }
  EXPECT_GT(points, 0u);
  std::cout << "fault points walked, DriverEntry: " << points << "\n";
}

} // namespace

#endif
