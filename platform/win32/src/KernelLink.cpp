/*
 * Carries the program's end of the link to the kernel host: a byte encoding of disc folder
 * listings and volume facts, the socket path derived from a root, whole-message sends and receives
 * on a Unix socket that may carry one descriptor, sealed memory files shared with the host, and
 * futex-backed index words of a shared ring. Each Decode reads the fields in the order its Encode
 * wrote them, little-endian, and fails unless every byte is used. Socket receives and ring waits
 * first spin for a bounded while when another CPU can run the peer, then sleep in the kernel.
 */
#include "qnvwin32/KernelLink.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace qnvwin32::kernellink {

namespace {

// How long ReceiveAll keeps polling without blocking before it falls back to a blocking receive.
constexpr std::chrono::microseconds kSpin{50};
constexpr std::chrono::seconds kBindingRecheck{1};

// Waiting awake helps only while the peer can run meanwhile: a thread bound to one CPU would
// keep a peer bound to the same CPU off it for the whole wait, so that every round trip cost
// two spins. The binding can change while the process runs, so it is looked at again now and
// then rather than on every receive.
bool SpinHelps(std::chrono::steady_clock::time_point now) {
  // Shared by every thread; zero means never looked at, so the first call always reads the
  // binding. Relaxed order is enough: the flag only chooses between spinning and sleeping.
  static std::atomic<std::chrono::steady_clock::rep> checkedAt{0};
  static std::atomic<bool> helps{true};
  auto at = now.time_since_epoch().count();
  auto last = checkedAt.load(std::memory_order_relaxed);
  if (last == 0 ||
      at - last >= std::chrono::duration_cast<std::chrono::steady_clock::duration>(kBindingRecheck)
                       .count()) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // A failed sched_getaffinity counts as helping; a set of exactly one allowed CPU turns
    // spinning off.
    helps.store(::sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) > 1,
                std::memory_order_relaxed);
    checkedAt.store(at, std::memory_order_relaxed);
  }
  return helps.load(std::memory_order_relaxed);
}

bool Fits(const std::string& path) {
  // The length must stay below sun_path's size to leave room for the terminating NUL.
  return !path.empty() && path.size() < sizeof(sockaddr_un{}.sun_path);
}

// Low byte first: value 0x0102 with two bytes appends 0x02 then 0x01; higher bytes beyond `bytes`
// are dropped.
void PutWord(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<char>(value >> (8 * i)));
  }
}

// A four-byte length, then the raw bytes with no terminator.
void PutText(std::string* out, const std::string& text) {
  PutWord(out, text.size(), 4);
  out->append(text);
}

// Reads from the front of the bytes; any read past their end fails the whole decoding.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  // On too few bytes it marks the reader bad, returns 0 and consumes nothing; later reads go on,
  // but Done then fails.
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
    // A declared length longer than what remains fails rather than reading past the end.
    if (size > bytes_.size()) {
      good_ = false;
      return "";
    }
    std::string text(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return text;
  }
  // Success needs both no failed read and no trailing bytes, so extra bytes after the last field
  // also fail.
  bool Done() const { return good_ && bytes_.empty(); }
  bool Good() const { return good_; }
  bool Empty() const { return bytes_.empty(); }

private:
  std::string_view bytes_;
  bool good_ = true;
};

// Room for a few descriptors: one is expected, the rest are closed.
constexpr std::size_t kPassedRoom = CMSG_SPACE(4 * sizeof(int));

// One receive; with `passed`, a descriptor that comes with these bytes is taken.
ssize_t ReceiveSome(int fd, char* p, std::size_t size, int flags, int* passed) {
  if (passed == nullptr) {
    return ::recv(fd, p, size, flags);
  }
  iovec part{p, size};
  alignas(cmsghdr) char control[kPassedRoom];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // MSG_CMSG_CLOEXEC keeps received descriptors from passing into programs this process executes.
  ssize_t n = ::recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
  if (n < 0) {
    return n;
  }
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
      continue;
    }
    // The descriptor count comes from the message length: a header carrying two ints gives 2.
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
      // Only the first descriptor seen while *passed is still negative is kept; each later one is
      // closed at once so none leaks.
      if (*passed < 0) {
        *passed = received;
      } else {
        ::close(received);
      }
    }
  }
  return n;
}

} // namespace

// Each entry is a 1-byte directory flag, an 8-byte size and a length-prefixed name: a file of size
// 5 named "AB" takes 1 + 8 + 4 + 2 = 15 bytes.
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
  // A truncated last entry is still pushed with partial fields, but the result is then false.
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

