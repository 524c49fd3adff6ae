#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "converter/lib/AviKernel.h"
#include "qnvmedia/StepFailures.h"
#include "qnvmedia/TransInPlaceFilter.h"
#include "qnvwin32/ComClasses.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"
#include "tests/support/VideoCd.h"

namespace {

namespace fs = std::filesystem;
using videocd::RunCommand;
using videocd::TvSystem;

// What the progress callback saw: every value, and whether it ran on the caller's thread.
struct Recorder {
  std::mutex mutex; // guards all below
  std::condition_variable changed;
  std::vector<LONG> values;
  bool onCallerThread = false;
  std::thread::id caller;
  LONG cancelAt = -1;                  // a percent call's answer is 0 from this call on
  std::function<void(LONG)> onPercent; // runs inside the callback (no lock held)
  std::vector<bool> targetAtPercent;
  std::string targetHost;

  void Reset() {
    std::lock_guard lock(mutex);
    values.clear();
    onCallerThread = false;
    caller = std::this_thread::get_id();
    cancelAt = -1;
    onPercent = nullptr;
    targetAtPercent.clear();
    targetHost.clear();
  }
  bool WaitTerminal(int seconds = 60) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(seconds),
                            [this] { return !values.empty() && values.back() >= 101; });
  }
  std::vector<LONG> Values() {
    std::lock_guard lock(mutex);
    return values;
  }
};

Recorder gRecorder;

LONG WINAPI RecordProgress(LONG value) {
  std::function<void(LONG)> hook;
  LONG answer = 1;
  {
    std::lock_guard lock(gRecorder.mutex);
    gRecorder.values.push_back(value);
    if (std::this_thread::get_id() == gRecorder.caller) {
      gRecorder.onCallerThread = true;
    }
    if (value <= 100) {
      if (!gRecorder.targetHost.empty()) {
        gRecorder.targetAtPercent.push_back(fs::exists(gRecorder.targetHost));
      }
      if (gRecorder.cancelAt >= 0 &&
          static_cast<LONG>(gRecorder.targetAtPercent.size() + 1) > gRecorder.cancelAt) {
        answer = 0;
      }
      hook = gRecorder.onPercent;
    }
    gRecorder.changed.notify_all();
  }
  if (hook) {
    hook(value);
  }
  return answer;
}

// The fixtures of the whole test program, made once.
struct Fixtures {
  std::string dir;
  std::string pal;       // 4 s PAL VCD with audio
  std::string ntsc;      // 4 s NTSC
  std::string palSilent; // video only
  std::string mpeg2;
  std::string audioOnly;
  std::string wav;
};

const Fixtures& TheFixtures() {
  static Fixtures* f = [] {
    auto* x = new Fixtures;
    char pattern[] = "/tmp/qnvconvXXXXXX";
    x->dir = ::mkdtemp(pattern);
    x->pal = x->dir + "/pal.mpg";
    x->ntsc = x->dir + "/ntsc.mpg";
    x->palSilent = x->dir + "/silent.mpg";
    x->mpeg2 = x->dir + "/svcd.mpg";
    x->audioOnly = x->dir + "/audio.mpg";
    x->wav = x->dir + "/tone.wav";
    videocd::MakeVcdMpeg(x->pal, TvSystem::Pal, 4);
    videocd::MakeVcdMpeg(x->ntsc, TvSystem::Ntsc, 4);
    videocd::MakeVcdMpeg(x->palSilent, TvSystem::Pal, 4, true, false);
    videocd::MakeVcdMpeg(x->audioOnly, TvSystem::Pal, 2, false, true);
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=480x576:rate=25 -f lavfi "
               "-i sine=sample_rate=44100 -t 2 -target pal-svcd '" +
               x->mpeg2 + "'");
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=44100 -t 2 '" + x->wav +
               "'");
    std::atexit([] { fs::remove_all(TheFixtures().dir); });
    return x;
  }();
  return *f;
}

std::string Probe(const std::string& file, const std::string& args) {
  return RunCommand("ffprobe -v error " + args + " -of default=nw=1:nk=1 '" + file + "'");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > at) {
      lines.push_back(text.substr(at, end - at));
    }
    at = end + 1;
  }
  return lines;
}

class Conversion : public ::testing::Test {
protected:
  void SetUp() override {
    TheFixtures();
    qnvmedia::ClearStepFailures();
    qncvkrn::SetKernelCallbacks(nullptr, nullptr, nullptr);
    gRecorder.Reset();
  }
  void TearDown() override { qnvmedia::ClearStepFailures(); }

