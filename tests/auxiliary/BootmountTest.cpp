// Bootmount run as a child process of the test: its control library calls recorded by a library
// of the same name beside a copy of it, and end to end against a running kernel host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/RunTool.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

namespace fs = std::filesystem;
using kerneltest::KernelHost;
using qnvwin32::testing::TestRoot;

// The test writes a QNVDRIVE value here for the cases where the main program starts at log-on, and
// deletes the whole key for the case without it.
constexpr char kRunKey[] = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Run)";
// Holds NumOfCDROMs and one value per drive, named like "D:", whose data is the image path to
// insert.
constexpr char kProductKey[] = R"(SOFTWARE\!Velm\QNVDRIVE)";

// One registry value as it is written: its name, its type and its exact data bytes.
struct Remembered {
  const char* name;
  DWORD type;
  std::string data;
};

// Creates the key when missing and writes data byte for byte, so a REG_SZ value ends in a NUL only
// when Text added one; a failed ASSERT ends only this helper, not the calling test.
void SetValue(const char* path, const Remembered& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, value.name, 0, value.type,
                           reinterpret_cast<const BYTE*>(value.data.data()),
                           static_cast<DWORD>(value.data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Adds the terminating NUL a REG_SZ string normally stores; the H: value in the last case leaves
// it off.
std::string Text(const std::string& s) {
  return s + '\0';
}

// A file that was never written reads as "", which is what the cases expecting no control calls
// compare against.
std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of Bootmount in a folder of the root, beside the recording control library and links to
// the other libraries of the build.
std::string RecordingBootmount(const TestRoot& root) {
  std::string folder = root.DriveC("BOOT");
  fs::create_directories(folder);
  fs::copy_file(qnvtest::BinDir() + "/Bootmount", folder + "/Bootmount");
  // The recording library takes the control library's file name, so the copy of Bootmount finds it
  // beside itself.
  fs::copy_file(qnvtest::BuildTreeDir() + "/tests/recording/libQNVDCTRL.so", folder + "/libQNVDCTRL.so");
  for (const fs::directory_entry& entry : fs::directory_iterator(qnvtest::BinDir())) {
    // Every other library of the build is linked in beside the copy, so only the control library
    // differs from a normal run.
    if (entry.path().extension() == ".so" && entry.path().filename() != "libQNVDCTRL.so") {
      fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
    }
  }
  return folder + "/Bootmount";
}

TEST(Bootmount, InsertsTheRememberedImagesUnlessTheMainProgramStartsAtLogOn) {
  // In the last case a 260-character value without a NUL is inserted cut to 259 characters, a
  // 261-character one is skipped, REG_BINARY data and an empty string insert nothing, and H:,
  // which lacks its NUL, still inserts.
  const std::string full(260, 'x');
  // Per case: whether the Run key exists, whether it holds QNVDRIVE, whether the product key is
  // written, the letters GetVirtualCDROMs reports, the values written, and the exact calls
  // recorded; an empty string means no control call was made.
  struct Case {
    const char* name;
    bool runKey;
    bool runValue;
    bool productKey;
    const char* letters;
    std::vector<Remembered> values;
    std::string calls;
  } const kCases[] = {
      {"a drive without a remembered value",
       true,
       false,
       true,
       "DEF",
       {{"D:", REG_SZ, Text(R"(C:\a.iso)")}, {"F:", REG_SZ, Text(R"(C:\f.qni)")}},
       "DLL_Init\nGetVirtualCDROMs\nInsertImage D C:\\a.iso 0\nInsertImage F C:\\f.qni 0\n"},
      {"the main program starts at log-on",
       true,
       true,
       true,
       "DE",
       {{"D:", REG_SZ, Text(R"(C:\a.iso)")}},
       ""},
      {"no product key", true, false, false, "DE", {}, ""},
      {"no Run key", false, false, true, "D", {{"D:", REG_SZ, Text(R"(C:\a.iso)")}}, ""},
      {"no virtual drives",
       true,
       false,
       true,
       "",
       {{"D:", REG_SZ, Text(R"(C:\a.iso)")}},
       "DLL_Init\nGetVirtualCDROMs\n"},
      {"values that name no image",
       true,
       false,
       true,
       "DEFGH",
       {{"D:", REG_BINARY, Text(R"(C:\b.iso)")},
        {"E:", REG_SZ, Text("")},
        {"F:", REG_SZ, full},
        {"G:", REG_SZ, full + "y"},
        {"H:", REG_SZ, "C:\\h.iso"}},
       ("DLL_Init\nGetVirtualCDROMs\nInsertImage F " + std::string(259, 'x') +
        " 0\nInsertImage H C:\\h.iso 0\n")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    std::string program = RecordingBootmount(root);
    // The recording GetVirtualCDROMs reads its answer from the first line of this file.
    std::ofstream(root.Path() + "/virtual-letters") << c.letters << "\n";
    if (!c.runKey) {
      ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRunKey), ERROR_SUCCESS);
    }
    if (c.runValue) {
      SetValue(kRunKey, {"QNVDRIVE", REG_SZ, Text(R"("C:\QNVDRIVE\QNVDRIVE.exe" /mini)")});
    }
    if (c.productKey) {
      // Four bytes: the little-endian DWORD 2.
      SetValue(kProductKey, {"NumOfCDROMs", REG_DWORD, std::string("\2\0\0\0", 4)});
    }
    for (const Remembered& value : c.values) {
      SetValue(kProductKey, value);
    }
    qnvtest::ToolResult result = qnvtest::RunTool({program});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // In the first case E: is reported but has no value, so only D: and F: are inserted, each with
    // notify 0.
    EXPECT_EQ(ReadHostFile(root.Path() + "/control-calls"), c.calls);
  }
}

std::string WriteIso(const TestRoot& root, const std::string& name, std::uint32_t sectors) {
  std::string path = root.Scratch() + "/" + name;
  fixtures::Bytes bytes = fixtures::PlainIso(sectors);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Returned in Windows form, as the product key stores image paths.
  return qnvwin32::WindowsPathFromHost(path);
}

// Cooked sector n of the disc in the drive, read from "\\.\X:"; empty when there is none.
fixtures::Bytes ReadSector(char letter, std::uint32_t n) {
  std::string name = std::string("\\\\.\\") + letter + ":";
  HANDLE drive =
      CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) {
    return {};
  }
  fixtures::Bytes sector(2048);
  DWORD got = 0;
  // Seeks to n × 2048 and reads 2048 bytes; any failure, including a sector past the end of the
  // disc, yields the empty vector the checks below test for.
  bool read = SetFilePointer(drive, static_cast<LONG>(n * 2048), nullptr, FILE_BEGIN) == n * 2048 &&
              ReadFile(drive, sector.data(), 2048, &got, nullptr) && got == 2048;
  CloseHandle(drive);
  return read ? sector : fixtures::Bytes{};
}

