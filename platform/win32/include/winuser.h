// user32: window classes, the window record and its procedure chain, thread and window messages
// across the root's processes, message boxes, and ending the Windows session (link qnvwin32);
// windows on screen bound to Qt widgets (link qnvuser).
#pragma once

#include "windef.h"
#include "winerror.h"

// Declares the user32 calls for code written against the Windows API: message numbers, style and
// flag bits, the records passed by pointer in lParam, and the ANSI functions, with C linkage
// inside the QNV_BEGIN_C and QNV_END_C blocks. Flag groups share one word by taking separate bit
// ranges, and the masks MB_TYPEMASK, BS_TYPEMASK and SS_TYPEMASK pick out the fields that hold
// numbered values rather than bits. Records whose layout must match the 64-bit one carry
// static_asserts on their size and offsets in C++ builds. The macros at the end map each
// unsuffixed name to its A call.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
// Same value as SW_SHOWNORMAL; either name may be passed.
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// Message numbers are the Msg of SendMessageA, PostMessageA and a window procedure; numbers below
// WM_USER belong to the system's set.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
// A yes-or-no query sent before the session ends; WM_ENDSESSION follows with the outcome in
// wParam.
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ENDSESSION 0x0016
// lParam of WM_QUERYENDSESSION and WM_ENDSESSION: the user logs off (else the machine ends).
#define ENDSESSION_LOGOFF 0x80000000u
#define WM_SHOWWINDOW 0x0018
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
// Bits of the answer to WM_GETDLGCODE, OR-ed together, that tell a dialog which keys the control
// keeps for itself.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_WANTCHARS 0x0080
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
// Keyboard messages lie in WM_KEYFIRST..WM_KEYLAST (0x0100-0x0109) and mouse ones in
// WM_MOUSEFIRST..WM_MOUSELAST (0x0200-0x020D), the ranges used as filter bounds of GetMessageA and
// PeekMessageA.
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_DEVICECHANGE 0x0219
#define WM_DROPFILES 0x0233
// WM_USER (0x0400) starts the numbers a window class defines for itself, so one number can mean
// different things to different classes; DM_GETDEFID, for one, is WM_USER + 0. WM_APP (0x8000)
// starts a range for the program's own use.
#define WM_USER 0x0400
#define WM_APP 0x8000

// The codes of WM_HSCROLL and WM_VSCROLL.
#define SB_LINEUP 0
// Horizontal and vertical names share values: SB_LINELEFT equals SB_LINEUP and SB_LINERIGHT equals
// SB_LINEDOWN, so the meaning depends on whether the code came with WM_HSCROLL or WM_VSCROLL.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

#define PM_NOREMOVE 0x0000
// PM_REMOVE takes the message off the queue; PM_NOREMOVE (0) only looks at it.
#define PM_REMOVE 0x0001
// Wake-mask bits for MsgWaitForMultipleObjects. The unions below are built from them: QS_MOUSE is
// 0x0006, QS_INPUT 0x0407, QS_ALLEVENTS 0x04BF, and QS_ALLINPUT adds QS_SENDMESSAGE for 0x04FF;
// QS_ALLPOSTMESSAGE (0x0100) is in none of them.
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

// BSF_ flags steer BroadcastSystemMessage; the BSM_ values go in *lpInfo to pick the recipients,
// BSM_ALLCOMPONENTS being 0.
#define BSF_QUERY 0x00000001
#define BSF_IGNORECURRENTTASK 0x00000002
#define BSF_FLUSHDISK 0x00000004
#define BSF_NOHANG 0x00000008
#define BSF_POSTMESSAGE 0x00000010
#define BSF_FORCEIFHUNG 0x00000020
#define BSF_NOTIMEOUTIFNOTHUNG 0x00000040
#define BSM_ALLCOMPONENTS 0x00000000
#define BSM_APPLICATIONS 0x00000008
#define BSM_ALLDESKTOPS 0x00000010

