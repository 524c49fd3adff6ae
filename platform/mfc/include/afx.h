// The class library's core that the editor's engine calls: the exception classes, thrown by
// pointer and freed with Delete() as the class library does, and CFile on the Win32 file calls.
#pragma once

#include <cstdint>

#include "windows.h"

class CException {
public:
  virtual ~CException() = default;
  // The thrower allocates with new; the catcher frees through here.
  void Delete() { delete this; }
};

class CMemoryException : public CException {};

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

  int m_cause;
  LONG m_lOsError;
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
