// The smaller pieces under the engine: the buffered output file, CFile on the stand-in with its
// new calls, the names of both trees, and the model of the disc's file tree.
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IsoFixtures.h"
#include "isoeditor/BufferedFile.h"
#include "isoeditor/IsoImage.h"
#include "isoeditor/IsoNames.h"
#include "text/Gbk.h"
#include "text/Utf16.h"

namespace {

using isotest::Content;
using isotest::MakeFolder;
using isotest::Progress;
using isotest::ReadBytes;
using isotest::WriteBytes;
using qnvwin32::testing::TestRoot;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Used wherever a test creates a file: create (an existing file is truncated), open for reading
// and writing, binary.
constexpr UINT kCreate = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;

// The file takes the buffer only when it is full: whole 64 KB blocks at 64 KB offsets, whatever
// the size of the writes, and the bytes end up exactly as written.
TEST(BufferedFile, GathersWritesIntoWholeBlocks) {
  TestRoot root;
  std::string path = root.Scratch() + "/out.bin";
  // inFile is how many bytes the disk file holds when it is read before Close: whole 64 KB blocks
  // only. For example, 3000 x 22 = 66000 bytes passes 65536, so one block is flushed and 464 bytes
  // wait in the buffer.
  struct Case {
    const char* name;
    UINT piece;
    int writes;
    std::size_t inFile; // after the writes, before Close
  } const cases[] = {
      {"31 sectors stay buffered", 2048, 31, 0},
      {"the 32nd sector fills the block", 2048, 32, 65536},
      {"a write across the block's end", 3000, 22, 65536},
      {"two blocks and a rest", 3000, 50, 131072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBufferedFile file;
    ASSERT_EQ(file.Open(path.c_str(), kCreate, nullptr), 1);
    // Computed in 64 bits so that piece x writes cannot overflow a UINT.
    std::uint64_t total = std::uint64_t{c.piece} * static_cast<std::uint64_t>(c.writes);
    // The file is made 4096 bytes longer than the data, so the final check can tell the zero tail
    // from written bytes and see that Close does not cut the length back to the position.
    file.SetLength(total + 4096);
    file.SeekToBegin();
    std::string data = Content(static_cast<std::size_t>(total), 5);
    for (int i = 0; i < c.writes; ++i) {
      file.Write(data.data() + static_cast<std::size_t>(i) * c.piece, c.piece);
    }
    EXPECT_EQ(file.GetPosition(), total);
    EXPECT_EQ(file.GetLength(), total + 4096);
    // The file is read by a separate stream while the buffer still holds the tail. The bytes past
    // inFile must still be the zeros SetLength left, which shows that no partial block reached the
    // disk; in "two blocks and a rest", 150000 written leaves 131072 on disk and 18928 buffered.
    std::string early = ReadBytes(path);
    EXPECT_EQ(early.substr(0, c.inFile), data.substr(0, c.inFile));
    EXPECT_EQ(early.substr(c.inFile, static_cast<std::size_t>(total) - c.inFile),
              std::string(static_cast<std::size_t>(total) - c.inFile, '\0'));
    // Close(1) flushes the remaining partial block and keeps the length set earlier.
    file.Close(1);
    std::string written = ReadBytes(path);
    ASSERT_EQ(written.size(), total + 4096);
    EXPECT_EQ(written.substr(0, data.size()), data);
    EXPECT_EQ(written.substr(data.size()), std::string(4096, '\0'));
  }
}

TEST(BufferedFile, CloseKeepsOrCuts) {
  TestRoot root;
  std::string path = root.Scratch() + "/out.bin";
  struct Case {
    const char* name;
    int writes;
    int keep;
    std::size_t length;
  } const cases[] = {
      {"keep, empty buffer", 0, 1, 8192}, {"keep after writes", 3, 1, 8192}, {"cut", 3, 0, 0}};
  // keep is the argument to Close. 1 keeps the 8192 bytes set beforehand even when nothing was
  // written; 0 truncates the file to zero bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBufferedFile file;
    ASSERT_EQ(file.Open(path.c_str(), kCreate, nullptr), 1);
    file.SetLength(8192);
    file.SeekToBegin();
    for (int i = 0; i < c.writes; ++i) {
      file.Write("abcd", 4);
    }
    file.Close(c.keep);
    std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), c.length);
    // Content can be compared only when the file was kept and written to: three 4-byte writes give
    // 12 bytes.
    if (c.keep != 0 && c.writes > 0) {
      EXPECT_EQ(bytes.substr(0, 12), "abcdabcdabcd");
    }
  }
}

