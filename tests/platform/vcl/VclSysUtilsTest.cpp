/*
 * Tests the SysUtils functions: path splitting, file and folder calls on TestRoot's drive C,
 * FindFirst and FileAge, and trimming with ASCII-only case rules. It also covers integer parsing,
 * fixed date text, half-to-even rounding, the Random generator seeded by RandSeed and command line
 * splitting. The last test starts a helper program with given arguments and checks what it reports
 * back.
 */
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "HostFiles.h"
#include "Spawn.h"
#include "SysUtils.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::MakeHostFolder;
using qnvwin32::testing::TestRoot;
using qnvwin32::testing::WriteHostFile;
using vcl::String;

TEST(VclSysUtils, PathParts) {
  struct Case {
    const char* name;
    String file;
    String path;
    String fileName;
    String ext;
    String changed; // ChangeFileExt(file, ".bak")
  } const kCases[] = {
      {"full path", "C:\\QNVDRIVE\\光盘.qni", "C:\\QNVDRIVE\\", "光盘.qni", ".qni",
       "C:\\QNVDRIVE\\光盘.bak"},
      {"two dots", "C:\\a\\b.tar.gz", "C:\\a\\", "b.tar.gz", ".gz", "C:\\a\\b.tar.bak"},
      {"dot in a folder only", "C:\\v1.0\\readme", "C:\\v1.0\\", "readme", "",
       "C:\\v1.0\\readme.bak"},
      {"drive and name", "C:x.iso", "C:", "x.iso", ".iso", "C:x.bak"},
      {"bare name", "skin.ini", "", "skin.ini", ".ini", "skin.bak"},
      {"folder", "C:\\dir\\", "C:\\dir\\", "", "", "C:\\dir\\.bak"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The path keeps its trailing backslash or drive colon; the extension comes from the last dot
    // in the name part only, so a dot in a folder gives none.
    EXPECT_EQ(vcl::ExtractFilePath(c.file), c.path);
    EXPECT_EQ(vcl::ExtractFileName(c.file), c.fileName);
    EXPECT_EQ(vcl::ExtractFileExt(c.file), c.ext);
    EXPECT_EQ(vcl::ChangeFileExt(c.file, ".bak"), c.changed);
  }
  // An empty new extension strips the old one.
  EXPECT_EQ(vcl::ChangeFileExt("a.qni", ""), "a");
  EXPECT_EQ(vcl::IncludeTrailingBackslash("C:\\a"), "C:\\a\\");
  EXPECT_EQ(vcl::IncludeTrailingBackslash("C:\\a\\"), "C:\\a\\");
  // Even an empty path gets the backslash.
  EXPECT_EQ(vcl::IncludeTrailingBackslash(""), "\\");
}

TEST(VclSysUtils, FilesAndFolders) {
  TestRoot root;
  EXPECT_FALSE(vcl::DirectoryExists("C:\\data"));
  // ForceDirectories creates every missing level, and a trailing backslash is allowed.
  EXPECT_TRUE(vcl::ForceDirectories("C:\\data\\镜像\\deep\\"));
  EXPECT_TRUE(vcl::DirectoryExists("C:\\data\\镜像\\deep"));
  EXPECT_TRUE(vcl::ForceDirectories("C:\\data\\镜像")); // already there
  // CreateDir makes one level only: it fails when the folder exists or its parent is missing.
  EXPECT_FALSE(vcl::CreateDir("C:\\data"));
  EXPECT_TRUE(vcl::CreateDir("C:\\data\\new"));
  EXPECT_FALSE(vcl::CreateDir("C:\\nowhere\\new"));

  ASSERT_TRUE(WriteHostFile(root.DriveC("data/a.qni"), "12345"));
  EXPECT_TRUE(vcl::FileExists("C:\\data\\a.qni"));
  EXPECT_FALSE(vcl::FileExists("C:\\data")); // a folder is no file
  EXPECT_FALSE(vcl::DirectoryExists("C:\\data\\a.qni"));
  ASSERT_TRUE(WriteHostFile(root.DriveC("data/b.qni"), "x"));
  // RenameFile does not replace an existing target.
  EXPECT_FALSE(vcl::RenameFile("C:\\data\\a.qni", "C:\\data\\b.qni")); // the target exists
  EXPECT_TRUE(vcl::RenameFile("C:\\data\\a.qni", "C:\\data\\c.qni"));
  EXPECT_FALSE(vcl::FileExists("C:\\data\\a.qni"));
  EXPECT_TRUE(vcl::DeleteFile("C:\\data\\b.qni"));
  EXPECT_FALSE(vcl::DeleteFile("C:\\data\\b.qni"));

  // The current folder is process-wide, so the old one is restored at the end.
  String old = vcl::GetCurrentDir();
  EXPECT_TRUE(vcl::SetCurrentDir("C:\\data"));
  EXPECT_EQ(vcl::GetCurrentDir(), "C:\\data");
  // A relative name resolves against the current folder.
  EXPECT_TRUE(vcl::FileExists("c.qni"));
  EXPECT_FALSE(vcl::SetCurrentDir("C:\\missing"));
  EXPECT_EQ(vcl::GetCurrentDir(), "C:\\data");
  EXPECT_TRUE(vcl::SetCurrentDir(old));
}

TEST(VclSysUtils, FindAndFileAge) {
  TestRoot root;
  ASSERT_TRUE(MakeHostFolder(root.DriveC("d")));
  ASSERT_TRUE(MakeHostFolder(root.DriveC("d/sub")));
  ASSERT_TRUE(WriteHostFile(root.DriveC("d/one.qni"), "1"));
  ASSERT_TRUE(WriteHostFile(root.DriveC("d/two.qni"), "22"));
  ASSERT_TRUE(WriteHostFile(root.DriveC("d/other.iso"), "333"));

  // Collects each match as its name plus "/" for a folder or ":" plus its size for a file;
  // FindClose is called only after FindFirst found something.
  auto names = [](const String& pattern, int attr) {
    std::set<String> found;
    vcl::TSearchRec f;
    if (vcl::FindFirst(pattern, attr, f) == 0) {
      do {
        found.insert(f.Name +
                     ((f.Attr & vcl::faDirectory) != 0 ? "/" : ":" + std::to_string(f.Size)));
      } while (vcl::FindNext(f) == 0);
      vcl::FindClose(f);
    }
    return found;
  };
  EXPECT_EQ(names("C:\\d\\*.qni", vcl::faAnyFile), (std::set<String>{"one.qni:1", "two.qni:2"}));
  // Folders only when asked for.
  std::set<String> plain = names("C:\\d\\*", 0);
  EXPECT_EQ(plain.count("sub/"), 0u);
  EXPECT_EQ(plain.count("other.iso:3"), 1u);
  EXPECT_EQ(names("C:\\d\\*", vcl::faDirectory).count("sub/"), 1u);
  vcl::TSearchRec none;
  EXPECT_NE(vcl::FindFirst("C:\\d\\*.vcd", vcl::faAnyFile, none), 0);

  // 2003-07-15 10:20:30 local time: DOS date and time, seconds halved.
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, giving 2003 and July; tm_isdst −1 lets mktime
  // decide on daylight saving.
  t.tm_year = 103;
  t.tm_mon = 6;
  t.tm_mday = 15;
  t.tm_hour = 10;
  t.tm_min = 20;
  t.tm_sec = 30;
  t.tm_isdst = -1;
  utimbuf times{std::mktime(&t), std::mktime(&t)};
  ASSERT_EQ(::utime(root.DriveC("d/one.qni").c_str(), &times), 0);
  int age = vcl::FileAge("C:\\d\\one.qni");
  EXPECT_EQ(age,
            static_cast<int>(((23u << 9 | 7u << 5 | 15u) << 16) | (10u << 11 | 20u << 5 | 15u)));
  vcl::TSearchRec f;
  ASSERT_EQ(vcl::FindFirst("C:\\d\\one.qni", vcl::faAnyFile, f), 0);
  EXPECT_EQ(f.Time, age);
  vcl::FindClose(f);
  // −1 for a missing file and for a folder alike.
  EXPECT_EQ(vcl::FileAge("C:\\d\\missing.qni"), -1);
  EXPECT_EQ(vcl::FileAge("C:\\d\\sub"), -1);
}

TEST(VclSysUtils, TrimAndCase) {
  // Every byte up to the space, control bytes such as \x01 included, is trimmed from both ends.
  EXPECT_EQ(vcl::Trim(" \t\r\n a b \x01\x20"), "a b");
  EXPECT_EQ(vcl::TrimLeft("  光盘  "), "光盘  ");
  EXPECT_EQ(vcl::TrimRight("  光盘  "), "  光盘");
  EXPECT_EQ(vcl::Trim("\x20\x20"), "");
  // Bytes above 127 pass through unchanged.
  EXPECT_EQ(vcl::UpperCase("abc光盘xYz"), "ABC光盘XYZ");
  EXPECT_EQ(vcl::LowerCase("ABC Ä"), "abc Ä"); // ASCII only
  EXPECT_TRUE(vcl::SameText("QNVDrive", "qnvdrive"));
  EXPECT_FALSE(vcl::SameText("a", "ab"));
  EXPECT_FALSE(vcl::SameText("Ä", "ä"));

  struct Case {
    const char* a;
    const char* b;
    int sign;
  } const kCases[] = {
      {"abc", "ABC", 0},      {"abc", "abd", -1}, {"ab", "abc", -1},    {"Z", "_", -1},
      {"z", "啊", -1},        {"啊", "北京", -1}, {"北京", "中国", -1}, {"光盘A", "光盘a", 0},
      {"光盘a", "光盘b", -1}, {"", "", 0},        {"x😀", "x😁", -1},
  };
  // Only the sign is checked, in both orders, so swapping a pair must flip it. Letters fold to
  // upper case first, which puts "Z" and "z" (0x5A) before "_" (0x5F); bytes above 127 sort after
  // all ASCII.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int r = vcl::CompareText(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    int back = vcl::CompareText(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

TEST(VclSysUtils, Integers) {
  // The smallest int is written as −2147483647 − 1 because the literal 2147483648 does not fit an
  // int.
  EXPECT_EQ(vcl::IntToStr(-2147483647 - 1), "-2147483648");
  // IntToStr also takes 64-bit values.
  EXPECT_EQ(vcl::IntToStr(std::int64_t{1} << 40), "1099511627776");
  struct Case {
    const char* text;
    bool ok;
    int value;
  } const kCases[] = {
      {"0", true, 0},
      {"123", true, 123},
      {"  -45", true, -45},
      {"+7", true, 7},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"abc", false, 0},
      {"12 ", false, 0},
      {"12a", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"99999999999999999999", false, 0},
  };
  // Leading blanks and a sign are allowed, trailing characters are not, and "$" or "0x" start hex.
  // Hex of up to 8 digits wraps into 32 bits, so $FFFFFFFF is −1, while a decimal beyond
  // 2147483647 fails. StrToIntDef answers the default, 77, exactly where StrToInt throws.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      EXPECT_EQ(vcl::StrToInt(c.text), c.value);
      EXPECT_EQ(vcl::StrToIntDef(c.text, 77), c.value);
    } else {
      EXPECT_THROW(vcl::StrToInt(c.text), vcl::EConvertError);
      EXPECT_EQ(vcl::StrToIntDef(c.text, 77), 77);
    }
  }
  try {
    vcl::StrToInt("abc");
  } catch (const vcl::Exception& e) {
    // The message quotes the text that failed.
    EXPECT_EQ(e.Message, "'abc' is not a valid integer value");
  }
}

