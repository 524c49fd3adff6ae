// comctl32: the common controls' classes, messages, notifications and records (link qnvuser).
// Records keep the 64-bit Windows layouts, so code written against them reads the fields where
// Windows puts them; the offsets that matter are asserted below each record.
#pragma once

#include <stddef.h>

#include "windef.h"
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
