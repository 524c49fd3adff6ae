// Thread and window messages across the root's processes.
//
// A thread's message queue is a Unix datagram socket in the abstract namespace, named after the
// root and the thread id: it exists while the thread does and vanishes with its process, so a
// post to a thread without a queue fails at once, as does a send to a window whose process
// ended. A window is a file in the root's "windows" folder (owner process and thread, class,
// title), visible to every process of the root. A sent message runs on the window's owner
// thread while that thread is in GetMessageA or PeekMessageA, or itself waits in SendMessageA.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "Internal.h"
#include "Marshalling.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "qnvwin32/Session.h"
#include "qnvwin32/WindowLayer.h"

namespace qnvwin32 {

namespace {

// One datagram on a queue socket. Layout (packed, little-endian as the host):
//   0 magic  4 kind  8 hwnd  16 message  20 senderPid  24 senderTid  28 sequence
//   32 wParam  40 lParam  48 result  56 dataSize  60 data (a copy of what lParam points at)
#pragma pack(push, 1)
struct WireMessage {
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint64_t hwnd;
  std::uint32_t message;
  std::uint32_t senderPid;
  std::uint32_t senderTid;
  std::uint32_t sequence;
  std::uint64_t wParam;
  std::int64_t lParam;
  std::int64_t result;
  std::uint32_t dataSize;
};
#pragma pack(pop)
static_assert(sizeof(WireMessage) == 60);
static_assert(offsetof(WireMessage, hwnd) == 8);
static_assert(offsetof(WireMessage, wParam) == 32);
static_assert(offsetof(WireMessage, result) == 48);
static_assert(offsetof(WireMessage, dataSize) == 56);

constexpr std::uint32_t kMagic = 0x4D564E51; // "QNVM"
enum Kind : std::uint32_t { kPost = 1, kSend = 2, kReply = 3 };
// While a send waits, the receiving thread's queue is checked this often: a thread can end
// without its process ending, and nothing else tells the sender.
constexpr int kLivenessCheckMs = 500;

struct Packet {
  WireMessage head{};
  std::string data;
};

// The root's hash names every queue, so it is asked on every PeekMessageA: it is computed again
// only after the process switched roots.
std::uint64_t RootHash() {
  thread_local unsigned generation = ~0u;
  thread_local std::uint64_t hash = 0;
  if (unsigned now = RootGeneration(); now != generation) {
    std::string root = RootPath();
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : root) {
      h = (h ^ c) * 1099511628211ULL;
    }
    hash = h;
    generation = now;
  }
  return hash;
}

sockaddr_un QueueAddress(std::uint64_t rootHash, DWORD tid, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  char name[64];
  int n = std::snprintf(name, sizeof name, "qnv-%016llx-t%u",
                        static_cast<unsigned long long>(rootHash), static_cast<unsigned>(tid));
  address.sun_path[0] = '\0'; // abstract: gone when the socket closes
  std::memcpy(address.sun_path + 1, name, static_cast<std::size_t>(n));
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return address;
}

// The receiver's copy of the record a retrieved message points at. It lives until the
// message's dispatch returns, though the handler pumps and retrieves others meanwhile; a record
// whose message is not being dispatched goes at the next retrieval.
struct HeldRecord {
  std::vector<char> bytes;
  int dispatching = 0;
};

struct ThreadQueue {
  UniqueFd socket;
  std::uint64_t rootHash = 0;
  std::deque<Packet> posted;  // posted messages taken off the socket and not yet retrieved
  std::deque<Packet> early;   // sends and replies taken off ahead of a post to this thread
  std::list<HeldRecord> held; // the records of retrieved messages
  std::uint32_t nextSequence = 1;
};

thread_local std::unique_ptr<ThreadQueue> tQueue;
thread_local DWORD tSender = 0;

ThreadQueue* EnsureQueue() {
  std::uint64_t hash = RootHash();
  if (tQueue && tQueue->rootHash == hash) {
    return tQueue.get();
  }
  auto queue = std::make_unique<ThreadQueue>();
  queue->socket = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  socklen_t length = 0;
  sockaddr_un address = QueueAddress(hash, GetCurrentThreadId(), &length);
  if (!queue->socket.Valid() ||
      ::bind(queue->socket.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    return nullptr;
  }
  // A big receive buffer keeps a burst of posts from blocking their senders.
  int size = 1 << 20;
  ::setsockopt(queue->socket.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int pass = 1;
  if (::setsockopt(queue->socket.Get(), SOL_SOCKET, SO_PASSCRED, &pass, sizeof pass) != 0) {
    return nullptr;
  }
  queue->rootHash = hash;
  tQueue = std::move(queue);
  return tQueue.get();
}

// Sends a datagram to a thread's queue; false when the thread has no queue (or has ended).
bool SendPacket(DWORD tid, const WireMessage& head, std::string_view data) {
  std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
  bytes.append(data);
  socklen_t length = 0;
  sockaddr_un address = QueueAddress(RootHash(), tid, &length);
  // One unbound socket a thread sends all its datagrams through: a socket made and closed per
  // message would cost two more system calls on every send and every answer.
  static thread_local UniqueFd fd;
  if (!fd.Valid()) {
    fd = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
      return false;
    }
  }
  for (;;) {
    ssize_t n = ::sendto(fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&address), length);
    if (n == static_cast<ssize_t>(bytes.size())) {
      return true;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return false;
  }
}

bool QueueExists(DWORD tid) {
  socklen_t length = 0;
  sockaddr_un address = QueueAddress(RootHash(), tid, &length);
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  return fd.Valid() && ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0;
}

// Takes one datagram off the queue; false when none waits. Datagrams that are not ours, or come
// from another user (abstract sockets have no file permissions to keep them out), are dropped.
// The sender's process id is the one the kernel vouches for, not the one the datagram claims.
bool Receive(ThreadQueue& queue, bool wait, Packet* packet) {
  if (!queue.early.empty()) {
    *packet = std::move(queue.early.front());
    queue.early.pop_front();
    return true;
  }
  static thread_local std::vector<char> buffer(sizeof(WireMessage) + kMaxData);
  for (;;) {
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(queue.socket.Get(), &header, wait ? 0 : MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    const ucred* credentials = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        credentials = reinterpret_cast<const ucred*>(CMSG_DATA(c));
      }
    }
    static const uid_t self = ::getuid(); // asked once, not per datagram
    if (credentials == nullptr || credentials->uid != self || (header.msg_flags & MSG_TRUNC) != 0 ||
        n < static_cast<ssize_t>(sizeof(WireMessage))) {
      continue;
    }
    std::memcpy(&packet->head, buffer.data(), sizeof(WireMessage));
    std::size_t dataSize = static_cast<std::size_t>(n) - sizeof(WireMessage);
    if (packet->head.magic != kMagic || packet->head.dataSize != dataSize) {
      continue;
    }
    packet->head.senderPid = static_cast<std::uint32_t>(credentials->pid);
    packet->data.assign(buffer.data() + sizeof(WireMessage), dataSize);
    return true;
  }
}

// Windows of this process. The parent of a top-level window is its owner.
struct LocalWindow {
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  std::string className;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  bool topLevel = true;
  bool destroying = false;
  std::uint64_t serial = 0;         // creation order, the order of siblings
  std::vector<unsigned char> extra; // the class's cbWndExtra bytes (a dialog's DWLP_* longs)
  std::string published;            // the entry as other processes read it
};

struct WindowState {
  std::mutex mutex;                         // guards everything below
  std::map<std::string, WNDCLASSA> classes; // by lower-case name
  std::map<std::string, std::string> classNames;
  std::map<std::uintptr_t, LocalWindow> windows;
  // Moves on, under the mutex, whenever a record comes or goes or its procedure changes, so a
  // thread may keep what it looked up (the send path's cache) until then.
  std::atomic<std::uint64_t> targetGeneration{1};
  ATOM nextAtom = 0xC000;
  std::uint64_t nextSerial = 1;
  std::deque<WindowLayer> layers; // every table installed, kept for the readers of an old one
  MessageBoxPresenter presenter;
  // The table installed last: read on every delivery, so it is read without the lock.
  std::atomic<const WindowLayer*> layer{nullptr};
};

WindowState& Windows() {
  static auto* state = new WindowState;
  return *state;
}

std::optional<LocalWindow> FindLocal(HWND hwnd) {
  WindowState& state = Windows();
  std::lock_guard lock(state.mutex);
  auto it = state.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == state.windows.end()) {
    return std::nullopt;
  }
  return it->second;
}

