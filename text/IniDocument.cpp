/*
 * Holds a GBK INI file as a list of lines, each keeping its raw bytes, its UTF-8 decoding and a
 * kind (blank, comment, section, pair or other) parsed once when the line is read or made. Reads
 * go by the decoded names, and section and key names match with ASCII case folding; in each lookup
 * the first matching section and the first matching key win. Edits replace, insert or erase whole
 * lines, building each new line from UTF-8 through GBK. ToBytes writes every untouched line back
 * byte for byte, with a CRLF after each.
 */
#include "text/IniDocument.h"

#include "text/Gbk.h"

namespace text {
namespace {

// Only ASCII whitespace counts as blank, so bytes of multi-byte UTF-8 characters are never
// trimmed.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A-Z are folded; every other byte, including those of UTF-8 characters, must match exactly.
// Names of different lengths never match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// One pair of quotes is removed only when the value both starts and ends with one. The value
// "\"a,b" and a lone quote are kept as they are.
std::string StripQuotes(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

} // namespace

std::string IniDocument::Trim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && IsBlank(s[begin])) {
    ++begin;
  }
  while (end > begin && IsBlank(s[end - 1])) {
    --end;
  }
  return std::string(s.substr(begin, end - begin));
}

// The kind is chosen on the trimmed, decoded text. A pair splits at the first '=', so "a=b=c" has
// name "a" and value "b=c". A line that starts with '=' is a pair with an empty name.
IniDocument::Line IniDocument::ParseLine(std::string raw) {
  Line line;
  line.decoded = Utf8FromGbk(raw);
  line.raw = std::move(raw);
  std::string trimmed = Trim(line.decoded);
  if (trimmed.empty()) {
    line.kind = Kind::Blank;
  } else if (trimmed.front() == ';') {
    line.kind = Kind::Comment;
  } else if (trimmed.front() == '[') {
    std::size_t close = trimmed.find(']');
    line.kind = Kind::Section;
    // The substring starts after '[', so its length is close-1. For "[ set ]", close is 6, the
    // substring is " set ", and the name is "set". With no ']', the rest of the line is the name.
    line.name = Trim(std::string_view(trimmed).substr(
        1, close == std::string::npos ? std::string::npos : close - 1));
  } else if (std::size_t eq = line.decoded.find('='); eq != std::string::npos) {
    line.kind = Kind::Pair;
    line.name = Trim(std::string_view(line.decoded).substr(0, eq));
    line.value = StripQuotes(Trim(std::string_view(line.decoded).substr(eq + 1)));
  } else {
    line.kind = Kind::Other;
  }
  return line;
}

// Goes through GBK so that raw holds the stored bytes and decoded matches what a reload would
// give; characters GBK lacks become '?'.
IniDocument::Line IniDocument::MadeLine(std::string_view utf8) {
  return ParseLine(GbkFromUtf8(utf8));
}

// Splits on LF and drops one CR before it. Because the loop ends at the input's size, a final
// newline adds no empty line and empty input gives no lines; "a\n\nb" gives three lines with a
// blank in the middle.
IniDocument IniDocument::FromBytes(std::string_view gbk) {
  IniDocument doc;
  std::size_t pos = 0;
  while (pos < gbk.size()) {
    std::size_t nl = gbk.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? gbk.size() : nl;
    std::string_view raw = gbk.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
    }
    doc.lines_.push_back(ParseLine(std::string(raw)));
    pos = nl == std::string_view::npos ? gbk.size() : nl + 1;
  }
  return doc;
}

// Every line, the last included, gets CRLF, so a file read without a final newline gains one.
std::string IniDocument::ToBytes() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.raw;
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind == Kind::Section) {
      names.push_back(line.name);
    }
  }
  return names;
}

// The ordinal counts section headers from 0 in file order, so two sections with the same name get
// different ordinals. Pairs before the first header are not visited.
void IniDocument::ForEachPair(
    const std::function<void(std::size_t ordinal, std::string_view section, std::string_view key,
                             std::string_view value)>& visit) const {
  const Line* section = nullptr;
  std::size_t ordinal = 0;
  for (const Line& line : lines_) {
    if (line.kind == Kind::Section) {
      ordinal += section != nullptr ? 1 : 0;
      section = &line;
    } else if (line.kind == Kind::Pair && section != nullptr) {
      visit(ordinal, section->name, line.name, line.value);
    }
  }
}

std::optional<std::size_t> IniDocument::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Section && SameName(lines_[i].name, section)) {
      return i;
    }
  }
  return std::nullopt;
}

// Returns the index of the next section header, or the line count when the section runs to the
// end.
std::size_t IniDocument::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::Section) {
    ++i;
  }
  return i;
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section).has_value();
}

// Reads only the first section of that name. Lines without '=' are included with hasKey false and
// their decoded text; blank and comment lines are skipped.
std::vector<IniDocument::Entry> IniDocument::Entries(std::string_view section) const {
  std::vector<Entry> entries;
  std::optional<std::size_t> header = FindSection(section);
  if (!header) {
    return entries;
  }
  for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
    const Line& line = lines_[i];
    if (line.kind == Kind::Pair) {
      entries.push_back({line.name, line.value, line.decoded, true});
    } else if (line.kind == Kind::Other) {
      entries.push_back({"", "", line.decoded, false});
    }
  }
  return entries;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  for (Entry& entry : Entries(section)) {
    if (entry.hasKey) {
      keys.push_back(std::move(entry.key));
    }
  }
  return keys;
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
  std::optional<std::size_t> header = FindSection(section);
  if (!header) {
    return std::nullopt;
  }
  for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
    if (lines_[i].kind == Kind::Pair && SameName(lines_[i].name, key)) {
      return lines_[i].value;
    }
  }
  return std::nullopt;
}

// Replaces the first matching key in the first matching section. If the section is missing, a new
// one is appended at the end of the document.
void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  std::string text = std::string(key) + "=" + std::string(value);
  std::optional<std::size_t> header = FindSection(section);
  if (!header) {
    AppendSection(section, {text});
    return;
  }
  std::size_t end = SectionEnd(*header);
  for (std::size_t i = *header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::Pair && SameName(lines_[i].name, key)) {
      lines_[i] = MadeLine(text);
      return;
    }
  }
  // After the section's last line that is not blank, so the blank line before the next
  // section stays where it was.
  std::size_t at = end;
  // Example: header at 3, a pair at 4, a blank at 5, the next header at 6. Here end is 6, at steps
  // back to 5, and the new line goes between the pair and the blank.
  while (at > *header + 1 && lines_[at - 1].kind == Kind::Blank) {
    --at;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), MadeLine(text));
}

// Each line is parsed as given, so a line without '=' becomes an Other line.
void IniDocument::AppendSection(std::string_view section, const std::vector<std::string>& lines) {
  lines_.push_back(MadeLine("[" + std::string(section) + "]"));
  for (const std::string& line : lines) {
    lines_.push_back(MadeLine(line));
  }
}

// Erases from the header up to the next header, including blank and comment lines; only the first
// section of that name is removed.
bool IniDocument::EraseSection(std::string_view section) {
  std::optional<std::size_t> header = FindSection(section);
  if (!header) {
    return false;
  }
  std::size_t end = SectionEnd(*header);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
               lines_.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

// Removes only the first matching key; any later duplicate in the section stays.
bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  std::optional<std::size_t> header = FindSection(section);
  if (!header) {
    return false;
  }
  for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i) {
    if (lines_[i].kind == Kind::Pair && SameName(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

} // namespace text
