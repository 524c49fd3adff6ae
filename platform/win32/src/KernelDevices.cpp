// The devices of the root's kernel host ("\\.\QNVDRIVE", "\\.\X:" of its drivers' drives) and
// the files on its CD-ROM devices' volumes, each open device or file one connection to the host.
// The providers are registered when the library loads, before any other, so that the providers
// of later layers (physical CD letters) are asked first.
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Internal.h"
#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/KernelLink.h"
#include "qnvwin32/Providers.h"

namespace qnvwin32 {

namespace {

using kernellink::Answer;
using kernellink::Op;
using kernellink::Request;

using kernellink::RingIndices;
using kernellink::RingVia;

// A sector: smaller answers cost little on the socket.
constexpr std::uint32_t kWindowFirstAnswer = 2048;

// How long a program waits awake for the host's answer (a read of a few blocks), and how often
// a sleeping one looks whether the host is still there.
constexpr std::chrono::microseconds kRingSpin{50};
constexpr long kRingLookUs = 20'000;
// The request a ring is offered with: the second after the open.
constexpr std::uint32_t kRingWithRequest = 3;

// "QNV_KERNEL_RING=0" keeps every request on the socket.
bool RingWanted() {
  const char* setting = std::getenv("QNV_KERNEL_RING");
  return setting == nullptr || std::strcmp(setting, "0") != 0;
}

class KernelDevice final : public Device {
public:
  explicit KernelDevice(UniqueFd fd) : fd_(std::move(fd)) {}
  // A device or file kept open offers the host a ring with its second request after the open:
  // one that makes a single request (the control library's way) costs no more than before,
  // and the answer window is then never made.
  void OfferRing() {
    ringWanted_ = RingWanted();
    windowTried_ = windowTried_ || ringWanted_;
  }
  // A file on a volume knows its size; a device does not.
  void SetFileSize(std::uint64_t size) { fileSize_ = size; }
  ~KernelDevice() override {
    // The host closes the device when the connection ends; saying so first lets it do the
    // cleanup and close before this call returns, as CloseHandle does on Windows.
    std::lock_guard lock(lock_);
    Request request;
    request.op = Op::Close;
    Answer answer;
    (void)Exchange(request, nullptr, nullptr, 0, &answer);
  }

  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                  DWORD* returned, bool overlapped) override {
    Request request;
    request.op = Op::DeviceControl;
    request.code = code;
    request.overlapped = overlapped ? 1 : 0;
    request.inSize = in != nullptr ? inSize : 0;
    request.outSize = out != nullptr ? outSize : 0;
    std::lock_guard lock(lock_);
    Answer answer;
    if (DWORD error = Exchange(request, in, out, request.outSize, &answer)) {
      return error;
    }
    *returned = static_cast<DWORD>(answer.information);
    return answer.success != 0 ? ERROR_SUCCESS : answer.error;
  }

  DWORD Read(void* buffer, DWORD size, DWORD* read) override {
    std::lock_guard lock(lock_);
    Request request;
    request.op = Op::Read;
    request.outSize = size;
    request.offset = position_;
    Answer answer;
    if (DWORD error = Exchange(request, nullptr, buffer, size, &answer)) {
      return error;
    }
    *read = answer.dataSize;
    position_ += answer.dataSize;
    return answer.success != 0 ? ERROR_SUCCESS : answer.error;
  }

  DWORD Write(const void*, DWORD, DWORD*) override { return ERROR_INVALID_FUNCTION; }

  DWORD Seek(std::int64_t distance, DWORD method, std::uint64_t* position) override {
    std::lock_guard lock(lock_);
    if (method == FILE_END && !fileSize_) {
      return ERROR_INVALID_FUNCTION; // a device has no end the handle knows
    }
    std::int64_t base = method == FILE_BEGIN     ? 0
                        : method == FILE_CURRENT ? static_cast<std::int64_t>(position_)
                                                 : static_cast<std::int64_t>(*fileSize_);
    if (base + distance < 0) {
      return ERROR_NEGATIVE_SEEK;
    }
    position_ = static_cast<std::uint64_t>(base + distance);
    *position = position_;
    return ERROR_SUCCESS;
  }

