// The wizard's routines end to end from a local update folder, with a stand-in installer
// "UnZipRun.exe" that answers as each package's name says: the record, the version, the log,
// the summary, failures that stop, results that do not count, the restart and the close.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "UpdateFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "text/Gbk.h"
#include "update/UpdateSession.h"
#include "windows.h"
#include "winreg.h"
#include "tests/support/BuildTree.h"

namespace {

using namespace updatetest;
using qnvwin32::Platform;

update::UpdateSession* gSession = nullptr;

LRESULT CALLBACK WizardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (gSession != nullptr && gSession->HandleMessage(message, wParam, lParam)) {
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The form's part: its window is the message target, and pumping dispatches to the session.
class WizardView : public RecordingView {
public:
  HWND Owner() override { return window; }
  void ProcessMessages() override {
    RecordingView::ProcessMessages();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
    }
  }
  HWND window = nullptr;
};

std::string Entry(const std::string& name, const std::string& bytes) {
  char crc[9];
  std::snprintf(
      crc, sizeof crc, "%08lX",
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return name + ";" + crc + ";" + std::to_string(bytes.size()) + "=\r\n";
}

struct Wizard {
  explicit Wizard(Platform platform = Platform::Nt)
      : root(platform), session(UpdateRoot::ProgramFolder(), view, texts) {
    setenv("LD_LIBRARY_PATH", qnvtest::BinDir().c_str(), 1);
    fs::copy_file(qnvtest::BuildTreeDir() + "/tests/UnZipRunHelper", root.Program() / "UnZipRun.exe");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WizardProc;
    windowClass.lpszClassName = "TfrmUpdateOnline";
    RegisterClassA(&windowClass);
    view.window = CreateWindowExA(0, "TfrmUpdateOnline", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    gSession = &session;
    root.answer = IDOK;
  }
  ~Wizard() {
    gSession = nullptr;
    DestroyWindow(view.window);
  }
  Wizard(const Wizard&) = delete;
  Wizard& operator=(const Wizard&) = delete;

  // A local update folder D:\pkgs offering the sections, the first `applied` of them recorded.
  void Offer(const std::vector<std::string>& sections, std::size_t applied) {
    std::string index;
    std::string record;
    unsigned seed = 1;
    for (const std::string& s : sections) {
      std::string bytes = Pattern(1000 + seed, seed);
      ++seed;
      WriteFile(Local() / (s + ".zip"), bytes);
      index += "[" + s + "]\r\n*version=\r\nv_" + s + "=\r\n*logfile=\r\n" + s +
               ".log=\r\n*checkfile=\r\n" + Entry(s + ".zip", bytes);
      if (applied > 0) {
        record += "[" + s + "]\r\nx=\r\n";
        --applied;
      }
    }
    WriteFile(Local() / "UpdateList.ini", index);
    if (!record.empty()) {
      WriteFile(root.Program() / "Update" / "UpdateList.ini", record);
    }
  }
  [[nodiscard]] fs::path Local() const { return root.DriveD() / "pkgs"; }

  // Search, fetch and (as the boxes answer) install.
  void Run() {
    ASSERT_TRUE(session.SearchLocal("D:\\pkgs"));
    session.FetchPackages();
    Drain();
  }
  // Handles what was posted meanwhile.
  void Drain() {
    for (int i = 0; i < 5; ++i) {
      view.ProcessMessages();
      Sleep(10);
    }
  }

  [[nodiscard]] std::vector<std::string> Ran() const {
    std::vector<std::string> lines;
    std::string all = ReadFile(root.Program() / "ran.txt");
    for (std::size_t pos = 0; pos < all.size();) {
      std::size_t end = all.find('\n', pos);
      lines.push_back(all.substr(pos, end - pos));
      pos = end + 1;
    }
    return lines;
  }
  [[nodiscard]] std::size_t Recorded() const {
    std::string record = ReadFile(root.Program() / "Update" / "UpdateList.ini");
    return static_cast<std::size_t>(std::count(record.begin(), record.end(), '['));
  }
  [[nodiscard]] std::string Local(const char* section, const char* key) const {
    std::string ini = ReadFile(root.Program() / "UpdateLocal.ini");
    text::IniDocument doc = text::IniDocument::FromBytes(ini);
    return doc.Value(section, key).value_or("");
  }
  [[nodiscard]] std::string Runonce() const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Runonce", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
      return {};
    }
    char value[1024] = {};
    DWORD size = sizeof value;
    LONG got =
        RegQueryValueExA(key, "OnUpdate", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return got == ERROR_SUCCESS ? std::string(value) : std::string();
  }
  [[nodiscard]] std::string BootRequests() const {
    return ReadFile(fs::path(root.root.Path()) / "boot-requests");
  }
  [[nodiscard]] std::string Success() const {
    return texts.Text(37) + "\r\n" + session.VersionLine();
  }

  UpdateRoot root;
  WizardView view;
  update::UpdateTexts texts;
  update::UpdateSession session;
};

TEST(UpdateSession, InstallerResults) {
  const std::string failure = update::UpdateSession::kInstallerFailure;
  struct Case {
    const char* name;
    std::vector<std::string> sections; // the first one is recorded already
    bool noInstaller;
    std::vector<std::string> ran;
    std::size_t recorded;
    bool success;
  } const cases[] = {
      {"ok", {"old", "ok"}, false, {"ok", "ok end"}, 2, true},
      {"fail stops", {"old", "fail", "ok"}, false, {"fail", "fail end"}, 1, false},
      {"-1 stops", {"old", "failneg", "ok"}, false, {"failneg", "failneg end"}, 1, false},
      {"silent fails", {"old", "silent", "ok"}, false, {"silent", "silent end"}, 1, false},
      {"an unknown value fails", {"old", "odd", "ok"}, false, {"odd", "odd end"}, 1, false},
      {"a missing installer fails", {"old", "ok", "ok2"}, true, {}, 1, false},
      {"twice counts once",
       {"old", "twice", "ok"},
       false,
       {"twice", "twice end", "ok", "ok end"},
       3,
       true},
      {"3 and 4 from the installer count nothing",
       {"old", "foreign"},
       false,
       {"foreign", "foreign end"},
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wizard w;
    w.Offer(c.sections, 1);
    if (c.noInstaller) {
      fs::remove(w.root.Program() / "UnZipRun.exe");
    }
    w.Run();
    EXPECT_EQ(w.Ran(), c.ran);
    EXPECT_EQ(w.Recorded(), c.recorded);
    EXPECT_FALSE(fs::exists(w.root.Program() / "temp"));
    EXPECT_FALSE(w.session.ErrorFlag());
    ASSERT_FALSE(w.view.results.empty());
    if (c.success) {
      const std::string& last = c.sections.back();
      EXPECT_EQ(w.Local("VER", "Version"), "v_" + last);
      EXPECT_EQ(w.view.results.back(), w.Success());
      EXPECT_EQ(w.view.exitCaption, w.texts.Text(16));
      EXPECT_EQ(w.session.ResultCount(), c.sections.size() - 1);
      EXPECT_EQ(w.session.AppliedCount(), c.sections.size() - 1);
      EXPECT_EQ(w.view.logs.back(), "log of " + last + "\r\n");
      EXPECT_FALSE(w.Local("Update", "Start").empty());
    } else {
      EXPECT_EQ(w.Local("VER", "Version"), "");
      EXPECT_EQ(std::count(w.view.results.begin(), w.view.results.end(), failure), 1);
      EXPECT_EQ(w.session.ResultCount(), 1u);
      EXPECT_EQ(w.session.AppliedCount(), 0u);
    }
    EXPECT_EQ(std::count(w.view.results.begin(), w.view.results.end(), w.texts.Text(42)), 0);
    EXPECT_EQ(std::count(w.view.results.begin(), w.view.results.end(), w.texts.Text(43)), 0);
    EXPECT_EQ(w.view.suiteClosed, 1);
    EXPECT_TRUE(w.Runonce().empty());
    EXPECT_TRUE(w.BootRequests().empty());
  }
}

// A restart with packages left: the wizard comes back through Runonce. The reboot waits until
// the installer has ended, and Windows 9x has no token to ask.
TEST(UpdateSession, RestartWithRowsLeft) {
  for (Platform platform : {Platform::Nt, Platform::Win9x}) {
    SCOPED_TRACE(platform == Platform::Nt ? "NT" : "9x");
    Wizard w(platform);
    w.Offer({"restart", "ok"}, 0);
    std::vector<std::string> ranAtClose;
    std::string bootAtClose;
    w.view.onClose = [&] {
      ranAtClose = w.Ran();
      bootAtClose = w.BootRequests();
    };
    w.Run();
    EXPECT_EQ(ranAtClose, (std::vector<std::string>{"restart", "restart end"}));
    EXPECT_EQ(w.Ran(), ranAtClose);
    EXPECT_EQ(bootAtClose,
              std::to_string(EWX_REBOOT) + " " + std::to_string(GetCurrentProcessId()) + "\n");
    EXPECT_EQ(w.view.closes, 1);
    EXPECT_TRUE(w.session.Restarting());
    EXPECT_FALSE(w.Runonce().empty());
    EXPECT_EQ(w.Recorded(), 1u);
    EXPECT_EQ(w.Local("VER", "Version"), "v_restart");
    ASSERT_FALSE(w.root.boxes.empty());
    EXPECT_EQ(w.root.boxes.back().caption, w.texts.Text(52));
    EXPECT_EQ(w.root.boxes.back().text, w.texts.Text(51) + "\r\n" + w.texts.Text(53));
  }
}

// The last package asks for the restart: the summary first, then the notice, and no Runonce.
TEST(UpdateSession, RestartOnTheLastRow) {
  Wizard w;
  w.Offer({"ok", "restart"}, 0);
  std::vector<std::string> resultsAtNotice;
  qnvwin32::SetMessageBoxPresenter([&](HWND, std::string_view, std::string_view caption, UINT) {
    if (caption == w.texts.Text(52)) {
      resultsAtNotice = w.view.results;
    }
    return IDOK;
  });
  w.Run();
  ASSERT_FALSE(resultsAtNotice.empty());
  EXPECT_EQ(resultsAtNotice.back(), w.Success());
  EXPECT_EQ(w.Recorded(), 2u);
  EXPECT_TRUE(w.Runonce().empty());
  EXPECT_FALSE(w.BootRequests().empty());
  EXPECT_EQ(w.view.closes, 1);
}

// A stray program: a copy of the installer stand-in outside the program folder, answering as
// the section says to whatever window the wizard has. Returns once it has posted and ended.
bool RunStrayInstaller(const UpdateRoot& root, const std::string& section) {
  fs::path folder = root.root.DriveC("stray");
  fs::create_directories(folder);
  fs::copy_file((qnvtest::BuildTreeDir() + "/tests/UnZipRunHelper"), folder / "UnZipRun.exe", fs::copy_options::overwrite_existing);
  std::string line = "\"C:\\stray\\UnZipRun.exe\" \"" + section + "\"";
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                      &info)) {
    return false;
  }
  DWORD code = 1;
  bool ended = WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(info.hProcess, &code) && code == 0;
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return ended;
}

// Results nobody waits for: the installer's (1, n) from another program, while no installer runs.
TEST(UpdateSession, ForeignResultsWhileIdleDoNothing) {
  Wizard w;
  w.Offer({"ok"}, 0);
  ASSERT_TRUE(w.session.SearchLocal("D:\\pkgs"));
  for (const char* section : {"ok", "restart", "fail"}) { // results 1, 2 and 0
    ASSERT_TRUE(RunStrayInstaller(w.root, section)) << section;
  }
  w.Drain();
  EXPECT_EQ(w.session.ResultCount(), 0u);
  EXPECT_EQ(w.Recorded(), 0u);
  EXPECT_TRUE(w.view.results.empty());
  EXPECT_TRUE(w.root.boxes.empty());
  EXPECT_TRUE(w.BootRequests().empty());
}

// While the installer runs, an answer from any other process is not its answer.
TEST(UpdateSession, OnlyTheWaitedForInstallerAnswers) {
  Wizard w;
  w.Offer({"silent", "ok"}, 0);
  bool posted = false;
  w.view.onPump = [&] {
    if (!posted && !w.Ran().empty()) {
      posted = true;
      EXPECT_TRUE(RunStrayInstaller(w.root, "ok"));
    }
  };
  w.Run();
  EXPECT_TRUE(posted);
  EXPECT_EQ(w.Recorded(), 0u);
  EXPECT_EQ(w.Ran(), (std::vector<std::string>{"silent", "silent end"}));
  EXPECT_EQ(std::count(w.view.results.begin(), w.view.results.end(),
                       update::UpdateSession::kInstallerFailure),
            1);
}

// Some entry was not fetched: Yes installs the complete packages up to the first incomplete one,
// No ends with the failure text and installs nothing.
TEST(UpdateSession, IncompleteFetchAsks) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    Wizard w;
    w.Offer({"ok1", "ok2", "ok3"}, 0);
    fs::remove(w.Local() / "ok2.zip");
    w.root.answer = answer;
    w.Run();
    auto asked = std::find_if(w.root.boxes.begin(), w.root.boxes.end(), [](const Box& b) {
      return b.text == update::UpdateSession::kIncompleteQuestion;
    });
    ASSERT_NE(asked, w.root.boxes.end());
    EXPECT_EQ(asked->caption, w.texts.Text(28));
    EXPECT_EQ(asked->type & MB_TYPEMASK, UINT{MB_YESNO});
    if (answer == IDYES) {
      EXPECT_EQ(w.Ran(), (std::vector<std::string>{"ok1", "ok1 end"}));
      EXPECT_EQ(w.Recorded(), 1u);
      EXPECT_EQ(w.view.suiteClosed, 1);
      EXPECT_EQ(w.view.results.back(), w.texts.Text(36) + "\r\n\r\n" + w.session.VersionLine());
    } else {
      EXPECT_TRUE(w.Ran().empty());
      EXPECT_EQ(w.Recorded(), 0u);
      EXPECT_EQ(w.view.suiteClosed, 0);
      EXPECT_EQ(w.view.results.back(), w.texts.Text(36));
    }
  }
}

