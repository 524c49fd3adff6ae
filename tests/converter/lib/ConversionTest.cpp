/*
 * Exercises the converter's exported entry points end to end, from a Video CD or MPEG source on
 * drive C: or a virtual drive E: to an AVI target. Each conversion is started with VCD2DivX, which
 * returns while a worker thread goes on, and reports through RecordProgress into the global
 * Recorder until a value of 101 or more arrives. As these tests expect it, a run reports
 * non-decreasing percents from 0 to 100 and then either 101, or 102 optionally preceded by 102
 * plus a failure code. The outputs are checked with host ffprobe and ffmpeg against oracle answers
 * that are cached per build tree, as are the source fixtures, because every case runs in a process
 * of its own. Step failures, kernel callbacks, presenters and COM registrations are process-wide
 * state, so each test either clears what it sets or relies on SetUp to clear it.
 */
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "Spawn.h"
#include "converter/lib/AviKernel.h"
#include "qnvmedia/StepFailures.h"
#include "qnvmedia/TransInPlaceFilter.h"
#include "qnvwin32/ComClasses.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/WindowLayer.h"
#include "records/DriveProtocol.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/VideoCd.h"
#include "tests/support/BuildTree.h"

namespace {

namespace fs = std::filesystem;
using videocd::RunCommand;
using videocd::TvSystem;

// What the progress callback saw: every value, and whether it ran on the caller's thread.
struct Recorder {
  std::mutex mutex; // guards all below
  // Notified on every report, so the WaitTerminal predicate is checked again after each value.
  std::condition_variable changed;
  std::vector<LONG> values;
  // Set when any report arrives on the thread that last called Reset; the tests expect it to stay
  // false, which means reports come from the worker thread.
  bool onCallerThread = false;
  // Captured by Reset, so Reset must run on the same thread that then calls VCD2DivX.
  std::thread::id caller;
  LONG cancelAt = -1;                  // a percent call's answer is 0 from this call on
  std::function<void(LONG)> onPercent; // runs inside the callback (no lock held)
  // The target's size at each percent, -1 while it is not there.
  std::vector<std::int64_t> targetAtPercent;
  // Counts percent reports only while cancelAt is 0 or more, because the && stops before the
  // increment. With cancelAt = 1, the first percent makes this 1, which is at least 1, so that
  // call answers 0.
  int percentCalls = 0;
  // The host path of the target whose size is sampled at each percent; empty turns the sampling
  // off.
  std::string targetHost;

  // Clears every field under the lock, so that a callback from an earlier run cannot interleave
  // with half-cleared state.
  void Reset() {
    std::lock_guard lock(mutex);
    values.clear();
    onCallerThread = false;
    caller = std::this_thread::get_id();
    cancelAt = -1;
    onPercent = nullptr;
    targetAtPercent.clear();
    percentCalls = 0;
    targetHost.clear();
  }
  // True once the last value is terminal (101 for success, 102 or more for failure), false after
  // the timeout. Only the last value is checked, so {122, 102} counts as terminal at its 102.
  bool WaitTerminal(int seconds = 60) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(seconds),
                            [this] { return !values.empty() && values.back() >= 101; });
  }
  // Returns a copy taken under the lock, so the caller can inspect it while the worker may still
  // append.
  std::vector<LONG> Values() {
    std::lock_guard lock(mutex);
    return values;
  }
};

// Global because the progress callback is a plain function pointer with no context argument.
Recorder gRecorder;

// Records the value under the lock, samples the target size and decides the answer (1 to go on, 0
// to stop). The hook is copied out and called only after the lock is released, so it may lock the
// recorder itself or start another conversion without deadlocking.
LONG WINAPI RecordProgress(LONG value) {
  std::function<void(LONG)> hook;
  LONG answer = 1;
  {
    std::lock_guard lock(gRecorder.mutex);
    gRecorder.values.push_back(value);
    if (std::this_thread::get_id() == gRecorder.caller) {
      gRecorder.onCallerThread = true;
    }
    // Terminal values 101 and above skip the size sampling, the cancel count and the hook.
    if (value <= 100) {
      if (!gRecorder.targetHost.empty()) {
        std::error_code error;
        // The error_code overload turns a missing target into -1 instead of an exception thrown on
        // the worker thread.
        auto size = fs::file_size(gRecorder.targetHost, error);
        gRecorder.targetAtPercent.push_back(error ? -1 : static_cast<std::int64_t>(size));
      }
      if (gRecorder.cancelAt >= 0 && ++gRecorder.percentCalls >= gRecorder.cancelAt) {
        answer = 0;
      }
      hook = gRecorder.onPercent;
    }
    // Notifies for every value, percents included; WaitTerminal filters them out itself.
    gRecorder.changed.notify_all();
  }
  if (hook) {
    hook(value);
  }
  return answer;
}

// The fixtures, made once per build tree and shared by the test processes (ffmpeg's runs cost
// seconds each, and every case runs in a process of its own).
struct Fixtures {
  // The fixture cache directory under the build tree; the oracle answers from OfFixture are cached
  // there too.
  std::string dir;
  std::string pal;       // 4 s PAL VCD with audio
  std::string ntsc;      // 4 s NTSC
  std::string palSilent; // video only
  std::string mpeg2;
  std::string audioOnly;
  std::string wav;
};

