// wininet: the Internet cache calls the system looks at. The stand-in keeps no cache, so every
// download is fresh and there is never an entry to find or delete.
#pragma once

#include "windef.h"
#include "winerror.h"

typedef struct _INTERNET_CACHE_ENTRY_INFOA {
  DWORD dwStructSize;
  LPSTR lpszSourceUrlName;
  LPSTR lpszLocalFileName;
  DWORD CacheEntryType;
  DWORD dwUseCount;
  DWORD dwHitRate;
  DWORD dwSizeLow;
  DWORD dwSizeHigh;
  FILETIME LastModifiedTime;
  FILETIME ExpireTime;
  FILETIME LastAccessTime;
  FILETIME LastSyncTime;
  LPSTR lpHeaderInfo;
  DWORD dwHeaderInfoSize;
  LPSTR lpszFileExtension;
  DWORD dwExemptDelta;
} INTERNET_CACHE_ENTRY_INFOA, *LPINTERNET_CACHE_ENTRY_INFOA;

QNV_BEGIN_C
// FALSE with ERROR_FILE_NOT_FOUND.
QNV_API BOOL WINAPI GetUrlCacheEntryInfoA(LPCSTR lpszUrlName,
                                          LPINTERNET_CACHE_ENTRY_INFOA lpCacheEntryInfo,
                                          LPDWORD lpcbCacheEntryInfo);
QNV_API BOOL WINAPI DeleteUrlCacheEntryA(LPCSTR lpszUrlName);
QNV_END_C
