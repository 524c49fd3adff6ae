/*
 * Keeps the CD drive list in scsi.conf under the root folder and builds a live drive for each
 * entry: a simulated drive, or one that sends commands through SG_IO to a host node. A device
 * provider registered at load time serves these drives' "X:" handles. A pass-through control call
 * logs its command, hands it to PendingCommand::Start, which copies it and runs it at once or on a
 * detached thread, then waits for delivery up to the call's timeout. One mutex guards the registry
 * of running commands. That registry decides whether each result is delivered or abandoned, lets
 * callers wait for commands to end, and lets the stop hook reach those still running. Drives()
 * caches the loaded list until SaveDrives invalidates it or the root generation changes.
 */
#include "platform/scsi/ScsiDrives.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/scsi/PassThrough.h"
#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/Process.h"
#include "qnvwin32/Providers.h"
#include "qnvwin32/Root.h"
#include "windows.h"

#ifndef ERROR_SEM_TIMEOUT
// Returned by a pass-through call whose command outlives its timeout.
#define ERROR_SEM_TIMEOUT 121L
#endif

namespace scsi {

namespace {

std::string ConfigPath() { return qnvwin32::RootPath() + "/scsi.conf"; }
std::string LogPath(char letter) { return qnvwin32::RootPath() + "/scsi-log-" + letter; }

// Fixed-format sense data (0x70) with sense key 4 (hardware error), additional sense length 10 and
// additional sense code 0x44. It stands in whenever the host gives no sense of its own.
CommandResult HardwareError() {
  CommandResult r;
  r.status = CommandResult::kCheckCondition;
  r.sense[0] = 0x70;
  r.sense[2] = 4;
  r.sense[7] = 10;
  r.sense[12] = 0x44;
  return r;
}

class SimulatedDrive : public CdDrive {
public:
  // A drive that neither hangs nor delays nor answers late finishes each command in the calling
  // thread, so PendingCommand::Start needs no worker thread for it.
  explicit SimulatedDrive(const DriveConfig& c)
      : drive_(c.vendor, c.product, c.disc, c.faults),
        endsAtOnce_(!c.faults.hang && c.faults.delayMs == 0 && c.faults.lateMs == 0) {}
  CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data,
                        DataDirection direction, const AbortSignal* abort) override {
    return drive_.Execute(cdb, data, direction, abort);
  }
  bool EndsAtOnce() const override { return endsAtOnce_; }

private:
  SimulatedCdDrive drive_;
  bool endsAtOnce_;
};

// SG_IO cannot be cancelled: a hanging drive keeps the calling worker, which the callers leave.
class SgIoDrive : public CdDrive {
public:
  explicit SgIoDrive(std::string node) : node_(std::move(node)) {}
  CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data,
                        DataDirection direction, const AbortSignal*) override {
    // The node is opened for each command and closed right after, so nothing stays open between
    // commands. Read-write is tried first, and read-only is the fallback.
    int fd = ::open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      fd = ::open(node_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
      return HardwareError();
    }
    CommandResult r;
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.cmd_len = static_cast<unsigned char>(cdb.size());
    h.cmdp = const_cast<unsigned char*>(cdb.data());
    h.dxfer_direction = direction == DataDirection::In    ? SG_DXFER_FROM_DEV
                        : direction == DataDirection::Out ? SG_DXFER_TO_DEV
                                                          : SG_DXFER_NONE;
    // A command with no data direction passes no buffer and length 0, even when data is non-empty.
    h.dxferp = direction == DataDirection::None ? nullptr : data.data();
    h.dxfer_len = direction == DataDirection::None ? 0 : static_cast<unsigned>(data.size());
    h.sbp = r.sense.data();
    h.mx_sb_len = static_cast<unsigned char>(r.sense.size());
    // SG_IO's timeout is in milliseconds: 60 seconds per command, whatever the caller's own
    // timeout is.
    h.timeout = 60000;
    int rc = ::ioctl(fd, SG_IO, &h);
    ::close(fd);
    if (rc < 0) {
      return HardwareError();
    }
    // A command that did not end well becomes a check condition only when the kernel wrote sense
    // bytes into r.sense; without them the fixed hardware error is returned.
    if ((h.info & SG_INFO_OK_MASK) != SG_INFO_OK) {
      if (h.sb_len_wr == 0) {
        return HardwareError();
      }
      r.status = CommandResult::kCheckCondition;
    }
    // resid is what was not moved, and a negative one counts as 0: 2048 asked with resid 48 gives
    // 2000 transferred.
    r.transferred = h.dxfer_len - static_cast<unsigned>(std::max(h.resid, 0));
    return r;
  }

private:
  std::string node_;
};

