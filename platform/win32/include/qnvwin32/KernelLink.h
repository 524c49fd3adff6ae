// The channel between a program and the kernel host of its root: where the host listens, and the
// messages of one open device. Each open device is one connection (the host serves it on a
// thread of its own, as NT runs a request on the caller's thread); a request carries its whole
// buffer and its answer the Win32-level result, so that the host's personality (NT or Windows
// 9x) decides the errors and the program side only copies.
//
// Answers move through memory the two processes share rather than through the socket: a 64 KiB
// answer copied into and out of a socket costs more than the request itself, most of all when the
// two ends run on different CPUs. The program makes the connection's answer window and hands it
// over with the first request whose answer is worth it; an answer that fits is written there by
// the driver, and only the Answer record follows on the socket, which stays the one place where a
// vanished host shows. A connection whose program offered a ring (below) moves its requests
// through shared memory too, and the window is then not made.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnvwin32::kernellink {

enum class Op : std::uint32_t {
  Open = 1,          // payload: the "NAME" of "\\.\NAME"
  DeviceControl = 2, // payload: the input buffer; outSize: the output buffer's size
  Read = 3,          // outSize: the length; offset: the byte offset
  Close = 4,
  // Files of a virtual drive's volume; payload "X:\dir\file". OpenFile makes the connection a
  // file (Read then reads the file); ListFolder and Volume answer with the encodings below, or
  // ERROR_MORE_DATA with information = the size needed when outSize is too small.
  OpenFile = 5,
  ListFolder = 6,
  Volume = 7, // payload "X:"
  // For tests only, on a Windows 9x root: one I/O request on the DCB of a drive letter, as the
  // CD file system and CD-audio path above a port driver send it. Payload: IosRequest; outSize:
  // sizeof(IosAnswer) and the data bytes the caller takes back; the answer's data: IosAnswer,
  // then the data. No Win32 call sends it.
  IosRequest = 8,
};

struct Request {
  Op op = Op::Open;
  std::uint32_t code = 0;
  std::uint32_t inSize = 0;  // payload bytes that follow
  std::uint32_t outSize = 0; // bytes the caller can take back
  std::uint64_t offset = 0;
  std::uint32_t overlapped = 0; // the caller gave an OVERLAPPED
  std::uint32_t flags = 0;      // kAnswerInWindow: the caller takes the answer's data there
};

struct Answer {
  std::uint32_t success = 0; // the call returns TRUE
  std::uint32_t error = 0;   // GetLastError when it does not (warnings copy data and still fail)
  std::uint32_t status = 0;  // what the personality answered, for the host's log and the tests
  std::uint32_t overlapped = 0;
  std::uint64_t information = 0; // bytes returned or read
  std::uint32_t dataSize = 0;    // payload bytes, which follow unless flags says otherwise
  std::uint32_t flags = 0;       // kAnswerInWindow: the payload is in the answer window
};

inline constexpr std::uint32_t kAnswerInWindow = 1;

// The request the door submits: the request's function and flags (a raw read counts bytes, a
// cooked one sectors); with the scatter/gather flag, the parameter bytes hold up to eight pair
// sizes in the request's units (0 ends them), laid one after another over the host's own data
// buffer. A generic IOCTL gets the parameter bytes as its parameter block.
struct IosRequest {
  char letter = 0;
  std::uint8_t reserved = 0;
  std::uint16_t function = 0;
  std::uint32_t flags = 0;
  std::uint32_t startSector = 0;
  std::uint32_t count = 0;
  std::uint32_t ioctlCode = 0;
  std::uint8_t parameters[32] = {};
};
// Its answer, before the data: the request's status and IOCTL return word, the data bytes it
// filled (all of its buffer when it succeeded, none when it failed) and the parameter block as
// the driver left it.
struct IosAnswer {
  std::uint16_t status = 0;
  std::uint16_t ioctlReturn = 0;
  std::uint32_t bytesMoved = 0;
  std::uint8_t parameters[32] = {};
};
static_assert(sizeof(IosRequest) == 52 && sizeof(IosAnswer) == 40);

