/*
 * Runs URLDownloadToFileA and THttpCli against a LocalHttpServer that serves files from a scratch
 * folder, with faults injected per path. The fixture writes small.bin and big.bin, starts the
 * server and sets short per-thread fetch limits, restoring the earlier limits in TearDown;
 * individual cases change the limits further and put them back. Recorder plays the caller's
 * IBindStatusCallback, logging which callbacks arrive in what order, the progress values and its
 * reference count. The tests check the callback sequence, the result code of each failure, that a
 * failure leaves no target or temporary file, redirects, aborts, and refusal of a self-signed
 * certificate.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qnvinet/FetchLimits.h"
#include "qnvinet/HttpCli.h"
#include "testing/TestRoot.h"
#include "tests/support/LocalHttpServer.h"
#include "urlmon.h"
#include "windows.h"
#include "wininet.h"

namespace {

namespace fs = std::filesystem;
using qnvtest::HttpFault;
using qnvtest::LocalHttpServer;

// Whole file as bytes, or an empty string when it cannot be opened.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Byte i is (i * 131 + i / 977) & 0xFF. Without the i / 977 term the bytes would repeat every 256
// positions: i = 0 and i = 256 both give 0. With it, i = 977 gives 243 + 1 = 244, so a body
// shifted by a multiple of 256 still compares unequal.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  }
  return s;
}

// Records what the download service calls, in order, and can refuse a chunk.
class Recorder final : public IBindStatusCallback {
public:
  // Runs of DOWNLOADINGDATA progress collapse into one "data" entry, so the log shows the order of
  // phases and not the number of chunks.
  std::vector<std::string> calls;
  // AddRef minus Release; zero after a call means every reference the service took was given back.
  ULONG refs = 0;
  int failAtChunk = -1; // OnProgress of this DOWNLOADINGDATA chunk answers E_FAIL
  int chunks = 0;
  ULONG lastProgress = 0;
  // S_FALSE until OnStopBinding stores its result, which tells a missing stop call apart from S_OK
  // and from every failure code compared.
  HRESULT stopResult = S_FALSE;

  HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG WINAPI AddRef() override { return ++refs; }
  ULONG WINAPI Release() override { return --refs; }
  HRESULT WINAPI OnStartBinding(DWORD, IBinding*) override {
    calls.push_back("start");
    return S_OK;
  }
  HRESULT WINAPI GetPriority(LONG*) override { return S_OK; }
  HRESULT WINAPI OnLowResource(DWORD) override { return S_OK; }
  // Fails the test if progress ever falls between chunks. chunks is compared before the increment,
  // so failAtChunk 2 refuses the third chunk and leaves chunks at 3.
  HRESULT WINAPI OnProgress(ULONG progress, ULONG, ULONG code, LPCWSTR) override {
    if (code == BINDSTATUS_DOWNLOADINGDATA) {
      if (calls.empty() || calls.back() != "data") {
        calls.push_back("data");
      }
      EXPECT_GE(progress, lastProgress);
      lastProgress = progress;
      if (chunks++ == failAtChunk) {
        return E_FAIL;
      }
    } else if (code == BINDSTATUS_ENDDOWNLOADDATA) {
      calls.push_back("end");
    }
    return S_OK;
  }
  HRESULT WINAPI OnStopBinding(HRESULT hr, LPCWSTR) override {
    calls.push_back("stop");
    stopResult = hr;
    return S_OK;
  }
  HRESULT WINAPI GetBindInfo(DWORD*, BINDINFO*) override {
    calls.push_back("bindinfo");
    return S_OK;
  }
  HRESULT WINAPI OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT WINAPI OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
};

class UrlDownload : public ::testing::Test {
protected:
  // big.bin is 3 << 20 = 3145728 bytes, long enough to arrive in several chunks. A 2-second
  // connect timeout and a 2-second stall limit keep the stall cases short. SetThreadFetchLimits
  // returns the earlier limits, which are kept in previous for TearDown.
  void SetUp() override {
    site = fs::path(root.Scratch()) / "site";
    out = fs::path(root.Scratch()) / "out";
    fs::create_directories(site);
    fs::create_directories(out);
    WriteFile(site / "small.bin", Pattern(5000));
    WriteFile(site / "big.bin", Pattern(3 << 20));
    server = std::make_unique<LocalHttpServer>(site.string());
    qnvinet::FetchLimits limits;
    limits.connectTimeoutMs = 2000;
    limits.stallSeconds = 2;
    previous = qnvinet::SetThreadFetchLimits(limits);
  }
  // The limits are per thread, so restoring them here keeps one test's changes, such as those in
  // SelfSignedHttpsIsRefused, out of the next test.
  void TearDown() override {
    server->Stop();
    qnvinet::SetThreadFetchLimits(previous);
  }
  // Names of everything in out; the failure tests expect neither a target nor a leftover temporary
  // file there.
  [[nodiscard]] std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  qnvwin32::testing::TestRoot root;
  fs::path site;
  fs::path out;
  std::unique_ptr<LocalHttpServer> server;
  qnvinet::FetchLimits previous;
};

TEST_F(UrlDownload, WholeBodyArrivesWithTheCallbacksInOrder) {
  Recorder recorder;
  std::string target = (out / "big.bin").string();
  HRESULT hr =
      URLDownloadToFileA(nullptr, server->Url("big.bin").c_str(), target.c_str(), 0, &recorder);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(ReadFile(target), Pattern(3 << 20));
  // The service asks for bind info before OnStartBinding, then reports data, then ENDDOWNLOADDATA,
  // then stops; lastProgress must reach the full 3145728 bytes.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"bindinfo", "start", "data", "end", "stop"}));
  EXPECT_EQ(recorder.stopResult, S_OK);
  EXPECT_EQ(recorder.lastProgress, 3u << 20);
  EXPECT_GT(recorder.chunks, 1);
  EXPECT_EQ(recorder.refs, 0u) << "the service holds the callback only for the call";
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"big.bin"});
}

TEST_F(UrlDownload, EveryFailureLeavesNoTarget) {
  // A port that was open a moment ago and is closed now.
  std::uint16_t closedPort = 0;
  {
    LocalHttpServer gone(site.string());
    closedPort = gone.Port();
  }
  // Each fault path fails in its own way: a 500 status, a stall before or after the headers, a
  // reset after 100000 bytes, a body 1000 bytes short, or a redirect to a file URL or to itself.
  server->SetFault("/missing-but-500", HttpFault::Status(500));
  server->SetFault("/stall-before.bin", HttpFault::Stalled(HttpFault::Stall::BeforeHeaders));
  server->SetFault("/stall-after.bin", HttpFault::Stalled(HttpFault::Stall::AfterHeaders));
  server->SetFault("/reset.bin", HttpFault::ResetAfter(100000));
  server->SetFault("/short.bin", HttpFault::ShortBody(1000));
  server->SetFault("/to-file", HttpFault::Redirect("file:///etc/passwd"));
  server->SetFault("/loop", HttpFault::Redirect("/loop"));
  WriteFile(site / "stall-before.bin", "x");
  WriteFile(site / "stall-after.bin", "x");
  WriteFile(site / "reset.bin", Pattern(1 << 20));
  WriteFile(site / "short.bin", Pattern(5000));
  struct Case {
    const char* name;
    std::string url;
    HRESULT result;
    // maxBody defaults to 4 << 30 bytes, above any file served here; only the bound case lowers
    // it, to 100000, below big.bin's 3145728 bytes.
    std::uint64_t maxBody = std::uint64_t{4} << 30;
  } const kCases[] = {
      {"404", server->Url("nothing.bin"), INET_E_RESOURCE_NOT_FOUND},
      {"500", server->Url("missing-but-500"), INET_E_DOWNLOAD_FAILURE},
      {"connection refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/small.bin",
       INET_E_CANNOT_CONNECT},
      {"stall before the headers", server->Url("stall-before.bin"), INET_E_CONNECTION_TIMEOUT},
      {"stall after the headers", server->Url("stall-after.bin"), INET_E_CONNECTION_TIMEOUT},
      {"reset in the body", server->Url("reset.bin"), INET_E_DATA_NOT_AVAILABLE},
      {"short body", server->Url("short.bin"), INET_E_DATA_NOT_AVAILABLE},
      {"redirect to a file URL", server->Url("to-file"), INET_E_UNKNOWN_PROTOCOL},
      {"redirect loop", server->Url("loop"), INET_E_REDIRECT_FAILED},
      {"body past its bound", server->Url("big.bin"), INET_E_DOWNLOAD_FAILURE, 100000},
      {"no such scheme", "ftp://127.0.0.1/small.bin", INET_E_UNKNOWN_PROTOCOL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case's limit applies only around its download and is restored before the checks, so each
    // case starts from the fixture's limits.
    qnvinet::FetchLimits limits = qnvinet::ThreadFetchLimits();
    limits.maxBodyBytes = c.maxBody;
    qnvinet::FetchLimits before = qnvinet::SetThreadFetchLimits(limits);
    Recorder recorder;
    std::string target = (out / "target.bin").string();
    EXPECT_EQ(URLDownloadToFileA(nullptr, c.url.c_str(), target.c_str(), 0, &recorder), c.result);
    qnvinet::SetThreadFetchLimits(before);
    // OnStopBinding must receive the same code the call returns, for every kind of failure.
    EXPECT_EQ(recorder.stopResult, c.result);
    EXPECT_EQ(recorder.refs, 0u);
    EXPECT_TRUE(OutFiles().empty()) << "no target and no temporary file";
  }
}

// The throttled server delivers the body in several chunks, so the refusal of the third one comes
// while data is still arriving; the target written beforehand must keep its content.
TEST_F(UrlDownload, FailingProgressAbortsUnderThrottle) {
  server->SetFault("/big.bin", HttpFault::Throttled(1 << 20));
  Recorder recorder;
  recorder.failAtChunk = 2;
  std::string target = (out / "big.bin").string();
  WriteFile(target, "old copy");
  EXPECT_EQ(
      URLDownloadToFileA(nullptr, server->Url("big.bin").c_str(), target.c_str(), 0, &recorder),
      E_ABORT);
  EXPECT_EQ(recorder.chunks, 3);
  EXPECT_EQ(ReadFile(target), "old copy") << "only a whole body replaces the target";
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"big.bin"});
}

TEST_F(UrlDownload, HttpRedirectIsFollowedAndTheStopHookAborts) {
  // The first download follows an HTTP redirect with no callback at all, passing nullptr.
  server->SetFault("/moved", HttpFault::Redirect(server->Url("small.bin")));
  std::string target = (out / "small.bin").string();
  ASSERT_EQ(URLDownloadToFileA(nullptr, server->Url("moved").c_str(), target.c_str(), 0, nullptr),
            S_OK);
  EXPECT_EQ(ReadFile(target), Pattern(5000));

  server->SetFault("/big.bin", HttpFault::Throttled(256 << 10));
  // After 300 ms another thread calls AbortRunningTransfers; the throttled 3 MiB body must still
  // be arriving then, so the call ends with E_ABORT and leaves no target.
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    qnvinet::AbortRunningTransfers();
  });
  std::string bigTarget = (out / "big.bin").string();
  EXPECT_EQ(
      URLDownloadToFileA(nullptr, server->Url("big.bin").c_str(), bigTarget.c_str(), 0, nullptr),
      E_ABORT);
  stopper.join();
  EXPECT_FALSE(fs::exists(bigTarget));
}

TEST_F(UrlDownload, TheCacheHoldsNothing) {
  // The cache must have no entry for a served URL; SetLastError(0) beforehand ensures the checked
  // code comes from this lookup.
  INTERNET_CACHE_ENTRY_INFOA info{};
  DWORD size = sizeof info;
  SetLastError(0);
  EXPECT_FALSE(GetUrlCacheEntryInfoA(server->Url("small.bin").c_str(), &info, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A fresh THttpCli per case appends the streamed body to a string and counts OnDocEnd.
// OnRequestDone's error must be 0 even for a 404, which still ends the document once.
// example.invalid is a reserved name that never resolves, so the proxy case can only succeed
// through the local server acting as proxy. The last request line the server saw must therefore
// carry the absolute URL.
TEST_F(UrlDownload, HttpCliReportsStatusBodyAndProxyRequests) {
  struct Case {
    const char* name;
    std::string url;
    bool viaProxy;
    int status;
    int error; // 0, or non-zero
    std::size_t bytes;
  } const kCases[] = {
      {"200", server->Url("small.bin"), false, 200, 0, 5000},
      {"404 ends the request normally", server->Url("none"), false, 404, 0, 0},
      {"through a proxy", "http://example.invalid/small.bin", true, 200, 0, 5000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    qnvinet::THttpCli client;
    client.URL = c.url;
    if (c.viaProxy) {
      client.Proxy = "127.0.0.1";
      client.ProxyPort = std::to_string(server->Port());
    }
    std::string body;
    int done = -1;
    int ends = 0;
    client.RcvdStream = [&](const char* data, std::size_t size) {
      body.append(data, size);
      return true;
    };
    client.OnDocEnd = [&](qnvinet::THttpCli&) { ++ends; };
    client.OnRequestDone = [&](qnvinet::THttpCli&, int error) { done = error; };
    client.Get();
    EXPECT_EQ(client.StatusCode, c.status);
    EXPECT_EQ(done, c.error);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(body.size(), c.bytes);
  }
  std::vector<std::string> lines = server->RequestLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "GET http://example.invalid/small.bin HTTP/1.1");
}

// An https site whose certificate no system authority signed must not be believed.
TEST_F(UrlDownload, SelfSignedHttpsIsRefused) {
  fs::path key = out / "key.pem";
  fs::path cert = out / "cert.pem";
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                     "-keyout '" +
                     key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::string script =
      "import http.server,ssl,sys,os\n"
      "os.chdir(sys.argv[3])\n"
      "s=http.server.HTTPServer(('127.0.0.1',0),http.server.SimpleHTTPRequestHandler)\n"
      "c=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER);c.load_cert_chain(sys.argv[1],sys.argv[2])\n"
      "s.socket=c.wrap_socket(s.socket,server_side=True)\n"
      "print(s.server_address[1],flush=True)\n"
      "s.handle_request()\n";
  fs::path scriptPath = out / "https.py";
  WriteFile(scriptPath, script);
  std::string command = "python3 '" + scriptPath.string() + "' '" + cert.string() + "' '" +
                        key.string() + "' '" + site.string() + "'";
  FILE* python = popen(command.c_str(), "r");
  ASSERT_NE(python, nullptr);
  int port = 0;
  ASSERT_EQ(fscanf(python, "%d", &port), 1);
  // The refusal is the point here, not the clock: python's handshake is slow on a busy machine.
  qnvinet::FetchLimits patient;
  patient.connectTimeoutMs = 30000;
  patient.stallSeconds = 30;
  // The limits are not restored here; TearDown puts back the ones saved before the test.
  qnvinet::SetThreadFetchLimits(patient);
  std::string target = (out / "secure.bin").string();
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/small.bin";
  EXPECT_EQ(URLDownloadToFileA(nullptr, url.c_str(), target.c_str(), 0, nullptr),
            INET_E_SECURITY_PROBLEM);
  // pclose waits for the python process to end before the target is checked.
  pclose(python);
  EXPECT_FALSE(fs::exists(target));
}

} // namespace
