// The physical disc side of the control library: what disc lies in a CD-ROM drive, and images
// made from it. Every read goes through the root's raw CD reader under the library's lock, one
// call at a time, so that the reader's selected drive stays the caller's.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "records/ByteOrder.h"
#include "records/CdToc.h"
#include "control/PhysicalAccess.h"
#include "control/QniWriter.h"
#include "control/Qnvdctrl.h"
#include "control/encoder/Qnauenc.h"
#include "qnvwin32/Paths.h"
#include "text/Gbk.h"
#include "windows.h"

namespace {

constexpr int kTocAttempts = 5;
constexpr int kLabelAttempts = 6;
constexpr DWORD kDriveTestMs = 8000;
constexpr std::uint32_t kRawSectorSize = 2352;
constexpr std::uint32_t kUserDataSize = 2048;
constexpr std::uint32_t kBlockSectors = kQniSectorsPerBlock;
constexpr std::size_t kReadBufferSize = std::size_t{kBlockSectors} * kRawSectorSize; // 56448
constexpr std::int32_t kTailSectors = 150; // read failures here are accepted
constexpr int kFullSpeed = 0xFFFF;
constexpr std::size_t kLabelMaxBytes = 35;
constexpr char kBlankLabel[] = "未命名";
constexpr char kAudioLabel[] = "AudioCD";

// Little-endian fields of disc structures and WAV headers, native on every target.
std::uint32_t GetLe32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, sizeof v);
}
void PutLe16(std::uint8_t* p, std::uint16_t v) {
  std::memcpy(p, &v, sizeof v);
}

enum DiscType { kUnknownDisc = 0, kDataDisc = 1, kMixedDisc = 2, kAudioDisc = 3, kVideoCdDisc = 4 };

// The entries of a drive's answer that it really holds: its tracks and the lead-out, no more
// than the answer's length covers.
std::size_t UsableEntries(const CdToc& toc) {
  std::size_t answered = (std::size_t{bytes::LoadBe16(toc.length)} + 2);
  std::size_t inAnswer = answered > 4 ? (answered - 4) / sizeof(CdTocEntry) : 0;
  return std::min(cd::TocEntryCount(toc), inAnswer);
}

bool ReadTocOnce(RawCdReader& reader, char letter, CdToc& toc) {
  std::memset(&toc, 0, sizeof toc);
  return reader.SelectDrive(letter) && reader.ReadToc(&toc, sizeof toc, 0) &&
         UsableEntries(toc) > 0;
}

bool ReadToc(RawCdReader& reader, char letter, CdToc& toc) {
  for (int attempt = 0; attempt < kTocAttempts; ++attempt) {
    if (ReadTocOnce(reader, letter, toc)) {
      return true;
    }
  }
  return false;
}

// The head of the session answer; the rest of the 16 bytes stays zero.
bool ReadSessionInfo(RawCdReader& reader, char letter, std::array<std::uint8_t, 16>& session) {
  session.fill(0);
  std::array<std::uint8_t, sizeof(CdToc)> answer{};
  if (!reader.SelectDrive(letter) || !reader.ReadToc(answer.data(), answer.size(), 1)) {
    return false;
  }
  std::memcpy(session.data(), answer.data(), sizeof(CdSessionInfo));
  return true;
}

std::uint32_t LeadOutLba(const CdToc& toc) {
  std::int32_t lba = cd::EntryLba(toc.entries[UsableEntries(toc) - 1]);
  return lba > 0 ? static_cast<std::uint32_t>(lba) : 0;
}

// The 2048 bytes of user data of a raw sector: mode 2 sectors carry an 8-byte subheader.
const std::uint8_t* UserData(const std::uint8_t* raw) {
  return raw + (raw[15] == 2 ? 24 : 16);
}

