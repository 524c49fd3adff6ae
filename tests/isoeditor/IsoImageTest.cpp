// The image writer: the bytes of an empty volume, trees judged by the independent tools, the
// layout against what is written, and the ways a Make stops.
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "IsoFixtures.h"
#include "isoeditor/BufferedFile.h"
#include "isoeditor/IsoImage.h"
#include "qnvwin32/WindowLayer.h"
#include "tests/support/IsoOracles.h"
#include "tests/support/RunTool.h"
#include "text/Gbk.h"
#include "text/Utf16.h"

namespace {

using isotest::Content;
using isotest::Dump;
using isotest::MakeFolder;
using isotest::Progress;
using isotest::ReadBytes;
using isotest::WriteBytes;
using qnvwin32::testing::TestRoot;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Little-endian, read from the last byte down. at + 4 must not exceed image.size().
std::uint32_t Le32(const std::string& image, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = v << 8 | static_cast<std::uint8_t>(image[at + i]);
  }
  return v;
}

// Big-endian, first byte highest: bytes 00 00 00 15 give 21.
std::uint32_t Be32(const std::string& image, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v = v << 8 | static_cast<std::uint8_t>(image[at + i]);
  }
  return v;
}

// A local Progress and CIsoImage are used when the caller passes none. Passing an image lets the
// caller reuse it after the make. Returns Make's result, 1 on success.
int MakeImage(DataTree& tree, const std::string& target, Progress* progress = nullptr,
              CIsoImage* image = nullptr) {
  Progress local;
  CIsoImage own;
  CBufferedFile sink;
  return (image ? *image : own)
      .Make(&tree, target.c_str(), &sink, Progress::Callback, progress ? progress : &local);
}

std::string LoadDump(const std::string& path) {
  DataTree loaded;
  CIsoImage image;
  Progress progress;
  // "load failed" can never equal a dump, which is empty or made of lines starting with "/".
  if (image.Load(&loaded, path.c_str(), Progress::Callback, &progress) == 0) {
    return "load failed";
  }
  return Dump(loaded);
}

class IsoWriter : public ::testing::Test {
protected:
  TestRoot root;
  std::string dir = root.Scratch();
};