TEST(VclSysUtils, DatesAreFixedText) {
  // A TDateTime counts days from 1899-12-30, with the time of day as the fraction: 2003-7-15
  // 9:05:07 is day 37817 plus 32707 / 86400. Below the epoch, −1.5 is the day before at noon: the
  // whole part picks the day and the fraction's size the time.
  struct Case {
    const char* text;
    double value;
    const char* shown;
  } const kCases[] = {
      {"1899-12-30", 0.0, "1899-12-30"},
      {"2000-1-1", 36526.0, "2000-1-1"},
      {"2000-01-01 00:00:00", 36526.0, "2000-1-1"}, // midnight: the date alone
      {"2003-7-15 9:05:07", 37817.0 + (9 * 3600 + 5 * 60 + 7) / 86400.0, "2003-7-15 9:05:07"},
      {"2004-2-29 23:59:59", 38046.0 + 86399 / 86400.0, "2004-2-29 23:59:59"},
      {"1899-12-29 12:00:00", -1.5, "1899-12-29 12:00:00"},
      {"1600-3-1", -109511.0, "1600-3-1"},
      {"9999-12-31", 2958465.0, "9999-12-31"},
  };
  // Text comes out with month, day and hour unpadded and minutes and seconds as two digits, with
  // no time at midnight; each shown text must parse back to itself.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(vcl::StrToDateTime(c.text), c.value, 1e-9);
    EXPECT_EQ(vcl::DateTimeToStr(c.value), c.shown);
    EXPECT_EQ(vcl::DateTimeToStr(vcl::StrToDateTime(c.shown)), c.shown);
  }
  // Rejected: an impossible day such as 2003-2-29, month 0 or 13, day 32, hour 24, minute 60, a
  // time without seconds, other separators or field order, trailing text and a five-digit year.
  for (const char* bad :
       {"", "2003-2-29", "2003-13-1", "2003-0-1", "2003-1-32", "2003/1/1", "2003-1-1 24:00:00",
        "2003-1-1 1:60:00", "2003-1-1 1:00", "2003-1-1x", "1-1-2003", "12345-1-1", "abc"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(vcl::StrToDateTime(bad), vcl::EConvertError);
  }
  // A time just short of a second rounds to the millisecond, as the VCL decodes it.
  EXPECT_EQ(vcl::DateTimeToStr(36526.0 + 59.9999 / 86400.0), "2000-1-1 0:01:00");

  // Now and the local clock are read back to back; the date must match exactly and the seconds
  // within 2.
  vcl::TDateTime now = vcl::Now();
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  // Date is the date alone, so it shows with no time.
  EXPECT_EQ(vcl::DateTimeToStr(vcl::Date()), expected);
  EXPECT_EQ(vcl::Date(), std::floor(now));
  double seconds = (now - vcl::Date()) * 86400.0;
  EXPECT_NEAR(seconds, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 2.0);
}

