// The tests' door to what sits above a port driver on Windows 9x: one I/O request on a lettered
// DCB, as the CD file system and the CD-audio path send them. The program names no memory: the
// parameter block, the data buffer and the scatter/gather list are the host's own, and the
// request's sizes are bounded by the answer's room.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "KernelHost.h"
#include "Win9x.h"
#include "winerror.h"

namespace qnvkernel {

namespace {

using qnvwin32::kernellink::IosAnswer;
using qnvwin32::kernellink::IosRequest;

constexpr std::size_t kMaxPairs = sizeof(IosRequest::parameters) / sizeof(std::uint32_t);

} // namespace

std::uint32_t Win9xHost::SubmitIos(const IosRequest& request, std::span<char> out,
                                   std::size_t* written) {
  *written = 0;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(request.letter)));
  if (letter < 'A' || letter > 'Z' || out.size() < sizeof(IosAnswer)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::span<char> data = out.subspan(sizeof(IosAnswer));
  bool raw = (request.flags & IORF_CHAR_COMMAND) != 0;
  bool scatter = (request.flags & IORF_SCATTER_GATHER) != 0;
  const std::uint64_t unit = raw ? 1 : 2048; // a raw request counts bytes
  std::vector<SGD> pairs;
  std::uint64_t units = 0;
  if (scatter) {
    for (std::size_t i = 0; i < kMaxPairs; ++i) {
      std::uint32_t size = 0;
      std::memcpy(&size, request.parameters + 4 * i, sizeof size);
      if (size == 0) {
        break;
      }
      pairs.push_back({size, nullptr});
      units += size;
    }
  } else {
    units = request.count;
  }
  if (units * unit > data.size()) {
    return ERROR_INVALID_PARAMETER; // more than the answer has room for
  }
  std::size_t bytes = static_cast<std::size_t>(units * unit);
  std::fill_n(data.data(), bytes, '\0');
  std::size_t at = 0;
  for (SGD& pair : pairs) {
    pair.SG_buff_ptr = data.data() + at;
    at += static_cast<std::size_t>(pair.SG_buff_size * unit);
  }
  pairs.push_back({0, nullptr});
  std::array<std::uint8_t, sizeof(IosRequest::parameters)> block{};
  std::memcpy(block.data(), request.parameters, block.size());

  IOR ior{};
  ior.IOR_func = request.function;
  ior.IOR_flags = request.flags;
  ior.IOR_start_addr[0] = request.startSector;
  ior.IOR_xfer_count = scatter ? static_cast<ULONG>(units) : request.count;
  ior.IOR_buffer_ptr = scatter ? static_cast<void*>(pairs.data()) : data.data();
  ior.IOR_ioctl_function = request.ioctlCode;
  ior.IOR_ioctl_buffer_ptr = block.data();
  std::uint32_t error = 0;
  vxd::RequestResult result;
  vmm_.Enter([&] {
    DCB* dcb = vmm_.DcbOfLetter(letter);
    if (dcb == nullptr) {
      error = ERROR_INVALID_PARAMETER;
      return;
    }
    result = vmm_.SubmitRequest(dcb, &ior);
  });
  if (error != 0) {
    return error;
  }
  if (!result.completed) {
    Log(std::string("drive ") + letter + ": an I/O request of the door was never completed");
    return ERROR_GEN_FAILURE;
  }
  IosAnswer answer;
  answer.status = result.status;
  answer.ioctlReturn = result.ioctlReturn;
  answer.bytesMoved = result.status == IORS_SUCCESS ? static_cast<std::uint32_t>(bytes) : 0;
  std::memcpy(answer.parameters, block.data(), block.size());
  std::memcpy(out.data(), &answer, sizeof answer);
  *written = sizeof answer + answer.bytesMoved;
  return 0;
}

} // namespace qnvkernel
