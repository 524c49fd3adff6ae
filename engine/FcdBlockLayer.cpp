#include "engine/FcdBlockLayer.h"

#include <algorithm>
#include <cstring>

#include "engine/FcdFormat.h"
#include "engine/ZlibHost.h"

namespace engine {
namespace {

// One stored block of 32,768 bytes behind its header: anything longer has a gap after it.
constexpr std::uint64_t kFullStoredSpan = 2 + kFcdBlockMax;

std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// What a block covers of the file from its header on. A stored block holds header + 1 bytes
// after the 2-byte header; taking the compressed rule for it would lose its last byte.
std::uint64_t SpanFromHeader(std::uint16_t header) {
  return (header & kFcdBlockCompressed) != 0
             ? static_cast<std::uint64_t>(header & kFcdBlockLengthMask) + 2
             : std::uint64_t{header} + 3;
}

} // namespace

bool FcdBlockLayer::LoadIndex(ImageFile& file, std::uint64_t indexStart) {
  index_.Reset();
  entryCount_ = 0;
  Forget();
  std::uint32_t entry0 = 0;
  if (!ReadExact(file, indexStart, &entry0, sizeof entry0) || entry0 < indexStart + 4) {
    return false;
  }
  // Bounded by the file, not by a fixed count: a long disc has more than 21,121 blocks.
  std::uint64_t count = (entry0 - indexStart) / 4;
  std::uint64_t bytes = count * 4;
  if (indexStart + bytes > file.Length()) {
    return false;
  }
  if (!index_.Allocate(host_, bytes) || !ReadExact(file, indexStart, index_.data(), bytes)) {
    index_.Reset();
    return false;
  }
  entryCount_ = static_cast<std::uint32_t>(count);
  return true;
}

std::uint32_t FcdBlockLayer::Entry(std::uint64_t i) const {
  std::uint32_t v;
  std::memcpy(&v, index_.data() + i * 4, 4);
  return v;
}

bool FcdBlockLayer::ReadBlockSectors(ImageFile& file, FcdSharedBuffers& shared,
                                     std::uint64_t position, std::uint8_t* dest, std::size_t wanted,
                                     FcdSpanRule rule, FcdBlockCoding coding) {
  if (!FcdBlockBytesValid(blockBytes_) || !shared.Ready()) {
    return false;
  }
  EngineLock lock(host_);
  std::uint64_t block = position / blockBytes_;
  std::size_t k = static_cast<std::size_t>(position % blockBytes_);
  std::size_t copied = 0;
  while (copied < wanted) {
    if (cachedBlock_ < 0 || static_cast<std::uint64_t>(cachedBlock_) != block) {
      if (!LoadBlock(file, shared, block, rule, coding)) {
        return false;
      }
    }
    // A block serves only what it decoded; a short block cannot be continued by the next one,
    // whose bytes belong further on in the stream.
    std::size_t available = std::min<std::size_t>(blockLength_, blockBytes_);
    if (k >= available) {
      return false;
    }
    std::size_t n = std::min(available - k, wanted - copied);
    std::memcpy(dest + copied, block_ + k, n);
    copied += n;
    k = 0;
    if (copied < wanted && available < blockBytes_) {
      return false;
    }
    ++block;
  }
  return true;
}

bool FcdBlockLayer::LoadBlock(ImageFile& file, FcdSharedBuffers& shared, std::uint64_t block,
                              FcdSpanRule rule, FcdBlockCoding coding) {
  // Not cached until it loaded whole: a failed decode leaves partial bytes in the buffer.
  Forget();
  if (block + 1 >= entryCount_) {
    return false;
  }
  std::uint64_t start = Entry(block);
  std::uint64_t end = Entry(block + 1);
  if (end < start) {
    return false;
  }
  std::uint64_t span = end - start;
  if (rule == FcdSpanRule::Whole) {
    if (span > kFcdInputBufferBytes) {
      return false;
    }
  } else {
    if (span > kFullStoredSpan) {
      std::uint16_t header = 0;
      if (!ReadExact(file, start, &header, sizeof header)) {
        return false;
      }
      span = SpanFromHeader(header);
    }
    span = std::min<std::uint64_t>(span, kFcdInputBufferBytes);
  }
  std::uint8_t* input = shared.input.data();
  if (span < 2 || !ReadExact(file, start, input, span)) {
    return false;
  }
  std::uint16_t header = Load16(input);
  const std::uint8_t* body = input + 2;
  std::size_t bodyLength = span - 2;
  if ((header & kFcdBlockCompressed) == 0) {
    std::size_t stored = std::size_t{header} + 1;
    if (stored > bodyLength) {
      return false;
    }
    std::memcpy(block_, body, stored);
    blockLength_ = static_cast<std::uint32_t>(stored);
  } else if (coding == FcdBlockCoding::Zlib) {
    if (!Inflate(body, bodyLength)) {
      return false;
    }
  } else {
    int produced = UnpackFcdBlock(block_, body, bodyLength, shared.Positions());
    if (produced < 0) {
      return false;
    }
    blockLength_ = static_cast<std::uint32_t>(produced);
  }
  cachedBlock_ = static_cast<std::int64_t>(block);
  return true;
}

// zlib's one-call decompression of a whole stream into the block buffer, with host memory.
bool FcdBlockLayer::Inflate(const std::uint8_t* packed, std::size_t length) {
  z_stream stream{};
  stream.zalloc = ZlibAlloc;
  stream.zfree = ZlibFree;
  stream.opaque = &host_;
  if (inflateInit(&stream) != Z_OK) {
    return false;
  }
  stream.next_in = const_cast<Bytef*>(packed);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = block_;
  stream.avail_out = static_cast<uInt>(sizeof block_);
  int status = inflate(&stream, Z_FINISH);
  std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    return false;
  }
  blockLength_ = static_cast<std::uint32_t>(produced);
  return true;
}

} // namespace engine
