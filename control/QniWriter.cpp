#include "control/QniWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <mutex>

#include <lzo/lzo1x.h>
#include <zlib.h>

#include "text/Gbk.h"

namespace qni {

namespace {

constexpr std::size_t kMaxTrackRecords = 100;
constexpr std::uint64_t kMaxStoredOffset = std::numeric_limits<std::uint32_t>::max();

static_assert(alignof(std::max_align_t) >= alignof(lzo_align_t));

// liblzo2 must be initialised once per process before its first use; the result is kept so that
// every writer that wants LZO learns whether the library is usable.
bool LzoReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = lzo_init() == LZO_E_OK; });
  return ready;
}

// The most bytes LZO1X-1 can produce from size bytes of incompressible data.
constexpr std::size_t LzoBound(std::size_t size) {
  return size + size / 16 + 64 + 3;
}

void PutLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// RAII over a std::FILE used by the text edit.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::optional<QniHeader> ReadHeader(std::FILE* f) {
  QniHeader h{};
  if (std::fread(&h, sizeof h, 1, f) != 1 || !HasMagic(h)) {
    return std::nullopt;
  }
  return h;
}

} // namespace

bool MemorySink::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (offset > std::numeric_limits<std::size_t>::max() - size) {
    return false;
  }
  std::size_t at = static_cast<std::size_t>(offset);
  if (at + size > bytes.size()) {
    bytes.resize(at + size);
  }
  if (size != 0) {
    std::memcpy(bytes.data() + at, data, size);
  }
  return true;
}

std::unique_ptr<FileSink> FileSink::Create(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<FileSink>(new FileSink(f));
}

FileSink::~FileSink() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

// std::fseek takes a long, which is 32 bits on some hosts: offsets past its range are reached in
// steps from the start.
bool FileSink::SeekTo(std::uint64_t offset) {
  if (position_ == offset) {
    return true;
  }
  position_.reset();
  constexpr auto kStep = static_cast<std::uint64_t>(LONG_MAX);
  std::uint64_t first = std::min(offset, kStep);
  if (std::fseek(file_, static_cast<long>(first), SEEK_SET) != 0) {
    return false;
  }
  for (std::uint64_t done = first; done < offset;) {
    std::uint64_t step = std::min(offset - done, kStep);
    if (std::fseek(file_, static_cast<long>(step), SEEK_CUR) != 0) {
      return false;
    }
    done += step;
  }
  position_ = offset;
  return true;
}

bool FileSink::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (file_ == nullptr || !SeekTo(offset)) {
    return false;
  }
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    position_.reset();
    return false;
  }
  position_ = offset + size;
  return true;
}

bool FileSink::Close() {
  if (file_ == nullptr) {
    return false;
  }
  bool flushed = std::fflush(file_) == 0;
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed;
}

struct DeflateStream {
  z_stream z{};
};

void DeflateStreamEnd::operator()(DeflateStream* stream) const {
  deflateEnd(&stream->z);
  delete stream;
}

QniWriter::QniWriter(QniSink& sink) : sink_(sink) {}

std::uint32_t QniWriter::BlockCountOfImage() const {
  return imageType_ == kQniAudioCd ? 0 : BlockCount(sectorCount_);
}

bool QniWriter::Fail() {
  state_ = State::kFailed;
  return false;
}

bool QniWriter::Append(const void* data, std::size_t size) {
  if (!sink_.WriteAt(end_, data, size)) {
    return false;
  }
  end_ += size;
  return true;
}

bool QniWriter::WriteHeaderPair(std::uint64_t offset, std::uint32_t first, std::uint32_t second) {
  std::uint8_t pair[8];
  PutLe32(pair, first);
  PutLe32(pair + 4, second);
  return sink_.WriteAt(offset, pair, sizeof pair);
}

