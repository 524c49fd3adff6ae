// QNVDRIVE.SYS in an in-process kernel: entry with its registry values, the read path, insert,
// remove and the image path, reads of two drives at once, and unload.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <thread>

#include "records/DriveProtocol.h"
#include "tests/drivers/nt/InstalledDriver.h"
#include "tests/support/FcdImages.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

using fixtures::Bytes;
using nttest::DriverSetup;
using nttest::InstalledDriver;

// Holds every letter A to Z in order. It serves both as a registry letter list and as the set of
// letters each entry case scans for devices and links.
constexpr char kAllLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A folder of the test's own, removed at the end.
struct TempFolder {
  // mkdtemp fills in the XXXXXX of the local array in place and returns that array. The result is
  // copied into path before pattern goes out of scope.
  TempFolder() {
    char pattern[] = "/tmp/qnvdrive-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  // Removes the folder recursively, so every file made through Write goes with it.
  ~TempFolder() { std::filesystem::remove_all(path); }
  // Creates or truncates name inside the folder and writes all of bytes. It returns the full path,
  // which the records then carry.
  std::string Write(const std::string& name, const Bytes& bytes) const {
    std::string file = path + "/" + name;
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return file;
  }
  std::string path;
};

// Builds a plain image record read as is, in 2048-byte sectors. If the path does not fit the
// record's field, StorePathField fails the current test, but the record is still returned.
MountRecord PlainRecord(char letter, const std::string& path) {
  MountRecord record{};
  record.driveLetter = letter;
  record.plainImage = 1;
  record.sectorSize = 2048;
  EXPECT_TRUE(protocol::StorePathField(record.imagePath, path));
  return record;
}

// The container type goes in typeOrOffset. plainImage stays 0 from the value-initialisation, which
// is how the record says this is a container.
MountRecord QniRecord(char letter, const std::string& path) {
  MountRecord record{};
  record.driveLetter = letter;
  record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  EXPECT_TRUE(protocol::StorePathField(record.imagePath, path));
  return record;
}

// The record is the whole input and there is no output. Only the status matters to callers.
NTSTATUS Insert(nt::DeviceHandle& drive, const MountRecord& record) {
  return drive.DeviceControl(IOCTL_VCD_INSERT_IMAGE, &record, sizeof(record), nullptr, 0).status;
}

// Reads as the file system does once it has verified the volume.
nt::IoResult Read(nt::DeviceHandle& drive, Bytes& out, std::uint64_t offset) {
  // Without this stack flag, the first read after an insert answers STATUS_VERIFY_REQUIRED,
  // because the insert sets DO_VERIFY_VOLUME (see InsertAsksForVerifyBeforePlainReads).
  nt::RequestOptions verified;
  verified.stackFlags = SL_OVERRIDE_VERIFY_VOLUME;
  return drive.Read(out.data(), static_cast<ULONG>(out.size()), offset, verified);
}

// Devices are numbered by the letter's distance from 'A' in two digits. For example, 'D' gives
// \Device\QNVDRIVE03 and 'E' gives \Device\QNVDRIVE04, the names the unload test expects to
// vanish.
std::string DeviceName(char letter) {
  char name[32];
  std::snprintf(name, sizeof(name), R"(\Device\QNVDRIVE%02d)", letter - 'A');
  return name;
}

// Devices go to the first count positions of the symbol list. A '1' at a position means that
// position gets no letter, and a letter the machine already has gets no device. The answered count
// is the stored one, limited to 26: 40 gives 26, while "D: taken" still answers 2 though only E
// got a device.
TEST(QnvdriveEntryTest, CreatesOneDevicePerListedLetter) {
  struct Case {
    const char* name;
    DriverSetup setup;
    NTSTATUS status;
    const char* devices; // letters that get a device, in list order
    char controlLetter;  // the drive "\DosDevices\QNVDRIVE" opens, 0 for none
    std::uint32_t count; // what GET_DRIVE_COUNT answers
  } const kCases[] = {
      {"first two of three letters",
       {DriverSetup::Dword(2), "DEF", "", false},
       STATUS_SUCCESS,
       "DE",
       'D',
       2},
      {"position 0 is no letter",
       {DriverSetup::Dword(3), "1EF", "", false},
       STATUS_SUCCESS,
       "EF",
       'E',
       3},
      {"count stored as binary",
       {DriverSetup::Binary(3), "DEF", "", false},
       STATUS_SUCCESS,
       "DEF",
       'D',
       3},
      {"count of 40",
       {DriverSetup::Dword(40), kAllLetters, "", false},
       STATUS_SUCCESS,
       kAllLetters,
       'A',
       26},
      {"D: taken before boot",
       {DriverSetup::Dword(2), "DEF", "CD", false},
       STATUS_SUCCESS,
       "E",
       'E',
       2},
      {"no count", {std::nullopt, "DEF", "", false}, STATUS_OBJECT_NAME_NOT_FOUND, "", 0, 0},
      {"no letters",
       {DriverSetup::Dword(2), std::nullopt, "", false},
       STATUS_OBJECT_NAME_NOT_FOUND,
       "",
       0,
       0},
  };
  // Each case gets a fresh kernel and registry, so no device or link carries over between cases.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InstalledDriver driver(c.setup);
    ASSERT_EQ(driver.entryStatus, c.status);
    std::string devices = c.devices;
    // For every letter, a device exists exactly when the case lists it, and \DosDevices\X:
    // resolves to that same device. DO_DIRECT_IO means reads reach the driver with a buffer it
    // must map, which UnmappableBufferFailsTheRead relies on.
    for (char letter : std::string(kAllLetters)) {
      bool expected = devices.find(letter) != std::string::npos;
      EXPECT_EQ(driver.kernel.ResolveDevice(DeviceName(letter)) != nullptr, expected) << letter;
      PDEVICE_OBJECT linked =
          driver.kernel.ResolveDevice(std::string(R"(\DosDevices\)") + letter + ":");
      if (expected) {
        EXPECT_EQ(linked, driver.kernel.ResolveDevice(DeviceName(letter))) << letter;
        EXPECT_NE(linked->Flags & DO_DIRECT_IO, 0u);
      } else {
        EXPECT_EQ(linked, nullptr) << letter;
      }
    }
    // A letter the machine has keeps the machine's link: the driver's link was not made.
    std::string kept;
    // kept collects the taken letters in the order the kernel lists its links. Comparing it with
    // takenLetters therefore also checks that each taken link appears once, in that order.
    for (const nt::Kernel::DriveLetterLink& link : driver.kernel.DriveLetterLinks()) {
      if (c.setup.takenLetters.find(link.letter) != std::string::npos) {
        EXPECT_EQ(link.target, std::string(R"(\DEVICE\QNVHOSTVOLUME)") + link.letter);
        EXPECT_EQ(link.device, nullptr);
        kept += link.letter;
      }
    }
    EXPECT_EQ(kept, c.setup.takenLetters);
    // After a failed entry, no control link exists, and every pool allocation DriverEntry made has
    // been given back.
    std::unique_ptr<nt::DeviceHandle> control = driver.Open("QNVDRIVE");
    if (c.controlLetter == 0) {
      EXPECT_EQ(control, nullptr);
      EXPECT_EQ(driver.kernel.PoolOutstanding(), 0u);
      continue;
    }
    ASSERT_NE(control, nullptr);
    // The control name opens the first device in list order, for example E when position 0 is '1'.
    EXPECT_EQ(control->Device(), driver.kernel.ResolveDevice(DeviceName(c.controlLetter)));
    std::uint32_t count = 0;
    EXPECT_EQ(control->DeviceControl(IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, &count, 4).status,
              STATUS_SUCCESS);
    EXPECT_EQ(count, c.count);
    // The letters answer is the symbol list as stored, NUL-padded to 26 bytes. It includes
    // positions without a device, such as the taken D or the '1'.
    char letters[26];
    nt::IoResult result =
        control->DeviceControl(IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, letters, 26);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.information, 26u);
    std::string symbol = c.setup.symbol.value_or("");
    symbol.resize(26, '\0');
    EXPECT_EQ(std::string(letters, 26), symbol);
  }
}