// Whether a window is one of this process's, without copying its record.
bool IsLocal(HWND hwnd) {
  WindowState& state = Windows();
  std::lock_guard lock(state.mutex);
  return state.windows.count(reinterpret_cast<std::uintptr_t>(hwnd)) != 0;
}

// The targets a thread sent to last: every message looks its target up, and the lock and the
// search would cost more than the rest of a same-thread send.
struct TargetCache {
  struct Entry {
    HWND hwnd = nullptr;
    WNDPROC proc = nullptr;
    DWORD tid = 0;
  };
  std::uint64_t generation = 0;
  std::array<Entry, 4> entries{};
  std::size_t next = 0;
};

// The procedure and owner thread of a window of this process, without copying its record.
bool FindTarget(HWND hwnd, WNDPROC* proc, DWORD* tid) {
  WindowState& state = Windows();
  thread_local TargetCache cache;
  const std::uint64_t now = state.targetGeneration.load(std::memory_order_acquire);
  if (cache.generation == now) {
    for (const TargetCache::Entry& e : cache.entries) {
      if (e.hwnd == hwnd && hwnd != nullptr) {
        *proc = e.proc;
        *tid = e.tid;
        return true;
      }
    }
  } else {
    cache = TargetCache{};
    cache.generation = now;
  }
  std::lock_guard lock(state.mutex);
  auto it = state.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == state.windows.end()) {
    return false;
  }
  *proc = it->second.proc;
  *tid = it->second.tid;
  // Read under the lock, so it is at least as new as `now`; a change since then has moved the
  // generation on and empties the cache at the next look-up.
  cache.entries[cache.next] = TargetCache::Entry{hwnd, *proc, *tid};
  cache.next = (cache.next + 1) % cache.entries.size();
  return true;
}

const WindowLayer& CurrentLayer() {
  static const WindowLayer kNone;
  const WindowLayer* layer = Windows().layer.load(std::memory_order_acquire);
  return layer != nullptr ? *layer : kNone;
}

std::string WindowsFolderOfRoot() {
  return RootPath() + "/windows";
}

std::string WindowFile(std::uintptr_t hwnd) {
  char name[32];
  std::snprintf(name, sizeof name, "/%08llx", static_cast<unsigned long long>(hwnd));
  return WindowsFolderOfRoot() + name;
}

struct SharedWindow {
  std::uintptr_t hwnd = 0;
  DWORD pid = 0;
  DWORD tid = 0;
  bool topLevel = true;
  DWORD style = 0;
  LONG_PTR userData = 0;
  std::string className;
  std::string title;
};

// A window's file: "pid tid top-level style user-data", the class, then the title to the end
// (less the final newline), so a title may hold any byte.
std::string WindowFileText(DWORD pid, const LocalWindow& w) {
  char entry[96];
  std::snprintf(entry, sizeof entry, "%u %u %d %x %llx\n", pid, w.tid, w.topLevel ? 1 : 0, w.style,
                static_cast<unsigned long long>(w.userData));
  return std::string(entry) + w.className + "\n" + w.title + "\n";
}

std::optional<SharedWindow> ParseWindowFile(std::uintptr_t hwnd, const std::string& text) {
  SharedWindow w;
  w.hwnd = hwnd;
  std::size_t first = text.find('\n');
  std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  int topLevel = 1;
  unsigned long long userData = 0;
  if (second == std::string::npos || std::sscanf(text.c_str(), "%u %u %d %x %llx", &w.pid, &w.tid,
                                                 &topLevel, &w.style, &userData) != 5) {
    return std::nullopt;
  }
  w.topLevel = topLevel != 0;
  w.userData = static_cast<LONG_PTR>(userData);
  w.className = text.substr(first + 1, second - first - 1);
  w.title = text.substr(second + 1);
  if (!w.title.empty() && w.title.back() == '\n') {
    w.title.pop_back();
  }
  return w;
}

// An entry short enough lives in a symbolic link's target: one call claims the number with the
// whole entry, and readers see all of it or nothing. A longer one (a long title) is a file.
constexpr std::size_t kLinkEntryMax = 4000;

std::uint32_t RandomNumber() {
  std::uint32_t random = 0;
  while (::getrandom(&random, sizeof random, 0) != sizeof random) {
  }
  return random;
}

// A fresh name beside the entries for what is written before it is renamed or linked into place.
std::string TempEntryName() {
  char name[32];
  std::snprintf(name, sizeof name, "/.new.%08x", RandomNumber());
  return WindowsFolderOfRoot() + name;
}

// Makes an entry at `path` holding `content`; fails with EEXIST when another window holds the
// number, and with ENOENT while the folder of entries is missing.
bool ClaimEntry(const std::string& path, const std::string& content) {
  if (content.size() <= kLinkEntryMax) {
    return ::symlink(content.c_str(), path.c_str()) == 0;
  }
  std::string temp = TempEntryName();
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      return false;
    }
    if (::write(fd.Get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      ::unlink(temp.c_str());
      errno = ENOSPC;
      return false;
    }
  }
  bool linked = ::link(temp.c_str(), path.c_str()) == 0;
  int error = errno;
  ::unlink(temp.c_str());
  errno = error;
  return linked;
}

// Replaces an entry whole, so its number stays claimed throughout.
bool ReplaceEntry(const std::string& path, const std::string& content) {
  if (content.size() > kLinkEntryMax) {
    return ReplaceFileContent(path, content);
  }
  std::string temp = TempEntryName();
  if (::symlink(content.c_str(), temp.c_str()) != 0) {
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> ReadEntry(const std::string& path) {
  char target[kLinkEntryMax + 1];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n >= 0) {
    return std::string(target, static_cast<std::size_t>(n));
  }
  return errno == EINVAL ? ReadWholeFile(path) : std::nullopt;
}

// Rewrites a window's entry after a published field changed.
void Republish(HWND hwnd) {
  std::optional<LocalWindow> w = FindLocal(hwnd);
  if (!w) {
    return;
  }
  std::string text = WindowFileText(GetCurrentProcessId(), *w);
  if (text == w->published ||
      !ReplaceEntry(WindowFile(reinterpret_cast<std::uintptr_t>(hwnd)), text)) {
    return;
  }
  WindowState& state = Windows();
  std::lock_guard lock(state.mutex);
  if (auto it = state.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
      it != state.windows.end()) {
    it->second.published = std::move(text);
  }
}

// A window's entry, if its owner thread still runs; stale entries of ended processes go.
std::optional<SharedWindow> LookUpShared(std::uintptr_t hwnd) {
  std::string path = WindowFile(hwnd);
  std::optional<std::string> text = ReadEntry(path);
  if (!text) {
    return std::nullopt;
  }
  std::optional<SharedWindow> w = ParseWindowFile(hwnd, *text);
  if (!w || !QueueExists(w->tid)) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return w;
}

// The top-level windows of the root: what FindWindowA and broadcasts reach (no children, no
// message-only windows).
std::vector<SharedWindow> AllTopLevel() {
  std::vector<SharedWindow> all;
  DIR* dir = ::opendir(WindowsFolderOfRoot().c_str());
  if (dir == nullptr) {
    return all;
  }
  std::vector<std::uintptr_t> handles;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(e->d_name, &end, 16);
    if (e->d_name[0] != '.' && end != nullptr && *end == '\0' && value != 0) {
      handles.push_back(static_cast<std::uintptr_t>(value));
    }
  }
  ::closedir(dir);
  std::sort(handles.begin(), handles.end());
  for (std::uintptr_t h : handles) {
    if (std::optional<SharedWindow> w = LookUpShared(h); w && w->topLevel) {
      all.push_back(*w);
    }
  }
  return all;
}

