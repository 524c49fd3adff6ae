#include <cstring>

#include "Internal.h"
#include "qnvwin32/Root.h"

extern "C" {

// Windows 2000 (5.0) or Windows 98 Second Edition (4.10): the versions the system was made for.
// The raw CD reader branches on the major version, the rest on the platform id.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (info == nullptr) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    return qnvwin32::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  std::memset(info, 0, size);
  info->dwOSVersionInfoSize = size;
  if (qnvwin32::Machine().platform == qnvwin32::Platform::Win9x) {
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
    info->dwBuildNumber = 0x040A08AE; // Windows 9x keeps the version in the high word
    std::strcpy(info->szCSDVersion, " A");
  } else {
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 2195;
  }
  return TRUE;
}

} // extern "C"

static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);
static_assert(sizeof(WIN32_FIND_DATAA) == 320);
