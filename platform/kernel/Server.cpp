#include <algorithm>
#include <unistd.h>

#include "KernelHost.h"
#include "qnvwin32/KernelLink.h"

namespace qnvkernel {

namespace {

using qnvwin32::kernellink::Answer;
using qnvwin32::kernellink::Op;
using qnvwin32::kernellink::Request;

constexpr ULONG kErrorInvalidHandle = 6;
constexpr ULONG kErrorInvalidParameter = 87;

void Settle(const nt::IoResult& result, std::uint32_t capacity, Answer* answer) {
  answer->status = static_cast<std::uint32_t>(result.status);
  answer->success = NT_SUCCESS(result.status) ? 1 : 0;
  answer->error = answer->success != 0 ? 0 : result.Win32Error();
  // An error status copies nothing back; a warning still does (and the call fails).
  answer->information =
      NT_ERROR(result.status) ? 0 : std::min<std::uint64_t>(result.information, capacity);
  answer->dataSize = static_cast<std::uint32_t>(answer->information);
}

// A program reads a CD's volume through its file system, which answers a changed medium by
// verifying the volume and sending the read again; no file system runs here, so the host plays
// that part: it takes the new medium as verified and retries once. A medium that changes again
// in between answers the retry with STATUS_VERIFY_REQUIRED, which the program then sees.
nt::IoResult ReadVerified(nt::DeviceHandle& handle, void* buffer, ULONG length,
                          std::uint64_t offset, const nt::RequestOptions& options) {
  nt::IoResult result = handle.Read(buffer, length, offset, options);
  if (result.status == STATUS_VERIFY_REQUIRED) {
    if (PDEVICE_OBJECT device = handle.Device()) {
      device->Flags &= ~static_cast<ULONG>(DO_VERIFY_VOLUME);
      result = handle.Read(buffer, length, offset, options);
    }
  }
  return result;
}

} // namespace

void ServeConnection(nt::Kernel& kernel, int fd) {
  std::unique_ptr<nt::DeviceHandle> handle;
  std::string deviceName; // of the open device, for the log
  // Kept across requests, so that a run of reads allocates nothing.
  std::vector<char> in;
  std::vector<char> out;
  nt::RequestOptions options;
  options.fromOtherProcess = true;
  for (;;) {
    Request request;
    if (!qnvwin32::kernellink::ReceiveAll(fd, &request, sizeof request) ||
        request.inSize > qnvwin32::kernellink::kMaxBuffer ||
        request.outSize > qnvwin32::kernellink::kMaxBuffer) {
      break;
    }
    in.resize(std::max<std::size_t>(in.size(), request.inSize));
    if (request.inSize > 0 && !qnvwin32::kernellink::ReceiveAll(fd, in.data(), request.inSize)) {
      break;
    }
    out.resize(std::max<std::size_t>(out.size(), request.outSize));
    Answer answer;
    answer.overlapped = request.overlapped;
    switch (request.op) {
    case Op::Open: {
      if (handle) {
        answer.error = kErrorInvalidParameter;
        break;
      }
      std::string name(in.data(), request.inSize);
      NTSTATUS status = kernel.Open("\\??\\" + name, &handle);
      answer.status = static_cast<std::uint32_t>(status);
      answer.success = NT_SUCCESS(status) ? 1 : 0;
      answer.error = answer.success != 0 ? 0 : RtlNtStatusToDosError(status);
      if (!answer.success) {
        handle.reset();
      } else {
        deviceName = std::move(name);
      }
      break;
    }
    case Op::DeviceControl:
      if (!handle) {
        answer.error = kErrorInvalidHandle;
        break;
      }
      Settle(handle->DeviceControl(request.code, request.inSize > 0 ? in.data() : nullptr,
                                   request.inSize, request.outSize > 0 ? out.data() : nullptr,
                                   request.outSize, options),
             request.outSize, &answer);
      break;
    case Op::Read:
      if (!handle) {
        answer.error = kErrorInvalidHandle;
        break;
      }
      Settle(ReadVerified(*handle, out.data(), request.outSize, request.offset, options),
             request.outSize, &answer);
      break;
    case Op::Close:
      if (handle) {
        handle->Close();
        handle.reset();
      }
      answer.success = 1;
      break;
    default:
      answer.error = kErrorInvalidParameter;
      break;
    }
    if (!qnvwin32::kernellink::SendParts(fd, &answer, sizeof answer, out.data(),
                                           answer.dataSize)) {
      break;
    }
  }
  // The end of the connection without a close is the end of the client's process: its handle
  // is closed as Windows closes the handles of a process that ends.
  if (handle) {
    handle->Close();
    Log("a client ended with \\\\.\\" + deviceName + " open: closed it");
  }
  ::close(fd);
}

} // namespace qnvkernel
