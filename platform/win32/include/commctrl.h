// comctl32: the common controls (link qnvuser).
#pragma once

#include "wingdi.h"
#include "winuser.h"

// Image lists: pictures of one size, each with its mask, that views paint by index. A list's
// handle names it for good: once destroyed it fails every call.
typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020

#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

QNV_BEGIN_C
QNV_API HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
QNV_API BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
// A bitmap of n × cx pixels adds n images (the first new index; -1 for one narrower than cx).
// The mask bitmap's white pixels are clear; AddMasked clears the pixels of one colour.
QNV_API int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
QNV_API int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
// i = -1 appends; the icon is scaled to the list's size. The index, or -1.
QNV_API int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
QNV_API BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask);
// i = -1 removes every image.
QNV_API BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
QNV_API int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
// A new icon of the image, which the caller destroys.
QNV_API HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
QNV_API BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
QNV_END_C

#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon(himl, -1, hicon)