// The lambda runs once, on the first call; C++ makes the static's initialization thread-safe. The
// pointer is never freed, so the fixtures live until the process ends. Every test calls this from
// SetUp before it runs.
const Fixtures& TheFixtures() {
  static Fixtures* f = [] {
    auto* x = new Fixtures;
    // ffmpeg's fixtures and its answers about them, made once per build tree (keyed by the command).
    x->dir = qnvtest::BuildTreeDir() + "/tests/fixtures";
    x->pal = videocd::CachedVcdMpeg(x->dir, TvSystem::Pal, 4);
    x->ntsc = videocd::CachedVcdMpeg(x->dir, TvSystem::Ntsc, 4);
    // The two flags give the video-only and audio-only variants that these fields name.
    x->palSilent = videocd::CachedVcdMpeg(x->dir, TvSystem::Pal, 4, true, false);
    x->audioOnly = videocd::CachedVcdMpeg(x->dir, TvSystem::Pal, 2, false, true);
    // CachedFile puts the output path where {} stands in the command.
    x->mpeg2 = videocd::CachedFile(
        x->dir,
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=480x576:rate=25 -f lavfi "
        "-i sine=sample_rate=44100 -t 2 -target pal-svcd {}",
        ".mpg");
    x->wav = videocd::CachedFile(
        x->dir, "ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=44100 -t 2 {}", ".wav");
    // Seeds of the source reader's fuzz target: a VCD stream's head, plain and as CDXA.
    std::string seeds = qnvtest::FuzzSeedDir() + "/MediaFuzz";
    fs::create_directories(seeds);
    std::vector<std::uint8_t> head = videocd::ReadAll(x->pal);
    // Keeps at most 40 × 2324 = 92,960 bytes; a shorter fixture is kept whole.
    head.resize(std::min<std::size_t>(head.size(), 40 * 2324));
    videocd::WriteAll(seeds + "/plain", head);
    // The same head, wrapped by CdxaFile, as the second seed.
    videocd::WriteAll(seeds + "/cdxa", videocd::CdxaFile(head));
    return x;
  }();
  return *f;
}

// What ffmpeg or ffprobe says of a cached fixture, asked once per build tree.
std::string OfFixture(const std::string& command) {
  // Runs a command against a fixture and caches its output in the fixture directory, so each
  // oracle answer is computed once per build tree.
  return videocd::CachedOutput(TheFixtures().dir, command);
}

// nw=1:nk=1 prints bare values, one per line, with no section wrappers or keys, so the results
// compare as strings such as "avi\n".
std::string Probe(const std::string& file, const std::string& args) {
  return RunCommand("ffprobe -v error " + args + " -of default=nw=1:nk=1 '" + file + "'");
}

// Splits on '\n' and drops empty lines; a last line without a newline is kept. For example,
// "a\n\nb" gives {"a", "b"}.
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
  // Builds the fixtures first, so that a slow first ffmpeg run is not charged to a conversion.
  // Then it clears injected failures and kernel callbacks and resets the recorder on this test
  // thread.
  void SetUp() override {
    TheFixtures();
    qnvmedia::ClearStepFailures();
    qncvkrn::SetKernelCallbacks(nullptr, nullptr, nullptr);
    gRecorder.Reset();
  }
  // Clears injected failures so they cannot reach the next test that runs in this process.
  void TearDown() override { qnvmedia::ClearStepFailures(); }

  // Writes the given text as media.ini at the root; it replaces any earlier file.
  void Compressors(const std::string& lines) const {
    videocd::WriteAll(root.Path() + "/media.ini",
                      std::vector<std::uint8_t>(lines.begin(), lines.end()));
  }
  // Copies a host file onto drive C:, replacing any earlier copy, and returns its Windows path.
  std::string OnC(const std::string& host, const std::string& name) const {
    fs::copy_file(host, root.DriveC(name), fs::copy_options::overwrite_existing);
    return "C:\\" + name;
  }
  // Runs one conversion to its terminal report and a moment beyond, for late reports.
  std::vector<LONG> Convert(const std::string& source, const std::string& target) {
    // VCD2DivX returns once the conversion has started, so the terminal report is waited for
    // separately, for up to 60 s. The 150 ms sleep lets any report sent after the terminal one
    // show up in the values returned.
    EXPECT_TRUE(VCD2DivX(source.c_str(), target.c_str(), RecordProgress));
    EXPECT_TRUE(gRecorder.WaitTerminal()) << "no terminal report";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return gRecorder.Values();
  }
  // The target appears only whole, under its name at once: a percent reported while it is
  // missing, or after the writer's commit raced the last report, but never a part of it.
  static void ExpectTargetOnlyWhole(const std::string& target) {
    // The sampled sizes may start with -1 entries; after the first real size, every sample must
    // equal the final size, and a later -1 fails.
    std::int64_t whole = static_cast<std::int64_t>(fs::file_size(target));
    std::lock_guard lock(gRecorder.mutex);
    bool seen = false;
    for (std::int64_t size : gRecorder.targetAtPercent) {
      if (size < 0) {
        EXPECT_FALSE(seen) << "the target went away again";
        continue;
      }
      seen = true;
      EXPECT_EQ(size, whole) << "a part of the target under its name";
    }
  }

  // Every value but the last must lie between the previous value and 100, and the last must equal
  // last. For example, {0, 50, 50, 101} passes with 101, while {50, 40, 101} fails at index 1.
  // Starting previous at 0 also rejects a negative first percent.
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

  // The test root that provides drive C:, media.ini and the registry for this test.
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
  // The case with compressors comes last: media.ini is never removed inside this loop, so any case
  // placed after it would inherit that file.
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
      // The CDXA case writes the wrapped stream under the track file name.
      videocd::WriteAll(root.DriveC("AVSEQ01.DAT"), videocd::CdxaFile(videocd::ReadAll(c.source)));
      source = "C:\\AVSEQ01.DAT";
    } else {
      source = OnC(c.source, "in.mpg");
    }
    std::string out = root.DriveC("out.avi");
    // Removes the previous case's output, so that the exists checks and the size samples only see
    // this run.
    fs::remove(out);
    {
      std::lock_guard lock(gRecorder.mutex);
      // Set under the lock, because a late report from the previous run may still be in the
      // callback.
      gRecorder.targetHost = out;
    }
    std::vector<LONG> values = Convert(source, "C:\\out.avi");
    ExpectProgressThen(values, 101);
    // Exactly one success report, even with the extra 150 ms wait for late reports.
    EXPECT_EQ(std::count(values.begin(), values.end(), 101), 1);
    EXPECT_FALSE(gRecorder.onCallerThread) << "progress is reported on the worker";
    ASSERT_TRUE(fs::exists(out));
    ExpectTargetOnlyWhole(out);
    EXPECT_FALSE(fs::exists(out + ".part"));

    EXPECT_EQ(Probe(out, "-show_entries format=format_name"), "avi\n");
    // The width is 352 in every case; the height and the frame rate depend on the TV system.
    EXPECT_EQ(Probe(out, "-select_streams v -show_entries stream=codec_name,codec_tag_string,width,"
                         "height,r_frame_rate"),
              std::string(c.codec) + "\n" + c.tag + "\n352\n" + c.height + "\n" + c.rate + "\n")
        << "codec, tag, width, height, rate";
    std::string frames = Probe(out, "-count_frames -select_streams v -show_entries "
                                    "stream=nb_read_frames");
    // The target has as many pictures as the source does, as counted by ffprobe on both.
    EXPECT_EQ(frames, OfFixture("ffprobe -v error -count_frames -select_streams v -show_entries "
                                "stream=nb_read_frames -of default=nw=1:nk=1 '" +
                                c.source + "'"));
    std::vector<std::string> keys =
        Lines(Probe(out, "-select_streams v -show_entries frame=key_frame"));
    ASSERT_FALSE(keys.empty());
    // A key frame every 5 pictures: pictures 0, 5 and 10 are "1" and all others "0", which matches
    // -g 5 in the oracle command below.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i], i % 5 == 0 ? "1" : "0") << "picture " << i;
    }
    if (c.audio) {
      EXPECT_EQ(
          Probe(out, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
          "pcm_s16le\n44100\n2\n");
      // The target's audio is hashed as it is stored and compared with the source decoded to the
      // same PCM format, so the samples must be identical.
      EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -c copy -f md5 -"),
                OfFixture("ffmpeg -nostdin -v error -i '" + c.source +
                          "' -map 0:a -c:a pcm_s16le -f md5 -"));
    } else {
      EXPECT_EQ(Probe(out, "-select_streams a -show_entries stream=codec_name"), "");
    }
    // Only the mpeg4 cases are compared to the oracle encoding; the msmpeg4v3 case is checked only
    // through its probed fields above.
    if (std::string(c.codec) == "mpeg4") {
      std::string ours =
          RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -map 0 -c copy -f streamhash -");
      // The oracle encodes single-threaded at 150 kbit/s with a key frame every 5 pictures and PCM
      // audio, and all streams are hashed.
      std::string theirs = OfFixture(
          "ffmpeg -nostdin -v error -threads 1 -i '" + c.source +
          "' -threads 1 -filter_threads 1 -c:v mpeg4 -vtag DIVX -b:v 150k -g 5 -c:a pcm_s16le "
          "-f streamhash -");
      EXPECT_EQ(ours, theirs) << "the same encoding as ffmpeg's command line";
    }
  }
}

} // namespace

