/*
 * Checks what a fresh test root gives Windows code: an owner-only host folder, C:\WINDOWS with the
 * system folder of the root's platform, the Run registry keys, and drives C and Z. It also checks
 * the default root under XDG_DATA_HOME, the choice of platform by QNV_ROOT_PLATFORM when a root is
 * first made, a round trip of machine.ini, the version each platform reports, and the per-thread
 * last error. UseRoot and the environment variables are process-wide, so a test that changes them
 * changes them for every test that runs after it, unless it unsets them.
 */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <windows.h>

#include "HostFiles.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;

// True only when stat succeeds and the mode is a directory; a missing path and a plain file both
// give false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Win32Root, FreshRootHasTheWindowsFoldersOfItsPlatform) {
  struct Case {
    const char* name;
    Platform platform;
    const char* systemFolder;
  } const kCases[] = {
      {"NT", Platform::Nt, "C:\\WINDOWS\\System32"},
      {"Windows 9x", Platform::Win9x, "C:\\WINDOWS\\SYSTEM"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case makes its own root, which lives only for one pass of the loop, so the NT case
    // cannot leak into the Windows 9x case.
    TestRoot root(c.platform);
    struct stat st {};
    ASSERT_EQ(::stat(root.Path().c_str(), &st), 0);
    // Only the permission bits are compared; 0700 leaves group and others no access at all.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char system[MAX_PATH];
    // With a big enough buffer the call returns the length without the terminator, e.g. 19 for
    // C:\WINDOWS\System32 and 17 for C:\WINDOWS\SYSTEM.
    ASSERT_EQ(GetSystemDirectoryA(system, sizeof system), std::strlen(c.systemFolder));
    EXPECT_STREQ(system, c.systemFolder);
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
    EXPECT_STREQ(windows, "C:\\WINDOWS");
    // Resolving the Windows path to its host path and calling stat shows the folder really exists
    // on disk.
    EXPECT_TRUE(IsFolder(qnvwin32::ResolvePath(windows).host));

    // The installer copies its drivers into these two folders.
    std::string source = root.Scratch() + "/QNVDRIVE.SYS";
    ASSERT_TRUE(qnvwin32::testing::WriteHostFile(source, "driver"));
    // Both copies succeed only if the drivers and IOSUBSYS subfolders already exist in a fresh
    // root, whichever its platform.
    std::string into[] = {std::string(c.systemFolder) + "\\drivers\\QNVDRIVE.SYS",
                          std::string(c.systemFolder) + "\\IOSUBSYS\\QNVDRIVE.PDR"};
    for (const std::string& target : into) {
      // FALSE lets the copy overwrite a target that already exists.
      EXPECT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << target;
      EXPECT_NE(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES) << target;
    }

    // The keys a fresh Windows has, which the system opens rather than creates.
    for (HKEY top : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      HKEY run = nullptr;
      // KEY_READ only opens and never creates, so ERROR_SUCCESS shows that the key exists in both
      // hives.
      EXPECT_EQ(RegOpenKeyExA(top, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ,
                              &run),
                ERROR_SUCCESS);
      RegCloseKey(run);
    }

    qnvwin32::MachineConfig machine = qnvwin32::Machine();
    // Asking for 'c' and then 'C' shows that drive letters match without regard to case.
    ASSERT_NE(machine.Drive('c'), nullptr);
    EXPECT_EQ(machine.Drive('C')->target, root.DriveC());
    ASSERT_NE(machine.Drive('Z'), nullptr);
    // Z maps to the host's root folder.
    EXPECT_EQ(machine.Drive('Z')->target, "/");
  }
}

