#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "HostFiles.h"
#include "Spawn.h"
#include "testing/TestRoot.h"
#include "text/Gbk.h"

namespace {

using qnvwin32::testing::ReadHostFile;
using qnvwin32::testing::TestRoot;
using qnvwin32::testing::WriteHostFile;

// The value and the result of one read, the buffer filled as the call left it.
struct Read {
  // The count the call returned, which does not include the final NUL.
  DWORD result = 0;
  // The first size bytes of the buffer; any byte the call did not write still holds the '#' fill.
  std::string buffer;
};

Read Get(const char* section, const char* key, const char* fallback, DWORD size,
         const std::string& file) {
  // The buffer is filled with '#' so that written NULs can be told from untouched bytes. The four
  // bytes past size are never given to the call and are dropped by the substr below.
  std::string buffer(size + 4, '#');
  Read r;
  r.result = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, file.c_str());
  r.buffer = buffer.substr(0, size);
  return r;
}

std::string Value(const char* section, const char* key, const std::string& file) {
  std::vector<char> buffer(65536);
  DWORD n = GetPrivateProfileStringA(section, key, "<none>", buffer.data(),
                                     static_cast<DWORD>(buffer.size()), file.c_str());
  return std::string(buffer.data(), n);
}

// Every line, the last one included, gets a CRLF after it.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line + "\r\n";
  }
  return out;
}

TEST(Win32Profile, ReadingAsWindowsDoes) {
  TestRoot root;
  // DriveC gives the host file that stands for this path on drive C under the test root.
  std::string host = root.DriveC("WINDOWS/app.ini");
  // The file is stored in GBK, and the reads below compare with UTF-8 text. The first case's
  // result is 10 because the trimmed value is two 3-byte characters, a blank and one more 3-byte
  // character in UTF-8.
  ASSERT_TRUE(WriteHostFile(host, text::GbkFromUtf8(Crlf({
                                      "[Main]",
                                      "  Name  =  光盘 一  ",
                                      "quoted=\"  padded  \"",
                                      "dup=first",
                                      "dup=second",
                                      "; note=comment",
                                      "[Other]",
                                      "k=v",
                                      "[main]",
                                      "late=x",
                                  }))));
  const std::string full = "C:\\WINDOWS\\app.ini";
  // Expected section list: each name in file order and NUL-terminated, with "main" listed apart
  // from "Main", plus a final NUL, 17 bytes in all.
  std::string list = std::string("Main\0Other\0main\0\0", 17);
  // Expected key list of [Main]: both dup lines appear and the comment line does not, 21 bytes
  // with the final NUL.
  std::string keys = std::string("Name\0quoted\0dup\0dup\0\0", 21);

  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* fallback;
    // size is the buffer size passed to the call. With size 4, "first" gives "fir" and a NUL, and
    // result 3. With size 5, only the first 3-byte character fits, the next byte is left NUL
    // rather than part of a character, and the result is still size - 1, which is 4.
    DWORD size;
    std::string file;
    // For lists the result counts every byte but the final NUL. With size 8 the section list is
    // cut to "Main\0O\0\0" and the result is 6, which is size - 2. A missing section gives just
    // two NULs and 0.
    DWORD result;
    std::string buffer; // the start of the buffer: a value without its NUL, a list whole
  } const kCases[] = {
      {"value trimmed, names without case", "MAIN", "name", "d", 64, full, 10, "光盘 一"},
      {"one pair of quotes stripped", "Main", "quoted", "d", 64, full, 10, "  padded  "},
      {"first of duplicates", "Main", "dup", "d", 64, full, 5, "first"},
      {"first section of a name only", "Main", "late", "dflt", 64, full, 4, "dflt"},
      {"comment is no key", "Main", "; note", "d", 64, full, 1, "d"},
      {"default loses trailing blanks", "Main", "none", " a b  \t", 64, full, 4, " a b"},
      {"NULL default is empty", "Main", "none", nullptr, 64, full, 0, ""},
      {"short buffer gives size - 1", "Main", "dup", "d", 4, full, 3, "fir"},
      {"never part of a character", "Main", "Name", "d", 5, full, 4, "光\0"},
      {"bare name in the Windows folder", "Other", "k", "d", 64, "app.ini", 1, "v"},
      {"missing file gives the default", "Other", "k", "d", 64, "C:\\nofile.ini", 1, "d"},
      {"missing folder gives the default", "Other", "k", "d", 64, "C:\\no\\f.ini", 1, "d"},
      {"NULL section lists the sections", nullptr, "k", "d", 64, full, 16, list},
      {"NULL key lists the keys", "Main", nullptr, "d", 64, full, 20, keys},
      {"short list gives size - 2", nullptr, nullptr, "d", 8, full, 6,
       std::string("Main\0O\0\0", 8)},
      {"missing section lists nothing", "None", nullptr, "d", 64, full, 0, std::string("\0\0", 2)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Read r = Get(c.section, c.key, c.fallback, c.size, c.file);
    EXPECT_EQ(r.result, c.result);
    // A list already ends in its own double NUL and is compared whole; a single value is expected
    // to be followed by one NUL.
    bool isList = c.key == nullptr || c.section == nullptr;
    std::string expected = isList ? c.buffer : c.buffer + '\0';
    // Only the start of the buffer is compared, so bytes after the expected text may hold anything
    // the call left there.
    EXPECT_EQ(r.buffer.substr(0, expected.size()), expected);
  }
}

