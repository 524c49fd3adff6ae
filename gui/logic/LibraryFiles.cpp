/*
 * Converts the library's list files between bytes and fields on top of text::IniDocument.
 * RecordFileBytes and IndexBytes build a document and serialize it. ParseRecordFile, ParseSidecar
 * and ParseIndex keep only keys that sit in a section of the same name, compared without regard to
 * ASCII case. OwnKeys and ParseIndex share one rule: of several sections with one name, only the
 * first counts, and within it the first value kept wins.
 */
#include "gui/logic/LibraryFiles.h"

#include <charconv>
#include <map>

#include "text/IniDocument.h"

namespace qnvmain {

namespace {

// Prefix of the index's section and key names; sizeof counts the NUL, so the prefix length is
// sizeof minus one, 8.
constexpr char kListPath[] = "listpath";

// As the profile calls write a value: a line break becomes a blank.
std::string OneLine(std::string_view value) {
  std::string line(value);
  // Each CR and each LF becomes one blank on its own, so "a\r\nb" becomes "a  b" and the length
  // stays the same.
  for (char& c : line) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return line;
}

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; bytes of GBK or UTF-8 characters compare exactly.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) {
      return false;
    }
  }
  return true;
}

// The number of a "listpathN" name, none for any other name.
std::optional<std::uint64_t> ListPathNumber(std::string_view name) {
  constexpr std::size_t prefix = sizeof kListPath - 1;
  // The name must be longer than the prefix, so "listpath" alone gives none.
  if (name.size() <= prefix || !SameAscii(name.substr(0, prefix), kListPath)) {
    return std::nullopt;
  }
  std::string_view digits = name.substr(prefix);
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A trailing non-digit, an overflow, zero or a leading zero gives none: "listpath0" and
  // "listpath07" fail, "LISTPATH12" gives 12.
  if (error != std::errc() || end != digits.data() + digits.size() || n == 0 ||
      digits.front() == '0') {
    return std::nullopt;
  }
  return n;
}

// The first value of each key, each in the first section of its own name (as the profile calls
// read it), in one pass over the document.
std::map<std::string, std::string> OwnKeys(const text::IniDocument& doc) {
  std::map<std::string, std::string> values;
  std::map<std::string, std::size_t> firstSection;
  doc.ForEachPair([&](std::size_t ordinal, std::string_view section, std::string_view key,
                      std::string_view value) {
    // Only a key named like its section counts: "[name] name=x" is kept, "[name] title=x" is
    // skipped.
    if (!SameAscii(section, key)) {
      return;
    }
    // The folded key is the map key, so ParseRecordFile's lower-case lookups also find "NAME=".
    std::string folded(key);
    for (char& c : folded) {
      c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The first ordinal seen for a name is kept; pairs of a later section of that name carry
    // another ordinal and are skipped, and values.emplace never overwrites, so the first value
    // stands.
    auto [first, isNew] = firstSection.emplace(folded, ordinal);
    if (first->second == ordinal) {
      values.emplace(folded, value);
    }
  });
  return values;
}

} // namespace

std::string RecordFileBytes(const RecordFileFields& fields) {
  text::IniDocument doc;
  const std::pair<const char*, const std::string*> keys[] = {
      {"name", &fields.name}, {"sort", &fields.sort}, {"detail", &fields.detail},
      {"path", &fields.path}, {"date", &fields.date}, {"size", &fields.size},
  };
  for (const auto& [key, value] : keys) {
    // Section and key share the field's name, the shape OwnKeys reads back.
    doc.SetValue(key, key, OneLine(*value));
  }
  return doc.ToBytes();
}

RecordFileFields ParseRecordFile(std::string_view bytes) {
  std::map<std::string, std::string> values = OwnKeys(text::IniDocument::FromBytes(bytes));
  auto get = [&](const char* key) {
    auto found = values.find(key);
    return found != values.end() ? found->second : std::string();
  };
  return {get("name"), get("sort"), get("detail"), get("path"), get("date"), get("size")};
}

SidecarFields ParseSidecar(std::string_view bytes) {
  std::map<std::string, std::string> values = OwnKeys(text::IniDocument::FromBytes(bytes));
  auto get = [&](const char* key) -> std::optional<std::string> {
    auto found = values.find(key);
    // An empty value counts as missing, so "name=" in a sidecar leaves the record's own name.
    if (found == values.end() || found->second.empty()) {
      return std::nullopt;
    }
    return found->second;
  };
  return {get("name"), get("sort"), get("detail")};
}

std::string IndexBytes(const std::vector<std::string>& recordFiles) {
  // The count section is written by hand ahead of the document: three files give "listnum=3".
  // ParseIndex never reads it.
  std::string out = "[listnum]\r\nlistnum=" + std::to_string(recordFiles.size()) + "\r\n";
  text::IniDocument doc;
  for (std::size_t i = 0; i < recordFiles.size(); ++i) {
    // Numbering starts at 1: index 0 becomes "listpath1".
    std::string name = kListPath + std::to_string(i + 1);
    doc.AppendSection(name, {name + "=" + OneLine(recordFiles[i])});
  }
  return out + doc.ToBytes();
}

std::vector<std::string> ParseIndex(std::string_view bytes) {
  text::IniDocument doc = text::IniDocument::FromBytes(bytes);
  std::map<std::uint64_t, std::string> entries;
  std::map<std::uint64_t, std::size_t> firstSection;
  doc.ForEachPair([&](std::size_t ordinal, std::string_view section, std::string_view key,
                      std::string_view value) {
    std::optional<std::uint64_t> n = ListPathNumber(section);
    // The listnum section and any key not named like its section are skipped.
    if (!n || !SameAscii(section, key)) {
      return;
    }
    auto [first, isNew] = firstSection.emplace(*n, ordinal);
    if (first->second == ordinal) {
      entries.emplace(*n, value);
    }
  });
  std::vector<std::string> files;
  files.reserve(entries.size());
  // The map orders by number, so listpath2 comes before listpath10. Gaps close up and empty values
  // drop: listpath1=a, listpath2= and listpath3=c give {a, c}.
  for (auto& [n, path] : entries) {
    if (!path.empty()) {
      files.push_back(std::move(path));
    }
  }
  return files;
}

} // namespace qnvmain