namespace {

// An in-place filter without the settings interface, registered in place of the effect filter.
class PlainFilter final : public qnvmedia::TransInPlaceFilter {
public:
  // Created under the effect filter's class ID but answers no settings interface; it backs the
  // case that expects code 10.
  PlainFilter() : TransInPlaceFilter(CLSID_EffectFilter, u"Plain") {}
  // Passes every sample through unchanged.
  HRESULT Transform(IMediaSample*) override { return S_OK; }
};

// Records what the converter sets.
class RecordingEffect final : public qnvmedia::TransInPlaceFilter, public IEffectFilterSettings {
public:
  RecordingEffect() : TransInPlaceFilter(CLSID_EffectFilter, u"Recording") {}
  // Forwarded to the base, so a query through either base class reaches the same object.
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return TransInPlaceFilter::QueryInterface(riid, object);
  }
  // Both reference count methods forward to the base's implementation, so the two inherited
  // interfaces share one count.
  ULONG WINAPI AddRef() override { return AddRefImpl(); }
  ULONG WINAPI Release() override { return ReleaseImpl(); }
  // Answers IID_IEffectFilterSettings with this object cast to that interface, which lets the
  // converter find the settings it configures.
  HRESULT ExtraInterface(REFIID riid, void** object) override {
    return qnvmedia::AnswerInterface(
        riid, object, {{&IID_IEffectFilterSettings, static_cast<IEffectFilterSettings*>(this)}});
  }
  HRESULT Transform(IMediaSample*) override { return S_OK; }
  HRESULT WINAPI GetSettings(LONG* kind, LONGLONG* value, double* limit) override {
    *kind = 0;
    *value = 0;
    *limit = 0;
    return S_OK;
  }
  // Stores all three arguments for the test to read back, and returns 0 whatever they are.
  HRESULT WINAPI SetSettings(LONG c, LONGLONG v, double l) override {
    code = c;
    value = v;
    limit = l;
    return 0;
  }
  HRESULT WINAPI GetPosition(LONGLONG* seconds) override {
    *seconds = 0;
    return S_OK;
  }
  LONG code = 0;
  LONGLONG value = 0;
  double limit = 0;
};

// The kind that KindParams reports; each case of EffectSettingCodesFollowTheKind sets it before
// configuring.
LONG gKind = 0;
// A kernel parameter callback with fixed value and limit, so the test can check that both pass
// through unchanged.
BOOL WINAPI KindParams(LONG* kind, LONGLONG* value, double* limit) {
  *kind = gKind;
  *value = 77;
  *limit = 2.5;
  return TRUE;
}

// The name of the step that creates a COM object of the given class, as FailStep expects it.
std::string GuidStep(const CLSID& clsid) {
  return "create " + qnvwin32::GuidString(clsid);
}

