#include "engine/FcdCodec.h"

#include <cstring>

namespace engine {
namespace {

constexpr unsigned kEndCodeLength = 284;

// The three readers over one input pointer. A read past the end sets `overrun` and yields 0; the
// token loop tests the flag once per token, before the token writes anything.
class TokenReader {
public:
  TokenReader(const std::uint8_t* input, std::size_t length) : p_(input), end_(input + length) {}

  unsigned Nibble() {
    if (nibblesLeft_ == 0) {
      if (!Word(control_)) {
        return 0;
      }
      nibblesLeft_ = 8;
    }
    unsigned n = control_ & 0xF;
    control_ >>= 4;
    --nibblesLeft_;
    return n;
  }

  unsigned Bit() {
    if (bitsLeft_ == 0) {
      if (!Word(bits_)) {
        return 0;
      }
      bitsLeft_ = 32;
    }
    unsigned b = bits_ & 1;
    bits_ >>= 1;
    --bitsLeft_;
    return b;
  }

  unsigned Byte() {
    if (p_ == end_) {
      overrun = true;
      return 0;
    }
    return *p_++;
  }

  // Wide form: m > 0 gives 256 to 4,095; m = 0 takes another nibble for 4,096 to 8,191.
  unsigned WideIndex() {
    unsigned m = Nibble();
    if (m == 0) {
      m = 16 + Nibble();
    }
    return m * 256 + Byte();
  }

  // A bit chooses the byte form (0) or the wide form (1).
  unsigned ChosenIndex() { return Bit() == 0 ? Byte() : WideIndex(); }

  // Literal bytes: nullptr (and overrun) when the block does not hold them all.
  const std::uint8_t* Take(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) {
      overrun = true;
      return nullptr;
    }
    const std::uint8_t* at = p_;
    p_ += n;
    return at;
  }

  const std::uint8_t* Position() const { return p_; }

  bool overrun = false;

private:
  bool Word(std::uint32_t& word) {
    if (end_ - p_ < 4) {
      overrun = true;
      return false;
    }
    std::memcpy(&word, p_, 4);
    p_ += 4;
    return true;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint32_t control_ = 0;
  std::uint32_t bits_ = 0;
  int nibblesLeft_ = 0;
  int bitsLeft_ = 0;
};

// Exact-length moves in 8-byte units, the last one overlapping the one before: most tokens are
// a few bytes long, and a call to memcpy for each would cost more than the move. The source may
// overlap the output when it lies at least 8 bytes back (each unit reads only final bytes).
inline void MoveUnits(std::uint8_t* out, const std::uint8_t* src, std::size_t n) {
  std::uint64_t unit;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(&unit, src + i, 8);
    std::memcpy(out + i, &unit, 8);
  }
  if (i < n) {
    std::memcpy(&unit, src + n - 8, 8);
    std::memcpy(out + n - 8, &unit, 8);
  }
}

inline void MoveShort(std::uint8_t* out, const std::uint8_t* src, std::size_t n) {
  if (n >= 8) {
    MoveUnits(out, src, n);
  } else if (n >= 4) {
    std::uint32_t a;
    std::uint32_t b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = src[i];
    }
  }
}

// A forward byte copy: a source that overlaps the output repeats what was just written (a
// source one byte back repeats the last byte).
inline void ForwardCopy(std::uint8_t* out, const std::uint8_t* src, std::size_t length) {
  std::size_t distance = static_cast<std::size_t>(out - src);
  if (distance >= length) {
    MoveShort(out, src, length);
  } else if (distance >= 8) {
    MoveUnits(out, src, length);
  } else if (distance == 1) {
    std::memset(out, *src, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) {
      out[i] = src[i];
    }
  }
}

