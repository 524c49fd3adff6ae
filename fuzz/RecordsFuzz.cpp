// Stored text fields and tables of contents as they come from files and drives: GBK decoding
// and fitting, and the TOC conversions in both directions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "records/CdToc.h"
#include "text/Gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string utf8 = text::Utf8FromGbk(input);
  (void)text::GbkFromUtf8(utf8, 255);
  (void)text::GbkFromUtf8(input, size / 2);
  (void)text::FitGbkBytes(input, size / 3);
  (void)text::LoadGbkField(std::span<const char>(input.data(), input.size()));

  CdToc toc{};
  std::memcpy(&toc, data, size < sizeof toc ? size : sizeof toc);
  if (std::optional<CdToc> header = cd::HeaderTocFromDriveToc(toc)) {
    CdToc back = cd::DriveTocFromHeaderToc(*header);
    // Whatever the drive said, what converts must convert back to the same addresses.
    for (std::size_t k = 0; k < cd::TocEntryCount(toc); ++k) {
      if (std::memcmp(back.entries[k].address, toc.entries[k].address, 4) != 0) {
        __builtin_trap();
      }
    }
  }
  (void)cd::DriveTocFromHeaderToc(toc);
  return 0;
}