// The target of a send or post: a window of this process from its record, any other from the
// root's table.
std::optional<SharedWindow> FindAnyWindow(HWND hwnd) {
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  if (FindTarget(hwnd, &proc, &tid)) {
    SharedWindow w;
    w.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
    w.pid = GetCurrentProcessId();
    w.tid = tid;
    return w;
  }
  return LookUpShared(reinterpret_cast<std::uintptr_t>(hwnd));
}

// How a message reaches its window: the thread's hooks see only sent ones.
enum class Sent { No, FromThisThread, FromElsewhere };

// Runs a message of a window of this thread whose procedure the caller has just looked up.
LRESULT DeliverTo(HWND hwnd, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam,
                  Sent sent = Sent::No) {
  const WindowLayer& layer = CurrentLayer();
  LRESULT result = 0;
  if (layer.deliver == nullptr || !layer.deliver(hwnd, message, wParam, lParam, &result)) {
    bool found = true;
    if (sent != Sent::No &&
        RunCallWndProcHooks(hwnd, message, wParam, lParam, sent == Sent::FromThisThread)) {
      // A hook may have subclassed the window: the message goes to the procedure it left.
      DWORD tid = 0;
      found = FindTarget(hwnd, &proc, &tid);
    }
    result = found && proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
  }
  if (message == WM_ENDSESSION && wParam != 0) {
    SessionEndDelivered();
  }
  return result;
}

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  if (!FindTarget(hwnd, &proc, &tid)) {
    return 0;
  }
  return DeliverTo(hwnd, proc, message, wParam, lParam, Sent::FromThisThread);
}

// Runs a message sent from another thread and answers its sender.
void HandleSend(const Packet& packet) {
  auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(packet.head.hwnd));
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  LRESULT result = 0;
  std::string back; // what goes back into the sender's buffers
  if (FindTarget(hwnd, &proc, &tid) && tid == GetCurrentThreadId()) {
    DWORD outerSender = tSender;
    tSender = packet.head.senderPid;
    auto message = packet.head.message;
    auto wParam = static_cast<WPARAM>(packet.head.wParam);
    auto lParam = static_cast<LPARAM>(packet.head.lParam);
    // The process is the kernel's word, so no datagram can pass a pointer off as this process's.
    if (packet.head.senderPid != GetCurrentProcessId()) {
      result = RunMarshalled(
          message, wParam, lParam, packet.data,
          [&](UINT m, WPARAM w, LPARAM l) {
            return DeliverTo(hwnd, proc, m, w, l, Sent::FromElsewhere);
          },
          &back);
    } else if (MarshalOf(message) == Marshal::DeviceRecord) {
      std::vector<char> record = ReceivedDeviceRecord(packet.data);
      result = DeliverTo(hwnd, proc, message, wParam,
                         record.empty() ? 0 : reinterpret_cast<LPARAM>(record.data()),
                         Sent::FromElsewhere);
    } else {
      result = DeliverTo(hwnd, proc, message, wParam, lParam, Sent::FromElsewhere);
    }
    tSender = outerSender;
  }
  WireMessage reply{};
  reply.magic = kMagic;
  reply.kind = kReply;
  reply.hwnd = packet.head.hwnd;
  reply.senderPid = GetCurrentProcessId();
  reply.senderTid = GetCurrentThreadId();
  reply.sequence = packet.head.sequence;
  reply.result = result;
  reply.dataSize = static_cast<std::uint32_t>(back.size());
  SendPacket(packet.head.senderTid, reply, back);
}

bool Matches(const Packet& p, HWND hwnd, UINT low, UINT high) {
  if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (p.head.hwnd != 0) {
      return false;
    }
  } else if (hwnd != nullptr && p.head.hwnd != reinterpret_cast<std::uintptr_t>(hwnd)) {
    return false;
  }
  if (low == 0 && high == 0) {
    return true;
  }
  return p.head.message >= low && p.head.message <= high;
}

void Retrieve(ThreadQueue& queue, const Packet& p, LPMSG msg) {
  queue.held.remove_if([](const HeldRecord& r) { return r.dispatching == 0; });
  msg->hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(p.head.hwnd));
  msg->message = p.head.message;
  msg->wParam = static_cast<WPARAM>(p.head.wParam);
  msg->lParam = static_cast<LPARAM>(p.head.lParam);
  switch (MarshalOf(p.head.message)) {
  case Marshal::Number:
    break;
  case Marshal::DeviceRecord:
    // Every post of a record carries a copy of it; one that came without is no record.
    msg->lParam = 0;
    if (std::vector<char> record = ReceivedDeviceRecord(p.data); !record.empty()) {
      queue.held.push_back(HeldRecord{std::move(record), 0});
      msg->lParam = reinterpret_cast<LPARAM>(queue.held.back().bytes.data());
    }
    break;
  default:
    // No post may carry these pointers; one that came from another process regardless (past
    // the stand-in) has them taken off.
    if (p.head.senderPid != GetCurrentProcessId()) {
      msg->lParam = 0;
      if (MarshalOf(p.head.message) == Marshal::Selection) {
        msg->wParam = 0;
      }
    }
    break;
  }
  msg->time = GetTickCount();
  msg->pt = POINT{0, 0};
  tSender = p.head.senderPid;
}

bool TakePosted(ThreadQueue& queue, HWND hwnd, UINT low, UINT high, bool remove, LPMSG msg) {
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (Matches(*it, hwnd, low, high)) {
      Retrieve(queue, *it, msg);
      if (remove) {
        queue.posted.erase(it);
      }
      return true;
    }
  }
  return false;
}

// Takes every datagram waiting on the queue: sends run now, posts join the list.
void DrainSocket(ThreadQueue& queue) {
  Packet packet;
  while (Receive(queue, false, &packet)) {
    if (packet.head.kind == kSend) {
      HandleSend(packet);
    } else if (packet.head.kind == kPost) {
      queue.posted.push_back(std::move(packet));
    } // a reply that came after its sender gave up is dropped
  }
}

// A post to the calling thread's own queue joins its list directly: through the socket it would
// block the thread on itself once the socket holds its few datagrams. What the socket holds
// already goes first, so the queue stays in order.
bool PostToSelf(const WireMessage& head, std::string_view data) {
  ThreadQueue* queue = EnsureQueue();
  if (queue == nullptr) {
    return false;
  }
  std::deque<Packet> early;
  Packet packet;
  while (Receive(*queue, false, &packet)) {
    if (packet.head.kind == kPost) {
      queue->posted.push_back(std::move(packet));
    } else {
      early.push_back(std::move(packet)); // sends and replies keep their turn
    }
  }
  queue->early = std::move(early);
  Packet post;
  post.head = head;
  post.data.assign(data);
  queue->posted.push_back(std::move(post));
  return true;
}

BOOL Post(DWORD tid, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::string_view data) {
  WireMessage head{};
  head.magic = kMagic;
  head.kind = kPost;
  head.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
  head.message = message;
  head.senderPid = GetCurrentProcessId();
  head.senderTid = GetCurrentThreadId();
  head.wParam = wParam;
  head.lParam = lParam;
  head.dataSize = static_cast<std::uint32_t>(data.size());
  if (tid == GetCurrentThreadId()) {
    return PostToSelf(head, data) ? TRUE : FALSE;
  }
  return SendPacket(tid, head, data) ? TRUE : FALSE;
}

int OpenPidFd(DWORD pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  return -1;
#endif
}

