/*
 * Tests the extended reader state mounted over FlakyFile. Each image is an FcdExtContainer,
 * written out by the fixture, with a header of subtype, trackMode, block size and data size, a
 * track area, an optional bitmap of bad sectors and a body. Read cases compare the returned count
 * (2048 cooked, 2352 raw, 0 for nothing, or -1) and, on success, the bytes. The subtypes store
 * sectors from 16 or from 0, in stored or blocked form, as raw 2352-byte sectors, as zlib blocks,
 * or per track through a track table. Further tests cover per-track index loading and retry,
 * multi-session remapping, crafted headers, and the table of contents and audio track table built
 * from the track area.
 */
#include "engine/FcdExtReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "tests/support/FcdImages.h"

namespace {

using fixtures::Bytes;
using fixtures::FcdPacking;

// An image file whose reads at one offset fail a number of times (an I/O error that passes).
class FlakyFile final : public engine::ImageFile {
public:
  explicit FlakyFile(Bytes bytes) : file_(std::move(bytes)) {}
  // Only reads at failAt fail, each returning 0 bytes, until `failures` runs out; the default of
  // UINT64_MAX keeps every read passing.
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override {
    if (offset == failAt && failures > 0) {
      --failures;
      return 0;
    }
    return file_.Read(offset, buffer, size);
  }
  std::uint64_t Length() override { return file_.Length(); }
  std::uint64_t failAt = UINT64_MAX;
  int failures = 0;

private:
  fixtures::MemoryFile file_;
};

using Ext = fixtures::FcdMounted<engine::FcdExtState, FlakyFile>;

// 400 sectors of 2,048 bytes; the body streams hold fewer.
constexpr std::uint32_t kDataSize = 400 * 2048;

fixtures::FcdExtContainer Container(std::uint16_t subtype, std::uint16_t trackMode = 0,
                                    Bytes bitmap = {}) {
  fixtures::FcdExtContainer c;
  // The header order is subtype, trackMode, block size, data size, and the area holds one track,
  // from track 1 to track 1.
  c.header = {subtype, trackMode, 32768, kDataSize};
  c.area.firstTrack = 1;
  c.area.lastTrack = 1;
  c.bitmap = std::move(bitmap);
  return c;
}

// A bitmap of `bytes` bytes with sector `bad` marked, most significant bit first.
Bytes Bitmap(std::size_t bytes, std::uint32_t bad) {
  Bytes b(bytes, 0);
  // For example, sector 18 lands in byte 2 with mask 0x80 >> 2 = 0x20.
  b[bad / 8] |= static_cast<std::uint8_t>(0x80 >> (bad % 8));
  return b;
}

Bytes Blocked(const fixtures::FcdExtContainer& c, const Bytes& stream, FcdPacking packing) {
  fixtures::FcdExtContainer out = c;
  // The index begins at the body's offset, which follows the header and any bitmap.
  out.body = fixtures::FcdIndexedBlocks(c.BodyOffset(),
                                        fixtures::FcdBlocks(stream, c.header.blockBytes, packing));
  return out.Write();
}

Bytes Stored(fixtures::FcdExtContainer c, const Bytes& body) {
  c.body = body;
  return c.Write();
}

Bytes WithTracks(fixtures::FcdExtContainer c, const std::vector<fixtures::FcdTrack>& tracks) {
  c.area.firstTrack = 1;
  c.area.lastTrack = static_cast<std::uint8_t>(tracks.size());
  // The body becomes the track table for these tracks, each with its storage form and stream.
  c.body = fixtures::FcdTrackTableBody(c.BodyOffset(), tracks);
  return c.Write();
}

Bytes Cooked(std::uint32_t n) {
  return fixtures::CookedSector(n);
}
Bytes Raw(std::uint32_t n, std::uint8_t mode) {
  return fixtures::RawSector(n, mode);
}

struct ReadCase {
  const char* name;
  // This is a reference, so each image must outlive the case array, which the tests' local Bytes
  // do.
  const Bytes& image;
  std::uint32_t sector;
  bool raw;
  int result;
  Bytes expected;
};

void ExpectReads(std::span<const ReadCase> cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ext ext(c.image);
    Bytes out;
    // Every case mounts its image afresh, so no cached block carries over between cases.
    EXPECT_EQ(ext.Read(c.sector, out, c.raw), c.result);
    if (c.result > 0) {
      EXPECT_TRUE(out == c.expected);
    }
  }
}

