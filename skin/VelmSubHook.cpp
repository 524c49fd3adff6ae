// The window hook that finds the windows to skin, the class tests that choose them, and the
// list of attached windows with their records.
#include <algorithm>

#include "skin/VelmSub.h"

namespace skin {

namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Upper(a) == Upper(b);
}

bool Contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

LONG ButtonType(HWND hwnd) {
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

bool OfThisProcess(HWND hwnd) {
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  return process != 0 && process == TheLibrary().processId;
}

// Puts back what attaching changed: the procedure, and of the style only the bits the library
// took (WS_DLGFRAME of a frame, the type of a button), so what the window gained since (shown,
// disabled) stays.
void RestoreWindow(HWND hwnd, const TSkinWindowInfo& record) {
  // The procedure goes back first, so the style changes below and the messages they cause reach
  // the window's own procedure rather than the library's.
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record.previousProc));
  LONG style = static_cast<LONG>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  if (record.ownProc == SkinButtonWndProc) {
    // Only the BS_TYPEMASK bits come from the recorded style. For example, a push button made
    // owner-draw gets its original type back, and any style bits it gained since are kept.
    style = (style & ~BS_TYPEMASK) | (record.previousStyle & BS_TYPEMASK);
    SetWindowLongPtrA(hwnd, GWL_STYLE, style);
    InvalidateRect(hwnd, nullptr, TRUE);
  } else if (record.ownProc == TheLibrary().frameProc) {
    // WS_DLGFRAME is ORed back only when the recorded style had it. A window that never had the
    // bit does not gain it here.
    SetWindowLongPtrA(hwnd, GWL_STYLE, style | (record.previousStyle & WS_DLGFRAME));
    // SWP_FRAMECHANGED makes the system recompute the non-client area, so the restored caption
    // takes its normal size without moving or resizing the window.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    InvalidateRect(hwnd, nullptr, TRUE);
  }
}

} // namespace

bool IsWindowsXP() {
  // GetVersion clears the high bit on NT-family systems. The low word holds the major version in
  // its low byte and the minor version in its high byte, so only 5.1 passes.
  DWORD version = GetVersion();
  return (version & 0x80000000u) == 0 && LOBYTE(LOWORD(version)) == 5 &&
         HIBYTE(LOWORD(version)) == 1;
}

bool IsSkinnableButtonClass(std::string_view className, LONG buttonType, bool windowsXP) {
  // A plain BUTTON is never skinned on XP. Elsewhere it is skinned only for types below 5 or
  // BS_AUTORADIOBUTTON, so group boxes and three-state boxes keep their own drawing.
  const bool plainButton = SameText(className, "BUTTON");
  if (plainButton) {
    return !windowsXP && (buttonType < 5 || buttonType == BS_AUTORADIOBUTTON);
  }
  // These names are compared case-insensitively and are accepted whatever the button type.
  for (std::string_view name :
       {"TBUTTON", "TPropCheckBox", "TCHECKBOX", "TRADIOBUTTON", "TGROUPBUTTON"}) {
    if (SameText(className, name)) {
      return true;
    }
  }
  return false;
}

bool IsSkinDrawItemTargetClass(std::string_view className, LONG buttonType, bool windowsXP) {
  // Plain buttons are left to the system on XP, even when owner-drawn.
  if (windowsXP && SameText(className, "BUTTON")) {
    return false;
  }
  const std::string upper = Upper(className);
  // The match is a case-insensitive substring test. A class containing BUTTON qualifies only for
  // types 0, 1 or owner-draw, while a class containing BTN without BUTTON qualifies whatever its
  // type.
  if (Contains(upper, "BUTTON")) {
    if (buttonType == 0 || buttonType == 1 || buttonType == BS_OWNERDRAW) {
      return true;
    }
  } else if (Contains(upper, "BTN")) {
    return true;
  }
  // A class such as TGROUPBUTTON, rejected above for its type, is still accepted here by its exact
  // name.
  for (std::string_view name : {"TPropCheckBox", "TCHECKBOX", "TGROUPBUTTON"}) {
    if (SameText(className, name)) {
      return true;
    }
  }
  return false;
}

