// The real main program as a child process on a kernel host: the quick insertion, the second
// instance's hand-over, the single instance under simultaneous starts, and the remembered images
// between two runs. Boxes go to stderr (QNV_MESSAGEBOX), shell calls into a log (QNV_SHELL_LOG).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "control/Qnvdctrl.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/gui/RegistryValues.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/BackgroundRun.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/RunTool.h"
#include "windows.h"

namespace {

using kerneltest::KernelHost;
using qnvtest::WaitFor;
using qnvtest::WaitForExit;
using qnvwin32::testing::TestRoot;

const std::string kProgram = qnvtest::BinDir() + "/QNVDRIVE";
constexpr char kProductKey[] = "SOFTWARE\\!Velm\\QNVDRIVE";
constexpr char kDriveNamesKey[] = "SOFTWARE\\!Velm\\QNVDRIVE\\我的光盘库";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A root with the driver's two drives D: and E: and a host serving them; the program's boxes on
// stderr and its shell calls in a log.
class MainProgram : public ::testing::Test {
protected:
  void SetUp() override {
    kerneltest::DriverInstall install;
    install.count = 2;
    install.symbol = "DE";
    kerneltest::InstallDriver(install);
    host = std::make_unique<KernelHost>(root.Path());
    ASSERT_TRUE(host->Ready()) << host->Log();
    shellLog = root.Scratch() + "/shell.log";
    ::setenv("QNV_MESSAGEBOX", "stderr", 1);
    ::setenv("QNV_SHELL_LOG", shellLog.c_str(), 1);
  }
  void TearDown() override {
    // A program a failed test left running is stopped; one already waited for is no child now.
    for (pid_t pid : started) {
      if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        WaitForExit(pid, 0);
      }
    }
    ::unsetenv("QNV_MESSAGEBOX");
    ::unsetenv("QNV_SHELL_LOG");
  }

  // A 40-sector ISO in the scratch folder; its Windows path.
  std::string Iso(const std::string& name) {
    std::string path = root.Scratch() + "/" + name;
    fixtures::Bytes bytes = fixtures::PlainIso(40);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return qnvwin32::WindowsPathFromHost(path);
  }

  static std::string Inserted(char letter) {
    char path[260] = {};
    return QueryImageFilePath(letter, path, sizeof path) != 0 ? std::string(path) : "";
  }

  // The main program started in the background; the test ends it if it is left running.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = qnvtest::StartInBackground(argv, root.Scratch() + "/err" +
                                                     std::to_string(started.size()) + ".txt");
    started.push_back(pid);
    return pid;
  }

  static HWND MainWindow() { return FindWindowA("TfmQNVDR", nullptr); }
  // As another process sees it: the window's published style.
  static bool Shown(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0; }

  TestRoot root;
  std::unique_ptr<KernelHost> host;
  std::string shellLog;
  std::vector<pid_t> started;
};

// Sector 16 of the disc in the drive, through "\\.\X:"; empty when there is none.
std::string VolumeDescriptor(char letter) {
  std::string name = std::string("\\\\.\\") + letter + ":";
  HANDLE drive =
      CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) {
    return "";
  }
  std::string sector(2048, '\0');
  DWORD got = 0;
  bool read = SetFilePointer(drive, 16 * 2048, nullptr, FILE_BEGIN) == 16 * 2048 &&
              ReadFile(drive, sector.data(), 2048, &got, nullptr) && got == 2048;
  CloseHandle(drive);
  return read ? sector.substr(1, 5) : "";
}

TEST_F(MainProgram, QuickInsertionIntoTheFirstDriveOpensItAndLeavesNoInstance) {
  std::string image = Iso("a.iso");
  qnvtest::ToolResult run = qnvtest::RunTool({kProgram, image});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(VolumeDescriptor('D'), "CD001");
  EXPECT_EQ(ReadAll(shellLog), "open\tD:\\\t\n");
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "QNVDRIVE SOFTWARE"), nullptr);
  EXPECT_EQ(run.err.find("无法载入"), std::string::npos) << run.err;
}