TEST(FcdExtReader, ReadsEverySubtype) {
  Bytes sub0 = Stored(Container(0), fixtures::CookedStream(16, 40));
  // trackMode 112 and 113 come with a bitmap here. With 100 bitmap bytes, sector 16 sits at 616 =
  // 512 + 4 length bytes + 100, as the case name says.
  Bytes sub0Bitmap = Stored(Container(0, 112, Bitmap(100, 18)), fixtures::CookedStream(16, 40));
  Bytes sub1 = Blocked(Container(1), fixtures::CookedStream(16, 40), FcdPacking::Codec);
  Bytes sub1Bitmap =
      Blocked(Container(1, 113, Bitmap(7, 18)), fixtures::CookedStream(16, 40), FcdPacking::Codec);
  Bytes sub2 = Stored(Container(2), fixtures::CookedStream(0, 40));
  Bytes sub2Bitmap = Stored(Container(2, 112, Bitmap(3, 18)), fixtures::CookedStream(0, 40));
  Bytes sub3 = Blocked(Container(3), fixtures::CookedStream(0, 40), FcdPacking::Codec);
  Bytes sub3Bitmap =
      Blocked(Container(3, 112, Bitmap(40, 18)), fixtures::CookedStream(0, 40), FcdPacking::Codec);
  // Sectors 16 to 19 are mode-1 raw sectors, 20 to 23 are mode-2 ones, and 24 is the plain block
  // below, at 2,352 bytes each.
  Bytes rawMixed = fixtures::RawStream(16, 4, 1);
  Bytes mode2 = fixtures::RawStream(20, 4, 2);
  rawMixed.insert(rawMixed.end(), mode2.begin(), mode2.end());
  Bytes audio = Bytes(2352, 0x5A); // sector 24: no mode byte of a data sector
  rawMixed.insert(rawMixed.end(), audio.begin(), audio.end());
  Bytes sub4 = Stored(Container(4), rawMixed);
  Bytes sub6 = Blocked(Container(6), fixtures::CookedStream(16, 40), FcdPacking::Zlib);
  Bytes sub6Bitmap =
      Blocked(Container(6, 112, Bitmap(9, 18)), fixtures::CookedStream(16, 40), FcdPacking::Zlib);

  // Sector 24 reads raw but not cooked, and 25 lies past the nine stored raw sectors. Sector 400,
  // the first at dataSize, reads nothing.
  const ReadCase kCases[] = {
      {"0: sector 16 at 512", sub0, 16, false, 2048, Cooked(16)},
      {"0: sector 55", sub0, 55, false, 2048, Cooked(55)},
      {"0: below 16", sub0, 15, false, 0, {}},
      {"0: raw requests on cooked storage fail", sub0, 16, true, 0, {}},
      {"0, bitmap of 100 bytes: sector 16 at 616", sub0Bitmap, 16, false, 2048, Cooked(16)},
      {"0, bitmap: a bad sector", sub0Bitmap, 18, false, 0, {}},
      {"0, bitmap: the sector after it", sub0Bitmap, 19, false, 2048, Cooked(19)},
      {"1: decoded byte (n - 16) x 2048", sub1, 40, false, 2048, Cooked(40)},
      {"1: raw requests fail", sub1, 40, true, 0, {}},
      {"1, bitmap: index behind the bitmap", sub1Bitmap, 17, false, 2048, Cooked(17)},
      {"1, bitmap: a bad sector", sub1Bitmap, 18, false, 0, {}},
      {"2: sector 0 first, each at its place", sub2, 0, false, 2048, Cooked(0)},
      {"2: sector 7", sub2, 7, false, 2048, Cooked(7)},
      {"2: raw requests fail", sub2, 7, true, 0, {}},
      {"2, bitmap: sector 39", sub2Bitmap, 39, false, 2048, Cooked(39)},
      {"2, bitmap: a bad sector", sub2Bitmap, 18, false, 0, {}},
      {"3: decoded byte n x 2048", sub3, 3, false, 2048, Cooked(3)},
      {"3, bitmap: sector 33", sub3Bitmap, 33, false, 2048, Cooked(33)},
      {"3, bitmap: a bad sector", sub3Bitmap, 18, false, 0, {}},
      {"4: raw sector 16 at 512", sub4, 16, true, 2352, Raw(16, 1)},
      {"4: cooked, mode 1", sub4, 17, false, 2048, Cooked(17)},
      {"4: cooked, mode 2", sub4, 21, false, 2048, Cooked(21)},
      {"4: raw, mode 2", sub4, 21, true, 2352, Raw(21, 2)},
      {"4: cooked without a data mode byte", sub4, 24, false, 0, {}},
      {"4: raw of the same sector", sub4, 24, true, 2352, audio},
      {"4: below 16", sub4, 15, true, 0, {}},
      {"4: past the end of the file", sub4, 25, true, 0, {}},
      {"6: zlib blocks", sub6, 50, false, 2048, Cooked(50)},
      {"6, bitmap: zlib blocks", sub6Bitmap, 16, false, 2048, Cooked(16)},
      {"6, bitmap: a bad sector", sub6Bitmap, 18, false, 0, {}},
      {"a sector at dataSize", sub0, kDataSize / 2048, false, 0, {}},
  };
  ExpectReads(kCases);
}

