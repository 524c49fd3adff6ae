// Arbitrary bytes as a source file of the conversion graph: the CDXA header as the File Source
// reads it, then the MPEG-1 splitter's probe over the bytes the source would serve.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qnvmedia::SourceFile;
  std::vector<std::uint8_t> stream(data, data + size);
  if (auto layout = SourceFile::ParseCdxa(data, size < 512 ? size : 512, size)) {
    if (layout->dataOffset + layout->sectors * SourceFile::kRawSector > size) {
      __builtin_trap(); // the layout must stay inside the file
    }
    stream.clear();
    for (std::uint64_t s = 0; s < layout->sectors; ++s) {
      const std::uint8_t* sector =
          data + layout->dataOffset + s * SourceFile::kRawSector + SourceFile::kUserOffset;
      stream.insert(stream.end(), sector, sector + SourceFile::kUserData);
    }
  }
  qnvmedia::StreamProbe probe = qnvmedia::ProbeMpeg1Bytes(stream.data(), stream.size());
  if (probe.ok && (probe.width <= 0 || probe.height <= 0 || probe.duration < 0)) {
    __builtin_trap();
  }
  return 0;
}
