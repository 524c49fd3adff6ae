/*
 * Tests UnpackFcdBlock, which decodes one block stream into a caller buffer using a caller array
 * of 16-bit position entries. It returns the decoded length, 0, or an error code such as
 * kFcdOverrun or kFcdBadIndex. Streams are built with the test writer from control nibbles, single
 * bits, bytes and an end code. Copy tokens name an earlier entry k counted back from the newest,
 * and WithForwardCopy gives the expected output by treating every prefix byte as its own entry.
 * Further cases cover literal codes, input and output limits, a control-word refill, buffer reuse
 * and round trips through the test encoder.
 */
#include "engine/FcdCodec.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/support/FcdEncoder.h"
#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::FcdStreamWriter;

struct Decoded {
  int result;
  Bytes bytes;
};

// Decodes into `block` as given, so a caller can reuse one buffer across decodes; bytes are
// returned only for a positive result.
Decoded Unpack(const Bytes& stream, Bytes& block) {
  std::vector<std::uint16_t> positions(engine::kFcdPositionEntries);
  int result = engine::UnpackFcdBlock(block.data(), stream.data(), stream.size(), positions.data());
  Bytes out;
  if (result > 0) {
    out.assign(block.begin(), block.begin() + result);
  }
  return {result, out};
}

Decoded Unpack(const Bytes& stream) {
  // Exactly the buffer the decoder asks for, so a write past its slack is an ASan error.
  Bytes block(engine::kFcdBlockBufferBytes, 0xCC);
  return Unpack(stream, block);
}

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The bytes vary so that a copy from the wrong place shows: i = 0 gives 1, i = 1 gives 132,
    // and i = 256 gives (33,536 + 1 + 1) mod 256 = 2.
    b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8) + 1);
  }
  return b;
}

// Literal bytes in long runs (code 15, bits 1 0, byte: 25 + byte) and shorter codes for the
// rest, one position entry per byte.
void Literals(FcdStreamWriter& w, const Bytes& bytes) {
  std::size_t at = 0;
  // Runs of 25 or more bytes use the long form, capped at 25 + 255 = 280. For example, 600 bytes
  // become runs of 280, 280 and 40, and fewer than 25 leftover bytes go out as one code 10 each.
  while (bytes.size() - at >= 25) {
    std::size_t n = std::min<std::size_t>(bytes.size() - at, 280);
    w.Nibble(15);
    w.Bit(1);
    w.Bit(0);
    w.Byte(static_cast<unsigned>(n - 25));
    w.Bytes({bytes.data() + at, n});
    at += n;
  }
  for (; at < bytes.size(); ++at) {
    w.Nibble(10);
    w.Byte(bytes[at]);
  }
}

Bytes WithForwardCopy(Bytes out, std::size_t length, std::size_t k) {
  // Entry k back from the newest starts k bytes before the last one, so a 9-byte prefix with k = 2
  // copies from index 6.
  std::size_t from = out.size() - 1 - k; // every prefix byte is its own entry
  for (std::size_t i = 0; i < length; ++i) {
    // Bytes are appended one at a time, so a copy longer than its distance repeats what it just
    // wrote; k = 0 with length 3 repeats the last byte three times.
    out.push_back(out[from + i]);
  }
  return out;
}

