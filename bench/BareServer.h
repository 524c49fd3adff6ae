// The bare counterpart of the kernel host's server: a child process on the other end of a socket
// pair that answers a program's read requests over the same channel, with a pread of the image
// and nothing more, for the benchmarks of the host's devices and files.
#pragma once

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qnvwin32/KernelLink.h"

namespace bench {

// The bare server: a child process on the other end of a socket pair that answers each request
// as the host's server loop does, over the same channel (the answer window handed over with the
// first request, the Answer record on the socket), with a pread of the image for reads and
// nothing for the rest (or, for the channel alone, with bytes it writes without reading).
struct BareServer {
  using Request = qnvwin32::kernellink::Request;
  using Answer = qnvwin32::kernellink::Answer;

  int fd = -1;
  pid_t pid = -1;
  qnvwin32::kernellink::AnswerWindow window = qnvwin32::kernellink::AnswerWindow::Create();
  explicit BareServer(int imageFd, bool readImage = true) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    pid = ::fork();
    if (pid == 0) {
      ::close(pair[0]);
      std::vector<char> buffer(64u << 10);
      qnvwin32::kernellink::AnswerWindow mapped;
      Request request;
      int passed = -1;
      while (qnvwin32::kernellink::ReceiveAll(pair[1], &request, sizeof request, &passed)) {
        if (passed >= 0) {
          mapped = qnvwin32::kernellink::AnswerWindow::Map(passed);
        }
        Answer answer;
        answer.success = 1;
        char* out = buffer.data();
        if ((request.flags & qnvwin32::kernellink::kAnswerInWindow) != 0 && mapped.Valid() &&
            request.outSize <= qnvwin32::kernellink::kWindowSize) {
          out = mapped.Data();
          answer.flags = qnvwin32::kernellink::kAnswerInWindow;
        } else {
          buffer.resize(std::max<std::size_t>(buffer.size(), request.outSize));
          out = buffer.data();
        }
        if (request.outSize > 0 && !readImage) {
          // Written all the same, so that the bytes still move between the two CPUs.
          std::memset(out, static_cast<int>(request.offset >> 16), request.outSize);
          answer.information = answer.dataSize = request.outSize;
        } else if (request.outSize > 0) {
          ssize_t n = ::pread(imageFd, out, request.outSize, static_cast<off_t>(request.offset));
          answer.information = answer.dataSize = n > 0 ? static_cast<std::uint32_t>(n) : 0;
        }
        if (!qnvwin32::kernellink::SendParts(pair[1], &answer, sizeof answer, out,
                                             answer.flags != 0 ? 0 : answer.dataSize)) {
          break;
        }
      }
      ::_exit(0);
    }
    ::close(pair[1]);
    fd = pair[0];
  }
  ~BareServer() {
    ::close(fd);
    ::waitpid(pid, nullptr, 0);
  }
  std::uint64_t Exchange(std::uint32_t outSize, std::uint64_t offset, void* out) {
    Request request;
    request.op = qnvwin32::kernellink::Op::Read;
    request.outSize = outSize;
    request.offset = offset;
    if (window.Valid()) {
      request.flags = qnvwin32::kernellink::kAnswerInWindow;
    }
    Answer answer;
    qnvwin32::kernellink::SendParts(fd, &request, sizeof request, nullptr, 0, window.Descriptor());
    window.CloseDescriptor();
    qnvwin32::kernellink::ReceiveAll(fd, &answer, sizeof answer);
    if (answer.dataSize > 0) {
      if (answer.flags != 0) {
        std::memcpy(out, window.Data(), answer.dataSize);
      } else {
        qnvwin32::kernellink::ReceiveAll(fd, out, answer.dataSize);
      }
    }
    return answer.dataSize;
  }
};

} // namespace bench