TEST_F(IsoWriter, EmptyVolumeHasItsExactBytes) {
  DataTree tree;
  SYSTEMTIME before{};
  SYSTEMTIME after{};
  GetLocalTime(&before);
  // An empty tree makes 25 sectors of 2048 bytes. Each row below is compared at its offset, and
  // SCOPED_TRACE names the offset of any row that differs.
  ASSERT_EQ(MakeImage(tree, dir + "/empty.iso"), 1);
  GetLocalTime(&after);
  std::string image = ReadBytes(dir + "/empty.iso");
  ASSERT_EQ(image.size(), 25u * 2048);

  // The ISO volume id is the GBK form of the default root name, padded with NULs to 32 bytes.
  std::string volume = text::GbkFromUtf8("新虚拟光盘");
  // Builds UTF-16 big-endian bytes, high byte first, for the Joliet fields.
  auto u16 = [](std::initializer_list<unsigned> units) {
    std::string s;
    for (unsigned u : units) {
      s += static_cast<char>(u >> 8);
      s += static_cast<char>(u & 0xFF);
    }
    return s;
  };
  std::string rootIso = std::string("\x22\0\x15\0\0\0\0\0\0\x15\0\x08\0\0\0\0\x08\0", 18);
  std::string rootJoliet = std::string("\x22\0\x16\0\0\0\0\0\0\x16\0\x08\0\0\0\0\x08\0", 18);
  struct Row {
    std::size_t offset;
    std::string bytes;
  } const rows[] = {
      {0, std::string(16 * 2048, '\0')},
      {16 * 2048, std::string("\x01"
                              "CD001\x01\0",
                              8)},
      {16 * 2048 + 40, volume + std::string(32 - volume.size(), '\0')},
      {16 * 2048 + 80, std::string("\x19\0\0\0\0\0\0\x19", 8)},
      {16 * 2048 + 120, std::string("\x01\0\0\x01\x01\0\0\x01\0\x08\x08\0", 12)},
      {16 * 2048 + 132,
       std::string("\x0a\0\0\0\0\0\0\x0a\x13\0\0\0\0\0\0\0\0\0\0\x17\0\0\0\0", 24)},
      {16 * 2048 + 156, rootIso},
      {16 * 2048 + 181, std::string("\x02\0\0\x01\0\0\x01\x01\0", 9)},
      {16 * 2048 + 318, std::string("Velm QNVDR") + std::string(118, '\0')},
      {16 * 2048 + 446, std::string("Velm QNVDR") + std::string(118, '\0')},
      {16 * 2048 + 702, std::string(111, ' ')},
      {16 * 2048 + 847, std::string(34, '\0')},
      {16 * 2048 + 881, std::string("\x01\0", 2)},
      {17 * 2048, std::string("\x02"
                              "CD001\x01\0",
                              8)},
      {17 * 2048 + 40, u16({0x65B0, 0x865A, 0x62DF, 0x5149, 0x76D8}) + std::string(22, '\0')},
      {17 * 2048 + 88, "\x25\x2f\x45"},
      {17 * 2048 + 132,
       std::string("\x0a\0\0\0\0\0\0\x0a\x14\0\0\0\0\0\0\0\0\0\0\x18\0\0\0\0", 24)},
      {17 * 2048 + 156, rootJoliet},
      {18 * 2048, std::string("\xff"
                              "CD001\x01",
                              7) +
                      std::string(2041, '\0')},
      {19 * 2048, std::string("\x01\0\x15\0\0\0\x01\0\0\0", 10) + std::string(2038, '\0')},
      {20 * 2048, std::string("\x02\0\x16\0\0\0\x01\0\0\0", 10) + std::string(2038, '\0')},
      {21 * 2048, rootIso},
      {21 * 2048 + 34, std::string("\x22\0\x15\0\0\0\0\0\0\x15\0\x08\0\0\0\0\x08\0", 18)},
      {21 * 2048 + 34 + 32, std::string("\x01\x01", 2) + std::string(2048 - 68, '\0')},
      {22 * 2048, rootJoliet},
      {22 * 2048 + 34, std::string("\x22\0\x16\0\0\0\0\0\0\x16\0\x08\0\0\0\0\x08\0", 18)},
      {23 * 2048, std::string("\x01\0\0\0\0\x15\0\x01\0\0", 10) + std::string(2038, '\0')},
      {24 * 2048, std::string("\x02\0\0\0\0\x16\0\x01\0\0\0\0", 12) + std::string(2036, '\0')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    EXPECT_EQ(image.substr(row.offset, row.bytes.size()), row.bytes);
  }
  // The volume dates: the local time of making, between the two readings, with zero hundredths.
  std::string created = image.substr(16 * 2048 + 813, 14);
  char lower[64];
  char upper[64];
  std::snprintf(lower, sizeof lower, "%04u%02u%02u%02u%02u%02u", before.wYear, before.wMonth,
                before.wDay, before.wHour, before.wMinute, before.wSecond);
  std::snprintf(upper, sizeof upper, "%04u%02u%02u%02u%02u%02u", after.wYear, after.wMonth,
                after.wDay, after.wHour, after.wMinute, after.wSecond);
  EXPECT_LE(std::string(lower), created);
  EXPECT_GE(std::string(upper), created);
  EXPECT_EQ(image.substr(16 * 2048 + 827, 2), std::string(2, '\0'));
  // The 17-byte date at 830 repeats the one at 813, and the Joliet descriptor repeats all 34 date
  // bytes of the primary one.
  EXPECT_EQ(image.substr(16 * 2048 + 830, 17), image.substr(16 * 2048 + 813, 17));
  EXPECT_EQ(image.substr(17 * 2048 + 813, 34), image.substr(16 * 2048 + 813, 34));

  qnvtest::OracleReport report = qnvtest::CheckIsoWithOracles(dir + "/empty.iso", dir + "/x", 25);
  EXPECT_THAT(report.problems, IsEmpty());
}

// A disk tree with what the writer must get right: ASCII, Chinese and 31-byte names, files of
// 0, 2048 and 2049 bytes, 12 levels, a folder name longer than the Joliet path table once held.
void MakeSourceTree(const std::string& src) {
  MakeFolder(src);
  WriteBytes(src + "/readme.txt", "hello\n");
  WriteBytes(src + "/empty.bin", "");
  WriteBytes(src + "/sector.bin", Content(2048, 1));
  WriteBytes(src + "/sector+1.bin", Content(2049, 2));
  WriteBytes(src + "/中文文件名.txt", Content(5000, 3));
  WriteBytes(src + "/abcdefghijklmnopqrstuvwxyz01234.dat", Content(100, 4));
  std::string deep = src;
  // Each level holds one file of level x 300 bytes, and the folders nest 12 deep.
  for (int level = 1; level <= 12; ++level) {
    deep += "/level" + std::to_string(level);
    MakeFolder(deep);
    WriteBytes(deep + "/f" + std::to_string(level) + ".txt", Content(level * 300, 10 + level));
  }
  std::string longFolder = src + "/a folder name of forty characters  long";
  MakeFolder(longFolder);
  WriteBytes(longFolder + "/inside.txt", "in\n");
  MakeFolder(src + "/空文件夹");
}

TEST_F(IsoWriter, WrittenTreeIsReadAlikeByEveryTool) {
  std::string src = dir + "/src";
  MakeSourceTree(src);
  // Fixed dates, so the extracted times can be compared with them.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    ::timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
  }
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  // Six files at the top, one per level for 12 levels, and inside.txt make 19; the empty folder
  // adds none.
  ASSERT_EQ(tree.fileCount, 19);
  CIsoImage image;
  // ComputeSize runs before Make and must predict the exact file size.
  std::uint64_t size = image.ComputeSize(&tree);
  ASSERT_EQ(MakeImage(tree, dir + "/tree.iso"), 1);
  EXPECT_EQ(std::filesystem::file_size(dir + "/tree.iso"), size);

  qnvtest::OracleReport report =
      qnvtest::CheckIsoWithOracles(dir + "/tree.iso", dir + "/out", size / 2048, src);
  EXPECT_THAT(report.problems, IsEmpty());
  // Path-table readers find the folder by its whole name.
  EXPECT_THAT(report.isoinfoJolietPaths, HasSubstr("a folder name of forty characters  long"));
  EXPECT_THAT(report.xorrisoListing, HasSubstr("/中文文件名.txt"));
  // Recorded dates are the files' times as UTC.
  for (const char* name : {"readme.txt", "level1/level2/f2.txt", "中文文件名.txt"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/out/bsdtar/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mtime, 1600000000) << name;
  }

  // A reader of the big-endian type M tables alone finds every folder where it is.
  std::string bytes = ReadBytes(dir + "/tree.iso");
  for (int descriptor : {16, 17}) {
    SCOPED_TRACE(descriptor);
    std::size_t d = descriptor * 2048u;
    // The type M path table is found and sized through big-endian fields of the volume descriptor.
    // Each record is an 8-byte header, n name bytes and one pad byte when n is odd, with the
    // big-endian extent at offset 2; a 5-byte name takes 8 + 5 + 1 = 14 bytes.
    std::size_t at = Be32(bytes, d + 148) * 2048u;
    std::size_t end = at + Be32(bytes, d + 136);
    std::vector<std::pair<std::string, std::uint32_t>> table;
    while (at < end) {
      std::size_t n = static_cast<std::uint8_t>(bytes[at]);
      std::string id = bytes.substr(at + 8, n);
      table.emplace_back(id, Be32(bytes, at + 2));
      at += 8 + n + (n & 1);
    }
    // Expected entries come from a breadth-first walk in child order, the order the table's
    // records must follow. ISO names are GBK cut to 30 bytes, Joliet names are big-endian UTF-16,
    // and the root's name is one NUL byte or two.
    std::vector<std::pair<std::string, std::uint32_t>> expected;
    std::vector<CFileTree::Item> queue{tree.GetRoot()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      FILENODE* node = tree.GetNode(queue[i]);
      if (!IsFolderKind(node->kind)) {
        continue;
      }
      std::string id = descriptor == 16 ? text::GbkFromUtf8(node->name, 30) : std::string();
      if (descriptor == 17) {
        for (char16_t u : text::Utf16FromUtf8(node->name)) {
          id += static_cast<char>(u >> 8);
          id += static_cast<char>(u & 0xFF);
        }
      }
      if (i == 0) {
        id = std::string(descriptor == 16 ? 1 : 2, '\0');
      }
      expected.emplace_back(id, descriptor == 16 ? node->isoDirExtent : node->jolietDirExtent);
      for (auto c = tree.GetFirstChild(queue[i]); c != 0; c = tree.GetNextSibling(c)) {
        queue.push_back(c);
      }
    }
    EXPECT_EQ(table, expected);
    // The volume space size, read big-endian at 84, must equal its little-endian copy at 80.
    EXPECT_EQ(Be32(bytes, d + 84), Le32(bytes, d + 80));
  }

  // The loader gives back the same tree, and extraction the same files.
  EXPECT_EQ(LoadDump(dir + "/tree.iso"), Dump(tree));
  DataTree loaded;
  CIsoImage reader;
  Progress progress;
  ASSERT_NE(reader.Load(&loaded, (dir + "/tree.iso").c_str(), Progress::Callback, &progress), 0u);
  MakeFolder(dir + "/expanded");
  ASSERT_EQ(reader.Expand(&loaded, loaded.GetRoot(), (dir + "/expanded").c_str(),
                          Progress::Callback, &progress),
            1);
  // diff -r exits with 0 only when both trees match, file contents included.
  EXPECT_EQ(qnvtest::RunTool({"diff", "-r", src, dir + "/expanded"}).exitCode, 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/expanded/level1/f1.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
}

// Extraction checks each name of the tree itself, whoever put it there: a folder named so that
// it would lead outside the target, or onto the target itself, fails and writes nothing there.
TEST_F(IsoWriter, ExtractionRefusesNamesThatLeaveTheTargetFolder) {
  std::string src = dir + "/src";
  MakeFolder(src);
  WriteBytes(src + "/f.txt", "inside");
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  ASSERT_EQ(MakeImage(tree, dir + "/names.iso"), 1);
  struct Case {
    const char* name;
    std::string folderName;
  } const kCases[] = {
      {"the parent", ".."},
      {"a backslash", "a\\b"},
      {"a leading slash", "/x"},
      {"no name", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DataTree loaded;
    CIsoImage reader;
    Progress progress;
    ASSERT_NE(reader.Load(&loaded, (dir + "/names.iso").c_str(), Progress::Callback, &progress),
              0u);
    CFileTree::Item file = loaded.GetFirstChild(loaded.GetRoot());
    ASSERT_NE(file, 0u);
    FILENODE* original = loaded.GetNode(file);
    ASSERT_EQ(original->kind, NODE_IMAGE_FILE);
    // Put in directly: the loader would never make these names.
    auto folder = std::make_unique<FILENODE>();
    folder->kind = NODE_IMAGE_FOLDER;
    folder->name = c.folderName;
    CFileTree::Item bad = loaded.InsertItem(c.folderName, std::move(folder), loaded.GetRoot());
    ASSERT_NE(bad, 0u);
    // A copy of a real file's node goes under the bad folder, so extraction has image data to
    // write.
    ASSERT_NE(loaded.InsertItem("f.txt", std::make_unique<FILENODE>(*original), bad), 0u);

    // Each case gets its own box, numbered by its index in kCases, so leftovers from one case
    // cannot pass for another.
    std::string box = dir + "/box-" + std::to_string(&c - kCases);
    MakeFolder(box);
    MakeFolder(box + "/target");
    EXPECT_EQ(reader.Expand(&loaded, bad, (box + "/target").c_str(), Progress::Callback, &progress),
              0);
    std::vector<std::string> written;
    // The whole box is walked, not just the target, so a write beside the target, as through "..",
    // is caught. Only the empty target folder may remain.
    for (const auto& e : std::filesystem::recursive_directory_iterator(box)) {
      written.push_back(e.path().lexically_relative(box).string());
    }
    EXPECT_EQ(written, std::vector<std::string>{"target"})
        << "nothing written in the target or beside it";
  }
}

TEST_F(IsoWriter, LongJolietNamesAreCutAndStayDistinct) {
  std::string src = dir + "/src";
  MakeFolder(src);
  std::string common(110, 'n');
  WriteBytes(src + "/" + common + "aaaaaaaaaa", "first");
  WriteBytes(src + "/" + common + "bbbbbbbbbb", "second");
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  ASSERT_EQ(MakeImage(tree, dir + "/long.iso"), 1);
  qnvtest::OracleReport report = qnvtest::CheckIsoWithOracles(dir + "/long.iso", dir + "/out", 0);
  EXPECT_THAT(report.problems, IsEmpty());
  // Both names cut to 103 units share this prefix, so the second is shortened to 101 units and
  // given "~1".
  std::string first = common.substr(0, 103);
  std::string cut = common.substr(0, 101) + "~1";
  for (const std::string* listing :
       {&report.xorrisoListing, &report.bsdtarListing, &report.sevenZipListing}) {
    EXPECT_THAT(*listing, HasSubstr(first));
    EXPECT_THAT(*listing, HasSubstr(cut));
  }
  // The contents show which file got which name: the file added first keeps the plain cut.
  EXPECT_EQ(ReadBytes(dir + "/out/bsdtar/" + first), "first");
  EXPECT_EQ(ReadBytes(dir + "/out/7z/" + cut), "second");
}

TEST_F(IsoWriter, VolumeNamesAreCutToTheirFields) {
  struct Case {
    const char* name;
    std::string volume;
    std::string isoId;
  } const cases[] = {
      {"40 ASCII bytes", std::string(40, 'V'), std::string(32, 'V')},
      {"20 Chinese characters", "中文中文中文中文中文中文中文中文中文中文",
       "中文中文中文中文中文中文中文中文"},
      {"blank-padded label", "CDROM" + std::string(27, ' '), "CDROM" + std::string(27, ' ')},
      {"a character across the 32nd byte", "a中文中文中文中文中文中文中文中文中文中文",
       "a中文中文中文中文中文中文中文中"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataTree tree;
    // Renaming the root sets the volume name.
    ASSERT_EQ(tree.Rename(tree.GetRoot(), c.volume), DataTree::RenameResult::Renamed);
    std::string path = dir + "/volume.iso";
    ASSERT_EQ(MakeImage(tree, path), 1);
    std::string image = ReadBytes(path);
    std::string isoId = text::GbkFromUtf8(c.isoId);
    EXPECT_EQ(image.substr(16 * 2048 + 40, 32), isoId + std::string(32 - isoId.size(), '\0'));
    // Nothing of the Joliet descriptor behind the volume id is touched.
    EXPECT_EQ(image.substr(17 * 2048 + 72, 8), std::string(8, '\0'));
    EXPECT_EQ(image.substr(17 * 2048 + 88, 3), "\x25\x2f\x45");
    qnvtest::OracleReport report = qnvtest::CheckIsoWithOracles(path, dir + "/v", 25);
    EXPECT_THAT(report.problems, IsEmpty());
    std::filesystem::remove_all(dir + "/v");
  }
}

TEST_F(IsoWriter, LabelOfAnImageFromXorrisoSurvivesSaving) {
  std::string src = dir + "/src";
  MakeFolder(src);
  WriteBytes(src + "/a.txt", "a");
  ASSERT_EQ(qnvtest::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-V", "CDROM", "-o",
                              dir + "/x.iso", src})
                .exitCode,
            0);
  DataTree tree;
  CIsoImage image;
  Progress progress;
  ASSERT_NE(image.Load(&tree, (dir + "/x.iso").c_str(), Progress::Callback, &progress), 0u);
  // The loaded root text is the label with its blank padding kept, 32 bytes.
  EXPECT_EQ(tree.GetItemText(tree.GetRoot()), "CDROM" + std::string(27, ' '));
  CBufferedFile sink;
  // With a null tree, Make writes out the tree this image loaded, so the saved image still holds
  // a.txt.
  ASSERT_EQ(image.Make(nullptr, (dir + "/saved.iso").c_str(), &sink, Progress::Callback, &progress),
            1);
  qnvtest::OracleReport report = qnvtest::CheckIsoWithOracles(dir + "/saved.iso", dir + "/o", 0);
  EXPECT_THAT(report.problems, IsEmpty());
  EXPECT_EQ(ReadBytes(dir + "/o/7z/a.txt"), "a");
}

// Folders whose records would end exactly on a sector's end: the last record starts the next
// sector, and every reader still finds every entry.
TEST_F(IsoWriter, FoldersEndingOnASectorEndKeepAllTheirEntries) {
  std::string src = dir + "/src";
  MakeFolder(src + "/iso");
  MakeFolder(src + "/joliet");
  // 68 + 30 x 64 + 60 = 2048 in the ISO tree; 68 + 30 x 66 = 2048 in the Joliet tree.
  for (int i = 0; i < 30; ++i) {
    char name[64];
    // ISO names are 2 digits plus 28 'x', 30 bytes. Joliet names are 2 digits plus 14 'j', 16
    // characters or 32 bytes.
    std::snprintf(name, sizeof name, "%02d%s", i, std::string(28, 'x').c_str());
    WriteBytes(src + "/iso/" + name, name);
    std::snprintf(name, sizeof name, "%02d%s", i, std::string(14, 'j').c_str());
    WriteBytes(src + "/joliet/" + name, name);
  }
  WriteBytes(src + "/iso/" + std::string(27, 'z'), "last");
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  CIsoImage image;
  ASSERT_EQ(MakeImage(tree, dir + "/edge.iso", nullptr, &image), 1);
  FILENODE* iso = tree.GetNode(tree.GetFirstChild(tree.GetRoot()));
  FILENODE* joliet = tree.GetNode(tree.GetNextSibling(tree.GetFirstChild(tree.GetRoot())));
  ASSERT_EQ(iso->name, "iso");
  EXPECT_EQ(iso->isoDirSectors, 2);
  EXPECT_EQ(joliet->jolietDirSectors, 2);
  qnvtest::OracleReport report =
      qnvtest::CheckIsoWithOracles(dir + "/edge.iso", dir + "/out", 0, src);
  EXPECT_THAT(report.problems, IsEmpty());
  EXPECT_EQ(LoadDump(dir + "/edge.iso"), Dump(tree));
}

// Seeded random trees: the size told before equals the file made, every directory and file sits
// where the layout put it, and loading gives the tree back.
TEST_F(IsoWriter, SeededTreesMatchTheirLayout) {
  // The fixed seed makes the 200 trees the same on every run.
  std::mt19937 random(20);
  const std::vector<std::string> names = {
      "a.txt",      "B.TXT", "中文",      "名字很长的文件名称.doc", std::string(31, 'q'),
      "space name", "x",     "日本語.bin"};
  for (int t = 0; t < 200; ++t) {
    SCOPED_TRACE(t);
    std::string src = dir + "/t" + std::to_string(t);
    MakeFolder(src);
    std::vector<std::string> folders{src};
    int items = 3 + static_cast<int>(random() % 12);
    for (int i = 0; i < items; ++i) {
      std::string parent = folders[random() % folders.size()];
      // Depth is counted by slashes below src. A parent already 12 levels deep is swapped for src,
      // so no item lies deeper than 12.
      if (std::count(parent.begin(), parent.end(), '/') - std::count(src.begin(), src.end(), '/') >=
          12) {
        parent = src;
      }
      // The index prefix keeps names unique within a folder even when the same base is drawn
      // twice.
      std::string name = std::to_string(i) + names[random() % names.size()];
      if (random() % 3 == 0) {
        MakeFolder(parent + "/" + name);
        folders.push_back(parent + "/" + name);
      } else {
        // Sizes around a sector's edge, plus one of several sectors.
        static const std::size_t kSizes[] = {0, 1, 2047, 2048, 2049, 5000};
        WriteBytes(parent + "/" + name, Content(kSizes[random() % 6], t * 100 + i));
      }
    }
    DataTree tree;
    isotest::AddFolderToRoot(tree, src);
    CIsoImage image;
    std::uint64_t size = image.ComputeSize(&tree);
    std::string path = dir + "/t.iso";
    ASSERT_EQ(MakeImage(tree, path, nullptr, &image), 1);
    std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), size);
    // Each node's scratch fields point at its records and data.
    std::vector<CFileTree::Item> queue{tree.GetRoot()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      FILENODE* node = tree.GetNode(queue[i]);
      if (IsFolderKind(node->kind)) {
        // A folder's first record is its own entry. Its extent is little-endian at byte 2 and
        // big-endian at 6, and its data length is little-endian at 10, which in the Joliet tree
        // must be jolietDirSectors x 2048.
        EXPECT_EQ(Le32(bytes, node->isoDirExtent * 2048 + 2), node->isoDirExtent);
        EXPECT_EQ(Be32(bytes, node->jolietDirExtent * 2048 + 6), node->jolietDirExtent);
        EXPECT_EQ(Le32(bytes, node->jolietDirExtent * 2048 + 10), node->jolietDirSectors * 2048u);
      } else if (node->size > 0) {
        std::string source = node->sourcePath;
        // sourcePath uses backslashes, so they are turned into slashes to read the host file.
        std::replace(source.begin(), source.end(), '\\', '/');
        // Compared as a bool so that a mismatch prints the path rather than both contents.
        EXPECT_EQ(bytes.substr(node->dataExtent * 2048, node->size) == ReadBytes(source), true)
            << source;
      }
      for (auto c = tree.GetFirstChild(queue[i]); c != 0; c = tree.GetNextSibling(c)) {
        queue.push_back(c);
      }
    }
    EXPECT_EQ(LoadDump(path), Dump(tree));
    std::filesystem::remove_all(src);
  }
}

