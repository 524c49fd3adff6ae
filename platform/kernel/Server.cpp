#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "KernelHost.h"
#include "RequestMemory.h"
#include "Volumes.h"
#include "Win9xDevice.h"
#include "WireRequest.h"
#include "qnvwin32/KernelLink.h"

namespace qnvkernel {

namespace {

using qnvwin32::kernellink::Answer;
using qnvwin32::kernellink::Op;
using qnvwin32::kernellink::Request;
using qnvwin32::kernellink::RingIndices;
using qnvwin32::kernellink::RingVia;
namespace kl = qnvwin32::kernellink;

constexpr ULONG kErrorInvalidFunction = 1;
constexpr ULONG kErrorInvalidHandle = 6;
constexpr ULONG kErrorInvalidParameter = 87;
constexpr ULONG kErrorMoreData = 234;

void Settle(const nt::IoResult& result, std::uint32_t capacity, Answer* answer) {
  answer->status = static_cast<std::uint32_t>(result.status);
  answer->success = NT_SUCCESS(result.status) ? 1 : 0;
  answer->error = answer->success != 0 ? 0 : result.Win32Error();
  // An error status copies nothing back; a warning still does (and the call fails).
  answer->information =
      NT_ERROR(result.status) ? 0 : std::min<std::uint64_t>(result.information, capacity);
  answer->dataSize = static_cast<std::uint32_t>(answer->information);
}

// Fills an answer of the file system's own calls: a Win32 error, or success with bytes.
void Conclude(std::uint32_t error, std::size_t bytes, Answer* answer) {
  answer->success = error == 0 ? 1 : 0;
  answer->error = error;
  answer->information = error == 0 ? bytes : 0;
  answer->dataSize = static_cast<std::uint32_t>(answer->information);
}

// An answer that must fit the caller's buffer, or tells how much it needs.
void Deliver(const std::string& bytes, std::span<char> out, std::uint32_t capacity,
             Answer* answer) {
  if (bytes.size() > capacity) {
    answer->error = kErrorMoreData;
    answer->information = bytes.size();
    return;
  }
  std::copy(bytes.begin(), bytes.end(), out.begin());
  Conclude(0, bytes.size(), answer);
}

// "X:" and "X:\dir\file" name a drive; the letter in upper case, or 0.
char DriveLetter(std::string_view name) {
  if (name.size() < 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0])) ||
      (name.size() > 2 && name[2] != '\\')) {
    return 0;
  }
  return static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
}

// The program at the other end of a connection, for the log.
std::string Program(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
             ? "the program with pid " + std::to_string(peer.pid)
             : std::string("a program");
}

// A record that is not sound: the program learns it once, and the connection ends, since what
// follows on it can no longer be told apart from the rest of the bad record.
void Refuse(int fd, const WireCheck& check) {
  Log("refused a request of " + Program(fd) + " (" + check.refusal + "): closed its connection");
  Answer answer;
  answer.error = kErrorInvalidParameter;
  (void)qnvwin32::kernellink::SendAll(fd, &answer, sizeof answer);
}

// How long the host waits awake for a ring's next request (a program's next read comes within
// microseconds of its last answer), and how often a sleeping host looks whether the program is
// still there: the end of the socket is the end of its process.
constexpr std::chrono::microseconds kRingSpin{50};
constexpr long kRingLookUs = 100'000;

// The ring of a connection as the host serves it: the program's memory file, mapped, and the
// host's own counts of the records it took and the answers it posted (the program can write
// any word of the ring; the host never reads back its own).
struct HostRing {
  kl::MemoryFile file;
  std::uint32_t taken = 0;
  std::uint32_t answered = 0;
  bool closed = false; // the last request closed the device
  [[nodiscard]] bool Valid() const { return file.Valid(); }
  [[nodiscard]] char* Data() const { return file.Data() + kl::kRingDataOffset; }
};

enum class Awaited { Record, Ended, Refused };

// Waits for the program's next ring record and copies it out. A program posts before it
// closes, so a record posted before the end is still served.
Awaited AwaitRingRecord(HostRing& ring, int fd, char* record, WireCheck* check) {
  char* base = ring.file.Data();
  // After a close what the program does next is end its connection: that is waited for on the
  // socket, so that the connection's thread and ring go at once rather than at the next look.
  while (ring.closed && kl::LoadIndex(base, offsetof(RingIndices, requestHead)) == ring.taken) {
    if (kl::PeerGone(fd, static_cast<int>(kRingLookUs / 1000))) {
      return Awaited::Ended;
    }
  }
  std::optional<std::uint32_t> head =
      kl::AwaitIndex(base, offsetof(RingIndices, requestHead), offsetof(RingIndices, hostWaiting),
                     ring.taken, fd, kRingSpin, kRingLookUs);
  if (!head) {
    return Awaited::Ended;
  }
  *check = CheckRequestHead(*head, ring.taken);
  if (!check->Accepted()) {
    return Awaited::Refused;
  }
  std::memcpy(record,
              base + kl::kRingRequests + (ring.taken % kl::kRingSlots) * sizeof(kl::RingRequest),
              sizeof(kl::RingRequest));
  ++ring.taken;
  return Awaited::Record;
}

