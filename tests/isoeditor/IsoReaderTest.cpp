// The reading side: images of other makers in every sector format, extraction, and hostile
// images that must fail alone without reading, writing or looping out of bounds.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "IsoFixtures.h"
#include "isoeditor/BufferedFile.h"
#include "isoeditor/IsoImage.h"
#include "qnvwin32/WindowLayer.h"
#include "tests/support/RawFromCooked.h"
#include "tests/support/RunTool.h"
#include "tests/support/BuildTree.h"

namespace {

using isotest::Content;
using isotest::Dump;
using isotest::MakeFolder;
using isotest::Progress;
using isotest::ReadBytes;
using isotest::WriteBytes;
using qnvtest::RunTool;
using qnvwin32::testing::TestRoot;

// Fixture for loading and extracting images built from one small source tree in a scratch folder;
// the derived fixtures below build on its helpers.
class IsoReading : public ::testing::Test {
protected:
  TestRoot root;
  // Members are initialised in declaration order, so root exists before dir asks it for a scratch
  // folder, and dir is set before src is built from it; reordering these three fields would read
  // an unset member.
  std::string dir = root.Scratch();
  std::string src = dir + "/src";

  // Gives the tree empty and non-empty files, a name with a space and capitals, and files of 2048
  // and 2049 bytes, so one sector exactly and one byte past a sector are both exercised.
  void MakeSource() {
    MakeFolder(src + "/sub/deeper");
    WriteBytes(src + "/readme.txt", "hello\n");
    WriteBytes(src + "/data.bin", Content(70000, 1));
    WriteBytes(src + "/empty.txt", "");
    WriteBytes(src + "/sub/Mixed Case.txt", Content(2048, 2));
    WriteBytes(src + "/sub/deeper/last.dat", Content(2049, 3));
  }

  // Builds an image of src with our writer and returns the path so a call can be used inline. It
  // uses EXPECT rather than ASSERT because ASSERT can only return from a void function.
  std::string Ours(const std::string& path) {
    DataTree tree;
    tree.AddFolderContents(src, tree.GetRoot(), tree.GetRoot());
    CIsoImage image;
    CBufferedFile sink;
    Progress progress;
    EXPECT_EQ(image.Make(&tree, path.c_str(), &sink, Progress::Callback, &progress), 1);
    return path;
  }

  // (dump, 1) of a loaded image, or ("", 0).
  std::pair<std::string, bool> Load(const std::string& path, DataTree* into = nullptr) {
    // When the caller passes no tree, a local one takes the result and is discarded after dumping.
    DataTree local;
    DataTree& tree = into ? *into : local;
    CIsoImage image;
    Progress progress;
    if (image.Load(&tree, path.c_str(), Progress::Callback, &progress) == 0) {
      return {"", false};
    }
    return {Dump(tree), true};
  }

