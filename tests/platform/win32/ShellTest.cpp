/*
 * Checks ShellExecuteA against the host. Documents, folders and web addresses are resolved and
 * handed to the host's xdg-open as one argument, and programs start with their parameters as their
 * command line. Failures give the matching SE_ERR code, and an observer or the QNV_SHELL_LOG file
 * can record each call instead of starting anything. Report and FakeOpener change the environment
 * of the whole process, so each must exist before the ShellExecuteA calls that depend on it.
 */
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <shellapi.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "HostFiles.h"
#include "Spawn.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Shell.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::MakeHostFolder;
using qnvwin32::testing::ReadHostFile;
using qnvwin32::testing::TestRoot;
using qnvwin32::testing::WriteHostFile;

// ShellExecuteA returns its status as an HINSTANCE: a value above 32 means success, and smaller
// values are SE_ERR codes.
INT_PTR Code(HINSTANCE answer) {
  return reinterpret_cast<INT_PTR>(answer);
}

// A FIFO the started program writes into; its text once the writer closed it.
class Report {
public:
  // Opening the FIFO non-blocking keeps open from waiting for a writer, and QNV_TEST_OUT tells the
  // started program where to write.
  explicit Report(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::setenv("QNV_TEST_OUT", path.c_str(), 1);
  }
  ~Report() { ::close(reader_); }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Collects text until a read returns 0 after some text has arrived, which means the writer has
  // closed the FIFO; a read of 0 before any text only loops again.
  std::string Text() const {
    std::string got;
    for (;;) {
      pollfd p{reader_, POLLIN, 0};
      // poll returns 1 when data is ready, 0 on a 20000 ms time-out and -1 on error; the last two
      // end the wait with the "(no report)" marker.
      if (::poll(&p, 1, 20000) != 1) {
        return got + "(no report)";
      }
      char buffer[512];
      ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 && !got.empty()) {
        return got;
      }
    }
  }

private:
  int reader_ = -1;
};

