/*
 * Decompresses a PKWARE-imploded block using three fixed canonical Huffman codes built at compile
 * time from the ImplodeCodes length tables. A two-byte header chooses coded or plain 8-bit
 * literals and the number of low distance bits. The body is a series of flag bits, each followed
 * by a literal or a length/distance copy, ending with the end length. BitReader serves bits least
 * significant first and fails when input runs out. ExplodeBuffer checks each write and each copy
 * against what has been written so far and against outCapacity.
 */
#include "engine/Explode.h"

#include <array>

#include "engine/ImplodeCodes.h"

namespace engine {
namespace {

// A canonical Huffman code for decoding: the number of codes of each length and the symbols in
// code order (at most the 256 literals).
struct DecodeTable {
  std::array<std::uint16_t, implode::kMaxCodeBits + 1> count{};
  std::array<std::uint16_t, 256> symbols{};
};

// Builds the canonical table in three steps: count the codes of each length, take running offsets,
// then list symbols by length and, within one length, by symbol number.
template <std::size_t N>
constexpr DecodeTable MakeDecodeTable(const std::array<std::uint8_t, N>& lengths) {
  static_assert(N <= 256);
  DecodeTable table;
  for (std::uint8_t length : lengths) {
    // Symbols of length 0 are counted in count[0] here, and that count is cleared afterwards
    // because they have no code.
    ++table.count[length];
  }
  std::array<std::uint16_t, implode::kMaxCodeBits + 2> offset{};
  for (int length = 1; length <= implode::kMaxCodeBits; ++length) {
    // offset[L] is the position of the first length-L symbol. For example, counts of 0, 2 and 3
    // for lengths 1 to 3 give offsets 0, 0, 2 and 5.
    offset[length + 1] = static_cast<std::uint16_t>(offset[length] + table.count[length]);
  }
  for (std::size_t symbol = 0; symbol < N; ++symbol) {
    if (lengths[symbol] != 0) {
      table.symbols[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
    }
  }
  table.count[0] = 0;
  return table;
}

constexpr auto kLiteralTable = MakeDecodeTable(implode::kLiteralCodeLengths);
constexpr auto kLengthTable = MakeDecodeTable(implode::kLengthCodeLengths);
constexpr auto kDistanceTable = MakeDecodeTable(implode::kDistanceCodeLengths);

class BitReader {
public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next n bits (n <= 16), least significant first; false when the input ran out.
  [[nodiscard]] bool Bits(int n, unsigned* value) {
    while (count_ < n) {
      if (next_ == size_) {
        return false;
      }
      // Whole bytes are appended above the bits already buffered, so the oldest bits are consumed
      // first.
      buffer_ |= static_cast<std::uint32_t>(data_[next_++]) << count_;
      count_ += 8;
    }
    *value = buffer_ & ((1u << n) - 1);
    buffer_ >>= n;
    count_ -= n;
    return true;
  }

  // One symbol of a canonical code whose bits are sent inverted.
  [[nodiscard]] bool Decode(const DecodeTable& table, unsigned* symbol) {
    unsigned code = 0;
    unsigned first = 0;
    unsigned index = 0;
    // Canonical decoding one bit at a time: code is the value read so far, first is the smallest
    // code of this length, and index is where this length's symbols begin.
    for (int length = 1; length <= implode::kMaxCodeBits; ++length) {
      unsigned bit = 0;
      if (!Bits(1, &bit)) {
        return false;
      }
      // Code bits are stored inverted in the stream, so each bit is flipped before it joins the
      // code.
      code |= bit ^ 1;
      unsigned count = table.count[length];
      if (code < first + count) {
        *symbol = table.symbols[index + (code - first)];
        return true;
      }
      index += count;
      // The first code of the next length is this length's end, shifted left one place. With
      // counts of 0 then 2, length 2 starts at 0, so codes 0 and 1 map to symbols[0] and
      // symbols[1].
      first = (first + count) << 1;
      code <<= 1;
    }
    return false; // no code of this table is that long
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::uint32_t buffer_ = 0;
  int count_ = 0;
};

} // namespace

int ExplodeBuffer(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                  std::size_t outCapacity, std::size_t* outLength) {
  *outLength = 0;
  BitReader bits(in, inLength);
  unsigned literalMode = 0;
  unsigned dictionaryBits = 0;
  // literalMode 0 means plain 8-bit literals and 1 means coded literals; dictionaryBits must be 4,
  // 5 or 6.
  if (!bits.Bits(8, &literalMode) || !bits.Bits(8, &dictionaryBits) || literalMode > 1 ||
      dictionaryBits < 4 || dictionaryBits > 6) {
    return 0;
  }
  std::size_t written = 0;
  for (;;) {
    unsigned isCopy = 0;
    if (!bits.Bits(1, &isCopy)) {
      return 0; // no end code
    }
    if (isCopy == 0) {
      unsigned literal = 0;
      if (!(literalMode != 0 ? bits.Decode(kLiteralTable, &literal) : bits.Bits(8, &literal))) {
        return 0;
      }
      // A literal that would overrun the output fails the block instead of being dropped.
      if (written == outCapacity) {
        return 0;
      }
      out[written++] = static_cast<std::uint8_t>(literal);
      continue;
    }
    unsigned symbol = 0;
    unsigned extra = 0;
    if (!bits.Decode(kLengthTable, &symbol) || !bits.Bits(implode::kLengthExtra[symbol], &extra)) {
      return 0;
    }
    unsigned length = implode::kLengthBase[symbol] + extra;
    // The end code is one value of the length alphabet, checked before any distance is read.
    if (length == implode::kEndLength) {
      break;
    }
    unsigned high = 0;
    unsigned low = 0;
    // Copies of length 2 take two low distance bits; longer copies take dictionaryBits.
    int lowBits = length == 2 ? 2 : static_cast<int>(dictionaryBits);
    if (!bits.Decode(kDistanceTable, &high) || !bits.Bits(lowBits, &low)) {
      return 0;
    }
    // Distances count from 1. With dictionaryBits 6, high 3 and low 5, the distance is (3 << 6 |
    // 5) + 1 = 198.
    std::size_t distance = ((std::size_t{high} << lowBits) | low) + 1;
    // A copy may reach back only into bytes already written and may not pass outCapacity.
    if (distance > written || length > outCapacity - written) {
      return 0;
    }
    // Byte by byte: a copy may overlap the bytes it produces.
    for (unsigned i = 0; i < length; ++i, ++written) {
      out[written] = out[written - distance];
    }
  }
  *outLength = written;
  return 1;
}

} // namespace engine
