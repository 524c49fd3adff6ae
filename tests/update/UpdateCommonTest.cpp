/*
 * Unit tests for the update helpers: CRC-32, index entry fields and plain file names, the version
 * record and section copies, the progress text and file URLs, speed measurement, the registry
 * proxy settings, the speed column, site lists, and asking the suite's other programs to exit. The
 * last group starts SuiteWindowHelper processes that each own a window. Their reports are awaited
 * on this thread's message queue by polling qnvwin32::MessageQueueFd.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <fstream>
#include <poll.h>

#include "UpdateFixture.h"
#include "text/Gbk.h"
#include "update/PackageFetch.h"
#include "update/SiteList.h"
#include "update/untCommon.h"
#include "update/untHttpSpeed.h"
#include "qnvwin32/Shell.h"
#include "qnvwin32/WindowLayer.h"
#include "windows.h"

namespace {

using namespace updatetest;

// Crc32Update is the running form: start from all ones and invert at the end. An empty string
// leaves 0xFFFFFFFF, which inverts to 0.
std::uint32_t CrcOf(const std::string& s) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  return ~update::Crc32Update(0xFFFFFFFFu, bytes);
}

TEST(UpdateCrc, KnownValuesChunksAndAnIndependentCheck) {
  EXPECT_EQ(CrcOf("abc"), 0x352441C2u);
  EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(CrcOf(""), 0u);

  std::string data = Pattern(5 << 20);
  std::uint32_t r = 0xFFFFFFFFu;
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  // Chunk sizes grow as 1, 10, 37, 118 and so on (step * 3 + 7), and the last chunk is clipped to
  // what is left.
  for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 + 7) {
    r = update::Crc32Update(r, bytes.subspan(at, std::min(step, bytes.size() - at)));
  }
  EXPECT_EQ(~r, CrcOf(data)) << "chunked equals whole";

  UpdateRoot root;
  fs::path file = root.Program() / "five.bin";
  WriteFile(file, data);
  WriteFile(root.Program() / "empty.bin", "");
  // zlib's crc32 in python gives an independent value, printed as eight upper-case hex digits.
  std::string command = "python3 -c \"import zlib,sys; print('%08X' % zlib.crc32(open(sys.argv[1],"
                        "'rb').read()))\" '" +
                        file.string() + "'";
  FILE* python = popen(command.c_str(), "r");
  ASSERT_NE(python, nullptr);
  char line[32] = {};
  ASSERT_NE(fgets(line, sizeof line, python), nullptr);
  pclose(python);
  std::optional<std::uint32_t> crc = update::FileCrc32(UpdateRoot::ProgramFolder() + "five.bin");
  ASSERT_TRUE(crc.has_value());
  EXPECT_EQ(*crc, std::stoul(line, nullptr, 16));
  // An empty file gives 0, while a missing file gives no value at all.
  EXPECT_EQ(update::FileCrc32(UpdateRoot::ProgramFolder() + "empty.bin"), 0u);
  EXPECT_EQ(update::FileCrc32(UpdateRoot::ProgramFolder() + "none.bin"), std::nullopt);
}

// An empty text or "0" skips the check and matches even for a missing file. Hex digits match in
// either case. More than eight digits never match, even when a leading 0 keeps the value equal.
// "00000000" is a real check, so a missing file fails it.
TEST(UpdateCrc, CheckFileCrcCases) {
  UpdateRoot root;
  WriteFile(root.Program() / "abc.txt", "abc");
  const std::string abc = UpdateRoot::ProgramFolder() + "abc.txt";
  const std::string none = UpdateRoot::ProgramFolder() + "none.txt";
  struct Case {
    const char* name;
    std::string path;
    const char* crc;
    bool matches;
  } const kCases[] = {
      {"empty text: no check", abc, "", true},
      {"\"0\": no check", abc, "0", true},
      {"upper case", abc, "352441C2", true},
      {"lower case", abc, "352441c2", true},
      {"9 digits, even with a leading 0", abc, "0352441C2", false},
      {"wrong", abc, "352441C3", false},
      {"not hexadecimal", abc, "xyz", false},
      {"9 digits", abc, "1352441C2", false},
      {"an unreadable file never matches, not even CRC 0", none, "00000000", false},
      {"an unreadable file without a check", none, "0", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(update::CheckFileCrc(c.path, c.crc), c.matches);
  }
}

// The file is the text before the first ';' and the size is the text after the last one. The CRC
// is whatever lies between them, so "a;b;c;7" gives "b;c". Without a ';' the whole entry serves as
// both file and size, and a single ';' leaves the CRC empty.
TEST(UpdateFields, EntryFieldsAndPlainNames) {
  struct Field {
    const char* entry;
    const char* file;
    const char* crc;
    const char* size;
  } const kFields[] = {
      {"a.zip;;5", "a.zip", "", "5"},
      {"a;b;c;7", "a", "b;c", "7"},
      {"a.zip", "a.zip", "", "a.zip"},
      {"a.zip;1A", "a.zip", "", "1A"},
  };
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.entry);
    EXPECT_EQ(update::ExtractFileField(f.entry), f.file);
    EXPECT_EQ(update::ExtractCrcField(f.entry), f.crc);
    EXPECT_EQ(update::ExtractSizeField(f.entry), f.size);
  }
  // Sizes above 32 bits are accepted; empty, signed or non-digit text gives no value.
  EXPECT_EQ(update::ParseSizeField("4294967296"), 4294967296u);
  EXPECT_EQ(update::ParseSizeField("abc"), std::nullopt);
  EXPECT_EQ(update::ParseSizeField(""), std::nullopt);
  EXPECT_EQ(update::ParseSizeField("-1"), std::nullopt);

  // Separators, a drive colon, quotes, wildcards, control characters, "." and "..", a trailing dot
  // or space, and empty names are refused. Device names are refused with or without an extension,
  // but COM0 and console pass. The 200-byte limit is counted in GBK: 101 "中" make 202 bytes and
  // fail, while 200 'a' pass.
  struct Name {
    std::string name;
    bool plain;
  } const kNames[] = {
      {"a.zip", true},
      {"升级包.zip", true},
      {"..\\unzip.exe", false},
      {"../x", false},
      {"a/b", false},
      {"C:x", false},
      {"a\"b", false},
      {"a*b", false},
      {"a\tb", false},
      {".", false},
      {"..", false},
      {"a.", false},
      {"a ", false},
      {"", false},
      {"NUL", false},
      {"nul.txt", false},
      {"com1", false},
      {"LPT9.log", false},
      {"COM0", true},
      {"console", true},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {[] {
         std::string s;
         for (int i = 0; i < 101; ++i) {
           s += "中";
         }
         return s;
       }(),
       false}, // 202 GBK bytes
  };
  for (const Name& n : kNames) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(update::IsPlainFileName(n.name), n.plain);
  }
}

TEST(UpdateRecord, StartValueVersionLineAndSectionCopies) {
  EXPECT_EQ(update::UpdateStartValue(2003, 1, 1), 263354);
  EXPECT_EQ(update::UpdateStartValue(1899, 12, 30), 0);

  UpdateRoot root;
  const std::string local = UpdateRoot::ProgramFolder() + "UpdateLocal.ini";
  // The first call leaves "[VER] Version=1.0" in the file and reports it after the prefix; later
  // calls read whatever Version holds.
  EXPECT_EQ(update::CurrentVersionText(local, "V "), "V 1.0");
  EXPECT_EQ(ReadFile(root.Program() / "UpdateLocal.ini"), "[VER]\r\nVersion=1.0\r\n");
  WriteFile(root.Program() / "UpdateLocal.ini", "[VER]\r\nVersion=2.5\r\n");
  EXPECT_EQ(update::CurrentVersionText(local, "V "), "V 2.5");

  text::IniDocument index = text::IniDocument::FromBytes(
      "[P1]\r\n*version=\r\n2.0=\r\n*checkfile=\r\na.zip;1;2=\r\n; note\r\n[P2]\r\nx=1\r\n");
  const std::string record = UpdateRoot::ProgramFolder() + "UpdateList.ini";
  // The copy ends at the next header and leaves out the "; note" comment line. "p1" finds the
  // section P1 but writes its header as given, and every call appends.
  ASSERT_TRUE(update::CopyIniSection(index, "P1", record));
  ASSERT_TRUE(update::CopyIniSection(index, "p1", record));
  EXPECT_EQ(ReadFile(root.Program() / "UpdateList.ini"),
            "[P1]\r\n*version=\r\n2.0=\r\n*checkfile=\r\na.zip;1;2=\r\n"
            "[p1]\r\n*version=\r\n2.0=\r\n*checkfile=\r\na.zip;1;2=\r\n")
      << "a copy always appends, so the positional count grows by one";
}

TEST(UpdateRecord, StartChecksNeedASiteList) {
  UpdateRoot root;
  // Without MultiUrl.ini the check fails with one box but still creates the Update folder.
  EXPECT_FALSE(update::CheckUpdateFiles(UpdateRoot::ProgramFolder()));
  ASSERT_EQ(root.boxes.size(), 1u);
  EXPECT_EQ(root.boxes[0].text, "无法找到文件 MultiUrl.ini !");
  EXPECT_EQ(root.boxes[0].caption, "提示");
  EXPECT_TRUE(fs::is_directory(root.Program() / "Update"));

  WriteFile(root.Program() / "MultiUrl.ini", "Site\r\nhttp://a/b.ini\r\n");
  // Once the list exists it is copied into Update only if no copy is there, so the later change
  // does not reach it.
  EXPECT_TRUE(update::CheckUpdateFiles(UpdateRoot::ProgramFolder()));
  WriteFile(root.Program() / "MultiUrl.ini", "changed");
  EXPECT_TRUE(update::CheckUpdateFiles(UpdateRoot::ProgramFolder()));
  EXPECT_EQ(ReadFile(root.Program() / "Update" / "MultiUrl.ini"), "Site\r\nhttp://a/b.ini\r\n")
      << "an existing site list is never overwritten";
}

// Kilobytes round half to even: 512 is 0.5 and gives 0, 1536 is 1.5 and gives 2, 2560 is 2.5 and
// gives 2, and 513 lies just above half and gives 1. FileUrl percent-encodes the name's GBK bytes
// and turns the space into %20.
TEST(UpdateProgress, KilobytesRoundHalfToEvenAndFileUrls) {
  struct Case {
    std::uint64_t done;
    const char* text;
  } const kCases[] = {{512, "0K /2K"}, {1536, "2K /2K"}, {2560, "2K /2K"}, {513, "1K /2K"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.done);
    EXPECT_EQ(update::PackageFetch::ProgressText(c.done, 2048), c.text);
  }
  EXPECT_EQ(update::PackageFetch::FileUrl("http://h/p/", "升级包 1.zip"),
            "http://h/p/%C9%FD%BC%B6%B0%FC%201.zip");
}

TEST(UpdateSpeed, FormulaProxyAndColumn) {
  // The time is in tenths of a second and the result is in KiB per second. With 2048 bytes at the
  // floor of 0.01 tenths (0.001 s), that is 2048 * 1000 / 1024 = 2000. Any non-zero transfer
  // reports at least 1.
  EXPECT_EQ(update::SpeedFromTransfer(1024, 10), 1) << "1 KiB in a second";
  EXPECT_EQ(update::SpeedFromTransfer(512 * 1024, 10), 512);
  EXPECT_EQ(update::SpeedFromTransfer(100, 10), 1) << "anything that answers reports 1";
  EXPECT_EQ(update::SpeedFromTransfer(2048, 0.001), 2048 * 1000 / 1024)
      << "a time below 0.01 tenth counts as 0.01";

  UpdateRoot root;
  // ProxyServer may be per protocol, where the http entry is used, or a single host:port. Disabled
  // settings and a missing port give empty strings. ProxyEnable is read whether it is stored as a
  // DWORD or as four binary bytes.
  struct Case {
    const char* name;
    bool binary;
    DWORD enable;
    const char* server;
    const char* host;
    const char* port;
  } const kCases[] = {
      {"per protocol", false, 1, "http=p:8080;https=q:1", "p", "8080"},
      {"one for all", false, 1, "p:3128", "p", "3128"},
      {"disabled", false, 0, "p:3128", "", ""},
      {"enable as 4 binary bytes", true, 1, "p:3128", "p", "3128"},
      {"no port", false, 1, "p", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "ProxyEnable", 0, c.binary ? REG_BINARY : REG_DWORD,
                   reinterpret_cast<const BYTE*>(&c.enable), sizeof c.enable);
    RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.server),
                   static_cast<DWORD>(std::strlen(c.server) + 1));
    RegCloseKey(key);
    // The preset values show that GetIEProxy always overwrites both outputs.
    std::string host = "x";
    std::string port = "y";
    update::GetIEProxy(host, port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }

  update::UpdateTexts texts;
  struct Column {
    const char* name;
    std::vector<int> speeds;
    std::vector<std::string> texts;
    std::optional<std::size_t> selected;
  } const kColumns[] = {
      {"fastest marked", {50, -1, 120}, {"50", "连接错误", "120(最快)"}, 2},
      {"a failing first row", {-1, 7, 3}, {"连接错误", "7(最快)", "3"}, 1},
      {"the first of equal ones", {9, 9}, {"9(最快)", "9"}, 0},
      {"all failing", {-1, -1}, {"连接错误", "连接错误"}, std::nullopt},
  };
  for (const Column& c : kColumns) {
    SCOPED_TRACE(c.name);
    std::vector<update::SiteRow> rows;
    for (int speed : c.speeds) {
      rows.push_back({"s", "http://s/i.ini", speed});
    }
    update::SpeedColumn column = update::SpeedColumnTexts(rows, texts);
    EXPECT_EQ(column.texts, c.texts);
    EXPECT_EQ(column.selected, c.selected);
  }

  std::vector<update::SiteRow> rows(2);
  update::SpeedRound round(rows.size());
  // Take accepts a row only when it is in range and reporting for the first time, so the second
  // report leaves the speed at 10. Complete needs every row, failures included.
  EXPECT_FALSE(round.Take(rows, 5, 10)) << "a row out of range is ignored";
  EXPECT_FALSE(round.Take(rows, -1, 10));
  EXPECT_TRUE(round.Take(rows, 1, 10));
  EXPECT_FALSE(round.Take(rows, 1, 99)) << "a row reports once";
  EXPECT_EQ(rows[1].speed, 10);
  EXPECT_FALSE(round.Complete());
  EXPECT_TRUE(round.Take(rows, 0, -1));
  EXPECT_TRUE(round.Complete());
}

TEST(UpdateSites, SiteListPairsAndUrls) {
  // Lines pair up as a name then a URL, with CRLF or LF endings. The unpaired "odd" is dropped and
  // the names are read from GBK.
  std::vector<update::SiteRow> rows = update::ParseSiteList(
      text::GbkFromUtf8("主站\r\nhttp://a/x/i.ini\r\nB\nhttps://b/i.ini\r\nodd"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "主站");
  EXPECT_EQ(rows[1].url, "https://b/i.ini");
  EXPECT_TRUE(update::IsUsableSiteList(rows));
  // A list is usable only with web URLs; a file URL or a page without pairs is refused.
  EXPECT_FALSE(update::IsUsableSiteList(update::ParseSiteList("A\r\nfile:///etc/passwd\r\n")));
  EXPECT_FALSE(update::IsUsableSiteList(update::ParseSiteList("<html>\r\n")));
  // SpeedTestUrl replaces the last path part with "stand", while BaseUrl keeps everything up to
  // the last slash.
  EXPECT_EQ(update::SpeedTestUrl("http://a/x/i.ini"), "http://a/x/stand");
  EXPECT_EQ(update::BaseUrl("http://a/x/i.ini"), "http://a/x/");
}

} // namespace

namespace {

// Drains the queue, discarding other messages until the wanted one appears. In between it polls
// the queue's descriptor for at most the time left, then returns false once the deadline passes.
bool WaitForReport(UINT wanted, MSG* msg, int timeoutMs = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg->message == wanted) {
        return true;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd p{qnvwin32::MessageQueueFd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

struct SuiteChild {
  PROCESS_INFORMATION info{};
  HWND window = nullptr;
  std::string out;
};

// A family window in a program of its own, writing what it is asked to out.
SuiteChild StartSuiteWindow(const std::string& className, const std::string& title,
                            LONG_PTR mark, int ms, const std::string& out) {
  SuiteChild child;
  child.out = out;
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(mark));
  std::string line = "SuiteWindowHelper " + className + " \"" + title + "\" " + hex + " " +
                     std::to_string(ms) + " " + std::to_string(GetCurrentThreadId());
  // Called for its effect before the child starts, so this thread's queue exists when the report
  // arrives.
  qnvwin32::MessageQueueFd();
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                      &child.info)) {
    // On failure window stays null, which the tests assert against.
    return child;
  }
  MSG msg;
  if (WaitForReport(WM_APP, &msg)) {
    child.window = reinterpret_cast<HWND>(msg.wParam);
  }
  return child;
}

std::string Asked(const SuiteChild& child) {
  std::ifstream in(child.out);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One line per request, in the form the helper writes: the asker's window handle in hex, or "0"
// when none is given.
std::string HexLine(HWND window) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
  return hex;
}

void Close(SuiteChild& child) {
  PostMessageA(child.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  CloseHandle(child.info.hProcess);
  CloseHandle(child.info.hThread);
}

// A TfrmQNGDKvMain window with an empty title makes CloseSuitePrograms ask QNGD2.EXE to exit,
// hidden and with "--exit". With the network flag set and qngdNet.exe present, qngdNet.exe is
// asked the same way. Only a TfrmMainMsg window carrying kSuiteMarker is asked, and it receives
// the asking application's window; other marks and no mark are left alone.
TEST(UpdateSuitePrograms, TheFamilysOutsideProgramsAreAskedToExit) {
  UpdateRoot root;
  std::vector<qnvwin32::ShellExecuteCall> calls;
  qnvwin32::SetShellExecuteObserver([&](const qnvwin32::ShellExecuteCall& call) {
    calls.push_back(call);
    return true;
  });
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "TfrmQNGDKvMain";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND viewer = CreateWindowExA(0, "TfrmQNGDKvMain", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(viewer, nullptr);
  WriteFile(fs::path(root.root.DriveC("suite")) / "qngdNet.exe", "MZ");
  windowClass.lpszClassName = "TApplication";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND application = CreateWindowExA(0, "TApplication", "Update", 0, 0, 0, 0, 0, nullptr, nullptr,
                                     nullptr, nullptr);

  const std::string scratch = root.root.Scratch();
  SuiteChild marked =
      StartSuiteWindow("TfrmMainMsg", "", update::kSuiteMarker, 0, scratch + "/marked.txt");
  SuiteChild other = StartSuiteWindow("TfrmMainMsg", "", 0x1234, 0, scratch + "/other.txt");
  SuiteChild unmarked = StartSuiteWindow("TfrmMainMsg", "", 0, 0, scratch + "/unmarked.txt");
  ASSERT_NE(marked.window, nullptr);
  ASSERT_NE(other.window, nullptr);
  ASSERT_NE(unmarked.window, nullptr);

  update::CloseSuitePrograms(UpdateRoot::ProgramFolder(), true, application);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].verb, "open");
  EXPECT_EQ(calls[0].file, "C:\\suite\\Update\\..\\QNGD2.EXE");
  EXPECT_EQ(calls[0].parameters, "--exit");
  EXPECT_EQ(calls[0].show, SW_HIDE);
  EXPECT_EQ(calls[0].owner, nullptr);
  EXPECT_EQ(calls[1].file, "C:\\suite\\Update\\..\\qngdNet.exe");
  EXPECT_EQ(calls[1].parameters, "--exit");
  EXPECT_EQ(calls[1].show, SW_HIDE);
  EXPECT_EQ(Asked(marked), HexLine(application)) << "once, with the asking program's window";
  EXPECT_EQ(Asked(other), "");
  EXPECT_EQ(Asked(unmarked), "");

  calls.clear();
  update::CloseSuitePrograms(UpdateRoot::ProgramFolder(), false, application);
  ASSERT_EQ(calls.size(), 1u) << "no network program when it is not asked for";
  EXPECT_EQ(calls[0].file, "C:\\suite\\Update\\..\\QNGD2.EXE");
  // Each call asks the marked window again, so a second line is appended.
  EXPECT_EQ(Asked(marked), HexLine(application) + HexLine(application));

  calls.clear();
  ASSERT_TRUE(SetWindowTextA(viewer, "x"));
  update::CloseSuitePrograms(UpdateRoot::ProgramFolder(), false, application);
  EXPECT_TRUE(calls.empty()) << "the viewer's window is only the one with an empty title";

  calls.clear();
  fs::remove(fs::path(root.root.DriveC("suite")) / "qngdNet.exe");
  update::CloseSuitePrograms(UpdateRoot::ProgramFolder(), true, application);
  // The viewer still has the title "x" here, so neither program is expected.
  EXPECT_TRUE(calls.empty()) << "no network program in the folder";

  qnvwin32::SetShellExecuteObserver({});
  for (SuiteChild* child : {&marked, &other, &unmarked}) {
    Close(*child);
  }
}

// The helper waits 60 s before answering. CloseSuitePrograms must give up on it within about five
// seconds, and since no owner was passed it writes "0".
TEST(UpdateSuitePrograms, AHungMessageWindowHoldsTheAskerForAtMostFiveSeconds) {
  UpdateRoot root;
  SuiteChild sleeper = StartSuiteWindow("TfrmMainMsg", "", update::kSuiteMarker, 60000,
                                        root.root.Scratch() + "/sleeper.txt");
  ASSERT_NE(sleeper.window, nullptr);
  auto start = std::chrono::steady_clock::now();
  update::CloseSuitePrograms(UpdateRoot::ProgramFolder(), false, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(Asked(sleeper), "0\n") << "it was asked";
  // The hung helper never handles WM_CLOSE in time, so it is terminated instead of closed.
  ASSERT_TRUE(TerminateProcess(sleeper.info.hProcess, 9));
  EXPECT_EQ(WaitForSingleObject(sleeper.info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  CloseHandle(sleeper.info.hProcess);
  CloseHandle(sleeper.info.hThread);
}

} // namespace
