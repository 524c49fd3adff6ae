// The kernel host of a test root: QNVDRIVE.SYS installed as the installer does it on NT, and a
// qnvkernel started for the root that is stopped again at the end of the test.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "records/DriveProtocol.h"
#include "qnvwin32/KernelLink.h"

namespace kerneltest {

struct DriverInstall {
  // NumOfCDROMs: REG_DWORD as the installer writes it, or REG_BINARY as the drive setup does;
  // a negative count leaves the value out.
  std::int64_t count = 2;
  bool countAsBinary = false;
  std::string symbol = "DEF";
  std::uint32_t type = 1;  // the service key's Type
  std::uint32_t start = 2; // and Start
  std::string imagePath;   // none: the installer writes none
  bool copyDriver = true;  // QNVDRIVE.SYS into the system folder's drivers folder
};

// Writes the driver's service key and product values into the current root's registry and
// copies the driver from the build folder. Throws on failure.
void InstallDriver(const DriverInstall& install = {});

// The keys the installer writes on Windows 9x (NumOfCDROMs, the root adapter and its class key
// with the port driver) and QNVDRIVE.PDR in the system folder's IOSUBSYS. Throws on failure.
void InstallPortDriver(std::uint32_t count = 2);

// A service key of a kernel driver without its file.
void AddServiceKey(const std::string& name, std::uint32_t type, std::uint32_t start,
                   const std::string& imagePath);

// The insert record of a plain 2048-byte image at its Windows path.
MountRecord PlainRecord(char letter, const std::string& windowsPath);

// What /proc tells of a process now: threads, open descriptors, programs' rings it maps,
// resident and peak resident memory (KiB).
struct ProcessFigures {
  long threads = 0;
  long descriptors = 0;
  long rings = 0;
  long residentKiB = 0;
  long peakResidentKiB = 0;
};
ProcessFigures Figures(pid_t pid);

// A connection to the host as a program makes one, speaking the channel's records itself.
class RawConnection {
public:
  explicit RawConnection(const std::string& root);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // One request (with a descriptor handed along unless -1) and its Answer record.
  bool Exchange(const qnvwin32::kernellink::Request& request, const void* in, int passing,
                qnvwin32::kernellink::Answer* answer);
  bool ReceivePayload(void* data, std::size_t size);
  // The host ended the connection: the next receive finds its end (bounded wait).
  [[nodiscard]] bool ClosedByHost(int timeoutMs = 10000);
  [[nodiscard]] int Fd() const { return fd_; }

private:
  int fd_ = -1;
};

class KernelHost {
public:
  // Starts qnvkernel --root root with further options ("--debug") and waits (bounded) until it
  // booted or ended.
  explicit KernelHost(const std::string& root, const std::vector<std::string>& options = {});
  ~KernelHost(); // stops it
  KernelHost(const KernelHost&) = delete;
  KernelHost& operator=(const KernelHost&) = delete;

  // It reported that boot finished and is serving.
  [[nodiscard]] bool Ready() const { return ready_; }
  // How many drivers the last boot it reported loaded.
  [[nodiscard]] int DriversLoaded() const { return driversLoaded_; }
  // Ended before it was ready: its exit status (-1 while it runs).
  [[nodiscard]] int ExitStatus() const { return exitStatus_; }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  // Its log so far.
  [[nodiscard]] std::string Log() const;
  // How many times its log holds text.
  [[nodiscard]] std::size_t LogCount(const std::string& text) const;
  // Waits (bounded) until its log holds text, as many times.
  [[nodiscard]] bool WaitForLog(const std::string& text, std::size_t times = 1) const;
  // Waits (bounded) until it reports the end of another boot (after a restart).
  [[nodiscard]] bool WaitForBoot();
  // Stops it now (SIGTERM, bounded wait, then SIGKILL). A host that was ready must end with
  // status 0, or the running test fails with its log.
  void Stop();
  // Kills it now (SIGKILL), as a host that crashes ends; no status is asked of it.
  void Kill();

private:
  // The next line of its output, or "" when it ended or the wait ran out.
  std::string NextLine(int timeoutMs);
  // Takes a "ready N" line; false for any other.
  bool TakeReady(const std::string& line);
  std::string output_; // read from it, not yet taken as lines
  std::string logPath_;
  pid_t pid_ = -1;
  int readyFd_ = -1;
  bool ready_ = false;
  int driversLoaded_ = -1;
  int exitStatus_ = -1;
};

} // namespace kerneltest
