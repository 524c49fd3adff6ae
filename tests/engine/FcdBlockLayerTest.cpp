/*
 * Drives the block layer directly. Layer builds it over a counting host, an in-memory file and
 * shared buffers, sets the block size and loads the index at offset 512. Each read then asks
 * ReadBlockSectors for a byte range of the decoded stream under a span rule and a coding. The
 * cases check what whole, short and gapped blocks serve, how entry 0 sizes the index, that a
 * cached block costs no file read, and that a failed decode caches nothing.
 */
#include "engine/FcdBlockLayer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/FcdEncoder.h"
#include "tests/support/FcdImages.h"

namespace {

using engine::FcdBlockCoding;
using engine::FcdSpanRule;
using fixtures::Bytes;
using fixtures::FcdPacking;

// This is the index offset in every file here; FileWith puts 512 zero bytes before the indexed
// body so that its offsets match file positions.
constexpr std::uint64_t kIndexStart = 512;

struct Layer {
  // host is declared before blocks, so it is built first, and the shared buffers are allocated
  // before the index is loaded. A failed load is kept in indexLoaded rather than stopping the
  // test.
  explicit Layer(Bytes bytes, std::uint32_t blockBytes) : file(std::move(bytes)), blocks(host) {
    EXPECT_TRUE(shared.Allocate(host));
    blocks.SetBlockBytes(blockBytes);
    indexLoaded = blocks.LoadIndex(file, kIndexStart);
  }
  bool Read(std::uint64_t position, Bytes& out, FcdSpanRule rule,
            FcdBlockCoding coding = FcdBlockCoding::FcdCodec) {
    // position is a byte offset in the decoded stream, and out.size() is the number of bytes
    // wanted.
    return blocks.ReadBlockSectors(file, shared, position, out.data(), out.size(), rule, coding);
  }
  fixtures::CountingHost host;
  fixtures::MemoryFile file;
  engine::FcdSharedBuffers shared;
  engine::FcdBlockLayer blocks;
  bool indexLoaded = false;
};

Bytes FileWith(const Bytes& indexed) {
  Bytes out(kIndexStart, 0);
  out.insert(out.end(), indexed.begin(), indexed.end());
  return out;
}

// There is no bounds check, so callers keep at + n within b.
Bytes Slice(const Bytes& b, std::uint64_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

TEST(FcdBlockLayer, ServesOnlyWhatBlocksHold) {
  Bytes text = fixtures::CookedStream(16, 48); // 96 KiB: three 32 KiB blocks
  Bytes raw = fixtures::RawStream(0, 40, 1);
  // A 30,000-byte stream is stored in one short block and then followed by block 1 of the full
  // text, so the second block's bytes are not what would continue the first.
  Bytes shortFirst = Slice(text, 0, 30000);
  std::vector<Bytes> shortThenFull = fixtures::FcdBlocks(shortFirst, 32768, FcdPacking::Stored);
  shortThenFull.push_back(fixtures::FcdBlocks(text, 32768, FcdPacking::Codec)[1]);

  // Worked offsets for the cases: 40,960 lies in block 1 of 32 KiB blocks. 13 x 2,352 = 30,576,
  // and adding 2,352 ends at 32,928, past the first block. 30,000 - 2,048 ends exactly on the
  // short block's last byte, while 29,000 + 2,048 = 31,048 runs past its 30,000 bytes. 98,304 is
  // the end of the third block, which the last index entry only bounds. 30,000 is not a multiple
  // of 2,048.
  struct Case {
    const char* name;
    Bytes stream; // what the data stream holds (for the expected bytes)
    Bytes indexed;
    std::uint32_t blockBytes;
    std::uint64_t position;
    std::size_t wanted;
    FcdSpanRule rule;
    FcdBlockCoding coding;
    bool ok;
  } const kCases[] = {
      {"codec blocks", text,
       fixtures::FcdIndexedBlocks(kIndexStart, fixtures::FcdBlocks(text, 32768, FcdPacking::Codec)),
       32768, 40960, 2048, FcdSpanRule::Whole, FcdBlockCoding::FcdCodec, true},
      {"2 KiB blocks", text,
       fixtures::FcdIndexedBlocks(kIndexStart, fixtures::FcdBlocks(text, 2048, FcdPacking::Codec)),
       2048, 20480, 2048, FcdSpanRule::Whole, FcdBlockCoding::FcdCodec, true},
      {"stored header 0x7FFF carries 32,768 bytes", text,
       fixtures::FcdIndexedBlocks(kIndexStart,
                                  fixtures::FcdBlocks(text, 32768, FcdPacking::Stored)),
       32768, 30720, 2048, FcdSpanRule::Whole, FcdBlockCoding::FcdCodec, true},
      {"zlib blocks", text,
       fixtures::FcdIndexedBlocks(kIndexStart, fixtures::FcdBlocks(text, 32768, FcdPacking::Zlib)),
       32768, 65536 + 4096, 2048, FcdSpanRule::FromHeader, FcdBlockCoding::Zlib, true},
      {"a raw sector straddles two 32 KiB blocks", raw,
       fixtures::FcdIndexedBlocks(kIndexStart, fixtures::FcdBlocks(raw, 32768, FcdPacking::Codec)),
       32768, 13 * 2352, 2352, FcdSpanRule::FromHeader, FcdBlockCoding::FcdCodec, true},
      {"a stored block followed by a gap keeps its last byte", shortFirst,
       fixtures::FcdIndexedBlocks(
           kIndexStart, fixtures::FcdBlocks(shortFirst, 32768, FcdPacking::Stored), {5000}),
       32768, 30000 - 2048, 2048, FcdSpanRule::FromHeader, FcdBlockCoding::FcdCodec, true},
      {"a compressed block followed by a gap", text,
       fixtures::FcdIndexedBlocks(kIndexStart, fixtures::FcdBlocks(text, 32768, FcdPacking::Codec),
                                  {40000}),
       32768, 30720, 2048, FcdSpanRule::FromHeader, FcdBlockCoding::FcdCodec, true},
      {"a span above the input buffer fails the basic rule", text,
       fixtures::FcdIndexedBlocks(kIndexStart, fixtures::FcdBlocks(text, 32768, FcdPacking::Stored),
                                  {6000}),
       32768, 0, 2048, FcdSpanRule::Whole, FcdBlockCoding::FcdCodec, false},
      {"a short block is not continued by the next one", text,
       fixtures::FcdIndexedBlocks(kIndexStart, shortThenFull), 32768, 30000 - 1000, 2048,
       FcdSpanRule::FromHeader, FcdBlockCoding::FcdCodec, false},
      {"a sector past what the last block decoded", shortFirst,
       fixtures::FcdIndexedBlocks(kIndexStart,
                                  fixtures::FcdBlocks(shortFirst, 32768, FcdPacking::Codec)),
       32768, 28672, 2048, FcdSpanRule::Whole, FcdBlockCoding::FcdCodec, false},
      {"the last entry only ends the last block", text,
       fixtures::FcdIndexedBlocks(kIndexStart, fixtures::FcdBlocks(text, 32768, FcdPacking::Codec)),
       32768, 98304, 2048, FcdSpanRule::Whole, FcdBlockCoding::FcdCodec, false},
      {"a block size that is no whole sectors", text,
       fixtures::FcdIndexedBlocks(kIndexStart, fixtures::FcdBlocks(text, 30000, FcdPacking::Codec)),
       30000, 0, 2048, FcdSpanRule::Whole, FcdBlockCoding::FcdCodec, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Layer layer(FileWith(c.indexed), c.blockBytes);
    ASSERT_TRUE(layer.indexLoaded);
    // Filled with 0xCC so that any byte the read leaves unwritten differs from the expected slice.
    Bytes out(c.wanted, 0xCC);
    EXPECT_EQ(layer.Read(c.position, out, c.rule, c.coding), c.ok);
    if (c.ok) {
      EXPECT_TRUE(out == Slice(c.stream, c.position, c.wanted));
    }
  }
}

TEST(FcdBlockLayer, IndexIsSizedFromEntryZero) {
  // 21,200 blocks of 2 KiB: more than the 21,121 entries a fixed index would hold.
  Bytes stream(21200u * 2048, 0);
  // Each block starts with its own number, so a read from the wrong block would not match.
  for (std::uint32_t i = 0; i < 21200; ++i) {
    std::memcpy(&stream[i * 2048ull], &i, 4);
  }
  // 21,200 blocks need 21,201 entries, because the last entry only ends the last block.
  Bytes longIndex = FileWith(fixtures::FcdIndexedBlocks(
      kIndexStart, fixtures::FcdBlocks(stream, 2048, FcdPacking::Codec)));
  // A 520-byte file whose entry 0 is 516, index start + 4, and the expected count of 1 shows that
  // (516 - 512) / 4 entries are taken. That one entry bounds no block, so the stored bytes after
  // it are never served.
  Bytes oneEntry(kIndexStart + 8, 0);
  std::uint32_t entry0 = kIndexStart + 4;
  std::memcpy(&oneEntry[kIndexStart], &entry0, 4);
  const std::uint8_t storedBlock[] = {1, 0, 'A', 'B'}; // two bytes stored
  std::memcpy(&oneEntry[kIndexStart + 4], storedBlock, 4);
  Bytes pastTheFile = oneEntry;
  // This lies far beyond the 520-byte file.
  std::uint32_t far = 0x7FFFFFF0;
  std::memcpy(&pastTheFile[kIndexStart], &far, 4);
  Bytes beforeItsStart = oneEntry;
  // This lies below the index start of 512.
  std::uint32_t low = 100;
  std::memcpy(&beforeItsStart[kIndexStart], &low, 4);

  struct Case {
    const char* name;
    Bytes file;
    bool loaded;
    std::uint32_t entries;
    std::uint64_t readAt;
    bool readOk;
  } const kCases[] = {
      {"21,201 entries, the last blocks readable", longIndex, true, 21201, 21150u * 2048, true},
      {"entry 0 at start + 4: one entry, no block", oneEntry, true, 1, 0, false},
      {"entry 0 past the end of the file", pastTheFile, false, 0, 0, false},
      {"entry 0 before the index's end", beforeItsStart, false, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Layer layer(c.file, 2048);
    EXPECT_EQ(layer.indexLoaded, c.loaded);
    EXPECT_EQ(layer.blocks.EntryCount(), c.entries);
    Bytes out(2048);
    // Reads are also tried on layers whose index failed to load, and they must return false.
    EXPECT_EQ(layer.Read(c.readAt, out, FcdSpanRule::Whole), c.readOk);
    if (c.readOk) {
      EXPECT_TRUE(out == Slice(stream, c.readAt, 2048));
    }
  }
}

TEST(FcdBlockLayer, ACachedBlockReadsNothingFromTheFile) {
  Bytes text = fixtures::CookedStream(16, 32);
  Layer layer(FileWith(fixtures::FcdIndexedBlocks(
                  kIndexStart, fixtures::FcdBlocks(text, 32768, FcdPacking::Codec))),
              32768);
  Bytes out(2048);
  ASSERT_TRUE(layer.Read(0, out, FcdSpanRule::Whole));
  // The read count is taken after block 0 is decoded; the other 15 sectors of that block must add
  // no reads.
  int reads = layer.file.reads;
  for (std::uint64_t at = 2048; at < 32768; at += 2048) {
    ASSERT_TRUE(layer.Read(at, out, FcdSpanRule::Whole));
    EXPECT_TRUE(out == Slice(text, at, 2048));
  }
  EXPECT_EQ(layer.file.reads, reads);
  EXPECT_TRUE(layer.Read(32768, out, FcdSpanRule::Whole));
  EXPECT_EQ(layer.file.reads, reads + 1) << "a new block is one read of its span";
}

TEST(FcdBlockLayer, AFailedDecodeLeavesNoBlockCached) {
  Bytes text = fixtures::CookedStream(16, 16);
  // Block 1 writes a run of literals into the buffer and then names an entry it does not have.
  fixtures::FcdStreamWriter w;
  w.Nibble(15), w.Bit(1), w.Bit(0), w.Byte(255);
  w.Bytes(fixtures::NoiseSector(1, 280));
  w.Nibble(3), w.Byte(0);
  w.EndCode();
  // A two-byte little-endian block header holds the stream length with the top bit set in the high
  // byte, which is the form this test gives a coded block.
  Bytes bad = {static_cast<std::uint8_t>(w.bytes().size()),
               static_cast<std::uint8_t>(0x80 | (w.bytes().size() >> 8))};
  bad.insert(bad.end(), w.bytes().begin(), w.bytes().end());
  std::vector<Bytes> blocks = fixtures::FcdBlocks(text, 32768, FcdPacking::Codec);
  blocks.push_back(bad);
  Layer layer(FileWith(fixtures::FcdIndexedBlocks(kIndexStart, blocks)), 32768);
  Bytes out(2048);
  // Block 0 is decoded into the cache, and then the failed decode of block 1 writes into the
  // buffer. The last read returning block 0's bytes shows that the failure left no block marked as
  // held.
  ASSERT_TRUE(layer.Read(0, out, FcdSpanRule::Whole));
  EXPECT_FALSE(layer.Read(32768, out, FcdSpanRule::Whole));
  ASSERT_TRUE(layer.Read(0, out, FcdSpanRule::Whole));
  EXPECT_TRUE(out == Slice(text, 0, 2048));
}

} // namespace