// A second Next and a search are refused while a routine runs; Exit then waits for its end, and
// only then "Temp.ini" goes.
TEST(UpdateSession, BusyRefusesAndDefersTheClose) {
  Wizard w;
  w.Offer({"ok1", "ok2"}, 0);
  ASSERT_TRUE(w.session.SearchLocal("D:\\pkgs"));
  bool once = false;
  bool tempDuringFetch = false;
  w.view.onPump = [&] {
    if (once) {
      return;
    }
    once = true;
    EXPECT_TRUE(w.session.Busy());
    EXPECT_FALSE(w.session.SearchLocal("D:\\pkgs"));
    w.session.FetchPackages();
    w.session.InstallPackages();
    EXPECT_FALSE(w.session.RequestClose());
    tempDuringFetch = fs::exists(w.root.Program() / "Temp.ini");
  };
  w.session.FetchPackages();
  EXPECT_TRUE(tempDuringFetch);
  EXPECT_FALSE(w.session.Busy());
  EXPECT_EQ(w.view.closes, 1);
  EXPECT_FALSE(fs::exists(w.root.Program() / "Temp.ini"));
  EXPECT_TRUE(w.Ran().empty());
  EXPECT_TRUE(w.root.boxes.empty());
  // Idle, the close is at once.
  EXPECT_TRUE(w.session.RequestClose());
}

