// The channel between a program and the kernel host of its root: where the host listens, and the
// messages of one open device. Each open device is one connection (the host serves it on a
// thread of its own, as NT runs a request on the caller's thread); a request carries its whole
// buffer and its answer the Win32-level result, so that the host's personality (NT or Windows
// 9x) decides the errors and the program side only copies.
#pragma once

#include <cstdint>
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
};

struct Request {
  Op op = Op::Open;
  std::uint32_t code = 0;
  std::uint32_t inSize = 0;  // payload bytes that follow
  std::uint32_t outSize = 0; // bytes the caller can take back
  std::uint64_t offset = 0;
  std::uint32_t overlapped = 0; // the caller gave an OVERLAPPED
  std::uint32_t reserved = 0;
};

struct Answer {
  std::uint32_t success = 0; // the call returns TRUE
  std::uint32_t error = 0;   // GetLastError when it does not (warnings copy data and still fail)
  std::uint32_t status = 0;  // what the personality answered, for the host's log and the tests
  std::uint32_t overlapped = 0;
  std::uint64_t information = 0; // bytes returned or read
  std::uint32_t dataSize = 0;    // payload bytes that follow
  std::uint32_t reserved = 0;
};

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

// Whole messages over a stream socket; false when the peer went away. Never raises SIGPIPE.
bool SendAll(int fd, const void* data, std::size_t size);
bool ReceiveAll(int fd, void* data, std::size_t size);
bool SendParts(int fd, const void* header, std::size_t headerSize, const void* payload,
                 std::size_t payloadSize);

} // namespace qnvwin32::kernellink
