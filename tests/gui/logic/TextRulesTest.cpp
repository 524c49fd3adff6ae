/*
 * Tests the image library's text rules: size text, the default name, type text and icon file name
 * taken from a path, cutting stored text to a GBK byte limit, and whether a path's GBK form fits
 * an insertion.
 */
#include <gtest/gtest.h>

#include "gui/logic/TextRules.h"
#include "text/Gbk.h"

namespace {

using namespace qnvmain;

// Both units truncate: 1048575 bytes is 1023KB, not 1MB, and 4294967295 is 4095MB; 5 << 30 checks
// a size past 32 bits.
TEST(MainTextRules, SizesAreWholeKilobytesBelowOneMegabyteAndWholeMegabytesAbove) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } const kCases[] = {
      {0, "0KB"},       {1023, "0KB"},        {1024, "1KB"},           {1048575, "1023KB"},
      {1048576, "1MB"}, {681574400, "650MB"}, {4294967295u, "4095MB"}, {5ull << 30, "5120MB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SizeText(c.bytes), c.text);
  }
}

// The name ends at the file name's first dot, so ".hidden" gives an empty name; the type is the
// file name's last three characters, dot or not, so "noext" gives "ext"; the icon is the name plus
// ".ico".
TEST(MainTextRules, NamesTypesAndIconFilesOfAnImagePath) {
  struct Case {
    const char* path;
    const char* name;
    const char* type;
    const char* icon;
  } const kCases[] = {
      {"C:\\光盘\\软件 2003.iso", "软件 2003", "iso文件", "软件 2003.ico"},
      {"\\\\srv\\share\\disc.tar.qni", "disc", "qni文件", "disc.ico"},
      {"C:\\x\\noext", "noext", "ext文件", "noext.ico"},
      {"C:\\x\\光盘映像", "光盘映像", "盘映像文件", "光盘映像.ico"},
      {"C:\\x\\.hidden", "", "den文件", ".ico"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DefaultName(c.path), c.name);
    EXPECT_EQ(TypeText(c.path), c.type);
    EXPECT_EQ(IconFileName(c.path), c.icon);
  }
}

TEST(MainTextRules, StoredTextsAreCutAtACharacterWithinTheirGbkLimit) {
  // Each 光 is two GBK bytes but three in UTF-8: 127 of them (254 bytes) fit the 255-byte name
  // limit and a 128th would not, so the expected text is the first 127 * 3 UTF-8 bytes.
  std::string chinese;
  for (int i = 0; i < 200; ++i) {
    chinese += "光";
  }
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string stored;
  } const kCases[] = {
      {"300 x a", std::string(300, 'a'), kNameLimit, std::string(255, 'a')},
      {"255 stay", std::string(255, 'a'), kNameLimit, std::string(255, 'a')},
      {"256 are cut", std::string(256, 'a'), kNameLimit, std::string(255, 'a')},
      {"200 Chinese: 127 whole ones", chinese, kNameLimit, chinese.substr(0, 127 * 3)},
      {"no GBK form", "a😀b", kNameLimit, "a?b"},
      {"line breaks are blanks", "a\r\n[path]\r\npath=x", kDetailLimit, "a  [path]  path=x"},
      {"a date", std::string(100, '1'), kDateLimit, std::string(63, '1')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StoredText(c.text, c.limit), c.stored);
  }
}

TEST(MainTextRules, APathMustHaveAGbkFormThatFitsAnInsertion) {
  std::string longest = "C:\\" + std::string(252, 'a');
  struct Case {
    const char* name;
    std::string path;
    bool storable;
  } const kCases[] = {
      {"Chinese", "C:\\光盘\\软件 2003.iso", true}, {"255 bytes", longest, true},
      {"256 bytes", longest + "b", false},          {"outside GBK", "C:\\😀.iso", false},
      {"a line break", "C:\\a\n.iso", false},       {"empty", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathStorable(c.path), c.storable);
  }
  std::string wide = "C:\\";
  for (int i = 0; i < 126; ++i) {
    wide += "光";
  }
  // 255 GBK bytes though far more in UTF-8.
  EXPECT_EQ(text::GbkFromUtf8(wide).size(), 255u);
  EXPECT_TRUE(PathStorable(wide));
  EXPECT_FALSE(PathStorable(wide + "a"));
}

} // namespace