  // Returns -1 when loading fails, which keeps that case apart from Expand's own 0 for a failed
  // extraction.
  int ExpandAll(const std::string& path, const std::string& target) {
    DataTree tree;
    CIsoImage image;
    Progress progress;
    if (image.Load(&tree, path.c_str(), Progress::Callback, &progress) == 0) {
      return -1;
    }
    MakeFolder(target);
    return image.Expand(&tree, tree.GetRoot(), target.c_str(), Progress::Callback, &progress);
  }
};

// Returns -1 when the file cannot be opened, otherwise the format number the reader detected.
int FormatOf(const std::string& path) {
  CImageReader reader;
  if (!reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
    return -1;
  }
  return reader.GetFormat();
}

// Builds the same source with each maker, then derives six sector layouts from each image. Every
// layout must load to the same dump as the plain image and, where names are exact, extract to a
// tree that `diff -r` finds equal to the source.
TEST_F(IsoReading, EveryMakerAndSectorFormatGivesTheSameTree) {
  MakeSource();
  struct Maker {
    const char* name;
    std::vector<std::string> command; // the image path follows "-o"
    // exactNames marks makers whose names match the source files; plain genisoimage is marked
    // false. joliet marks images that carry a second name set.
    bool exactNames;
    bool joliet;
  } const makers[] = {
      {"xorriso -J -joliet-long",
       {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long"},
       true,
       true},
      {"genisoimage", {"genisoimage", "-quiet"}, false, false},
      {"genisoimage -J", {"genisoimage", "-quiet", "-J"}, true, true},
      {"genisoimage -iso-level 4", {"genisoimage", "-quiet", "-iso-level", "4"}, true, false},
      {"our writer", {}, true, true},
  };
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.name);
    std::string plain = dir + "/plain.iso";
    // Removing first stops a maker from reusing or appending to the previous maker's image.
    std::filesystem::remove(plain);
    if (m.command.empty()) {
      Ours(plain);
    } else {
      std::vector<std::string> argv = m.command;
      argv.insert(argv.end(), {"-o", plain, src});
      ASSERT_EQ(RunTool(argv).exitCode, 0);
    }
    auto [reference, loaded] = Load(plain);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(FormatOf(plain), 1);
    // Only exact-name makers can be compared against a tree read straight from disk.
    if (m.exactNames) {
      DataTree disk;
      disk.AddFolderContents(src, disk.GetRoot(), disk.GetRoot());
      // The same items; image makers sort them by name, so compare sorted lines.
      auto sorted = [](const std::string& dump) {
        std::vector<std::string> lines;
        std::istringstream in(dump);
        for (std::string line; std::getline(in, line);) {
          lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
      };
      EXPECT_EQ(sorted(reference), sorted(Dump(disk)));
    }

    std::string image = ReadBytes(plain);
    std::string zeroed = image;
    // Zeroes sector 17, bytes 34816 to 36864, which is the volume descriptor right after the
    // primary one at sector 16; the reader must then report format 0.
    std::fill(zeroed.begin() + 17 * 2048, zeroed.begin() + 18 * 2048, '\0');
    WriteBytes(dir + "/f0.iso", zeroed);
    ASSERT_TRUE(qnvtest::RawFromCooked(plain, dir + "/f2.bin", 2));
    ASSERT_TRUE(qnvtest::RawFromCooked(plain, dir + "/f3.bin", 1));
    // Prepends 300 bytes of 0x5a in front of an otherwise unchanged image.
    WriteBytes(dir + "/f4.img", std::string(300, '\x5a') + image);
    ASSERT_TRUE(qnvtest::RawFromCooked(plain, dir + "/f5m1.bin", 1, 300));
    ASSERT_TRUE(qnvtest::RawFromCooked(plain, dir + "/f5m2.bin", 2, 300));
    struct Variant {
      const char* file;
      int format;
    } const variants[] = {{"f0.iso", 0}, {"f2.bin", 2},   {"f3.bin", 3},
                          {"f4.img", 4}, {"f5m1.bin", 5}, {"f5m2.bin", 5}};
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.file);
      std::string path = dir + "/" + v.file;
      EXPECT_EQ(FormatOf(path), v.format);
      auto [dump, ok] = Load(path);
      ASSERT_TRUE(ok);
      // Without its second descriptor a Joliet image shows its ISO 9660 names.
      bool sameNames = v.format != 0 || !m.joliet || std::string(m.name) == "our writer";
      if (sameNames) {
        EXPECT_EQ(dump, reference);
      }
      if (m.exactNames && sameNames) {
        std::string out = dir + "/x_" + v.file;
        EXPECT_EQ(ExpandAll(path, out), 1);
        EXPECT_EQ(RunTool({"diff", "-r", src, out}).exitCode, 0);
        std::filesystem::remove_all(out);
      }
    }
  }
}

