// The fixed Huffman codes of the PKWARE Data Compression Library's implode format, in which the
// blocks of FarStone images are compressed. The format is public; each table lists, in compact
// form, the code length of every symbol: each byte stands for (high nibble + 1) symbols whose
// codes are (low nibble) bits long, in symbol order. Codes are canonical (shorter codes first,
// then by symbol) and are sent bit-inverted.
//
// Stream: byte 0 literal mode (0 plain 8-bit literals, 1 coded literals); byte 1 dictionary bits
// (4, 5, 6 for 1, 2, 4 KiB); then tokens, bits taken from the least significant end of each byte:
// bit 0 = literal (8 bits or a literal code), bit 1 = copy: a length code with extra bits, then a
// distance code giving the high 6 bits of distance - 1 and, below them, 2 bits (length 2) or the
// dictionary bits read plainly. Length 519 is the end code.
#pragma once

#include <array>
#include <cstdint>

namespace implode {

inline constexpr std::uint8_t kLiteralLengths[] = {
    11,  124, 8,   7,   28,  7,   188, 13,  76,  4,   10,  8,   12,  10,  12,  10,  8,   23,  8,
    9,   7,   6,   7,   8,   7,   6,   55,  8,   23,  24,  12,  11,  7,   9,   11,  12,  6,   7,
    22,  5,   7,   24,  6,   11,  9,   6,   7,   22,  7,   11,  38,  7,   9,   8,   25,  11,  8,
    11,  9,   12,  8,   12,  5,   38,  5,   38,  5,   11,  7,   5,   6,   21,  6,   10,  53,  8,
    7,   24,  10,  27,  44,  253, 253, 253, 252, 252, 252, 13,  12,  45,  12,  45,  12,  61,  12,
    45,  44,  173};
inline constexpr std::uint8_t kLengthLengths[] = {2, 35, 36, 53, 38, 23};
inline constexpr std::uint8_t kDistanceLengths[] = {2, 20, 53, 230, 247, 151, 248};

inline constexpr std::uint16_t kLengthBase[16] = {3,  2,  4,  5,  6,  7,   8,   9,
                                                  10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr std::uint8_t kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

inline constexpr int kMaxCodeBits = 13;
inline constexpr unsigned kEndLength = 519;

// Code lengths of n symbols from a compact table.
template <std::size_t N, std::size_t M>
constexpr std::array<std::uint8_t, N> ExpandLengths(const std::uint8_t (&compact)[M]) {
  std::array<std::uint8_t, N> lengths{};
  std::size_t symbol = 0;
  for (std::uint8_t b : compact) {
    for (int repeat = (b >> 4) + 1; repeat > 0 && symbol < N; --repeat) {
      lengths[symbol++] = b & 15;
    }
  }
  return lengths;
}

inline constexpr auto kLiteralCodeLengths = ExpandLengths<256>(kLiteralLengths);
inline constexpr auto kLengthCodeLengths = ExpandLengths<16>(kLengthLengths);
inline constexpr auto kDistanceCodeLengths = ExpandLengths<64>(kDistanceLengths);

} // namespace implode
