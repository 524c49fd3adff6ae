// The filters of a conversion graph (source, MPEG-1 splitter, decoders, compressor, AVI
// multiplexer, file writer), the source file reader and the splitter's probe. Internal to the
// media layer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qnvmedia/Filter.h"

namespace qnvmedia {

// libavformat's seek callback over a stream of `size` bytes read at `position`: AVSEEK_SIZE
// answers the size; a seek before the start fails (-1) and leaves the position.
std::int64_t SeekStream(std::uint64_t size, std::uint64_t& position, std::int64_t offset,
                        int whence);

// A source file as the system's File Source reads it: through CreateFileA and ReadFile, so a
// virtual drive's file comes through the kernel host. A "RIFF"...."CDXA" file is its data
// chunk's whole 2352-byte sectors, each giving its form 2 user data (bytes 24-2347).
class SourceFile {
public:
  static constexpr std::uint64_t kRawSector = 2352;
  static constexpr std::uint64_t kUserOffset = 24;
  static constexpr std::uint64_t kUserData = 2324;

  // Opens a Windows (or host) path; null when it cannot be read.
  static std::shared_ptr<SourceFile> Open(const std::string& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // The logical stream's size and a read at an offset; -1 when the file cannot be read there.
  [[nodiscard]] std::uint64_t Size() const { return size_; }
  [[nodiscard]] bool IsCdxa() const { return cdxa_; }
  std::int64_t Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length);

  // Parses a CDXA header from its first bytes: the data chunk's offset and its whole sectors
  // within a file of fileSize bytes; nullopt when the bytes are no CDXA file.
  struct CdxaLayout {
    std::uint64_t dataOffset = 0;
    std::uint64_t sectors = 0;
  };
  static std::optional<CdxaLayout> ParseCdxa(const std::uint8_t* head, std::size_t length,
                                             std::uint64_t fileSize);

private:
  SourceFile() = default;
  bool ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length);

  std::mutex mutex_; // guards handle_'s file pointer
  void* handle_ = nullptr;
  std::uint64_t fileSize_ = 0;
  std::uint64_t size_ = 0;
  bool cdxa_ = false;
  CdxaLayout layout_;
};

// What the splitter found in its input.
struct StreamProbe {
  bool ok = false;
  int width = 0;
  int height = 0;
  int frameRateNum = 0;
  int frameRateDen = 1;
  bool hasAudio = false;
  std::int64_t duration = 0; // 100 ns
};

// Probes a source as the MPEG-1 splitter accepts it: an MPEG program stream whose first video
// stream is MPEG-1 video (its first audio stream, when MPEG audio, is the audio).
StreamProbe ProbeMpeg1(SourceFile& file);
// The same over bytes in memory (for the fuzz target).
StreamProbe ProbeMpeg1Bytes(const std::uint8_t* data, std::size_t size);

class SourceFilter final : public Filter {
public:
  explicit SourceFilter(std::shared_ptr<SourceFile> file);
  [[nodiscard]] const std::shared_ptr<SourceFile>& File() const { return file_; }

private:
  std::shared_ptr<SourceFile> file_;
};

class SplitterFilter final : public Filter {
public:
  SplitterFilter();
  HRESULT CheckConnect(Pin& own, Pin& other) override;
  [[nodiscard]] const StreamProbe& Probe() const { return probe_; }

private:
  StreamProbe probe_;
};

class CompressorFilter final : public Filter,
                               public IAMStreamConfig,
                               public IAMVideoCompression,
                               public ISpecifyPropertyPages {
public:
  CompressorFilter(std::u16string friendlyName, std::string encoder, std::uint32_t fourcc);
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return Filter::QueryInterface(riid, object);
  }
  ULONG WINAPI AddRef() override { return AddRefImpl(); }
  ULONG WINAPI Release() override { return ReleaseImpl(); }
  HRESULT ExtraInterface(REFIID riid, void** object) override;
  HRESULT PinInterface(Pin& pin, REFIID riid, void** object) override;

  HRESULT WINAPI SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT WINAPI GetFormat(AM_MEDIA_TYPE** ppmt) override;
  HRESULT WINAPI put_KeyFrameRate(LONG KeyFrameRate) override;
  HRESULT WINAPI get_KeyFrameRate(LONG* pKeyFrameRate) override;
  HRESULT WINAPI GetPages(CAUUID* pPages) override;

  [[nodiscard]] const std::string& Encoder() const { return encoder_; }
  [[nodiscard]] std::uint32_t FourCc() const { return fourcc_; }
  [[nodiscard]] std::uint32_t BitRate() const { return bitRate_; }
  [[nodiscard]] LONG KeyFrameRate() const { return keyFrameRate_; }

private:
  std::string encoder_;
  std::uint32_t fourcc_;
  std::uint32_t bitRate_ = 800000;
  LONG keyFrameRate_ = 12;
};

class MuxFilter final : public Filter {
public:
  MuxFilter();
  void Connected(Pin& pin) override;

private:
  int inputs_ = 1;
};

// The File Writer keeps the target's place: it writes "<target>.part", which becomes the target
// only when the stream ended and the multiplexer closed cleanly; anything else removes it, so a
// failed or cancelled conversion never leaves a partial file nor destroys an older target.
class WriterFilter final : public Filter, public IFileSinkFilter {
public:
  WriterFilter(std::string target, std::string targetHost);
  ~WriterFilter() override;
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return Filter::QueryInterface(riid, object);
  }
  ULONG WINAPI AddRef() override { return AddRefImpl(); }
  ULONG WINAPI Release() override { return ReleaseImpl(); }
  HRESULT ExtraInterface(REFIID riid, void** object) override;
  HRESULT WINAPI GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  [[nodiscard]] bool Created() const { return created_; }
  [[nodiscard]] std::string PartPath() const { return targetHost_ + ".part"; }
  // Renames the finished file onto the target; false leaves it for Discard.
  bool Commit();
  void Discard();

private:
  std::string target_;
  std::string targetHost_;
  bool created_ = false;
  std::mutex mutex_; // guards committed_
  bool committed_ = false;
};

// The layer's filters by role (the in-place filters may come from other modules).
IBaseFilter* NewVideoDecoder();
IBaseFilter* NewAudioDecoder();

// The compressors the machine has: the media configuration's [video compressors] section.
struct InstalledCompressor {
  std::u16string friendlyName;
  std::string encoder;
  std::uint32_t fourcc = 0;
};
std::vector<InstalledCompressor> InstalledCompressors();

// The media layer's configuration file in the root.
std::string MediaConfigPath();

} // namespace qnvmedia