// The largest buffer one request may carry; bigger calls fail with ERROR_INVALID_PARAMETER
// rather than make the host allocate what a caller names.
inline constexpr std::uint32_t kMaxBuffer = 64u << 20;

// What ListFolder and Volume answer: the disc's own facts, which the program side turns into
// Win32 answers. Decoding fails on bytes that do not parse whole.
struct DiscEntry {
  std::string name; // UTF-8
  bool directory = false;
  std::uint64_t size = 0;
};
struct DiscVolume {
  std::string label;
  std::uint32_t serialNumber = 0;
  bool joliet = false;
  std::uint64_t totalBytes = 0;
};
std::string EncodeEntries(const std::vector<DiscEntry>& entries);
bool DecodeEntries(std::string_view bytes, std::vector<DiscEntry>* entries);
std::string EncodeVolume(const DiscVolume& volume);
bool DecodeVolume(std::string_view bytes, DiscVolume* volume);

// The socket of a root's kernel host: "<root>/kernel.sock", or, when that does not fit a socket
// address, "$XDG_RUNTIME_DIR/qnvkernel-<hash of the root>.sock". Empty when neither fits.
std::string SocketPath(const std::string& root);

// The size of a connection's answer window: a run of reads of a few 64 KiB blocks fits, and
// larger answers (rare) still travel on the socket.
inline constexpr std::uint32_t kWindowSize = 1u << 20;

// A memory file the two ends of a connection share, sealed against shrinking, so that the host,
// which maps what a program handed it, can never fault on it. The answer window is one of
// kWindowSize bytes that the program only reads; the ring (below) is one the program writes too.
class MemoryFile {
public:
  MemoryFile() = default;
  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&& other) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // The program's side: a fresh sealed memory file of size bytes, mapped for reading (and
  // writing when asked); its descriptor is kept until it was handed over. Invalid when the
  // system has none to give.
  static MemoryFile Create(std::size_t size = kWindowSize, bool writable = false);
  // The host's side: maps a descriptor a program handed over, for writing, when it is a memory
  // file of at least size bytes sealed against shrinking; invalid otherwise. Takes the
  // descriptor.
  static MemoryFile Map(int descriptor, std::size_t size = kWindowSize);

  [[nodiscard]] bool Valid() const { return data_ != nullptr; }
  [[nodiscard]] char* Data() const { return data_; }
  [[nodiscard]] std::size_t Size() const { return size_; }
  // The descriptor to hand over (-1 once handed), and the end of the program's copy of it.
  [[nodiscard]] int Descriptor() const { return descriptor_; }
  void CloseDescriptor();

private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  int descriptor_ = -1;
};
using AnswerWindow = MemoryFile;

// The ring of one connection: requests, their answers and their data in memory the two ends
// share, with futex wake-ups, so that a request costs no socket round trip. The program offers
// it with its first request (kOfferRing, the memory file's descriptor passed along); the host
// that maps it and has the budget for it answers kRingTaken, and from then on every request is
// posted in the ring. A request whose payload or answer does not fit the data area is still
// posted there, marked kViaSocket: its payload follows on the socket and its Answer comes back
// there, as without a ring. The socket stays the place where either end's going away shows.
//
// The memory file, in bytes:
//   0     RingIndices::requestHead, answerTail, programWaiting   (the program writes these)
//   64    RingIndices::answerHead, hostWaiting                    (the host writes these)
//   128   kRingSlots RingRequest                                   (the program writes these)
//   320   kRingSlots RingAnswer                                    (the host writes these)
//   4096  the data area, kRingData bytes: payloads and answers' data
// Indices count up for good (wrapping at 2^32); slot = index % kRingSlots. The host trusts
// nothing the program writes: each record is copied out once and checked, and its own indices
// are kept on its side.
inline constexpr std::uint32_t kOfferRing = 2; // Request.flags, with the descriptor
inline constexpr std::uint32_t kRingTaken = 2; // Answer.flags: requests go to the ring now
inline constexpr std::uint32_t kRingSlots = 4;
inline constexpr std::uint32_t kRingData = 256u << 10; // a few 64 KiB blocks
inline constexpr std::size_t kRingDataOffset = 4096;
inline constexpr std::size_t kRingSize = kRingDataOffset + kRingData;

