#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "HostFiles.h"
#include "IniFiles.h"
#include "testing/TestRoot.h"
#include "text/Gbk.h"

namespace {

using qnvwin32::testing::MakeHostFolder;
using qnvwin32::testing::ReadHostFile;
using qnvwin32::testing::TestRoot;
using qnvwin32::testing::WriteHostFile;
using vcl::String;
using vcl::TIniFile;

// Copies a TStrings into a vector, so that a whole list compares in one EXPECT_EQ and gtest prints
// both sides on a failure.
std::vector<String> Items(const vcl::TStrings& list) {
  std::vector<String> items;
  for (int i = 0; i < list.GetCount(); ++i) {
    items.push_back(list.Get(i));
  }
  return items;
}

TEST(VclIniFiles, TypedValues) {
  TestRoot root;
  ASSERT_TRUE(WriteHostFile(root.DriveC("WINDOWS/app.ini"),
                            "[Main]\r\nhex=$1F\r\ncx=0x20\r\nbad=12x\r\nempty=\r\n"
                            "yes=5\r\nno=0\r\ntext=\"  quoted  \"\r\n"));
  TIniFile ini("app.ini"); // a bare name lies in the Windows folder
  // Each key is read twice, as an integer with default 7 and as a bool with default true. By these
  // rows, "$1F" and "0x20" both parse as hex (31 and 32), while "12x" and an empty value fall back
  // to 7. Of the keys present only 0 reads as false, and 5 reads as true.
  struct Case {
    const char* key;
    int integer; // ReadInteger with default 7
    bool flag;   // ReadBool with default true
  } const kCases[] = {
      {"hex", 31, true}, {"cx", 32, true}, {"bad", 7, true},     {"empty", 7, true},
      {"yes", 5, true},  {"no", 0, false}, {"missing", 7, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    // The file spells the section "Main" but the reads use "main" and "MAIN", so passing shows
    // that section names match without regard to case.
    EXPECT_EQ(ini.ReadInteger("main", c.key, 7), c.integer);
    EXPECT_EQ(ini.ReadBool("MAIN", c.key, true), c.flag);
  }
  // The bool default is also honoured when it is false, not only when it is true.
  EXPECT_FALSE(ini.ReadBool("Main", "missing", false));
  // The surrounding double quotes are stripped, but the blanks inside them are kept.
  EXPECT_EQ(ini.ReadString("Main", "text", "d"), "  quoted  ");
  EXPECT_EQ(ini.ReadString("Main", "missing", "d  "), "d"); // the default loses its blanks
  EXPECT_EQ(ini.ReadString("Nowhere", "x", "d"), "d");

  ini.WriteInteger("Main", "n", -42);
  ini.WriteBool("Main", "on", true);
  ini.WriteBool("Main", "off", false);
  // The section, key and value are non-ASCII; the byte search below shows they reach the file
  // GBK-encoded.
  ini.WriteString("新", "名", "值");
  EXPECT_EQ(ini.ReadInteger("Main", "n", 0), -42);
  EXPECT_TRUE(ini.ReadBool("Main", "on", false));
  EXPECT_FALSE(ini.ReadBool("Main", "off", true));
  std::string bytes = *ReadHostFile(root.DriveC("WINDOWS/app.ini"));
  // Integers are written in decimal and bools as 1 and 0. The new keys follow one another in
  // [Main] in write order, with CRLF line ends.
  EXPECT_NE(bytes.find("n=-42\r\non=1\r\noff=0\r\n"), std::string::npos);
  EXPECT_NE(bytes.find(text::GbkFromUtf8("[新]\r\n名=值\r\n")), std::string::npos);
}

TEST(VclIniFiles, LongValuesComeBackWhole) {
  TestRoot root;
  TIniFile ini("C:\\lib\\record.lst");
  // The folder is made only after the TIniFile exists, so building the object needs no folder;
  // only the first write does.
  ASSERT_TRUE(MakeHostFolder(root.DriveC("lib")));
  String comment;
  // Grows the value until its GBK form passes 8000 bytes, then marks the end, so a read that stops
  // early cannot compare equal.
  while (text::GbkFromUtf8(comment).size() < 8000) {
    comment += "光盘说明 ";
  }
  comment += "end";
  ini.WriteString("info", "comment", comment);
  EXPECT_EQ(ini.ReadString("info", "comment", ""), comment);

  // Lists past the first buffer too.
  for (int i = 0; i < 300; ++i) {
    // Each call adds a new section, so the section-name list grows well past a single buffer.
    ini.WriteString("s" + std::to_string(i), "a_long_key_name_" + std::to_string(i), "v");
  }
  vcl::TStringList sections;
  ini.ReadSections(sections);
  // The count is 301 because the 300 new sections join "info". The last one being "s299" shows
  // that order holds to the end of a long list.
  ASSERT_EQ(sections.Count, 301);
  EXPECT_EQ(String(sections.Strings[300]), "s299");
}

TEST(VclIniFiles, SectionsAndKeys) {
  TestRoot root;
  ASSERT_TRUE(WriteHostFile(root.DriveC("s.ini"),
                            "[One]\r\na=1\r\n; note\r\nb=2\r\n[Empty]\r\n[Two]\r\nc=3\r\n"));
  TIniFile ini("C:\\s.ini");
  vcl::TStringList list;
  list.Add("stale");
  // The list held "stale" beforehand; the exact match shows ReadSections empties it before filling
  // it.
  ini.ReadSections(list);
  // [Empty] counts as a section even though it has no keys.
  EXPECT_EQ(Items(list), (std::vector<String>{"One", "Empty", "Two"}));
  ini.ReadSection("one", list);
  // Only keys, in file order: the "; note" line is a comment, so it is neither listed nor found by
  // ValueExists.
  EXPECT_EQ(Items(list), (std::vector<String>{"a", "b"}));
  EXPECT_TRUE(ini.SectionExists("TWO"));
  EXPECT_TRUE(ini.SectionExists("Empty"));
  EXPECT_FALSE(ini.SectionExists("Three"));
  EXPECT_TRUE(ini.ValueExists("One", "B"));
  EXPECT_FALSE(ini.ValueExists("One", "note"));
  EXPECT_FALSE(ini.ValueExists("Two", "a"));

  // One key and one whole section are removed. After UpdateFile the comment line and the empty
  // section survive, and [Two] leaves together with its key.
  ini.DeleteKey("One", "a");
  ini.EraseSection("Two");
  EXPECT_NO_THROW(ini.UpdateFile());
  EXPECT_EQ(ReadHostFile(root.DriveC("s.ini")), "[One]\r\n; note\r\nb=2\r\n[Empty]\r\n");
  // Removing what is not there is no failure.
  EXPECT_NO_THROW(ini.DeleteKey("One", "zzz"));
  EXPECT_NO_THROW(ini.EraseSection("Gone"));
}

TEST(VclIniFiles, FailedWritesRaise) {
  TestRoot root;
  ASSERT_TRUE(WriteHostFile(root.DriveC("ro.ini"), "[s]\r\nk=v\r\n"));
  // A read-only mode on the host file makes every kind of write fail, while reads still succeed.
  ASSERT_EQ(::chmod(root.DriveC("ro.ini").c_str(), 0444), 0);
  TIniFile readOnly("C:\\ro.ini");
  EXPECT_EQ(readOnly.ReadString("s", "k", ""), "v");
  EXPECT_THROW(readOnly.WriteString("s", "k", "w"), vcl::EIniFileException);
  EXPECT_THROW(readOnly.EraseSection("s"), vcl::EIniFileException);
  EXPECT_THROW(readOnly.DeleteKey("s", "k"), vcl::EIniFileException);
  // The folder does not exist, so the write raises, yet the read only returns its default.
  TIniFile missingFolder("C:\\no\\such\\x.ini");
  EXPECT_THROW(missingFolder.WriteInteger("s", "k", 1), vcl::EIniFileException);
  EXPECT_EQ(missingFolder.ReadInteger("s", "k", 9), 9); // a missing file reads as defaults
  TIniFile ini("C:\\ok.ini");
  // An '=' in a key or a ']' in a section name is refused with the same exception, even though the
  // file itself is writable.
  EXPECT_THROW(ini.WriteString("s", "k=v", "x"), vcl::EIniFileException);
  EXPECT_THROW(ini.WriteString("a]b", "k", "x"), vcl::EIniFileException);
  // FAIL is reached only if WriteBool returns normally. The caught message names the file by its
  // Windows path, not by the host path.
  try {
    readOnly.WriteBool("s", "k", true);
    FAIL();
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message, "Unable to write to C:\\ro.ini");
  }
}

// What TIniFile writes, python3's configparser reads alike: GBK, no interpolation, duplicates
// allowed.
TEST(VclIniFiles, ConfigParserReadsOurFiles) {
  TestRoot root;
  TIniFile ini("C:\\rec.lst");
  String comment;
  // The value repeats '%' and "%(x)s", which configparser leaves as they are only with
  // interpolation off, and it grows past 6000 characters.
  while (comment.size() < 6000) {
    comment += "说明 100% %(x)s ";
  }
  ini.WriteString("info", "name", "光盘 一");
  // As the read below shows, each CR and LF is stored as a blank, so the value stays on one line
  // and "[path]" never opens a section.
  ini.WriteString("info", "detail", "a\r\n[path]\r\npath=x"); // one line, no [path]
  ini.WriteString("info", "comment", comment + "end");
  ini.WriteInteger("info", "size", 650);
  ini.WriteBool("info", "ok", true);
  ini.WriteString("目录", "键", "值");
  EXPECT_EQ(ini.ReadString("info", "detail", ""), "a  [path]  path=x");
  EXPECT_FALSE(ini.SectionExists("path"));

  std::string host = root.DriveC("rec.lst");
  std::string out = root.Scratch() + "/py.txt";
  // Runs python3 with the host file and an output path as arguments. configparser reads the file
  // as GBK, with no interpolation and with strict=False, so duplicates are allowed. It then writes
  // the section list and each value joined by '|' as UTF-8.
  std::string command =
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None,"
      "strict=False); c.read(sys.argv[1], encoding='gbk'); i=c['info']; "
      "open(sys.argv[2],'w',encoding='utf-8').write('|'.join([repr(c.sections()), i['name'], "
      "i['detail'], i['comment'], i['size'], i['ok'], c['目录']['键']]))\" '" +
      host + "' '" + out + "'";
  // A nonzero exit status fails the test, so python3 with configparser must be on the path.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The bool comes back as "1", as written, and the long value arrives whole.
  EXPECT_EQ(ReadHostFile(out),
            "['info', '目录']|光盘 一|a  [path]  path=x|" + comment + "end|650|1|值");
}

} // namespace
