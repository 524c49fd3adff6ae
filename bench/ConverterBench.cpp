// The converter program's conversion against the bare library call, on a 60 s NTSC track's CDXA
// file on C:, one run each: (a) VCD2DivX with a callback that sets an event at the final report,
// waited with WaitForSingleObject; (b) the offscreen form's ConvertFile (not verbose), whose wait
// serves the messages. Counter gui_cpu_share: the GUI thread's processor time during (b) as a
// share of its wall time (the wait must leave the processor to the encoder).
#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vcl.h>
#include <windows.h>

#include "converter/app/Cnvmain.h"
#include "converter/lib/AviKernel.h"
#include "testing/TestRoot.h"
#include "tests/support/BuildTree.h"
#include "tests/support/VideoCd.h"

namespace {

struct Track {
  qnvwin32::testing::TestRoot root;
  Track() {
    std::string mpeg = videocd::CachedVcdMpeg(qnvtest::BuildTreeDir() + "/tests/fixtures",
                                              videocd::TvSystem::Ntsc, 60);
    videocd::WriteAll(root.DriveC("AVSEQ01.DAT"), videocd::CdxaFile(videocd::ReadAll(mpeg)));
    ProgramDir = "C:";
  }
};

Track& TheTrack() {
  static Track track;
  return track;
}

HANDLE gFinal = nullptr;

LONG WINAPI SetAtFinal(LONG value) {
  if (value >= 101) {
    SetEvent(gFinal);
  }
  return value > 101 ? 0 : 1;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void VCD2DivXWaited(benchmark::State& state) {
  TheTrack();
  gFinal = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    std::filesystem::remove(TheTrack().root.DriveC("bare.avi"));
    VCD2DivX("C:\\AVSEQ01.DAT", "C:\\bare.avi", SetAtFinal);
    if (WaitForSingleObject(gFinal, 600000) != WAIT_OBJECT_0) {
      state.SkipWithError("no final report");
    }
  }
  CloseHandle(gFinal);
}

void ConvertFileOfTheForm(benchmark::State& state) {
  TheTrack();
  auto* form = vcl::CreateForm<TfmVcd2Mpeg4>(vcl::Application);
  form->Show();
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    std::filesystem::remove(TheTrack().root.DriveC("form.avi"));
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ThreadCpuSeconds();
    if (form->ConvertFile("C:\\AVSEQ01.DAT", "C:\\form.avi", false) != 1) {
      state.SkipWithError("the conversion failed");
    }
    cpu += ThreadCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["gui_cpu_share"] = wall > 0 ? cpu / wall : 0;
  delete form;
}

} // namespace

BENCHMARK(VCD2DivXWaited)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ConvertFileOfTheForm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
