// Modules: the program itself and the stand-in's own system modules.
#include <climits>
#include <unistd.h>

#include "Internal.h"
#include "qnvwin32/Paths.h"

extern "C" {

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != nullptr) {
    return qnvwin32::Fail(ERROR_MOD_NOT_FOUND, 0u);
  }
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    return qnvwin32::Fail(ERROR_FILE_NOT_FOUND, 0u);
  }
  std::string path = qnvwin32::WindowsPathFromHost(std::string(buffer, static_cast<std::size_t>(n)));
  if (lpFilename == nullptr || nSize == 0) {
    return qnvwin32::Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  }
  // A short buffer gets as much as fits and a NUL, and the call says so, as Windows XP and later.
  if (path.size() + 1 > nSize) {
    path.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = '\0';
    return qnvwin32::Fail(ERROR_INSUFFICIENT_BUFFER, nSize);
  }
  path.copy(lpFilename, path.size());
  lpFilename[path.size()] = '\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

} // extern "C"
