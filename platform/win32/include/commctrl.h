// comctl32: the common controls' classes, messages, notifications and records (link qnvuser).
// Records keep the 64-bit Windows layouts, so code written against them reads the fields where
// Windows puts them; the offsets that matter are asserted below each record.
#pragma once

#include <stddef.h>

#include "windef.h"
#include "wingdi.h"
#include "winuser.h"

#ifdef __cplusplus
#define QNV_COMCTL_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " layout")
#define QNV_COMCTL_OFFSET(type, field, at)                                                         \
  static_assert(offsetof(type, field) == (at), #type "." #field " offset")
#else
#define QNV_COMCTL_LAYOUT(type, size)
#define QNV_COMCTL_OFFSET(type, field, at)
#endif

// ---- Common -------------------------------------------------------------------------------

typedef struct _IMAGELIST* HIMAGELIST;

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_WIN95_CLASSES 0x000000FF

// NMHDR (winuser.h): hwndFrom 0, idFrom 8, code 16; 24 bytes.
QNV_COMCTL_LAYOUT(NMHDR, 24);
QNV_COMCTL_OFFSET(NMHDR, code, 16);

#define NM_FIRST 0U
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RCLICK (NM_FIRST - 5)

#define CCM_FIRST 0x2000
#define CCM_SETUNICODEFORMAT (CCM_FIRST + 5)
#define CCM_GETUNICODEFORMAT (CCM_FIRST + 6)

#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)
#define I_IMAGECALLBACK (-1)
#define I_CHILDRENCALLBACK (-1)

// ---- List view ("SysListView32") ----------------------------------------------------------

#define WC_LISTVIEWA "SysListView32"

#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000

#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_FULLROWSELECT 0x00000020

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020

#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003
#define LVCFMT_IMAGE 0x0800

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008

#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2

#define LVM_FIRST 0x1000
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_FINDITEMA (LVM_FIRST + 13)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_EDITLABELA (LVM_FIRST + 23)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_SETCOLUMNA (LVM_FIRST + 26)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)

#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_BEGINLABELEDITA (LVN_FIRST - 5)
#define LVN_ENDLABELEDITA (LVN_FIRST - 6)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)

typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// LVITEMA: mask 0, iItem 4, iSubItem 8, state 12, stateMask 16, pszText 24, cchTextMax 32,
// iImage 36, lParam 40, iIndent 48, iGroupId 52, cColumns 56, puColumns 64, piColFmt 72,
// iGroup 80; 88 bytes.
typedef struct tagLVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  UINT* puColumns;
  int* piColFmt;
  int iGroup;
} LVITEMA, *LPLVITEMA;
QNV_COMCTL_LAYOUT(LVITEMA, 88);
QNV_COMCTL_OFFSET(LVITEMA, pszText, 24);
QNV_COMCTL_OFFSET(LVITEMA, iImage, 36);
QNV_COMCTL_OFFSET(LVITEMA, lParam, 40);
QNV_COMCTL_OFFSET(LVITEMA, iIndent, 48);

// LVCOLUMNA: mask 0, fmt 4, cx 8, pszText 16, cchTextMax 24, iSubItem 28, iImage 32, iOrder 36,
// cxMin 40, cxDefault 44, cxIdeal 48; 56 bytes.
typedef struct tagLVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  LPSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
} LVCOLUMNA, *LPLVCOLUMNA;
QNV_COMCTL_LAYOUT(LVCOLUMNA, 56);
QNV_COMCTL_OFFSET(LVCOLUMNA, pszText, 16);
QNV_COMCTL_OFFSET(LVCOLUMNA, iImage, 32);
QNV_COMCTL_OFFSET(LVCOLUMNA, iOrder, 36);

// LVHITTESTINFO: pt 0, flags 8, iItem 12, iSubItem 16, iGroup 20; 24 bytes.
typedef struct tagLVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
  int iGroup;
} LVHITTESTINFO, *LPLVHITTESTINFO;
QNV_COMCTL_LAYOUT(LVHITTESTINFO, 24);
QNV_COMCTL_OFFSET(LVHITTESTINFO, iItem, 12);

