/*
 * Simulates a CD-ROM drive over an image file. Execute logs each CDB, applies the fault settings
 * to READ TOC and READ CD only, then dispatches by opcode to handlers. The handlers build an
 * answer and copy it out through Deliver, which trims it to the allocation length and the buffer.
 * Errors come back as fixed-format sense built by Check. AbortSignal is the state shared between a
 * caller that gives up and a command waiting in a slow or hanging drive. The constructor opens the
 * image and derives the sector count, so HasDisc and every medium command depend on that open
 * succeeding.
 */
#include "platform/scsi/SimulatedCdDrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/scsi/CdSector.h"

namespace scsi {
namespace {

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kModeSelect6 = 0x15;
constexpr std::uint8_t kReadToc = 0x43;
constexpr std::uint8_t kModeSelect10 = 0x55;
constexpr std::uint8_t kSetCdSpeed = 0xBB;
constexpr std::uint8_t kReadCd = 0xBE;

// Response code 0x70 marks a current error, and additional length 10 makes bytes 8 to 17 valid.
// transferred lets a failed read still report the bytes it already wrote.
CommandResult Check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                    std::size_t transferred = 0) {
  CommandResult r;
  r.status = CommandResult::kCheckCondition;
  r.sense[0] = 0x70;
  r.sense[2] = key;
  r.sense[7] = 10;
  r.sense[12] = asc;
  r.sense[13] = ascq;
  r.transferred = transferred;
  return r;
}

CommandResult NoMedium() { return Check(2, 0x3A, 0); }
CommandResult InvalidField() { return Check(5, 0x24, 0); }

void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The MSF form adds the 150-frame lead-in. LBA 0 becomes frame 150, which is 00:02:00, and LBA
// 4350 becomes frame 4500, which is 01:00:00.
void PutAddress(std::uint8_t* p, std::uint32_t lba, bool msf) {
  if (!msf) {
    PutBe32(p, lba);
    return;
  }
  std::uint32_t f = lba + 150;
  p[0] = 0;
  p[1] = static_cast<std::uint8_t>(f / 4500);
  p[2] = static_cast<std::uint8_t>((f / 75) % 60);
  p[3] = static_cast<std::uint8_t>(f % 75);
}

// Copies what fits the caller's allocation and buffer.
std::size_t Deliver(const std::vector<std::uint8_t>& answer, std::size_t allocation,
                    std::span<std::uint8_t> data) {
  std::size_t n = std::min({answer.size(), allocation, data.size()});
  std::memcpy(data.data(), answer.data(), n);
  return n;
}

} // namespace

// The flag is set under the lock before notifying, so a waiter's predicate cannot miss it between
// its check and its sleep.
void AbortSignal::Abort() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
  }
  changed_.notify_all();
}

bool AbortSignal::Aborted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return aborted_;
}

bool AbortSignal::WaitFor(std::uint32_t ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return aborted_; });
}

void AbortSignal::Wait() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return aborted_; });
}

SimulatedCdDrive::SimulatedCdDrive(std::string vendor, std::string product,
                                   std::optional<SimulatedDisc> disc, DriveFaults faults)
    : vendor_(std::move(vendor)), product_(std::move(product)), disc_(std::move(disc)),
      faults_(std::move(faults)), failuresLeft_(faults_.failFirstCommands) {
  // If the open fails, fd_ stays -1 and HasDisc is false, so an image that cannot be opened
  // behaves as an empty drive.
  if (disc_) {
    fd_ = ::open(disc_->imagePath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
      std::uint64_t sectorBytes = disc_->format == ImageFormat::Raw2352 ? kRawSector : kUserData;
      // A partial trailing sector is dropped: a cooked image of 5000 bytes gives 2 sectors.
      std::uint64_t count = static_cast<std::uint64_t>(st.st_size) / sectorBytes;
      sectorCount_ = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
    }
    // The default single data track at LBA 0 guarantees that ReadToc's tracks[0] and IsAudio
    // always have a track.
    if (disc_->tracks.empty()) {
      disc_->tracks.push_back({0, false});
    }
  }
}

SimulatedCdDrive::~SimulatedCdDrive() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::vector<std::vector<std::uint8_t>> SimulatedCdDrive::CommandLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