// SaveDrives clears valid; generation records the root generation the list was loaded under.
struct DriveCache {
  std::mutex mutex; // guards the rest
  bool valid = false;
  unsigned generation = 0;
  std::vector<LiveDrive> drives;
};

// Never freed, like the command registry, so it outlives static destruction.
DriveCache& Cache() {
  static auto* cache = new DriveCache;
  return *cache;
}

// The lock of every running command; leaked so that workers still running at exit find it.
struct Commands {
  std::mutex mutex;
  // Notified after each command leaves running; WaitCommandsEnded and WaitDelivered wait on it.
  std::condition_variable ended;
  // Raw pointers: each command's own Run removes it before Run returns, and Start keeps the
  // command alive until then.
  std::set<PendingCommand*> running;
};

Commands& TheCommands() {
  static auto* commands = new Commands;
  return *commands;
}

// Two uppercase hex digits per byte with no separator: {0x28, 0x00} gives "2800".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

} // namespace

// Writes one block per drive, starting with the "drive X" line that LoadDrives needs to open a
// block. Numeric and flag fields are always written; device and image only when set.
bool SaveDrives(const std::vector<DriveConfig>& drives) {
  std::ostringstream out;
  for (const DriveConfig& d : drives) {
    out << "drive " << d.letter << "\n";
    if (!d.device.empty()) {
      out << "device " << d.device << "\n";
    }
    if (d.disc) {
      out << "image " << d.disc->imagePath << "\n";
      out << "format " << (d.disc->format == ImageFormat::Raw2352 ? "raw" : "cooked") << "\n";
      for (const SimulatedTrack& t : d.disc->tracks) {
        out << "track " << t.startLba << (t.audio ? " audio" : " data") << "\n";
      }
    }
    for (std::uint32_t s : d.faults.unreadableSectors) {
      out << "unreadable " << s << "\n";
    }
    out << "failfirst " << d.faults.failFirstCommands << "\n";
    out << "delay " << d.faults.delayMs << "\n";
    out << "hang " << (d.faults.hang ? 1 : 0) << "\n";
    out << "nosession " << (d.faults.noSessionInfo ? 1 : 0) << "\n";
    out << "late " << d.faults.lateMs << "\n";
    out << "noaddress " << (d.failGetAddress ? 1 : 0) << "\n";
    out << "noabort " << (d.failAbort ? 1 : 0) << "\n";
    out << "address " << int{d.adapter} << " " << int{d.target} << " " << int{d.lun} << "\n";
    out << "vendor " << d.vendor << "\nproduct " << d.product << "\n";
  }
  std::string path = ConfigPath();
  std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return false;
  }
  {
    std::lock_guard lock(Cache().mutex);
    // Makes the next Drives() call reload the file just written.
    Cache().valid = false;
  }
  qnvwin32::MachineConfig machine = qnvwin32::Machine();
  // Removes every physical CD entry and any entry at a letter now being configured, so the machine
  // configuration ends with exactly these drives as physical CDs.
  std::erase_if(machine.drives, [&](const qnvwin32::DriveEntry& e) {
    return e.kind == qnvwin32::DriveKind::PhysicalCd ||
           std::any_of(drives.begin(), drives.end(),
                       [&](const DriveConfig& d) { return d.letter == e.letter; });
  });
  for (const DriveConfig& d : drives) {
    // The drive's id: its name in the drive file, which stays when MountedDevices moves it.
    machine.drives.push_back(
        {d.letter, qnvwin32::DriveKind::PhysicalCd, std::string("scsi:") + d.letter});
  }
  // By this point the drive file is already in place, whatever SaveMachine returns.
  return qnvwin32::SaveMachine(machine);
}