// A synchronous send to a window of another thread: the answer, or 0 when the window's thread
// or process goes away first. *back is what the receiver sent back with its answer.
LRESULT SendAcross(const SharedWindow& target, UINT message, WPARAM wParam, LPARAM lParam,
                   std::string_view data, std::string* back, int timeoutMs = -1,
                   bool* timedOut = nullptr) {
  ThreadQueue* queue = EnsureQueue();
  if (queue == nullptr) {
    return 0;
  }
  WireMessage head{};
  head.magic = kMagic;
  head.kind = kSend;
  head.hwnd = target.hwnd;
  head.message = message;
  head.senderPid = GetCurrentProcessId();
  head.senderTid = GetCurrentThreadId();
  head.sequence = queue->nextSequence++;
  head.wParam = wParam;
  head.lParam = lParam;
  head.dataSize = static_cast<std::uint32_t>(data.size());
  if (!SendPacket(target.tid, head, data)) {
    return 0;
  }
  UniqueFd process(target.pid != GetCurrentProcessId() ? OpenPidFd(target.pid) : -1);
  const DWORD started = GetTickCount();
  for (;;) {
    int wait = kLivenessCheckMs;
    if (timeoutMs >= 0) {
      int left = timeoutMs - static_cast<int>(GetTickCount() - started);
      if (left <= 0) {
        if (timedOut != nullptr) {
          *timedOut = true;
        }
        return 0; // its answer, should it come, is dropped as one nobody waits for
      }
      wait = std::min(wait, left);
    }
    pollfd fds[2] = {{queue->socket.Get(), POLLIN, 0}, {process.Get(), POLLIN, 0}};
    int ready = !queue->early.empty() ? 1 : ::poll(fds, process.Valid() ? 2 : 1, wait);
    if (ready < 0 && errno != EINTR) {
      return 0;
    }
    if (process.Valid() && (fds[1].revents & POLLIN) != 0) {
      return 0; // the receiver's process ended
    }
    if (ready == 0) {
      if (!QueueExists(target.tid)) {
        return 0;
      }
      continue;
    }
    Packet packet;
    while (Receive(*queue, false, &packet)) {
      if (packet.head.kind == kReply && packet.head.sequence == head.sequence &&
          packet.head.senderTid == target.tid) {
        *back = std::move(packet.data);
        return static_cast<LRESULT>(packet.head.result);
      }
      if (packet.head.kind == kSend) {
        HandleSend(packet); // the receiver may call back into this thread while we wait
      } else if (packet.head.kind == kPost) {
        queue->posted.push_back(std::move(packet));
      }
    }
  }
}

// A send to a window of another thread, its parameters carried as the message's kind says.
LRESULT SendTo(const SharedWindow& target, UINT message, WPARAM wParam, LPARAM lParam) {
  bool otherProcess = target.pid != GetCurrentProcessId();
  Outgoing out = PackSend(message, wParam, lParam, otherProcess);
  if (out.error != ERROR_SUCCESS) {
    return Fail(out.error, LRESULT{0});
  }
  std::string back;
  LRESULT result = SendAcross(target, message, out.wParam, lParam, out.data, &back);
  if (otherProcess && !UnpackReply(message, wParam, lParam, back, &result)) {
    return Fail(ERROR_INVALID_PARAMETER, result);
  }
  return result;
}

// The window and every window below it of the same thread (children and owned windows), each
// before those it holds. A parent set to a window below itself cannot make it loop.
using ChildTable = std::unordered_map<HWND, std::vector<std::pair<std::uint64_t, HWND>>>;

void CollectBelow(const ChildTable& children, HWND window, std::vector<HWND>& order,
                  std::unordered_set<HWND>& seen) {
  if (!seen.insert(window).second) {
    return;
  }
  order.push_back(window);
  if (auto it = children.find(window); it != children.end()) {
    for (const auto& child : it->second) {
      CollectBelow(children, child.second, order, seen);
    }
  }
}

std::vector<HWND> Descendants(HWND root) {
  std::vector<HWND> order;
  std::unordered_set<HWND> seen;
  WindowState& state = Windows();
  std::lock_guard lock(state.mutex);
  // One pass over the table for the whole tree: each window's children in creation order.
  ChildTable children;
  DWORD tid = GetCurrentThreadId();
  for (const auto& [value, w] : state.windows) {
    if (w.parent != nullptr && w.tid == tid && !w.destroying) {
      children[w.parent].push_back({w.serial, reinterpret_cast<HWND>(value)});
    }
  }
  for (auto& [parent, list] : children) {
    std::sort(list.begin(), list.end());
  }
  CollectBelow(children, root, order, seen);
  return order;
}

// Drops a window's record and file, after its WM_NCDESTROY.
void DropWindow(HWND hwnd, const WindowLayer& layer) {
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    state.windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
    state.targetGeneration.fetch_add(1, std::memory_order_release);
  }
  ::unlink(WindowFile(reinterpret_cast<std::uintptr_t>(hwnd)).c_str());
  if (layer.windowDestroyed != nullptr) {
    layer.windowDestroyed(hwnd);
  }
}

// Copies a title into a caller's buffer, cut at a character boundary: what fits of the UTF-8
// text and a NUL; the number of bytes copied.
int CopyTitle(const std::string& title, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    return 0;
  }
  std::size_t n = std::min(title.size(), static_cast<std::size_t>(size) - 1);
  while (n > 0 && n < title.size() && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) {
    --n;
  }
  std::memcpy(buffer, title.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

bool IsPointerIndex(int index) {
  return index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT ||
         index == GWLP_USERDATA;
}

// Reads a window long of a window of this process; nullopt for an index it does not have.
std::optional<LONG_PTR> ReadLong(const LocalWindow& w, int index) {
  switch (index) {
  case GWL_STYLE:
    return static_cast<LONG>(w.style);
  case GWL_EXSTYLE:
    return static_cast<LONG>(w.exStyle);
  case GWLP_ID:
    return w.id;
  case GWLP_WNDPROC:
    return reinterpret_cast<LONG_PTR>(w.proc);
  case GWLP_HINSTANCE:
    return reinterpret_cast<LONG_PTR>(w.instance);
  case GWLP_HWNDPARENT:
    return reinterpret_cast<LONG_PTR>(w.parent);
  case GWLP_USERDATA:
    return w.userData;
  default:
    if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w.extra.size()) {
      LONG_PTR value = 0;
      std::memcpy(&value, w.extra.data() + index, sizeof value);
      return value;
    }
    return std::nullopt;
  }
}

// Writes a window long of a window of this process; the previous value, or nullopt with the
// thread's error set.
std::optional<LONG_PTR> WriteLong(HWND hwnd, int index, LONG_PTR value) {
  std::optional<LONG_PTR> previous;
  bool published = false;
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    auto it = state.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it == state.windows.end()) {
      return std::nullopt;
    }
    LocalWindow& w = it->second;
    previous = ReadLong(w, index);
    if (!previous) {
      SetLastError(ERROR_INVALID_INDEX);
      return std::nullopt;
    }
    switch (index) {
    case GWL_STYLE:
      w.style = static_cast<DWORD>(value);
      published = true;
      break;
    case GWL_EXSTYLE:
      w.exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_ID:
      w.id = value;
      break;
    case GWLP_WNDPROC:
      w.proc = reinterpret_cast<WNDPROC>(value);
      state.targetGeneration.fetch_add(1, std::memory_order_release);
      break;
    case GWLP_HINSTANCE:
      w.instance = reinterpret_cast<HINSTANCE>(value);
      break;
    case GWLP_HWNDPARENT:
      w.parent = reinterpret_cast<HWND>(value);
      break;
    case GWLP_USERDATA:
      w.userData = value;
      published = true;
      break;
    default:
      std::memcpy(w.extra.data() + index, &value, sizeof value);
      break;
    }
  }
  if (published) {
    Republish(hwnd);
  }
  return previous;
}

LONG_PTR GetLongOf(HWND hWnd, int nIndex, bool pointerCall) {
  if (!pointerCall && IsPointerIndex(nIndex)) {
    return Fail(ERROR_INVALID_INDEX, LONG_PTR{0}); // a pointer does not fit a LONG on Win64
  }
  {
    WindowState& state = Windows();
    std::unique_lock lock(state.mutex);
    if (auto it = state.windows.find(reinterpret_cast<std::uintptr_t>(hWnd));
        it != state.windows.end()) {
      std::optional<LONG_PTR> value = ReadLong(it->second, nIndex);
      lock.unlock();
      return value ? *value : Fail(ERROR_INVALID_INDEX, LONG_PTR{0});
    }
  }
  std::optional<SharedWindow> w = LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd));
  if (!w) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
  }
  switch (nIndex) {
  case GWL_STYLE:
    return static_cast<LONG>(w->style);
  case GWLP_USERDATA:
    return w->userData;
  default:
    return 0; // what another process's window does not publish (its procedure among it)
  }
}

