// A test-only encoder of the "FCD " block format, written from the format and not from the
// engine's decoder, so that round trips check one against the other. Greedy: at each position it
// takes the longest copy from a token start it can name, else a literal.
//
// It never emits a three-byte copy of code 0 whose source is one byte back (the stored format's
// odd case, which the decoder keeps): k = 0 with length 3 is always written as code 4, m = 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fixtures {

// Places control words and bit words in the byte stream exactly where a decoder first needs
// them: a word's 4 bytes are reserved when its first nibble or bit is written.
class FcdStreamWriter {
public:
  void Nibble(unsigned n);
  void Bit(unsigned b);
  void Byte(unsigned b);
  void Bytes(std::span<const std::uint8_t> bytes);
  // The token that ends a block: code 15, bits 1 and 1, byte 255.
  void EndCode();
  const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
  void Put(std::size_t& wordAt, int& used, int perWord, unsigned value);

  std::vector<std::uint8_t> out_;
  std::size_t controlAt_ = 0;
  int nibblesUsed_ = 8;
  std::size_t bitsAt_ = 0;
  int bitsUsed_ = 32;
};

// The packed stream of up to 32,768 bytes (without the block header), with its end code.
std::vector<std::uint8_t> PackFcdBlock(std::span<const std::uint8_t> data);

// A whole block as a container stores it: the u16 header and the packed stream, or the data
// stored when packing does not make it shorter or its length does not fit 15 bits.
std::vector<std::uint8_t> FcdBlock(std::span<const std::uint8_t> data);

} // namespace fixtures
