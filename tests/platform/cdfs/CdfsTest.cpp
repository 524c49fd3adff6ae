/*
 * Checks the cdfs reader against discs held in memory by MemorySource. Some discs are images that
 * xorriso builds from one shared temporary tree; others are small discs laid out byte by byte by
 * Record and HandDisc. Each test mounts a Volume on a source, then drives Lookup, List and Read.
 * It compares the results with xorriso's own listing of the same image, with the tree's file
 * contents, or with sizes worked out by hand. TheTree writes the tree once per process and MakeIso
 * turns it into an image. The last test stores the images, cut below sector 16, as fuzz seeds.
 */
#include "platform/cdfs/Cdfs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "tests/support/ImageFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

using fixtures::Bytes;
namespace fs = std::filesystem;
using fixtures::RunCommand;

// A disc in memory; raw sectors are made from the cooked ones, as a drive delivers mode 2.
class MemorySource final : public cdfs::SectorSource {
public:
  explicit MemorySource(Bytes image) : image_(std::move(image)) {}
  // Serves count cooked 2048-byte sectors starting at lba, and fails without copying anything when
  // the run would pass the image's end. The products are formed in 64 bits so that a large lba
  // times 2048 cannot wrap. Every call adds one to reads, including a call that then fails.
  bool ReadSectors(std::uint32_t lba, std::uint32_t count, void* buffer) override {
    ++reads;
    std::uint64_t at = std::uint64_t{lba} * 2048;
    std::uint64_t bytes = std::uint64_t{count} * 2048;
    if (at + bytes > image_.size()) {
      return false;
    }
    std::memcpy(buffer, image_.data() + at, bytes);
    return true;
  }
  // Answers any sector inside the cooked image with fixtures::RawSector(lba, 2) rather than with
  // the image's own bytes. A test therefore compares raw output against RawSector with the same
  // arguments. A sector at or past the image's end fails.
  bool ReadRawSector(std::uint32_t lba, void* buffer) override {
    if (std::uint64_t{lba} * 2048 >= image_.size()) {
      return false;
    }
    Bytes raw = fixtures::RawSector(lba, 2);
    std::memcpy(buffer, raw.data(), raw.size());
    return true;
  }
  // Counts ReadSectors calls; WholeSectorsAreReadInOneCall samples it before and after a single
  // Read.
  int reads = 0;

private:
  Bytes image_;
};