// The drive test in a process of its own: a drive or ASPI layer that hangs takes only that
// process. The queue exists before the program starts, so its answer cannot be lost.
WPARAM RunDriveTest(char letter, std::promise<DWORD>& threadId) {
  MSG message{};
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  DWORD self = GetCurrentThreadId();
  char line[64];
  std::snprintf(line, sizeof line, "%s %c %x", "Discprobe.exe", letter,
                static_cast<unsigned>(self));
  if (WinExec(line, SW_HIDE) <= 31) {
    threadId.set_value(0);
    return 0;
  }
  threadId.set_value(self);
  if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
    return 0;
  }
  return message.wParam;
}

// True when ASPI may be used: the test passed now or before. A test that does not finish in
// time is ended and fails the call, so no command goes through an ASPI that was never loaded.
bool DriveTestPassed(control::PhysicalAccess& access, char letter) {
  if (!*access.driveTestPending) {
    return true;
  }
  std::promise<DWORD> threadId;
  std::future<DWORD> idKnown = threadId.get_future();
  std::packaged_task<WPARAM(char, std::promise<DWORD>&)> task(RunDriveTest);
  std::future<WPARAM> answer = task.get_future();
  std::thread tester(std::move(task), letter, std::ref(threadId));
  bool finished =
      answer.wait_for(std::chrono::milliseconds(kDriveTestMs)) == std::future_status::ready;
  if (!finished) {
    DWORD id = idKnown.get();
    // The thread waits in GetMessage; a late answer from the test lands in a queue nobody reads.
    if (id != 0) {
      PostThreadMessageA(id, WM_QUIT, 0, 0);
    }
  }
  tester.join();
  if (!finished || answer.get() != 2) {
    return false;
  }
  if (!access.reader->InitAspi()) {
    return false;
  }
  *access.driveTestPending = false;
  return true;
}

bool ReadRawWithRetries(RawCdReader& reader, std::uint32_t lba, std::uint32_t count,
                        std::uint8_t* buffer, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (reader.ReadRawSectors(lba, count, buffer)) {
      return true;
    }
  }
  return false;
}

bool MpegavDatExists(char letter) {
  char pattern[32];
  std::snprintf(pattern, sizeof pattern, "%c:\\MPEGAV\\*.DAT", letter);
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(find);
  return true;
}

