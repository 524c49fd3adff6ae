// gdi32 and the painting calls of user32: device contexts onto Qt painters, brushes, fonts and
// bitmaps, text, and the paint of a window inside its WM_PAINT (link qnvuser).
#pragma once

#include "windef.h"

typedef DWORD COLORREF;
typedef struct HDC__* HDC;
typedef struct HFONT__* HFONT;
typedef struct HBITMAP__* HBITMAP;
typedef void* HGDIOBJ;

#define RGB(r, g, b)                                                                               \
  ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

#define WM_PAINT 0x000F
#define WM_ERASEBKGND 0x0014
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031

#define TRANSPARENT 1
#define OPAQUE 2

#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134

#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_HIDEPREFIX 0x00100000

#define SRCCOPY 0x00CC0020
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define LR_LOADFROMFILE 0x00000010
#define LR_DEFAULTSIZE 0x00000040
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_DEFAULTSIZE 0x0008
#define OBJ_BITMAP 7

// Paint: BeginPaint draws on the painter of the window's paint event (outside one it gives a
// context that draws nothing); GetDC(NULL) is the screen, for measuring text.
QNV_API HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
QNV_API BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
QNV_API HDC WINAPI GetDC(HWND hWnd);
QNV_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
QNV_API HDC WINAPI CreateCompatibleDC(HDC hdc);
QNV_API BOOL WINAPI DeleteDC(HDC hdc);
QNV_API int WINAPI SaveDC(HDC hdc);
QNV_API BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
QNV_API BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
QNV_API BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
QNV_API int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);

// Objects: brushes (a system colour's brush is (HBRUSH)(COLOR_x + 1)), fonts, bitmaps; their
// handles are never reused, so a deleted one fails every call.
QNV_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
QNV_API HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation,
                                 int cWeight, DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut,
                                 DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                                 DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName);
QNV_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
QNV_API BOOL WINAPI DeleteObject(HGDIOBJ ho);
QNV_API int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
// A 32-bit bitmap of that size whose bytes are all zero (black, and clear where its alpha is
// read); NULL with ERROR_INVALID_PARAMETER for a side that is not positive or a picture over
// 16384 pixels a side or 256 MiB.
QNV_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// From files only (LR_LOADFROMFILE): a BMP file as a bitmap, an .ico file as an icon (the image
// nearest the size asked, or the system's icon size). A malformed file, a picture over 16384
// pixels a side or 256 MiB, or an icon over 256 a side gives NULL with ERROR_INVALID_DATA.
QNV_API HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy,
                                 UINT fuLoad);
QNV_API BOOL WINAPI DestroyIcon(HICON hIcon);
QNV_API BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                               UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);

// Drawing.
QNV_API int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
QNV_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
QNV_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
QNV_API int WINAPI SetBkMode(HDC hdc, int mode);
QNV_API int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
QNV_API BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
QNV_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
QNV_API BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1,
                           DWORD rop);
QNV_API BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                               int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
// Copies all but the pixels of one colour.
QNV_API BOOL WINAPI TransparentBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest,
                                   HDC hdcSrc, int xSrc, int ySrc, int wSrc, int hSrc,
                                   UINT crTransparent);
