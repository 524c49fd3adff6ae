// qnvkernel --root DIR [--debug]: the kernel of one system root, serving its programs' device
// requests.
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "BootRequests.h"
#include "HostAdapters.h"
#include "KernelHost.h"
#include "Letters.h"
#include "Volumes.h"
#include "Win9x.h"
#include "qnvwin32/KernelLink.h"
#include "qnvwin32/Root.h"
#include "qnvwin32/Session.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qnvkernel --root DIR [--debug]\n"
                       "  --debug  the drivers' debug output (DbgPrint) into the log\n");
  return 2;
}

// Waits until every process of the list has ended, or the time is up.
void WaitForEnds(const std::vector<unsigned>& processes, unsigned milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (unsigned pid : processes) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
      continue; // ended already
    }
    pollfd end{fd, POLLIN, 0};
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || ::poll(&end, 1, static_cast<int>(left)) >= 0 || errno != EINTR) {
        break;
      }
    }
    ::close(fd);
  }
}

constexpr unsigned kRebootFlag = 0x2; // EWX_REBOOT

std::string gSocketPath;
std::atomic<qnvkernel::DriveLetters*> gLetters{nullptr};

} // namespace

int main(int argc, char** argv) {
  std::string root;
  bool debug = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      root = argv[++i];
    } else if (std::strcmp(argv[i], "--debug") == 0) {
      debug = true;
    } else {
      return Usage();
    }
  }
  if (root.empty()) {
    return Usage();
  }
  qnvwin32::UseRoot(root);
  root = qnvwin32::RootPath();

  int lock = ::open((root + "/kernel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    qnvkernel::Log(errno == EWOULDBLOCK ? "another kernel host runs for the root " + root
                                        : "cannot lock the root " + root);
    return 1;
  }
  gSocketPath = qnvwin32::kernellink::SocketPath(root);
  if (gSocketPath.empty()) {
    qnvkernel::Log("no socket path fits for the root " + root + " (set XDG_RUNTIME_DIR)");
    return 1;
  }

  // SIGTERM and SIGINT end the host through one thread of its own, which removes the socket so
  // that programs find no host at once rather than a stale name.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (qnvkernel::DriveLetters* letters = gLetters.load()) {
      letters->Stop();
    }
    ::unlink(gSocketPath.c_str());
    std::_Exit(0);
  }).detach();

  nt::Kernel kernel;
  kernel.SetRegistry(std::make_shared<qnvkernel::HiveRegistry>());
  kernel.SetPathMap(std::make_shared<qnvkernel::RootPathMap>());
  kernel.SetLogSink([](const std::string& line) {
    qnvkernel::Log(line.substr(0, line.find_last_not_of('\n') + 1));
  });
  kernel.SetDebugLog(debug);
  // Requests left from before this start asked an earlier boot to end.
  qnvkernel::BootRequests requests(root);
  requests.Discard();
  qnvkernel::DriveLetters letters(kernel);
  gLetters.store(&letters);
  std::vector<qnvkernel::LoadedDriver> drivers = qnvkernel::Boot(kernel, letters);
  // A Windows 9x root runs its port drivers under the VMM; the NT kernel then holds only the
  // machine's letters.
  std::unique_ptr<qnvkernel::Win9xHost> win9x;
  if (qnvwin32::Machine().platform == qnvwin32::Platform::Win9x) {
    win9x = std::make_unique<qnvkernel::Win9xHost>(letters);
  }
  std::size_t loaded = win9x ? win9x->Boot() : drivers.size();
  qnvkernel::VolumeTable volumes(kernel);

  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, gSocketPath.c_str(), gSocketPath.size() + 1);
  ::unlink(gSocketPath.c_str()); // a host that died left it; the lock says none runs now
  mode_t oldMask = ::umask(0177);
  int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(oldMask);
  if (listener < 0 || bound != 0 || ::chmod(gSocketPath.c_str(), 0600) != 0 ||
      ::listen(listener, SOMAXCONN) != 0) {
    qnvkernel::Log("cannot listen on " + gSocketPath + ": " + std::strerror(errno));
    return 1;
  }
  // Whoever started the host learns that boot finished (every DriverEntry returned).
  std::printf("ready %zu\n", loaded);
  std::fflush(stdout);

  // A request first ends the session of the root's programs; a refusal keeps everything as it
  // is. A restart then waits (bounded) for the programs told to end: each unload refuses new
  // opens of the driver's devices, waits for the requests in flight and fails later ones on
  // handles opened before; then boot again with nothing mounted.
  std::thread([&kernel, &requests, &letters, &win9x, drivers]() mutable {
    while (std::optional<unsigned> flags = requests.WaitForRequest()) {
      bool restart = (*flags & kRebootFlag) != 0;
      qnvkernel::Log(restart ? "restart requested" : "session end requested");
      qnvwin32::SessionEndReport report;
      if (!qnvwin32::EndSession(*flags, false, &report)) {
        qnvkernel::Log((restart ? "restart refused by " : "session end refused by ") +
                       report.refusedBy);
        continue;
      }
      if (!restart) {
        continue;
      }
      WaitForEnds(report.told, qnvwin32::SessionEndBound(15000));
      letters.Hold();
      if (win9x) {
        win9x->Unload();
      }
      for (auto driver = drivers.rbegin(); driver != drivers.rend(); ++driver) {
        kernel.UnloadDriver(driver->id);
        // What the kernel still holds after the unload: a driver that frees everything leaves
        // nothing when it is the last one.
        qnvkernel::Log("service " + driver->service + ": unloaded, pool allocations outstanding " +
                       std::to_string(kernel.PoolOutstanding()) + ", kernel files open " +
                       std::to_string(kernel.OpenFiles()));
      }
      drivers = qnvkernel::Boot(kernel, letters);
      std::printf("ready %zu\n", win9x ? win9x->Boot() : drivers.size());
      std::fflush(stdout);
    }
  }).detach();

  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        continue;
      }
      qnvkernel::Log(std::string("accept failed: ") + std::strerror(errno));
      return 1;
    }
    std::thread([&kernel, &volumes, &win9x, fd] {
      qnvkernel::ServeConnection(kernel, volumes, fd, win9x.get());
    }).detach();
  }
}