// Each failure must give exactly {102 + code, 102}, for example {114, 102} for code 12, with no
// percent report. Any older target must be left as it was, and no .part file may remain anywhere
// on drive C:.
TEST_F(Conversion, EveryFailingStepReportsItsCodeOnceAndWritesNothing) {
  struct Case {
    const char* name;
    int code;
    std::string step;        // a step of the media layer that fails
    const char* compressors; // media.ini; null: none written
    const char* source;      // on C: (null: the PAL fixture as C:\in.mpg)
    const char* target;
    bool hideFilter;
    bool plainFilter;
  };
  const Case kCases[] = {
      {"graph builder", 12, GuidStep(CLSID_CaptureGraphBuilder2), nullptr, nullptr, "C:\\out.avi",
       false, false},
      {"filter graph", 15, "ICaptureGraphBuilder2::GetFiltergraph", nullptr, nullptr, "C:\\out.avi",
       false, false},
      {"adding the effect filter", 18, "IFilterGraph::AddFilter FilterQnyd", nullptr, nullptr,
       "C:\\out.avi", false, false},
      {"adding the compressor", 19, "IFilterGraph::AddFilter Compressor", nullptr, nullptr,
       "C:\\out.avi", false, false},
      {"rendering the output", 21, "ICaptureGraphBuilder2::RenderStream", nullptr, nullptr,
       "C:\\out.avi", false, false},
      {"device enumerator", 22, GuidStep(CLSID_SystemDeviceEnum), nullptr, nullptr, "C:\\out.avi",
       false, false},
      {"compressor category", 23, "ICreateDevEnum::CreateClassEnumerator", nullptr, nullptr,
       "C:\\out.avi", false, false},
      {"empty compressor category", 23, "", "[video compressors]\n", nullptr, "C:\\out.avi", false,
       false},
      {"only another compressor", 11, "", "[video compressors]\nXviD = mpeg4,XVID\n", nullptr,
       "C:\\out.avi", false, false},
      {"target on a missing drive", 14, "", nullptr, nullptr, "E:\\out.avi", false, false},
      {"target in a missing folder", 14, "", nullptr, nullptr, "C:\\none\\out.avi", false, false},
      {"empty target", 14, "", nullptr, nullptr, "", false, false},
      {"missing source", 16, "", nullptr, "C:\\none.mpg", "C:\\out.avi", false, false},
      {"text source", 20, "", nullptr, "C:\\text.txt", "C:\\out.avi", false, false},
      {"video decoder class missing", 20, GuidStep(CLSID_CMpegVideoCodec), nullptr, nullptr,
       "C:\\out.avi", false, false},
      {"effect filter not installed", 17, "", nullptr, nullptr, "C:\\out.avi", true, false},
      {"effect filter without its settings", 10, "", nullptr, nullptr, "C:\\out.avi", false, true},
  };
  // The source for the "text source" case.
  std::string text = "just some words\n";
  videocd::WriteAll(root.DriveC("text.txt"), std::vector<std::uint8_t>(text.begin(), text.end()));
  OnC(TheFixtures().pal, "in.mpg");
  // Written as the target before each case, so the test can check that a failed run keeps the
  // older file.
  const std::vector<std::uint8_t> older = {'o', 'l', 'd'};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gRecorder.Reset();
    qnvmedia::ClearStepFailures();
    // Removed each time, so one case's compressor list cannot reach the next case.
    fs::remove(root.Path() + "/media.ini");
    if (!c.step.empty()) {
      qnvmedia::FailStep(c.step);
    }
    if (c.compressors != nullptr) {
      Compressors(c.compressors);
    }
    if (c.hideFilter) {
      root.Hide("Filterqn.ax");
    }
    if (c.plainFilter) {
      // The factory hands out the interface asked for and then drops the reference that came with
      // the new object.
      qnvwin32::RegisterComClass(CLSID_EffectFilter, [](REFIID riid, void** object) {
        auto* f = new PlainFilter;
        HRESULT hr = f->QueryInterface(riid, object);
        f->Release();
        return hr;
      });
    }
    videocd::WriteAll(root.DriveC("out.avi"), older);
    std::vector<LONG> values = Convert(c.source != nullptr ? c.source : "C:\\in.mpg", c.target);
    if (c.plainFilter) {
      // Unregistered right after the run, so no later conversion gets the plain filter.
      qnvwin32::UnregisterComClass(CLSID_EffectFilter);
    }
    EXPECT_EQ(values, (std::vector<LONG>{102 + c.code, 102}));
    EXPECT_EQ(videocd::ReadAll(root.DriveC("out.avi")), older) << "the older target is kept";
    // Walks the whole of drive C:, since a leftover .part file could sit beside any target path.
    for (const auto& entry : fs::recursive_directory_iterator(root.DriveC())) {
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
  }
}

// Each input must end with {122, 102}, that is failure code 20, the same code as the text source
// above, and must leave neither a target nor a .part file.
TEST_F(Conversion, BadInputEndsWithOneReportAndNoTarget) {
  const Fixtures& f = TheFixtures();
  std::vector<std::uint8_t> random(300000);
  // A fixed-seed linear congruential generator whose top byte is kept, so the "random" bytes are
  // the same on every run.
  std::uint32_t seed = 12345;
  for (auto& b : random) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"WAV", videocd::ReadAll(f.wav)},
      {"random bytes", random},
      {"MPEG-2 (SVCD)", videocd::ReadAll(f.mpeg2)},
      {"audio only", videocd::ReadAll(f.audioOnly)},
      {"CDXA of random bytes", videocd::CdxaFile(random)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gRecorder.Reset();
    videocd::WriteAll(root.DriveC("bad.mpg"), c.bytes);
    std::vector<LONG> values = Convert("C:\\bad.mpg", "C:\\out.avi");
    EXPECT_EQ(values, (std::vector<LONG>{122, 102}));
    EXPECT_FALSE(fs::exists(root.DriveC("out.avi")));
    EXPECT_FALSE(fs::exists(root.DriveC("out.avi.part")));
  }
}

TEST_F(Conversion, DamagedMpegConvertsWhatDecodes) {
  std::vector<std::uint8_t> whole = videocd::ReadAll(TheFixtures().pal);
  // Keeps the first size × 6 / 10 bytes of the stream.
  std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 6 / 10);
  std::vector<std::uint8_t> noisy = whole;
  std::uint32_t seed = 99;
  // Overwrites 64 KiB starting one third of the way in with pseudo-random bytes.
  for (std::size_t i = whole.size() / 3; i < whole.size() / 3 + 64 * 1024; ++i) {
    seed = seed * 1103515245u + 12345u;
    noisy[i] = static_cast<std::uint8_t>(seed >> 24);
  }
  std::vector<std::uint8_t> partialSector = videocd::CdxaFile(whole);
  // Drops the last 1000 bytes of the wrapped file.
  partialSector.resize(partialSector.size() - 1000);
  std::vector<std::uint8_t> overlong = videocd::CdxaFile(whole);
  overlong[40] = overlong[41] = overlong[42] = 0xFF;
  overlong[43] = 0x7F;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case kCases[] = {
      {"cut at 60 %", cut},
      {"64 KB of noise", noisy},
      {"CDXA with a partial last sector", partialSector},
      {"CDXA with an overlong data size", overlong},
  };
  // Damage inside a stream must still end with 101 and give a target that ffmpeg decodes without
  // any error.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gRecorder.Reset();
    videocd::WriteAll(root.DriveC("damaged.dat"), c.bytes);
    std::string out = root.DriveC("out.avi");
    fs::remove(out);
    std::vector<LONG> values = Convert("C:\\damaged.dat", "C:\\out.avi");
    ExpectProgressThen(values, 101);
    ASSERT_TRUE(fs::exists(out));
    int status = 0;
    // stderr is redirected into the captured output, so an empty result together with status 0
    // means ffmpeg decoded the file without complaint.
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status), "");
    EXPECT_EQ(status, 0);
  }
}