// LVFINDINFOA: flags 0, psz 8, lParam 16, pt 24, vkDirection 32; 40 bytes.
typedef struct tagLVFINDINFOA {
  UINT flags;
  LPCSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOA, *LPFINDINFOA;
QNV_COMCTL_LAYOUT(LVFINDINFOA, 40);
QNV_COMCTL_OFFSET(LVFINDINFOA, lParam, 16);

// NMLISTVIEW: hdr 0, iItem 24, iSubItem 28, uNewState 32, uOldState 36, uChanged 40,
// ptAction 44, lParam 56; 64 bytes.
typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;
QNV_COMCTL_LAYOUT(NMLISTVIEW, 64);
QNV_COMCTL_OFFSET(NMLISTVIEW, iItem, 24);
QNV_COMCTL_OFFSET(NMLISTVIEW, uChanged, 40);
QNV_COMCTL_OFFSET(NMLISTVIEW, ptAction, 44);
QNV_COMCTL_OFFSET(NMLISTVIEW, lParam, 56);

// NMITEMACTIVATE (NM_CLICK, NM_DBLCLK, NM_RCLICK of a list view): NMLISTVIEW's fields, then
// uKeyFlags 64; 72 bytes.
typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;
QNV_COMCTL_LAYOUT(NMITEMACTIVATE, 72);
QNV_COMCTL_OFFSET(NMITEMACTIVATE, ptAction, 44);
QNV_COMCTL_OFFSET(NMITEMACTIVATE, uKeyFlags, 64);

// NMLVDISPINFOA: hdr 0, item 24; 112 bytes.
typedef struct tagLVDISPINFOA {
  NMHDR hdr;
  LVITEMA item;
} NMLVDISPINFOA, *LPNMLVDISPINFOA;
QNV_COMCTL_LAYOUT(NMLVDISPINFOA, 112);
QNV_COMCTL_OFFSET(NMLVDISPINFOA, item, 24);

// ---- Tree view ("SysTreeView32") ----------------------------------------------------------

#define WC_TREEVIEWA "SysTreeView32"

typedef struct _TREEITEM* HTREEITEM;

#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040

#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_STATEIMAGEMASK 0xF000

#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003

#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | 0x0040)
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020

#define TV_FIRST 0x1100
#define TVM_INSERTITEMA (TV_FIRST + 0)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETITEMA (TV_FIRST + 12)
#define TVM_SETITEMA (TV_FIRST + 13)
#define TVM_EDITLABELA (TV_FIRST + 14)
#define TVM_GETEDITCONTROL (TV_FIRST + 15)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SORTCHILDRENCB (TV_FIRST + 21)
#define TVM_ENDEDITLABELNOW (TV_FIRST + 22)

#define TVN_FIRST (0U - 400U)
#define TVN_SELCHANGINGA (TVN_FIRST - 1)
#define TVN_SELCHANGEDA (TVN_FIRST - 2)
#define TVN_ITEMEXPANDINGA (TVN_FIRST - 5)
#define TVN_ITEMEXPANDEDA (TVN_FIRST - 6)
#define TVN_DELETEITEMA (TVN_FIRST - 9)
#define TVN_BEGINLABELEDITA (TVN_FIRST - 10)
#define TVN_ENDLABELEDITA (TVN_FIRST - 11)

typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM, LPARAM, LPARAM);

// TVITEMA: mask 0, hItem 8, state 16, stateMask 20, pszText 24, cchTextMax 32, iImage 36,
// iSelectedImage 40, cChildren 44, lParam 48; 56 bytes.
typedef struct tagTVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
} TVITEMA, *LPTVITEMA;
QNV_COMCTL_LAYOUT(TVITEMA, 56);
QNV_COMCTL_OFFSET(TVITEMA, hItem, 8);
QNV_COMCTL_OFFSET(TVITEMA, pszText, 24);
QNV_COMCTL_OFFSET(TVITEMA, cChildren, 44);
QNV_COMCTL_OFFSET(TVITEMA, lParam, 48);

// TVITEMEXA: TVITEMA's fields, then iIntegral 56, uStateEx 60, hwnd 64, iExpandedImage 72,
// iReserved 76; 80 bytes.
typedef struct tagTVITEMEXA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  int iIntegral;
  UINT uStateEx;
  HWND hwnd;
  int iExpandedImage;
  int iReserved;
} TVITEMEXA, *LPTVITEMEXA;
QNV_COMCTL_LAYOUT(TVITEMEXA, 80);

// TVINSERTSTRUCTA: hParent 0, hInsertAfter 8, item 16; 96 bytes.
typedef struct tagTVINSERTSTRUCTA {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  union {
    TVITEMEXA itemex;
    TVITEMA item;
  };
} TVINSERTSTRUCTA, *LPTVINSERTSTRUCTA;
QNV_COMCTL_LAYOUT(TVINSERTSTRUCTA, 96);
QNV_COMCTL_OFFSET(TVINSERTSTRUCTA, item, 16);

