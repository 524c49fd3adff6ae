/*
 * Tests the emulated registry, whose hives are files in the test root's registry folder. It checks
 * value types and short-buffer answers, key deletion on each platform, enumeration order, several
 * processes writing at once, and damaged hives. Key closes its handle when it goes out of scope.
 * Create opens or makes a key with full access. SubkeyNames and ValueNames enumerate by index
 * until a call fails. HiveWithSubkey builds a minimal hive by hand: with a plain name it must
 * read, and with an empty name, a backslash or a leading NUL it must be refused.
 */
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <string>
#include <vector>
#include <windows.h>

#include "HostFiles.h"
#include "Spawn.h"
#include "testing/TestRoot.h"
#include "tests/support/BuildTree.h"

namespace {

using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;

// An open key that closes itself.
class Key {
public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) {
      RegCloseKey(key_);
    }
  }
  // Hands the handle slot to the Reg*Ex calls that fill one in; the destructor closes whatever
  // they left there.
  HKEY* Out() { return &key_; }
  [[nodiscard]] HKEY Get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

// A null disposition pointer means the caller does not learn whether the key was new.
LONG Create(HKEY parent, const char* path, Key* key, DWORD* disposition = nullptr) {
  return RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         key->Out(), disposition);
}

bool KeyExists(const char* path) {
  Key key;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

// size goes in as the buffer size and comes back as the name's length without its NUL. The loop
// stops at the first failing index, which is normally ERROR_NO_MORE_ITEMS.
std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return names;
    }
    names.emplace_back(name, size);
  }
}

std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return names;
    }
    names.emplace_back(name, size);
  }
}