TEST_F(MainProgram, QuickInsertionMakesARelativePathFullAndRefusesOneOnAVirtualDrive) {
  std::string image = Iso("rel.iso");
  std::string folder = root.Scratch();
  qnvtest::ToolResult relative = qnvtest::RunTool({"env", "-C", folder, kProgram, "rel.iso"});
  EXPECT_EQ(relative.exitCode, 0) << relative.err;
  EXPECT_EQ(Inserted('D'), image);
  EXPECT_EQ(VolumeDescriptor('D'), "CD001");

  // "d:\x.iso" lies on the virtual D: in another letter case: nothing is sent, D keeps its disc.
  std::filesystem::remove(shellLog);
  qnvtest::ToolResult onVirtual = qnvtest::RunTool({kProgram, "d:\\x.iso"});
  EXPECT_EQ(onVirtual.exitCode, 0) << onVirtual.err;
  EXPECT_EQ(Inserted('D'), image);
  EXPECT_FALSE(std::filesystem::exists(shellLog));
}

TEST_F(MainProgram, ASecondStartAsksTheFirstToShowItselfAndEnds) {
  pid_t first = Start({"/mini"});
  ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }, 20000))
      << ReadAll(root.Scratch() + "/err0.txt");
  HWND main = MainWindow();
  // The second asks the first to show itself and ends; the first answers before it shows
  // anything, so the second never waits on the first's windows.
  pid_t second = Start({});
  EXPECT_EQ(WaitForExit(second, 10000), 0) << ReadAll(root.Scratch() + "/err1.txt");
  // No tray host here: the main window stands in for the icon, and it is shown.
  EXPECT_TRUE(WaitFor([&] { return Shown(main); }, 5000));
  // A second "/mini" ends without a word.
  EXPECT_EQ(qnvtest::RunTool({kProgram, "/mini"}).exitCode, 0);
  PostMessageA(main, 26248, 0, 0);
  EXPECT_EQ(WaitForExit(first, 20000), 0) << ReadAll(root.Scratch() + "/err0.txt");
}

// A window of the main window's class in another process, recording the WM_COPYDATA it gets,
// while this process holds the instance mutex: the second instance's hand-over as it arrives.
TEST_F(MainProgram, TheHandOverBringsTheFullPathToTheRunningInstancesWindow) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "QNVDRIVE SOFTWARE");
  ASSERT_NE(mutex, nullptr);
  std::string image = Iso("given.iso");
  std::string out = root.Scratch() + "/copydata";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  // The window reports to this thread, whose queue is made here.
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  std::string reportTo = std::to_string(GetCurrentThreadId());
  struct Case {
    const char* name;
    bool windowFirst;
  } const kCases[] = {{"window up", true}, {"started together", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    std::string gui = qnvtest::BuildTreeDir() + "/tests/GuiWindow";
    pid_t window = -1;
    if (c.windowFirst) {
      window =
          qnvtest::StartInBackground({gui, "TfmQNVDR", "", reportTo}, root.Scratch() + "/gui.txt");
      ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }, 20000));
    }
    pid_t second =
        qnvtest::StartInBackground({"/usr/bin/env", "-C", root.Scratch(), kProgram, "given.iso"},
                                   root.Scratch() + "/second.txt");
    if (!c.windowFirst) {
      window =
          qnvtest::StartInBackground({gui, "TfmQNVDR", "", reportTo}, root.Scratch() + "/gui.txt");
    }
    EXPECT_EQ(WaitForExit(second, 20000), 0) << ReadAll(root.Scratch() + "/second.txt");
    std::string got = ReadAll(out);
    ASSERT_NE(got.find('\n'), std::string::npos)
        << ReadAll(root.Scratch() + "/second.txt") << ReadAll(root.Scratch() + "/gui.txt");
    std::string head = got.substr(0, got.find('\n'));
    std::string bytes = got.substr(head.size() + 1);
    EXPECT_EQ(bytes, std::string(1, '\0') + image + std::string(1, '\0'));
    unsigned long long dwData = 1, from = 0;
    unsigned cbData = 0, pid = 0;
    ASSERT_EQ(std::sscanf(head.c_str(), "%llu %u %u %llx", &dwData, &cbData, &pid, &from), 4)
        << head;
    EXPECT_EQ(dwData, 0U);
    EXPECT_EQ(cbData, image.size() + 2);
    EXPECT_EQ(static_cast<pid_t>(pid), second);
    EXPECT_NE(from, 0U); // the second instance's application window
    PostMessageA(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(window, 20000), 0);
    ASSERT_TRUE(WaitFor([] { return MainWindow() == nullptr; }, 5000));
  }
  ::unsetenv("QNV_TEST_OUT");
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST_F(MainProgram, OfTwoStartsAtOnceOneRuns) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    pid_t a = Start({"/mini"});
    pid_t b = Start({"/mini"});
    // The one that lost the mutex ends at once; the other runs until it is asked to quit.
    int ended = 0;
    int status = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (pid_t p : {a, b}) {
            if (p > 0 && ::waitpid(p, &status, WNOHANG) == p) {
              ++ended;
              EXPECT_EQ(WEXITSTATUS(status), 0);
              (p == a ? a : b) = 0;
            }
          }
          return ended >= 1 && MainWindow() != nullptr;
        },
        20000));
    pid_t running = a != 0 ? a : b;
    ASSERT_NE(running, 0) << "both ended";
    HWND main = MainWindow();
    PostMessageA(main, 26248, 0, 0);
    ASSERT_EQ(WaitForExit(running, 20000), 0);
    ASSERT_TRUE(WaitFor([] { return MainWindow() == nullptr; }, 5000));
  }
}

