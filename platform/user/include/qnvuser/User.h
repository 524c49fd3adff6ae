// The window layer on Qt 6: windows of the Win32 stand-in bound to widgets, the translation of
// Qt events into messages through each window's procedure chain, message boxes, timers and the
// Win32 queue inside the Qt loop. Loading the library installs it; the first bound window, box or
// timer makes the QApplication if the program has none, and that thread is the GUI thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string_view>
#include <vector>

#include <windows.h>

class QWidget;

namespace qnvuser {

// Runs the Qt loop, messages of the Win32 queue among its events, until WM_QUIT; its exit code.
int RunMessageLoop();

// Gives a class the widget kind of a standard class ("BUTTON", "STATIC", "#32770"), for class
// libraries whose classes stand for a standard control.
void DeclareSuperclass(std::string_view name, std::string_view base);

// Where an exception thrown by a procedure that Qt called goes (a class library's handler);
// without one it is written to stderr. None crosses Qt.
void SetExceptionHandler(std::function<void(std::exception_ptr)> handler);

// A nested loop for a window (a message box, a dialog): runs until EndModalLoop or WM_QUIT, which
// cancels it (0) and stays for the outer loop.
INT_PTR RunModalLoop(HWND window);
void EndModalLoop(HWND window, INT_PTR result);
// Reported by every nested loop as it starts (platform/user's, the class libraries'), before it
// runs; the test kit answers scripted windows from here.
void ModalLoopStarted(HWND window);
void SetModalLoopObserver(std::function<void(HWND window)> observer);

// The widgets behind a bound window (the outer one holds the non-client area of a top-level; the
// client holds its children), and the window a widget belongs to (its nearest bound ancestor).
QWidget* WidgetOf(HWND window);
QWidget* ClientOf(HWND window);
HWND WindowOf(const QWidget* widget);

// The WM_KEYDOWN that a window's chain is handling was a shortcut or a mnemonic of a class
// library (taken before TranslateMessage on Windows): no WM_CHAR follows it.
void TakeKey(HWND window);

bool IsGuiThread();

// The GDI objects and device contexts alive (brushes, fonts, bitmaps, icons, image lists), for
// tests that look for leaks.
std::size_t LiveGdiObjects();

// The .ico file of an icon (one 32-bit image with its mask), as the class libraries save one;
// empty for a handle that is no icon.
std::vector<unsigned char> IconFileBytes(HICON icon);
// The template id a dialog was made from by CreateDialogParamA or DialogBoxParamA; 0 for none.
UINT TemplateOf(HWND window);

// Called when the program's run loop (not a nested one) is about to wait, with 0, 1, 2 ... for
// as long as it returns true in one wait (a class library's idle processing).
void SetIdleHandler(std::function<bool(long count)> handler);

} // namespace qnvuser