TEST(Win32Registry, ValueTypesAndShortBuffers) {
  TestRoot root;
  Key product;
  DWORD disposition = 0;
  // Paths match without case, so the second, lowercase Create opens the key made by the first.
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\!Velm\\QNVDRIVE", &product, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
  Key again;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "software\\!velm\\qnvdrive", &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});

  // For REG_SZ, the sizes include the terminating NUL, because sizeof on the char arrays counts
  // it. The case with the empty name is the key's default value.
  const DWORD one = 1;
  const BYTE zeros[4] = {};
  const char symbol[] = "F";
  const char chinese[] = "\xE6\x88\x91\xE7\x9A\x84\xE5\x85\x89\xE7\x9B\x98";
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  } const kCases[] = {
      {"NumOfCDROMs", REG_DWORD, std::string(reinterpret_cast<const char*>(&one), sizeof one)},
      {"ConfigFlags", REG_BINARY, std::string(reinterpret_cast<const char*>(zeros), sizeof zeros)},
      {"Symbol", REG_SZ, std::string(symbol, sizeof symbol)},
      {"", REG_SZ, std::string(chinese, sizeof chinese)},
  };
  for (const Case& c : kCases) {
    // Values are written through one handle and read below through the other; both refer to the
    // same key.
    ASSERT_EQ(RegSetValueExA(again.Get(), c.name, 0, c.type,
                             reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Value names are looked up in upper case to show that they too match without case.
    std::string upper = c.name;
    for (char& ch : upper) {
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    DWORD type = 0;
    DWORD size = 0;
    // A null data pointer asks only for the type and the size.
    ASSERT_EQ(RegQueryValueExA(product.Get(), upper.c_str(), nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size());

    // The buffer is one byte short and filled with 0xEE. The call must fail with ERROR_MORE_DATA
    // and report the full size.
    std::vector<BYTE> shortBuffer(c.data.size() - 1, 0xEE);
    size = static_cast<DWORD>(shortBuffer.size());
    EXPECT_EQ(RegQueryValueExA(product.Get(), c.name, nullptr, nullptr, shortBuffer.data(), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, c.data.size()) << "the needed size comes with ERROR_MORE_DATA";

    std::vector<BYTE> exact(c.data.size());
    size = static_cast<DWORD>(exact.size());
    ASSERT_EQ(RegQueryValueExA(product.Get(), c.name, nullptr, &type, exact.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(exact.begin(), exact.end()), c.data);
  }

  DWORD size = 4;
  BYTE data[4];
  EXPECT_EQ(RegQueryValueExA(product.Get(), "Missing", nullptr, nullptr, data, &size),
            ERROR_FILE_NOT_FOUND);
  // Deleting by the lowercase name removes Symbol, so deleting the exact name afterwards finds
  // nothing.
  EXPECT_EQ(RegDeleteValueA(product.Get(), "symbol"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(product.Get(), "Symbol"), ERROR_FILE_NOT_FOUND);
  Key missing;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\None", 0, KEY_READ, missing.Out()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x4444))),
            ERROR_INVALID_HANDLE);

  // The current user's hive is a separate store.
  Key user;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\!Velm\\QNVDRIVE", 0, KEY_READ, user.Out()),
            ERROR_FILE_NOT_FOUND);
}

TEST(Win32Registry, DeleteKeyAsEachPlatformDoes) {
  // withSubkeys is RegDeleteKeyA's result on a key that has a subkey; subtreeRemains says whether
  // that subkey is still there afterwards.
  struct Case {
    const char* name;
    Platform platform;
    LONG withSubkeys; // RegDeleteKeyA of a key that has subkeys
    bool subtreeRemains;
  } const kCases[] = {
      {"NT refuses while subkeys exist", Platform::Nt, ERROR_ACCESS_DENIED, true},
      {"Windows 9x deletes the subtree", Platform::Win9x, ERROR_SUCCESS, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh root that acts as the given platform.
    TestRoot root(c.platform);
    Key leaf;
    ASSERT_EQ(
        Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QNVDRIVE\\Enum", &leaf),
        ERROR_SUCCESS);
    Key services;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0,
                            KEY_ALL_ACCESS, services.Out()),
              ERROR_SUCCESS);
    // The lowercase name must match the key without case.
    EXPECT_EQ(RegDeleteKeyA(services.Get(), "qnvdrive"), c.withSubkeys);
    EXPECT_EQ(KeyExists("SYSTEM\\CurrentControlSet\\Services\\QNVDRIVE\\Enum"), c.subtreeRemains);
    // Where the subtree remained, the leaf and then its parent are deleted one at a time. Where it
    // went, both deletes find nothing.
    EXPECT_EQ(RegDeleteKeyA(services.Get(), "QNVDRIVE\\Enum"),
              c.subtreeRemains ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(services.Get(), "QNVDRIVE"),
              c.subtreeRemains ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\QNVDRIVE"));
    // The handle of a deleted key fails from then on.
    EXPECT_EQ(RegSetValueExA(leaf.Get(), "Start", 0, REG_DWORD, nullptr, 0), ERROR_KEY_DELETED);

    // SHDeleteKey takes the subtree on every platform.
    Key deep;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\!Velm\\QNVDRIVE\\a\\b", &deep), ERROR_SUCCESS);
    // SHDeleteKeyA removes the whole subtree, a\b included. A second call finds nothing, and the
    // parent SOFTWARE stays.
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\!Velm"), DWORD{ERROR_SUCCESS});
    EXPECT_FALSE(KeyExists("SOFTWARE\\!Velm"));
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\!Velm"), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_TRUE(KeyExists("SOFTWARE"));
  }
}

TEST(Win32Registry, EnumerationOrder) {
  TestRoot root;
  Key parent;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Order", &parent), ERROR_SUCCESS);
  // The subkeys are created out of order and in mixed case.
  for (const char* name : {"beta", "Alpha", "gamma", "BETA2", "_x"}) {
    Key child;
    ASSERT_EQ(Create(parent.Get(), name, &child), ERROR_SUCCESS);
  }
  for (const char* name : {"zeta", "Alpha", "mu"}) {
    ASSERT_EQ(RegSetValueExA(parent.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_SUCCESS);
  }
  // Setting a value again keeps its place.
  ASSERT_EQ(RegSetValueExA(parent.Get(), "ZETA", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2),
            ERROR_SUCCESS);
  // Subkeys come back sorted as if lowercased, so '_' (0x5F) sorts before the letters (0x61 and
  // up). Values keep the order in which they were first set.
  EXPECT_EQ(SubkeyNames(parent.Get()),
            (std::vector<std::string>{"_x", "Alpha", "beta", "BETA2", "gamma"}));
  EXPECT_EQ(ValueNames(parent.Get()), (std::vector<std::string>{"zeta", "Alpha", "mu"}));

  char name[8];
  DWORD size = sizeof name;
  // In the sorted order, index 1 is Alpha, which fits the 8 bytes.
  EXPECT_EQ(RegEnumKeyExA(parent.Get(), 1, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  size = 5; // "Alpha" and its NUL need 6
  EXPECT_EQ(RegEnumKeyExA(parent.Get(), 1, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  size = sizeof name;
  // With five subkeys, index 5 is past the end; with three values, index 3 is.
  EXPECT_EQ(RegEnumKeyExA(parent.Get(), 5, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  size = sizeof name;
  EXPECT_EQ(RegEnumValueA(parent.Get(), 3, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST(Win32Registry, TwoProcessesWritingAtOnceLoseNothing) {
  TestRoot root;
  Key shared;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", &shared), ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueExA(shared.Get(), "parent", 0, REG_SZ, reinterpret_cast<const BYTE*>("p"), 2),
      ERROR_SUCCESS);
  // Two helpers and this process each write 150 values to SOFTWARE\Shared at the same time, named
  // with the prefixes a, b and c.
  constexpr int kEach = 150;
  // Helper arguments are the mode, the key path, the value-name prefix and the count. The checks
  // below expect value prefix+i to hold the DWORD i.
  pid_t a = qnvwin32::testing::StartHelper(
      "RegistryWriter", {"write", "SOFTWARE\\Shared", "a", std::to_string(kEach)});
  pid_t b = qnvwin32::testing::StartHelper(
      "RegistryWriter", {"write", "SOFTWARE\\Shared", "b", std::to_string(kEach)});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // This process writes at the same time.
  for (DWORD i = 0; i < kEach; ++i) {
    std::string name = "c" + std::to_string(i);
    ASSERT_EQ(RegSetValueExA(shared.Get(), name.c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&i), sizeof i),
              ERROR_SUCCESS);
  }
  EXPECT_EQ(qnvwin32::testing::WaitHelper(a), 0);
  EXPECT_EQ(qnvwin32::testing::WaitHelper(b), 0);

  // The handle opened before the children ran sees what they committed.
  std::vector<std::string> names = ValueNames(shared.Get());
  // 1 for the parent value plus 3 × 150, which makes 451.
  EXPECT_EQ(names.size(), 1u + 3 * kEach);
  for (const char* prefix : {"a", "b", "c"}) {
    // Every 37th index is sampled: 0, 37, 74, 111 and 148.
    for (DWORD i = 0; i < kEach; i += 37) {
      std::string name = prefix + std::to_string(i);
      DWORD value = 0, size = sizeof value;
      ASSERT_EQ(RegQueryValueExA(shared.Get(), name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&value), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(value, i);
    }
  }
  // No temporary hive stayed behind.
  DIR* dir = ::opendir((root.Path() + "/registry").c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> files;
  // Only the two hives and their lock files may remain; names that start with '.' are skipped.
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') {
      files.emplace_back(e->d_name);
    }
  }
  ::closedir(dir);
  // readdir gives no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"HKCU.hive", "HKCU.hive.lock", "HKLM.hive",
                                             "HKLM.hive.lock"}));
  // A busy hive is a good start for the hive fuzz target.
  std::string seeds = qnvtest::FuzzSeedDir() + "/Win32HiveFuzz";
  ::mkdir(qnvtest::FuzzSeedDir().c_str(), 0755);
  ::mkdir(seeds.c_str(), 0755);
  // The seed is the HKLM hive file as the three writers left it; the mkdir results above are not
  // checked.
  std::optional<std::string> busy =
      qnvwin32::testing::ReadHostFile(root.Path() + "/registry/HKLM.hive");
  ASSERT_TRUE(busy.has_value());
  EXPECT_TRUE(qnvwin32::testing::WriteHostFile(seeds + "/busy.hive", *busy));

  // A key another process deletes fails this process's handle with ERROR_KEY_DELETED, even once
  // a key of the same name exists again.
  pid_t d = qnvwin32::testing::StartHelper("RegistryWriter", {"delete", "SOFTWARE\\Shared"});
  // The delete helper removes the key in its own process.
  ASSERT_EQ(qnvwin32::testing::WaitHelper(d), 0);
  Key recreated;
  // Creating the same path makes a new key. The old handle stays tied to the deleted key and gets
  // ERROR_KEY_DELETED, and the new key holds no values.
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", &recreated), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(shared.Get(), "parent", nullptr, nullptr, nullptr, &size),
            ERROR_KEY_DELETED);
  EXPECT_EQ(ValueNames(recreated.Get()).size(), 0u);
}

// A hive of the top key and one empty subkey of the given name.
std::string HiveWithSubkey(const std::string& name) {
  // Every integer is appended in the host's byte order after the 8-byte magic. Each key is written
  // as its id, name length and name bytes, value count and subkey count, and its subkeys follow
  // it.
  std::string bytes = "QNVHIVE1";
  auto u32 = [&bytes](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  auto u64 = [&bytes](std::uint64_t v) { bytes.append(reinterpret_cast<const char*>(&v), 8); };
  u64(3); // next key id
  u64(1); // the top key: id, no name, no values, one subkey
  u32(0);
  u32(0);
  u32(1);
  u64(2); // the subkey: id, name, no values, no subkeys
  u32(static_cast<std::uint32_t>(name.size()));
  bytes += name;
  u32(0);
  u32(0);
  return bytes;
}

// Each case writes a bad HKLM hive into a fresh root. Both opening and creating must fail with
// ERROR_BADDB, and the hive file must keep its size afterwards.
TEST(Win32Registry, DamagedHiveFailsCallsWithoutBeingReplaced) {
  struct Case {
    const char* name;
    std::string bytes;
  } const kCases[] = {
      {"cut short", std::string("QNVHIVE1\x05\0\0\0\0\0\0\0\xFF\xFF", 18)},
      // Either would let a walk by names open a key inside itself without end.
      {"a subkey without a name", HiveWithSubkey("")},
      {"a backslash in a subkey's name", HiveWithSubkey("SOFTWARE\\x")},
      {"a NUL in a subkey's name", HiveWithSubkey(std::string("\0SOFTWARE", 9))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    std::string hive = root.Path() + "/registry/HKLM.hive";
    ASSERT_TRUE(qnvwin32::testing::WriteHostFile(hive, c.bytes));
    Key key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, key.Out()),
              ERROR_BADDB);
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\x", &key), ERROR_BADDB);
    EXPECT_EQ(qnvwin32::testing::ReadHostFile(hive)->size(), c.bytes.size());
  }
}

// With a plain name the same builder gives a hive that reads, and "software" matches SOFTWARE
// without case.
TEST(Win32Registry, AHiveOfOneSubkeyReads) {
  TestRoot root;
  ASSERT_TRUE(qnvwin32::testing::WriteHostFile(root.Path() + "/registry/HKLM.hive",
                                               HiveWithSubkey("SOFTWARE")));
  Key key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, key.Out()),
            ERROR_SUCCESS);
}

} // namespace