// Gives a fresh, empty folder for this process and name. The pid in the name keeps concurrent test
// processes apart, and remove_all first drops whatever an earlier run with the same pid left
// there. TEST_TMPDIR is used in place of /tmp when it is set.
std::string TempDir(const std::string& name) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") /
                 ("qnv-cdfs-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The tree every xorriso image of these tests holds.
struct Tree {
  std::string dir = TempDir("tree");
  // 300000 bytes is 146 whole sectors (146 * 2048 = 299008) plus 992 bytes, so the file ends
  // inside a sector and reads near its end must clamp.
  Bytes big = fixtures::NoiseSector(9, 300000);
  Tree() {
    WriteFile(fs::path(dir) / "README.TXT", Bytes{'h', 'i', '\n'});
    WriteFile(fs::path(dir) / "EMPTY.DAT", Bytes());
    WriteFile(fs::path(dir) / "DATA" / "BIG.BIN", big);
    // Seven nested folders put LEAF.TXT eight levels below the root.
    fs::path deep = fs::path(dir) / "D1" / "D2" / "D3" / "D4" / "D5" / "D6" / "D7";
    WriteFile(deep / "LEAF.TXT", Bytes{'l', 'e', 'a', 'f'});
    // 120 files of 0 to 119 bytes fill the MANY directory past one sector, and FILE0.TXT adds a
    // second empty file.
    for (int i = 0; i < 120; ++i) {
      WriteFile(fs::path(dir) / "MANY" / ("FILE" + std::to_string(i) + ".TXT"),
                Bytes(static_cast<std::size_t>(i), 'm'));
    }
    // The Chinese names, the blank and the mixed case exercise Joliet names; for the plain image
    // the first test takes the expected names from xorriso's own listing.
    WriteFile(fs::path(dir) / "中文目录" / "光盘.txt", Bytes{'z', 'h'});
    WriteFile(fs::path(dir) / "mixed Case.txt", Bytes{'c'});
  }
  // Runs at process exit for TheTree's static instance, removing the whole tree.
  ~Tree() { fs::remove_all(dir); }
};

// Function-local static, so the tree is written on first use and shared by every test; its
// contents, such as big, must stay unchanged.
Tree& TheTree() {
  static Tree tree;
  return tree;
}

// Passes -no-pad so the file holds just the volume's sectors, which lets the first test compare
// VolumeSectors() * 2048 with the image size. -J -joliet-long is added when joliet is set. The
// label is wrapped in single quotes without escaping, so it must not contain one. The temporary
// folder is removed once the bytes are read.
Bytes MakeIso(bool joliet, const std::string& label) {
  std::string out = TempDir("iso") + "/disc.iso";
  RunCommand("xorriso -as mkisofs -quiet -no-pad " + std::string(joliet ? "-J -joliet-long " : "") +
      "-V '" + label + "' -o '" + out + "' '" + TheTree().dir + "' 2>&1");
  Bytes image = fixtures::ReadWholeFile(out);
  fs::remove_all(fs::path(out).parent_path());
  return image;
}

// Collects every path below dir as "/a/b" by recursing depth first into entries flagged directory.
// If List fails, ASSERT_TRUE returns from this void call only, and the fatal failure is still
// recorded for the test.
void Walk(const cdfs::Volume& volume, const cdfs::Entry& dir, const std::string& path,
          std::set<std::string>* paths) {
  std::optional<std::vector<cdfs::Entry>> entries = volume.List(dir);
  ASSERT_TRUE(entries.has_value()) << path;
  for (const cdfs::Entry& e : *entries) {
    std::string child = path + "/" + e.name;
    paths->insert(child);
    if (e.directory) {
      Walk(volume, e, child, paths);
    }
  }
}

TEST(Cdfs, XorrisoImagesListAsXorrisoReadsThem) {
  struct Case {
    const char* name;
    bool joliet;
    const char* readFs; // how xorriso reads the same tree
  } const kCases[] = {
      {"Joliet tree", true, "norock"},
      {"plain ISO 9660 names", false, "ecma119"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes image = MakeIso(c.joliet, "FIXTURE_DISC");
    std::string path = TempDir("oracle") + "/disc.iso";
    WriteFile(path, image);
    std::set<std::string> expected;
    // Each path is read as one line in single quotes, and substr(1, size - 2) strips them:
    // "'/DATA/BIG.BIN'" becomes "/DATA/BIG.BIN". The root line "'/'" and lines of two characters
    // or fewer are skipped, matching Walk, which never records the root.
    std::istringstream listing(
        RunCommand("xorriso -read_fs " + std::string(c.readFs) + " -indev '" + path + "' -find / 2>/dev/null"));
    for (std::string line; std::getline(listing, line);) {
      if (line.size() > 2 && line != "'/'") {
        expected.insert(line.substr(1, line.size() - 2));
      }
    }
    fs::remove_all(fs::path(path).parent_path());

    MemorySource source(image);
    std::optional<cdfs::Volume> volume = cdfs::Volume::Mount(source);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->Joliet(), c.joliet);
    EXPECT_EQ(volume->Label(), "FIXTURE_DISC");
    EXPECT_EQ(std::uint64_t{volume->VolumeSectors()} * 2048, image.size());
    std::set<std::string> paths;
    Walk(*volume, volume->Root(), "", &paths);
    EXPECT_EQ(paths, expected);
  }
}

// Paths ignore case, accept backslashes or forward slashes, and work with or without a leading
// separator; each case also checks that Read stops at the file's end.
TEST(Cdfs, LooksUpWithoutRegardToCaseAndReadsFiles) {
  MemorySource source(MakeIso(true, "READS"));
  std::optional<cdfs::Volume> volume = cdfs::Volume::Mount(source);
  ASSERT_TRUE(volume.has_value());
  struct Case {
    const char* name;
    const char* path;
    Bytes content;
  } const kCases[] = {
      {"root file", "\\README.TXT", Bytes{'h', 'i', '\n'}},
      {"other case, forward slashes", "/readme.txt", Bytes{'h', 'i', '\n'}},
      {"deep folder", "d1\\D2\\d3\\D4\\d5\\D6\\d7\\leaf.txt", Bytes{'l', 'e', 'a', 'f'}},
      {"empty file", "EMPTY.DAT", Bytes()},
      {"Joliet keeps Chinese names and case", "中文目录\\光盘.txt", Bytes{'z', 'h'}},
      {"a name with a blank", "MIXED case.TXT", Bytes{'c'}},
      {"in a folder of several sectors", "MANY\\FILE119.TXT", Bytes(119, 'm')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<cdfs::Entry> entry = volume->Lookup(c.path);
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->directory);
    EXPECT_EQ(entry->size, c.content.size());
    // Ten spare bytes filled with 0xEE, and got preset to 99, show that Read reports only the
    // file's bytes and overwrites got, with 0 for the empty file.
    Bytes out(c.content.size() + 10, 0xEE);
    std::size_t got = 99;
    ASSERT_TRUE(volume->Read(*entry, 0, out.data(), out.size(), &got));
    EXPECT_EQ(got, c.content.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got)), c.content);
  }
  // A file used as a folder and a missing name both fail, while a lone backslash resolves to the
  // root directory.
  EXPECT_FALSE(volume->Lookup("README.TXT\\X").has_value());
  EXPECT_FALSE(volume->Lookup("NOPE").has_value());
  ASSERT_TRUE(volume->Lookup("\\").has_value());
  EXPECT_TRUE(volume->Lookup("\\")->directory);
}

