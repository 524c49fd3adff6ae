// shlwapi: the one call the system takes from it (the installer looks it up at run time, so a
// root can make it absent).
#pragma once

#include "windef.h"
#include "winreg.h"

QNV_BEGIN_C
QNV_API DWORD WINAPI SHDeleteKeyA(HKEY hkey, LPCSTR pszSubKey);
QNV_END_C

#define SHDeleteKey SHDeleteKeyA
