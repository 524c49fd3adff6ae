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

// The same versions packed: 5.0 build 2195 on NT; 4.10 on 9x, whose build is not given here
// (its top bit marks the platform, and the rest reads 0x4000).
DWORD WINAPI GetVersion(void) {
  if (qnvwin32::Machine().platform == qnvwin32::Platform::Win9x) {
    return 0xC0000A04;
  }
  return 0x08930005;
}

} // extern "C"

static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);
static_assert(sizeof(WIN32_FIND_DATAA) == 320);
