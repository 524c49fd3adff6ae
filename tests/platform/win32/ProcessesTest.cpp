/*
 * Checks how the Win32 layer starts and ends child processes. CreateProcessA and WinExec must hand
 * the command line to the program byte for byte. A bare program name must not be found in the
 * current folder, and TerminateProcess must set the exit code. A Linux shell's argv must arrive
 * quoted by the Windows rules. Every launch runs the CommandLineEcho helper, which the tests
 * expect to write three lines to the file or FIFO named by QNV_TEST_OUT and to exit with 5; Lines
 * builds that expected text. A write to a pipe with no reader is expected to fail with EPIPE
 * rather than end the process.
 */
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <windows.h>

#include "HostFiles.h"
#include "Spawn.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::ReadHostFile;
using qnvwin32::testing::TestRoot;

// Expected helper report: the tail in brackets, the full command line in brackets, then the test
// root path, each line ending in LF. For tail "x", line "a x" and root /r this gives "[x]\n[a
// x]\n/r\n".
std::string Lines(const std::string& tail, const std::string& line, const std::string& root) {
  return "[" + tail + "]\n[" + line + "]\n" + root + "\n";
}

TEST(Win32Processes, CreateProcessPassesTheCommandLineByteForByte) {
  TestRoot root;
  // The helper inherits the environment and writes its report here, and each case expects the file
  // to hold only its own report.
  std::string out = root.Scratch() + "/echo.txt";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  // The Windows form of the helper's host path, used below to build a quoted full-path command
  // line.
  std::string echo =
      qnvwin32::WindowsPathFromHost(qnvwin32::testing::HelperPath("CommandLineEcho"));
  // line is the whole command line given to CreateProcessA. tail is what follows the program name,
  // with inner and trailing blanks kept exactly as typed.
  struct Case {
    const char* name;
    std::string line;
    std::string tail; // what WinMain gets
  } const kCases[] = {
      {"letter and thread id", "CommandLineEcho.exe E 1a2b", "E 1a2b"},
      {"blanks inside are kept", "commandlineecho.EXE   a  \"b  c\"  ", "a  \"b  c\"  "},
      {"quoted full path", "\"" + echo + "\" /setup", "/setup"},
      {"no arguments", "CommandLineEcho", ""},
      {"UTF-8 text", "CommandLineEcho \xE5\x85\x89\xE7\x9B\x98.qni",
       "\xE5\x85\x89\xE7\x9B\x98.qni"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // CreateProcessA takes a writable buffer, so each case copies its const line before the call.
    std::string line = c.line;
    STARTUPINFOA startup{};
    // cb must hold the structure's size for the call to accept the STARTUPINFOA.
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // With a null application name the program is taken from the start of the line. As the cases
    // show, its name is matched without regard to case and with or without .exe.
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info))
        << GetLastError();
    // 20 seconds bounds a hung child, and the exit code is read only once the child has ended.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // 5 is the exit code the helper is expected to end with after writing its report.
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(ReadHostFile(out), Lines(c.tail, c.line, root.Path()));
    // Both handles of each process are closed so that the loop does not leak them.
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }

  PROCESS_INFORMATION info{};
  // A program that no search finds must make the call itself fail, with ERROR_FILE_NOT_FOUND as
  // the last error, rather than start and fail later.
  std::string missing = "NoSuchProgram.exe x";
  EXPECT_FALSE(CreateProcessA(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32Processes, WinExecStartsTheProgramBesideTheCaller) {
  TestRoot root;
  // A FIFO lets the test block until the child writes, instead of watching a file for content.
  std::string fifo = root.Scratch() + "/echo.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO is opened before the child starts and without blocking. The open then does not wait
  // for a writer, and the child's open for writing finds a reader already there.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ::setenv("QNV_TEST_OUT", fifo.c_str(), 1);

  // WinExec reports success with a value above 31; smaller values are error codes.
  EXPECT_GT(WinExec("CommandLineEcho.exe E 1a2b", SW_HIDE), 31u);
  std::string got;
  // Reads until the child has written something and closed its end. A read of 0 while nothing has
  // arrived only means no writer is connected yet, so the loop polls again.
  for (;;) {
    pollfd p{reader, POLLIN, 0};
    // Each wait is bounded at 20 seconds, so a child that never writes fails the test here.
    ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the child did not report";
    char buffer[256];
    ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 && !got.empty()) {
      break; // the child closed its end
    }
  }
  ::close(reader);
  EXPECT_EQ(got, Lines("E 1a2b", "CommandLineEcho.exe E 1a2b", root.Path()));
  // On failure WinExec returns the error code itself, here ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(WinExec("NoSuchProgram.exe", SW_HIDE), UINT{ERROR_FILE_NOT_FOUND});
}

