/*
 * Checks engine::ExplodeBuffer against streams that fixtures::Implode packs from a fixed set of
 * inputs. Each decode goes into a buffer exactly the size of the original, with one guard byte
 * after it to catch overruns. The tests cover round trips in literal modes 0 and 1 with dictionary
 * sizes 4, 5 and 6. They also run the external dynamite decoder on the same streams, expect a
 * result of 0 from each damaged stream, and confirm that output filling the capacity exactly still
 * succeeds.
 */
#include "engine/Explode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/support/ImageFixtures.h"
#include "tests/support/ImplodeEncoder.h"

namespace {

using fixtures::Bytes;

Bytes Text(std::uint32_t sectors) {
  Bytes out;
  for (std::uint32_t n = 0; n < sectors; ++n) {
    Bytes s = fixtures::CookedSector(n);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

Bytes Explode(const Bytes& packed, std::size_t capacity, int* result) {
  // One byte beyond the capacity is set to 0xEE, and the decoder is told only about capacity
  // bytes, so any change to that last byte means it wrote past its limit.
  Bytes out(capacity + 1, 0xEE);
  std::size_t length = 0;
  *result = engine::ExplodeBuffer(packed.data(), packed.size(), out.data(), capacity, &length);
  EXPECT_EQ(out[capacity], 0xEE) << "nothing written past the capacity";
  // Trimming to the reported length makes the caller's comparison check the decoded length as well
  // as the bytes.
  out.resize(length);
  return out;
}

struct Input {
  const char* name;
  Bytes data;
};

// The inputs reach the edge cases: empty and one-byte streams, incompressible noise, all 256 byte
// values twice, and a 20000-byte run whose copies overlap their own output.
std::vector<Input> Inputs() {
  return {
      {"text, 16 sectors", Text(16)},
      {"noise", fixtures::NoiseSector(3, 4096)},
      {"one long run (overlapping copies)", Bytes(20000, 'z')},
      {"a single byte", Bytes(1, 0x80)},
      {"nothing", Bytes()},
      {"every byte value", [] {
         Bytes b(512);
         for (std::size_t i = 0; i < b.size(); ++i) {
           b[i] = static_cast<std::uint8_t>(i);
         }
         return b;
       }()},
  };
}

TEST(Explode, RoundTripsEveryLiteralModeAndDictionary) {
  for (const Input& input : Inputs()) {
    for (int mode : {0, 1}) {
      for (int dictionary : {4, 5, 6}) {
        SCOPED_TRACE(std::string(input.name) + " mode " + std::to_string(mode) + " dict " +
                     std::to_string(dictionary));
        Bytes packed = fixtures::Implode(input.data, mode, dictionary);
        int result = 0;
        // The capacity is exactly the original size, so any extra byte the decoder produced would
        // count as a failure.
        EXPECT_EQ(Explode(packed, input.data.size(), &result), input.data);
        EXPECT_EQ(result, 1);
      }
    }
  }
}

// dynamite, an independent decoder of the format, reads what our encoder writes with plain
// literals (it does not implement coded literals), so encoder and decoder cannot share a mistake
// in the length and distance codes or the end code.
TEST(Explode, DynamiteReadsTheEncodersStreams) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string base = std::string(tmp != nullptr ? tmp : "/tmp") + "/qnv-dynamite-" +
                     std::to_string(::getpid());
  for (const Input& input : Inputs()) {
    for (int dictionary : {4, 5, 6}) {
      SCOPED_TRACE(std::string(input.name) + " dict " + std::to_string(dictionary));
      std::string in = fixtures::WriteTempFile("dynamite-in", fixtures::Implode(input.data, 0,
                                                                                dictionary));
      std::string out = base + "-out";
      // This needs a dynamite program on the PATH; a nonzero exit status stops this test through
      // ASSERT, leaving that iteration's files in place.
      ASSERT_EQ(std::system(("dynamite '" + in + "' '" + out + "' >/dev/null 2>&1").c_str()), 0);
      EXPECT_EQ(fixtures::ReadWholeFile(out), input.data);
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

TEST(Explode, DamagedStreamsFail) {
  const Bytes data = Text(4);
  const Bytes good = fixtures::Implode(data, 1, 6);
  Bytes badMode = good;
  // Going by the case names, byte 0 holds the literal mode and byte 1 the dictionary bits, and the
  // round-trip test shows that only modes 0 and 1 and dictionaries 4 to 6 decode.
  badMode[0] = 2;
  Bytes badDictionary = good;
  badDictionary[1] = 7;
  Bytes smallDictionary = good;
  smallDictionary[1] = 3;
  // Half of the stream ends inside the coded data, while noEnd drops only the final two bytes,
  // where the end code lies.
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes noEnd(good.begin(), good.end() - 2);
  // A copy as the first token reaches before the start of the block.
  Bytes copyFirst = fixtures::Implode(Bytes(40, 'q'), 0, 4);
  copyFirst[2] = 0xFF;
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t capacity;
  } const kCases[] = {
      {"empty input", Bytes(), data.size()},
      {"header only", Bytes{1, 6}, data.size()},
      {"literal mode 2", badMode, data.size()},
      {"dictionary bits 7", badDictionary, data.size()},
      {"dictionary bits 3", smallDictionary, data.size()},
      {"cut in half", truncated, data.size()},
      {"no end code", noEnd, data.size()},
      {"distance before the start", copyFirst, 100},
      {"output past the capacity", good, data.size() - 1},
      {"no room at all", good, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int result = 1;
    (void)Explode(c.stream, c.capacity, &result);
    EXPECT_EQ(result, 0);
  }
}

// An output that exactly fills the capacity must return 1, unlike the capacity data.size() - 1
// case in DamagedStreamsFail, which must return 0.
TEST(Explode, ExactCapacityIsEnough) {
  const Bytes data = Text(8);
  int result = 0;
  EXPECT_EQ(Explode(fixtures::Implode(data, 0, 5), data.size(), &result), data);
  EXPECT_EQ(result, 1);
}

} // namespace
