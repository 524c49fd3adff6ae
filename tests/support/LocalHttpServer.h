// A small HTTP/1.1 file server on 127.0.0.1 for the tests and benchmarks of the downloads: it
// serves the files below one folder, logs every request line, and misbehaves on request per path
// (an error status, a stall, a reset, a short body, a lying length, a throttle, a redirect), so
// that every failure of a transfer can be made on the loopback without any outside network.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qnvtest {

struct HttpFault {
  int status = 200; // any other status answers with an empty body
  enum class Stall { None, BeforeHeaders, AfterHeaders } stall = Stall::None;
  std::optional<std::uint64_t> resetAfter;     // a TCP reset after this many body bytes
  std::optional<std::uint64_t> shortBody;      // the full length declared, this many bytes sent
  std::optional<std::uint64_t> declaredLength; // this length declared, the whole body sent
  std::uint64_t bytesPerSecond = 0;            // 0: as fast as the loopback goes
  std::string redirect;                        // a 302 to this location

  static HttpFault Status(int status) {
    HttpFault f;
    f.status = status;
    return f;
  }
  static HttpFault Stalled(Stall where) {
    HttpFault f;
    f.stall = where;
    return f;
  }
  static HttpFault ResetAfter(std::uint64_t bytes) {
    HttpFault f;
    f.resetAfter = bytes;
    return f;
  }
  static HttpFault ShortBody(std::uint64_t bytes) {
    HttpFault f;
    f.shortBody = bytes;
    return f;
  }
  static HttpFault DeclaredLength(std::uint64_t bytes) {
    HttpFault f;
    f.declaredLength = bytes;
    return f;
  }
  static HttpFault Throttled(std::uint64_t bytesPerSecond) {
    HttpFault f;
    f.bytesPerSecond = bytesPerSecond;
    return f;
  }
  static HttpFault Redirect(std::string location) {
    HttpFault f;
    f.redirect = std::move(location);
    return f;
  }
};

class LocalHttpServer {
public:
  // Serves the files below folder (a host path); request paths are percent-decoded to bytes.
  explicit LocalHttpServer(std::string folder);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  [[nodiscard]] std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>/" followed by path (as given, not encoded).
  [[nodiscard]] std::string Url(std::string_view path) const;
  // The fault for a decoded request path ("/a.zip"); it holds for every later request of it.
  void SetFault(const std::string& path, const HttpFault& fault);
  // Every request line received, in order ("GET /a.zip HTTP/1.1").
  [[nodiscard]] std::vector<std::string> RequestLines() const;
  [[nodiscard]] std::size_t CountRequests(std::string_view path) const;
  // Ends every connection and the listener; stalled answers wake up and end.
  void Stop();

private:
  void AcceptLoop();
  void Serve(int fd);
  // Waits up to seconds, or until Stop; false when stopped.
  bool Pause(double seconds);

  std::string folder_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptThread_;

  // Guards everything below.
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, HttpFault> faults_;
  std::vector<std::string> requestLines_;
  std::set<int> openFds_;
  std::vector<std::thread> connections_;
};

} // namespace qnvtest
