// The control library against a running kernel host with QNVDRIVE.SYS: inserted images read
// back through the drive, the image path, removal, the drive list of DLL_Init and the restart.
#include "control/Qnvdctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

using fixtures::Bytes;
using kerneltest::KernelHost;
using qnvwin32::testing::TestRoot;

// Writes the bytes into the root's scratch folder and returns the converted path that the exports
// are given; the unnamed stream is destroyed at the end of its statement, so the file is closed
// and complete before the path is returned.
std::string WriteImage(const TestRoot& root, const std::string& name, const Bytes& bytes) {
  std::string path = root.Scratch() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return qnvwin32::WindowsPathFromHost(path);
}

// Cooked sector n of the disc in the drive, read from "\\.\X:".
Bytes ReadSector(char letter, std::uint32_t n) {
  // The raw volume name: letter 'E' gives \\.\E:, which opens the drive itself rather than a file
  // on it.
  std::string name = std::string("\\\\.\\") + letter + ":";
  HANDLE drive =
      CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) {
    return {};
  }
  Bytes sector(2048);
  DWORD got = 0;
  // Both the seek and a full 2048-byte read must succeed; sector 20 seeks to 20 * 2048 = 40960. n
  // stays below 1048576 so the offset fits the LONG the seek takes. Any failure gives an empty
  // result, which the tests compare against an empty Bytes.
  bool read = SetFilePointer(drive, static_cast<LONG>(n * 2048), nullptr, FILE_BEGIN) == n * 2048 &&
              ReadFile(drive, sector.data(), 2048, &got, nullptr) && got == 2048;
  CloseHandle(drive);
  return read ? sector : Bytes{};
}

std::string QueryPath(char letter) {
  char path[260];
  // The 'x' fill makes any text left behind on a non-1 answer show inside the "(none: ...)"
  // result; the tests expect "(none: )", an answer that cleared the buffer to an empty string.
  std::memset(path, 'x', sizeof path);
  int answered = QueryImageFilePath(letter, path, sizeof path);
  return answered == 1 ? std::string(path) : "(none: " + std::string(path) + ")";
}

std::string RunClient(const std::string& words) {
  // Each call starts the helper as a separate process with the given words and returns its output
  // whole.
  return fixtures::RunCommand("'" + qnvwin32::testing::HelperPath("ControlClient") + "' " + words);
}

Bytes Behind(std::size_t header, const Bytes& image) {
  // Header bytes of 0xEE come first, so the image starts at offset header: Behind(1000, image) is
  // 1000 + image.size() bytes with the image's first byte at offset 1000.
  Bytes out(header + image.size(), 0xEE);
  std::copy(image.begin(), image.end(), out.begin() + static_cast<std::ptrdiff_t>(header));
  return out;
}

// The library loads the raw CD reader from the system folder: the test's own folder is not the
// program folder.
void InstallRawReader() {
  std::string system = qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host;
  // Links both libraries from the build's bin folder into the root's system folder; symlink fails
  // on a link that already exists, so this runs once for each root, and a failed ASSERT returns
  // from this function only.
  for (const char* name : {"librawsectr.so", "libWNASPI32.so"}) {
    ASSERT_EQ(
        ::symlink((qnvtest::BinDir() + "/" + name).c_str(), (system + "/" + name).c_str()),
        0);
  }
}

struct DriveFixture : ::testing::Test {
  // root is a member, built before SetUp runs, so the system folder resolved in InstallRawReader
  // is this root's.
  void SetUp() override { InstallRawReader(); }
  TestRoot root;
};

// Two simulated drives, H and G on target 1, share one cooked 2048-byte image, and both letters
// must be listed.
TEST_F(DriveFixture, ThePhysicalDrivesAreLearntForEachRoot) {
  std::string iso = root.Scratch() + "/physical.iso";
  WriteImage(root, "physical.iso", fixtures::PlainIso(40));
  std::vector<scsi::DriveConfig> drives(2);
  drives[0].letter = 'H';
  drives[1].letter = 'G';
  drives[1].target = 1;
  for (scsi::DriveConfig& d : drives) {
    d.disc = scsi::SimulatedDisc{iso, scsi::ImageFormat::Cooked2048, {}};
  }
  ASSERT_TRUE(scsi::SaveDrives(drives));
  char letters[26] = {};
  int count = GetPhysicalCDROMs(letters);
  // A negative count is taken as none; the letters are sorted so the test does not rest on the
  // order the library reports.
  std::string found(letters, static_cast<std::size_t>(std::max(count, 0)));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, "GH");

  // Another root, without drives: the library learns its drives anew.
  TestRoot other;
  // Linked again so the second root's system folder holds the reader too.
  InstallRawReader();
  EXPECT_EQ(GetPhysicalCDROMs(letters), 0);
}

