// The libcurl settings every transfer of the stand-in shares: the schemes, the redirects, TLS,
// the proxy and the time-outs.
#pragma once

#include <atomic>
#include <curl/curl.h>
#include <memory>
#include <string>

#include "qnvinet/FetchLimits.h"

namespace qnvinet {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A handle with the shared settings for url: http and https only, at most limits.maxRedirects
// redirects and none from https to http, TLS verified against the system's authorities, the proxy
// given ("host:port", empty for none; the environment's proxies are never used), the connect
// time-out and the stall rule. Null when libcurl cannot make one.
CurlHandle MakeTransfer(const std::string& url, const std::string& proxy,
                        const FetchLimits& limits);

// Moves on whenever AbortRunningTransfers is called; a transfer that saw another value at its
// start aborts.
extern std::atomic<unsigned> abortGeneration;

} // namespace qnvinet
