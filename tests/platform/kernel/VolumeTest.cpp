// A virtual drive's volume as programs see it through a running kernel host: "X:\" lists and
// reads the inserted disc, and a media change (remove, insert another) is seen by every call
// the way Windows' CD file system shows it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "records/DriveProtocol.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/VideoCd.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using fixtures::RunCommand;
using kerneltest::KernelHost;
using kerneltest::PlainRecord;
using qnvwin32::testing::TestRoot;
using Bytes = std::vector<char>;

constexpr DWORD kCheckVerify = 0x24800; // IOCTL_CDROM_CHECK_VERIFY

Bytes Pattern(std::size_t size, int seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
  }
  return bytes;
}

Bytes ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An ISO with a Joliet tree that xorriso made of the files (path -> contents).
std::string MakeIso(const TestRoot& root, const std::string& name, const std::string& label,
                    const std::map<std::string, Bytes>& files) {
  std::string tree = root.Scratch() + "/" + name + ".tree";
  std::string iso = root.Scratch() + "/" + name + ".iso";
  for (const auto& [path, bytes] : files) {
    fs::path file = fs::path(tree) / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  RunCommand("xorriso -as mkisofs -quiet -J -joliet-long -V '" + label + "' -o '" + iso + "' '" +
             tree + "' 2>&1");
  return iso;
}

HANDLE OpenDrive(char letter) {
  std::string name = std::string("\\\\.\\") + letter + ":";
  return CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

bool Control(HANDLE drive, DWORD code, const void* in, DWORD inSize, void* out = nullptr,
             DWORD outSize = 0) {
  DWORD returned = 0;
  return DeviceIoControl(drive, code, const_cast<void*>(in), inSize, out, outSize, &returned,
                         nullptr) != FALSE;
}

bool Insert(HANDLE drive, char letter, const std::string& iso) {
  MountRecord record = PlainRecord(letter, qnvwin32::WindowsPathFromHost(iso));
  return Control(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record);
}

HANDLE OpenFile(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// Every path under a folder of the drive, "/dir/file" as xorriso prints them.
void Walk(const std::string& folder, const std::string& shown, std::set<std::string>* paths) {
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE) << folder << ": " << GetLastError();
  std::set<std::string> dots;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") {
      dots.insert(name);
      continue;
    }
    std::string child = shown + "/" + found.cFileName;
    paths->insert(child);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Walk(folder + "\\" + found.cFileName, child, paths);
    }
  } while (FindNextFileA(find, &found));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  FindClose(find);
  // Folders list "." and ".." as on Windows; the root does not.
  const std::set<std::string> expected =
      shown.empty() ? std::set<std::string>{} : std::set<std::string>{".", ".."};
  EXPECT_EQ(dots, expected) << folder;
}

std::string Label(const char* root) {
  char label[64] = {};
  if (!GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0)) {
    return "error " + std::to_string(GetLastError());
  }
  return label;
}

