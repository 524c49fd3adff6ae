/*
 * Builds FCD container images for tests. A data stream, usually sectors concatenated by
 * CookedStream or RawStream, is cut and packed by FcdBlocks and given an offset table by
 * FcdIndexedBlocks. The result is then placed in a basic container, an extended container or a
 * subtype-5 track table. Offsets in indices and records are absolute file positions, so each
 * builder must be given the offset where its bytes will end up.
 */
#include "tests/support/FcdImages.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <zlib.h>

#include "tests/support/FcdEncoder.h"

namespace fixtures {
namespace {

void Put(Bytes& out, std::uint64_t at, const void* data, std::size_t size) {
  // Grows the buffer with zeros when the write runs past the end, so fields can be placed at fixed
  // offsets in any order; a later Put overwrites an earlier one.
  if (out.size() < at + size) {
    out.resize(at + size, 0);
  }
  std::memcpy(out.data() + at, data, size);
}

Bytes StoredBlock(const Bytes& data) {
  // The length minus one with bit 15 clear: 32,768 bytes give 0x7FFF.
  auto header = static_cast<std::uint16_t>(data.size() - 1);
  Bytes out;
  out.reserve(2 + data.size());
  out.push_back(static_cast<std::uint8_t>(header));
  out.push_back(static_cast<std::uint8_t>(header >> 8));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes ZlibBlock(const Bytes& data) {
  uLongf length = compressBound(data.size());
  Bytes packed(length);
  if (compress2(packed.data(), &length, data.data(), data.size(), 9) != Z_OK) {
    throw std::runtime_error("zlib refused a fixture block");
  }
  // Falls back to a stored block unless zlib shrinks the data and its size fits the 15 bits beside
  // the packed flag.
  if (length >= data.size() || length > 0x7FFF) {
    return StoredBlock(data);
  }
  auto header = static_cast<std::uint16_t>(0x8000 | length);
  Bytes out;
  out.reserve(2 + length);
  out.push_back(static_cast<std::uint8_t>(header));
  out.push_back(static_cast<std::uint8_t>(header >> 8));
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length));
  return out;
}

void MarkFcd(Bytes& out) {
  Put(out, 140, "FCD ", 4);
}

} // namespace

std::vector<Bytes> FcdBlocks(const Bytes& stream, std::uint32_t blockBytes, FcdPacking packing) {
  std::vector<Bytes> blocks;
  // An empty stream gives no blocks; a 70,000-byte stream at 32,768 gives blocks of 32,768, 32,768
  // and 4,464 bytes.
  for (std::size_t at = 0; at < stream.size(); at += blockBytes) {
    Bytes data(stream.begin() + static_cast<std::ptrdiff_t>(at),
               stream.begin() +
                   static_cast<std::ptrdiff_t>(std::min(stream.size(), at + blockBytes)));
    switch (packing) {
    case FcdPacking::Codec:
      blocks.push_back(FcdBlock(data));
      break;
    case FcdPacking::Zlib:
      blocks.push_back(ZlibBlock(data));
      break;
    case FcdPacking::Stored:
      blocks.push_back(StoredBlock(data));
      break;
    }
  }
  return blocks;
}

Bytes FcdIndexedBlocks(std::uint64_t indexStart, const std::vector<Bytes>& blocks,
                       const std::vector<std::size_t>& gapAfter) {
  // With indexStart 512 and blocks of 100 and 50 bytes, the 12-byte index holds 524, 624 and the
  // end entry 674. Filler counts towards the next offset, so the end entry lies past the last
  // block's filler.
  std::size_t entries = blocks.size() + 1;
  Bytes out(entries * 4, 0);
  std::uint64_t at = indexStart + out.size();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    auto entry = static_cast<std::uint32_t>(at);
    std::memcpy(&out[i * 4], &entry, 4);
    out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    std::size_t gap = i < gapAfter.size() ? gapAfter[i] : 0;
    for (std::size_t g = 0; g < gap; ++g) {
      out.push_back(0xEE);
    }
    at += blocks[i].size() + gap;
  }
  auto end = static_cast<std::uint32_t>(at);
  std::memcpy(&out[blocks.size() * 4], &end, 4);
  return out;
}