// With RTLD_NOLOAD, dlopen only finds the image the kernel host already loaded; it never loads a
// second copy. Only DriverEntry may be visible: a global and two mangled C++ functions are looked
// up and must be absent. The dlclose drops the reference this open added.
TEST(QnvdriveEntryTest, ExportsOnlyItsEntryAndLoadsNoWin32) {
  InstalledDriver driver;
  ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
  void* image = ::dlopen((qnvtest::BinDir() + "/QNVDRIVE.SYS").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(::dlsym(image, "DriverEntry"), nullptr);
  for (const char* internal : {"gVcd", "_Z15VcdDispatchReadP14_DEVICE_OBJECTP4_IRP",
                               "_ZN6engine11DriveEngine16EngineInitTablesEv"}) {
    SCOPED_TRACE(internal);
    EXPECT_EQ(::dlsym(image, internal), nullptr);
  }
  ::dlclose(image);
  // The driver runs in the kernel host, which has no Win32 personality of its own.
  bool win32 = false;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        if (std::strstr(info->dlpi_name, "libqnvwin32") != nullptr) {
          *static_cast<bool*>(found) = true;
        }
        return 0;
      },
      &win32);
  EXPECT_FALSE(win32);
}

// A short output fails with nothing written. A larger one writes only the 26 letters or the 4-byte
// count. Detach succeeds with no output.
TEST(QnvdriveEntryTest, ControlCodesCheckTheirBuffers) {
  InstalledDriver driver;
  ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
  std::unique_ptr<nt::DeviceHandle> control = driver.Open("QNVDRIVE");
  ASSERT_NE(control, nullptr);
  struct Case {
    const char* name;
    ULONG code;
    ULONG outSize;
    NTSTATUS status;
    ULONG_PTR information;
  } const kCases[] = {
      {"letters, short output", IOCTL_VCD_GET_DRIVE_LETTERS, 25, STATUS_INVALID_PARAMETER, 0},
      {"letters, larger output", IOCTL_VCD_GET_DRIVE_LETTERS, 40, STATUS_SUCCESS, 26},
      {"count, short output", IOCTL_VCD_GET_DRIVE_COUNT, 3, STATUS_INVALID_PARAMETER, 0},
      {"count, larger output", IOCTL_VCD_GET_DRIVE_COUNT, 8, STATUS_SUCCESS, 4},
      {"detach", IOCTL_VCD_DETACH, 0, STATUS_SUCCESS, 0},
      // Codes this driver does not know need a medium first, like every CD-ROM request.
      {"the Windows 9x remove-all", IOCTL_VCD_REMOVE_ALL, 0, STATUS_NO_MEDIA_IN_DEVICE, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes out(40, 0xEE);
    nt::IoResult result = control->DeviceControl(c.code, nullptr, 0, out.data(), c.outSize);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.information, c.information);
    // Counts the 0xEE bytes from information to the end of the 40-byte buffer. Any byte written
    // past what the answer reports lowers the count.
    EXPECT_EQ(std::count(out.begin() + static_cast<long>(c.information), out.end(), 0xEE),
              40 - static_cast<long>(c.information));
  }
}