  DWORD Size(std::uint64_t* size) override {
    if (!fileSize_) {
      return ERROR_INVALID_FUNCTION;
    }
    *size = *fileSize_;
    return ERROR_SUCCESS;
  }

  // One request and its answer; a nonzero result is the error of a failed exchange (a host that
  // went away answers nothing more, at once).
  DWORD Exchange(const Request& request, const void* in, void* out, std::size_t outCapacity,
                 Answer* answer) {
    if (request.inSize > kernellink::kMaxBuffer || request.outSize > kernellink::kMaxBuffer) {
      return ERROR_INVALID_PARAMETER;
    }
    // The window is made for the first answer worth it, so that a handle opened for one small
    // request (the control library's way) costs no more than before; it goes to the host with
    // that request, and the host's mapping keeps it after. Without one (no memory files to be
    // had) answers follow on the socket.
    if (!windowTried_ && request.outSize >= kWindowFirstAnswer) {
      window_ = kernellink::AnswerWindow::Create();
      windowTried_ = true;
    }
    Request sent = request;
    bool viaRing = false;
    bool exchanged = fd_.Valid();
    if (exchanged && ringOn_) {
      viaRing = request.inSize <= kernellink::kRingData && request.outSize <= kernellink::kRingData;
      Post(request, in, viaRing);
      exchanged = viaRing ? AwaitAnswer(answer)
                          : kernellink::SendAll(fd_.Get(), in, request.inSize) &&
                                kernellink::ReceiveAll(fd_.Get(), answer, sizeof *answer);
    } else if (exchanged) {
      if (window_.Valid() && request.outSize <= kernellink::kWindowSize) {
        sent.flags |= kernellink::kAnswerInWindow;
      }
      if (ringWanted_ && ++socketRequests_ == kRingWithRequest) {
        ring_ = kernellink::MemoryFile::Create(kernellink::kRingSize, true);
      }
      int passing = window_.Descriptor();
      if (ring_.Descriptor() >= 0) {
        sent.flags |= kernellink::kOfferRing;
        passing = ring_.Descriptor();
      }
      exchanged = kernellink::SendParts(fd_.Get(), &sent, sizeof sent, in, sent.inSize, passing);
      window_.CloseDescriptor();
      ring_.CloseDescriptor();
      exchanged = exchanged && kernellink::ReceiveAll(fd_.Get(), answer, sizeof *answer);
      if (exchanged && ring_.Valid()) {
        ringOn_ = (answer->flags & kernellink::kRingTaken) != 0;
        if (!ringOn_) {
          ring_ = kernellink::MemoryFile(); // the host had no room for it
        }
      }
    }
    std::uint32_t size = exchanged ? answer->dataSize : 0;
    auto* to = static_cast<char*>(out);
    if (size > 0) {
      if (to == nullptr || size > outCapacity) {
        exchanged = false;
      } else if (viaRing) {
        exchanged = size <= request.outSize;
        if (exchanged) {
          std::memcpy(to, ring_.Data() + kernellink::kRingDataOffset, size);
        }
      } else if ((answer->flags & kernellink::kAnswerInWindow) != 0) {
        // Only an answer that was asked for there: the window holds what the host wrote.
        exchanged =
            (sent.flags & kernellink::kAnswerInWindow) != 0 && size <= kernellink::kWindowSize;
        if (exchanged) {
          std::memcpy(to, window_.Data(), size);
        }
      } else {
        exchanged = kernellink::ReceiveAll(fd_.Get(), to, size);
      }
    }
    if (!exchanged) {
      fd_ = UniqueFd();
      ringOn_ = false;
      return ERROR_DEVICE_NOT_CONNECTED;
    }
    return ERROR_SUCCESS;
  }

private:
  // Posts a request in the ring: its payload at the start of the data area (the answer's data
  // comes back there too), or, when either does not fit, on the socket.
  void Post(const Request& request, const void* in, bool viaRing) {
    char* base = ring_.Data();
    kernellink::RingRequest posted;
    posted.request = request;
    posted.via = viaRing ? RingVia::Ring : RingVia::Socket;
    if (viaRing && request.inSize > 0) {
      std::memcpy(base + kernellink::kRingDataOffset, in, request.inSize);
    }
    std::memcpy(base + kernellink::kRingRequests +
                    (posted_ % kernellink::kRingSlots) * sizeof(kernellink::RingRequest),
                &posted, sizeof posted);
    kernellink::StoreIndex(base, offsetof(RingIndices, requestHead), ++posted_);
    if (kernellink::LoadIndex(base, offsetof(RingIndices, hostWaiting)) != 0) {
      kernellink::WakeIndex(base, offsetof(RingIndices, requestHead));
    }
  }

