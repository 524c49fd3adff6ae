// The conversion's streaming thread. Pictures go one for one from the MPEG-1 decoder through the
// in-place filters (sharing the decoder's reference-counted buffers) into the compressor's
// encoder; decoded audio becomes 16-bit interleaved PCM at the source's rate and channels. The
// AVI muxer writes the File Writer's ".part" file (OpenDML past 1 GB). libavcodec runs with one
// thread: VCD pictures are small, and one thread keeps the output the same on every run.
#include "Pipeline.h"

#include <cstring>
#include <functional>

#include "qnvmedia/StepFailures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace qnvmedia {

// Takes over the plan's references: the filter pointers and the writer move across, and the rest
// is moved or copied.
ConversionPlan::ConversionPlan(ConversionPlan&& other) noexcept
    : source(std::move(other.source)), probe(other.probe), inPlace(std::move(other.inPlace)),
      encoder(std::move(other.encoder)), fourcc(other.fourcc), bitRate(other.bitRate),
      keyFrameRate(other.keyFrameRate), audio(other.audio), writer(other.writer),
      position(other.position) {
  // Emptying the list and nulling the writer keeps the moved-from plan's destructor from releasing
  // references that now belong to this one.
  other.inPlace.clear();
  other.writer = nullptr;
}

// Drops the one reference the plan holds on each in-place filter and on the writer; a moved-from
// plan has none left to drop.
ConversionPlan::~ConversionPlan() {
  for (TransInPlaceFilter* f : inPlace) {
    f->Release();
  }
  if (writer != nullptr) {
    writer->Release();
  }
}

namespace {

// REFERENCE_TIME counts 100 ns units, so one picture at 25 fps lasts 10000000 / 25 = 400000 units.
constexpr std::int64_t kUnitsPerSecond = 10000000; // 100 ns

// A decoded picture as a sample for the in-place filters: it shares the frame's buffers.
class PictureSample final : public IMediaSample {
public:
  // Wraps the decoder's frame without copying it, so whatever a filter writes through GetPointer
  // lands in the picture that the encoder later receives.
  PictureSample(AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME end)
      : frame_(frame), start_(start), end_(end) {}
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(*riid, IID_IUnknown) || IsEqualIID(*riid, IID_IMediaSample)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The sample lives for one Transform call on the streaming thread's stack.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  // Only the first plane is exposed; filters see the start of the frame's first data buffer.
  HRESULT WINAPI GetPointer(BYTE** buffer) override {
    if (buffer == nullptr) {
      return E_POINTER;
    }
    *buffer = frame_->data[0];
    return S_OK;
  }
  // The size is that of the whole first buffer, which can exceed the visible picture because of
  // line padding; a frame with no buffer reports 0.
  LONG WINAPI GetSize() override {
    return frame_->buf[0] != nullptr ? static_cast<LONG>(frame_->buf[0]->size) : 0;
  }
  HRESULT WINAPI GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (start == nullptr || end == nullptr) {
      return E_POINTER;
    }
    *start = start_;
    *end = end_;
    return S_OK;
  }
  LONG WINAPI GetActualDataLength() override { return GetSize(); }

private:
  AVFrame* frame_;
  REFERENCE_TIME start_;
  REFERENCE_TIME end_;
};

// Read state shared by ReadInput and SeekInput through the AVIOContext's opaque pointer; failed
// lets Run tell a read error apart from the end of the stream.
struct InputIo {
  SourceFile* file = nullptr;
  std::uint64_t position = 0;
  std::uint64_t limit = 0;
  bool failed = false;
  bool probed = false; // the stream's probe, which reads it through once, is done
};

// libavformat's read callback, reading the source file at the shared cursor.
int ReadInput(void* opaque, std::uint8_t* buffer, int size) {
  auto* in = static_cast<InputIo*>(opaque);
  // Actions keyed to the read position are taken only once probing is over, so the reads made by
  // avformat_find_stream_info never trigger them.
  if (in->probed) {
    if (std::function<void()> action = TakeSourceReadAction(in->position)) {
      action();
    }
  }
  // Reaching the limit while the file still has bytes is an error, not an end: e.g. limit 100000
  // in a 200000-byte file fails the read at position 100000 with EIO.
  if (in->position >= in->limit && in->position < in->file->Size()) {
    in->failed = true;
    return AVERROR(EIO);
  }
  std::size_t want = static_cast<std::size_t>(size);
  // Trims a read that would cross the limit: position 98304, limit 100000 and size 65536 give want
  // = 1696. The position check comes second so a cursor at or past the limit leaves want
  // unchanged.
  if (in->limit - in->position < want && in->position < in->limit) {
    want = static_cast<std::size_t>(in->limit - in->position);
  }
  std::int64_t n = in->file->Read(in->position, buffer, want);
  if (n < 0) {
    in->failed = true;
    return AVERROR(EIO);
  }
  // A read that returns no bytes becomes AVERROR_EOF, which Run treats as the normal end unless
  // failed was set.
  if (n == 0) {
    return AVERROR_EOF;
  }
  in->position += static_cast<std::uint64_t>(n);
  return static_cast<int>(n);
}

