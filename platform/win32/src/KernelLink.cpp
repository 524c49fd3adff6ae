#include "qnvwin32/KernelLink.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

namespace qnvwin32::kernellink {

namespace {

constexpr std::chrono::microseconds kSpin{50};

bool Fits(const std::string& path) {
  return !path.empty() && path.size() < sizeof(sockaddr_un{}.sun_path);
}

} // namespace

std::string SocketPath(const std::string& root) {
  std::string inRoot = root + "/kernel.sock";
  if (Fits(inRoot)) {
    return inRoot;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') {
    return "";
  }
  std::uint64_t hash = 14695981039346656037ull; // FNV-1a: stable across builds and processes
  for (unsigned char c : root) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/qnvkernel-%016llx.sock", static_cast<unsigned long long>(hash));
  std::string outside = std::string(runtime) + name;
  return Fits(outside) ? outside : "";
}

bool SendAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReceiveAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  // A sleeping receiver woken on another CPU costs tens of microseconds, far more than the
  // request itself: wait a bounded while awake first, then sleep.
  auto until = std::chrono::steady_clock::now() + kSpin;
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
        std::chrono::steady_clock::now() >= until) {
      break;
    }
  }
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, MSG_WAITALL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendParts(int fd, const void* header, std::size_t headerSize, const void* payload,
                 std::size_t payloadSize) {
  // One sendmsg for header and payload, so that a small request is one write and one wakeup.
  iovec parts[2] = {{const_cast<void*>(header), headerSize},
                    {const_cast<void*>(payload), payloadSize}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = payloadSize > 0 ? 2 : 1;
  std::size_t total = headerSize + payloadSize;
  ssize_t n;
  do {
    n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return false;
  }
  auto sent = static_cast<std::size_t>(n);
  if (sent == total) {
    return true;
  }
  if (sent < headerSize) {
    return SendAll(fd, static_cast<const char*>(header) + sent, headerSize - sent) &&
           SendAll(fd, payload, payloadSize);
  }
  return SendAll(fd, static_cast<const char*>(payload) + (sent - headerSize), total - sent);
}

} // namespace qnvwin32::kernellink
