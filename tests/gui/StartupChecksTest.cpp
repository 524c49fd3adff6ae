/*
 * Drives StartupChecks through scripted start-up services and a recording control library, so each
 * case is decided by its arguments, whether another instance holds the mutex, and how the control
 * library answers. FakeServices writes most service calls into the same Recorded().log the control
 * library fills, and Joined flattens that log so one string shows the whole order of calls. Its
 * clock moves only when the code under test pauses, which makes the wait for another instance's
 * window instant and exactly measurable. The tests check the returned mode, exit code and mutex,
 * and that mutexes taken and released balance.
 */
#include "gui/logic/StartupChecks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "gui/MainMessages.h"
#include "tests/gui/RecordingControlLibrary.h"

namespace {

using qnvmain::StartupChecks;
using qnvmaintest::Recorded;
using qnvmaintest::RecordingControlLibrary;

// Distinct handle values, so each check can tell the instance mutex, the running main window and
// the own application window apart.
const HANDLE kOwnMutex = reinterpret_cast<HANDLE>(0x51);
const HWND kRunningMain = reinterpret_cast<HWND>(0x77);
const HWND kOwnApplication = reinterpret_cast<HWND>(0x42);

// The machine as the start-up sees it, every step logged beside the control library's calls.
class FakeServices : public qnvmain::StartupServices {
public:
  // Holds the control library by reference, so the library must outlive these services.
  explicit FakeServices(const RecordingControlLibrary& control) : control_(control) {}

  // When set, TakeInstanceMutex fails as if another instance held the mutex.
  bool otherInstance = false;
  // When the running instance's main window appears; -1 never.
  long long windowAfterMs = 0;
  // What both InstallDriver and UninstallDriver report.
  bool installs = true;
  // Keeps the WM_COPYDATA payload at its full cbData length, embedded NULs included.
  std::string copyData; // the hand-over's bytes
  WPARAM copyDataFrom = 0;
  // Milliseconds on the scripted clock; Pause advances it and NowMs reads it, so no real time
  // passes.
  std::uint64_t now = 0;

  // Returns null while another instance runs; otherwise counts the mutex as held.
  HANDLE TakeInstanceMutex() override {
    Log("TakeInstanceMutex");
    if (otherInstance) {
      return nullptr;
    }
    ++mutexesHeld;
    return kOwnMutex;
  }
  // Only the handle TakeInstanceMutex gave out may be released.
  void ReleaseInstanceMutex(HANDLE mutex) override {
    EXPECT_EQ(mutex, kOwnMutex);
    --mutexesHeld;
    Log("ReleaseInstanceMutex");
  }
  // The window appears once the clock reaches windowAfterMs; a negative value keeps it hidden
  // forever.
  HWND FindMainWindow() override {
    return windowAfterMs >= 0 && now >= static_cast<std::uint64_t>(windowAfterMs) ? kRunningMain
                                                                                  : nullptr;
  }
  // Every message must go to the running main window; WM_COPYDATA is logged by name with its bytes
  // kept, any other message by number.
  LRESULT Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override {
    EXPECT_EQ(window, kRunningMain);
    if (msg == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      // The hand-over's dwData is expected to be 0.
      EXPECT_EQ(data->dwData, 0U);
      copyData.assign(static_cast<const char*>(data->lpData), data->cbData);
      copyDataFrom = wParam;
      Log("Send WM_COPYDATA");
    } else {
      Log("Send " + std::to_string(msg));
    }
    return 0;
  }
  HWND ApplicationWindow() override { return kOwnApplication; }
  void SetApplicationTitle(const std::string& title) override { Log("Title '" + title + "'"); }
  const qnvmain::ControlLibrary& Control() override { return control_.Table(); }
  bool InstallDriver() override {
    Log("InstallDriver");
    return installs;
  }
  bool UninstallDriver() override {
    Log("UninstallDriver");
    return installs;
  }
  // Always answers IDOK, so no case follows a refused box.
  int Box(const std::string& text, const std::string& caption, UINT flags) override {
    Log("Box " + text + " | " + caption + " | " + std::to_string(flags));
    return IDOK;
  }
  void ShellOpen(const std::string& file) override { Log("open " + file); }
  // A path whose second character is a colon counts as absolute; any other is placed under
  // C:\work, which is how "a.iso" becomes C:\work\a.iso in the logs.
  std::string FullPath(const std::string& path) override {
    if (path.size() >= 2 && path[1] == ':') {
      return path;
    }
    return "C:\\work\\" + path;
  }
  std::uint64_t NowMs() override { return now; }
  void Pause(unsigned ms) override { now += ms; }

  // Takes minus releases: 1 when the result keeps the mutex, 0 otherwise.
  int mutexesHeld = 0;

private:
  void Log(const std::string& line) { Recorded().log.push_back(line); }
  const RecordingControlLibrary& control_;
};

// Joins with "; " and no separator before the first line, matching the case tables' log strings.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) {
    all += (all.empty() ? "" : "; ") + line;
  }
  return all;
}