TEST_F(DriveFixture, InsertedImagesReadBackThroughTheDrive) {
  // The driver is installed before the host is started.
  kerneltest::InstallDriver();
  fixtures::QniImage qni;
  qni.sectorCount = 60;
  qni.compression = kQniLzo1x;
  // Each case carries the sector 20 it must read back, so every image kind is judged by the same
  // read: a plain ISO, a QNI under an .iso name, and a raw mode 1 image and an ISO each behind a
  // 1000-byte header.
  struct Case {
    const char* name;
    Bytes bytes;
    Bytes sector20;
  } const kCases[] = {
      {"ISO", fixtures::PlainIso(40), fixtures::CookedSector(20)},
      {"QNI named .iso", fixtures::WriteQni(qni), fixtures::QniCookedBytes(qni, 20)},
      {"raw mode 1 behind 1000 bytes", Behind(1000, fixtures::RawBin(40, 1)),
       fixtures::CookedSector(20)},
      {"ISO behind 1000 bytes", Behind(1000, fixtures::PlainIso(40)), fixtures::CookedSector(20)},
  };
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  int i = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each image gets its own file (disc0.iso, disc1.iso, ...), and each insert into E replaces
    // the one before with no removal in between.
    std::string path = WriteImage(root, "disc" + std::to_string(i++) + ".iso", c.bytes);
    ASSERT_EQ(InsertImage('E', path.c_str(), 1), 0) << host.Log();
    EXPECT_EQ(QueryPath('E'), path);
    EXPECT_EQ(ReadSector('E', 20), c.sector20);
    // D stays empty throughout: an insert touches only its own letter.
    EXPECT_EQ(QueryPath('D'), "(none: )");
  }
  // After removal the path is gone and the raw read fails, which ReadSector reports as empty.
  EXPECT_EQ(RemoveImage('E'), 0);
  EXPECT_EQ(QueryPath('E'), "(none: )");
  EXPECT_TRUE(ReadSector('E', 20).empty());
  // An empty drive is removed from again without complaint.
  EXPECT_EQ(RemoveImage('E'), 0);
  // A letter the driver has no drive for.
  std::string iso = WriteImage(root, "last.iso", fixtures::PlainIso(40));
  // Insert and removal both answer 2 for Q, and the query finds no path.
  EXPECT_EQ(InsertImage('Q', iso.c_str(), 1), 2);
  EXPECT_EQ(RemoveImage('Q'), 2);
  EXPECT_EQ(QueryPath('Q'), "(none: )");
}