bool IsVideoCd(RawCdReader& reader, char letter) {
  if (!MpegavDatExists(letter)) {
    return false;
  }
  std::vector<std::uint8_t> raw(kRawSectorSize);
  if (!reader.SelectDrive(letter) || !reader.ReadRawSectors(16, 1, raw.data())) {
    return false;
  }
  // The type-L path table's LBA in the primary volume descriptor (user data after the mode's
  // head, so that mode 1 and mode 2 discs read alike).
  std::uint32_t pathTable = GetLe32(UserData(raw.data()) + 140);
  if (!reader.ReadRawSectors(pathTable, 1, raw.data())) {
    return false;
  }
  const std::uint8_t* table = UserData(raw.data());
  static constexpr char kFolder[] = "MPEGAV";
  const std::uint8_t* end = table + 255;
  const std::uint8_t* hit =
      std::search(table, end, kFolder, kFolder + sizeof kFolder - 1,
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  if (hit == end) {
    return false;
  }
  // The folder's directory is read for its file, but the answer rests on the table alone. The
  // path-table entry is 8 bytes before its name: length, attribute length, extent LBA.
  if (hit - table >= 8) {
    std::uint32_t extent = GetLe32(hit - 6);
    if (reader.ReadRawSectors(extent, 1, raw.data())) {
      const std::uint8_t* dir = UserData(raw.data());
      for (std::size_t at = 0; at < kUserDataSize && dir[at] != 0;) {
        std::size_t length = dir[at];
        if (at + length > kUserDataSize || length < 34) {
          break;
        }
        at += length;
      }
    }
  }
  CdToc toc{};
  return ReadToc(reader, letter, toc) && toc.lastTrack > 1;
}

struct Classified {
  int type = kUnknownDisc;
  std::uint32_t dataStart = 0;
};

Classified Classify(const CdToc& toc) {
  Classified c;
  std::size_t usable = UsableEntries(toc);
  if (toc.lastTrack + 1 < toc.firstTrack || toc.firstTrack == 0) {
    c.type = kMixedDisc;
    return c;
  }
  for (std::size_t k = toc.firstTrack - 1u; k <= toc.lastTrack && k < usable; ++k) {
    const CdTocEntry& e = toc.entries[k];
    // The lead-out is no track: drives give it any control bits.
    if (e.trackNumber == kCdTocLeadOutTrack) {
      continue;
    }
    if (e.adrControl == kCdTocDataTrack) {
      if (c.type == kAudioDisc) {
        c.type = kMixedDisc;
        std::int32_t lba = cd::EntryLba(e);
        c.dataStart = lba > 0 ? static_cast<std::uint32_t>(lba) : 0;
      } else if (c.type != kMixedDisc) {
        c.type = kDataDisc;
      }
    } else if (e.adrControl == kCdTocAudioTrack) {
      if (c.type == kDataDisc) {
        c.type = kMixedDisc;
      } else if (c.type == kUnknownDisc) {
        c.type = kAudioDisc;
      }
    }
  }
  if (c.type == kUnknownDisc) {
    c.type = kMixedDisc;
  }
  return c;
}

// The audio TOC entries whose length can be measured: among the disc's tracks, with the next
// entry held by the answer.
template <typename Fn> void ForEachAudioEntry(const CdToc& toc, Fn fn) {
  std::size_t usable = UsableEntries(toc);
  if (toc.firstTrack == 0 || toc.lastTrack < toc.firstTrack) {
    return;
  }
  for (std::size_t k = toc.firstTrack - 1u; k < toc.lastTrack && k + 1 < usable; ++k) {
    if (toc.entries[k].adrControl == kCdTocAudioTrack) {
      fn(k, cd::EntryLba(toc.entries[k]), cd::EntryLba(toc.entries[k + 1]));
    }
  }
}

void StoreLabel(char* out, std::string_view utf8) {
  std::string_view fitted = text::FitUtf8Bytes(utf8, kLabelMaxBytes);
  std::memset(out, 0, sizeof(CDROMINFO::volumeLabel));
  std::memcpy(out, fitted.data(), fitted.size());
}

// The disc in the drive of a known letter, with the drive test passed.
int ProbeDisc(control::PhysicalAccess& access, char letter, CDROMINFO* info) {
  RawCdReader& reader = *access.reader;
  CdToc toc{};
  if (!ReadToc(reader, letter, toc)) {
    return 0;
  }
  Classified c;
  if (IsVideoCd(reader, letter)) {
    c.type = kVideoCdDisc;
  } else {
    c = Classify(toc);
  }
  if (info == nullptr) {
    return c.type;
  }
  info->type = c.type;
  info->sizeKB = LeadOutLba(toc) * 2;
  if (c.type == kMixedDisc || c.type == kAudioDisc) {
    ForEachAudioEntry(toc, [&](std::size_t k, std::int32_t start, std::int32_t next) {
      info->trackSeconds[k] = (next - start - 300) / 75;
    });
  }
  if (c.type == kAudioDisc) {
    StoreLabel(info->volumeLabel, kAudioLabel);
    return 1;
  }
  std::vector<std::uint8_t> raw(kReadBufferSize);
  if (!reader.SelectDrive(letter) ||
      !ReadRawWithRetries(reader, c.dataStart, kBlockSectors, raw.data(), kLabelAttempts)) {
    return 0;
  }
  const std::uint8_t* pvd = raw.data() + 16 * kRawSectorSize;
  const char* label = reinterpret_cast<const char*>(pvd + (pvd[15] == 2 ? 24 : 16) + 40);
  // A label ends at its first NUL as well as before trailing blanks.
  std::size_t length = strnlen(label, 32);
  while (length > 0 && label[length - 1] == ' ') {
    --length;
  }
  StoreLabel(info->volumeLabel, length == 0 ? std::string(kBlankLabel)
                                            : text::Utf8FromGbk(std::string_view(label, length)));
  return 1;
}

// The letter check, the drive test (NT), then the disc.
int GetDiscInfo(char letter, CDROMINFO* info) {
  bool nt = control::LibraryOnNt();
  control::PhysicalAccess access = control::AccessPhysical(letter);
  if (!access.letterKnown || access.reader == nullptr) {
    return 0;
  }
  if (nt && !DriveTestPassed(access, letter)) {
    return 0;
  }
  return ProbeDisc(access, letter, info);
}

// ---- The image maker ----

struct AudioRange {
  std::uint32_t start = 0, end = 0; // sectors [start, end)
  std::size_t entry = 0;
};

struct Encoder {
  HMODULE module = nullptr;
  QnauencOpenProc open = nullptr;
  QnauencEncodeProc encode = nullptr;
  QnauencCloseProc close = nullptr;
};

class TrackFile {
public:
  virtual ~TrackFile() = default;
  [[nodiscard]] virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
  [[nodiscard]] virtual bool Close() = 0;
};

class WavTrack final : public TrackFile {
public:
  static std::unique_ptr<WavTrack> Create(const std::string& path, std::uint32_t dataSize) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return nullptr;
    }
    auto track = std::unique_ptr<WavTrack>(new WavTrack(file));
    if (!track->WriteHeader(dataSize)) {
      track->Close();
      return nullptr;
    }
    return track;
  }
  bool Write(const std::uint8_t* data, std::size_t size) override {
    DWORD written = 0;
    if (!WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) || written != size) {
      return false;
    }
    dataBytes_ += written;
    return true;
  }
  // The size fields as written, whatever the header promised.
  bool Close() override {
    if (file_ == INVALID_HANDLE_VALUE) {
      return true;
    }
    bool ok = SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == 0 && WriteHeader(dataBytes_);
    ok = CloseHandle(file_) != FALSE && ok;
    file_ = INVALID_HANDLE_VALUE;
    return ok;
  }
  ~WavTrack() override { (void)Close(); }