TEST_F(Conversion, CancelAndFailingReadsLeaveNoTarget) {
  std::string source = OnC(TheFixtures().pal, "in.mpg");
  const std::vector<std::uint8_t> older = {'o', 'l', 'd'};
  videocd::WriteAll(root.DriveC("out.avi"), older);

  // The caller's 0 at the first percent.
  {
    std::lock_guard lock(gRecorder.mutex);
    // The first percent report answers 0. The run should then end with that percent and 102, and
    // keep the older target.
    gRecorder.cancelAt = 1;
  }
  std::vector<LONG> values = Convert(source, "C:\\out.avi");
  ASSERT_EQ(values.size(), 2u) << ::testing::PrintToString(values);
  EXPECT_LE(values[0], 100);
  EXPECT_EQ(values[1], 102);
  EXPECT_EQ(videocd::ReadAll(root.DriveC("out.avi")), older);
  EXPECT_FALSE(fs::exists(root.DriveC("out.avi.part")));

  // Reads that fail after 256 KB are no end of the stream.
  gRecorder.Reset();
  // From 256 KiB on, reads of the source fail instead of reaching the end of the stream.
  qnvmedia::FailSourceReadsAfter(256 * 1024);
  auto started = std::chrono::steady_clock::now();
  values = Convert(source, "C:\\out.avi");
  // A read error ends the conversion; it is never retried until a time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ExpectProgressThen(values, 102);
  // A read failure must never be taken for a successful end.
  EXPECT_EQ(std::count(values.begin(), values.end(), 101), 0);
  EXPECT_EQ(videocd::ReadAll(root.DriveC("out.avi")), older);
  EXPECT_FALSE(fs::exists(root.DriveC("out.avi.part")));

  // The file that really ends there converts.
  gRecorder.Reset();
  // Clears the injected read failure before the real truncated file is converted.
  qnvmedia::ClearStepFailures();
  std::vector<std::uint8_t> whole = videocd::ReadAll(TheFixtures().pal);
  // Truncates at 262,144 bytes, the same point where the reads failed above; here it is the real
  // end of the file, so the run must succeed.
  whole.resize(256 * 1024);
  videocd::WriteAll(root.DriveC("cut.mpg"), whole);
  values = Convert("C:\\cut.mpg", "C:\\out.avi");
  ExpectProgressThen(values, 101);
}

TEST_F(Conversion, PercentsFollowTheDuration) {
  // Every percent reported is one that a whole second of the picture's start gives against the
  // stream's length, as ffprobe measures the length and python rounds half to even (round): the
  // oracle shares neither our duration nor our rounding. 8 s of NTSC give several reports and a
  // length that is no round number of seconds.
  std::string longer = videocd::CachedVcdMpeg(TheFixtures().dir, TvSystem::Ntsc, 8);
  std::vector<std::string> probed = Lines(Probe(longer, "-show_entries format=duration"));
  ASSERT_EQ(probed.size(), 1u);
  const std::string& length = probed[0];
  // d is the length in 100 ns units, rounded to whole microseconds. For each whole second s up to
  // the last whole second plus one, the script prints round(s × 10^9 / d), clamped to 0..100. For
  // a length of 8.008 s, d = 80,080,000: s = 4 gives 49.95, so 50, and s = 9 gives 112.4, clamped
  // to 100.
  std::vector<std::string> allowed = Lines(RunCommand(
      "python3 -c 'import sys; d = round(float(sys.argv[1]) * 1000000) * 10\n"
      "for s in range(int(d // 10000000) + 2): print(max(0, min(100, round(s * 10000000 * 100 / "
      "d))))' " +
      length));
  // 8 s of picture gives at least 9 whole seconds, so at least 9 allowed values.
  ASSERT_GE(allowed.size(), 9u);
  {
    std::lock_guard lock(gRecorder.mutex);
    gRecorder.targetHost = root.DriveC("long.avi");
  }
  std::vector<LONG> reported = Convert(OnC(longer, "long.mpg"), "C:\\long.avi");
  ExpectProgressThen(reported, 101);
  // Only percents are checked; the terminal 101 is not.
  for (LONG percent : reported) {
    if (percent <= 100) {
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), std::to_string(percent)), allowed.end())
          << percent << " is no whole second's percent of " << length;
    }
  }
  ExpectTargetOnlyWhole(root.DriveC("long.avi"));

  gRecorder.Reset();
  std::string source = OnC(TheFixtures().pal, "in.mpg");
  // A duration reported short: the percent stays at 100, the end is still the stream's.
  qnvmedia::ScaleDuration(0.25);
  std::vector<LONG> values = Convert(source, "C:\\out.avi");
  ExpectProgressThen(values, 101);
  EXPECT_EQ(std::count(values.begin(), values.end(), 101), 1);
  EXPECT_TRUE(fs::exists(root.DriveC("out.avi")));

  gRecorder.Reset();
  fs::remove(root.DriveC("out.avi"));
  // A zero duration gives no percents at all: the run reports only 102 and writes no target.
  qnvmedia::ScaleDuration(0.0);
  values = Convert(source, "C:\\out.avi");
  EXPECT_EQ(values, std::vector<LONG>{102});
  EXPECT_FALSE(fs::exists(root.DriveC("out.avi")));

  // Percents as PercentDone computes them, which these cases pin to rounding half to even: 1/200
  // and 5/1000 are 0.5 and give 0, while 3/200 and 15/1000 are 1.5 and give 2. Positions below 0
  // clamp to 0, and positions past the duration clamp to 100.
  struct Case {
    LONGLONG position;
    LONGLONG duration;
    LONG percent;
  } const kCases[] = {{0, 100, 0},
                      {1, 200, 0},
                      {3, 200, 2},
                      {5, 1000, 0},
                      {15, 1000, 2},
                      {50, 100, 50},
                      {100, 100, 100},
                      {400, 100, 100},
                      {-5, 100, 0},
                      {40000000, 40000000, 100},
                      {10000000, 40000000, 25}};
  for (const Case& c : kCases) {
    EXPECT_EQ(qncvkrn::PercentDone(c.position, c.duration), c.percent)
        << c.position << "/" << c.duration;
  }
}

