// Processes and the command line. A child gets the command line byte for byte through the
// environment (QNV_COMMAND_LINE, honoured only by the program it was meant for), and runs in
// the caller's root; its argv is the same line split at blanks, for Linux tools that look.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Sync.h"
#include "qnvwin32/Paths.h"

extern char** environ;

namespace qnvwin32 {

namespace {

constexpr const char* kLineVariable = "QNV_COMMAND_LINE";
constexpr const char* kLineForVariable = "QNV_COMMAND_LINE_FOR";

class ProcessObject : public EndingObject {
public:
  pid_t pid = -1;
  std::mutex mutex; // guards terminatedWith
  std::optional<DWORD> terminatedWith;
};

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return path;
  }
  std::string result(real);
  std::free(real);
  return result;
}

std::string SelfPath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

struct CommandLine {
  std::once_flag once;
  std::string line;
};

CommandLine& TheCommandLine() {
  static auto* line = new CommandLine;
  return *line;
}

// Windows' quoting of one argument: in quotes when it holds a blank, a tab or a quote, with a
// quote inside written \" and the backslashes before a quote (or before the closing one)
// doubled.
std::string QuotedArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char ch : arg) {
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    out.append(ch == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += ch;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

void CaptureCommandLine() {
  CommandLine& c = TheCommandLine();
  std::call_once(c.once, [&c] {
    const char* line = std::getenv(kLineVariable);
    const char* forProgram = std::getenv(kLineForVariable);
    if (line != nullptr && forProgram != nullptr && RealPath(forProgram) == RealPath(SelfPath())) {
      c.line = line;
    } else {
      // Started from a Linux shell: argv joined with single blanks, each argument that holds a
      // blank, a tab or a quote (or none at all) quoted, so the program splits it as one.
      std::string raw = ReadWholeFile("/proc/self/cmdline").value_or("");
      std::size_t start = 0;
      while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
          end = raw.size();
        }
        if (start > 0) {
          c.line += ' ';
        }
        c.line += QuotedArgument(std::string_view(raw).substr(start, end - start));
        start = end + 1;
      }
    }
    // Grandchildren get their own line from whoever starts them.
    ::unsetenv(kLineVariable);
    ::unsetenv(kLineForVariable);
  });
}

// Capture before main runs, so that a program that changes its environment early still sees
// its own line. Windows has no SIGPIPE: a write to a pipe or socket whose reader went away
// fails with an error, and a program of the suite (or a request to a kernel host that ended)
// must see that error rather than be killed.
__attribute__((constructor)) void CaptureAtLoad() {
  CaptureCommandLine();
  ::signal(SIGPIPE, SIG_IGN);
}

// The program token of a Windows command line: in quotes, or up to the first blank or tab.
std::string ProgramToken(std::string_view line) {
  if (!line.empty() && line[0] == '"') {
    std::size_t end = line.find('"', 1);
    return std::string(
        line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  std::size_t end = line.find_first_of(" \t");
  return std::string(line.substr(0, end));
}

// Arguments for the child's argv: blanks separate, double quotes group.
std::vector<std::string> SplitArguments(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) {
        args.push_back(current);
      }
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) {
    args.push_back(current);
  }
  return args;
}

bool IsProgram(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// "Discprobe.exe" is the program Discprobe: beside the caller, in the system and Windows
// folders, then on the search path.
std::optional<std::string> LocateProgram(std::string_view name) {
  auto [folderPart, file] = SplitAtLastSeparator(name);
  std::vector<std::string> candidates = {std::string(file)};
  if (file.size() > 4 && EqualsIgnoreAsciiCase(file.substr(file.size() - 4), ".exe")) {
    candidates.emplace_back(file.substr(0, file.size() - 4));
  }
  std::vector<std::string> folders;
  if (name.find_first_of("\\/") != std::string_view::npos) {
    ResolvedPath r = ResolvePath(folderPart.empty() ? std::string_view("\\") : folderPart);
    if (r.kind != ResolvedPath::Kind::HostFile) {
      return std::nullopt;
    }
    folders.push_back(r.host);
  } else {
    // Not the current folder, which Windows also searches: a program dropped into the folder a
    // user happens to be in must not run in place of the suite's own.
    folders.push_back(ProgramFolder());
    for (const std::string& windows : {SystemFolder(), WindowsFolder()}) {
      ResolvedPath r = ResolvePath(windows);
      if (r.kind == ResolvedPath::Kind::HostFile) {
        folders.push_back(r.host);
      }
    }
    if (const char* path = std::getenv("PATH")) {
      std::string_view rest(path);
      while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) {
          folders.emplace_back(entry);
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      }
    }
  }
  for (const std::string& folder : folders) {
    for (const std::string& candidate : candidates) {
      if (std::string exact = folder + "/" + candidate; IsProgram(exact)) {
        return exact;
      }
    }
    if (std::optional<std::string> found = FindNameInFolder(folder, candidates);
        found && IsProgram(*found)) {
      return found;
    }
  }
  return std::nullopt;
}

