// advapi32's registry calls. HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are hive files in the
// system root, shared by every process of the root.
#pragma once

#include "windef.h"
#include "winerror.h"

// Declares the registry calls with their root keys, value types and access rights, with C linkage
// between QNV_BEGIN_C and QNV_END_C. Each call answers a LONG code of winerror.h. A key opened or
// created through these calls is given back with RegCloseKey. The unsuffixed names at the end map
// to the A calls, so code written against the generic names compiles unchanged.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

// Value types stored beside each value's data; 5 and 6 are not defined here, so REG_MULTI_SZ comes
// after a gap at 7.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0x00000000
// Written to lpdwDisposition by RegCreateKeyExA to tell whether the key was made by the call or
// was already there.
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
// KEY_READ is 0x20000 with KEY_QUERY_VALUE, KEY_ENUMERATE_SUB_KEYS and KEY_NOTIFY (0x20000 | 0x1 |
// 0x8 | 0x10 = 0x20019); KEY_WRITE is 0x20000 with KEY_SET_VALUE and KEY_CREATE_SUB_KEY (0x20006).
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

typedef DWORD REGSAM;

QNV_BEGIN_C

QNV_API LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                    DWORD dwOptions, REGSAM samDesired,
                                    LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                    LPDWORD lpdwDisposition);
QNV_API LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                  PHKEY phkResult);
// lpcbData holds the buffer's size in bytes on entry and the value's size on return.
QNV_API LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                     LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
QNV_API LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                   const BYTE* lpData, DWORD cbData);
QNV_API LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
QNV_API LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
QNV_API LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                  LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                  PFILETIME lpftLastWriteTime);
QNV_API LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName,
                                  LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                  LPBYTE lpData, LPDWORD lpcbData);
QNV_API LONG WINAPI RegCloseKey(HKEY hKey);

QNV_END_C

#define RegCreateKeyEx RegCreateKeyExA
#define RegOpenKeyEx RegOpenKeyExA
#define RegQueryValueEx RegQueryValueExA
#define RegSetValueEx RegSetValueExA
#define RegDeleteValue RegDeleteValueA
#define RegDeleteKey RegDeleteKeyA
#define RegEnumKeyEx RegEnumKeyExA
#define RegEnumValue RegEnumValueA