std::set<std::string> RootNames(const std::string& root) {
  std::set<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((root + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    names.insert("error " + std::to_string(GetLastError()));
    return names;
  }
  do {
    names.insert(found.cFileName);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return names;
}

struct VirtualDriveFixture : ::testing::Test {
  void SetUp() override {
    kerneltest::InstallDriver(); // E: is the driver's second drive (Symbol "DEF", two drives)
  }
  TestRoot root;
};

TEST_F(VirtualDriveFixture, TheInsertedDiscListsAndReadsAsXorrisoMadeIt) {
  Bytes big = Pattern(300000, 7);
  std::map<std::string, Bytes> files = {
      {"README.TXT", {'h', 'i', '\n'}},
      {"EMPTY.DAT", {}},
      {"SUB/DATA.BIN", big},
      {"SUB/DEEPER/LEAF.TXT", {'l', 'e', 'a', 'f'}},
      {"中文目录/光盘.txt", {'z', 'h'}},
      {"mixed Case name.txt", {'c'}},
  };
  std::string iso = MakeIso(root, "disc", "QNV_VOLUME", files);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();

  // An empty drive opens (to insert into it), but its files are not ready.
  HANDLE drive = OpenDrive('E');
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(OpenFile("E:\\README.TXT"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(Label("E:\\"), "error 21");
  EXPECT_EQ(GetFileAttributesA("E:\\"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  ASSERT_TRUE(Insert(drive, 'E', iso)) << GetLastError();
  EXPECT_EQ(GetFileAttributesA("E:\\"), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY});

  // The whole device reads back as the image, and not a sector more.
  Bytes image = ReadHostFile(iso);
  Bytes device(image.size());
  for (std::size_t at = 0; at < device.size();) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(65536, device.size() - at));
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(drive, device.data() + at, want, &got, nullptr)) << GetLastError();
    ASSERT_EQ(got, want);
    at += got;
  }
  EXPECT_TRUE(device == image);
  Bytes past(2048);
  DWORD none = 0;
  EXPECT_FALSE(ReadFile(drive, past.data(), 2048, &none, nullptr));
  EXPECT_EQ(none, 0u);

  // The tree, as xorriso reads the Joliet tree of the same image.
  std::set<std::string> expected;
  std::istringstream listing(
      RunCommand("xorriso -read_fs norock -indev '" + iso + "' -find / 2>/dev/null"));
  for (std::string line; std::getline(listing, line);) {
    if (line.size() > 2 && line != "'/'") {
      expected.insert(line.substr(1, line.size() - 2));
    }
  }
  std::set<std::string> paths;
  Walk("E:", "", &paths);
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(expected.count("/中文目录/光盘.txt"), 1u);

  char label[32] = {};
  char fileSystem[16] = {};
  DWORD serial = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, &serial, nullptr, &flags,
                                    fileSystem, sizeof fileSystem));
  EXPECT_STREQ(label, "QNV_VOLUME");
  EXPECT_STREQ(fileSystem, "CDFS");
  EXPECT_NE(serial, 0u);
  ULARGE_INTEGER available{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("E:\\", &available, &total, &free));
  EXPECT_EQ(total.QuadPart, image.size());
  EXPECT_EQ(free.QuadPart, 0u);

  EXPECT_EQ(GetFileAttributesA("E:\\sub"),
            DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(GetFileAttributesA("E:\\SUB\\data.bin"), DWORD{FILE_ATTRIBUTE_READONLY});

  // A file reads whole in 64 KiB calls, and seeks from its end.
  HANDLE file = OpenFile("E:\\sub\\DATA.BIN");
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(GetFileSize(file, nullptr), big.size());
  Bytes read;
  for (;;) {
    Bytes chunk(65536);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr));
    if (got == 0) {
      break;
    }
    read.insert(read.end(), chunk.begin(), chunk.begin() + got);
  }
  EXPECT_TRUE(read == big);

  EXPECT_EQ(SetFilePointer(file, -10, nullptr, FILE_END), big.size() - 10);
  char tail[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, tail, sizeof tail, &got, nullptr));
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(Bytes(tail, tail + 10), Bytes(big.end() - 10, big.end()));
  CloseHandle(file);

  struct Case {
    const char* name;
    const char* path;
    DWORD access;
    DWORD error;
  } const kCases[] = {
      {"no such file", "E:\\SUB\\NONE.BIN", GENERIC_READ, ERROR_FILE_NOT_FOUND},
      {"a folder", "E:\\SUB", GENERIC_READ, ERROR_ACCESS_DENIED},
      {"written to", "E:\\README.TXT", GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateFileA(c.path, c.access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  CloseHandle(drive);
}

// The control library's sequence on NT: a mounted volume, then REMOVE and INSERT of another
// image on "\\.\X:". Everything afterwards sees the new disc; a file opened on the old one no
// longer reads, and a program's own requests never see the verify.
TEST_F(VirtualDriveFixture, ChangingTheDiscRemountsTheVolume) {
  std::string a =
      MakeIso(root, "a", "DISC_A", {{"A.TXT", {'a'}}, {"SHARED.BIN", Pattern(9000, 1)}});
  std::string b =
      MakeIso(root, "b", "DISC_B", {{"B.TXT", {'b'}}, {"SHARED.BIN", Pattern(9000, 2)}});
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();

  HANDLE drive = OpenDrive('E');
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Insert(drive, 'E', a));
  EXPECT_EQ(RootNames("E:\\"), (std::set<std::string>{"A.TXT", "SHARED.BIN"}));
  EXPECT_EQ(Label("E:\\"), "DISC_A");
  HANDLE onA = OpenFile("E:\\SHARED.BIN");
  ASSERT_NE(onA, INVALID_HANDLE_VALUE);
  char byte = 0;
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(onA, &byte, 1, &got, nullptr));

  ASSERT_TRUE(Control(drive, IOCTL_VCD_REMOVE_IMAGE, nullptr, 0)) << GetLastError();
  ASSERT_TRUE(Insert(drive, 'E', b)) << GetLastError();

  char path[256] = {};
  ASSERT_TRUE(Control(drive, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, sizeof path));
  EXPECT_EQ(std::string(path), qnvwin32::WindowsPathFromHost(b));
  EXPECT_EQ(Label("E:\\"), "DISC_B");
  EXPECT_EQ(RootNames("E:\\"), (std::set<std::string>{"B.TXT", "SHARED.BIN"}));
  EXPECT_FALSE(ReadFile(onA, &byte, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
  CloseHandle(onA);
  HANDLE onB = OpenFile("E:\\SHARED.BIN");
  ASSERT_NE(onB, INVALID_HANDLE_VALUE);
  Bytes shared(9000);
  ASSERT_TRUE(ReadFile(onB, shared.data(), 9000, &got, nullptr));
  EXPECT_TRUE(shared == Pattern(9000, 2));
  CloseHandle(onB);

  // Another change: the program's own verify and reads pass without ERROR_VERIFY_REQUIRED.
  ASSERT_TRUE(Control(drive, IOCTL_VCD_REMOVE_IMAGE, nullptr, 0));
  ASSERT_TRUE(Insert(drive, 'E', a));
  ULONG changes = 0;
  EXPECT_TRUE(Control(drive, kCheckVerify, nullptr, 0, &changes, sizeof changes)) << GetLastError();
  Bytes sector(2048);
  ASSERT_EQ(SetFilePointer(drive, 16 * 2048, nullptr, FILE_BEGIN), 16u * 2048);
  EXPECT_TRUE(ReadFile(drive, sector.data(), 2048, &got, nullptr)) << GetLastError();
  EXPECT_EQ(Label("E:\\"), "DISC_A");

  // A remove on a mounted volume really empties the drive.
  ASSERT_TRUE(Control(drive, IOCTL_VCD_REMOVE_IMAGE, nullptr, 0));
  EXPECT_FALSE(Control(drive, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, sizeof path));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(Label("E:\\"), "error 21");
  EXPECT_EQ(RootNames("E:\\"), (std::set<std::string>{"error 21"}));
  // Into the emptied drive: the next call mounts the new disc.
  ASSERT_TRUE(Insert(drive, 'E', b));
  EXPECT_EQ(RootNames("E:\\"), (std::set<std::string>{"B.TXT", "SHARED.BIN"}));
  CloseHandle(drive);
}

// Two discs with SHARED.BIN at different extents, and bytes of neither file where the other
// disc has it: a handle of one disc that reads the other reads something that is neither.
struct TwoDiscs {
  TwoDiscs(const TestRoot& root) {
    a = MakeIso(root, "a", "DISC_A", {{"SHARED.BIN", onA}});
    b = MakeIso(root, "b", "DISC_B", {{"PAD.BIN", Pattern(300000, 3)}, {"SHARED.BIN", onB}});
    Bytes imageA = ReadHostFile(a), imageB = ReadHostFile(b);
    for (auto [image, file, other] :
         {std::tuple{&imageA, &onA, &imageB}, std::tuple{&imageB, &onB, &imageA}}) {
      auto at = std::search(image->begin(), image->end(), file->begin(), file->end());
      EXPECT_NE(at, image->end());
      std::size_t offset = static_cast<std::size_t>(at - image->begin());
      Bytes there(other->begin() + static_cast<std::ptrdiff_t>(std::min(offset, other->size())),
                  other->begin() +
                      static_cast<std::ptrdiff_t>(std::min(offset + file->size(), other->size())));
      EXPECT_NE(there, onA);
      EXPECT_NE(there, onB);
    }
  }
  const Bytes onA = Pattern(200000, 1), onB = Pattern(200000, 2);
  std::string a, b;
};

// Readers on other threads while the disc changes under them: a handle reads the disc it was
// opened on or fails, never the other disc's bytes.
TEST_F(VirtualDriveFixture, FilesReadTheirOwnDiscWhileTheDiscChanges) {
  TwoDiscs discs(root);
  const Bytes &onA = discs.onA, &onB = discs.onB;
  const std::string &a = discs.a, &b = discs.b;
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE drive = OpenDrive('E');
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Insert(drive, 'E', a));

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, good{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      Bytes buffer(onA.size());
      while (!stop) {
        HANDLE file = OpenFile("E:\\SHARED.BIN");
        if (file == INVALID_HANDLE_VALUE) {
          continue; // between a remove and an insert
        }
        DWORD got = 0;
        if (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
            got == buffer.size()) {
          (buffer == onA || buffer == onB ? good : wrong)++;
        } else if (GetLastError() != ERROR_FILE_INVALID && GetLastError() != ERROR_NOT_READY) {
          wrong++;
        }
        CloseHandle(file);
      }
    });
  }
  for (int change = 0; change < 20; ++change) {
    bool removed = Control(drive, IOCTL_VCD_REMOVE_IMAGE, nullptr, 0);
    EXPECT_TRUE(removed) << GetLastError();
    bool inserted = removed && Insert(drive, 'E', change % 2 == 0 ? b : a);
    EXPECT_TRUE(inserted) << GetLastError();
    if (!inserted) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  for (std::thread& t : readers) {
    t.join();
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(good, 0);
  CloseHandle(drive);
}

// A change of disc while a read is half done, made at a set point: the host parks the first file
// read after its first sector. A verify (here an open's) must wait for the read, which then
// fails on the changed medium or reads the old disc whole, never the new one's sectors.
TEST_F(VirtualDriveFixture, AMediaChangeInTheMiddleOfAReadWaitsForTheRead) {
  TwoDiscs discs(root);
  std::string park = root.Scratch() + "/park";
  fs::create_directories(park);
  ASSERT_EQ(::mkfifo((park + "/parked").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((park + "/released").c_str(), 0600), 0);
  int parked = ::open((park + "/parked").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(parked, 0);
  ::setenv("QNV_TEST_PARK_READ", park.c_str(), 1);
  KernelHost host(root.Path());
  ::unsetenv("QNV_TEST_PARK_READ");
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE drive = OpenDrive('E');
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Insert(drive, 'E', discs.a));
  HANDLE file = OpenFile("E:\\SHARED.BIN");
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();

  Bytes buffer(discs.onA.size());
  DWORD got = 0;
  DWORD readError = ERROR_SUCCESS;
  std::thread reader([&] {
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      readError = GetLastError();
    }
  });
  pollfd p{parked, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 30000), 1) << "the read never parked";
  EXPECT_TRUE(Control(drive, IOCTL_VCD_REMOVE_IMAGE, nullptr, 0)) << GetLastError();
  EXPECT_TRUE(Insert(drive, 'E', discs.b)) << GetLastError();
  // The open verifies the drive: it may end only once the parked read let go of the medium. It
  // is given time to end early, which is the fault.
  std::promise<HANDLE> opened;
  std::future<HANDLE> openedLater = opened.get_future();
  std::thread opener([&] { opened.set_value(OpenFile("E:\\PAD.BIN")); });
  bool endedEarly = openedLater.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  EXPECT_FALSE(endedEarly) << "a remount ran in the middle of a read";
  int released = ::open((park + "/released").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(released, 0);
  char byte = 1;
  EXPECT_EQ(::write(released, &byte, 1), 1);
  reader.join();
  opener.join();
  HANDLE newFile = openedLater.get();
  EXPECT_NE(newFile, INVALID_HANDLE_VALUE);
  if (readError == ERROR_SUCCESS) {
    EXPECT_EQ(got, buffer.size());
    EXPECT_TRUE(buffer == discs.onA) << "the old disc's handle read the new disc";
  } else {
    EXPECT_EQ(readError, DWORD{ERROR_FILE_INVALID});
  }
  CloseHandle(newFile);
  CloseHandle(file);
  CloseHandle(drive);
  ::close(released);
  ::close(parked);
}

// A change of disc while the drive is being mounted, made at a set point: the host parks the
// first mount after the drive was verified, before its first read. The mount's reads fail for
// the change, not for the disc's format, so the open looks at the drive again and finds the new
// disc, never an unknown volume.
TEST_F(VirtualDriveFixture, ADiscChangedWhileItIsMountedIsMountedAgain) {
  TwoDiscs discs(root);
  std::string park = root.Scratch() + "/park";
  fs::create_directories(park);
  ASSERT_EQ(::mkfifo((park + "/parked").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((park + "/released").c_str(), 0600), 0);
  int parked = ::open((park + "/parked").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(parked, 0);
  ::setenv("QNV_TEST_PARK_READ", park.c_str(), 1);
  ::setenv("QNV_TEST_PARK_AT", "mount", 1);
  KernelHost host(root.Path());
  ::unsetenv("QNV_TEST_PARK_READ");
  ::unsetenv("QNV_TEST_PARK_AT");
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE drive = OpenDrive('E');
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Insert(drive, 'E', discs.a));

  std::promise<std::pair<HANDLE, DWORD>> opened;
  std::future<std::pair<HANDLE, DWORD>> openedLater = opened.get_future();
  std::thread opener([&] {
    HANDLE file = OpenFile("E:\\SHARED.BIN");
    opened.set_value({file, GetLastError()});
  });
  pollfd p{parked, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 30000), 1) << "the mount never parked";
  EXPECT_TRUE(Control(drive, IOCTL_VCD_REMOVE_IMAGE, nullptr, 0)) << GetLastError();
  EXPECT_TRUE(Insert(drive, 'E', discs.b)) << GetLastError();
  int released = ::open((park + "/released").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(released, 0);
  char byte = 1;
  EXPECT_EQ(::write(released, &byte, 1), 1);
  opener.join();
  auto [file, error] = openedLater.get();
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "open failed: " << error;
  Bytes buffer(discs.onB.size());
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      << GetLastError();
  EXPECT_EQ(got, buffer.size());
  EXPECT_TRUE(buffer == discs.onB) << "the remount did not read the new disc";
  CloseHandle(file);
  CloseHandle(drive);
  ::close(released);
  ::close(parked);
}

// A Video CD as a raw BIN of mode 2 sectors, its MPEGAV\AVSEQ01.DAT marked mode 2 form 2, so
// the file reads as Windows presents it: a RIFF "CDXA" header, then its sectors raw, through the
// driver's raw reads.
TEST_F(VirtualDriveFixture, AVideoCdFileReadsAsCdxaThroughRawReads) {
  Bytes video = Pattern(3 * 2324, 22);
  videocd::VideoCdBin disc(std::vector<std::uint8_t>(video.begin(), video.end()));
  ASSERT_EQ(disc.trackSectors, 3u);
  std::string image = root.Scratch() + "/videocd.bin";
  videocd::WriteAll(image, disc.bin);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE drive = OpenDrive('E');
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  MountRecord record = PlainRecord('E', qnvwin32::WindowsPathFromHost(image));
  record.sectorSize = 2352;
  record.anchorSector = 16;
  record.typeOrOffset = 16 * 2352;
  ASSERT_TRUE(Control(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record)) << GetLastError();
  EXPECT_EQ(Label("E:\\"), "VIDEOCD");

  HANDLE file = OpenFile("E:\\mpegav\\avseq01.dat");
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(GetFileSize(file, nullptr), 44u + 3 * 2352);
  Bytes read(44 + 3 * 2352 + 100);
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, read.data(), static_cast<DWORD>(read.size()), &got, nullptr))
      << GetLastError();
  ASSERT_EQ(got, 44u + 3 * 2352);
  EXPECT_EQ(std::string(read.begin(), read.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(read.begin() + 8, read.begin() + 12), "CDXA");
  const std::uint8_t* sectors = disc.bin.data() + videocd::VideoCdBin::kTrack * 2352;
  EXPECT_EQ(std::memcmp(read.data() + 44, sectors, got - 44), 0);
  CloseHandle(file);
  CloseHandle(drive);
}

// A disc without an ISO 9660 volume still reads as a device, but has no files.
TEST_F(VirtualDriveFixture, ADiscWithoutAFileSystemHasNoFiles) {
  std::string image = root.Scratch() + "/blank.bin";
  Bytes blank = Pattern(40 * 2048, 3);
  std::ofstream(image, std::ios::binary)
      .write(blank.data(), static_cast<std::streamsize>(blank.size()));
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE drive = OpenDrive('E');
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Insert(drive, 'E', image)) << GetLastError();
  EXPECT_EQ(Label("E:\\"), "error 1005"); // ERROR_UNRECOGNIZED_VOLUME
  EXPECT_EQ(OpenFile("E:\\A.TXT"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 1005u);
  Bytes sector(2048);
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(drive, sector.data(), 2048, &got, nullptr)) << GetLastError();
  EXPECT_TRUE(sector == Bytes(blank.begin(), blank.begin() + 2048));
  CloseHandle(drive);
}

} // namespace
