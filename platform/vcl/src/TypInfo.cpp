/*
 * Gives named, typed access to properties of class-library objects through one fixed table of
 * entries. Each entry pairs a class test with a name, a kind (string, ordinal or object) and
 * accessors for that kind. GetPropInfo scans the table in order and returns the first entry whose
 * name matches and whose class test accepts the object, so entries for derived classes placed
 * earlier shadow base-class entries of the same name. The typed Get/Set functions go through Need,
 * which throws EPropertyError for an unknown name or a wrong kind. The table is built on first use
 * and kept for the life of the process.
 */
#include "TypInfo.h"

#include <memory>
#include <vector>

#include "ActnList.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "StdCtrls.h"

namespace vcl {

namespace {

// One table row: applies decides whether info fits an object, and GetPropInfo hands out the
// address of info, which stays valid because the table is never changed after it is built.
struct Entry {
  std::function<bool(TObject*)> applies;
  TPropInfo info;
};

// True for a C or any class derived from it; false for null, since dynamic_cast of a null pointer
// yields null.
template <typename C> bool Is(TObject* o) {
  return dynamic_cast<C*>(o) != nullptr;
}

// The accessors cast with an unchecked dynamic_cast<C*>, relying on the caller having matched the
// entry through applies first; GetStr wraps whatever the getter returns in a String.
template <typename C, typename G, typename S> Entry Str(const char* name, G get, S set) {
  Entry e;
  e.applies = Is<C>;
  e.info.Name = name;
  e.info.Kind = TTypeKind::tkLString;
  e.info.GetStr = [get](TObject* o) { return String(get(dynamic_cast<C*>(o))); };
  e.info.SetStr = [set](TObject* o, const String& v) { set(dynamic_cast<C*>(o), v); };
  return e;
}

// The getter's result is widened to int64; the setter gets the raw int64, so each setter passed in
// does its own narrowing to the property's type.
template <typename C, typename G, typename S>
Entry Ord(const char* name, G get, S set, TTypeKind kind = TTypeKind::tkInteger) {
  Entry e;
  e.applies = Is<C>;
  e.info.Name = name;
  e.info.Kind = kind;
  e.info.GetOrd = [get](TObject* o) { return static_cast<std::int64_t>(get(dynamic_cast<C*>(o))); };
  e.info.SetOrd = [set](TObject* o, std::int64_t v) { set(dynamic_cast<C*>(o), v); };
  return e;
}

// An enumeration-kind ordinal that reads as 1 or 0; any nonzero value written sets true, so
// SetOrdProp with 2 on "Visible" makes the control visible.
template <typename C, typename G> Entry Bool(const char* name, G get, void (C::*set)(bool)) {
  return Ord<C>(
      name, [get](C* c) { return get(c) ? 1 : 0; },
      [set](C* c, std::int64_t v) { (c->*set)(v != 0); }, TTypeKind::tkEnumeration);
}

// Only GetObj is filled in, so object properties can be read but not replaced through this table.
template <typename C, typename G> Entry Obj(const char* name, G get) {
  Entry e;
  e.applies = Is<C>;
  e.info.Name = name;
  e.info.Kind = TTypeKind::tkClass;
  e.info.GetObj = [get](TObject* o) -> TObject* { return get(dynamic_cast<C*>(o)); };
  return e;
}

// A caption kept as the control's text.
template <typename C> Entry Caption() {
  return Str<C>(
      "Caption", [](C* c) { return c->GetText(); }, [](C* c, const String& v) { c->SetText(v); });
}
template <typename C> Entry Text() {
  return Str<C>(
      "Text", [](C* c) { return c->GetText(); }, [](C* c, const String& v) { c->SetText(v); });
}
template <typename C> Entry Items() {
  return Obj<C>("Items", [](C* c) { return c->GetItems(); });
}
template <typename C> Entry ItemIndex() {
  return Ord<C>(
      "ItemIndex", [](C* c) { return c->GetItemIndex(); },
      [](C* c, std::int64_t v) { c->SetItemIndex(static_cast<int>(v)); });
}

// Derived classes first: the first entry that applies wins.
std::vector<Entry> MakeTable() {
  // Example of the first-match rule: "Hint" on a TAction hits the TAction entry, while on a
  // control the TAction test fails and the scan goes on to the TControl "Hint" near the end.
  std::vector<Entry> t;
  // Items of collections.
  t.push_back(Str<TListColumn>(
      "Caption", [](TListColumn* c) { return c->GetCaption(); },
      [](TListColumn* c, const String& v) { c->SetCaption(v); }));
  // A column's width, separate from the TControl "Width" entry further down.
  t.push_back(Ord<TListColumn>(
      "Width", [](TListColumn* c) { return c->GetWidth(); },
      [](TListColumn* c, std::int64_t v) { c->SetWidth(static_cast<int>(v)); }));
  t.push_back(Str<TStatusPanel>(
      "Text", [](TStatusPanel* p) { return p->GetText(); },
      [](TStatusPanel* p, const String& v) { p->SetText(v); }));
  // Fonts.
  t.push_back(Str<TFont>(
      "Name", [](TFont* f) { return f->GetName(); },
      [](TFont* f, const String& v) { f->SetName(v); }));
  t.push_back(Ord<TFont>(
      "Size", [](TFont* f) { return f->GetSize(); },
      [](TFont* f, std::int64_t v) { f->SetSize(static_cast<int>(v)); }));
  t.push_back(Ord<TFont>(
      "Height", [](TFont* f) { return f->GetHeight(); },
      [](TFont* f, std::int64_t v) { f->SetHeight(static_cast<int>(v)); }));
  t.push_back(Ord<TFont>(
      "Charset", [](TFont* f) { return f->GetCharset(); },
      [](TFont* f, std::int64_t v) { f->SetCharset(static_cast<TFontCharset>(v)); }));
  t.push_back(Ord<TFont>(
      "Color", [](TFont* f) { return f->GetColor(); },
      [](TFont* f, std::int64_t v) { f->SetColor(static_cast<TColor>(v)); }));
  t.push_back(Ord<TFont>(
      "Style", [](TFont* f) { return f->GetStyle(); },
      [](TFont* f, std::int64_t v) { f->SetStyle(static_cast<TFontStyles>(v)); }));
  // Components that are no controls.
  t.push_back(Str<TMenuItem>(
      "Caption", [](TMenuItem* m) { return m->GetCaption(); },
      [](TMenuItem* m, const String& v) { m->SetCaption(v); }));
  t.push_back(Str<TAction>(
      "Caption", [](TAction* a) { return a->GetCaption(); },
      [](TAction* a, const String& v) { a->SetCaption(v); }));
  t.push_back(Str<TAction>(
      "Hint", [](TAction* a) { return a->GetHint(); },
      [](TAction* a, const String& v) { a->SetHint(v); }));
  t.push_back(Str<TOpenDialog>(
      "Title", [](TOpenDialog* d) { return d->GetTitle(); },
      [](TOpenDialog* d, const String& v) { d->SetTitle(v); }));
  t.push_back(Str<TOpenDialog>(
      "Filter", [](TOpenDialog* d) { return d->GetFilter(); },
      [](TOpenDialog* d, const String& v) { d->SetFilter(v); }));
  t.push_back(Str<TOpenDialog>(
      "FileName", [](TOpenDialog* d) { return d->GetFileName(); },
      [](TOpenDialog* d, const String& v) { d->SetFileName(v); }));
  t.push_back(Str<TOpenDialog>(
      "InitialDir", [](TOpenDialog* d) { return d->GetInitialDir(); },
      [](TOpenDialog* d, const String& v) { d->SetInitialDir(v); }));
  t.push_back(Str<TOpenDialog>(
      "DefaultExt", [](TOpenDialog* d) { return d->GetDefaultExt(); },
      [](TOpenDialog* d, const String& v) { d->SetDefaultExt(v); }));
  // Controls: captions and texts where the class library shows them.
  t.push_back(Caption<TForm>());
  t.push_back(Caption<TLabel>());
  t.push_back(Caption<TButton>());
  t.push_back(Caption<TCheckBox>());
  t.push_back(Caption<TRadioButton>());
  t.push_back(Caption<TGroupBox>());
  t.push_back(Caption<TPanel>());
  t.push_back(Caption<TTabSheet>());
  t.push_back(Caption<TToolButton>());
  t.push_back(Caption<TPage>());
  t.push_back(Text<TCustomEdit>());
  t.push_back(Text<TComboBox>());
  t.push_back(Obj<TMemo>("Lines", [](TMemo* m) { return m->GetLines(); }));
  t.push_back(Items<TListBox>());
  t.push_back(Items<TComboBox>());
  t.push_back(Items<TRadioGroup>());
  t.push_back(ItemIndex<TListBox>());
  t.push_back(ItemIndex<TComboBox>());
  t.push_back(ItemIndex<TRadioGroup>());
  t.push_back(Ord<TRadioGroup>(
      "Columns", [](TRadioGroup* g) { return g->GetColumns(); },
      [](TRadioGroup* g, std::int64_t v) { g->SetColumns(static_cast<int>(v)); }));
  t.push_back(Obj<TListView>("Columns", [](TListView* v) { return v->GetColumns(); }));
  t.push_back(Obj<TStatusBar>("Panels", [](TStatusBar* b) { return b->GetPanels(); }));
  t.push_back(Obj<TNotebook>("Pages", [](TNotebook* n) { return n->GetPages(); }));
  t.push_back(Ord<TNotebook>(
      "PageIndex", [](TNotebook* n) { return n->GetPageIndex(); },
      [](TNotebook* n, std::int64_t v) { n->SetPageIndex(static_cast<int>(v)); }));
  t.push_back(Str<TNotebook>(
      "ActivePage", [](TNotebook* n) { return n->GetActivePage(); },
      [](TNotebook* n, const String& v) { n->SetActivePage(v); }));
  t.push_back(Bool<TCheckBox>(
      "Checked", [](TCheckBox* c) { return c->GetChecked(); }, &TCheckBox::SetChecked));
  t.push_back(Bool<TRadioButton>(
      "Checked", [](TRadioButton* c) { return c->GetChecked(); }, &TRadioButton::SetChecked));
  t.push_back(Bool<TButton>(
      "Default", [](TButton* b) { return b->GetDefault(); }, &TButton::SetDefault));
  t.push_back(Bool<TCustomEdit>(
      "ReadOnly", [](TCustomEdit* e) { return e->GetReadOnly(); }, &TCustomEdit::SetReadOnly));
  // Every control.
  t.push_back(Str<TControl>(
      "Hint", [](TControl* c) { return c->GetHint(); },
      [](TControl* c, const String& v) { c->SetHint(v); }));
  // The font object is reached here, and its own Name, Size, Color and the like go through the
  // TFont entries above, for example GetObjectProp for "Font" followed by SetOrdProp on the
  // returned font.
  t.push_back(Obj<TControl>("Font", [](TControl* c) { return c->GetFont(); }));
  t.push_back(Bool<TControl>(
      "ParentFont", [](TControl* c) { return c->GetParentFont(); }, &TControl::SetParentFont));
  t.push_back(Bool<TControl>(
      "ParentColor", [](TControl* c) { return c->GetParentColor(); }, &TControl::SetParentColor));
  t.push_back(Bool<TControl>(
      "Visible", [](TControl* c) { return c->GetVisible(); }, &TControl::SetVisible));
  t.push_back(Bool<TControl>(
      "Enabled", [](TControl* c) { return c->GetEnabled(); }, &TControl::SetEnabled));
  t.push_back(Bool<TControl>(
      "ShowHint", [](TControl* c) { return c->GetShowHint(); }, &TControl::SetShowHint));
  t.push_back(Ord<TControl>(
      "Color", [](TControl* c) { return c->GetColor(); },
      [](TControl* c, std::int64_t v) { c->SetColor(static_cast<TColor>(v)); }));
  t.push_back(Ord<TControl>(
      "Left", [](TControl* c) { return c->GetLeft(); },
      [](TControl* c, std::int64_t v) { c->SetLeft(static_cast<int>(v)); }));
  t.push_back(Ord<TControl>(
      "Top", [](TControl* c) { return c->GetTop(); },
      [](TControl* c, std::int64_t v) { c->SetTop(static_cast<int>(v)); }));
  t.push_back(Ord<TControl>(
      "Width", [](TControl* c) { return c->GetWidth(); },
      [](TControl* c, std::int64_t v) { c->SetWidth(static_cast<int>(v)); }));
  t.push_back(Ord<TControl>(
      "Height", [](TControl* c) { return c->GetHeight(); },
      [](TControl* c, std::int64_t v) { c->SetHeight(static_cast<int>(v)); }));
  // Every component.
  t.push_back(Str<TComponent>(
      "Name", [](TComponent* c) { return c->GetName(); },
      [](TComponent* c, const String& v) { c->SetName(v); }));
  // Read as int64, but a written value is narrowed to int.
  t.push_back(Ord<TComponent>(
      "Tag", [](TComponent* c) { return c->GetTag(); },
      [](TComponent* c, std::int64_t v) { c->SetTag(static_cast<int>(v)); }));
  return t;
}

// Built once, on the first call; a function-local static is initialised only once even with
// concurrent callers, and the heap vector is never deleted, so references into it stay valid until
// the process exits.
const std::vector<Entry>& Table() {
  static const auto* table = new std::vector<Entry>(MakeTable());
  return *table;
}

// Accepts the property when its kind is a or b; callers that accept a single kind pass it twice.
// Example: GetOrdProp of "Caption" on a TButton finds the tkLString entry and throws "Invalid
// property type", while "Foo", or a null instance, throws "Unknown property".
const TPropInfo& Need(TObject* instance, const String& name, TTypeKind a, TTypeKind b) {
  const TPropInfo* info = GetPropInfo(instance, name);
  if (info == nullptr) {
    throw EPropertyError("Unknown property: '" + name + "'");
  }
  if (info->Kind != a && info->Kind != b) {
    throw EPropertyError("Invalid property type: '" + name + "'");
  }
  return *info;
}

} // namespace

// Null for a null instance or when no entry fits; the name is compared case-insensitively before
// the class test, and the pointer returned points into the static table.
const TPropInfo* GetPropInfo(TObject* Instance, const String& PropName) {
  if (Instance == nullptr) {
    return nullptr;
  }
  for (const Entry& e : Table()) {
    if (SameText(e.info.Name, PropName) && e.applies(Instance)) {
      return &e.info;
    }
  }
  return nullptr;
}

String GetStrProp(TObject* Instance, const String& PropName) {
  return Need(Instance, PropName, TTypeKind::tkLString, TTypeKind::tkLString).GetStr(Instance);
}

void SetStrProp(TObject* Instance, const String& PropName, const String& Value) {
  Need(Instance, PropName, TTypeKind::tkLString, TTypeKind::tkLString).SetStr(Instance, Value);
}

std::int64_t GetOrdProp(TObject* Instance, const String& PropName) {
  // Integers and enumerations both pass, so the Bool entries are read and written here as 0 and 1.
  return Need(Instance, PropName, TTypeKind::tkInteger, TTypeKind::tkEnumeration).GetOrd(Instance);
}

void SetOrdProp(TObject* Instance, const String& PropName, std::int64_t Value) {
  Need(Instance, PropName, TTypeKind::tkInteger, TTypeKind::tkEnumeration).SetOrd(Instance, Value);
}

TObject* GetObjectProp(TObject* Instance, const String& PropName) {
  return Need(Instance, PropName, TTypeKind::tkClass, TTypeKind::tkClass).GetObj(Instance);
}

// -1 for anything but list columns or status panels, null included, because dynamic_cast of null
// gives null.
int GetCollectionCount(TObject* Collection) {
  if (auto* columns = dynamic_cast<TListColumns*>(Collection)) {
    return columns->GetCount();
  }
  if (auto* panels = dynamic_cast<TStatusPanels*>(Collection)) {
    return panels->GetCount();
  }
  return -1;
}

TObject* GetCollectionItem(TObject* Collection, int Index) {
  // An unknown collection counts -1, so every index fails this test; e.g. index 0 gives 0 >= -1
  // and returns null. Past it the object must be TListColumns or TStatusPanels, which is why the
  // last cast needs no check.
  if (Index < 0 || Index >= GetCollectionCount(Collection)) {
    return nullptr;
  }
  if (auto* columns = dynamic_cast<TListColumns*>(Collection)) {
    return columns->Items(Index);
  }
  return dynamic_cast<TStatusPanels*>(Collection)->Items(Index);
}

} // namespace vcl
