// Discs for the shell dialogs' tests: a Video CD image made by xorriso (MPEGAV\AVSEQ01.DAT and an
// empty VCD folder), and its insertion into a virtual drive of a running kernel host.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

#include "qnvwin32/Paths.h"
#include "records/DriveProtocol.h"
#include "testing/UiScript.h"
#include "tests/platform/kernel/KernelHostRunner.h"

namespace usertest {

inline std::string VideoCdIso() {
  namespace fs = std::filesystem;
  fs::path tree = fs::path(qnvuser::testing::Root().Scratch()) / "tree";
  fs::create_directories(tree / "MPEGAV");
  fs::create_directories(tree / "VCD");
  std::ofstream(tree / "MPEGAV" / "AVSEQ01.DAT") << "sequence";
  std::string iso = qnvuser::testing::Root().Scratch() + "/vcd.iso";
  EXPECT_EQ(std::system(("xorriso -as mkisofs -quiet -V VIDEOCD -o '" + iso + "' '" +
                         tree.string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  return iso;
}

// The image in the virtual drive of that letter; a failure says why not.
inline void InsertImage(char letter, const std::string& iso) {
  std::string device = std::string("\\\\.\\") + letter + ":";
  HANDLE drive = CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  MountRecord record = kerneltest::PlainRecord(letter, qnvwin32::WindowsPathFromHost(iso));
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                              &returned, nullptr))
      << GetLastError();
  CloseHandle(drive);
}

} // namespace usertest
