/*
 * Implements CString over a std::string of chars: construction, concatenation, comparison, search,
 * slicing, case change, trimming, replacement, a writable buffer, and loading from string
 * resources. Integer positions are checked or clamped against GetLength, so out-of-range positions
 * yield '\0', -1, or a shorter or empty string instead of reaching past the text. Most members
 * read a null char pointer as the empty string. GetBuffer and ReleaseBuffer form a pair: m_room
 * holds the writable size from GetBuffer until ReleaseBuffer fixes the final length and clears it.
 */
#include <algorithm>
#include <cstring>

#include "afx.h"

namespace {

// Folds ASCII letters only; bytes above 127 pass through unchanged, both here and in MakeLower and
// CompareNoCase.
char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Clamp(7, 0, 5) is 5, and Clamp(-2, 0, 5) is 0.
int Clamp(int value, int low, int high) {
  return std::max(low, std::min(value, high));
}

} // namespace

// Copies exactly length bytes, including any zeros. A null text or a length of 0 or less gives an
// empty string.
CString::CString(const char* text, int length) {
  if (text != nullptr && length > 0) {
    m_text.assign(text, static_cast<std::size_t>(length));
  }
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) {
    m_text.assign(static_cast<std::size_t>(repeat), ch);
  }
}

char CString::GetAt(int index) const {
  // An out-of-range index returns '\0' instead of throwing.
  return index >= 0 && index < GetLength() ? m_text[static_cast<std::size_t>(index)] : '\0';
}

void CString::SetAt(int index, char ch) {
  // Writes to an out-of-range index are ignored.
  if (index >= 0 && index < GetLength()) {
    m_text[static_cast<std::size_t>(index)] = ch;
  }
}

CString& CString::operator=(const char* text) {
  m_text = text != nullptr ? text : "";
  return *this;
}

CString& CString::operator+=(const CString& text) {
  m_text += text.m_text;
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) {
    m_text += text;
  }
  return *this;
}

CString& CString::operator+=(char ch) {
  m_text += ch;
  return *this;
}

CString operator+(const CString& a, const CString& b) {
  CString result(a);
  result += b;
  return result;
}

CString operator+(const CString& a, const char* b) {
  CString result(a);
  result += b;
  return result;
}

CString operator+(const char* a, const CString& b) {
  CString result(a);
  result += b;
  return result;
}

CString operator+(const CString& a, char b) {
  CString result(a);
  result += b;
  return result;
}

int CString::Compare(const char* text) const {
  return std::strcmp(m_text.c_str(), text != nullptr ? text : "");
}

// Bytes compare as unsigned after folding. For example, "Abc" against "abd" matches a and b, then
// c < d gives -1.
int CString::CompareNoCase(const char* text) const {
  const char* a = m_text.c_str();
  const char* b = text != nullptr ? text : "";
  for (;; ++a, ++b) {
    auto ca = static_cast<unsigned char>(FoldAscii(*a));
    auto cb = static_cast<unsigned char>(FoldAscii(*b));
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
    // Both strings ended at the same place with every byte equal.
    if (ca == 0) {
      return 0;
    }
  }
}