LONG_PTR SetLongOf(HWND hWnd, int nIndex, LONG_PTR value, bool pointerCall) {
  if (!pointerCall && IsPointerIndex(nIndex)) {
    return Fail(ERROR_INVALID_INDEX, LONG_PTR{0});
  }
  if (!IsLocal(hWnd)) {
    return IsWindow(hWnd) ? Fail(ERROR_ACCESS_DENIED, LONG_PTR{0})
                          : Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
  }
  // A program's style change is announced to the window, which may amend the new style.
  bool styleIndex = nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE;
  STYLESTRUCT change{};
  if (styleIndex) {
    change.styleOld = static_cast<DWORD>(GetLongOf(hWnd, nIndex, true));
    change.styleNew = static_cast<DWORD>(value);
    if (change.styleOld != change.styleNew) {
      SendMessageA(hWnd, WM_STYLECHANGING, static_cast<WPARAM>(nIndex),
                   reinterpret_cast<LPARAM>(&change));
      value = static_cast<LONG>(change.styleNew);
    }
  }
  SetLastError(ERROR_SUCCESS); // a previous value of 0 is no failure
  std::optional<LONG_PTR> previous = WriteLong(hWnd, nIndex, value);
  if (previous && (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) &&
      static_cast<DWORD>(*previous) != static_cast<DWORD>(value)) {
    if (const WindowLayer& layer = CurrentLayer(); layer.styleChanged != nullptr) {
      layer.styleChanged(hWnd, nIndex, *previous);
    }
    change.styleNew = static_cast<DWORD>(value);
    SendMessageA(hWnd, WM_STYLECHANGED, static_cast<WPARAM>(nIndex),
                 reinterpret_cast<LPARAM>(&change));
    SetLastError(ERROR_SUCCESS);
  }
  return previous ? *previous : 0;
}

} // namespace

void WriteStyleQuietly(HWND window, int index, DWORD style) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    (void)WriteLong(window, index, static_cast<LONG>(style));
  }
}

bool EndSession(unsigned flags, bool thisProcessOnly, SessionEndReport* report) {
  const bool logOff = (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) == 0;
  const LPARAM reason = logOff ? static_cast<LPARAM>(ENDSESSION_LOGOFF) : 0;
  const DWORD self = GetCurrentProcessId();
  std::vector<SharedWindow> windows;
  for (const SharedWindow& w : AllTopLevel()) {
    if (!thisProcessOnly || w.pid == self) {
      windows.push_back(w);
    }
  }
  // Each thread has the bound for all its windows together; one that lets it pass is taken as
  // willing, and the rest of its windows are not asked again.
  const DWORD bound = SessionEndBound(20000);
  std::map<DWORD, DWORD> threadStart; // tid -> tick of its first message of this round
  std::set<DWORD> hung;
  auto send = [&](const SharedWindow& w, UINT message, WPARAM wParam) -> std::optional<LRESULT> {
    if (hung.count(w.tid) != 0) {
      return std::nullopt;
    }
    auto hwnd = reinterpret_cast<HWND>(w.hwnd);
    if (w.tid == GetCurrentThreadId()) {
      return Deliver(hwnd, message, wParam, reason);
    }
    DWORD start = threadStart.emplace(w.tid, GetTickCount()).first->second;
    int left = static_cast<int>(bound) - static_cast<int>(GetTickCount() - start);
    bool timedOut = false;
    std::string back;
    LRESULT answer = left > 0 ? SendAcross(w, message, wParam, reason, {}, &back, left, &timedOut)
                              : 0;
    if (left <= 0 || timedOut) {
      hung.insert(w.tid);
      return std::nullopt;
    }
    return answer;
  };
  std::vector<SharedWindow> asked;
  const SharedWindow* refusing = nullptr;
  for (const SharedWindow& w : windows) {
    asked.push_back(w);
    std::optional<LRESULT> answer = send(w, WM_QUERYENDSESSION, 0);
    if (answer && *answer == 0) {
      refusing = &w;
      break;
    }
  }
  threadStart.clear();
  hung.clear();
  if (refusing != nullptr) {
    if (report != nullptr) {
      report->refusedBy = refusing->className;
    }
    for (const SharedWindow& w : asked) {
      send(w, WM_ENDSESSION, FALSE);
    }
    return false;
  }
  std::set<unsigned> told;
  for (const SharedWindow& w : asked) {
    send(w, WM_ENDSESSION, TRUE);
    told.insert(w.pid);
  }
  if (report != nullptr) {
    report->told.assign(told.begin(), told.end());
  }
  return true;
}

void InstallWindowLayer(const WindowLayer& layer) {
  std::lock_guard lock(Windows().mutex);
  Windows().layers.push_back(layer);
  Windows().layer.store(&Windows().layers.back(), std::memory_order_release);
}

LRESULT DispatchFromToolkit(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  if (!FindTarget(window, &proc, &tid) || tid != GetCurrentThreadId()) {
    return 0;
  }
  DWORD outer = tSender;
  tSender = GetCurrentProcessId();
  LRESULT result = DeliverTo(window, proc, message, wParam, lParam);
  tSender = outer;
  return result;
}

int MessageQueueFd() {
  ThreadQueue* queue = EnsureQueue();
  return queue != nullptr ? queue->socket.Get() : -1;
}

DWORD MessageSenderProcessId() {
  return tSender;
}

bool HasMessagesOffTheDescriptor() {
  return tQueue && (!tQueue->posted.empty() || !tQueue->early.empty());
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard lock(Windows().mutex);
  Windows().presenter = std::move(presenter);
}

MessageBoxPresenter CurrentPresenter() {
  std::lock_guard lock(Windows().mutex);
  return Windows().presenter;
}

std::vector<HWND> ThreadWindows() {
  std::vector<HWND> roots;
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    for (const auto& [value, w] : state.windows) {
      if (w.tid == GetCurrentThreadId() &&
          (w.parent == nullptr ||
           state.windows.count(reinterpret_cast<std::uintptr_t>(w.parent)) == 0)) {
        roots.push_back(reinterpret_cast<HWND>(value));
      }
    }
  }
  std::vector<HWND> all;
  for (HWND root : roots) {
    std::vector<HWND> below = Descendants(root);
    all.insert(all.end(), below.begin(), below.end());
  }
  return all;
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr ||
      IS_INTRESOURCE(lpWndClass->lpszClassName)) {
    return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
  }
  WindowState& state = Windows();
  std::lock_guard lock(state.mutex);
  std::string key = ToLowerAscii(lpWndClass->lpszClassName);
  if (state.classes.count(key) != 0) {
    return Fail(ERROR_CLASS_ALREADY_EXISTS, ATOM{0});
  }
  WNDCLASSA copy = *lpWndClass;
  state.classNames[key] = lpWndClass->lpszClassName;
  copy.lpszClassName = state.classNames[key].c_str();
  copy.lpszMenuName = nullptr;
  state.classes[key] = copy;
  return state.nextAtom++;
}

