// The playback graph behind CLSID_FilterGraph: a file source with its decoder (RIFF PCM read
// here, MPEG audio through mpg123, which loads in a moment where FFmpeg's libraries take a
// quarter of a second) feeding one audio output on a streaming thread. The position is
// counted from what the output has played, so a query answers where the sound is, not how far
// the decoder ran ahead.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include <alsa/asoundlib.h>

#include "dshow.h"
#include "qnvmedia/ComObject.h"
#include "qnvmedia/Playback.h"
#include "qnvmedia/StepFailures.h"
#include "qnvwin32/ComClasses.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "qnvwin32/WideText.h"
#include "windows.h"

#include <mpg123.h>

namespace qnvmedia {

namespace {

constexpr int kChannels = 2; // interleaved 16-bit stereo

std::string ConfigPath() {
  return qnvwin32::RootPath() + "/playback.conf";
}
std::string LogPath() {
  return qnvwin32::RootPath() + "/playback.log";
}

// Whole lines with O_APPEND, so that the lines of several processes never interleave.
void AppendLog(const std::string& line) {
  int fd = ::open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    return;
  }
  std::string whole = line + "\n";
  (void)!::write(fd, whole.data(), whole.size());
  ::close(fd);
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

// ---- outputs ----

class AudioOutput {
public:
  virtual ~AudioOutput() = default;
  // Blocks while the output's buffer is full; false when the output was aborted or failed.
  virtual bool Write(const std::int16_t* frames, std::int64_t count) = 0;
  // Waits until everything written was played (or the output was aborted).
  virtual void Drain() = 0;
  // Ends a Write or Drain of another thread at once.
  virtual void Abort() = 0;
  // Sample frames played since the output was made.
  virtual std::int64_t Played() = 0;
  [[nodiscard]] virtual bool Silent() const { return false; }
};

// No device: the samples are "played" at the clock's pace, so positions move in real time (or
// FACTOR times faster for tests).
class SilentOutput final : public AudioOutput {
public:
  SilentOutput(int rate, double clock)
      : rate_(rate), clock_(clock > 0 ? clock : 1.0), start_(std::chrono::steady_clock::now()) {}

  bool Write(const std::int16_t*, std::int64_t count) override {
    std::unique_lock lock(mutex_);
    written_ += count;
    // At most a tenth of a second ahead of the sound, as a device's buffer would be.
    return WaitUntilPlayed(lock, written_ - rate_ / 10);
  }
  void Drain() override {
    std::unique_lock lock(mutex_);
    WaitUntilPlayed(lock, written_);
  }
  void Abort() override {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    wake_.notify_all();
  }
  std::int64_t Played() override {
    std::lock_guard lock(mutex_);
    return PlayedLocked();
  }
  [[nodiscard]] bool Silent() const override { return true; }

private:
  std::int64_t PlayedLocked() {
    if (aborted_) {
      // The sound stops where it stood.
      if (!frozen_) {
        frozen_ = ClockFrames();
      }
      return std::min(*frozen_, written_);
    }
    return std::min(ClockFrames(), written_);
  }
  std::int64_t ClockFrames() const {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::int64_t>(elapsed.count() * clock_ * rate_);
  }
  bool WaitUntilPlayed(std::unique_lock<std::mutex>& lock, std::int64_t frames) {
    while (!aborted_ && PlayedLocked() < frames) {
      double seconds = static_cast<double>(frames) / (clock_ * rate_);
      auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
      wake_.wait_until(lock, due);
    }
    return !aborted_;
  }