private:
  explicit WavTrack(HANDLE file) : file_(file) {}
  bool WriteHeader(std::uint32_t dataSize) {
    std::uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, 2);
    PutLe32(h + 24, 44100);
    PutLe32(h + 28, 176400);
    PutLe16(h + 32, 4);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataSize);
    DWORD written = 0;
    return WriteFile(file_, h, sizeof h, &written, nullptr) && written == sizeof h;
  }
  HANDLE file_;
  std::uint32_t dataBytes_ = 0;
};

class Mp3Track final : public TrackFile {
public:
  Mp3Track(const Encoder& encoder, QnauencEncoder* handle, int values)
      : encoder_(encoder), handle_(handle), values_(values) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    std::vector<short> pcm(size / 2);
    std::memcpy(pcm.data(), data, pcm.size() * 2);
    for (std::size_t at = 0; at < pcm.size();) {
      int n = static_cast<int>(
          std::min<std::size_t>(static_cast<std::size_t>(values_), pcm.size() - at));
      if (encoder_.encode(handle_, pcm.data() + at, n) == 0) {
        return false;
      }
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Close() override {
    if (handle_ == nullptr) {
      return true;
    }
    bool ok = encoder_.close(handle_) != 0;
    handle_ = nullptr;
    return ok;
  }
  ~Mp3Track() override { (void)Close(); }

private:
  Encoder encoder_;
  QnauencEncoder* handle_;
  int values_;
};

} // namespace