bool QniWriter::Start(const QniImageSpec& spec) {
  if (state_ != State::kNew) {
    return Fail();
  }
  std::uint32_t sectorSize = SectorSizeOf(spec.imageType);
  bool compressible = spec.imageType == kQniDataCd || spec.imageType == kQniMixedCd;
  if (sectorSize == 0 || spec.compression > kQniZlib ||
      (spec.compression != kQniStored && !compressible) ||
      (spec.compression == kQniLzo1x && !LzoReady())) {
    return Fail();
  }
  std::optional<CdToc> toc = cd::HeaderTocFromDriveToc(spec.driveToc);
  if (!toc) {
    return Fail();
  }

  QniHeader h{};
  std::memcpy(h.magic, kQniMagic, sizeof h.magic);
  h.version = kQniVersion;
  h.headerSize = kQniHeaderSize;
  std::memcpy(h.idText, kQniMakerIdText, sizeof kQniMakerIdText);
  text::StoreGbkField(h.title, spec.title);
  text::StoreGbkField(h.description, spec.description);
  text::StoreGbkField(h.password, spec.password);
  h.toc = *toc;
  h.sessionInfo = spec.sessionInfo;
  h.imageType = spec.imageType;
  h.compression = spec.compression;

  imageType_ = spec.imageType;
  compression_ = spec.compression;
  sectorCount_ = spec.sectorCount;
  sectorSize_ = sectorSize;
  if (imageType_ == kQniMixedCd) {
    bitmap_.assign(static_cast<std::size_t>(BitmapBytes(sectorCount_)), 0);
  }

  end_ = 0;
  if (!Append(&h, sizeof h)) {
    return Fail();
  }
  if (Compressed()) {
    // The placeholder holds the count already; the offsets are known only once every block is
    // written, and Finish writes the whole index again.
    index_.assign(BlockCountOfImage(), 0);
    std::vector<std::uint8_t> placeholder((std::size_t{1} + index_.size()) * 4, 0);
    PutLe32(placeholder.data(), static_cast<std::uint32_t>(index_.size()));
    if (!Append(placeholder.data(), placeholder.size())) {
      return Fail();
    }
    std::size_t maxBlock = std::size_t{kQniSectorsPerBlock} * sectorSize_;
    std::size_t bound = std::max(
        LzoBound(maxBlock), static_cast<std::size_t>(compressBound(static_cast<uLong>(maxBlock))));
    blockBuffer_.resize(4 + bound);
    if (compression_ == kQniLzo1x) {
      lzoWork_.resize((LZO1X_1_MEM_COMPRESS + sizeof(std::max_align_t) - 1) /
                      sizeof(std::max_align_t));
    } else {
      // One deflate state for the whole image, reset per block: a fresh one per block (what
      // compress2 does) allocates and clears its quarter megabyte each time, and freeing it at
      // the heap's top hands the pages back to the system only to fault them in again, which
      // cost the making some 40 % more CPU than the compression. The blocks come out byte for
      // byte the same.
      auto stream = std::unique_ptr<DeflateStream, DeflateStreamEnd>(new DeflateStream);
      if (deflateInit(&stream->z, Z_BEST_COMPRESSION) != Z_OK) {
        return Fail();
      }
      deflate_ = std::move(stream);
    }
  }
  state_ = State::kWriting;
  return true;
}

// The compressed size of in, written to out; 0 when the compressor gives up, which stores the
// block: a stored block is always readable.
std::size_t QniWriter::CompressInto(std::span<const std::uint8_t> in, std::uint8_t* out,
                                    std::size_t outCapacity) {
  if (compression_ == kQniLzo1x) {
    lzo_uint outLen = outCapacity;
    // liblzo2 declares its input without const; it only reads it.
    auto* src = const_cast<std::uint8_t*>(in.data());
    if (lzo1x_1_compress(src, in.size(), out, &outLen, lzoWork_.data()) != LZO_E_OK) {
      return 0;
    }
    return outLen;
  }
  z_stream& z = deflate_->z;
  if (deflateReset(&z) != Z_OK) {
    return 0;
  }
  // zlib declares its input without const; it only reads it.
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outCapacity);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
    return 0;
  }
  return z.total_out;
}

bool QniWriter::WriteBlock(std::span<const std::uint8_t> sectors) {
  if (state_ != State::kWriting || blocksWritten_ >= BlockCountOfImage()) {
    return Fail();
  }
  std::uint64_t expected =
      std::uint64_t{SectorsInBlock(sectorCount_, blocksWritten_)} * sectorSize_;
  if (sectors.size() != expected) {
    return Fail();
  }
  if (!Compressed()) {
    if (!Append(sectors.data(), sectors.size())) {
      return Fail();
    }
    ++blocksWritten_;
    return true;
  }

  // The index holds 32-bit offsets: a block that would start past them cannot be found again.
  if (end_ > kMaxStoredOffset) {
    return Fail();
  }
  std::uint8_t* payload = blockBuffer_.data() + 4;
  std::size_t packed =
      sectors.empty() ? 0 : CompressInto(sectors, payload, blockBuffer_.size() - 4);
  std::uint32_t word = 0;
  std::size_t length = 0;
  if (packed != 0 && packed < sectors.size()) {
    word = static_cast<std::uint32_t>(packed);
    length = packed;
  } else {
    word = kQniBlockStoredFlag | static_cast<std::uint32_t>(sectors.size());
    length = sectors.size();
    if (length != 0) {
      std::memcpy(payload, sectors.data(), length);
    }
  }
  PutLe32(blockBuffer_.data(), word);
  std::uint64_t at = end_;
  if (!Append(blockBuffer_.data(), 4 + length)) {
    return Fail();
  }
  index_[blocksWritten_] = static_cast<std::uint32_t>(at);
  ++blocksWritten_;
  return true;
}

