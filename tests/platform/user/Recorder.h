// A window class whose procedure records the messages a test watches, for the GUI tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>
#include <windows.h>

namespace usertest {

struct Logged {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<Logged> gLog;
inline std::vector<UINT> gWatched;

// Records a message only when its code is in gWatched, then always hands it to DefWindowProcA, so
// recording windows keep default behaviour whether or not a message is logged.
inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (std::find(gWatched.begin(), gWatched.end(), message) != gWatched.end()) {
    gLog.push_back({hwnd, message, wParam, lParam});
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Replacing the filter also empties gLog, so a test calls this just before the action it checks;
// anything logged earlier is lost.
inline void Watch(std::vector<UINT> messages) {
  gWatched = std::move(messages);
  gLog.clear();
}

// The watched messages a window got, in order.
inline std::vector<UINT> MessagesOf(HWND hwnd) {
  std::vector<UINT> out;
  for (const Logged& l : gLog) {
    if (l.hwnd == hwnd) {
      out.push_back(l.message);
    }
  }
  return out;
}

// Returns the first matching entry or nullptr. The pointer points into gLog and dangles after the
// next push_back or Watch.
inline const Logged* Find(HWND hwnd, UINT message) {
  for (const Logged& l : gLog) {
    if (l.hwnd == hwnd && l.message == message) {
      return &l;
    }
  }
  return nullptr;
}

inline HWND MakeWindow(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr,
                       const char* title = "test", int id = 0) {
  // The static lambda registers "TestFrame" once per process; later calls reuse the class.
  static bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "TestFrame";
    return RegisterClassA(&windowClass) != 0;
  }();
  (void)registered;
  // The id travels in the menu slot, which for a child window is its control id.
  return CreateWindowExA(0, "TestFrame", title, style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
}

} // namespace usertest
