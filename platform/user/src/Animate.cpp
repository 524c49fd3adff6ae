// "SysAnimate32": the animation control, playing the shell's common clips as busy animations of
// our own, drawn with the GDI: a page (the folder, file, computer or bin the clip is about) and a
// marker that travels across it, one step per frame, 10 frames a second. The frame shown is kept
// per window; a clip plays from its start frame to its stop frame as many times as asked.
#include <algorithm>
#include <map>

#include <commctrl.h>

#include "Internal.h"

namespace qnvuser {

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kFrameMs = 100;

struct Clip {
  int id = 0; // 0: none open
  int frame = 0;
  int from = 0;
  int to = kCommonClipFrames - 1;
  int repeats = -1; // left to play; -1 for ever
  bool playing = false;
};

// Allocated on first use and never deleted. It is keyed by window, filled at WM_NCCREATE and
// emptied at WM_NCDESTROY.
std::map<HWND, Clip>& Clips() {
  static auto* clips = new std::map<HWND, Clip>;
  return *clips;
}

bool CommonClip(LPARAM name) {
  // A value above 0xFFFF is a pointer to a resource name or file name, not a resource number, so
  // it is refused here.
  if ((static_cast<ULONG_PTR>(name) >> 16) != 0) {
    return false; // a name or a file: none of ours
  }
  switch (static_cast<int>(name)) {
  case IDA_FINDFOLDER:
  case IDA_FINDFILE:
  case IDA_FINDCOMPUTER:
  case IDA_COPYFILES:
  case IDA_COPYFILE:
  case IDA_RECYCLEFILE:
  case IDA_EMPTYRECYCLE:
  case IDA_DELETEFILE:
    return true;
  default:
    return false;
  }
}

// The control id goes in the low word and the notification code in the high word. A window without
// a parent notifies no one.
void Notify(HWND window, WORD code) {
  if (HWND parent = GetParent(window)) {
    SendMessageA(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID(window)), code),
                 reinterpret_cast<LPARAM>(window));
  }
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT r{left, top, right, bottom};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// One frame at (x, y): the clip's page and the marker at the frame's step.
void DrawFrame(HDC dc, int x, int y, const Clip& clip) {
  COLORREF page = RGB(255, 255, 255);
  switch (clip.id) {
  case IDA_FINDFOLDER:
  case IDA_COPYFILES:
    page = RGB(255, 214, 96); // a folder
    break;
  case IDA_FINDCOMPUTER:
    page = RGB(150, 170, 200);
    break;
  case IDA_RECYCLEFILE:
  case IDA_EMPTYRECYCLE:
  case IDA_DELETEFILE:
    page = RGB(190, 190, 190);
    break;
  default:
    break;
  }
  // A black border 8 pixels inside the clip's box, then the page 1 pixel inside that border.
  Fill(dc, x + 8, y + 8, x + kCommonClipWidth - 8, y + kCommonClipHeight - 8, RGB(0, 0, 0));
  Fill(dc, x + 9, y + 9, x + kCommonClipWidth - 9, y + kCommonClipHeight - 9, page);
  // The marker starts at x + 10 and moves step pixels per frame. Its last left edge is at most x +
  // kCommonClipWidth - 22, so the 12-pixel marker stays inside the page.
  int step = (kCommonClipWidth - 32) / (kCommonClipFrames - 1);
  int mx = x + 10 + clip.frame * step;
  Fill(dc, mx, y + 18, mx + 12, y + 30, RGB(0, 0, 160));
}