  // The host's answer to the request posted last. A host that refused the request said so on
  // the socket before it closed the connection; one that went away says nothing.
  bool AwaitAnswer(Answer* answer) {
    char* base = ring_.Data();
    if (!kernellink::AwaitIndex(base, offsetof(RingIndices, answerHead),
                                offsetof(RingIndices, programWaiting), answersTaken_, fd_.Get(),
                                kRingSpin, kRingLookUs)) {
      return kernellink::ReceiveAll(fd_.Get(), answer, sizeof *answer) && answer->success == 0 &&
             answer->dataSize == 0;
    }
    kernellink::RingAnswer posted;
    std::memcpy(&posted,
                base + kernellink::kRingAnswers +
                    (answersTaken_ % kernellink::kRingSlots) * sizeof posted,
                sizeof posted);
    *answer = posted.answer;
    kernellink::StoreIndex(base, offsetof(RingIndices, answerTail), ++answersTaken_);
    return true;
  }

  std::mutex lock_; // one request at a time on the connection; guards every member below
  UniqueFd fd_;
  kernellink::AnswerWindow window_;
  bool windowTried_ = false;
  kernellink::MemoryFile ring_; // offered with a request; used once the host took it
  bool ringWanted_ = false;
  std::uint32_t socketRequests_ = 0; // sent on the socket, the open among them
  bool ringOn_ = false;
  std::uint32_t posted_ = 0;       // requests posted in the ring
  std::uint32_t answersTaken_ = 0; // answers taken from it
  std::uint64_t position_ = 0;
  std::optional<std::uint64_t> fileSize_;
};

// A connection to the root's kernel host, or nullptr when none runs.
std::unique_ptr<KernelDevice> Connect() {
  std::string path = kernellink::SocketPath(RootPath());
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return nullptr;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid() ||
      ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return nullptr;
  }
  return std::make_unique<KernelDevice>(std::move(fd));
}

class KernelDeviceProvider final : public DeviceProvider {
public:
  std::unique_ptr<Device> OpenDevice(const std::string& name, DWORD /*access*/,
                                     DWORD* error) override {
    *error = ERROR_FILE_NOT_FOUND; // no kernel host: as when the driver is not loaded
    if (name.empty() || name.size() > 255) {
      return nullptr;
    }
    std::unique_ptr<KernelDevice> device = Connect();
    if (!device) {
      return nullptr;
    }
    Request request;
    request.op = Op::Open;
    request.inSize = static_cast<std::uint32_t>(name.size());
    Answer answer;
    device->OfferRing();
    if (device->Exchange(request, name.data(), nullptr, 0, &answer) != ERROR_SUCCESS) {
      return nullptr;
    }
    if (answer.success == 0) {
      *error = answer.error;
      return nullptr;
    }
    *error = ERROR_SUCCESS;
    return device;
  }
};

// "X:\..." on the CD-ROM devices of the kernel's drivers: the kernel host answers from the
// volume in the drive; without a volume the drive is not ready.
class KernelDriveFiles final : public DriveProvider {
public:
  UINT DriveType(char letter) override {
    const DriveLetter* drive = CurrentDriveLetters()->Find(letter);
    return drive != nullptr && drive->kind == LetterKind::Device &&
                   drive->deviceType == kCdRomDeviceType
               ? DRIVE_CDROM
               : DRIVE_UNKNOWN;
  }

