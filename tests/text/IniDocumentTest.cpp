/*
 * Tests text::IniDocument, which parses INI bytes (GBK section and key names, CRLF or bare LF line
 * ends) and writes them back. The lookup test shows that section and key names match without
 * regard to case and that the first match wins, both for duplicate keys and for duplicate
 * sections. It also covers trimming and quote stripping, and shows that Entries keeps keyless
 * lines. The writing test shows that ToBytes returns the input unchanged and where each kind of
 * edit places its lines.
 */
#include "text/IniDocument.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using text::IniDocument;

TEST(IniDocument, LookupRules) {
  // 中 is "\xD6\xD0" in GBK; "\x81\x5B" is a character whose trail byte is '['.
  const std::string file = "; comment=1\r\n"
                           "[Main]\r\n"
                           "  Key = \"quoted value\" \r\n"
                           "key=second\r\n"
                           "no equals here\r\n"
                           "Empty=\r\n"
                           "Inner=\"a\"b\"\r\n"
                           "[main]\r\n"
                           "Key=from duplicate\r\n"
                           "[\xD6\xD0\x81\x5B]\r\n"
                           "\xD5\x5C=\xD6\xD0\r\n"
                           "[Last]\n"
                           "x=1";
  // The file deliberately mixes CRLF, a bare LF and no final line end.
  IniDocument doc = IniDocument::FromBytes(file);
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } const kCases[] = {
      {"trimmed, one pair of quotes stripped", "MAIN", "KEY", "quoted value"},
      {"empty value", "main", "empty", ""},
      {"only the enclosing pair goes", "Main", "Inner", "a\"b"},
      {"a line without = has no key", "Main", "no equals here", std::nullopt},
      {"a comment is no key", "Main", "; comment", std::nullopt},
      {"GBK section with trail byte '['", "中乕", "誠", "中"},
      {"LF only and no final line end", "last", "X", "1"},
      {"missing section", "none", "Key", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(doc.Value(c.section, c.key), c.value);
  }
  // Every header in file order, duplicates differing only in case included, decoded from GBK to
  // UTF-8.
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"Main", "main", "中乕", "Last"}));
  // Only the first section matching "main" is read. Duplicate keys differing in case are both
  // listed, while comment and keyless lines are not.
  EXPECT_EQ(doc.Keys("main"), (std::vector<std::string>{"Key", "key", "Empty", "Inner"}));
  // The comment line sits before [Main], so the five entries are Key, key, the keyless line, Empty
  // and Inner.
  std::vector<IniDocument::Entry> entries = doc.Entries("Main");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_FALSE(entries[2].hasKey);
  EXPECT_EQ(entries[2].line, "no equals here");
  // The raw line keeps its spaces and quotes and loses only the CR.
  EXPECT_EQ(entries[0].line, "  Key = \"quoted value\" ");
}

TEST(IniDocument, WritingKeepsUntouchedLinesByteForByte) {
  // A stray byte that is no GBK (0xFF) and odd spacing must survive a rewrite unchanged.
  const std::string file = "[A]\r\n k = 1 \r\n\xFF odd\r\n\r\n[B]\r\nz=2\r\n";
  // A document never edited must reproduce its input exactly, including the 0xFF byte.
  IniDocument doc = IniDocument::FromBytes(file);
  EXPECT_EQ(doc.ToBytes(), file);

  // A key new to an existing section is inserted after that section's last non-blank line, before
  // the blank line, and its value is encoded to GBK.
  doc.SetValue("a", "new", "中");
  // Replacing a key rewrites the whole line using the name as given in the call ("Z", not "z").
  doc.SetValue("B", "Z", "3");
  // AppendSection always adds a new section at the end, even when the name already exists.
  doc.AppendSection("A", {"k=again"});
  // SetValue on a section that does not exist appends that section after everything else.
  doc.SetValue("C", "q", "v");
  EXPECT_EQ(doc.ToBytes(), "[A]\r\n k = 1 \r\n\xFF odd\r\nnew=\xD6\xD0\r\n\r\n[B]\r\nZ=3\r\n"
                           "[A]\r\nk=again\r\n[C]\r\nq=v\r\n");
  // The appended duplicate does not shadow the first section.
  EXPECT_EQ(doc.Value("A", "k"), "1");
}

} // namespace
