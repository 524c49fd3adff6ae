/*
 * Tests the string, list, exception and command-line layer against tables of cases. Each test
 * first opens a TestRoot, then checks every case under SCOPED_TRACE so that a failure names its
 * case. String resources and the report route are process-wide. Any test that registers a table or
 * sets a route clears it again before it ends, so later tests start with none.
 */
#include <afx.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qnvwin32/Resources.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::TestRoot;

// The arguments pass through unchanged, so cases can hand Format the wrong types. The text is
// copied into a std::string while the CString still lives.
template <typename... Args> std::string Formatted(const char* format, const Args&... args) {
  CString text;
  text.Format(format, args...);
  return std::string(static_cast<LPCTSTR>(text));
}

// Missing or mismatched arguments read as empty or zero. For example, %lu given 4294967297 (2^32 +
// 1) keeps only the low 32 bits and prints 1, and %u given -1 prints 4294967295 (2^32 - 1).
TEST(MfcCString, FormatTakesItsArgumentsByType) {
  TestRoot root;
  const char* none = nullptr;
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  } const kCases[] = {
      {"a CString and a missing number", Formatted("%s %d", CString("a")), "a 0"},
      {"a missing text", Formatted("[%s]"), "[]"},
      {"two missing numbers", Formatted("%s %d %x", CString("a")), "a 0 0"},
      {"signed", Formatted("%d|%i", -5, 7), "-5|7"},
      {"l is 32 bits as on Windows", Formatted("%lu", 4294967297ULL), "1"},
      {"I64", Formatted("%I64d", -(1LL << 40)), "-1099511627776"},
      {"unsigned of a negative", Formatted("%u", -1), "4294967295"},
      {"hex and octal", Formatted("%x %X %o %08x", 255, 255, 8, 0xBEEF), "ff FF 10 0000beef"},
      {"width and precision", Formatted("%5.2f|%-4s|%4s", 3.14159, "ab", "cd"), " 3.14|ab  |  cd"},
      {"star width", Formatted("%*d|%-*d|", 4, 7, 3, 1), "   7|1  |"},
      {"star precision", Formatted("%.*s", 2, "abcdef"), "ab"},
      {"char", Formatted("%c%c", 'A', 66), "AB"},
      {"percent", Formatted("100%%"), "100%"},
      {"a number for %s", Formatted("[%s]", 5), "[]"},
      {"a text for %d", Formatted("%d", "x"), "0"},
      {"a null text", Formatted("%s", none), "(null)"},
      {"an integer for %f", Formatted("%.1f", 2), "2.0"},
      {"%n writes nothing", Formatted("a%nb", 0), "ab"},
      {"a cut conversion stays", Formatted("abc %"), "abc %"},
      {"an unknown conversion stays", Formatted("%q|%d", 3), "%q|3"},
      {"UTF-8 texts", Formatted("%s 已存在。", CString("文件")), "文件 已存在。"},
      {"extra arguments are ignored", Formatted("%d", 1, 2), "1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(MfcCString, ComparesFindsAndCuts) {
  TestRoot root;
  struct Compare {
    const char* a;
    const char* b;
    int sign;
  } const kCompares[] = {
      {"abc", "ABC", 0},
      {"ISO", "iso", 0},
      {"abc", "abd", -1},
      {"B", "a", 1},
      {"", "a", -1},
      {"[", "{", -1}, // only letters fold
      {"\xC3\x84", "\xC3\xA4", -1}, // non-ASCII letters compare by bytes
      {"文件", "文件", 0},
  };
  for (const Compare& c : kCompares) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    int got = CString(c.a).CompareNoCase(c.b);
    // Only the sign of CompareNoCase is checked, so any negative or positive magnitude is
    // accepted.
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
  }

  CString path("C:\\数据\\a.iso");
  // Lengths and positions count bytes, and each of the two Chinese characters takes three bytes in
  // UTF-8. That gives 3 + 6 + 1 + 5 = 15, and puts the second backslash at 3 + 6 = 9.
  EXPECT_EQ(path.GetLength(), 15);
  EXPECT_EQ(path.Find('\\'), 2);
  EXPECT_EQ(path.Find("\\", 3), 9);
  EXPECT_EQ(path.ReverseFind('\\'), 9);
  EXPECT_EQ(path.ReverseFind('/'), -1);
  EXPECT_EQ(path.Find('x', 100), -1);
  // An empty needle found at the end returns the length, not -1.
  EXPECT_EQ(path.Find("", 15), 15);
  EXPECT_STREQ(path.Mid(path.ReverseFind('\\') + 1), "a.iso");
  EXPECT_STREQ(path.Left(path.ReverseFind('\\')), "C:\\数据");
  EXPECT_STREQ(path.Right(3), "iso");
  // Counts out of range are clamped. Left(-1) is empty, Right(100) is the whole text, and Mid(12,
  // 100) keeps the 3 bytes from 12.
  EXPECT_STREQ(path.Left(-1), "");
  EXPECT_STREQ(path.Right(100), path);
  EXPECT_STREQ(path.Mid(12, 100), "iso");
  EXPECT_STREQ(path.Mid(100), "");
  CString replaced = path;
  // Replace returns how many pieces it replaced, here the two backslashes.
  EXPECT_EQ(replaced.Replace("\\", "/"), 2);
  EXPECT_STREQ(replaced, "C:/数据/a.iso");
}