TEST(Bootmount, RemembersImagesIntoTheRunningDriversDrives) {
  TestRoot root;
  // Two drives, D: and E:, in the driver the kernel host runs.
  kerneltest::DriverInstall install;
  install.count = 2;
  install.symbol = "DE";
  kerneltest::InstallDriver(install);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  std::string small = WriteIso(root, "small.iso", 40);
  SetValue(kProductKey, {"D:", REG_SZ, Text(small)});

  // Again and again, as every log-on runs it: each run ends cleanly and the drive keeps its disc.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    qnvtest::ToolResult result = qnvtest::RunTool({qnvtest::BinDir() + "/Bootmount"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(ReadSector('D', 20), fixtures::CookedSector(20)) << host.Log();
  }
  EXPECT_TRUE(ReadSector('E', 0).empty()); // nothing remembered for E:
  // This runs the build's own Bootmount, not the recording copy, so nothing writes control-calls.
  EXPECT_EQ(ReadHostFile(root.Path() + "/control-calls"), "");

  // The main program starts at log-on now: Bootmount leaves the drives to it.
  SetValue(kProductKey, {"D:", REG_SZ, Text(WriteIso(root, "large.iso", 60))});
  SetValue(kProductKey, {"E:", REG_SZ, Text(small)});
  SetValue(kRunKey, {"QNVDRIVE", REG_SZ, Text(R"("C:\QNVDRIVE\QNVDRIVE.exe")")});
  qnvtest::ToolResult result = qnvtest::RunTool({qnvtest::BinDir() + "/Bootmount"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Sector 50 exists only in the 60-sector large.iso, so an empty read shows that D: still holds
  // small.iso.
  EXPECT_TRUE(ReadSector('D', 50).empty()); // still the 40-sector image
  EXPECT_EQ(ReadSector('D', 20), fixtures::CookedSector(20));
  EXPECT_TRUE(ReadSector('E', 0).empty());
}

} // namespace
