// Writing QNI images, and editing the texts of one in place.
//
// QniWriter lays an image out in the order its readers expect (QniFormat.h): the header first,
// with the bitmap and record fields 0; for a compressed image the block index as a placeholder;
// the blocks in order; then, at Finish, the real index over the placeholder, the bad-sector bitmap
// and the audio-track records, each with its header fields. It takes its sectors from the caller,
// so the image maker drives it from a disc and tests drive it from memory.
//
// A writer that failed once stays failed: a later block written after a lost one would land at
// the wrong offset, so nothing after the first failure is reported as done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/CdToc.h"
#include "records/QniFormat.h"

namespace qni {

// Where an image is written. Every write is whole or fails.
class QniSink {
public:
  virtual ~QniSink() = default;
  [[nodiscard]] virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
};

// An image in memory; a write past the end grows it and zero-fills the gap.
class MemorySink final : public QniSink {
public:
  std::vector<std::uint8_t> bytes;
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
};

// An image in a binary file.
class FileSink final : public QniSink {
public:
  // Creates or truncates the file; nullptr when it cannot be created.
  static std::unique_ptr<FileSink> Create(const std::string& path);
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
  // Flushes and closes; false when the buffered bytes could not be written.
  [[nodiscard]] bool Close();
  ~FileSink() override;

  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

private:
  explicit FileSink(std::FILE* file) : file_(file) {}
  [[nodiscard]] bool SeekTo(std::uint64_t offset);

  std::FILE* file_;
  // Where the stream stands, so that appends do not seek (a seek flushes the stream's buffer);
  // nothing after a failed write or seek.
  std::optional<std::uint64_t> position_{0};
};

struct QniImageSpec {
  std::uint32_t imageType = kQniDataCd; // QniImageType 1..4
  std::uint32_t compression =
      kQniStored; // QniCompression 0..2; only types 1 and 2 may be compressed
  // UTF-8; stored as GBK cut to 255 / 4095 / 31 bytes without splitting a character.
  std::string title, description, password;
  CdToc driveToc{};              // as read from the drive (big-endian LBA addresses)
  CdSessionInfo sessionInfo{};   // stored unchanged
  std::uint32_t sectorCount = 0; // the lead-out LBA
};

// zlib's deflate state, kept from block to block (zlib.h stays out of this header).
struct DeflateStream;
struct DeflateStreamEnd {
  void operator()(DeflateStream* stream) const;
};

class QniWriter {
public:
  explicit QniWriter(QniSink& sink);

  // Writes the header, and the index placeholder of a compressed image. A bad spec (type outside
  // 1..4, compression above 2, compression on type 3 or 4, a TOC with no M/S/F form) writes
  // nothing.
  [[nodiscard]] bool Start(const QniImageSpec& spec);

  // The next block, in order from block 0: its sectors back to back (sector size x
  // SectorsInBlock bytes); an empty span for the empty last block. Compressed images keep the
  // compressed form only when it is shorter, else the block is stored with bit 31.
  [[nodiscard]] bool WriteBlock(std::span<const std::uint8_t> sectors);

  // Sector n could not be read from the disc (type 2; other types and n past the image are
  // ignored).
  void MarkBadSector(std::uint32_t sector);

  // One audio-track record (types 2 and 3, at most 100); the name is stored in GBK, fitted to 127
  // bytes.
  [[nodiscard]] bool AddTrackRecord(std::uint32_t trackNumber, std::uint32_t startAddress,
                                    std::uint32_t endAddress, std::string_view fileNameUtf8);

  // The real index at 5304, then the bitmap (type 2) and its header fields, then the records and
  // theirs. Fails unless every block was written and every write succeeded.
  [[nodiscard]] bool Finish();

  // The same trailers for an image whose making was ended early: the index names the blocks
  // written and holds 0 for the rest. Fails only when a write fails.
  [[nodiscard]] bool FinishCut();

  std::uint32_t BlocksWritten() const { return blocksWritten_; }

private:
  enum class State { kNew, kWriting, kFinished, kFailed };

  bool Compressed() const { return compression_ != kQniStored; }
  std::uint32_t BlockCountOfImage() const;
  [[nodiscard]] bool Append(const void* data, std::size_t size);
  [[nodiscard]] bool WriteHeaderPair(std::uint64_t offset, std::uint32_t first,
                                     std::uint32_t second);
  [[nodiscard]] std::size_t CompressInto(std::span<const std::uint8_t> in, std::uint8_t* out,
                                         std::size_t outCapacity);
  bool Fail();
  [[nodiscard]] bool WriteTrailers();

  QniSink& sink_;
  State state_ = State::kNew;
  std::uint32_t imageType_ = 0;
  std::uint32_t compression_ = kQniStored;
  std::uint32_t sectorCount_ = 0;
  std::uint32_t sectorSize_ = 0;
  std::uint32_t blocksWritten_ = 0;
  std::uint64_t end_ = 0; // where the next appended byte goes
  std::vector<std::uint32_t> index_;
  std::vector<std::uint8_t> bitmap_;
  std::vector<AudioTrackRecord> records_;
  std::vector<std::uint8_t> blockBuffer_; // length word + the block's bytes
  std::vector<std::max_align_t> lzoWork_; // LZO1X_1_MEM_COMPRESS bytes, aligned as lzo_align_t
  std::unique_ptr<DeflateStream, DeflateStreamEnd> deflate_; // zlib images
};

// The texts of a QNI header, UTF-8.
struct QniTexts {
  std::string title, password, description;
};

// Nothing when the file cannot be read or is no QNI image.
[[nodiscard]] std::optional<QniTexts> ReadQniTexts(const std::string& path);

// Rewrites the given texts in the header of a QNI image in place; a null pointer leaves that field
// as it is. Only the fields' bytes are written; nothing after the header changes.
[[nodiscard]] bool WriteQniTexts(const std::string& path, const std::string* title,
                                 const std::string* password, const std::string* description);

} // namespace qni
