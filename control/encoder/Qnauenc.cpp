// QNAUENC on LAME. Each call encodes straight into the file, so the encoder holds no more than
// LAME's own frame buffer; the Xing frame at the head is rewritten at the close so that players
// know the exact length.
#include "control/encoder/Qnauenc.h"

#include <lame/lame.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qnvwin32/Exports.h"
#include "qnvwin32/Paths.h"

namespace {

constexpr int kInputRate = 44100;
constexpr int kInputChannels = 2;
// Four MPEG-1 layer III frames of stereo input per call.
constexpr int kValuesPerCall = 1152 * 4 * kInputChannels;

bool ModeTaken(int channelMode) {
  return channelMode == STEREO || channelMode == JOINT_STEREO || channelMode == MONO;
}

// LAME would pick the nearest rate for any other; a rate asked for is the rate made, or none.
bool RateTaken(int sampleRate) {
  switch (sampleRate) {
  case 0:
  case 8000:
  case 11025:
  case 12000:
  case 16000:
  case 22050:
  case 24000:
  case 32000:
  case 44100:
  case 48000:
    return true;
  default:
    return false;
  }
}

} // namespace

struct QnauencEncoder {
  lame_global_flags* lame = nullptr;
  std::FILE* file = nullptr;
  bool failed = false;
  // Room for LAME's worst case of one call: 1.25 x samples + 7200 bytes.
  std::vector<unsigned char> out = std::vector<unsigned char>(kValuesPerCall * 5 / 8 + 7200);
  // A value left over from an odd count: the left channel of a frame whose right comes next.
  bool carry = false;
  short carried = 0;

  bool Write(int bytes) {
    if (bytes < 0) {
      failed = true;
    } else if (bytes > 0 && std::fwrite(out.data(), 1, static_cast<std::size_t>(bytes), file) !=
                                static_cast<std::size_t>(bytes)) {
      failed = true;
    }
    return !failed;
  }
};

QNV_BEGIN_C

int QnauencOpen(const char* path, QnauencEncoder** encoder, int bitrate, int channelMode,
                int sampleRate) {
  if (encoder == nullptr) {
    return 0;
  }
  *encoder = nullptr;
  if (path == nullptr || bitrate <= 0 || !RateTaken(sampleRate) || !ModeTaken(channelMode)) {
    return 0;
  }
  qnvwin32::ResolvedPath resolved = qnvwin32::ResolvePath(path);
  if (resolved.kind != qnvwin32::ResolvedPath::Kind::HostFile) {
    return 0;
  }
  lame_global_flags* lame = lame_init();
  if (lame == nullptr) {
    return 0;
  }
  lame_set_in_samplerate(lame, kInputRate);
  lame_set_num_channels(lame, kInputChannels);
  lame_set_out_samplerate(lame, sampleRate);
  lame_set_brate(lame, bitrate);
  lame_set_mode(lame, static_cast<MPEG_mode>(channelMode));
  lame_set_bWriteVbrTag(lame, 1);
  // Settings LAME refuses create no file.
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return 0;
  }
  // Read back at the close, when LAME rewrites the Xing frame.
  std::FILE* file = std::fopen(resolved.host.c_str(), "w+b");
  if (file == nullptr) {
    lame_close(lame);
    return 0;
  }
  auto* made = new QnauencEncoder;
  made->lame = lame;
  made->file = file;
  *encoder = made;
  return kValuesPerCall;
}

int QnauencEncode(QnauencEncoder* encoder, const short* samples, int sampleCount) {
  if (encoder == nullptr || sampleCount < 0 || sampleCount > kValuesPerCall ||
      (samples == nullptr && sampleCount > 0) || encoder->failed) {
    return 0;
  }
  // LAME takes whole frames; an odd value waits for its partner.
  std::vector<short> joined;
  const short* in = samples;
  int values = sampleCount;
  if (encoder->carry && values > 0) {
    joined.reserve(static_cast<std::size_t>(values) + 1);
    joined.push_back(encoder->carried);
    joined.insert(joined.end(), samples, samples + values);
    in = joined.data();
    values += 1;
    encoder->carry = false;
  }
  if (values % 2 != 0) {
    encoder->carry = true;
    encoder->carried = in[values - 1];
    values -= 1;
  }
  if (values == 0) {
    return 1;
  }
  int bytes =
      lame_encode_buffer_interleaved(encoder->lame, const_cast<short*>(in), values / 2,
                                     encoder->out.data(), static_cast<int>(encoder->out.size()));
  return encoder->Write(bytes) ? 1 : 0;
}

int QnauencClose(QnauencEncoder* encoder) {
  if (encoder == nullptr) {
    return 0;
  }
  if (!encoder->failed) {
    encoder->Write(lame_encode_flush(encoder->lame, encoder->out.data(),
                                     static_cast<int>(encoder->out.size())));
  }
  if (!encoder->failed) {
    lame_mp3_tags_fid(encoder->lame, encoder->file);
  }
  bool written = !encoder->failed && std::fflush(encoder->file) == 0;
  written = std::fclose(encoder->file) == 0 && written;
  lame_close(encoder->lame);
  delete encoder;
  return written ? 1 : 0;
}

QNV_END_C

QNV_EXTERN_C QNV_API const QnvOrdinalExport QnvOrdinalExports[] = {
    {2, "QnauencEncode"}, {3, "QnauencClose"}, {4, "QnauencOpen"}, {0, nullptr}};
