/*
 * Tests a disc image reader that reads plain ISO, raw BIN, headered, QNI and FarStone images. The
 * file access goes through host callbacks over std::FILE, and those callbacks record opens, reads
 * and the last offset in the global gFiles. Each test creates a reader, installs the callbacks,
 * then uses Open, GetInfo, ReadBytes or ReadRaw and Close. The fixture resets gFiles before each
 * test, and after deleting the reader it requires every handle the reader opened to be closed. The
 * destructor removes the temporary images, which runs after TearDown.
 */
#include "reader/QniSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;

// The host's file callbacks over std::FILE, with a record of what the reader asked for.
struct HostFiles {
  // Handles opened and not yet closed, keyed by the FILE pointer value. TearDown requires this set
  // to be empty.
  std::set<std::uintptr_t> open;
  int opens = 0;
  int reads = 0;
  // Offset of the most recent read. It is used to check that large sector numbers did not turn
  // into a read at a small offset.
  std::uint64_t lastOffset = 0;
} gFiles;

// The FILE pointer doubles as the handle, and 0 signals failure to the reader.
std::uintptr_t OpenFile(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    return 0;
  }
  auto handle = reinterpret_cast<std::uintptr_t>(f);
  gFiles.open.insert(handle);
  ++gFiles.opens;
  return handle;
}

// Seeks to the end and reports the position. The 32-bit return type caps what it can report.
std::uint32_t FileLength(std::uintptr_t handle) {
  auto* f = reinterpret_cast<std::FILE*>(handle);
  std::fseek(f, 0, SEEK_END);
  return static_cast<std::uint32_t>(std::ftell(f));
}

// Returns the number of bytes read, which can be short at end of file, or 0 when the seek fails.
std::uint32_t ReadFile(std::uintptr_t handle, std::uint32_t size, std::uint32_t offset,
                       void* buffer) {
  ++gFiles.reads;
  gFiles.lastOffset = offset;
  auto* f = reinterpret_cast<std::FILE*>(handle);
  if (std::fseek(f, offset, SEEK_SET) != 0) {
    return 0;
  }
  return static_cast<std::uint32_t>(std::fread(buffer, 1, size, f));
}

void CloseFile(std::uintptr_t handle) {
  gFiles.open.erase(handle);
  std::fclose(reinterpret_cast<std::FILE*>(handle));
}

class DiscImageReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Resets the counters and the open set, so every test starts from zero.
    gFiles = HostFiles{};
    ASSERT_EQ(RD_CreateInstance(&reader), 1);
    reader->SetFileCallbacks(OpenFile, FileLength, ReadFile, CloseFile);
  }
  void TearDown() override {
    RD_DeleteInstance(reader);
    // Deleting the reader must close any file it still has open, and OpenLifecycle relies on this
    // check.
    EXPECT_TRUE(gFiles.open.empty()) << "every file the reader opened is closed";
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = fixtures::WriteTempFile(name, bytes);
    paths.push_back(path);
    return path;
  }
  // Runs after TearDown, so the files are removed only once the reader has let go of them.
  ~DiscImageReaderTest() override {
    for (const std::string& p : paths) {
      std::remove(p.c_str());
    }
  }

  DiscImageReader* reader = nullptr;
  std::vector<std::string> paths;
};

fixtures::QniImage DataQni(std::uint32_t compression, std::uint32_t count) {
  fixtures::QniImage image;
  image.compression = compression;
  image.sectorCount = count;
  return image;
}

