#include "platform/scsi/CdSector.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Independent of the code under test: the CRC bit by bit, and GF(2^8) products by shifts.
std::uint32_t EdcBitwise(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
  }
  return crc;
}

std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b) {
  std::uint16_t product = 0;
  std::uint16_t x = a;
  for (int bit = 0; bit < 8; ++bit) {
    if ((b >> bit) & 1) {
      product ^= x;
    }
    x = static_cast<std::uint16_t>(x << 1);
    if (x & 0x100) {
      x ^= 0x11D;
    }
  }
  return static_cast<std::uint8_t>(product);
}

// S0 = sum of the symbols, S1 = sum of symbol i times alpha^(n - 1 - i); both 0 for a codeword.
std::pair<std::uint8_t, std::uint8_t> Syndromes(const std::vector<std::uint8_t>& word) {
  std::uint8_t s0 = 0;
  std::uint8_t s1 = 0;
  for (std::uint8_t c : word) {
    s0 ^= c;
    s1 = static_cast<std::uint8_t>(GfMultiply(s1, 2) ^ c);
  }
  return {s0, s1};
}

// The codewords of a mode 1 sector, from the product code's definition over the 2064 bytes from
// the header on, with the parity behind them: P down the 43 columns of 24 words of each byte
// plane, Q along the 26 diagonals of each byte plane (43 words, each 44 words on, wrapping
// within the 1118 words that P completes).
bool ParityChecks(const std::uint8_t* raw) {
  const std::uint8_t* data = raw + 12;
  for (int plane = 0; plane < 2; ++plane) {
    for (int column = 0; column < 43; ++column) {
      std::vector<std::uint8_t> word;
      for (int row = 0; row < 26; ++row) {
        word.push_back(data[2 * (column + 43 * row) + plane]);
      }
      if (Syndromes(word) != std::make_pair<std::uint8_t, std::uint8_t>(0, 0)) {
        return false;
      }
    }
    for (int diagonal = 0; diagonal < 26; ++diagonal) {
      std::vector<std::uint8_t> word;
      for (int i = 0; i < 43; ++i) {
        int w = (43 * diagonal + 44 * i) % 1118;
        word.push_back(data[2 * w + plane]);
      }
      word.push_back(data[2236 + 2 * diagonal + plane]);
      word.push_back(data[2236 + 52 + 2 * diagonal + plane]);
      if (Syndromes(word) != std::make_pair<std::uint8_t, std::uint8_t>(0, 0)) {
        return false;
      }
    }
  }
  return true;
}

Bytes UserData(std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(2048);
  for (auto& b : data) {
    b = static_cast<std::uint8_t>(random());
  }
  return data;
}

TEST(CdSector, Mode1SectorsCarryCorrectEdcAndParity) {
  struct Case {
    const char* name;
    std::uint32_t lba;
    Bytes data;
    std::uint8_t address[3];
  } const kCases[] = {
      {"LBA 0", 0, UserData(1), {0x00, 0x02, 0x00}},
      {"volume descriptor", 16, UserData(2), {0x00, 0x02, 0x16}},
      {"one minute", 4350, UserData(3), {0x01, 0x00, 0x00}},
      {"zeros", 333000, Bytes(2048, 0), {0x74, 0x02, 0x00}},
      {"ones", 1234, Bytes(2048, 0xFF), {0x00, 0x18, 0x34}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes raw(2352, 0xAA);
    scsi::MakeMode1Sector(c.lba, c.data.data(), raw.data());
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 12),
              (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(Bytes(raw.begin() + 12, raw.begin() + 15),
              Bytes(c.address, c.address + 3));
    EXPECT_EQ(raw[15], 1);
    EXPECT_EQ(Bytes(raw.begin() + 16, raw.begin() + 2064), c.data);
    std::uint32_t edc = raw[2064] | (raw[2065] << 8) | (raw[2066] << 16) |
                        (static_cast<std::uint32_t>(raw[2067]) << 24);
    EXPECT_EQ(edc, EdcBitwise(raw.data(), 2064));
    EXPECT_EQ(Bytes(raw.begin() + 2068, raw.begin() + 2076), Bytes(8, 0));
    EXPECT_TRUE(ParityChecks(raw.data()));
    // The check itself notices a damaged sector.
    raw[500] ^= 0x01;
    EXPECT_FALSE(ParityChecks(raw.data()));
  }
}

TEST(CdSector, EdcMatchesTheBitwiseCrc) {
  for (std::size_t size : {0u, 1u, 7u, 2064u, 2332u}) {
    Bytes data = UserData(static_cast<std::uint32_t>(size) + 9);
    data.resize(size);
    EXPECT_EQ(scsi::CdEdc(data.data(), data.size()), EdcBitwise(data.data(), data.size()));
  }
}

} // namespace
