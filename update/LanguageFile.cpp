/*
 * Reads and writes the language INI used to translate forms, and turns its entries into
 * per-component targets. LanguageFile::Read parses GBK bytes through IniDocument into per-list
 * entries filtered by owner class, the language names, the strings section, the delimiter and the
 * chosen language. Write rebuilds all of these as fresh sections in a fixed order. LanguageTexts
 * keeps what LoadLanguageFile copies in; FindLString and Targets both pass values through
 * PickLanguagePart, which picks one language out of a delimited value using deliChar and
 * activeLanguage.
 */
#include "update/LanguageFile.h"

#include "text/Gbk.h"
#include "text/IniDocument.h"
#include "update/untCommon.h"

namespace update {
namespace {

// Indexed by the LanguageList ordinal, both in LanguageSectionName and in the loops, so the order
// must match that enum.
constexpr const char* kSections[kLanguageListCount] = {"captions",     "hints",      "fonts",
                                                       "fontsizes",    "charsets",   "multilines",
                                                       "otherstrings", "collections"};
constexpr const char* kLanguageNames = "Language names - for internal use only!";

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(s[i]) != FoldAscii(prefix[i])) {
      return false;
    }
  }
  return true;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  // Equal length plus a case-folded prefix match gives case-insensitive equality for ASCII letters
  // only.
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// The lines of a section as name and value: the name trimmed, the value as it stands after the
// first '=' (texts may begin with blanks).
std::vector<LanguageEntry> SectionLines(const text::IniDocument& doc, std::string_view section) {
  std::vector<LanguageEntry> lines;
  for (const text::IniDocument::Entry& entry : doc.Entries(section)) {
    if (!entry.hasKey) {
      continue;
    }
    // hasKey means the line has an '=', so eq is a real position.
    std::size_t eq = entry.line.find('=');
    // For example, "TfrmMain.btnOk = OK" gives the name "TfrmMain.btnOk" and the value " OK",
    // which keeps the blank that Entry.value would trim.
    lines.push_back({text::IniDocument::Trim(std::string_view(entry.line).substr(0, eq)),
                     entry.line.substr(eq + 1)});
  }
  return lines;
}

std::vector<std::string> SplitAt(std::string_view s, char c) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (;;) {
    std::size_t next = s.find(c, pos);
    // Empty parts are kept: "a..b" gives "a", "" and "b", and empty input gives one empty part.
    parts.emplace_back(
        s.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    if (next == std::string_view::npos) {
      return parts;
    }
    pos = next + 1;
  }
}

} // namespace

const char* LanguageSectionName(LanguageList list) {
  return kSections[static_cast<int>(list)];
}

LanguageFile LanguageFile::Read(std::string_view gbk, std::string_view ownerClass) {
  text::IniDocument doc = text::IniDocument::FromBytes(gbk);
  LanguageFile file;
  // With an empty owner class, every list stays empty; otherwise only names starting with "Owner."
  // (case folded) are kept.
  if (!ownerClass.empty()) {
    std::string prefix = std::string(ownerClass) + ".";
    for (int i = 0; i < kLanguageListCount; ++i) {
      for (LanguageEntry& entry : SectionLines(doc, kSections[i])) {
        if (StartsWithNoCase(entry.name, prefix)) {
          file.lists[i].push_back(std::move(entry));
        }
      }
    }
  }
  // The names on this section's lines are ignored; the values are kept in file order.
  for (LanguageEntry& entry : SectionLines(doc, kLanguageNames)) {
    file.langNames.push_back(std::move(entry.value));
  }
  file.strings = SectionLines(doc, "strings");
  if (std::optional<std::string> delimiter = doc.Value("options", "DELIMITER");
      delimiter && !delimiter->empty() && static_cast<unsigned char>((*delimiter)[0]) < 0x80) {
    file.delimiter = (*delimiter)[0];
  }
  if (std::optional<std::string> language = doc.Value("set", "language")) {
    // A language number that does not parse, or is 1000 or more, leaves language unset.
    if (std::optional<std::uint64_t> n = ParseSizeField(*language); n && *n < 1000) {
      file.language = static_cast<int>(*n);
    }
  }
  return file;
}

std::string LanguageFile::Write() const {
  text::IniDocument doc;
  auto lines = [](const std::vector<LanguageEntry>& entries) {
    std::vector<std::string> out;
    for (const LanguageEntry& entry : entries) {
      out.push_back(entry.name + "=" + entry.value);
    }
    return out;
  };
  // Every list is written, so an empty list still produces its section header.
  for (int i = 0; i < kLanguageListCount; ++i) {
    doc.AppendSection(kSections[i], lines(lists[i]));
  }
  doc.AppendSection("strings", lines(strings));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < langNames.size(); ++i) {
    // Language names are written with numbers counting from 1 as keys.
    names.push_back(std::to_string(i + 1) + "=" + langNames[i]);
  }
  doc.AppendSection(kLanguageNames, names);
  if (delimiter) {
    doc.AppendSection("options", {std::string("DELIMITER=") + *delimiter});
  }
  if (language) {
    doc.AppendSection("set", {"language=" + std::to_string(*language)});
  }
  return doc.ToBytes();
}

std::string DecodeLineBreaks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Byte 25 stands for CR and byte 26 for LF, so a stored "A", 26, "B" becomes two lines.
    if (c == 25) {
      c = '\r';
    } else if (c == 26) {
      c = '\n';
    }
  }
  return out;
}