void QniWriter::MarkBadSector(std::uint32_t sector) {
  if (imageType_ == kQniMixedCd && sector < sectorCount_) {
    qni::MarkBadSector(bitmap_, sector);
  }
}

bool QniWriter::AddTrackRecord(std::uint32_t trackNumber, std::uint32_t startAddress,
                               std::uint32_t endAddress, std::string_view fileNameUtf8) {
  if (state_ != State::kWriting || (imageType_ != kQniMixedCd && imageType_ != kQniAudioCd) ||
      records_.size() >= kMaxTrackRecords) {
    return Fail();
  }
  AudioTrackRecord r{};
  r.trackNumber = trackNumber;
  r.startAddress = startAddress;
  r.endAddress = endAddress;
  text::StoreGbkField(r.fileName, fileNameUtf8);
  records_.push_back(r);
  return true;
}

bool QniWriter::Finish() {
  if (state_ != State::kWriting || blocksWritten_ != BlockCountOfImage()) {
    return Fail();
  }
  return WriteTrailers();
}

bool QniWriter::FinishCut() {
  if (state_ != State::kWriting) {
    return Fail();
  }
  return WriteTrailers();
}

bool QniWriter::WriteTrailers() {
  if (Compressed()) {
    std::vector<std::uint8_t> index((std::size_t{1} + index_.size()) * 4);
    PutLe32(index.data(), static_cast<std::uint32_t>(index_.size()));
    for (std::size_t k = 0; k < index_.size(); ++k) {
      PutLe32(index.data() + 4 * (k + 1), index_[k]);
    }
    if (!sink_.WriteAt(kQniHeaderSize, index.data(), index.size())) {
      return Fail();
    }
  }
  if (imageType_ == kQniMixedCd) {
    std::uint64_t at = end_;
    if (at > kMaxStoredOffset || !Append(bitmap_.data(), bitmap_.size()) ||
        !WriteHeaderPair(offsetof(QniHeader, badSectorBits), sectorCount_,
                         static_cast<std::uint32_t>(at))) {
      return Fail();
    }
  }
  if (!records_.empty()) {
    std::uint64_t at = end_;
    if (at > kMaxStoredOffset ||
        !Append(records_.data(), records_.size() * sizeof(AudioTrackRecord)) ||
        !WriteHeaderPair(offsetof(QniHeader, trackRecordCount),
                         static_cast<std::uint32_t>(records_.size()),
                         static_cast<std::uint32_t>(at))) {
      return Fail();
    }
  }
  state_ = State::kFinished;
  return true;
}

std::optional<QniTexts> ReadQniTexts(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    return std::nullopt;
  }
  std::optional<QniHeader> h = ReadHeader(f.get());
  if (!h) {
    return std::nullopt;
  }
  return QniTexts{text::LoadGbkField(h->title), text::LoadGbkField(h->password),
                  text::LoadGbkField(h->description)};
}

bool WriteQniTexts(const std::string& path, const std::string* title, const std::string* password,
                   const std::string* description) {
  FilePtr f(std::fopen(path.c_str(), "r+b"));
  if (!f) {
    return false;
  }
  std::optional<QniHeader> h = ReadHeader(f.get());
  if (!h) {
    return false;
  }
  // Each given field is written alone, whole (the cleared tail included, so no byte of the old
  // text survives behind the new one); every other byte of the file is left untouched.
  struct Field {
    const std::string* text;
    std::span<char> bytes;
    std::size_t offset;
  };
  const Field fields[] = {
      {title, h->title, offsetof(QniHeader, title)},
      {password, h->password, offsetof(QniHeader, password)},
      {description, h->description, offsetof(QniHeader, description)},
  };
  for (const Field& field : fields) {
    if (field.text == nullptr) {
      continue;
    }
    text::StoreGbkField(field.bytes, *field.text);
    if (std::fseek(f.get(), static_cast<long>(field.offset), SEEK_SET) != 0 ||
        std::fwrite(field.bytes.data(), 1, field.bytes.size(), f.get()) != field.bytes.size()) {
      return false;
    }
  }
  return std::fclose(f.release()) == 0;
}

} // namespace qni
