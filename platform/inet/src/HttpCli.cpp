/*
 * Runs one blocking GET through a libcurl handle built from the shared transfer settings and the
 * calling thread's limits, with the client's own overall time-out added. A Request on the stack
 * ties libcurl's write and progress callbacks to the client while curl_easy_perform runs.
 * OnRequestDone always runs last, with the libcurl code or 0.
 */
#include "qnvinet/HttpCli.h"

#include "Transport.h"

namespace qnvinet {
namespace {

struct Request {
  THttpCli* client = nullptr;
  CURL* curl = nullptr;
  bool begun = false;
  bool refused = false; // the receiver ended the request
  unsigned generation = 0;

  // Runs once per request: at the first body chunk, or after a successful transfer with an empty
  // body.
  void Begin() {
    if (begun) {
      return;
    }
    begun = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    client->StatusCode = static_cast<int>(status);
    if (client->OnDocBegin) {
      client->OnDocBegin(*client);
    }
  }

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<Request*>(self);
    size_t bytes = size * count;
    r->Begin();
    r->client->RcvdCount += bytes;
    if (r->client->RcvdStream && !r->client->RcvdStream(data, bytes)) {
      r->refused = true;
      // Returning 0 makes libcurl end the transfer with a write error, and that code becomes the
      // reported error.
      return 0;
    }
    return bytes;
  }

  static int Heartbeat(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Returns non-zero, which aborts the transfer, once AbortRunningTransfers has moved the
    // counter past the value taken at the start.
    return static_cast<Request*>(self)->generation != abortGeneration.load() ? 1 : 0;
  }
};

} // namespace

void THttpCli::Get() {
  StatusCode = 0;
  RcvdCount = 0;
  FetchLimits limits = ThreadFetchLimits();
  // A proxy without a port gets 80, so "cache" becomes "cache:80".
  std::string proxy = Proxy.empty() ? "" : Proxy + ":" + (ProxyPort.empty() ? "80" : ProxyPort);
  CurlHandle curl = MakeTransfer(URL, proxy, limits);
  int error = 0;
  if (!curl) {
    error = CURLE_OUT_OF_MEMORY;
  } else {
    Request request{this, curl.get(), false, false, abortGeneration.load()};
    curl_easy_setopt(request.curl, CURLOPT_TIMEOUT_MS, TimeoutMs);
    curl_easy_setopt(request.curl, CURLOPT_WRITEFUNCTION, &Request::Write);
    curl_easy_setopt(request.curl, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(request.curl, CURLOPT_XFERINFOFUNCTION, &Request::Heartbeat);
    curl_easy_setopt(request.curl, CURLOPT_XFERINFODATA, &request);
    curl_easy_setopt(request.curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(request.curl);
    if (code == CURLE_OK) {
      request.Begin();
      if (OnDocEnd) {
        OnDocEnd(*this);
      }
    } else {
      error = static_cast<int>(code);
    }
  }
  if (OnRequestDone) {
    OnRequestDone(*this, error);
  }
}

} // namespace qnvinet
