// The skin's window region against Qt's: the region of a 1920 × 1080 frame whose every other
// frame pixel is magenta, built from the painted frame (paint, read the rows, one region of the
// runs, one difference), against QRegion::setRects of the same runs; and the frame's painting
// into a bitmap at that size.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QRegion>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <vector>

#include <windows.h>

#include "skin/VelmSub.h"
#include "skin/vqgraphic.h"
#include "testing/TestRoot.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBar = 26; // top bar height
constexpr int kSide = 4; // left, right and bottom bars

QTemporaryDir* gFolder = nullptr;
HWND gWindow = nullptr;

// A bar picture whose every other pixel (by x + y) is magenta.
void WriteBar(const QString& name, int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, (x + y) % 2 == 0 ? qRgb(0xFF, 0, 0xFF) : qRgb(x & 0xFF, y, 40));
    }
  }
  image.save(gFolder->filePath("look/" + name), "BMP");
}

void LoadLook() {
  QDir(gFolder->path()).mkpath("look");
  WriteBar("top.bmp", kWidth, kBar);
  WriteBar("left.bmp", kSide, kHeight);
  WriteBar("right.bmp", kSide, kHeight);
  WriteBar("bottom.bmp", kWidth, kSide);
  std::ofstream(gFolder->filePath("look/velm.skin").toStdString())
      << "[bmps]\ntopbmp=top.bmp\nleftbmp=left.bmp\nrightbmp=right.bmp\nbottombmp=bottom.bmp\n"
         "[title]\nalign=9\n";
  std::ofstream(gFolder->filePath("skin.ini").toStdString()) << "[skin]\nskin=look\n";
  const std::string root = gFolder->path().toStdString() + "/";
  skin::LoadSkinConfigFrom("", "SkinBench", root, root);
}

// The runs the skin cuts, as rectangles, read from the painted frame.
std::vector<QRect> FrameRuns() {
  skin::Picture frame = skin::BlankPicture(kWidth, kHeight);
  skin::PaintFrame(gWindow, frame.get(), 0);
  std::vector<uint32_t> rows = skin::PictureRows(frame.get(), kWidth, kHeight);
  std::vector<QRect> runs;
  for (int y = 0; y < kHeight; ++y) {
    const uint32_t* row = &rows[static_cast<std::size_t>(y) * kWidth];
    auto add = [&](int from, int to) {
      for (auto [a, b] : skin::MagentaRuns(row, from, to)) {
        runs.emplace_back(a, y, b - a, 1);
      }
    };
    if (y < kBar || y >= kHeight - kSide) {
      add(0, kWidth);
    } else {
      add(0, kSide);
      add(kWidth - kSide, kWidth);
    }
  }
  return runs;
}

void BuildWindowRegionFromTheFrame(benchmark::State& state) {
  HRGN check = skin::MakeWindowRegion(gWindow, 0, kWidth, kHeight);
  // The figure counts only if every other frame pixel was cut and the client kept.
  if (check == nullptr || PtInRegion(check, 0, 0) || !PtInRegion(check, 1, 0) ||
      !PtInRegion(check, 500, 500)) {
    state.SkipWithError("the region is not the frame's");
  }
  DeleteObject(check);
  for (auto _ : state) {
    HRGN region = skin::MakeWindowRegion(gWindow, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(region);
    DeleteObject(region);
  }
  state.counters["runs"] = static_cast<double>(FrameRuns().size());
}
BENCHMARK(BuildWindowRegionFromTheFrame)->Unit(benchmark::kMillisecond);

void QRegionSetRectsOfTheSameRuns(benchmark::State& state) {
  const std::vector<QRect> runs = FrameRuns();
  for (auto _ : state) {
    QRegion cut;
    cut.setRects(runs.data(), static_cast<int>(runs.size()));
    QRegion region = QRegion(0, 0, kWidth, kHeight).subtracted(cut);
    benchmark::DoNotOptimize(region);
  }
  state.counters["runs"] = static_cast<double>(runs.size());
}
BENCHMARK(QRegionSetRectsOfTheSameRuns)->Unit(benchmark::kMillisecond);

// The two steps between the paint and the region: the rows read back, and the runs made one
// region by the GDI.
void ReadTheFramesRows(benchmark::State& state) {
  skin::Picture frame = skin::BlankPicture(kWidth, kHeight);
  skin::PaintFrame(gWindow, frame.get(), 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(skin::PictureRows(frame.get(), kWidth, kHeight));
  }
}
BENCHMARK(ReadTheFramesRows)->Unit(benchmark::kMillisecond);

void ExtCreateRegionOfTheRuns(benchmark::State& state) {
  std::vector<RECT> rects;
  for (const QRect& r : FrameRuns()) {
    rects.push_back({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  }
  for (auto _ : state) {
    HRGN region = skin::RegionOfRects(rects);
    benchmark::DoNotOptimize(region);
    DeleteObject(region);
  }
}
BENCHMARK(ExtCreateRegionOfTheRuns)->Unit(benchmark::kMillisecond);

void PaintFrameIntoABitmap(benchmark::State& state) {
  skin::Picture frame = skin::BlankPicture(kWidth, kHeight);
  for (auto _ : state) {
    skin::PaintFrame(gWindow, frame.get(), 0);
    benchmark::DoNotOptimize(frame.get());
  }
}
BENCHMARK(PaintFrameIntoABitmap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  qnvwin32::testing::TestRoot root;
  QApplication app(argc, argv);
  QTemporaryDir folder;
  gFolder = &folder;
  gWindow = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                            nullptr, nullptr);
  LoadLook();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DestroyWindow(gWindow);
  skin::FreeSkin();
  return 0;
}
