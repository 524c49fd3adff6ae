// The window messages of the main program and its threads, and the names it registers. Numbers
// from WM_USER on are private to the main window and its forms; 26248 is the one other programs
// may post to end the main program.
#pragma once

#include <windows.h>

namespace qnvmain {

constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1001;           // 2025: the tray icon's mouse message
constexpr UINT WM_IMAGESEARCH_DONE = WM_USER + 1002;      // 2026
constexpr UINT WM_IMAGESEARCH_STOPPED = WM_USER + 1003;   // 2027
constexpr UINT WM_LIBRARY_LOADED = WM_USER + 1004;        // 2028
constexpr UINT WM_WIZARD_SEARCH_DONE = WM_USER + 1009;    // 2033
constexpr UINT WM_SEARCHDLG_CLOSE = WM_USER + 1012;       // 2036
constexpr UINT WM_WIZARD_SEARCH_STOPPED = WM_USER + 1019; // 2043
constexpr UINT WM_COUNT_FOLDERS = WM_USER + 1034;         // 2058
constexpr UINT WM_DRIVE_EJECTED = WM_USER + 1035;         // 2059: wParam the drive letter
constexpr UINT WM_SHOW_LOADING = WM_USER + 1043;          // 2067
constexpr UINT WM_ACTIVATE_INSTANCE = WM_USER + 1071;     // 2095: from a second instance
constexpr UINT WM_QUIT_APP = 0x6688;                      // 26248

static_assert(WM_TRAY_NOTIFY == 2025 && WM_DRIVE_EJECTED == 2059 && WM_ACTIVATE_INSTANCE == 2095);

// Registered: the new form colour, broadcast to the converter's form.
constexpr char kGuiColourMessage[] = "QNVDR_GUI";
// Registered by the skin library; named here so that the main program knows them.
constexpr char kSkinCaptionHelpMessage[] = "velmskincaptionhelp";
constexpr char kSkinDrawItemMessage[] = "qnDrawItemMsg";
constexpr char kSkinMeasureItemMessage[] = "qnMeasureItemMsg";

// The tray icon's mouse messages in lParam of WM_TRAY_NOTIFY.
constexpr LPARAM kTrayDoubleClick = 515;   // WM_LBUTTONDBLCLK
constexpr LPARAM kTrayRightButtonUp = 517; // WM_RBUTTONUP

} // namespace qnvmain