TEST_F(IsoWriter, FolderCountIsBoundByThePathTable) {
  DataTree tree;
  // With the root there are 65535 folders, and ComputeSize still gives a size. One more makes it
  // 0, and Make then fails without creating the target.
  for (int i = 1; i < 65535; ++i) {
    ASSERT_EQ(tree.NewFolder("d" + std::to_string(i), tree.GetRoot()), 1);
  }
  CIsoImage image;
  EXPECT_GT(image.ComputeSize(&tree), 0u);
  ASSERT_EQ(tree.NewFolder("one too many", tree.GetRoot()), 1);
  EXPECT_EQ(image.ComputeSize(&tree), 0u);
  EXPECT_EQ(MakeImage(tree, dir + "/many.iso"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/many.iso"));
}

TEST_F(IsoWriter, StopsLeaveTheTargetAsTheStageSays) {
  std::string src = dir + "/src";
  MakeSourceTree(src);
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  CIsoImage sizer;
  std::uint64_t size = sizer.ComputeSize(&tree);
  struct Case {
    // A stop at the very first report leaves no file. Stops at the first three stage texts leave
    // the file at its full set size. A stop at the directory stage, or at any folder or file name,
    // leaves it cut to 0 bytes.
    const char* stopAt;
    int nth; // the nth report with that text (1-based); 0: the first report of all
    bool exists;
    std::uint64_t length;
  } const cases[] = {
      {"", 0, false, 0},          {"系统区", 1, true, size},  {"卷描述表", 1, true, size},
      {"路径表", 1, true, size},  {"目录描述表", 1, true, 0}, {"level3", 1, true, 0},
      {"readme.txt", 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    std::string target = dir + "/stop.iso";
    std::filesystem::remove(target);
    Progress progress;
    int seen = 0;
    progress.answer = [&](int, const std::string& text) {
      if (c.nth == 0) {
        return 0;
      }
      // find, not equality, so a folder or file name matches any report that contains it; seen
      // counts only the matching reports.
      if (text.find(c.stopAt) != std::string::npos && ++seen == c.nth) {
        return 0;
      }
      return 1;
    };
    // Every stop makes Make return 0.
    EXPECT_EQ(MakeImage(tree, target, &progress), 0);
    ASSERT_EQ(std::filesystem::exists(target), c.exists);
    if (c.exists) {
      EXPECT_EQ(std::filesystem::file_size(target), c.length);
    }
  }
}

// A disk file gone since it was added: the box offers retry, ignore and cancel.
TEST_F(IsoWriter, VanishedFileAsksAndActsOnTheAnswer) {
  std::string src = dir + "/src";
  MakeFolder(src);
  WriteBytes(src + "/gone.bin", Content(5000, 7));
  WriteBytes(src + "/after.bin", Content(3000, 8));
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  std::string gone = ReadBytes(src + "/gone.bin");
  struct Case {
    const char* name;
    int answer;
    int result;
  } const cases[] = {{"retry", IDYES, 1}, {"ignore", IDNO, 1}, {"cancel", IDCANCEL, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed after it was added to the tree, so Make finds it missing.
    std::filesystem::remove(src + "/gone.bin");
    std::vector<std::string> boxes;
    qnvwin32::SetMessageBoxPresenter(
        [&](HWND, std::string_view text, std::string_view caption, UINT type) {
          boxes.emplace_back(text);
          EXPECT_EQ(caption, "澜星碟影通");
          EXPECT_EQ(type, static_cast<UINT>(MB_YESNOCANCEL));
          if (c.answer == IDYES) {
            WriteBytes(src + "/gone.bin", gone);
          }
          return c.answer;
        });
    std::string target = dir + "/vanished.iso";
    EXPECT_EQ(MakeImage(tree, target), c.result);
    // The presenter is cleared after each Make so later cases and tests see none of it.
    qnvwin32::SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "无法读取 \"" + src + "\\gone.bin\" \r\n 选【是】重试，选【否】忽略，选【取消】退出");
    std::string image = ReadBytes(target);
    if (c.result == 0) {
      EXPECT_EQ(image.size(), 0u);
      continue;
    }
    FILENODE* afterNode = tree.GetNode(tree.GetFirstChild(tree.GetRoot()));
    FILENODE* goneNode = tree.GetNode(tree.GetNextSibling(tree.GetFirstChild(tree.GetRoot())));
    ASSERT_EQ(goneNode->name, "gone.bin");
    // Ignoring leaves the file's 5000 bytes as zeros, and after.bin still sits at its planned
    // extent.
    std::string expected = c.answer == IDYES ? gone : std::string(5000, '\0');
    EXPECT_EQ(image.substr(goneNode->dataExtent * 2048, 5000), expected);
    EXPECT_EQ(image.substr(afterNode->dataExtent * 2048, 3000), ReadBytes(src + "/after.bin"));
  }
}

TEST_F(IsoWriter, FileThatShrankStillFillsItsSectors) {
  std::string src = dir + "/src";
  MakeFolder(src);
  WriteBytes(src + "/a.bin", Content(10000, 1));
  WriteBytes(src + "/b.bin", Content(3000, 2));
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  ::truncate((src + "/a.bin").c_str(), 1000);
  ASSERT_EQ(MakeImage(tree, dir + "/shrunk.iso"), 1);
  std::string image = ReadBytes(dir + "/shrunk.iso");
  FILENODE* b = tree.GetNode(tree.GetNextSibling(tree.GetFirstChild(tree.GetRoot())));
  ASSERT_EQ(b->name, "b.bin");
  EXPECT_EQ(image.substr(b->dataExtent * 2048, 3000), ReadBytes(src + "/b.bin"));
  // b.bin's 3000 bytes take two sectors and end the image. They sit at the extent planned for a
  // 10000-byte a.bin, so the shrunk file still took all its sectors.
  EXPECT_EQ(image.size(), (b->dataExtent + 2) * 2048u);
}

// Sinks that fail in the ways a file can: a write that throws, one that is lost, a tree renamed
// while the image is written.
class ScriptedSink : public COutputSink {
public:
  // onWrite runs before the position moves, with writes counted from 1. With drop set, the 40th
  // write leaves the position unmoved. closedWith stays -1 until Close.
  std::function<void(int writeNumber)> onWrite;
  int writes = 0;
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  int closedWith = -1;
  bool drop = false;

  std::uint64_t GetPosition() override { return position; }
  int Open(const char*, UINT, CFileException*) override { return 1; }
  void SetLength(std::uint64_t bytes) override { length = bytes; }
  void SeekToBegin() override { position = 0; }
  std::uint64_t GetLength() override { return length; }
  int Write(const void*, UINT count) override {
    ++writes;
    if (onWrite) {
      onWrite(writes);
    }
    if (!(drop && writes == 40)) {
      position += count;
    }
    return 0;
  }
  void Close(int keep) override { closedWith = keep; }
};

TEST_F(IsoWriter, FailingSinksEndTheMakeAndCutTheTarget) {
  std::string src = dir + "/src";
  MakeSourceTree(src);
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  struct Case {
    const char* name;
    std::function<void(ScriptedSink&, DataTree&)> script;
  } const cases[] = {
      {"third write throws",
       [](ScriptedSink& s, DataTree&) {
         s.onWrite = [](int n) {
           if (n == 3) {
             // The exception is raised from inside the sink's Write, as a full disk would raise
             // it.
             AfxThrowFileException(CFileException::diskFull);
           }
         };
       }},
      {"a write is lost", [](ScriptedSink& s, DataTree&) { s.drop = true; }},
      {"renamed while writing",
       [](ScriptedSink& s, DataTree& t) {
         s.onWrite = [&t](int n) {
           if (n == 22) {
             for (CFileTree::Item c = t.GetFirstChild(t.GetRoot()); c != 0;
                  c = t.GetNextSibling(c)) {
               // At write 22, every top-level item's name grows by 200 characters.
               t.Rename(c, t.GetItemText(c) + std::string(200, 'r'));
             }
           }
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSink sink;
    c.script(sink, tree);
    CIsoImage image;
    Progress progress;
    int result = image.Make(&tree, (dir + "/s.iso").c_str(), &sink, Progress::Callback, &progress);
    if (std::string(c.name) == "renamed while writing") {
      // Identifiers were made before the first write: the image stays whole.
      EXPECT_EQ(result, 1);
      // Ending at the length set beforehand means every planned byte was written.
      EXPECT_EQ(sink.position, sink.length);
    } else {
      EXPECT_EQ(result, 0);
      // Close(0) means the target was cut.
      EXPECT_EQ(sink.closedWith, 0);
    }
  }
}

TEST_F(IsoWriter, SavesOverItsOwnSourceOnlyThroughATemporaryFile) {
  std::string src = dir + "/src";
  MakeSourceTree(src);
  DataTree tree;
  isotest::AddFolderToRoot(tree, src);
  ASSERT_EQ(MakeImage(tree, dir + "/a.iso"), 1);
  std::string original = ReadBytes(dir + "/a.iso");

  DataTree opened;
  CIsoImage image;
  Progress progress;
  ASSERT_NE(image.Load(&opened, (dir + "/a.iso").c_str(), Progress::Callback, &progress), 0u);
  // An opened image plus a disk file.
  WriteBytes(dir + "/extra.txt", "extra\n");
  ASSERT_EQ(opened.AddDiskFile(dir + "/extra.txt", opened.GetRoot(), opened.GetRoot()), 1);
  CBufferedFile sink;
  // A.ISO is refused as well as a.iso, so the source image is matched regardless of case. Writing
  // to a.tmp and renaming is the way that works.
  EXPECT_EQ(image.Make(&opened, (dir + "/A.ISO").c_str(), &sink, Progress::Callback, &progress), 0);
  EXPECT_EQ(image.Make(&opened, (dir + "/a.iso").c_str(), &sink, Progress::Callback, &progress), 0);
  EXPECT_EQ(ReadBytes(dir + "/a.iso"), original);
  ASSERT_EQ(image.Make(&opened, (dir + "/a.tmp").c_str(), &sink, Progress::Callback, &progress), 1);
  std::filesystem::rename(dir + "/a.tmp", dir + "/a.iso");
  // The oracles compare against src, so the added file is placed there too.
  WriteBytes(src + "/extra.txt", "extra\n");
  qnvtest::OracleReport report = qnvtest::CheckIsoWithOracles(dir + "/a.iso", dir + "/out", 0, src);
  EXPECT_THAT(report.problems, IsEmpty());
}

TEST_F(IsoWriter, UncreatableTargetIsReported) {
  DataTree tree;
  CIsoImage image;
  CBufferedFile sink;
  Progress progress;
  EXPECT_EQ(
      image.Make(&tree, (dir + "/missing/x.iso").c_str(), &sink, Progress::Callback, &progress), 0);
  EXPECT_EQ(image.errorText, "创建文件失败！");
  EXPECT_EQ(image.Make(&tree, nullptr, &sink, Progress::Callback, &progress), 0);
  EXPECT_EQ(image.Make(&tree, (dir + "/x.iso").c_str(), nullptr, Progress::Callback, &progress), 0);
  EXPECT_EQ(image.Make(&tree, (dir + "/x.iso").c_str(), &sink, nullptr, &progress), 0);
}

// Files above 4 GiB are refused when added; two of 2.1 GiB give an image past 4 GiB whose
// positions are all where the layout put them.
class CheckingSink : public ScriptedSink {
public:
  // Maps byte offsets to the leading bytes expected there. Only writes that begin exactly at such
  // an offset are checked, and each check records its offset if the bytes differ.
  std::map<std::uint64_t, std::string> expectedAt;
  std::vector<std::uint64_t> mismatches;
  int Write(const void* data, UINT count) override {
    auto found = expectedAt.find(position);
    if (found != expectedAt.end() &&
        std::memcmp(data, found->second.data(), found->second.size()) != 0) {
      mismatches.push_back(position);
    }
    position += count;
    return 0;
  }
};

TEST_F(IsoWriter, ImagesPastFourGigabytesKeepTheirLayout) {
  std::string src = dir + "/src";
  MakeFolder(src);
  auto sparse = [](const std::string& path, std::uint64_t size, const std::string& head) {
    WriteBytes(path, head);
    // truncate extends the file as a hole, so files of several GiB take little disk.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
  };
  // One byte past 4 GiB: AddDiskFile refuses the file with 0 and lists it in tooLarge.
  sparse(src + "/huge.bin", (1ULL << 32) + 1, "huge");
  DataTree tree;
  EXPECT_EQ(tree.AddDiskFile(src + "/huge.bin", tree.GetRoot(), tree.GetRoot()), 0);
  EXPECT_EQ(tree.clashList.tooLarge, std::vector<std::string>{src + "/huge.bin"});
  std::filesystem::remove(src + "/huge.bin");

  std::uint64_t big = 2100ULL * 1024 * 1024;
  sparse(src + "/a-one.bin", big, "first file");
  sparse(src + "/b-two.bin", big, "second file");
  WriteBytes(src + "/c-three.txt", "third");
  isotest::AddFolderToRoot(tree, src);
  // Two files of 2100 MiB plus the 5 bytes of "third".
  EXPECT_EQ(tree.fileBytes, 2 * big + 5);
  CheckingSink sink;
  CFileTree::Item one = tree.GetFirstChild(tree.GetRoot());
  CFileTree::Item two = tree.GetNextSibling(one);
  CFileTree::Item three = tree.GetNextSibling(two);
  ASSERT_EQ(tree.GetItemText(three), "c-three.txt");
  CIsoImage image;
  ASSERT_GT(image.ComputeSize(&tree), 4ULL << 30);
  for (auto [item, head] : {std::pair{one, "first file"}, {two, "second file"}, {three, "third"}}) {
    // The extent is widened to 64 bits before it is multiplied by 2048, since extents past 2 M
    // sectors overflow 32 bits as byte offsets.
    sink.expectedAt[static_cast<std::uint64_t>(tree.GetNode(item)->dataExtent) * 2048] = head;
  }
  // Two million reports: a callback that keeps none of them.
  auto goOn = [](int, const char*, void*) { return 1; };
  ASSERT_EQ(image.Make(&tree, "big.iso", &sink, goOn, nullptr), 1);
  EXPECT_THAT(sink.mismatches, IsEmpty());
  // The final position, past 4 GiB, equals the predicted size.
  EXPECT_EQ(sink.position, image.ComputeSize(&tree));
}

} // namespace
