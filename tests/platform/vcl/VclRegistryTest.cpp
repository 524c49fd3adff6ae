/*
 * Exercises TRegistry, each test from its own TestRoot. It covers how absolute and relative key
 * paths resolve against RootKey and the open key, and how values of each type are written, read
 * back and refused when of another type. It also covers how keys are listed and deleted. A helper
 * process started with StartHelper dumps one key through the bare registry calls, so the stored
 * values are also checked from outside. The last test repeats its steps on the NT and the 9x
 * platform.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "HostFiles.h"
#include "Registry.h"
#include "Spawn.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::Platform;
using qnvwin32::testing::ReadHostFile;
using qnvwin32::testing::StartHelper;
using qnvwin32::testing::TestRoot;
using qnvwin32::testing::WaitHelper;
using vcl::String;
using vcl::TRegistry;

// Copies a list through GetCount and Get so its whole contents can be compared with EXPECT_EQ.
std::vector<String> Items(const vcl::TStrings& list) {
  std::vector<String> items;
  for (int i = 0; i < list.GetCount(); ++i) {
    items.push_back(list.Get(i));
  }
  return items;
}

TEST(VclRegistry, KeysAbsoluteAndRelative) {
  TestRoot root;
  TRegistry reg;
  // A new TRegistry starts at HKEY_CURRENT_USER with no key open.
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.OpenKey("\\Software\\Velm", false)); // not there, not created
  EXPECT_TRUE(reg.OpenKey("\\Software\\Velm", true));
  // The current path is kept without its leading backslash.
  EXPECT_EQ(reg.GetCurrentPath(), "Software\\Velm");
  // Without a leading "\" below the open key.
  EXPECT_TRUE(reg.OpenKey("Skin", true));
  EXPECT_EQ(reg.GetCurrentPath(), "Software\\Velm\\Skin");
  reg.WriteString("root", "C:\\skins\\");
  // The same key is found again, and "ROOT" finds the value written as "root": key and value names
  // both match regardless of case.
  EXPECT_TRUE(reg.OpenKey("\\software\\velm\\skin\\", false)); // case and a trailing "\"
  EXPECT_EQ(reg.ReadString("ROOT"), "C:\\skins\\");
  EXPECT_TRUE(reg.KeyExists("\\Software\\Velm"));
  EXPECT_FALSE(reg.KeyExists("Velm")); // relative: below Skin
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("Software\\Velm\\Skin")); // no key open: from the root
  EXPECT_EQ(reg.GetCurrentKey(), nullptr);
  // With no key open, a read gives an empty string while a write throws.
  EXPECT_EQ(reg.ReadString("root"), "");
  EXPECT_THROW(reg.WriteString("root", "x"), vcl::ERegistryException);

  // Another root closes the open key.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Velm", false));
  // Changing RootKey closes the key opened under the old root.
  reg.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_EQ(reg.GetCurrentKey(), nullptr);
  // \Software\Velm was created under HKEY_CURRENT_USER only.
  EXPECT_FALSE(reg.KeyExists("\\Software\\Velm"));
  EXPECT_TRUE(reg.OpenKey("\\SOFTWARE\\!Velm\\QNVDRIVE\\服务器", true));
  reg.WriteInteger("AutoRefresh", 1);
  TRegistry other;
  other.RootKey = HKEY_LOCAL_MACHINE;
  // With no key open, a relative path starts at the root; a trailing backslash is allowed here
  // too.
  ASSERT_TRUE(other.OpenKeyReadOnly("Software\\!Velm\\QNVDRIVE\\服务器\\"));
  EXPECT_EQ(other.ReadInteger("autorefresh"), 1);
  // Through a key opened read-only, writes throw, deletes report false and the value stays.
  EXPECT_THROW(other.WriteInteger("AutoRefresh", 0), vcl::ERegistryException);
  EXPECT_FALSE(other.DeleteValue("AutoRefresh"));
  EXPECT_EQ(other.ReadInteger("AutoRefresh"), 1);
}

TEST(VclRegistry, TypedValues) {
  TestRoot root;
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\!Velm\\QNVDRIVE", true));
  reg.WriteString("D:", "C:\\镜像\\a.qni");
  reg.WriteString("E:", "");
  reg.WriteInteger("iconindex", 3);
  reg.WriteInteger("negative", -5);
  reg.WriteBool("autorun", true);
  reg.WriteBool("wizard", false);
  // The integer 2 as four little-endian bytes.
  unsigned char count[4] = {2, 0, 0, 0};
  reg.WriteBinaryData("NumOfCDROMs", count, sizeof count);

  EXPECT_EQ(reg.ReadString("d:"), "C:\\镜像\\a.qni");
  EXPECT_EQ(reg.ReadString("E:"), "");
  EXPECT_EQ(reg.ReadString("missing"), "");
  EXPECT_EQ(reg.ReadInteger("iconindex"), 3);
  EXPECT_EQ(reg.ReadInteger("negative"), -5);
  EXPECT_TRUE(reg.ReadBool("autorun"));
  EXPECT_FALSE(reg.ReadBool("wizard"));
  EXPECT_TRUE(reg.ReadBool("iconindex")); // any value other than 0
  unsigned char buffer[8] = {};
  // ReadBinaryData answers the stored size, 4, not the buffer's 8.
  EXPECT_EQ(reg.ReadBinaryData("NumOfCDROMs", buffer, sizeof buffer), 4);
  EXPECT_EQ(std::memcmp(buffer, count, 4), 0);
  // A missing binary value reads as 0 bytes instead of throwing, unlike a missing integer.
  EXPECT_EQ(reg.ReadBinaryData("missing", buffer, sizeof buffer), 0);
  // A buffer smaller than the stored data throws rather than truncating.
  EXPECT_THROW(reg.ReadBinaryData("NumOfCDROMs", buffer, 3), vcl::ERegistryException);

  // A missing number, and a value of another type, raise.
  struct Case {
    const char* name;
    const char* value;
  } const kWrongType[] = {{"ReadInteger of a string", "D:"},
                          {"ReadInteger of binary data", "NumOfCDROMs"},
                          {"ReadInteger of a missing value", "missing"}};
  for (const Case& c : kWrongType) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW((void)reg.ReadInteger(c.value), vcl::ERegistryException);
    EXPECT_THROW((void)reg.ReadBool(c.value), vcl::ERegistryException);
  }
  EXPECT_THROW((void)reg.ReadString("iconindex"), vcl::ERegistryException);
  EXPECT_THROW((void)reg.ReadString("NumOfCDROMs"), vcl::ERegistryException);
  EXPECT_THROW(reg.ReadBinaryData("iconindex", buffer, sizeof buffer), vcl::ERegistryException);
  EXPECT_THROW(reg.ReadBinaryData("D:", buffer, sizeof buffer), vcl::ERegistryException);
  try {
    (void)reg.ReadInteger("D:");
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message, "Invalid data type for 'D:'");
  }

  EXPECT_TRUE(reg.ValueExists("AUTORUN"));
  EXPECT_FALSE(reg.ValueExists("missing"));
  vcl::TStringList names;
  reg.GetValueNames(names);
  // Names come back in the order the values were written.
  EXPECT_EQ(Items(names), (std::vector<String>{"D:", "E:", "iconindex", "negative", "autorun",
                                               "wizard", "NumOfCDROMs"}));
  EXPECT_TRUE(reg.DeleteValue("negative"));
  EXPECT_FALSE(reg.DeleteValue("negative"));
  EXPECT_FALSE(reg.ValueExists("negative"));

  // Another process reads what was stored, with the bare registry calls.
  std::string out = root.Scratch() + "/dump.txt";
  // The helper writes one line per value: its name, the registry type number (1 string, 4 DWORD, 3
  // binary) and its bytes in hex. The integer 3 shows as 03000000, little-endian, and the deleted
  // value "negative" is absent.
  pid_t pid = StartHelper("RegistryDump", {"HKLM", "SOFTWARE\\!Velm\\QNVDRIVE", out});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitHelper(pid), 0);
  EXPECT_EQ(ReadHostFile(out), "D: 1 433a5ce9959ce5838f5c612e716e6900\n"
                               "E: 1 00\n"
                               "iconindex 4 03000000\n"
                               "autorun 4 01000000\n"
                               "wizard 4 00000000\n"
                               "NumOfCDROMs 3 02000000\n");
}

TEST(VclRegistry, KeyNamesAndDeleteKeyOnBothPlatforms) {
  // Each platform gets its own TestRoot, so both runs start empty.
  for (Platform platform : {Platform::Nt, Platform::Win9x}) {
    SCOPED_TRACE(platform == Platform::Nt ? "NT" : "9x");
    TestRoot root(platform);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\QuietProbe\\Skin\\a\\deep", true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\QuietProbe\\Skin\\b", true));
    reg.WriteInteger("enable", 1);
    ASSERT_TRUE(reg.OpenKey("\\Software\\QuietProbe\\Skin", false));
    vcl::TStringList keys;
    reg.GetKeyNames(keys);
    // Only direct subkeys are listed: deep, below a, is not.
    EXPECT_EQ(Items(keys), (std::vector<String>{"a", "b"}));
    reg.CloseKey();
    // Subkeys first: NT refuses to remove a key that still has some.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\QuietProbe"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\QuietProbe"));
    // Only the named key's tree is removed; its parent stays.
    EXPECT_TRUE(reg.KeyExists("\\Software"));
    EXPECT_FALSE(reg.DeleteKey("\\Software\\QuietProbe"));
    // Relative to the open key.
    ASSERT_TRUE(reg.OpenKey("\\Software\\X\\Y", true));
    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    // Without a leading backslash the name is taken below the open key, \Software.
    EXPECT_TRUE(reg.DeleteKey("X"));
    EXPECT_FALSE(reg.KeyExists("X"));
  }
}

} // namespace