// Names passed to RecordName, cleared before each enumeration.
std::vector<std::string> gNames;
void WINAPI RecordName(LPCSTR name) {
  gNames.emplace_back(name);
}

// Of the four lines, only the two well-formed entries are reported, in the order the file lists
// them. The line without "=" and the entry whose first field is "nothere" are skipped.
TEST_F(Conversion, EnumAviEncoderListsTheConfiguredCompressors) {
  Compressors("[video compressors]\nB codec = mpeg4,DIVX\nbroken line\nNo such = nothere,ABCD\n"
              "A codec = msmpeg4,DIV3\n");
  gNames.clear();
  EXPECT_TRUE(EnumAVIEncoder(0, RecordName));
  EXPECT_EQ(gNames, (std::vector<std::string>{"B codec", "A codec"}));
  gNames.clear();
  // A null callback makes the call return false.
  EXPECT_FALSE(EnumAVIEncoder(0, nullptr));
  Compressors("[video compressors]\n");
  // An empty section returns false and calls the callback for nothing.
  EXPECT_FALSE(EnumAVIEncoder(0, RecordName));
  EXPECT_TRUE(gNames.empty());

  HMODULE self = nullptr;
  // Finds the module that contains VCD2DivX, so its exports can be looked up by ordinal: ordinal 2
  // must be VCD2DivX and ordinal 1 EnumAVIEncoder.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCSTR>(&VCD2DivX), &self));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, MAKEINTRESOURCEA(2))),
            reinterpret_cast<void*>(&VCD2DivX));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, MAKEINTRESOURCEA(1))),
            reinterpret_cast<void*>(&EnumAVIEncoder));
}

TEST_F(Conversion, TheEffectFilterRegistersItselfAndKeepsItsSettings) {
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(CoCreateInstance(&CLSID_EffectFilter, nullptr, CLSCTX_INPROC_SERVER, &IID_IBaseFilter,
                             reinterpret_cast<void**>(&filter)),
            REGDB_E_CLASSNOTREG)
      << "a fresh root has no effect filter";
  // Registration must write the in-process server path and its threading model under the class
  // key.
  qncvkrn::RegisterEffectFilter();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT,
                          "CLSID\\{0A56563B-276D-489B-9AB4-31300AFFB718}\\InprocServer32", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
            ERROR_SUCCESS);
  EXPECT_TRUE(std::string(value).ends_with("\\Filterqn.ax")) << value;
  // Reset before the second query, because RegQueryValueExA overwrites size with the length it
  // returned.
  size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key, "ThreadingModel", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(value), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, "Both");
  RegCloseKey(key);
  // A helper process creates the filter through the registry alone; exit code 0 means it
  // succeeded.
  pid_t second = qnvwin32::testing::StartHelper("EffectFilterFromRegistry", {});
  ASSERT_GT(second, 0);
  EXPECT_EQ(qnvwin32::testing::WaitHelper(second), 0)
      << "another process creates the filter from the registry";

  IEffectFilterSettings* settings = nullptr;
  ASSERT_EQ(CoCreateInstance(&CLSID_EffectFilter, nullptr, CLSCTX_INPROC_SERVER,
                             &IID_IEffectFilterSettings, reinterpret_cast<void**>(&settings)),
            S_OK);
  LONG kind = 0;
  LONGLONG v = -1;
  double limit = 0;
  // The freshly created filter reports kind 9, value 0 and limit 99999999.0.
  EXPECT_EQ(settings->GetSettings(&kind, &v, &limit), S_OK);
  EXPECT_EQ(kind, 9);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(limit, 99999999.0);
  EXPECT_EQ(settings->SetSettings(1002, 5, 1.5), 0);
  // Codes 1001 and 1012 are rejected with E_INVALIDARG, and the settings stored by the accepted
  // 1002 call stay in place, as the GetSettings call below checks.
  EXPECT_EQ(settings->SetSettings(1001, 6, 2.5), E_INVALIDARG);
  EXPECT_EQ(settings->SetSettings(1012, 6, 2.5), E_INVALIDARG);
  EXPECT_EQ(settings->GetSettings(&kind, &v, &limit), S_OK);
  EXPECT_EQ(kind, 1002);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(limit, 1.5);
  LONGLONG seconds = -1;
  EXPECT_EQ(settings->GetPosition(&seconds), S_OK);
  EXPECT_EQ(seconds, 0);
  settings->Release();
}

TEST_F(Conversion, EffectSettingCodesFollowTheKind) {
  struct Case {
    LONG kind;
    LONG code;
  } const kCases[] = {{0, 1010}, {1, 1009}, {2, 1008}, {3, 1006}, {4, 1003}, {5, 1007},
                      {6, 1004}, {7, 1002}, {8, 1005}, {9, 1011}, {42, 1011}};
  // Installs KindParams as the first kernel callback; it is removed at the end of the test, and
  // SetUp removes it again for any test that follows.
  qncvkrn::SetKernelCallbacks(KindParams, nullptr, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    gKind = c.kind;
    auto* effect = new RecordingEffect;
    // Starts as true, so the test can see ConfigureEffectFilter clear it when the settings
    // interface is found.
    bool noInterface = true;
    EXPECT_TRUE(qncvkrn::ConfigureEffectFilter(effect, &noInterface));
    EXPECT_FALSE(noInterface);
    EXPECT_EQ(effect->code, c.code);
    EXPECT_EQ(effect->value, 77);
    EXPECT_EQ(effect->limit, 2.5);
    effect->Release();
  }
  qncvkrn::SetKernelCallbacks(nullptr, nullptr, nullptr);
}

