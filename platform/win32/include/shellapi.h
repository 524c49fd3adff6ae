// shell32's file operation: the silent delete of files and whole folders the update program uses.
#pragma once

#include "windef.h"

#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

#define FOF_MULTIDESTFILES 0x0001
#define FOF_SILENT 0x0004
#define FOF_NOCONFIRMATION 0x0010
#define FOF_ALLOWUNDO 0x0040
#define FOF_NOERRORUI 0x0400

typedef WORD FILEOP_FLAGS;

typedef struct _SHFILEOPSTRUCTA {
  HWND hwnd;
  UINT wFunc;
  LPCSTR pFrom; // names, each ended by NUL, the list by one more NUL
  LPCSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCSTR lpszProgressTitle;
} SHFILEOPSTRUCTA, *LPSHFILEOPSTRUCTA;

QNV_BEGIN_C
// FO_DELETE only: every name of pFrom, a folder with everything below it; a symbolic link is
// removed itself, never followed. 0 when everything named is gone.
QNV_API int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp);
QNV_END_C

// The icon of a file (link qnvuser): group nIconIndex of an .ico file or of a program's or
// library's icon resources, at the system's icon size. (UINT)-1 gives the number of groups;
// past the last, or in a file without icons, NULL; a file that is no icon file, program or
// library gives (HICON)1, which is no icon.
QNV_BEGIN_C
QNV_API HICON WINAPI ExtractIconA(HINSTANCE hInst, LPCSTR pszExeFileName, UINT nIconIndex);
QNV_END_C
#define ExtractIcon ExtractIconA