TEST(Win32Profile, WritesChangeOnlyTheirLine) {
  TestRoot root;
  std::string host = root.DriveC("data.ini");
  // The comment, the blank lines and the spaced "y = 3 " line must survive every write unchanged.
  std::string original = Crlf({"; kept comment", "[a]", "x=1", "X=2", "", "[b]", "y = 3 ", ""});
  ASSERT_TRUE(WriteHostFile(host, original));
  const char* file = "C:\\data.ini";

  // Section and key match without case, and only the first of the x and X lines is replaced.
  ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "one", file));  // the first match, any case
  // A new key goes after the section's last key, before the blank line that ends the section.
  ASSERT_TRUE(WritePrivateProfileStringA("a", "z", "new", file));  // appended to the section
  // A new section is appended after the file's trailing blank line, and its value is stored in
  // GBK.
  ASSERT_TRUE(WritePrivateProfileStringA("c", "w", "光盘", file)); // a new section at the end
  EXPECT_EQ(ReadHostFile(host), Crlf({"; kept comment", "[a]", "x=one", "X=2", "z=new", "", "[b]",
                                      "y = 3 ", "", "[c]", text::GbkFromUtf8("w=光盘")}));

  // A null value deletes the key. "X" matches the first x-line, already rewritten to x=one, so X=2
  // is what a read of "x" then finds.
  ASSERT_TRUE(WritePrivateProfileStringA("a", "X", nullptr, file)); // deletes the first "x"
  EXPECT_EQ(Value("a", "x", file), "2");
  // A null key erases the whole section: the [b] header, its line and the blank line after it.
  ASSERT_TRUE(WritePrivateProfileStringA("B", nullptr, nullptr, file)); // erases the section
  EXPECT_EQ(Value("b", "y", file), "<none>");
  EXPECT_EQ(ReadHostFile(host), Crlf({"; kept comment", "[a]", "X=2", "z=new", "", "[c]",
                                      text::GbkFromUtf8("w=光盘")}));
  // Erasing what is not there changes nothing and succeeds.
  EXPECT_TRUE(WritePrivateProfileStringA("none", nullptr, nullptr, file));
  EXPECT_TRUE(WritePrivateProfileStringA("a", "none", nullptr, file));
  EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file)); // the flush
}

TEST(Win32Profile, WriteFailuresAndRefusals) {
  TestRoot root;
  // Each case must fail and leave this last error, and none may create or change a file.
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    const char* file;
    DWORD error;
  } const kCases[] = {
      {"missing folder", "s", "k", "v", "C:\\nofolder\\f.ini", ERROR_PATH_NOT_FOUND},
      {"read-only file", "s", "k", "v", "C:\\ro.ini", ERROR_ACCESS_DENIED},
      {"key with =", "s", "k=x", "v", "C:\\f.ini", ERROR_INVALID_PARAMETER},
      {"section with ]", "s]x", "k", "v", "C:\\f.ini", ERROR_INVALID_PARAMETER},
      {"NULL section with a key", nullptr, "k", "v", "C:\\f.ini", ERROR_INVALID_PARAMETER},
      {"a folder", "s", "k", "v", "C:\\WINDOWS", ERROR_ACCESS_DENIED},
  };
  // The read-only file has content, so a refused write that still truncated it would show in the
  // check after the loop.
  std::string readOnly = root.DriveC("ro.ini");
  ASSERT_TRUE(WriteHostFile(readOnly, "[s]\r\nk=old\r\n"));
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The last error is cleared first so that a code left by an earlier case cannot pass this one.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, c.file));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(ReadHostFile(readOnly), "[s]\r\nk=old\r\n");
  // f.ini must not exist, which shows the invalid-parameter cases are refused before any file is
  // created.
  EXPECT_FALSE(qnvwin32::testing::HostExists(root.DriveC("f.ini")));
}