std::optional<int> LanguageTexts::LoadLanguageFile(const std::string& path,
                                                   std::string_view ownerClass) {
  // Reading is capped at 4<<20 bytes (4 MiB).
  std::optional<std::string> bytes = ReadWholeFile(path, 4 << 20);
  if (!bytes) {
    return std::nullopt;
  }
  LanguageFile file = LanguageFile::Read(*bytes, ownerClass);
  for (int i = 0; i < kLanguageListCount; ++i) {
    lists[i] = std::move(file.lists[i]);
  }
  langNames = std::move(file.langNames);
  lStrings = std::move(file.strings);
  // Without a delimiter in the file, the previous deliChar stays in effect.
  if (file.delimiter) {
    deliChar = *file.delimiter;
  }
  return file.language;
}

std::string LanguageTexts::PickLanguagePart(std::string_view value) const {
  if (value.find(deliChar) == std::string_view::npos) {
    return std::string(value);
  }
  std::vector<std::string> parts = SplitAt(value, deliChar);
  // For example, with deliChar '|' and "Yes|Ja|Oui", activeLanguage 2 picks index 1, "Ja"; 0 and 1
  // both pick index 0.
  std::size_t wanted = activeLanguage <= 1 ? 0 : static_cast<std::size_t>(activeLanguage - 1);
  std::string part = wanted < parts.size() ? parts[wanted] : std::string();
  // A missing or empty part falls back to the first, so activeLanguage 5 on that value gives
  // "Yes".
  return part.empty() ? parts[0] : part;
}

std::optional<std::string> LanguageTexts::FindLString(std::string_view key) const {
  // The first entry whose name matches ignoring ASCII case wins.
  for (const LanguageEntry& entry : lStrings) {
    if (SameNoCase(entry.name, key)) {
      return PickLanguagePart(entry.value);
    }
  }
  return std::nullopt;
}

std::string LanguageTexts::GetLString(std::string_view key) const {
  return FindLString(key).value_or("");
}

std::vector<LanguageTarget> LanguageTexts::Targets(std::string_view ownerClass) const {
  std::vector<LanguageTarget> targets;
  std::string prefix = std::string(ownerClass) + ".";
  for (int i = 0; i < kLanguageListCount; ++i) {
    auto list = static_cast<LanguageList>(i);
    for (const LanguageEntry& entry : lists[i]) {
      if (!StartsWithNoCase(entry.name, prefix)) {
        continue;
      }
      // After the prefix, "TfrmMain.lvFiles.Columns-2+.Caption" splits into "lvFiles",
      // "Columns-2+" and "Caption".
      std::vector<std::string> parts =
          SplitAt(std::string_view(entry.name).substr(prefix.size()), '.');
      LanguageTarget target;
      target.list = list;
      target.text = PickLanguagePart(entry.value);
      switch (list) {
      case LanguageList::Captions:
      case LanguageList::Hints:
      case LanguageList::Fonts:
      case LanguageList::FontSizes:
      case LanguageList::Charsets:
        // A name without a component ("TfrmX.") names nothing: the form is its class name.
        if (parts.size() != 1 || parts[0].empty()) {
          continue;
        }
        // The class name again means the form itself.
        target.component = SameNoCase(parts[0], ownerClass) ? "" : parts[0];
        // The form's own hint keeps the characters; everything else shows line breaks.
        if (!(list == LanguageList::Hints && target.component.empty()) &&
            list != LanguageList::FontSizes && list != LanguageList::Charsets) {
          target.text = DecodeLineBreaks(target.text);
        }
        if (list == LanguageList::Captions && target.component.empty()) {
          // The form's caption takes the picked text again, undoing the line-break decoding above.
          target.text = PickLanguagePart(entry.value);
        }
        break;
      case LanguageList::Multilines:
      case LanguageList::OtherStrings:
        if (parts.size() != 2) {
          continue;
        }
        target.component = parts[0];
        target.property = parts[1];
        break;
      case LanguageList::Collections: {
        // "component[.object].collection-index+.property"
        if (parts.size() < 3 || parts.size() > 4) {
          continue;
        }
        const std::string& indexed = parts[parts.size() - 2];
        std::size_t dash = indexed.rfind('-');
        if (dash == std::string::npos || indexed.empty() || indexed.back() != '+') {
          continue;
        }
        std::optional<std::uint64_t> index =
            ParseSizeField(std::string_view(indexed).substr(dash + 1, indexed.size() - dash - 2));
        // A bad index is passed over: applying it used to end in an error of the class library.
        if (!index || *index > 100000) {
          continue;
        }
        target.component = parts[0];
        // With four parts the second names the object property that holds the collection; with
        // three there is none.
        target.objectProperty = parts.size() == 4 ? parts[1] : "";
        target.collection = indexed.substr(0, dash);
        target.itemIndex = static_cast<int>(*index);
        target.property = parts.back();
        break;
      }
      }
      targets.push_back(std::move(target));
    }
  }
  return targets;
}

std::optional<std::string> ReadPackageLog(const std::string& path) {
  // Reading is capped at 1<<20 bytes (1 MiB), and the GBK text is returned as UTF-8.
  std::optional<std::string> bytes = ReadWholeFile(path, 1 << 20);
  if (!bytes) {
    return std::nullopt;
  }
  return text::Utf8FromGbk(*bytes);
}

} // namespace update
