// The update index as it comes from a download site: the INI rule set under it and the bounds.
// Whatever the site sends, an index that passes holds only plain names and sizes that fit, and
// the INI text rewrites to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/IniDocument.h"
#include "update/UpdateIndex.h"
#include "update/untCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string once = text::IniDocument::FromBytes(input).ToBytes();
  if (text::IniDocument::FromBytes(once).ToBytes() != once) {
    __builtin_trap();
  }
  update::IndexLimits limits;
  limits.maxSections = 50;
  limits.maxEntriesPerSection = 50;
  limits.maxEntries = 200;
  if (std::optional<update::UpdateIndex> index = update::ParseUpdateIndex(input, limits)) {
    for (const update::PackageSection& package : index->packages) {
      if (package.logFile && !update::IsPlainFileName(*package.logFile)) {
        __builtin_trap();
      }
      for (const update::CheckFileEntry& entry : package.files) {
        if (!update::IsPlainFileName(entry.file) || entry.CountedSize() > 0xFFFFFFFFu) {
          __builtin_trap();
        }
      }
    }
  }
  return 0;
}