// Members are built in declaration order: the default driver (count 2, "DEF"), then the folder,
// then the 40-sector image. SetUp can therefore write the file and insert it into D. The drive
// handle, declared last, is destroyed first, before the kernel it belongs to.
class QnvdriveReadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
    isoPath = folder.Write("disc.iso", iso);
    drive = driver.Open("D:");
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(Insert(*drive, PlainRecord('D', isoPath)), STATUS_SUCCESS);
  }
  InstalledDriver driver;
  TempFolder folder;
  Bytes iso = fixtures::PlainIso(40);
  std::string isoPath;
  std::unique_ptr<nt::DeviceHandle> drive;
};

// The image holds 40 × 2048 = 81920 bytes. A read ending even one byte past that is a device
// error. Offsets of 4 GiB or more, or an end beyond 4 GiB, are refused as invalid parameters; the
// end check is why k4G - 1024 with 2048 bytes fails.
TEST_F(QnvdriveReadTest, ReadsBytesAcrossSectorsAndRefusesWhatIsOutside) {
  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::size_t length;
    NTSTATUS status;
  } const kCases[] = {
      {"3000 bytes at 1000", 1000, 3000, STATUS_SUCCESS},
      {"the last sector", 39 * 2048, 2048, STATUS_SUCCESS},
      {"over the image end", 39 * 2048 + 1, 2048, STATUS_IO_DEVICE_ERROR},
      {"at the image end", 40 * 2048, 2048, STATUS_IO_DEVICE_ERROR},
      {"nothing", 2048, 0, STATUS_SUCCESS},
      {"offset of 4 GiB", k4G, 2048, STATUS_INVALID_PARAMETER},
      {"end beyond 4 GiB", k4G - 1024, 2048, STATUS_INVALID_PARAMETER},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::size_t opensBefore = driver.kernel.FileOpens();
    Bytes out(c.length, 0xEE);
    nt::IoResult result = Read(*drive, out, c.offset);
    EXPECT_EQ(result.status, c.status);
    // Each read opens the image file and closes it before completing, so none stays open between
    // requests.
    EXPECT_EQ(driver.kernel.OpenFiles(), 0u); // closed before the request completed
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(result.information, c.length);
      EXPECT_EQ(out, Bytes(iso.begin() + static_cast<long>(c.offset),
                           iso.begin() + static_cast<long>(c.offset + c.length)));
    } else {
      EXPECT_EQ(result.information, 0u);
    }
    // Out-of-range requests are refused before the image file is opened at all.
    if (c.status == STATUS_INVALID_PARAMETER) {
      EXPECT_EQ(driver.kernel.FileOpens(), opensBefore);
    }
  }
}