// A missing file gives an empty list. Lines before the first "drive" line, unknown keys and
// numeric lines whose value does not parse are ignored. "format" and "track" count only after an
// "image" line, and a second "image" line starts the disc over, dropping its tracks.
std::vector<DriveConfig> LoadDrives() {
  std::vector<DriveConfig> drives;
  std::ifstream file(ConfigPath());
  std::string line;
  while (std::getline(file, line)) {
    std::size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "drive" && !rest.empty()) {
      drives.emplace_back();
      // Only the first character after "drive " is taken as the letter.
      drives.back().letter = rest[0];
      continue;
    }
    if (drives.empty()) {
      continue;
    }
    DriveConfig& d = drives.back();
    std::istringstream values(rest);
    unsigned long a = 0;
    unsigned long b = 0;
    unsigned long c = 0;
    if (key == "device") {
      d.device = rest;
    } else if (key == "image") {
      d.disc.emplace();
      d.disc->imagePath = rest;
    } else if (key == "format" && d.disc) {
      // Anything but "raw" is taken as cooked 2048-byte sectors.
      d.disc->format = rest == "raw" ? ImageFormat::Raw2352 : ImageFormat::Cooked2048;
    } else if (key == "track" && d.disc && (values >> a)) {
      std::string kind;
      values >> kind;
      // A track is audio only when its kind reads "audio"; a missing kind makes it data.
      d.disc->tracks.push_back({static_cast<std::uint32_t>(a), kind == "audio"});
    } else if (key == "unreadable" && (values >> a)) {
      d.faults.unreadableSectors.push_back(static_cast<std::uint32_t>(a));
    } else if (key == "failfirst" && (values >> a)) {
      d.faults.failFirstCommands = static_cast<std::uint32_t>(a);
    } else if (key == "delay" && (values >> a)) {
      d.faults.delayMs = static_cast<std::uint32_t>(a);
    } else if (key == "hang" && (values >> a)) {
      d.faults.hang = a != 0;
    } else if (key == "nosession" && (values >> a)) {
      d.faults.noSessionInfo = a != 0;
    } else if (key == "late" && (values >> a)) {
      d.faults.lateMs = static_cast<std::uint32_t>(a);
    } else if (key == "noaddress" && (values >> a)) {
      d.failGetAddress = a != 0;
    } else if (key == "noabort" && (values >> a)) {
      d.failAbort = a != 0;
    } else if (key == "address" && (values >> a >> b >> c)) {
      d.adapter = static_cast<std::uint8_t>(a);
      d.target = static_cast<std::uint8_t>(b);
      d.lun = static_cast<std::uint8_t>(c);
    } else if (key == "vendor") {
      d.vendor = rest;
    } else if (key == "product") {
      d.product = rest;
    }
  }
  return drives;
}

void AppendLog(char letter, const LoggedCommand& command) {
  char head[96];
  // The head holds the channel, process id, flags, buffer length, sense length and CDB length, and
  // the CDB follows in hex, e.g. "spt 4242 1 2048 32 10 28000000001000000100".
  std::snprintf(head, sizeof head, "%s %d %u %u %u %u ", command.via.c_str(),
                static_cast<int>(::getpid()), command.flags, command.bufLen, command.senseLen,
                command.cdbLen);
  std::string line = head + Hex(command.cdb) + "\n";
  // One write of a line opened for appending: lines of several processes never interleave.
  int fd = ::open(LogPath(letter).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
  }
}

// Reads back what AppendLog wrote, one entry per line. The CDB is decoded two hex digits at a
// time, and an odd last digit is dropped.
std::vector<LoggedCommand> CommandLog(char letter) {
  std::vector<LoggedCommand> log;
  std::ifstream file(LogPath(letter));
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    LoggedCommand c;
    unsigned flags = 0;
    unsigned senseLen = 0;
    unsigned cdbLen = 0;
    std::string hex;
    in >> c.via >> c.pid >> flags >> c.bufLen >> senseLen >> cdbLen >> hex;
    // The narrow fields are read as unsigned and then cut to 8 bits.
    c.flags = static_cast<std::uint8_t>(flags);
    c.senseLen = static_cast<std::uint8_t>(senseLen);
    c.cdbLen = static_cast<std::uint8_t>(cdbLen);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      c.cdb.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    log.push_back(std::move(c));
  }
  return log;
}

std::shared_ptr<CdDrive> MakeSgIoDrive(const std::string& node) {
  return std::make_shared<SgIoDrive>(node);
}