TEST_F(MainProgram, RemembersTheDrivesImagesAtExitAndReinsertsThemAtTheNextStart) {
  std::string image = Iso("kept.iso");
  pid_t first = Start({"/mini"});
  ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }, 20000));
  ASSERT_EQ(InsertImage('E', image.c_str(), 0), 0);
  PostMessageA(MainWindow(), 26248, 0, 0);
  ASSERT_EQ(WaitForExit(first, 20000), 0);
  // Written at the end, after the control library stopped: E: holds its image, D: is empty.
  auto values = qnvmaintest::Values(kProductKey);
  EXPECT_EQ(values["E:"], "1:" + image);
  EXPECT_EQ(values["D:"], "1:");
  EXPECT_EQ(values["autorun"], "4:1");

  // The next start puts it back (here into a drive emptied meanwhile) and consumes the value.
  ASSERT_EQ(RemoveImage('E'), 0);
  ASSERT_TRUE(WaitFor([] { return Inserted('E').empty(); }, 5000));
  pid_t second = Start({"/mini"});
  ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }, 20000));
  EXPECT_TRUE(WaitFor([] { return VolumeDescriptor('E') == "CD001"; }, 5000));
  // The value goes once its image is back in, a moment after the volume shows.
  EXPECT_TRUE(WaitFor([] { return !qnvmaintest::Values(kProductKey).contains("E:"); }, 5000));
  PostMessageA(MainWindow(), 26248, 0, 0);
  ASSERT_EQ(WaitForExit(second, 20000), 0);
}

TEST_F(MainProgram, SigtermEndsTheSessionAndTheExitWritesTheImagesAfterTheLoop) {
  std::string image = Iso("term.iso");
  // The drive names of an earlier run: the session end rewrites them (no drive entries yet).
  HKEY names = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriveNamesKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &names, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(names, "D", 0, REG_SZ, reinterpret_cast<const BYTE*>(" old"), 5);
  RegCloseKey(names);
  pid_t program = Start({"/mini"});
  ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }, 20000));
  ASSERT_EQ(InsertImage('E', image.c_str(), 0), 0);
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(program, 30000), 0) << ReadAll(root.Scratch() + "/err0.txt");
  EXPECT_EQ(qnvmaintest::Values(kProductKey)["E:"], "1:" + image);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "QNVDRIVE SOFTWARE"), nullptr);
  EXPECT_EQ(MainWindow(), nullptr);
  EXPECT_TRUE(qnvmaintest::Values(kDriveNamesKey).empty());
}

// A copy of the program in a folder of its own, with the build's libraries linked beside it, a
// skin library that logs its start, and the look's file when asked.
std::string ProgramCopy(const std::string& folder, bool skinFile) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  fs::copy_file(kProgram, folder + "/QNVDRIVE");
  for (const fs::directory_entry& e : fs::directory_iterator(qnvtest::BinDir())) {
    // The skin library is the double below, not the build's.
    if (e.path().extension() == ".so" && e.path().filename() != "libFacette.so") {
      fs::create_symlink(e.path(), folder + "/" + e.path().filename().string());
    }
  }
  fs::copy_file(qnvtest::BuildTreeDir() + "/tests/facette/libFacette.so",
                folder + "/libFacette.so");
  if (skinFile) {
    fs::copy_file(qnvtest::BinDir() + "/skin.ini", folder + "/skin.ini");
  }
  return folder + "/QNVDRIVE";
}