  const int rate_;
  const double clock_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_; // guards written_, aborted_, frozen_
  std::condition_variable wake_;
  std::int64_t written_ = 0;
  bool aborted_ = false;
  std::optional<std::int64_t> frozen_;
};

// A sound device through ALSA ("pulse" is ALSA's PulseAudio plug-in).
class AlsaOutput final : public AudioOutput {
public:
  static std::unique_ptr<AlsaOutput> Open(const char* device, int rate) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      return nullptr;
    }
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels,
                           static_cast<unsigned>(rate), 1, 200000) < 0) {
      snd_pcm_close(pcm);
      return nullptr;
    }
    return std::unique_ptr<AlsaOutput>(new AlsaOutput(pcm));
  }
  ~AlsaOutput() override { snd_pcm_close(pcm_); }

  bool Write(const std::int16_t* frames, std::int64_t count) override {
    while (count > 0 && !aborted_) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, static_cast<snd_pcm_uframes_t>(count));
      if (n < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
          return false;
        }
        continue;
      }
      written_ += n;
      frames += n * kChannels;
      count -= n;
    }
    return !aborted_;
  }
  void Drain() override {
    if (!aborted_) {
      snd_pcm_drain(pcm_);
      drained_ = true;
    }
  }
  void Abort() override { aborted_ = true; }
  std::int64_t Played() override {
    if (drained_) {
      return written_;
    }
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0) {
      delay = 0;
    }
    return std::max<std::int64_t>(0, written_ - std::max<snd_pcm_sframes_t>(delay, 0));
  }

private:
  explicit AlsaOutput(snd_pcm_t* pcm) : pcm_(pcm) {}
  snd_pcm_t* pcm_;
  std::atomic<bool> aborted_{false};
  std::atomic<std::int64_t> written_{0};
  std::atomic<bool> drained_{false};
};

std::unique_ptr<AudioOutput> MakeOutput(const PlaybackConfig& config, int rate) {
  switch (config.output) {
  case AudioOutputKind::Alsa:
  case AudioOutputKind::Auto:
    if (auto alsa = AlsaOutput::Open("default", rate)) {
      return alsa;
    }
    break;
  case AudioOutputKind::Pulse:
    if (auto pulse = AlsaOutput::Open("pulse", rate)) {
      return pulse;
    }
    break;
  case AudioOutputKind::Silent:
    break;
  }
  return std::make_unique<SilentOutput>(rate, config.clock);
}

// ---- the sources ----

// A track file's samples as interleaved 16-bit stereo.
class TrackSource {
public:
  virtual ~TrackSource() = default;
  [[nodiscard]] virtual int Rate() const = 0;
  [[nodiscard]] virtual std::int64_t Frames() const = 0;
  // The next samples are those from sample frame `frame` on.
  virtual bool SeekTo(std::int64_t frame) = 0;
  // The next samples in order; false at the end of the file or when it cannot be read.
  virtual bool Next(std::vector<std::int16_t>& out) = 0;

