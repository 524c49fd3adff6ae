// The playback graph behind CLSID_FilterGraph: a file source with its decoder (libavformat,
// libavcodec, libswresample) feeding one audio output on a streaming thread. The position is
// counted from what the output has played, so a query answers where the sound is, not how far
// the decoder ran ahead.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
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
#include "windows.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace qnvmedia {

namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2; // interleaved 16-bit stereo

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

std::string Utf8(LPCWSTR text) {
  if (text == nullptr) {
    return "";
  }
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) {
    return "";
  }
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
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

// ---- the source and its decoder ----

class TrackSource {
public:
  static std::unique_ptr<TrackSource> Open(const std::string& host) {
    std::unique_ptr<TrackSource> s(new TrackSource);
    if (avformat_open_input(&s->format_, host.c_str(), nullptr, nullptr) != 0) {
      return nullptr;
    }
    if (avformat_find_stream_info(s->format_, nullptr) < 0) {
      return nullptr;
    }
    const AVCodec* codec = nullptr;
    s->stream_ = av_find_best_stream(s->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s->stream_ < 0 || codec == nullptr) {
      return nullptr;
    }
    AVStream* st = s->format_->streams[s->stream_];
    s->codec_ = avcodec_alloc_context3(codec);
    if (s->codec_ == nullptr || avcodec_parameters_to_context(s->codec_, st->codecpar) < 0 ||
        avcodec_open2(s->codec_, codec, nullptr) < 0 || s->codec_->sample_rate <= 0) {
      return nullptr;
    }
    s->rate_ = s->codec_->sample_rate;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      s->duration_ = static_cast<double>(st->duration) * av_q2d(st->time_base);
    } else if (s->format_->duration != AV_NOPTS_VALUE && s->format_->duration > 0) {
      s->duration_ = static_cast<double>(s->format_->duration) / AV_TIME_BASE;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&s->resampler_, &stereo, AV_SAMPLE_FMT_S16, s->rate_,
                            &s->codec_->ch_layout, s->codec_->sample_fmt, s->rate_, 0,
                            nullptr) < 0 ||
        swr_init(s->resampler_) < 0) {
      return nullptr;
    }
    // A file whose first frame does not decode is no track.
    if (!s->SeekTo(0)) {
      return nullptr;
    }
    std::vector<std::int16_t> probe;
    if (!s->Next(probe) || probe.empty()) {
      return nullptr;
    }
    // A compressed file's container duration counts the encoder's delay and padding (LAME's
    // 1105 samples and more); the samples the decoder gives are the track's length.
    if (st->codecpar->codec_id != AV_CODEC_ID_PCM_S16LE) {
      std::int64_t frames = static_cast<std::int64_t>(probe.size()) / kChannels;
      while (s->Next(probe)) {
        frames += static_cast<std::int64_t>(probe.size()) / kChannels;
      }
      s->duration_ = static_cast<double>(frames) / s->rate_;
    }
    if (s->duration_ <= 0 || !s->SeekTo(0)) {
      return nullptr;
    }
    return s;
  }
  ~TrackSource() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    swr_free(&resampler_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }
  TrackSource(const TrackSource&) = delete;
  TrackSource& operator=(const TrackSource&) = delete;

  [[nodiscard]] int Rate() const { return rate_; }
  [[nodiscard]] double Duration() const { return duration_; }

  // The next samples are those from sample frame `frame` on.
  bool SeekTo(std::int64_t frame) {
    AVStream* st = format_->streams[stream_];
    std::int64_t ts = av_rescale_q(frame, AVRational{1, rate_}, st->time_base);
    if (av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0) {
      return false;
    }
    avcodec_flush_buffers(codec_);
    swr_close(resampler_);
    swr_init(resampler_);
    skipTo_ = frame;
    next_ = -1;
    ended_ = false;
    flushed_ = false;
    return true;
  }

  // Decoded stereo frames in order; false at the end of the file.
  bool Next(std::vector<std::int16_t>& out) {
    out.clear();
    while (out.empty()) {
      if (ended_) {
        return false;
      }
      int got = avcodec_receive_frame(codec_, frame_);
      if (got == AVERROR(EAGAIN)) {
        if (!Feed()) {
          ended_ = true;
        }
        continue;
      }
      if (got < 0) {
        ended_ = true;
        return false;
      }
      Convert(out);
      av_frame_unref(frame_);
    }
    return true;
  }

private:
  TrackSource() : packet_(av_packet_alloc()), frame_(av_frame_alloc()) {}

  bool Feed() {
    while (av_read_frame(format_, packet_) >= 0) {
      bool ours = packet_->stream_index == stream_;
      int sent = ours ? avcodec_send_packet(codec_, packet_) : 0;
      av_packet_unref(packet_);
      if (ours && sent >= 0) {
        return true;
      }
    }
    // Flush the decoder's last frames once.
    if (!flushed_) {
      flushed_ = true;
      avcodec_send_packet(codec_, nullptr);
      return true;
    }
    return false;
  }

  void Convert(std::vector<std::int16_t>& out) {
    std::int64_t first = next_;
    if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
      first = av_rescale_q(frame_->best_effort_timestamp, format_->streams[stream_]->time_base,
                           AVRational{1, rate_});
    }
    if (first < 0) {
      first = 0;
    }
    int capacity = swr_get_out_samples(resampler_, frame_->nb_samples);
    std::vector<std::int16_t> converted(static_cast<std::size_t>(capacity) * kChannels);
    auto* target = reinterpret_cast<std::uint8_t*>(converted.data());
    int n =
        swr_convert(resampler_, &target, capacity,
                    const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
    if (n <= 0) {
      return;
    }
    next_ = first + n;
    // The seek landed at or before the frame asked for: samples before it are not played.
    std::int64_t skip = std::clamp<std::int64_t>(skipTo_ - first, 0, n);
    out.assign(converted.begin() + skip * kChannels, converted.begin() + n * kChannels);
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVPacket* packet_;
  AVFrame* frame_;
  int stream_ = -1;
  int rate_ = 0;
  double duration_ = 0;
  std::int64_t skipTo_ = 0;
  std::int64_t next_ = -1;
  bool ended_ = false;
  bool flushed_ = false;
};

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
    std::string path = Utf8(file);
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
    std::unique_ptr<TrackSource> source = TrackSource::Open(resolved.host);
    if (!source) {
      return VFW_E_CANNOT_RENDER;
    }
    source_ = std::move(source);
    config_ = config;
    stopTime_ = source_->Duration();
    position_ = 0;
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
  bool OutputEndedLocked() const { return streaming_ && streaming_->ended; }

  void StartStreamingLocked() {
    auto s = std::make_unique<Streaming>();
    s->output = MakeOutput(config_, source_->Rate());
    s->from = position_;
    int rate = source_->Rate();
    auto first = static_cast<std::int64_t>(std::llround(position_ * rate));
    auto last = static_cast<std::int64_t>(std::llround(stopTime_ * rate));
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
