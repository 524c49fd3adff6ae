// The block codec of "FCD " containers: an LZ77 variant whose copies do not give a distance but
// name an earlier token through a table of token start positions.
//
// A stream is a run of tokens, each chosen by a 4-bit control code. Three readers share the input:
// control nibbles (from 32-bit little-endian control words, least significant nibble first), single
// bits (from 32-bit bit words, least significant bit first) and plain bytes. A word is taken from
// the input at the moment its first nibble or bit is needed, so an encoder puts each word exactly
// there. The decoder tests its limits once per token and writes a token whole before it tests, so
// the output needs slack behind its 32,768 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// A block decodes to at most this many bytes and consumes at most this many input bytes.
inline constexpr std::size_t kFcdBlockMax = 32768;
// The longest token writes 284 bytes; the buffer keeps a little more.
inline constexpr std::size_t kFcdOutputSlack = 300;
inline constexpr std::size_t kFcdBlockBufferBytes = kFcdBlockMax + kFcdOutputSlack; // 33,068
// The position table: one u16 entry per literal byte or copy, never more than bytes produced.
inline constexpr std::size_t kFcdPositionEntries = 37648;
inline constexpr std::size_t kFcdCodecTableBytes = kFcdPositionEntries * 2; // 75,296

inline constexpr int kFcdOverrun = -1;  // output or input past its limit, or a cut token
inline constexpr int kFcdBadIndex = -2; // a copy names no entry or a position not yet produced

// Decodes one block (the bytes after its u16 header) into output, which must hold
// kFcdBlockBufferBytes and is cleared first, so that the output depends on the block alone.
// positions must hold kFcdPositionEntries. Returns the bytes produced, or kFcdOverrun /
// kFcdBadIndex. A token that would read past inputLength ends the block with kFcdOverrun.
[[nodiscard]] int UnpackFcdBlock(std::uint8_t* output, const std::uint8_t* input,
                                 std::size_t inputLength, std::uint16_t* positions);

} // namespace engine