// The box both a failing DLL_Init and a quick insertion without the driver end with.
constexpr char kNoDriverBox[] = "Box 无法载入驱动程序！请您安装后重新启动电脑！ | 无法载入 | 16";

// No argument, capitals or two arguments give mode 1; /mini gives 2 even with more arguments;
// /setup, /unsetup and a lone image path give 0. The installer switches run without the mutex or
// DLL_Init. A lone path is made absolute, inserted on the first virtual drive and opened, then
// DLL_Exit and the release follow. A passworded QNI or a path already on a virtual drive is not
// inserted.
TEST(StartupChecks, ModesInstallerAndQuickInsertionWithoutAnInstance) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int dllInit;
    bool installs;
    int mode;
    bool mutexKept;
    std::string log;
  } const kCases[] = {
      {"none", {}, 1, true, 1, true, "TakeInstanceMutex; DLL_Init"},
      {"/mini", {"/mini"}, 1, true, 2, true, "TakeInstanceMutex; DLL_Init"},
      {"/mini with more", {"/mini", "a.iso"}, 1, true, 2, true, "TakeInstanceMutex; DLL_Init"},
      {"/setup", {"/setup"}, 1, true, 0, false, "InstallDriver"},
      {"/setup failing",
       {"/setup"},
       1,
       false,
       0,
       false,
       "InstallDriver; Box 程序安装失败！ | 安装失败 | 16"},
      {"/unsetup failing",
       {"/unsetup"},
       1,
       false,
       0,
       false,
       "UninstallDriver; Box 程序卸载失败！ | 卸载失败 | 16"},
      // Compared exactly: capitals are no switch, and a leading "/" is no image path.
      {"/SETUP", {"/SETUP"}, 1, true, 1, true, "TakeInstanceMutex; DLL_Init"},
      {"two arguments", {"a.iso", "b.iso"}, 1, true, 1, true, "TakeInstanceMutex; DLL_Init"},
      {"DLL_Init failing",
       {},
       0,
       true,
       0,
       false,
       std::string("TakeInstanceMutex; DLL_Init; ") + kNoDriverBox + "; ReleaseInstanceMutex"},
      // A relative path is made absolute before it reaches the kernel.
      {"a.iso",
       {"a.iso"},
       1,
       true,
       0,
       false,
       "TakeInstanceMutex; DLL_Init; InsertImage E C:\\work\\a.iso 1; open E:\\; DLL_Exit; "
       "ReleaseInstanceMutex"},
      // A lone "--noskin" is an image path like any other.
      {"--noskin",
       {"--noskin"},
       1,
       true,
       0,
       false,
       "TakeInstanceMutex; DLL_Init; InsertImage E C:\\work\\--noskin 1; open E:\\; DLL_Exit; "
       "ReleaseInstanceMutex"},
      {"a locked QNI",
       {"C:\\img\\locked.qni"},
       1,
       true,
       0,
       false,
       "TakeInstanceMutex; DLL_Init; Box 该光盘含有密码，请在澜星碟影通2003中解除密码！ | 错误 | "
       "48; DLL_Exit; ReleaseInstanceMutex"},
      {"an open QNI",
       {"C:\\img\\open.qni"},
       1,
       true,
       0,
       false,
       "TakeInstanceMutex; DLL_Init; InsertImage E C:\\img\\open.qni 1; open E:\\; DLL_Exit; "
       "ReleaseInstanceMutex"},
      // The letter test ignores case: "e:" is the virtual E.
      {"e:\\x.iso on virtual E",
       {"e:\\x.iso"},
       1,
       true,
       0,
       false,
       "TakeInstanceMutex; DLL_Init; DLL_Exit; ReleaseInstanceMutex"},
      {"E:\\x.iso on virtual E",
       {"E:\\x.iso"},
       1,
       true,
       0,
       false,
       "TakeInstanceMutex; DLL_Init; DLL_Exit; ReleaseInstanceMutex"},
      {"quick insertion without the driver",
       {"a.iso"},
       0,
       true,
       0,
       false,
       std::string("TakeInstanceMutex; DLL_Init; ") + kNoDriverBox + "; ReleaseInstanceMutex"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingControlLibrary control;
    Recorded().dllInit = c.dllInit;
    // locked.qni carries a password and open.qni an empty one; only the first is refused.
    Recorded().qniPasswords = {{"C:\\img\\locked.qni", "pw"}, {"C:\\img\\open.qni", ""}};
    FakeServices services(control);
    services.installs = c.installs;
    qnvmain::StartupResult result = StartupChecks(c.args, services);
    EXPECT_EQ(result.mode, c.mode);
    // Only the installer's failures end the program with 1.
    EXPECT_EQ(result.exitCode, !c.installs ? 1 : 0);
    EXPECT_EQ(result.mutex, c.mutexKept ? kOwnMutex : nullptr);
    EXPECT_EQ(services.mutexesHeld, c.mutexKept ? 1 : 0);
    EXPECT_EQ(Joined(Recorded().log), c.log);
  }
}

