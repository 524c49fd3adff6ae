/*
 * Installs QNVDRIVE into a test root's registry and system folder, with NT service keys or the
 * Windows 9x port-driver keys, and runs a qnvkernel process for the root under the test's control.
 * KernelHost spawns the host with its stdout on a pipe and its stderr appended to a log file.
 * NextLine splits the pipe into lines, TakeReady takes the "ready N" line that ends a boot, and
 * Stop or Kill reap the child and close the pipe. Log, LogCount and WaitForLog reread the log file
 * on each call. RawConnection speaks kernellink records on the host's socket directly, and Figures
 * reads a process's /proc entries.
 */
#include "KernelHostRunner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

extern char** environ;

namespace kerneltest {

namespace {

// Ends in a backslash, so `kServices + name` is already the full key path of a service, e.g.
// ...\Services\QNVDRIVE.
constexpr char kServices[] = R"(System\CurrentControlSet\Services\)";
constexpr char kProductKey[] = R"(SOFTWARE\!Velm\QNVDRIVE)";
// Both the boot bound and every WaitForLog are 30 s; Stop grants 10 s per wait for the pipe's end
// before it sends SIGKILL.
constexpr int kBootTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 10000;

// Opens the key under HKLM, or creates it, with all access; the caller owns the handle and must
// RegCloseKey it. Any status other than ERROR_SUCCESS throws, and then no handle is returned.
HKEY CreateKey(const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create HKLM\\" + path);
  }
  return key;
}

// Always writes the four bytes of value, so with type REG_BINARY the same number is stored as a
// 4-byte binary value, which is the form the REG_BINARY NumOfCDROMs case needs.
void SetDword(HKEY key, const char* name, DWORD value, DWORD type = REG_DWORD) {
  if (RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
      ERROR_SUCCESS) {
    throw std::runtime_error(std::string("cannot set ") + name);
  }
}

void SetString(HKEY key, const char* name, const std::string& value) {
  // The size counts the terminating NUL, as REG_SZ data carries it; "DEF" is stored as 4 bytes.
  if (RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS) {
    throw std::runtime_error(std::string("cannot set ") + name);
  }
}

// Only a path that resolves to a host file has a host path; any other kind throws rather than
// returning an empty string.
std::string HostOf(const std::string& windowsPath) {
  qnvwin32::ResolvedPath resolved = qnvwin32::ResolvePath(windowsPath);
  if (resolved.kind != qnvwin32::ResolvedPath::Kind::HostFile) {
    throw std::runtime_error("no host path for " + windowsPath);
  }
  return resolved.host;
}

// Waits until fd is readable or hung up; false on timeout.
bool WaitReadable(int fd, int timeoutMs) {
  // poll reports POLLHUP in revents even though only POLLIN is asked for, so a writer that closed
  // its end also counts as readable and the next read returns 0.
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    // An EINTR retry starts the full timeout again, so signals can stretch the total wait beyond
    // timeoutMs.
    n = ::poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  // 0 is the timeout; any other poll error also gives false.
  return n > 0;
}

} // namespace

void AddServiceKey(const std::string& name, std::uint32_t type, std::uint32_t start,
                   const std::string& imagePath) {
  // ErrorControl is always 1; ImagePath is written only when given, so an empty imagePath leaves
  // the value out.
  HKEY service = CreateKey(kServices + name);
  SetDword(service, "Type", type);
  SetDword(service, "Start", start);
  SetDword(service, "ErrorControl", 1);
  if (!imagePath.empty()) {
    SetString(service, "ImagePath", imagePath);
  }
  RegCloseKey(service);
}