CommandResult SimulatedCdDrive::Execute(std::span<const std::uint8_t> cdb,
                                        std::span<std::uint8_t> data, DataDirection direction,
                                        const AbortSignal* abort) {
  // An empty CDB is refused as an invalid opcode before it is logged.
  if (cdb.empty()) {
    return Check(5, 0x20, 0);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.emplace_back(cdb.begin(), cdb.end());
  }
  std::uint8_t opcode = cdb[0];
  bool medium = opcode == kReadToc || opcode == kReadCd;
  if (medium) {
    // With no abort signal a hang returns at once as aborted; with one, it blocks until someone
    // aborts.
    if (faults_.hang) {
      if (abort != nullptr) {
        abort->Wait();
      }
      CommandResult r;
      r.aborted = true;
      return r;
    }
    if (faults_.lateMs != 0) {
      // The local signal is never aborted, so the full lateMs always passes and the command then
      // goes on to deliver data even if the caller already gave up.
      AbortSignal never;
      static_cast<void>(never.WaitFor(faults_.lateMs));
    }
    if (faults_.delayMs != 0) {
      AbortSignal never;
      // Without a caller's signal the local one makes the delay run out in full; an abort ends the
      // wait early with an aborted result.
      if ((abort != nullptr ? *abort : never).WaitFor(faults_.delayMs)) {
        CommandResult r;
        r.aborted = true;
        return r;
      }
    }
  }
  switch (opcode) {
  case kTestUnitReady:
    return HasDisc() ? CommandResult{} : NoMedium();
  case kInquiry:
    return Inquiry(cdb, data);
  case kSetCdSpeed:
    if (cdb.size() < 4) {
      return InvalidField();
    }
    // The speed is big-endian in bytes 2 and 3, so 0x02 0xC2 gives 706.
    speed_ = static_cast<std::uint16_t>((cdb[2] << 8) | cdb[3]);
    return {};
  case kModeSelect6:
  case kModeSelect10:
    // Parameters are accepted and ignored; MODE SELECT is refused only when data comes in a
    // direction other than Out.
    if (direction != DataDirection::Out && !data.empty()) {
      return InvalidField();
    }
    return {};
  case kReadToc:
  case kReadCd: {
    if (!HasDisc()) {
      return NoMedium();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The counter is decremented under the mutex because Execute can run on several threads. It
      // is reached only after the no-disc check, so an empty drive uses up no failures.
      if (failuresLeft_ > 0) {
        --failuresLeft_;
        return Check(2, 0x04, 0x01); // becoming ready
      }
    }
    if (direction != DataDirection::In) {
      return InvalidField();
    }
    return opcode == kReadToc ? ReadToc(cdb, data) : ReadCd(cdb, data);
  }
  default:
    return Check(5, 0x20, 0); // invalid command operation code
  }
}

