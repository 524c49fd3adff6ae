// What a program's connection carries to the kernel host, as any bytes: a run of records, each
// with or without a descriptor and followed by its payload. Every record is either refused or
// accepted with fields the server may trust.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "WireRequest.h"

namespace {

using qnvwin32::kernellink::Op;
using qnvwin32::kernellink::Request;

void Require(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  qnvkernel::WireState state;
  // Each step: one byte (bit 0: a descriptor came with the record), the record, its payload.
  while (input.size() > sizeof(Request)) {
    bool passed = (input[0] & 1) != 0;
    std::string_view record = input.substr(1, sizeof(Request));
    input.remove_prefix(1 + sizeof(Request));
    qnvkernel::WireRequest request;
    qnvkernel::WireCheck check = qnvkernel::DecodeRequest(record, passed, state, &request);
    if (!check.Accepted()) {
      return 0; // the connection ends here
    }
    Require(!(passed && state.windowOffered));
    state.windowOffered = state.windowOffered || passed;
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
