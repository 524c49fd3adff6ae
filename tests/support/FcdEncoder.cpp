/*
 * Packs up to 32,768 bytes into the FCD token stream and wraps the result in a block header.
 * PackFcdBlock walks the data greedily, finds earlier token starts through a 3-byte hash chain,
 * and emits literal runs and copies through FcdStreamWriter. FcdBlock then keeps either that
 * packed stream or the raw bytes. The writer keeps three kinds of field in one vector: 4-bit codes
 * in 32-bit control words, single bits in 32-bit bit words, and plain bytes appended where they
 * fall. Tokens must therefore be written in the order a decoder reads them.
 */
#include "tests/support/FcdEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fixtures {

// A field of a control word (4-bit) or a bit word (1-bit); a new word is reserved at the end of
// the stream when the current one is full.
void FcdStreamWriter::Put(std::size_t& wordAt, int& used, int perWord, unsigned value) {
  // The counters start at perWord, so the first field of either kind reserves its word. A word is
  // reserved only when a field needs it, which places it just before the bytes written after that
  // field. width is 4 for control words (8 per word) and 1 for bit words, so the third nibble
  // (used = 2) lands in bits 8 to 11.
  if (used == perWord) {
    wordAt = out_.size();
    out_.insert(out_.end(), 4, 0);
    used = 0;
  }
  const int width = 32 / perWord;
  std::uint32_t word;
  // The word is read and written through memcpy in host byte order. The value is masked to width
  // so it cannot spill into the neighbouring field.
  std::memcpy(&word, &out_[wordAt], 4);
  word |= (value & ((1u << width) - 1)) << (width * used);
  std::memcpy(&out_[wordAt], &word, 4);
  ++used;
}

void FcdStreamWriter::Nibble(unsigned n) {
  Put(controlAt_, nibblesUsed_, 8, n);
}

void FcdStreamWriter::Bit(unsigned b) {
  Put(bitsAt_, bitsUsed_, 32, b);
}

void FcdStreamWriter::Byte(unsigned b) {
  out_.push_back(static_cast<std::uint8_t>(b));
}

