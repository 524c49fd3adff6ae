/*
 * Keeps one form's per-language lists as TStringLists of "name=texts" lines, turns them into
 * LanguageTexts values for loading, picking and looking up, and writes the picked texts back onto
 * the owner form through published-property access. Every instance registers in a process-wide
 * SharedState holding the live instances and the current language. LoadLanguageFile and Loaded
 * take the active language from that state, and ApplyLanguage, once done, pushes a changed
 * language to every other instance. While the owner is loading, list and language setters only
 * store their value, and Loaded applies the shared language once the form is made. Font names,
 * sizes and charsets also reach the child controls that take their parent's font.
 */
#include "update/VqMultiLan.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <vector>

#include "update/untCommon.h"

namespace update {

namespace {

using vcl::String;
using vcl::TObject;
using vcl::TStringList;

// Shared by the instances of the process (the GUI thread's): the live ones and the current
// language.
struct SharedState {
  // Added in the constructor and removed in the destructor; ApplyLanguage loops over a copy, so
  // the vector may change while another instance applies without upsetting the loop.
  std::vector<TVqMultiLan*> instances;
  // -1 until the first loaded file that names a language sets it.
  int currentLanguage = -1;
};

SharedState& Shared() {
  // Allocated on first use and never freed, so instances destroyed late in the process can still
  // unregister.
  static auto* state = new SharedState;
  return *state;
}

// Each line is split at its first '=': the name is trimmed, the value is kept as it stands, and a
// line without '=' is dropped; "lblTitle =Hello" gives {"lblTitle", "Hello"}.
std::vector<LanguageEntry> EntriesOf(const TStringList& list) {
  std::vector<LanguageEntry> entries;
  entries.reserve(static_cast<std::size_t>(list.GetCount()));
  for (int i = 0; i < list.GetCount(); ++i) {
    String line = list.Get(i);
    std::size_t eq = line.find('=');
    if (eq == String::npos) {
      continue;
    }
    entries.push_back({vcl::Trim(line.substr(0, eq)), line.substr(eq + 1)});
  }
  return entries;
}

// The inverse of EntriesOf: the list is cleared first, so a loaded file replaces everything the
// list held before.
void Fill(TStringList& list, const std::vector<LanguageEntry>& entries) {
  list.Clear();
  for (const LanguageEntry& entry : entries) {
    list.Add(entry.name + "=" + entry.value);
  }
}

// A missing property gives false instead of an error, which lets every target whose component
// lacks the property be skipped.
bool IsKind(TObject* instance, const char* property, vcl::TTypeKind kind) {
  const vcl::TPropInfo* info = vcl::GetPropInfo(instance, property);
  return info != nullptr && info->Kind == kind;
}

// Null when the object has no class-typed Font property, or when that property does not hold a
// TFont.
vcl::TFont* FontOf(TObject* instance) {
  if (!IsKind(instance, "Font", vcl::TTypeKind::tkClass)) {
    return nullptr;
  }
  return dynamic_cast<vcl::TFont*>(vcl::GetObjectProp(instance, "Font"));
}

// The text read as a decimal number, 9 when it is none.
int FontSizeOf(const std::string& text) {
  std::string digits = vcl::Trim(text);
  bool negative = !digits.empty() && digits[0] == '-';
  std::string_view body = std::string_view(digits).substr(negative ? 1 : 0);
  // Only an optional '-' and one to four digits are accepted, so stoi cannot overflow; " -11 "
  // gives -11, while "12pt" or "" gives 9.
  if (body.empty() || body.size() > 4 ||
      !std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 9;
  }
  int n = std::stoi(std::string(body));
  return negative ? -n : n;
}

// The font change of one target: the font of the form or of the component, then the same on
// every control below it that takes its parent's font, level by level. A control that already
// shows it (it followed its parent) is left alone, so it keeps ParentFont.
template <typename Change, typename Holds>
void ApplyFont(vcl::TWinControl* form, TObject* target, Change change, Holds holds) {
  vcl::TFont* font = FontOf(target);
  // A target without a font is skipped, together with its children.
  if (font == nullptr) {
    return;
  }
  change(*font);
  auto* windowed = dynamic_cast<vcl::TWinControl*>(target);
  // A component that is not a windowed control has no children to walk, so only its own font
  // changes.
  if (windowed == nullptr && target != form) {
    return;
  }
  // The walk is breadth-first and goes down into every windowed child, including those with their
  // own font, so a grandchild that takes its parent's font is changed even under a parent that
  // does not.
  std::deque<vcl::TWinControl*> level{windowed != nullptr ? windowed : form};
  while (!level.empty()) {
    vcl::TWinControl* parent = level.front();
    level.pop_front();
    for (int i = 0; i < parent->GetControlCount(); ++i) {
      vcl::TControl* child = parent->Controls(i);
      if (child->GetParentFont() && !holds(*child->GetFont())) {
        change(*child->GetFont());
      }
      if (auto* inner = dynamic_cast<vcl::TWinControl*>(child)) {
        level.push_back(inner);
      }
    }
  }
}

} // namespace

// Linear scan of the named table, comparing the trimmed identifier with SameText; " gb2312_charset
// " gives 134, and an unknown name gives 1.
BYTE CharsetOfIdentifier(std::string_view identifier) {
  static constexpr struct {
    const char* name;
    BYTE value;
  } kCharsets[] = {
      {"ANSI_CHARSET", 0},      {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
      {"MAC_CHARSET", 77},      {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
      {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
      {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
      {"HEBREW_CHARSET", 177},  {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
      {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
      {"OEM_CHARSET", 255},
  };
  std::string trimmed = vcl::Trim(std::string(identifier));
  for (const auto& c : kCharsets) {
    if (vcl::SameText(trimmed, c.name)) {
      return c.value;
    }
  }
  return 1; // DEFAULT_CHARSET
}

TVqMultiLan::TVqMultiLan(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {
  // All fifteen lists start empty; LangNames then gets two names, which a loaded file replaces.
  for (auto* list : {&captions_, &hints_, &fonts_, &fontSizes_, &charsets_, &multilines_,
                     &otherStrings_, &collections_, &lStrings_, &langNames_, &displayLabels_,
                     &dlgsCaptions_, &doNotTranslage_, &excludeProperties_, &locales_}) {
    *list = std::make_unique<TStringList>();
  }
  langNames_->Add("lan1");
  langNames_->Add("lan2");
  Shared().instances.push_back(this);
}

// Unregistering keeps ApplyLanguage's broadcast from reaching a destroyed instance.
TVqMultiLan::~TVqMultiLan() {
  auto& instances = Shared().instances;
  instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
}

int TVqMultiLan::CurrentLanguage() {
  return Shared().currentLanguage;
}

// The window class name of the owner's dynamic type, passed to LanguageTexts when loading and when
// building targets; empty without an owner.
String TVqMultiLan::OwnerClass() const {
  vcl::TComponent* owner = GetOwner();
  return owner != nullptr ? vcl::WindowClassNameOf(typeid(*owner)) : String();
}

LanguageTexts TVqMultiLan::Texts() const {
  LanguageTexts texts;
  texts.deliChar = deliChar_;
  texts.activeLanguage = activeLanguage_;
  // The eight applied lists, in the same order as in LoadLanguageFile, so index i names the same
  // list in both directions; LStrings and the kept-only lists are left out.
  const TStringList* lists[kLanguageListCount] = {
      captions_.get(), hints_.get(),      fonts_.get(),        fontSizes_.get(),
      charsets_.get(), multilines_.get(), otherStrings_.get(), collections_.get()};
  for (int i = 0; i < kLanguageListCount; ++i) {
    texts.lists[i] = EntriesOf(*lists[i]);
  }
  return texts;
}

// Picking needs only the delimiter and the active language, so no list is parsed.
std::string TVqMultiLan::PickLanguagePart(std::string_view value) const {
  LanguageTexts texts;
  texts.deliChar = deliChar_;
  texts.activeLanguage = activeLanguage_;
  return texts.PickLanguagePart(value);
}

void TVqMultiLan::SetList(TStringList& member, TStringList* list, bool apply) {
  // A setter handed the member's own list skips the self-assignment.
  if (list != &member) {
    member.Assign(*list);
  }
  if (apply && (GetComponentState() & vcl::csLoading) == 0) {
    ApplyLanguage();
  }
}

void TVqMultiLan::SetActiveLanguage(int language) {
  // The value is always stored; while loading nothing is applied, and Loaded catches up
  // afterwards.
  activeLanguage_ = language;
  if ((GetComponentState() & vcl::csLoading) == 0) {
    ApplyLanguage();
  }
}

void TVqMultiLan::Loaded() {
  // With no shared language yet, the streamed ActiveLanguage is kept but not applied.
  if (Shared().currentLanguage != -1) {
    SetActiveLanguage(Shared().currentLanguage);
  }
}

void TVqMultiLan::LoadLanguageFile(const String& path) {
  // A missing file returns before anything changes, including the delimiter.
  if (!FileExists(path)) {
    return;
  }
  LanguageTexts texts;
  texts.deliChar = deliChar_;
  std::optional<int> language =
      texts.LoadLanguageFile(path, GetOwner() != nullptr ? OwnerClass() : "");
  // The file's lists replace all eight applied lists, LStrings and LangNames; the delimiter the
  // file reports is kept for later parsing.
  TStringList* lists[kLanguageListCount] = {
      captions_.get(), hints_.get(),      fonts_.get(),        fontSizes_.get(),
      charsets_.get(), multilines_.get(), otherStrings_.get(), collections_.get()};
  for (int i = 0; i < kLanguageListCount; ++i) {
    Fill(*lists[i], texts.lists[i]);
  }
  Fill(*lStrings_, texts.lStrings);
  langNames_->Clear();
  for (const std::string& name : texts.langNames) {
    langNames_->Add(name);
  }
  deliChar_ = texts.deliChar;
  // Only the first file that names a language fixes it; languages from later files are ignored.
  if (Shared().currentLanguage == -1 && language) {
    Shared().currentLanguage = *language;
  }
  // This instance's active language equals the shared one here, so ApplyLanguage does not
  // broadcast.
  if (Shared().currentLanguage != -1) {
    SetActiveLanguage(Shared().currentLanguage);
  }
}

std::optional<std::string> TVqMultiLan::FindLString(const std::string& key) const {
  LanguageTexts texts;
  texts.deliChar = deliChar_;
  texts.activeLanguage = activeLanguage_;
  // LStrings is parsed again on each call, so a lookup always sees the current list.
  texts.lStrings = EntriesOf(*lStrings_);
  return texts.FindLString(key);
}

String TVqMultiLan::GetLString(const String& key) const {
  return FindLString(key).value_or("");
}

void TVqMultiLan::ApplyLanguage() {
  auto* form = dynamic_cast<vcl::TWinControl*>(GetOwner());
  // Without a windowed owner nothing is applied, no event fires and nothing is passed on to other
  // instances.
  if (form == nullptr) {
    return;
  }
  LanguageTexts texts = Texts();
  for (const LanguageTarget& target : texts.Targets(OwnerClass())) {
    // A target with an empty component name means the owner form itself.
    TObject* component = form;
    if (!target.component.empty()) {
      component = form->FindComponent(target.component);
      if (component == nullptr) {
        continue; // a component the form does not have is passed over
      }
    }
    switch (target.list) {
    case LanguageList::Captions:
    case LanguageList::Hints: {
      const char* property = target.list == LanguageList::Captions ? "Caption" : "Hint";
      // A caption or hint is set only where the property exists as a long string; any other target
      // is skipped.
      if (IsKind(component, property, vcl::TTypeKind::tkLString)) {
        vcl::SetStrProp(component, property, target.text);
      }
      break;
    }
    case LanguageList::Fonts:
      ApplyFont(
          form, component, [&](vcl::TFont& f) { f.SetName(target.text); },
          [&](const vcl::TFont& f) { return f.GetName() == target.text; });
      break;
    case LanguageList::FontSizes: {
      int size = FontSizeOf(target.text);
      ApplyFont(
          form, component, [&](vcl::TFont& f) { f.SetSize(size); },
          [&](const vcl::TFont& f) { return f.GetSize() == size; });
      break;
    }
    case LanguageList::Charsets: {
      BYTE charset = CharsetOfIdentifier(target.text);
      ApplyFont(
          form, component, [&](vcl::TFont& f) { f.SetCharset(charset); },
          [&](const vcl::TFont& f) { return f.GetCharset() == charset; });
      break;
    }
    case LanguageList::Multilines: {
      if (!IsKind(component, target.property.c_str(), vcl::TTypeKind::tkClass)) {
        break;
      }
      auto* strings = dynamic_cast<vcl::TStrings*>(vcl::GetObjectProp(component, target.property));
      if (strings == nullptr) {
        break;
      }
      TStringList items;
      items.SetCommaText(target.text);
      // When the comma-separated items match the list's count, each line is replaced in place, so
      // the list keeps its items and only their texts change; otherwise the whole text is set from
      // target.text.
      if (items.GetCount() == strings->GetCount()) {
        for (int i = items.GetCount() - 1; i >= 0; --i) {
          strings->Put(i, items.Get(i));
        }
      } else {
        strings->SetTextStr(target.text);
      }
      break;
    }
    case LanguageList::OtherStrings:
      if (IsKind(component, target.property.c_str(), vcl::TTypeKind::tkLString)) {
        vcl::SetStrProp(component, target.property, target.text);
      }
      break;
    case LanguageList::Collections: {
      TObject* holder = component;
      // An optional object property is followed first, giving
      // component.objectProperty.collection[itemIndex].property; a missing step leaves the holder
      // null and the target is skipped.
      if (!target.objectProperty.empty()) {
        holder = IsKind(holder, target.objectProperty.c_str(), vcl::TTypeKind::tkClass)
                     ? vcl::GetObjectProp(holder, target.objectProperty)
                     : nullptr;
      }
      if (holder == nullptr ||
          !IsKind(holder, target.collection.c_str(), vcl::TTypeKind::tkClass)) {
        break;
      }
      // An index past the items is passed over, as one that is no number.
      TObject* item =
          vcl::GetCollectionItem(vcl::GetObjectProp(holder, target.collection), target.itemIndex);
      if (item != nullptr && IsKind(item, target.property.c_str(), vcl::TTypeKind::tkLString)) {
        vcl::SetStrProp(item, target.property, target.text);
      }
      break;
    }
    }
  }
  // Fires after each application, even when no target matched.
  if (OnChangeLanguage) {
    OnChangeLanguage(this);
  }
  // The shared language is updated before the broadcast, so each other instance, applying the same
  // value, finds it equal and does not broadcast again; without this order the instances would
  // call each other endlessly.
  if (activeLanguage_ != Shared().currentLanguage) {
    Shared().currentLanguage = activeLanguage_;
    for (TVqMultiLan* other : std::vector<TVqMultiLan*>(Shared().instances)) {
      if (other != this) {
        other->SetActiveLanguage(activeLanguage_);
      }
    }
  }
}

// Copies list contents into dest's own lists rather than sharing them; dest is not re-applied, and
// its event and registration are left unchanged.
void TVqMultiLan::AssignTo(TVqMultiLan& dest) const {
  dest.deliChar_ = deliChar_;
  dest.activeLanguage_ = activeLanguage_;
  const std::pair<const std::unique_ptr<TStringList>*, std::unique_ptr<TStringList>*> pairs[] = {
      {&captions_, &dest.captions_},
      {&hints_, &dest.hints_},
      {&fonts_, &dest.fonts_},
      {&fontSizes_, &dest.fontSizes_},
      {&charsets_, &dest.charsets_},
      {&multilines_, &dest.multilines_},
      {&otherStrings_, &dest.otherStrings_},
      {&collections_, &dest.collections_},
      {&lStrings_, &dest.lStrings_},
      {&langNames_, &dest.langNames_},
      {&displayLabels_, &dest.displayLabels_},
      {&dlgsCaptions_, &dest.dlgsCaptions_},
      {&doNotTranslage_, &dest.doNotTranslage_},
      {&excludeProperties_, &dest.excludeProperties_},
      {&locales_, &dest.locales_}};
  for (const auto& [from, to] : pairs) {
    (*to)->Assign(**from);
  }
  dest.language_ = language_;
}

} // namespace update