TEST(FcdExtReader, SubtypeFiveReadsByTrack) {
  using fixtures::FcdTrack;
  // Each track gives its first sector, last sector, storage form and the stream it holds.
  std::vector<FcdTrack> cooked = {
      {0, 99, 0, fixtures::CookedStream(16, 84)},      // starts at 0: its sector 16 comes first
      {100, 199, 1, fixtures::CookedStream(100, 100)}, // blocked
      {200, 209, 0, fixtures::CookedStream(200, 10)},
      {210, 219, 7, fixtures::CookedStream(210, 10)}, // storage the engine cannot read
      {220, 239, 5, fixtures::CookedStream(220, 20)}, // blocked too
  };
  std::vector<FcdTrack> raw = {
      {0, 29, 0, fixtures::RawStream(16, 14, 2)},
      {30, 59, 1, fixtures::RawStream(30, 30, 1)},
      {60, 69, 3, fixtures::RawStream(60, 10, 1)},
  };
  // trackMode 2 tracks hold 2048-byte sectors and trackMode 4 tracks hold 2352-byte ones, as the
  // raw and cooked cases below expect; 113 adds a bitmap that marks sector 150.
  Bytes mode2 = WithTracks(Container(5, 2), cooked);
  Bytes mode113 = WithTracks(Container(5, 113, Bitmap(30, 150)), cooked);
  Bytes mode4 = WithTracks(Container(5, 4), raw);

  // A result of -1 sets a sector that no track holds, or one in a storage form the engine cannot
  // read, apart from a plain miss, which returns 0. Sector 43 sits 13 x 2,352 = 30,576 bytes into
  // its track, so its 2,352 bytes cross the 32,768-byte block end.
  const ReadCase kCases[] = {
      {"storage 0, track from 0: sector 16 at dataOffset", mode2, 16, false, 2048, Cooked(16)},
      {"storage 0: sector 99", mode2, 99, false, 2048, Cooked(99)},
      {"storage 0: below 16", mode2, 15, false, 0, {}},
      {"storage 0: raw on cooked storage fails", mode2, 20, true, 0, {}},
      {"storage 1", mode2, 150, false, 2048, Cooked(150)},
      {"storage 1: raw on cooked storage fails", mode2, 150, true, 0, {}},
      {"unknown storage", mode2, 215, false, -1, {}},
      {"storage 5", mode2, 239, false, 2048, Cooked(239)},
      {"no track holds the sector", mode2, 300, false, -1, {}},
      {"trackMode 113 with a bitmap", mode113, 120, false, 2048, Cooked(120)},
      {"trackMode 113: a bad sector", mode113, 150, false, 0, {}},
      {"2352-byte sectors stored: raw", mode4, 20, true, 2352, Raw(20, 2)},
      {"2352-byte sectors stored: cooked gets the user data", mode4, 20, false, 2048, Cooked(20)},
      {"2352-byte sectors blocked: raw straddling two blocks", mode4, 30 + 13, true, 2352,
       Raw(43, 1)},
      {"2352-byte sectors blocked: cooked", mode4, 58, false, 2048, Cooked(58)},
      {"storage 3: raw", mode4, 65, true, 2352, Raw(65, 1)},
      {"storage 3: cooked from the raw sector", mode4, 65, false, 2048, Cooked(65)},
  };
  ExpectReads(kCases);
}

