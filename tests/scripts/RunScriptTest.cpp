// scripts/run as a user starts it: offscreen, on a fresh root, with the default build's programs
// (QNV_BIN), each run bounded by the script's own waits.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

#include "qnvwin32/Root.h"
#include "tests/support/BackgroundRun.h"
#include "tests/support/BuildTree.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;
using qnvtest::BinDir;
using qnvtest::BuildTreeDir;
using qnvtest::RunTool;
using qnvtest::ToolResult;
using qnvtest::WaitFor;
using qnvtest::WaitForExit;

// Resolves scripts/run from the build tree, two folders up. std::filesystem::canonical throws when
// the path does not exist, so a missing script stops the test with an exception rather than
// running a bad path.
std::string Script() {
  return fs::canonical(BuildTreeDir() + "/../../scripts/run").string();
}

// A scratch folder for one test, removed at its end.
class Scratch {
public:
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array and
  // not a string literal. The returned pointer is that same array, copied into path_ before the
  // array goes out of scope.
  Scratch() {
    char name[] = "/tmp/qnvrun-test.XXXXXX";
    path_ = ::mkdtemp(name);
  }
  // Removes the whole tree, including the root that the script makes inside the folder.
  ~Scratch() { fs::remove_all(path_); }
  // Copying is deleted so that only one object removes the folder.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  [[nodiscard]] const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// The script with a clean environment but for what is given (no DISPLAY, no root of the user).
ToolResult RunScript(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  // `env -i` starts from an empty environment. Only PATH, a HOME that does not exist and the given
  // entries reach the script, so no display and no user root leak in from the test runner. The
  // given entries sit before "bash", so env takes them as assignments.
  std::vector<std::string> argv = {"env", "-i", "PATH=" + std::string(std::getenv("PATH")),
                                   "HOME=/nonexistent"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back("bash");
  // The script is run through bash, so it does not depend on its file mode.
  argv.push_back(Script());
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv);
}

// The script started in the background with its stderr in a file; its pid.
pid_t StartScript(const std::vector<std::string>& env, const std::vector<std::string>& args,
                  const std::string& errFile) {
  // Builds the same reduced environment as RunScript. Here it is handed to StartInBackground as a
  // separate list instead of being prefixed with `env -i`.
  std::vector<std::string> all = {"PATH=" + std::string(std::getenv("PATH")), "HOME=/nonexistent"};
  all.insert(all.end(), env.begin(), env.end());
  std::vector<std::string> argv = {"/bin/bash", Script()};
  argv.insert(argv.end(), args.begin(), args.end());
  return qnvtest::StartInBackground(argv, errFile, all);
}

// Both entries are needed for a normal run: offscreen Qt stands in for a display, and QNV_BIN
// names the program folder. The echo test passes its own folder in place of BinDir().
std::vector<std::string> Offscreen(const std::string& bin = BinDir()) {
  return {"QT_QPA_PLATFORM=offscreen", "QNV_BIN=" + bin};
}

// True when no kernel host holds the root's lock.
bool NoHost(const std::string& root) {
  // `flock -n` gives up at once when kernel.lock is held, so `true` runs and exits 0 only when no
  // process holds the root's lock.
  return RunTool({"flock", "-n", root + "/kernel.lock", "true"}).exitCode == 0;
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps "\r\n" as written. A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Printed on stderr only when a run installs the driver; the tests check for it on first runs and
// for its absence on later runs.
constexpr char kInstalling[] = "scripts/run: installing the driver (DevPlanter /setup)";

TEST(ScriptsRun, AFreshRootGetsTheFolderTheDriverAndAHostThatEndsWithTheRun) {
  Scratch scratch;
  std::string root = scratch.Path() + "/root";
  // The program is named as "BootMount" here and "bootmount" on the second run; both runs are
  // expected to succeed.
  ToolResult first = RunScript(Offscreen(), {"--root", root, "BootMount"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find(kInstalling), std::string::npos) << first.err;
  std::string folder = root + "/drive_c/Program Files/QNVDRIVE";
  for (const char* name : {"Bootmount", "DevPlanter", "Discprobe", "libQNVDCTRL.so", "QNVDRIVE.SYS",
                           "skin.ini", "qnvdrnet", "Icons"}) {
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
  }
  // libQNVDCTRL.so is expected as a link, while Bootmount is expected as a real file in the
  // folder.
  EXPECT_TRUE(fs::is_symlink(folder + "/libQNVDCTRL.so"));
  EXPECT_FALSE(fs::is_symlink(folder + "/Bootmount"));
  EXPECT_TRUE(fs::exists(root + "/drive_c/WINDOWS/System32/drivers/QNVDRIVE.SYS"));
  // The kernel host writes kernel.log into the root; this line shows that the driver service was
  // loaded during the first run.
  EXPECT_NE(ReadAll(root + "/kernel.log").find("service QNVDRIVE: loaded"), std::string::npos);
  // The host must be gone once the script returns, so a finished run leaves no lock behind.
  EXPECT_TRUE(NoHost(root));

  // A second run finds the driver and installs nothing; a kept skin.ini stays as the user left it.
  std::ofstream(folder + "/SKIN.INI", std::ios::trunc) << "[Client]\r\nColor=1\r\n";
  // After this only SKIN.INI, in capitals, is left. The check below shows that the second run does
  // not put a fresh skin.ini beside the user's file.
  fs::remove(folder + "/skin.ini");
  ToolResult second = RunScript(Offscreen(), {"--root", root, "bootmount"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err.find(kInstalling), std::string::npos) << second.err;
  EXPECT_FALSE(fs::exists(folder + "/skin.ini"));
  EXPECT_TRUE(NoHost(root));
}

TEST(ScriptsRun, TheMainProgramEndsWithZeroWhenAskedToQuitAndTakesItsHostAlong) {
  Scratch scratch;
  std::string root = scratch.Path() + "/root";
  std::vector<std::string> env = Offscreen();
  // QNV_MESSAGEBOX=stderr is added to the offscreen pair. The script's stderr goes to err.txt,
  // which the failure messages print.
  env.push_back("QNV_MESSAGEBOX=stderr");
  std::string err = scratch.Path() + "/err.txt";
  pid_t run = StartScript(env, {"--root", root}, err);
  ASSERT_GT(run, 0);
  // The main window of the root's program, once the root exists.
  HWND main = nullptr;
  bool found = WaitFor(
      [&] {
        // The window is looked up only once machine.ini exists, so UseRoot is never pointed at a
        // root that has not been made yet.
        if (!fs::exists(root + "/machine.ini")) {
          return false;
        }
        // The Win32 calls that follow, FindWindowA and PostMessageA, act on the root selected
        // here.
        qnvwin32::UseRoot(root);
        main = FindWindowA("TfmQNVDR", nullptr);
        return main != nullptr;
      },
      60000);
  EXPECT_TRUE(found) << ReadAll(err);
  if (found) {
    // PostMessageA only queues the message. The result checked here is whether it was queued, not
    // whether it was handled.
    EXPECT_NE(PostMessageA(main, 26248, 0, 0), FALSE);
  }
  // If the window never showed up, nothing was posted. Only 1 ms is waited and -1 is expected in
  // place of the program's exit code 0.
  EXPECT_EQ(WaitForExit(run, found ? 30000 : 1), found ? 0 : -1) << ReadAll(err);
  EXPECT_TRUE(NoHost(root));
  // Resets the selected root, so nothing later acts on the scratch root after Scratch removes it.
  qnvwin32::UseRoot("");
}

TEST(ScriptsRun, ArgumentsNamingHostFilesBecomeZPathsAndTheExitCodeIsTheProgramsOwn) {
  Scratch scratch;
  // A program folder whose main program echoes what it was started with.
  std::string bin = scratch.Path() + "/bin";
  fs::create_directory(bin);
  // Mirrors every program of the build as a link, so the script finds the usual set of programs.
  for (const auto& entry : fs::directory_iterator(BinDir())) {
    fs::create_symlink(entry.path(), bin + "/" + entry.path().filename().string());
  }
  // create_symlink fails when the name already exists, so the linked QNVDRIVE is removed before
  // the echo program takes its name.
  fs::remove(bin + "/QNVDRIVE");
  fs::create_symlink(BuildTreeDir() + "/tests/CommandLineEcho", bin + "/QNVDRIVE");
  // The space in the name checks that a host path stays one argument after conversion.
  std::string image = scratch.Path() + "/a b.iso";
  // The file must exist. "notthere.iso" does not exist and is expected to be echoed unchanged.
  std::ofstream(image) << "x";
  std::string out = scratch.Path() + "/echo.txt";
  std::string root = scratch.Path() + "/root";
  std::vector<std::string> env = Offscreen(bin);
  env.push_back("QNV_TEST_OUT=" + out);
  ToolResult run = RunScript(env, {"--root", root, "/mini", image, "notthere.iso"});
  // The run's exit code is expected to equal the echo program's own exit code, 5.
  EXPECT_EQ(run.exitCode, 5) << run.err;
  // The expected form is "Z:" followed by the host path with every "/" turned into "\". For
  // example, /tmp/qnvrun-test.ab12/a b.iso becomes Z:\tmp\qnvrun-test.ab12\a b.iso.
  std::string windowsPath = "Z:" + scratch.Path() + "/a b.iso";
  for (char& c : windowsPath) {
    c = c == '/' ? '\\' : c;
  }
  std::string echoed = ReadAll(out);
  EXPECT_NE(echoed.find(windowsPath), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("/mini"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("notthere.iso"), std::string::npos) << echoed;
  // The root given with --root also reaches the program's command line, in host form.
  EXPECT_NE(echoed.find(root), std::string::npos) << echoed;
  EXPECT_TRUE(NoHost(root));
}

TEST(ScriptsRun, Win9xMakesANewRootAWindows9xMachineWithItsPortDriver) {
  Scratch scratch;
  std::string root = scratch.Path() + "/root";
  ToolResult first = RunScript(Offscreen(), {"--root", root, "--win9x", "bootmount"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // --win9x is recorded in the new root's machine.ini, and the port driver goes under
  // SYSTEM\IOSUBSYS rather than System32\drivers.
  EXPECT_NE(ReadAll(root + "/machine.ini").find("platform=win9x"), std::string::npos);
  EXPECT_TRUE(fs::exists(root + "/drive_c/WINDOWS/SYSTEM/IOSUBSYS/QNVDRIVE.PDR"));
  EXPECT_TRUE(NoHost(root));
  // The root stays what it is: --win9x again, or none, installs nothing more.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--root", root, "--win9x", "bootmount"},
        std::vector<std::string>{"--root", root, "bootmount"}}) {
    // Repeating --win9x, or leaving it out, must still succeed on a win9x root without installing
    // again.
    ToolResult again = RunScript(Offscreen(), args);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err.find(kInstalling), std::string::npos) << again.err;
  }
}

TEST(ScriptsRun, RefusesWithoutADisplayAndWin9xOnAnNtRoot) {
  Scratch scratch;
  std::string root = scratch.Path() + "/root";
  // Only QNV_BIN is given. There is neither DISPLAY nor QT_QPA_PLATFORM, so the script must refuse
  // before it does anything.
  ToolResult noDisplay = RunScript({"QNV_BIN=" + BinDir()}, {"--root", root});
  EXPECT_EQ(noDisplay.exitCode, 1);
  // The whole of stderr is compared, so any extra output also fails the check.
  EXPECT_EQ(noDisplay.err, "scripts/run: no display (DISPLAY is not set); "
                           "QT_QPA_PLATFORM=offscreen runs without one\n");
  EXPECT_FALSE(fs::exists(root)); // nothing made

  // Makes an NT root first. The following --win9x run on that root must fail with code 2.
  ASSERT_EQ(RunScript(Offscreen(), {"--root", root, "bootmount"}).exitCode, 0);
  ToolResult win9x = RunScript(Offscreen(), {"--root", root, "--win9x", "bootmount"});
  EXPECT_EQ(win9x.exitCode, 2);
  EXPECT_NE(win9x.err.find("is a Windows NT machine"), std::string::npos) << win9x.err;
}

} // namespace
