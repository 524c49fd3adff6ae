/*
 * Checks that OnVirtualDrive decides by drive letter against the probe table's virtual letters,
 * whatever the path's case, slashes or drive-relative form, and that LongFullPath expands a
 * relative path to the file's stored long name.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "gui/logic/OnVirtualDrive.h"
#include "testing/TestRoot.h"
#include "tests/gui/logic/ProbeTable.h"

namespace {

using namespace qnvmain;

TEST(MainOnVirtualDrive, AnyFormOfAPathOnAVirtualDriveCounts) {
  qnvwin32::testing::TestRoot root;
  // D and E are the virtual letters, so F, C, UNC paths and "disc.iso" (which resolves under
  // C:\Data) must not count.
  qnvlogictest::ResetProbe().virtualLetters = "DE";
  ASSERT_TRUE(CreateDirectoryA("C:\\Data", nullptr));
  HANDLE file =
      CreateFileA("C:\\Data\\Disc.ISO", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Data"));
  struct Case {
    const char* path;
    bool onVirtualDrive;
  } const kCases[] = {
      {"E:\\a.iso", true},
      {"e:\\a.iso", true},
      {"D:x.iso", true},
      {"d:/sub/../a.iso", true},
      {"C:\\a.iso", false},
      {"disc.iso", false},
      {"\\\\srv\\share\\a.iso", false},
      {"", false},
      {"F:\\a.iso", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OnVirtualDrive(c.path, qnvlogictest::ProbeControl()), c.onVirtualDrive);
  }
  EXPECT_EQ(LongFullPath("disc.iso"), "C:\\Data\\Disc.ISO");
  // A file that does not exist comes back exactly as given, its case unchanged.
  EXPECT_EQ(LongFullPath("c:\\DATA\\missing.iso"), "c:\\DATA\\missing.iso");
  EXPECT_EQ(LongFullPath(""), "");
}

} // namespace
