/*
 * Serves a folder over HTTP on a loopback port that the kernel picks, with one accept thread and
 * one thread per connection. Serve reads one request and logs its request line. It then looks up
 * the fault set for the decoded path and answers with a file, an error, a redirect, a stall, a
 * throttled body, a cut-short body or a reset. The fault map, the request log, the open sockets,
 * the thread list and the stop flag are all shared under mutex_. Stop sets the flag, shuts down
 * the sockets to unblock the threads, wakes every Pause and joins all threads.
 */
#include "tests/support/LocalHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnvtest {
namespace {

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. A zero or negative return gives false.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Returns 0 to 15 for a hex digit in either case, and -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Decodes %XX escapes into raw bytes, so "/a%20b" becomes "/a b". A malformed or cut-off escape
// such as "%zz" is kept as literal text.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexDigit(s[i + 1]);
      int lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Any status not listed gets the generic reason phrase "Status".
const char* Reason(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 302:
    return "Found";
  case 404:
    return "Not Found";
  case 500:
    return "Internal Server Error";
  default:
    return "Status";
  }
}

} // namespace

LocalHttpServer::LocalHttpServer(std::string folder) : folder_(std::move(folder)) {
  // A peer that hangs up must end a send with EPIPE, not the test process.
  std::signal(SIGPIPE, SIG_IGN);
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    throw std::runtime_error("LocalHttpServer: socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname reads the chosen port back into
  // address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listenFd_);
    throw std::runtime_error("LocalHttpServer: bind");
  }
  port_ = ntohs(address.sin_port);
  // Started last, once the socket and port_ are ready, because the thread uses both.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
  Stop();
}

std::string LocalHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

void LocalHttpServer::SetFault(const std::string& path, const HttpFault& fault) {
  std::lock_guard lock(mutex_);
  faults_[path] = fault;
}

std::vector<std::string> LocalHttpServer::RequestLines() const {
  std::lock_guard lock(mutex_);
  return requestLines_;
}

// Compares the raw target between the first two spaces of each logged line, which is neither
// decoded nor stripped of its query. So path must be given as the client sent it.
std::size_t LocalHttpServer::CountRequests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requestLines_.begin(), requestLines_.end(), [&](const std::string& line) {
        std::size_t sp = line.find(' ');
        std::size_t sp2 = line.find(' ', sp + 1);
        return sp != std::string::npos &&
               std::string_view(line).substr(sp + 1, sp2 - sp - 1) == path;
      }));
}

// A second call returns at once because stopping_ is already set, so the destructor can call Stop
// again after a test has done so.
void LocalHttpServer::Stop() {
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    stopping_ = true;
    // Shutting down each open connection wakes any Serve thread blocked in recv or send.
    for (int fd : openFds_) {
      shutdown(fd, SHUT_RDWR);
    }
    connections.swap(connections_);
  }
  // Wakes every Pause, so stalled and throttled answers end early.
  stopped_.notify_all();
  // Shutting down the listening socket makes the blocked accept4 fail, and AcceptLoop then sees
  // stopping_ and returns.
  shutdown(listenFd_, SHUT_RDWR);
  acceptThread_.join();
  // Closed only after the join, so the descriptor number cannot be reused while the accept thread
  // still uses it.
  close(listenFd_);
  {
    std::lock_guard lock(mutex_);
    for (std::thread& t : connections_) {
      connections.push_back(std::move(t));
    }
    connections_.clear();
  }
  // The joins happen outside the lock because each connection thread takes mutex_ as it finishes;
  // joining while holding it would deadlock.
  for (std::thread& t : connections) {
    t.join();
  }
}

bool LocalHttpServer::Pause(double seconds) {
  std::unique_lock lock(mutex_);
  // The predicate form returns stopping_ after the wait. The result is therefore true only when
  // the full time passed with no Stop.
  return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds),
                            [this] { return stopping_; });
}

void LocalHttpServer::AcceptLoop() {
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // An accept failure while the server is still running is retried. Once Stop has set stopping_,
    // the failure ends the loop.
    if (fd < 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return;
      }
      continue;
    }
    // The fd is registered under the same lock that Stop takes, so a connection accepted during
    // Stop is either closed here or shut down by Stop.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    openFds_.insert(fd);
    // Each thread removes its fd from openFds_ under the lock before closing it. That keeps Stop
    // from shutting down a descriptor number that has been closed and reused.
    connections_.emplace_back([this, fd] {
      Serve(fd);
      std::lock_guard inner(mutex_);
      openFds_.erase(fd);
      close(fd);
    });
  }
}

