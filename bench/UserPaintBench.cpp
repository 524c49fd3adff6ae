// The window layer's painting against Qt alone: a BitBlt of a full-HD picture into a window DC
// (onto the window's retained surface) against QPainter::drawImage of the same picture into a
// QImage of the surface's format; and the repaint of a window that draws its own frame
// (WM_NCPAINT with four FillRects through its window DC, the client, the surface laid over
// both) against a managed window of the same size and a bare widget.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <windows.h>

#include "qnvuser/User.h"
#include "testing/FrameWindow.h"
#include "testing/TestRoot.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QImage Picture() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
  }
  return image;
}

// The picture blitted from a memory DC: a 32-bit DIB section's (no alpha) or a compatible
// bitmap's (with alpha, so it is blended).
void BitBltIntoAWindowDc(benchmark::State& state, bool dibSection) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "BenchPaint";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "BenchPaint", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                nullptr, nullptr, nullptr, nullptr);
  HDC screen = GetDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HBITMAP bitmap = dibSection ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, nullptr, nullptr, 0)
                              : CreateCompatibleBitmap(screen, kWidth, kHeight);
  QImage picture = Picture();
  SetDIBits(screen, bitmap, 0, kHeight, picture.constBits(), &info, DIB_RGB_COLORS);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HDC dc = GetDC(window);
  // The figure counts only if the blit reaches the far corner of the window.
  BitBlt(dc, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  QRgb corner = qnvuser::ClientOf(window)->grab().toImage().pixel(kWidth - 1, kHeight - 1);
  if ((corner & 0xFFFFFF) != (picture.pixel(kWidth - 1, kHeight - 1) & 0xFFFFFF)) {
    state.SkipWithError("the blit did not reach the window's corner");
  }
  dc = GetDC(window);
  for (auto _ : state) {
    benchmark::DoNotOptimize(BitBlt(dc, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY));
  }
  ReleaseDC(window, dc);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  DestroyWindow(window);
}
BENCHMARK_CAPTURE(BitBltIntoAWindowDc, FromADibSection, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BitBltIntoAWindowDc, FromACompatibleBitmap, false)->Unit(benchmark::kMillisecond);

void DrawImageIntoAQImage(benchmark::State& state) {
  QImage picture = Picture();
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  QPainter painter(&target);
  for (auto _ : state) {
    painter.drawImage(QPoint(0, 0), picture);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(DrawImageIntoAQImage)->Unit(benchmark::kMillisecond);

// One repaint of the whole window, at once, through the layer: its frame too when it has one.
void Repaint(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
}

void RepaintAnOwnFrame(benchmark::State& state) {
  qnvuser::testing::TestFrameWindow frame(WS_POPUP | WS_THICKFRAME | WS_SYSMENU,
                                          static_cast<int>(state.range(0)),
                                          static_cast<int>(state.range(1)), 0, 0);
  HWND window = frame.Window();
  QApplication::processEvents();
  frame.Forget();
  Repaint(window);
  if (frame.Count(WM_NCPAINT) != 1 || frame.Count(WM_PAINT) != 1) {
    state.SkipWithError("a repaint is not one WM_NCPAINT and one WM_PAINT");
  }
  for (auto _ : state) {
    Repaint(window);
  }
}
BENCHMARK(RepaintAnOwnFrame)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void RepaintAManagedWindow(benchmark::State& state) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "BenchManaged";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "BenchManaged", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                nullptr, nullptr, nullptr, nullptr);
  QApplication::processEvents();
  for (auto _ : state) {
    Repaint(window);
  }
  DestroyWindow(window);
}
BENCHMARK(RepaintAManagedWindow)
    ->Args({800, 600})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

void RepaintABareWidget(benchmark::State& state) {
  QWidget widget;
  widget.setAutoFillBackground(true);
  widget.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  widget.show();
  QApplication::processEvents();
  for (auto _ : state) {
    widget.repaint();
  }
}
BENCHMARK(RepaintABareWidget)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  qnvwin32::testing::TestRoot root;
  QApplication app(argc, argv);
  benchmark::DoNotOptimize(qnvuser::IsGuiThread());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