// A MessageBoxA style packs its fields into separate nibbles: buttons in the low one
// (MB_TYPEMASK), the icon in 0x00F0, the default button in MB_DEFMASK, and modality and the other
// flags above. For example MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x4 | 0x20 | 0x100 =
// 0x124.
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_TYPEMASK 0x0000000F
#define MB_ICONHAND 0x00000010
// Aliases of MB_ICONHAND; MB_ICONWARNING and MB_ICONINFORMATION below likewise share their
// neighbours' values, so a test of uType cannot tell the names apart.
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200
#define MB_DEFBUTTON4 0x00000300
#define MB_DEFMASK 0x00000F00
#define MB_APPLMODAL 0x00000000
#define MB_SYSTEMMODAL 0x00001000
#define MB_TASKMODAL 0x00002000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000

// MessageBoxA's answer: the id of the button pressed.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// EWX_LOGOFF is 0, so a logoff is asked for by passing none of the action bits; EWX_FORCE is OR-ed
// onto any of them.
#define EWX_LOGOFF 0x00000000
#define EWX_SHUTDOWN 0x00000001
#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define EWX_POWEROFF 0x00000008

// Window style bits (GWL_STYLE, CreateWindowExA's dwStyle); WS_OVERLAPPED is 0, so it is just the
// absence of WS_POPUP and WS_CHILD.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// WS_CAPTION is the two bits WS_BORDER | WS_DLGFRAME, so a caption test must compare (style &
// WS_CAPTION) with WS_CAPTION; either bit alone is only a border or a dialog frame.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// These reuse the bits of WS_GROUP and WS_TABSTOP; the style value alone does not say which
// meaning applies.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// 0x00C00000 | 0x00080000 | 0x00040000 | 0x00020000 | 0x00010000 = 0x00CF0000.
#define WS_OVERLAPPEDWINDOW                                                                        \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// 0x80000000 | 0x00800000 | 0x00080000 = 0x80880000.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
// Extended styles live in a word of their own (GWL_EXSTYLE, dwExStyle), so their values may
// overlap the ordinary styles; DS_MODALFRAME, by contrast, is a bit of the ordinary style word.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define DS_MODALFRAME 0x80L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_APPWINDOW 0x00040000L

// Negative indexes of GetWindowLongA and its kin name fields of the window record; the GWLP_ names
// carry the same numbers for the Ptr calls.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
// Non-negative offsets into a dialog's extra words: on a 64-bit build DWLP_MSGRESULT is 0,
// DWLP_DLGPROC 8 and DWLP_USER 16, each slot a pointer wide.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC ((LONG_PTR)sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + (LONG_PTR)sizeof(void*))

// SetWindowPos flags: SWP_NOSIZE and SWP_NOMOVE make it ignore cx/cy or X/Y, and SWP_NOZORDER
// ignores hWndInsertAfter.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
// Special values of hWndInsertAfter rather than real windows; with HWND_TOP being 0, a NULL
// insert-after puts the window on top.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

// SIZE_ values are WM_SIZE's wParam, WA_ values the low word of WM_ACTIVATE's wParam, and SC_
// values WM_SYSCOMMAND's wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// Answers to WM_NCHITTEST; the two negative ones name no part of the window.
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTCLOSE 20
// The sizing edges (SC_SIZE's WMSZ_ edge is the code less 9) and the rest of a frame.
#define HTLEFT 10
// For example HTLEFT (10) is edge 1, HTTOPLEFT (13) edge 4 and HTBOTTOMRIGHT (17) edge 8.
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
// VK_ codes name keys and buttons for GetKeyState; the MK_ bits below are a separate set packed
// into the wParam of mouse messages, so VK_MBUTTON and MK_SHIFT are both 4 but mean different
// things.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
// VK_PRIOR and VK_NEXT are the Page Up and Page Down keys.
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F4 0x73

// A button's type is a number in the low nibble, not a bit: test it with (style & BS_TYPEMASK) ==
// type, since BS_PUSHBUTTON is 0 and BS_AUTOCHECKBOX (3) holds the bits of both BS_DEFPUSHBUTTON
// and BS_CHECKBOX.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_TYPEMASK 0x0000000FL
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
// BM_GETCHECK answers one of the first three values; BM_GETSTATE may add the BST_PUSHED and
// BST_FOCUS bits.
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
// Notification code carried in the high word of WM_COMMAND's wParam, with the control id in the
// low word and the control's window in lParam.
#define BN_CLICKED 0
// As with buttons, SS_TYPEMASK (0x1F) holds a numbered type; SS_CENTERIMAGE lies outside it and
// combines with SS_BITMAP or SS_ICON.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BITMAP 0x0000000EL
#define SS_CENTERIMAGE 0x00000200L
#define SS_TYPEMASK 0x0000001FL
// A picture static shows the bitmap or icon it is given; it does not own it. The previous
// handle is the answer.
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173