bool IsDialogOrTabClassName(std::string_view className) {
  // The comparison is exact and case-sensitive. ClassOf(hwnd, 17) cuts a longer name to 16
  // characters, which can never equal either of these shorter names.
  return className == "#32770" || className == "SysTabControl32";
}

bool IsSkippedClass(std::string_view name, const std::vector<std::string>& skipList) {
  // Exact matches for the IME class and the system menu class "#32768" are always skipped. Each
  // skip-list entry then matches anywhere in the name, ignoring case.
  if (name == "IME" || name == "#32768") {
    return true;
  }
  const std::string upper = Upper(name);
  return std::any_of(skipList.begin(), skipList.end(), [&](const std::string& entry) {
    // An empty entry would match every name, so it is passed over.
    return !entry.empty() && Contains(upper, Upper(entry));
  });
}

bool IsSkippedTitle(std::string_view title, const std::vector<std::string>& skipList) {
  const std::string upper = Upper(title);
  // An empty piece would be part of every title and so keep every window unskinned.
  return std::any_of(skipList.begin(), skipList.end(), [&](const std::string& entry) {
    return !entry.empty() && Contains(upper, Upper(entry));
  });
}

bool IsCheckOrRadioClass(std::string_view className, bool checkBoxKind, bool radioButtonKind) {
  // The names are compared case-insensitively. A plain BUTTON counts only when its record marks it
  // as a check box or radio kind.
  for (std::string_view name : {"TCHECKBOX", "TPROPCHECKBOX", "TRADIOBUTTON", "TGROUPBUTTON"}) {
    if (SameText(className, name)) {
      return true;
    }
  }
  return SameText(className, "BUTTON") && (checkBoxKind || radioButtonKind);
}

std::string ClassOf(HWND hwnd, int maxCount) {
  std::string name(static_cast<std::size_t>(maxCount), '\0');
  int got = GetClassNameA(hwnd, name.data(), maxCount);
  // GetClassNameA returns 0 on failure, which leaves an empty name.
  name.resize(static_cast<std::size_t>(std::max(got, 0)));
  return name;
}

bool IsSkinnableButton(HWND hwnd) {
  return IsSkinnableButtonClass(ClassOf(hwnd), ButtonType(hwnd), IsWindowsXP());
}

bool IsSkinDrawItemTarget(HWND hwnd) {
  return IsSkinDrawItemTargetClass(ClassOf(hwnd), ButtonType(hwnd), IsWindowsXP());
}

bool IsDialogOrTabClass(HWND hwnd) {
  return IsDialogOrTabClassName(ClassOf(hwnd, 17));
}

bool IsLibraryProc(WNDPROC procedure) {
  // frameProc is compared only when set, so a null procedure never counts as the library's.
  return procedure == SkinButtonWndProc || procedure == SkinDialogWndProc ||
         (procedure != nullptr && procedure == TheLibrary().frameProc);
}

LRESULT CallPreviousProc(WNDPROC previous, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (previous == nullptr) {
    // A window attached with no earlier procedure falls back to default handling.
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  if ((GetVersion() & 0x80000000u) == 0) {
    // On NT-family systems the earlier procedure is called through the W entry point, otherwise
    // through the A entry point.
    return CallWindowProcW(previous, hwnd, msg, wParam, lParam);
  }
  return CallWindowProcA(previous, hwnd, msg, wParam, lParam);
}

TSkinWindowInfo* FindSkinWindow(HWND hwnd) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.listMutex);
  // The scan is linear over attached windows. The returned record stays owned by the list and is
  // freed by DetachControl or StopSkinning.
  for (auto& [window, record] : lib.windows) {
    if (window == hwnd) {
      return record;
    }
  }
  return nullptr;
}

WNDPROC PreviousProcOf(HWND hwnd) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.listMutex);
  TSkinWindowInfo* record = FindSkinWindow(hwnd);
  return record != nullptr ? record->previousProc : nullptr;
}