TEST(FcdExtReader, SubtypeFiveTrackIndexFollowsTheTrack) {
  using fixtures::FcdTrack;
  std::vector<FcdTrack> tracks = {
      {16, 99, 1, fixtures::CookedStream(16, 84)},
      {100, 199, 1, fixtures::CookedStream(100, 100)},
  };
  Ext ext(WithTracks(Container(5, 2), tracks));
  Bytes out;
  // Block 0 of track 1, then block 0 of track 2: the second is decoded from track 2.
  ASSERT_EQ(ext.Read(17, out), 2048);
  EXPECT_TRUE(out == Cooked(17));
  ASSERT_EQ(ext.Read(101, out), 2048);
  EXPECT_TRUE(out == Cooked(101));
  // This returns to track 1 after track 2, so its block must again come from track 1's index.
  ASSERT_EQ(ext.Read(18, out), 2048);
  EXPECT_TRUE(out == Cooked(18));
}

TEST(FcdExtReader, SubtypeFiveIndexLoadThatFailsThenSucceeds) {
  using fixtures::FcdTrack;
  fixtures::FcdExtContainer c = Container(5, 2);
  std::vector<FcdTrack> tracks = {{16, 99, 1, fixtures::CookedStream(16, 84)}};
  Ext ext(WithTracks(c, tracks));
  ext.file.failAt = c.BodyOffset() + 70 * sizeof(FcdTrackRecord); // the track's entry 0
  // Only the first read at that offset fails, so the second call must load the index afresh.
  ext.file.failures = 1;
  Bytes out;
  EXPECT_EQ(ext.Read(20, out), 0);
  ASSERT_EQ(ext.Read(20, out), 2048) << "a failed load leaves no track cached";
  EXPECT_TRUE(out == Cooked(20));
}

TEST(FcdExtReader, MultiSessionImagesMoveRequestsDown) {
  // sessionStart is 20,000 and firstTrack 2 is above lastTrack 1, the form these cases treat as
  // multi-session; the bitmap marks stored sector 17.
  fixtures::FcdExtContainer c = Container(0, 112, Bitmap(8, 17));
  c.area.sessionStart = 20000;
  c.area.firstTrack = 2;
  c.area.lastTrack = 1;
  Bytes sub0 = Stored(c, fixtures::CookedStream(16, 40));
  fixtures::FcdExtContainer t = Container(5, 2);
  Bytes sub5 = WithTracks(t, {{0, 0, 0, fixtures::CookedStream(0, 30)}});
  // Patched after writing: sessionStart goes in the area's first four bytes and firstTrack and
  // lastTrack in bytes 4 and 5, so firstTrack 1 above lastTrack 0 selects track 1.
  std::memcpy(&sub5[kFcdTrackAreaOffset], &c.area.sessionStart, 4);
  sub5[kFcdTrackAreaOffset + 4] = 1; // firstTrack 1, lastTrack 0
  sub5[kFcdTrackAreaOffset + 5] = 0;
  const ReadCase kCases[] = {
      {"sector 20,016 is stored sector 16", sub0, 20016, false, 2048, Cooked(16)},
      {"the bitmap is tested after the move", sub0, 20017, false, 0, {}},
      {"sectors up to sessionStart are not moved", sub0, 30, false, 2048, Cooked(30)},
      {"subtype 5: the track firstTrack names, at the moved position", sub5, 20000 + 20, false,
       2048, Cooked(20)},
  };
  ExpectReads(kCases);
}

