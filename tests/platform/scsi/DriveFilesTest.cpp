// A simulated drive's disc seen as files on its letter, through the CD file system.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/scsi/ScsiDrives.h"
#include "platform/win32/testing/TestRoot.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// A Video CD's folder layout with plain files, made into an ISO by xorriso.
std::string MakeDisc(const std::string& scratch) {
  // Two files under MPEGAV and one under VCD. The test below lists the former and opens the latter
  // for its error cases.
  fs::path tree = fs::path(scratch) / "tree";
  fs::create_directories(tree / "MPEGAV");
  fs::create_directories(tree / "VCD");
  std::ofstream(tree / "MPEGAV" / "AVSEQ01.DAT") << "first sequence";
  std::ofstream(tree / "MPEGAV" / "AVSEQ02.DAT") << "second";
  std::ofstream(tree / "VCD" / "INFO.VCD") << "info";
  std::string iso = scratch + "/vcd.iso";
  // Paths are quoted for the shell, and all output is discarded. Only the exit status reports
  // failure. The volume label is checked later.
  std::string command = "xorriso -as mkisofs -quiet -V VIDEOCD -o '" + iso + "' '" +
                        tree.string() + "' >/dev/null 2>&1";
  // A failed build is reported but the path is still returned, so the later checks fail on their
  // own.
  EXPECT_EQ(std::system(command.c_str()), 0);
  return iso;
}

TEST(DriveFiles, ServesTheDiscOfASimulatedDrive) {
  qnvwin32::testing::TestRoot root;
  scsi::DriveConfig drive;
  drive.letter = 'D';
  // xorriso writes 2048-byte sectors, which matches the Cooked2048 format.
  drive.disc = scsi::SimulatedDisc{MakeDisc(root.Scratch()), scsi::ImageFormat::Cooked2048, {}};
  // A second drive with no disc on its own target. It exists to give the ERROR_NOT_READY cases.
  scsi::DriveConfig empty;
  empty.letter = 'E';
  empty.target = 1;
  ASSERT_TRUE(scsi::SaveDrives({drive, empty}));

  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA("D:\\MPEGAV\\*.DAT", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // A set, so the listing's order does not matter.
  std::set<std::string> names{found.cFileName};
  while (FindNextFileA(find, &found)) {
    names.insert(found.cFileName);
  }
  FindClose(find);
  EXPECT_EQ(names, (std::set<std::string>{"AVSEQ01.DAT", "AVSEQ02.DAT"}));

  // Lowercase names find the uppercase files on the disc, so lookup on the drive ignores case.
  HANDLE file = CreateFileA("D:\\mpegav\\avseq01.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[64] = {};
  DWORD read = 0;
  // The buffer is larger than the 14-byte file, so read reports the file's true length.
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "first sequence");
  CloseHandle(file);

  struct Case {
    const char* name;
    const char* path;
    DWORD access;
    DWORD error;
  } const kCases[] = {
      {"no such file", "D:\\MPEGAV\\AVSEQ09.DAT", GENERIC_READ, ERROR_FILE_NOT_FOUND},
      {"written to", "D:\\VCD\\INFO.VCD", GENERIC_WRITE, ERROR_ACCESS_DENIED},
      {"empty drive", "E:\\VCD\\INFO.VCD", GENERIC_READ, ERROR_NOT_READY},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateFileA(c.path, c.access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }

  char label[32] = {};
  char fileSystem[8] = {};
  ASSERT_TRUE(GetVolumeInformationA("D:\\", label, sizeof label, nullptr, nullptr, nullptr,
                                    fileSystem, sizeof fileSystem));
  EXPECT_STREQ(label, "VIDEOCD");
  EXPECT_STREQ(fileSystem, "CDFS");
  // A drive without a disc has no volume to describe, so the query fails with ERROR_NOT_READY.
  EXPECT_FALSE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr,
                                     nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

// This program links the drives' library; a physical letter that none of its drives claims
// makes the stand-in look for the library, which must find this copy and not load another.
TEST(DriveFiles, ALinkedLibraryIsNotLoadedAgain) {
  qnvwin32::testing::TestRoot root;
  scsi::DriveConfig drive;
  drive.letter = 'D';
  ASSERT_TRUE(scsi::SaveDrives({drive}));
  // No saved drive claims F, so opening a file on it makes the program look for the drives'
  // library.
  root.AddDrive({'F', qnvwin32::DriveKind::PhysicalCd, "scsi"});
  EXPECT_EQ(
      CreateFileA("F:\\X.DAT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
      INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  // The simulated drive on D still opens after that lookup.
  HANDLE device =
      CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);

  int copies = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* count) {
        std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("/libqnvscsidrives.so")) {
          ++*static_cast<int*>(count);
        }
        return 0;
      },
      &copies);
  // Exactly one copy loaded: the linked one was found and nothing was loaded a second time.
  EXPECT_EQ(copies, 1);
}

} // namespace
