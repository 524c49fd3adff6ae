// The site speed test: one thread per site fetches the site's small test file and posts
// WM_SPEED_RESULT (row, KB/s or -1) to the wizard's window. The threads touch nothing of the
// wizard, and each posts exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "windef.h"

#define WM_SPEED_RESULT (0x0400 + 100)

namespace update {

// The system's Internet settings proxy: with "proxyenable" 1 (a DWORD or 4 binary bytes), the
// "proxyserver" value, its "http=" part when it has one; host before the first ':', port after
// it. Both empty otherwise.
void GetIEProxy(std::string& host, std::string& port);

// KB/s for bytes received in tenths of a second: round(bytes * 10 / max(tenths, 0.01)) bytes per
// second, then round(/ 1024) when at least 1024, else 1.
long SpeedFromTransfer(std::uint64_t bytes, double tenths);

class THttpSpeed {
public:
  // Made suspended; Start runs it on its own thread, which frees it when its one post is done.
  THttpSpeed() = default;
  void SetUrl(std::string url) { url_ = std::move(url); }
  void SetProxy(std::string host) { proxyHost_ = std::move(host); }
  void SetProxyPort(std::string port) { proxyPort_ = std::move(port); }
  void SetWindow(HWND window) { window_ = window; }
  void SetIndex(int row) { row_ = row; }
  void SetTimeoutMs(long ms) { timeoutMs_ = ms; }
  // False (and the object freed) when the thread cannot be made.
  bool Start();

  // A test file past this is no test file: the site reports -1.
  static constexpr std::size_t kMaxBody = 256 * 1024;

private:
  ~THttpSpeed() = default;
  static DWORD WINAPI ThreadMain(LPVOID self);
  void Execute();
  void Post(long value);

  std::string url_;
  std::string proxyHost_;
  std::string proxyPort_;
  HWND window_ = nullptr;
  int row_ = 0;
  long timeoutMs_ = 15000;
  bool posted_ = false;
};

} // namespace update