TEST(UnpackFcdBlock, CopyTokens) {
  // Worked operands: code 3 adds 256 to its byte, so 44 names entry 300. Code 4 with m 9 and byte
  // 7 names 9 x 256 + 7 = 2,311. Code 5 with m 0 reads another nibble, here 3, giving 19 x 256 + 5
  // = 4,869. Code 9 with bits 1 0 copies 9 + 2 = 11. Code 15 with bit 0 and nibble 15 copies 13 +
  // 15 = 28, and with bits 1 1 and byte 254 it copies 29 + 254 = 283.
  struct Case {
    const char* name;
    std::size_t prefix;
    std::function<void(FcdStreamWriter&)> token;
    std::size_t length;
    std::size_t k;
  } const kCases[] = {
      {"0: copy 3, byte form", 9, [](auto& w) { w.Nibble(0), w.Byte(2); }, 3, 2},
      {"1: copy 4, byte form", 9, [](auto& w) { w.Nibble(1), w.Byte(5); }, 4, 5},
      {"2: copy 5, byte form", 9, [](auto& w) { w.Nibble(2), w.Byte(8); }, 5, 8},
      {"3: copy 3, byte + 256", 600, [](auto& w) { w.Nibble(3), w.Byte(44); }, 3, 300},
      {"4, m 0: copy 3 of the newest entry", 9, [](auto& w) { w.Nibble(4), w.Nibble(0); }, 3, 0},
      {"4, m 1: copy 4 of the newest entry", 9, [](auto& w) { w.Nibble(4), w.Nibble(1); }, 4, 0},
      {"4, m 9: copy 3, m x 256 + byte", 2400, [](auto& w) { w.Nibble(4), w.Nibble(9), w.Byte(7); },
       3, 2311},
      {"5: copy 4, wide form m > 0", 600, [](auto& w) { w.Nibble(5), w.Nibble(1), w.Byte(0); }, 4,
       256},
      {"5: copy 4, wide form m = 0", 5000,
       [](auto& w) { w.Nibble(5), w.Nibble(0), w.Nibble(3), w.Byte(5); }, 4, 19 * 256 + 5},
      {"6: copy 5, wide form", 600, [](auto& w) { w.Nibble(6), w.Nibble(2), w.Byte(1); }, 5, 513},
      {"7: copy 6, bit 0 byte form", 9, [](auto& w) { w.Nibble(7), w.Bit(0), w.Byte(3); }, 6, 3},
      {"7: copy 6, bit 1 wide form", 5000,
       [](auto& w) { w.Nibble(7), w.Bit(1), w.Nibble(15), w.Byte(255); }, 6, 4095},
      {"8: copy 7", 9, [](auto& w) { w.Nibble(8), w.Bit(0), w.Bit(0), w.Byte(1); }, 7, 1},
      {"8: copy 8", 9, [](auto& w) { w.Nibble(8), w.Bit(1), w.Bit(0), w.Byte(1); }, 8, 1},
      {"9: copy 9 + 2 b1 + b2", 20,
       [](auto& w) { w.Nibble(9), w.Bit(1), w.Bit(0), w.Bit(0), w.Byte(4); }, 11, 4},
      {"9: copy 12, the farthest wide index", 8300,
       [](auto& w) {
         w.Nibble(9), w.Bit(1), w.Bit(1), w.Bit(1), w.Nibble(0), w.Nibble(15), w.Byte(255);
       },
       12, 8191},
      {"15, bit 0: copy 13 + nibble", 40,
       [](auto& w) { w.Nibble(15), w.Bit(0), w.Nibble(15), w.Bit(0), w.Byte(0); }, 28, 0},
      {"15, bits 1 1: long copy 29 + byte", 600,
       [](auto& w) {
         w.Nibble(15), w.Bit(1), w.Bit(1), w.Byte(254), w.Bit(1), w.Nibble(1), w.Byte(0);
       },
       283, 256},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The prefix length is chosen per case so that entry k exists.
    Bytes prefix = Pattern(c.prefix);
    FcdStreamWriter w;
    Literals(w, prefix);
    c.token(w);
    w.EndCode();
    Decoded d = Unpack(w.bytes());
    Bytes expected = WithForwardCopy(prefix, c.length, c.k);
    EXPECT_EQ(d.result, static_cast<int>(expected.size()));
    EXPECT_EQ(d.bytes, expected);
  }
}

TEST(UnpackFcdBlock, LiteralTokens) {
  struct Case {
    const char* name;
    std::function<void(FcdStreamWriter&)> code;
    std::size_t length;
  } const kCases[] = {
      {"10: one byte", [](auto& w) { w.Nibble(10); }, 1},
      {"11: two bytes", [](auto& w) { w.Nibble(11); }, 2},
      {"12, bit 0: three bytes", [](auto& w) { w.Nibble(12), w.Bit(0); }, 3},
      {"12, bit 1: four bytes", [](auto& w) { w.Nibble(12), w.Bit(1); }, 4},
      {"13: 5 + 2 b1 + b2, b1 first", [](auto& w) { w.Nibble(13), w.Bit(1), w.Bit(0); }, 7},
      {"13: b2 alone", [](auto& w) { w.Nibble(13), w.Bit(0), w.Bit(1); }, 6},
      {"14: 9 + nibble", [](auto& w) { w.Nibble(14), w.Nibble(15); }, 24},
      {"15, bits 1 0: 25 + byte", [](auto& w) { w.Nibble(15), w.Bit(1), w.Bit(0), w.Byte(255); },
       280},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes prefix = Pattern(5);
    Bytes run = fixtures::NoiseSector(7, c.length);
    FcdStreamWriter w;
    Literals(w, prefix);
    c.code(w);
    // The run's bytes come straight after its code and any operand bits.
    w.Bytes(run);
    // A copy of the run's last byte shows that each literal byte got its own entry.
    w.Nibble(4);
    w.Nibble(0);
    w.EndCode();
    Bytes expected = prefix;
    expected.insert(expected.end(), run.begin(), run.end());
    expected = WithForwardCopy(expected, 3, 0);
    Decoded d = Unpack(w.bytes());
    EXPECT_EQ(d.result, static_cast<int>(expected.size()));
    EXPECT_EQ(d.bytes, expected);
  }
}