// A socket inside the root is preferred; when that path is too long, a name hashed from the root
// under the runtime folder lets every process with the same root find the same socket.
std::string SocketPath(const std::string& root) {
  std::string inRoot = root + "/kernel.sock";
  if (Fits(inRoot)) {
    return inRoot;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute runtime folder is used; otherwise there is no path and callers get an empty
  // string.
  if (runtime == nullptr || *runtime != '/') {
    return "";
  }
  std::uint64_t hash = 14695981039346656037ull; // FNV-1a: stable across builds and processes
  for (unsigned char c : root) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  char name[40];
  // Sixteen hex digits of the hash: "/qnvkernel-" plus 16 plus ".sock" is 32 characters, within
  // the 40-byte buffer.
  std::snprintf(name, sizeof name, "/qnvkernel-%016llx.sock", static_cast<unsigned long long>(hash));
  std::string outside = std::string(runtime) + name;
  return Fits(outside) ? outside : "";
}

bool SendAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE; a send of zero bytes
    // counts as failure.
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

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      descriptor_(std::exchange(other.descriptor_, -1)) {}

// Its own mapping and descriptor are released before taking the other's; moving onto itself does
// nothing.
MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) {
      ::munmap(data_, size_);
    }
    CloseDescriptor();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

MemoryFile::~MemoryFile() {
  if (data_ != nullptr) {
    ::munmap(data_, size_);
  }
  CloseDescriptor();
}

// Only the descriptor goes; the mapping stays usable, so a file handed to the peer can be closed
// here while its memory is still read.
void MemoryFile::CloseDescriptor() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