TEST(Win32Processes, AProgramInTheCurrentFolderIsNotRun) {
  TestRoot root;
  // The helper's bytes are copied to a host file named Planted in the scratch folder and made
  // executable.
  std::optional<std::string> program =
      ReadHostFile(qnvwin32::testing::HelperPath("CommandLineEcho"));
  ASSERT_TRUE(program.has_value());
  std::string planted = root.Scratch() + "/Planted";
  ASSERT_TRUE(qnvwin32::testing::WriteHostFile(planted, *program));
  ASSERT_EQ(::chmod(planted.c_str(), 0755), 0);
  // The scratch folder becomes the current directory, so only a search that includes the current
  // folder could find Planted.exe.
  ASSERT_EQ(::chdir(root.Scratch().c_str()), 0);
  // A bare name is searched without the current folder, so WinExec fails just as it does for a
  // missing program.
  EXPECT_EQ(WinExec("Planted.exe", SW_HIDE), UINT{ERROR_FILE_NOT_FOUND});
  // Named by its path it runs.
  std::string out = root.Scratch() + "/echo.txt";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  // A path relative to the current folder is used as written, and the host file Planted answers to
  // Planted.exe.
  std::string line = ".\\Planted.exe x";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(ReadHostFile(out), Lines("x", line, root.Path()));
}

// The test expects SIGPIPE not to end the process: the write must return -1 with errno EPIPE.
TEST(Win32Processes, AWriteToAPipeWithoutReaderFailsInsteadOfKilling) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  // The read end is already closed, so no reader exists for this one-byte write.
  EXPECT_EQ(::write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);
}

TEST(Win32Processes, TerminateProcessEndsTheChildWithTheGivenCode) {
  TestRoot root;
  std::string fifo = root.Scratch() + "/never-read.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("QNV_TEST_OUT", fifo.c_str(), 1); // the child blocks opening it: nobody reads
  std::string line = "CommandLineEcho";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  // 50 ms is enough to show the child has not ended, because it is still blocked opening the FIFO.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 50), DWORD{WAIT_TIMEOUT});
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // While the child runs, GetExitCodeProcess succeeds and gives STILL_ACTIVE.
  EXPECT_EQ(code, DWORD{STILL_ACTIVE});
  // 9 differs from the helper's own 5, so seeing 9 afterwards shows this call ended the child.
  ASSERT_TRUE(TerminateProcess(info.hProcess, 9));
  // The wait is on the thread handle, not the process handle, so the thread must be signalled once
  // the process is terminated.
  EXPECT_EQ(WaitForSingleObject(info.hThread, 20000), DWORD{WAIT_OBJECT_0});
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 9u);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST(Win32Processes, ALinuxShellsArgumentsAreQuotedInTheCommandLine) {
  TestRoot root;
  std::string out = root.Scratch() + "/echo.txt";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string tail; // what follows the program in GetCommandLineA, and what WinMain gets
  } const kCases[] = {
      {"plain words", {"/mini", "a.iso"}, "/mini a.iso"},
      {"two blanks inside one argument", {"/setup", "two  words"}, "/setup \"two  words\""},
      {"a blank", {"C:\\My Images\\a.iso"}, "\"C:\\My Images\\a.iso\""},
      {"a tab", {"a\tb"}, "\"a\tb\""},
      {"a quote", {"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {"backslashes before the closing quote", {"C:\\a b\\"}, "\"C:\\a b\\\\\""},
      {"backslashes elsewhere stay single", {"C:\\x\\"}, "C:\\x\\"},
      {"an empty argument", {"", "x"}, "\"\" x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // StartHelper returns a host pid, so this path goes through the host's exec of the helper and
    // not through CreateProcessA.
    pid_t pid = qnvwin32::testing::StartHelper("CommandLineEcho", c.args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qnvwin32::testing::WaitHelper(pid), 5);
    // The program part of the expected line is the helper's host path as given, unquoted, followed
    // by one blank.
    std::string program = qnvwin32::testing::HelperPath("CommandLineEcho");
    EXPECT_EQ(ReadHostFile(out), Lines(c.tail, program + " " + c.tail, root.Path()));
  }
}

} // namespace