void SubclassControl(HWND hwnd, WNDPROC procedure) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.listMutex);
  // Null, destroyed and already attached windows are ignored. A second call therefore keeps the
  // first call's recorded procedure and style.
  if (hwnd == nullptr || !IsWindow(hwnd) || FindSkinWindow(hwnd) != nullptr) {
    return;
  }
  auto* record = new TSkinWindowInfo;
  // The procedure and style are read before anything changes. RestoreWindow and DetachControl rely
  // on them being the window's own.
  record->previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
  record->previousStyle = static_cast<LONG>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  record->ownProc = procedure;
  lib.windows.emplace_back(hwnd, record);
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

void DetachControl(HWND hwnd) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.listMutex);
  auto it = std::find_if(lib.windows.begin(), lib.windows.end(),
                         [&](const auto& entry) { return entry.first == hwnd; });
  if (it == lib.windows.end()) {
    return;
  }
  TSkinWindowInfo* record = it->second;
  lib.windows.erase(it);
  WNDPROC current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
  // The earlier procedure is put back only while a library procedure is current. A subclass
  // installed later above the library keeps its place, though the record is freed either way.
  if (IsLibraryProc(current)) {
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previousProc));
  }
  delete record;
}

void StopSkinning() {
  Library& lib = TheLibrary();
  try {
    // The hook is removed first, so no new window is attached while the list is being emptied.
    if (lib.hook != nullptr) {
      UnhookWindowsHookEx(lib.hook);
      lib.hook = nullptr;
    }
    std::lock_guard lock(lib.listMutex);
    for (auto it = lib.windows.begin(); it != lib.windows.end();) {
      auto [hwnd, record] = *it;
      // A destroyed window's record is freed without touching the window.
      if (!IsWindow(hwnd)) {
        delete record;
        it = lib.windows.erase(it);
        continue;
      }
      WNDPROC current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
      if (current != record->ownProc) {
        // Putting our previous procedure back would cut off the subclass above us.
        record->passThrough = true;
        ++it;
        continue;
      }
      it = lib.windows.erase(it);
      // The entry is erased before the window is restored, so messages sent during RestoreWindow
      // find no record for it.
      RestoreWindow(hwnd, *record);
      delete record;
    }
  } catch (...) {
  }
}

bool InstallHook() {
  Library& lib = TheLibrary();
  if (lib.hook == nullptr) {
    // The hook is thread-specific, covering only windows of the calling thread. Later calls keep
    // the existing hook.
    lib.hook = SetWindowsHookExA(WH_CALLWNDPROC, SkinHookProc,
                                 reinterpret_cast<HINSTANCE>(lib.module), GetCurrentThreadId());
  }
  return lib.hook != nullptr;
}

void ReframeWindows() {
  Library& lib = TheLibrary();
  std::vector<HWND> frames;
  {
    std::lock_guard lock(lib.listMutex);
    for (const auto& [hwnd, record] : lib.windows) {
      // Windows marked passThrough by StopSkinning are left alone.
      if (record->ownProc != nullptr && record->ownProc == lib.frameProc && !record->passThrough) {
        frames.push_back(hwnd);
      }
    }
  }
  // The frames are recomputed after the lock is released, so the frame messages SetWindowPos sends
  // are handled without the list lock held.
  for (HWND hwnd : frames) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
}

void SkinButton(HWND hwnd) {
  // Owner-draw buttons already paint themselves and are never attached.
  if (!IsSkinnableButton(hwnd) || ButtonType(hwnd) == BS_OWNERDRAW) {
    return;
  }
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.listMutex);
  SubclassControl(hwnd, SkinButtonWndProc);
  TSkinWindowInfo* record = FindSkinWindow(hwnd);
  // A window attached earlier with another procedure keeps its style.
  if (record == nullptr || record->ownProc != SkinButtonWndProc) {
    return;
  }
  // The kind comes from the recorded style, not the current one, so a repeat call still sees the
  // original type after it was switched to owner-draw.
  const LONG type = record->previousStyle & BS_TYPEMASK;
  record->checkBoxKind = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE;
  record->radioButtonKind = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  LONG style = static_cast<LONG>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  // Owner-draw makes the system send WM_DRAWITEM to the parent, where the hook below hands it to
  // the skinned drawing.
  SetWindowLongPtrA(hwnd, GWL_STYLE, (style & ~BS_TYPEMASK) | BS_OWNERDRAW);
}

