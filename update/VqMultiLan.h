// TVqMultiLan: the multi-language component of the update program's forms. It keeps the texts of
// every language for its owner form and its components, loads them from a ".sil" file, applies
// one language to the form by component and property names, and serves the program's texts by
// key. The instances of a process share the current language: the first file that names one
// fixes it, and a change on one instance reaches the others.
#pragma once

#include <vcl.h>

#include "update/LanguageFile.h"

namespace update {

class TVqMultiLan : public vcl::TComponent {
public:
  explicit TVqMultiLan(vcl::TComponent* AOwner);
  ~TVqMultiLan() override;

  [[nodiscard]] char GetDeliChar() const { return deliChar_; }
  void SetDeliChar(char c) { deliChar_ = c; }
  [[nodiscard]] int GetActiveLanguage() const { return activeLanguage_; }
  // Applies the language, unless the form is being made.
  void SetActiveLanguage(int language);
  VCL_PROPERTY(TVqMultiLan, char, DeliChar, GetDeliChar, SetDeliChar);
  VCL_PROPERTY(TVqMultiLan, int, ActiveLanguage, GetActiveLanguage, SetActiveLanguage);

  // The lists: lines of a name, "=" and the texts of every language. Setting one (but LangNames)
  // replaces it and applies the active language again (not while the form is being made).
#define VQ_LIST(Name, member, apply)                                                               \
  [[nodiscard]] vcl::TStringList* Get##Name() const {                                              \
    return member.get();                                                                           \
  }                                                                                                \
  void Set##Name(vcl::TStringList* list) {                                                         \
    SetList(*member, list, apply);                                                                 \
  }                                                                                                \
  VCL_PROPERTY(TVqMultiLan, vcl::TStringList*, Name, Get##Name, Set##Name)
  VQ_LIST(Captions, captions_, true);
  VQ_LIST(Hints, hints_, true);
  VQ_LIST(Fonts, fonts_, true);
  VQ_LIST(FontSizes, fontSizes_, true);
  VQ_LIST(Charsets, charsets_, true);
  VQ_LIST(Multilines, multilines_, true);
  VQ_LIST(OtherStrings, otherStrings_, true);
  VQ_LIST(Collections, collections_, true);
  VQ_LIST(LStrings, lStrings_, true);
  VQ_LIST(LangNames, langNames_, false);
  // Kept, copied and saved with the component, never applied.
  VQ_LIST(DisplayLabels, displayLabels_, true);
  VQ_LIST(DlgsCaptions, dlgsCaptions_, true);
  VQ_LIST(DoNotTranslage, doNotTranslage_, true);
  VQ_LIST(ExcludeProperties, excludeProperties_, true);
  VQ_LIST(Locales, locales_, true);
#undef VQ_LIST

  [[nodiscard]] vcl::String GetLanguage() const {
    return language_;
  }
  void SetLanguage(vcl::String language) {
    language_ = std::move(language);
  }
  [[nodiscard]] vcl::String GetVersion() const {
    return "1.50.0000";
  }
  void SetVersionReadOnly(vcl::String /*version*/) {}
  VCL_PROPERTY(TVqMultiLan, vcl::String, Language, GetLanguage, SetLanguage);
  VCL_PROPERTY(TVqMultiLan, vcl::String, Version, GetVersion, SetVersionReadOnly);

  // After each application of a language.
  vcl::TNotifyEvent OnChangeLanguage;

  // Loads the file's lists for the owner form; a missing file changes nothing.
  void LoadLanguageFile(const vcl::String& path);
  // The text of the key in the active language; "" when the key is missing.
  [[nodiscard]] vcl::String GetLString(const vcl::String& key) const;
  // The same, nothing when the key is missing (the caller keeps its default).
  [[nodiscard]] std::optional<std::string> FindLString(const std::string& key) const;
  // The active language applied to the owner form.
  void ApplyLanguage();
  // Copies the delimiter, the active language and every list and string property.
  void AssignTo(TVqMultiLan& dest) const;

  // The process's current language, -1 before any was chosen.
  static int CurrentLanguage();

  [[nodiscard]] std::string PickLanguagePart(std::string_view value) const;

protected:
  void Loaded() override;

private:
  void SetList(vcl::TStringList& member, vcl::TStringList* list, bool apply);
  [[nodiscard]] LanguageTexts Texts() const;
  [[nodiscard]] vcl::String OwnerClass() const;

  char deliChar_ = '{';
  int activeLanguage_ = 0;
  std::unique_ptr<vcl::TStringList> captions_, hints_, fonts_, fontSizes_, charsets_, multilines_,
      otherStrings_, collections_, lStrings_, langNames_, displayLabels_, dlgsCaptions_,
      doNotTranslage_, excludeProperties_, locales_;
  vcl::String language_;
};

// The character set of an identifier such as "GB2312_CHARSET" (ASCII case ignored);
// DEFAULT_CHARSET for one it does not know.
BYTE CharsetOfIdentifier(std::string_view identifier);

} // namespace update