TEST(MfcCString, ReleaseBufferTakesTheTextUpToItsZero) {
  TestRoot root;
  CString text("old");
  char* buffer = text.GetBuffer(10);
  std::strcpy(buffer, "abc");
  text.ReleaseBuffer(-1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(text.GetLength(), 3);

  // A caller that fills the whole room without a zero: the text stops at the room.
  buffer = text.GetBuffer(4);
  // Five bytes are written with no zero among them. The expected length of 5 shows that
  // ReleaseBuffer(-1) stops at the room instead of reading past it.
  std::memset(buffer, 'x', 5);
  text.ReleaseBuffer(-1);
  EXPECT_EQ(text.GetLength(), 5);

  // GetBuffer(0) keeps the current text, so ReleaseBuffer(2) can cut it to its first two bytes.
  buffer = text.GetBuffer(0);
  text.ReleaseBuffer(2);
  EXPECT_STREQ(text, "xx");
  text.ReleaseBuffer(100); // past the text: no more than it holds
  EXPECT_STREQ(text, "xx");
}

TEST(MfcCString, LoadsTheProgramsStrings) {
  TestRoot root;
  std::string longText(600, 'a');
  longText += "尾";
  qnvwin32::ResourceTable table;
  table.strings = {{1, "错误"}, {2, longText}, {21, "共有 %lu 文件,占用磁盘 %lu MB"}};
  qnvwin32::RegisterResources(nullptr, table);

  CString text("kept");
  // A failed load sets the last error and leaves the old text in place.
  EXPECT_FALSE(text.LoadString(9));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_RESOURCE_NAME_NOT_FOUND});
  EXPECT_STREQ(text, "kept");
  EXPECT_TRUE(text.LoadString(1));
  EXPECT_STREQ(text, "错误");
  EXPECT_TRUE(text.LoadString(2));
  EXPECT_EQ(std::string(static_cast<LPCTSTR>(text)), longText);
  // An integer first argument makes Format take its format from string resource 21.
  text.Format(21U, 5, 3);
  EXPECT_STREQ(text, "共有 5 文件,占用磁盘 3 MB");

  // A short buffer cuts before a character, never inside it.
  char small[5];
  // 错误 is 6 bytes. A 5-byte buffer holds the first 3-byte character plus the zero, so the second
  // character is dropped whole and 3 is returned.
  EXPECT_EQ(LoadStringA(nullptr, 1, small, sizeof small), 3);
  EXPECT_STREQ(small, "错");
  EXPECT_EQ(LoadStringA(nullptr, 1, nullptr, 0), 0);
  // An empty table is registered so that later tests see no strings.
  qnvwin32::RegisterResources(nullptr, {});
}