// An "xdg-open" ahead on the search path that writes each argument it got on a line of its own.
class FakeOpener {
public:
  // Keeps the old PATH, puts the script's folder first so its xdg-open is found before the real
  // one, and restores PATH in the destructor.
  explicit FakeOpener(const std::string& folder) : oldPath_(std::getenv("PATH")) {
    MakeHostFolder(folder);
    // Each argument goes on its own line, so the report shows exactly how many arguments arrived.
    WriteHostFile(folder + "/xdg-open",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$QNV_TEST_OUT\"\n");
    ::chmod((folder + "/xdg-open").c_str(), 0755);
    ::setenv("PATH", (folder + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

private:
  std::string oldPath_;
};

TEST(Win32Shell, DocumentsFoldersAndAddressesGoToTheHostsOpenerAsOneArgument) {
  TestRoot root;
  FakeOpener opener(root.Scratch() + "/bin");
  Report report(root.Scratch() + "/opened.fifo");
  // The name holds a space, a semicolon, $( ) and both kinds of quote; if a shell read it, a file
  // named pwned would appear, and the test checks that none does.
  std::string odd = "a b;$(touch pwned)'\".chm";
  ASSERT_TRUE(MakeHostFolder(root.DriveC("Docs")));
  ASSERT_TRUE(WriteHostFile(root.DriveC("Docs/" + odd), "help"));
  struct Case {
    const char* name;
    const char* verb;
    std::string file;
    std::string directory;
    std::string opened; // the argument the opener got
  } const kCases[] = {
      {"a document, any case", "open", "c:\\docs\\" + odd, "", root.DriveC("Docs/" + odd)},
      {"no verb", nullptr, "C:\\Docs", "", root.DriveC("Docs")},
      {"a folder explored", "explore", "C:\\Docs\\", "", root.DriveC("Docs")},
      {"relative to the folder given", "open", odd, "C:\\Docs", root.DriveC("Docs/" + odd)},
      {"a web address", "open", "https://example.invalid/a?b=1&c=$(x)",
       "", "https://example.invalid/a?b=1&c=$(x)"},
  };
  // The cases show that Windows paths match without regard to case, that a null verb acts as open,
  // that a trailing backslash on a folder is dropped, that a relative file is resolved against the
  // given folder, and that a web address passes through unchanged.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HINSTANCE answer = ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr,
                                     c.directory.empty() ? nullptr : c.directory.c_str(), SW_SHOW);
    EXPECT_GT(Code(answer), 32);
    // Exactly one line is expected, which shows the path reached the opener as a single argument.
    EXPECT_EQ(report.Text(), c.opened + "\n");
  }
  EXPECT_FALSE(qnvwin32::testing::HostExists(root.DriveC("Docs/pwned")));
}

TEST(Win32Shell, ProgramsStartWithTheirParametersAsTheirCommandLine) {
  TestRoot root;
  Report report(root.Scratch() + "/echo.fifo");
  // The helper's host path is turned into a Windows path with .EXE added, so ShellExecuteA sees a
  // Windows program.
  std::string echo =
      qnvwin32::WindowsPathFromHost(qnvwin32::testing::HelperPath("CommandLineEcho")) + ".EXE";
  HINSTANCE answer = ShellExecuteA(nullptr, "open", echo.c_str(), "E \"a b\" ; touch pwned",
                                   "C:\\WINDOWS", SW_SHOWNORMAL);
  EXPECT_GT(Code(answer), 32);
  // The helper reports the bare parameters, then the full command line with the quoted program
  // path in front, then a third line equal to the root's path; the quotes and the semicolon stay
  // plain text.
  EXPECT_EQ(report.Text(), "[E \"a b\" ; touch pwned]\n[\"" + echo +
                               "\" E \"a b\" ; touch pwned]\n" + root.Path() + "\n");
  EXPECT_FALSE(qnvwin32::testing::HostExists(root.DriveC("WINDOWS/pwned")));
}

// Only the CD-drive case writes anything to stderr; every other failure returns its code without a
// word.
TEST(Win32Shell, WhatNothingHereOpensFails) {
  TestRoot root;
  root.AddDrive({'D', qnvwin32::DriveKind::PhysicalCd, "sim0"});
  ASSERT_TRUE(WriteHostFile(root.DriveC("a.txt"), "a"));
  struct Case {
    const char* name;
    const char* verb;
    std::string file;
    INT_PTR code;
    bool saysWhy; // one line on stderr
  } const kCases[] = {
      {"a missing file", "open", "C:\\missing.txt", SE_ERR_FNF, false},
      {"a missing folder", "open", "C:\\no\\such\\a.txt", SE_ERR_PNF, false},
      {"a missing program", "open", "C:\\NoSuch.exe", SE_ERR_FNF, false},
      {"a verb nobody handles", "print", "C:\\a.txt", SE_ERR_NOASSOC, false},
      {"explore of a file", "explore", "C:\\a.txt", SE_ERR_NOASSOC, false},
      {"a CD drive's folder", "open", "D:\\", SE_ERR_NOASSOC, true},
      {"nothing", "open", "", SE_ERR_FNF, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    HINSTANCE answer = ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, SW_SHOW);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Code(answer), c.code);
    if (c.saysWhy) {
      EXPECT_NE(said.find("\"" + c.file + "\""), std::string::npos) << said;
      // The first newline must be the last character, so stderr holds exactly one line.
      EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
}

// When the observer returns true the call is taken and reported as success without the file being
// looked for, which is why missing.txt succeeds the second time; when it returns false the call
// goes on and fails with SE_ERR_FNF.
TEST(Win32Shell, TheObserverAndTheLogSeeEveryCallAndCanStartNothing) {
  TestRoot root;
  std::vector<qnvwin32::ShellExecuteCall> calls;
  bool take = false;
  qnvwin32::SetShellExecuteObserver([&](const qnvwin32::ShellExecuteCall& call) {
    calls.push_back(call);
    return take;
  });
  EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", "C:\\missing.txt", "p q", "C:\\", SW_SHOW)),
            SE_ERR_FNF);
  take = true;
  EXPECT_GT(Code(ShellExecuteA(nullptr, nullptr, "C:\\missing.txt", nullptr, nullptr, SW_HIDE)),
            32);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].verb, "open");
  EXPECT_EQ(calls[0].file, "C:\\missing.txt");
  EXPECT_EQ(calls[0].parameters, "p q");
  EXPECT_EQ(calls[0].directory, "C:\\");
  // A null verb is recorded as an empty string.
  EXPECT_EQ(calls[1].verb, "");
  EXPECT_EQ(calls[1].show, SW_HIDE);
  // An empty function removes the observer.
  qnvwin32::SetShellExecuteObserver({});

  // The log takes every call of every process; nothing is started or even looked for.
  std::string log = root.Scratch() + "/shell.log";
  ::setenv("QNV_SHELL_LOG", log.c_str(), 1);
  // Even E:\, which no drive in this root backs, and a bare program name succeed while the log is
  // set.
  EXPECT_GT(Code(ShellExecuteA(nullptr, "open", "E:\\", nullptr, nullptr, SW_SHOW)), 32);
  EXPECT_GT(Code(ShellExecuteA(nullptr, "open", "QNVDCONV.EXE", "E", nullptr, SW_SHOW)), 32);
  ::unsetenv("QNV_SHELL_LOG");
  // Each call is logged as verb, file and parameters separated by tabs, with null parameters
  // written as an empty field, e.g. "open\tE:\\\t\n".
  EXPECT_EQ(ReadHostFile(log), "open\tE:\\\t\nopen\tQNVDCONV.EXE\tE\n");
}

} // namespace