CommandResult SimulatedCdDrive::Inquiry(std::span<const std::uint8_t> cdb,
                                        std::span<std::uint8_t> data) {
  if (cdb.size() < 6) {
    return InvalidField();
  }
  // This is a 36-byte standard answer: byte 4 is 31, which is 36 minus the 5 bytes before and
  // including it. cdb[4] is the allocation length.
  std::vector<std::uint8_t> answer(36, 0);
  answer[0] = 5;    // CD-ROM
  answer[1] = 0x80; // removable
  answer[2] = 2;
  answer[3] = 2;
  answer[4] = 31;
  auto put = [&](std::size_t at, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      answer[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
  };
  put(8, vendor_, 8);
  put(16, product_, 16);
  put(32, "1.00", 4);
  CommandResult r;
  r.transferred = Deliver(answer, cdb[4], data);
  return r;
}

CommandResult SimulatedCdDrive::ReadToc(std::span<const std::uint8_t> cdb,
                                        std::span<std::uint8_t> data) {
  if (cdb.size() < 10) {
    return InvalidField();
  }
  // The format is in byte 9's top bits in the older form, in byte 2 in the newer one.
  unsigned format = (cdb[9] >> 6) & 3;
  // Byte 2 is consulted only when byte 9 gives format 0.
  if (format == 0) {
    format = cdb[2] & 0x0F;
  }
  if (format == 1 && faults_.noSessionInfo) {
    return InvalidField();
  }
  bool msf = (cdb[1] & 0x02) != 0;
  std::size_t allocation = (std::size_t{cdb[7]} << 8) | cdb[8];
  const std::vector<SimulatedTrack>& tracks = disc_->tracks;
  std::vector<std::uint8_t> answer;
  if (format == 0) {
    // The answer is a 4-byte header plus 8 bytes per track plus the lead-out. For two tracks that
    // is 28 bytes, and the length field holds 26 because it leaves out its own two bytes.
    answer.assign(4 + 8 * (tracks.size() + 1), 0);
    std::uint16_t length = static_cast<std::uint16_t>(answer.size() - 2);
    answer[0] = static_cast<std::uint8_t>(length >> 8);
    answer[1] = static_cast<std::uint8_t>(length);
    answer[2] = 1;
    answer[3] = static_cast<std::uint8_t>(tracks.size());
    for (std::size_t i = 0; i <= tracks.size(); ++i) {
      std::uint8_t* e = &answer[4 + 8 * i];
      bool leadOut = i == tracks.size();
      // Control 0x14 marks a data track and 0x10 an audio one. The lead-out entry, numbered 0xAA,
      // starts at sectorCount_.
      e[1] = leadOut ? 0x14 : (tracks[i].audio ? 0x10 : 0x14);
      e[2] = leadOut ? 0xAA : static_cast<std::uint8_t>(i + 1);
      PutAddress(e + 4, leadOut ? sectorCount_ : tracks[i].startLba, msf);
    }
  } else if (format == 1) {
    // The single-session answer has session 1 as both first and last, and its first track is track
    // 1 at tracks[0]'s start.
    answer.assign(12, 0);
    answer[1] = 10;
    answer[2] = 1;
    answer[3] = 1;
    answer[5] = tracks[0].audio ? 0x10 : 0x14;
    answer[6] = 1;
    PutAddress(&answer[8], tracks[0].startLba, msf);
  } else {
    return InvalidField();
  }
  CommandResult r;
  r.transferred = Deliver(answer, allocation, data);
  return r;
}

bool SimulatedCdDrive::IsAudio(std::uint32_t lba) const {
  bool audio = false;
  // The last listed track starting at or before lba wins, which is the containing track when
  // tracks are in ascending order. Sectors before every start count as data.
  for (const SimulatedTrack& t : disc_->tracks) {
    if (t.startLba <= lba) {
      audio = t.audio;
    }
  }
  return audio;
}

bool SimulatedCdDrive::ReadRaw(std::uint32_t lba, std::uint8_t* raw) const {
  // A raw image returns its stored sector. A cooked one reads 2048 bytes and has MakeMode1Sector
  // build the raw sector around them. A short read gives false.
  if (disc_->format == ImageFormat::Raw2352) {
    return ::pread(fd_, raw, kRawSector, static_cast<off_t>(std::uint64_t{lba} * kRawSector)) ==
           static_cast<ssize_t>(kRawSector);
  }
  std::uint8_t user[kUserData];
  if (::pread(fd_, user, kUserData, static_cast<off_t>(std::uint64_t{lba} * kUserData)) !=
      static_cast<ssize_t>(kUserData)) {
    return false;
  }
  MakeMode1Sector(lba, user, raw);
  return true;
}

CommandResult SimulatedCdDrive::ReadCd(std::span<const std::uint8_t> cdb,
                                       std::span<std::uint8_t> data) {
  if (cdb.size() < 12) {
    return InvalidField();
  }
  std::uint32_t lba = (std::uint32_t{cdb[2]} << 24) | (std::uint32_t{cdb[3]} << 16) |
                      (std::uint32_t{cdb[4]} << 8) | cdb[5];
  // The transfer length is 24 bits in bytes 6 to 8, and the LBA is in bytes 2 to 5.
  std::uint32_t count = (std::uint32_t{cdb[6]} << 16) | (std::uint32_t{cdb[7]} << 8) | cdb[8];
  std::uint8_t fields = cdb[9];
  // 0xF8: sync, headers, user data, EDC/ECC; 0x10: user data. An audio sector has no fields:
  // it is 2352 bytes of sound either way.
  if (fields != 0xF8 && fields != 0x10) {
    return InvalidField();
  }
  // The sum is taken in 64 bits so that LBA 0xFFFFFFFF with count 2 cannot wrap around and pass.
  if (std::uint64_t{lba} + count > sectorCount_) {
    return Check(5, 0x21, 0); // logical block address out of range
  }
  auto sizeOf = [&](std::uint32_t n) {
    // An audio sector is always 2352 bytes, even when only user data is asked for.
    return fields == 0xF8 || IsAudio(n) ? kRawSector : kUserData;
  };
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    total += sizeOf(lba + i);
  }
  // The size is checked before any copy, so a buffer that is too small receives nothing.
  if (total > data.size()) {
    return InvalidField();
  }
  std::uint8_t raw[kRawSector];
  std::size_t done = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t n = lba + i;
    if (std::find(faults_.unreadableSectors.begin(), faults_.unreadableSectors.end(), n) !=
            faults_.unreadableSectors.end() ||
        !ReadRaw(n, raw)) {
      // done holds the bytes of the sectors copied before the failing one.
      return Check(3, 0x11, 0, done); // unrecovered read error
    }
    if (sizeOf(n) == kRawSector) {
      std::memcpy(data.data() + done, raw, kRawSector);
      done += kRawSector;
    } else {
      // Byte 15 is the mode: mode 1 user data starts at 16, and any other mode is taken as having
      // an 8-byte subheader, so its data starts at 24.
      std::memcpy(data.data() + done, raw + (raw[15] == 1 ? 16 : 24), kUserData);
      done += kUserData;
    }
  }
  CommandResult r;
  r.transferred = done;
  return r;
}

} // namespace scsi