// Edit styles are bits except the alignment, where ES_LEFT is 0 and ES_CENTER and ES_RIGHT are the
// values 1 and 2.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
// One message under two names.
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5
#define EN_CHANGE 0x0300
// Combo box kinds are the values 1 to 3 in the low two bits, CBS_DROPDOWNLIST being CBS_SIMPLE |
// CBS_DROPDOWN.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
// Answered by CB_ messages that fail or find nothing.
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_SELCHANGE 1
#define CBN_EDITCHANGE 5

// Indexes of GetSystemMetrics; the FIXEDFRAME and SIZEFRAME names below are aliases of the
// dialog-frame and frame indexes.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYMENU 15
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME

// System colour indexes of GetSysColor. A system colour's brush is (HBRUSH)(COLOR_x + 1):
// COLOR_WINDOW (5) gives the handle value 6, and the + 1 keeps COLOR_SCROLLBAR (0) from being
// NULL.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24

// HWND_BROADCAST addresses all top-level windows in the posting and sending calls; HWND_MESSAGE as
// a parent makes a message-only window; CW_USEDEFAULT (INT_MIN) asks for a default position or
// size.
#define HWND_BROADCAST ((HWND)(ULONG_PTR)0xffff)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define CW_USEDEFAULT ((int)0x80000000)

// Callback types: a window procedure answers an LRESULT, a dialog procedure answers TRUE when it
// handled the message, and a timer procedure gets the timer id and the tick count.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// The lParam of WM_COPYDATA: cbData bytes at lpData, with dwData a free value beside them.
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// The head of WM_NOTIFY's lParam: the sending control, its id and the notification code.
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

// WM_STYLECHANGING (the receiver may change styleNew) and WM_STYLECHANGED.
typedef struct tagSTYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

// Pointed to by WM_WINDOWPOSCHANGED's lParam; flags holds the SWP_ bits of the change.
typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

// One queued message as GetMessageA and PeekMessageA fill it: time is the post time in
// milliseconds and pt the cursor in screen coordinates.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

// Passed to RegisterClassA; lpszClassName is the name that CreateWindowExA and FindWindowA look
// up, and cbWndExtra reserves extra bytes in each window.
typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;
typedef WNDCLASSA WNDCLASS;

// The lParam of WM_NCCREATE and WM_CREATE, lpCreateParams being CreateWindowExA's lpParam; the
// geometry runs cy, cx, y, x, the reverse of CreateWindowExA's X, Y, nWidth, nHeight.
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// The calls below have C linkage up to QNV_END_C.
QNV_BEGIN_C

QNV_API ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
QNV_API HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                                    DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                    HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                    LPVOID lpParam);
QNV_API BOOL WINAPI DestroyWindow(HWND hWnd);
QNV_API BOOL WINAPI IsWindow(HWND hWnd);
QNV_API LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QNV_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
QNV_API HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);

// GetMessageA waits for a message and answers 0 when it takes WM_QUIT; PeekMessageA never waits
// and answers whether it found one.
QNV_API BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
QNV_API BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                 UINT wRemoveMsg);
QNV_API BOOL WINAPI TranslateMessage(const MSG* lpMsg);
// Without handles only (nCount 0): WAIT_OBJECT_0 once a message of the wake mask is queued,
// WAIT_TIMEOUT after the time; nothing is taken off the queue. A handle list fails with
// ERROR_NOT_SUPPORTED.
QNV_API DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                               DWORD dwMilliseconds, DWORD dwWakeMask);
QNV_API LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
// PostMessageA queues and returns at once; SendMessageA runs the window procedure and returns its
// LRESULT.
QNV_API BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QNV_API LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QNV_API BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with nExitCode as its wParam, which ends a GetMessageA loop.
QNV_API void WINAPI PostQuitMessage(int nExitCode);
// The same string gives the same message number to every caller, so windows with no shared header
// can agree on a number.
QNV_API UINT WINAPI RegisterWindowMessageA(LPCSTR lpString);
// Declared without a suffix; the alias at the end maps BroadcastSystemMessageA onto it, the
// reverse of the other names.
QNV_API long WINAPI BroadcastSystemMessage(DWORD flags, LPDWORD lpInfo, UINT Msg, WPARAM wParam,
                                           LPARAM lParam);