// The record files hold comments typed by the user; a line break in one must not make sections.
TEST(Win32Profile, LineBreaksBecomeBlanksAndPythonAgrees) {
  TestRoot root;
  const char* file = "C:\\rec.lst";
  // Each CR and each LF in a value becomes one blank, so "\r\n" gives two blanks and no [path]
  // section appears.
  ASSERT_TRUE(WritePrivateProfileStringA("info", "detail", "a\r\n[path]\r\npath=x", file));
  // Section and key names are cleaned the same way, one blank for each break.
  ASSERT_TRUE(WritePrivateProfileStringA("in\nfo", "na\rme", "光盘 %(x)s", file));
  EXPECT_EQ(Value("info", "detail", file), "a  [path]  path=x");
  EXPECT_EQ(Value("path", "path", file), "<none>");
  // "%(x)s" is stored and read back as written; no interpolation is applied.
  EXPECT_EQ(Value("in fo", "na me", file), "光盘 %(x)s");

  // An independent reader sees the same: python3's configparser, GBK, no interpolation.
  std::string host = root.DriveC("rec.lst");
  std::string out = root.Scratch() + "/py.txt";
  // The command reads the host file as GBK, with interpolation off and strict off. It writes the
  // section names, the detail value and the other value, joined by '|', to a UTF-8 file. Both
  // paths are wrapped in single quotes for the shell.
  std::string command =
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None,"
      "strict=False); c.read(sys.argv[1], encoding='gbk'); "
      "open(sys.argv[2],'w',encoding='utf-8').write(repr(c.sections())+'|'+c['info']['detail']+"
      "'|'+c['in fo']['na me'])\" '" +
      host + "' '" + out + "'";
  // This needs python3 on the host; a non-zero exit status fails the test.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadHostFile(out), "['info', 'in fo']|a  [path]  path=x|光盘 %(x)s");
}

TEST(Win32Profile, LongValuesAndBadBytes) {
  TestRoot root;
  const char* file = "C:\\long.ini";
  std::string value;
  // A four-character phrase is repeated until the value's GBK form reaches at least 8000 bytes.
  while (text::GbkFromUtf8(value).size() < 8000) {
    value += "光盘说明";
  }
  ASSERT_TRUE(WritePrivateProfileStringA("s", "comment", value.c_str(), file));
  // The value must come back whole through Value's 64 KiB buffer.
  EXPECT_EQ(Value("s", "comment", file), value);

  // Bytes that are no GBK decode as U+FFFD; the rest of the file still reads.
  ASSERT_TRUE(WriteHostFile(root.DriveC("bad.ini"), "[s]\r\nk=a\x80\xff"
                                                    "b\r\nm=ok\r\n"));
  // The bad bytes lie only in k's line, and the m line after it must still parse.
  EXPECT_EQ(Value("s", "m", "C:\\bad.ini"), "ok");
  std::string bad = Value("s", "k", "C:\\bad.ini");
  EXPECT_EQ(bad.front(), 'a');
  EXPECT_EQ(bad.back(), 'b');
  // The search is for the UTF-8 form of U+FFFD; how many replacement characters appear is not
  // checked.
  EXPECT_NE(bad.find("\xEF\xBF\xBD"), std::string::npos);
}

// Another program may rewrite the file in place between our calls; what we cached must not hide
// its change, nor our next write undo it.
TEST(Win32Profile, SeesChangesOfOtherWriters) {
  TestRoot root;
  std::string host = root.DriveC("shared.ini");
  const char* file = "C:\\shared.ini";
  // The read comes before the outside change, so a stale copy of the file would still give 1
  // afterwards.
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "1", file));
  EXPECT_EQ(Value("s", "k", file), "1");
  ASSERT_TRUE(WriteHostFile(host, "[s]\r\nk=22\r\nother=o\r\n")); // in place, another size
  // The outside change, of a different length, must be seen by the next read.
  EXPECT_EQ(Value("s", "k", file), "22");
  ASSERT_TRUE(WritePrivateProfileStringA("s", "n", "3", file));
  // The write must start from the changed text: rewriting from the old content would bring back
  // k=1 and drop other=o.
  EXPECT_EQ(ReadHostFile(host), "[s]\r\nk=22\r\nother=o\r\nn=3\r\n");
}

