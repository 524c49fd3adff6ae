// The File Source's reader and the MPEG-1 splitter's probe.
#include <algorithm>
#include <cstring>
#include <functional>

#include "Conversion.h"
#include "qnvmedia/StepFailures.h"
#include "windows.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qnvmedia {

namespace {

// Assembles four bytes as a little-endian unsigned value, the order RIFF stores its sizes in; the
// bytes 01 02 00 00 give 513.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

} // namespace

// Accepts a RIFF header whose form type is CDXA and walks its chunks within the first length bytes
// of head. It returns nullopt when the header does not match or when no "data" chunk header fits
// inside those bytes, so a data chunk starting beyond the probed head is never found.
std::optional<SourceFile::CdxaLayout>
SourceFile::ParseCdxa(const std::uint8_t* head, std::size_t length, std::uint64_t fileSize) {
  if (length < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "CDXA", 4) != 0) {
    return std::nullopt;
  }
  // Chunks up to "data"; a data size past the file's end counts only the sectors that are there,
  // and a partial last sector is dropped.
  std::uint64_t at = 12;
  while (at + 8 <= length) {
    std::uint64_t chunkSize = Le32(head + at + 4);
    if (std::memcmp(head + at, "data", 4) == 0) {
      std::uint64_t begin = at + 8;
      std::uint64_t end = std::min(fileSize, begin + chunkSize);
      CdxaLayout layout;
      layout.dataOffset = begin;
      // A data chunk that starts at or past fileSize yields zero sectors rather than a negative
      // count.
      layout.sectors = end > begin ? (end - begin) / kRawSector : 0;
      return layout;
    }
    // RIFF pads each chunk to an even length, so a chunk of size 5 moves the cursor 8 + 5 + 1 = 14
    // bytes to the next chunk header.
    at += 8 + chunkSize + (chunkSize & 1);
  }
  return std::nullopt;
}

// Opens the file for reading, measures it and reads up to its first 512 bytes to decide whether
// Read serves raw bytes or the user data of CDXA sectors. It returns null when the file can't be
// opened, sized or read.
std::shared_ptr<SourceFile> SourceFile::Open(const std::string& path) {
  HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  std::shared_ptr<SourceFile> file(new SourceFile);
  // The handle is stored before any check, so the destructor closes it on each early return below.
  file->handle_ = handle;
  DWORD high = 0;
  DWORD low = GetFileSize(handle, &high);
  // An all-ones low part can be a real size, so only GetLastError tells a failure apart.
  if (low == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS) {
    return nullptr;
  }
  file->fileSize_ = std::uint64_t{high} << 32 | low;
  // size_ is the logical length that Read exposes; for CDXA it becomes sectors * kUserData.
  file->size_ = file->fileSize_;
  std::uint8_t head[512] = {};
  std::size_t headLength = static_cast<std::size_t>(std::min<std::uint64_t>(512, file->fileSize_));
  if (headLength > 0 && !file->ReadRaw(0, head, headLength)) {
    return nullptr;
  }
  if (auto layout = ParseCdxa(head, headLength, file->fileSize_)) {
    file->cdxa_ = true;
    file->layout_ = *layout;
    file->size_ = layout->sectors * kUserData;
  }
  return file;
}

SourceFile::~SourceFile() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
  }
}

// Seeks, then reads exactly length bytes. The mutex keeps another thread from moving the shared
// file pointer between the seek and the reads. Returns false on a seek or read error, or when the
// file ends before length bytes arrive.
bool SourceFile::ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  std::lock_guard lock(mutex_);
  LONG high = static_cast<LONG>(offset >> 32);
  if (SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
          0xFFFFFFFFu &&
      GetLastError() != ERROR_SUCCESS) {
    return false;
  }
  while (length > 0) {
    // ReadFile takes a DWORD count, so each slice is at most 1 MiB.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 20));
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, chunk, &got, nullptr) || got == 0) {
      return false;
    }
    buffer += got;
    length -= got;
  }
  return true;
}

// Returns the bytes copied, 0 at or past the logical end, or -1 on failure; the step-failure seam
// is consulted only for reads that start inside the data.
std::int64_t SourceFile::Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  if (offset >= size_) {
    return 0;
  }
  if (StepFails("SourceFile::Read")) {
    return -1;
  }
  // Reads near the end come back short: with size_ 100, offset 90 and length 50, only 10 bytes are
  // read.
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  if (!cdxa_) {
    return ReadRaw(offset, buffer, length) ? static_cast<std::int64_t>(length) : -1;
  }
  std::size_t done = 0;
  std::uint8_t sector[kRawSector];
  // Each pass reads one whole raw sector and copies its user data from within onward; a read that
  // crosses a sector boundary finishes the current sector first, then starts the next at within 0.
  while (done < length) {
    std::uint64_t logical = offset + done;
    std::uint64_t index = logical / kUserData;
    std::uint64_t within = logical % kUserData;
    if (!ReadRaw(layout_.dataOffset + index * kRawSector, sector, kRawSector)) {
      return -1;
    }
    std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kUserData - within, length - done));
    std::memcpy(buffer + done, sector + kUserOffset + within, n);
    done += n;
  }
  return static_cast<std::int64_t>(done);
}

