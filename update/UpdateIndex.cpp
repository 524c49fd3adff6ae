/*
 * Checks the index once, as it is parsed. Section names must be well formed and distinct
 * regardless of ASCII letter case. Each section's keys are scanned in order: the key after
 * "*version" or "*logfile" is its value, and the keys after "*checkfile" up to the next '*' key
 * are entries. A single broken bound rejects the whole index, not just one section.
 */
#include "update/UpdateIndex.h"

#include "text/Gbk.h"
#include "update/untCommon.h"

namespace update {
namespace {

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
    if (fold(a[i]) != fold(b[i])) {
      return false;
    }
  }
  return true;
}

bool IsGoodSectionName(std::string_view name) {
  // The 200-byte bound is measured after conversion to GBK, not in UTF-8 bytes.
  if (name.empty() || text::GbkFromUtf8(name).size() > 200) {
    return false;
  }
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"') {
      return false;
    }
  }
  return true;
}

// The largest size an entry may give: 2^32 - 1.
constexpr std::uint64_t kMaxSize = 0xFFFFFFFFu;

} // namespace

const PackageSection* UpdateIndex::Find(std::string_view section) const {
  for (const PackageSection& package : packages) {
    // Lookup ignores ASCII letter case, like the duplicate check in ParseUpdateIndex, so at most
    // one section can match.
    if (SameAscii(package.name, section)) {
      return &package;
    }
  }
  return nullptr;
}

std::optional<UpdateIndex> ParseUpdateIndex(std::string_view bytes, const IndexLimits& limits) {
  if (bytes.size() > limits.maxBytes) {
    return std::nullopt;
  }
  UpdateIndex index;
  index.document = text::IniDocument::FromBytes(bytes);
  std::vector<std::string> names = index.document.SectionNames();
  if (names.empty() || names.size() > limits.maxSections) {
    return std::nullopt;
  }
  std::size_t total = 0;
  for (std::size_t s = 0; s < names.size(); ++s) {
    if (!IsGoodSectionName(names[s])) {
      return std::nullopt;
    }
    for (std::size_t t = 0; t < s; ++t) {
      if (SameAscii(names[t], names[s])) {
        return std::nullopt;
      }
    }
    PackageSection package;
    package.name = names[s];
    std::vector<std::string> keys = index.document.Keys(names[s]);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string& key = keys[k];
      // "*checkfile" must match exactly in lower case, while "*version" and "*logfile" match in
      // any letter case.
      bool checkFile = key == "*checkfile";
      bool version = SameAscii(key, "*version");
      bool logFile = SameAscii(key, "*logfile");
      if (!checkFile && !version && !logFile) {
        continue;
      }
      // A marker with no key after it has no value, and that rejects the index.
      if (k + 1 == keys.size()) {
        return std::nullopt;
      }
      if (version) {
        package.version = keys[++k];
      } else if (logFile) {
        if (!IsPlainFileName(keys[k + 1])) {
          return std::nullopt;
        }
        package.logFile = keys[++k];
      } else {
        // Entries stop just before the next key starting with '*'. The for loop's increment then
        // lands on that key, so a following marker is still read.
        while (k + 1 < keys.size() && !keys[k + 1].starts_with('*')) {
          const std::string& entry = keys[++k];
          CheckFileEntry file;
          file.file = ExtractFileField(entry);
          file.crcText = ExtractCrcField(entry);
          file.size = ParseSizeField(ExtractSizeField(entry));
          // An entry needs either a numeric size or a CRC field that parses to something. A size
          // field that is no number leaves only the CRC to satisfy this.
          if (!IsPlainFileName(file.file) || (file.size && *file.size > kMaxSize) ||
              (!file.size && ParseCrcText(file.crcText).kind == CrcField::None)) {
            return std::nullopt;
          }
          package.files.push_back(std::move(file));
          // Both the section's own count and the running total across all sections are checked
          // after each entry.
          if (package.files.size() > limits.maxEntriesPerSection || ++total > limits.maxEntries) {
            return std::nullopt;
          }
        }
      }
    }
    index.packages.push_back(std::move(package));
  }
  return index;
}

std::vector<std::string> FindNewPackages(const UpdateIndex& index, std::size_t appliedCount) {
  std::vector<std::string> names;
  // The record is positional: with 5 packages in the index and 3 applied, packages 3 and 4 are
  // returned. An applied count at or past the end gives none.
  for (std::size_t i = appliedCount; i < index.packages.size(); ++i) {
    names.push_back(index.packages[i].name);
  }
  return names;
}

} // namespace update