BOOL WINAPI GetClassInfoA(HINSTANCE /*hInstance*/, LPCSTR lpClassName, LPWNDCLASSA lpWndClass) {
  if (lpClassName == nullptr || IS_INTRESOURCE(lpClassName) || lpWndClass == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  WindowState& state = Windows();
  std::lock_guard lock(state.mutex);
  auto it = state.classes.find(ToLowerAscii(lpClassName));
  if (it == state.classes.end()) {
    return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  }
  *lpWndClass = it->second;
  return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  if (lpClassName == nullptr || IS_INTRESOURCE(lpClassName)) {
    return Fail(ERROR_CANNOT_FIND_WND_CLASS, static_cast<HWND>(nullptr));
  }
  WNDCLASSA windowClass{};
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    auto it = state.classes.find(ToLowerAscii(lpClassName));
    if (it == state.classes.end()) {
      return Fail(ERROR_CANNOT_FIND_WND_CLASS, static_cast<HWND>(nullptr));
    }
    windowClass = it->second;
  }
  bool messageOnly = hWndParent == HWND_MESSAGE;
  HWND parent = messageOnly ? nullptr : hWndParent;
  bool child = (dwStyle & WS_CHILD) != 0 && !messageOnly;
  if (child && parent == nullptr) {
    return Fail(ERROR_TLW_WITH_WSCHILD, static_cast<HWND>(nullptr));
  }
  if (parent != nullptr && !IsLocal(parent)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
  }
  // The thread that makes a window gets a queue: the window's messages arrive there.
  if (EnsureQueue() == nullptr) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HWND>(nullptr));
  }
  LocalWindow record;
  record.proc = windowClass.lpfnWndProc;
  record.tid = GetCurrentThreadId();
  record.className = windowClass.lpszClassName;
  record.title = lpWindowName != nullptr ? lpWindowName : "";
  // A window created visible becomes so after its WM_CREATE, as Windows shows it then: until
  // then its style lacks WS_VISIBLE (the create parameters keep it).
  record.style = dwStyle & ~WS_VISIBLE;
  record.exStyle = dwExStyle;
  record.parent = parent;
  record.id = child ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
  record.instance = hInstance;
  record.topLevel = !child && !messageOnly;
  record.extra.assign(static_cast<std::size_t>(std::max(windowClass.cbWndExtra, 0)), 0);
  // No other process can know a child's handle before this returns, so its entry says at once
  // what it says once the window is shown after its WM_CREATE: one entry per window, not two.
  LocalWindow entry = record;
  if (child) {
    entry.style |= dwStyle & WS_VISIBLE;
  }
  std::string content = WindowFileText(GetCurrentProcessId(), entry);
  record.published = content;
  // Handles are drawn at random and claimed by making their entry, which fails if another
  // process holds the number: unique across the root without a shared counter. Every window
  // claims one, child and message-only windows too, so no two windows of the root share a number.
  std::uintptr_t value = 0;
  bool folderMade = false;
  for (int attempt = 0; attempt < 64 && value == 0; ++attempt) {
    std::uintptr_t candidate = (RandomNumber() & 0x00FFFFFCu) | 0x00010000u;
    if (ClaimEntry(WindowFile(candidate), content)) {
      value = candidate;
    } else if (errno == ENOENT && !folderMade) {
      ::mkdir(WindowsFolderOfRoot().c_str(), 0700);
      folderMade = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (value == 0) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HWND>(nullptr));
  }
  auto hwnd = reinterpret_cast<HWND>(value);
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    record.serial = state.nextSerial++;
    state.windows[value] = std::move(record);
    state.targetGeneration.fetch_add(1, std::memory_order_release);
  }
  const WindowLayer& layer = CurrentLayer();
  CREATESTRUCTA create{lpParam,
                       hInstance,
                       hMenu,
                       hWndParent,
                       nHeight,
                       nWidth,
                       Y,
                       X,
                       static_cast<LONG>(dwStyle),
                       lpWindowName,
                       lpClassName,
                       dwExStyle};
  if (layer.windowCreated != nullptr && !layer.windowCreated(hwnd, &create)) {
    DWORD error = GetLastError();
    DropWindow(hwnd, layer);
    return Fail(error, static_cast<HWND>(nullptr));
  }
  // A window whose WM_NCCREATE fails never was: it gets its WM_NCDESTROY and no WM_DESTROY.
  if (Deliver(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE) {
    Deliver(hwnd, WM_NCDESTROY, 0, 0);
    DropWindow(hwnd, CurrentLayer());
    return Fail(ERROR_CANNOT_FIND_WND_CLASS, static_cast<HWND>(nullptr));
  }
  if (const WindowLayer& framer = CurrentLayer(); framer.nonClientCreated != nullptr) {
    framer.nonClientCreated(hwnd);
  }
  if (Deliver(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return Fail(ERROR_CANNOT_FIND_WND_CLASS, static_cast<HWND>(nullptr));
  }
  if ((dwStyle & WS_VISIBLE) != 0 && IsLocal(hwnd)) { // WM_CREATE may have destroyed it
    if (const WindowLayer& shower = CurrentLayer(); shower.showWindow != nullptr) {
      shower.showWindow(hwnd, SW_SHOW);
    } else {
      // Without the window layer nothing is on screen: the window hears of it, its style says so.
      Deliver(hwnd, WM_SHOWWINDOW, TRUE, 0);
      if (std::optional<LocalWindow> w = FindLocal(hwnd)) {
        (void)WriteLong(hwnd, GWL_STYLE, static_cast<LONG>(w->style | WS_VISIBLE));
      }
    }
  }
  SetLastError(ERROR_SUCCESS);
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  std::optional<LocalWindow> window = FindLocal(hWnd);
  if (!window) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  if (window->tid != GetCurrentThreadId()) {
    return Fail(ERROR_ACCESS_DENIED, FALSE); // only the owner thread destroys a window
  }
  if (window->destroying) {
    return TRUE; // a procedure that destroys its window again from its WM_DESTROY
  }
  std::vector<HWND> order = Descendants(hWnd);
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    for (HWND h : order) {
      state.windows[reinterpret_cast<std::uintptr_t>(h)].destroying = true;
    }
  }
  for (HWND h : order) {
    Deliver(h, WM_DESTROY, 0, 0);
  }
  const WindowLayer& layer = CurrentLayer();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Deliver(*it, WM_NCDESTROY, 0, 0);
    DropWindow(*it, layer);
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  return IsLocal(hWnd) || LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd)) ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
  case WM_NCCREATE:
    return TRUE;
  case WM_SETTEXT: {
    {
      WindowState& state = Windows();
      std::lock_guard lock(state.mutex);
      auto it = state.windows.find(reinterpret_cast<std::uintptr_t>(hWnd));
      if (it == state.windows.end()) {
        return FALSE;
      }
      it->second.title = lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "";
    }
    Republish(hWnd);
    if (const WindowLayer& layer = CurrentLayer(); layer.defaultProc != nullptr) {
      layer.defaultProc(hWnd, Msg, wParam, lParam);
    }
    return TRUE;
  }
  case WM_GETTEXT: {
    std::optional<LocalWindow> w = FindLocal(hWnd);
    return w ? CopyTitle(w->title, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam)) : 0;
  }
  case WM_GETTEXTLENGTH: {
    std::optional<LocalWindow> w = FindLocal(hWnd);
    return w ? static_cast<LRESULT>(w->title.size()) : 0;
  }
  case WM_CLOSE:
    DestroyWindow(hWnd);
    return 0;
  default:
    if (const WindowLayer& layer = CurrentLayer(); layer.defaultProc != nullptr) {
      return layer.defaultProc(hWnd, Msg, wParam, lParam);
    }
    return 0;
  }
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                               LPARAM lParam) {
  return lpPrevWndFunc != nullptr ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// One text form here: the wide procedure call is the narrow one.
LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                               LPARAM lParam) {
  return CallWindowProcA(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
  return static_cast<LONG>(GetLongOf(hWnd, nIndex, false));
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
  return static_cast<LONG>(SetLongOf(hWnd, nIndex, dwNewLong, false));
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  return GetLongOf(hWnd, nIndex, true);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return SetLongOf(hWnd, nIndex, dwNewLong, true);
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  std::string name;
  if (std::optional<LocalWindow> w = FindLocal(hWnd)) {
    name = w->className;
  } else if (std::optional<SharedWindow> s = LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd))) {
    name = s->className;
  } else {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
  return CopyTitle(name, lpClassName, nMaxCount);
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  if (!IsLocal(hWnd)) {
    return IsWindow(hWnd) ? Fail(ERROR_ACCESS_DENIED, FALSE)
                          : Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  return SendMessageA(hWnd, WM_SETTEXT, 0,
                      reinterpret_cast<LPARAM>(lpString != nullptr ? lpString : ""))
             ? TRUE
             : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (lpString == nullptr || nMaxCount <= 0) {
    return 0;
  }
  if (IsLocal(hWnd)) {
    lpString[0] = '\0';
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                         reinterpret_cast<LPARAM>(lpString)));
  }
  std::optional<SharedWindow> w = LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd));
  if (!w) {
    lpString[0] = '\0';
    return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
  return CopyTitle(w->title, lpString, nMaxCount);
}