TEST_F(Conversion, OnePropertyFramePerConversionOnTheWorker) {
  struct Frame {
    std::string caption;
    std::thread::id thread;
    std::size_t objects;
    std::size_t pages;
  };
  std::mutex mutex;
  std::vector<Frame> frames;
  // The lambda captures locals by reference, so the presenter is removed right after the run,
  // before they go out of scope.
  qnvwin32::SetPropertyFramePresenter([&](HWND, const std::string& caption,
                                          const std::vector<IUnknown*>& objects,
                                          const std::vector<CLSID>& pages) {
    std::lock_guard lock(mutex);
    frames.push_back({caption, std::this_thread::get_id(), objects.size(), pages.size()});
    return S_OK;
  });
  std::string source = OnC(TheFixtures().pal, "in.mpg");
  std::vector<LONG> values = Convert(source, "C:\\out.avi");
  qnvwin32::SetPropertyFramePresenter(nullptr);
  EXPECT_EQ(values.back(), 101);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].caption, "DivX MPEG-4 Video Codec");
  // The frame must be shown on the worker thread, not on the test thread.
  EXPECT_NE(frames[0].thread, std::this_thread::get_id());
  EXPECT_EQ(frames[0].objects, 1u);
  EXPECT_EQ(frames[0].pages, 1u);
}

TEST_F(Conversion, FindCompressorShowsItsErrorWithoutAConversion) {
  std::vector<std::pair<std::string, std::string>> boxes;
  qnvwin32::SetMessageBoxPresenter(
      [&](HWND, std::string_view text, std::string_view caption, UINT) {
        boxes.emplace_back(text, caption);
        return IDOK;
      });
  Compressors("[video compressors]\n");
  // A buffer of the kernel's name size that holds the compressor to look for.
  char name[qncvkrn::kNameBuffer] = "DivX MPEG-4 Video Codec";
  bool failed = false;
  // With an empty compressor section, the search returns null and sets failed, without any
  // conversion running.
  EXPECT_EQ(qncvkrn::FindCompressor(nullptr, name, &failed), nullptr);
  qnvwin32::SetMessageBoxPresenter(nullptr);
  EXPECT_TRUE(failed);
  ASSERT_EQ(boxes.size(), 1u);
  // Exactly this text, under the caption "Error", and only one box.
  EXPECT_EQ(boxes[0].first, "创建压缩器搜索失败");
  EXPECT_EQ(boxes[0].second, "Error");
}

} // namespace

namespace {

// A second recorder for the superseding conversion; its callback neither samples sizes nor
// cancels.
Recorder gSecond;

// Records the value and wakes WaitTerminal; it always answers 1.
LONG WINAPI RecordSecond(LONG value) {
  std::lock_guard lock(gSecond.mutex);
  gSecond.values.push_back(value);
  gSecond.changed.notify_all();
  return 1;
}

TEST_F(Conversion, ANewConversionSupersedesTheLiveOne) {
  std::string source = OnC(TheFixtures().pal, "in.mpg");
  gSecond.Reset();
  // From inside the first one's first percent report.
  std::size_t firstSaid = 0;
  std::atomic<bool> started{false};
  {
    std::lock_guard lock(gRecorder.mutex);
    // Runs on the first conversion's worker, after RecordProgress has released the lock, so
    // starting a second conversion and locking again here cannot deadlock. The exchange makes sure
    // the second one starts only once. firstSaid counts the reports the first run had sent up to
    // then.
    gRecorder.onPercent = [&](LONG) {
      if (!started.exchange(true)) {
        VCD2DivX("C:\\in.mpg", "C:\\second.avi", RecordSecond);
        std::lock_guard lock(gRecorder.mutex);
        firstSaid = gRecorder.values.size();
      }
    };
  }
  EXPECT_TRUE(VCD2DivX(source.c_str(), "C:\\first.avi", RecordProgress));
  ASSERT_TRUE(gSecond.WaitTerminal());
  // Leaves time for any late report from the first run, which must not come.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(gSecond.Values().back(), 101);
  // Nothing after the snapshot, not even a terminal report.
  EXPECT_EQ(gRecorder.Values().size(), firstSaid) << "the first says nothing more";
  EXPECT_FALSE(fs::exists(root.DriveC("first.avi")));
  EXPECT_FALSE(fs::exists(root.DriveC("first.avi.part")));
  EXPECT_TRUE(fs::exists(root.DriveC("second.avi")));

  // While the first one's property frame is up.
  gRecorder.Reset();
  gSecond.Reset();
  std::mutex frameMutex;
  std::condition_variable frameChanged;
  int frames = 0;
  bool release = false;
  // The first frame blocks for up to 30 s until release is set, so the first conversion is held
  // inside its property frame; later frames return at once.
  qnvwin32::SetPropertyFramePresenter(
      [&](HWND, const std::string&, const std::vector<IUnknown*>&, const std::vector<CLSID>&) {
        std::unique_lock lock(frameMutex);
        if (++frames == 1) {
          frameChanged.notify_all();
          frameChanged.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        }
        return S_OK;
      });
  EXPECT_TRUE(VCD2DivX(source.c_str(), "C:\\first.avi", RecordProgress));
  {
    std::unique_lock lock(frameMutex);
    // Waits until the first conversion's frame is really up before the second one starts.
    ASSERT_TRUE(frameChanged.wait_for(lock, std::chrono::seconds(30), [&] { return frames >= 1; }));
  }
  EXPECT_TRUE(VCD2DivX(source.c_str(), "C:\\second.avi", RecordSecond));
  {
    std::lock_guard lock(frameMutex);
    // Lets the first frame return only after the second conversion has been started.
    release = true;
    frameChanged.notify_all();
  }
  ASSERT_TRUE(gSecond.WaitTerminal());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  qnvwin32::SetPropertyFramePresenter(nullptr);
  EXPECT_EQ(gSecond.Values().back(), 101);
  // The first run is superseded before any report, so it reports nothing at all. Two frames were
  // shown, one for each run.
  EXPECT_TRUE(gRecorder.Values().empty()) << "the first says nothing";
  EXPECT_FALSE(fs::exists(root.DriveC("first.avi")));
  EXPECT_EQ(frames, 2);
}

TEST_F(Conversion, AProcessEndingMidConversionLeavesNoPartialFile) {
  OnC(TheFixtures().pal, "in.mpg");
  std::string stamp = root.Scratch() + "/exit-stamp";
  // The helper converts and exits mid-conversion. It writes to the stamp file the steady clock
  // reading at ExitProcess.
  pid_t child =
      qnvwin32::testing::StartHelper("ConvertAndExit", {"C:\\in.mpg", "C:\\out.avi", stamp});
  ASSERT_GT(child, 0);
  // The helper's exit code is expected to be 3.
  EXPECT_EQ(qnvwin32::testing::WaitHelper(child), 3);
  auto ended = std::chrono::steady_clock::now();
  // The end itself is timed, from ExitProcess to the process's end: the stop of the live graph,
  // not the wait for its threads' 2 s, and not how long the start took on a busy machine.
  std::int64_t exiting = 0;
  // A missing or unreadable stamp leaves exiting at 0, and the assertion below then fails.
  std::ifstream(stamp) >> exiting;
  ASSERT_GT(exiting, 0) << "the helper wrote no stamp";
  // Rebuilds the helper's clock reading from its raw ticks and measures from it to the moment
  // WaitHelper returned here.
  auto exitTook =
      ended - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(exiting));
  EXPECT_LT(exitTook, std::chrono::seconds(5));
  // Neither the target nor its .part file may be left behind by the cut-short run.
  EXPECT_FALSE(fs::exists(root.DriveC("out.avi"))) << "the conversion was cut short";
  EXPECT_FALSE(fs::exists(root.DriveC("out.avi.part")));
}

} // namespace

