// ShellExecuteA. Nothing here runs a command line through a shell: a program gets its
// parameters as its own command line (CreateProcessA splits them into its arguments), and the
// host's opener gets the file as one argument.
#include "qnvwin32/Shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Internal.h"
#include "qnvwin32/Paths.h"

extern char** environ;

namespace qnvwin32 {

namespace {

constexpr INT_PTR kStarted = 42;

struct ShellState {
  std::mutex mutex; // guards observer
  ShellExecuteObserver observer;
};

ShellState& Shell() {
  static auto* state = new ShellState;
  return *state;
}

HINSTANCE Answer(INT_PTR code) {
  return reinterpret_cast<HINSTANCE>(code);
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         EqualsIgnoreAsciiCase(text.substr(text.size() - tail.size()), tail);
}

// "http://...", "mailto:...": a web address or another URL, which only the host's opener knows.
bool IsUrl(std::string_view file) {
  std::size_t colon = file.find(':');
  if (colon == std::string_view::npos || colon < 2) {
    return false; // "C:\..." is a drive
  }
  for (std::size_t i = 0; i < colon; ++i) {
    char c = file[i];
    bool scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!scheme) {
      return false;
    }
  }
  return file.substr(colon, 3) == "://" || EqualsIgnoreAsciiCase(file.substr(0, colon), "mailto");
}

bool IsRelative(std::string_view file) {
  return !file.empty() && file[0] != '\\' && file[0] != '/' &&
         !(file.size() >= 2 && file[1] == ':');
}

// Appends "verb<TAB>file<TAB>parameters" in one write, so lines of several processes never mix.
void LogCall(const char* log, const ShellExecuteCall& call) {
  std::string line = call.verb + "\t" + call.file + "\t" + call.parameters + "\n";
  UniqueFd fd(::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.Valid()) {
    (void)!::write(fd.Get(), line.data(), line.size());
  }
}

INT_PTR StartProgram(const ShellExecuteCall& call) {
  std::string line = "\"" + call.file + "\"";
  if (!call.parameters.empty()) {
    line += " " + call.parameters;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(call.file.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      call.directory.empty() ? nullptr : call.directory.c_str(), &startup,
                      &info)) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND   ? SE_ERR_FNF
           : error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY ? SE_ERR_PNF
           : error == ERROR_BAD_FORMAT     ? ERROR_BAD_FORMAT
                                           : SE_ERR_ACCESSDENIED;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return kStarted;
}

// The host's opener in a session of its own, waited for by a thread so that it leaves no
// zombie; it outlives the caller if need be.
INT_PTR OpenOnHost(const std::string& target) {
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string opener = "xdg-open";
  std::string argument = target;
  char* argv[] = {opener.data(), argument.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, opener.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    std::fprintf(stderr, "ShellExecuteA: xdg-open cannot be started (%s), nothing opens \"%s\"\n",
                 std::strerror(rc), target.c_str());
    return SE_ERR_NOASSOC;
  }
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return kStarted;
}

INT_PTR Execute(const ShellExecuteCall& call) {
  bool open = call.verb.empty() || EqualsIgnoreAsciiCase(call.verb, "open");
  bool explore = EqualsIgnoreAsciiCase(call.verb, "explore");
  if (call.file.empty()) {
    return SE_ERR_FNF;
  }
  if (IsUrl(call.file)) {
    return open ? OpenOnHost(call.file) : SE_ERR_NOASSOC;
  }
  std::string file = call.file;
  if (IsRelative(file) && !call.directory.empty()) {
    file = call.directory + "\\" + file;
  }
  if (open && EndsWithIgnoreCase(file, ".exe")) {
    ShellExecuteCall program = call;
    program.file = file;
    return StartProgram(program);
  }
  ResolvedPath r = ResolvePath(file);
  switch (r.kind) {
  case ResolvedPath::Kind::Invalid:
    return r.error == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_PNF;
  case ResolvedPath::Kind::ProviderDrive:
  case ResolvedPath::Kind::Device:
    // The files of a CD drive (a virtual drive's, a physical one's) live in the kernel host or
    // behind SCSI commands: no program of the host can be handed them.
    std::fprintf(stderr, "ShellExecuteA: \"%s\" is on a CD drive, which nothing here opens\n",
                 call.file.c_str());
    return SE_ERR_NOASSOC;
  case ResolvedPath::Kind::HostFile:
    break;
  }
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0) {
    return ErrorForMissing(r.host) == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF;
  }
  if (open || (explore && S_ISDIR(st.st_mode))) {
    return OpenOnHost(r.host);
  }
  return SE_ERR_NOASSOC;
}

} // namespace

void SetShellExecuteObserver(ShellExecuteObserver observer) {
  std::lock_guard lock(Shell().mutex);
  Shell().observer = std::move(observer);
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd) {
  ShellExecuteCall call;
  call.owner = hwnd;
  call.verb = lpOperation != nullptr ? lpOperation : "";
  call.file = lpFile != nullptr ? lpFile : "";
  call.parameters = lpParameters != nullptr ? lpParameters : "";
  call.directory = lpDirectory != nullptr ? lpDirectory : "";
  call.show = nShowCmd;
  ShellExecuteObserver observer;
  {
    std::lock_guard lock(Shell().mutex);
    observer = Shell().observer;
  }
  bool taken = observer && observer(call);
  if (const char* log = std::getenv("QNV_SHELL_LOG"); log != nullptr && *log != '\0') {
    LogCall(log, call);
    taken = true;
  }
  return Answer(taken ? kStarted : Execute(call));
}

} // extern "C"