// TVHITTESTINFO: pt 0, flags 8, hItem 16; 24 bytes.
typedef struct tagTVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;
QNV_COMCTL_LAYOUT(TVHITTESTINFO, 24);
QNV_COMCTL_OFFSET(TVHITTESTINFO, hItem, 16);

// TVSORTCB: hParent 0, lpfnCompare 8, lParam 16; 24 bytes.
typedef struct tagTVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
} TVSORTCB, *LPTVSORTCB;
QNV_COMCTL_LAYOUT(TVSORTCB, 24);

// NMTREEVIEWA: hdr 0, action 24, itemOld 32, itemNew 88, ptDrag 144; 152 bytes.
typedef struct tagNMTREEVIEWA {
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag;
} NMTREEVIEWA, *LPNMTREEVIEWA;
QNV_COMCTL_LAYOUT(NMTREEVIEWA, 152);
QNV_COMCTL_OFFSET(NMTREEVIEWA, itemOld, 32);
QNV_COMCTL_OFFSET(NMTREEVIEWA, itemNew, 88);
QNV_COMCTL_OFFSET(NMTREEVIEWA, ptDrag, 144);

// NMTVDISPINFOA: hdr 0, item 24; 80 bytes.
typedef struct tagTVDISPINFOA {
  NMHDR hdr;
  TVITEMA item;
} NMTVDISPINFOA, *LPNMTVDISPINFOA;
QNV_COMCTL_LAYOUT(NMTVDISPINFOA, 80);
QNV_COMCTL_OFFSET(NMTVDISPINFOA, item, 24);

// ---- Functions ----------------------------------------------------------------------------

QNV_BEGIN_C
QNV_API void WINAPI InitCommonControls(void);
QNV_API BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
QNV_END_C

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
// Bars: "ToolbarWindow32", "msctls_statusbar32", "msctls_progress32", "msctls_trackbar32",
// "msctls_updown32" and "SysTabControl32".

// Styles every bar shares: where the bar puts itself in its parent.
#define CCS_TOP 0x00000001L
#define CCS_NOMOVEY 0x00000002L
#define CCS_BOTTOM 0x00000003L
#define CCS_NORESIZE 0x00000004L
#define CCS_NOPARENTALIGN 0x00000008L
#define CCS_ADJUSTABLE 0x00000020L
#define CCS_NODIVIDER 0x00000040L

// "ToolbarWindow32".
#define TOOLBARCLASSNAMEA "ToolbarWindow32"
#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_CHECKGROUP (TBSTYLE_GROUP | TBSTYLE_CHECK)
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
#define TBSTYLE_NOPREFIX 0x0020
#define TBSTYLE_TOOLTIPS 0x0100
#define TBSTYLE_WRAPABLE 0x0200
#define TBSTYLE_ALTDRAG 0x0400
#define TBSTYLE_FLAT 0x0800
#define TBSTYLE_LIST 0x1000
#define TBSTYLE_CUSTOMERASE 0x2000
#define TBSTYLE_TRANSPARENT 0x8000
#define BTNS_BUTTON TBSTYLE_BUTTON
#define BTNS_SEP TBSTYLE_SEP
#define BTNS_CHECK TBSTYLE_CHECK
#define BTNS_GROUP TBSTYLE_GROUP
#define BTNS_CHECKGROUP TBSTYLE_CHECKGROUP
#define BTNS_DROPDOWN TBSTYLE_DROPDOWN
#define BTNS_AUTOSIZE TBSTYLE_AUTOSIZE
#define BTNS_NOPREFIX TBSTYLE_NOPREFIX
#define BTNS_SHOWTEXT 0x0040
#define BTNS_WHOLEDROPDOWN 0x0080
#define TBSTYLE_EX_DRAWDDARROWS 0x00000001
#define TBSTYLE_EX_MIXEDBUTTONS 0x00000008
#define TBSTYLE_EX_HIDECLIPPEDBUTTONS 0x00000010
#define TBSTYLE_EX_DOUBLEBUFFER 0x00000080

#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTATE_INDETERMINATE 0x10
#define TBSTATE_WRAP 0x20
#define TBSTATE_ELLIPSES 0x40
#define TBSTATE_MARKED 0x80

#define I_IMAGENONE (-2)