// Header and track-area fields used as sizes, counts or indexes: reads fail without a crash, and
// a bad track area fails only what uses it.
TEST(FcdExtReader, CraftedHeadersFailWithoutACrash) {
  // Returns a copy of the image with `bytes` written at offset `at`. Offsets 0, 4, 8 and 512 are
  // subtype, block size, data size and bitmap length, and area + 4 and area + 5 are firstTrack and
  // lastTrack.
  auto patched = [](Bytes image, std::size_t at, std::vector<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return image;
  };
  Bytes sub1 = Blocked(Container(1), fixtures::CookedStream(16, 20), FcdPacking::Codec);
  Bytes sub0 = Stored(Container(0), fixtures::CookedStream(16, 20));
  Bytes sub5 = WithTracks(Container(5, 2), {{16, 35, 0, fixtures::CookedStream(16, 20)}});
  Bytes sub0Bitmap = Stored(Container(0, 112, Bitmap(8, 40)), fixtures::CookedStream(16, 20));
  const std::size_t area = kFcdTrackAreaOffset;
  struct Case {
    // The patches are little-endian: 0x7530 is 30,000, the bytes 0, 0, 1, 0 are 65,536, and 0x40,
    // 0x0D, 3 are 200,000 bitmap bytes.
    const char* name;
    Bytes image;
    int result;
  } const kCases[] = {
      {"blockBytes 0", patched(sub1, 4, {0, 0, 0, 0}), 0},
      {"blockBytes 30,000", patched(sub1, 4, {0x30, 0x75, 0, 0}), 0},
      {"blockBytes 65,536", patched(sub1, 4, {0, 0, 1, 0}), 0},
      {"subtype 7", patched(sub0, 0, {7, 0}), 0},
      {"dataSize 0", patched(sub0, 8, {0, 0, 0, 0}), 0},
      {"bitmapLength above what the file holds", patched(sub0Bitmap, 512, {0x40, 0x0D, 3, 0}), 0},
      {"bitmapLength 0xFFFFFFFF", patched(sub0Bitmap, 512, {0xFF, 0xFF, 0xFF, 0xFF}), 0},
      {"subtype 5, lastTrack 255", patched(sub5, area + 5, {255}), 0},
      {"subtype 5, firstTrack 0", patched(sub5, area + 4, {0}), 0},
      {"subtype 5, multi-session firstTrack 71", patched(sub5, area + 4, {71, 3}), 0},
      {"subtype 0, lastTrack 255: the area is not used", patched(sub0, area + 5, {255}), 2048},
      {"subtype 0, firstTrack 0: the area is not used", patched(sub0, area + 4, {0, 0}), 2048},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Ext ext(c.image);
    Bytes out;
    EXPECT_EQ(ext.Read(20, out), c.result);
    // Results after the first read are ignored. These reads of sectors 0 to 0xFFFFFFFF, cooked and
    // raw, and the table-of-contents build only have to return.
    for (std::uint32_t n : {0u, 16u, 35u, 70u, 0xFFFFFFFFu}) {
      (void)ext.Read(n, out);
      (void)ext.Read(n, out, true);
    }
    CdToc toc;
    (void)ext.state.BuildToc(toc);
  }
}

