// The common file dialogs (link qnvuser): a modal "#32770" of our own over the Win32 file calls,
// with Windows' control ids, so a program, a skin or a test finds its controls as on Windows.
#pragma once

#include <stddef.h>

#include "cderr.h"
#include "windef.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

// The record in Windows' 64-bit layout: 152 bytes, or the older 136 that ends before
// pvReserved.
//   0 lStructSize  8 hwndOwner  16 hInstance  24 lpstrFilter  32 lpstrCustomFilter
//   40 nMaxCustFilter  44 nFilterIndex  48 lpstrFile  56 nMaxFile  64 lpstrFileTitle
//   72 nMaxFileTitle  80 lpstrInitialDir  88 lpstrTitle  96 Flags  100 nFileOffset
//   102 nFileExtension  104 lpstrDefExt  112 lCustData  120 lpfnHook  128 lpTemplateName
//   136 pvReserved  144 dwReserved  148 FlagsEx
typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter; // pairs of a description and ";"-separated patterns, the end an empty one
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex; // from 1
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;
typedef OPENFILENAMEA OPENFILENAME;
typedef LPOPENFILENAMEA LPOPENFILENAME;

#ifdef __cplusplus
static_assert(sizeof(OPENFILENAMEA) == 152, "OPENFILENAMEA is 152 bytes");
static_assert(
    offsetof(OPENFILENAMEA, lpstrFilter) == 24 && offsetof(OPENFILENAMEA, nFilterIndex) == 44 &&
        offsetof(OPENFILENAMEA, lpstrFile) == 48 && offsetof(OPENFILENAMEA, nMaxFile) == 56 &&
        offsetof(OPENFILENAMEA, lpstrInitialDir) == 80 && offsetof(OPENFILENAMEA, Flags) == 96 &&
        offsetof(OPENFILENAMEA, nFileOffset) == 100 &&
        offsetof(OPENFILENAMEA, nFileExtension) == 102 &&
        offsetof(OPENFILENAMEA, lpstrDefExt) == 104 &&
        offsetof(OPENFILENAMEA, lpTemplateName) == 128 &&
        offsetof(OPENFILENAMEA, pvReserved) == 136 && offsetof(OPENFILENAMEA, FlagsEx) == 148,
    "OPENFILENAMEA keeps Windows' 64-bit offsets");
#endif

#define OPENFILENAME_SIZE_VERSION_400A 136

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
#define OFN_ENABLESIZING 0x00800000

// The dialog's controls.
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443
#define lst1 0x0460
#define cmb1 0x0470
#define cmb2 0x0471
#define edt1 0x0480

QNV_BEGIN_C
QNV_API BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA lpofn);
QNV_API BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA lpofn);
// The error of the calling thread's last file dialog; 0 after a Cancel.
QNV_API DWORD WINAPI CommDlgExtendedError(void);
QNV_END_C

#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA
