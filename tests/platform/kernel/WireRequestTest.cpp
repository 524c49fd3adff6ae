// The records a program's connection carries, checked before the host acts on them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "WireRequest.h"

namespace {

using qnvkernel::WireRequest;
using qnvkernel::WireState;
using qnvwin32::kernellink::Op;
using qnvwin32::kernellink::Request;

Request Make(Op op, std::uint32_t inSize = 0, std::uint32_t outSize = 0) {
  Request r;
  r.op = op;
  r.inSize = inSize;
  r.outSize = outSize;
  return r;
}

template <typename Change> Request With(Request r, Change change) {
  change(r);
  return r;
}

// Each case is copied into raw bytes and then decoded. The check covers what DecodeRequest makes
// of bytes off the connection, together with whether a descriptor came along and the window state,
// not just a typed struct.
TEST(WireRequest, RecordsAreAcceptedOnlyWhenTheirFieldsAgree) {
  // The limits come from the protocol's own constants, so the boundary pairs (kMax and kMax + 1,
  // kWindow and kWindow + 1) follow them if they change.
  constexpr std::uint32_t kMax = qnvwin32::kernellink::kMaxBuffer;
  constexpr std::uint32_t kWindow = qnvwin32::kernellink::kWindowSize;
  // An I/O request's input must be exactly kIos bytes, since kIos - 1 and kIos + 1 are both
  // refused. Its output may run from kIosAnswer up to kMax, and kIosAnswer - 1 is refused.
  constexpr std::uint32_t kIos = sizeof(qnvwin32::kernellink::IosRequest);
  constexpr std::uint32_t kIosAnswer = sizeof(qnvwin32::kernellink::IosAnswer);
  struct Case {
    const char* name;
    Request record;
    bool passed;        // a descriptor came with it
    bool windowOffered; // one came before
    // This is the expected verdict; when it is true, the decoded fields are also compared with the
    // record's.
    bool accepted;
  } const kCases[] = {
      {"an open of a device name", Make(Op::Open, 8), false, false, true},
      {"an open with the first window", Make(Op::Open, 8), true, false, true},
      {"a second window", Make(Op::Open, 8), true, true, false},
      {"an open without a name", Make(Op::Open, 0), false, false, false},
      {"an open of a name longer than a device name", Make(Op::Open, 256), false, false, false},
      {"an open that asks for an answer", Make(Op::Open, 8, 4), false, false, false},
      {"a control request of the largest buffers", Make(Op::DeviceControl, kMax, kMax), false,
       false, true},
      {"a control request with input past the largest", Make(Op::DeviceControl, kMax + 1, 0), false,
       false, false},
      {"a read past the largest buffer", Make(Op::Read, 0, kMax + 1), false, false, false},
      {"a read with a payload", Make(Op::Read, 1, 2048), false, false, false},
      {"a read at the last offset",
       With(Make(Op::Read, 0, 2048), [](Request& r) { r.offset = (1ull << 63) - 1; }), false, false,
       true},
      {"a read at a negative offset",
       With(Make(Op::Read, 0, 2048), [](Request& r) { r.offset = 1ull << 63; }), false, false,
       false},
      {"an offset on a control request",
       With(Make(Op::DeviceControl, 0, 4), [](Request& r) { r.offset = 1; }), false, false, false},
      {"a control code on a read",
       With(Make(Op::Read, 0, 2048), [](Request& r) { r.code = 0x24000; }), false, false, false},
      {"a close with a payload", Make(Op::Close, 1), false, false, false},
      {"an unknown operation", Make(static_cast<Op>(9)), false, false, false},
      {"operation 0", Make(static_cast<Op>(0)), false, false, false},
      {"unknown flags", With(Make(Op::Close), [](Request& r) { r.flags = 4; }), false, false,
       false},
      {"a ring offered with its memory file",
       With(Make(Op::Open, 8), [](Request& r) { r.flags = qnvwin32::kernellink::kOfferRing; }),
       true, false, true},
      {"a ring offered without its memory file",
       With(Make(Op::Open, 8), [](Request& r) { r.flags = qnvwin32::kernellink::kOfferRing; }),
       false, false, false},
      {"a ring offered beside a window",
       With(Make(Op::Read, 0, 2048), [](Request& r) { r.flags = 3; }), true, false, false},
      {"an overlapped word that is not a flag",
       With(Make(Op::Close), [](Request& r) { r.overlapped = 2; }), false, false, false},
      {"an answer in the window as large as the window",
       With(Make(Op::Read, 0, kWindow), [](Request& r) { r.flags = 1; }), false, true, true},
      {"an answer in the window larger than the window",
       With(Make(Op::Read, 0, kWindow + 1), [](Request& r) { r.flags = 1; }), false, true, false},
      {"a volume of \"X:\"", Make(Op::Volume, 2, 512), false, false, true},
      {"a folder of a path of one letter", Make(Op::ListFolder, 1, 512), false, false, false},
      {"a file of the longest path", Make(Op::OpenFile, 32767), false, false, true},
      {"a file of a path longer than Win32 has", Make(Op::OpenFile, 32768), false, false, false},
      {"an I/O request with room for its answer", Make(Op::IosRequest, kIos, kIosAnswer), false,
       false, true},
      {"an I/O request of the largest answer", Make(Op::IosRequest, kIos, kMax), false, false,
       true},
      {"an I/O request's record cut short", Make(Op::IosRequest, kIos - 1, kIosAnswer), false,
       false, false},
      {"an I/O request's record with more", Make(Op::IosRequest, kIos + 1, kIosAnswer), false,
       false, false},
      {"an I/O request without room for its answer", Make(Op::IosRequest, kIos, kIosAnswer - 1),
       false, false, false},
      {"an I/O request with a control code",
       With(Make(Op::IosRequest, kIos, kIosAnswer), [](Request& r) { r.code = 0x24000; }), false,
       false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The array is exactly sizeof(Request), so every case here is a record of full length; short
    // and long records are covered in AShortRecordAndNamesWithANulAreRefused.
    char bytes[sizeof(Request)];
    std::memcpy(bytes, &c.record, sizeof bytes);
    // A fresh state per case, with only windowOffered set. The same open with a descriptor is
    // accepted when windowOffered is false ("the first window") and refused when it is true ("a
    // second window").
    WireState state;
    state.windowOffered = c.windowOffered;
    WireRequest request;
    qnvkernel::WireCheck check = qnvkernel::DecodeRequest(bytes, c.passed, state, &request);
    // The refusal text is streamed only when it is non-null, so an accepted check with no refusal
    // prints an empty string.
    EXPECT_EQ(check.Accepted(), c.accepted) << (check.refusal ? check.refusal : "");
    // An accepted decode must carry op, both sizes and offset through unchanged.
    if (check.Accepted()) {
      EXPECT_EQ(request.op, c.record.op);
      EXPECT_EQ(request.inSize, c.record.inSize);
      EXPECT_EQ(request.outSize, c.record.outSize);
      EXPECT_EQ(request.offset, c.record.offset);
    }
  }
}

// A ring record wraps a Request with the way its data travels and two offsets into the ring's data
// area. Offset plus size must end at or before kData; for example, with outSize 4096, outOffset
// kData - 4096 is accepted and kData - 4095 is refused.
TEST(WireRequest, RingRecordsAreAcceptedOnlyInsideTheDataArea) {
  using qnvwin32::kernellink::RingRequest;
  using qnvwin32::kernellink::RingVia;
  constexpr std::uint32_t kData = qnvwin32::kernellink::kRingData;
  // Builds a posted record with both offsets defaulting to 0, the only offsets a Socket request is
  // accepted with in these cases.
  auto ring = [](Request r, RingVia via, std::uint32_t inOffset = 0, std::uint32_t outOffset = 0) {
    RingRequest posted;
    posted.request = r;
    posted.via = via;
    posted.inOffset = inOffset;
    posted.outOffset = outOffset;
    return posted;
  };
  struct Case {
    const char* name;
    RingRequest record;
    bool accepted;
  } const kCases[] = {
      {"a read of the whole data area", ring(Make(Op::Read, 0, kData), RingVia::Ring), true},
      {"a read one byte past the data area", ring(Make(Op::Read, 0, kData + 1), RingVia::Ring),
       false},
      {"a read whose answer ends at the data area's end",
       ring(Make(Op::Read, 0, 4096), RingVia::Ring, 0, kData - 4096), true},
      {"a read whose answer runs past the data area's end",
       ring(Make(Op::Read, 0, 4096), RingVia::Ring, 0, kData - 4095), false},
      {"an answer offset that wraps in 32 bits",
       ring(Make(Op::Read, 0, 8192), RingVia::Ring, 0, 0xFFFFF000u), false},
      {"a payload offset that wraps in 32 bits",
       ring(Make(Op::DeviceControl, 32, 0), RingVia::Ring, 0xFFFFFFF0u), false},
      {"a payload past the data area",
       ring(Make(Op::DeviceControl, 16, 0), RingVia::Ring, kData - 8), false},
      {"a read larger than the data area on the socket",
       ring(Make(Op::Read, 0, kData + 1), RingVia::Socket), true},
      {"a request on the socket with an offset",
       ring(Make(Op::Read, 0, 2048), RingVia::Socket, 0, 2048), false},
      {"a way that is neither", ring(Make(Op::Read, 0, 2048), static_cast<RingVia>(3)), false},
      {"a request the socket would refuse", ring(Make(Op::Read, 4, 2048), RingVia::Ring), false},
      {"an answer asked for in a window",
       ring(With(Make(Op::Read, 0, 2048), [](Request& r) { r.flags = 1; }), RingVia::Ring), false},
      {"a second ring offered",
       ring(With(Make(Op::Close), [](Request& r) { r.flags = 2; }), RingVia::Ring), false},
  };
  // Each case goes through the same copy-to-bytes path as the plain records, so DecodeRingRequest
  // reads the fields from raw bytes.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char bytes[sizeof(RingRequest)];
    std::memcpy(bytes, &c.record, sizeof bytes);
    WireRequest request;
    qnvkernel::RingPlace place;
    qnvkernel::WireCheck check = qnvkernel::DecodeRingRequest(bytes, {}, &request, &place);
    EXPECT_EQ(check.Accepted(), c.accepted) << (check.refusal ? check.refusal : "");
    // On acceptance, the chosen way and the answer size must match the posted record. A Socket
    // read of kData + 1 is accepted because the data-area bound applies only to Ring.
    if (check.Accepted()) {
      EXPECT_EQ(place.via, c.record.via);
      EXPECT_EQ(request.outSize, c.record.request.outSize);
    }
  }
  // This record is one byte short of a RingRequest and zero-filled, so its refusal can only come
  // from its length.
  char shortRecord[sizeof(RingRequest) - 1] = {};
  WireRequest request;
  qnvkernel::RingPlace place;
  EXPECT_FALSE(qnvkernel::DecodeRingRequest(shortRecord, {}, &request, &place).Accepted());
}

// The indices are free-running 32-bit counters, so the tests compare differences modulo 2^32. For
// the request head, program minus host may run from 0 to kSlots: 7 against 7 gives 0, 8 + kSlots
// gives kSlots + 1 and is refused, and 6 against 7 gives 0xFFFFFFFF and is refused as running
// backwards.
TEST(WireRequest, RingIndicesMoveOnlyForwardAndWithinTheRing) {
  constexpr std::uint32_t kSlots = qnvwin32::kernellink::kRingSlots;
  struct Case {
    const char* name;
    std::uint32_t programs; // the program's index
    std::uint32_t hosts;    // the host's count
    bool requestHead;       // else answerTail
    bool accepted;
  } const kCases[] = {
      {"no request waiting", 7, 7, true, true},
      {"a ring full of requests", 7 + kSlots, 7, true, true},
      {"more requests than the ring holds", 8 + kSlots, 7, true, false},
      {"a request head that runs backwards", 6, 7, true, false},
      {"requests across the wrap of the index", 2, 0xFFFFFFFFu, true, true},
      {"every answer taken", 9, 9, false, true},
      {"room for one more answer", 9, 8 + kSlots, false, true},
      {"answers the program does not take", 9, 9 + kSlots, false, false},
      {"an answer tail ahead of the answers", 10, 9, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // This picks which check a case runs. With wrap, a head of 2 against a count of 0xFFFFFFFF is
    // a difference of 3, which is accepted. For the answer tail, host minus program is accepted at
    // kSlots - 1, refused at kSlots, and refused when the tail runs ahead (10 against 9).
    qnvkernel::WireCheck check = c.requestHead ? qnvkernel::CheckRequestHead(c.programs, c.hosts)
                                               : qnvkernel::CheckAnswerTail(c.programs, c.hosts);
    EXPECT_EQ(check.Accepted(), c.accepted) << (check.refusal ? check.refusal : "");
  }
}

// The buffer is one byte longer than a record, so the same bytes can be passed at three lengths.
// Only the exact sizeof(Request) is accepted.
TEST(WireRequest, AShortRecordAndNamesWithANulAreRefused) {
  Request open = Make(Op::Open, 8);
  char bytes[sizeof(Request) + 1];
  std::memcpy(bytes, &open, sizeof open);
  WireRequest request;
  EXPECT_FALSE(qnvkernel::DecodeRequest({bytes, sizeof open - 1}, false, {}, &request).Accepted());
  EXPECT_FALSE(qnvkernel::DecodeRequest({bytes, sizeof open + 1}, false, {}, &request).Accepted());
  // ASSERT rather than EXPECT, because the payload checks below use the request decoded here.
  ASSERT_TRUE(qnvkernel::DecodeRequest({bytes, sizeof open}, false, {}, &request).Accepted());
  // The open's inSize is 8, matching "QNVDRIVE" and the 8-byte path. So the path with an embedded
  // NUL differs only in that NUL, and that is what gets it refused.
  EXPECT_TRUE(qnvkernel::CheckPayload(request, "QNVDRIVE").Accepted());
  EXPECT_FALSE(qnvkernel::CheckPayload(request, std::string("D:\0\\ABC", 8)).Accepted());
  // A control request's input is the driver's to judge, NULs and all.
  Request control = Make(Op::DeviceControl, 4, 0);
  std::memcpy(bytes, &control, sizeof control);
  // This reuses the same buffer and request for a control record with inSize 4. Four NUL bytes
  // then match its length exactly, and CheckPayload accepts them.
  ASSERT_TRUE(qnvkernel::DecodeRequest({bytes, sizeof control}, false, {}, &request).Accepted());
  EXPECT_TRUE(qnvkernel::CheckPayload(request, std::string(4, '\0')).Accepted());
}

} // namespace
