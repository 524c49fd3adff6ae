// The seams of the window layer (windows bound to Qt widgets, platform/user), and of the tests.
// The window layer installs its table once at load; a program without it still owns windows as
// message targets, and a message box goes to stderr with its default answer.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "winuser.h"

namespace qnvwin32 {

struct WindowLayer {
  // A window's record exists and is published; its WM_NCCREATE follows. False fails the creation
  // (the layer has set the thread's error).
  bool (*windowCreated)(HWND window, const CREATESTRUCTA* create) = nullptr;
  // After a successful WM_NCCREATE, before WM_CREATE: the layer asks the window for its frame.
  void (*nonClientCreated)(HWND window) = nullptr;
  // ShowWindow, for a window created with WS_VISIBLE, after its WM_CREATE.
  BOOL (*showWindow)(HWND window, int command) = nullptr;
  // After GWL_STYLE or GWL_EXSTYLE of a window of this process changed through SetWindowLongA
  // or SetWindowLongPtrA, on the calling thread, with the value before: the window follows it.
  void (*styleChanged)(HWND window, int index, LONG_PTR previous) = nullptr;
  // After the window's WM_NCDESTROY, its record gone.
  void (*windowDestroyed)(HWND window) = nullptr;
  // A message for a window of this process, on the window's owner thread, before its procedure.
  // True when the layer ran it (its result in *result); false lets the window procedure run it.
  bool (*deliver)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                  LRESULT* result) = nullptr;
  // What DefWindowProcA does not do itself. WM_SETTEXT reaches it too, after the title is stored,
  // so the widget shows the new text.
  LRESULT (*defaultProc)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  // On the toolkit's thread, the toolkit's part of GetMessageA and PeekMessageA: runs its pending
  // events (wait: until at least one came, a queued message among them) and returns true.
  // Elsewhere it returns false and the queue's own receive serves. *quiet (when given) is set
  // when the toolkit's poll watched the queue's descriptor and found nothing on it.
  bool (*pump)(bool wait, bool* quiet) = nullptr;
  // On the toolkit's thread, MsgWaitForMultipleObjects without handles: runs the toolkit's loop
  // until an event was served, a message was queued or the time (INFINITE: none) passed, and
  // sets *result to WAIT_OBJECT_0 or WAIT_TIMEOUT. Elsewhere it returns false and the queue's
  // descriptor is waited on.
  bool (*waitForInput)(DWORD milliseconds, DWORD wakeMask, DWORD* result) = nullptr;
};

void InstallWindowLayer(const WindowLayer& layer);

// Writes GWL_STYLE or GWL_EXSTYLE of a window of this process as the layer's own calls change
// them (ShowWindow's WS_VISIBLE, EnableWindow's WS_DISABLED): Windows sends no WM_STYLECHANGING
// or WM_STYLECHANGED then, and the layer has changed the widget itself.
void WriteStyleQuietly(HWND window, int index, DWORD style);

// Runs a message on a window of the calling thread as DispatchMessageA runs one from the queue:
// the window layer's part and the procedure chain, past the thread's hooks, which see sent
// messages only. For the toolkit's input and paint, which Windows queues; the sender is this
// process. 0 for a window of another thread.
LRESULT DispatchFromToolkit(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The calling thread's message queue as a descriptor that becomes readable when a message
// arrives, for an event loop to watch; after each wake-up it runs PeekMessageA until that says
// no more. The thread gets its queue here if it had none.
int MessageQueueFd();

// True when the calling thread's queue holds messages already taken off its descriptor (posts
// that came in while the thread waited in a send, sends taken off ahead of a post to itself):
// the descriptor no longer wakes a loop for them, so the loop drains them before it waits.
bool HasMessagesOffTheDescriptor();

// The process that sent (or posted) the message being handled on this thread; 0 outside one.
DWORD MessageSenderProcessId();

// Shows a message box and returns the button pressed (IDOK ...). It may be called from any
// thread. The window layer installs a dialog; tests install an answerer that records each box.
using MessageBoxPresenter =
    std::function<int(HWND owner, std::string_view text, std::string_view caption, UINT type)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The answers of a box of this MB_ type, in the order Windows puts their buttons.
std::vector<int> MessageBoxButtons(UINT type);

// The windows of this process owned by the calling thread, parents before their children.
std::vector<HWND> ThreadWindows();

} // namespace qnvwin32
