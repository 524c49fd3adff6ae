/*
 * Compresses bytes into the PKWARE implode format that the FarStone fixtures store in their
 * blocks. Codes turns the code-length tables of engine/ImplodeCodes.h into canonical code values
 * once, on first use. Implode makes a greedy LZ77 pass over hash chains, emitting each step as a
 * flag bit followed by a literal or a length and distance. BitWriter packs all of this least
 * significant bit first, with codes inverted, and PutLength maps a copy length or the end marker
 * to its length code and extra bits.
 */
#include "tests/support/ImplodeEncoder.h"

#include <array>
#include <cstddef>

#include "engine/ImplodeCodes.h"

namespace fixtures {
namespace {

struct Code {
  std::uint16_t value = 0;
  std::uint8_t length = 0;
};

// Canonical codes: shorter codes first, then by symbol.
template <std::size_t N> std::array<Code, N> Codes(const std::array<std::uint8_t, N>& lengths) {
  std::array<unsigned, implode::kMaxCodeBits + 2> count{};
  for (std::uint8_t l : lengths) {
    ++count[l];
  }
  // count[0] is cleared so symbols without a code (length 0) do not shift the others. Each
  // length's first code is the previous length's first code plus its count, doubled; lengths {2,
  // 2, 3, 3} give 00, 01, 100, 101.
  count[0] = 0;
  std::array<unsigned, implode::kMaxCodeBits + 2> next{};
  unsigned code = 0;
  for (int l = 1; l <= implode::kMaxCodeBits; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::array<Code, N> codes{};
  for (std::size_t s = 0; s < N; ++s) {
    // Symbols of equal length get consecutive codes in symbol order.
    codes[s] = {static_cast<std::uint16_t>(next[lengths[s]]++), lengths[s]};
  }
  return codes;
}

class BitWriter {
public:
  // Values go out least significant bit first.
  void Bits(unsigned value, int n) {
    for (int i = 0; i < n; ++i) {
      Bit((value >> i) & 1);
    }
  }
  // Codes go out most significant bit first, inverted.
  void Put(const Code& c) {
    for (int i = c.length - 1; i >= 0; --i) {
      Bit(((c.value >> i) & 1) ^ 1);
    }
  }
  // A partial last byte is padded with zero bits above the written ones.
  std::vector<std::uint8_t> Finish() {
    if (count_ > 0) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
    }
    return out_;
  }
  // Bytes pushed here bypass the bit buffer, so they land in place only while no bits are pending,
  // as for the two header bytes.
  std::vector<std::uint8_t>& bytes() { return out_; }

private:
  void Bit(unsigned b) {
    buffer_ |= b << count_;
    if (++count_ == 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ = 0;
      count_ = 0;
    }
  }
  std::vector<std::uint8_t> out_;
  unsigned buffer_ = 0;
  int count_ = 0;
};

void PutLength(BitWriter& w, const std::array<Code, 16>& codes, unsigned length) {
  // Symbols are searched from 15 down for the one whose range, base up to base + 2^extra − 1,
  // holds the length; a 1 flag bit marks a copy, then come the code and the length above base in
  // extra bits.
  for (int s = 15; s >= 0; --s) {
    unsigned base = implode::kLengthBase[s];
    if (length >= base && length < base + (1u << implode::kLengthExtra[s])) {
      w.Bits(1, 1);
      w.Put(codes[s]);
      w.Bits(length - base, implode::kLengthExtra[s]);
      return;
    }
  }
}

} // namespace

std::vector<std::uint8_t> Implode(const std::vector<std::uint8_t>& data, int literalMode,
                                  int dictionaryBits) {
  static const auto kLiterals = Codes(implode::kLiteralCodeLengths);
  static const auto kLengths = Codes(implode::kLengthCodeLengths);
  static const auto kDistances = Codes(implode::kDistanceCodeLengths);
  // 64 << bits gives 1024, 2048 or 4096 bytes for bits 4, 5 or 6.
  const std::size_t window = std::size_t{64} << dictionaryBits;
  constexpr std::size_t kMaxLength = 518;
  constexpr int kChainDepth = 48;

  BitWriter w;
  w.bytes().push_back(static_cast<std::uint8_t>(literalMode));
  w.bytes().push_back(static_cast<std::uint8_t>(dictionaryBits));

  constexpr std::size_t kHashSize = 1 << 15;
  // head keeps the latest position for each 15-bit hash of three bytes and previous links each
  // position to the earlier one with the same hash; positions with fewer than three bytes left are
  // never inserted.
  std::vector<std::int64_t> head(kHashSize, -1);
  std::vector<std::int64_t> previous(data.size(), -1);
  auto hash = [&](std::size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHashSize - 1);
  };
  auto insert = [&](std::size_t i) {
    if (i + 2 < data.size()) {
      std::size_t h = hash(i);
      previous[i] = head[h];
      head[h] = static_cast<std::int64_t>(i);
    }
  };

  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    if (i + 2 < data.size()) {
      std::int64_t candidate = head[hash(i)];
      // Chains run from nearest to farthest, so the first candidate beyond the window ends the
      // search; at most 48 are tried, so a longer match further down can be missed. A match may
      // run past i into the bytes it copies.
      for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
        std::size_t distance = i - static_cast<std::size_t>(candidate);
        if (distance > window) {
          break;
        }
        std::size_t length = 0;
        while (length < kMaxLength && i + length < data.size() &&
               data[static_cast<std::size_t>(candidate) + length] == data[i + length]) {
          ++length;
        }
        // Only a strictly longer match replaces the best, so among equal lengths the nearest wins.
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
        }
        candidate = previous[static_cast<std::size_t>(candidate)];
      }
    }
    if (bestLength >= 3) {
      PutLength(w, kLengths, static_cast<unsigned>(bestLength));
      // The distance is stored less one and split into a coded high part and dictionaryBits raw
      // low bits; with 6 bits, distance 200 gives d = 199, code 3, low bits 7. As d is at most
      // window − 1, d >> dictionaryBits never exceeds 63.
      std::size_t d = bestDistance - 1;
      w.Put(kDistances[d >> dictionaryBits]);
      w.Bits(static_cast<unsigned>(d & ((std::size_t{1} << dictionaryBits) - 1)), dictionaryBits);
      // Every position the copy covers is hashed so later matches can start inside it.
      for (std::size_t k = 0; k < bestLength; ++k) {
        insert(i + k);
      }
      i += bestLength;
    } else {
      w.Bits(0, 1);
      if (literalMode != 0) {
        w.Put(kLiterals[data[i]]);
      } else {
        w.Bits(data[i], 8);
      }
      insert(i);
      ++i;
    }
  }
  // The end marker goes out as a length code before the padded last byte.
  PutLength(w, kLengths, implode::kEndLength);
  return w.Finish();
}

} // namespace fixtures
