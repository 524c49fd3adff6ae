/*
 * Translates Windows file error codes into CFileException causes and wraps a Win32 file handle in
 * CFile. Open turns the mode and share flags into CreateFileA's arguments and reports failure
 * through an optional exception object instead of throwing. Read, Write, Seek, GetPosition,
 * GetLength, SetLength and Close each throw a heap-allocated CFileException built from
 * GetLastError when their call fails. Close and Abort both set m_hFile back to
 * INVALID_HANDLE_VALUE; Abort ignores errors, which is why the destructor uses it.
 */
#include <new>

#include "afx.h"

// ERROR_SUCCESS maps to none, and any code not listed maps to genericException.
int CFileException::OsErrorToException(LONG osError) {
  switch (static_cast<DWORD>(osError)) {
  case ERROR_SUCCESS:
    return none;
  case ERROR_FILE_NOT_FOUND:
    return fileNotFound;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
    return badPath;
  case ERROR_TOO_MANY_OPEN_FILES:
    return tooManyOpenFiles;
  case ERROR_ACCESS_DENIED:
    return accessDenied;
  case ERROR_INVALID_HANDLE:
    return invalidFile;
  case ERROR_NEGATIVE_SEEK:
    return badSeek;
  case ERROR_SHARING_VIOLATION:
    return sharingViolation;
  case ERROR_DISK_FULL:
    return diskFull;
  case ERROR_HANDLE_EOF:
    return endOfFile;
  default:
    return genericException;
  }
}

void CFileException::ThrowOsError(LONG osError) {
  AfxThrowFileException(OsErrorToException(osError), osError);
}

void AfxThrowMemoryException() {
  // Thrown by pointer, as MFC exceptions are; the catcher owns the object.
  throw new CMemoryException;
}

void AfxThrowFileException(int cause, LONG osError) {
  // Allocated with nothrow, so an allocation failure turns into a memory exception rather than
  // std::bad_alloc.
  CFileException* e = new (std::nothrow) CFileException(cause, osError);
  if (e == nullptr) {
    AfxThrowMemoryException();
  }
  throw e;
}

namespace {

// ThrowOsError always throws, so callers need no return path after this call.
[[noreturn]] void ThrowLastError() {
  CFileException::ThrowOsError(static_cast<LONG>(GetLastError()));
}

} // namespace

CFile::~CFile() {
  Abort();
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
  if (IsOpen()) {
    // Opening again quietly closes the handle already held.
    Abort();
  }
  DWORD access = 0;
  // The low two bits choose the access. modeRead and modeWrite map directly, and any other value
  // opens for reading and writing.
  switch (openFlags & 3) {
  case modeRead:
    access = GENERIC_READ;
    break;
  case modeWrite:
    access = GENERIC_WRITE;
    break;
  default:
    access = GENERIC_READ | GENERIC_WRITE;
    break;
  }
  DWORD share = 0;
  // Sharing values not listed, including an exclusive one, leave share at 0, so other openers are
  // refused.
  switch (openFlags & 0x70) {
  case shareDenyWrite:
    share = FILE_SHARE_READ;
    break;
  case shareDenyRead:
    share = FILE_SHARE_WRITE;
    break;
  case shareDenyNone:
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    break;
  default:
    break;
  }
  DWORD disposition = OPEN_EXISTING;
  // modeCreate alone empties or creates the file. Adding modeNoTruncate keeps an existing file's
  // contents. Without modeCreate the file must already exist.
  if ((openFlags & modeCreate) != 0) {
    disposition = (openFlags & modeNoTruncate) != 0 ? OPEN_ALWAYS : CREATE_ALWAYS;
  }
  HANDLE h =
      CreateFileA(fileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The error object is filled only on failure, and the object stays closed.
    if (error != nullptr) {
      error->m_strFileName = fileName;
      error->m_lOsError = static_cast<LONG>(GetLastError());
      error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
    }
    return FALSE;
  }
  m_hFile = h;
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  // A zero count returns without calling ReadFile. Reading at the end of the file returns 0 and
  // does not throw.
  if (count == 0) {
    return 0;
  }
  DWORD got = 0;
  if (!ReadFile(m_hFile, buffer, count, &got, nullptr)) {
    ThrowLastError();
  }
  return got;
}

void CFile::Write(const void* buffer, UINT count) {
  if (count == 0) {
    return;
  }
  DWORD put = 0;
  if (!WriteFile(m_hFile, buffer, count, &put, nullptr)) {
    ThrowLastError();
  }
  // A short write, for example 60 of 100 bytes, throws diskFull. The OS error is -1 because
  // Windows reported success.
  if (put < count) {
    AfxThrowFileException(CFileException::diskFull, -1);
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER moved{};
  if (!SetFilePointerEx(m_hFile, distance, &moved, from)) {
    ThrowLastError();
  }
  return static_cast<ULONGLONG>(moved.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  // Moving by zero from the current position reads the pointer without changing it.
  if (!SetFilePointerEx(m_hFile, zero, &at, FILE_CURRENT)) {
    ThrowLastError();
  }
  return static_cast<ULONGLONG>(at.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_hFile, &size)) {
    ThrowLastError();
  }
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG newLength) {
  // The old position is restored after the truncation. Windows allows the pointer past the end, so
  // the restore succeeds even when the file shrank below it.
  ULONGLONG at = GetPosition();
  Seek(static_cast<LONGLONG>(newLength), begin);
  if (!SetEndOfFile(m_hFile)) {
    ThrowLastError();
  }
  Seek(static_cast<LONGLONG>(at), begin);
}

void CFile::Close() {
  if (!IsOpen()) {
    return;
  }
  HANDLE h = m_hFile;
  // The handle is cleared before CloseHandle, so a throw still leaves the object closed and the
  // destructor does not close it a second time.
  m_hFile = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) {
    ThrowLastError();
  }
}

void CFile::Abort() {
  if (IsOpen()) {
    // CloseHandle's result is ignored here, so Abort never throws.
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
}