  // Opened for reading only: the file calls refuse anything else on a CD drive.
  std::unique_ptr<Device> OpenFile(char letter, const std::string& inner, DWORD /*access*/,
                                   DWORD /*disposition*/, DWORD* error) override {
    std::unique_ptr<KernelDevice> file = Connect();
    if (file) {
      file->OfferRing();
    }
    Answer answer;
    if (!Ask(file.get(), Op::OpenFile, PathOn(letter, inner), nullptr, &answer, error)) {
      return nullptr;
    }
    file->SetFileSize(answer.information);
    return file;
  }

  bool ListFolder(char letter, const std::string& inner, std::vector<DeviceEntry>* entries,
                  DWORD* error) override {
    std::string bytes;
    std::vector<kernellink::DiscEntry> listed;
    if (!AskForBytes(Op::ListFolder, PathOn(letter, inner), &bytes, error)) {
      return false;
    }
    if (!kernellink::DecodeEntries(bytes, &listed)) {
      *error = ERROR_DEVICE_NOT_CONNECTED;
      return false;
    }
    for (kernellink::DiscEntry& e : listed) {
      entries->push_back(CdDeviceEntry(std::move(e.name), e.directory, e.size));
    }
    return true;
  }

  bool Volume(char letter, VolumeInfo* info, DWORD* error) override {
    std::string bytes;
    kernellink::DiscVolume volume;
    if (!AskForBytes(Op::Volume, std::string{letter, ':'}, &bytes, error)) {
      return false;
    }
    if (!kernellink::DecodeVolume(bytes, &volume)) {
      *error = ERROR_DEVICE_NOT_CONNECTED;
      return false;
    }
    *info = CdVolumeInfo(volume.label, volume.serialNumber, volume.joliet, volume.totalBytes);
    return true;
  }

private:
  static std::string PathOn(char letter, const std::string& inner) {
    return std::string{letter, ':'} + inner;
  }

  // One request on a connection; false with error set when it failed or the host is missing.
  static bool Ask(KernelDevice* connection, Op op, const std::string& path, std::string* bytes,
                  Answer* answer, DWORD* error) {
    if (connection == nullptr) {
      *error = ERROR_NOT_READY;
      return false;
    }
    Request request;
    request.op = op;
    request.inSize = static_cast<std::uint32_t>(path.size());
    request.outSize = bytes != nullptr ? static_cast<std::uint32_t>(bytes->size()) : 0;
    if (DWORD failed = connection->Exchange(request, path.data(),
                                            bytes != nullptr ? bytes->data() : nullptr,
                                            request.outSize, answer)) {
      *error = failed;
      return false;
    }
    if (answer->success == 0) {
      *error = answer->error;
      return false;
    }
    return true;
  }

  // A request whose answer is bytes of a size the host decides: asked again with room for
  // them when the first buffer was too small.
  static bool AskForBytes(Op op, const std::string& path, std::string* bytes, DWORD* error) {
    std::unique_ptr<KernelDevice> connection = Connect();
    bytes->resize(256 << 10); // a folder of several thousand entries fits
    for (int attempt = 0; attempt < 2; ++attempt) {
      Answer answer;
      if (Ask(connection.get(), op, path, bytes, &answer, error)) {
        bytes->resize(answer.dataSize);
        return true;
      }
      if (*error != ERROR_MORE_DATA || answer.information > kernellink::kMaxBuffer) {
        return false;
      }
      bytes->resize(answer.information);
    }
    return false;
  }
};

[[maybe_unused]] const bool kRegistered = [] {
  static auto* provider = new KernelDeviceProvider; // lives as long as the process
  RegisterDeviceProvider(provider);
  static auto* files = new KernelDriveFiles;
  RegisterDriveProvider(files);
  return true;
}();

} // namespace

} // namespace qnvwin32