// Returns a copy of the list. The drives are shared pointers, so a caller keeps using its drive
// after a reload replaces the list.
std::vector<LiveDrive> Drives() {
  DriveCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.valid || cache.generation != qnvwin32::RootGeneration()) {
    cache.drives.clear();
    for (DriveConfig& c : LoadDrives()) {
      std::shared_ptr<CdDrive> drive;
      // An empty device means a simulated drive; otherwise the device is the host node that SG_IO
      // commands go to.
      if (c.device.empty()) {
        drive = std::make_shared<SimulatedDrive>(c);
      } else {
        drive = MakeSgIoDrive(c.device);
      }
      cache.drives.push_back({std::move(c), std::move(drive)});
    }
    cache.valid = true;
    cache.generation = qnvwin32::RootGeneration();
  }
  return cache.drives;
}

// Returns the first drive at that adapter, target and LUN.
std::optional<LiveDrive> DriveAt(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  for (LiveDrive& d : Drives()) {
    if (d.config.adapter == adapter && d.config.target == target && d.config.lun == lun) {
      return d;
    }
  }
  return std::nullopt;
}

std::optional<LiveDrive> DriveWithLetter(char letter) {
  // The kernel's table says which drive the letter is now; the drive file names each drive by
  // the letter the machine configuration gives it.
  const qnvwin32::DriveLetter* link = qnvwin32::CurrentDriveLetters()->Find(letter);
  if (link == nullptr || link->kind != qnvwin32::LetterKind::PhysicalCd) {
    return std::nullopt;
  }
  for (LiveDrive& d : Drives()) {
    // Configured letters may be stored in either case, so they are compared with the home letter
    // in upper case.
    if (std::toupper(static_cast<unsigned char>(d.config.letter)) == link->home) {
      return d;
    }
  }
  return std::nullopt;
}

// The reverse of DriveWithLetter: the letter the kernel's table now shows for the drive's home
// letter, or 0 when no physical CD entry has it.
char CurrentLetter(const DriveConfig& drive) {
  char home = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)));
  for (const qnvwin32::DriveLetter& d : qnvwin32::CurrentDriveLetters()->letters) {
    if (d.kind == qnvwin32::LetterKind::PhysicalCd && d.home == home) {
      return d.letter;
    }
  }
  return 0;
}

std::shared_ptr<PendingCommand> PendingCommand::Start(std::shared_ptr<CdDrive> drive,
                                                      std::span<const std::uint8_t> cdb,
                                                      std::span<const std::uint8_t> dataOut,
                                                      std::size_t dataInLength,
                                                      DataDirection direction, Deliver deliver,
                                                      void* context) {
  // The command copies the CDB and the outgoing data, so the caller's buffers need not outlive
  // Start. For incoming data it owns a zeroed buffer of dataInLength bytes.
  auto command = std::make_shared<PendingCommand>();
  command->drive_ = std::move(drive);
  command->cdb_.assign(cdb.begin(), cdb.end());
  if (direction == DataDirection::Out) {
    command->buffer_.assign(dataOut.begin(), dataOut.end());
  } else if (direction == DataDirection::In) {
    command->buffer_.resize(dataInLength);
  }
  command->direction_ = direction;
  command->deliver_ = deliver;
  command->context_ = context;
  {
    std::lock_guard lock(TheCommands().mutex);
    // Registered before it runs, so WaitCommandsEnded and the stop hook see it from the start.
    TheCommands().running.insert(command.get());
  }
  // A drive that ends at once runs the command here, so delivery has happened before Start
  // returns. Otherwise a detached thread holds a shared pointer, which keeps the command alive
  // until Run ends even if the caller drops it.
  if (command->drive_->EndsAtOnce()) {
    command->Run();
  } else {
    std::thread([command] { command->Run(); }).detach();
  }
  return command;
}

void PendingCommand::Run() {
  // Runs without the registry lock, so other commands, Abandon and the waits go on while the drive
  // works.
  CommandResult result = drive_->Execute(cdb_, buffer_, direction_, &abort_);
  Commands& commands = TheCommands();
  {
    std::lock_guard lock(commands.mutex);
    commands.running.erase(this);
    // Leaving the set and delivering happen under the same lock Abandon takes, so exactly one of
    // delivery and abandonment wins.
    if (!abandoned_) {
      delivered_ = true;
      // The data passed on is cut to the buffer's length, even if the drive reports more.
      std::size_t n = std::min(result.transferred, buffer_.size());
      deliver_(context_, result, std::span<const std::uint8_t>(buffer_).first(n));
    }
  }
  // Notified after the lock is released; each waiter rechecks its own condition.
  commands.ended.notify_all();
}

