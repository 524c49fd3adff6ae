// URLDownloadToFileA over libcurl, and the Internet cache calls that find nothing.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Transport.h"
#include "qnvwin32/Paths.h"
#include "urlmon.h"
#include "winbase.h"
#include "wininet.h"
#include "winreg.h"

namespace qnvinet {
namespace {

// The proxy of the current user's Internet settings, as WinINet takes it: "ProxyEnable" 1 (a
// DWORD, or 4 binary bytes as some tools store it) and "ProxyServer", of which a "http=" part
// wins when there is one. Empty for none.
std::string RegistryProxy() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return "";
  }
  DWORD enable = 0;
  DWORD size = sizeof enable;
  DWORD type = 0;
  // The proxy counts as enabled only for a 4-byte value, of type DWORD or binary, that equals 1.
  bool enabled = RegQueryValueExA(key, "ProxyEnable", nullptr, &type,
                                  reinterpret_cast<BYTE*>(&enable), &size) == ERROR_SUCCESS &&
                 size == sizeof enable && (type == REG_DWORD || type == REG_BINARY) && enable == 1;
  std::string server;
  if (enabled) {
    char buffer[1024] = {};
    // One byte is held back and the buffer starts zeroed, so the text always ends in a NUL.
    size = sizeof buffer - 1;
    if (RegQueryValueExA(key, "ProxyServer", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      // strnlen stops at the stored terminator, so a size that counts the terminator adds no NUL
      // to the string.
      server.assign(buffer, strnlen(buffer, size));
    }
  }
  RegCloseKey(key);
  // A per-scheme list keeps only its http part: "http=p:8080;https=q:443" gives "p:8080".
  if (std::size_t http = server.find("http="); http != std::string::npos) {
    server = server.substr(http + 5);
    server = server.substr(0, server.find(';'));
  } else if (server.find('=') != std::string::npos) {
    return "";
  }
  // A server without a port is ignored, so "proxy" alone gives no proxy while "proxy:3128" is
  // used.
  return server.find(':') == std::string::npos ? "" : server;
}

std::u16string Wide(const std::string& ascii) {
  // Each byte becomes one UTF-16 unit, which is correct for the ASCII of a URL.
  return std::u16string(ascii.begin(), ascii.end());
}

HRESULT ResultOf(CURLcode code, long status) {
  switch (code) {
  case CURLE_OK:
    // Success also needs a 2xx status, so a 3xx that was not followed, such as 304, is a failure.
    return status >= 200 && status < 300 ? S_OK : INET_E_DOWNLOAD_FAILURE;
  // FAILONERROR in Fetch turns statuses of 400 and above into this code; 404 and 410 then report
  // not found, and 401 and 407 report that authentication is required.
  case CURLE_HTTP_RETURNED_ERROR:
    if (status == 404 || status == 410) {
      return INET_E_RESOURCE_NOT_FOUND;
    }
    if (status == 401 || status == 407) {
      return INET_E_AUTHENTICATION_REQUIRED;
    }
    return INET_E_DOWNLOAD_FAILURE;
  case CURLE_UNSUPPORTED_PROTOCOL:
    return INET_E_UNKNOWN_PROTOCOL;
  case CURLE_URL_MALFORMAT:
    return INET_E_INVALID_URL;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
    return INET_E_RESOURCE_NOT_FOUND;
  case CURLE_COULDNT_CONNECT:
    return INET_E_CANNOT_CONNECT;
  case CURLE_OPERATION_TIMEDOUT:
    return INET_E_CONNECTION_TIMEOUT;
  case CURLE_TOO_MANY_REDIRECTS:
    return INET_E_REDIRECT_FAILED;
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CACERT_BADFILE:
    return INET_E_SECURITY_PROBLEM;
  // The peer broke off the body: worth another try.
  case CURLE_PARTIAL_FILE:
  case CURLE_RECV_ERROR:
  case CURLE_GOT_NOTHING:
    return INET_E_DATA_NOT_AVAILABLE;
  default:
    return INET_E_DOWNLOAD_FAILURE;
  }
}

// One running download into a hidden file beside the target.
struct Download {
  LPBINDSTATUSCALLBACK callback = nullptr;
  CURL* curl = nullptr;
  int fd = -1;
  // Counts the bytes written to the file so far and is checked against maxBody before each chunk.
  std::uint64_t received = 0;
  std::uint64_t maxBody = 0;
  unsigned generation = 0;
  bool aborted = false;  // the callback asked to stop, or the process is ending
  bool tooLarge = false; // the body passed its bound
  bool writeFailed = false;
  std::u16string statusText;
  std::chrono::steady_clock::time_point lastReport;