// WM_UPDATE_RESULT from outside: 1 the failure text; 0 the success text and the backup line.
TEST(UpdateSession, OutsideUpdateResult) {
  Wizard w;
  WriteFile(w.root.Program() / "UpdateLocal.ini", "[Update]\r\nBackupDir=bk\r\n");
  fs::create_directories(w.root.DriveD() / "VELM");
  PostMessageA(w.view.window, WM_UPDATE_RESULT, 1, 0);
  w.Drain();
  EXPECT_EQ(w.view.results, (std::vector<std::string>{w.texts.Text(36)}));
  EXPECT_TRUE(w.view.backupLine.empty());
  PostMessageA(w.view.window, WM_UPDATE_RESULT, 0, 0);
  w.Drain();
  EXPECT_EQ(w.view.results.back(), w.texts.Text(37));
  EXPECT_EQ(w.view.backupLine, w.texts.Text(29) + "D:\\VELM\\bk\\");
  EXPECT_FALSE(w.view.finished);
}

// Exit while a package installs: that installer runs to its end, then the wizard closes without
// starting the next one.
TEST(UpdateSession, CloseDuringInstallWaitsForTheInstaller) {
  Wizard w;
  w.Offer({"slow", "ok"}, 0);
  bool seenRunning = false;
  w.view.onPump = [&] {
    if (!w.Ran().empty() && w.view.closes == 0) {
      seenRunning = seenRunning || w.session.InstallerRunning();
      EXPECT_FALSE(w.session.RequestClose());
      EXPECT_TRUE(fs::exists(w.root.Program() / "Temp.ini"));
    }
  };
  std::vector<std::string> ranAtClose;
  w.view.onClose = [&] { ranAtClose = w.Ran(); };
  w.Run();
  EXPECT_EQ(ranAtClose, (std::vector<std::string>{"slow", "slow end"}));
  EXPECT_TRUE(seenRunning);
  EXPECT_FALSE(w.session.InstallerRunning());
  EXPECT_EQ(w.Ran(), ranAtClose);
  EXPECT_EQ(w.Recorded(), 1u);
  EXPECT_EQ(w.view.closes, 1);
  EXPECT_FALSE(fs::exists(w.root.Program() / "Temp.ini"));
  EXPECT_FALSE(w.session.Restarting());
}