TEST(MfcCStringList, KeepsItsOrder) {
  TestRoot root;
  CStringList list;
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  list.AddTail("b");
  list.AddTail("c");
  list.AddHead("a");
  EXPECT_EQ(list.GetCount(), 3);
  std::vector<std::string> seen;
  // GetNext returns the element at the position and moves the position on. The loop ends when the
  // position becomes nullptr after the tail.
  for (POSITION at = list.GetHeadPosition(); at != nullptr;) {
    seen.emplace_back(list.GetNext(at));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  // After RemoveAll the list is empty and still takes new items.
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  list.AddTail("again");
  EXPECT_STREQ(list.GetHead(), "again");
}

struct Box {
  std::string text;
  UINT type;
};
// Route is a plain function pointer with no context, so the boxes it receives are kept here.
std::vector<Box> gRouted;

// Answers IDOK as a user pressing OK would, so ReportError has a result to pass back.
int Route(LPCTSTR text, UINT type) {
  gRouted.push_back({text, type});
  return IDOK;
}

TEST(MfcException, ReportsItsCause) {
  TestRoot root;
  char text[256];
  CFileException missing(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND);
  missing.m_strFileName = "C:\\a.iso";
  ASSERT_TRUE(missing.GetErrorMessage(text, sizeof text));
  EXPECT_STREQ(text, "找不到文件: C:\\a.iso。");
  // Seven bytes hold 找不 (6 bytes) plus the zero. The third character would need 9.
  ASSERT_TRUE(missing.GetErrorMessage(text, 7)); // cut before a character
  EXPECT_STREQ(text, "找不");
  CMemoryException memory;
  ASSERT_TRUE(memory.GetErrorMessage(text, sizeof text));
  EXPECT_STREQ(text, "内存不足。");
  CException plain;
  // A base CException has no message, so it returns false and leaves the buffer empty.
  EXPECT_FALSE(plain.GetErrorMessage(text, sizeof text));
  EXPECT_STREQ(text, "");

  // Without the windowed part's route a box without an owner shows.
  std::vector<Box> presented;
  // With no report route set, ReportError reaches this presenter. It is reset afterwards so that
  // no later box comes here.
  qnvwin32::SetMessageBoxPresenter(
      [&](HWND owner, std::string_view boxText, std::string_view, UINT type) {
        EXPECT_EQ(owner, nullptr);
        presented.push_back({std::string(boxText), type});
        return IDOK;
      });
  EXPECT_EQ(memory.ReportError(MB_ICONSTOP), IDOK);
  qnvwin32::SetMessageBoxPresenter(nullptr);
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].text, "内存不足。");
  EXPECT_EQ(presented[0].type, UINT{MB_ICONSTOP});

  // Once a route is set, every ReportError goes to Route instead of the presenter.
  AfxSetReportRoute(&Route);
  qnvwin32::ResourceTable table;
  table.strings = {{7, "操作失败"}};
  qnvwin32::RegisterResources(nullptr, table);
  missing.ReportError();
  // With no message of its own, the exception shows string resource 7. Without that resource, the
  // next call falls back to a fixed default text.
  plain.ReportError(MB_OK, 7);
  plain.ReportError();
  AfxSetReportRoute(nullptr);
  qnvwin32::RegisterResources(nullptr, {});
  ASSERT_EQ(gRouted.size(), 3u);
  EXPECT_EQ(gRouted[0].text, "找不到文件: C:\\a.iso。");
  EXPECT_EQ(gRouted[1].text, "操作失败");
  EXPECT_EQ(gRouted[2].text, "没有可用的错误信息。");
}

// Backslashes count only before a quote, where each pair becomes one backslash. A doubled quote
// inside quotes gives one quote, an unclosed quote runs to the end, and an empty line still yields
// one empty argument.
TEST(MfcCommandLine, SplitsByTheRuntimesRules) {
  TestRoot root;
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } const kCases[] = {
      {"prog a \"b c\" d\\\"e", {"prog", "a", "b c", "d\"e"}},
      {"\"C:\\p q\\x.exe\" x", {"C:\\p q\\x.exe", "x"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\\\b \\\\", {"p", "a\\\\b", "\\\\"}},
      {"p \"\" x  ", {"p", "", "x"}},
      {"p a\"b\"c", {"p", "abc"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \"open", {"p", "open"}},
      {"", {""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    char** argv = nullptr;
    // Returns the count and points argv at an array that ends with nullptr. The test frees it with
    // one ::operator delete call.
    std::size_t n = qnvafx::SplitCommandLine(c.line, &argv);
    std::vector<std::string> got(argv, argv + n);
    EXPECT_EQ(got, c.args);
    EXPECT_EQ(argv[n], nullptr);
    ::operator delete(argv);
  }
  ASSERT_GE(__argc, 1);
  // The runtime's own argument vector must agree with the process command line.
  EXPECT_NE(std::string(GetCommandLineA()).find(__argv[0]), std::string::npos);
}

} // namespace
