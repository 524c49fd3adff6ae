// Lists of texts (Classes): TStrings is the interface a list shows its users, and a control backs
// it with its own items (a memo's lines); TStringList keeps its items itself, sorted or not.
//
// Texts are UTF-8 in memory and GBK with CR LF line ends in files. Without CaseSensitive, texts
// compare with ASCII letters folded, then by their GBK bytes, which puts the common characters in
// pinyin order; with it, texts that fold alike are told apart by their bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Classes.h"

namespace vcl {

// An indexed property: `List->Strings[i]` reads through the getter, `List->Strings[i] = "x"`
// writes through the setter.
template <typename C, typename T, T (C::*Get)(int) const, void (C::*Set)(int, T)>
class IndexedProperty {
public:
  class Item {
  public:
    Item(C* owner, int index) : owner_(owner), index_(index) {}
    Item(const Item&) = default;
    Item& operator=(const Item& other) { return *this = T(other); }
    Item& operator=(T value) {
      (owner_->*Set)(index_, std::move(value));
      return *this;
    }
    operator T() const { return (owner_->*Get)(index_); }
    friend bool operator==(const Item& item, const T& value) { return T(item) == value; }

  private:
    C* owner_;
    int index_;
  };

  explicit IndexedProperty(C* owner) : owner_(owner) {}
  IndexedProperty(const IndexedProperty&) = delete;
  IndexedProperty& operator=(const IndexedProperty&) = delete;
  Item operator[](int index) const { return Item(owner_, index); }

private:
  C* owner_;
};

#define VCL_INDEXED_PROPERTY(Class, Type, Name, Getter, Setter)                                    \
  ::vcl::IndexedProperty<Class, Type, &Class::Getter, &Class::Setter> Name {                       \
    this                                                                                           \
  }

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
public:
  TStrings() = default;

  // What a list keeps; a backing control answers these.
  [[nodiscard]] virtual String Get(int Index) const = 0;
  [[nodiscard]] virtual int GetCount() const = 0;
  [[nodiscard]] virtual TObject* GetObject(int Index) const;
  virtual void Put(int Index, String S);
  virtual void PutObject(int Index, TObject* AObject);
  virtual void Insert(int Index, const String& S) = 0;
  virtual void InsertObject(int Index, const String& S, TObject* AObject);
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;

  // The index the text got.
  virtual int Add(const String& S);
  virtual int AddObject(const String& S, TObject* AObject);
  void AddStrings(const TStrings& Strings);
  virtual void Assign(const TStrings& Source);
  // -1 when absent.
  [[nodiscard]] virtual int IndexOf(const String& S) const;
  // The default property: (*List)[i] reads Strings[i].
  [[nodiscard]] String operator[](int Index) const { return Get(Index); }

  // Every item followed by CR LF; set, CR, LF and CR LF each end a line.
  [[nodiscard]] virtual String GetTextStr() const;
  virtual void SetTextStr(String Value);
  // Items separated by commas; an item holding a blank, a comma or a quote is quoted, with its
  // quotes doubled. Set, blanks and commas both split unquoted items.
  [[nodiscard]] String GetCommaText() const;
  void SetCommaText(String Value);

  // GBK text with CR LF; EFOpenError or EFCreateError when the file cannot be used.
  virtual void LoadFromFile(const String& FileName);
  virtual void SaveToFile(const String& FileName) const;

protected:
  // Zero when the list takes the texts as one (IndexOf); CompareText here.
  [[nodiscard]] virtual int CompareStrings(const String& S1, const String& S2) const;
  // Raises EStringListError for an index out of range.
  [[noreturn]] static void IndexError(int Index);

private:
  void SetCountReadOnly(int /*count*/) {}

public:
  VCL_PROPERTY(TStrings, int, Count, GetCount, SetCountReadOnly);
  VCL_PROPERTY(TStrings, String, Text, GetTextStr, SetTextStr);
  VCL_PROPERTY(TStrings, String, CommaText, GetCommaText, SetCommaText);
  VCL_INDEXED_PROPERTY(TStrings, String, Strings, Get, Put);
  VCL_INDEXED_PROPERTY(TStrings, TObject*, Objects, GetObject, PutObject);
};

// The objects beside the texts are not owned.
class TStringList : public TStrings {
public:
  TStringList() = default;

  [[nodiscard]] String Get(int Index) const override;
  [[nodiscard]] int GetCount() const override { return static_cast<int>(items_.size()); }
  [[nodiscard]] TObject* GetObject(int Index) const override;
  // EStringListError in a sorted list, whose order the new text would break.
  void Put(int Index, String S) override;
  void PutObject(int Index, TObject* AObject) override;
  // EStringListError in a sorted list: Add puts a text in its place.
  void Insert(int Index, const String& S) override;
  void InsertObject(int Index, const String& S, TObject* AObject) override;
  void Delete(int Index) override;
  void Clear() override { items_.clear(); }
  // In a sorted list, a text already there is ignored (its index answered), accepted, or
  // refused with EStringListError, as Duplicates says.
  int AddObject(const String& S, TObject* AObject) override;
  [[nodiscard]] int IndexOf(const String& S) const override;

  // In a sorted list: true when S is there, Index its first place; else false and Index where it
  // would go.
  [[nodiscard]] bool Find(const String& S, int& Index) const;
  // A stable sort: texts that compare alike keep their order.
  void Sort();

  [[nodiscard]] bool GetSorted() const { return sorted_; }
  void SetSorted(bool sorted);
  [[nodiscard]] TDuplicates GetDuplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  [[nodiscard]] bool GetCaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);

  VCL_PROPERTY(TStringList, bool, Sorted, GetSorted, SetSorted);
  VCL_PROPERTY(TStringList, TDuplicates, Duplicates, GetDuplicates, SetDuplicates);
  VCL_PROPERTY(TStringList, bool, CaseSensitive, GetCaseSensitive, SetCaseSensitive);

protected:
  [[nodiscard]] int CompareStrings(const String& S1, const String& S2) const override;

private:
  struct Item {
    String string;
    TObject* object = nullptr;
  };
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

} // namespace vcl
