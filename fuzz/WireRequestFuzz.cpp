// What a program's connection carries to the kernel host, as any bytes: a run of records, each
// with or without a descriptor and followed by its payload, or posted in the connection's ring.
// Every record is either refused or accepted with fields the server may trust; a ring record's
// payload and answer lie inside the ring's data area.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "WireRequest.h"

namespace {

using qnvwin32::kernellink::Op;
using qnvwin32::kernellink::Request;
using qnvwin32::kernellink::RingRequest;
using qnvwin32::kernellink::RingVia;
namespace kl = qnvwin32::kernellink;

void Require(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  qnvkernel::WireState state;
  // Each step: one byte (bit 0: a descriptor came with the record; bit 1: the record is posted
  // in the ring), the record, its payload (on the socket, or standing for the ring's bytes).
  while (!input.empty()) {
    bool passed = (input[0] & 1) != 0;
    bool inRing = (input[0] & 2) != 0;
    if (input.size() <= (inRing ? sizeof(RingRequest) : sizeof(Request))) {
      return 0;
    }
    qnvkernel::WireRequest request;
    qnvkernel::WireCheck check;
    std::string_view record;
    if (inRing) {
      std::string_view posted = input.substr(1, sizeof(RingRequest));
      input.remove_prefix(1 + sizeof(RingRequest));
      qnvkernel::RingPlace place;
      check = qnvkernel::DecodeRingRequest(posted, state, &request, &place);
      if (!check.Accepted()) {
        return 0;
      }
      RingRequest raw;
      std::memcpy(&raw, posted.data(), sizeof raw);
      Require(raw.request.flags == 0 && !request.answerInWindow && !request.ringOffered);
      Require(place.via == raw.via && place.inOffset == raw.inOffset &&
              place.outOffset == raw.outOffset);
      if (place.via == RingVia::Ring) {
        Require(std::uint64_t{place.inOffset} + request.inSize <= kl::kRingData &&
                std::uint64_t{place.outOffset} + request.outSize <= kl::kRingData);
      } else {
        Require(place.via == RingVia::Socket && place.inOffset == 0 && place.outOffset == 0);
      }
      record = posted.substr(0, sizeof(Request));
    } else {
      record = input.substr(1, sizeof(Request));
      input.remove_prefix(1 + sizeof(Request));
      check = qnvkernel::DecodeRequest(record, passed, state, &request);
      if (!check.Accepted()) {
        return 0; // the connection ends here
      }
      Require(!request.ringOffered || (passed && !request.answerInWindow));
    }
    Require(inRing || !(passed && state.windowOffered));
    state.windowOffered = state.windowOffered || (passed && !inRing);
    Request raw;
    std::memcpy(&raw, record.data(), sizeof raw);
    Require(request.op == raw.op && request.code == raw.code && request.inSize == raw.inSize &&
            request.outSize == raw.outSize && request.offset == raw.offset);
    Require(request.inSize <= qnvwin32::kernellink::kMaxBuffer &&
            request.outSize <= qnvwin32::kernellink::kMaxBuffer);
    Require(!request.answerInWindow || request.outSize <= qnvwin32::kernellink::kWindowSize);
    Require(request.offset <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    Require(request.op == Op::DeviceControl || request.code == 0);
    Require(request.op != Op::Open || (request.inSize > 0 && request.inSize <= 255));
    Require((request.op != Op::Read && request.op != Op::Close) || request.inSize == 0);
    Require(request.op != Op::IosRequest ||
            (request.inSize == sizeof(qnvwin32::kernellink::IosRequest) &&
             request.outSize >= sizeof(qnvwin32::kernellink::IosAnswer)));
    std::string_view payload = input.substr(0, request.inSize);
    input.remove_prefix(payload.size());
    if (payload.size() < request.inSize) {
      return 0; // the connection ended inside the payload
    }
    check = qnvkernel::CheckPayload(request, payload);
    if (!check.Accepted()) {
      return 0;
    }
    Require(request.op == Op::DeviceControl || request.op == Op::Read || request.op == Op::Close ||
            request.op == Op::IosRequest || payload.find('\0') == std::string_view::npos);
  }
  return 0;
}