// A file-size limit below the image: the make fails instead of leaving a short image behind.
TEST(BufferedFile, FileSizeLimitFailsTheMake) {
  TestRoot root;
  std::string dir = root.Scratch();
  WriteBytes(dir + "/big.bin", Content(400000, 3));
  // The limit is set in a forked child so it cannot reach the test process or later tests. The
  // child reports only through its exit status.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 200000 bytes is half the 400000-byte source file, so the image cannot be written in full.
    rlimit limit{200000, 200000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    DataTree tree;
    tree.AddDiskFile(dir + "/big.bin", tree.GetRoot(), tree.GetRoot());
    CIsoImage image;
    CBufferedFile sink;
    Progress progress;
    int result =
        image.Make(&tree, (dir + "/limited.iso").c_str(), &sink, Progress::Callback, &progress);
    ::_exit(result == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// True under AddressSanitizer or ThreadSanitizer, detected through GCC's macros or, failing those,
// Clang's __has_feature. It is false when neither can tell.
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

// The process runs out of address space once the directories are due (after the system area is
// in the target): the make reports "内存不足！" and leaves no half-written image behind.
int LimitMemoryAtDirectories(int, const char* text, void*) {
  // Only the report carrying this text lowers the limit; every other report just lets the make
  // continue.
  if (std::string_view(text) == "目录描述表") {
    // The first field of /proc/self/statm is the total program size in pages. Times the page size,
    // it is the address space in use right now, and it becomes the soft limit so that any further
    // mapping fails.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::getpagesize()));
    ::setrlimit(RLIMIT_AS, &limit);
  }
  return 1;
}

TEST(IsoWriterMemory, OutOfMemoryIsReportedAndLeavesNoImage) {
  if (kSanitizedAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator takes its memory from a reserve made at start, "
                    "so an address-space limit never reaches it";
  }
  TestRoot root;
  std::string dir = root.Scratch();
  // Directories of a few hundred KB each: their buffers need fresh mappings.
  MakeFolder(dir + "/src");
  for (int i = 0; i < 2000; ++i) {
    WriteBytes(dir + "/src/" + std::string(90, 'n') + std::to_string(i) + ".txt", "x");
  }
  std::string target = dir + "/out.iso";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DataTree tree;
    // The tree is built in the child before Make, while memory is still unlimited.
    isotest::AddFolderToRoot(tree, dir + "/src");
    int code = 0;
    {
      CIsoImage image;
      CBufferedFile sink;
      int result = image.Make(&tree, target.c_str(), &sink, LimitMemoryAtDirectories, nullptr);
      // The soft limit goes back up to the hard limit before any check, so the comparisons below
      // can allocate.
      rlimit limit{};
      ::getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_AS, &limit);
      struct stat st {};
      if (result != 0) {
        code = 1;
      } else if (image.errorText != "内存不足！") {
        code = 2;
      } else if (::stat(target.c_str(), &st) == 0 && st.st_size != 0) {
        code = 3;
      }
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 1: the make succeeded; 2: another message; 3: a partial image was left.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MfcFile, ReportsAndThrowsAsTheClassLibraryDoes) {
  TestRoot root;
  std::string dir = root.Scratch();
  // The same CFile and CFileException serve every open, and each failed Open fills error with its
  // cause and OS error.
  CFile file;
  CFileException error;
  // A missing parent folder gives badPath with ERROR_PATH_NOT_FOUND. A missing file in an existing
  // folder gives fileNotFound.
  EXPECT_FALSE(file.Open((dir + "/missing/x").c_str(), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::badPath);
  EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(file.Open((dir + "/x").c_str(), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);

  ASSERT_TRUE(file.Open((dir + "/x").c_str(), kCreate));
  file.Write("0123456789", 10);
  // Positions and lengths pass 4 GiB.
  file.SetLength((5ULL << 30) + 3);
  EXPECT_EQ(file.GetLength(), (5ULL << 30) + 3);
  EXPECT_EQ(file.GetPosition(), 10u);
  EXPECT_EQ(file.Seek(5LL << 30, CFile::begin), 5ULL << 30);
  file.Write("end", 3);
  file.SeekToBegin();
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // After "end" was written at 5 GiB, the length is 5 GiB + 3. Seeking -2 from the end lands on
  // 'n', so a 16-byte read returns only the 2 bytes left.
  file.Seek(-2, CFile::end);
  EXPECT_EQ(file.Read(buffer, 16), 2u);
  EXPECT_EQ(std::string(buffer, 2), "nd");
  // Leaves "0123" for the read-only reopen below.
  file.SetLength(4);
  file.Close();

  ASSERT_TRUE(file.Open((dir + "/x").c_str(), CFile::modeRead));
  bool threw = false;
  // Writing to a file opened with modeRead throws a heap-allocated CFileException pointer. The
  // handler frees it with Delete, as MFC exceptions are freed.
  try {
    file.Write("x", 1);
  } catch (CFileException* e) {
    threw = true;
    e->Delete();
  }
  EXPECT_TRUE(threw);
  file.Close();
}

TEST(Win32Times, ConvertAndSetFileTimes) {
  TestRoot root;
  std::string path = root.Scratch() + "/t.txt";
  WriteBytes(path, "t");
  struct Case {
    const char* name;
    SYSTEMTIME time;
    std::int64_t unixSeconds;
  } const cases[] = {
      {"epoch", {1970, 1, 4, 1, 0, 0, 0, 0}, 0},
      {"leap day", {2024, 2, 4, 29, 13, 14, 15, 0}, 1709212455},
      {"end of a century", {2000, 12, 0, 31, 23, 59, 59, 0}, 978307199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    // Only year, day and second are compared after the round trip.
    EXPECT_EQ(back.wYear, c.time.wYear);
    EXPECT_EQ(back.wDay, c.time.wDay);
    EXPECT_EQ(back.wSecond, c.time.wSecond);
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeReadWrite));
    // The same FILETIME goes to creation, access and write times; only the write time is read back
    // below.
    ASSERT_TRUE(SetFileTime(file.m_hFile, &ft, &ft, &ft));
    file.Close();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, ft.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, ft.dwHighDateTime);
    EXPECT_EQ(data.nFileSizeLow, 1u);
  }
  // 2023 is not a leap year, so 29 February fails to convert.
  SYSTEMTIME invalid{2023, 2, 0, 29, 0, 0, 0, 0};
  FILETIME ft{};
  EXPECT_FALSE(SystemTimeToFileTime(&invalid, &ft));
  // Links show as reparse points, over their target's kind.
  std::filesystem::create_directory_symlink(root.Scratch(), root.Scratch() + "/link");
  DWORD attributes = GetFileAttributesA((root.Scratch() + "/link").c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

TEST(IsoNames, IdentifiersOfBothTrees) {
  // ISO identifiers are cut to 30 bytes: 31 'a' give 30.
  EXPECT_EQ(iso::IsoIdentifier(std::string(31, 'a')), std::string(30, 'a'));
  // GBK double-byte characters are never split: 15 fit in 30 bytes, 16 do not.
  EXPECT_EQ(iso::IsoIdentifier("一二三四五六七八九十一二三四五六"),
            text::GbkFromUtf8("一二三四五六七八九十一二三四五"));
  // Each emoji is one surrogate pair in UTF-16, so 60 of them make 120 units. The cut is at 102
  // units, 51 whole pairs, because the 103-unit limit seen below would split a pair.
  std::string surrogates;
  for (int i = 0; i < 60; ++i) {
    surrogates += "😀";
  }
  std::vector<std::string_view> names = {surrogates};
  std::vector<std::u16string> ids = iso::JolietIdentifiers(names);
  EXPECT_EQ(ids[0].size(), 102u);
  EXPECT_EQ(ids[0].back(), 0xDE00); // never the first half of a pair
  std::string a = std::string(110, 'x') + "A";
  std::string b = std::string(110, 'X') + "B";
  std::string c = std::string(110, 'x') + "C";
  // a and c give the same first 103 units, and b differs from them only in case. The first name
  // keeps the plain cut, and the later ones are shortened to 101 units with "~1" and "~2" in
  // order, so clashes are found regardless of case.
  names = {a, b, c, "short"};
  ids = iso::JolietIdentifiers(names);
  EXPECT_EQ(text::Utf8FromUtf16(ids[0]), std::string(103, 'x'));
  EXPECT_EQ(text::Utf8FromUtf16(ids[1]), std::string(101, 'X') + "~1");
  EXPECT_EQ(text::Utf8FromUtf16(ids[2]), std::string(101, 'x') + "~2");
  EXPECT_EQ(text::Utf8FromUtf16(ids[3]), "short");
  // The Joliet volume id is cut to 16 units: 20 'v' give 16.
  EXPECT_EQ(iso::JolietVolumeId(std::string(20, 'v')).size(), 16u);

  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } const cases[] = {{"plain", "a.txt", "a.txt"},
                     {"dots", "..", "_"},
                     {"dot", ".", "_"},
                     {"empty", "", "_"},
                     {"separators", "a\\b/c", "a_b_c"},
                     {"reserved", "x:*?\"<>|", "x_______"},
                     {"control", "a\x01\x1f", "a__"},
                     {"chinese", "中文", "中文"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(iso::SanitisedName(k.in), k.out);
  }
  // The ";1" version suffix is dropped. Joliet identifiers are big-endian UTF-16 bytes, so
  // {0,'a',0,';',0,'1'} gives "a".
  const std::uint8_t versioned[] = {'A', '.', 'T', 'X', 'T', ';', '1'};
  EXPECT_EQ(iso::NameFromIsoIdentifier(versioned), "A.TXT");
  const std::uint8_t joliet[] = {0, 'a', 0, ';', 0, '1'};
  EXPECT_EQ(iso::NameFromJolietIdentifier(joliet), "a");
  // A lone high surrogate, and an invalid UTF-8 byte 0xFF, both become U+FFFD, whose UTF-8 form is
  // EF BF BD.
  EXPECT_EQ(text::Utf8FromUtf16(std::u16string(1, static_cast<char16_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(text::Utf16FromUtf8("\xff"), u"\xFFFD");
}

// Members initialise in declaration order. dir is set from root's Scratch, so it must stay
// declared after root.
class ModelTree : public ::testing::Test {
protected:
  TestRoot root;
  std::string dir = root.Scratch();
  DataTree tree;
};

TEST_F(ModelTree, NamesRenamesAndClashes) {
  struct Valid {
    const char* name;
    int valid;
  } const valid[] = {{"a.txt", 1}, {"中文", 1}, {"", 0},    {".", 0},  {"..", 0},
                     {"a\\b", 0},  {"a/b", 0},  {"a:b", 0}, {"a*", 0}, {"a?", 0},
                     {"\"", 0},    {"<", 0},    {">", 0},   {"|", 0},  {"...", 1}};
  for (const Valid& v : valid) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(DataTree::IsValidName(v.name), v.valid);
  }
  MakeFolder(dir + "/src/sub");
  WriteBytes(dir + "/A.TXT", "upper");
  WriteBytes(dir + "/src/a.txt", "lower");
  WriteBytes(dir + "/src/sub/A.TXT", "inside");
  WriteBytes(dir + "/src/readme.txt", "r");
  CFileTree::Item top = tree.GetRoot();
  ASSERT_EQ(tree.AddDiskFile(dir + "/A.TXT", top, top), 1);
  tree.AddFolderContents(dir + "/src", top, top);
  // a.txt clashes with A.TXT at the top; inside the new folder nothing is tested.
  EXPECT_THAT(tree.clashList.clashes, ElementsAre(dir + "/src\\a.txt"));
  // The three files are A.TXT, readme.txt and sub/A.TXT. The clashing a.txt is left out, and the
  // contents of src go straight into the top without a src folder, so sub is the only folder.
  EXPECT_EQ(tree.fileCount, 3);
  EXPECT_EQ(tree.folderCount, 1);

  CFileTree::Item readme = 0;
  // Siblings are walked by their links, and item 0 ends the list.
  for (auto c = tree.GetFirstChild(top); c != 0; c = tree.GetNextSibling(c)) {
    if (tree.GetItemText(c) == "readme.txt") {
      readme = c;
    }
  }
  ASSERT_NE(readme, 0u);
  // changed is cleared so the checks below can see which renames set it.
  tree.changed = false;
  EXPECT_EQ(tree.Rename(readme, "readme.txt"), DataTree::RenameResult::Unchanged);
  EXPECT_FALSE(tree.changed);
  // A name that differs from the item's own name only in case counts as a clash, not as unchanged.
  EXPECT_EQ(tree.Rename(readme, "README.TXT"), DataTree::RenameResult::Clash);
  EXPECT_EQ(tree.Rename(readme, "a.txt"), DataTree::RenameResult::Clash);
  EXPECT_EQ(tree.Rename(readme, ""), DataTree::RenameResult::InvalidName);
  EXPECT_EQ(tree.Rename(readme, "a|b"), DataTree::RenameResult::InvalidName);
  EXPECT_EQ(tree.Rename(readme, "new.txt"), DataTree::RenameResult::Renamed);
  EXPECT_EQ(tree.GetNode(readme)->name, "new.txt");
  // HasChildNamed matches regardless of case: NEW.TXT finds new.txt.
  EXPECT_EQ(tree.HasChildNamed(top, "NEW.TXT"), 1);
  EXPECT_EQ(tree.HasChildNamed(top, "readme.txt"), 0);
  EXPECT_TRUE(tree.changed);
}

TEST_F(ModelTree, FreeFolderNamesAndSizeTexts) {
  CFileTree::Item top = tree.GetRoot();
  ASSERT_EQ(tree.NewFolder("新建文件夹", top), 1);
  // NewFolder returns 0 for a name already in the folder.
  EXPECT_EQ(tree.NewFolder("新建文件夹", top), 0);
  ASSERT_EQ(tree.NewFolder("新建文件夹(2)", top), 1);
  // The base name and "(2)" are taken, so the first free pattern number is 3.
  EXPECT_EQ(tree.FreeFolderName(top, "新建文件夹", "新建文件夹(%d)"), "新建文件夹(3)");
  struct Size {
    std::uint64_t bytes;
    const char* text;
  } const sizes[] = {{0, "0KB"},    {1, "1KB"},           {1536, "2KB"},
                     {2048, "2KB"}, {1024000, "1,000KB"}, {1264196608ULL, "1,234,567KB"}};
  for (const Size& s : sizes) {
    EXPECT_EQ(DataTree::SizeText(s.bytes), s.text);
  }
}

TEST_F(ModelTree, CountersFollowDeletesAndTypesAreAskedOncePerExtension) {
  // Records each extension it is asked about and numbers its answers by order of asking, so the
  // test can see how often the tree asks.
  struct Types : FileTypeSource {
    std::vector<std::string> asked;
    int folders = 0;
    FileType ForExtension(const std::string& extension) override {
      asked.push_back(extension);
      return {"type " + extension, static_cast<std::int32_t>(asked.size())};
    }
    FileType ForFolder() override {
      ++folders;
      return {"folder", 7};
    }
  } types;
  tree.SetTypeSource(&types);
  MakeFolder(dir + "/src/sub/deeper");
  WriteBytes(dir + "/src/a.TXT", Content(1000, 1));
  WriteBytes(dir + "/src/b.txt", Content(2000, 2));
  WriteBytes(dir + "/src/sub/c.bin", Content(3000, 3));
  WriteBytes(dir + "/src/sub/deeper/noext", Content(4000, 4));
  WriteBytes(dir + "/src/sub/deeper/d.txt", Content(5000, 5));
  CFileTree::Item top = tree.GetRoot();
  CFileTree::Item src = tree.AddDiskFolder(dir + "/src", top, top);
  ASSERT_NE(src, 0u);
  tree.AddFolderContents(dir + "/src", src, top);
  EXPECT_EQ(tree.fileCount, 5);
  // 1000 + 2000 + 3000 + 4000 + 5000 = 15000 bytes; the folders are src, sub and deeper.
  EXPECT_EQ(tree.fileBytes, 15000u);
  EXPECT_EQ(tree.folderCount, 3);
  // Extensions are asked lowercased and once each: a.TXT, b.txt and d.txt share "txt", c.bin adds
  // "bin", and noext asks for "". Three folders bring a single ForFolder call.
  EXPECT_THAT(types.asked, ElementsAre("txt", "bin", ""));
  EXPECT_EQ(types.folders, 1);
  CFileTree::Item sub = 0;
  for (auto c = tree.GetFirstChild(src); c != 0; c = tree.GetNextSibling(c)) {
    if (tree.GetItemText(c) == "sub") {
      sub = c;
    }
  }
  ASSERT_NE(sub, 0u);
  EXPECT_EQ(tree.GetNode(sub)->typeName, "folder");
  // Deleting sub removes c.bin, noext, d.txt and deeper: 3000 + 4000 + 5000 = 12000 bytes and two
  // folders. That leaves a.TXT and b.txt.
  tree.DeleteSubtree(sub);
  EXPECT_EQ(tree.fileCount, 2);
  EXPECT_EQ(tree.fileBytes, 3000u);
  EXPECT_EQ(tree.folderCount, 1);
  // The tree is emptied; the root item's text goes back to the default while the given name is
  // kept in visibleRootText.
  tree.ResetVolume("我的虚拟光盘");
  EXPECT_EQ(tree.fileCount, 0);
  EXPECT_EQ(tree.GetItemText(tree.GetRoot()), "新虚拟光盘");
  EXPECT_EQ(tree.visibleRootText, "我的虚拟光盘");
}

TEST_F(ModelTree, LinksToFoldersAreNotFollowed) {
  MakeFolder(dir + "/src/sub");
  WriteBytes(dir + "/src/sub/f.txt", "f");
  WriteBytes(dir + "/target.txt", "target");
  // up links back to src, which would loop if followed. file-link.txt links to a 6-byte file. The
  // dump lists the file link with its target's size and has no entry at all for up.
  std::filesystem::create_directory_symlink(dir + "/src", dir + "/src/sub/up");
  std::filesystem::create_symlink(dir + "/target.txt", dir + "/src/file-link.txt");
  tree.AddFolderContents(dir + "/src", tree.GetRoot(), tree.GetRoot());
  EXPECT_EQ(isotest::Dump(tree), "/file-link.txt file 6\n/sub dir\n/sub/f.txt file 1\n");
}

} // namespace
