/*
 * Checks what a program sends on its connection before the host acts on it. DecodeRequest checks a
 * socket record field by field and copies it into a WireRequest. DecodeRingRequest does the same
 * for a slot copied out of the shared ring and also records where its data lies. CheckRequestHead,
 * CheckAnswerTail and CheckPayload bound the ring indices and the names in payloads. The receive
 * helpers read a record in two phases, waiting without limit for its first byte and then giving
 * the rest kClientSeconds, and they read past payload bytes the host does not keep.
 */
#include "WireRequest.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <sys/time.h>

namespace qnvkernel {

namespace {

using qnvwin32::kernellink::Op;
using qnvwin32::kernellink::Request;

// Any flag bit outside these two causes the record to be refused.
constexpr std::uint32_t kKnownFlags =
    qnvwin32::kernellink::kAnswerInWindow | qnvwin32::kernellink::kOfferRing;

// These are the requests whose payload is a path on a drive; CheckPayload holds them to the same
// no-NUL rule as an Open's device name.
bool NamesDrive(Op op) {
  return op == Op::OpenFile || op == Op::ListFolder || op == Op::Volume;
}

} // namespace

WireCheck DecodeRequest(std::span<const char> record, bool descriptorPassed, const WireState& state,
                        WireRequest* request) {
  if (record.size() != sizeof(Request)) {
    return {"a record of the wrong size"};
  }
  Request r;
  std::memcpy(&r, record.data(), sizeof r);
  auto op = static_cast<std::uint32_t>(r.op);
  // The range is checked on the raw number because the record can hold any value. The check takes
  // Open as the lowest Op and IosRequest as the highest.
  if (op < static_cast<std::uint32_t>(Op::Open) ||
      op > static_cast<std::uint32_t>(Op::IosRequest)) {
    return {"an unknown operation"};
  }
  if (r.inSize > qnvwin32::kernellink::kMaxBuffer || r.outSize > qnvwin32::kernellink::kMaxBuffer) {
    return {"a buffer larger than a request may carry"};
  }
  if ((r.flags & ~kKnownFlags) != 0 || r.overlapped > 1) {
    return {"unknown flags"};
  }
  // Once the connection holds a window or a ring, any later descriptor causes its record to be
  // refused.
  if (descriptorPassed && state.windowOffered) {
    return {"a second answer window"};
  }
  bool window = (r.flags & qnvwin32::kernellink::kAnswerInWindow) != 0;
  bool ring = (r.flags & qnvwin32::kernellink::kOfferRing) != 0;
  // A ring must come with its memory file, and it cannot share a record with an answer window,
  // because the record carries only one descriptor.
  if (ring && (!descriptorPassed || window)) {
    return {"a ring offered without its memory file"};
  }
  if (window && r.outSize > qnvwin32::kernellink::kWindowSize) {
    return {"an answer in the window larger than the window"};
  }
  if (r.code != 0 && r.op != Op::DeviceControl) {
    return {"a control code on a request that takes none"};
  }
  if (r.offset != 0 && r.op != Op::Read) {
    return {"an offset on a request that takes none"};
  }
  // An offset of 2^63 or more would read as negative in a LARGE_INTEGER.
  if (r.offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return {"a negative offset"};
  }
  switch (r.op) {
  case Op::Open:
    if (r.inSize == 0 || r.inSize > kMaxDeviceName || r.outSize != 0) {
      return {"an open without a device name of a fitting length"};
    }
    break;
  case Op::Read:
  case Op::Close:
    if (r.inSize != 0 || (r.op == Op::Close && r.outSize != 0)) {
      return {"a payload on a request that takes none"};
    }
    break;
  case Op::OpenFile:
  case Op::ListFolder:
  case Op::Volume:
    // A path needs at least 2 bytes. OpenFile gets no answer bytes back, so its outSize must be 0,
    // while ListFolder and Volume may ask for room.
    if (r.inSize < 2 || r.inSize > kMaxDrivePath || (r.op == Op::OpenFile && r.outSize != 0)) {
      return {"a path of no fitting length"};
    }
    break;
  case Op::IosRequest:
    if (r.inSize != sizeof(qnvwin32::kernellink::IosRequest) ||
        r.outSize < sizeof(qnvwin32::kernellink::IosAnswer)) {
      return {"an I/O request without its record or room for its answer"};
    }
    break;
  // DeviceControl accepts any sizes up to kMaxBuffer, which was already checked above.
  case Op::DeviceControl:
    break;
  }
  request->op = r.op;
  request->code = r.code;
  request->inSize = r.inSize;
  request->outSize = r.outSize;
  request->offset = r.offset;
  request->overlapped = r.overlapped;
  request->answerInWindow = window;
  request->ringOffered = ring;
  return {};
}

WireCheck DecodeRingRequest(std::span<const char> slot, const WireState& state,
                            WireRequest* request, RingPlace* place) {
  using qnvwin32::kernellink::RingRequest;
  using qnvwin32::kernellink::RingVia;
  if (slot.size() != sizeof(RingRequest)) {
    return {"a ring record of the wrong size"};
  }
  RingRequest r;
  std::memcpy(&r, slot.data(), sizeof r);
  // The Request inside the slot must carry no flags, because a ring request can neither ask for a
  // window nor offer another ring.
  if (r.request.flags != 0 || r.reserved != 0) {
    return {"unknown flags in a ring record"};
  }
  // Only the Request prefix of the slot is passed, so the size check passes. No descriptor travels
  // with a ring record.
  WireCheck check = DecodeRequest(slot.first(sizeof(Request)), false, state, request);
  if (!check.Accepted()) {
    return check;
  }
  switch (r.via) {
  case RingVia::Ring: {
    constexpr std::uint64_t kData = qnvwin32::kernellink::kRingData;
    // The sums are taken in 64 bits. With 32-bit sums, an inOffset of 0xFFFFFFF0 plus an inSize of
    // 0x20 would wrap to 0x10 and pass the check.
    if (std::uint64_t{r.inOffset} + r.request.inSize > kData ||
        std::uint64_t{r.outOffset} + r.request.outSize > kData) {
      return {"a payload or answer past the ring's data area"};
    }
    break;
  }
  case RingVia::Socket:
    if (r.inOffset != 0 || r.outOffset != 0) {
      return {"a data offset on a request that goes on the socket"};
    }
    break;
  default:
    return {"a ring record that travels no known way"};
  }
  place->via = r.via;
  place->inOffset = r.inOffset;
  place->outOffset = r.outOffset;
  return {};
}

WireCheck CheckRequestHead(std::uint32_t head, std::uint32_t taken) {
  // Unsigned subtraction copes with wrapping indices: head 2 against taken 0xFFFFFFFF gives 3
  // records waiting. A head behind taken gives a huge difference and is refused.
  if (head - taken > qnvwin32::kernellink::kRingSlots) {
    return {"a request index that runs backwards or past the ring"};
  }
  return {};
}

WireCheck CheckAnswerTail(std::uint32_t tail, std::uint32_t answered) {
  // answered - tail counts the answers posted but not yet taken. It must stay below kRingSlots so
  // that one slot stays free for the next answer, and a tail ahead of answered wraps to a large
  // value and is refused.
  if (answered - tail >= qnvwin32::kernellink::kRingSlots) {
    return {"an answer index that runs backwards or takes no answers"};
  }
  return {};
}

WireCheck CheckPayload(const WireRequest& request, std::string_view payload) {
  if ((request.op == Op::Open || NamesDrive(request.op)) &&
      payload.find('\0') != std::string_view::npos) {
    return {"a name with a NUL in it"};
  }
  return {};
}

namespace {

void ReceiveTimeout(int fd, int seconds) {
  timeval limit{seconds, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

} // namespace

void BoundSends(int fd) {
  timeval limit{kClientSeconds, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Receipt ReceiveRecord(int fd, std::span<char> record, int* passed) {
  // A timeout of 0 sets no limit, so the first byte may wait for as long as the program stays
  // idle. This receive is also the one that picks up any descriptor passed with the record.
  ReceiveTimeout(fd, 0);
  if (!qnvwin32::kernellink::ReceiveAll(fd, record.data(), 1, passed)) {
    return Receipt::Ended;
  }
  ReceiveTimeout(fd, kClientSeconds);
  auto since = std::chrono::steady_clock::now();
  // The rest of the record gets kClientSeconds. A failure that took that long counts as a stall,
  // and a quicker one means the peer closed the connection.
  if (!qnvwin32::kernellink::ReceiveAll(fd, record.data() + 1, record.size() - 1)) {
    return RanOutOfTime(since) ? Receipt::Stalled : Receipt::Ended;
  }
  return Receipt::Whole;
}

// errno cannot tell: a receive that met the end leaves what an earlier try set.
bool RanOutOfTime(std::chrono::steady_clock::time_point since) {
  return std::chrono::steady_clock::now() - since >= std::chrono::seconds(kClientSeconds);
}

// Bytes past keep go into a 16 KiB scratch buffer and are discarded, so the stream stays lined up
// on the next record. size must be at least keep.
bool ReceivePayload(int fd, std::uint32_t size, std::uint32_t keep, char* into) {
  if (keep > 0 && !qnvwin32::kernellink::ReceiveAll(fd, into, keep)) {
    return false;
  }
  char passing[16384];
  for (std::uint32_t left = size - keep; left > 0;) {
    std::uint32_t part = std::min<std::uint32_t>(left, sizeof passing);
    if (!qnvwin32::kernellink::ReceiveAll(fd, passing, part)) {
      return false;
    }
    left -= part;
  }
  return true;
}

} // namespace qnvkernel
