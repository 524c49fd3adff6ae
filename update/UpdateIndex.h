// The update index ("Temp.ini"): one section per package in release order, each with its
// version, its check-file entries and its log name behind the markers "*version", "*checkfile" and
// "*logfile". It is parsed once, where it enters, within bounds that keep a hostile or broken
// index (an HTML page, huge counts, names that leave their folder) from reaching any path, any
// command line or any byte count; the rest of the program trusts what it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/IniDocument.h"

namespace update {

struct CheckFileEntry {
  std::string file;                  // a plain file name
  std::string crcText;               // "" or "0": no check
  std::optional<std::uint64_t> size; // nothing: the size field was no number (counts 0)
  [[nodiscard]] std::uint64_t CountedSize() const { return size.value_or(0); }
};

struct PackageSection {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> logFile; // a plain file name
  std::vector<CheckFileEntry> files;
};

struct UpdateIndex {
  text::IniDocument document; // for copying a package's lines into the record
  std::vector<PackageSection> packages;

  [[nodiscard]] const PackageSection* Find(std::string_view section) const;
};

struct IndexLimits {
  std::uint64_t maxBytes = 1 << 20;
  std::size_t maxSections = 1000;
  std::size_t maxEntriesPerSection = 1000;
  std::size_t maxEntries = 10000;
};

// The index, or nothing when it breaks a bound: more than maxBytes, no section or more than
// maxSections, a duplicate section name (in any letter case), a section name that is empty, over
// 200 bytes or holds '"' or a control character, a marker as the last key of its section, a
// check-file or log name that is not plain, a size past 2^32 - 1, an entry with neither a CRC nor
// a size, or too many entries.
std::optional<UpdateIndex> ParseUpdateIndex(std::string_view bytes, const IndexLimits& limits = {});

// The packages from position appliedCount on (the record is positional).
std::vector<std::string> FindNewPackages(const UpdateIndex& index, std::size_t appliedCount);

} // namespace update