TEST_F(DriveFixture, AnImageOnAVirtualDriveProbesButIsNotInserted) {
  kerneltest::InstallDriver();
  // A disc that holds an image file.
  std::string tree = root.Scratch() + "/tree";
  std::filesystem::create_directories(tree);
  WriteImage(root, "tree/INNER.ISO", fixtures::PlainIso(40));
  fixtures::QniImage qni;
  qni.sectorCount = 30;
  qni.title = "光盘";
  WriteImage(root, "tree/INNER.QNI", fixtures::WriteQni(qni));
  std::string outer = root.Scratch() + "/outer.iso";
  // Builds an outer ISO whose root holds an ISO and a QNI image; -J adds Joliet names to the disc.
  fixtures::RunCommand("xorriso -as mkisofs -quiet -J -o '" + outer + "' '" + tree + "' 2>&1");
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  // With the outer disc in D, D:\INNER.ISO is a file on a virtual drive and is typed 1 like any
  // ISO.
  ASSERT_EQ(InsertImage('D', qnvwin32::WindowsPathFromHost(outer).c_str(), 1), 0);
  ASSERT_EQ(GetImageType("D:\\INNER.ISO"), 1);
  // Refused before anything is sent: an empty drive stays empty, a drive with a disc keeps it,
  // and D keeps its own disc.
  std::string other = WriteImage(root, "other.iso", fixtures::PlainIso(40));
  struct Case {
    const char* name;
    char letter;
    const char* path;
    std::string before; // the drive's image before and after
  } const kCases[] = {
      {"into an empty drive", 'E', "D:\\INNER.ISO", "(none: )"},
      {"any letter case", 'E', "d:\\inner.iso", "(none: )"},
      {"relative to the drive's folder", 'E', "D:INNER.ISO", "(none: )"},
      {"over another disc", 'E', "D:\\INNER.ISO", other},
      {"into its own drive", 'D', "D:\\INNER.ISO", qnvwin32::WindowsPathFromHost(outer)},
  };
  // Every case answers 1, the refusal; for "over another disc" E is first given other.iso with
  // notify 0, so the refusal must leave it in place.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.before == other) {
      ASSERT_EQ(InsertImage('E', other.c_str(), 0), 0);
    }
    EXPECT_EQ(InsertImage(c.letter, c.path, 1), 1);
    EXPECT_EQ(QueryPath(c.letter), c.before);
    // D must still hold the outer disc after each refused attempt, the one into D itself included.
    EXPECT_EQ(QueryPath('D'), qnvwin32::WindowsPathFromHost(outer));
  }

  // A QNI image on the disc reads like any other file, but its header is not written.
  char title[256] = {};
  EXPECT_EQ(GetImageType("D:\\INNER.QNI"), 2);
  EXPECT_EQ(GetQNIFileInfo("D:\\INNER.QNI", title, nullptr, nullptr), 1);
  EXPECT_STREQ(title, "光盘");
  // SetQNIFileInfo answers 0, and the second read shows the old title, so nothing reached the
  // image on the disc.
  EXPECT_EQ(SetQNIFileInfo("D:\\INNER.QNI", "New", nullptr, nullptr), 0);
  EXPECT_EQ(GetQNIFileInfo("D:\\INNER.QNI", title, nullptr, nullptr), 1);
  EXPECT_STREQ(title, "光盘");
}

TEST_F(DriveFixture, DllInitLearnsTheDrivesAndRebootStartsTheDriverAnew) {
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  // Each word is one call in the helper's process: before init it sees no virtual drives, after it
  // the two letters D and E, and a second init gives the same answer.
  EXPECT_EQ(RunClient("virtual init virtual init virtual"),
            "virtual=0:\ninit=1\nvirtual=2:DE\ninit=1\nvirtual=2:DE\n");
  std::string iso = WriteImage(root, "disc.iso", fixtures::PlainIso(40));
  ASSERT_EQ(InsertImage('D', iso.c_str(), 0), 0);
  ASSERT_EQ(InsertImage('E', iso.c_str(), 0), 0);

  // Reinstalls the driver setup for two drives lettered E and F, which the client sees only after
  // the restart.
  kerneltest::DriverInstall install;
  install.count = 2;
  install.symbol = "EF";
  install.copyDriver = false; // the running host has the driver's file mapped
  kerneltest::InstallDriver(install);
  EXPECT_EQ(Reboot(), TRUE);
  ASSERT_TRUE(host.WaitForBoot()) << host.Log();
  // The restart drops both inserted images: D, E and F all come back empty.
  for (char letter : {'D', 'E', 'F'}) {
    EXPECT_EQ(QueryPath(letter), "(none: )") << letter;
  }
  // A fresh client's init now learns E and F from the restarted driver.
  EXPECT_EQ(RunClient("init virtual"), "init=1\nvirtual=2:EF\n");
}

TEST_F(DriveFixture, DllInitTakesOnlyWhatTheDriverAnswered) {
  struct Case {
    const char* name;
    std::string words;
    std::string output;
  } const kCases[] = {
      {"a count above 26", "fake 30 ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       "init=1\nvirtual=26:ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"},
      {"the letters and a NUL", "fake 2 GH", "init=1\nvirtual=2:GH\n"},
      {"no letters", "fake 3 -", "init=1\nvirtual=0:\n"},
      {"no driver", "", "init=0\nvirtual=0:\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunClient(c.words + " init virtual"), c.output);
  }
}

} // namespace
