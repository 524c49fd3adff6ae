// shell32's file operation: the silent delete of files and whole folders the update program uses;
// the opening of files (ShellExecuteA, qnvwin32/Shell.h); the notification area (tray) icons and files dropped from a file manager (link qnvuser).
#pragma once

#include <stddef.h>

#include "windef.h"

// ShellExecuteA's failures; above 32 means started.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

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

// A notification area icon, in today's 64-bit layout (528 bytes; the older 504 and 520 are
// accepted). The fields a size leaves out are not read.
//   0 cbSize  8 hWnd  16 uID  20 uFlags  24 uCallbackMessage  32 hIcon  40 szTip[128]
//   168 dwState  172 dwStateMask  176 szInfo[256]  432 uTimeout / uVersion  436 szInfoTitle[64]
//   500 dwInfoFlags  504 guidItem  520 hBalloonIcon
typedef struct _NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  CHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  CHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAA, *PNOTIFYICONDATAA;
typedef NOTIFYICONDATAA NOTIFYICONDATA;
typedef PNOTIFYICONDATAA PNOTIFYICONDATA;

#ifdef __cplusplus
static_assert(sizeof(NOTIFYICONDATAA) == 528, "NOTIFYICONDATAA is 528 bytes");
static_assert(offsetof(NOTIFYICONDATAA, hWnd) == 8 && offsetof(NOTIFYICONDATAA, uID) == 16 &&
                  offsetof(NOTIFYICONDATAA, uCallbackMessage) == 24 &&
                  offsetof(NOTIFYICONDATAA, hIcon) == 32 && offsetof(NOTIFYICONDATAA, szTip) == 40 &&
                  offsetof(NOTIFYICONDATAA, dwState) == 168 &&
                  offsetof(NOTIFYICONDATAA, szInfo) == 176 &&
                  offsetof(NOTIFYICONDATAA, dwInfoFlags) == 500 &&
                  offsetof(NOTIFYICONDATAA, guidItem) == 504 &&
                  offsetof(NOTIFYICONDATAA, hBalloonIcon) == 520,
              "NOTIFYICONDATAA keeps Windows' 64-bit offsets");
#endif

#define NOTIFYICONDATAA_V2_SIZE 504
#define NOTIFYICONDATAA_V3_SIZE 520

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

// Files dropped on a window with WS_EX_ACCEPTFILES arrive as WM_DROPFILES with this handle.
typedef struct HDROP__* HDROP;

QNV_BEGIN_C
QNV_API BOOL WINAPI Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData);
QNV_API void WINAPI DragAcceptFiles(HWND hWnd, BOOL fAccept);
// 0xFFFFFFFF: the count; lpszFile NULL: the length of file iFile; else the bytes copied.
QNV_API UINT WINAPI DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
QNV_API BOOL WINAPI DragQueryPoint(HDROP hDrop, POINT* lppt);
QNV_API void WINAPI DragFinish(HDROP hDrop);

// In qnvwin32: FO_DELETE only: every name of pFrom, a folder with everything below it; a symbolic link is
// removed itself, never followed. 0 when everything named is gone.
QNV_API int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp);
// In qnvwin32: verb NULL, "open" or (for a folder) "explore"; a value above 32 when started.
QNV_API HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                                       LPCSTR lpParameters, LPCSTR lpDirectory, INT nShowCmd);
QNV_END_C
#define ShellExecute ShellExecuteA

// The icon of a file (link qnvuser): group nIconIndex of an .ico file or of a program's or
// library's icon resources, at the system's icon size. (UINT)-1 gives the number of groups;
// past the last, or in a file without icons, NULL; a file that is no icon file, program or
// library gives (HICON)1, which is no icon.
QNV_BEGIN_C
QNV_API HICON WINAPI ExtractIconA(HINSTANCE hInst, LPCSTR pszExeFileName, UINT nIconIndex);
QNV_END_C
#define ExtractIcon ExtractIconA

// A file's type name and icon (link qnvuser), by its name alone: no file is opened. Type names
// come from the MIME database by extension (its Chinese comment); a folder is "inode/directory".
// The icons are the shell's two image lists of the process (16 and 32 pixels), one index per
// icon; those lists cannot be destroyed. SYSICONINDEX answers the list; the other forms nonzero,
// or 0 for a missing path without USEFILEATTRIBUTES.
typedef struct _SHFILEINFOA {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  CHAR szDisplayName[260];
  CHAR szTypeName[80];
} SHFILEINFOA;
#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_SYSICONINDEX 0x000004000
QNV_BEGIN_C
QNV_API DWORD_PTR WINAPI SHGetFileInfoA(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA* psfi,
                                        UINT cbFileInfo, UINT uFlags);
QNV_END_C
#define SHGetFileInfo SHGetFileInfoA
#define SHFILEINFO SHFILEINFOA
#define Shell_NotifyIcon Shell_NotifyIconA
#define DragQueryFile DragQueryFileA