// Only literal runs of 280 are written, so the input grows with the output. 116 runs give 32,480
// bytes and 117 give 32,760, which is still under 32,768 output bytes, so the overrun expected for
// 117 comes from the input passing 32,768 bytes once the control words are added.
Bytes Repeated(std::size_t tokens) {
  FcdStreamWriter w;
  Literals(w, Pattern(tokens * 280));
  w.EndCode();
  return w.bytes();
}

// A stream of exactly n output bytes, mostly copies, so that its input stays small.
Bytes OutputOf(std::size_t n) {
  FcdStreamWriter w;
  Literals(w, Pattern(29));
  std::size_t produced = 29;
  while (n - produced >= 29) {
    std::size_t length = std::min<std::size_t>(n - produced, 283);
    // Keeps the remainder at 0 or 29, never 1 to 28. For n = 340, 311 bytes remain; a 283-byte
    // copy would leave 28, so 282 are copied and a 29-byte copy follows. The stream therefore ends
    // on a copy, and every copied byte repeats the 29th literal, which the 32,768 case checks.
    if (n - produced - length != 0 && n - produced - length < 29) {
      length = n - produced - 29;
    }
    // The length is 29 + byte, up to 283, and then bit 0 and byte 0 name the newest entry.
    w.Nibble(15), w.Bit(1), w.Bit(1), w.Byte(static_cast<unsigned>(length - 29));
    w.Bit(0), w.Byte(0);
    produced += length;
  }
  Literals(w, Pattern(n - produced));
  w.EndCode();
  return w.bytes();
}

TEST(UnpackFcdBlock, BlockEndsAndLimits) {
  Bytes noEnd = {0x0A, 0, 0, 0, 'A'};
  Bytes badIndex;
  {
    FcdStreamWriter w;
    w.Nibble(11), w.Byte('A'), w.Byte('B'); // two entries
    // k equals the count of 2, while only 0 and 1 name entries.
    w.Nibble(0), w.Byte(2);                 // k == count
    w.EndCode();
    badIndex = w.bytes();
  }
  Bytes cutLiteral = {0x0E, 0, 0, 0, 'a', 'b', 'c'}; // code 14 wants 9 + 0 bytes
  Bytes cutOperand = {0x0A, 0, 0, 0, 'A'};           // literal, then code 0 without its byte
  // Four bytes hold eight code-10 nibbles and are followed by their eight literals, and then only
  // two bytes stand where the next four-byte control word should be.
  Bytes cutControl = {0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 0x0F, 0x00};
  struct Case {
    const char* name;
    Bytes stream;
    int result;
  } const kCases[] = {
      {"end code only", {0x0F, 0, 0, 0, 0x03, 0, 0, 0, 0xFF}, 0},
      {"no end code: the block's bytes run out", noEnd, engine::kFcdOverrun},
      {"k equal to the entry count", badIndex, engine::kFcdBadIndex},
      {"cut inside a literal run", cutLiteral, engine::kFcdOverrun},
      {"cut inside a token's operands", cutOperand, engine::kFcdOverrun},
      {"cut inside a control word", cutControl, engine::kFcdOverrun},
      {"exactly 32,768 bytes", OutputOf(32768), 32768},
      {"32,769 bytes", OutputOf(32769), engine::kFcdOverrun},
      {"a long copy that passes 32,768", OutputOf(32767 + 283), engine::kFcdOverrun},
      {"input within 32,768 bytes", Repeated(116), 116 * 280},
      {"input past 32,768 bytes", Repeated(117), engine::kFcdOverrun},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes block(engine::kFcdBlockBufferBytes);
    Decoded d = Unpack(c.stream, block);
    EXPECT_EQ(d.result, c.result);
    // The first 29 bytes are the literals, and the last byte is their last one as repeated by the
    // copies.
    if (c.result == 32768) {
      EXPECT_EQ(Bytes(d.bytes.begin(), d.bytes.begin() + 29), Pattern(29));
      EXPECT_EQ(d.bytes.back(), Pattern(29)[28]);
    }
  }
}

