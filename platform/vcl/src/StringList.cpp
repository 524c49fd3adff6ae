/*
 * Implements a list of strings that each carry an optional object pointer. TStrings builds every
 * high-level operation, such as adding, assigning, searching, line text, comma text and file
 * loading, on a few primitives that subclasses override. TStringList stores the items in a vector
 * and can keep them sorted. A sorted list forbids placing items at a given index and inserts at
 * the binary-search position, following the duplicates setting. Comparisons go through
 * CompareStrings, so sorting and searching follow the case-sensitivity setting.
 */
#include "StringList.h"

#include <algorithm>

#include "text/Gbk.h"

namespace vcl {

namespace {

// Blanks and control bytes, quotes and commas would each break the item apart when it is parsed
// again, so such items get quotes.
bool NeedsQuotes(const String& s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == ',';
  });
}

// Each quote inside the item is doubled, so a"b becomes "a""b".
String Quoted(const String& s) {
  String out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + "\"";
}

// NUL is left out, and so are bytes of 0x80 and up, which are negative as plain chars and so not
// blank.
bool IsBlank(char c) {
  return c >= 1 && c <= ' ';
}

// A byte that ends an unquoted item, as blanks do.
bool IsBlankOrEnd(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

// The base list stores no objects, so it reports none and PutObject discards them.
TObject* TStrings::GetObject(int /*Index*/) const {
  return nullptr;
}

// The base version replaces an item by deleting and reinserting it, keeping its object;
// TStringList overrides this to assign in place.
void TStrings::Put(int Index, String S) {
  TObject* object = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, object);
}

void TStrings::PutObject(int /*Index*/, TObject* /*AObject*/) {}

void TStrings::InsertObject(int Index, const String& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

int TStrings::Add(const String& S) {
  return AddObject(S, nullptr);
}

int TStrings::AddObject(const String& S, TObject* AObject) {
  int index = GetCount();
  InsertObject(index, S, AObject);
  return index;
}

void TStrings::AddStrings(const TStrings& Strings) {
  for (int i = 0; i < Strings.GetCount(); ++i) {
    AddObject(Strings.Get(i), Strings.GetObject(i));
  }
}

// Assigning a list to itself returns early, because Clear would otherwise empty the source before
// it is copied.
void TStrings::Assign(const TStrings& Source) {
  if (&Source == this) {
    return;
  }
  Clear();
  AddStrings(Source);
}

int TStrings::IndexOf(const String& S) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (CompareStrings(Get(i), S) == 0) {
      return i;
    }
  }
  return -1;
}

// Every line, the last included, ends with CRLF, so two items give "a\r\nb\r\n".
String TStrings::GetTextStr() const {
  String text;
  for (int i = 0; i < GetCount(); ++i) {
    text += Get(i);
    text += "\r\n";
  }
  return text;
}

// A CR, an LF or a CRLF each end one line, and a final break adds no empty line, so
// "a\r\n\r\nb\r\n" gives "a", "" and "b".
void TStrings::SetTextStr(String Value) {
  Clear();
  std::size_t pos = 0;
  while (pos < Value.size()) {
    std::size_t end = Value.find_first_of("\r\n", pos);
    if (end == String::npos) {
      end = Value.size();
    }
    Add(Value.substr(pos, end - pos));
    pos = end;
    if (pos < Value.size() && Value[pos] == '\r') {
      ++pos;
    }
    if (pos < Value.size() && Value[pos] == '\n') {
      ++pos;
    }
  }
}

String TStrings::GetCommaText() const {
  // A lone empty item is written as "" so that it reads back as one empty item; an empty text
  // reads back as an empty list.
  if (GetCount() == 1 && Get(0).empty()) {
    return "\"\"";
  }
  String text;
  for (int i = 0; i < GetCount(); ++i) {
    if (i > 0) {
      text += ',';
    }
    String s = Get(i);
    text += NeedsQuotes(s) ? Quoted(s) : s;
  }
  return text;
}