// Empty input, random bytes and text containing the volume signature must all fail with the same
// message and leave the tree empty.
TEST_F(IsoReading, NonImagesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {{"empty", ""},
                     {"20 KB of noise", Content(20000, 9)},
                     {"text", std::string(3000, 'C') + "CD001 is not a volume\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir + "/not.iso", c.bytes);
    DataTree tree;
    CIsoImage image;
    Progress progress;
    EXPECT_EQ(image.Load(&tree, (dir + "/not.iso").c_str(), Progress::Callback, &progress), 0u);
    EXPECT_EQ(image.errorText, "无法打开指定的ISO文件!");
    EXPECT_EQ(Dump(tree), "");
  }
}

// Patches of our own image's Joliet directories, which the loader walks.
class HostileImages : public IsoReading {
protected:
  // The tree our writer was given, kept so tests can read each node's recorded extents and find
  // records to patch.
  DataTree made;
  std::string image;

  void SetUp() override {
    MakeSource();
    made.AddFolderContents(src, made.GetRoot(), made.GetRoot());
    CIsoImage writer;
    CBufferedFile sink;
    Progress progress;
    ASSERT_EQ(writer.Make(&made, (dir + "/good.iso").c_str(), &sink, Progress::Callback, &progress),
              1);
    image = ReadBytes(dir + "/good.iso");
    // The image's sectors from 16 on seed the fuzz target.
    std::filesystem::create_directories(qnvtest::FuzzSeedDir() + "/IsoImageFuzz");
    // Writes a leading zero byte followed by the image from byte 32768 on, which is 16 × 2048.
    WriteBytes(qnvtest::FuzzSeedDir() + "/IsoImageFuzz/ours", std::string(1, '\0') + image.substr(32768));
  }

  // Breadth-first search over the written tree that returns the first node whose text equals name,
  // or nullptr. The source names are unique, so the first match is the only one.
  FILENODE* Node(const std::string& name) {
    std::vector<CFileTree::Item> queue{made.GetRoot()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      if (made.GetItemText(queue[i]) == name) {
        return made.GetNode(queue[i]);
      }
      for (auto c = made.GetFirstChild(queue[i]); c != 0; c = made.GetNextSibling(c)) {
        queue.push_back(c);
      }
    }
    return nullptr;
  }

  // Offset of the Joliet record of name in the directory of folder.
  std::size_t RecordOf(const std::string& folder, const std::string& name) {
    FILENODE* f = folder.empty() ? made.GetNode(made.GetRoot()) : Node(folder);
    std::size_t at = f->jolietDirExtent * 2048;
    // Widens each byte to a char16_t, which is only right for the ASCII names used here.
    std::u16string wanted(name.begin(), name.end());
    for (std::size_t p = at; p < at + f->jolietDirSectors * 2048u;) {
      auto n = static_cast<std::uint8_t>(image[p]);
      // A zero length byte means the rest of the sector is padding. For example, p = 4100 jumps to
      // (4100 / 2048 + 1) × 2048 = 6144.
      if (n == 0) {
        p = (p / 2048 + 1) * 2048;
        continue;
      }
      std::size_t idLength = static_cast<std::uint8_t>(image[p + 32]);
      std::u16string id;
      for (std::size_t i = 0; i + 1 < idLength; i += 2) {
        id.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(image[p + 33 + i]) << 8 |
                                           static_cast<std::uint8_t>(image[p + 34 + i])));
      }
      if (id == wanted) {
        return p;
      }
      p += n;
    }
    ADD_FAILURE() << "no record " << name;
    return 0;
  }

  // Writes v little-endian, so 0x12345678 lands as 78 56 34 12. This is the byte order that ISO
  // 9660 directory records use for the extent at offset 2 and the data length at offset 10.
  static void PutLe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      s[at + i] = static_cast<char>(v >> (8 * i));
    }
  }
};