struct ImageMakeJob {
  char letter = 0;
  int mode = 0;
  CdToc toc{};
  std::uint32_t sectorCount = 0;
  std::uint32_t blockCount = 0;
  std::uint32_t nextBlock = 0; // modes 0, 1, 2 and 4: the block due
  int progress = 0;
  int total = 0;
  bool failed = false;   // a write failed: nothing more is written
  bool finished = false; // trailers written and the target closed
  std::unique_ptr<qni::FileSink> sink;
  std::unique_ptr<qni::QniWriter> writer; // modes 1 to 4
  std::uint64_t plainEnd = 0;             // mode 0
  std::string trackFolder, trackBase;
  std::vector<AudioRange> ranges;
  bool mp3 = false;
  int sampleRate = 0, bitrate = 0, channelMode = 0;
  std::optional<Encoder> encoder; // loaded at the first MP3 track
  std::unique_ptr<TrackFile> track;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kReadBufferSize);
  std::vector<std::uint8_t> userData;

  ~ImageMakeJob() {
    if (encoder && encoder->module != nullptr) {
      track.reset();
      FreeLibrary(encoder->module);
    }
  }
};

namespace {

const Encoder* LoadEncoder(ImageMakeJob& job) {
  if (!job.encoder) {
    Encoder e;
    e.module = LoadLibraryA("QNAUENC.DLL");
    if (e.module != nullptr) {
      e.open = reinterpret_cast<QnauencOpenProc>(GetProcAddress(e.module, MAKEINTRESOURCEA(4)));
      e.encode = reinterpret_cast<QnauencEncodeProc>(GetProcAddress(e.module, MAKEINTRESOURCEA(2)));
      e.close = reinterpret_cast<QnauencCloseProc>(GetProcAddress(e.module, MAKEINTRESOURCEA(3)));
    }
    job.encoder = e;
  }
  const Encoder& e = *job.encoder;
  return e.open != nullptr && e.encode != nullptr && e.close != nullptr ? &e : nullptr;
}

// "<base><n>.WAV" within the record's 127 GBK bytes: the base is cut, never the number.
std::string TrackFileName(const ImageMakeJob& job, std::uint32_t trackNumber) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%u.%s", trackNumber, job.mp3 ? "MP3" : "WAV");
  std::size_t room = kQniTrackFileNameMaxBytes - std::strlen(suffix);
  return text::Utf8FromGbk(text::GbkFromUtf8(job.trackBase, room)) + suffix;
}

// Opens the track of a range: the record counts only when its file was made.
bool OpenTrack(ImageMakeJob& job, const AudioRange& range) {
  std::uint32_t trackNumber = static_cast<std::uint32_t>(range.entry) + 1;
  std::uint32_t startAddress = range.start + 150;
  std::uint32_t endAddress = range.end + 150;
  std::string name = TrackFileName(job, trackNumber);
  std::string path = job.trackFolder + name;
  if (job.mp3) {
    const Encoder* e = LoadEncoder(job);
    if (e == nullptr) {
      return true;
    }
    QnauencEncoder* handle = nullptr;
    int values = e->open(path.c_str(), &handle, job.bitrate, job.channelMode, job.sampleRate);
    if (values <= 0 || handle == nullptr) {
      return true;
    }
    job.track = std::make_unique<Mp3Track>(*e, handle, values);
  } else {
    job.track = WavTrack::Create(path, (endAddress - startAddress) * kRawSectorSize);
    if (job.track == nullptr) {
      return false;
    }
  }
  return job.writer->AddTrackRecord(trackNumber, startAddress, endAddress, name);
}

bool CloseTrack(ImageMakeJob& job) {
  if (job.track == nullptr) {
    return true;
  }
  bool ok = job.track->Close();
  job.track.reset();
  return ok;
}