QNV_API int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
QNV_API BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason);
QNV_API int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

// The Ptr forms carry a LONG_PTR, wide enough for the pointer fields GWLP_WNDPROC and
// GWLP_USERDATA; the Set calls answer the field's previous value.
QNV_API LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
QNV_API LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
QNV_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
QNV_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
// Calls a window procedure taken from GWLP_WNDPROC, the way a subclass hands the messages it does
// not handle to the procedure it replaced.
QNV_API LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                       LPARAM lParam);
QNV_API int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
QNV_API BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass);
QNV_API BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
QNV_API int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
QNV_API int WINAPI GetWindowTextLengthA(HWND hWnd);
QNV_API HWND WINAPI GetParent(HWND hWnd);
QNV_API BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
// Sends to a window of another thread without waiting for its answer.
QNV_API BOOL WINAPI SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// SendMessageTimeoutA's flags; the bound is the same for each (see Messages.cpp).
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
// lpdwResult receives the window procedure's answer; the return value tells whether the send
// finished.
QNV_API LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                                           UINT fuFlags, UINT uTimeout, PDWORD_PTR lpdwResult);

// link qnvuser
QNV_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
QNV_API BOOL WINAPI IsWindowVisible(HWND hWnd);
QNV_API BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
QNV_API BOOL WINAPI IsWindowEnabled(HWND hWnd);
QNV_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                 UINT uFlags);
QNV_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// GetWindowRect gives the whole window in screen coordinates, GetClientRect the client area with
// left and top 0.
QNV_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
QNV_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
QNV_API BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
QNV_API BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// Converts points from one window's client coordinates to another's; NULL stands for the screen.
QNV_API int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
// Grows a client rectangle to the window rectangle the given styles need.
QNV_API BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
QNV_API int WINAPI GetSystemMetrics(int nIndex);
QNV_API DWORD WINAPI GetSysColor(int nIndex);
// SetFocus answers the window that had the focus before.
QNV_API HWND WINAPI SetFocus(HWND hWnd);
QNV_API HWND WINAPI GetFocus(void);
QNV_API HWND WINAPI SetActiveWindow(HWND hWnd);
QNV_API HWND WINAPI GetActiveWindow(void);
QNV_API BOOL WINAPI SetForegroundWindow(HWND hWnd);
QNV_API HWND WINAPI GetForegroundWindow(void);
QNV_API BOOL WINAPI BringWindowToTop(HWND hWnd);
QNV_API BOOL WINAPI IsIconic(HWND hWnd);
// IsIconic and IsZoomed report a minimized and a maximized window.
QNV_API BOOL WINAPI IsZoomed(HWND hWnd);
QNV_API BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
// InvalidateRect adds to the update region (NULL: the whole client); UpdateWindow sends WM_PAINT
// at once if that region is not empty.
QNV_API BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
QNV_API BOOL WINAPI UpdateWindow(HWND hWnd);
// Finds a child of the dialog by its control id.
QNV_API HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
QNV_API int WINAPI GetDlgCtrlID(HWND hWnd);
// With hWnd set, WM_TIMER carries nIDEvent; with lpTimerFunc set, that procedure is called
// instead. KillTimer takes the same window and id.
QNV_API UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
QNV_API BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);
QNV_API LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Ends a dialog; for one run by DialogBoxParamA, nResult becomes that call's answer.
QNV_API BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);

// Dialogs from the templates of a module's resources (link qnvuser).
#define DM_GETDEFID (WM_USER + 0)
// DM_GETDEFID answers DC_HASDEFID in the high word with the default button's id in the low word.
#define DC_HASDEFID 0x534B
// DS_SETFONT says the template carries a font; DS_CENTER centres the dialog.
#define DS_SETFONT 0x40L
#define DS_CENTER 0x0800L
QNV_API HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName,
                                       HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Runs a modal dialog until EndDialog; dwInitParam arrives as WM_INITDIALOG's lParam.