// The FCD and FarStone readers bound their block indexes by the image file's length, which the
// driver takes from the kernel: a blocked container reads whole from sector 16 to its end.
TEST(QnvdriveContainerTest, BlockedContainersReadAsTheirSectors) {
  // Concatenates cooked sectors 0 to count - 1, the expected contents of the whole disc from
  // sector 0.
  auto sectors = [](std::uint32_t count) {
    Bytes all;
    for (std::uint32_t n = 0; n < count; ++n) {
      Bytes s = fixtures::CookedSector(n);
      all.insert(all.end(), s.begin(), s.end());
    }
    return all;
  };
  // sectorTotal of 40 gives this container its end at sector 40. The FCD case ends at 56 because
  // its cooked stream starts at sector 16 and holds 40 sectors, the last being 55.
  fixtures::FarStoneSpec farStone;
  farStone.sectorTotal = 40;
  farStone.sectorsPerBlock = 4;
  farStone.storedBlocks = {1};
  struct Case {
    const char* name;
    Bytes file;
    ContainerType type;
    std::uint32_t end;
  } const kCases[] = {
      {"FCD basic",
       fixtures::FcdBasicContainer(
           1, 32768,
           fixtures::FcdIndexedBlocks(512,
                                      fixtures::FcdBlocks(fixtures::CookedStream(16, 40), 32768,
                                                          fixtures::FcdPacking::Codec))),
       ContainerType::CONTAINER_FCD_BASIC, 56},
      {"FarStone", fixtures::FarStoneImage(farStone), ContainerType::CONTAINER_FARSTONE, 40},
  };
  InstalledDriver driver;
  ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
  TempFolder folder;
  std::unique_ptr<nt::DeviceHandle> drive = driver.Open("D:");
  ASSERT_NE(drive, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MountRecord record{};
    record.driveLetter = 'D';
    record.typeOrOffset = static_cast<std::int32_t>(c.type);
    ASSERT_TRUE(protocol::StorePathField(record.imagePath,
                                         folder.Write(std::string(c.name) + ".img", c.file)));
    ASSERT_EQ(Insert(*drive, record), STATUS_SUCCESS);
    Bytes expected = sectors(c.end);
    // Reads the whole disc from sector 16 in one request. For example, (56 - 16) × 2048 = 81920
    // bytes for the FCD case.
    Bytes out((c.end - 16) * 2048);
    nt::IoResult result = Read(*drive, out, 16 * 2048);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + 16 * 2048));
    Bytes past(2048);
    // The bound is the container's own sector count, so the first sector past it is a device
    // error.
    EXPECT_EQ(Read(*drive, past, std::uint64_t{c.end} * 2048).status, STATUS_IO_DEVICE_ERROR);
    // The drive is emptied so the next case can insert. Inserting into a full drive is refused
    // with STATUS_INVALID_DEVICE_REQUEST.
    ASSERT_EQ(drive->DeviceControl(IOCTL_VCD_REMOVE_IMAGE, nullptr, 0, nullptr, 0).status,
              STATUS_SUCCESS);
  }
}