int CString::Find(char ch, int start) const {
  // A start equal to the length finds nothing here. The substring search below allows it, so
  // Find("", 3) on "abc" returns 3.
  if (start < 0 || start >= GetLength()) {
    return -1;
  }
  std::size_t at = m_text.find(ch, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const {
  if (sub == nullptr || start < 0 || start > GetLength()) {
    return -1;
  }
  std::size_t at = m_text.find(sub, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
  std::size_t at = m_text.rfind(ch);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const {
  // Left(10) on "abc" gives "abc", and Left(-1) gives "".
  return CString(m_text.substr(0, static_cast<std::size_t>(Clamp(count, 0, GetLength()))));
}

CString CString::Mid(int first) const {
  return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
  int from = Clamp(first, 0, GetLength());
  // Mid("hello", 3, 10) starts at 3 and clamps the count to 2, giving "lo". A first past the end
  // gives "".
  int n = Clamp(count, 0, GetLength() - from);
  return CString(m_text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(n)));
}

CString CString::Right(int count) const {
  int n = Clamp(count, 0, GetLength());
  // Right(2) on "hello" takes substr(3), giving "lo".
  return CString(m_text.substr(static_cast<std::size_t>(GetLength() - n)));
}

void CString::MakeUpper() {
  for (char& c : m_text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

void CString::MakeLower() {
  for (char& c : m_text) {
    c = FoldAscii(c);
  }
}

void CString::TrimLeft() {
  std::size_t n = m_text.find_first_not_of(" \t\r\n");
  // Text made only of whitespace becomes empty.
  m_text.erase(0, n == std::string::npos ? m_text.size() : n);
}

void CString::TrimRight() {
  std::size_t n = m_text.find_last_not_of(" \t\r\n");
  // When nothing but whitespace remains, the whole text is erased from position 0.
  m_text.erase(n == std::string::npos ? 0 : n + 1);
}

int CString::Replace(char from, char to) {
  int count = 0;
  for (char& c : m_text) {
    if (c == from) {
      c = to;
      ++count;
    }
  }
  return count;
}

int CString::Replace(const char* from, const char* to) {
  // An empty pattern would match at every position, so it replaces nothing and returns 0.
  if (from == nullptr || *from == '\0') {
    return 0;
  }
  std::string with = to != nullptr ? to : "";
  std::size_t length = std::strlen(from);
  int count = 0;
  for (std::size_t at = m_text.find(from); at != std::string::npos;
       at = m_text.find(from, at + with.size())) {
    m_text.replace(at, length, with);
    ++count;
  }
  return count;
}

LPTSTR CString::GetBuffer(int minLength) {
  std::size_t room = std::max(m_text.size(), static_cast<std::size_t>(std::max(minLength, 0)));
  // One byte more than asked, so the caller's zero lands inside the text.
  m_text.resize(room + 1, '\0');
  // The room counts the extra byte, and ReleaseBuffer uses it as the bound.
  m_room = room + 1;
  return m_text.data();
}

LPTSTR CString::GetBufferSetLength(int length) {
  LPTSTR buffer = GetBuffer(length);
  // The text ends up exactly length characters long, zero-filled where it grew. A negative length
  // gives an empty string.
  ReleaseBuffer(std::max(length, 0));
  return buffer;
}

void CString::ReleaseBuffer(int newLength) {
  // Without an earlier GetBuffer, the current size bounds the new length.
  std::size_t room = m_room != 0 ? m_room : m_text.size();
  std::size_t length = 0;
  if (newLength < 0) {
    // -1 stops at the first zero inside the room. For example, GetBuffer(10) gives room 11, and a
    // caller who writes "abc" plus a zero gets length 3.
    length = strnlen(m_text.c_str(), room);
  } else {
    length = std::min(static_cast<std::size_t>(newLength), room);
  }
  m_text.resize(length);
  m_room = 0;
}

BOOL CString::LoadString(UINT id) {
  std::string buffer(256, '\0');
  for (;;) {
    int n = ::LoadStringA(nullptr, id, buffer.data(), static_cast<int>(buffer.size()));
    // A missing resource and an empty one both return FALSE and leave the text unchanged.
    if (n <= 0) {
      return FALSE;
    }
    // A cut text ends within a character's length of the buffer's end.
    if (static_cast<std::size_t>(n) + 4 < buffer.size()) {
      m_text.assign(buffer.data(), static_cast<std::size_t>(n));
      return TRUE;
    }
    // For example, with 256 bytes a result of 253 fails the test (257 is not below 256), so the
    // buffer grows to 512 and the load is retried. A result of 100 is kept at once.
    buffer.resize(buffer.size() * 2);
  }
}