QNV_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Converts a rectangle in dialog units to pixels for that dialog.
QNV_API BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
// GetDlgItem followed by SendMessageA.
QNV_API LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                           LPARAM lParam);
QNV_API UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
QNV_API BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
QNV_API HWND WINAPI GetDesktopWindow(void);

// Mouse capture (link qnvuser).
#define WM_CAPTURECHANGED 0x0215
// SetCapture answers the previous capture window; the window losing capture gets
// WM_CAPTURECHANGED.
QNV_API HWND WINAPI SetCapture(HWND hWnd);
QNV_API BOOL WINAPI ReleaseCapture(void);
QNV_API HWND WINAPI GetCapture(void);

// Popup menus and the keyboard state (link qnvuser).
#define MF_STRING 0x0000
// MF_STRING, MF_ENABLED, MF_UNCHECKED and MF_BYCOMMAND are all 0, the defaults of an item;
// MF_BYPOSITION (0x0400) switches uPosition from a command id to an index.
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
// TrackPopupMenu's flags: the ALIGN values place the menu against x and y, and TPM_RETURNCMD makes
// the call answer the chosen id instead of sending WM_COMMAND.
#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_TOPALIGN 0x0000
#define TPM_VCENTERALIGN 0x0010
#define TPM_BOTTOMALIGN 0x0020
#define TPM_NONOTIFY 0x0080
#define TPM_RETURNCMD 0x0100
#define MN_GETHMENU 0x01E1
// MIIM_ bits of fMask tell which fields of MENUITEMINFOA are read or written.
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100
#define MFT_STRING MF_STRING
#define MFT_SEPARATOR MF_SEPARATOR
#define MFS_ENABLED MF_ENABLED
// MFS_GRAYED is 3, MF_GRAYED | MF_DISABLED together, and MFS_DISABLED is the same value.
#define MFS_GRAYED 0x00000003
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED

// The 64-bit layout (80 bytes): cbSize 0, fMask 4, fType 8, fState 12, wID 16, hSubMenu 24,
// hbmpChecked 32, hbmpUnchecked 40, dwItemData 48, dwTypeData 56, cch 64, hbmpItem 72. Only
// MIIM_ID, MIIM_STATE, MIIM_SUBMENU, MIIM_TYPE/FTYPE, MIIM_STRING and MIIM_BITMAP are kept.
typedef struct tagMENUITEMINFOA {
  // cbSize holds sizeof(MENUITEMINFOA), which is 80.
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  // Spelled as struct HBITMAP__* because HBITMAP is declared in wingdi.h, which this header does
  // not include.
  struct HBITMAP__* hbmpChecked;
  struct HBITMAP__* hbmpUnchecked;
  ULONG_PTR dwItemData;
  // dwTypeData with cch: the item's text and its length in characters.
  LPSTR dwTypeData;
  UINT cch;
  struct HBITMAP__* hbmpItem;
} MENUITEMINFOA, *LPMENUITEMINFOA;
typedef const MENUITEMINFOA* LPCMENUITEMINFOA;
#ifdef __cplusplus
// These checks run only in C++; a C build takes the layout unchecked.
static_assert(sizeof(MENUITEMINFOA) == 80, "MENUITEMINFOA is Windows' 64-bit record");
static_assert(offsetof(MENUITEMINFOA, hSubMenu) == 24);
static_assert(offsetof(MENUITEMINFOA, dwTypeData) == 56);
static_assert(offsetof(MENUITEMINFOA, hbmpItem) == 72);
#endif
QNV_API HMENU WINAPI CreatePopupMenu(void);
QNV_API BOOL WINAPI DestroyMenu(HMENU hMenu);
QNV_API BOOL WINAPI IsMenu(HMENU hMenu);
// uIDNewItem is the command id, or the submenu's handle when uFlags has MF_POPUP.
QNV_API BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
QNV_API BOOL WINAPI InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem,
                                LPCSTR lpNewItem);
// InsertMenuItemA places the new item before item, read as an index when fByPosition is TRUE.
QNV_API BOOL WINAPI InsertMenuItemA(HMENU hmenu, UINT item, BOOL fByPosition,
                                    LPCMENUITEMINFOA lpmi);
