// A top-level that draws its own frame as a skin does, for the frame manager's tests: margins
// (8, 20, 8, 8) from its WM_NCCALCSIZE, a caption in the top margin, a close box of 16 x 16 at
// (W - 24, 2), sizing edges 4 pixels wide (with WS_THICKFRAME), red margins and a green box
// painted through GetWindowDC at each WM_NCPAINT and WM_NCACTIVATE. It records what it hears.
#pragma once

#include <vector>

#include <windows.h>

namespace qnvuser::testing {

class TestFrameWindow {
public:
  static constexpr int kSide = 8;
  static constexpr int kTop = 20;
  static constexpr int kBottom = 8;
  static constexpr int kBox = 16;
  static constexpr int kEdge = 4;

  struct Heard {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };

  // Created shown, at (x, y) with the size given (the window rectangle).
  TestFrameWindow(DWORD style, int width, int height, int x = 100, int y = 100);
  ~TestFrameWindow();
  TestFrameWindow(const TestFrameWindow&) = delete;
  TestFrameWindow& operator=(const TestFrameWindow&) = delete;

  [[nodiscard]] HWND Window() const { return window_; }
  // The close box, in window coordinates.
  [[nodiscard]] RECT CloseBox() const;
  [[nodiscard]] const std::vector<Heard>& Messages() const { return heard_; }
  [[nodiscard]] int Count(UINT message) const;
  // The wParams of each WM_SYSCOMMAND heard.
  [[nodiscard]] std::vector<WPARAM> SystemCommands() const;
  void Forget() { heard_.clear(); }

private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HitTest(POINT screen) const;
  void PaintFrame() const;

  HWND window_ = nullptr;
  std::vector<Heard> heard_;
};

} // namespace qnvuser::testing
