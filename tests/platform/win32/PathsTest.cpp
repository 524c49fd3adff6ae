/*
 * Tests the path layer. ResolvePath maps Windows paths to host files through the root's drive
 * letters, share table, current folder and device prefix. Name lookups fold only ASCII case,
 * prefer an exact match and read the folder anew on each lookup. WindowsPathFromHost maps host
 * paths back, and SplitAtLastSeparator splits on either separator. GetFullPathNameA works purely
 * on the text, while GetLongPathNameA reads the stored case of every name. The tests from
 * WindowsPathFromHost on check round trips, so the two directions must agree.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include "HostFiles.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::ResolvedPath;
using qnvwin32::testing::MakeHostFolder;
using qnvwin32::testing::TestRoot;
using qnvwin32::testing::WriteHostFile;

// Turns a host path into its form after "Z:". For example, "/tmp/s" becomes "\tmp\s", giving
// "Z:\tmp\s".
std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

TEST(Win32Paths, MapWindowsAndHostPathsThroughTheDriveLetters) {
  TestRoot root;
  std::string share = root.Scratch() + "/share";
  ASSERT_TRUE(MakeHostFolder(share));
  root.AddShare("\\\\srv\\Images", share);
  ASSERT_TRUE(MakeHostFolder(root.DriveC("Data")));
  ASSERT_TRUE(MakeHostFolder(root.DriveC("Data/Skin")));
  // The host current folder serves as the current folder of drive C. The relative, root-relative
  // and "C:TEMP" cases therefore start from C:\WINDOWS.
  ASSERT_EQ(::chdir(root.DriveC("WINDOWS").c_str()), 0);

  // The dot-dot case goes C:\Data, then Data\Skin, then back up to Data, then to the root. The
  // third ".." stays at the root, so appending WINDOWS gives C:\WINDOWS. Host paths pass through
  // unchanged, except where they fall inside drive C: there, lookups fold case, so "data" becomes
  // the stored "Data".
  struct Case {
    const char* name;
    std::string path;
    std::string host; // expected host path, or empty when the error below is expected
    DWORD error = 0;
  } const kCases[] = {
      {"drive letter", "C:\\WINDOWS\\TEMP", root.DriveC("WINDOWS/TEMP")},
      {"forward slashes", "C:/WINDOWS/TEMP/", root.DriveC("WINDOWS/TEMP")},
      {"mixed separators and case", "c:\\windows/temp\\\\x.bin", root.DriveC("WINDOWS/TEMP/x.bin")},
      {"dot and dot-dot", "C:\\Data\\.\\Skin\\..\\..\\..\\WINDOWS", root.DriveC("WINDOWS")},
      {"drive root", "C:\\", root.DriveC()},
      {"relative to the current folder", "TEMP\\a.txt", root.DriveC("WINDOWS/TEMP/a.txt")},
      {"root of the current drive", "\\Data\\skin", root.DriveC("Data/Skin")},
      {"drive-relative on the current drive", "C:TEMP", root.DriveC("WINDOWS/TEMP")},
      {"UNC through the share table", "\\\\SRV\\images\\disc.iso", share + "/disc.iso"},
      {"UNC with forward slashes", "//srv/Images/a/b", share + "/a/b"},
      {"unknown share", "\\\\srv\\Music\\a.wav", "", ERROR_BAD_NETPATH},
      {"server without share", "\\\\srv", "", ERROR_BAD_NETPATH},
      {"unconfigured letter", "Q:\\x", "", ERROR_PATH_NOT_FOUND},
      {"empty path", "", "", ERROR_PATH_NOT_FOUND},
      {"host path", root.Scratch() + "/x", root.Scratch() + "/x"},
      {"host path through Z:", "Z:" + Backslashed(root.Scratch()) + "\\x", root.Scratch() + "/x"},
      {"host path into drive C", root.DriveC("data"), root.DriveC("Data")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResolvedPath r = qnvwin32::ResolvePath(c.path);
    // An empty expected host marks a case that must fail with Kind::Invalid and the listed error.
    if (c.host.empty()) {
      EXPECT_EQ(r.kind, ResolvedPath::Kind::Invalid);
      EXPECT_EQ(r.error, c.error);
    } else {
      EXPECT_EQ(r.kind, ResolvedPath::Kind::HostFile);
      EXPECT_EQ(r.host, c.host);
    }
  }

  // The "\\.\" prefix yields a Device result whose inner name is the rest of the path.
  ResolvedPath device = qnvwin32::ResolvePath("\\\\.\\QNVDRIVE0");
  EXPECT_EQ(device.kind, ResolvedPath::Kind::Device);
  EXPECT_EQ(device.inner, "QNVDRIVE0");
}

TEST(Win32Paths, FoldOnlyAsciiCaseAndPreferTheExactName) {
  TestRoot root;
  std::string folder = root.DriveC("Skins");
  ASSERT_TRUE(MakeHostFolder(folder));
  // Two names differ only in ASCII case. A third is all capitals, and a fourth mixes UTF-8 bytes
  // with ASCII letters.
  for (const char* name : {"sKIN.INI", "skin.ini", "QNVDRNET", "\xC3\x89t\xC3\xA9.ini"}) {
    ASSERT_TRUE(WriteHostFile(folder + "/" + name, name));
  }
  struct Case {
    const char* name;
    const char* path;
    const char* found; // the name in the folder the path reaches
  } const kCases[] = {
      {"exact name wins", "C:\\Skins\\skin.ini", "skin.ini"},
      {"exact name wins in the other spelling", "C:\\SKINS\\sKIN.INI", "sKIN.INI"},
      {"folded: the first in byte order", "C:\\skins\\SKIN.INI", "sKIN.INI"},
      {"folded folder name", "C:\\sKiNs\\qnvdrnet", "QNVDRNET"},
      {"non-ASCII letters do not fold", "C:\\Skins\\\xC3\xA9t\xC3\xA9.ini",
       "\xC3\xA9t\xC3\xA9.ini"},
      {"ASCII letters fold beside UTF-8", "C:\\Skins\\\xC3\x89T\xC3\xA9.INI",
       "\xC3\x89t\xC3\xA9.ini"},
      {"missing name keeps its spelling", "C:\\Skins\\New.Ini", "New.Ini"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResolvedPath r = qnvwin32::ResolvePath(c.path);
    ASSERT_EQ(r.kind, ResolvedPath::Kind::HostFile);
    EXPECT_EQ(r.host, folder + "/" + c.found);
  }
}

TEST(Win32Paths, FoldedLookupSeesChangesMadeRightAfterIt) {
  TestRoot root;
  std::string folder = root.DriveC("Lib");
  ASSERT_TRUE(MakeHostFolder(folder));
  ASSERT_TRUE(WriteHostFile(folder + "/A.qni", "a"));
  EXPECT_EQ(qnvwin32::ResolvePath("C:\\lib\\a.QNI").host, folder + "/A.qni");
  // B.QNI does not exist yet, so it resolves under the spelling asked for.
  EXPECT_EQ(qnvwin32::ResolvePath("C:\\lib\\B.QNI").host, folder + "/B.QNI");
  // Made by another program in the same instant: the next lookup must find it, not make a twin.
  ASSERT_TRUE(WriteHostFile(folder + "/b.qni", "b"));
  // The folder is read again on each lookup, so the file made just now is found instead of a
  // second name in another case.
  EXPECT_EQ(qnvwin32::ResolvePath("C:\\lib\\B.QNI").host, folder + "/b.qni");
  ASSERT_EQ(::unlink((folder + "/A.qni").c_str()), 0);
  ASSERT_TRUE(WriteHostFile(folder + "/a.QNI", "a again"));
  EXPECT_EQ(qnvwin32::ResolvePath("C:\\lib\\A.qni").host, folder + "/a.QNI");
}

TEST(Win32Paths, HostPathsComeBackInWindowsForm) {
  TestRoot root;
  std::string dFolder = root.DriveC("Data");
  ASSERT_TRUE(MakeHostFolder(dFolder));
  // Drive D is a host folder nested inside drive C's folder, so a host path under it matches both
  // drives.
  root.AddDrive({'D', qnvwin32::DriveKind::HostFolder, dFolder});
  struct Case {
    const char* name;
    std::string host;
    std::string windows;
  } const kCases[] = {
      {"inside drive C", root.DriveC("WINDOWS/TEMP"), "C:\\WINDOWS\\TEMP"},
      {"drive C's root", root.DriveC(), "C:\\"},
      {"the longest drive folder wins", dFolder + "/x.iso", "D:\\x.iso"},
      {"outside every drive but Z", root.Scratch() + "/a b",
       "Z:" + Backslashed(root.Scratch()) + "\\a b"},
      {"host root", "/", "Z:\\"},
      {"not normalised", root.DriveC("WINDOWS/../WINDOWS/./TEMP"), "C:\\WINDOWS\\TEMP"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qnvwin32::WindowsPathFromHost(c.host), c.windows);
    // Every path handed out leads back to the same host file.
    EXPECT_EQ(qnvwin32::ResolvePath(c.windows).host, qnvwin32::ResolvePath(c.host).host);
  }
}

TEST(Win32Paths, SplitAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } const kCases[] = {
      {"C:\\a\\b.txt", "C:\\a", "b.txt"}, {"C:\\b", "C:", "b"},     {"b", "", "b"},
      {"C:/a\\b/c", "C:/a\\b", "c"},      {"C:\\a\\", "C:\\a", ""}, {"/usr/bin", "/usr", "bin"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    auto [folder, name] = qnvwin32::SplitAtLastSeparator(c.path);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
  }
}

TEST(Win32Paths, FullPathNamesAreMadeAbsoluteWithoutLookingAnythingUp) {
  TestRoot root;
  // With the current folder at C:\WINDOWS, "..\x\.\y.iso" becomes C:\x\y.iso. "Z:rel" starts from
  // Z's root, since only drive C has a current folder. A path ending in a separator, or a bare
  // drive, has no file part. A device path is kept as given.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINDOWS"));
  struct Case {
    const char* name;
    std::string path;
    std::string full;
    const char* filePart; // nullptr: none
  } const kCases[] = {
      {"a name in the current folder", "a.iso", "C:\\WINDOWS\\a.iso", "a.iso"},
      {"dots go out lexically", "..\\x\\.\\y.iso", "C:\\x\\y.iso", "y.iso"},
      {"never above the root", "C:\\a\\..\\..\\b", "C:\\b", "b"},
      {"drive-relative on the current drive", "c:rel", "C:\\WINDOWS\\rel", "rel"},
      {"drive-relative on another drive", "Z:rel", "Z:\\rel", "rel"},
      {"the current drive's root", "\\top\\f", "C:\\top\\f", "f"},
      {"slashes, a trailing separator", "C:/a/b/", "C:\\a\\b\\", nullptr},
      {"a bare drive", "D:", "D:\\", nullptr},
      {"the letter keeps its case", "d:\\x.iso", "d:\\x.iso", "x.iso"},
      {"a share", "\\\\server\\share\\..\\x", "\\\\server\\share\\x", "x"},
      {"a device", "\\\\.\\D:", "\\\\.\\D:", "D:"},
      {"a host path", root.DriveC("WINDOWS/../Data/a b.iso"), "C:\\Data\\a b.iso", "a b.iso"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char buffer[MAX_PATH];
    // Presetting filePart to the buffer catches a call that never writes it, because the null
    // expectations would then fail.
    LPSTR filePart = buffer; // must be overwritten
    DWORD n = GetFullPathNameA(c.path.c_str(), sizeof buffer, buffer, &filePart);
    // On success the count excludes the terminating NUL.
    ASSERT_EQ(n, c.full.size());
    EXPECT_EQ(std::string(buffer), c.full);
    if (c.filePart == nullptr) {
      EXPECT_EQ(filePart, nullptr);
    } else {
      ASSERT_NE(filePart, nullptr);
      EXPECT_STREQ(filePart, c.filePart);
    }
  }
  // Too small a buffer: the size it needs, with the NUL; nothing to make whole: an error.
  char small[4];
  // "C:\WINDOWS\a.iso" is 16 characters, so a 4-byte buffer gets back 17, the size including the
  // NUL.
  EXPECT_EQ(GetFullPathNameA("a.iso", sizeof small, small, nullptr),
            DWORD{sizeof "C:\\WINDOWS\\a.iso"});
  EXPECT_EQ(GetFullPathNameA("", sizeof small, small, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_NAME});
}

} // namespace

namespace {

TEST(Win32Paths, LongPathNamesTakeTheStoredCaseOfEveryName) {
  TestRoot root;
  ASSERT_TRUE(MakeHostFolder(root.DriveC("Data")));
  ASSERT_TRUE(MakeHostFolder(root.DriveC("Data/Disc Images")));
  ASSERT_TRUE(WriteHostFile(root.DriveC("Data/Disc Images/Mixed.ISO"), "x"));
  std::string deep = "Data";
  std::string deepWindows = "C:\\Data";
  // Six names of 57 characters each, counting the backslash, follow the 7 of "C:\Data", for 349 in
  // all. This exceeds MAX_PATH (260), yet the 1024-byte buffer must still receive the path whole.
  for (int i = 0; i < 6; ++i) {
    std::string name = "Folder" + std::string(50, static_cast<char>('A' + i));
    deep += "/" + name;
    deepWindows += "\\" + name;
    ASSERT_TRUE(MakeHostFolder(root.DriveC(deep)));
  }
  struct Case {
    const char* name;
    std::string path;
    std::string longPath;
  } const kCases[] = {
      {"every name in its stored case", "c:\\data\\disc images\\mixed.iso",
       "c:\\Data\\Disc Images\\Mixed.ISO"},
      {"slashes and dots kept", "C:/DATA/./disc images/MIXED.iso",
       "C:/Data/./Disc Images/Mixed.ISO"},
      {"a folder with its trailing separator", "C:\\DATA\\", "C:\\Data\\"},
      {"a root alone", "C:\\", "C:\\"},
      {"longer than MAX_PATH", deepWindows, deepWindows},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string buffer(1024, '\0');
    DWORD n = GetLongPathNameA(c.path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    ASSERT_EQ(n, c.longPath.size()) << GetLastError();
    EXPECT_EQ(buffer.substr(0, n), c.longPath);
  }
  // Too small a buffer: the room it needs, with the NUL.
  char small[4];
  // "c:\Data" is 7 characters, so the 4-byte buffer gets back 8, the room it needs with the NUL.
  EXPECT_EQ(GetLongPathNameA("c:\\data", small, sizeof small), DWORD{sizeof "c:\\Data"});

  // A missing last name gives ERROR_FILE_NOT_FOUND and a missing folder before it gives
  // ERROR_PATH_NOT_FOUND. A wildcard gives ERROR_INVALID_NAME and an empty path gives
  // ERROR_INVALID_PARAMETER, each with a return of 0.
  struct Failure {
    const char* path;
    DWORD error;
  } const kFailures[] = {
      {"C:\\Data\\missing.iso", ERROR_FILE_NOT_FOUND},
      {"C:\\Missing\\a.iso", ERROR_PATH_NOT_FOUND},
      {"C:\\Data\\*.iso", ERROR_INVALID_NAME},
      {"", ERROR_INVALID_PARAMETER},
  };
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.path);
    char buffer[MAX_PATH];
    EXPECT_EQ(GetLongPathNameA(f.path, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), f.error);
  }
}

} // namespace