QNV_API BOOL WINAPI SetMenuItemInfoA(HMENU hmenu, UINT item, BOOL fByPositon,
                                     LPCMENUITEMINFOA lpmii);
// MF_BYCOMMAND or MF_BYPOSITION in uFlags picks how uPosition is read.
QNV_API BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
QNV_API int WINAPI GetMenuItemCount(HMENU hMenu);
// GetMenuItemID answers (UINT)-1 for a submenu or a bad position.
QNV_API UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos);
QNV_API HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos);
QNV_API UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
QNV_API int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax,
                                  UINT flags);
QNV_API BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                                   const RECT* prcRect);
// The high bit of the answer is set while the key is down; the low bit is its toggle state.
QNV_API SHORT WINAPI GetKeyState(int nVirtKey);
// Answers the item's previous check state, MF_CHECKED or MF_UNCHECKED.
QNV_API DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
QNV_API BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
QNV_API HMENU WINAPI LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName);
QNV_API HMENU WINAPI CreateMenu(void);
// SetMenu gives a window its menu bar; DrawMenuBar redraws the bar after its items change.
QNV_API BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu);
QNV_API HMENU WINAPI GetMenu(HWND hWnd);
QNV_API BOOL WINAPI DrawMenuBar(HWND hWnd);
// Checks the item check within first..last and unchecks the rest; flags say whether the three are
// ids or positions.
QNV_API BOOL WINAPI CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check,
                                       UINT flags);

// Cursors (link qnvuser): the system's, by their numbers; the shape of the window under the mouse.
#define WM_SETCURSOR 0x0020
// System cursor ids made by MAKEINTRESOURCEA, passed to LoadCursorA with a NULL instance.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_UPARROW MAKEINTRESOURCEA(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
#define IDC_HELP MAKEINTRESOURCEA(32651)
QNV_API HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
// Sets the cursor shape and answers the previous one.
QNV_API HCURSOR WINAPI SetCursor(HCURSOR hCursor);
QNV_API HCURSOR WINAPI GetCursor(void);
// WindowFromPoint takes screen coordinates.
QNV_API HWND WINAPI WindowFromPoint(POINT Point);
// The child of hWndParent under a point of its client area, hidden and disabled ones too.
QNV_API HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);

// Thread hooks of the sent messages (WH_CALLWNDPROC only): each runs on its thread, newest first,
// before the window procedure of every message sent to a window of that thread.
#define WH_CALLWNDPROC 4
// HC_ACTION is the nCode that carries a message; the hook's lParam then points to a CWPSTRUCT.
#define HC_ACTION 0
typedef struct HHOOK__* HHOOK;
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
// The 64-bit layout (32 bytes): lParam 0, wParam 8, message 16, hwnd 24.
typedef struct tagCWPSTRUCT {
  // The sent message's parameters come first, the reverse of MSG's order.
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *PCWPSTRUCT, *LPCWPSTRUCT;
#ifdef __cplusplus
static_assert(sizeof(CWPSTRUCT) == 32, "CWPSTRUCT is Windows' 64-bit record");
static_assert(offsetof(CWPSTRUCT, message) == 16);
static_assert(offsetof(CWPSTRUCT, hwnd) == 24);
#endif
// dwThreadId picks the thread whose sent messages are hooked; the handle answered is what
// UnhookWindowsHookEx and CallNextHookEx take.
QNV_API HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod,
                                       DWORD dwThreadId);
QNV_API BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
QNV_API LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
// The W form has no generic alias; the unsuffixed CallWindowProc maps to CallWindowProcA.
QNV_API LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                       LPARAM lParam);
// The children of hWndParent (NULL: the root's top-level windows) after hWndChildAfter, in
// creation order; names compare without regard to case, NULL matches any.
QNV_API HWND WINAPI FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass,
                                  LPCSTR lpszWindow);

// The ranges of the messages that come from the queue (input).
#define WM_KEYFIRST 0x0100
// WM_NCMBUTTONDBLCLK (0x00A9) closes the nonclient mouse range that starts at WM_NCMOUSEMOVE
// (0x00A0).
#define WM_KEYLAST 0x0109
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSELAST 0x020D
#define WM_NCMBUTTONDBLCLK 0x00A9

