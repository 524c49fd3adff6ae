// The class library's core without windows: CString and CStringList, the exception classes,
// thrown by pointer and freed with Delete() as the class library does, CFile on the Win32 file
// calls, and the C runtime's __argc / __argv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "windows.h"

// Text is UTF-8 in char units, lengths count bytes (the class library's multi-byte model).
using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;
#ifndef _T
#define _T(x) x
#endif

class CString;

namespace qnvafx {

// One argument of CString::Format, taken by its type: a conversion reads only what was passed,
// and one without its argument formats as empty or 0.
struct FormatArg {
  enum class Kind { None, Signed, Unsigned, Real, Text, Pointer };
  Kind kind = Kind::None;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  const char* s = nullptr;
  const void* p = nullptr;
};

template <typename T> FormatArg MakeFormatArg(const T& value) {
  FormatArg arg;
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, CString>) {
    arg.kind = FormatArg::Kind::Text;
    arg.s = static_cast<const char*>(value);
  } else if constexpr (std::is_same_v<U, std::string>) {
    arg.kind = FormatArg::Kind::Text;
    arg.s = value.c_str();
  } else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*> ||
                       std::is_same_v<U, unsigned char*> ||
                       std::is_same_v<U, const unsigned char*>) {
    arg.kind = FormatArg::Kind::Text;
    arg.s = reinterpret_cast<const char*>(value);
  } else if constexpr (std::is_enum_v<U>) {
    arg.kind = FormatArg::Kind::Signed;
    arg.i = static_cast<long long>(value);
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    arg.kind = FormatArg::Kind::Signed;
    arg.i = value;
  } else if constexpr (std::is_integral_v<U>) {
    arg.kind = FormatArg::Kind::Unsigned;
    arg.u = value;
  } else if constexpr (std::is_floating_point_v<U>) {
    arg.kind = FormatArg::Kind::Real;
    arg.d = static_cast<double>(value);
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    arg.kind = FormatArg::Kind::Pointer;
    arg.p = value;
  } else {
    static_assert(std::is_pointer_v<U>, "CString::Format takes numbers, texts and pointers");
  }
  return arg;
}

// printf's conversions over the typed arguments (also %I64d, %I32u and %lu as Windows reads
// them: l is 32 bits); %n writes nothing.
std::string FormatText(const char* format, const FormatArg* args, std::size_t count);

// The arguments of a command line by the C runtime's rules (quotes, backslashes before quotes).
std::size_t SplitCommandLine(const char* line, char*** argv);

} // namespace qnvafx

class CString {
public:
  CString() = default;
  CString(const char* text) : m_text(text != nullptr ? text : "") {} // NOLINT(google-explicit-constructor)
  CString(const char* text, int length);
  CString(char ch, int repeat = 1);
  CString(const std::string& text) : m_text(text) {} // NOLINT(google-explicit-constructor)

  [[nodiscard]] int GetLength() const { return static_cast<int>(m_text.size()); }
  [[nodiscard]] BOOL IsEmpty() const { return m_text.empty() ? TRUE : FALSE; }
  void Empty() { m_text.clear(); }
  operator LPCTSTR() const { return m_text.c_str(); } // NOLINT(google-explicit-constructor)
  [[nodiscard]] char GetAt(int index) const;
  void SetAt(int index, char ch);
  char operator[](int index) const { return GetAt(index); }