// Halves go to the even neighbour (0.5 → 0, 1.5 → 2, 2.5 → 2, and likewise for negatives);
// anything else goes to the nearest. 1e10 + 0.5 is exact in a double and rounds to the even
// 10000000000.
TEST(VclSysUtils, RoundHalfToEven) {
  struct Case {
    double x;
    std::int64_t r;
  } const kCases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},  {-0.5, 0},
                      {-1.5, -2}, {-2.5, -2}, {0.49, 0}, {0.51, 1},
                      {2.6, 3},   {-2.6, -3}, {3.0, 3},  {1e10 + 0.5, 10000000000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(vcl::Round(c.x), c.r);
  }
}

// RandSeed is global state, set here before each sequence that is checked.
TEST(VclSysUtils, RandomFollowsRandSeed) {
  vcl::RandSeed = 0;
  // The VCL's generator from seed 0.
  EXPECT_EQ(vcl::Random(100), 0);
  EXPECT_EQ(vcl::RandSeed, 1);
  EXPECT_EQ(vcl::Random(1000), 31);
  EXPECT_EQ(vcl::RandSeed, 134775814);
  vcl::RandSeed = 12345;
  int a = vcl::Random(1000);
  // Without a range, Random gives a double in [0, 1).
  double d = vcl::Random();
  vcl::RandSeed = 12345;
  EXPECT_EQ(vcl::Random(1000), a);
  EXPECT_EQ(vcl::Random(), d);
  for (int i = 0; i < 1000; ++i) {
    int r = vcl::Random(7);
    ASSERT_TRUE(r >= 0 && r < 7);
    double x = vcl::Random();
    ASSERT_TRUE(x >= 0 && x < 1);
  }
  // A range of 0 answers 0.
  EXPECT_EQ(vcl::Random(0), 0);
}