// Owner-drawn buttons (link qnvuser): each paint asks the parent to draw the button.
#define BS_OWNERDRAW 0x0000000BL
// BM_SETIMAGE takes the image type in wParam and the handle in lParam.
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
// Sent to the parent with lParam pointing to a DRAWITEMSTRUCT and wParam holding the control id.
#define WM_DRAWITEM 0x002B
#define ODT_BUTTON 4
// itemAction is one of the ODA_ values and tells why the draw is asked; itemState holds ODS_ bits
// OR-ed together.
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
// The 64-bit layout (64 bytes): CtlType 0, CtlID 4, itemID 8, itemAction 12, itemState 16,
// hwndItem 24, hDC 32, rcItem 40, itemData 56.
typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  // hDC is spelled struct HDC__* for the same reason as the menu record's bitmaps: HDC is declared
  // in wingdi.h.
  HWND hwndItem;
  struct HDC__* hDC;
  // rcItem is the area to draw, in the control's client coordinates.
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *PDRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;
#ifdef __cplusplus
static_assert(sizeof(DRAWITEMSTRUCT) == 64, "DRAWITEMSTRUCT is Windows' 64-bit record");
static_assert(offsetof(DRAWITEMSTRUCT, hwndItem) == 24);
static_assert(offsetof(DRAWITEMSTRUCT, hDC) == 32);
static_assert(offsetof(DRAWITEMSTRUCT, rcItem) == 40);
static_assert(offsetof(DRAWITEMSTRUCT, itemData) == 56);
#endif

// List boxes (link qnvuser): the "LISTBOX" class with one selection, its notifications to the
// parent (WM_COMMAND with LBN_*, with LBS_NOTIFY) and owner drawing: WM_MEASUREITEM for the one
// height of LBS_OWNERDRAWFIXED at creation or each item's of LBS_OWNERDRAWVARIABLE as it comes,
// and WM_DRAWITEM per visible row of each paint.
#define LBS_NOTIFY 0x0001L
// LBS_OWNERDRAWFIXED and LBS_OWNERDRAWVARIABLE pick between the two measuring schemes;
// LBS_HASSTRINGS makes an owner-drawn list keep each item's text as well.
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LB_OKAY 0
// Answers of LB_ messages: LB_ERR for a bad index or no selection, LB_ERRSPACE when memory runs
// out.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_ITEMFROMPOINT 0x01A9
// LBN_ codes come in the high word of WM_COMMAND's wParam, and only from a list with LBS_NOTIFY.
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5
#define ODT_LISTBOX 2
#define WM_MEASUREITEM 0x002C
// The 64-bit layout (32 bytes): CtlType 0, CtlID 4, itemID 8, itemWidth 12, itemHeight 16,
// itemData 24.
typedef struct tagMEASUREITEMSTRUCT {
  // The parent writes itemHeight, and may write itemWidth, before returning from WM_MEASUREITEM;
  // itemID is the item's index for LBS_OWNERDRAWVARIABLE.
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *PMEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;
#ifdef __cplusplus
static_assert(sizeof(MEASUREITEMSTRUCT) == 32, "MEASUREITEMSTRUCT is Windows' 64-bit record");
static_assert(offsetof(MEASUREITEMSTRUCT, itemHeight) == 16);
static_assert(offsetof(MEASUREITEMSTRUCT, itemData) == 24);
#endif

// Control colours (link qnvuser): before a control paints, its parent gets one of these with
// the control's paint context (wParam) and the control (lParam), and answers a brush; a dialog
// asks itself for its own background.
#define WM_CTLCOLORMSGBOX 0x0132
// One message per kind of control, 0x0132 to 0x0138; the brush is answered as the message's
// result.
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138

// Rectangles: right and bottom exclusive.
QNV_API BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
// SetRectEmpty sets all four sides to 0.
QNV_API BOOL WINAPI SetRectEmpty(LPRECT lprc);
QNV_API BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
QNV_API BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
// InflateRect moves each side outward by dx or dy; negative values shrink the rectangle.
QNV_API BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
QNV_API BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
// Empty means right <= left or bottom <= top.
QNV_API BOOL WINAPI IsRectEmpty(const RECT* lprc);
QNV_API BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2);
// IntersectRect answers FALSE with an empty destination when the two rectangles do not overlap;
// UnionRect gives the smallest rectangle that holds both.
QNV_API BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
QNV_API BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);