std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence) {
  auto* in = static_cast<InputIo*>(opaque);
  return SeekStream(in->file->Size(), in->position, offset, whence);
}

// All FFmpeg state for one conversion. Run opens the input, the decoders, the frames and packets
// and then the output, in that order, because OpenOutput reads the decoders' sizes and colour
// settings. Everything it allocates is freed by the destructor, whatever step failed.
struct Conversion {
  Conversion(ConversionPlan& p, const std::atomic<bool>& s) : plan(p), stop(s) {}
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  ConversionPlan& plan;
  const std::atomic<bool>& stop;

  InputIo io;
  AVIOContext* inputIo = nullptr;
  AVFormatContext* input = nullptr;
  AVFormatContext* output = nullptr;
  AVCodecContext* videoDecoder = nullptr;
  AVCodecContext* audioDecoder = nullptr;
  AVCodecContext* videoEncoder = nullptr;
  AVCodecContext* audioEncoder = nullptr;
  SwrContext* resampler = nullptr;
  AVStream* videoOut = nullptr;
  AVStream* audioOut = nullptr;
  int videoIn = -1;
  int audioIn = -1;
  std::int64_t pictures = 0;
  std::int64_t samples = 0;
  std::int64_t videoStart = AV_NOPTS_VALUE;
  AVFrame* frame = nullptr;
  AVFrame* pcm = nullptr;
  AVPacket* packet = nullptr;
  AVPacket* encoded = nullptr;
  bool headerWritten = false;

  // The free calls take null pointers, so a run that stopped early frees only what it made.
  ~Conversion() {
    av_packet_free(&packet);
    av_packet_free(&encoded);
    av_frame_free(&frame);
    av_frame_free(&pcm);
    swr_free(&resampler);
    avcodec_free_context(&videoDecoder);
    avcodec_free_context(&audioDecoder);
    avcodec_free_context(&videoEncoder);
    avcodec_free_context(&audioEncoder);
    if (input != nullptr) {
      avformat_close_input(&input);
    }
    // With AVFMT_FLAG_CUSTOM_IO the input's close leaves the AVIOContext alone. The buffer is
    // freed through the context because libavformat may have swapped the one allocated in
    // OpenInput.
    if (inputIo != nullptr) {
      av_freep(&inputIo->buffer);
      avio_context_free(&inputIo);
    }
    // Without a trailer the .part file is only closed here; RunConversion then discards it.
    if (output != nullptr) {
      if (output->pb != nullptr) {
        avio_closep(&output->pb);
      }
      avformat_free_context(output);
    }
  }