// The three-byte copies of codes 0 and 3 move their first byte and then the next two as one
// 16-bit unit. With the source one byte back, the third byte is what the buffer held at the
// copy's second byte before the copy. Images were made by the encoder that goes with that
// decoder, so the quirk is kept as it is; the cleared buffer makes that byte 0.
inline void QuirkCopy3(std::uint8_t* out, const std::uint8_t* src) {
  out[0] = src[0];
  std::uint8_t second = src[1];
  std::uint8_t third = src[2];
  out[1] = second;
  out[2] = third;
}

} // namespace

int UnpackFcdBlock(std::uint8_t* output, const std::uint8_t* input, std::size_t inputLength,
                   std::uint16_t* positions) {
  std::memset(output, 0, kFcdBlockBufferBytes);
  TokenReader in(input, inputLength);
  std::uint8_t* out = output;
  std::size_t count = 0; // entries in the position table

  for (;;) {
    unsigned code = in.Nibble();
    std::size_t length = 0;
    std::size_t k = 0;
    bool literal = false;
    bool quirk = false;
    switch (code) {
    case 0:
      length = 3;
      k = in.Byte();
      quirk = true;
      break;
    case 1:
      length = 4;
      k = in.Byte();
      break;
    case 2:
      length = 5;
      k = in.Byte();
      break;
    case 3:
      length = 3;
      k = in.Byte() + 256;
      quirk = true;
      break;
    case 4: {
      unsigned m = in.Nibble();
      if (m < 2) {
        length = 3 + m;
      } else {
        length = 3;
        k = m * 256 + in.Byte();
      }
      break;
    }
    case 5:
      length = 4;
      k = in.WideIndex();
      break;
    case 6:
      length = 5;
      k = in.WideIndex();
      break;
    case 7:
      length = 6;
      k = in.ChosenIndex();
      break;
    case 8:
      length = 7 + in.Bit();
      k = in.ChosenIndex();
      break;
    case 9: {
      unsigned b1 = in.Bit();
      unsigned b2 = in.Bit();
      length = 9 + 2 * b1 + b2;
      k = in.ChosenIndex();
      break;
    }
    case 10:
      literal = true;
      length = 1;
      break;
    case 11:
      literal = true;
      length = 2;
      break;
    case 12:
      literal = true;
      length = 3 + in.Bit();
      break;
    case 13: {
      literal = true;
      unsigned b1 = in.Bit();
      unsigned b2 = in.Bit();
      length = 5 + 2 * b1 + b2;
      break;
    }
    case 14:
      literal = true;
      length = 9 + in.Nibble();
      break;
    default: // 15
      if (in.Bit() == 0) {
        length = 13 + in.Nibble();
        k = in.ChosenIndex();
      } else if (in.Bit() == 0) {
        literal = true;
        length = 25 + in.Byte();
      } else {
        length = 29 + in.Byte();
        if (in.overrun) {
          return kFcdOverrun;
        }
        if (length == kEndCodeLength) {
          return static_cast<int>(out - output);
        }
        k = in.ChosenIndex();
      }
      break;
    }
    if (in.overrun) {
      return kFcdOverrun;
    }

    std::size_t at = static_cast<std::size_t>(out - output);
    if (literal) {
      const std::uint8_t* bytes = in.Take(length);
      if (bytes == nullptr) {
        return kFcdOverrun;
      }
      MoveShort(out, bytes, length);
      for (std::size_t i = 0; i < length; ++i) {
        positions[count++] = static_cast<std::uint16_t>(at + i);
      }
    } else {
      if (k >= count) {
        return kFcdBadIndex;
      }
      std::size_t from = positions[count - 1 - k];
      if (from >= at) {
        return kFcdBadIndex;
      }
      positions[count++] = static_cast<std::uint16_t>(at);
      if (quirk) {
        QuirkCopy3(out, output + from);
      } else {
        ForwardCopy(out, output + from, length);
      }
    }
    out += length;

    if (static_cast<std::size_t>(out - output) > kFcdBlockMax ||
        static_cast<std::size_t>(in.Position() - input) > kFcdBlockMax) {
      return kFcdOverrun;
    }
  }
}

} // namespace engine