TEST_F(DiscImageReaderTest, QniImagesReadAsTheirDataStream) {
  // The same 60-sector image in each compression mode must read back the same cooked data.
  for (std::uint32_t compression : {kQniStored, kQniLzo1x, kQniZlib}) {
    SCOPED_TRACE(compression);
    fixtures::QniImage image = DataQni(compression, 60);
    ASSERT_EQ(reader->Open(Write("data.qni", fixtures::WriteQni(image)).c_str()), 1);
    DiscImageInfo info{};
    ASSERT_EQ(reader->GetInfo(&info), 1);
    // Unary + yields a plain value, so EXPECT_EQ, which takes references, never binds to the
    // struct member itself.
    EXPECT_EQ(+info.kind, static_cast<std::uint32_t>(ReaderKind::Qni));
    EXPECT_EQ(+info.sectorSize, 2048u);
    EXPECT_EQ(+info.sectorCount, 60u);
    EXPECT_EQ(info.toc.lastTrack, 1);
    EXPECT_EQ(info.toc.entries[1].trackNumber, kCdTocLeadOutTrack);
    EXPECT_EQ(info.sessionInfo.lastSession, 1);
    Bytes all(60 * 2048);
    ASSERT_EQ(reader->ReadBytes(static_cast<std::uint32_t>(all.size()), 0, all.data()), 1);
    // Samples every 13th sector: 0, 13, 26, 39 and 52.
    for (std::uint32_t n = 0; n < 60; n += 13) {
      EXPECT_EQ(Bytes(all.begin() + n * 2048, all.begin() + (n + 1) * 2048),
                fixtures::CookedSector(n));
    }
    Bytes raw(2352, 0xCC);
    EXPECT_EQ(reader->ReadRaw(1, 0, raw.data()), 0);
    EXPECT_EQ(raw, Bytes(2352, 0xCC)) << "a 2048-byte image has no raw sectors";
    reader->Close();
  }
}

TEST_F(DiscImageReaderTest, ReadBytesTakesExactlyTheBytesAskedFor) {
  const Bytes iso = fixtures::PlainIso(40);
  ASSERT_EQ(reader->Open(Write("ranges.iso", iso).c_str()), 1);
  struct Case {
    const char* name;
    std::uint32_t offset, count;
    int result;
  } const kCases[] = {
      {"nothing", 0, 0, 1},
      {"inside a sector into a later one", 1000 + 18 * 2048, 3000, 1},
      {"two bytes across a boundary", 2047 + 18 * 2048, 2, 1},
      {"one whole sector", 4096 + 18 * 2048, 2048, 1},
      {"the last byte", 40 * 2048 - 1, 1, 1},
      {"ending past the image", 39 * 2048, 2049, 0},
      {"starting past the image", 41 * 2048, 10, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int readsBefore = gFiles.reads;
    // Sixteen guard bytes past the requested count must keep their 0xCC fill, showing the reader
    // writes exactly count bytes.
    Bytes out(c.count + 16, 0xCC);
    ASSERT_EQ(reader->ReadBytes(c.count, c.offset, out.data()), c.result);
    if (c.count == 0) {
      // A zero-length request must succeed without calling the read callback.
      EXPECT_EQ(gFiles.reads, readsBefore);
    }
    if (c.result == 1) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + c.count),
                Bytes(iso.begin() + c.offset, iso.begin() + c.offset + c.count));
      EXPECT_EQ(Bytes(out.begin() + c.count, out.end()), Bytes(16, 0xCC));
    }
  }
}