LRESULT CALLBACK SkinHookProc(int code, WPARAM wParam, LPARAM lParam) {
  Library& lib = TheLibrary();
  // Code 0 is the action code; other codes go straight to the next hook.
  if (code == 0 && lParam != 0) {
    try {
      const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
      HWND hwnd = message->hwnd;
      if (OfThisProcess(hwnd)) {
        switch (message->message) {
        case WM_SETTEXT:
          // A WH_CALLWNDPROC hook sees the message before the window procedure. Posting the
          // repaint lets the caption be redrawn after the new text is set.
          PostMessageA(hwnd, WM_NCPAINT, 0, 0);
          break;
        case WM_DRAWITEM: {
          const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(message->lParam);
          HWND control = item != nullptr ? item->hwndItem : nullptr;
          // A control drawing itself would send the message back here, so only a control other
          // than the receiving window is handled.
          if (control != nullptr && control != hwnd && IsSkinDrawItemTarget(control)) {
            auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC));
            if (IsLibraryProc(current)) {
              // A control running a library procedure is sent the message. Any other control is
              // drawn by calling the button procedure directly.
              SendMessageA(control, WM_DRAWITEM, message->wParam, message->lParam);
            } else {
              SkinButtonWndProc(control, WM_DRAWITEM, message->wParam, message->lParam);
            }
          }
          break;
        }
        case WM_CREATE: {
          const auto* create = reinterpret_cast<const CREATESTRUCTA*>(message->lParam);
          if (create == nullptr) {
            break;
          }
          if ((create->style & WS_CHILD) != 0) {
            if (IsSkinnableButton(hwnd) && ButtonType(hwnd) != BS_OWNERDRAW) {
              SkinButton(hwnd);
            } else if (IsDialogOrTabClass(hwnd)) {
              SubclassControl(hwnd, SkinDialogWndProc);
            }
          } else if (lib.frameProc != nullptr) {
            const std::string className = ClassOf(hwnd);
            const std::string title = create->lpszName != nullptr ? create->lpszName : "";
            // Only windows that pass every test are framed: not tool windows, with both caption
            // bits set (border and dialog frame), not skipped by class or title, and created with
            // a non-zero size.
            if ((create->dwExStyle & WS_EX_TOOLWINDOW) == 0 &&
                (create->style & WS_CAPTION) == WS_CAPTION &&
                !IsSkippedClass(className, lib.skipClasses) &&
                !IsSkippedTitle(title, lib.skipTitles) && create->cx != 0 && create->cy != 0) {
              SkinWindow(hwnd);
              const std::string upper = Upper(className);
              // Slot 1 is chosen when the upper-cased class appears in secondClasses, so that list
              // must hold upper-case names to match.
              if (TSkinWindowInfo* record = FindSkinWindow(hwnd);
                  record != nullptr && std::find(lib.secondClasses.begin(), lib.secondClasses.end(),
                                                 upper) != lib.secondClasses.end()) {
                record->slot = 1;
              }
            }
          }
          break;
        }
        default:
          break;
        }
      }
    } catch (...) {
    }
  }
  // Passed on always: a hook installed before ours sees every message too.
  return CallNextHookEx(lib.hook, code, wParam, lParam);
}

void SkinWindow(HWND hwnd) {
  Library& lib = TheLibrary();
  if (lib.frameProc == nullptr || hwnd == nullptr) {
    return;
  }
  {
    std::lock_guard lock(lib.listMutex);
    if (FindSkinWindow(hwnd) == nullptr) {
      SubclassControl(hwnd, lib.frameProc);
      LONG style = static_cast<LONG>(GetWindowLongPtrA(hwnd, GWL_STYLE));
      // WS_DLGFRAME is cleared after SubclassControl has recorded it, so RestoreWindow can put it
      // back.
      SetWindowLongPtrA(hwnd, GWL_STYLE, style & ~WS_DLGFRAME);
    }
  }
  // The frame is recomputed even for an already attached window, so calling this again refreshes
  // the frame.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

} // namespace skin