  [[nodiscard]] double Duration() const { return static_cast<double>(Frames()) / Rate(); }
};

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A RIFF WAVE file of 16-bit PCM, mono or stereo. The chunks are checked against the file's
// size once, here; a data chunk that claims more than the file holds plays what is there.
class WavSource final : public TrackSource {
public:
  static std::unique_ptr<TrackSource> Open(const std::string& host) {
    std::unique_ptr<WavSource> s(new WavSource);
    s->file_.open(host, std::ios::binary);
    std::error_code error;
    std::uint64_t size = std::filesystem::file_size(host, error);
    std::uint8_t head[12];
    if (error || !s->file_.read(reinterpret_cast<char*>(head), sizeof head) ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
      return nullptr;
    }
    bool haveFormat = false;
    std::uint64_t at = 12;
    while (at + 8 <= size) {
      std::uint8_t chunk[8];
      s->file_.seekg(static_cast<std::streamoff>(at));
      if (!s->file_.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
        return nullptr;
      }
      std::uint64_t length = Le32(chunk + 4);
      std::uint64_t body = at + 8;
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
        std::uint8_t format[16];
        if (length < sizeof format || !s->file_.read(reinterpret_cast<char*>(format), 16)) {
          return nullptr;
        }
        s->channels_ = Le16(format + 2);
        s->rate_ = static_cast<int>(Le32(format + 4));
        // 1 PCM; 0xFFFE names its format in an extension, which the system never writes.
        if (Le16(format) != 1 || Le16(format + 14) != 16 ||
            (s->channels_ != 1 && s->channels_ != 2) || s->rate_ < 8000 || s->rate_ > 192000) {
          return nullptr;
        }
        haveFormat = true;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        if (!haveFormat) {
          return nullptr;
        }
        std::uint64_t bytes = std::min(length, size - body);
        s->dataOffset_ = body;
        s->frames_ = static_cast<std::int64_t>(bytes / (2 * s->channels_));
        break;
      }
      at = body + length + (length & 1);
    }
    if (s->frames_ <= 0) {
      return nullptr;
    }
    return s;
  }

  [[nodiscard]] int Rate() const override { return rate_; }
  [[nodiscard]] std::int64_t Frames() const override { return frames_; }
  bool SeekTo(std::int64_t frame) override {
    next_ = std::clamp<std::int64_t>(frame, 0, frames_);
    file_.clear();
    return true;
  }
  bool Next(std::vector<std::int16_t>& out) override {
    constexpr std::int64_t kChunkFrames = 4096;
    std::int64_t count = std::min(kChunkFrames, frames_ - next_);
    if (count <= 0) {
      return false;
    }
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count * 2 * channels_));
    file_.seekg(static_cast<std::streamoff>(dataOffset_ +
                                            static_cast<std::uint64_t>(next_) * 2 * channels_));
    if (!file_.read(reinterpret_cast<char*>(raw.data()),
                    static_cast<std::streamsize>(raw.size()))) {
      return false;
    }
    out.resize(static_cast<std::size_t>(count * kChannels));
    for (std::int64_t i = 0; i < count; ++i) {
      for (int c = 0; c < kChannels; ++c) {
        int from = channels_ == 1 ? 0 : c;
        out[static_cast<std::size_t>(i * kChannels + c)] =
            static_cast<std::int16_t>(Le16(raw.data() + (i * channels_ + from) * 2));
      }
    }
    next_ += count;
    return true;
  }

private:
  WavSource() = default;
  std::ifstream file_;
  int channels_ = 0;
  int rate_ = 0;
  std::uint64_t dataOffset_ = 0;
  std::int64_t frames_ = 0;
  std::int64_t next_ = 0;
};

// An MPEG audio file through mpg123, gapless: the encoder's delay and padding are not played, so
// the length is the source's, sample for sample.
class Mp3Source final : public TrackSource {
public:
  static std::unique_ptr<TrackSource> Open(const std::string& host) {
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) {
      return nullptr;
    }
    std::unique_ptr<Mp3Source> s(new Mp3Source);
    s->handle_ = mpg123_new(nullptr, nullptr);
    if (s->handle_ == nullptr) {
      return nullptr;
    }
    mpg123_param(s->handle_, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    mpg123_format_none(s->handle_);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) {
      mpg123_format(s->handle_, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open(s->handle_, host.c_str()) != MPG123_OK ||
        mpg123_scan(s->handle_) != MPG123_OK) {
      return nullptr;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(s->handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        channels != kChannels) {
      return nullptr;
    }
    s->rate_ = static_cast<int>(rate);
    s->frames_ = mpg123_length(s->handle_);
    std::vector<std::int16_t> first;
    // A file whose first frame does not decode is no track.
    if (s->frames_ <= 0 || !s->Next(first) || !s->SeekTo(0)) {
      return nullptr;
    }
    return s;
  }
  ~Mp3Source() override {
    if (handle_ != nullptr) {
      mpg123_close(handle_);
      mpg123_delete(handle_);
    }
  }

  [[nodiscard]] int Rate() const override { return rate_; }
  [[nodiscard]] std::int64_t Frames() const override { return frames_; }
  bool SeekTo(std::int64_t frame) override {
    return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0;
  }
  bool Next(std::vector<std::int16_t>& out) override {
    out.resize(8192);
    for (;;) {
      std::size_t done = 0;
      int result = mpg123_read(handle_, out.data(), out.size() * sizeof(std::int16_t), &done);
      out.resize(done / sizeof(std::int16_t) / kChannels * kChannels);
      if (!out.empty()) {
        return true;
      }
      if (result != MPG123_NEW_FORMAT) {
        return false;
      }
      out.resize(8192);
    }
  }

private:
  Mp3Source() = default;
  mpg123_handle* handle_ = nullptr;
  int rate_ = 0;
  std::int64_t frames_ = 0;
};

std::unique_ptr<TrackSource> OpenTrack(const std::string& host) {
  char head[12] = {};
  std::ifstream(host, std::ios::binary).read(head, sizeof head);
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    return WavSource::Open(host);
  }
  return Mp3Source::Open(host);
}

