// What a program sends on its connection, checked where it enters the host: the Request record,
// the descriptor that may come with it and the payload that follows. Everything behind these
// checks may trust the sizes and fields; a record that fails them is refused (the server then
// answers ERROR_INVALID_PARAMETER and closes the connection, as a program that sends it is not
// one of ours or no longer knows what it sent).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "qnvwin32/KernelLink.h"

namespace qnvkernel {

// The longest names the payload may carry: a device name as CreateFile passes it, and a path on
// a virtual drive (the longest path Win32 has).
inline constexpr std::uint32_t kMaxDeviceName = 255;
inline constexpr std::uint32_t kMaxDrivePath = 32767;

// A request as the record says it, once checked.
struct WireRequest {
  qnvwin32::kernellink::Op op = qnvwin32::kernellink::Op::Open;
  std::uint32_t code = 0;   // DeviceControl only
  std::uint32_t inSize = 0; // payload bytes that follow the record
  std::uint32_t outSize = 0;
  std::uint64_t offset = 0; // Read only, below 2^63 (a LARGE_INTEGER)
  std::uint32_t overlapped = 0;
  // Asked for (the answer fits the window); the host answers there when it could map one.
  bool answerInWindow = false;
  // The descriptor that came with it is the program's ring, not an answer window.
  bool ringOffered = false;
};

// What the connection has been handed so far.
struct WireState {
  bool windowOffered = false; // a descriptor (window or ring) came with an earlier record
};

// The reason a record is refused, for the host's log; null when it is accepted.
struct WireCheck {
  const char* refusal = nullptr;
  [[nodiscard]] bool Accepted() const { return refusal == nullptr; }
};

// Checks one record as it arrived (all its bytes, exactly sizeof(Request) of them) and whether a
// descriptor came with it. A second descriptor on a connection is refused: a program hands its
// window over once.
[[nodiscard]] WireCheck DecodeRequest(std::span<const char> record, bool descriptorPassed,
                                      const WireState& state, WireRequest* request);

// A record posted in the ring, once checked: where its payload and its answer travel, and where
// they lie in the data area.
struct RingPlace {
  qnvwin32::kernellink::RingVia via = qnvwin32::kernellink::RingVia::Socket;
  std::uint32_t inOffset = 0;
  std::uint32_t outOffset = 0;
};

// Checks one RingRequest as copied out of the ring (the program may change the slot meanwhile,
// so the host checks and uses only its copy): the Request in it as DecodeRequest does, no flags
// (a ring's requests take no window and offer no second ring), and a payload and an answer that
// lie wholly inside the data area, or travel on the socket.
[[nodiscard]] WireCheck DecodeRingRequest(std::span<const char> slot, const WireState& state,
                                          WireRequest* request, RingPlace* place);
// The program's requestHead against the records the host took: at most a ring of them waiting,
// and never fewer than none (an index that runs backwards).
[[nodiscard]] WireCheck CheckRequestHead(std::uint32_t head, std::uint32_t taken);
// The program's answerTail against the answers the host posted: room for one more, and no
// answer taken that was not posted.
[[nodiscard]] WireCheck CheckAnswerTail(std::uint32_t tail, std::uint32_t answered);

// Checks the payload of an accepted request as the host keeps it: names carry no NUL (the host
// would otherwise look up a name other than the one logged and compared).
[[nodiscard]] WireCheck CheckPayload(const WireRequest& request, std::string_view payload);

// How long a program may take, once it began a record, to send the rest of it and its payload,
// and to take each part of an answer: a program stopped in the middle of either holds nothing
// but its own connection for longer, which is then closed.
inline constexpr int kClientSeconds = 5;

// Bounds the connection's sends by kClientSeconds.
void BoundSends(int fd);

// Receives one record: its first byte whenever the program sends it (a program may keep a
// handle open as long as it likes), the rest bounded by kClientSeconds, which then also bounds
// the payload that follows.
enum class Receipt { Whole, Ended, Stalled };
[[nodiscard]] Receipt ReceiveRecord(int fd, std::span<char> record, int* passed);
// Whether a receive or send that began at since and failed ran out of its time, rather than met
// the end of the connection.
[[nodiscard]] bool RanOutOfTime(std::chrono::steady_clock::time_point since);

// Receives the size bytes of a payload from the connection, keeping the first `keep` of them in
// `into` and passing over the rest; false when the peer went away.
[[nodiscard]] bool ReceivePayload(int fd, std::uint32_t size, std::uint32_t keep, char* into);

} // namespace qnvkernel
