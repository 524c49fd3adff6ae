/*
 * Measures a site's download speed on a worker thread and posts the result to a window once.
 * GetIEProxy supplies the proxy host and port that a caller hands to the setters. Start launches
 * ThreadMain, which runs Execute under COM and then frees the object. Execute fetches the URL
 * through the HTTP client, whose callbacks turn the status, body size and elapsed time into a KB/s
 * value (SpeedFromTransfer) or -1. Post lets only the first result through.
 */
#include "update/untHttpSpeed.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "objbase.h"
#include "qnvinet/HttpCli.h"
#include "windows.h"

namespace update {

void GetIEProxy(std::string& host, std::string& port) {
  host.clear();
  port.clear();
  HKEY key = nullptr;
  // RegCreateKeyExA opens the key, creating it if it does not exist; failure leaves host and port
  // empty.
  if (RegCreateKeyExA(HKEY_CURRENT_USER,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, nullptr,
                      0, KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  BYTE enable[4] = {};
  DWORD size = sizeof enable;
  DWORD type = 0;
  bool enabled =
      RegQueryValueExA(key, "proxyenable", nullptr, &type, enable, &size) == ERROR_SUCCESS &&
      size == 4 && (type == REG_DWORD || type == REG_BINARY);
  DWORD value = 0;
  std::memcpy(&value, enable, sizeof value);
  std::string server;
  if (enabled && value == 1) {
    char buffer[1024] = {};
    // One byte is held back so the buffer always ends in a zero, and strnlen then drops any
    // terminator the value stored.
    size = sizeof buffer - 1;
    if (RegQueryValueExA(key, "proxyserver", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      server.assign(buffer, strnlen(buffer, size));
    }
  }
  RegCloseKey(key);
  if (server.empty()) {
    return;
  }
  if (std::size_t http = server.find("http="); http != std::string::npos) {
    // For "http=p:80;https=q:443" this leaves "p:80".
    server = server.substr(http + 5);
    server = server.substr(0, server.find(';'));
  }
  std::size_t colon = server.find(':');
  if (colon == std::string::npos) {
    return;
  }
  host = server.substr(0, colon);
  port = server.substr(colon + 1);
}

long SpeedFromTransfer(std::uint64_t bytes, double tenths) {
  // Clamping tenths to 0.01 avoids dividing by zero: 51200 bytes in 5 tenths gives 102400 B/s, or
  // 100 KB/s.
  double bytesPerSecond = std::round(static_cast<double>(bytes) * 10.0 / std::max(tenths, 0.01));
  if (bytesPerSecond >= 1024) {
    return std::lround(bytesPerSecond / 1024.0);
  }
  // A slow but successful site reports at least 1, so it can never be mistaken for the -1 of a
  // failure.
  return 1;
}

bool THttpSpeed::Start() {
  HANDLE thread = CreateThread(nullptr, 0, &THttpSpeed::ThreadMain, this, 0, nullptr);
  if (thread == nullptr) {
    // On failure the object is freed here, so the caller must not use it after Start returns,
    // whatever the result.
    delete this;
    return false;
  }
  // Closing the handle does not stop the thread; the thread owns and frees the object.
  CloseHandle(thread);
  return true;
}

DWORD WINAPI THttpSpeed::ThreadMain(LPVOID self) {
  auto* speed = static_cast<THttpSpeed*>(self);
  CoInitialize(nullptr);
  speed->Execute();
  CoUninitialize();
  delete speed;
  return 0;
}

void THttpSpeed::Post(long value) {
  // Only the first result reaches the window; any later call is dropped.
  if (posted_) {
    return;
  }
  posted_ = true;
  PostMessageA(window_, WM_SPEED_RESULT, static_cast<WPARAM>(row_), value);
}

void THttpSpeed::Execute() {
  std::string stream;
  bool tooLarge = false;
  // Timing starts before the client is set up, so connection time is part of the measured speed.
  auto start = std::chrono::steady_clock::now();
  qnvinet::THttpCli client;
  client.URL = url_;
  client.Proxy = proxyHost_;
  client.ProxyPort = proxyPort_;
  client.TimeoutMs = timeoutMs_;
  // The callbacks capture locals by reference, so they must not run after Execute returns;
  // returning false ends the transfer once the body would pass kMaxBody.
  client.RcvdStream = [&](const char* data, std::size_t size) {
    if (stream.size() + size > kMaxBody) {
      tooLarge = true;
      return false;
    }
    stream.append(data, size);
    return true;
  };
  client.OnDocEnd = [&](qnvinet::THttpCli& sender) {
    // An error page answers quickly too; only a delivered test file measures the site.
    if (sender.StatusCode < 200 || sender.StatusCode >= 300 || tooLarge) {
      Post(-1);
      return;
    }
    double tenths =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 10.0;
    Post(SpeedFromTransfer(stream.size(), tenths));
  };
  client.OnRequestDone = [&](qnvinet::THttpCli&, int error) {
    // Only the low 16 bits of error are tested; zero there means the request completed.
    if ((error & 0xFFFF) != 0) {
      Post(-1);
    }
  };
  client.Get();
  // A request that ended without either event (it cannot, but a site must always report once).
  Post(-1);
}

} // namespace update