// ---- the graph ----

class PlaybackGraph final : public IGraphBuilder,
                            public IMediaControl,
                            public IMediaPosition,
                            public RefCounted {
public:
  ~PlaybackGraph() override { StopStreaming(); }

  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    if (riid != nullptr) {
      for (const auto& [iid, name] : {std::pair{&IID_IGraphBuilder, "IGraphBuilder"},
                                      std::pair{&IID_IMediaControl, "IMediaControl"},
                                      std::pair{&IID_IMediaPosition, "IMediaPosition"}}) {
        if (IsEqualIID(*riid, *iid) && StepFails(std::string("QueryInterface ") + name)) {
          if (object != nullptr) {
            *object = nullptr;
          }
          return E_NOINTERFACE;
        }
      }
    }
    return AnswerInterface(riid, object,
                           {{&IID_IGraphBuilder, static_cast<IGraphBuilder*>(this)},
                            {&IID_IFilterGraph, static_cast<IGraphBuilder*>(this)},
                            {&IID_IMediaControl, static_cast<IMediaControl*>(this)},
                            {&IID_IMediaPosition, static_cast<IMediaPosition*>(this)}});
  }
  QNV_COM_REFCOUNT

  // IFilterGraph and IGraphBuilder: the player only renders files.
  HRESULT WINAPI AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT WINAPI RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT WINAPI FindFilterByName(LPCWSTR, IBaseFilter** out) override {
    if (out != nullptr) {
      *out = nullptr;
    }
    return VFW_E_NOT_FOUND;
  }
  HRESULT WINAPI ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT WINAPI Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  HRESULT WINAPI AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** out) override {
    if (out != nullptr) {
      *out = nullptr;
    }
    return E_NOTIMPL;
  }

  // The file opens with its decoder at once, so a missing, empty or undecodable file fails
  // here and not at Run. Only a host file plays: a path is never handed to the host as written.
  HRESULT WINAPI RenderFile(LPCWSTR file, LPCWSTR) override {
    if (file == nullptr) {
      return E_POINTER;
    }
    std::string path = qnvwin32::Utf8FromWide(file);
    PlaybackConfig config = LoadPlaybackConfig();
    std::lock_guard lock(mutex_);
    if (config.log) {
      AppendLog("RenderFile " + path);
    }
    if (StepFails("IGraphBuilder::RenderFile")) {
      return E_FAIL;
    }
    // One file per graph, as the player renders into a fresh graph each time.
    if (source_) {
      return VFW_E_WRONG_STATE;
    }
    qnvwin32::ResolvedPath resolved = qnvwin32::ResolvePath(path);
    if (resolved.kind != qnvwin32::ResolvedPath::Kind::HostFile) {
      return VFW_E_NOT_FOUND;
    }
    std::unique_ptr<TrackSource> source = OpenTrack(resolved.host);
    if (!source) {
      return VFW_E_CANNOT_RENDER;
    }
    source_ = std::move(source);
    config_ = config;
    stopTime_ = source_->Duration();
    position_ = 0;
    // A graph that fails part way keeps what it rendered so far: here, the open source.
    if (StepFails("IGraphBuilder::RenderFile after the source")) {
      return VFW_E_CANNOT_CONNECT;
    }
    return S_OK;
  }

  // IMediaControl
  HRESULT WINAPI Run() override {
    std::lock_guard lock(mutex_);
    if (!source_) {
      return VFW_E_NOT_CONNECTED;
    }
    if (config_.log) {
      AppendLog("Run " + Seconds(position_));
    }
    running_ = true;
    if (!streaming_) {
      StartStreamingLocked();
    }
    return S_OK;
  }
  HRESULT WINAPI Pause() override { return E_NOTIMPL; }
  HRESULT WINAPI Stop() override {
    std::unique_lock lock(mutex_);
    if (!source_) {
      return S_OK;
    }
    StopStreamingLocked(lock);
    running_ = false;
    if (config_.log) {
      AppendLog("Stop " + Seconds(position_));
    }
    return S_OK;
  }
  HRESULT WINAPI GetState(LONG, OAFilterState* state) override {
    if (state == nullptr) {
      return E_POINTER;
    }
    std::lock_guard lock(mutex_);
    *state = running_ ? State_Running : State_Stopped;
    return S_OK;
  }

  // IMediaPosition
  HRESULT WINAPI get_Duration(REFTIME* length) override {
    if (length == nullptr) {
      return E_POINTER;
    }
    if (StepFails("IMediaPosition::get_Duration")) {
      return E_FAIL;
    }
    std::lock_guard lock(mutex_);
    if (!source_) {
      return VFW_E_NOT_CONNECTED;
    }
    *length = source_->Duration();
    return S_OK;
  }
  HRESULT WINAPI get_CurrentPosition(REFTIME* time) override {
    if (time == nullptr) {
      return E_POINTER;
    }
    if (StepFails("IMediaPosition::get_CurrentPosition")) {
      return E_FAIL;
    }
    std::lock_guard lock(mutex_);
    if (!source_) {
      return VFW_E_NOT_CONNECTED;
    }
    *time = PositionLocked();
    return S_OK;
  }
  // A seek while the output plays goes on playing from there; once the output ended (stop time
  // or end of file) a seek only moves the position, and only the next Run plays again.
  HRESULT WINAPI put_CurrentPosition(REFTIME time) override {
    if (StepFails("IMediaPosition::put_CurrentPosition")) {
      return E_FAIL;
    }
    std::unique_lock lock(mutex_);
    if (!source_) {
      return VFW_E_NOT_CONNECTED;
    }
    bool playing = streaming_ && !OutputEndedLocked();
    StopStreamingLocked(lock);
    position_ = std::clamp(time, 0.0, source_->Duration());
    if (config_.log) {
      AppendLog("Seek " + Seconds(position_));
    }
    if (playing) {
      StartStreamingLocked();
    }
    return S_OK;
  }
  HRESULT WINAPI put_StopTime(REFTIME time) override {
    if (StepFails("IMediaPosition::put_StopTime")) {
      return E_FAIL;
    }
    std::lock_guard lock(mutex_);
    if (!source_) {
      return VFW_E_NOT_CONNECTED;
    }
    stopTime_ = std::clamp(time, 0.0, source_->Duration());
    return S_OK;
  }