#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_INDETERMINATE (WM_USER + 5)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ISBUTTONPRESSED (WM_USER + 11)
#define TB_ISBUTTONHIDDEN (WM_USER + 12)
#define TB_SETSTATE (WM_USER + 17)
#define TB_GETSTATE (WM_USER + 18)
#define TB_ADDBUTTONSA (WM_USER + 20)
#define TB_INSERTBUTTONA (WM_USER + 21)
#define TB_DELETEBUTTON (WM_USER + 22)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_ADDSTRINGA (WM_USER + 28)
#define TB_GETITEMRECT (WM_USER + 29)
#define TB_BUTTONSTRUCTSIZE (WM_USER + 30)
#define TB_SETBUTTONSIZE (WM_USER + 31)
#define TB_SETBITMAPSIZE (WM_USER + 32)
#define TB_AUTOSIZE (WM_USER + 33)
#define TB_GETBUTTONTEXTA (WM_USER + 45)
#define TB_SETINDENT (WM_USER + 47)
#define TB_SETIMAGELIST (WM_USER + 48)
#define TB_GETIMAGELIST (WM_USER + 49)
#define TB_GETRECT (WM_USER + 51)
#define TB_GETBUTTONSIZE (WM_USER + 58)
#define TB_SETMAXTEXTROWS (WM_USER + 60)
#define TB_GETBUTTONINFOA (WM_USER + 65)
#define TB_SETBUTTONINFOA (WM_USER + 66)
#define TB_HITTEST (WM_USER + 69)
#define TB_SETEXTENDEDSTYLE (WM_USER + 84)
#define TB_GETEXTENDEDSTYLE (WM_USER + 85)
#define TB_ADDBUTTONS TB_ADDBUTTONSA
#define TB_INSERTBUTTON TB_INSERTBUTTONA
#define TB_ADDSTRING TB_ADDSTRINGA
#define TB_GETBUTTONTEXT TB_GETBUTTONTEXTA
#define TB_GETBUTTONINFO TB_GETBUTTONINFOA
#define TB_SETBUTTONINFO TB_SETBUTTONINFOA

#define TBIF_IMAGE 0x00000001
#define TBIF_TEXT 0x00000002
#define TBIF_STATE 0x00000004
#define TBIF_STYLE 0x00000008
#define TBIF_LPARAM 0x00000010
#define TBIF_COMMAND 0x00000020
#define TBIF_SIZE 0x00000040
#define TBIF_BYINDEX 0x80000000

#define TBN_FIRST (0U - 700U)
#define TBN_DROPDOWN (TBN_FIRST - 10)
#define TBN_HOTITEMCHANGE (TBN_FIRST - 13)
#define TBDDRET_DEFAULT 0
#define TBDDRET_NODEFAULT 1
#define TBDDRET_TREATPRESSED 2

// A button: offsets 0 iBitmap, 4 idCommand, 8 fsState, 9 fsStyle, 10 bReserved, 16 dwData,
// 24 iString (a string of TB_ADDSTRINGA by number, or a pointer to the text); 32 bytes.
typedef struct _TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[6];
  DWORD_PTR dwData;
  INT_PTR iString;
} TBBUTTON, *PTBBUTTON, *LPTBBUTTON;
typedef const TBBUTTON* LPCTBBUTTON;

// Offsets 0 cbSize, 4 dwMask, 8 idCommand, 12 iImage, 16 fsState, 17 fsStyle, 18 cx, 24 lParam,
// 32 pszText, 40 cchText; 48 bytes.
typedef struct {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPSTR pszText;
  int cchText;
} TBBUTTONINFOA, *LPTBBUTTONINFOA;
typedef TBBUTTONINFOA TBBUTTONINFO;

// TBN_DROPDOWN: offsets 0 hdr, 24 iItem (the command), 32 tbButton, 64 cchText, 72 pszText,
// 80 rcButton (in the toolbar's client area); 96 bytes.
typedef struct tagNMTOOLBARA {
  NMHDR hdr;
  int iItem;
  TBBUTTON tbButton;
  int cchText;
  LPSTR pszText;
  RECT rcButton;
} NMTOOLBARA, *LPNMTOOLBARA;
typedef NMTOOLBARA NMTOOLBAR;
typedef LPNMTOOLBARA LPNMTOOLBAR;