  void Compressors(const std::string& lines) const {
    videocd::WriteAll(root.Path() + "/media.ini",
                      std::vector<std::uint8_t>(lines.begin(), lines.end()));
  }
  std::string OnC(const std::string& host, const std::string& name) const {
    fs::copy_file(host, root.DriveC(name), fs::copy_options::overwrite_existing);
    return "C:\\" + name;
  }
  // Runs one conversion to its terminal report and a moment beyond, for late reports.
  std::vector<LONG> Convert(const std::string& source, const std::string& target) {
    EXPECT_TRUE(VCD2DivX(source.c_str(), target.c_str(), RecordProgress));
    EXPECT_TRUE(gRecorder.WaitTerminal()) << "no terminal report";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return gRecorder.Values();
  }
  static void ExpectProgressThen(const std::vector<LONG>& values, LONG last) {
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), last);
    LONG previous = 0;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
      EXPECT_GE(values[i], previous) << "percent went back at " << i;
      EXPECT_LE(values[i], 100);
      previous = values[i];
    }
  }

  qnvwin32::testing::TestRoot root;
};

TEST_F(Conversion, ConvertsVideoCdTracksToMpeg4Avi) {
  struct Case {
    const char* name;
    std::string source; // host
    bool cdxa;
    bool audio;
    const char* compressors; // media.ini; null: none written
    const char* codec;
    const char* tag;
    const char* rate;
    const char* height;
  };
  const Fixtures& f = TheFixtures();
  const Case kCases[] = {
      {"PAL track file of a Video CD", f.pal, true, true, nullptr, "mpeg4", "DIVX", "25/1", "288"},
      {"NTSC program stream", f.ntsc, false, true, nullptr, "mpeg4", "DIVX", "30000/1001", "240"},
      {"video only", f.palSilent, false, false, nullptr, "mpeg4", "DIVX", "25/1", "288"},
      {"the fast-motion compressor wins", f.pal, false, true,
       "[video compressors]\nDivX MPEG-4 Video Codec = mpeg4,DIVX\n"
       "DivX ;-) MPEG-4 Fast-Motion = msmpeg4,DIV3\n",
       "msmpeg4v3", "DIV3", "25/1", "288"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gRecorder.Reset();
    if (c.compressors != nullptr) {
      Compressors(c.compressors);
    }
    std::string source;
    if (c.cdxa) {
      videocd::WriteAll(root.DriveC("AVSEQ01.DAT"), videocd::CdxaFile(videocd::ReadAll(c.source)));
      source = "C:\\AVSEQ01.DAT";
    } else {
      source = OnC(c.source, "in.mpg");
    }
    std::string out = root.DriveC("out.avi");
    fs::remove(out);
    {
      std::lock_guard lock(gRecorder.mutex);
      gRecorder.targetHost = out;
    }
    std::vector<LONG> values = Convert(source, "C:\\out.avi");
    ExpectProgressThen(values, 101);
    EXPECT_EQ(std::count(values.begin(), values.end(), 101), 1);
    EXPECT_FALSE(gRecorder.onCallerThread) << "progress is reported on the worker";
    for (bool there : gRecorder.targetAtPercent) {
      EXPECT_FALSE(there) << "the target exists before the end";
    }
    ASSERT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));

    EXPECT_EQ(Probe(out, "-show_entries format=format_name"), "avi\n");
    EXPECT_EQ(Probe(out, "-select_streams v -show_entries stream=codec_name,codec_tag_string,width,"
                         "height,r_frame_rate"),
              std::string(c.codec) + "\n" + c.tag + "\n352\n" + c.height + "\n" + c.rate + "\n")
        << "codec, tag, width, height, rate";
    std::string frames = Probe(out, "-count_frames -select_streams v -show_entries "
                                    "stream=nb_read_frames");
    EXPECT_EQ(frames, Probe(c.source, "-count_frames -select_streams v -show_entries "
                                      "stream=nb_read_frames"));
    std::vector<std::string> keys =
        Lines(Probe(out, "-select_streams v -show_entries frame=key_frame"));
    ASSERT_FALSE(keys.empty());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i], i % 5 == 0 ? "1" : "0") << "picture " << i;
    }
    if (c.audio) {
      EXPECT_EQ(
          Probe(out, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
          "pcm_s16le\n44100\n2\n");
      EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -c copy -f md5 -"),
                RunCommand("ffmpeg -nostdin -v error -i '" + c.source +
                           "' -map 0:a -c:a pcm_s16le -f md5 -"));
    } else {
      EXPECT_EQ(Probe(out, "-select_streams a -show_entries stream=codec_name"), "");
    }
    if (std::string(c.codec) == "mpeg4") {
      std::string ours =
          RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -map 0 -c copy -f streamhash -");
      std::string theirs = RunCommand(
          "ffmpeg -nostdin -v error -threads 1 -i '" + c.source +
          "' -threads 1 -filter_threads 1 -c:v mpeg4 -vtag DIVX -b:v 150k -g 5 -c:a pcm_s16le "
          "-f streamhash -");
      EXPECT_EQ(ours, theirs) << "the same encoding as ffmpeg's command line";
    }
  }
}

} // namespace