// Posts an answer in the ring and wakes the program if it sleeps.
WireCheck PostRingAnswer(HostRing& ring, const Answer& answer) {
  char* base = ring.file.Data();
  WireCheck check =
      CheckAnswerTail(kl::LoadIndex(base, offsetof(RingIndices, answerTail)), ring.answered);
  if (!check.Accepted()) {
    return check;
  }
  kl::RingAnswer posted{answer};
  std::memcpy(base + kl::kRingAnswers + (ring.answered % kl::kRingSlots) * sizeof posted, &posted,
              sizeof posted);
  kl::StoreIndex(base, offsetof(RingIndices, answerHead), ++ring.answered);
  if (kl::LoadIndex(base, offsetof(RingIndices, programWaiting)) != 0) {
    kl::WakeIndex(base, offsetof(RingIndices, answerHead));
  }
  return {};
}

} // namespace

void ServeConnection(nt::Kernel& kernel, VolumeTable& volumes, int fd, Win9xPersonality* win9x) {
  std::unique_ptr<nt::DeviceHandle> handle;
  std::unique_ptr<VxdDevice> vxd; // a Windows 9x root's devices are VxDs
  VolumeLayer& files = win9x != nullptr ? win9x->Volumes() : static_cast<VolumeLayer&>(volumes);
  std::unique_ptr<VolumeFile> file;
  char letter = 0; // the drive of a "\\.\X:" handle, whose requests pass its volume
  PDEVICE_OBJECT device = nullptr; // its device: the handle keeps the object's memory
  std::string deviceName; // of the open device, for the log
  RequestBuffers buffers(RequestMemory::Host());
  // The program's answer window, mapped once: the driver then writes its answers where the
  // program reads them, and the socket carries only the Answer record.
  qnvwin32::kernellink::AnswerWindow window;
  // Or its ring, once taken: requests, answers and data through memory.
  HostRing ring;
  nt::RequestOptions options;
  options.fromOtherProcess = true;
  WireState wire;
  // A program that stops in the middle of a request or of taking its answer is cut off, so that
  // its connection's thread and buffers are not held for good.
  BoundSends(fd);
  const std::string stopped = " stopped in the middle of a request for " +
                              std::to_string(kClientSeconds) + " s: closed its connection";
  for (;;) {
    WireRequest request;
    WireCheck check;
    RingPlace place; // of a request posted in the ring
    bool ringTakenNow = false;
    if (ring.Valid()) {
      char posted[sizeof(kl::RingRequest)];
      Awaited awaited = AwaitRingRecord(ring, fd, posted, &check);
      if (awaited == Awaited::Ended) {
        break;
      }
      if (awaited == Awaited::Record) {
        check = DecodeRingRequest(posted, wire, &request, &place);
      }
    } else {
      char record[sizeof(Request)];
      int passed = -1;
      if (Receipt receipt = ReceiveRecord(fd, record, &passed); receipt != Receipt::Whole) {
        if (passed >= 0) {
          ::close(passed);
        }
        if (receipt == Receipt::Stalled) {
          Log(Program(fd) + stopped);
        }
        break;
      }
      check = DecodeRequest(record, passed >= 0, wire, &request);
      if (check.Accepted() && passed >= 0) {
        wire.windowOffered = true;
        if (!request.ringOffered) {
          window = kl::AnswerWindow::Map(passed);
        } else if (RequestMemory::Host().Take(kl::kRingSize, RequestMemory::Host().Limit() / 2)) {
          // The ring counts in the budget for as long as the connection holds it; rings take
          // at most half of it, so that many idle connections never starve the requests of
          // others (a connection without a ring is served on the socket).
          ring.file = kl::MemoryFile::Map(passed, kl::kRingSize);
          ringTakenNow = ring.Valid();
          if (!ringTakenNow) {
            RequestMemory::Host().Give(kl::kRingSize);
          }
        } else {
          ::close(passed);
        }
        passed = -1;
      }
      if (passed >= 0) {
        ::close(passed);
      }
    }
    // A control request gets what its code can use of the caller's buffers; a request the
    // budget cannot give its buffers gets nothing and is answered as the kernel would.
    bool control = check.Accepted() && request.op == Op::DeviceControl;
    std::uint32_t kept = control ? ControlInput(request.code, request.inSize) : request.inSize;
    char* in = check.Accepted() ? buffers.Input(kept) : nullptr;
    if (check.Accepted() && place.via == RingVia::Ring) {
      if (in != nullptr) {
        // Copied before it is checked or used: the program can change the ring's bytes any time.
        std::memcpy(in, ring.Data() + place.inOffset, kept);
        request.inSize = kept;
        check = CheckPayload(request, std::string_view(in, kept));
      }
    } else if (check.Accepted()) {
      auto since = std::chrono::steady_clock::now();
      if (!ReceivePayload(fd, request.inSize, in != nullptr ? kept : 0, in)) {
        if (RanOutOfTime(since)) {
          Log(Program(fd) + stopped);
        }
        break;
      }
      if (in != nullptr) {
        request.inSize = kept;
        check = CheckPayload(request, std::string_view(in, kept));
      }
    }
    if (!check.Accepted()) {
      Refuse(fd, check);
      break;
    }
    if (control && in != nullptr) {
      request.outSize = ControlOutput(request.code, {in, kept}, request.outSize);
    }
    Answer answer;
    std::span<char> out;
    bool starved = in == nullptr;
    if (place.via == RingVia::Ring) {
      out = std::span<char>(ring.Data() + place.outOffset, request.outSize);
    } else if (request.answerInWindow && window.Valid()) {
      out = std::span<char>(window.Data(), request.outSize);
      answer.flags = qnvwin32::kernellink::kAnswerInWindow;
    } else if (char* room = starved ? nullptr : buffers.Output(request.outSize)) {
      out = std::span<char>(room, request.outSize);
    } else {
      starved = true;
    }
    // The kernel's copy of a buffered control request is the caller's memory too.
    starved = starved || (control && METHOD_FROM_CTL_CODE(request.code) == METHOD_BUFFERED &&
                          !buffers.Transient(std::max(request.inSize, request.outSize)));
    answer.overlapped = request.overlapped;
    if (starved) {
      answer.status = static_cast<std::uint32_t>(STATUS_INSUFFICIENT_RESOURCES);
      answer.error = RtlNtStatusToDosError(STATUS_INSUFFICIENT_RESOURCES);
    } else
    switch (request.op) {
    case Op::Open: {
      if (handle || file || vxd) {
        answer.error = kErrorInvalidParameter;
        break;
      }
      std::string name(in, request.inSize);
      if (win9x != nullptr) {
        answer.error = win9x->OpenDevice(name, &vxd);
        answer.success = answer.error == 0 ? 1 : 0;
        if (vxd) {
          deviceName = std::move(name);
        }
        break;
      }
      NTSTATUS status = kernel.Open("\\??\\" + name, &handle);
      answer.status = static_cast<std::uint32_t>(status);
      answer.success = NT_SUCCESS(status) ? 1 : 0;
      answer.error = answer.success != 0 ? 0 : RtlNtStatusToDosError(status);
      if (!answer.success) {
        handle.reset();
      } else {
        if (name.size() == 2 && (device = handle->Device()) != nullptr) {
          letter = DriveLetter(name);
        }
        deviceName = std::move(name);
      }
      break;
    }
    case Op::DeviceControl:
      if (vxd) {
        std::uint32_t returned = 0;
        answer.error = vxd->Control(request.code, request.inSize > 0 ? in : nullptr,
                                    request.inSize, request.outSize > 0 ? out.data() : nullptr,
                                    request.outSize, request.overlapped != 0, &returned);
        answer.success = answer.error == 0 ? 1 : 0;
        // Only what the driver said it wrote goes back, and never more than the buffer.
        answer.information = std::min<std::uint32_t>(returned, request.outSize);
        answer.dataSize = static_cast<std::uint32_t>(answer.information);
        break;
      }
      if (!handle) {
        answer.error = kErrorInvalidHandle;
        break;
      }
    {
      auto send = [&] {
        return handle->DeviceControl(request.code, request.inSize > 0 ? in : nullptr,
                                     request.inSize, request.outSize > 0 ? out.data() : nullptr,
                                     request.outSize, options);
      };
      Settle(letter != 0 ? volumes.DeviceRequest(letter, device, request.code, send) : send(),
             request.outSize, &answer);
      break;
    }
    case Op::Read: {
      if (file) {
        std::size_t got = 0;
        std::uint32_t error =
            files.ReadFile(*file, request.offset, out.data(), request.outSize, &got);
        Conclude(error, got, &answer);
        break;
      }
      if (vxd) {
        answer.error = kErrorInvalidFunction; // a VxD has no ReadFile
        break;
      }
      if (!handle) {
        answer.error = kErrorInvalidHandle;
        break;
      }
      auto send = [&] { return handle->Read(out.data(), request.outSize, request.offset, options); };
      Settle(letter != 0 ? volumes.DeviceRead(letter, device, send) : send(), request.outSize, &answer);
      break;
    }
    case Op::OpenFile: {
      std::string_view path(in, request.inSize);
      char drive = DriveLetter(path);
      if (handle || file || vxd || drive == 0 || path.size() < 3) {
        answer.error = kErrorInvalidParameter;
        break;
      }
      Conclude(files.OpenFile(drive, path.substr(2), &file), 0, &answer);
      if (file) {
        answer.information = file->entry.size; // the file's size, for the caller's seeks
      }
      break;
    }
    case Op::ListFolder: {
      std::string_view path(in, request.inSize);
      char drive = DriveLetter(path);
      std::vector<cdfs::Entry> entries;
      if (drive == 0 || path.size() < 3) {
        answer.error = kErrorInvalidParameter;
      } else if (std::uint32_t error = files.ListFolder(drive, path.substr(2), &entries)) {
        answer.error = error;
      } else {
        std::vector<qnvwin32::kernellink::DiscEntry> listed;
        listed.reserve(entries.size());
        for (const cdfs::Entry& e : entries) {
          listed.push_back({e.name, e.directory, e.size});
        }
        Deliver(qnvwin32::kernellink::EncodeEntries(listed), out, request.outSize, &answer);
      }
      break;
    }
    case Op::Volume: {
      std::string_view path(in, request.inSize);
      char drive = DriveLetter(path);
      qnvwin32::kernellink::DiscVolume facts;
      if (drive == 0) {
        answer.error = kErrorInvalidParameter;
      } else if (std::uint32_t error = files.Describe(drive, &facts)) {
        answer.error = error;
      } else {
        Deliver(qnvwin32::kernellink::EncodeVolume(facts), out, request.outSize, &answer);
      }
      break;
    }
    case Op::IosRequest: {
      // The tests' door to a Windows 9x root's DCBs; NT has no DCBs.
      if (win9x == nullptr) {
        answer.error = kErrorInvalidFunction;
        break;
      }
      qnvwin32::kernellink::IosRequest ios;
      std::memcpy(&ios, in, sizeof ios);
      std::size_t written = 0;
      std::uint32_t error = win9x->SubmitIos(ios, out, &written);
      Conclude(error, written, &answer);
      break;
    }
    case Op::Close:
      file.reset();
      if (vxd) {
        vxd->Close();
        vxd.reset();
      }
      if (handle) {
        handle->Close();
        handle.reset();
      }
      answer.success = 1;
      break;
    }
    if (place.via == RingVia::Ring) {
      ring.closed = request.op == Op::Close;
      check = PostRingAnswer(ring, answer);
      buffers.Done();
      if (!check.Accepted()) {
        Refuse(fd, check);
        break;
      }
      continue;
    }
    if (ringTakenNow) {
      answer.flags |= kl::kRingTaken;
    }
    std::size_t following = (answer.flags & kl::kAnswerInWindow) != 0 ? 0 : answer.dataSize;
    auto since = std::chrono::steady_clock::now();
    bool sent = qnvwin32::kernellink::SendParts(fd, &answer, sizeof answer, out.data(), following);
    buffers.Done();
    if (!sent) {
      if (RanOutOfTime(since)) {
        Log(Program(fd) + " took no part of its answer for " + std::to_string(kClientSeconds) +
            " s: closed its connection");
      }
      break;
    }
  }
  // The ring goes first: once the end is logged, the connection holds nothing more.
  if (ring.Valid()) {
    ring.file = kl::MemoryFile();
    RequestMemory::Host().Give(kl::kRingSize);
  }
  // The end of the connection without a close is the end of the client's process: its handle
  // is closed as Windows closes the handles of a process that ends.
  if (handle) {
    handle->Close();
    Log("a client ended with \\\\.\\" + deviceName + " open: closed it");
  }
  if (vxd) {
    vxd->Close();
    Log("a client ended with \\\\.\\" + deviceName + " open: closed it");
  }
  ::close(fd);
}

} // namespace qnvkernel