TEST(Cdfs, ReadsAtAnyOffset) {
  MemorySource source(MakeIso(true, "OFFSETS"));
  std::optional<cdfs::Volume> volume = cdfs::Volume::Mount(source);
  ASSERT_TRUE(volume.has_value());
  std::optional<cdfs::Entry> big = volume->Lookup("DATA\\BIG.BIN");
  ASSERT_TRUE(big.has_value());
  const Bytes& content = TheTree().big;
  // The cases start on sector edges, straddle them, span many sectors, stop at or pass the end,
  // and cover the whole file.
  struct Case {
    std::uint64_t offset;
    std::size_t size;
  } const kCases[] = {{0, 2048}, {1, 2047}, {2047, 2}, {4096, 65536}, {1000, 100000},
                      {content.size() - 10, 100}, {content.size(), 5}, {0, content.size()}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.offset);
    Bytes out(c.size);
    std::size_t got = 0;
    ASSERT_TRUE(volume->Read(*big, c.offset, out.data(), out.size(), &got));
    // The expected count is clamped to the file's end. Offset 299990 with size 100 gives min(100,
    // 10) = 10, and offset 300000 gives 0 while Read still succeeds.
    std::size_t expected = c.offset >= content.size()
                               ? 0
                               : std::min<std::size_t>(c.size, content.size() - c.offset);
    ASSERT_EQ(got, expected);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got),
                           content.begin() + static_cast<std::ptrdiff_t>(c.offset)));
  }
}

