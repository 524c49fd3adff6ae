// The GUI test kit: the test's root, scripted answers to the nested loops (message boxes,
// dialogs) that platform/user reports, input through QTest so the translator runs, and
// screenshots for a human look (QNV_SCREENSHOTS=dir), never asserted.
#pragma once

#include <QPoint>
#include <Qt>
#include <deque>
#include <functional>
#include <string>

#include <windows.h>

#include "testing/TestRoot.h"

class QWidget;

namespace qnvuser::testing {

// The fresh root the kit's main makes for each test.
qnvwin32::testing::TestRoot& Root();

// Expectations are queued before the action that opens the loops and popped in order as each
// loop starts. A loop nobody expected fails, is screenshot and is cancelled; an expectation left
// at the end fails; a loop still running after the watchdog (QNV_UI_WATCHDOG_MS, 10 s) fails, is
// screenshot and is cancelled.
class UiScript {
public:
  UiScript();
  ~UiScript();
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  // A message box with this text and caption, answered by clicking the button with that id.
  void ExpectBox(std::string text, std::string caption, int answer);
  // A nested loop of a window of this class; the action runs inside the loop.
  void ExpectWindow(std::string className, std::function<void(HWND window)> action);

private:
  struct Expectation;
  void LoopStarted(HWND window);
  std::deque<Expectation>* expectations_;
};

// The next nested loop is a dialog made from template templateId (CreateDialogParamA,
// DialogBoxParamA); the action runs inside it.
void ExpectDialog(UiScript& script, UINT templateId, std::function<void(HWND dialog)> action);
// The next nested loop is a popup menu (TrackPopupMenu, a menu bar's); the user chooses the item
// of that caption ("&" marks and the shortcut left out) or of that command, clicking it when it
// is on the menu itself. A missing or disabled item fails and cancels the menu.
void ExpectMenu(UiScript& script, std::string caption);
void ExpectMenuId(UiScript& script, UINT id);

// Input as the user gives it. Points are in the window's client area; the default is its centre.
void Click(HWND window, POINT at = {-1, -1}, Qt::MouseButton button = Qt::LeftButton);
void DoubleClick(HWND window, POINT at = {-1, -1});
void Key(HWND window, UINT vk, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Text put in at once, as an input method commits it or a paste inserts it (UTF-8).
void Type(HWND window, const std::string& text);
// The window manager's close (its close box, Alt+F4).
void CloseByUser(HWND window);

// The user's hand holding the left button through a drag: the press goes to the deepest part of
// the window under the point (a view's viewport), and that part gets every move and the release,
// at points of any window's client area, as Qt's implicit grab of a press gives them.
class Hand {
public:
  void Press(HWND window, POINT at);
  void Move(HWND window, POINT at);
  void Release(HWND window, POINT at);

private:
  [[nodiscard]] QPoint Local(HWND window, POINT at) const;
  QWidget* pressed_ = nullptr;
};
// Runs the Qt loop until the predicate holds; false after ms.
bool PumpUntil(const std::function<bool()>& predicate, int ms = 5000);

// Writes grab() of each visible top-level window when QNV_SCREENSHOTS names a folder.
void Screenshot(const std::string& step);

} // namespace qnvuser::testing
