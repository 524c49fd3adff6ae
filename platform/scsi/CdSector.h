// Raw 2352-byte CD sectors as a drive reads them: for a sector known only by its 2048 bytes of
// user data, the sync pattern, the BCD address header, the mode byte, the EDC and the P and Q
// parity of the Reed-Solomon product code are computed, so a simulated drive returns what a real
// one would.
//
// Mode 1 layout: 0 sync (00 FF x 10 00), 12 minute/second/frame in BCD of LBA + 150, 15 mode 1,
// 16 user data (2048), 2064 EDC (CRC-32 of bytes 0-2063, little-endian), 2068 eight zero bytes,
// 2076 P parity (172), 2248 Q parity (104).
#pragma once

#include <cstdint>

namespace scsi {

inline constexpr std::size_t kRawSector = 2352;
inline constexpr std::size_t kUserData = 2048;

// The CD EDC: CRC-32 with the polynomial x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bits
// taken least significant first, starting from 0.
std::uint32_t CdEdc(const std::uint8_t* data, std::size_t size);

// A whole mode 1 sector at lba from its user data.
void MakeMode1Sector(std::uint32_t lba, const std::uint8_t* userData, std::uint8_t* raw);

} // namespace scsi