  CString& operator=(const char* text);
  CString& operator+=(const CString& text);
  CString& operator+=(const char* text);
  CString& operator+=(char ch);
  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char* b);
  friend CString operator+(const char* a, const CString& b);
  friend CString operator+(const CString& a, char b);

  [[nodiscard]] int Compare(const char* text) const;
  // ASCII letters folded, everything else by its bytes.
  [[nodiscard]] int CompareNoCase(const char* text) const;
  friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
  friend bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

  // Byte positions; -1 when absent. No UTF-8 trail byte is ASCII, so finding "\\" or "." never
  // lands inside a character.
  [[nodiscard]] int Find(char ch, int start = 0) const;
  [[nodiscard]] int Find(const char* sub, int start = 0) const;
  [[nodiscard]] int ReverseFind(char ch) const;
  [[nodiscard]] CString Left(int count) const;
  [[nodiscard]] CString Mid(int first) const;
  [[nodiscard]] CString Mid(int first, int count) const;
  [[nodiscard]] CString Right(int count) const;
  void MakeUpper();
  void MakeLower();
  void TrimLeft();
  void TrimRight();
  int Replace(char from, char to);
  int Replace(const char* from, const char* to);

  // Room for at least minLength bytes and a zero; ReleaseBuffer(-1) takes the text up to the
  // first zero (never past the room), ReleaseBuffer(n) the first n bytes.
  LPTSTR GetBuffer(int minLength);
  LPTSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // The string of the program's resources; FALSE (and the text unchanged) when there is none.
  BOOL LoadString(UINT id);

  template <typename... Args> void Format(LPCTSTR format, const Args&... args) {
    const qnvafx::FormatArg list[] = {qnvafx::MakeFormatArg(args)..., qnvafx::FormatArg{}};
    m_text = qnvafx::FormatText(format, list, sizeof...(Args));
  }
  template <typename... Args> void Format(UINT formatId, const Args&... args) {
    CString format;
    format.LoadString(formatId);
    Format(static_cast<LPCTSTR>(format), args...);
  }

  [[nodiscard]] const std::string& str() const { return m_text; }

private:
  std::string m_text;
  std::size_t m_room = 0; // the bytes GetBuffer handed out, while it is out
};

// An opaque place in a collection.
struct __POSITION {};
using POSITION = __POSITION*;

class CStringList {
public:
  CStringList() = default;
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;
  ~CStringList() { RemoveAll(); }

  POSITION AddTail(const CString& text);
  POSITION AddHead(const CString& text);
  [[nodiscard]] POSITION GetHeadPosition() const;
  // The element at position, which then moves to the next one (NULL after the last).
  CString& GetNext(POSITION& position);
  const CString& GetNext(POSITION& position) const;
  CString& GetAt(POSITION position);
  CString& GetHead();
  [[nodiscard]] INT_PTR GetCount() const { return m_count; }
  [[nodiscard]] BOOL IsEmpty() const { return m_count == 0 ? TRUE : FALSE; }
  void RemoveAll();

private:
  struct Node;
  Node* m_head = nullptr;
  Node* m_tail = nullptr;
  INT_PTR m_count = 0;
};

class CException {
public:
  virtual ~CException() = default;
  // The thrower allocates with new; the catcher frees through here.
  void Delete() { delete this; }
  // The text of the cause into buffer (cut to maxLength - 1 bytes); FALSE when there is none.
  virtual BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const;
  // A message box of the text (or of string messageId, or a general text when there is none).
  virtual int ReportError(UINT type = MB_OK, UINT messageId = 0) const;
};

class CMemoryException : public CException {
public:
  BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const override;
};

// Where ReportError's boxes go: the windowed part of the class library sets its AfxMessageBox
// here when it starts; without it a box without an owner shows.
using AfxReportRoute = int (*)(LPCTSTR text, UINT type);
void AfxSetReportRoute(AfxReportRoute route);

class CFileException : public CException {
public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };
  explicit CFileException(int cause = none, LONG osError = -1)
      : m_cause(cause), m_lOsError(osError) {}
  static int OsErrorToException(LONG osError);
  [[noreturn]] static void ThrowOsError(LONG osError);
  BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName; // set by CFile::Open
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1);

class CFile {
public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // An open file is closed without raising anything.
  virtual ~CFile();

  // FALSE on failure with the cause in *error (when given); never throws.
  virtual BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);
  // The bytes read, fewer only at the end of the file.
  virtual UINT Read(void* buffer, UINT count);
  // Throws CFileException* on failure; diskFull when the file took fewer bytes.
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG newLength);
  virtual void Close();
  // Closes without raising anything.
  virtual void Abort();
  [[nodiscard]] bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

  HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

// The C runtime's split of GetCommandLineA, made before main.
extern int __argc;      // NOLINT(bugprone-reserved-identifier)
extern char** __argv;   // NOLINT(bugprone-reserved-identifier)
