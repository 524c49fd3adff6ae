/*
 * Tests THttpSpeed, which fetches a site's "stand" file in the background and posts the measured
 * speed to a window as WM_SPEED_RESULT, with the row in wParam and the value in lParam. A local
 * HTTP server supplies the files and injects throttling, error statuses and stalls. The test
 * collects the posted results by pumping this thread's queue, then passes them through SpeedRound
 * and SpeedColumnTexts, which mark the fastest row and label the failed ones. The second test
 * places an HTTP proxy in the registry and checks that the request reaches it in absolute form.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <poll.h>

#include "UpdateFixture.h"
#include "qnvwin32/WindowLayer.h"
#include "tests/support/LocalHttpServer.h"
#include "update/SiteList.h"
#include "update/untHttpSpeed.h"
#include "windows.h"

namespace {

using namespace updatetest;
using qnvtest::HttpFault;
using qnvtest::LocalHttpServer;

// Default handling only: results are read off the queue, not handled by the window.
LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct Result {
  long row;
  long value;
};

// The speed results posted to window until count arrived or the time is up.
std::vector<Result> CollectResults(std::size_t count, int timeoutMs) {
  std::vector<Result> results;
  // Waits until count results arrive or the deadline passes, whichever comes first.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (results.size() < count && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    // Drains every waiting message and keeps only speed results.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_SPEED_RESULT) {
        results.push_back({static_cast<long>(msg.wParam), static_cast<long>(msg.lParam)});
      }
    }
    // Sleeps up to 50 ms on the queue's descriptor instead of spinning, waking as soon as a
    // message arrives.
    pollfd fd{qnvwin32::MessageQueueFd(), POLLIN, 0};
    poll(&fd, 1, 50);
  }
  return results;
}

// The class is registered at most once per process; a failed registration leaves registered false,
// so the next call tries again.
HWND MakeWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Plain;
    windowClass.lpszClassName = "TfrmUpdateOnline";
    registered = RegisterClassA(&windowClass) != 0;
  }
  return CreateWindowExA(0, "TfrmUpdateOnline", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                         nullptr);
}

TEST(HttpSpeed, OneResultPerSiteAndTheFastestMarked) {
  UpdateRoot root;
  fs::path site = root.DriveD() / "site";
  // 200 << 10 is 204800 bytes of pattern, large enough for a throttled transfer to take measurable
  // time.
  std::string stand = Pattern(200 << 10, 1);
  for (const char* s : {"slow", "mid", "fast", "missing", "stall", "big"}) {
    WriteFile(site / s / "stand", stand);
  }
  // 256 << 10 plus 1 is 262145 bytes; this row is expected to end as a connection error.
  WriteFile(site / "big" / "stand", Pattern((256 << 10) + 1, 2));
  LocalHttpServer server(site.string());
  // Ceilings of 128 and 512 KiB per second make slow, mid and fast a strict order.
  server.SetFault("/slow/stand", HttpFault::Throttled(128 << 10));
  server.SetFault("/mid/stand", HttpFault::Throttled(512 << 10));
  server.SetFault("/missing/stand", HttpFault::Status(404));
  server.SetFault("/stall/stand", HttpFault::Stalled(HttpFault::Stall::BeforeHeaders));
  // The server is destroyed at the end of the block, leaving a port with nothing listening on it.
  std::uint16_t closedPort = 0;
  {
    LocalHttpServer gone(site.string());
    closedPort = gone.Port();
  }
  std::vector<update::SiteRow> rows = {
      {"slow", server.Url("slow/index.ini"), -1},
      {"mid", server.Url("mid/index.ini"), -1},
      {"fast", server.Url("fast/index.ini"), -1},
      {"closed", "http://127.0.0.1:" + std::to_string(closedPort) + "/x/index.ini", -1},
      {"404", server.Url("missing/index.ini"), -1},
      {"stall", server.Url("stall/index.ini"), -1},
      {"too large", server.Url("big/index.ini"), -1},
  };
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* speed = new update::THttpSpeed();
    // SpeedTestUrl turns an index.ini address into the site's stand file, as in x/index.ini
    // becoming x/stand.
    speed->SetUrl(update::SpeedTestUrl(rows[i].url));
    speed->SetIndex(static_cast<int>(i));
    speed->SetWindow(window);
    // 2500 ms is within the 4000 ms collection wait, so the stalled row still reports before
    // collection ends.
    speed->SetTimeoutMs(2500);
    ASSERT_TRUE(speed->Start());
  }
  // Asking for one more result than there are rows makes the wait run to its deadline, so any
  // extra message would be caught.
  std::vector<Result> results = CollectResults(rows.size() + 1, 4000);
  ASSERT_EQ(results.size(), rows.size()) << "exactly one message per row";
  update::SpeedRound round(rows.size());
  for (const Result& r : results) {
    EXPECT_TRUE(round.Take(rows, r.row, r.value)) << "row " << r.row;
  }
  EXPECT_TRUE(round.Complete());
  // The throttle is a ceiling; a busy machine only lowers what is measured. The bounds still
  // catch a wrong unit (bytes, bits or 1000 for 1024).
  EXPECT_LE(rows[1].speed, 512 * 1.3);
  EXPECT_GE(rows[1].speed, 512 / 4);
  EXPECT_LT(rows[0].speed, rows[1].speed);
  EXPECT_GT(rows[2].speed, rows[1].speed);
  update::UpdateTexts texts;
  update::SpeedColumn column = update::SpeedColumnTexts(rows, texts);
  // Row 2, "fast", is the one marked 最快.
  EXPECT_EQ(column.selected, 2u);
  EXPECT_EQ(column.texts[2], std::to_string(rows[2].speed) + "(最快)");
  // Every failing row, whether closed, 404, stalled or too large, shows the same text.
  for (std::size_t i = 3; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(column.texts[i], "连接错误");
  }
  server.Stop();
  DestroyWindow(window);
}

TEST(HttpSpeed, ARegistryProxyGetsTheAbsoluteFormRequest) {
  UpdateRoot root;
  fs::path site = root.DriveD() / "site";
  WriteFile(site / "x" / "stand", "tiny");
  LocalHttpServer proxy(site.string());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  // The value lists a proxy per protocol, and GetIEProxy must take the http entry.
  std::string server = "http=127.0.0.1:" + std::to_string(proxy.Port()) + ";ftp=other:1";
  RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                 static_cast<DWORD>(server.size() + 1));
  RegCloseKey(key);
  std::string host;
  std::string port;
  update::GetIEProxy(host, port);
  HWND window = MakeWindow();
  auto* speed = new update::THttpSpeed();
  // A .invalid host never resolves, so the request can only succeed through the proxy.
  speed->SetUrl(update::SpeedTestUrl("http://updates.invalid/x/index.ini"));
  speed->SetProxy(host);
  speed->SetProxyPort(port);
  speed->SetWindow(window);
  speed->SetIndex(0);
  ASSERT_TRUE(speed->Start());
  std::vector<Result> results = CollectResults(1, 5000);
  ASSERT_EQ(results.size(), 1u);
  // Four bytes: under a kilobyte a second reports 1, and the millisecond floor of the measured
  // time caps the figure at 4 (a fast loopback reaches it).
  EXPECT_GE(results[0].value, 1);
  EXPECT_LE(results[0].value, 4) << "a tiny file reports at most 4";
  // Through a proxy the request line carries the full URL, not just the path.
  EXPECT_EQ(proxy.RequestLines(),
            std::vector<std::string>{"GET http://updates.invalid/x/stand HTTP/1.1"});
  DestroyWindow(window);
}

} // namespace
