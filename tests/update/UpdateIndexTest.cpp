/*
 * Tests ParseUpdateIndex against hand-built index bytes. Within each section, *version, *logfile
 * and *checkfile lines select what the following lines mean. A check entry splits at its first and
 * last ';' into file, CRC text and size. Any bound that is broken refuses the whole index. A
 * further test shows that GBK bytes are decoded before any splitting. FindNewPackages skips the
 * first n sections, where n is the number already applied.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/Gbk.h"
#include "update/UpdateIndex.h"

namespace {

using update::ParseUpdateIndex;

std::string Section(const std::string& name, const std::string& body) {
  // The body is appended unchanged, so callers end each of its lines with CRLF themselves.
  return "[" + name + "]\r\n" + body;
}

TEST(UpdateIndex, MarkersAndEntries) {
  std::string bytes =
      Section("P1", "*VERSION=\r\n2.0=\r\n*CheckFile=\r\nignored.zip;1;1=\r\n"
                    "*checkfile=\r\na.zip;;5=\r\na;b;c;7=\r\nno equals line\r\n"
                    "s.zip;ABCD;abc=\r\n*LogFile=\r\np1.log=\r\nafter.zip;1;1=\r\n") +
      Section("P2", "*checkfile=\r\nb.zip;0;9=\r\n");
  std::optional<update::UpdateIndex> index = ParseUpdateIndex(bytes);
  ASSERT_TRUE(index.has_value());
  ASSERT_EQ(index->packages.size(), 2u);
  const update::PackageSection& p1 = index->packages[0];
  EXPECT_EQ(p1.version, "2.0") << "*version matches in any case";
  EXPECT_EQ(p1.logFile, "p1.log");
  // ignored.zip, after *CheckFile, and after.zip, after *LogFile, are not entries, and neither is
  // the line without '='. Only a.zip, a and s.zip remain.
  ASSERT_EQ(p1.files.size(), 3u) << "*CheckFile is no marker; the list ends at the next '*'";
  EXPECT_EQ(p1.files[0].file, "a.zip");
  EXPECT_EQ(p1.files[0].crcText, "");
  EXPECT_EQ(p1.files[0].size, 5u);
  EXPECT_EQ(p1.files[1].file, "a");
  // In "a;b;c;7", the file ends at the first ';' and the size starts after the last one, so the
  // CRC text is "b;c".
  EXPECT_EQ(p1.files[1].crcText, "b;c");
  EXPECT_EQ(p1.files[1].size, 7u);
  EXPECT_EQ(p1.files[2].file, "s.zip");
  // "abc" is no number, so there is no size, and CountedSize treats it as 0.
  EXPECT_EQ(p1.files[2].size, std::nullopt);
  EXPECT_EQ(p1.files[2].CountedSize(), 0u);
  EXPECT_EQ(index->packages[1].files.size(), 1u);
  // The lookup ignores case and returns a pointer into packages.
  EXPECT_EQ(index->Find("p2"), &index->packages[1]);

  EXPECT_EQ(update::FindNewPackages(*index, 0), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(update::FindNewPackages(*index, 1), (std::vector<std::string>{"P2"}));
  EXPECT_TRUE(update::FindNewPackages(*index, 2).empty());
  // A count past the number of sections, here 3 against 2, gives an empty list rather than an
  // error.
  EXPECT_TRUE(update::FindNewPackages(*index, 3).empty());
}

TEST(UpdateIndex, EveryBoundRefusesTheIndex) {
  auto sections = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      // Each section gets one plain "k=" line so that it is not empty.
      s += "[P" + std::to_string(i) + "]\r\nk=\r\n";
    }
    return s;
  };
  auto entries = [](std::size_t n) {
    std::string s = "*checkfile=\r\n";
    for (std::size_t i = 0; i < n; ++i) {
      s += "f" + std::to_string(i) + ";1;1=\r\n";
    }
    return s;
  };
  std::string manyInAll;
  for (int i = 0; i < 11; ++i) {
    // There are 11 sections of 1000 entries, so no section passes its own bound of 1000, while the
    // total of 11000 passes 10000.
    manyInAll += Section("S" + std::to_string(i), entries(1000));
  }
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  } const kCases[] = {
      {"an HTML page has no section", "<html><body>404</body></html>\r\n", false},
      {"empty", "", false},
      {"1000 sections", sections(1000), true},
      {"1001 sections", sections(1001), false},
      {"duplicate in other case", Section("Pkg", "") + Section("PKG", ""), false},
      {"a quote in a name", Section("a\"b", ""), false},
      {"a control character in a name",
       Section("a\x01"
               "b",
               ""),
       false},
      {"a name of 200 bytes", Section(std::string(200, 'n'), ""), true},
      {"a name of 201 bytes", Section(std::string(201, 'n'), ""), false},
      {"a marker last", Section("P", "*version=\r\n"), false},
      {"*logfile last", Section("P", "*logfile=\r\n"), false},
      {"*checkfile last", Section("P", "*checkfile=\r\n"), false},
      {"log name leaves the folder", Section("P", "*logfile=\r\n..\\..\\x=\r\n"), false},
      {"check file leaves the folder", Section("P", "*checkfile=\r\n..\\unzip.exe;1;1=\r\n"),
       false},
      {"a device name", Section("P", "*checkfile=\r\nCON;1;1=\r\n"), false},
      {"an entry with neither CRC nor size", Section("P", "*checkfile=\r\na.zip=\r\n"), false},
      {"CRC 0 and no size", Section("P", "*checkfile=\r\na.zip;0;x=\r\n"), false},
      {"size 2^32 - 1", Section("P", "*checkfile=\r\na.zip;;4294967295=\r\n"), true},
      {"size 2^32", Section("P", "*checkfile=\r\na.zip;;4294967296=\r\n"), false},
      {"huge size", Section("P", "*checkfile=\r\na.zip;;99999999999999999999999=\r\n"), false},
      {"1000 entries in a section", Section("P", entries(1000)), true},
      {"1001 entries in a section", Section("P", entries(1001)), false},
      {"10001 entries in all", manyInAll, false},
      {"past 1 MiB", Section("P", "k=\r\n;" + std::string(1 << 20, 'x') + "\r\n"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE adds the case name to any failure, so the loop shows which case broke.
    EXPECT_EQ(ParseUpdateIndex(c.bytes).has_value(), c.accepted);
  }
}

TEST(UpdateIndex, GbkNamesAreDecodedBeforeTheyAreSplit) {
  // 誠 ends in the byte '\' and 乕 in '[': neither may cut the name or the line.
  std::string bytes = text::GbkFromUtf8("[誠乕]\r\n*checkfile=\r\n升级包誠.zip;1;3=\r\n");
  std::optional<update::UpdateIndex> index = ParseUpdateIndex(bytes);
  ASSERT_TRUE(index.has_value());
  // The name compares equal to UTF-8 text although the input was GBK, so ParseUpdateIndex returns
  // decoded names.
  EXPECT_EQ(index->packages[0].name, "誠乕");
  ASSERT_EQ(index->packages[0].files.size(), 1u);
  EXPECT_EQ(index->packages[0].files[0].file, "升级包誠.zip");
}

} // namespace