  bool OpenInput() {
    io.file = plan.source.get();
    io.limit = SourceReadLimit();
    constexpr int kBuffer = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    // The context has no write callback and a 64 KiB buffer, and it owns that buffer from here on.
    inputIo = avio_alloc_context(buffer, kBuffer, 0, &io, ReadInput, nullptr, SeekInput);
    if (inputIo == nullptr) {
      // No context took the buffer, so it is freed here.
      av_free(buffer);
      return false;
    }
    input = avformat_alloc_context();
    input->pb = inputIo;
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&input, nullptr, av_find_input_format("mpeg"), nullptr) < 0) {
      // A failed avformat_open_input has already freed the context it was given; the AVIOContext
      // stays with this object.
      input = nullptr;
      return false;
    }
    if (avformat_find_stream_info(input, nullptr) < 0) {
      return false;
    }
    // Reads from here on are the conversion's own reads.
    io.probed = true;
    // The first video stream and the first audio stream are taken; any further streams are
    // ignored.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      AVCodecParameters* p = input->streams[i]->codecpar;
      if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoIn < 0) {
        videoIn = static_cast<int>(i);
      } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && audioIn < 0) {
        audioIn = static_cast<int>(i);
      }
    }
    // A file with no video, or whose video is not MPEG-1, is refused.
    if (videoIn < 0 || input->streams[videoIn]->codecpar->codec_id != AV_CODEC_ID_MPEG1VIDEO) {
      return false;
    }
    // With audio off, no packet matches audioIn, so Run skips every audio packet.
    if (!plan.audio) {
      audioIn = -1;
    }
    return true;
  }

  // Returns null after freeing the context on any failure, so a caller only needs to test the
  // result.
  static AVCodecContext* OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
      return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (c == nullptr || avcodec_parameters_to_context(c, stream->codecpar) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    c->thread_count = 1;
    // With the packet time base set, best_effort_timestamp comes out in the stream's time base,
    // which is what Picture rescales from.
    c->pkt_timebase = stream->time_base;
    if (avcodec_open2(c, codec, nullptr) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    return c;
  }

  bool OpenOutput() {
    if (avformat_alloc_output_context2(&output, nullptr, "avi", nullptr) < 0) {
      return false;
    }
    AVStream* vin = input->streams[videoIn];
    const AVCodec* codec = avcodec_find_encoder_by_name(plan.encoder.c_str());
    if (codec == nullptr) {
      return false;
    }
    videoEncoder = avcodec_alloc_context3(codec);
    // Falls back to the probe's rate when the stream gives none, e.g. 0/1.
    AVRational rate = av_guess_frame_rate(input, vin, nullptr);
    if (rate.num <= 0 || rate.den <= 0) {
      rate = {plan.probe.frameRateNum, plan.probe.frameRateDen};
    }
    videoEncoder->width = videoDecoder->width;
    videoEncoder->height = videoDecoder->height;
    // Decoded pictures reach the encoder unconverted, so this format has to be the one the decoder
    // puts out.
    videoEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
    videoEncoder->framerate = rate;
    // The time base is one picture long (25/1 gives 1/25, 30000/1001 gives 1001/30000), so Picture
    // can use the picture count as pts.
    videoEncoder->time_base = av_inv_q(rate);
    videoEncoder->sample_aspect_ratio = av_guess_sample_aspect_ratio(input, vin, nullptr);
    videoEncoder->bit_rate = plan.bitRate;
    videoEncoder->gop_size = static_cast<int>(plan.keyFrameRate);
    videoEncoder->codec_tag = plan.fourcc;
    videoEncoder->thread_count = 1;
    videoEncoder->color_range = videoDecoder->color_range;
    videoEncoder->color_primaries = videoDecoder->color_primaries;
    videoEncoder->color_trc = videoDecoder->color_trc;
    videoEncoder->colorspace = videoDecoder->colorspace;
    videoEncoder->chroma_sample_location = videoDecoder->chroma_sample_location;
    if (avcodec_open2(videoEncoder, codec, nullptr) < 0) {
      return false;
    }
    videoOut = avformat_new_stream(output, nullptr);
    if (videoOut == nullptr ||
        avcodec_parameters_from_context(videoOut->codecpar, videoEncoder) < 0) {
      return false;
    }
    // The fourcc is set again on the stream after parameters_from_context, so the tag the AVI
    // header carries is the plan's.
    videoOut->codecpar->codec_tag = plan.fourcc;
    videoOut->time_base = videoEncoder->time_base;
    videoOut->avg_frame_rate = rate;
    videoOut->sample_aspect_ratio = videoEncoder->sample_aspect_ratio;
    if (audioDecoder != nullptr) {
      const AVCodec* pcmCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
      audioEncoder = avcodec_alloc_context3(pcmCodec);
      audioEncoder->sample_fmt = AV_SAMPLE_FMT_S16;
      audioEncoder->sample_rate = audioDecoder->sample_rate;
      if (av_channel_layout_copy(&audioEncoder->ch_layout, &audioDecoder->ch_layout) < 0) {
        return false;
      }
      // A time base of one sample lets Sound use the running sample count as pts.
      audioEncoder->time_base = {1, audioDecoder->sample_rate};
      if (avcodec_open2(audioEncoder, pcmCodec, nullptr) < 0) {
        return false;
      }
      audioOut = avformat_new_stream(output, nullptr);
      if (audioOut == nullptr ||
          avcodec_parameters_from_context(audioOut->codecpar, audioEncoder) < 0) {
        return false;
      }
      audioOut->time_base = audioEncoder->time_base;
    }
    if (avio_open(&output->pb, plan.writer->PartPath().c_str(), AVIO_FLAG_WRITE) < 0) {
      return false;
    }
    // Writing the header may change the streams' time bases, which is why Drain rescales every
    // packet.
    if (avformat_write_header(output, nullptr) < 0) {
      return false;
    }
    headerWritten = true;
    return true;
  }

  // Writes every packet the encoder has ready; EAGAIN (it wants more input) and EOF (it is fully
  // flushed) both count as success.
  bool Drain(AVCodecContext* encoder, AVStream* stream) {
    while (true) {
      int r = avcodec_receive_packet(encoder, encoded);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
        return true;
      }
      if (r < 0) {
        return false;
      }
      av_packet_rescale_ts(encoded, encoder->time_base, stream->time_base);
      encoded->stream_index = stream->index;
      // The interleaved write takes the packet's data and leaves the packet blank, so it can be
      // reused for the next receive.
      if (av_interleaved_write_frame(output, encoded) < 0) {
        return false;
      }
    }
  }

  bool Picture(AVFrame* picture) {
    AVStream* vin = input->streams[videoIn];
    std::int64_t pts = picture->best_effort_timestamp;
    // The start is fixed by the first timestamped picture: the stream's start_time if known, else
    // that picture's own pts.
    if (pts != AV_NOPTS_VALUE && videoStart == AV_NOPTS_VALUE) {
      videoStart = vin->start_time != AV_NOPTS_VALUE ? vin->start_time : pts;
    }
    // For example, time base 1/90000 and pts 3600 past the start give 400000 units (0.04 s); a
    // picture without a pts is placed by its count at the encoder's rate.
    REFERENCE_TIME start =
        pts != AV_NOPTS_VALUE
            ? av_rescale_q(pts - videoStart, vin->time_base, {1, static_cast<int>(kUnitsPerSecond)})
            : av_rescale_q(pictures, videoEncoder->time_base,
                           {1, static_cast<int>(kUnitsPerSecond)});
    // A picture timed before the start (e.g. pts below start_time) is clamped to 0.
    start = std::max<REFERENCE_TIME>(start, 0);
    REFERENCE_TIME end =
        start + av_rescale_q(1, videoEncoder->time_base, {1, static_cast<int>(kUnitsPerSecond)});
    PictureSample sample(picture, start, end);
    // Filters run in the plan's order on the same buffer; the first failure ends the conversion.
    for (TransInPlaceFilter* f : plan.inPlace) {
      if (FAILED(f->Transform(&sample))) {
        return false;
      }
    }
    // The graph's position moves only after every filter has taken the picture.
    plan.position->store(start);
    // The encoder decides picture types itself, as the source's are no hint for MPEG-4.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->quality = 0;
    // Output pts is just the picture count, so gaps in the source's timestamps do not reach the
    // AVI.
    picture->pts = pictures++;
    if (avcodec_send_frame(videoEncoder, picture) < 0) {
      return false;
    }
    return Drain(videoEncoder, videoOut);
  }

  bool Sound(AVFrame* decoded) {
    // The resampler is built from the first decoded frame's layout, format and rate, and it is
    // then kept for the rest of the run.
    if (resampler == nullptr) {
      if (swr_alloc_set_opts2(&resampler, &audioEncoder->ch_layout, AV_SAMPLE_FMT_S16,
                              audioEncoder->sample_rate, &decoded->ch_layout,
                              static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0,
                              nullptr) < 0 ||
          swr_init(resampler) < 0) {
        return false;
      }
    }
    av_frame_unref(pcm);
    pcm->format = AV_SAMPLE_FMT_S16;
    pcm->sample_rate = audioEncoder->sample_rate;
    if (av_channel_layout_copy(&pcm->ch_layout, &audioEncoder->ch_layout) < 0) {
      return false;
    }
    // An upper bound that includes samples the resampler still buffers; with nothing to give, the
    // frame is skipped.
    pcm->nb_samples = swr_get_out_samples(resampler, decoded->nb_samples);
    if (pcm->nb_samples <= 0) {
      return true;
    }
    if (av_frame_get_buffer(pcm, 0) < 0) {
      return false;
    }
    int n =
        swr_convert(resampler, pcm->data, pcm->nb_samples,
                    const_cast<const std::uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (n < 0) {
      return false;
    }
    // The resampler may buffer all of its input and put out nothing yet.
    if (n == 0) {
      return true;
    }
    pcm->nb_samples = n;
    pcm->pts = samples;
    samples += n;
    if (avcodec_send_frame(audioEncoder, pcm) < 0) {
      return false;
    }
    return Drain(audioEncoder, audioOut);
  }

  // Feeds a packet (null: the end) to a decoder and handles what comes out. Damaged data that
  // the decoder refuses is skipped: what decodes is converted.
  bool Decode(AVCodecContext* decoder, const AVPacket* in, bool video) {
    // A packet the decoder refuses as invalid is dropped, but the frames it already holds are
    // still received. EAGAIN counts as success, and any other error ends the run.
    int r = avcodec_send_packet(decoder, in);
    if (r < 0 && r != AVERROR_INVALIDDATA && r != AVERROR_EOF) {
      return r == AVERROR(EAGAIN);
    }
    while (true) {
      r = avcodec_receive_frame(decoder, frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
        return true;
      }
      if (r == AVERROR_INVALIDDATA) {
        continue;
      }
      if (r < 0) {
        return false;
      }
      // The frame is unreferenced after each use so the next receive can fill it.
      bool ok = video ? Picture(frame) : Sound(frame);
      av_frame_unref(frame);
      if (!ok) {
        return false;
      }
    }
  }

  bool Run() {
    if (!OpenInput()) {
      return false;
    }
    videoDecoder = OpenDecoder(input->streams[videoIn]);
    if (videoDecoder == nullptr) {
      return false;
    }
    if (audioIn >= 0) {
      // An audio stream without a working decoder is dropped, and the conversion goes on with
      // video alone.
      audioDecoder = OpenDecoder(input->streams[audioIn]);
      if (audioDecoder == nullptr) {
        audioIn = -1;
      }
    }
    frame = av_frame_alloc();
    pcm = av_frame_alloc();
    packet = av_packet_alloc();
    encoded = av_packet_alloc();
    if (frame == nullptr || pcm == nullptr || packet == nullptr || encoded == nullptr ||
        !OpenOutput()) {
      return false;
    }
    // Stop is checked before each packet, so a stop ends the run after at most one more packet.
    while (!stop) {
      int r = av_read_frame(input, packet);
      if (r < 0) {
        // A failed read is no end of the stream: the target would be cut short.
        if (io.failed) {
          return false;
        }
        break;
      }
      bool ok = true;
      if (packet->stream_index == videoIn) {
        ok = Decode(videoDecoder, packet, true);
      } else if (packet->stream_index == audioIn) {
        ok = Decode(audioDecoder, packet, false);
      }
      av_packet_unref(packet);
      if (!ok) {
        return false;
      }
    }
    // A stop that came after the last packet still fails the run here.
    if (stop || io.failed) {
      return false;
    }
    // The null packets flush the decoders, so pictures and sound they held back still reach the
    // encoders.
    if (!Decode(videoDecoder, nullptr, true) ||
        (audioDecoder != nullptr && !Decode(audioDecoder, nullptr, false))) {
      return false;
    }
    // A source that decoded to no picture gives no target.
    if (pictures == 0) {
      return false;
    }
    // The encoders are flushed, video first, only after the decoders' flush has delivered their
    // last frames.
    if (avcodec_send_frame(videoEncoder, nullptr) < 0 || !Drain(videoEncoder, videoOut)) {
      return false;
    }
    if (audioEncoder != nullptr &&
        (avcodec_send_frame(audioEncoder, nullptr) < 0 || !Drain(audioEncoder, audioOut))) {
      return false;
    }
    if (av_write_trailer(output) < 0) {
      return false;
    }
    // Write errors are sticky in the AVIOContext, so the error is read after the flush and before
    // the close frees the context.
    avio_flush(output->pb);
    bool clean = output->pb->error == 0;
    return avio_closep(&output->pb) >= 0 && clean;
  }
};

} // namespace

// The Conversion is scoped so its destructor has closed the .part file before Commit renames it or
// Discard removes it.
bool RunConversion(ConversionPlan& plan, const std::atomic<bool>& stop, std::mutex& stopMutex) {
  bool done = false;
  {
    Conversion conversion(plan, stop);
    done = conversion.Run();
  }
  if (done) {
    // A stop that comes after the last packet but before the rename still keeps the target.
    std::lock_guard lock(stopMutex);
    // Under stopMutex a stop cannot arrive between this check and the commit; a failed commit also
    // ends in Discard.
    if (!stop && plan.writer->Commit()) {
      return true;
    }
  }
  plan.writer->Discard();
  return false;
}

} // namespace qnvmedia