// The raw sectors [a, a + n) of one block to the tracks whose ranges they meet.
bool SinkAudio(ImageMakeJob& job, std::uint32_t a, std::uint32_t n, const std::uint8_t* raw) {
  for (const AudioRange& r : job.ranges) {
    if (!(a < r.end && r.start < a + n)) {
      continue;
    }
    if (r.start >= a) {
      if (job.track != nullptr && !CloseTrack(job)) {
        return false;
      }
      if (!OpenTrack(job, r)) {
        return false;
      }
    }
    std::uint32_t from = std::max(a, r.start);
    std::uint32_t to = std::min(a + n, r.end);
    if (job.track != nullptr && !job.track->Write(raw + std::size_t{from - a} * kRawSectorSize,
                                                  std::size_t{to - from} * kRawSectorSize)) {
      return false;
    }
    if (r.end <= a + n && !CloseTrack(job)) {
      return false;
    }
  }
  return true;
}

enum class ReadResult { kRead, kAccepted, kFailed };

// Block b into the job's buffer, zero-filled first so that an accepted failure leaves zeros.
ReadResult ReadBlock(ImageMakeJob& job, RawCdReader& reader, std::uint32_t start, std::uint32_t n,
                     bool ignoreErrors) {
  std::fill(job.buffer.begin(), job.buffer.end(), std::uint8_t{0});
  if (n == 0) {
    return ReadResult::kRead;
  }
  if (reader.SelectDrive(job.letter) && reader.ReadRawSectors(start, n, job.buffer.data())) {
    return ReadResult::kRead;
  }
  std::fill(job.buffer.begin(), job.buffer.end(), std::uint8_t{0});
  bool inTail = std::int64_t{start} >= std::int64_t{job.sectorCount} - kTailSectors;
  if (ignoreErrors || inTail) {
    return ReadResult::kAccepted;
  }
  return ReadResult::kFailed;
}

// Mode 2: each sector of a failed block alone, slowly; those that still fail are marked bad.
void RecoverBlock(ImageMakeJob& job, RawCdReader& reader, std::uint32_t start, std::uint32_t n) {
  reader.SetReadSpeed(1);
  std::vector<std::uint8_t> sector(kRawSectorSize);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* slot = job.buffer.data() + std::size_t{i} * kRawSectorSize;
    if (reader.SelectDrive(job.letter) && reader.ReadRawSectors(start + i, 1, sector.data())) {
      std::memcpy(slot, sector.data(), kRawSectorSize);
    } else {
      std::memset(slot, 0, kRawSectorSize);
      job.writer->MarkBadSector(start + i);
    }
  }
  reader.SetReadSpeed(kFullSpeed);
}

const std::uint8_t* UserDataOfBlock(ImageMakeJob& job, std::uint32_t n) {
  job.userData.resize(std::size_t{n} * kUserDataSize);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::memcpy(job.userData.data() + std::size_t{i} * kUserDataSize,
                UserData(job.buffer.data() + std::size_t{i} * kRawSectorSize), kUserDataSize);
  }
  return job.userData.data();
}

// The trailers and the close; true when every byte reached the target. A job ended before its
// last block (cut) still gets them: the track files already written stay, and their image names
// what was made.
bool FinishJob(ImageMakeJob& job, bool cut = false) {
  if (job.finished) {
    return !job.failed;
  }
  job.finished = true;
  bool ok = !job.failed;
  if (!CloseTrack(job)) {
    ok = false;
  }
  if (job.writer != nullptr && ok && !(cut ? job.writer->FinishCut() : job.writer->Finish())) {
    ok = false;
  }
  if (job.sink != nullptr && !job.sink->Close()) {
    ok = false;
  }
  job.failed = !ok;
  return ok;
}