TEST(VclSysUtils, CommandLinesSplitAsTheVclSplitsThem) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<String> params;
  } const kCases[] = {
      {"program alone", "QNVDRIVE.exe", {"QNVDRIVE.exe"}},
      {"blanks and tabs separate", "p  /mini\ta.iso ", {"p", "/mini", "a.iso"}},
      {"quotes group and go", "\"C:\\Program Files\\p.exe\" \"C:\\My Images\\a.iso\"",
       {"C:\\Program Files\\p.exe", "C:\\My Images\\a.iso"}},
      {"a quoted part inside a word", "p a\"b c\"d", {"p", "ab cd"}},
      {"no escapes", "p \"say \\\"hi\\\"\"", {"p", "say \\hi\\"}},
      {"pairs of quotes between parameters", "p \"\" x \"\"", {"p", "x"}},
      {"an open quote runs to the end", "p \"a b", {"p", "a b"}},
      {"control characters separate", "p a\rb\nc", {"p", "a", "b", "c"}},
      {"bytes above 127 are text", "p \xE5\x85\x89\xFF\xC3", {"p", "\xE5\x85\x89\xFF\xC3"}},
      {"4 KiB", "p " + std::string(4096, 'x'), {"p", std::string(4096, 'x')}},
      {"empty", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Blanks, tabs and control characters separate parameters. Quotes group text, even in the
    // middle of a word, and are dropped. Backslashes are plain text, a quoted empty string makes
    // no parameter, and an unclosed quote runs to the end.
    EXPECT_EQ(vcl::CommandLineParams(c.line), c.params);
  }
}

TEST(VclSysUtils, ParamStrOfAProgramStartedFromALinuxShell) {
  TestRoot root;
  std::string out = root.Scratch() + "/params.txt";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  std::string program = qnvwin32::testing::HelperPath("ParamEcho");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } const kCases[] = {
      {"a path with blanks", {"C:\\My Images\\a b.iso"}},
      {"several", {"/mini", "--noskin", "a.iso"}},
      {"a tab", {"a\tb"}},
      {"4 KiB", {std::string(4096, 'y')}},
      {"invalid UTF-8", {"\xFF\xFE.iso"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    pid_t pid = qnvwin32::testing::StartHelper("ParamEcho", c.args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qnvwin32::testing::WaitHelper(pid), 5);
    // The expected report is the argument count, then the helper's own path as a Windows path,
    // then each argument on its own line with its bytes as given, invalid UTF-8 included.
    std::string expected = std::to_string(c.args.size()) + "\n" +
                           qnvwin32::WindowsPathFromHost(program) + "\n";
    for (const std::string& a : c.args) {
      expected += a + "\n";
    }
    EXPECT_EQ(qnvwin32::testing::ReadHostFile(out), expected);
  }
}

} // namespace
