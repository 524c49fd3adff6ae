// Thread and window messages across the root's processes.
//
// A thread's message queue is a Unix datagram socket in the abstract namespace, named after the
// root and the thread id: it exists while the thread does and vanishes with its process, so a
// post to a thread without a queue fails at once, as does a send to a window whose process
// ended. A window is a file in the root's "windows" folder (owner process and thread, class,
// title), visible to every process of the root. A sent message runs on the window's owner
// thread while that thread is in GetMessageA or PeekMessageA, or itself waits in SendMessageA.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include "Internal.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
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
// The largest record a message carries by copy (a DEV_BROADCAST record is a few dozen bytes).
constexpr std::size_t kMaxData = 64 * 1024;
// While a send waits, the receiving thread's queue is checked this often: a thread can end
// without its process ending, and nothing else tells the sender.
constexpr int kLivenessCheckMs = 500;

struct Packet {
  WireMessage head{};
  std::string data;
};

std::uint64_t RootHash() {
  std::string root = RootPath();
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : root) {
    h = (h ^ c) * 1099511628211ULL;
  }
  return h;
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

struct ThreadQueue {
  UniqueFd socket;
  std::uint64_t rootHash = 0;
  std::deque<Packet> posted; // posted messages taken off the socket and not yet retrieved
  std::string currentData;   // what the lParam of the last retrieved message points at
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
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    return false;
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
  static thread_local std::vector<char> buffer(sizeof(WireMessage) + kMaxData);
  for (;;) {
    iovec io {buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header {};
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
    if (credentials == nullptr || credentials->uid != ::getuid() ||
        (header.msg_flags & MSG_TRUNC) != 0 || n < static_cast<ssize_t>(sizeof(WireMessage))) {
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

// Windows of this process.
struct LocalWindow {
  WNDPROC proc = nullptr;
  DWORD tid = 0;
  std::string className;
  std::string title;
};

struct WindowState {
  std::mutex mutex;                         // guards everything below
  std::map<std::string, WNDCLASSA> classes; // by lower-case name
  std::map<std::string, std::string> classNames;
  std::map<std::uintptr_t, LocalWindow> windows;
  ATOM nextAtom = 0xC000;
  WindowLayer layer;
  MessageBoxPresenter presenter;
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
  std::string className;
  std::string title;
};

std::optional<SharedWindow> ParseWindowFile(std::uintptr_t hwnd, const std::string& text) {
  SharedWindow w;
  w.hwnd = hwnd;
  std::size_t first = text.find('\n');
  std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second == std::string::npos || std::sscanf(text.c_str(), "%u %u", &w.pid, &w.tid) != 2) {
    return std::nullopt;
  }
  w.className = text.substr(first + 1, second - first - 1);
  w.title = text.substr(second + 1);
  if (!w.title.empty() && w.title.back() == '\n') {
    w.title.pop_back();
  }
  return w;
}

// A window's entry, if its owner thread still runs; stale entries of ended processes go.
std::optional<SharedWindow> LookUpShared(std::uintptr_t hwnd) {
  std::string path = WindowFile(hwnd);
  std::optional<std::string> text = ReadWholeFile(path);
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

std::vector<SharedWindow> AllShared() {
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
    if (std::optional<SharedWindow> w = LookUpShared(h)) {
      all.push_back(*w);
    }
  }
  return all;
}

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::optional<LocalWindow> window = FindLocal(hwnd);
  if (!window) {
    return 0;
  }
  WindowLayer layer;
  {
    std::lock_guard lock(Windows().mutex);
    layer = Windows().layer;
  }
  LRESULT result = 0;
  if (layer.deliver != nullptr && layer.deliver(hwnd, message, wParam, lParam, &result)) {
    return result;
  }
  return window->proc != nullptr ? window->proc(hwnd, message, wParam, lParam) : 0;
}

// Runs a message sent from another thread and answers its sender.
void HandleSend(const Packet& packet) {
  auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(packet.head.hwnd));
  std::optional<LocalWindow> window = FindLocal(hwnd);
  LRESULT result = 0;
  if (window && window->tid == GetCurrentThreadId()) {
    std::string copy = packet.data; // lives while the procedure runs
    LPARAM lParam = copy.empty() ? static_cast<LPARAM>(packet.head.lParam)
                                 : reinterpret_cast<LPARAM>(copy.data());
    DWORD outerSender = tSender;
    tSender = packet.head.senderPid;
    result = Deliver(hwnd, packet.head.message, static_cast<WPARAM>(packet.head.wParam), lParam);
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
  SendPacket(packet.head.senderTid, reply, {});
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
  queue.currentData = p.data;
  msg->hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(p.head.hwnd));
  msg->message = p.head.message;
  msg->wParam = static_cast<WPARAM>(p.head.wParam);
  msg->lParam = queue.currentData.empty() ? static_cast<LPARAM>(p.head.lParam)
                                          : reinterpret_cast<LPARAM>(queue.currentData.data());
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
// or process goes away first.
LRESULT SendAcross(const SharedWindow& target, UINT message, WPARAM wParam, LPARAM lParam,
                   std::string_view data) {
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
  for (;;) {
    pollfd fds[2] = {{queue->socket.Get(), POLLIN, 0}, {process.Get(), POLLIN, 0}};
    int ready = ::poll(fds, process.Valid() ? 2 : 1, kLivenessCheckMs);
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

// Copies the record behind a WM_DEVICECHANGE lParam by its size field, so each receiver gets its
// own copy of what the sender had at the call.
std::string DeviceChangeRecord(UINT message, LPARAM lParam) {
  if (message != WM_DEVICECHANGE || lParam == 0) {
    return {};
  }
  DWORD size = 0;
  std::memcpy(&size, reinterpret_cast<const void*>(lParam), sizeof size);
  if (size < sizeof(DWORD) * 3 || size > kMaxData) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(lParam), size);
}

} // namespace

void InstallWindowLayer(const WindowLayer& layer) {
  std::lock_guard lock(Windows().mutex);
  Windows().layer = layer;
}

int MessageQueueFd() {
  ThreadQueue* queue = EnsureQueue();
  return queue != nullptr ? queue->socket.Get() : -1;
}

DWORD MessageSenderProcessId() {
  return tSender;
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard lock(Windows().mutex);
  Windows().presenter = std::move(presenter);
}

MessageBoxPresenter CurrentPresenter() {
  std::lock_guard lock(Windows().mutex);
  return Windows().presenter;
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
  // The thread that makes a window gets a queue: the window's messages arrive there.
  if (EnsureQueue() == nullptr) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HWND>(nullptr));
  }
  std::string title = lpWindowName != nullptr ? lpWindowName : "";
  std::string folder = WindowsFolderOfRoot();
  ::mkdir(folder.c_str(), 0700);
  char entry[64];
  std::snprintf(entry, sizeof entry, "%u %u\n", GetCurrentProcessId(), GetCurrentThreadId());
  std::string content = std::string(entry) + windowClass.lpszClassName + "\n" + title + "\n";
  // Handles are drawn at random and claimed with link(), which fails if another process holds
  // the number: unique across the root without a shared counter.
  std::uintptr_t value = 0;
  std::string temp = folder + "/.new.XXXXXX";
  {
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid() ||
        ::write(fd.Get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      ::unlink(temp.c_str());
      return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HWND>(nullptr));
    }
  }
  for (int attempt = 0; attempt < 64 && value == 0; ++attempt) {
    std::uint32_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) {
      continue;
    }
    std::uintptr_t candidate = (random & 0x00FFFFFCu) | 0x00010000u;
    if (::link(temp.c_str(), WindowFile(candidate).c_str()) == 0) {
      value = candidate;
    }
  }
  ::unlink(temp.c_str());
  if (value == 0) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HWND>(nullptr));
  }
  auto hwnd = reinterpret_cast<HWND>(value);
  WindowLayer layer;
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    state.windows[value] = LocalWindow{windowClass.lpfnWndProc, GetCurrentThreadId(),
                                       windowClass.lpszClassName, title};
    layer = state.layer;
  }
  if (layer.windowCreated != nullptr) {
    layer.windowCreated(hwnd);
  }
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
  if (Deliver(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return Fail(ERROR_CANNOT_FIND_WND_CLASS, static_cast<HWND>(nullptr));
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
  Deliver(hWnd, WM_DESTROY, 0, 0);
  WindowLayer layer;
  {
    WindowState& state = Windows();
    std::lock_guard lock(state.mutex);
    state.windows.erase(reinterpret_cast<std::uintptr_t>(hWnd));
    layer = state.layer;
  }
  ::unlink(WindowFile(reinterpret_cast<std::uintptr_t>(hWnd)).c_str());
  if (layer.windowDestroyed != nullptr) {
    layer.windowDestroyed(hWnd);
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  return FindLocal(hWnd) || LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd)) ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  if (Msg == WM_CLOSE) {
    DestroyWindow(hWnd);
  }
  return 0;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  std::optional<SharedWindow> w = LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd));
  if (!w) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, DWORD{0});
  }
  if (lpdwProcessId != nullptr) {
    *lpdwProcessId = w->pid;
  }
  return w->tid;
}

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  for (const SharedWindow& w : AllShared()) {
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

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  ThreadQueue* queue = EnsureQueue();
  if (queue == nullptr || lpMsg == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, -1);
  }
  for (;;) {
    if (TakePosted(*queue, hWnd, wMsgFilterMin, wMsgFilterMax, true, lpMsg)) {
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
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
  Packet packet;
  while (Receive(*queue, false, &packet)) {
    if (packet.head.kind == kSend) {
      HandleSend(packet);
    } else if (packet.head.kind == kPost) {
      queue->posted.push_back(std::move(packet));
    }
  }
  return TakePosted(*queue, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0,
                    lpMsg)
             ? TRUE
             : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* /*lpMsg*/) {
  return FALSE;
} // no keyboard

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) {
    return 0;
  }
  std::optional<LocalWindow> window = FindLocal(lpMsg->hwnd);
  if (!window || window->tid != GetCurrentThreadId()) {
    return 0;
  }
  return Deliver(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    for (const SharedWindow& w : AllShared()) {
      Post(w.tid, reinterpret_cast<HWND>(w.hwnd), Msg, wParam, lParam, {});
    }
    return TRUE;
  }
  std::optional<SharedWindow> w = LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd));
  if (!w || !Post(w->tid, hWnd, Msg, wParam, lParam, {})) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (std::optional<LocalWindow> local = FindLocal(hWnd);
      local && local->tid == GetCurrentThreadId()) {
    DWORD outer = tSender;
    tSender = GetCurrentProcessId();
    LRESULT result = Deliver(hWnd, Msg, wParam, lParam);
    tSender = outer;
    return result;
  }
  std::optional<SharedWindow> w = LookUpShared(reinterpret_cast<std::uintptr_t>(hWnd));
  if (!w) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
  }
  return SendAcross(*w, Msg, wParam, lParam, DeviceChangeRecord(Msg, lParam));
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!Post(idThread, nullptr, Msg, wParam, lParam, {})) {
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
  std::string record = DeviceChangeRecord(Msg, lParam);
  DWORD self = GetCurrentProcessId();
  for (const SharedWindow& w : AllShared()) {
    if ((flags & BSF_IGNORECURRENTTASK) != 0 && w.pid == self) {
      continue;
    }
    auto hwnd = reinterpret_cast<HWND>(w.hwnd);
    if ((flags & BSF_POSTMESSAGE) != 0) {
      Post(w.tid, hwnd, Msg, wParam, lParam, record);
    } else if (w.tid == GetCurrentThreadId()) {
      Deliver(hwnd, Msg, wParam, lParam);
    } else {
      SendAcross(w, Msg, wParam, lParam, record);
    }
  }
  return 1;
}

} // extern "C"