// Builds an audio image of `tracks` tracks of 1,000 sectors with empty streams, and the area
// starts track t at t x 2 minutes and 2 seconds.
Bytes AudioImage(std::uint8_t tracks, std::uint32_t leadOut) {
  fixtures::FcdExtContainer c = Container(5, 2);
  std::vector<fixtures::FcdTrack> records;
  for (std::uint8_t t = 0; t < tracks; ++t) {
    records.push_back({t * 1000u, t * 1000u + 999, 0, {}});
    c.area.entries[t].start = cd::PackMsf({t * 2u, 2, 0});
  }
  c.area.leadOut = leadOut;
  return WithTracks(c, records);
}

TEST(FcdExtReader, TableOfContentsOfAnAudioImage) {
  Ext ext(AudioImage(3, cd::PackMsf({6, 1, 40})));
  CdToc toc;
  ASSERT_TRUE(ext.state.BuildToc(toc));
  const auto* b = reinterpret_cast<const std::uint8_t*>(&toc);
  // The length field is 0x22 = 34: 2 bytes for the first and last track plus four 8-byte
  // descriptors, for three tracks and the lead-out.
  const std::uint8_t head[] = {
      0x00, 0x22, 0x01, 0x03, // length, tracks
      0,    0x10, 1,    0,    0, 0,    2,  0, 0, 0x10, 2, 0,
      0,    2,    2,    0,    0, 0x10, 3,  0, 0, 4,    2, 0, // track 3 at 04:02:00
      0,    0x10, 4,    0,    0, 5,    59, 40};              // lead-out 2 s below 06:01:40
  EXPECT_EQ(Bytes(b, b + sizeof head), Bytes(head, head + sizeof head));
  // Every byte after these descriptors is 0.
  EXPECT_TRUE(std::all_of(b + sizeof head, b + sizeof toc, [](std::uint8_t x) { return x == 0; }));

  Bytes data = Stored(Container(0), fixtures::CookedStream(16, 4));
  Bytes notAudio = AudioImage(3, cd::PackMsf({6, 1, 40}));
  // Byte 2 is the trackMode field.
  notAudio[2] = 4; // trackMode 4
  Bytes multi = AudioImage(3, cd::PackMsf({6, 1, 40}));
  // lastTrack 0 below firstTrack 1 makes the image multi-session.
  multi[kFcdTrackAreaOffset + 5] = 0;
  Bytes tooMany = AudioImage(3, cd::PackMsf({6, 1, 40}));
  tooMany[kFcdTrackAreaOffset + 5] = 71;
  struct Case {
    const char* name;
    Bytes image;
  } const kNoToc[] = {
      {"subtype 0", data},
      {"trackMode other than 2", notAudio},
      {"multi-session", multi},
      {"71 tracks", tooMany},
      {"a lead-out below two seconds", AudioImage(1, cd::PackMsf({0, 1, 74}))},
  };
  for (const Case& c : kNoToc) {
    SCOPED_TRACE(c.name);
    Ext other(c.image);
    EXPECT_FALSE(other.state.BuildToc(toc));
  }
}

TEST(FcdExtReader, AudioTableHoldsTheAreaAndTheRecords) {
  Ext ext(AudioImage(3, cd::PackMsf({6, 1, 40})));
  AudioTrackTable table{};
  ASSERT_TRUE(ext.state.BuildAudioTable(table));
  // Unary plus passes a copy of each field's value to the macro.
  EXPECT_EQ(+table.area.lastTrack, 3);
  EXPECT_EQ(+table.area.leadOut, cd::PackMsf({6, 1, 40}));
  EXPECT_EQ(+table.tracks[2].startSector, 2000u);
  EXPECT_EQ(+table.tracks[2].endSector, 2999u);
  // tracks is indexed from 0, so tracks[2] is the third record, and tracks[3], past the three
  // records, stays 0.
  EXPECT_EQ(+table.tracks[3].endSector, 0u);

  Bytes bad = AudioImage(3, cd::PackMsf({6, 1, 40}));
  // An area with lastTrack 200 must be refused.
  bad[kFcdTrackAreaOffset + 5] = 200;
  Ext badExt(bad);
  AudioTrackTable none{};
  EXPECT_FALSE(badExt.state.BuildAudioTable(none));
}

} // namespace
