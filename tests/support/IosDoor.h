// The kernel host's door to a Windows 9x root's DCBs, for the tests and benchmarks: I/O requests
// as the CD file system and CD-audio path above a port driver send them, which no Win32 call
// reaches. One connection per door, with the channel's answer window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qnvwin32/KernelLink.h"

namespace iosdoor {

struct Reply {
  bool exchanged = false;  // the host answered
  std::uint32_t error = 0; // the host's Win32 error; 0: the request ran and `answer` holds it
  qnvwin32::kernellink::IosAnswer answer;
  std::vector<char> data; // answer.bytesMoved bytes
};

class Door {
public:
  // Connects to the kernel host of the root.
  explicit Door(const std::string& root);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // One request, with room for `capacity` data bytes in its answer.
  Reply Submit(const qnvwin32::kernellink::IosRequest& request, std::uint32_t capacity);
  // The same into the caller's buffer of `capacity` bytes: no copy beyond the window's.
  bool Submit(const qnvwin32::kernellink::IosRequest& request, void* data, std::uint32_t capacity,
              Reply* reply);

private:
  int fd_ = -1;
  qnvwin32::kernellink::AnswerWindow window_;
};

// Requests as the layers above send them.
qnvwin32::kernellink::IosRequest Read(char letter, std::uint32_t sector, std::uint32_t count,
                                      std::uint32_t flags = 0);
qnvwin32::kernellink::IosRequest
GenIoctl(char letter, std::uint32_t code,
         std::vector<std::pair<std::size_t, std::uint32_t>> words = {});

// A 32-bit word of a parameter block.
std::uint32_t Word(const qnvwin32::kernellink::IosAnswer& answer, std::size_t at);

} // namespace iosdoor
