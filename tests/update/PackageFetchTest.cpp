/*
 * Tests update::PackageFetch against a local HTTP server that serves the files under the "site"
 * folder on drive D. Each test writes package files and an index of sections. Each section carries
 * a "*checkfile=" list of "name;CRC;size=" entries. The test fetches that index into Temp.ini with
 * DownloadIndex, or reads an existing one with ReadIndex. It then calls ComputeTotalSize before
 * DownloadPackages or CopyLocalPackages, because the byte totals checked afterwards come from it.
 * Results are read from the Update and backup folders, from the RecordingView's rows, statuses and
 * progress texts, from the boxes recorded on the UpdateRoot, and from the server's request counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <zlib.h>

#include "UpdateFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "text/Gbk.h"
#include "update/PackageFetch.h"

namespace {

using namespace updatetest;
using qnvtest::HttpFault;
using qnvtest::LocalHttpServer;

// Formats zlib's CRC-32 of the bytes as eight zero-padded upper-case hexadecimal digits, the form
// the index entries carry; "abc", for example, prints as "352441C2". The buffer holds the eight
// digits plus the terminator.
std::string CrcHex(const std::string& bytes) {
  char text[9];
  std::snprintf(
      text, sizeof text, "%08lX",
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return text;
}

// A check-file entry for the bytes: "name;CRC;size=".
std::string Entry(const std::string& name, const std::string& bytes) {
  // The trailing "=" makes each entry an INI key with an empty value, so the whole entry lives in
  // the key.
  return name + ";" + CrcHex(bytes) + ";" + std::to_string(bytes.size()) + "=\r\n";
}

class PackageFetchTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The server maps request paths onto this folder, so a file written here is reachable as
    // server->Url(name).
    site = root.DriveD() / "site";
    fs::create_directories(site);
    server = std::make_unique<LocalHttpServer>(site.string());
    // The short stall and connect limits keep the reset and stall cases quick. The two retry
    // delays match the three requests that a retried fault is expected to make in
    // BrokenTransfersAreRetriedThenReported.
    fetch.Limits().transfer.stallSeconds = 2;
    fetch.Limits().transfer.connectTimeoutMs = 2000;
    fetch.Limits().retryDelaysMs = {10, 30};
    // Backup() expects the copies under VELM\backup on drive D, which follows from this BackupDir
    // setting.
    WriteFile(root.Program() / "UpdateLocal.ini", "[Update]\r\nBackupDir=backup\r\n");
  }
  void TearDown() override { server->Stop(); }

  // Serves an index of the given sections and fetches it into Temp.ini.
  bool ServeIndex(const std::string& bytes) {
    WriteFile(site / "index.ini", bytes);
    // Returns DownloadIndex's verdict, so HostileIndexesFetchNothing can check that an unusable
    // index is refused.
    return fetch.DownloadIndex(server->Url("index.ini"));
  }
  [[nodiscard]] fs::path Update(const std::string& name) const {
    return root.Program() / "Update" / name;
  }
  [[nodiscard]] fs::path Backup(const std::string& name) const {
    return root.DriveD() / "VELM" / "backup" / name;
  }

  UpdateRoot root;
  RecordingView view;
  update::UpdateTexts texts;
  update::PackageFetch fetch{UpdateRoot::ProgramFolder(), view, texts};
  fs::path site;
  std::unique_ptr<LocalHttpServer> server;
};

TEST_F(PackageFetchTest, DownloadsChecksAndBacksUp) {
  std::string a = Pattern(300000, 1);
  std::string b = Pattern(5000, 2);
  WriteFile(site / "a.zip", a);
  WriteFile(site / "b.zip", b);
  // P2 lists b.zip again, so the same file is named by two sections.
  ASSERT_TRUE(ServeIndex("[P1]\r\n*checkfile=\r\n" + Entry("a.zip", a) + Entry("b.zip", b) +
                         "[P2]\r\n*checkfile=\r\n" + Entry("b.zip", b)));
  fetch.ComputeTotalSize({"P1", "P2"});
  // Totals are summed per entry, not per distinct file: 300000 + 5000 + 5000 = 310000.
  EXPECT_EQ(fetch.TotalBytes(), 300000u + 5000 + 5000) << "a duplicate entry counts twice";
  fetch.DownloadPackages(server->Url("index.ini"), {"P1", "P2"});
  EXPECT_TRUE(fetch.AllFetched());
  EXPECT_EQ(fetch.DoneBytes(), fetch.TotalBytes());
  EXPECT_EQ(ReadFile(Update("a.zip")), a);
  EXPECT_EQ(ReadFile(Update("b.zip")), b);
  EXPECT_EQ(ReadFile(Backup("a.zip")), a);
  // The fetched index is kept in the backup folder as UpdateList.INI, byte for byte.
  EXPECT_EQ(ReadFile(Backup("UpdateList.INI")), ReadFile(root.Program() / "Temp.ini"));
  // One fetched row is reported per package, in the order the sections were given.
  EXPECT_EQ(view.fetchedRows, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(view.statuses.front(), "P1 --- a.zip");
  // 310000 bytes is 302.7 KiB, which rounds to 303 for both the done and the total figure.
  EXPECT_EQ(view.progressTexts.back(), "303K /303K");
  EXPECT_TRUE(root.boxes.empty());
}

// Three cases. A backup whose bytes match the entry's CRC is used without any request. A backup
// whose bytes differ is fetched again and overwritten. A CRC field of "0" disables the check, so
// even good backup bytes are not relied on and the file is fetched.
TEST_F(PackageFetchTest, BackupsAreTrustedOnlyWhenTheyCheckBothWays) {
  std::string good = Pattern(4000, 3);
  struct Case {
    const char* name;
    std::string backup;   // what lies in the backup folder
    std::string crcField; // of the entry
    std::size_t gets;     // requests for the file
  } const kCases[] = {
      {"matching backup: no GET", good, CrcHex(good), 0},
      {"mismatching backup: downloaded and replaced", Pattern(4000, 4), CrcHex(good), 1},
      {"CRC 0 never trusts a backup", good, "0", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The server's count is cumulative over the cases, so only the difference from this value is
    // compared.
    std::size_t before = server->CountRequests("/f.zip");
    WriteFile(site / "f.zip", good);
    // Rewritten for every case, because the previous case leaves a good backup in place.
    WriteFile(Backup("f.zip"), c.backup);
    ASSERT_TRUE(ServeIndex("[P]\r\n*checkfile=\r\nf.zip;" + c.crcField + ";4000=\r\n"));
    fetch.ComputeTotalSize({"P"});
    fetch.DownloadPackages(server->Url("index.ini"), {"P"});
    EXPECT_TRUE(fetch.AllFetched());
    EXPECT_EQ(server->CountRequests("/f.zip") - before, c.gets);
    EXPECT_EQ(ReadFile(Update("f.zip")), good);
    EXPECT_EQ(ReadFile(Backup("f.zip")), good);
  }
}

// Transport failures that may pass are retried: a reset, a stall and a short body each make three
// requests. A 404, a declared length below the body, a bad CRC, extra bytes and a redirect to a
// non-web URL are each given up after one request. Every case must leave no file, count nothing
// and show one box.
TEST_F(PackageFetchTest, BrokenTransfersAreRetriedThenReported) {
  std::string body = Pattern(200000, 5);
  std::string bad = Pattern(1000, 6);
  struct Case {
    const char* name;
    HttpFault fault;
    std::size_t requests;
    std::string served; // the bytes on the site (the index holds body's CRC and size)
  } const kCases[] = {
      {"404", HttpFault::Status(404), 1, body},
      {"reset", HttpFault::ResetAfter(50000), 3, body},
      {"stall", HttpFault::Stalled(HttpFault::Stall::AfterHeaders), 3, body},
      {"short body", HttpFault::ShortBody(100), 3, body},
      {"declared length below the body", HttpFault::DeclaredLength(1000), 1, body},
      {"bad CRC", HttpFault(), 1,
       [&] {
         std::string s = body;
         // Flipping one bit keeps the size at 200000 but changes the CRC from the one in the
         // index.
         s[77] ^= 1;
         return s;
       }()},
      {"body past its size", HttpFault(), 1, body + "tail"},
      {"redirect to a file URL", HttpFault::Redirect("file:///etc/passwd"), 1, body},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh name for each case keeps the fault and the request count of one case from reaching
    // the next.
    std::string name = "f" + std::to_string(n++) + ".zip";
    WriteFile(site / name, c.served);
    server->SetFault("/" + name, c.fault);
    // Cleared so that exactly one box per failing case can be checked.
    root.boxes.clear();
    ASSERT_TRUE(ServeIndex("[P]\r\n*checkfile=\r\n" + Entry(name, body)));
    fetch.ComputeTotalSize({"P"});
    fetch.DownloadPackages(server->Url("index.ini"), {"P"});
    EXPECT_FALSE(fetch.AllFetched());
    EXPECT_EQ(fetch.CompletePackages(), 0u);
    EXPECT_EQ(fetch.DoneBytes(), 0u) << "nothing is counted";
    EXPECT_EQ(server->CountRequests("/" + name), c.requests);
    EXPECT_FALSE(fs::exists(Update(name))) << "no file is left";
    EXPECT_FALSE(fs::exists(Backup(name)));
    ASSERT_EQ(root.boxes.size(), 1u);
    EXPECT_EQ(root.boxes[0].text, "无法下载文件　" + server->Url(name));
    EXPECT_EQ(root.boxes[0].caption, "无法下载文件\x19\x1a从：");
  }
}

// A size field that is not a number counts as zero, so only the first entry's 3000 bytes make up
// the total. The non-ASCII name goes out as its GBK bytes, percent-encoded, in the request line.
TEST_F(PackageFetchTest, SizesThatAreNoNumbersCountZeroAndNamesGoOutInGbk) {
  std::string body = Pattern(3000, 7);
  // The site file is named with GBK bytes, which are what the request path holds.
  WriteFile(site / text::GbkFromUtf8("升级包.zip"), body);
  WriteFile(site / "n.zip", body);
  ASSERT_TRUE(ServeIndex(text::GbkFromUtf8("[P]\r\n*checkfile=\r\n" + Entry("升级包.zip", body) +
                                           "n.zip;" + CrcHex(body) + ";abc=\r\n")));
  fetch.ComputeTotalSize({"P"});
  EXPECT_EQ(fetch.TotalBytes(), 3000u);
  fetch.DownloadPackages(server->Url("index.ini"), {"P"});
  EXPECT_TRUE(fetch.AllFetched());
  EXPECT_EQ(fetch.DoneBytes(), 3000u);
  std::vector<std::string> lines = server->RequestLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /%C9%FD%BC%B6%B0%FC.zip HTTP/1.1"),
            lines.end());
  EXPECT_EQ(ReadFile(Update("升级包.zip")), body);
}

// A package file named multiurl.INI (its case differs from the program's MultiUrl.ini) replaces
// the program's site list only when the fetched list passes as usable. No ".new" file is left
// behind in either case.
TEST_F(PackageFetchTest, AFetchedSiteListReplacesTheProgramsCopyOnlyWhenUsable) {
  WriteFile(root.Program() / "MultiUrl.ini", "Old\r\nhttp://old/i.ini\r\n");
  struct Case {
    const char* name;
    std::string list;
    bool replaces;
  } const kCases[] = {
      {"a good list", "New\r\nhttps://new/i.ini\r\n", true},
      {"no web pair", "Evil\r\nfile:///etc/passwd\r\n", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Read per case, so the second case compares against whatever the first case left.
    std::string before = ReadFile(root.Program() / "MultiUrl.ini");
    WriteFile(site / "multiurl.INI", c.list);
    ASSERT_TRUE(ServeIndex("[P]\r\n*checkfile=\r\n" + Entry("multiurl.INI", c.list)));
    fetch.ComputeTotalSize({"P"});
    fetch.DownloadPackages(server->Url("index.ini"), {"P"});
    EXPECT_TRUE(fetch.AllFetched());
    EXPECT_EQ(ReadFile(root.Program() / "MultiUrl.ini"), c.replaces ? c.list : before);
    EXPECT_FALSE(fs::exists(root.Program() / "MultiUrl.ini.new"));
  }
}

// At 512 KiB/s the 2 MiB body needs about four seconds, so finishing within three proves that
// Cancel, called from the view's pump after 300 ms, stops the transfer mid-body.
TEST_F(PackageFetchTest, CancelUnderThrottleStopsWithoutAFile) {
  std::string body = Pattern(2 << 20, 8);
  WriteFile(site / "slow.zip", body);
  server->SetFault("/slow.zip", HttpFault::Throttled(512 << 10));
  // b.zip follows slow.zip in the section; it must never be requested after the cancel.
  ASSERT_TRUE(ServeIndex("[P]\r\n*checkfile=\r\n" + Entry("slow.zip", body) + Entry("b.zip", "x")));
  fetch.ComputeTotalSize({"P"});
  auto start = std::chrono::steady_clock::now();
  view.onPump = [&] {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300)) {
      fetch.Cancel();
    }
  };
  fetch.DownloadPackages(server->Url("index.ini"), {"P"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(fetch.AllFetched());
  EXPECT_FALSE(fs::exists(Update("slow.zip")));
  // A cancel ends the whole fetch, not just the current file.
  EXPECT_EQ(server->CountRequests("/b.zip"), 0u) << "the fetch ends at the cancel";
  EXPECT_TRUE(root.boxes.empty());
  EXPECT_GT(view.pumps, 2);
}

// Each index must be refused before anything is fetched. The checks are that Temp.ini is not kept,
// Index() stays null and exactly one connection-error box is shown.
TEST_F(PackageFetchTest, HostileIndexesFetchNothing) {
  struct Case {
    const char* name;
    std::string index;
  } const kCases[] = {
      {"an HTML page", "<html>not found</html>"},
      {"2 MiB", "[P]\r\n*checkfile=\r\na;1;1=\r\n" + std::string(2 << 20, ';')},
      {"..", "[P]\r\n*checkfile=\r\n..\\x;1;1=\r\n"},
      {"a device", "[P]\r\n*checkfile=\r\nAUX.zip;1;1=\r\n"},
      {"duplicates", "[P]\r\nk=\r\n[p]\r\nk=\r\n"},
      {"huge size", "[P]\r\n*checkfile=\r\na;1;99999999999=\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    root.boxes.clear();
    EXPECT_FALSE(ServeIndex(c.index));
    EXPECT_FALSE(fs::exists(root.Program() / "Temp.ini"));
    EXPECT_EQ(fetch.Index(), nullptr);
    ASSERT_EQ(root.boxes.size(), 1u);
    EXPECT_EQ(root.boxes[0].text, "无法连接到升级服务器,或者服务器没有可用的升级包");
    EXPECT_EQ(root.boxes[0].caption, "连接错误");
  }
  root.boxes.clear();
  // An index that the server does not have gives the same single box.
  EXPECT_FALSE(fetch.DownloadIndex(server->Url("missing.ini")));
  EXPECT_EQ(root.boxes.size(), 1u);
}

// CopyLocalPackages takes packages from a folder instead of the server. a.zip copies and counts
// its 1000 bytes. gone.zip is missing locally and bad.zip has wrong bytes, so both stale targets
// in Update are removed and each failure shows a box, two in all.
TEST_F(PackageFetchTest, LocalCopiesAreCheckedAndStaleTargetsGo) {
  fs::path local = root.DriveD() / "local";
  std::string a = Pattern(1000, 9);
  WriteFile(local / "a.zip", a);
  WriteFile(Update("gone.zip"), "stale copy of an earlier run");
  WriteFile(Update("bad.zip"), "stale");
  WriteFile(local / "bad.zip", "wrong bytes");
  WriteFile(root.Program() / "Temp.ini", "[P]\r\n*checkfile=\r\n" + Entry("a.zip", a) +
                                             Entry("gone.zip", "x") + Entry("bad.zip", "right"));
  ASSERT_TRUE(fetch.ReadIndex());
  fetch.ComputeTotalSize({"P"});
  // The Windows-style path names the fixture's drive D folder written above.
  fetch.CopyLocalPackages("D:\\local", {"P"});
  EXPECT_FALSE(fetch.AllFetched());
  EXPECT_EQ(fetch.DoneBytes(), 1000u);
  EXPECT_EQ(ReadFile(Update("a.zip")), a);
  EXPECT_FALSE(fs::exists(Update("gone.zip")));
  EXPECT_FALSE(fs::exists(Update("bad.zip")));
  ASSERT_EQ(root.boxes.size(), 2u);
  EXPECT_EQ(root.boxes[0].text, "无法下载文件　D:\\local\\gone.zip");
}

// Runs the same protocol against python's http.server to check interoperation beyond the test
// server.
TEST_F(PackageFetchTest, EndToEndFromPythonsHttpServer) {
  std::string a = Pattern(100000, 10);
  fs::path pySite = root.DriveD() / "py";
  WriteFile(pySite / "a.zip", a);
  WriteFile(pySite / "index.ini",
            "[P]\r\n*version=\r\n3.0=\r\n*checkfile=\r\n" + Entry("a.zip", a));
  // "Serving HTTP on 127.0.0.1 port 12345 (http://127.0.0.1:12345/) ..."
  ChildProcess python({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1"},
                      pySite.string());
  // With port 0 the server picks a free port and prints it on its first line; -u keeps that line
  // from being buffered.
  std::string line = python.ReadLine();
  std::size_t at = line.find("port ");
  ASSERT_NE(at, std::string::npos) << line;
  // Skips the five characters of "port ".
  int port = std::atoi(line.c_str() + at + 5);
  // python's server is slow to answer on a busy machine; this test is about the protocol.
  fetch.Limits().transfer.stallSeconds = 30;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/index.ini";
  ASSERT_TRUE(fetch.DownloadIndex(url));
  // The "*version=" block of the section provides the package's version text.
  EXPECT_EQ(fetch.Index()->packages[0].version, "3.0");
  fetch.ComputeTotalSize({"P"});
  fetch.DownloadPackages(url, {"P"});
  EXPECT_TRUE(fetch.AllFetched());
  EXPECT_EQ(ReadFile(Update("a.zip")), a);
}

} // namespace
