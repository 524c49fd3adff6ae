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
#define IMAGE_CURSOR 2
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
// A window's DC (its own thread only): GetDC draws on its client, GetWindowDC on all of its
// rectangle. What they draw stays over the window's paints until an invalidation clears it.
QNV_API HDC WINAPI GetWindowDC(HWND hWnd);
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
// A bitmap's BITMAP (or a DIB section's DIBSECTION), a brush's LOGBRUSH.
QNV_API int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;
// A 32-bit bitmap of that size whose bytes are all zero (black, and clear where its alpha is
// read); NULL with ERROR_INVALID_PARAMETER for a side that is not positive or a picture over
// 16384 pixels a side or 256 MiB.
QNV_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// From a file (LR_LOADFROMFILE), or by id the picture file the module's resource table names: a
// BMP file as a bitmap, an .ico file as an icon (the image nearest the size asked, or the
// system's icon size). A malformed file, a picture over 16384
// pixels a side or 256 MiB, or an icon over 256 a side gives NULL with ERROR_INVALID_DATA.
QNV_API HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy,
                                 UINT fuLoad);
// Pictures of the module's resource table by id (the type's picture file of that id). LoadIconA's
// icon is shared: loading it again gives the same handle.
QNV_API HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
QNV_API HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
// The focus rectangle, drawn by inverting: a second call takes it away.
QNV_API BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc);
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

// Stock objects: made once, never deleted (DeleteObject keeps them). A context starts with the
// black pen, the white brush and the system font.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17
QNV_API HGDIOBJ WINAPI GetStockObject(int i);

// Pens and the mix mode of lines and shapes.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16
QNV_API HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
QNV_API int WINAPI SetROP2(HDC hdc, int rop2);
QNV_API int WINAPI GetROP2(HDC hdc);
// Lines leave out their last point; Rectangle outlines with the pen inside its rectangle and
// fills the inside with the brush, both through the mix mode; FrameRect is one pixel of a brush.
QNV_API BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
QNV_API BOOL WINAPI LineTo(HDC hdc, int x, int y);
QNV_API BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
QNV_API int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);

// Fonts and text.
#define LF_FACESIZE 32
typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;
QNV_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
QNV_API BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
// The text's top left at (x, y); the background filled first when the mode is OPAQUE.
QNV_API BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);

// Regions: sets of rectangles.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR 0
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define RDH_RECTANGLES 1
typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;
typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
} RGNDATA, *PRGNDATA, *LPRGNDATA;
typedef struct tagXFORM {
  float eM11;
  float eM12;
  float eM21;
  float eM22;
  float eDx;
  float eDy;
} XFORM, *PXFORM, *LPXFORM;
QNV_API HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
QNV_API BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
// The rectangles of RGNDATA, moved by a transform that only translates (or none).
QNV_API HRGN WINAPI ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData);
// The bytes the region's RGNDATA takes; with a buffer that large, the data.
QNV_API DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData);
QNV_API int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
QNV_API int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
QNV_API BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
QNV_API int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
QNV_API BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
QNV_API BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);

// Bitmaps. The GDI's own are 32 bits a pixel (CreateCompatibleBitmap's above); a DIB section is
// 24 or 32 bits, top-down only (a bottom-up one is refused), and its bits are the picture drawn
// on. Over 16384 pixels a side or 256 MiB: NULL.
#define BI_RGB 0
#define DIB_RGB_COLORS 0
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;
typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;
#define LR_CREATEDIBSECTION 0x00002000
// 1, 24 or 32 bits a pixel; the rows of bits (if any) top-down, each a multiple of 2 bytes.
QNV_API HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                                    const void* lpBits);
QNV_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                        HANDLE hSection, DWORD offset);
// The rows of a bitmap to or from 24- or 32-bit DIB bits of either orientation; with lpvBits
// NULL and biBitCount 0, GetDIBits fills in the header.
QNV_API int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                             LPBITMAPINFO lpbmi, UINT usage);
QNV_API int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                             const BITMAPINFO* lpbmi, UINT ColorUse);
QNV_API COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);

// Raster operations of the blits: the source, the destination and the selected brush.
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_DELETESCANS COLORONCOLOR
// COLORONCOLOR (and the two mono modes) take the nearest pixel; HALFTONE averages.
QNV_API int WINAPI SetStretchBltMode(HDC hdc, int mode);
QNV_API BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