int WINAPI GetWindowTextLengthA(HWND hWnd) {
  if (IsLocal(hWnd)) {
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
  }
  std::optional<SharedWindow> w = LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd));
  return w ? static_cast<int>(w->title.size()) : Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
}

HWND WINAPI GetParent(HWND hWnd) {
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    if (auto it = state.windows.find(reinterpret_cast<std::uintptr_t>(hWnd));
        it != state.windows.end()) {
      // A child's parent; of a top-level window only a popup names its owner.
      const LocalWindow& w = it->second;
      return (w.style & WS_CHILD) != 0 || (w.style & WS_POPUP) != 0 ? w.parent : nullptr;
    }
  }
  return IsWindow(hWnd) ? nullptr : Fail(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  for (std::optional<LocalWindow> w = FindLocal(hWnd); w && (w->style & WS_CHILD) != 0;
       w = FindLocal(w->parent)) {
    if (w->parent == hWndParent) {
      return TRUE;
    }
  }
  return FALSE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  std::optional<SharedWindow> w = FindAnyWindow(hWnd);
  if (!w) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, DWORD{0});
  }
  if (lpdwProcessId != nullptr) {
    *lpdwProcessId = w->pid;
  }
  return w->tid;
}

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  for (const SharedWindow& w : AllTopLevel()) {
    if (lpClassName != nullptr && !EqualsIgnoreAsciiCase(w.className, lpClassName)) {
      continue;
    }
    // Windows compares both names without regard to case.
    if (lpWindowName != nullptr && !EqualsIgnoreAsciiCase(w.title, lpWindowName)) {
      continue;
    }
    return reinterpret_cast<HWND>(w.hwnd);
  }
  return Fail(ERROR_SUCCESS, static_cast<HWND>(nullptr));
}

HWND WINAPI FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass,
                          LPCSTR lpszWindow) {
  auto matches = [&](const std::string& className, const std::string& title) {
    return (lpszClass == nullptr || EqualsIgnoreAsciiCase(className, lpszClass)) &&
           (lpszWindow == nullptr || EqualsIgnoreAsciiCase(title, lpszWindow));
  };
  std::vector<std::pair<HWND, std::pair<std::string, std::string>>> candidates;
  if (hWndParent == nullptr) {
    for (const SharedWindow& w : AllTopLevel()) {
      candidates.push_back({reinterpret_cast<HWND>(w.hwnd), {w.className, w.title}});
    }
  } else {
    if (!IsLocal(hWndParent)) {
      // Another process publishes no children.
      return IsWindow(hWndParent) ? Fail(ERROR_SUCCESS, static_cast<HWND>(nullptr))
                                  : Fail(ERROR_INVALID_WINDOW_HANDLE, static_cast<HWND>(nullptr));
    }
    std::vector<std::pair<std::uint64_t, HWND>> children;
    std::map<HWND, std::pair<std::string, std::string>> names;
    {
      WindowState& state = Windows();
      std::lock_guard lock(state.mutex);
      for (const auto& [value, w] : state.windows) {
        if (w.parent == hWndParent && (w.style & WS_CHILD) != 0 && !w.destroying) {
          auto h = reinterpret_cast<HWND>(value);
          children.push_back({w.serial, h});
          names[h] = {w.className, w.title};
        }
      }
    }
    std::sort(children.begin(), children.end());
    for (const auto& [serial, h] : children) {
      candidates.push_back({h, names[h]});
    }
  }
  auto it = candidates.begin();
  if (hWndChildAfter != nullptr) {
    it = std::find_if(candidates.begin(), candidates.end(),
                      [&](const auto& c) { return c.first == hWndChildAfter; });
    if (it == candidates.end()) {
      return Fail(ERROR_SUCCESS, static_cast<HWND>(nullptr));
    }
    ++it;
  }
  for (; it != candidates.end(); ++it) {
    if (matches(it->second.first, it->second.second)) {
      return it->first;
    }
  }
  return Fail(ERROR_SUCCESS, static_cast<HWND>(nullptr));
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  ThreadQueue* queue = EnsureQueue();
  if (queue == nullptr || lpMsg == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, -1);
  }
  const WindowLayer& layer = CurrentLayer();
  for (;;) {
    if (TakePosted(*queue, hWnd, wMsgFilterMin, wMsgFilterMax, true, lpMsg)) {
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    }
    // On the toolkit's thread the wait is the toolkit's, so its windows stay alive meanwhile.
    if (layer.pump != nullptr && layer.pump(true, nullptr)) {
      DrainSocket(*queue);
      continue;
    }
    Packet packet;
    if (!Receive(*queue, true, &packet)) {
      return Fail(ERROR_INVALID_HANDLE, -1);
    }
    if (packet.head.kind == kSend) {
      HandleSend(packet);
    } else if (packet.head.kind == kPost) {
      queue->posted.push_back(std::move(packet));
    } // a reply that came after its sender gave up is dropped
  }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  ThreadQueue* queue = EnsureQueue();
  if (queue == nullptr || lpMsg == nullptr) {
    return FALSE;
  }
  bool quiet = false;
  if (const WindowLayer& layer = CurrentLayer(); layer.pump != nullptr) {
    layer.pump(false, &quiet);
  }
  // The toolkit's poll has just found the descriptor empty: asking it again would cost every
  // empty peek a system call.
  if (!quiet || !queue->early.empty()) {
    DrainSocket(*queue);
  }
  return TakePosted(*queue, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0,
                    lpMsg)
             ? TRUE
             : FALSE;
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* /*pHandles*/, BOOL /*fWaitAll*/,
                                       DWORD dwMilliseconds, DWORD dwWakeMask) {
  // No program here waits on objects and messages together.
  if (nCount != 0) {
    return Fail(ERROR_NOT_SUPPORTED, WAIT_FAILED);
  }
  ThreadQueue* queue = EnsureQueue();
  if (queue == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  }
  const bool posts = (dwWakeMask & (QS_ALLEVENTS | QS_ALLPOSTMESSAGE)) != 0;
  const bool sends = (dwWakeMask & QS_SENDMESSAGE) != 0;
  auto queued = [&] {
    return (posts && !queue->posted.empty()) || (sends && !queue->early.empty());
  };
  if (queued()) {
    return WAIT_OBJECT_0;
  }
  if (DWORD result = WAIT_TIMEOUT;
      CurrentLayer().waitForInput != nullptr &&
      CurrentLayer().waitForInput(dwMilliseconds, dwWakeMask, &result)) {
    return result;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
  for (;;) {
    int timeout = -1;
    if (dwMilliseconds != INFINITE) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
    }
    pollfd fd{queue->socket.Get(), POLLIN, 0};
    int ready = ::poll(&fd, 1, timeout);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return ready == 0 ? WAIT_TIMEOUT : Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    }
    // What came stays queued: posts join the list, sends and replies keep their turn ahead.
    // (Receive hands out the early ones first, so their order holds.)
    std::deque<Packet> early;
    Packet packet;
    while (Receive(*queue, false, &packet)) {
      if (packet.head.kind == kPost) {
        queue->posted.push_back(std::move(packet));
      } else {
        early.push_back(std::move(packet));
      }
    }
    queue->early = std::move(early);
    if (queued()) {
      return WAIT_OBJECT_0;
    }
  }
}

