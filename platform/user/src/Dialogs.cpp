// Dialogs from the templates of a module's resources: the "#32770" window, its controls at
// pixel places of fixed dialog base units (6 x 12: four horizontal units are 6 pixels, eight
// vertical ones 12), WM_INITDIALOG with its focus rule, and the modal run.
#include <QGuiApplication>
#include <QScreen>
#include <map>

#include "Internal.h"
#include "qnvwin32/Resources.h"

namespace qnvuser {

namespace {

constexpr int kBaseX = 6;
constexpr int kBaseY = 12;

int UnitsToX(int units) {
  return units * kBaseX / 4;
}

int UnitsToY(int units) {
  return units * kBaseY / 8;
}

// The template each dialog window was made from, GUI thread only.
std::map<HWND, UINT>& Templates() {
  static auto* templates = new std::map<HWND, UINT>;
  return *templates;
}

void ForgetDeadDialogs() {
  for (auto it = Templates().begin(); it != Templates().end();) {
    it = IsWindow(it->first) ? std::next(it) : Templates().erase(it);
  }
}

// The dialog, made hidden; *focus is the control the dialog manager focuses once it shows (NULL
// when WM_INITDIALOG chose itself).
HWND MakeDialog(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param,
                HWND* focus, bool* visible) {
  *focus = nullptr;
  *visible = false;
  if (!IS_INTRESOURCE(name)) {
    return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HWND{nullptr});
  }
  auto id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  qnvwin32::DialogResource dialog;
  if (!qnvwin32::FindDialogResource(instance, id, &dialog)) {
    return nullptr;
  }
  DWORD style = dialog.style & ~static_cast<DWORD>(WS_VISIBLE);
  bool child = (style & WS_CHILD) != 0;
  // The template's size is the client's; its place is in the parent's (or owner's) client.
  RECT frame{0, 0, UnitsToX(dialog.cx), UnitsToY(dialog.cy)};
  AdjustWindowRectEx(&frame, style, FALSE, dialog.exStyle);
  POINT at{UnitsToX(dialog.x), UnitsToY(dialog.y)};
  if (!child && (style & DS_CENTER) != 0) {
    // Centred on the screen's work area, whether the owner shows or not.
    QRect area = QGuiApplication::primaryScreen() != nullptr
                     ? QGuiApplication::primaryScreen()->availableGeometry()
                     : QRect(0, 0, 1024, 768);
    at = {area.x() + (area.width() - (frame.right - frame.left)) / 2,
          area.y() + (area.height() - (frame.bottom - frame.top)) / 2};
  } else if (!child && parent != nullptr) {
    ClientToScreen(parent, &at);
  }
  HWND window = CreateWindowExA(dialog.exStyle, "#32770", dialog.caption.c_str(), style, at.x,
                                at.y, frame.right - frame.left, frame.bottom - frame.top, parent,
                                nullptr, instance, nullptr);
  if (window == nullptr) {
    return nullptr;
  }
  SetWindowLongPtrA(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  ForgetDeadDialogs();
  Templates()[window] = id;
  HWND firstTab = nullptr;
  for (const qnvwin32::DialogItemResource& item : dialog.items) {
    HWND control = CreateWindowExA(
        item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
        UnitsToX(item.x), UnitsToY(item.y), UnitsToX(item.cx), UnitsToY(item.cy), window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
    if (control == nullptr) {
      // A control that cannot be made fails the whole dialog, leaving nothing behind.
      DWORD error = GetLastError();
      Templates().erase(window);
      SetWindowLongPtrA(window, DWLP_DLGPROC, 0);
      DestroyWindow(window);
      return Fail(error != 0 ? error : DWORD{ERROR_CANNOT_FIND_WND_CLASS}, HWND{nullptr});
    }
    if (firstTab == nullptr && (item.style & WS_TABSTOP) != 0 &&
        (item.style & WS_DISABLED) == 0) {
      firstTab = control;
    }
  }
  // TRUE lets the dialog manager focus the control of wParam; FALSE says the procedure chose.
  LRESULT answer = SendMessageA(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param);
  if (!IsWindow(window)) {
    return nullptr;
  }
  *focus = answer != 0 ? firstTab : nullptr;
  *visible = (dialog.style & WS_VISIBLE) != 0;
  return window;
}

void FocusFirst(HWND focus) {
  if (focus != nullptr && IsWindow(focus)) {
    SetFocus(focus);
  }
}

} // namespace

UINT TemplateOf(HWND window) {
  auto it = Templates().find(window);
  return it != Templates().end() && IsWindow(window) ? it->second : 0;
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  if (!OnGuiThread() && !EnsureGui()) {
    return Fail(ERROR_INVALID_THREAD_ID, HWND{nullptr});
  }
  HWND focus = nullptr;
  bool visible = false;
  HWND dialog =
      MakeDialog(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, &focus, &visible);
  if (dialog != nullptr && visible) {
    ShowWindow(dialog, SW_SHOW);
  }
  FocusFirst(focus);
  return dialog;
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  if (!OnGuiThread() && !EnsureGui()) {
    return Fail(ERROR_INVALID_THREAD_ID, INT_PTR{-1});
  }
  HWND focus = nullptr;
  bool visible = false;
  HWND dialog =
      MakeDialog(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, &focus, &visible);
  if (dialog == nullptr) {
    return -1;
  }
  // The owner is kept from input while the dialog is up and comes back before it goes, so it
  // is the window that gets activated.
  bool disabled = hWndParent != nullptr && IsWindowEnabled(hWndParent);
  if (disabled) {
    EnableWindow(hWndParent, FALSE);
  }
  if (IsWindow(dialog)) {
    ShowWindow(dialog, SW_SHOW);
    FocusFirst(focus);
  }
  INT_PTR result = IsWindow(dialog) ? RunModalLoop(dialog) : -1;
  if (disabled && IsWindow(hWndParent)) {
    EnableWindow(hWndParent, TRUE);
  }
  if (IsWindow(dialog)) {
    DestroyWindow(dialog);
  }
  return result;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
  if (!IsWindow(hDlg) || lpRect == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  lpRect->left = UnitsToX(lpRect->left);
  lpRect->right = UnitsToX(lpRect->right);
  lpRect->top = UnitsToY(lpRect->top);
  lpRect->bottom = UnitsToY(lpRect->bottom);
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                   LPARAM lParam) {
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control != nullptr ? SendMessageA(control, Msg, wParam, lParam) : 0;
}

UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  if (lpString != nullptr && cchMax > 0) {
    lpString[0] = '\0';
  }
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  if (control == nullptr) {
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, lpString, cchMax));
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control != nullptr ? SetWindowTextA(control, lpString) : FALSE;
}

// A hidden window over the primary screen, so its rectangle is the screen's.
HWND WINAPI GetDesktopWindow(void) {
  static HWND desktop = nullptr;
  if (desktop != nullptr && IsWindow(desktop)) {
    return desktop;
  }
  if (!OnGuiThread() && !EnsureGui()) {
    return nullptr;
  }
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "#32769";
    registered = RegisterClassA(&wc) != 0;
  }
  QRect screen = QGuiApplication::primaryScreen() != nullptr
                     ? QGuiApplication::primaryScreen()->geometry()
                     : QRect(0, 0, 1024, 768);
  desktop = CreateWindowExA(WS_EX_TOOLWINDOW, "#32769", "", WS_POPUP, screen.x(), screen.y(),
                            screen.width(), screen.height(), nullptr, nullptr, nullptr, nullptr);
  return desktop;
}

} // extern "C"
