// Language files as a user or a package may leave them: the reader, the writer and the parsing
// of entry names into targets. What the writer makes, the reader reads back to the same file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/LanguageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  update::LanguageFile file = update::LanguageFile::Read(input, "TfrmUpdateOnline");
  std::string written = file.Write();
  if (update::LanguageFile::Read(written, "TfrmUpdateOnline").Write() != written) {
    __builtin_trap();
  }
  update::LanguageTexts texts;
  for (int i = 0; i < update::kLanguageListCount; ++i) {
    texts.lists[i] = file.lists[i];
  }
  texts.lStrings = file.strings;
  texts.deliChar = file.delimiter.value_or('{');
  for (int language = 0; language < 4; ++language) {
    texts.activeLanguage = language;
    (void)texts.Targets("TfrmUpdateOnline");
    for (const update::LanguageEntry& entry : file.strings) {
      (void)texts.GetLString(entry.name);
    }
  }
  return 0;
}
