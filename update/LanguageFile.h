// The multi-language component's data without its forms: the language file (".sil", GBK INI),
// the texts of all languages in one value separated by the delimiter, the program's texts by key,
// and the entries that name a form's components and properties, parsed into targets for the form
// layer to apply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The component lists, in the order a language is applied.
enum class LanguageList {
  Captions,
  Hints,
  Fonts,
  FontSizes,
  Charsets,
  Multilines,
  OtherStrings,
  Collections,
};
inline constexpr int kLanguageListCount = 8;

struct LanguageEntry {
  std::string name;  // "TfrmUpdateOnline.btnNext" ...
  std::string value; // every language's text, delimited
};

// The contents of a ".sil" file.
struct LanguageFile {
  std::vector<LanguageEntry> lists[kLanguageListCount];
  std::vector<LanguageEntry> strings; // [strings]
  std::vector<std::string> langNames; // the values of the language-names section
  std::optional<char> delimiter;      // [options] DELIMITER, first character
  std::optional<int> language;        // [set] language

  // Reads the file's bytes; the component lists keep only the lines of ownerClass (an empty
  // owner keeps none, as a component without an owner reads none).
  static LanguageFile Read(std::string_view gbk, std::string_view ownerClass);
  [[nodiscard]] std::string Write() const;
};

// The section name of a list in the file ("captions" ...).
const char* LanguageSectionName(LanguageList list);

// Characters 25 and 26 become CR and LF.
std::string DecodeLineBreaks(std::string_view text);

// Where an entry goes on the owner form.
struct LanguageTarget {
  LanguageList list = LanguageList::Captions;
  std::string component;      // empty: the form itself
  std::string objectProperty; // Collections: the optional property holding the collection's owner
  std::string property;       // Multilines, OtherStrings: the property; Collections: the item's
  std::string collection;     // Collections: the collection property
  int itemIndex = 0;          // Collections
  std::string text;           // the active language's text (line breaks decoded where applied)
};

// TVqMultiLan without its form: the lists, the delimiter, the active language and the texts.
class LanguageTexts {
public:
  char deliChar = '{';
  int activeLanguage = 0;
  std::vector<LanguageEntry> lists[kLanguageListCount];
  std::vector<LanguageEntry> lStrings;
  std::vector<std::string> langNames = {"lan1", "lan2"};

  // Loads path (nothing changes when it is missing) for the owner form's class. Returns the
  // file's [set] language, for the group's current language.
  std::optional<int> LoadLanguageFile(const std::string& path, std::string_view ownerClass);

  [[nodiscard]] std::string PickLanguagePart(std::string_view value) const;
  // The LStrings text of the key in the active language (empty when the key is missing).
  [[nodiscard]] std::string GetLString(std::string_view key) const;
  [[nodiscard]] std::optional<std::string> FindLString(std::string_view key) const;

  // The targets of every entry of ownerClass, in the order of application; entries whose names
  // do not parse (a Collections index that is no number) are passed over.
  [[nodiscard]] std::vector<LanguageTarget> Targets(std::string_view ownerClass) const;
};

// The installer's log for the viewer: GBK decoded, at most 1 MiB; nothing when it is missing,
// larger, or unreadable.
std::optional<std::string> ReadPackageLog(const std::string& path);

} // namespace update