// TBN_HOTITEMCHANGE, as the mouse enters a button of a flat bar or leaves the bar: offsets 0 hdr,
// 24 idOld, 28 idNew (0 when leaving), 32 dwFlags; 40 bytes.
#define HICF_MOUSE 0x00000001
#define HICF_ENTERING 0x00000010
#define HICF_LEAVING 0x00000020
typedef struct tagNMTBHOTITEM {
  NMHDR hdr;
  int idOld;
  int idNew;
  DWORD dwFlags;
} NMTBHOTITEM, *LPNMTBHOTITEM;
QNV_COMCTL_LAYOUT(NMTBHOTITEM, 40);
QNV_COMCTL_OFFSET(NMTBHOTITEM, dwFlags, 32);
// Tool tips: before a tip shows, its owner is asked for the text (a bar with TBSTYLE_TOOLTIPS
// asks its parent, idFrom the button's command). The answer is lpszText (a string that lives on,
// or a string id with hinst) or szText; nothing keeps the button's own text. Offsets 0 hdr,
// 24 lpszText, 32 szText, 112 hinst, 120 uFlags, 128 lParam; 136 bytes.
#define TTN_FIRST (0U - 520U)
#define TTN_GETDISPINFOA (TTN_FIRST - 0)
#define TTN_NEEDTEXTA TTN_GETDISPINFOA
#define TTN_GETDISPINFO TTN_GETDISPINFOA
#define TTN_NEEDTEXT TTN_NEEDTEXTA
#define TTF_IDISHWND 0x0001
typedef struct tagNMTTDISPINFOA {
  NMHDR hdr;
  LPSTR lpszText;
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
} NMTTDISPINFOA, *LPNMTTDISPINFOA;
typedef NMTTDISPINFOA NMTTDISPINFO;
typedef NMTTDISPINFOA TOOLTIPTEXTA;
typedef NMTTDISPINFOA TOOLTIPTEXT;
QNV_COMCTL_LAYOUT(NMTTDISPINFOA, 136);
QNV_COMCTL_OFFSET(NMTTDISPINFOA, szText, 32);
QNV_COMCTL_OFFSET(NMTTDISPINFOA, uFlags, 120);
// "msctls_statusbar32".
#define STATUSCLASSNAMEA "msctls_statusbar32"
#define SBARS_SIZEGRIP 0x0100
#define SB_SETTEXTA (WM_USER + 1)
#define SB_GETTEXTA (WM_USER + 2)
#define SB_GETTEXTLENGTHA (WM_USER + 3)
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_GETBORDERS (WM_USER + 7)
#define SB_SETMINHEIGHT (WM_USER + 8)
#define SB_SIMPLE (WM_USER + 9)
#define SB_GETRECT (WM_USER + 10)
#define SB_ISSIMPLE (WM_USER + 14)
#define SB_SETTEXT SB_SETTEXTA
#define SB_GETTEXT SB_GETTEXTA
#define SB_GETTEXTLENGTH SB_GETTEXTLENGTHA
// The part of SB_SETTEXTA's wParam that is the index; the simple mode's text has SB_SIMPLEID.
#define SB_SIMPLEID 0x00FF
#define SBT_OWNERDRAW 0x1000
#define SBT_NOBORDERS 0x0100
#define SBT_POPOUT 0x0200
#define SBT_RTLREADING 0x0400

// "msctls_progress32".
#define PROGRESS_CLASSA "msctls_progress32"
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

// "msctls_trackbar32": it reports to its parent by WM_HSCROLL (WM_VSCROLL when vertical) with
// these codes in the low word, the position in the high word for the thumb's codes.
#define TRACKBAR_CLASSA "msctls_trackbar32"
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_HORZ 0x0000
#define TBS_TOP 0x0004
#define TBS_BOTTOM 0x0000
#define TBS_LEFT 0x0004
#define TBS_RIGHT 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_NOTHUMB 0x0080
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_GETTIC (WM_USER + 3)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// "msctls_updown32": UDN_DELTAPOS asks the parent first (a non-zero answer keeps the position),
// then WM_VSCROLL (WM_HSCROLL with UDS_HORZ) SB_THUMBPOSITION tells it the new position.
#define UPDOWN_CLASSA "msctls_updown32"
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)

typedef struct _UDACCEL {
  UINT nSec;
  UINT nInc;
} UDACCEL, *LPUDACCEL;

// Offsets 0 hdr, 24 iPos (before the change), 28 iDelta (the change asked for); 32 bytes.
typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