private:
  struct Streaming {
    std::unique_ptr<AudioOutput> output;
    std::thread thread;
    std::atomic<bool> ended{false};
    double from = 0;
    std::int64_t frames = 0; // to the stop time
  };

  // Under mutex_.
  double PositionLocked() {
    if (!streaming_) {
      return position_;
    }
    double played =
        static_cast<double>(streaming_->output->Played()) / static_cast<double>(source_->Rate());
    return streaming_->from + played;
  }
  // The output played all it was given, or its thread ended (the file ended first).
  bool OutputEndedLocked() const {
    return streaming_ && (streaming_->ended || streaming_->output->Played() >= streaming_->frames);
  }

  void StartStreamingLocked() {
    auto s = std::make_unique<Streaming>();
    s->output = MakeOutput(config_, source_->Rate());
    s->from = position_;
    int rate = source_->Rate();
    auto first = static_cast<std::int64_t>(std::llround(position_ * rate));
    auto last = static_cast<std::int64_t>(std::llround(stopTime_ * rate));
    s->frames = std::max<std::int64_t>(0, last - first);
    Streaming* raw = s.get();
    TrackSource* source = source_.get();
    bool log = config_.log && s->output->Silent();
    s->thread = std::thread([raw, source, first, last, rate, log] {
      std::int64_t at = first;
      std::vector<std::int16_t> samples;
      bool aborted = false;
      if (at < last && source->SeekTo(at)) {
        while (at < last && source->Next(samples)) {
          std::int64_t count = std::min<std::int64_t>(
              static_cast<std::int64_t>(samples.size()) / kChannels, last - at);
          if (!raw->output->Write(samples.data(), count)) {
            aborted = true;
            break;
          }
          at += count;
        }
      }
      if (!aborted) {
        raw->output->Drain();
      }
      std::int64_t played = raw->output->Played();
      if (log) {
        AppendLog("Played " + std::to_string(played) + " to " +
                  Seconds(static_cast<double>(first + played) / rate));
      }
      raw->ended = true;
    });
    streaming_ = std::move(s);
  }

  // Ends the output where it stands; the position stays what it had played.
  void StopStreamingLocked(std::unique_lock<std::mutex>& lock) {
    if (!streaming_) {
      return;
    }
    position_ = PositionLocked();
    std::unique_ptr<Streaming> s = std::move(streaming_);
    s->output->Abort();
    // The thread takes no lock of the graph, so it ends without the lock held here.
    lock.unlock();
    s->thread.join();
    lock.lock();
    double played = static_cast<double>(s->output->Played()) / static_cast<double>(source_->Rate());
    position_ = s->from + played;
  }
  void StopStreaming() {
    std::unique_lock lock(mutex_);
    StopStreamingLocked(lock);
  }

  std::mutex mutex_; // guards everything below; the streaming thread only uses its Streaming
  std::unique_ptr<TrackSource> source_;
  PlaybackConfig config_;
  std::unique_ptr<Streaming> streaming_;
  double position_ = 0;
  double stopTime_ = 0;
  bool running_ = false;
};

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  std::size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The layer's graph is in the process's class table from the moment it is loaded.
[[maybe_unused]] const bool kRegistered = [] {
  qnvwin32::RegisterComClass(CLSID_FilterGraph, [](REFIID riid, void** object) -> HRESULT {
    if (StepFails("create " + qnvwin32::GuidString(CLSID_FilterGraph))) {
      if (object != nullptr) {
        *object = nullptr;
      }
      return REGDB_E_CLASSNOTREG;
    }
    auto* graph = new PlaybackGraph;
    HRESULT hr = graph->QueryInterface(riid, object);
    graph->Release();
    return hr;
  });
  return true;
}();

} // namespace