MemoryFile MemoryFile::Create(std::size_t size, bool writable) {
  MemoryFile file;
  // Any failure below returns an empty file; the descriptor already opened is closed by the
  // local's destructor.
  file.descriptor_ = ::memfd_create(writable ? "qnvkernel-ring" : "qnvkernel-answers",
                                    MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // The seals fix the size for good: the peer cannot shrink or grow it, and F_SEAL_SEAL forbids
  // changing the seals.
  if (file.descriptor_ < 0 || ::ftruncate(file.descriptor_, static_cast<off_t>(size)) != 0 ||
      ::fcntl(file.descriptor_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return MemoryFile();
  }
  // A writable mapping for a ring both sides write; read-only for an answer window only the peer
  // fills.
  void* data = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                      file.descriptor_, 0);
  if (data == MAP_FAILED) {
    return MemoryFile();
  }
  file.data_ = static_cast<char*>(data);
  file.size_ = size;
  return file;
}

// Takes ownership of the descriptor: every failure path closes it through the discarded local, and
// success closes it after mapping.
MemoryFile MemoryFile::Map(int descriptor, std::size_t size) {
  MemoryFile file;
  file.descriptor_ = descriptor;
  // Sealed against shrinking, the file keeps every byte the mapping covers: a program that cut
  // it after handing it over would otherwise fault the host on its next answer.
  int seals = ::fcntl(descriptor, F_GET_SEALS);
  struct stat st {};
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || ::fstat(descriptor, &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(size)) {
    return MemoryFile();
  }
  // Mapped read-write whatever the creator's own mapping allows.
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (data == MAP_FAILED) {
    return MemoryFile();
  }
  file.data_ = static_cast<char*>(data);
  file.size_ = size;
  file.CloseDescriptor();
  return file;
}

namespace {

std::uint32_t* IndexWord(const char* ring, std::size_t offset) {
  // The words sit at 4-byte offsets of a page-aligned mapping.
  return reinterpret_cast<std::uint32_t*>(const_cast<char*>(ring) + offset);
}

} // namespace

std::uint32_t LoadIndex(const char* ring, std::size_t offset) {
  // Sequentially consistent, so a waiter's flag store and its following index load cannot be
  // reordered against the peer's index store and flag load.
  return std::atomic_ref<std::uint32_t>(*IndexWord(ring, offset)).load(std::memory_order_seq_cst);
}

void StoreIndex(char* ring, std::size_t offset, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(*IndexWord(ring, offset)).store(value, std::memory_order_seq_cst);
}

void WaitIndex(char* ring, std::size_t offset, std::uint32_t seen, long timeoutUs) {
  // The timeout is relative: 20000 microseconds becomes {0 s, 20000000 ns}.
  timespec limit{timeoutUs / 1000000, (timeoutUs % 1000000) * 1000};
  // Not FUTEX_PRIVATE: the word is in memory of two processes.
  (void)::syscall(SYS_futex, IndexWord(ring, offset), FUTEX_WAIT, seen, &limit, nullptr, 0);
}

// Wakes every waiter on the word, not just one.
void WakeIndex(char* ring, std::size_t offset) {
  (void)::syscall(SYS_futex, IndexWord(ring, offset), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// True when poll fails or reports a hangup or error; a timeout means the peer is still there, and
// readable data alone does not count since only POLLRDHUP is asked for.
bool PeerGone(int fd, int timeoutMs) {
  pollfd watched{fd, POLLRDHUP, 0};
  int n;
  do {
    n = ::poll(&watched, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n != 0 && (n < 0 || (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0);
}

// Returns the index's new value, or nothing when the peer went away. It spins until the deadline,
// then raises the waiting flag and looks once more, then alternates a peer check with a futex
// sleep of at most lookUs; the flag is lowered on every exit.
std::optional<std::uint32_t> AwaitIndex(char* ring, std::size_t offset, std::size_t waitingOffset,
                                        std::uint32_t seen, int fd, std::chrono::microseconds spin,
                                        long lookUs) {
  auto now = std::chrono::steady_clock::now();
  auto until = now + spin;
  bool spinning = SpinHelps(now);
  bool waiting = false;
  std::optional<std::uint32_t> moved;
  for (;;) {
    if (std::uint32_t value = LoadIndex(ring, offset); value != seen) {
      moved = value;
      break;
    }
    if (spinning && std::chrono::steady_clock::now() < until) {
      continue;
    }
    if (!waiting) {
      // Said before the word is looked at again, so that a change made meanwhile wakes us.
      StoreIndex(ring, waitingOffset, 1);
      waiting = true;
      continue;
    }
    if (PeerGone(fd)) {
      break;
    }
    // FUTEX_WAIT returns at once if the word no longer equals `seen`, so a change between the load
    // and the wait is not slept through.
    WaitIndex(ring, offset, seen, lookUs);
  }
  if (waiting) {
    StoreIndex(ring, waitingOffset, 0);
  }
  return moved;
}

bool ReceiveAll(int fd, void* data, std::size_t size) {
  return ReceiveAll(fd, data, size, nullptr);
}

bool ReceiveAll(int fd, void* data, std::size_t size, int* passed) {
  // Reset so that the first descriptor anywhere in this message is the one kept.
  if (passed != nullptr) {
    *passed = -1;
  }
  auto* p = static_cast<char*>(data);
  // A sleeping receiver woken on another CPU costs tens of microseconds, far more than the
  // request itself: wait a bounded while awake first, then sleep.
  auto now = std::chrono::steady_clock::now();
  auto until = now + kSpin;
  bool spin = SpinHelps(now);
  while (size > 0) {
    // The first phase never blocks; it ends on a closed peer, a real error, no spinning, or the
    // deadline.
    ssize_t n = ReceiveSome(fd, p, size, MSG_DONTWAIT, passed);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    // A zero read (orderly close) also only ends this phase; the blocking loop then sees zero
    // again and fails.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !spin ||
        std::chrono::steady_clock::now() >= until) {
      break;
    }
  }
  while (size > 0) {
    // MSG_WAITALL blocks until every remaining byte arrives, unless a signal, error or close cuts
    // it short.
    ssize_t n = ReceiveSome(fd, p, size, MSG_WAITALL, passed);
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
               std::size_t payloadSize, int passing) {
  // One sendmsg for header and payload, so that a small request is one write and one wakeup.
  iovec parts[2] = {{const_cast<void*>(header), headerSize},
                    {const_cast<void*>(payload), payloadSize}};
  msghdr message{};
  message.msg_iov = parts;
  // The payload part is left out when empty, so no empty second part is sent.
  message.msg_iovlen = payloadSize > 0 ? 2 : 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  // The descriptor goes only with the first sendmsg; any remainder is sent by SendAll without it.
  if (passing >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passing, sizeof passing);
  }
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
  // Partial sends resume where they stopped: with a 40-byte header and 100-byte payload, 30 sent
  // resends header bytes 30 to 39 then the whole payload, and 60 sent resends the last 80 payload
  // bytes.
  if (sent < headerSize) {
    return SendAll(fd, static_cast<const char*>(header) + sent, headerSize - sent) &&
           SendAll(fd, payload, payloadSize);
  }
  return SendAll(fd, static_cast<const char*>(payload) + (sent - headerSize), total - sent);
}

} // namespace qnvwin32::kernellink
