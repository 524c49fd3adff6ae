// Decompression of one PKWARE-imploded block, memory to memory (the explode side of the PKWARE
// Data Compression Library). Input and output are bounded: truncated input, a missing end code,
// a distance before the start of the block, a bad header and output past outCapacity all fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// 1 with *outLength = the bytes written, or 0 on any failure.
[[nodiscard]] int ExplodeBuffer(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                                std::size_t outCapacity, std::size_t* outLength);

} // namespace engine