// 1 done, 0 not read, -1 a write failed.
int Section(ImageMakeJob& job, RawCdReader& reader, std::uint32_t b, bool ignoreErrors) {
  std::uint32_t start = b * kBlockSectors;
  std::uint32_t n = qni::SectorsInBlock(job.sectorCount, b);
  if (job.mode == 3) {
    bool meets = std::any_of(job.ranges.begin(), job.ranges.end(), [&](const AudioRange& r) {
      return start < r.end && r.start < start + n;
    });
    if (!meets) {
      return 1;
    }
  }
  ReadResult read = ReadBlock(job, reader, start, n, ignoreErrors);
  if (read == ReadResult::kFailed) {
    if (job.mode != 2) {
      reader.SetReadSpeed(kFullSpeed);
      return 0;
    }
    RecoverBlock(job, reader, start, n);
  }
  bool ok = true;
  switch (job.mode) {
  case 0:
    ok = job.sink->WriteAt(job.plainEnd, UserDataOfBlock(job, n), std::size_t{n} * kUserDataSize);
    job.plainEnd += std::size_t{n} * kUserDataSize;
    break;
  case 1:
    ok = job.writer->WriteBlock(
        std::span<const std::uint8_t>(UserDataOfBlock(job, n), std::size_t{n} * kUserDataSize));
    break;
  case 2:
    ok = job.writer->WriteBlock(
             std::span<const std::uint8_t>(job.buffer.data(), std::size_t{n} * kRawSectorSize)) &&
         SinkAudio(job, start, n, job.buffer.data());
    break;
  case 3:
    ok = SinkAudio(job, start, n, job.buffer.data());
    break;
  case 4:
    ok = job.writer->WriteBlock(
        std::span<const std::uint8_t>(job.buffer.data(), std::size_t{n} * kRawSectorSize));
    break;
  default:
    ok = false;
  }
  if (!ok) {
    job.failed = true;
    return -1;
  }
  if (job.mode == 3) {
    ++job.progress;
  } else {
    job.progress = static_cast<int>(b);
    ++job.nextBlock;
  }
  return 1;
}

bool ModeSuitsDisc(int mode, int disc) {
  switch (disc) {
  case kDataDisc:
    return mode == 0 || mode == 1 || mode == 2;
  case kMixedDisc:
    return mode == 2;
  case kAudioDisc:
    return mode == 3;
  case kVideoCdDisc:
    return mode == 4;
  default:
    return false;
  }
}

std::string TextOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

} // namespace

QNV_BEGIN_C

int GetCDROMInfo(char letter, CDROMINFO* info) {
  return GetDiscInfo(letter, info);
}

