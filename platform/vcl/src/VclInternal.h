// What the units of the class library share: window classes, the exception route.
#pragma once

#include <exception>
#include <functional>

#include "Controls.h"

namespace vcl {

class TWinControlAccess {
public:
  static WNDPROC InitialWndProc() { return &TWinControl::InitialWndProc; }
};

namespace internal {

// Registers our window class of that name once, over the USER class it stands for (nullptr:
// none); the procedure of that class.
WNDPROC RegisterWindowClass(const String& name, const char* superclass);

// Where an exception from a message handler goes (the application object installs its handler).
std::function<void(std::exception_ptr)>& ExceptionHandler();
void HandleException(std::exception_ptr error);

// Sets the bits of the window's style that the mask names to those of the value.
inline void ChangeStyle(HWND window, LONG mask, LONG value) {
  LONG style = GetWindowLongA(window, GWL_STYLE);
  SetWindowLongA(window, GWL_STYLE, (style & ~mask) | (value & mask));
}

} // namespace internal

} // namespace vcl
