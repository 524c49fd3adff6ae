// The seams of the later window layer (windows bound to Qt widgets), and of the tests. The
// window layer installs its table once at load; a program without it still owns windows as
// message targets, and a message box goes to stderr with its default answer.
#pragma once

#include <functional>
#include <string_view>

#include "windef.h"

namespace qnvwin32 {

struct WindowLayer {
  void (*windowCreated)(HWND window) = nullptr;
  void (*windowDestroyed)(HWND window) = nullptr;
  // A message for a window of this process, on the window's owner thread. True when the layer
  // ran it (its result in *result); false lets the window procedure run it.
  bool (*deliver)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                  LRESULT* result) = nullptr;
};

void InstallWindowLayer(const WindowLayer& layer);

// The calling thread's message queue as a descriptor that becomes readable when a message
// arrives, for an event loop to watch; after each wake-up it runs PeekMessageA until that says
// no more. The thread gets its queue here if it had none.
int MessageQueueFd();

// The process that sent (or posted) the message being handled on this thread; 0 outside one.
DWORD MessageSenderProcessId();

// Shows a message box and returns the button pressed (IDOK ...). It may be called from any
// thread. The window layer installs a dialog; tests install an answerer that records each box.
using MessageBoxPresenter =
    std::function<int(HWND owner, std::string_view text, std::string_view caption, UINT type)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace qnvwin32