// Returns false when the result was already delivered, and the caller must then use it. Otherwise
// deliver_ will never be called, so the caller may drop context_, and abort_ tells a drive that
// checks it to stop.
bool PendingCommand::Abandon() {
  std::lock_guard lock(TheCommands().mutex);
  if (delivered_) {
    return false;
  }
  abandoned_ = true;
  abort_.Abort();
  return true;
}

// True once the command was delivered or abandoned. A command abandoned while its drive still
// works counts as ended here but stays in the running set.
bool PendingCommand::Ended() {
  std::lock_guard lock(TheCommands().mutex);
  return delivered_ || abandoned_;
}

// True when the running set empties within ms milliseconds. Abandoned commands whose drive still
// works keep it false.
bool WaitCommandsEnded(std::uint32_t ms) {
  std::unique_lock lock(TheCommands().mutex);
  return TheCommands().ended.wait_for(lock, std::chrono::milliseconds(ms),
                                      [] { return TheCommands().running.empty(); });
}

// True when this command's result was delivered within ms; an abandoned command never makes it
// true.
bool PendingCommand::WaitDelivered(std::uint32_t ms) {
  std::unique_lock lock(TheCommands().mutex);
  return TheCommands().ended.wait_for(lock, std::chrono::milliseconds(ms),
                                      [this] { return delivered_; });
}