TEST_F(MainProgram, TheSkinLibraryStartsOnceUnlessNoskinAndAMissingLookFileIsSaid) {
  std::string log = root.Scratch() + "/skin.log";
  ::setenv("QNV_TEST_SKIN_LOG", log.c_str(), 1);
  struct Case {
    const char* name;
    bool skinFile;
    std::vector<std::string> args;
    std::string started;
    bool failIni;
  } const kCases[] = {
      {"skinned", true, {"/mini"}, "1\n", false},
      {"--noskin", true, {"/mini", "--noskin"}, "", false},
      {"no skin.ini", false, {"/mini"}, "1\n", true},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    std::string program = ProgramCopy(root.Scratch() + "/prog" + std::to_string(n++), c.skinFile);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string err = root.Scratch() + "/skin-err.txt";
    pid_t pid = qnvtest::StartInBackground(argv, err);
    started.push_back(pid);
    ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }, 20000)) << ReadAll(err);
    PostMessageA(MainWindow(), 26248, 0, 0);
    ASSERT_EQ(WaitForExit(pid, 20000), 0) << ReadAll(err);
    EXPECT_EQ(ReadAll(log), c.started);
    EXPECT_EQ(ReadAll(err).find("Fail INI") != std::string::npos, c.failIni) << ReadAll(err);
    ASSERT_TRUE(WaitFor([] { return MainWindow() == nullptr; }, 5000));
  }
  ::unsetenv("QNV_TEST_SKIN_LOG");
}

TEST_F(MainProgram, ASecondInstanceHandsItsImageToTheRunningOneWhichRefusesOneOnAVirtualDrive) {
  // A program folder of its own: the library is saved there at the exit.
  std::string folder = root.Scratch() + "/own";
  std::string program = ProgramCopy(folder, true);
  std::filesystem::create_directories(folder + "/qnvdrnet");
  std::string image = Iso("handed.iso");
  std::string err = root.Scratch() + "/first.txt";
  pid_t first = qnvtest::StartInBackground({program, "/mini"}, err);
  started.push_back(first);
  ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }, 20000)) << ReadAll(err);

  qnvtest::ToolResult handed =
      qnvtest::RunTool({"env", "-C", root.Scratch(), program, "handed.iso"});
  EXPECT_EQ(handed.exitCode, 0) << handed.err;
  // Into the focused drive, the first.
  ASSERT_TRUE(WaitFor([&] { return Inserted('D') == image; }, 20000)) << ReadAll(err);
  EXPECT_TRUE(WaitFor([] { return VolumeDescriptor('D') == "CD001"; }, 5000));

  // An image lying on the virtual drive E: the box, and D keeps its disc.
  qnvtest::ToolResult onVirtual = qnvtest::RunTool({program, "e:\\x.iso"});
  EXPECT_EQ(onVirtual.exitCode, 0) << onVirtual.err;
  EXPECT_TRUE(WaitFor(
      [&] { return ReadAll(err).find("不能插入虚拟光驱中的光盘映像文件！") != std::string::npos; },
      10000))
      << ReadAll(err);
  EXPECT_EQ(Inserted('D'), image);
  EXPECT_EQ(Inserted('E'), "");

  // The exit's save question takes its default (Yes): the handed image is in the library's files.
  PostMessageA(MainWindow(), WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(first, 30000), 0) << ReadAll(err);
  std::string index = ReadAll(folder + "/qnvdrnet/ImageList.lst");
  EXPECT_NE(index.find("handed.lst"), std::string::npos) << index;
  EXPECT_NE(ReadAll(folder + "/qnvdrnet/handed.lst").find(image), std::string::npos);
}

// "/setup" and "/unsetup" on a root without the driver: the main program's copy of the
// installer's routines, which writes no service "Group"; 1 and the box when a removal fails.
TEST(MainProgramSetup, InstallsWithoutAGroupAndRemoves) {
  TestRoot root;
  ::setenv("QNV_MESSAGEBOX", "stderr", 1);
  constexpr char kService[] = "System\\CurrentControlSet\\Services\\QNVDRIVE";
  qnvtest::ToolResult setup = qnvtest::RunTool({kProgram, "/setup"});
  EXPECT_EQ(setup.exitCode, 0) << setup.err;
  auto service = qnvmaintest::Values(kService);
  EXPECT_EQ(service["Start"], "4:2");
  EXPECT_FALSE(service.contains("Group"));
  qnvtest::ToolResult unsetup = qnvtest::RunTool({kProgram, "/unsetup"});
  EXPECT_EQ(unsetup.exitCode, 0) << unsetup.err;
  EXPECT_TRUE(qnvmaintest::Values(kService).empty());
  qnvtest::ToolResult again = qnvtest::RunTool({kProgram, "/unsetup"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("程序卸载失败！"), std::string::npos) << again.err;
  ::unsetenv("QNV_MESSAGEBOX");
}

} // namespace