// --- discs assembled by hand ---

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
// Writes v as ISO 9660's 8-byte both-endian field: PutLe32's copy in host order at at, then
// big-endian bytes at at + 4. For example, 30 ends in 00 00 00 1E.
void PutBoth32(Bytes& b, std::size_t at, std::uint32_t v) {
  PutLe32(b, at, v);
  for (int i = 0; i < 4; ++i) {
    b[at + 4 + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
}

// Builds one directory record: the length byte, the extent and data length both-endian at 2 and
// 10, date bytes, the directory flag 0x02 at 25, the name length at 32 and the name at 33. An even
// name length gets one pad byte so the record length stays even. A nonzero xaAttributes appends 14
// bytes holding the attributes big-endian at +4 and "XA" at +6. For example, "AVSEQ01.DAT;1" is 13
// bytes long: 33 + 13 = 46, plus 14 gives 60, with the attributes at 50 and 51.
Bytes Record(const std::string& name, std::uint32_t extent, std::uint32_t length, bool directory,
             std::uint16_t xaAttributes = 0) {
  std::size_t nameLength = name.size();
  std::size_t size = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0) + (xaAttributes ? 14 : 0);
  Bytes r(size, 0);
  r[0] = static_cast<std::uint8_t>(size);
  PutBoth32(r, 2, extent);
  PutBoth32(r, 10, length);
  r[18] = 100; // 2000
  r[19] = 1;
  r[20] = 2;
  r[25] = directory ? 0x02 : 0;
  r[32] = static_cast<std::uint8_t>(nameLength);
  std::memcpy(&r[33], name.data(), nameLength);
  if (xaAttributes != 0) {
    std::size_t su = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    r[su + 4] = static_cast<std::uint8_t>(xaAttributes >> 8);
    r[su + 5] = static_cast<std::uint8_t>(xaAttributes);
    r[su + 6] = 'X';
    r[su + 7] = 'A';
  }
  return r;
}

// A 30-sector disc: descriptor at 16, terminator at 17, the root directory at 20 holding the
// given records after "." and "..", file data from 22 on.
Bytes HandDisc(const std::vector<Bytes>& records, std::uint32_t volumeSectors = 30) {
  // The buffer is always 30 sectors; volumeSectors only sets the size written in the descriptor,
  // so a smaller value declares a volume that ends before the root and data bytes that still
  // exist.
  Bytes disc(30 * 2048, 0);
  std::size_t pvd = 16 * 2048;
  // Primary volume descriptor: type 1, "CD001", version 1, a 32-byte blank-padded label at 40, the
  // volume size at 80 and the root's record at 156.
  disc[pvd] = 1;
  std::memcpy(&disc[pvd + 1], "CD001", 5);
  disc[pvd + 6] = 1;
  std::memcpy(&disc[pvd + 40], "HAND                            ", 32);
  PutBoth32(disc, pvd + 80, volumeSectors);
  // The root's name is a single zero byte, whose length of 1 is odd, so the record is 33 + 1 = 34
  // bytes with no pad and fills the 34 bytes copied to offset 156.
  Bytes root = Record(std::string(1, '\0'), 20, 2048, true);
  std::memcpy(&disc[pvd + 156], root.data(), 34);
  std::size_t term = 17 * 2048;
  // Type 255 marks the end of the descriptor set.
  disc[term] = 255;
  std::memcpy(&disc[term + 1], "CD001", 5);
  std::size_t at = 20 * 2048;
  // "." and ".." are named by the bytes 0 and 1 and both point at sector 20. The caller's records
  // follow back to back and must all fit in the single 2048-byte sector that the root's length
  // declares.
  for (const Bytes& r : {Record(std::string(1, '\0'), 20, 2048, true),
                         Record(std::string(1, '\1'), 20, 2048, true)}) {
    std::memcpy(&disc[at], r.data(), r.size());
    at += r.size();
  }
  for (const Bytes& r : records) {
    std::memcpy(&disc[at], r.data(), r.size());
    at += r.size();
  }
  // Sectors 22 to 29 get fixtures::CookedSector(n), so any extent there holds known bytes.
  for (std::uint32_t n = 22; n < 30; ++n) {
    Bytes s = fixtures::CookedSector(n);
    std::copy(s.begin(), s.end(), disc.begin() + n * 2048);
  }
  return disc;
}

// AVSEQ01.DAT's attributes make it a CDXA file and INFO.VCD's do not, as the checks below show. A
// CDXA file reads as a 44-byte RIFF header followed by each sector in raw 2352-byte form. Three
// sectors give 44 + 3 * 2352 = 7100 bytes, a RIFF size of 7100 - 8 = 7092 and a data chunk of
// 7056.
TEST(Cdfs, VideoCdFilesReadAsCdxa) {
  MemorySource source(HandDisc({Record("AVSEQ01.DAT;1", 22, 3 * 2048, false, 0x1000 | 0x0500),
                                Record("INFO.VCD;1", 25, 2048, false, 0x0800)}));
  std::optional<cdfs::Volume> volume = cdfs::Volume::Mount(source);
  ASSERT_TRUE(volume.has_value());
  EXPECT_EQ(volume->Label(), "HAND");
  std::optional<cdfs::Entry> dat = volume->Lookup("avseq01.dat");
  ASSERT_TRUE(dat.has_value());
  EXPECT_TRUE(dat->cdxa);
  EXPECT_EQ(dat->size, 44u + 3 * 2352);
  Bytes all(dat->size + 100);
  std::size_t got = 0;
  ASSERT_TRUE(volume->Read(*dat, 0, all.data(), all.size(), &got));
  ASSERT_EQ(got, dat->size);
  EXPECT_EQ(std::string(all.begin(), all.begin() + 4), "RIFF");
  std::uint32_t riff, data;
  std::memcpy(&riff, &all[4], 4);
  std::memcpy(&data, &all[40], 4);
  EXPECT_EQ(riff, dat->size - 8);
  EXPECT_EQ(std::string(all.begin() + 8, all.begin() + 16), "CDXAfmt ");
  EXPECT_EQ(all[16], 16);
  EXPECT_EQ(all[26], 'X');
  EXPECT_EQ(all[27], 'A');
  EXPECT_EQ(std::string(all.begin() + 36, all.begin() + 40), "data");
  EXPECT_EQ(data, 3u * 2352);
  // The raw sectors come from MemorySource::ReadRawSector, so the sectors of extents 22, 23 and 24
  // must equal RawSector at 44 + k * 2352.
  for (std::uint32_t k = 0; k < 3; ++k) {
    Bytes raw = fixtures::RawSector(22 + k, 2);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), all.begin() + 44 + k * 2352));
  }
  // A read inside the header and on into the first sector.
  Bytes part(100);
  // Offset 40 with 100 bytes covers the data length at 40 to 43 and then raw bytes, so part[4] is
  // byte 44, the first byte of sector 22's raw form.
  ASSERT_TRUE(volume->Read(*dat, 40, part.data(), part.size(), &got));
  EXPECT_EQ(part[4], 0x00); // first byte of the sync pattern
  EXPECT_EQ(part[5], 0xFF);

  std::optional<cdfs::Entry> info = volume->Lookup("INFO.VCD");
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->cdxa) << "form 1 files read as data";
  EXPECT_EQ(info->size, 2048u);
}

