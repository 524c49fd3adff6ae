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

void PutWord(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<char>(value >> (8 * i)));
  }
}

void PutText(std::string* out, const std::string& text) {
  PutWord(out, text.size(), 4);
  out->append(text);
}

// Reads from the front of the bytes; any read past their end fails the whole decoding.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Word(int bytes) {
    if (bytes_.size() < static_cast<std::size_t>(bytes)) {
      good_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[i])} << (8 * i);
    }
    bytes_.remove_prefix(bytes);
    return value;
  }
  std::string Text() {
    std::uint64_t size = Word(4);
    if (size > bytes_.size()) {
      good_ = false;
      return "";
    }
    std::string text(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return text;
  }
  bool Done() const { return good_ && bytes_.empty(); }
  bool Good() const { return good_; }
  bool Empty() const { return bytes_.empty(); }

private:
  std::string_view bytes_;
  bool good_ = true;
};

} // namespace

std::string EncodeEntries(const std::vector<DiscEntry>& entries) {
  std::string out;
  for (const DiscEntry& e : entries) {
    PutWord(&out, e.directory ? 1 : 0, 1);
    PutWord(&out, e.size, 8);
    PutText(&out, e.name);
  }
  return out;
}

bool DecodeEntries(std::string_view bytes, std::vector<DiscEntry>* entries) {
  Reader in(bytes);
  while (in.Good() && !in.Empty()) {
    DiscEntry e;
    e.directory = in.Word(1) != 0;
    e.size = in.Word(8);
    e.name = in.Text();
    entries->push_back(std::move(e));
  }
  return in.Done();
}

std::string EncodeVolume(const DiscVolume& volume) {
  std::string out;
  PutText(&out, volume.label);
  PutWord(&out, volume.serialNumber, 4);
  PutWord(&out, volume.joliet ? 1 : 0, 1);
  PutWord(&out, volume.totalBytes, 8);
  return out;
}

bool DecodeVolume(std::string_view bytes, DiscVolume* volume) {
  Reader in(bytes);
  volume->label = in.Text();
  volume->serialNumber = static_cast<std::uint32_t>(in.Word(4));
  volume->joliet = in.Word(1) != 0;
  volume->totalBytes = in.Word(8);
  return in.Done();
}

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
