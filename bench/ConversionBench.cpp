// VCD2DivX on a 60 s NTSC Video CD track against ffmpeg's command line doing the same encoding.
// Ours is timed from the first percent report (just after the graph runs) to the 101; the command
// line by its own "rtime" (without its start-up and the input's opening). Each reports the
// real-time multiple (60 s / time) as "x_realtime"; "whole_call_s" is ours from the call on.
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "records/DriveProtocol.h"
#include "converter/lib/AviKernel.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/VideoCd.h"

namespace {

using Clock = std::chrono::steady_clock;
// The fixture's length and the numerator of x_realtime. For example, 60 s of video encoded in 20 s
// gives 3.
constexpr int kSeconds = 60;

// Written by Progress and read by the benchmark. Every access takes the mutex, because the
// progress callback may run on a thread other than the one that waits.
struct Timing {
  std::mutex mutex; // guards all below
  std::condition_variable done;
  Clock::time_point firstPercent;
  Clock::time_point end;
  bool started = false;
  LONG last = 0;
};
Timing gTiming;

// The first report of 100 or less starts the clock, once per run. Any report of 101 or more
// records the end and wakes the waiter. The return value is always 1.
LONG WINAPI Progress(LONG value) {
  std::lock_guard lock(gTiming.mutex);
  // started keeps later percent reports from moving firstPercent.
  if (value <= 100 && !gTiming.started) {
    gTiming.started = true;
    gTiming.firstPercent = Clock::now();
  }
  if (value >= 101) {
    gTiming.end = Clock::now();
    gTiming.last = value;
    gTiming.done.notify_all();
  }
  return 1;
}

// The fixture is made once per temporary directory and reused by later runs. An existing file is
// taken as it stands.
const std::string& Fixture() {
  static std::string path = [] {
    std::string p = std::filesystem::temp_directory_path() / "qnvconvbench-ntsc60.mpg";
    if (!std::filesystem::exists(p)) {
      videocd::MakeVcdMpeg(p, videocd::TvSystem::Ntsc, kSeconds);
    }
    return p;
  }();
  return path;
}

enum class Where { PlainOnC, CdxaOnC, VirtualDrive };

void BM_VCD2DivX(benchmark::State& state) {
  auto where = static_cast<Where>(state.range(0));
  for (auto _ : state) {
    qnvwin32::testing::TestRoot root;
    std::string source;
    std::unique_ptr<kerneltest::KernelHost> host;
    // All three sources carry the same encoded track: a plain copy on C:, the track wrapped as a
    // CDXA file on C:, or a Video CD image inserted into E: of the driver.
    if (where == Where::PlainOnC) {
      std::filesystem::copy_file(Fixture(), root.DriveC("in.mpg"));
      source = "C:\\in.mpg";
    } else if (where == Where::CdxaOnC) {
      // The CDXA wrapping is kept under the Video CD file name, so the only difference from the
      // virtual-drive case is where the file is read from.
      videocd::WriteAll(root.DriveC("AVSEQ01.DAT"), videocd::CdxaFile(videocd::ReadAll(Fixture())));
      source = "C:\\AVSEQ01.DAT";
    } else {
      kerneltest::InstallDriver();
      std::string image = root.Scratch() + "/videocd.bin";
      videocd::WriteAll(image, videocd::VideoCdBin(videocd::ReadAll(Fixture())).bin);
      host = std::make_unique<kerneltest::KernelHost>(root.Path());
      HANDLE drive = CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
      MountRecord record = kerneltest::PlainRecord('E', qnvwin32::WindowsPathFromHost(image));
      // The image holds raw 2352-byte sectors. The offset is 16 sectors of that size, 16 x 2352 =
      // 37,632 bytes.
      record.sectorSize = 2352;
      record.anchorSector = 16;
      record.typeOrOffset = 16 * 2352;
      DWORD returned = 0;
      DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned,
                      nullptr);
      CloseHandle(drive);
      source = "E:\\MPEGAV\\AVSEQ01.DAT";
    }
    {
      // Reset under the lock before the call, so that a 101 left over from an earlier run cannot
      // satisfy the wait below.
      std::lock_guard lock(gTiming.mutex);
      gTiming.started = false;
      gTiming.last = 0;
    }
    Clock::time_point called = Clock::now();
    VCD2DivX(source.c_str(), "C:\\out.avi", Progress);
    std::unique_lock lock(gTiming.mutex);
    // If 101 was already reported during the call, the predicate holds at once. Otherwise the wait
    // lasts until the final report arrives.
    gTiming.done.wait(lock, [] { return gTiming.last >= 101; });
    // A final report above 101 ends the benchmark with an error. Only exactly 101 is timed.
    if (gTiming.last != 101) {
      state.SkipWithError("the conversion failed");
      break;
    }
    // With manual time, the recorded time runs from the first percent report to the final one.
    // This leaves out building the source and starting the graph, which whole_call_s includes.
    double seconds = std::chrono::duration<double>(gTiming.end - gTiming.firstPercent).count();
    state.SetIterationTime(seconds);
    state.counters["x_realtime"] = kSeconds / seconds;
    state.counters["whole_call_s"] = std::chrono::duration<double>(gTiming.end - called).count();
  }
}
// One conversion for each source, timed by the manual time set above.
BENCHMARK(BM_VCD2DivX)
    ->Arg(static_cast<int>(Where::PlainOnC))
    ->Arg(static_cast<int>(Where::CdxaOnC))
    ->Arg(static_cast<int>(Where::VirtualDrive))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FfmpegCommandLine(benchmark::State& state) {
  for (auto _ : state) {
    // ffmpeg's output and filters are limited to one thread. stderr is merged into the captured
    // text so that the -benchmark line with "rtime=" can be found.
    std::string out = videocd::RunCommand(
        "ffmpeg -nostdin -hide_banner -nostats -v info -benchmark -threads 1 -i '" + Fixture() +
        "' -threads 1 -filter_threads 1 -c:v mpeg4 -vtag DIVX -b:v 150k -g 5 -c:a pcm_s16le "
        "-y /tmp/qnvconvbench-out.avi 2>&1");
    std::size_t at = out.find("rtime=");
    if (at == std::string::npos) {
      state.SkipWithError("no rtime");
      break;
    }
    // std::stod reads the number right after "rtime=" and stops at the first character that cannot
    // belong to it. For example, "rtime=12.345s" gives 12.345.
    double seconds = std::stod(out.substr(at + 6));
    state.SetIterationTime(seconds);
    state.counters["x_realtime"] = kSeconds / seconds;
  }
}
BENCHMARK(BM_FfmpegCommandLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