// Eight nibbles per control word: the ninth is taken from the next word at the moment it is
// needed, here as the operand of a code-14 run, so the word sits before the run's bytes.
TEST(UnpackFcdBlock, ControlWordRefillInsideAToken) {
  // Nibbles are read low first. Seven code 10s take 'a' to 'g', and the eighth nibble is code 14.
  // Its count nibble, 0, is the low half of the next word's 0xF0, so 9 + 0 bytes, '1' to '9',
  // follow that word, and 7 + 9 = 16.
  Bytes stream = {0xAA, 0xAA, 0xAA, 0xEA, 'a',  'b',  'c',  'd',  'e', 'f',
                  'g',  0xF0, 0x00, 0x00, 0x00, '1',  '2',  '3',  '4', '5',
                  '6',  '7',  '8',  '9',  0x03, 0x00, 0x00, 0x00, 0xFF};
  Decoded d = Unpack(stream);
  std::string text(d.bytes.begin(), d.bytes.end());
  EXPECT_EQ(d.result, 16);
  EXPECT_EQ(text, "abcdefg123456789");
}

// Code 0 with its source one byte back moves the copy's second and third bytes as one unit, so
// the third is what the buffer held there: always 0, since the buffer is cleared per block.
TEST(UnpackFcdBlock, ThreeByteCopyAtDistanceOneIsKept) {
  FcdStreamWriter quirk;
  quirk.Nibble(10), quirk.Byte('A');
  quirk.Nibble(0), quirk.Byte(0);
  quirk.EndCode();
  FcdStreamWriter other;
  Literals(other, Pattern(100));
  other.EndCode();
  Bytes expected = {'A', 'A', 'A', 0};

  Bytes block(engine::kFcdBlockBufferBytes);
  // Each pass first leaves other decoded bytes in the shared buffer, so the trailing 0 cannot be
  // left over from them.
  for (const Bytes& before : {fixtures::PackFcdBlock(fixtures::CookedSector(3)), other.bytes()}) {
    ASSERT_GT(Unpack(before, block).result, 4);
    Decoded d = Unpack(quirk.bytes(), block);
    EXPECT_EQ(d.result, 4);
    EXPECT_EQ(d.bytes, expected);
  }
}

TEST(UnpackFcdBlock, RoundTripsThroughTheTestEncoder) {
  auto text = [](std::uint32_t seed, std::size_t n) {
    Bytes out;
    for (std::uint32_t s = seed; out.size() < n; ++s) {
      Bytes sector = fixtures::CookedSector(s);
      out.insert(out.end(), sector.begin(), sector.end());
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
    return out;
  };
  auto runs = [](std::uint32_t seed, std::size_t n) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < n) {
      // Builds runs of 1 to 300 bytes, each of one of four values, and the result is trimmed to n
      // below.
      Bytes run(1 + random() % 300, static_cast<std::uint8_t>(random() % 4));
      out.insert(out.end(), run.begin(), run.end());
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
    return out;
  };
  struct Case {
    const char* name;
    Bytes data;
  } const kCases[] = {
      {"one byte", {42}},
      {"three equal bytes", {7, 7, 7}},
      {"text, 32 KiB", text(100, 32768)},
      {"text, odd size", text(7, 20001)},
      {"short runs of few values", runs(1, 32768)},
      {"runs, another seed", runs(2, 30000)},
      {"zeros, 32 KiB", Bytes(32768, 0)},
      {"noise", fixtures::NoiseSector(9, 4000)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Decoded d = Unpack(fixtures::PackFcdBlock(c.data));
    EXPECT_EQ(d.result, static_cast<int>(c.data.size()));
    EXPECT_TRUE(d.bytes == c.data);
  }
}

} // namespace