// The Internet mode: the index from the site, then the files, then the installer; a site page
// without a site asks for one.
TEST(UpdateSession, FromASite) {
  Wizard w;
  w.Offer({"old", "ok"}, 1);
  qnvtest::LocalHttpServer server(w.Local().string());
  EXPECT_FALSE(w.session.SearchSite(""));
  ASSERT_FALSE(w.root.boxes.empty());
  EXPECT_EQ(w.root.boxes.back().text, w.texts.Text(34));
  ASSERT_TRUE(w.session.SearchSite(server.Url("UpdateList.ini")));
  EXPECT_EQ(w.session.Packages(), (std::vector<std::string>{"ok"}));
  w.session.FetchPackages();
  w.Drain();
  EXPECT_EQ(w.Ran(), (std::vector<std::string>{"ok", "ok end"}));
  EXPECT_EQ(w.Recorded(), 2u);
  EXPECT_EQ(w.view.results.back(), w.Success());
}

// Nothing new: WM_UNZIP_RESULT 3 with text 42 and the version line; an index that is no index
// (an HTML page) is refused with text 22.
TEST(UpdateSession, NothingNewAndNoIndex) {
  Wizard w;
  w.Offer({"a", "b"}, 1);
  ASSERT_TRUE(w.session.SearchLocal("D:\\pkgs"));
  EXPECT_EQ(w.session.Packages(), (std::vector<std::string>{"b"}));
  // The second search starts afresh: the list of the first is not kept.
  w.Offer({"a", "b"}, 2);
  ASSERT_TRUE(w.session.SearchLocal("D:\\pkgs"));
  w.Drain();
  EXPECT_TRUE(w.session.Packages().empty());
  ASSERT_FALSE(w.view.results.empty());
  EXPECT_EQ(w.view.results.back(), w.texts.Text(42) + "\r\n" + w.session.VersionLine());
  EXPECT_FALSE(w.Local("Update", "Start").empty());

  WriteFile(w.Local() / "UpdateList.ini", "<html><body>404</body></html>\r\n");
  EXPECT_FALSE(w.session.SearchLocal("D:\\pkgs"));
  ASSERT_FALSE(w.root.boxes.empty());
  EXPECT_EQ(w.root.boxes.back().text, w.texts.Text(22));
  EXPECT_FALSE(fs::exists(w.root.Program() / "Temp.ini"));
}

} // namespace
