/*
 * Exercises the module calls LoadLibraryA, GetProcAddress, GetModuleHandleA, GetModuleFileNameA
 * and FreeLibrary. System module names, in any case and with or without ".dll", are expected to
 * hand back the very functions this test links. The root's Hide entries remove whole modules or
 * single exports. Any other library is looked up as a lib<Name>.so file beside the program or in
 * C:\WINDOWS\System32, never in the current folder, unless the path names it. Its DllMain attach
 * and detach calls are observed through a log file whose path the library reads from
 * QNV_TEST_MODULE_LOG.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <string>
#include <unistd.h>
#include <windows.h>

#include "HostFiles.h"
#include "Spawn.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::ReadHostFile;
using qnvwin32::testing::TestRoot;

TEST(Win32Modules, SystemModulesAreTheStandInItself) {
  TestRoot root;
  // Each case pairs a module spelling with an export and the address this binary itself links for
  // it. The "SHDeleteKey" case expects the name without a suffix to resolve to the A function.
  struct Case {
    const char* module;
    const char* name;
    void* expected;
  } const kCases[] = {
      {"USER32", "GetVersionExA", reinterpret_cast<void*>(&GetVersionExA)},
      {"USER32", "BroadcastSystemMessage", reinterpret_cast<void*>(&BroadcastSystemMessage)},
      {"kernel32.dll", "GetDiskFreeSpaceExA", reinterpret_cast<void*>(&GetDiskFreeSpaceExA)},
      {"Shlwapi.dll", "SHDeleteKeyA", reinterpret_cast<void*>(&SHDeleteKeyA)},
      {"SHLWAPI", "SHDeleteKey", reinterpret_cast<void*>(&SHDeleteKeyA)},
      {"advapi32.DLL", "RegOpenKeyExA", reinterpret_cast<void*>(&RegOpenKeyExA)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.module);
    HMODULE module = LoadLibraryA(c.module);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, c.name)), c.expected);
    // A name the module lacks yields null and must leave ERROR_PROC_NOT_FOUND behind for the next
    // line.
    EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // The same spelling given to GetModuleHandleA must find the handle LoadLibraryA returned, not
    // a fresh one.
    EXPECT_EQ(GetModuleHandleA(c.module), module);
    EXPECT_TRUE(FreeLibrary(module));
  }
  char path[MAX_PATH];
  // Asked as plain "kernel32", the reported file name is still the upper-case file under
  // C:\WINDOWS\System32.
  ASSERT_GT(GetModuleFileNameA(LoadLibraryA("kernel32"), path, sizeof path), 0u);
  EXPECT_STREQ(path, "C:\\WINDOWS\\System32\\KERNEL32.DLL");
}

TEST(Win32Modules, TheRootHidesModulesAndExports) {
  TestRoot root;
  // A bare name hides a whole module and "module!export" hides one export. The later lookups use
  // other spellings, so hidden names are matched without regard to case.
  root.Hide("Shlwapi.dll");
  root.Hide("kernel32.dll!GetDiskFreeSpaceExA");
  root.Hide("TestModule.dll");
  root.Hide("USER32!BroadcastSystemMessage");
  EXPECT_EQ(LoadLibraryA("shlwapi.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA("TESTMODULE.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "GetDiskFreeSpaceExA"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Hiding one export leaves the module's other exports reachable.
  EXPECT_NE(GetProcAddress(kernel, "GetTempPathA"), nullptr);
  HMODULE user = LoadLibraryA("user32.dll");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(GetProcAddress(user, "BroadcastSystemMessage"), nullptr);
  EXPECT_NE(GetProcAddress(user, "SendMessageA"), nullptr);
}

TEST(Win32Modules, LibrariesBesideTheProgramByNameAndOrdinal) {
  TestRoot root;
  // DllMain appends one line per attach or detach to this file, so the test can count the calls.
  std::string log = root.Scratch() + "/dllmain.log";
  ::setenv("QNV_TEST_MODULE_LOG", log.c_str(), 1);

  HMODULE module = LoadLibraryA("testmodule.DLL");
  ASSERT_NE(module, nullptr) << GetLastError();
  // The second load only raises the count to two, so the module detaches only after two
  // FreeLibrary calls.
  EXPECT_EQ(LoadLibraryA("TestModule"), module) << "a loaded module is counted, not loaded again";
  EXPECT_EQ(ReadHostFile(log), "attach\n");

  using Add = int(WINAPI*)(int, int);
  using Twice = int(WINAPI*)(int);
  auto add = reinterpret_cast<Add>(GetProcAddress(module, "TestModuleAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // MAKEINTRESOURCEA passes the number 1 as the pointer value, so this is a lookup by ordinal.
  // Ordinal 1 must be the same function as the name TestModuleAdd.
  EXPECT_EQ(reinterpret_cast<Add>(GetProcAddress(module, MAKEINTRESOURCEA(1))), add);
  auto twice = reinterpret_cast<Twice>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  // The decimal text "2" is expected to reach the same export as ordinal 2.
  EXPECT_EQ(reinterpret_cast<Twice>(GetProcAddress(module, "2")), twice);
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(9)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  ASSERT_GT(length, 0u);
  // The file behind "testmodule.DLL" is libTestModule.so: the base name gets a "lib" prefix and
  // ".so" in place of ".dll".
  EXPECT_EQ(std::string(path).substr(std::string(path).rfind('\\') + 1), "libTestModule.so");

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(ReadHostFile(log), "attach\n") << "detached only at the last FreeLibrary";
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(ReadHostFile(log), "attach\ndetach\n");
  // With the count at zero, a further FreeLibrary fails and the old handle no longer resolves
  // exports.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetProcAddress(module, "TestModuleAdd"), nullptr);

  // A library whose DllMain refuses to start is not loaded.
  ::setenv("QNV_TEST_MODULE_REFUSE", "1", 1);
  // With the refusal variable set, DllMain fails its attach and the load reports
  // ERROR_DLL_INIT_FAILED.
  EXPECT_EQ(LoadLibraryA("TestModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  ::unsetenv("QNV_TEST_MODULE_REFUSE");
  EXPECT_EQ(LoadLibraryA("Missing.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Win32Modules, SystemFolderIsSearchedAfterTheProgramsFolder) {
  TestRoot root;
  // The built test library is copied into System32 as QNAUENC.so, with no "lib" prefix. The
  // lower-case request "qnauenc.dll" must still find it there.
  auto library = ReadHostFile(qnvwin32::testing::HelperPath("libTestModule.so"));
  ASSERT_TRUE(library.has_value());
  ASSERT_TRUE(
      qnvwin32::testing::WriteHostFile(root.DriveC("WINDOWS/System32/QNAUENC.so"), *library));
  HMODULE module = LoadLibraryA("qnauenc.dll");
  ASSERT_NE(module, nullptr);
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(module, path, sizeof path), 0u);
  EXPECT_STREQ(path, "C:\\WINDOWS\\System32\\QNAUENC.so");
  EXPECT_NE(GetProcAddress(module, "TestModuleAdd"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Win32Modules, ALibraryInTheCurrentFolderIsNotLoaded) {
  TestRoot root;
  auto library = ReadHostFile(qnvwin32::testing::HelperPath("libTestModule.so"));
  ASSERT_TRUE(library.has_value());
  // The library is planted as libPlanted.so in the scratch folder, which becomes the current
  // folder. A bare name must not find it, while the explicit ".\" path must.
  ASSERT_TRUE(qnvwin32::testing::WriteHostFile(root.Scratch() + "/libPlanted.so", *library));
  ASSERT_EQ(::chdir(root.Scratch().c_str()), 0);
  EXPECT_EQ(LoadLibraryA("Planted.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE byPath = LoadLibraryA(".\\Planted.dll");
  EXPECT_NE(byPath, nullptr);
  FreeLibrary(byPath);
}

TEST(Win32Modules, LibrariesStillLoadedAreDetachedAtExit) {
  TestRoot root;
  std::string log = root.Scratch() + "/dllmain.log";
  ::setenv("QNV_TEST_MODULE_LOG", log.c_str(), 1);
  // The helper loads TestModule.dll in a child process. The expected log shows its DllMain called
  // once more at process exit, for a library still loaded then.
  pid_t child = qnvwin32::testing::StartHelper("ModuleLoader", {"TestModule.dll"});
  ASSERT_GT(child, 0);
  EXPECT_EQ(qnvwin32::testing::WaitHelper(child), 0);
  EXPECT_EQ(ReadHostFile(log), "attach\ndetach at exit\n");
}

} // namespace
