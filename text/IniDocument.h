// An INI file as the system's INI readers see it, kept line by line so that a rewrite changes only
// what was changed.
//
// The file is GBK on disk and UTF-8 here. Lines are split on the raw bytes (no GBK trail byte is a
// CR or LF) and each line is decoded before it is parsed, so a trail byte that looks like '[', ']'
// or '\' never cuts a name. Section and key names compare with ASCII case folded; the first match
// wins, and duplicates stay in file order. Keys and values are trimmed and one pair of enclosing
// double quotes is stripped from a value; a line without '=' has no key, and a line whose first
// non-blank character is ';' is a comment.
//
// Writing gives GBK with CRLF line ends; lines that were not changed keep their bytes exactly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text {

class IniDocument {
public:
  struct Entry {
    std::string key;   // trimmed; empty for a line without '='
    std::string value; // trimmed, one pair of quotes stripped
    std::string line;  // the whole decoded line, untrimmed
    bool hasKey = false;
  };

  IniDocument() = default;
  static IniDocument FromBytes(std::string_view gbk);
  [[nodiscard]] std::string ToBytes() const;

  // Section names in file order, duplicates kept.
  [[nodiscard]] std::vector<std::string> SectionNames() const;
  [[nodiscard]] bool HasSection(std::string_view section) const;
  // The lines of the first section of that name (comments and blank lines left out); empty when
  // there is none.
  [[nodiscard]] std::vector<Entry> Entries(std::string_view section) const;
  // The keys of the first section of that name, in order, duplicates kept.
  [[nodiscard]] std::vector<std::string> Keys(std::string_view section) const;
  [[nodiscard]] std::optional<std::string> Value(std::string_view section,
                                                 std::string_view key) const;

  // Every key line in file order with its section's name and the section's ordinal among the
  // headers, in one pass (lines before the first header belong to no section and are left out).
  void
  ForEachPair(const std::function<void(std::size_t ordinal, std::string_view section,
                                       std::string_view key, std::string_view value)>& visit) const;

  // Changes the first key of that name in the first section of that name, or adds it after the
  // section's last line, or adds the section at the end.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  // Appends a new block "[section]" with the given lines (already "key=value" text) at the end,
  // whether or not a section of that name exists.
  void AppendSection(std::string_view section, const std::vector<std::string>& lines);
  // Removes the first section of that name with its header and lines; false when there is none.
  bool EraseSection(std::string_view section);
  // Removes the first key of that name in the first section of that name; false when absent.
  bool DeleteKey(std::string_view section, std::string_view key);

  static std::string Trim(std::string_view s);

private:
  enum class Kind { Blank, Comment, Section, Pair, Other };
  struct Line {
    std::string raw; // the bytes as read (GBK), without the line end
    Kind kind = Kind::Blank;
    std::string name; // Section: the section name; Pair: the key
    std::string value;
    std::string decoded;
  };
  static Line ParseLine(std::string raw);
  static Line MadeLine(std::string_view utf8);
  // The index of the header of the first section of that name, if any.
  [[nodiscard]] std::optional<std::size_t> FindSection(std::string_view section) const;
  // One past the last line of the section whose header is at index header.
  [[nodiscard]] std::size_t SectionEnd(std::size_t header) const;

  std::vector<Line> lines_;
};

} // namespace text