// Each case mounts a fresh hand disc with one damaged record set. It checks whether Lookup finds
// the path and whether Read then succeeds. FAR.BIN starts at 29 and spans sectors 29 to 31, past
// the 30-sector volume, so it is found but cannot be read. LOOP points at sector 20, the root
// itself, so any number of LOOP steps before F.TXT still resolves.
TEST(Cdfs, DamagedDirectoriesFailCleanly) {
  Bytes nameTooLong = Record("NAME;1", 22, 10, false);
  // A name length of 200 runs far past the 40-byte record (33 + 6 + 1 pad).
  nameTooLong[32] = 200;
  Bytes tooShort = Record("S;1", 22, 10, false);
  // A record length of 20 is below the 33 bytes every record header occupies.
  tooShort[0] = 20;
  struct Case {
    const char* name;
    std::vector<Bytes> records;
    const char* path;
    bool found;
    bool reads;
  } const kCases[] = {
      {"extent past the volume", {Record("FAR.BIN;1", 29, 3 * 2048, false)}, "FAR.BIN", true, false},
      {"directory past the volume", {Record("FARDIR", 1000, 2048, true)}, "FARDIR\\X", false, false},
      {"a name longer than its record", {nameTooLong}, "NAME", false, false},
      {"a record shorter than its header", {tooShort}, "S", false, false},
      {"a loop back to the root",
       {Record("LOOP", 20, 2048, true), Record("F.TXT;1", 22, 5, false)},
       "LOOP\\LOOP\\LOOP\\LOOP\\F.TXT", true, true},
      {"a name with a backslash is not listed", {Record("A\\B;1", 22, 5, false)}, "A\\B", false,
       false},
      {"a directory over 32 MiB", {Record("HUGE", 22, 0x7FFFFFFF, true)}, "HUGE\\X", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemorySource source(HandDisc(c.records));
    std::optional<cdfs::Volume> volume = cdfs::Volume::Mount(source);
    ASSERT_TRUE(volume.has_value());
    std::optional<cdfs::Entry> entry = volume->Lookup(c.path);
    ASSERT_EQ(entry.has_value(), c.found);
    if (entry) {
      Bytes out(8192);
      std::size_t got = 0;
      EXPECT_EQ(volume->Read(*entry, 0, out.data(), out.size(), &got), c.reads);
    }
  }
  // A path deeper than any disc holds is refused, loop or not.
  MemorySource source(HandDisc({Record("LOOP", 20, 2048, true)}));
  std::optional<cdfs::Volume> volume = cdfs::Volume::Mount(source);
  std::string deep;
  for (int i = 0; i < 100; ++i) {
    deep += "LOOP\\";
  }
  EXPECT_FALSE(volume->Lookup(deep).has_value());
}

// Mount fails with no descriptor at all, when sector 16 does not exist (exactly 16 sectors), and
// when the descriptor declares 10 sectors while the root points at sector 20.
TEST(Cdfs, NoVolumeNoMount) {
  struct Case {
    const char* name;
    Bytes disc;
  } const kCases[] = {
      {"all zero", Bytes(40 * 2048, 0)},
      {"too short for a descriptor", Bytes(16 * 2048, 0)},
      {"root past the volume", HandDisc({}, 10)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.disc);
    EXPECT_FALSE(cdfs::Volume::Mount(source).has_value());
  }
}

// The first 64 KiB of BIG.BIN are 32 whole sectors from the file's start. reads is sampled after
// Mount and Lookup, so only the Read's own source calls count, and exactly one ReadSectors call
// must cover them.
TEST(Cdfs, WholeSectorsAreReadInOneCall) {
  MemorySource source(MakeIso(false, "RUNS"));
  std::optional<cdfs::Volume> volume = cdfs::Volume::Mount(source);
  std::optional<cdfs::Entry> big = volume->Lookup("DATA\\BIG.BIN");
  ASSERT_TRUE(big.has_value());
  Bytes out(64 * 1024);
  std::size_t got = 0;
  int before = source.reads;
  ASSERT_TRUE(volume->Read(*big, 0, out.data(), out.size(), &got));
  EXPECT_EQ(source.reads - before, 1);
}

// The seed corpus of the file system's fuzz target: the tests' images, without their empty
// system area (the target reads sectors below 16 as zeros).
TEST(Cdfs, WritesFuzzSeeds) {
  // Each seed drops sectors 0 to 15, so the file starts with sector 16's descriptor. The hand disc
  // shrinks to 14 sectors, 28672 bytes, within the 64 KiB bound asserted here.
  fs::path dir = fs::path(qnvtest::FuzzSeedDir()) / "CdfsFuzz";
  fs::create_directories(dir);
  struct Seed {
    const char* name;
    Bytes disc;
  } const kSeeds[] = {
      {"hand-cdxa", HandDisc({Record("AVSEQ01.DAT;1", 22, 3 * 2048, false, 0x1500),
                              Record("LOOP", 20, 2048, true)})},
  };
  for (const Seed& s : kSeeds) {
    Bytes tail(s.disc.begin() + 16 * 2048, s.disc.end());
    ASSERT_LE(tail.size(), 65536u);
    WriteFile(dir / s.name, tail);
  }
  // A small xorriso image with a Joliet tree.
  std::string tree = TempDir("seedtree");
  WriteFile(fs::path(tree) / "A.TXT", Bytes{'a'});
  WriteFile(fs::path(tree) / "SUB" / "Deep" / "b.txt", Bytes{'b'});
  std::string iso = TempDir("seediso") + "/seed.iso";
  // The seed image comes from its own two-file tree so that it stays under 64 KiB after the cut.
  RunCommand("xorriso -as mkisofs -quiet -no-pad -J -V SEED -o '" + iso + "' '" + tree + "' 2>&1");
  Bytes image = fixtures::ReadWholeFile(iso);
  Bytes tail(image.begin() + 16 * 2048, image.end());
  ASSERT_LE(tail.size(), 65536u);
  WriteFile(dir / "xorriso-joliet", tail);
  fs::remove_all(tree);
  fs::remove_all(fs::path(iso).parent_path());
}

} // namespace