QNV_END_C

// A window's icons (the previous one is the answer); a top-level shows the big one.
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define ICON_SMALL 0
#define ICON_BIG 1
// Asked at show and as the user resizes: the track sizes bound the window's size.
#define WM_GETMINMAXINFO 0x0024
typedef struct tagMINMAXINFO {
  // ptMaxSize and ptMaxPosition give the maximized window's size and place.
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// A frame of the window's own (a top-level without both caption bits): asked after WM_NCCREATE,
// at each size change and at SWP_FRAMECHANGED; rgrc[0] comes back as the client area.
typedef struct tagNCCALCSIZE_PARAMS {
  // rgrc[0] comes in as the window rectangle; lppos points to the position change that prompted
  // the call.
  RECT rgrc[3];
  PWINDOWPOS lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

// The screens (link qnvuser): one monitor per screen, its work area the screen's available part.
typedef struct HMONITOR__* HMONITOR;
// What MonitorFromWindow and MonitorFromPoint answer when the window or point is on no screen:
// NULL, the primary monitor, or the nearest one.
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
// Set in dwFlags for the primary monitor.
#define MONITORINFOF_PRIMARY 0x00000001
typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;
// SystemParametersInfoA fills the RECT at pvParam with the primary screen's work area.
#define SPI_GETWORKAREA 0x0030
// RedrawWindow's flags.
#define RDW_INVALIDATE 0x0001
// RDW_UPDATENOW paints at once instead of waiting for the queue; RDW_FRAME takes in the non-client
// area.
#define RDW_ERASE 0x0004
#define RDW_FRAME 0x0400
#define RDW_UPDATENOW 0x0100

// A second C-linkage block for the screens, redrawing and window shapes.
QNV_BEGIN_C
QNV_API HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags);
QNV_API HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags);
// lpmi->cbSize must be set to sizeof(MONITORINFO) before the call.
QNV_API BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi);
QNV_API BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
// The window's copy of the system menu (TRUE drops the copy and gives NULL).
QNV_API HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert);
// lprcUpdate or hrgnUpdate names the part to redraw; with both NULL the whole client is taken.
QNV_API BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
// The window's shape, in window coordinates: the window owns the region given (NULL: none), and
// GetWindowRgn copies it into the caller's.
QNV_API int WINAPI SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw);
QNV_API int WINAPI GetWindowRgn(HWND hWnd, HRGN hRgn);
// After this block the unsuffixed names are macros for the A calls, so generic code compiles
// against this header unchanged.
QNV_END_C

#define RegisterClass RegisterClassA
#define CreateWindowEx CreateWindowExA
#define DefWindowProc DefWindowProcA
#define FindWindow FindWindowA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define PostMessage PostMessageA
#define SendMessage SendMessageA
#define PostThreadMessage PostThreadMessageA
#define RegisterWindowMessage RegisterWindowMessageA
#define BroadcastSystemMessageA BroadcastSystemMessage
#define MessageBox MessageBoxA
#define LoadString LoadStringA
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define CallWindowProc CallWindowProcA
#define SetWindowsHookEx SetWindowsHookExA
#define FindWindowEx FindWindowExA
#define GetClassName GetClassNameA
#define GetMonitorInfo GetMonitorInfoA
#define SystemParametersInfo SystemParametersInfoA
#define GetClassInfo GetClassInfoA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowTextLength GetWindowTextLengthA
#define SendNotifyMessage SendNotifyMessageA
#define SendMessageTimeout SendMessageTimeoutA
#define DefDlgProc DefDlgProcA
#define AppendMenu AppendMenuA
#define InsertMenu InsertMenuA
#define InsertMenuItem InsertMenuItemA
#define SetMenuItemInfo SetMenuItemInfoA
#define MENUITEMINFO MENUITEMINFOA
#define GetMenuString GetMenuStringA
#define LoadCursor LoadCursorA
#define LoadMenu LoadMenuA
#define CreateDialogParam CreateDialogParamA
#define DialogBoxParam DialogBoxParamA
#define SendDlgItemMessage SendDlgItemMessageA
#define GetDlgItemText GetDlgItemTextA
#define SetDlgItemText SetDlgItemTextA