void Reap(std::shared_ptr<ProcessObject> process) {
  int status = 0;
  while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
  }
  DWORD code = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 0xC000013Au;
  {
    std::lock_guard lock(process->mutex);
    if (process->terminatedWith && WIFSIGNALED(status)) {
      code = *process->terminatedWith;
    }
  }
  process->End(code);
}

// Starts a program with the command line as given; returns the process or sets error.
std::shared_ptr<ProcessObject> Start(const std::string& program, const std::string& commandLine,
                                     const char* currentFolder, DWORD* error) {
  std::optional<std::string> host = LocateProgram(program);
  if (!host) {
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  std::vector<std::string> args = SplitArguments(commandLine);
  if (args.empty()) {
    args.push_back(*host);
  }
  std::vector<char*> argv;
  argv.push_back(host->data());
  for (std::size_t i = 1; i < args.size(); ++i) {
    argv.push_back(args[i].data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto named = [&entry](const char* name) {
      std::size_t n = std::strlen(name);
      return entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=';
    };
    if (!named(kLineVariable) && !named(kLineForVariable) && !named("QNV_ROOT")) {
      env.emplace_back(entry);
    }
  }
  env.push_back(std::string(kLineVariable) + "=" + commandLine);
  env.push_back(std::string(kLineForVariable) + "=" + *host);
  env.push_back("QNV_ROOT=" + RootPath());
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  std::string folderHost;
  if (currentFolder != nullptr) {
    ResolvedPath r = ResolvePath(currentFolder);
    if (r.kind != ResolvedPath::Kind::HostFile) {
      ::posix_spawn_file_actions_destroy(&actions);
      *error = ERROR_DIRECTORY;
      return nullptr;
    }
    folderHost = r.host;
    ::posix_spawn_file_actions_addchdir_np(&actions, folderHost.c_str());
  }
  auto process = std::make_shared<ProcessObject>();
  int rc = ::posix_spawn(&process->pid, host->c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = rc == ENOEXEC ? ERROR_BAD_FORMAT : rc == ENOENT ? ERROR_DIRECTORY : ErrorFromErrno(rc);
    return nullptr;
  }
  process->id = static_cast<DWORD>(process->pid);
  // Every child is waited for, whether or not anyone holds its handle, so none stays a zombie.
  std::thread(Reap, process).detach();
  return process;
}

} // namespace

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

LPSTR WINAPI GetCommandLineA(void) {
  CaptureCommandLine();
  return TheCommandLine().line.data();
}

UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT /*uCmdShow*/) {
  if (lpCmdLine == nullptr) {
    return 0;
  }
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<ProcessObject> process =
      Start(ProgramToken(lpCmdLine), lpCmdLine, nullptr, &error);
  if (!process) {
    SetLastError(error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_BAD_FORMAT
               ? error
               : 0;
  }
  return 33; // above 31 means started
}

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES /*lpProcessAttributes*/,
                           LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, BOOL /*bInheritHandles*/,
                           DWORD /*dwCreationFlags*/, LPVOID /*lpEnvironment*/,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA /*lpStartupInfo*/,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  if (lpApplicationName == nullptr && lpCommandLine == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  std::string program =
      lpApplicationName != nullptr ? std::string(lpApplicationName) : ProgramToken(lpCommandLine);
  std::string line = lpCommandLine != nullptr ? std::string(lpCommandLine) : program;
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<ProcessObject> process = Start(program, line, lpCurrentDirectory, &error);
  if (!process) {
    return Fail(error, FALSE);
  }
  if (lpProcessInformation != nullptr) {
    // The main thread of a Linux process has the process's id; waiting on it waits for the end.
    lpProcessInformation->hProcess = InsertHandle(process);
    lpProcessInformation->hThread = InsertHandle(process);
    lpProcessInformation->dwProcessId = process->id;
    lpProcessInformation->dwThreadId = process->id;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (hProcess == GetCurrentProcess() && lpExitCode != nullptr) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = LookupHandleAs<ProcessObject>(hProcess);
  if (!process || lpExitCode == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  *lpExitCode = process->ExitCode();
  return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == GetCurrentProcess()) {
    ::_exit(static_cast<int>(uExitCode));
  }
  auto process = LookupHandleAs<ProcessObject>(hProcess);
  if (!process) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  {
    std::lock_guard lock(process->mutex);
    process->terminatedWith = uExitCode;
  }
  if (process->Wait(0) == WAIT_OBJECT_0) {
    return Fail(ERROR_ACCESS_DENIED, FALSE); // it has ended already
  }
  ::kill(process->pid, SIGKILL);
  return TRUE;
}

} // extern "C"