void InstallDriver(const DriverInstall& install) {
  HKEY product = CreateKey(kProductKey);
  // A negative count leaves NumOfCDROMs out entirely; the "failing DriverEntry" case uses -1 for
  // this.
  if (install.count >= 0) {
    SetDword(product, "NumOfCDROMs", static_cast<DWORD>(install.count),
             install.countAsBinary ? REG_BINARY : REG_DWORD);
  }
  SetString(product, "Symbol", install.symbol);
  RegCloseKey(product);

  // The Group value is added by reopening the same service key after AddServiceKey has closed it.
  AddServiceKey("QNVDRIVE", install.type, install.start, install.imagePath);
  HKEY service = CreateKey(std::string(kServices) + "QNVDRIVE");
  SetString(service, "Group", "SCSI CDROM Class");
  RegCloseKey(service);

  // copyDriver false rewrites only the registry values, as when a test disables the service of a
  // driver already copied.
  if (install.copyDriver) {
    // The installer writes the folder's name as "DRIVERS"; the loader finds it in any case.
    std::string drivers = HostOf(qnvwin32::SystemFolder()) + "/drivers";
    // create_directories does nothing if the folder exists, and overwrite_existing lets a second
    // install into the same root replace the file instead of throwing.
    std::filesystem::create_directories(drivers);
    std::filesystem::copy_file(qnvtest::BinDir() + "/QNVDRIVE.SYS", drivers + "/QNVDRIVE.SYS",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The adapter's Enum entry names Adapter\0000 as its Driver, and that class key names *IOS as
// DevLoader and QNVDRIVE.PDR as PortDriver. The file then goes into IOSUBSYS, next to where these
// keys point.
void InstallPortDriver(std::uint32_t count) {
  HKEY product = CreateKey(kProductKey);
  SetDword(product, "NumOfCDROMs", count);
  RegCloseKey(product);
  HKEY adapter = CreateKey(R"(Enum\Root\Adapter\0000)");
  SetString(adapter, "Class", "Adapter");
  SetString(adapter, "Driver", R"(Adapter\0000)");
  RegCloseKey(adapter);
  HKEY adapterClass = CreateKey(R"(System\CurrentControlSet\Services\Class\Adapter\0000)");
  SetString(adapterClass, "DevLoader", "*IOS");
  SetString(adapterClass, "PortDriver", "QNVDRIVE.PDR");
  RegCloseKey(adapterClass);
  std::string folder = HostOf(qnvwin32::SystemFolder()) + "/IOSUBSYS";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(qnvtest::BinDir() + "/QNVDRIVE.PDR", folder + "/QNVDRIVE.PDR",
                             std::filesystem::copy_options::overwrite_existing);
}

KernelHost::KernelHost(const std::string& root, const std::vector<std::string>& options)
    : logPath_(root + "/qnvkernel.log") {
  // Both pipe ends are close-on-exec; the dup2 action below gives the child the write end as
  // stdout without the flag, so only that copy is inherited.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe for the kernel host");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  // stderr is opened with O_APPEND, so each host started for the same root adds to the same log
  // file.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::string program = qnvtest::BinDir() + "/qnvkernel";
  std::vector<std::string> args = {program, "--root", root};
  args.insert(args.end(), options.begin(), options.end());
  // The pointers refer into args, which outlives the spawn; posix_spawn needs a null-terminated
  // argv.
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // posix_spawn returns an error number rather than setting errno.
  int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  readyFd_ = pipeFds[0];
  if (spawned != 0) {
    // Reset so that nothing signals or waits for a process that was never started.
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
  // The host writes a line when boot finished; an end of the pipe means it exited.
  ready_ = TakeReady(NextLine(kBootTimeoutMs));
  // A host that ended or never wrote "ready" is reaped here, so ExitStatus holds its status; since
  // ready_ is false, Stop adds no test failure for it.
  if (!ready_) {
    Stop();
  }
}

// Reads in 64-byte chunks until a newline is buffered, the wait times out, or read returns end or
// error. The timeout applies to each wait, not to the whole call. Bytes after the newline stay in
// output_ for the next call: with "ready 1\nxy" buffered it returns "ready 1" and keeps "xy".
std::string KernelHost::NextLine(int timeoutMs) {
  while (output_.find('\n') == std::string::npos && WaitReadable(readyFd_, timeoutMs)) {
    char buffer[64];
    ssize_t n = ::read(readyFd_, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t end = output_.find('\n');
  // A partial line without its newline is kept buffered and "" is returned.
  if (end == std::string::npos) {
    return "";
  }
  std::string line = output_.substr(0, end);
  output_.erase(0, end + 1);
  return line;
}

// rfind at position 0 is a prefix test. "ready 3" sets driversLoaded_ to 3; text after "ready "
// that is not a number makes stoi throw.
bool KernelHost::TakeReady(const std::string& line) {
  if (line.rfind("ready ", 0) != 0) {
    return false;
  }
  driversLoaded_ = std::stoi(line.substr(6));
  return true;
}

bool KernelHost::WaitForBoot() {
  // After a restart the host writes another ready line on the same pipe; once stopped there is no
  // pid, so the answer is false at once.
  return pid_ >= 0 && TakeReady(NextLine(kBootTimeoutMs));
}

KernelHost::~KernelHost() {
  Stop();
}

void KernelHost::Stop() {
  if (pid_ < 0) {
    return;
  }
  ::kill(pid_, SIGTERM);
  // The pipe hangs up when the host ended; only then is the wait for it bounded.
  bool ended = false;
  // Output the host still writes is drained and discarded; each wait gets a fresh 10 s bound, and
  // only a read of 0 or an error counts as the end.
  while (!ended && WaitReadable(readyFd_, kStopTimeoutMs)) {
    char buffer[64];
    ended = ::read(readyFd_, buffer, sizeof buffer) <= 0;
  }
  if (!ended) {
    ::kill(pid_, SIGKILL);
  }
  int status = 0;
  // Retried on EINTR, so the child is always reaped before the pipe closes.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Shell convention: an exit code as it is, a signal as 128 plus its number, e.g. 137 after
  // SIGKILL.
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  ::close(readyFd_);
  readyFd_ = -1;
  // A host that served ends cleanly on SIGTERM; anything else (a sanitizer's report, a crash, a
  // hang that needed SIGKILL) fails the test that started it, even when no request noticed.
  if (ready_ && exitStatus_ != 0) {
    // ADD_FAILURE is non-fatal, so it also works when the destructor is the one calling Stop.
    ADD_FAILURE() << "the kernel host ended with status " << exitStatus_ << "; its log:\n" << Log();
  }
}

// Does not drain the pipe or check how the host ended, so a killed host never fails the test.
void KernelHost::Kill() {
  if (pid_ < 0) {
    return;
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Set to 137 whatever waitpid reported.
  exitStatus_ = 128 + SIGKILL;
  pid_ = -1;
  ::close(readyFd_);
  readyFd_ = -1;
}

std::string KernelHost::Log() const {
  // Reads the whole file each call; a log that does not exist yet gives "".
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

MountRecord PlainRecord(char letter, const std::string& windowsPath) {
  // Value-initialised, so every field not set below is zero.
  MountRecord record{};
  record.driveLetter = letter;
  record.plainImage = 1;
  record.sectorSize = 2048;
  // StorePathField returns false when the path does not fit the record's field; that throws
  // instead of sending a cut path.
  if (!protocol::StorePathField(record.imagePath, windowsPath)) {
    throw std::runtime_error("path does not fit a MountRecord: " + windowsPath);
  }
  return record;
}

std::size_t KernelHost::LogCount(const std::string& text) const {
  std::string log = Log();
  std::size_t n = 0;
  // Searching again from one past each match counts overlapping hits: "aa" in "aaa" counts 2.
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++n;
  }
  return n;
}

bool KernelHost::WaitForLog(const std::string& text, std::size_t times) const {
  // Watched before the first look, so that a line written in between wakes the wait.
  int watch = ::inotify_init1(IN_CLOEXEC);
  // Without inotify, the answer is a single look at the log with no waiting.
  if (watch < 0 || ::inotify_add_watch(watch, logPath_.c_str(), IN_MODIFY) < 0) {
    if (watch >= 0) {
      ::close(watch);
    }
    return LogCount(text) >= times;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBootTimeoutMs);
  // Clamped at 0 so that poll returns at once after the deadline; a negative timeout would make
  // poll wait forever.
  auto remainingMs = [deadline] {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
               .count()));
  };
  bool found = LogCount(text) >= times;
  // The whole wait is bounded by one 30 s deadline, not 30 s per change of the log.
  while (!found && WaitReadable(watch, remainingMs())) {
    alignas(inotify_event) char events[4096];
    (void)::read(watch, events, sizeof events);
    found = LogCount(text) >= times;
  }
  ::close(watch);
  return found;
}

RawConnection::RawConnection(const std::string& root) {
  std::string path = qnvwin32::kernellink::SocketPath(root);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the terminating NUL too; the path length is not checked against sun_path here.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A failed connect is only a non-fatal expectation, so the object is still built and its calls
  // then fail.
  EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

RawConnection::~RawConnection() {
  ::close(fd_);
}

// Sends the Request header followed by request.inSize bytes of in, handing along passing as a
// descriptor unless it is -1, then reads one fixed-size Answer. Any payload after the Answer is
// left on the socket for ReceivePayload.
bool RawConnection::Exchange(const qnvwin32::kernellink::Request& request, const void* in,
                             int passing, qnvwin32::kernellink::Answer* answer) {
  return qnvwin32::kernellink::SendParts(fd_, &request, sizeof request, in, request.inSize,
                                         passing) &&
         qnvwin32::kernellink::ReceiveAll(fd_, answer, sizeof *answer);
}

bool RawConnection::ReceivePayload(void* data, std::size_t size) {
  return qnvwin32::kernellink::ReceiveAll(fd_, data, size);
}

bool RawConnection::ClosedByHost(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout or poll error gives false.
  if (::poll(&p, 1, timeoutMs) != 1) {
    return false;
  }
  char byte = 0;
  // Bytes the host left unread end the connection with a reset rather than its end.
  ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
  // A read of 0 is an orderly end and ECONNRESET a reset; if a byte actually arrives it is
  // consumed and the result is false.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

ProcessFigures Figures(pid_t pid) {
  ProcessFigures figures;
  std::string folder = "/proc/" + std::to_string(pid);
  // A process that does not exist gives empty streams and so all-zero figures.
  std::ifstream status(folder + "/status");
  for (std::string line; std::getline(status, line);) {
    auto field = [&](const char* name, long* value) {
      if (line.rfind(name, 0) == 0) {
        *value = std::stol(line.substr(std::strlen(name)));
      }
    };
    field("Threads:", &figures.threads);
    field("VmRSS:", &figures.residentKiB);
    field("VmHWM:", &figures.peakResidentKiB);
  }
  std::ifstream maps(folder + "/maps");
  for (std::string line; std::getline(maps, line);) {
    // Counts mapping lines naming the host's ring memory file, so a ring mapped twice counts
    // twice.
    figures.rings += line.find("/memfd:qnvkernel-ring") != std::string::npos ? 1 : 0;
  }
  std::error_code error;
  // Each entry of /proc/<pid>/fd is one open descriptor; an error while listing ends the count
  // silently at what was counted.
  for (auto it = std::filesystem::directory_iterator(folder + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++figures.descriptors;
  }
  return figures;
}

} // namespace kerneltest