// Builds a directory tree holding a 300000-byte file and makes it into an ISO with xorriso, which
// must be on the path. The per-process directory keeps parallel runs apart.
TEST_F(DiscImageReaderTest, IsoMadeByXorrisoReadsBackWhole) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/qnv-xorriso-" +
                    std::to_string(::getpid());
  std::string tree = dir + "/tree";
  std::string iso = dir + "/disc.iso";
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + tree + "/SUB'").c_str()), 0);
  {
    Bytes content = fixtures::NoiseSector(1, 300000);
    std::FILE* f = std::fopen((tree + "/SUB/DATA.BIN").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -J -V FIXTURE -o '" + iso + "' '" + tree +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  Bytes file = fixtures::ReadWholeFile(iso);
  ASSERT_GT(file.size(), 32768u);
  ASSERT_EQ(reader->Open(iso.c_str()), 1);
  DiscImageInfo info{};
  ASSERT_EQ(reader->GetInfo(&info), 1);
  EXPECT_EQ(+info.kind, static_cast<std::uint32_t>(ReaderKind::Plain));
  EXPECT_EQ(+info.sectorSize, 2048u);
  // The sector count is the file size divided by 2048, with any remainder dropped.
  EXPECT_EQ(+info.sectorCount, file.size() / 2048);
  EXPECT_EQ(info.toc.firstTrack, 0) << "a plain image has no TOC";
  Bytes all(file.size());
  ASSERT_EQ(reader->ReadBytes(static_cast<std::uint32_t>(all.size()), 0, all.data()), 1);
  // The system area reads as zeros; everything from the volume descriptor on is the file.
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 32768), Bytes(32768, 0));
  EXPECT_TRUE(std::equal(all.begin() + 32768, all.end(), file.begin() + 32768));
  reader->Close();
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Raw BIN images in mode 1 and mode 2 are read as 2352-byte sectors. An ISO behind a 1000-byte
// header must still be found, with 40 sectors of 2048 bytes. ReadRaw is refused for the headered
// ISO, where mode is 0.
TEST_F(DiscImageReaderTest, RawAndHeaderedPlainImages) {
  Bytes iso = fixtures::PlainIso(40);
  Bytes headered(1000 + iso.size(), 0x77);
  std::copy(iso.begin(), iso.end(), headered.begin() + 1000);
  struct Case {
    const char* name;
    Bytes image;
    std::uint32_t sectorSize;
    std::uint8_t mode;
  } const kCases[] = {
      {"mode 1 BIN", fixtures::RawBin(40, 1), 2352, 1},
      {"mode 2 BIN", fixtures::RawBin(40, 2), 2352, 2},
      {"ISO behind a 1000-byte header", headered, 2048, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(reader->Open(Write("plain.bin", c.image).c_str()), 1);
    DiscImageInfo info{};
    ASSERT_EQ(reader->GetInfo(&info), 1);
    EXPECT_EQ(+info.sectorSize, c.sectorSize);
    EXPECT_EQ(+info.sectorCount, 40u);
    Bytes cooked(2048);
    ASSERT_EQ(reader->ReadBytes(2048, 25 * 2048, cooked.data()), 1);
    EXPECT_EQ(cooked, fixtures::CookedSector(25));
    Bytes raw(2 * 2352);
    EXPECT_EQ(reader->ReadRaw(2, 30, raw.data()), c.mode != 0 ? 1 : 0);
    if (c.mode != 0) {
      Bytes expected = fixtures::RawSector(30, c.mode);
      Bytes next = fixtures::RawSector(31, c.mode);
      expected.insert(expected.end(), next.begin(), next.end());
      EXPECT_EQ(raw, expected);
      // Sector 40 is one past the last of 40, so a raw read there fails.
      EXPECT_EQ(reader->ReadRaw(1, 40, raw.data()), 0);
    }
    reader->Close();
  }
}

TEST_F(DiscImageReaderTest, OffsetsPastTheCallbackRangeFailInsteadOfWrapping) {
  ASSERT_EQ(reader->Open(Write("big.bin", fixtures::RawBin(40, 1)).c_str()), 1);
  Bytes raw(2352);
  // Sector 1,900,000 lies past 4 GiB: a wrapped offset would land inside this small file.
  EXPECT_EQ(reader->ReadRaw(1, 1900000, raw.data()), 0);
  // Every read that was issued must stay within the file's 40 × 2352 = 94080 bytes.
  EXPECT_LT(gFiles.lastOffset, 40u * 2352);
}

TEST_F(DiscImageReaderTest, TruncatedLastSectorFails) {
  Bytes iso = fixtures::PlainIso(40);
  // Drops one byte, so sector 39 is incomplete.
  iso.pop_back();
  ASSERT_EQ(reader->Open(Write("cut.iso", iso).c_str()), 1);
  Bytes out(2048);
  EXPECT_EQ(reader->ReadBytes(2048, 38 * 2048, out.data()), 1);
  // The byte at 39 × 2048 is still in the file, yet reading it fails because its sector is
  // incomplete.
  EXPECT_EQ(reader->ReadBytes(1, 39 * 2048, out.data()), 0);
}

// Reopening switches images and closes the old file. A failed open of an unrecognized or missing
// file leaves no open handle, and GetInfo and ReadBytes then fail.
TEST_F(DiscImageReaderTest, OpenLifecycle) {
  std::string qni = Write("a.qni", fixtures::WriteQni(DataQni(kQniLzo1x, 30)));
  std::string iso = Write("b.iso", fixtures::PlainIso(40));
  std::string junk = Write("c.bin", Bytes(200000, 0x11));

  ASSERT_EQ(reader->Open(qni.c_str()), 1);
  // A second open without a close serves the new image and closes the old file.
  ASSERT_EQ(reader->Open(iso.c_str()), 1);
  EXPECT_EQ(gFiles.open.size(), 1u);
  DiscImageInfo info{};
  ASSERT_EQ(reader->GetInfo(&info), 1);
  EXPECT_EQ(+info.kind, static_cast<std::uint32_t>(ReaderKind::Plain));

  EXPECT_EQ(reader->Open(junk.c_str()), 0);
  EXPECT_TRUE(gFiles.open.empty()) << "an unknown file leaves no handle";
  EXPECT_EQ(reader->GetInfo(&info), 0);
  Bytes out(2048);
  EXPECT_EQ(reader->ReadBytes(16, 0, out.data()), 0);
  EXPECT_EQ(reader->Open("/nonexistent/disc.iso"), 0);

  // Deleting an open reader closes its file (TearDown checks).
  ASSERT_EQ(reader->Open(qni.c_str()), 1);
}

TEST_F(DiscImageReaderTest, FarStoneImages) {
  fixtures::FarStoneSpec unblocked;
  unblocked.sectorTotal = 40;
  unblocked.withVolume = true; // it holds a volume descriptor at 32768 too
  fixtures::FarStoneSpec blocked;
  blocked.sectorTotal = 40;
  blocked.sectorsPerBlock = 8;
  struct Case {
    const char* name;
    fixtures::FarStoneSpec spec;
    std::uint32_t sectorCount;
  } const kCases[] = {
      {"unblocked opens as FarStone, not as a plain image", unblocked, (40 * 2048 - 380) / 2048 + 16},
      {"blocked", blocked, 40},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(reader->Open(Write("disc.fs", fixtures::FarStoneImage(c.spec)).c_str()), 1);
    DiscImageInfo info{};
    // The TOC bytes are pre-filled so the test can see that GetInfo leaves them untouched for an
    // image without a TOC.
    std::memset(&info.toc, 0x5A, sizeof info.toc);
    ASSERT_EQ(reader->GetInfo(&info), 1);
    EXPECT_EQ(+info.kind, static_cast<std::uint32_t>(ReaderKind::FarStone));
    EXPECT_EQ(+info.sectorSize, 2048u);
    EXPECT_EQ(+info.sectorCount, c.sectorCount);
    EXPECT_EQ(info.toc.firstTrack, 0x5A) << "no TOC: the caller's bytes stay";
    Bytes data(3 * 2048);
    ASSERT_EQ(reader->ReadBytes(static_cast<std::uint32_t>(data.size()), 17 * 2048, data.data()),
              1);
    for (std::uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(Bytes(data.begin() + k * 2048, data.begin() + (k + 1) * 2048),
                fixtures::FarStoneSector(c.spec, 17 + k));
    }
    Bytes raw(2352, 0xCC);
    EXPECT_EQ(reader->ReadRaw(1, 17, raw.data()), 0);
    EXPECT_EQ(raw, Bytes(2352, 0xCC));
    reader->Close();
  }
}

// Without SetFileCallbacks, Open and GetInfo fail. RD_DeleteInstance also accepts a null reader.
TEST(DiscImageReader, OpenBeforeCallbacksFails) {
  DiscImageReader* reader = nullptr;
  ASSERT_EQ(RD_CreateInstance(&reader), 1);
  EXPECT_EQ(reader->Open("/tmp/whatever.iso"), 0);
  DiscImageInfo info{};
  EXPECT_EQ(reader->GetInfo(&info), 0);
  RD_DeleteInstance(reader);
  RD_DeleteInstance(nullptr);
}

} // namespace
