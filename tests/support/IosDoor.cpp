/*
 * Connects a test to the kernel host over a Unix stream socket and exchanges one I/O request at a
 * time. Submit sends a request header and the IosRequest along with the answer window's
 * descriptor, then takes the answer's parameter block and data either from that shared window or
 * from the socket after the answer. Every size the host reports is checked against what was asked
 * before anything is copied. Read, GenIoctl and Word build requests and read parameter words.
 */
#include "tests/support/IosDoor.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace iosdoor {

namespace kl = qnvwin32::kernellink;

Door::Door(const std::string& root) : window_(kl::AnswerWindow::Create()) {
  std::string path = kl::SocketPath(root);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that is empty or leaves no room for its terminating NUL leaves the door unconnected, as
  // does a failed connect, and Submit then fails at once.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 &&
      ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Door::~Door() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool Door::Submit(const kl::IosRequest& request, void* data, std::uint32_t capacity, Reply* reply) {
  *reply = Reply{};
  // The whole answer, an IosAnswer plus capacity data bytes, must fit in kMaxBuffer.
  if (fd_ < 0 || capacity > kl::kMaxBuffer - sizeof(kl::IosAnswer)) {
    return false;
  }
  kl::Request sent;
  sent.op = kl::Op::IosRequest;
  sent.inSize = sizeof request;
  sent.outSize = static_cast<std::uint32_t>(sizeof(kl::IosAnswer) + capacity);
  // The answer is asked for in the shared window only when the window exists and the whole answer
  // fits it; otherwise it comes over the socket.
  if (window_.Valid() && sent.outSize <= kl::kWindowSize) {
    sent.flags = kl::kAnswerInWindow;
  }
  kl::Answer answer;
  bool exchanged =
      kl::SendParts(fd_, &sent, sizeof sent, &request, sizeof request, window_.Descriptor()) &&
      kl::ReceiveAll(fd_, &answer, sizeof answer);
  // CloseDescriptor is called after every exchange, whether it succeeded or not.
  window_.CloseDescriptor();
  // An answer claiming more than the room asked for is refused.
  if (!exchanged || answer.dataSize > sent.outSize) {
    return false;
  }
  reply->exchanged = true;
  reply->error = answer.success != 0 ? 0 : answer.error;
  // With no data the reply carries only exchanged and error, and answer keeps its default value.
  if (answer.dataSize == 0) {
    return true;
  }
  if (answer.dataSize < sizeof(kl::IosAnswer)) {
    reply->exchanged = false;
    return false;
  }
  // With dataSize = sizeof(IosAnswer) + 512, moved is 512, and the final check then needs
  // bytesMoved to be 512 as well.
  std::uint32_t moved = answer.dataSize - sizeof(kl::IosAnswer);
  // Window data is accepted only when this request asked for it.
  if ((answer.flags & kl::kAnswerInWindow) != 0) {
    if ((sent.flags & kl::kAnswerInWindow) == 0) {
      reply->exchanged = false;
      return false;
    }
    std::memcpy(&reply->answer, window_.Data(), sizeof reply->answer);
    if (moved > 0) {
      std::memcpy(data, window_.Data() + sizeof reply->answer, moved);
    }
  } else if (!kl::ReceiveAll(fd_, &reply->answer, sizeof reply->answer) ||
             (moved > 0 && !kl::ReceiveAll(fd_, data, moved))) {
    reply->exchanged = false;
    return false;
  }
  // The data is what the answer says it moved.
  reply->exchanged = reply->answer.bytesMoved == moved;
  return reply->exchanged;
}

Reply Door::Submit(const kl::IosRequest& request, std::uint32_t capacity) {
  std::vector<char> data(capacity);
  Reply reply;
  if (Submit(request, data.data(), capacity, &reply)) {
    // On success data shrinks to the bytes the answer moved, or to nothing when the host reported
    // an error; on failure it stays empty.
    data.resize(reply.error == 0 ? reply.answer.bytesMoved : 0);
    reply.data = std::move(data);
  }
  return reply;
}

kl::IosRequest Read(char letter, std::uint32_t sector, std::uint32_t count, std::uint32_t flags) {
  kl::IosRequest r;
  r.letter = letter;
  r.function = 0; // IOR_READ
  r.flags = flags;
  r.startSector = sector;
  r.count = count;
  return r;
}

kl::IosRequest GenIoctl(char letter, std::uint32_t code,
                        std::vector<std::pair<std::size_t, std::uint32_t>> words) {
  kl::IosRequest r;
  r.letter = letter;
  r.function = 13; // IOR_GEN_IOCTL
  r.ioctlCode = code;
  // Each pair writes a 32-bit value at a byte offset of the parameter block, in host byte order.
  for (auto [at, v] : words) {
    std::memcpy(r.parameters + at, &v, sizeof v);
  }
  return r;
}

// Reads the 32-bit word at byte offset at of the answer's parameters, in host byte order.
std::uint32_t Word(const kl::IosAnswer& answer, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, answer.parameters + at, sizeof v);
  return v;
}

} // namespace iosdoor
