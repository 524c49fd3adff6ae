/*
 * Holds the per-thread transfer limits, the process-wide abort counter and the libcurl setup every
 * transfer starts from. Callers read ThreadFetchLimits, pass the limits to MakeTransfer, record
 * abortGeneration, and compare it again in their progress callbacks.
 */
#include "Transport.h"

#include <mutex>

namespace qnvinet {

std::atomic<unsigned> abortGeneration{0};

namespace {

// Each thread starts with the FetchLimits defaults and sees only its own changes.
thread_local FetchLimits threadLimits;

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  return curl_strnequal(s.c_str(), prefix, std::char_traits<char>::length(prefix)) != 0;
}

} // namespace

FetchLimits ThreadFetchLimits() {
  return threadLimits;
}

FetchLimits SetThreadFetchLimits(const FetchLimits& limits) {
  FetchLimits old = threadLimits;
  threadLimits = limits;
  return old;
}

void AbortRunningTransfers() {
  abortGeneration.fetch_add(1);
}

CurlHandle MakeTransfer(const std::string& url, const std::string& proxy,
                        const FetchLimits& limits) {
  static std::once_flag once;
  // libcurl's global initialisation runs once, even when several threads make their first
  // transfers together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle curl(curl_easy_init());
  if (!curl) {
    return curl;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A site reached over https authenticates the update; a redirect must not give that up.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   StartsWithNoCase(url, "https:") ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty proxy turns off http_proxy and the other environment variables as well.
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
  // Keeps libcurl from using signals, as a program with several threads requires.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
  // Very large bounds set no cap at all, so the cast to curl_off_t cannot overflow; the 4 GiB
  // default is below the cut and is applied.
  if (limits.maxBodyBytes < (std::uint64_t{1} << 62)) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  }
  return curl;
}

} // namespace qnvinet
