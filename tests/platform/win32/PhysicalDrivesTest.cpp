// The physical CD-ROM letters in a program that links only the stand-in: their providers'
// library is loaded on the first question about such a letter, and only then. Each case is a
// fresh process of the probe helper, so what it finds loaded the stand-in loaded there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Spawn.h"
#include "testing/TestRoot.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

namespace fs = std::filesystem;
using qnvwin32::testing::HelperPath;
using qnvwin32::testing::TestRoot;

std::string MakeDisc(const std::string& scratch) {
  fs::path tree = fs::path(scratch) / "tree";
  fs::create_directories(tree / "MPEGAV");
  std::ofstream(tree / "MPEGAV" / "AVSEQ01.DAT") << "first sequence";
  std::ofstream(tree / "MPEGAV" / "AVSEQ02.DAT") << "second";
  std::string iso = scratch + "/vcd.iso";
  std::string command = "xorriso -as mkisofs -quiet -V VIDEOCD -o '" + iso + "' '" + tree.string() +
                        "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return iso;
}

// A simulated drive D: with the disc, as the root's drive file and machine configuration hold it.
void AddSimulatedDrive(const TestRoot& root) {
  std::ofstream(root.Path() + "/scsi.conf")
      << "drive D\nimage " << MakeDisc(root.Scratch()) << "\nformat cooked\naddress 0 3 0\n";
  root.AddDrive({'D', qnvwin32::DriveKind::PhysicalCd, "scsi"});
}

// The virtual drives' letters as the driver setup writes them; with no kernel host running, no
// driver makes them, so they are no drives.
void WriteSymbol(const std::string& letters) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\!Velm\\QNVDRIVE", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD count = static_cast<DWORD>(letters.size());
  EXPECT_EQ(RegSetValueExA(key, "NumOfCDROMs", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                           sizeof count),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "Symbol", 0, REG_SZ, reinterpret_cast<const BYTE*>(letters.c_str()),
                           static_cast<DWORD>(letters.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The probe's answers, one line each.
std::string Probe(const std::string& program, const std::vector<std::string>& requests) {
  std::string command = "'" + program + "'";
  for (const std::string& r : requests) {
    command += " '" + r + "'";
  }
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    out += buffer;
  }
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

TEST(Win32PhysicalDrives, LoadedOnTheFirstQuestionAboutAPhysicalLetter) {
  TestRoot root;
  AddSimulatedDrive(root);
  WriteSymbol("E");
  struct Case {
    const char* name;
    std::vector<std::string> requests;
    const char* answers;
  } const kCases[] = {
      {"files first",
       {"loaded", "list", "D:\\MPEGAV\\*.DAT", "loaded", "read", "d:\\mpegav\\avseq01.dat",
        "device", "D", "volume", "D:\\"},
       "loaded 0\nlist AVSEQ01.DAT AVSEQ02.DAT\nloaded 1\nread first sequence\ndevice 3 QNV\n"
       "volume VIDEOCD CDFS\n"},
      {"the device first",
       {"device", "D", "loaded", "read", "D:\\MPEGAV\\AVSEQ02.DAT"},
       "device 3 QNV\nloaded 1\nread second\n"},
      {"the drive type first", {"type", "D:\\", "loaded"}, "type 5\nloaded 1\n"},
      {"the volume first", {"volume", "D:\\", "loaded"}, "volume VIDEOCD CDFS\nloaded 1\n"},
      // No kernel host runs: the virtual letter is no drive.
      {"other letters load nothing",
       {"type", "E:\\", "read", "E:\\X.DAT", "device", "E", "volume", "E:\\", "type", "C:\\",
        "read", "C:\\NONE.TXT", "device", "C", "loaded"},
       "type 1\nread error 3\ndevice error 2\nvolume error 3\ntype 3\nread error 2\n"
       "device error 2\nloaded 0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Probe(HelperPath("CdLetterProbe"), c.requests), c.answers);
  }
}

TEST(Win32PhysicalDrives, NothingLoadedInARootWithoutPhysicalLetters) {
  TestRoot root;
  WriteSymbol("D");
  EXPECT_EQ(Probe(HelperPath("CdLetterProbe"),
                  {"type", "D:\\", "read", "D:\\X.DAT", "device", "D", "volume", "D:\\", "loaded"}),
            "type 1\nread error 3\ndevice error 2\nvolume error 3\nloaded 0\n");
}

// A program folder without the library: the letters answer as before it existed.
TEST(Win32PhysicalDrives, WithoutTheLibraryTheLettersAreNotReady) {
  TestRoot root;
  AddSimulatedDrive(root);
  fs::path folder = fs::path(root.Scratch()) / "program";
  fs::create_directories(folder);
  fs::copy_file(HelperPath("CdLetterProbe"), folder / "CdLetterProbe");
  fs::copy_file(qnvtest::BinDir() + "/libqnvwin32.so", folder / "libqnvwin32.so");
  EXPECT_EQ(Probe((folder / "CdLetterProbe").string(),
                  {"type", "D:\\", "list", "D:\\MPEGAV\\*.DAT", "read", "D:\\MPEGAV\\AVSEQ01.DAT",
                   "device", "D", "volume", "D:\\", "loaded"}),
            "type 5\nlist error 21\nread error 21\ndevice error 2\nvolume error 21\nloaded 0\n");
}

} // namespace
