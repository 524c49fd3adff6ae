/*
 * Pins down the text formats of the list folder: a record file of six fields, an index listing
 * record-file paths, and a sidecar read for name, category and detail. Round trips go through
 * RecordFileBytes and ParseRecordFile, and the parsers are fed malformed input to fix which
 * entries survive. The formatter's bytes are also compared with what the Win32 profile calls write
 * for the same keys, and then read by iconv and Python's configparser, so other INI readers see
 * the same values.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <windows.h>

#include "gui/logic/LibraryFiles.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/support/RunTool.h"
#include "text/Gbk.h"

namespace {

using namespace qnvmain;
using qnvwin32::testing::TestRoot;

// Reads the whole file as raw bytes, first mapping its Windows path to the host path with
// ResolvePath.
std::string HostBytes(const std::string& windowsPath) {
  std::ifstream in(qnvwin32::ResolvePath(windowsPath).host, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode keeps the CRLF line ends exactly as given.
void WriteHost(const std::string& hostPath, const std::string& bytes) {
  std::ofstream(hostPath, std::ios::binary) << bytes;
}

// Fields are name, sort, detail, path, date, size; the detail's ';', '=' and brackets must stay
// inside its value.
const RecordFileFields kChinese = {"软件 2003",          "常用软件",
                                   "注释; a=b [x]",      "C:\\光盘\\软件 2003.iso",
                                   "2003-5-12 10:20:30", "650MB"};

TEST(MainLibraryFiles, RecordFilesRoundTrip) {
  struct Case {
    const char* name;
    RecordFileFields fields;
  } const kCases[] = {
      {"Chinese", kChinese},
      {"empty fields", {"a", "", "", "\\\\srv\\share\\a.qni", "", ""}},
      {"long comment", {"a", "b", std::string(8191, 'c'), "C:\\a.iso", "2003-5-12", "1KB"}},
  };
  // Each case, including empty fields and a comment of 8191 characters, must parse back to exactly
  // the fields written.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseRecordFile(RecordFileBytes(c.fields)), c.fields);
  }
  // A line break in a comment is a blank: the record's path stays its own.
  RecordFileFields broken = kChinese;
  // The CR and the LF each turn into one blank, giving two blanks in the detail, so the text
  // cannot start a [path] section of its own.
  broken.detail = "a\r\n[path]\r\npath=x";
  RecordFileFields read = ParseRecordFile(RecordFileBytes(broken));
  EXPECT_EQ(read.path, kChinese.path);
  EXPECT_EQ(read.detail, "a  [path]  path=x");
  // Keys of another section, or a second section of the name, are not the record's.
  RecordFileFields odd = ParseRecordFile("[name]\r\nname=first\r\n[sort]\r\nname=wrong\r\n"
                                         "[name]\r\nname=second\r\n[PATH]\r\nPath=C:\\x.iso\r\n");
  // Only the first [name] counts, a name key under [sort] is ignored, and section and key names
  // match regardless of case, as [PATH] and Path= show.
  EXPECT_EQ(odd.name, "first");
  EXPECT_EQ(odd.sort, "");
  EXPECT_EQ(odd.path, "C:\\x.iso");
}

TEST(MainLibraryFiles, TheFormatterWritesWhatTheProfileCallsWrite) {
  TestRoot root;
  // Creates the folder the profile calls and the formatter both write into.
  ASSERT_TRUE(CreateDirectoryA("C:\\qnvdrnet", nullptr));
  std::string byCalls = "C:\\qnvdrnet\\calls.lst";
  const std::pair<const char*, const std::string*> keys[] = {
      {"name", &kChinese.name}, {"sort", &kChinese.sort}, {"detail", &kChinese.detail},
      {"path", &kChinese.path}, {"date", &kChinese.date}, {"size", &kChinese.size},
  };
  // Each field goes in as a key of its own name inside a section of the same name, in the order
  // name, sort, detail, path, date, size.
  for (const auto& [key, value] : keys) {
    ASSERT_TRUE(WritePrivateProfileStringA(key, key, value->c_str(), byCalls.c_str()));
  }
  std::string formatted = qnvwin32::ResolvePath("C:\\qnvdrnet\\formatted.lst").host;
  WriteHost(formatted, RecordFileBytes(kChinese));
  // cmp exits 0 only when the two files are identical byte for byte.
  qnvtest::ToolResult cmp =
      qnvtest::RunTool({"cmp", qnvwin32::ResolvePath(byCalls).host, formatted});
  EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;

  // The index as the save's calls build it, record by record.
  std::string indexByCalls = "C:\\qnvdrnet\\index-calls.lst";
  std::vector<std::string> files = {"C:\\qnvdrnet\\软件 2003.lst", "C:\\qnvdrnet\\b.lst",
                                    "C:\\qnvdrnet\\c.lst"};
  // listnum is rewritten after every entry, so it ends at 3 while the listpathN sections pile up.
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string n = std::to_string(i + 1);
    ASSERT_TRUE(WritePrivateProfileStringA("listnum", "listnum", n.c_str(), indexByCalls.c_str()));
    std::string key = "listpath" + n;
    ASSERT_TRUE(WritePrivateProfileStringA(key.c_str(), key.c_str(), files[i].c_str(),
                                           indexByCalls.c_str()));
  }
  std::string indexFormatted = qnvwin32::ResolvePath("C:\\qnvdrnet\\index.lst").host;
  WriteHost(indexFormatted, IndexBytes(files));
  cmp = qnvtest::RunTool({"cmp", qnvwin32::ResolvePath(indexByCalls).host, indexFormatted});
  EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;
  EXPECT_EQ(ParseIndex(HostBytes(indexByCalls)), files);

  // Other readers of INI files agree.
  qnvtest::ToolResult iconv = qnvtest::RunTool({"iconv", "-f", "GBK", "-t", "UTF-8", formatted});
  ASSERT_EQ(iconv.exitCode, 0) << iconv.err;
  EXPECT_EQ(iconv.out, "[name]\r\nname=软件 2003\r\n[sort]\r\nsort=常用软件\r\n[detail]\r\n"
                       "detail=注释; a=b [x]\r\n[path]\r\npath=C:\\光盘\\软件 2003.iso\r\n"
                       "[date]\r\ndate=2003-5-12 10:20:30\r\n[size]\r\nsize=650MB\r\n");
  // configparser reads both files as GBK with interpolation off, printing the six record fields
  // joined by '|' and then the index count with its third path.
  const char* script =
      "import configparser, sys\n"
      "c = configparser.ConfigParser(interpolation=None)\n"
      "c.read(sys.argv[1], encoding='gbk')\n"
      "print('|'.join(c[k][k] for k in ('name', 'sort', 'detail', 'path', 'date', 'size')))\n"
      "c = configparser.ConfigParser(interpolation=None)\n"
      "c.read(sys.argv[2], encoding='gbk')\n"
      "print(c['listnum']['listnum'], c['listpath3']['listpath3'])\n";
  qnvtest::ToolResult python =
      qnvtest::RunTool({"python3", "-c", script, formatted, indexFormatted});
  ASSERT_EQ(python.exitCode, 0) << python.err;
  EXPECT_EQ(python.out, "软件 2003|常用软件|注释; a=b [x]|C:\\光盘\\软件 2003.iso|"
                        "2003-5-12 10:20:30|650MB\n3 C:\\qnvdrnet\\c.lst\n");
}

TEST(MainLibraryFiles, AnIndexListsEveryReadableEntryWhateverItsCountSays) {
  // One [listpathN] section holding a single key of the same name.
  auto entry = [](int n, const std::string& path) {
    std::string key = "listpath" + std::to_string(n);
    return "[" + key + "]\r\n" + key + "=" + path + "\r\n";
  };
  std::string three = entry(1, "C:\\a.lst") + entry(2, "C:\\b.lst") + entry(3, "C:\\c.lst");
  std::vector<std::string> abc = {"C:\\a.lst", "C:\\b.lst", "C:\\c.lst"};
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> files;
  } const kCases[] = {
      {"as written", "[listnum]\r\nlistnum=3\r\n" + three, abc},
      {"a huge count", "[listnum]\r\nlistnum=4000000000\r\n" + three, abc},
      {"a negative count", "[listnum]\r\nlistnum=-5\r\n" + three, abc},
      {"a count of text", "[listnum]\r\nlistnum=many\r\n" + three, abc},
      {"no count", three, abc},
      {"a count too small", "[listnum]\r\nlistnum=1\r\n" + three, abc},
      {"a missing entry",
       entry(1, "C:\\a.lst") + entry(3, "C:\\c.lst"),
       {"C:\\a.lst", "C:\\c.lst"}},
      {"an empty entry",
       entry(1, "C:\\a.lst") + entry(2, "") + entry(3, "C:\\c.lst"),
       {"C:\\a.lst", "C:\\c.lst"}},
      {"a duplicate: the first counts", three + entry(2, "C:\\x.lst"), abc},
      {"out of order", entry(3, "C:\\c.lst") + entry(1, "C:\\a.lst") + entry(2, "C:\\b.lst"), abc},
      {"names of other forms",
       three + entry(0, "C:\\z.lst") + "[listpath04]\r\nlistpath04=C:\\z\r\n" +
           "[listpathx]\r\nlistpathx=C:\\z\r\n",
       abc},
      {"invalid GBK",
       entry(1, "C:\\\x81.lst") + entry(2, "C:\\b.lst"),
       {"C:\\\xEF\xBF\xBD.lst", "C:\\b.lst"}},
      {"binary", std::string("\0\xFF\x01[\x80]\n=\n", 9), {}},
      {"empty", "", {}},
  };
  // listnum never changes the result: entries are taken by number in ascending order, gaps and
  // empty values are dropped, the first of two sections with one name wins, and listpath0,
  // listpath04 and listpathx are not entries.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A byte that is not valid GBK comes out as U+FFFD, EF BF BD in UTF-8, while the rest of the
    // path survives.
    EXPECT_EQ(ParseIndex(c.bytes), c.files);
  }
}

TEST(MainLibraryFiles, SidecarsGiveNameSortAndDetailOnly) {
  SidecarFields sidecar = ParseSidecar(RecordFileBytes(kChinese));
  EXPECT_EQ(sidecar.name, kChinese.name);
  EXPECT_EQ(sidecar.sort, kChinese.sort);
  EXPECT_EQ(sidecar.detail, kChinese.detail);
  // An empty name counts as absent, just like the missing sort; only detail has a value.
  SidecarFields partial = ParseSidecar("[name]\r\nname=\r\n[detail]\r\ndetail=d\r\n");
  EXPECT_FALSE(partial.name.has_value());
  EXPECT_FALSE(partial.sort.has_value());
  EXPECT_EQ(partial.detail, "d");
}

} // namespace