BOOL WINAPI TranslateMessage(const MSG* /*lpMsg*/) {
  return FALSE;
} // no keyboard

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) {
    return 0;
  }
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  if (!FindTarget(lpMsg->hwnd, &proc, &tid) || tid != GetCurrentThreadId()) {
    return 0;
  }
  // The message's record stays while its handler runs, whatever the handler retrieves.
  ThreadQueue* queue = tQueue.get();
  auto record = queue != nullptr ? queue->held.end() : std::list<HeldRecord>::iterator{};
  if (queue != nullptr && lpMsg->lParam != 0) {
    record = std::find_if(queue->held.begin(), queue->held.end(), [lpMsg](const HeldRecord& r) {
      return reinterpret_cast<LPARAM>(r.bytes.data()) == lpMsg->lParam;
    });
    if (record != queue->held.end()) {
      ++record->dispatching;
    }
  }
  LRESULT result = DeliverTo(lpMsg->hwnd, proc, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  if (queue != nullptr && queue == tQueue.get() && record != queue->held.end() &&
      --record->dispatching == 0) {
    queue->held.erase(record);
  }
  return result;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Outgoing out = PackPost(Msg, wParam, lParam);
  if (out.error != ERROR_SUCCESS) {
    return Fail(out.error, FALSE);
  }
  if (hWnd == HWND_BROADCAST) {
    for (const SharedWindow& w : AllTopLevel()) {
      Post(w.tid, reinterpret_cast<HWND>(w.hwnd), Msg, wParam, lParam, out.data);
    }
    return TRUE;
  }
  std::optional<SharedWindow> w = FindAnyWindow(hWnd);
  if (!w || !Post(w->tid, hWnd, Msg, wParam, lParam, out.data)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  if (FindTarget(hWnd, &proc, &tid) && tid == GetCurrentThreadId()) {
    DWORD outer = tSender;
    tSender = GetCurrentProcessId();
    LRESULT result = DeliverTo(hWnd, proc, Msg, wParam, lParam, Sent::FromThisThread);
    tSender = outer;
    return result;
  }
  std::optional<SharedWindow> w = FindAnyWindow(hWnd);
  if (!w) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
  }
  return SendTo(*w, Msg, wParam, lParam);
}

// A send with a bound on the wait. The receiver is not stopped when the time runs out: it handles
// the message to its end, and its answer is dropped. While waiting, the sender still serves sends
// made back to it (with SMTO_BLOCK too), so a receiver that calls back cannot deadlock on it; a
// receiver that does not answer within the time is taken as hung either way.
LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                   UINT uTimeout, PDWORD_PTR lpdwResult) {
  (void)fuFlags;
  if (lpdwResult != nullptr) {
    *lpdwResult = 0;
  }
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  if (FindTarget(hWnd, &proc, &tid) && tid == GetCurrentThreadId()) {
    // A window of the calling thread is called directly, as Windows does, without a bound.
    LRESULT result = SendMessageA(hWnd, Msg, wParam, lParam);
    if (lpdwResult != nullptr) {
      *lpdwResult = static_cast<DWORD_PTR>(result);
    }
    return TRUE;
  }
  std::optional<SharedWindow> w = FindAnyWindow(hWnd);
  if (!w) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
  }
  bool otherProcess = w->pid != GetCurrentProcessId();
  Outgoing out = PackSend(Msg, wParam, lParam, otherProcess);
  if (out.error != ERROR_SUCCESS) {
    return Fail(out.error, LRESULT{0});
  }
  std::string back;
  bool timedOut = false;
  int bound = static_cast<int>(std::min<UINT>(uTimeout, 0x7FFFFFFF));
  LRESULT result = SendAcross(*w, Msg, out.wParam, lParam, out.data, &back, bound, &timedOut);
  if (timedOut) {
    return Fail(ERROR_TIMEOUT, LRESULT{0});
  }
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0}); // it went before it answered
  }
  if (otherProcess && !UnpackReply(Msg, wParam, lParam, back, &result)) {
    return Fail(ERROR_INVALID_PARAMETER, LRESULT{0});
  }
  if (lpdwResult != nullptr) {
    *lpdwResult = static_cast<DWORD_PTR>(result);
  }
  return TRUE;
}

BOOL WINAPI SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Outgoing out = PackPost(Msg, wParam, lParam);
  if (out.error != ERROR_SUCCESS) {
    return Fail(out.error, FALSE);
  }
  // To the calling thread's own windows it is a send; to any other thread's, a post that does
  // not wait for the answer.
  auto notify = [&](DWORD tid, HWND target) {
    if (tid == GetCurrentThreadId()) {
      SendMessageA(target, Msg, wParam, lParam);
      return TRUE;
    }
    return Post(tid, target, Msg, wParam, lParam, out.data);
  };
  if (hWnd == HWND_BROADCAST) {
    for (const SharedWindow& w : AllTopLevel()) {
      notify(w.tid, reinterpret_cast<HWND>(w.hwnd));
    }
    return TRUE;
  }
  std::optional<SharedWindow> w = FindAnyWindow(hWnd);
  if (!w || !notify(w->tid, hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  return TRUE;
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Outgoing out = PackPost(Msg, wParam, lParam);
  if (out.error != ERROR_SUCCESS) {
    return Fail(out.error, FALSE);
  }
  if (!Post(idThread, nullptr, Msg, wParam, lParam, out.data)) {
    return Fail(ERROR_INVALID_THREAD_ID, FALSE);
  }
  return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
  if (ThreadQueue* queue = EnsureQueue()) {
    Packet quit;
    quit.head.magic = kMagic;
    quit.head.kind = kPost;
    quit.head.message = WM_QUIT;
    quit.head.wParam = static_cast<std::uint64_t>(nExitCode);
    quit.head.senderPid = GetCurrentProcessId();
    queue->posted.push_back(std::move(quit));
  }
}

UINT WINAPI RegisterWindowMessageA(LPCSTR lpString) {
  if (lpString == nullptr || *lpString == '\0') {
    return Fail(ERROR_INVALID_PARAMETER, 0u);
  }
  // One table per root, so that every process gets the same number for a name.
  std::string path = RootPath() + "/messages.txt";
  UniqueFd lockFd(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lockFd.Valid() || ::flock(lockFd.Get(), LOCK_EX) != 0) {
    return Fail(ERROR_ACCESS_DENIED, 0u);
  }
  std::string table = ReadWholeFile(path).value_or("");
  UINT highest = 0xBFFF;
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t end = table.find('\n', pos);
    if (end == std::string::npos) {
      end = table.size();
    }
    std::string line = table.substr(pos, end - pos);
    pos = end + 1;
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      continue;
    }
    UINT number = static_cast<UINT>(std::strtoul(line.c_str(), nullptr, 16));
    highest = std::max(highest, number);
    if (EqualsIgnoreAsciiCase(line.substr(blank + 1), lpString)) {
      return number;
    }
  }
  if (highest >= 0xFFFF || std::strchr(lpString, '\n') != nullptr) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, 0u);
  }
  char number[16];
  std::snprintf(number, sizeof number, "%04X ", highest + 1);
  table += std::string(number) + lpString + "\n";
  if (!WriteFileAtomically(path, table)) {
    return Fail(ERROR_ACCESS_DENIED, 0u);
  }
  return highest + 1;
}

long WINAPI BroadcastSystemMessage(DWORD flags, LPDWORD /*lpInfo*/, UINT Msg, WPARAM wParam,
                                   LPARAM lParam) {
  bool post = (flags & BSF_POSTMESSAGE) != 0;
  Outgoing out = post ? PackPost(Msg, wParam, lParam) : Outgoing{};
  if (out.error != ERROR_SUCCESS) {
    return Fail(out.error, -1L);
  }
  DWORD self = GetCurrentProcessId();
  for (const SharedWindow& w : AllTopLevel()) {
    if ((flags & BSF_IGNORECURRENTTASK) != 0 && w.pid == self) {
      continue;
    }
    auto hwnd = reinterpret_cast<HWND>(w.hwnd);
    if (post) {
      Post(w.tid, hwnd, Msg, wParam, lParam, out.data);
    } else if (w.tid == GetCurrentThreadId()) {
      Deliver(hwnd, Msg, wParam, lParam);
    } else {
      SendTo(w, Msg, wParam, lParam);
    }
  }
  return 1;
}

} // extern "C"