void Paint(HWND window, const Clip& clip) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  if (dc == nullptr) {
    return;
  }
  RECT client{};
  GetClientRect(window, &client);
  HBRUSH brush = nullptr;
  // The parent may supply a background brush through WM_CTLCOLORSTATIC; without one, the button
  // face colour is used.
  if (HWND parent = GetParent(window)) {
    brush = reinterpret_cast<HBRUSH>(SendMessageA(
        parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
  }
  FillRect(dc, &client,
           brush != nullptr ? brush
                            : reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
  if (clip.id != 0 && IsWindow(window)) {
    bool center = (GetWindowLongA(window, GWL_STYLE) & ACS_CENTER) != 0;
    // If the client area is smaller than the clip, the offset goes negative and the frame is
    // clipped on both sides.
    int x = center ? (client.right - kCommonClipWidth) / 2 : 0;
    int y = center ? (client.bottom - kCommonClipHeight) / 2 : 0;
    DrawFrame(dc, x, y, clip);
  }
  EndPaint(window, &ps);
}

void Stop(HWND window, Clip& clip) {
  if (!clip.playing) {
    return;
  }
  clip.playing = false;
  KillTimer(window, kTimerId);
  Notify(window, ACN_STOP);
}

void Advance(HWND window, Clip& clip) {
  if (!clip.playing) {
    return;
  }
  // With repeats 2, the first pass ends with --repeats giving 1 and restarts at from. The second
  // pass gives 0 and stops, so the clip plays twice. A value of -1 loops for ever.
  if (clip.frame < clip.to) {
    ++clip.frame;
  } else if (clip.repeats == -1 || --clip.repeats > 0) {
    clip.frame = clip.from;
  } else {
    Stop(window, clip);
  }
  // This also runs after Stop, so the final frame is repainted.
  InvalidateRect(window, nullptr, TRUE);
}

LRESULT CALLBACK AnimateProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // Each window starts with no clip open. Messages that arrive before this one go to the default
    // procedure.
    Clips()[hwnd] = Clip{};
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  auto it = Clips().find(hwnd);
  if (it == Clips().end()) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  Clip& clip = it->second;
  switch (message) {
  case WM_NCDESTROY:
    KillTimer(hwnd, kTimerId);
    // The erase invalidates both it and clip, so nothing after it may touch them.
    Clips().erase(it);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  case WM_PAINT:
    Paint(hwnd, clip);
    return 0;
  case WM_ERASEBKGND:
    // Paint fills the whole client area itself, so background erasing is skipped.
    return 1;
  case WM_TIMER:
    if (wParam == kTimerId) {
      Advance(hwnd, clip);
      return 0;
    }
    break;
  case ACM_OPENA: {
    // Opening or closing a clip first stops any playing clip, which sends ACN_STOP, then resets
    // every setting.
    Stop(hwnd, clip);
    clip = Clip{};
    InvalidateRect(hwnd, nullptr, TRUE);
    if (lParam == 0) {
      return TRUE; // closed
    }
    if (!CommonClip(lParam)) {
      return FALSE;
    }
    clip.id = static_cast<int>(lParam);
    if ((GetWindowLongA(hwnd, GWL_STYLE) & ACS_AUTOPLAY) != 0) {
      // Autoplay: -1 plays for ever, from frame 0 to 0xFFFF, which means the last frame.
      SendMessageA(hwnd, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
    }
    return TRUE;
  }
  case ACM_PLAY: {
    if (clip.id == 0) {
      return FALSE;
    }
    int last = kCommonClipFrames - 1;
    int from = std::min<int>(LOWORD(lParam), last);
    // For example, lParam with LOWORD 3 and HIWORD 0xFFFF plays from min(3, last) to last.
    int to = HIWORD(lParam) == 0xFFFF ? last : std::min<int>(HIWORD(lParam), last);
    if (from > to) {
      return FALSE;
    }
    clip.from = from;
    clip.to = to;
    clip.frame = from;
    // 0, -1 and any count above INT_MAX (which turns negative) all mean play for ever.
    clip.repeats = static_cast<int>(static_cast<UINT>(wParam)) <= 0 ? -1 : static_cast<int>(wParam);
    bool was = clip.playing;
    clip.playing = true;
    // Calling SetTimer again with the same id replaces the running timer, so replaying restarts
    // the 100 ms period.
    SetTimer(hwnd, kTimerId, kFrameMs, nullptr);
    InvalidateRect(hwnd, nullptr, TRUE);
    // ACN_START is sent only when going from stopped to playing, not when a playing clip is
    // replayed.
    if (!was) {
      Notify(hwnd, ACN_START);
    }
    return TRUE;
  }
  case ACM_STOP:
    Stop(hwnd, clip);
    return TRUE;
  case ACM_ISPLAYING:
    return clip.playing ? TRUE : FALSE;
  default:
    break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

void RegisterAnimateClass() {
  WNDCLASSA animate{};
  animate.lpfnWndProc = AnimateProc;
  animate.lpszClassName = ANIMATE_CLASSA;
  RegisterClassA(&animate);
}

} // namespace qnvuser
