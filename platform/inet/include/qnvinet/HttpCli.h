// THttpCli: the blocking HTTP client component the update program's speed test uses. One object
// per thread; Get runs one GET, calling OnDocBegin when the answer's headers arrived, the
// receiver for every chunk of the body, OnDocEnd after the body and OnRequestDone with the error
// (0 when the request ran to its end, whatever its status).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qnvinet {

class THttpCli {
public:
  // The body in chunks; false aborts the request (OnRequestDone then reports an error).
  using Receiver = std::function<bool(const char* data, std::size_t size)>;
  using Notify = std::function<void(THttpCli& sender)>;
  using RequestDone = std::function<void(THttpCli& sender, int error)>;

  std::string URL;
  std::string Proxy;     // host, empty for none
  std::string ProxyPort; // decimal port, with Proxy
  long TimeoutMs = 15000;
  Receiver RcvdStream;
  Notify OnDocBegin;
  Notify OnDocEnd;
  RequestDone OnRequestDone;

  // The HTTP status of the last answer (0 before one arrived).
  int StatusCode = 0;
  std::size_t RcvdCount = 0;

  void Get();
};

} // namespace qnvinet