void FcdStreamWriter::Bytes(std::span<const std::uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void FcdStreamWriter::EndCode() {
  // Shares the long-copy prefix (code 15, bits 1 and 1); its byte 255 means length 29 + 255 = 284,
  // one past kMaxCopy, so no copy can be mistaken for it.
  Nibble(15);
  Bit(1);
  Bit(1);
  Byte(255);
}

namespace {

// Long copies store length - 29 in a byte whose value 255 is taken, so 29 + 254 = 283; long
// literals store n - 25 in a full byte, giving 280.
constexpr std::size_t kMaxCopy = 283;    // 284 is the end code
constexpr std::size_t kMaxLiteral = 280; // the long literal run
// The wide index form holds m up to 16 + 15 = 31, so k reaches 31 × 256 + 255 = 8191.
constexpr std::size_t kMaxIndex = 8191;
constexpr std::size_t kMaxCandidates = 48;
constexpr std::size_t kHashSize = 1 << 14;

void WideIndex(FcdStreamWriter& w, std::size_t k) {
  // Every caller passes k >= 256, so m is at least 1 and a leading nibble 0 always marks the
  // two-nibble form. For k = 5000, m = 19, which writes nibbles 0 and 3 and then byte 136.
  std::size_t m = k >> 8;
  if (m < 16) {
    w.Nibble(static_cast<unsigned>(m));
  } else {
    w.Nibble(0);
    w.Nibble(static_cast<unsigned>(m - 16));
  }
  w.Byte(static_cast<unsigned>(k & 0xFF));
}

// Index by a bit: byte form for k < 256, else the wide form.
void ChosenIndex(FcdStreamWriter& w, std::size_t k) {
  w.Bit(k < 256 ? 0 : 1);
  if (k < 256) {
    w.Byte(static_cast<unsigned>(k));
  } else {
    WideIndex(w, k);
  }
}

// Code 4 carries k >> 8 in one nibble, hence 15 × 256 + 255 = 4095 for three-byte copies; longer
// copies use the wide form up to kMaxIndex.
bool CopyEncodable(std::size_t length, std::size_t k) {
  // Three-byte copies reach 4,095 tokens back at most.
  return length >= 3 && length <= kMaxCopy && k <= kMaxIndex && (length > 3 || k < 4096);
}

// For length 10 at k = 300 this writes nibble 9, bits 0 and 1, then the index bit 1, nibble 1 and
// byte 44.
void Copy(FcdStreamWriter& w, std::size_t length, std::size_t k) {
  if (length == 3) {
    if (k == 0) {
      w.Nibble(4);
      w.Nibble(0);
    } else if (k < 256) {
      w.Nibble(0);
      w.Byte(static_cast<unsigned>(k));
    } else if (k < 512) {
      w.Nibble(3);
      w.Byte(static_cast<unsigned>(k - 256));
    } else {
      // Here k is 512 to 4095, so the nibble k >> 8 is 2 to 15, which leaves second nibbles 0 and
      // 1 free for the k = 0 copies of length 3 and 4.
      w.Nibble(4);
      w.Nibble(static_cast<unsigned>(k >> 8));
      w.Byte(static_cast<unsigned>(k & 0xFF));
    }
  } else if (length == 4 && k == 0) {
    w.Nibble(4);
    w.Nibble(1);
  } else if (length == 4 || length == 5) {
    if (k < 256) {
      w.Nibble(length == 4 ? 1 : 2);
      w.Byte(static_cast<unsigned>(k));
    } else {
      w.Nibble(length == 4 ? 5 : 6);
      WideIndex(w, k);
    }
  } else if (length == 6) {
    w.Nibble(7);
    ChosenIndex(w, k);
  } else if (length <= 8) {
    w.Nibble(8);
    w.Bit(static_cast<unsigned>(length - 7));
    ChosenIndex(w, k);
  } else if (length <= 12) {
    w.Nibble(9);
    w.Bit(static_cast<unsigned>((length - 9) >> 1));
    w.Bit(static_cast<unsigned>((length - 9) & 1));
    ChosenIndex(w, k);
  } else if (length <= 28) {
    // Code 15 is split by the next bit: 0 for lengths 13 to 28 with a nibble, bits 1 and 0 for
    // long literals, bits 1 and 1 for long copies and the end code.
    w.Nibble(15);
    w.Bit(0);
    w.Nibble(static_cast<unsigned>(length - 13));
    ChosenIndex(w, k);
  } else {
    w.Nibble(15);
    w.Bit(1);
    w.Bit(1);
    w.Byte(static_cast<unsigned>(length - 29));
    ChosenIndex(w, k);
  }
}

void Literal(FcdStreamWriter& w, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Longer runs are split: 300 bytes become a literal of 280 (byte 255) and one of 20 (code 14,
    // nibble 11). An empty span writes nothing.
    std::size_t n = std::min(bytes.size(), kMaxLiteral);
    if (n == 1) {
      w.Nibble(10);
    } else if (n == 2) {
      w.Nibble(11);
    } else if (n <= 4) {
      w.Nibble(12);
      w.Bit(static_cast<unsigned>(n - 3));
    } else if (n <= 8) {
      w.Nibble(13);
      w.Bit(static_cast<unsigned>((n - 5) >> 1));
      w.Bit(static_cast<unsigned>((n - 5) & 1));
    } else if (n <= 24) {
      w.Nibble(14);
      w.Nibble(static_cast<unsigned>(n - 9));
    } else {
      w.Nibble(15);
      w.Bit(1);
      w.Bit(0);
      w.Byte(static_cast<unsigned>(n - 25));
    }
    w.Bytes(bytes.first(n));
    bytes = bytes.subspan(n);
  }
}

std::size_t Hash3(const std::uint8_t* p) {
  // p[0] is shifted to bits 10 to 17, so only its low four bits survive the 14-bit mask.
  return ((std::size_t{p[0]} << 10) ^ (std::size_t{p[1]} << 5) ^ p[2]) & (kHashSize - 1);
}

} // namespace

std::vector<std::uint8_t> PackFcdBlock(std::span<const std::uint8_t> data) {
  if (data.size() > 32768) {
    throw std::invalid_argument("an FCD block holds at most 32,768 bytes");
  }
  FcdStreamWriter w;
  // Token start positions; a copy names one of them by its distance k from the newest.
  std::vector<std::uint32_t> entries;
  std::vector<std::int64_t> chain; // per entry, the previous entry with the same hash
  std::vector<std::int64_t> head(kHashSize, -1);
  // Each token adds one entry: a copy at its start, a literal byte at its own position. k
  // therefore counts tokens, not bytes. Positions with fewer than three bytes left become entries
  // but are never chained, since no copy can start there.
  auto addEntry = [&](std::size_t at) {
    entries.push_back(static_cast<std::uint32_t>(at));
    std::int64_t self = static_cast<std::int64_t>(entries.size() - 1);
    if (at + 3 <= data.size()) {
      std::size_t h = Hash3(&data[at]);
      chain.push_back(head[h]);
      head[h] = self;
    } else {
      chain.push_back(-1);
    }
  };

  std::size_t literalStart = 0;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t bestLength = 0;
    std::size_t bestK = 0;
    if (at + 3 <= data.size()) {
      std::size_t limit = std::min(kMaxCopy, data.size() - at);
      std::int64_t e = head[Hash3(&data[at])];
      // The chain runs from the newest entry to older ones, so k only grows and the walk can stop
      // at the first k beyond kMaxIndex.
      for (std::size_t tries = 0; e >= 0 && tries < kMaxCandidates; ++tries, e = chain[e]) {
        std::size_t k = entries.size() - 1 - static_cast<std::size_t>(e);
        if (k > kMaxIndex) {
          break;
        }
        std::size_t from = entries[e];
        std::size_t length = 0;
        // Overlapping sources are fine: the decoder copies forwards.
        while (length < limit && data[from + length] == data[at + length]) {
          ++length;
        }
        // Strictly greater keeps the first candidate among equal lengths, which is the newest and
        // has the smallest k.
        if (length > bestLength && CopyEncodable(length, k)) {
          bestLength = length;
          bestK = k;
        }
      }
    }
    // Pending literal bytes are flushed before the copy so tokens stay in stream order. The copy's
    // entry is added after the search, so at the next position k = 0 names this copy.
    if (bestLength >= 3) {
      Literal(w, data.subspan(literalStart, at - literalStart));
      Copy(w, bestLength, bestK);
      addEntry(at);
      at += bestLength;
      literalStart = at;
    } else {
      addEntry(at);
      ++at;
    }
  }
  // Flushes the trailing literal run; empty data yields only the end code.
  Literal(w, data.subspan(literalStart, at - literalStart));
  w.EndCode();
  return w.bytes();
}

std::vector<std::uint8_t> FcdBlock(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> packed = PackFcdBlock(data);
  // Packing must shrink the block, and its size must fit the header's 15 bits. Empty data packs to
  // the 9-byte end code alone, so it is never compressed and is refused as a stored block.
  bool compressed = packed.size() < data.size() && packed.size() <= 0x7FFF;
  if (!compressed && data.empty()) {
    throw std::invalid_argument("a stored block holds at least one byte");
  }
  std::span<const std::uint8_t> body = compressed ? std::span<const std::uint8_t>(packed) : data;
  // Bit 15 flags a packed block with its size below it; a stored block keeps size - 1, so 32,768
  // bytes give 0x7FFF. The header is written low byte first.
  auto header = static_cast<std::uint16_t>(compressed ? 0x8000 | packed.size() : data.size() - 1);
  std::vector<std::uint8_t> out;
  out.reserve(2 + body.size());
  out.push_back(static_cast<std::uint8_t>(header));
  out.push_back(static_cast<std::uint8_t>(header >> 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

} // namespace fixtures