// Leading blanks are skipped. Each item is then quoted or bare, followed by optional blanks and at
// most one comma, so "a, b,,c" gives "a", "b", "" and "c".
void TStrings::SetCommaText(String Value) {
  Clear();
  std::size_t pos = 0;
  const std::size_t n = Value.size();
  while (pos < n && IsBlank(Value[pos])) {
    ++pos;
  }
  while (pos < n) {
    String item;
    if (Value[pos] == '"') {
      // A doubled quote is one quote; the item ends at the next single one, or with the text.
      ++pos;
      while (pos < n) {
        if (Value[pos] == '"') {
          if (pos + 1 < n && Value[pos + 1] == '"') {
            item += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        item += Value[pos++];
      }
    } else {
      std::size_t start = pos;
      // A bare item runs to the next comma or blank, so a b is read as two items.
      while (pos < n && !IsBlankOrEnd(Value[pos]) && Value[pos] != ',') {
        ++pos;
      }
      item = Value.substr(start, pos - start);
    }
    Add(item);
    while (pos < n && IsBlank(Value[pos])) {
      ++pos;
    }
    if (pos < n && Value[pos] == ',') {
      do {
        ++pos;
      } while (pos < n && IsBlank(Value[pos]));
    }
  }
}

// The whole file is read into memory before anything is parsed. Its bytes are taken as GBK and
// turned to UTF-8 before being split into lines.
void TStrings::LoadFromFile(const String& FileName) {
  HANDLE file = CreateFileA(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw EFOpenError("Cannot open file " + FileName);
  }
  std::string bytes;
  char buffer[65536];
  DWORD done = 0;
  BOOL ok = FALSE;
  // A read of zero bytes with success means end of file; a failed read leaves ok false and throws
  // once the handle is closed.
  while ((ok = ReadFile(file, buffer, sizeof buffer, &done, nullptr)) != FALSE && done > 0) {
    bytes.append(buffer, done);
  }
  CloseHandle(file);
  if (ok == FALSE) {
    throw EFOpenError("Cannot read file " + FileName);
  }
  SetTextStr(text::Utf8FromGbk(bytes));
}

void TStrings::SaveToFile(const String& FileName) const {
  // Converts the text back to GBK, the reverse of LoadFromFile.
  std::string bytes = text::GbkFromUtf8(GetTextStr());
  HANDLE file = CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw EFCreateError("Cannot create file " + FileName);
  }
  std::size_t written = 0;
  bool ok = true;
  while (ok && written < bytes.size()) {
    // Writes in chunks of at most 1 MiB. A write of zero bytes counts as failure, so the loop
    // cannot spin forever.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
    DWORD done = 0;
    ok = WriteFile(file, bytes.data() + written, chunk, &done, nullptr) != FALSE && done > 0;
    written += done;
  }
  // A failed close also counts as a failed write.
  ok = CloseHandle(file) != FALSE && ok;
  if (!ok) {
    throw EFCreateError("Cannot write file " + FileName);
  }
}

// The base comparison ignores case; TStringList can add a case-sensitive tie-break.
int TStrings::CompareStrings(const String& S1, const String& S2) const {
  return CompareText(S1, S2);
}

void TStrings::IndexError(int Index) {
  throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

String TStringList::Get(int Index) const {
  if (Index < 0 || Index >= GetCount()) {
    IndexError(Index);
  }
  return items_[static_cast<std::size_t>(Index)].string;
}

TObject* TStringList::GetObject(int Index) const {
  if (Index < 0 || Index >= GetCount()) {
    IndexError(Index);
  }
  return items_[static_cast<std::size_t>(Index)].object;
}

void TStringList::Put(int Index, String S) {
  if (sorted_) {
    throw EStringListError("Operation not allowed on sorted list");
  }
  if (Index < 0 || Index >= GetCount()) {
    IndexError(Index);
  }
  items_[static_cast<std::size_t>(Index)].string = std::move(S);
}

void TStringList::PutObject(int Index, TObject* AObject) {
  if (Index < 0 || Index >= GetCount()) {
    IndexError(Index);
  }
  items_[static_cast<std::size_t>(Index)].object = AObject;
}

void TStringList::Insert(int Index, const String& S) {
  InsertObject(Index, S, nullptr);
}

void TStringList::InsertObject(int Index, const String& S, TObject* AObject) {
  if (sorted_) {
    throw EStringListError("Operation not allowed on sorted list");
  }
  if (Index < 0 || Index > GetCount()) {
    IndexError(Index);
  }
  items_.insert(items_.begin() + Index, Item{S, AObject});
}

void TStringList::Delete(int Index) {
  if (Index < 0 || Index >= GetCount()) {
    IndexError(Index);
  }
  items_.erase(items_.begin() + Index);
}

// In a sorted list Find gives the insertion point, which is the first item not less than S. For a
// duplicate under any setting other than dupIgnore or dupError, the new item goes before the equal
// ones.
int TStringList::AddObject(const String& S, TObject* AObject) {
  if (!sorted_) {
    items_.push_back(Item{S, AObject});
    return GetCount() - 1;
  }
  int index = 0;
  if (Find(S, index)) {
    if (duplicates_ == dupIgnore) {
      return index;
    }
    if (duplicates_ == dupError) {
      throw EStringListError("String list does not allow duplicates");
    }
  }
  items_.insert(items_.begin() + index, Item{S, AObject});
  return index;
}

int TStringList::IndexOf(const String& S) const {
  if (!sorted_) {
    return TStrings::IndexOf(S);
  }
  int index = 0;
  return Find(S, index) ? index : -1;
}

// Index is set even on a miss, to where S would be inserted. The binary search assumes items_ is
// already ordered by CompareStrings.
bool TStringList::Find(const String& S, int& Index) const {
  auto it =
      std::lower_bound(items_.begin(), items_.end(), S, [this](const Item& item, const String& s) {
        return CompareStrings(item.string, s) < 0;
      });
  Index = static_cast<int>(it - items_.begin());
  return it != items_.end() && CompareStrings(it->string, S) == 0;
}

// A stable sort keeps items that compare equal in their existing order.
void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.string, b.string) < 0;
  });
}

// Only switching sorting on sorts the list; switching it off keeps the current order.
void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    Sort();
  }
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) {
    return;
  }
  caseSensitive_ = caseSensitive;
  if (sorted_) {
    Sort();
  }
}

// Case is only a tie-break after the case-blind comparison, so "a" and "A" sit together in both
// modes. Case-sensitively, "A" sorts before "a" because it is the smaller byte.
int TStringList::CompareStrings(const String& S1, const String& S2) const {
  int c = CompareText(S1, S2);
  if (c != 0 || !caseSensitive_) {
    return c;
  }
  return S1 < S2 ? -1 : S1 == S2 ? 0 : 1;
}

} // namespace vcl