void LocalHttpServer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  // Reads only up to the blank line that ends the headers; any request body is ignored. A request
  // whose headers pass 64 KiB, or a closed connection, ends without an answer.
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (request.size() > 65536) {
      return;
    }
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return;
    }
    request.append(buffer, static_cast<std::size_t>(n));
  }
  std::string line = request.substr(0, request.find("\r\n"));
  std::size_t sp = line.find(' ');
  // A request line without two spaces is dropped without an answer, and it is never logged.
  std::size_t sp2 = line.find(' ', sp == std::string::npos ? 0 : sp + 1);
  if (sp == std::string::npos || sp2 == std::string::npos) {
    return;
  }
  std::string method = line.substr(0, sp);
  std::string target = line.substr(sp + 1, sp2 - sp - 1);
  // The absolute form a proxy gets: the path starts after the authority.
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    std::size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  // The query is cut off before decoding, so "/a.zip?x=1" looks up the fault and the file for
  // "/a.zip".
  target = target.substr(0, target.find('?'));
  std::string path = PercentDecoded(target);
  HttpFault fault;
  {
    std::lock_guard lock(mutex_);
    // Every well-formed request line is logged, including requests that then stall or get an
    // error.
    requestLines_.push_back(line);
    // A path with no fault set gets a default HttpFault, which serves the file with status 200.
    if (auto it = faults_.find(path); it != faults_.end()) {
      fault = it->second;
    }
  }

  // Sends nothing and holds the connection until Stop, or for up to an hour.
  if (fault.stall == HttpFault::Stall::BeforeHeaders) {
    Pause(3600);
    return;
  }
  // A redirect takes precedence over every other field of the fault.
  if (!fault.redirect.empty()) {
    SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + fault.redirect +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  int file = -1;
  struct stat info {};
  // A file is opened only for status 200, and never for a path containing "/../".
  if (fault.status == 200 && path.find("/../") == std::string::npos) {
    file = open((folder_ + path).c_str(), O_RDONLY | O_CLOEXEC);
    // A directory or any other non-regular file counts as missing.
    if (file >= 0 && (fstat(file, &info) != 0 || !S_ISREG(info.st_mode))) {
      close(file);
      file = -1;
    }
  }
  // A 200 with no usable file becomes 404. Any other status keeps file at -1, so it gets headers
  // and no body.
  int status = fault.status == 200 && file < 0 ? 404 : fault.status;
  std::uint64_t size = file >= 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  // declaredLength changes only the Content-Length header; the whole file is still sent unless a
  // limit below cuts it.
  std::uint64_t declared = fault.declaredLength.value_or(size);
  std::string headers = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                        "\r\nContent-Length: " + std::to_string(declared) +
                        "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
  // Answers to HEAD, bodiless statuses and failed header sends all stop here, after closing the
  // file if it was open.
  if (!SendAll(fd, headers) || file < 0 || method == "HEAD") {
    if (file >= 0) {
      close(file);
    }
    return;
  }
  // The headers are sent and then no body bytes follow.
  if (fault.stall == HttpFault::Stall::AfterHeaders) {
    close(file);
    Pause(3600);
    return;
  }
  // Example: for a 10000-byte file, ShortBody(4000) sends 4000 bytes and declares 10000.
  // ResetAfter(4000) sends the same 4000 bytes and then resets the connection.
  std::uint64_t limit = size;
  if (fault.shortBody) {
    limit = std::min(limit, *fault.shortBody);
  }
  if (fault.resetAfter) {
    limit = std::min(limit, *fault.resetAfter);
  }
  std::uint64_t sent = 0;
  auto start = std::chrono::steady_clock::now();
  while (sent < limit) {
    std::uint64_t chunk = limit - sent;
    if (fault.bytesPerSecond != 0) {
      // About twenty sends a second, and at least one byte each. At 100000 bytes per second each
      // chunk is 5000 bytes.
      chunk = std::min<std::uint64_t>(chunk, std::max<std::uint64_t>(fault.bytesPerSecond / 20, 1));
    }
    // The offset comes from sent each time, so every chunk continues exactly where the previous
    // one ended.
    off_t offset = static_cast<off_t>(sent);
    ssize_t n = sendfile(fd, file, &offset, static_cast<std::size_t>(chunk));
    if (n <= 0) {
      break;
    }
    sent += static_cast<std::uint64_t>(n);
    // After 5000 bytes at 100000 bytes per second, due is 0.05 s. The thread sleeps whatever part
    // of that has not yet passed, and a Stop during the sleep ends the body.
    if (fault.bytesPerSecond != 0) {
      double due = static_cast<double>(sent) / static_cast<double>(fault.bytesPerSecond);
      double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (due > elapsed && !Pause(due - elapsed)) {
        break;
      }
    }
  }
  close(file);
  if (fault.resetAfter) {
    // A linger time of zero makes the close after Serve returns send a TCP reset instead of a
    // normal end of stream.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
}

} // namespace qnvtest
