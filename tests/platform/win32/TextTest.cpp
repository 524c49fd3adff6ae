/*
 * Checks that the ANSI code page is UTF-8: CP_ACP and CP_UTF8 convert the same way in both
 * directions, with terminator counts and surrogate pairs. It also covers short buffers, stray
 * bytes, lone surrogates and a code page that is refused.
 */
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

TEST(Win32Text, AnsiCodePageIsUtf8) {
  EXPECT_EQ(GetACP(), UINT{CP_UTF8});
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } const kCases[] = {
      {"ASCII", "Disc 1", u"Disc 1"},
      {"Chinese", "\xE5\x85\x89\xE7\x9B\x98", u"\u5149\u76D8"},
      {"outside the BMP", "\xF0\x9F\x92\xBF", u"\U0001F4BF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (UINT page : {UINT{CP_ACP}, UINT{CP_UTF8}}) {
      // A length of -1 includes the terminator in the count: "Disc 1" needs 7 units, and the case
      // outside the BMP needs 3, a surrogate pair plus the terminator.
      int needed = MultiByteToWideChar(page, 0, c.utf8.c_str(), -1, nullptr, 0);
      ASSERT_EQ(needed, static_cast<int>(c.utf16.size() + 1));
      std::u16string wide(static_cast<std::size_t>(needed), u'\0');
      ASSERT_EQ(MultiByteToWideChar(page, 0, c.utf8.c_str(), -1, wide.data(), needed), needed);
      EXPECT_EQ(wide, c.utf16 + u'\0');

      int bytes = WideCharToMultiByte(page, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
      // The way back also counts the terminator: 5 bytes for the 4-byte character outside the BMP.
      ASSERT_EQ(bytes, static_cast<int>(c.utf8.size() + 1));
      std::string back(static_cast<std::size_t>(bytes), '\0');
      ASSERT_EQ(
          WideCharToMultiByte(page, 0, wide.c_str(), -1, back.data(), bytes, nullptr, nullptr),
          bytes);
      EXPECT_EQ(back, c.utf8 + '\0');
    }
  }
}

TEST(Win32Text, ShortBuffersAndBrokenInput) {
  WCHAR two[2];
  // Three units do not fit in two, so the call returns 0 and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, two, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A stray byte becomes U+FFFD and the rest of the text survives.
  WCHAR out[4];
  // The literal is split because a hex escape takes every hex digit that follows it, and "\xFFb"
  // would be read as one escape.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                "a\xFF"
                                "b",
                                3, out, 4),
            3);
  EXPECT_EQ(out[1], 0xFFFD);
  EXPECT_EQ(out[2], u'b');
  const WCHAR lone[] = {0xD800, u'x'};
  char bytes[8];
  // The lone high surrogate becomes the three-byte UTF-8 form of U+FFFD, and with 'x' that gives 4
  // bytes.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, 2, bytes, sizeof bytes, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(bytes, 4), "\xEF\xBF\xBDx");
  // A code page other than the two above is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(MultiByteToWideChar(936, 0, "a", 1, out, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
