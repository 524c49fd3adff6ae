#include "platform/scsi/CdSector.h"

#include <array>
#include <cstring>

namespace scsi {
namespace {

constexpr std::array<std::uint32_t, 256> MakeEdcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) {
      v = (v >> 1) ^ ((v & 1) != 0 ? 0xD8018001u : 0);
    }
    table[i] = v;
  }
  return table;
}
constexpr auto kEdcTable = MakeEdcTable();

// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1: multiplication by x, and the
// inverse of multiplication by (x + 1).
struct EccTables {
  std::array<std::uint8_t, 256> timesX{};
  std::array<std::uint8_t, 256> divideByXPlus1{};
};
constexpr EccTables MakeEccTables() {
  EccTables t;
  for (unsigned i = 0; i < 256; ++i) {
    unsigned x = (i << 1) ^ ((i & 0x80) != 0 ? 0x11D : 0);
    t.timesX[i] = static_cast<std::uint8_t>(x);
    t.divideByXPlus1[i ^ x] = static_cast<std::uint8_t>(i);
  }
  return t;
}
constexpr auto kEcc = MakeEccTables();

// The parity of one set of Reed-Solomon codewords over the 2064 bytes from the header on, seen as
// two byte planes of 1032 16-bit words: `codewords` of `length` symbols each, the symbols of a
// codeword `step` words apart (wrapping), codeword k starting at word (k / 2) x `start` + k % 2.
// The two parity symbols of codeword k go to parity[k] and parity[k + codewords].
void Parity(const std::uint8_t* data, std::size_t codewords, std::size_t length, std::size_t start,
            std::size_t step, std::uint8_t* parity) {
  const std::size_t size = codewords * length;
  for (std::size_t k = 0; k < codewords; ++k) {
    std::size_t index = (k >> 1) * start + (k & 1);
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (std::size_t m = 0; m < length; ++m) {
      std::uint8_t symbol = data[index];
      index += step;
      if (index >= size) {
        index -= size;
      }
      a ^= symbol;
      b ^= symbol;
      a = kEcc.timesX[a];
    }
    a = kEcc.divideByXPlus1[kEcc.timesX[a] ^ b];
    parity[k] = a;
    parity[k + codewords] = static_cast<std::uint8_t>(a ^ b);
  }
}

std::uint8_t Bcd(std::uint32_t v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

} // namespace

std::uint32_t CdEdc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t edc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    edc = (edc >> 8) ^ kEdcTable[(edc ^ data[i]) & 0xFF];
  }
  return edc;
}

void MakeMode1Sector(std::uint32_t lba, const std::uint8_t* userData, std::uint8_t* raw) {
  std::memset(raw, 0, kRawSector);
  std::memset(raw + 1, 0xFF, 10);
  std::uint32_t frame = lba + 150;
  raw[12] = Bcd(frame / 4500);
  raw[13] = Bcd((frame / 75) % 60);
  raw[14] = Bcd(frame % 75);
  raw[15] = 1;
  std::memcpy(raw + 16, userData, kUserData);
  std::uint32_t edc = CdEdc(raw, 2064);
  for (int i = 0; i < 4; ++i) {
    raw[2064 + i] = static_cast<std::uint8_t>(edc >> (8 * i));
  }
  // P: 86 codewords of 24 symbols down the columns; Q: 52 of 43 along the diagonals (P included).
  Parity(raw + 12, 86, 24, 2, 86, raw + 2076);
  Parity(raw + 12, 52, 43, 86, 88, raw + 2248);
}

} // namespace scsi
