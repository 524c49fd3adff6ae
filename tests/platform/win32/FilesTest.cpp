/*
 * Tests the Win32 file, find, drive and device calls of qnvwin32 on a TestRoot, checking both the
 * return value and GetLastError of each call, and checking host state through the HostFiles
 * helpers or qnvwin32::ResolvePath. Handle wraps CreateFileA results so they close when the scope
 * ends, and FindAll turns a FindFirstFileA/FindNextFileA enumeration into a list of names.
 * FakeKernelHost acts as both drive and device provider: its constructor publishes drive letters
 * for the device letters it is given. Tests register it with RegisterDriveProvider or
 * RegisterDeviceProvider and unregister it before it is destroyed.
 */
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

#include "HostFiles.h"
#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Providers.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::HostExists;
using qnvwin32::testing::MakeHostFolder;
using qnvwin32::testing::ReadHostFile;
using qnvwin32::testing::TestRoot;
using qnvwin32::testing::WriteHostFile;

// Deleter for Handle that skips INVALID_HANDLE_VALUE, the failure result of CreateFileA, so a
// failed open never reaches CloseHandle; unique_ptr does not call it for nullptr at all.
struct HandleCloser {
  void operator()(void* h) const {
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Opens with FILE_SHARE_READ only and no template file; a failure comes back as a Handle holding
// INVALID_HANDLE_VALUE, which callers compare against get().
Handle Open(const std::string& path, DWORD access, DWORD disposition) {
  return Handle(CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Collects names in the order the calls return them, including '.' and '..' where they are given.
// error receives FindFirstFileA's error when nothing matches; otherwise it receives the error left
// by the FindNextFileA call that ended the loop, which the tables expect to be
// ERROR_NO_MORE_FILES.
std::vector<std::string> FindAll(const std::string& pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return names;
  }
  do {
    names.emplace_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  *error = GetLastError();
  FindClose(find);
  return names;
}

TEST(Win32Files, WriteSeekAndReadPastFourGigabytes) {
  TestRoot root;
  Handle file = Open("C:\\WINDOWS\\TEMP\\big.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file.get(), "head", 4, &done, nullptr));
  EXPECT_EQ(done, 4u);

  // The image files of the system pass 4 GiB; positions travel in two halves.
  LONG high = 1;
  // With high = 1 the target is 2^32 + 16; the low half comes back as the result and the high half
  // stays in high.
  EXPECT_EQ(SetFilePointer(file.get(), 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(WriteFile(file.get(), "tail", 4, &done, nullptr));
  DWORD sizeHigh = 0;
  // The size ends after 'tail' at 2^32 + 20, returned as low 20 with high 1 in sizeHigh; the gap
  // from offset 4 to 2^32 + 16 was never written.
  EXPECT_EQ(GetFileSize(file.get(), &sizeHigh), 20u);
  EXPECT_EQ(sizeHigh, 1u);

  // high = -1 and low -8 together form the 64-bit move -8; from the end at 2^32 + 20 this lands at
  // 2^32 + 12, which is low 12 and high 1.
  high = -1;
  EXPECT_EQ(SetFilePointer(file.get(), -8, &high, FILE_END), 12u);
  EXPECT_EQ(high, 1);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 8u); // a short read only at the end of the file
  // Offsets 2^32 + 12 to 2^32 + 15 lie in the unwritten gap and read as four NUL bytes before
  // 'tail'.
  EXPECT_EQ(std::string(buffer, 8), std::string("\0\0\0\0tail", 8));
  ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &done, nullptr));
  // At the end of the file ReadFile succeeds and reports zero bytes instead of failing.
  EXPECT_EQ(done, 0u);

  // With a null high pointer the distance is a signed 32-bit value, so 0 here and -5 below are
  // used as they stand.
  EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN), 0u);
  ASSERT_TRUE(ReadFile(file.get(), buffer, 4, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "head");
  // From position 4, a move of -5 would land before the start of the file.
  EXPECT_EQ(SetFilePointer(file.get(), -5, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

  // Released from Handle so its deleter cannot close the handle a second time; the second
  // CloseHandle and the ReadFile show that a closed handle is refused with ERROR_INVALID_HANDLE.
  HANDLE closed = file.release();
  EXPECT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(closed, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Files, CreationDispositionsAndTheirErrors) {
  TestRoot root;
  ASSERT_TRUE(WriteHostFile(root.DriveC("old.txt"), "old content"));
  struct Case {
    const char* name;
    const char* path;
    DWORD access, disposition;
    bool opens;
    DWORD error;         // GetLastError after the call
    const char* content; // what the file holds afterwards (nullptr: no file)
  } const kCases[] = {
      {"create new on an existing file", "C:\\old.txt", GENERIC_WRITE, CREATE_NEW, false,
       ERROR_FILE_EXISTS, "old content"},
      {"open existing", "C:\\OLD.TXT", GENERIC_READ, OPEN_EXISTING, true, 0, "old content"},
      {"open a missing file", "C:\\none.txt", GENERIC_READ, OPEN_EXISTING, false,
       ERROR_FILE_NOT_FOUND, nullptr},
      {"open in a missing folder", "C:\\none\\x.txt", GENERIC_READ, OPEN_EXISTING, false,
       ERROR_PATH_NOT_FOUND, nullptr},
      {"create in a missing folder", "C:\\none\\x.txt", GENERIC_WRITE, CREATE_ALWAYS, false,
       ERROR_PATH_NOT_FOUND, nullptr},
      {"open always an existing file", "C:\\old.txt", GENERIC_READ, OPEN_ALWAYS, true,
       ERROR_ALREADY_EXISTS, "old content"},
      {"open always a new file", "C:\\new.txt", GENERIC_READ, OPEN_ALWAYS, true, 0, ""},
      {"create always truncates", "C:\\Old.Txt", GENERIC_WRITE, CREATE_ALWAYS, true,
       ERROR_ALREADY_EXISTS, ""},
      {"a folder is no file", "C:\\WINDOWS", GENERIC_READ, OPEN_EXISTING, false,
       ERROR_ACCESS_DENIED, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set to a value that no case expects, so an expected 0 proves the call itself cleared the
    // error.
    SetLastError(12345);
    Handle file = Open(c.path, c.access, c.disposition);
    EXPECT_EQ(file.get() != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    file.reset();
    // The content check relies on ResolvePath reaching the same host file for any case of the
    // name, e.g. 'C:\\OLD.TXT' must find the old.txt written above.
    std::string host = qnvwin32::ResolvePath(c.path).host;
    if (c.content != nullptr) {
      EXPECT_EQ(ReadHostFile(host).value_or("<missing>"), c.content);
    }
  }
  // A name that exists in another case is the same file, never a second one.
  Handle again = Open("C:\\NEW.TXT", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(again.get(), INVALID_HANDLE_VALUE);
  DWORD error = 0;
  EXPECT_EQ(FindAll("C:\\new.*", &error), std::vector<std::string>{"new.txt"});
}

TEST(Win32Files, CopyReplacesTheTargetByRename) {
  TestRoot root;
  ASSERT_TRUE(WriteHostFile(root.DriveC("new.sys"), "version 2"));
  ASSERT_TRUE(WriteHostFile(root.DriveC("WINDOWS/System32/drivers/QNVDRIVE.SYS"), "version 1"));
  // A process that has the old driver open keeps reading the old bytes.
  Handle loaded = Open("C:\\WINDOWS\\System32\\drivers\\QNVDRIVE.SYS", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(loaded.get(), INVALID_HANDLE_VALUE);

  // bFailIfExists TRUE refuses the target even though its name differs in case from the existing
  // QNVDRIVE.SYS.
  EXPECT_FALSE(CopyFileA("C:\\new.sys", "C:\\WINDOWS\\System32\\drivers\\qnvdrive.sys", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  ASSERT_TRUE(CopyFileA("C:\\new.sys", "C:\\WINDOWS\\System32\\drivers\\qnvdrive.sys", FALSE));

  char buffer[32];
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(loaded.get(), buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "version 1");
  DWORD error = 0;
  // The copy went over the existing name, and no temporary file stayed behind.
  EXPECT_EQ(FindAll("C:\\WINDOWS\\System32\\drivers\\*", &error),
            (std::vector<std::string>{".", "..", "QNVDRIVE.SYS"}));
  // The host file under the original upper-case name holds the copied bytes, so the replacement
  // kept the existing spelling rather than the lower-case name given as the target.
  EXPECT_EQ(ReadHostFile(root.DriveC("WINDOWS/System32/drivers/QNVDRIVE.SYS")), "version 2");

  struct Case {
    const char* name;
    const char* from;
    const char* to;
    DWORD error;
  } const kFailures[] = {
      {"missing source", "C:\\none.sys", "C:\\x.sys", ERROR_FILE_NOT_FOUND},
      {"missing target folder", "C:\\new.sys", "C:\\none\\x.sys", ERROR_PATH_NOT_FOUND},
      {"folder as source", "C:\\WINDOWS", "C:\\x.sys", ERROR_ACCESS_DENIED},
  };
  // Every failure passes bFailIfExists FALSE, so the errors come from the source or the target
  // folder and not from an existing target.
  for (const Case& c : kFailures) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CopyFileA(c.from, c.to, FALSE));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(Win32Files, DeleteCreateFolderAndAttributes) {
  TestRoot root;
  ASSERT_TRUE(WriteHostFile(root.DriveC("a.txt"), "a"));
  ASSERT_TRUE(CreateDirectoryA("C:\\Images", nullptr));
  // Names match without case, so IMAGES is the folder just made.
  EXPECT_FALSE(CreateDirectoryA("C:\\IMAGES", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("C:\\none\\sub", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_EQ(GetFileAttributesA("C:\\images"), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(GetFileAttributesA("C:\\A.TXT"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
  // Removing write permission from the host file with mode 0444 is reported as
  // FILE_ATTRIBUTE_READONLY on top of ARCHIVE.
  ASSERT_EQ(::chmod(root.DriveC("a.txt").c_str(), 0444), 0);
  EXPECT_EQ(GetFileAttributesA("C:\\a.txt"),
            DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY});
  // As with CreateFileA, a missing file in an existing folder gives ERROR_FILE_NOT_FOUND, and a
  // missing folder along the path gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesA("C:\\b.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA("C:\\none\\b.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // DeleteFileA refuses a folder with ERROR_ACCESS_DENIED rather than removing it.
  EXPECT_FALSE(DeleteFileA("C:\\Images"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileA("C:\\A.txt"));
  EXPECT_FALSE(HostExists(root.DriveC("a.txt")));
  EXPECT_FALSE(DeleteFileA("C:\\a.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32Files, FindWithWindowsWildcards) {
  TestRoot root;
  std::string folder = root.DriveC("Lib");
  ASSERT_TRUE(MakeHostFolder(folder));
  ASSERT_TRUE(MakeHostFolder(folder + "/sub"));
  for (const char* name : {"a.dat", "B.DAT", "c1.dat", "c22.dat", "readme", "notes.txt", "x.tar.gz",
                           "\xE5\x85\x89\xE7\x9B\x98.iso"}) {
    ASSERT_TRUE(WriteHostFile(folder + "/" + name, name));
  }
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* pattern;
    Names found; // without "." and ".."
    DWORD error; // after the last FindNextFileA, or of FindFirstFileA when nothing is found
  } const kCases[] = {
      {"star",
       "C:\\Lib\\*",
       {"a.dat", "B.DAT", "c1.dat", "c22.dat", "notes.txt", "readme", "sub", "x.tar.gz",
        "\xE5\x85\x89\xE7\x9B\x98.iso"},
       ERROR_NO_MORE_FILES},
      {"star dot star matches names without a dot",
       "C:\\lib\\*.*",
       {"a.dat", "B.DAT", "c1.dat", "c22.dat", "notes.txt", "readme", "sub", "x.tar.gz",
        "\xE5\x85\x89\xE7\x9B\x98.iso"},
       ERROR_NO_MORE_FILES},
      {"extension in any case",
       "C:\\Lib\\*.DAT",
       {"a.dat", "B.DAT", "c1.dat", "c22.dat"},
       ERROR_NO_MORE_FILES},
      {"question mark is one character", "C:/Lib/c?.dat", {"c1.dat"}, ERROR_NO_MORE_FILES},
      {"question mark in UTF-8",
       "C:\\Lib\\??.ISO",
       {"\xE5\x85\x89\xE7\x9B\x98.iso"},
       ERROR_NO_MORE_FILES},
      {"star dot: names without an extension",
       "C:\\Lib\\*.",
       {"readme", "sub"},
       ERROR_NO_MORE_FILES},
      {"name dot star finds the bare name", "C:\\Lib\\readme.*", {"readme"}, ERROR_NO_MORE_FILES},
      {"inner dots", "C:\\Lib\\x.tar.*", {"x.tar.gz"}, ERROR_NO_MORE_FILES},
      {"plain name in another case", "C:\\Lib\\b.dat", {"B.DAT"}, ERROR_NO_MORE_FILES},
      {"no match", "C:\\Lib\\*.wav", {}, ERROR_FILE_NOT_FOUND},
      {"missing folder", "C:\\none\\*", {}, ERROR_PATH_NOT_FOUND},
  };
  // EXPECT_EQ on vectors also compares order, so the tables fix the listing order: names sorted
  // without regard to case, with high UTF-8 bytes last; for example B.DAT falls between a.dat and
  // c1.dat.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DWORD error = 0;
    Names names = FindAll(c.pattern, &error);
    // '.' and '..' are dropped before comparing, since the tables leave them out.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n == "." || n == ".."; }),
                names.end());
    EXPECT_EQ(names, c.found);
    EXPECT_EQ(error, c.error);
  }

  DWORD error = 0;
  Names inFolder = FindAll("C:\\Lib\\*", &error);
  // In a subfolder the first two entries are '.' and '..', ahead of any real name.
  ASSERT_GE(inFolder.size(), 2u);
  EXPECT_EQ(inFolder[0], ".");
  EXPECT_EQ(inFolder[1], "..");
  Names atRoot = FindAll("C:\\*", &error);
  EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), "."), 0) << "a drive's root has no dots";
  EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), "Lib"), 1);

  WIN32_FIND_DATAA data;
  // A pattern without wildcards names a single entry and returns its data; for a folder the
  // attributes are exactly FILE_ATTRIBUTE_DIRECTORY.
  HANDLE find = FindFirstFileA("C:\\Lib\\sub", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_DIRECTORY});
  FindClose(find);
  // c22.dat holds its own 7-byte name, so its size is 7 with a zero high half.
  find = FindFirstFileA("C:\\Lib\\c22.dat", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 7u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  FindClose(find);
}

TEST(Win32Files, ChineseNamesKeepTheirBytes) {
  TestRoot root;
  const std::string folder = "C:\\\xE6\x95\xB0\xE6\x8D\xAE";          // 数据
  const std::string file = folder + "\\\xE5\x85\x89\xE7\x9B\x98.iso"; // 光盘.iso
  // The bytes of the path pass through the ...A calls as they are; the host path checked below
  // uses the same bytes with '/' in place of '\\'.
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  Handle created = Open(file, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(created.get(), INVALID_HANDLE_VALUE);
  created.reset();
  EXPECT_TRUE(HostExists(root.DriveC("\xE6\x95\xB0\xE6\x8D\xAE/\xE5\x85\x89\xE7\x9B\x98.iso")));
  DWORD error = 0;
  EXPECT_EQ(FindAll(folder + "\\*.iso", &error),
            std::vector<std::string>{"\xE5\x85\x89\xE7\x9B\x98.iso"});
  Handle opened = Open(file, GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(opened.get(), INVALID_HANDLE_VALUE);
}

// A kernel host's drives and devices, as a test stands them in: it publishes the machine's
// letters and a CD-ROM device of a driver at each of `devices`, as the kernel host does after
// its drivers made their links.
class FakeKernelHost : public qnvwin32::DriveProvider, public qnvwin32::DeviceProvider {
public:
  // Starts from MachineDriveLetters of the configured machine and appends one Device letter for
  // each character of devices, named \\DEVICE\\QNVDRIVE plus the letter's offset from 'A'; for
  // example 'E' gives \\DEVICE\\QNVDRIVE4 and 'V' gives \\DEVICE\\QNVDRIVE21.
  explicit FakeKernelHost(std::string_view devices) {
    std::vector<qnvwin32::DriveLetter> letters =
        qnvwin32::MachineDriveLetters(qnvwin32::Machine(), false);
    for (char letter : devices) {
      letters.push_back({letter, qnvwin32::LetterKind::Device,
                         std::string("\\DEVICE\\QNVDRIVE") + std::to_string(letter - 'A'), 0,
                         qnvwin32::kCdRomDeviceType});
    }
    // GetLogicalDrives in the tests below reflects these published letters; for example 'VE' adds
    // bits 4 and 21.
    EXPECT_TRUE(qnvwin32::PublishDriveLetters(letters));
  }
  // The device behind every file and device the fake opens. One control code copies input to
  // output, reads fill the buffer with 0xAB, writes are refused, and seek and size report zero.
  class Echo : public qnvwin32::Device {
  public:
    DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned, bool) override {
      // Rejecting an output shorter than the input keeps the memcpy within outSize; any other code
      // gives ERROR_INVALID_FUNCTION, which DeviceIoControl passes on through GetLastError.
      if (code != 0x22E004 || outSize < inSize) {
        return ERROR_INVALID_FUNCTION;
      }
      std::memcpy(out, in, inSize);
      *returned = inSize;
      return ERROR_SUCCESS;
    }
    // Fills the whole request and reports all of it read, so a one-byte ReadFile yields 0xAB.
    DWORD Read(void* buffer, DWORD size, DWORD* read) override {
      std::memset(buffer, 0xAB, size);
      *read = size;
      return ERROR_SUCCESS;
    }
    DWORD Write(const void*, DWORD, DWORD*) override { return ERROR_ACCESS_DENIED; }
    DWORD Seek(std::int64_t, DWORD, std::uint64_t* position) override {
      *position = 0;
      return ERROR_SUCCESS;
    }
    DWORD Size(std::uint64_t* size) override {
      *size = 0;
      return ERROR_SUCCESS;
    }
  };

  // Only V is a CD-ROM for this provider; E still reports DRIVE_CDROM in the drive-type test, so
  // that answer comes from its published letter.
  UINT DriveType(char letter) override { return letter == 'V' ? DRIVE_CDROM : DRIVE_UNKNOWN; }
  // Compares the inner path exactly, so 'V:\\data.bin' fails while 'V:\\DATA.BIN' opens; the
  // letter, access and disposition are ignored.
  std::unique_ptr<qnvwin32::Device> OpenFile(char, const std::string& inner, DWORD, DWORD,
                                             DWORD* error) override {
    if (inner != "\\DATA.BIN") {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    return std::make_unique<Echo>();
  }
  // Lists the same single entry for any letter and folder: read-only and 4096 bytes.
  bool ListFolder(char, const std::string&, std::vector<qnvwin32::DeviceEntry>* entries,
                  DWORD*) override {
    entries->push_back({"DATA.BIN", FILE_ATTRIBUTE_READONLY, 4096});
    return true;
  }
  // Answers the same CD volume whatever letter is asked: 300 sectors of 2048 bytes, which
  // GetDiskFreeSpaceExA later reports as a total of 614400.
  bool Volume(char, qnvwin32::VolumeInfo* info, DWORD*) override {
    *info = qnvwin32::CdVolumeInfo("FAKE_DISC", 0x1234ABCD, true, 300 * 2048);
    return true;
  }
  std::unique_ptr<qnvwin32::Device> OpenDevice(const std::string& name, DWORD,
                                               DWORD* error) override {
    if (name != "QNVDRIVE") {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    return std::make_unique<Echo>();
  }
};

TEST(Win32Files, DriveTypesFromTheConfigurationAndTheProviders) {
  TestRoot root;
  // D is a physical CD in the configuration, while E and V come from the fake's published letters.
  root.AddDrive({'D', qnvwin32::DriveKind::PhysicalCd, "sim0"});
  FakeKernelHost host("EV");
  qnvwin32::RegisterDriveProvider(&host);
  struct Case {
    const char* root;
    UINT type;
  } const kCases[] = {
      {"C:\\", DRIVE_FIXED},       {"c:", DRIVE_FIXED},
      {"Z:/", DRIVE_FIXED},        {"D:\\", DRIVE_CDROM},
      {"E:\\", DRIVE_CDROM},       {"V:\\", DRIVE_CDROM},
      {"Q:\\", DRIVE_NO_ROOT_DIR}, {"C:\\WINDOWS\\", DRIVE_NO_ROOT_DIR},
  };
  // Roots are accepted with '\\', '/' or no separator and in either case; a path below a root,
  // such as C:\\WINDOWS\\, gives DRIVE_NO_ROOT_DIR just like an unused letter.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(GetDriveTypeA(c.root), c.type);
  }

  // Files on the provider's drive come from the provider.
  Handle file = Open("V:\\data.bin", GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(file.get(), INVALID_HANDLE_VALUE); // the provider's names are its own
  file = Open("V:\\DATA.BIN", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
  unsigned char byte = 0;
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(file.get(), &byte, 1, &done, nullptr));
  EXPECT_EQ(byte, 0xAB);
  DWORD error = 0;
  EXPECT_EQ(FindAll("V:\\*.bin", &error), std::vector<std::string>{"DATA.BIN"});
  EXPECT_EQ(GetFileAttributesA("V:\\DATA.BIN"), DWORD{FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(GetFileAttributesA("E:\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  qnvwin32::UnregisterDriveProvider(&host);
}

TEST(Win32Files, LogicalDrivesAreThePublishedLettersInOrder) {
  TestRoot root;
  root.AddDrive({'D', qnvwin32::DriveKind::PhysicalCd, "sim0"});
  // Bit n stands for letter 'A' + n: C is bit 2, D bit 3 and Z bit 25.
  EXPECT_EQ(GetLogicalDrives(), DWORD{(1u << 2) | (1u << 3) | (1u << 25)});
  FakeKernelHost host("VE");
  // The fake also publishes E and V, bits 4 and 21; although passed as 'VE', they come out in
  // letter order.
  EXPECT_EQ(GetLogicalDrives(), DWORD{(1u << 2) | (1u << 3) | (1u << 4) | (1u << 21) | (1u << 25)});
  // Five roots of four bytes each, including their NUL, plus the closing NUL: 5 * 4 + 1 = 21.
  const std::string expected("C:\\\0D:\\\0E:\\\0V:\\\0Z:\\\0\0", 21);
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  // Too small by the final NUL: the size needed, nothing written.
  EXPECT_EQ(GetLogicalDriveStringsA(20, buffer), 21u);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 21u);
  // With room for all 21 bytes the result is 20, the length without the closing NUL, while a
  // buffer that is too small gets 21.
  EXPECT_EQ(GetLogicalDriveStringsA(21, buffer), 20u);
  EXPECT_EQ(std::string(buffer, 21), expected);
}

TEST(Win32Files, VolumeInformationOfFixedAndProviderDrives) {
  TestRoot root;
  FakeKernelHost host("EV");
  qnvwin32::RegisterDriveProvider(&host);
  struct Case {
    const char* root;
    DWORD error; // 0: the call succeeds
    const char* label;
    const char* fileSystem;
  } const kCases[] = {
      {"V:\\", 0, "FAKE_DISC", "CDFS"},
      {"v:/", 0, "FAKE_DISC", "CDFS"},
      {"C:\\", 0, "", "NTFS"},
      {"C:", ERROR_INVALID_NAME, nullptr, nullptr},
      {"V:\\DATA.BIN\\", ERROR_DIR_NOT_ROOT, nullptr, nullptr},
      {"C:\\WINDOWS\\", ERROR_DIR_NOT_ROOT, nullptr, nullptr},
      {"E:\\", ERROR_NOT_READY, nullptr, nullptr}, // no provider answers the drive
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.root);
    // The buffers start as 'x' so the checks show what a successful call wrote.
    char label[32] = "x";
    char fileSystem[16] = "x";
    DWORD serial = 0, component = 0, flags = 0;
    BOOL ok = GetVolumeInformationA(c.root, label, sizeof label, &serial, &component, &flags,
                                    fileSystem, sizeof fileSystem);
    if (c.error != 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_STREQ(label, c.label);
    EXPECT_STREQ(fileSystem, c.fileSystem);
    // Only the provider's CD volume carries the fake serial and the read-only flag; fixed drive C
    // has an empty label and NTFS.
    if (std::string_view(c.fileSystem) == "CDFS") {
      EXPECT_EQ(serial, 0x1234ABCDu);
      EXPECT_EQ(flags & FILE_READ_ONLY_VOLUME, DWORD{FILE_READ_ONLY_VOLUME});
    }
  }
  // A label buffer without room for the terminator fails and writes nothing.
  char shortLabel[9] = "untouch";
  // FAKE_DISC needs 10 bytes with its NUL, one more than the 9 of shortLabel.
  EXPECT_FALSE(GetVolumeInformationA("V:\\", shortLabel, sizeof shortLabel, nullptr, nullptr,
                                     nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  EXPECT_STREQ(shortLabel, "untouch");

  ULARGE_INTEGER available{}, total{}, free{};
  // The CD volume reports its whole size, 300 * 2048 = 614400 bytes, with no free or available
  // space.
  ASSERT_TRUE(GetDiskFreeSpaceExA("V:\\", &available, &total, &free));
  EXPECT_EQ(total.QuadPart, 300u * 2048);
  EXPECT_EQ(free.QuadPart, 0u);
  EXPECT_EQ(available.QuadPart, 0u);
  EXPECT_FALSE(GetDiskFreeSpaceExA("E:\\", &available, &total, &free));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  qnvwin32::UnregisterDriveProvider(&host);
}

TEST(Win32Files, DevicesGoToTheirProvider) {
  TestRoot root;
  Handle device = Open("\\\\.\\QNVDRIVE", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_EQ(device.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // An empty device string publishes no extra letters; here the fake serves only as the device
  // provider.
  FakeKernelHost host("");
  qnvwin32::RegisterDeviceProvider(&host);
  device = Open("\\\\.\\QNVDRIVE", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(device.get(), INVALID_HANDLE_VALUE);
  char in[4] = {'p', 'i', 'n', 'g'};
  char out[8] = {};
  DWORD returned = 0;
  // out has room for 8 bytes, more than the 4 of input, so Echo accepts the call and returns 4.
  ASSERT_TRUE(
      DeviceIoControl(device.get(), 0x22E004, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(std::string(out, returned), "ping");
  EXPECT_FALSE(
      DeviceIoControl(device.get(), 0x22E008, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(Open("\\\\.\\OTHER", GENERIC_READ, OPEN_EXISTING).get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A plain file handle has no device behind it, so DeviceIoControl fails with the same error as
  // an unknown code.
  Handle plain = Open("C:\\WINDOWS\\TEMP\\f", GENERIC_WRITE, CREATE_NEW);
  EXPECT_FALSE(
      DeviceIoControl(plain.get(), 0x22E004, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  device.reset();
  qnvwin32::UnregisterDeviceProvider(&host);
}

TEST(Win32Files, FreeSpaceOfAFixedDisk) {
  TestRoot root;
  ULARGE_INTEGER available{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_LE(available.QuadPart, free.QuadPart);
  // Any path on the drive is accepted, not only its root, and out pointers may be null.
  EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\WINDOWS\\TEMP\\", nullptr, &total, nullptr));
  // An unknown letter gives ERROR_PATH_NOT_FOUND, unlike the ERROR_NOT_READY of a published
  // provider drive with no volume.
  EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &available, &total, &free));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32Files, FoldersHandedOutAreInWindowsForm) {
  // With Win9x the expected system folder is C:\\WINDOWS\\SYSTEM.
  TestRoot root(qnvwin32::Platform::Win9x);
  char buffer[MAX_PATH];
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), std::strlen("C:\\WINDOWS\\TEMP\\"));
  EXPECT_STREQ(buffer, "C:\\WINDOWS\\TEMP\\");
  char tiny[4];
  // A buffer that is too small gets the length plus its NUL, 17 for C:\\WINDOWS\\TEMP\\, instead
  // of the length 16 returned on success; the same holds for the system folder, 17 + 1 = 18.
  EXPECT_EQ(GetTempPathA(sizeof tiny, tiny), std::strlen("C:\\WINDOWS\\TEMP\\") + 1);
  EXPECT_EQ(GetSystemDirectoryA(tiny, sizeof tiny), std::strlen("C:\\WINDOWS\\SYSTEM") + 1);

  // The test binary is reached through drive Z, and the returned name ends with the executable's
  // own name.
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  std::string self(buffer, length);
  EXPECT_EQ(self.substr(0, 3), "Z:\\");
  EXPECT_EQ(self.substr(self.rfind('\\') + 1), "Win32FilesTest");
  EXPECT_NE(GetFileAttributesA(self.c_str()), INVALID_FILE_ATTRIBUTES);
  // Unlike the calls above, a short buffer here returns the buffer size, sets
  // ERROR_INSUFFICIENT_BUFFER and writes a truncated name with its NUL: 3 characters, 'Z:\\'.
  EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof tiny), DWORD{sizeof tiny});
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(tiny), self.substr(0, 3));
}

} // namespace