namespace {

// Lives on IoControl's stack. Delivery writes to it only while IoControl is still waiting and has
// not abandoned the command.
struct PassThroughCall {
  void* dataBuffer = nullptr;
  bool in = false;
  CommandResult result;
};

// Called from Run under the registry lock. For incoming data it copies into the caller's buffer,
// which IoControl checked is non-null whenever the length is non-zero.
void DeliverPassThrough(void* context, const CommandResult& result,
                        std::span<const std::uint8_t> data) {
  auto* call = static_cast<PassThroughCall*>(context);
  call->result = result;
  // The delivered count, already cut to the command's buffer, replaces what the drive reported.
  call->result.transferred = data.size();
  if (call->in && !data.empty()) {
    std::memcpy(call->dataBuffer, data.data(), data.size());
  }
}

// A physical drive's handle, served in the calling process.
class PassThroughDevice : public qnvwin32::Device {
public:
  explicit PassThroughDevice(LiveDrive drive) : drive_(std::move(drive)) {}

  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                  DWORD* returned, bool) override {
    *returned = 0;
    // A drive configured to fail this call returns ERROR_INVALID_FUNCTION first. Otherwise PathId
    // is always 0 and Length is the record's size.
    if (code == IOCTL_SCSI_GET_ADDRESS) {
      if (drive_.config.failGetAddress) {
        return ERROR_INVALID_FUNCTION;
      }
      if (out == nullptr || outSize < sizeof(SCSI_ADDRESS)) {
        return ERROR_INSUFFICIENT_BUFFER;
      }
      SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), drive_.config.adapter, 0, drive_.config.target,
                           drive_.config.lun};
      std::memcpy(out, &address, sizeof address);
      *returned = sizeof address;
      return ERROR_SUCCESS;
    }
    if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT) {
      return ERROR_INVALID_FUNCTION;
    }
    SCSI_PASS_THROUGH_DIRECT s;
    // The record is read from in and written back to out, so both must hold a whole record.
    if (in == nullptr || inSize < sizeof s || out == nullptr || outSize < sizeof s) {
      return ERROR_INVALID_PARAMETER;
    }
    std::memcpy(&s, in, sizeof s);
    // The CDB must be 1 to 16 bytes, and any transfer needs a buffer.
    if (s.CdbLength == 0 || s.CdbLength > sizeof s.Cdb ||
        (s.DataTransferLength != 0 && s.DataBuffer == nullptr)) {
      return ERROR_INVALID_PARAMETER;
    }
    // A zero length means no data. With a length, an unspecified direction (2) or any other
    // unknown value also sends no data.
    DataDirection direction = s.DataTransferLength == 0             ? DataDirection::None
                              : s.DataIn == SCSI_IOCTL_DATA_IN      ? DataDirection::In
                              : s.DataIn == SCSI_IOCTL_DATA_OUT     ? DataDirection::Out
                                                                    : DataDirection::None;
    std::span<const std::uint8_t> cdb(s.Cdb, s.CdbLength);
    // Every command is logged before it runs, even one that later times out.
    AppendLog(drive_.config.letter,
              {"spt", 0, s.DataIn, s.DataTransferLength, s.SenseInfoLength, s.CdbLength,
               std::vector<std::uint8_t>(cdb.begin(), cdb.end())});
    PassThroughCall call;
    call.dataBuffer = s.DataBuffer;
    call.in = direction == DataDirection::In;
    std::span<const std::uint8_t> dataOut;
    if (direction == DataDirection::Out) {
      dataOut = {static_cast<const std::uint8_t*>(s.DataBuffer), s.DataTransferLength};
    }
    auto command = PendingCommand::Start(drive_.drive, cdb, dataOut, s.DataTransferLength,
                                         direction, DeliverPassThrough, &call);
    // TimeOutValue is in seconds with a minimum of 1, so 0 waits 1000 ms and 30 waits 30000 ms.
    // The product is capped at the largest 32-bit value.
    std::uint32_t ms = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{std::max<DWORD>(s.TimeOutValue, 1)} * 1000u,
                                0xFFFFFFFFu));
    // A wait that ends without a result abandons the command and reports ERROR_SEM_TIMEOUT. If
    // Abandon fails, the result arrived in between and is used as usual.
    if (!command->WaitDelivered(ms) && command->Abandon()) {
      return ERROR_SEM_TIMEOUT;
    }
    s.ScsiStatus = call.result.status;
    // For incoming data the length is lowered only when fewer bytes came; outgoing and data-less
    // commands report what the drive counted.
    if (direction != DataDirection::In || call.result.transferred < s.DataTransferLength) {
      s.DataTransferLength = static_cast<DWORD>(call.result.transferred);
    }
    BYTE senseCopied = 0;
    // Sense is copied only for a status other than good, and only when the whole requested area
    // fits inside out. For example, offset 48 with length 32 needs at least 80 bytes.
    if (call.result.status != CommandResult::kGood &&
        static_cast<std::uint64_t>(s.SenseInfoOffset) + s.SenseInfoLength <= outSize) {
      senseCopied = static_cast<BYTE>(std::min<std::size_t>(s.SenseInfoLength,
                                                            call.result.sense.size()));
      std::memcpy(static_cast<BYTE*>(out) + s.SenseInfoOffset, call.result.sense.data(),
                  senseCopied);
    }
    // Reports the sense bytes actually copied, 0 when none were.
    s.SenseInfoLength = senseCopied;
    std::memcpy(out, &s, sizeof s);
    *returned = sizeof s;
    return ERROR_SUCCESS;
  }
  // The handle answers only control calls; reading, writing, seeking and sizing are refused.
  DWORD Read(void*, DWORD, DWORD*) override { return ERROR_INVALID_FUNCTION; }
  DWORD Write(const void*, DWORD, DWORD*) override { return ERROR_INVALID_FUNCTION; }
  DWORD Seek(std::int64_t, DWORD, std::uint64_t*) override { return ERROR_INVALID_FUNCTION; }
  DWORD Size(std::uint64_t*) override { return ERROR_INVALID_FUNCTION; }

private:
  LiveDrive drive_;
};

class PassThroughProvider : public qnvwin32::DeviceProvider {
public:
  std::unique_ptr<qnvwin32::Device> OpenDevice(const std::string& name, DWORD,
                                               DWORD* error) override {
    // Only a name of the form "X:" whose letter is now a physical CD opens; every other name is
    // not found.
    if (name.size() == 2 && name[1] == ':') {
      if (std::optional<LiveDrive> drive = DriveWithLetter(name[0])) {
        return std::make_unique<PassThroughDevice>(std::move(*drive));
      }
    }
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
};

// Loading this library gives the process its physical drives' handles, and a process that ends
// stops the commands still waiting in a slow or hanging drive.
[[maybe_unused]] const bool kRegistered = [] {
  // Runs once, while the library's static objects are initialised.
  qnvwin32::RegisterDeviceProvider(new PassThroughProvider);
  qnvwin32::RegisterStopHook([] {
    std::lock_guard lock(TheCommands().mutex);
    // Calls StopDrive on every command still in the running set, holding the registry lock so that
    // none leaves the set meanwhile.
    for (PendingCommand* command : TheCommands().running) {
      command->StopDrive();
    }
  });
  return true;
}();

} // namespace

} // namespace scsi