TEST(Win32Root, DefaultRootIsMadePrivateOnFirstUse) {
  TestRoot scratchRoot;
  std::string data = scratchRoot.Scratch() + "/xdg";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // An empty path picks the default root, XDG_DATA_HOME plus /qnvdrive; here data is .../xdg, so
  // the root is .../xdg/qnvdrive, made with 0700 and the NT platform.
  qnvwin32::UseRoot("");
  EXPECT_EQ(qnvwin32::RootPath(), data + "/qnvdrive");
  struct stat st {};
  ASSERT_EQ(::stat((data + "/qnvdrive").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(qnvwin32::Machine().platform, Platform::Nt);

  std::string named = scratchRoot.Scratch() + "/named";
  // A named root that does not exist yet is made with the NT layout, as the System32 folder shows.
  qnvwin32::UseRoot(named);
  EXPECT_EQ(qnvwin32::RootPath(), named);
  EXPECT_TRUE(IsFolder(named + "/drive_c/WINDOWS/System32"));
}

TEST(Win32Root, ARootMadeOnFirstUseTakesTheAskedPlatform) {
  TestRoot scratchRoot;
  struct Case {
    const char* name;
    const char* platform; // nullptr: unset
    Platform made;
    const char* systemFolder;
  } const kCases[] = {
      {"unset", nullptr, Platform::Nt, "C:\\WINDOWS\\System32"},
      {"nt", "nt", Platform::Nt, "C:\\WINDOWS\\System32"},
      {"win9x", "win9x", Platform::Win9x, "C:\\WINDOWS\\SYSTEM"},
      {"any case", "Win9X", Platform::Win9x, "C:\\WINDOWS\\SYSTEM"},
      {"unknown", "dos", Platform::Nt, "C:\\WINDOWS\\System32"},
  };
  // n gives every case a new folder, made0 to made4, so each root is made fresh and reads the
  // variable; reusing one folder would keep its first platform.
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The variable must be set or unset before UseRoot, because it matters only at the moment a
    // root is made.
    if (c.platform != nullptr) {
      ::setenv("QNV_ROOT_PLATFORM", c.platform, 1);
    } else {
      ::unsetenv("QNV_ROOT_PLATFORM");
    }
    qnvwin32::UseRoot(scratchRoot.Scratch() + "/made" + std::to_string(n++));
    // The cases show that the value is matched without regard to case ("Win9X" gives Win9x) and
    // that an unknown value ("dos") falls back to Nt.
    EXPECT_EQ(qnvwin32::Machine().platform, c.made);
    EXPECT_EQ(qnvwin32::SystemFolder(), c.systemFolder);
  }
  // An existing root keeps what it is.
  ::setenv("QNV_ROOT_PLATFORM", "nt", 1);
  // made2 was made in the loop's third case (n == 2, win9x), so it stays Win9x although the
  // variable now says nt.
  qnvwin32::UseRoot(scratchRoot.Scratch() + "/made2");
  EXPECT_EQ(qnvwin32::Machine().platform, Platform::Win9x);
  ::unsetenv("QNV_ROOT_PLATFORM");
}

TEST(Win32Root, MachineConfigurationSurvivesARoundTrip) {
  TestRoot root;
  root.AddDrive({'D', qnvwin32::DriveKind::PhysicalCd, "sim0"});
  root.AddShare("\\\\server\\Share", root.Scratch());
  root.Hide("Shlwapi.dll");
  root.Hide("USER32!BroadcastSystemMessage");
  // An older root's line for a virtual drive: it loads, without the drive (the letter is the
  // driver's).
  {
    std::string path = root.Path() + "/machine.ini";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line is spliced in just after the header: 9 is the length of "[drives]\n", 8 characters
    // plus the newline.
    std::size_t drives = text.find("[drives]\n");
    ASSERT_NE(drives, std::string::npos);
    text.insert(drives + 9, "E=virtual\n");
    // trunc rewrites the whole file with the edited text.
    std::ofstream(path, std::ios::trunc) << text;
  }
  qnvwin32::UseRoot(root.Path()); // read back from the file, not the cache

  qnvwin32::MachineConfig machine = qnvwin32::Machine();
  ASSERT_NE(machine.Drive('D'), nullptr);
  EXPECT_EQ(machine.Drive('D')->kind, qnvwin32::DriveKind::PhysicalCd);
  EXPECT_EQ(machine.Drive('D')->target, "sim0");
  // The virtual E line gives no drive and is only recorded in ignoredVirtual.
  EXPECT_EQ(machine.Drive('E'), nullptr);
  EXPECT_EQ(machine.ignoredVirtual, std::vector<char>{'E'});
  ASSERT_EQ(machine.shares.size(), 1u);
  EXPECT_EQ(machine.shares[0].hostFolder, root.Scratch());
  // Hiding "Shlwapi.dll" hides the whole module, whatever the function, and the module name
  // matches regardless of case and of the .dll ending.
  EXPECT_TRUE(machine.IsHidden("SHLWAPI", nullptr));
  EXPECT_TRUE(machine.IsHidden("shlwapi.DLL", "SHDeleteKeyA"));
  EXPECT_TRUE(machine.IsHidden("user32.dll", "BroadcastSystemMessage"));
  // "USER32!BroadcastSystemMessage" hides only that one export; the module and its other exports
  // stay visible.
  EXPECT_FALSE(machine.IsHidden("user32.dll", nullptr));
  EXPECT_FALSE(machine.IsHidden("user32.dll", "SendMessageA"));
}

TEST(Win32Version, AnswersThePlatformOfTheRoot) {
  struct Case {
    const char* name;
    Platform platform;
    DWORD platformId, major, minor;
  } const kCases[] = {
      {"NT is Windows 2000", Platform::Nt, VER_PLATFORM_WIN32_NT, 5, 0},
      {"Windows 9x is Windows 98", Platform::Win9x, VER_PLATFORM_WIN32_WINDOWS, 4, 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root(c.platform);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // NT reports 5.0 and Windows 9x reports 4.10, each with the platform id of its case.
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, c.platformId);
    EXPECT_EQ(info.dwMajorVersion, c.major);
    EXPECT_EQ(info.dwMinorVersion, c.minor);

    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    // The larger EX structure is accepted when its own size is given.
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
    EXPECT_EQ(ex.dwPlatformId, c.platformId);

    OSVERSIONINFOA wrong{};
    // A size 4 bytes short is refused with ERROR_INSUFFICIENT_BUFFER, and the structure is left as
    // it was, so dwPlatformId stays 0.
    wrong.dwOSVersionInfoSize = sizeof wrong - 4;
    // Clearing the error first makes sure the code checked next comes from this call.
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&wrong));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(wrong.dwPlatformId, 0u);
  }
}

// A new thread starts with last error 0, and the value it sets does not reach the main thread.
TEST(Win32LastError, BelongsToEachThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD seenByOther = 1;
  std::thread other([&seenByOther] {
    seenByOther = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  other.join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

} // namespace