// The insertion uses the first listed letter, not the lowest, so "GF" inserts on G. With no
// virtual drive nothing is inserted, and a nonzero insert result skips opening the drive. DLL_Exit
// and the release follow either way.
TEST(StartupChecks, QuickInsertionWithoutVirtualDrivesOrFailingInsertOpensNothing) {
  struct Case {
    const char* name;
    std::string letters;
    int insertResult;
    std::string log;
  } const kCases[] = {
      {"no drive", "", 0, "TakeInstanceMutex; DLL_Init; DLL_Exit; ReleaseInstanceMutex"},
      {"insert fails", "FG", 1,
       "TakeInstanceMutex; DLL_Init; InsertImage F C:\\work\\a.iso 1; DLL_Exit; "
       "ReleaseInstanceMutex"},
      {"first virtual drive", "GF", 0,
       "TakeInstanceMutex; DLL_Init; InsertImage G C:\\work\\a.iso 1; open G:\\; DLL_Exit; "
       "ReleaseInstanceMutex"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingControlLibrary control;
    Recorded().virtualLetters = c.letters;
    Recorded().insertResult = c.insertResult;
    FakeServices services(control);
    EXPECT_EQ(StartupChecks({"a.iso"}, services).mode, 0);
    EXPECT_EQ(Joined(Recorded().log), c.log);
    EXPECT_EQ(services.mutexesHeld, 0);
  }
}

// With another instance holding the mutex, the program sets its application title empty, waits for
// the other main window, then sends message 2095 or, for a lone image path, a WM_COPYDATA. /mini
// ends right after the mutex attempt, and /setup installs without trying it.
TEST(StartupChecks, WithAnInstanceHandsOverAndEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // When the other main window shows up on the clock: -1 never, 4900 is still found, 5200 lies
    // past the wait.
    long long windowAfterMs;
    std::string log;
    // One leading NUL, the absolute path and its NUL: C:\work\a.iso is 13 characters, so the
    // payload is 15 bytes.
    std::string copyData;
  } const kCases[] = {
      {"none", {}, 0, "TakeInstanceMutex; Title ''; Send 2095", ""},
      {"/mini ends silently", {"/mini"}, 0, "TakeInstanceMutex", ""},
      {"/setup still installs", {"/setup"}, 0, "InstallDriver", ""},
      {"/SETUP asks to be shown", {"/SETUP"}, 0, "TakeInstanceMutex; Title ''; Send 2095", ""},
      {"two arguments", {"a.iso", "b.iso"}, 0, "TakeInstanceMutex; Title ''; Send 2095", ""},
      {"a.iso",
       {"a.iso"},
       0,
       "TakeInstanceMutex; Title ''; Send WM_COPYDATA",
       std::string("\0C:\\work\\a.iso\0", 15)},
      // The first instance may own the mutex before its window exists.
      {"window 1.5 s late",
       {"a.iso"},
       1500,
       "TakeInstanceMutex; Title ''; Send WM_COPYDATA",
       std::string("\0C:\\work\\a.iso\0", 15)},
      {"window 4.9 s late", {}, 4900, "TakeInstanceMutex; Title ''; Send 2095", ""},
      {"no window within 5 s", {"a.iso"}, 5200, "TakeInstanceMutex; Title ''", ""},
      {"no window at all", {}, -1, "TakeInstanceMutex; Title ''", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingControlLibrary control;
    FakeServices services(control);
    services.otherInstance = true;
    services.windowAfterMs = c.windowAfterMs;
    qnvmain::StartupResult result = StartupChecks(c.args, services);
    EXPECT_EQ(result.mode, 0);
    EXPECT_EQ(result.mutex, nullptr);
    EXPECT_EQ(Joined(Recorded().log), c.log);
    EXPECT_EQ(services.copyData, c.copyData);
    if (!c.copyData.empty()) {
      // The WM_COPYDATA wParam carries this program's own application window.
      EXPECT_EQ(services.copyDataFrom, reinterpret_cast<WPARAM>(kOwnApplication));
    }
    // The wait is bounded: the clock never runs far past the five seconds.
    EXPECT_LE(services.now, qnvmain::kMainWindowWaitMs + qnvmain::kMainWindowPollMs);
  }
}

// Both the path's first letter and the listed letters compare without case; an empty path or one
// starting with a backslash matches no drive.
TEST(StartupChecks, VirtualDriveLetterTestIgnoresCase) {
  struct Case {
    const char* path;
    bool onVirtual;
  } const kCases[] = {
      {"d:\\x.iso", true},  {"D:\\x.iso", true}, {"f:\\x.iso", true},
      {"C:\\x.iso", false}, {"", false},         {"\\\\server\\x.iso", false},
  };
  // Passed with an explicit count of 2, so the array needs no terminating NUL.
  const char letters[] = {'D', 'F'};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qnvmain::IsOnVirtualDrive(c.path, letters, 2), c.onVirtual);
  }
}

} // namespace