Bytes CookedStream(std::uint32_t first, std::uint32_t count) {
  Bytes out;
  out.reserve(std::size_t{count} * 2048);
  for (std::uint32_t n = first; n < first + count; ++n) {
    Bytes s = CookedSector(n);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

Bytes RawStream(std::uint32_t first, std::uint32_t count, std::uint8_t mode) {
  Bytes out;
  out.reserve(std::size_t{count} * 2352);
  for (std::uint32_t n = first; n < first + count; ++n) {
    Bytes s = RawSector(n, mode);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

Bytes FcdBasicContainer(std::uint32_t mode, std::uint32_t blockBytes, const Bytes& body) {
  Bytes out(512, 0);
  FcdBasicHeader header{mode, blockBytes, 0};
  Put(out, 0, &header, sizeof header);
  MarkFcd(out);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::uint64_t FcdExtContainer::BodyOffset() const {
  // Modes 112 and 113 store a 4-byte bitmap length at 512 and the bitmap from 516, so bias is that
  // whole span. Subtype 4 puts its body at 512 whatever the mode.
  bool bitmapped = header.trackMode == 112 || header.trackMode == 113;
  std::uint64_t bias = bitmapped ? bitmap.size() + 4 : 0;
  switch (header.subtype) {
  case 2:
  case 3:
    return 1316 + bias;
  case 4:
    return 512;
  default:
    return 512 + bias;
  }
}

Bytes FcdExtContainer::Write() const {
  Bytes out(512, 0);
  // Writes happen in this order, so each later field wins where ranges overlap. The body goes
  // last, at BodyOffset, with zeros filling any gap before it.
  Put(out, 0, &header, sizeof header);
  MarkFcd(out);
  Put(out, kFcdTrackAreaOffset, &area, sizeof area);
  if (header.trackMode == 112 || header.trackMode == 113) {
    // An empty bitmap still gets its length word 0, which keeps the four-byte bias that BodyOffset
    // adds.
    auto length = static_cast<std::uint32_t>(bitmap.size());
    Put(out, 512, &length, 4);
    if (!bitmap.empty()) {
      Put(out, 516, bitmap.data(), bitmap.size());
    }
  }
  if (!body.empty()) {
    Put(out, BodyOffset(), body.data(), body.size());
  }
  return out;
}

Bytes FcdTrackTableBody(std::uint64_t bodyOffset, const std::vector<FcdTrack>& tracks) {
  if (tracks.size() > 70) {
    throw std::invalid_argument("an extended container has 70 track records");
  }
  // The 70-record table comes first, with unused slots left zero, then each track's data in order.
  // dataOffset is where that data will land: bodyOffset plus everything written so far.
  Bytes out(70 * sizeof(FcdTrackRecord), 0);
  for (std::size_t j = 0; j < tracks.size(); ++j) {
    const FcdTrack& t = tracks[j];
    std::uint64_t dataOffset = bodyOffset + out.size();
    FcdTrackRecord record{};
    record.startSector = t.startSector;
    record.endSector = t.endSector;
    record.storage = t.storage;
    record.dataOffset = static_cast<std::uint32_t>(dataOffset);
    std::memcpy(&out[j * sizeof record], &record, sizeof record);
    // Blocked tracks get an index built for their final offset, because FcdIndexedBlocks writes
    // absolute positions.
    Bytes data = t.storage == 1 || t.storage == 5
                     ? FcdIndexedBlocks(dataOffset, FcdBlocks(t.content, 32768, FcdPacking::Codec))
                     : t.content;
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

} // namespace fixtures