  // False when the callback (or the stop hook) ends the transfer.
  bool Report(ULONG status) {
    // The time is recorded even without a callback, so Heartbeat's 200 ms spacing holds either
    // way.
    lastReport = std::chrono::steady_clock::now();
    if (abortGeneration.load() != generation) {
      aborted = true;
      return false;
    }
    if (callback == nullptr) {
      return true;
    }
    // A length of -1 (unknown) or 0 reports a maximum of 0.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Counts past 32 bits are held at 0xFFFFFFFF instead of wrapping.
    auto clamp = [](std::uint64_t v) {
      return static_cast<ULONG>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v);
    };
    HRESULT hr = callback->OnProgress(clamp(received),
                                      length > 0 ? clamp(static_cast<std::uint64_t>(length)) : 0,
                                      status, statusText.c_str());
    if (FAILED(hr)) {
      aborted = true;
      return false;
    }
    return true;
  }

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* d = static_cast<Download*>(self);
    size_t bytes = size * count;
    // The bound is checked before any byte of the chunk is written: with maxBody 100, received 90
    // and a 20-byte chunk, the transfer stops and the file keeps 90 bytes.
    if (d->received + bytes > d->maxBody) {
      d->tooLarge = true;
      return 0;
    }
    const char* p = data;
    size_t left = bytes;
    while (left > 0) {
      ssize_t n = write(d->fd, p, left);
      // A write interrupted by a signal is retried.
      if (n < 0 && errno == EINTR) {
        continue;
      }
      // A write of 0 bytes counts as a failure, so the loop cannot spin.
      if (n <= 0) {
        d->writeFailed = true;
        return 0;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    // The first chunk reports BEGINDOWNLOADDATA and then DOWNLOADINGDATA, so the callback hears
    // both for it.
    bool first = d->received == 0;
    d->received += bytes;
    if (first && !d->Report(BINDSTATUS_BEGINDOWNLOADDATA)) {
      return 0;
    }
    return d->Report(BINDSTATUS_DOWNLOADINGDATA) ? bytes : 0;
  }

  // While no chunk comes (a slow or stalled peer) the callback still hears from the transfer
  // five times a second, so its owner keeps its window alive and can cancel.
  static int Heartbeat(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* d = static_cast<Download*>(self);
    if (abortGeneration.load() != d->generation) {
      d->aborted = true;
      return 1;
    }
    // Calls within 200 ms of the last report are skipped, which holds reports to five a second.
    if (std::chrono::steady_clock::now() - d->lastReport < std::chrono::milliseconds(200)) {
      return 0;
    }
    // Reports CONNECTING until the first byte arrives and DOWNLOADINGDATA after it.
    return d->Report(d->received == 0 ? BINDSTATUS_CONNECTING : BINDSTATUS_DOWNLOADINGDATA) ? 0 : 1;
  }
};

HRESULT Fetch(const std::string& url, const std::string& target, Download& d) {
  FetchLimits limits = ThreadFetchLimits();
  // The proxy is read from the registry on every call.
  CurlHandle curl = MakeTransfer(url, RegistryProxy(), limits);
  if (!curl) {
    return E_OUTOFMEMORY;
  }
  auto [folder, name] = qnvwin32::SplitAtLastSeparator(target);
  // The temporary file sits beside the target, so the final rename stays in one folder:
  // "dir/a.bin" gives "dir/.a.bin.part-XXXXXX", and a bare name uses ".".
  std::string temp = (folder.empty() ? std::string(".") : std::string(folder)) + "/." +
                     std::string(name) + ".part-XXXXXX";
  d.fd = mkostemp(temp.data(), O_CLOEXEC);
  if (d.fd < 0) {
    return INET_E_CANNOT_LOAD_DATA;
  }
  // mkostemp creates the file readable only by its owner, so the mode is widened to 0644 for the
  // target.
  fchmod(d.fd, 0644);
  d.curl = curl.get();
  d.maxBody = limits.maxBodyBytes;
  d.statusText = Wide(url);
  d.lastReport = std::chrono::steady_clock::now();
  // Makes statuses of 400 and above fail the transfer before any body is written.
  curl_easy_setopt(d.curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(d.curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(d.curl, CURLOPT_WRITEFUNCTION, &Download::Write);
  curl_easy_setopt(d.curl, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(d.curl, CURLOPT_XFERINFOFUNCTION, &Download::Heartbeat);
  curl_easy_setopt(d.curl, CURLOPT_XFERINFODATA, &d);
  curl_easy_setopt(d.curl, CURLOPT_NOPROGRESS, 0L);

  HRESULT hr = S_OK;
  // The callback can cancel before any connection is made.
  if (!d.Report(BINDSTATUS_CONNECTING)) {
    hr = E_ABORT;
  } else {
    CURLcode code = curl_easy_perform(d.curl);
    long status = 0;
    curl_easy_getinfo(d.curl, CURLINFO_RESPONSE_CODE, &status);
    // Abort is tested first, because Write's return of 0 also shows up as a libcurl write error.
    if (d.aborted) {
      hr = E_ABORT;
    } else if (d.tooLarge || code == CURLE_FILESIZE_EXCEEDED || d.writeFailed) {
      hr = INET_E_DOWNLOAD_FAILURE;
    } else {
      hr = ResultOf(code, status);
    }
  }
  // A failed close also fails a download that had succeeded, since close can report a write that
  // failed late.
  if (close(d.fd) != 0 && SUCCEEDED(hr)) {
    hr = INET_E_CANNOT_LOAD_DATA;
  }
  d.fd = -1;
  // rename replaces any existing target in one step, so the target never holds a partial body.
  if (SUCCEEDED(hr) && rename(temp.c_str(), target.c_str()) != 0) {
    hr = INET_E_CANNOT_LOAD_DATA;
  }
  if (FAILED(hr)) {
    // Every failure removes the temporary file.
    unlink(temp.c_str());
  } else if (d.callback != nullptr) {
    // ENDDOWNLOADDATA is sent only after the target is in place, and its result no longer changes
    // hr.
    d.Report(BINDSTATUS_ENDDOWNLOADDATA);
  }
  return hr;
}

} // namespace
} // namespace qnvinet

QNV_EXTERN_C QNV_API HRESULT WINAPI URLDownloadToFileA(LPUNKNOWN, LPCSTR szURL, LPCSTR szFileName,
                                                       DWORD, LPBINDSTATUSCALLBACK lpfnCB) {
  // The callback is held for the whole call, failures included: an object that frees itself on
  // its last Release (as the system's download object does) must see that Release.
  if (lpfnCB != nullptr) {
    // AddRef comes before the first callback call and is paired with the Release at the end.
    lpfnCB->AddRef();
    DWORD flags = 0;
    BINDINFO info{};
    info.cbSize = sizeof info;
    // The results of GetBindInfo and OnStartBinding are not checked, and the flags and info they
    // fill are not read.
    lpfnCB->GetBindInfo(&flags, &info);
    lpfnCB->OnStartBinding(0, nullptr);
  }
  HRESULT hr = E_INVALIDARG;
  if (szURL != nullptr && szFileName != nullptr) {
    qnvwin32::ResolvedPath path = qnvwin32::ResolvePath(szFileName);
    // Only a target that resolves to a file of the host file system is accepted.
    if (path.kind != qnvwin32::ResolvedPath::Kind::HostFile) {
      hr = INET_E_CANNOT_LOAD_DATA;
    } else {
      qnvinet::Download d;
      d.callback = lpfnCB;
      // The counter is taken before the transfer starts, so an AbortRunningTransfers call during
      // the transfer stops it.
      d.generation = qnvinet::abortGeneration.load();
      hr = qnvinet::Fetch(szURL, path.host, d);
    }
  }
  if (lpfnCB != nullptr) {
    // OnStopBinding gets the final result, including E_INVALIDARG and every failure.
    lpfnCB->OnStopBinding(hr, nullptr);
    lpfnCB->Release();
  }
  return hr;
}

QNV_EXTERN_C QNV_API BOOL WINAPI GetUrlCacheEntryInfoA(LPCSTR, LPINTERNET_CACHE_ENTRY_INFOA,
                                                       LPDWORD) {
  // No cache is kept, so no URL ever has an entry.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

QNV_EXTERN_C QNV_API BOOL WINAPI DeleteUrlCacheEntryA(LPCSTR) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}