int MakeImageStart(char letter, const char* target, CDROMINFO* info, ImageMakeJob** jobOut) {
  if (jobOut != nullptr) {
    *jobOut = nullptr;
  }
  if (info == nullptr || target == nullptr || jobOut == nullptr) {
    return 2;
  }
  if (info->compression < 0 || info->compression > 2) {
    return 4;
  }
  std::unique_ptr<ImageMakeJob> job(new (std::nothrow) ImageMakeJob);
  if (job == nullptr) {
    return 1;
  }
  job->letter = letter;
  job->mode = info->type;
  std::array<std::uint8_t, 16> session{};
  int disc = kUnknownDisc;
  {
    bool nt = control::LibraryOnNt();
    control::PhysicalAccess access = control::AccessPhysical(letter);
    if (!access.letterKnown || access.reader == nullptr) {
      return 2;
    }
    if (nt && !DriveTestPassed(access, letter)) {
      return 2;
    }
    if (!ReadToc(*access.reader, letter, job->toc) ||
        !ReadSessionInfo(*access.reader, letter, session)) {
      return 2;
    }
    if (job->mode == 0 && job->toc.lastTrack != job->toc.firstTrack) {
      return 5;
    }
    job->sectorCount = LeadOutLba(job->toc);
    job->blockCount = qni::BlockCount(job->sectorCount);
    info->blockCount = job->blockCount;
    job->total = static_cast<int>(job->blockCount);
    disc = ProbeDisc(access, letter, nullptr);
  }
  if (disc == kUnknownDisc) {
    return 2;
  }
  if (!ModeSuitsDisc(job->mode, disc)) {
    return 5;
  }
  job->mp3 = info->audioFormat == 1;
  job->sampleRate = info->sampleRate;
  job->bitrate = info->bitrate;
  job->channelMode = info->channelMode;
  // A table with no M/S/F form cannot go into a header; checked before anything is created, so
  // that a refused header below is a failed write.
  if (job->mode != 0 && !cd::HeaderTocFromDriveToc(job->toc)) {
    return 2;
  }

  std::string_view folder = qnvwin32::SplitAtLastSeparator(target).first;
  if (!folder.empty()) {
    CreateDirectoryA(std::string(folder).c_str(), nullptr);
  }
  qnvwin32::ResolvedPath resolved = qnvwin32::ResolvePath(target);
  if (resolved.kind != qnvwin32::ResolvedPath::Kind::HostFile) {
    return 3;
  }
  job->sink = qni::FileSink::Create(resolved.host);
  if (job->sink == nullptr) {
    return 3;
  }

  if (job->mode == 2 || job->mode == 3) {
    std::string_view name = qnvwin32::SplitAtLastSeparator(target).second;
    job->trackFolder = std::string(target, std::strlen(target) - name.size());
    std::size_t dot = name.rfind('.');
    job->trackBase = std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
    int audioBlocks = 0;
    ForEachAudioEntry(job->toc, [&](std::size_t k, std::int32_t lba, std::int32_t next) {
      if (info->trackSeconds[k] == 0 || lba < 0) {
        return;
      }
      // The sectors of the frames the record names: up to 150 frames before the next track.
      std::int64_t end = std::int64_t{next} - 300;
      if (end <= lba) {
        return;
      }
      AudioRange r{static_cast<std::uint32_t>(lba), static_cast<std::uint32_t>(end), k};
      job->ranges.push_back(r);
      audioBlocks += static_cast<int>((r.end - r.start) / kBlockSectors + 1);
    });
    if (job->mode == 3) {
      job->total = audioBlocks;
    }
  }

  if (job->mode != 0) {
    qni::QniImageSpec spec;
    spec.imageType = static_cast<std::uint32_t>(job->mode);
    spec.compression =
        job->mode == 1 || job->mode == 2 ? static_cast<std::uint32_t>(info->compression) : 0;
    spec.title = TextOrEmpty(info->title);
    spec.description = TextOrEmpty(info->description);
    spec.password = TextOrEmpty(info->password);
    spec.driveToc = job->toc;
    std::memcpy(&spec.sessionInfo, session.data(), sizeof spec.sessionInfo);
    spec.sectorCount = job->sectorCount;
    job->writer = std::make_unique<qni::QniWriter>(*job->sink);
    if (!job->writer->Start(spec)) {
      return 3;
    }
  }
  *jobOut = job.release();
  return 0;
}

int MakeImageSection(ImageMakeJob* job, int block, int ignoreErrors) {
  if (job == nullptr) {
    return 0;
  }
  if (job->failed) {
    return -1;
  }
  if (block < 0 || static_cast<std::uint32_t>(block) >= job->blockCount || job->finished) {
    return 0;
  }
  auto b = static_cast<std::uint32_t>(block);
  if (job->mode != 3 && b != job->nextBlock) {
    return 0;
  }
  int result = 0;
  {
    control::PhysicalAccess access = control::AccessPhysical(job->letter);
    if (access.reader == nullptr) {
      return 0;
    }
    result = Section(*job, *access.reader, b, ignoreErrors != 0);
  }
  // The last block's call writes the trailers, so that a write the file buffered and lost still
  // shows as a failure.
  if (result == 1 && b == job->blockCount - 1 && !FinishJob(*job)) {
    return -1;
  }
  return result;
}

int MakeImageGetProgress(ImageMakeJob* job, int* total) {
  if (job == nullptr) {
    return 0;
  }
  if (total != nullptr) {
    *total = job->total;
  }
  return job->progress;
}

void MakeImageComplete(ImageMakeJob* job) {
  if (job == nullptr) {
    return;
  }
  (void)FinishJob(*job, true);
  delete job;
}

QNV_END_C