namespace {

// Sends a request to the virtual drive E:; false with the request's error.
bool DriveRequest(DWORD code, const void* in, DWORD size) {
  // Opens the volume device of drive E: for the request, sharing both read and write.
  HANDLE drive = CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD returned = 0;
  // No output buffer is given, so only success or failure comes back.
  bool done = DeviceIoControl(drive, code, const_cast<void*>(in), size, nullptr, 0, &returned,
                              nullptr) != FALSE;
  // Saved before CloseHandle and restored after it, so the caller's GetLastError reports the
  // request's error rather than the close's.
  DWORD error = GetLastError();
  CloseHandle(drive);
  SetLastError(error);
  return done;
}

// An MPEG-1 stream as the track of a Video CD in the virtual drive E: of a running kernel host.
void InsertVideoCd(const std::string& image, const std::string& mpeg) {
  // Builds a disc image from the stream and writes it to the image path on the host.
  videocd::VideoCdBin disc(videocd::ReadAll(mpeg));
  videocd::WriteAll(image, disc.bin);
  MountRecord record = kerneltest::PlainRecord('E', qnvwin32::WindowsPathFromHost(image));
  // The record describes 2352-byte sectors, anchor sector 16, and an offset of 16 × 2352 = 37,632
  // bytes.
  record.sectorSize = 2352;
  record.anchorSector = 16;
  record.typeOrOffset = 16 * 2352;
  // A fatal assertion inside a void helper only returns from the helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(DriveRequest(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record)) << GetLastError();
}

TEST_F(Conversion, ConvertsTheTrackOfAVideoCdInAVirtualDrive) {
  // The driver and a kernel host for this root must be running before drive E: accepts an image;
  // the host's log is printed if it does not come up.
  kerneltest::InstallDriver();
  kerneltest::KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_NO_FATAL_FAILURE(InsertVideoCd(root.Scratch() + "/videocd.bin", TheFixtures().pal));

  std::vector<LONG> values = Convert("E:\\MPEGAV\\AVSEQ01.DAT", "C:\\out.avi");
  ExpectProgressThen(values, 101);
  std::string out = root.DriveC("out.avi");
  // Read through the virtual drive, the stream must encode exactly as the oracle encodes the PAL
  // fixture read from the host.
  EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -map 0 -c copy -f streamhash -"),
            OfFixture("ffmpeg -nostdin -v error -threads 1 -i '" + TheFixtures().pal +
                      "' -threads 1 -filter_threads 1 -c:v mpeg4 -vtag DIVX -b:v 150k -g 5 "
                      "-c:a pcm_s16le -f streamhash -"));
}

// A source whose reads start failing part way, inside the source file or because its disc left
// the drive, ends the conversion with 102 and leaves no target: the end of what was read is no
// end of the stream.
TEST_F(Conversion, ASourceThatStopsReadingMidStreamLeavesNoTarget) {
  // Started once for both cases; the file case does not use drive E:, but it shares the same
  // setup.
  kerneltest::InstallDriver();
  kerneltest::KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  // 8 s, so that half of the stream is several seconds of pictures.
  std::string longer = videocd::CachedVcdMpeg(TheFixtures().dir, TvSystem::Ntsc, 8);
  struct Case {
    const char* name;
    bool onVirtualDrive;
    // Captureless lambdas, so they convert to plain function pointers.
    void (*fault)();
  } const kCases[] = {
      {"the source file's read fails", false, [] { qnvmedia::FailStep("SourceFile::Read"); }},
      {"the disc is ejected", true,
       [] {
         char letter = 'E';
         // Removes the image from drive E: while the conversion is still reading it.
         EXPECT_TRUE(DriveRequest(IOCTL_VCD_REMOVE_IMAGE, &letter, 1)) << GetLastError();
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gRecorder.Reset();
    qnvmedia::ClearStepFailures();
    // The host copy is made in both cases; the drive case then replaces the source path.
    std::string source = OnC(longer, "in.mpg");
    if (c.onVirtualDrive) {
      ASSERT_NO_FATAL_FAILURE(InsertVideoCd(root.Scratch() + "/videocd.bin", longer));
      source = "E:\\MPEGAV\\AVSEQ01.DAT";
    }
    // Half way through the stream, once its probe is done.
    qnvmedia::OnSourceReadAt(fs::file_size(longer) / 2, c.fault);
    std::vector<LONG> values = Convert(source, "C:\\out.avi");
    // A 101 cannot appear either: ExpectProgressThen allows only percents before the final 102.
    ExpectProgressThen(values, 102);
    EXPECT_FALSE(fs::exists(root.DriveC("out.avi")));
    EXPECT_FALSE(fs::exists(root.DriveC("out.avi.part")));
  }
}

} // namespace