// "SysTabControl32".
#define WC_TABCONTROLA "SysTabControl32"
#define TCS_BUTTONS 0x0100
#define TCS_FLATBUTTONS 0x0008
#define TCS_TABS 0x0000
#define TCS_MULTILINE 0x0200
#define TCS_FIXEDWIDTH 0x0400
#define TCS_FOCUSNEVER 0x8000
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCM_FIRST 0x1300
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMA (TCM_FIRST + 5)
#define TCM_SETITEMA (TCM_FIRST + 6)
#define TCM_INSERTITEMA (TCM_FIRST + 7)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETITEM TCM_GETITEMA
#define TCM_SETITEM TCM_SETITEMA
#define TCM_INSERTITEM TCM_INSERTITEMA
#define TCN_FIRST (0U - 550U)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)
#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

// Offsets 0 mask, 4 dwState, 8 dwStateMask, 16 pszText, 24 cchTextMax, 28 iImage, 32 lParam;
// 40 bytes.
typedef struct tagTCITEMA {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMA, *LPTCITEMA;
typedef TCITEMA TCITEM;

typedef struct tagTCHITTESTINFO {
  POINT pt;
  UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO;

#ifdef __cplusplus
static_assert(sizeof(NMHDR) == 24);
static_assert(sizeof(TBBUTTON) == 32 && offsetof(TBBUTTON, dwData) == 16 &&
              offsetof(TBBUTTON, iString) == 24);
static_assert(sizeof(TBBUTTONINFOA) == 48 && offsetof(TBBUTTONINFOA, cx) == 18 &&
              offsetof(TBBUTTONINFOA, lParam) == 24 && offsetof(TBBUTTONINFOA, pszText) == 32 &&
              offsetof(TBBUTTONINFOA, cchText) == 40);
static_assert(sizeof(NMTOOLBARA) == 96 && offsetof(NMTOOLBARA, iItem) == 24 &&
              offsetof(NMTOOLBARA, tbButton) == 32 && offsetof(NMTOOLBARA, pszText) == 72 &&
              offsetof(NMTOOLBARA, rcButton) == 80);
static_assert(sizeof(NMUPDOWN) == 32 && offsetof(NMUPDOWN, iPos) == 24 &&
              offsetof(NMUPDOWN, iDelta) == 28);
static_assert(sizeof(TCITEMA) == 40 && offsetof(TCITEMA, pszText) == 16 &&
              offsetof(TCITEMA, iImage) == 28 && offsetof(TCITEMA, lParam) == 32);
#endif

// The animation control (link qnvuser): "SysAnimate32" plays a clip opened with ACM_OPENA. The
// clips are the shell's common ones by resource id (the module is not looked at), each a busy
// animation of its own of kCommonClipFrames frames, kCommonClipWidth x kCommonClipHeight; other
// names and files open nothing. ACN_START and ACN_STOP go to the parent as WM_COMMAND.
#define ANIMATE_CLASSA "SysAnimate32"
#define ACS_CENTER 0x0001
#define ACS_TRANSPARENT 0x0002
#define ACS_AUTOPLAY 0x0004
#define ACS_TIMER 0x0008
#define ACM_OPENA (WM_USER + 100)   // lParam MAKEINTRESOURCE(id); 0 closes
#define ACM_PLAY (WM_USER + 101)    // wParam repeats (-1 for ever), lParam MAKELONG(from, to)
#define ACM_STOP (WM_USER + 102)
#define ACM_ISPLAYING (WM_USER + 104)
#define ACM_OPEN ACM_OPENA
#define ACN_START 1
#define ACN_STOP 2
#define Animate_Open(hwnd, name) (BOOL) SendMessageA((hwnd), ACM_OPENA, 0, (LPARAM)(name))
#define Animate_Play(hwnd, from, to, rep)                                                          \
  (BOOL) SendMessageA((hwnd), ACM_PLAY, (WPARAM)(rep), (LPARAM)MAKELONG((from), (to)))
#define Animate_Stop(hwnd) (BOOL) SendMessageA((hwnd), ACM_STOP, 0, 0)
#define Animate_Close(hwnd) Animate_Open((hwnd), NULL)
// The shell's common clips (shell32's resource ids).
#define IDA_FINDFOLDER 150
#define IDA_FINDFILE 151
#define IDA_FINDCOMPUTER 152
#define IDA_COPYFILES 160
#define IDA_COPYFILE 161
#define IDA_RECYCLEFILE 162
#define IDA_EMPTYRECYCLE 163
#define IDA_DELETEFILE 164
#define kCommonClipFrames 8
#define kCommonClipWidth 80
#define kCommonClipHeight 50
