// shell32's folder dialog (link qnvuser): SHBrowseForFolderA, a modal "#32770" of our own whose
// tree shows the desktop, the computer's drives and the network's shares, speaking Windows' BFFM
// protocol to the program's callback; and the item lists that name what it shows.
//
// An item list is one SHITEMID and its terminator, in one CoTaskMemAlloc'd block: cb, a kind
// byte, the UTF-8 path (the desktop, the computer and a server have none that
// SHGetPathFromIDListA answers), then two zero bytes. The program frees it with ILFree or
// CoTaskMemFree.
#pragma once

#include <stddef.h>

#include "objbase.h"
#include "unknwn.h"
#include "windef.h"
#include "winuser.h"

#pragma pack(push, 1)
//   0 cb (the item's bytes, cb included)  2 abID
typedef struct _SHITEMID {
  USHORT cb;
  BYTE abID[1];
} SHITEMID, *LPSHITEMID;
typedef const SHITEMID* LPCSHITEMID;

typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
#pragma pack(pop)
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

#ifdef __cplusplus
static_assert(sizeof(SHITEMID) == 3 && offsetof(SHITEMID, abID) == 2, "SHITEMID is packed");
#endif

typedef int(CALLBACK* BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

// The record in Windows' 64-bit layout, 64 bytes:
//   0 hwndOwner  8 pidlRoot  16 pszDisplayName  24 lpszTitle  32 ulFlags  40 lpfn  48 lParam
//   56 iImage
typedef struct _browseinfoA {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot; // the tree's top item; NULL: the desktop
  LPSTR pszDisplayName;       // MAX_PATH bytes: the chosen item's name
  LPCSTR lpszTitle;           // the text above the tree
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam; // the callback's lpData
  int iImage;    // the chosen item's image
} BROWSEINFOA, *LPBROWSEINFOA, *PBROWSEINFOA;
typedef BROWSEINFOA BROWSEINFO;
typedef LPBROWSEINFOA LPBROWSEINFO;

#ifdef __cplusplus
static_assert(sizeof(BROWSEINFOA) == 64, "BROWSEINFOA is 64 bytes");
static_assert(offsetof(BROWSEINFOA, pidlRoot) == 8 && offsetof(BROWSEINFOA, pszDisplayName) == 16 &&
                  offsetof(BROWSEINFOA, lpszTitle) == 24 && offsetof(BROWSEINFOA, ulFlags) == 32 &&
                  offsetof(BROWSEINFOA, lpfn) == 40 && offsetof(BROWSEINFOA, lParam) == 48 &&
                  offsetof(BROWSEINFOA, iImage) == 56,
              "BROWSEINFOA keeps Windows' 64-bit offsets");
#endif

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_RETURNFSANCESTORS 0x00000008
#define BIF_EDITBOX 0x00000010
#define BIF_VALIDATE 0x00000020
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_BROWSEFORCOMPUTER 0x00001000
#define BIF_BROWSEFORPRINTER 0x00002000
#define BIF_BROWSEINCLUDEFILES 0x00004000

// To the callback: lParam 0, or the selected item's list (the dialog's own, kept only for the
// call).
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_VALIDATEFAILEDA 3

// To the dialog.
#define BFFM_SETSTATUSTEXTA (WM_USER + 100) // lParam the text
#define BFFM_ENABLEOK (WM_USER + 101)       // lParam nonzero enables 确定
#define BFFM_SETSELECTIONA (WM_USER + 102)  // wParam TRUE: lParam a path; FALSE: an item list
#define BFFM_SETSTATUSTEXT BFFM_SETSTATUSTEXTA
#define BFFM_SETSELECTION BFFM_SETSELECTIONA

QNV_BEGIN_C
// The chosen item's list, NULL when the user cancels.
QNV_API PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(LPBROWSEINFOA lpbi);
// The path of an item list into pszPath (MAX_PATH bytes); FALSE, with an empty text, for an item
// without a path or one too long for the buffer.
QNV_API BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath);
QNV_API void WINAPI ILFree(PIDLIST_ABSOLUTE pidl);
QNV_END_C

// The system folders (CSIDL_*): SHGetSpecialFolderLocation answers the item list of one. The
// virtual ones (the desktop, the computer, the network, the control panel, the printers, the
// recycle bin) have no path; the others are folders below the user's profile,
// "C:\Documents and Settings\<login>" (on Windows 9x "C:\WINDOWS"), made when asked for.
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_CONTROLS 0x0003
#define CSIDL_PRINTERS 0x0004
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_SENDTO 0x0009
#define CSIDL_BITBUCKET 0x000A
#define CSIDL_STARTMENU 0x000B
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_DRIVES 0x0011
#define CSIDL_NETWORK 0x0012
#define CSIDL_NETHOOD 0x0013
#define CSIDL_FONTS 0x0014
#define CSIDL_TEMPLATES 0x0015

#ifdef __cplusplus
// The shell's allocator: the task allocator's blocks (CoTaskMemAlloc), so ILFree and its Free
// are one.
struct IMalloc : IUnknown {
  virtual void* WINAPI Alloc(SIZE_T cb) = 0;
  virtual void* WINAPI Realloc(void* pv, SIZE_T cb) = 0;
  virtual void WINAPI Free(void* pv) = 0;
  virtual SIZE_T WINAPI GetSize(void* pv) = 0;
  virtual int WINAPI DidAlloc(void* pv) = 0;
  virtual void WINAPI HeapMinimize() = 0;

protected:
  ~IMalloc() = default;
};
typedef IMalloc* LPMALLOC;
QNV_BEGIN_C
QNV_API HRESULT WINAPI SHGetMalloc(IMalloc** ppMalloc);
QNV_END_C
#endif
QNV_BEGIN_C
// E_INVALIDARG for a folder the system does not have.
QNV_API HRESULT WINAPI SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl);
QNV_END_C

#define SHBrowseForFolder SHBrowseForFolderA
#define SHGetPathFromIDList SHGetPathFromIDListA