TEST_F(QnvdriveReadTest, InsertAsksForVerifyBeforePlainReads) {
  Bytes out(2048);
  // No SL_OVERRIDE_VERIFY_VOLUME here, so the DO_VERIFY_VOLUME the insert set turns this read
  // away.
  nt::IoResult result = drive->Read(out.data(), 2048, 0);
  EXPECT_EQ(result.status, STATUS_VERIFY_REQUIRED);
  // The Win32 error that STATUS_VERIFY_REQUIRED maps to.
  EXPECT_EQ(result.Win32Error(), 1110u);
  // The file system clears the flag once it has verified the volume.
  drive->Device()->Flags &= ~DO_VERIFY_VOLUME;
  EXPECT_EQ(drive->Read(out.data(), 2048, 0).status, STATUS_SUCCESS);
}

TEST_F(QnvdriveReadTest, EmptyDriveFailsWithoutOpeningAFile) {
  // E was never filled, and D is emptied next. Both must fail the same way, and FileOpens shows
  // that neither read opened a file.
  std::unique_ptr<nt::DeviceHandle> neverFilled = driver.Open("E:");
  ASSERT_NE(neverFilled, nullptr);
  EXPECT_EQ(drive->DeviceControl(IOCTL_VCD_REMOVE_IMAGE, nullptr, 0, nullptr, 0).status,
            STATUS_SUCCESS);
  std::size_t opens = driver.kernel.FileOpens();
  for (nt::DeviceHandle* empty : {neverFilled.get(), drive.get()}) {
    Bytes out(2048);
    nt::IoResult result = Read(*empty, out, 0);
    EXPECT_EQ(result.status, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(result.Win32Error(), 1117u);
  }
  EXPECT_EQ(driver.kernel.FileOpens(), opens);
}

TEST_F(QnvdriveReadTest, UnmappableBufferFailsTheRead) {
  // Makes the next mapping of the locked buffer fail. The read fails for lack of resources with no
  // file left open, and the following read succeeds, so the fault is spent after one use.
  driver.kernel.FailMapLockedPages(1);
  Bytes out(2048);
  nt::IoResult result = Read(*drive, out, 0);
  EXPECT_EQ(result.status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(result.Win32Error(), 1450u);
  EXPECT_EQ(driver.kernel.OpenFiles(), 0u);
  EXPECT_EQ(Read(*drive, out, 0).status, STATUS_SUCCESS);
}

TEST_F(QnvdriveReadTest, PoolFailureDuringAReadFailsItAndLeaksNothing) {
  // A zlib-compressed QNI image on E. Its reads go through more allocations than plain reads, so
  // the failure points below hit different steps.
  fixtures::QniImage image;
  image.compression = kQniZlib;
  image.sectorCount = 100;
  std::string qniPath = folder.Write("disc.qni", fixtures::WriteQni(image));
  std::unique_ptr<nt::DeviceHandle> qni = driver.Open("E:");
  ASSERT_EQ(Insert(*qni, QniRecord('E', qniPath)), STATUS_SUCCESS);
  struct Case {
    const char* name;
    nt::DeviceHandle* drive;
    Bytes expected;
  } const kCases[] = {
      {"plain", drive.get(), Bytes(iso.begin() + 30 * 2048, iso.begin() + 32 * 2048)},
      {"QNI", qni.get(),
       [&image] {
         Bytes both = fixtures::QniCookedBytes(image, 30);
         Bytes next = fixtures::QniCookedBytes(image, 31);
         both.insert(both.end(), next.begin(), next.end());
         return both;
       }()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    // For each of eight positions, one pool failure is armed with FailPool(skip, 1) for a
    // two-sector read at sector 30, then disarmed with FailPool(0, 0) before the checks. Each read
    // must either return the right bytes or fail as a device error. Pool and open files must be
    // back where they were either way.
    for (int skip = 0; skip < 8; ++skip) {
      SCOPED_TRACE(skip);
      std::size_t pool = driver.kernel.PoolOutstanding();
      driver.kernel.FailPool(skip, 1);
      Bytes out(2 * 2048);
      nt::IoResult result = Read(*c.drive, out, 30 * 2048);
      driver.kernel.FailPool(0, 0);
      if (result.status == STATUS_SUCCESS) {
        EXPECT_EQ(out, c.expected);
      } else {
        EXPECT_EQ(result.status, STATUS_IO_DEVICE_ERROR);
        ++failures;
      }
      EXPECT_EQ(driver.kernel.PoolOutstanding(), pool);
      EXPECT_EQ(driver.kernel.OpenFiles(), 0u);
    }
    EXPECT_GE(failures, 2); // the path's conversion and the bounce buffer at least
    // With no faults armed, the same read still returns the right bytes, so no failed attempt left
    // the drive unusable.
    Bytes out(2 * 2048);
    ASSERT_EQ(Read(*c.drive, out, 30 * 2048).status, STATUS_SUCCESS);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(QnvdriveInsertTest, InsertRemoveAndImagePath) {
  InstalledDriver driver;
  ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
  TempFolder folder;
  std::string path = folder.Write("disc.iso", fixtures::PlainIso(20));
  std::unique_ptr<nt::DeviceHandle> drive = driver.Open("D:");
  ASSERT_NE(drive, nullptr);
  MountRecord record = PlainRecord('D', path);
  MountRecord missing = PlainRecord('D', folder.path + "/none.iso");
  char out[300];
  // The buffer is filled with 0x7F before each query, so a query that must write nothing can be
  // checked by its first byte.
  auto query = [&](ULONG size) {
    std::memset(out, 0x7F, sizeof(out));
    return drive->DeviceControl(IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, out, size);
  };
  auto remove = [&] {
    return drive->DeviceControl(IOCTL_VCD_REMOVE_IMAGE, nullptr, 0, nullptr, 0).status;
  };
  // An input of 271 bytes is not the record and is refused as an invalid parameter.
  EXPECT_EQ(drive->DeviceControl(IOCTL_VCD_INSERT_IMAGE, &record, 271, nullptr, 0).status,
            STATUS_INVALID_PARAMETER);
  // A path that cannot be opened fails the insert and leaves the drive empty. The query and remove
  // that follow therefore answer no media.
  EXPECT_EQ(Insert(*drive, missing), STATUS_IO_DEVICE_ERROR);
  nt::IoResult empty = query(300);
  EXPECT_EQ(empty.status, STATUS_NO_MEDIA_IN_DEVICE);
  // The Win32 error for STATUS_NO_MEDIA_IN_DEVICE.
  EXPECT_EQ(empty.Win32Error(), 21u);
  EXPECT_EQ(remove(), STATUS_NO_MEDIA_IN_DEVICE);

  EXPECT_EQ(Insert(*drive, record), STATUS_SUCCESS);
  EXPECT_NE(drive->Device()->Flags & DO_VERIFY_VOLUME, 0u);
  // A second insert into a full drive is refused; the drive must be emptied by REMOVE_IMAGE first.
  EXPECT_EQ(Insert(*drive, record), STATUS_INVALID_DEVICE_REQUEST);
  // An output of exactly path.size() bytes has no room for the NUL. The query fails without
  // copying part of the path.
  nt::IoResult tooShort = query(static_cast<ULONG>(path.size()));
  EXPECT_EQ(tooShort.status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(tooShort.Win32Error(), 87u);
  EXPECT_EQ(out[0], 0x7F); // nothing written
  // path.size() + 1 holds the path and its NUL, and information counts the NUL.
  nt::IoResult answer = query(static_cast<ULONG>(path.size() + 1));
  EXPECT_EQ(answer.status, STATUS_SUCCESS);
  EXPECT_EQ(answer.information, path.size() + 1);
  EXPECT_EQ(std::string(out), path);
  EXPECT_EQ(remove(), STATUS_SUCCESS);
  // A second remove finds the drive empty.
  EXPECT_EQ(remove(), STATUS_NO_MEDIA_IN_DEVICE);
  EXPECT_EQ(driver.kernel.OpenFiles(), 0u);

  // With a volume mounted, the change asks the file system to verify; the control library's
  // request itself still succeeds.
  drive->Device()->Vpb->Flags |= VPB_MOUNTED;
  // Cleared so that the next check proves the insert set it again.
  drive->Device()->Flags &= ~DO_VERIFY_VOLUME;
  // With VPB_MOUNTED, each change of medium adds exactly one hard-error report: one for the insert
  // and one for the remove below.
  std::size_t reports = driver.kernel.HardErrorReports();
  EXPECT_EQ(Insert(*drive, record), STATUS_SUCCESS);
  EXPECT_NE(drive->Device()->Flags & DO_VERIFY_VOLUME, 0u);
  EXPECT_EQ(driver.kernel.HardErrorReports(), reports + 1);
  // Cleared again so that the flag seen after the remove is the remove's own.
  drive->Device()->Flags &= ~DO_VERIFY_VOLUME;
  EXPECT_EQ(remove(), STATUS_SUCCESS);
  EXPECT_NE(drive->Device()->Flags & DO_VERIFY_VOLUME, 0u);
  EXPECT_EQ(driver.kernel.HardErrorReports(), reports + 2);
}

TEST(QnvdriveInsertTest, ImagePathWithoutTerminatorEndsWithinItsField) {
  InstalledDriver driver;
  ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
  TempFolder folder;
  // A file whose full path is exactly 255 bytes: the field's 256th byte is not part of it.
  std::string path = folder.path + "/" + std::string(255 - folder.path.size() - 1, 'n');
  // Folder path, a slash and the filler add up to 255 bytes.
  ASSERT_EQ(path.size(), 255u);
  // Write takes the name relative to the folder, so only the filler part after the slash is
  // passed.
  folder.Write(path.substr(folder.path.size() + 1), fixtures::PlainIso(20));
  // Built with a short path only to fill the other fields; the path field is overwritten below.
  MountRecord record = PlainRecord('D', folder.path + "/x");
  std::memcpy(record.imagePath, path.data(), 255);
  // The field's last byte is not a NUL. The driver still takes the first 255 bytes, opens that
  // file, and answers 256 bytes: the path plus its NUL.
  record.imagePath[255] = 'z';
  std::unique_ptr<nt::DeviceHandle> drive = driver.Open("D:");
  ASSERT_EQ(Insert(*drive, record), STATUS_SUCCESS);
  char out[300] = {};
  nt::IoResult answer =
      drive->DeviceControl(IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, out, sizeof(out));
  EXPECT_EQ(answer.status, STATUS_SUCCESS);
  EXPECT_EQ(answer.information, 256u);
  EXPECT_EQ(std::string(out), path);
  Bytes sector(2048);
  EXPECT_EQ(Read(*drive, sector, 2048).status, STATUS_SUCCESS);
}

TEST(QnvdriveConcurrencyTest, TwoDrivesReadAtOnce) {
  // A count of 3 gives D, E and F, since "DEF" is the default symbol list.
  DriverSetup setup;
  setup.count = DriverSetup::Dword(3);
  InstalledDriver driver(setup);
  ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
  TempFolder folder;
  Bytes iso = fixtures::PlainIso(200);
  fixtures::QniImage image;
  image.compression = kQniZlib;
  image.sectorCount = 200;
  Bytes qniBytes;
  // qniBytes is what reads of the QNI drive should return: the cooked bytes of each of its 200
  // sectors in order.
  for (std::uint32_t n = 0; n < image.sectorCount; ++n) {
    Bytes sector = fixtures::QniCookedBytes(image, n);
    qniBytes.insert(qniBytes.end(), sector.begin(), sector.end());
  }
  std::unique_ptr<nt::DeviceHandle> d = driver.Open("D:");
  std::unique_ptr<nt::DeviceHandle> e = driver.Open("E:");
  ASSERT_EQ(Insert(*d, PlainRecord('D', folder.Write("d.iso", iso))), STATUS_SUCCESS);
  ASSERT_EQ(Insert(*e, QniRecord('E', folder.Write("e.qni", fixtures::WriteQni(image)))),
            STATUS_SUCCESS);
  // Makes 150 reads of 6000 bytes at offsets stepping by 7919 modulo size - 6000, so every read
  // stays inside the image and starts mid-sector. For example, with 409600 bytes the bound is
  // 403600 and the second read starts at 7919. A failed status or wrong bytes counts as a
  // mismatch.
  auto reader = [](nt::DeviceHandle* drive, const Bytes* expected, int* mismatches) {
    for (std::uint32_t i = 0; i < 150; ++i) {
      std::uint64_t offset = (i * 7919u) % (expected->size() - 6000);
      Bytes out(6000);
      if (Read(*drive, out, offset).status != STATUS_SUCCESS ||
          std::memcmp(out.data(), expected->data() + offset, out.size()) != 0) {
        ++*mismatches;
      }
    }
  };
  int dBad = 0;
  int eBad = 0;
  int dBad2 = 0;
  // t1 and t3 read the same drive D at once, while t2 reads E.
  std::thread t1(reader, d.get(), &iso, &dBad);
  std::thread t2(reader, e.get(), &qniBytes, &eBad);
  std::thread t3(reader, d.get(), &iso, &dBad2); // the same drive from a second thread
  // Meanwhile F: changes its medium over and over under reads of its own: each read sees the
  // whole image or an empty drive, never a drive in between.
  std::unique_ptr<nt::DeviceHandle> f = driver.Open("F:");
  MountRecord fRecord = PlainRecord('F', folder.Write("f.iso", iso));
  int fBad = 0;
  // The reader of F stops once the changer has made its 100 insert-and-remove pairs.
  std::atomic<bool> changing{true};
  std::thread changer([&] {
    for (int i = 0; i < 100; ++i) {
      if (Insert(*f, fRecord) != STATUS_SUCCESS ||
          f->DeviceControl(IOCTL_VCD_REMOVE_IMAGE, nullptr, 0, nullptr, 0).status !=
              STATUS_SUCCESS) {
        ++fBad;
      }
    }
    changing = false;
  });
  int fWrong = 0;
  // Reads sectors 4 and 5 of F until the changer stops. A success must carry the image's bytes,
  // and a failure must be the empty drive's device error; anything else counts as wrong.
  std::thread fReader([&] {
    while (changing) {
      Bytes out(4096);
      nt::IoResult result = Read(*f, out, 8192);
      if (result.status == STATUS_SUCCESS
              ? std::memcmp(out.data(), iso.data() + 8192, out.size()) != 0
              : result.status != STATUS_IO_DEVICE_ERROR) {
        ++fWrong;
      }
    }
  });
  t1.join();
  t2.join();
  t3.join();
  changer.join();
  fReader.join();
  EXPECT_EQ(dBad, 0);
  EXPECT_EQ(eBad, 0);
  EXPECT_EQ(dBad2, 0);
  EXPECT_EQ(fBad, 0);
  EXPECT_EQ(fWrong, 0);
  // After all threads end, every read has closed its file.
  EXPECT_EQ(driver.kernel.OpenFiles(), 0u);
}

TEST(QnvdriveUnloadTest, UnloadFreesEverythingAndRemovesTheNames) {
  InstalledDriver driver;
  ASSERT_EQ(driver.entryStatus, STATUS_SUCCESS);
  TempFolder folder;
  fixtures::QniImage image;
  image.compression = kQniZlib;
  image.sectorCount = 60;
  std::unique_ptr<nt::DeviceHandle> d = driver.Open("D:");
  ASSERT_EQ(Insert(*d, QniRecord('D', folder.Write("d.qni", fixtures::WriteQni(image)))),
            STATUS_SUCCESS);
  Bytes out(4096);
  // After a read of the QNI image, the driver holds pool allocations while the image stays
  // mounted. Unload must free these.
  ASSERT_EQ(Read(*d, out, 10 * 2048).status, STATUS_SUCCESS);
  EXPECT_GT(driver.kernel.PoolOutstanding(), 0u);

  // Unload runs with the image still inserted and the handle d still open.
  driver.Unload();
  EXPECT_EQ(driver.kernel.PoolOutstanding(), 0u);
  EXPECT_EQ(driver.kernel.OpenFiles(), 0u);
  // Both the control link and each drive's names must be gone, including E's, which never held an
  // image.
  for (const char* name : {R"(\DosDevices\QNVDRIVE)", R"(\DosDevices\D:)", R"(\??\E:)",
                           R"(\Device\QNVDRIVE03)", R"(\Device\QNVDRIVE04)"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(driver.kernel.Resolves(name));
  }
  // New opens of the control name or a drive letter now fail.
  EXPECT_EQ(driver.Open("QNVDRIVE"), nullptr);
  EXPECT_EQ(driver.Open("D:"), nullptr);
  // The handle opened before the unload stays usable as an object, but a read through it fails
  // with this Win32 error.
  EXPECT_EQ(Read(*d, out, 0).Win32Error(), 1167u);
}

} // namespace