enum class RingVia : std::uint32_t {
  Ring = 1,   // payload at inOffset, the answer's data at outOffset, the Answer in the ring
  Socket = 2, // payload and Answer on the socket
};

struct RingIndices {
  std::uint32_t requestHead;    // requests posted
  std::uint32_t answerTail;     // answers taken
  std::uint32_t programWaiting; // the program sleeps (or is about to) on answerHead
  std::uint8_t programLine[52];
  std::uint32_t answerHead;  // answers posted
  std::uint32_t hostWaiting; // the host sleeps (or is about to) on requestHead
  std::uint8_t hostLine[56];
};
static_assert(sizeof(RingIndices) == 128 && offsetof(RingIndices, answerHead) == 64);

struct RingRequest {
  Request request;
  RingVia via = RingVia::Ring;
  std::uint32_t inOffset = 0;  // in the data area
  std::uint32_t outOffset = 0; // in the data area
  std::uint32_t reserved = 0;
};
struct RingAnswer {
  Answer answer; // its data, dataSize bytes, at the request's outOffset
};
static_assert(sizeof(Request) == 32 && sizeof(RingRequest) == 48 && sizeof(RingAnswer) == 32);
inline constexpr std::size_t kRingRequests = sizeof(RingIndices);
inline constexpr std::size_t kRingAnswers = kRingRequests + kRingSlots * sizeof(RingRequest);
static_assert(kRingAnswers == 320 && kRingAnswers + kRingSlots * sizeof(RingAnswer) <= 4096);

// An index word of the ring, shared with the other process.
[[nodiscard]] std::uint32_t LoadIndex(const char* ring, std::size_t offset);
void StoreIndex(char* ring, std::size_t offset, std::uint32_t value);
// Waits until the word at offset no longer holds `seen` or the time-out (microseconds) passed;
// a spurious return is possible. Wakes every waiter on the word.
void WaitIndex(char* ring, std::size_t offset, std::uint32_t seen, long timeoutUs);
void WakeIndex(char* ring, std::size_t offset);
// The socket's peer closed its end (or the socket failed) now or within timeoutMs; false while
// it is there.
[[nodiscard]] bool PeerGone(int fd, int timeoutMs = 0);
// Waits until the word at offset no longer holds `seen`: awake for `spin` where that helps (not
// on one CPU), then asleep with the word at waitingOffset set to 1 (so that the other end wakes
// it), looking before each sleep and every lookUs whether the socket's peer is gone. The word's
// new value, or nothing when the peer went away first.
[[nodiscard]] std::optional<std::uint32_t> AwaitIndex(char* ring, std::size_t offset,
                                                      std::size_t waitingOffset, std::uint32_t seen,
                                                      int fd, std::chrono::microseconds spin,
                                                      long lookUs);

// Whole messages over a stream socket; false when the peer went away. Never raises SIGPIPE.
bool SendAll(int fd, const void* data, std::size_t size);
bool ReceiveAll(int fd, void* data, std::size_t size);
// The same, taking a descriptor the peer passed with these bytes: *passed is -1 when none came
// (further ones are closed).
bool ReceiveAll(int fd, void* data, std::size_t size, int* passed);
// Header and payload in one write; `passing`, unless -1, is a descriptor sent along with them.
bool SendParts(int fd, const void* header, std::size_t headerSize, const void* payload,
               std::size_t payloadSize, int passing = -1);

} // namespace qnvwin32::kernellink
