// A system root for one update test: drive C: with the program folder "C:\suite\Update\", a
// drive D: (the backup root), a recording view and a recorder of every message box.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qnvwin32/Root.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"
#include "update/UpdateView.h"
#include "winuser.h"

namespace updatetest {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A missing file inserts nothing, so it reads as an empty
// string rather than failing.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  // Parent folders are created first, so tests can write into folders that do not exist yet. The
  // ofstream then truncates any earlier content.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from file to file.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  // The seed is spread by a multiply before the first step, so neighbouring seeds start from
  // unlike states. Unsigned arithmetic wraps modulo 2^32. Pattern(0, s) returns an empty string.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Only the top 8 bits of each 32-bit state are kept, because the low bits of this kind of
    // generator repeat with short periods.
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// A helper program started with its output on a pipe, ended (by its id) when the test ends.
class ChildProcess {
public:
  // A failed pipe leaves pid_ and out_ at -1, so ReadLine returns empty and the destructor does
  // nothing. In the child, stdout and stderr both go to the write end. A failing chdir or execvp
  // exits with 127, so the test sees an immediate end of output instead of a second copy of the
  // test running on.
  ChildProcess(const std::vector<std::string>& argv, const std::string& folder) {
    int fds[2];
    if (pipe(fds) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      if (chdir(folder.c_str()) != 0) {
        _exit(127);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
      }
      args.push_back(nullptr);
      // execvp searches PATH for argv[0]. The const_cast only satisfies its signature, and the
      // strings are not written.
      execvp(args[0], args.data());
      _exit(127);
    }
    // The parent drops its write end. Otherwise the pipe would keep a writer after the child ends,
    // and ReadLine would block instead of seeing the end.
    close(fds[1]);
    out_ = fds[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      // SIGTERM followed by a blocking waitpid reaps the child, so no zombie outlives the test.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
      close(out_);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output (empty at its end).
  std::string ReadLine() {
    std::string line;
    char c;
    // Reads one byte at a time, so nothing past the newline is consumed. The newline itself is
    // dropped. At the end of output or on a read error, it returns what was gathered, so an empty
    // line and the end look alike.
    while (out_ >= 0 && read(out_, &c, 1) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }

private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Records every view call in public fields that tests inspect afterwards. SetProgress keeps only
// the last pair. finished stays true once any ShowResult passes finish. suiteClosed counts only
// calls with withNetwork set. Counters rise before onClose or onPump runs, so a hook already sees
// its own call counted.
class RecordingView : public update::UpdateView {
public:
  HWND Owner() override { return nullptr; }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowProgressText(const std::string& text) override { progressTexts.push_back(text); }
  void SetProgress(std::uint64_t position, std::uint64_t maximum) override {
    lastPosition = position;
    lastMaximum = maximum;
  }
  void MarkPackageFetched(std::size_t row) override { fetchedRows.push_back(row); }
  void ShowPackages(const std::vector<std::string>& rows) override { packageLists.push_back(rows); }
  void ShowResult(const std::string& text, bool finish) override {
    results.push_back(text);
    finished = finished || finish;
  }
  void SetBackupLine(const std::string& text) override { backupLine = text; }
  void MakeExitDefault(const std::string& caption) override { exitCaption = caption; }
  void ShowPackageLog(const std::string& text) override { logs.push_back(text); }
  void CloseSuitePrograms(bool withNetwork) override { suiteClosed += withNetwork ? 1 : 0; }
  void CloseWizard() override {
    ++closes;
    if (onClose) {
      onClose();
    }
  }
  void ProcessMessages() override {
    ++pumps;
    if (onPump) {
      onPump();
    }
  }

  std::vector<std::string> statuses;
  std::vector<std::string> progressTexts;
  std::vector<std::size_t> fetchedRows;
  std::uint64_t lastPosition = 0;
  std::uint64_t lastMaximum = 0;
  int pumps = 0;
  std::function<void()> onPump;
  std::vector<std::vector<std::string>> packageLists;
  std::vector<std::string> results;
  bool finished = false;
  std::string backupLine;
  std::string exitCaption;
  std::vector<std::string> logs;
  int suiteClosed = 0;
  int closes = 0;
  std::function<void()> onClose;
};

// One recorded message box. type holds the MB_ flags exactly as passed.
struct Box {
  std::string text;
  std::string caption;
  UINT type;
};

class UpdateRoot {
public:
  // D: is a host folder under the test root. Every message box is recorded, then answered with
  // answer as it is at call time, so a test may change answer after construction.
  explicit UpdateRoot(qnvwin32::Platform platform = qnvwin32::Platform::Nt) : root(platform) {
    fs::create_directories(DriveD());
    root.AddDrive({'D', qnvwin32::DriveKind::HostFolder, DriveD().string()});
    fs::create_directories(Program());
    qnvwin32::SetMessageBoxPresenter(
        [this](HWND, std::string_view text, std::string_view caption, UINT type) {
          boxes.push_back({std::string(text), std::string(caption), type});
          return answer;
        });
  }
  // Clearing the presenter keeps later boxes from reaching this destroyed fixture through the
  // captured this.
  ~UpdateRoot() { qnvwin32::SetMessageBoxPresenter(nullptr); }

  // Host paths.
  [[nodiscard]] fs::path Program() const { return fs::path(root.DriveC("suite/Update")); }
  [[nodiscard]] fs::path DriveD() const { return fs::path(root.Path()) / "drive_d"; }
  // The program folder as the programs see it.
  static std::string ProgramFolder() { return "C:\\suite\\Update\\"; }

  qnvwin32::testing::TestRoot root;
  std::vector<Box> boxes;
  int answer = IDOK;
};

} // namespace updatetest