// Moves position the way an avio seek callback must. AVSEEK_SIZE reports size without moving, the
// AVSEEK_FORCE bit is ignored, and a negative target fails and leaves position unchanged. With
// size 1000, SEEK_END and offset -200 move to 800.
std::int64_t SeekStream(std::uint64_t size, std::uint64_t& position, std::int64_t offset,
                        int whence) {
  auto end = static_cast<std::int64_t>(size);
  std::int64_t to = 0;
  switch (whence & ~AVSEEK_FORCE) {
  case AVSEEK_SIZE:
    return end;
  case SEEK_SET:
    to = offset;
    break;
  case SEEK_CUR:
    to = static_cast<std::int64_t>(position) + offset;
    break;
  case SEEK_END:
    to = end + offset;
    break;
  default:
    return -1;
  }
  if (to < 0) {
    return -1;
  }
  position = static_cast<std::uint64_t>(to);
  return to;
}

namespace {

// Handed to avio as its opaque pointer; the read and seek callbacks share the position cursor.
struct ProbeInput {
  std::function<std::int64_t(std::uint64_t, std::uint8_t*, std::size_t)> read;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
};

// Translates read results into avio codes: a negative count becomes EIO and zero becomes end of
// file. Otherwise the cursor advances by the count.
int ReadProbe(void* opaque, std::uint8_t* buffer, int size) {
  auto* in = static_cast<ProbeInput*>(opaque);
  std::int64_t n = in->read(in->position, buffer, static_cast<std::size_t>(size));
  if (n < 0) {
    return AVERROR(EIO);
  }
  if (n == 0) {
    return AVERROR_EOF;
  }
  in->position += static_cast<std::uint64_t>(n);
  return static_cast<int>(n);
}

std::int64_t SeekProbe(void* opaque, std::int64_t offset, int whence) {
  auto* in = static_cast<ProbeInput*>(opaque);
  return SeekStream(in->size, in->position, offset, whence);
}

// Forces the mpeg demuxer and gathers stream information. The probe is marked ok only when the
// first video stream is MPEG-1 video with positive dimensions; otherwise the default probe is
// returned.
StreamProbe Probe(ProbeInput& input) {
  StreamProbe probe;
  constexpr int kBuffer = 64 * 1024;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &input, ReadProbe, nullptr, SeekProbe);
  if (io == nullptr) {
    av_free(buffer);
    return probe;
  }
  AVFormatContext* format = avformat_alloc_context();
  format->pb = io;
  // With this flag, avformat_close_input leaves io alone, and it is freed below.
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  const AVInputFormat* mpeg = av_find_input_format("mpeg");
  // On failure, avformat_open_input frees format itself, so only the success branch closes it.
  if (avformat_open_input(&format, nullptr, mpeg, nullptr) == 0) {
    if (avformat_find_stream_info(format, nullptr) >= 0) {
      const AVStream* video = nullptr;
      const AVStream* audio = nullptr;
      for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video == nullptr) {
          video = s;
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audio == nullptr) {
          audio = s;
        }
      }
      if (video != nullptr && video->codecpar->codec_id == AV_CODEC_ID_MPEG1VIDEO &&
          video->codecpar->width > 0 && video->codecpar->height > 0) {
        probe.ok = true;
        probe.width = video->codecpar->width;
        probe.height = video->codecpar->height;
        // Prefers the average frame rate, falls back to r_frame_rate and then to 25/1.
        AVRational rate =
            video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        probe.frameRateNum = rate.num > 0 ? rate.num : 25;
        probe.frameRateDen = rate.num > 0 ? rate.den : 1;
        AVCodecID a = audio != nullptr ? audio->codecpar->codec_id : AV_CODEC_ID_NONE;
        // Only the first audio stream counts, and only if it is MPEG audio layer I, II or III.
        probe.hasAudio = a == AV_CODEC_ID_MP1 || a == AV_CODEC_ID_MP2 || a == AV_CODEC_ID_MP3;
        // Converts AV_TIME_BASE units into ten million ticks per second: 2,000,000 becomes
        // 20,000,000.
        probe.duration = format->duration != AV_NOPTS_VALUE && format->duration > 0
                             ? av_rescale(format->duration, 10000000, AV_TIME_BASE)
                             : 0;
      }
    }
    avformat_close_input(&format);
  }
  // Frees io->buffer rather than buffer, because avio may swap in another buffer while reading.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return probe;
}

} // namespace

// Probes through Read, so a CDXA file is probed on its sectors' user data; file is referenced only
// during the call.
StreamProbe ProbeMpeg1(SourceFile& file) {
  ProbeInput input;
  input.size = file.Size();
  input.read = [&file](std::uint64_t at, std::uint8_t* b, std::size_t n) {
    return file.Read(at, b, n);
  };
  return Probe(input);
}

// Probes an in-memory stream; data must stay valid for the call, and reads past size report end of
// file.
StreamProbe ProbeMpeg1Bytes(const std::uint8_t* data, std::size_t size) {
  ProbeInput input;
  input.size = size;
  input.read = [data, size](std::uint64_t at, std::uint8_t* b, std::size_t n) -> std::int64_t {
    if (at >= size) {
      return 0;
    }
    std::size_t k = std::min<std::size_t>(n, size - static_cast<std::size_t>(at));
    std::memcpy(b, data + at, k);
    return static_cast<std::int64_t>(k);
  };
  return Probe(input);
}

} // namespace qnvmedia