// The child helper and this process write 120 keys each to one file at the same time. Afterwards
// every key of both must be present, so no write may overwrite the other process's updates.
TEST(Win32Profile, TwoProcessesWritingOneFileLoseNothing) {
  TestRoot root;
  const char* file = "C:\\both.ini";
  constexpr int kEach = 120;
  // Helper arguments are the file, the section, the key prefix and the count. The checks below
  // expect keys c0 to c119 in section child, with values v0 to v119.
  pid_t child =
      qnvwin32::testing::StartHelper("ProfileWriter", {file, "child", "c", std::to_string(kEach)});
  ASSERT_GT(child, 0);
  for (int i = 0; i < kEach; ++i) {
    std::string key = "p" + std::to_string(i);
    std::string value = "v" + std::to_string(i);
    ASSERT_TRUE(WritePrivateProfileStringA("parent", key.c_str(), value.c_str(), file));
  }
  // Exit status 0 is the helper's success; the file is checked only after the child has ended.
  EXPECT_EQ(qnvwin32::testing::WaitHelper(child), 0);
  for (int i = 0; i < kEach; ++i) {
    std::string p = "p" + std::to_string(i);
    std::string c = "c" + std::to_string(i);
    std::string v = "v" + std::to_string(i);
    ASSERT_EQ(Value("parent", p.c_str(), file), v);
    ASSERT_EQ(Value("child", c.c_str(), file), v);
  }
}

// The descriptors this process holds on replaced copies of a file (shown as deleted).
int ReplacedCopiesHeld(const std::string& host) {
  int held = 0;
  // Each entry of /proc/self/fd is a symlink. Linux shows a file that has since been replaced or
  // unlinked as its old path followed by " (deleted)".
  DIR* dir = ::opendir("/proc/self/fd");
  // A failed opendir gives a count of 0 rather than stopping the test.
  while (dirent* e = dir != nullptr ? ::readdir(dir) : nullptr) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    // One byte is kept back from the buffer. readlink adds no NUL, so the returned length n bounds
    // the string.
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == host + " (deleted)") {
      ++held;
    }
  }
  if (dir != nullptr) {
    ::closedir(dir);
  }
  return held;
}

TEST(Win32Profile, ReplacedFilesAreLetGo) {
  TestRoot root;
  std::string host = root.DriveC("many.ini");
  for (int i = 0; i < 200; ++i) {
    std::string value = std::to_string(i);
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", value.c_str(), "C:\\many.ini"));
    // During the writes, up to 8 replaced copies may still be held open at any one time.
    ASSERT_LE(ReplacedCopiesHeld(host), 8) << "a few at most wait to be closed";
  }
  // After the last write every held copy must be closed within 5 seconds, checked every 5 ms.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ReplacedCopiesHeld(host) > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ReplacedCopiesHeld(host), 0) << "every replaced copy is closed soon after";
  // The last of the 200 writes, value 199, is the one that stays.
  EXPECT_EQ(Value("s", "k", "C:\\many.ini"), "199");
}

TEST(Win32Profile, CurrentDirectory) {
  TestRoot root;
  // Saved so that the process's directory can be restored at the end for later tests.
  char before[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof before, before), 0u);
  ASSERT_TRUE(CreateDirectoryA("C:\\Work", nullptr));
  // The folder is found without case, and the directory then reports the case the folder was
  // created with.
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\work"));
  char buffer[MAX_PATH];
  // 7 is the length of "C:\Work" without its NUL.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 7u);
  EXPECT_STREQ(buffer, "C:\\Work");
  // When the buffer is too small, the call returns the size needed, 8 bytes with the NUL.
  EXPECT_EQ(GetCurrentDirectoryA(4, buffer), 8u); // the size needed, NUL included
  // Relative names now resolve there.
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", ".\\rel.ini"));
  EXPECT_TRUE(qnvwin32::testing::HostExists(root.DriveC("Work/rel.ini")));

  SetLastError(0);
  // Naming a file fails with ERROR_DIRECTORY, while a missing path fails with
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Work\\rel.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(SetCurrentDirectoryA(before));
}

} // namespace