// Each patch makes the Joliet tree point back into itself or into a directory twice. The load must
// fail, and within one second, so a loop cannot run unbounded.
TEST_F(HostileImages, LoopsAndSharedDirectoriesFailFast) {
  std::uint32_t rootExtent = made.GetNode(made.GetRoot())->jolietDirExtent;
  std::uint32_t subExtent = Node("sub")->jolietDirExtent;
  struct Case {
    const char* name;
    std::function<void(std::string&)> patch;
  } const cases[] = {
      {"self loop", [&](std::string& s) { PutLe32(s, RecordOf("sub", "deeper") + 2, subExtent); }},
      {"parent loop",
       [&](std::string& s) { PutLe32(s, RecordOf("sub", "deeper") + 2, rootExtent); }},
      {"two records on one directory",
       [&](std::string& s) {
         // Turns readme.txt into a 2048-byte directory, with flag 2 set at offset 25, that points
         // at deeper's directory, which deeper's own record already names.
         std::size_t readme = RecordOf("", "readme.txt");
         PutLe32(s, readme + 2, Node("deeper")->jolietDirExtent);
         PutLe32(s, readme + 10, 2048);
         s[readme + 25] = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string patched = image;
    c.patch(patched);
    WriteBytes(dir + "/bad.iso", patched);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Load(dir + "/bad.iso").second);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST_F(HostileImages, MalformedRecordsSkipTheirSector) {
  struct Case {
    const char* name;
    std::function<void(std::string&, std::size_t record)> patch;
  } const cases[] = {
      {"length below 34", [](std::string& s, std::size_t r) { s[r] = 20; }},
      {"identifier longer than the record",
       [](std::string& s, std::size_t r) { s[r + 32] = static_cast<char>(200); }},
      {"record across the sector's end", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string patched = image;
    std::size_t record = RecordOf("sub", "Mixed Case.txt");
    if (std::string(c.name) == "record across the sector's end") {
      // Moved to the last bytes of the sector, with a length that runs past it.
      std::size_t end = (record / 2048 + 1) * 2048;
      std::string copy = patched.substr(record, 60);
      std::fill(patched.begin() + record, patched.begin() + end, '\0');
      std::copy(copy.begin(), copy.begin() + 40, patched.begin() + end - 40);
      patched[end - 40] = 60;
    } else {
      c.patch(patched, record);
    }
    WriteBytes(dir + "/bad.iso", patched);
    auto [dump, ok] = Load(dir + "/bad.iso");
    ASSERT_TRUE(ok);
    EXPECT_THAT(dump, ::testing::Not(::testing::HasSubstr("Mixed Case.txt")));
    EXPECT_THAT(dump, ::testing::HasSubstr("/readme.txt"));
  }
}

// Flag value 3 keeps the directory bit next to the hidden bit, so sub must still load as a folder
// with its files. Flag 0x80 marks a multi-extent record, which must make the whole load fail.
TEST_F(HostileImages, FlagsDecideFoldersAndMultiExtentFails) {
  std::string patched = image;
  // patched was copied before this change, so the multi-extent image below does not carry the
  // hidden flag.
  image[RecordOf("", "sub") + 25] = 3; // hidden folder
  WriteBytes(dir + "/hidden.iso", image);
  auto [dump, ok] = Load(dir + "/hidden.iso");
  ASSERT_TRUE(ok);
  EXPECT_THAT(dump, ::testing::HasSubstr("/sub/Mixed Case.txt file 2048"));
  patched[RecordOf("", "readme.txt") + 25] = static_cast<char>(0x80);
  WriteBytes(dir + "/multi.iso", patched);
  EXPECT_FALSE(Load(dir + "/multi.iso").second);
}

// Identifiers that would name the parent, contain a path separator or be empty must load as the
// replacement shown. Extraction must also create nothing outside the target folder.
TEST_F(HostileImages, NamesThatLeaveTheFolderAreMadeSafe) {
  struct Case {
    const char* name;
    std::u16string id;
    const char* loaded;
  } const cases[] = {
      {"dot dot", u"..", "_"},
      {"backslash", u"a\\b", "a_b"},
      {"slash", u"a/b", "a_b"},
      {"empty", std::u16string(5, u'\0'), "_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string patched = image;
    std::size_t record = RecordOf("sub", "Mixed Case.txt");
    std::size_t idLength = static_cast<std::uint8_t>(patched[record + 32]);
    // Zeroes the whole old identifier first, so a shorter new name leaves no old bytes after it.
    std::fill(patched.begin() + record + 33, patched.begin() + record + 33 + idLength, '\0');
    for (std::size_t i = 0; i < c.id.size(); ++i) {
      patched[record + 33 + 2 * i] = static_cast<char>(c.id[i] >> 8);
      patched[record + 34 + 2 * i] = static_cast<char>(c.id[i] & 0xFF);
    }
    WriteBytes(dir + "/names.iso", patched);
    auto [dump, ok] = Load(dir + "/names.iso");
    ASSERT_TRUE(ok);
    EXPECT_THAT(dump, ::testing::HasSubstr(std::string("/sub/") + c.loaded + " file 2048"));
    // The target sits alone inside jail, so any file that escaped it would show up as a second
    // entry in jail.
    std::string out = dir + "/jail/out";
    std::filesystem::remove_all(dir + "/jail");
    EXPECT_EQ(ExpandAll(dir + "/names.iso", out), 1);
    // Nothing beside the target folder.
    std::vector<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/jail")) {
      beside.push_back(e.path().filename());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"out"});
    EXPECT_TRUE(std::filesystem::exists(out + "/sub/" + c.loaded));
  }
}

// Truncates the image at several points. Cuts in the descriptors or the directories must fail the
// load; cuts inside file data must still load, failing only for the cut file's data.
TEST_F(HostileImages, CutImagesFailWhereTheCutIs) {
  std::uint32_t lastExtent = Node("last.dat")->dataExtent;
  std::uint32_t subJoliet = Node("sub")->jolietDirExtent;
  struct Case {
    const char* name;
    std::size_t cut;
    bool loads;
  } const cases[] = {
      {"inside the primary descriptor", 16 * 2048 + 100, false},
      {"after the terminator", 19 * 2048, false},
      {"inside the Joliet directories", subJoliet * 2048 + 10, false},
      {"inside the last file", lastExtent * 2048 + 1000, true},
      {"before the last sector", image.size() - 2048, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir + "/cut.iso", image.substr(0, c.cut));
    DataTree tree;
    CIsoImage reader;
    Progress progress;
    CFileTree::Item root =
        reader.Load(&tree, (dir + "/cut.iso").c_str(), Progress::Callback, &progress);
    EXPECT_EQ(root != 0, c.loads);
    if (!c.loads) {
      continue;
    }
    // The cut file fails alone when extracted; the others are whole.
    std::string out = dir + "/cutout";
    std::filesystem::remove_all(out);
    MakeFolder(out);
    // Expand returns 0 because one file is short, yet the other files are still written in full.
    EXPECT_EQ(reader.Expand(&tree, tree.GetRoot(), out.c_str(), Progress::Callback, &progress), 0);
    EXPECT_EQ(ReadBytes(out + "/readme.txt"), "hello\n");
    // Saving it shows the read-error box for the cut file; ignoring it gives a whole image.
    int boxes = 0;
    // Counts every message box and answers IDNO to each, so the test can check that exactly one
    // was shown.
    qnvwin32::SetMessageBoxPresenter([&](HWND, std::string_view, std::string_view, UINT) {
      ++boxes;
      return IDNO;
    });
    CBufferedFile sink;
    EXPECT_EQ(
        reader.Make(&tree, (dir + "/resaved.iso").c_str(), &sink, Progress::Callback, &progress),
        1);
    // Clearing the presenter keeps the counting lambda, which refers to this loop's locals, from
    // outliving them.
    qnvwin32::SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(boxes, 1);
  }
}

// Builds a chain of 5000 nested folders. Loading it back must give all 5000 without the stack
// depth that recursion per level would need.
TEST_F(IsoReading, DeepChainLoadsWithoutRecursion) {
  DataTree tree;
  CFileTree::Item folder = tree.GetRoot();
  for (int i = 0; i < 5000; ++i) {
    CFileTree::Item next = 0;
    ASSERT_EQ(tree.NewFolder("d", folder, &next), 1);
    folder = next;
  }
  CIsoImage writer;
  CBufferedFile sink;
  Progress progress;
  ASSERT_EQ(writer.Make(&tree, (dir + "/deep.iso").c_str(), &sink, Progress::Callback, &progress),
            1);
  DataTree loaded;
  ASSERT_TRUE(Load(dir + "/deep.iso", &loaded).second);
  EXPECT_EQ(loaded.folderCount, 5000);
  loaded.Clear();
}

// Loads one image of the source once per test so each test can extract from the same tree and
// image.
class Extraction : public IsoReading {
protected:
  DataTree tree;
  CIsoImage image;
  Progress progress;
  std::string out = dir + "/out";

  void SetUp() override {
    MakeSource();
    Ours(dir + "/e.iso");
    ASSERT_NE(image.Load(&tree, (dir + "/e.iso").c_str(), Progress::Callback, &progress), 0u);
    MakeFolder(out);
  }
  // Looks only at the direct children of folder and returns 0 when no child has that name.
  CFileTree::Item Child(CFileTree::Item folder, const std::string& name) {
    for (auto c = tree.GetFirstChild(folder); c != 0; c = tree.GetNextSibling(c)) {
      if (tree.GetItemText(c) == name) {
        return c;
      }
    }
    return 0;
  }
};

// Two files clash in each case, so answers that apply once are asked twice, while replace-all and
// cancel are asked once. Cancel also makes Expand return 0 and leaves readme.txt unchanged.
TEST_F(Extraction, ReplaceAnswersDecideClashes) {
  struct Case {
    const char* name;
    int answer;
    int result;
    bool replaced;
    int asked;
  } const cases[] = {{"replace", 1, 1, true, 2},
                     {"replace all", 2, 1, true, 1},
                     {"keep", 3, 1, false, 2},
                     {"cancel", 4, 0, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out);
    MakeFolder(out);
    WriteBytes(out + "/readme.txt", "old");
    WriteBytes(out + "/data.bin", "old");
    int asked = 0;
    // The prompt must receive a path starting with the target and a backslash, which is the
    // separator Expand builds.
    image.ReplacePrompt = [&](const std::string& path, const FILENODE& /*node*/) {
      ++asked;
      EXPECT_THAT(path, ::testing::StartsWith(out + "\\"));
      return c.answer;
    };
    EXPECT_EQ(image.Expand(&tree, tree.GetRoot(), out.c_str(), Progress::Callback, &progress),
              c.result);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(ReadBytes(out + "/readme.txt") == "hello\n", c.replaced);
  }
  // Unset, nothing is overwritten.
  image.ReplacePrompt = nullptr;
  WriteBytes(out + "/readme.txt", "old");
  EXPECT_EQ(image.Expand(&tree, tree.GetRoot(), out.c_str(), Progress::Callback, &progress), 1);
  EXPECT_EQ(ReadBytes(out + "/readme.txt"), "old");
}

// Expanding a file writes it directly into the target, while expanding a folder recreates that
// folder inside the target.
TEST_F(Extraction, OneFileOneFolderOrTheRoot) {
  CFileTree::Item sub = Child(tree.GetRoot(), "sub");
  ASSERT_EQ(
      image.Expand(&tree, Child(sub, "Mixed Case.txt"), out.c_str(), Progress::Callback, &progress),
      1);
  EXPECT_EQ(ReadBytes(out + "/Mixed Case.txt"), ReadBytes(src + "/sub/Mixed Case.txt"));
  ASSERT_EQ(image.Expand(&tree, sub, (out).c_str(), Progress::Callback, &progress), 1);
  EXPECT_EQ(RunTool({"diff", "-r", src + "/sub", out + "/sub"}).exitCode, 0);
  // The file's times are its recorded date as UTC.
  FILENODE* node = tree.GetNode(Child(sub, "Mixed Case.txt"));
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&node->date, &ft));
  // FILETIME counts 100 ns ticks since 1601. Dividing by 10,000,000 gives seconds, and subtracting
  // 11644473600 moves the origin to 1970, matching st_mtime.
  std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  struct stat st {};
  ASSERT_EQ(::stat((out + "/sub/Mixed Case.txt").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_mtime), ticks / 10000000 - 11644473600ULL);
  // A folder standing where a file goes fails that file; the rest is still extracted.
  std::string rest = dir + "/rest";
  // A folder named readme.txt blocks that file, so Expand returns 0, yet data.bin and the deep
  // file must still match the source.
  MakeFolder(rest + "/readme.txt");
  EXPECT_EQ(image.Expand(&tree, tree.GetRoot(), rest.c_str(), Progress::Callback, &progress), 0);
  EXPECT_EQ(ReadBytes(rest + "/data.bin"), ReadBytes(src + "/data.bin"));
  EXPECT_EQ(ReadBytes(rest + "/sub/deeper/last.dat"), ReadBytes(src + "/sub/deeper/last.dat"));
}

TEST_F(Extraction, NeedsAnImageAndAFolder) {
  DataTree fresh;
  fresh.NewFolder("x", fresh.GetRoot());
  // A tree this image did not load, a target folder that does not exist, and a null progress
  // callback must each make Expand return 0.
  EXPECT_EQ(image.Expand(&fresh, fresh.GetRoot(), out.c_str(), Progress::Callback, &progress), 0);
  EXPECT_EQ(image.Expand(&tree, tree.GetRoot(), (dir + "/nowhere").c_str(), Progress::Callback,
                         &progress),
            0);
  EXPECT_EQ(image.Expand(&tree, tree.GetRoot(), out.c_str(), nullptr, &progress), 0);
}

} // namespace