PlaybackConfig LoadPlaybackConfig() {
  PlaybackConfig config;
  std::ifstream in(ConfigPath());
  std::string line;
  while (in && std::getline(in, line)) {
    std::istringstream words(Trim(line));
    std::string key, value;
    words >> key >> value;
    if (key == "output") {
      config.output = value == "alsa"     ? AudioOutputKind::Alsa
                      : value == "pulse"  ? AudioOutputKind::Pulse
                      : value == "silent" ? AudioOutputKind::Silent
                                          : AudioOutputKind::Auto;
    } else if (key == "clock") {
      double clock = std::strtod(value.c_str(), nullptr);
      if (clock > 0 && std::isfinite(clock)) {
        config.clock = clock;
      }
    } else if (key == "log") {
      config.log = value == "on";
    }
  }
  return config;
}

bool SavePlaybackConfig(const PlaybackConfig& config) {
  const char* output = config.output == AudioOutputKind::Alsa     ? "alsa"
                       : config.output == AudioOutputKind::Pulse  ? "pulse"
                       : config.output == AudioOutputKind::Silent ? "silent"
                                                                  : "auto";
  std::string temp = ConfigPath() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "output " << output << "\nclock " << config.clock << "\nlog "
        << (config.log ? "on" : "off") << "\n";
    if (!out.flush()) {
      return false;
    }
  }
  return std::rename(temp.c_str(), ConfigPath().c_str()) == 0;
}

std::vector<std::string> PlaybackLog() {
  std::vector<std::string> lines;
  std::ifstream in(LogPath());
  std::string line;
  while (in && std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

} // namespace qnvmedia
