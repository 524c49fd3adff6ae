// A program of the root that uses a kernel host's device, for the tests that need client
// processes of their own:
//   DeviceClient read X: FILE READY GO   opens "\\.\X:", writes a byte to the descriptor READY,
//                                        waits for a byte on GO, then reads the drive whole in
//                                        varying request sizes and compares it with FILE
//   DeviceClient hold NAME close|exit|kill|killreading   opens "\\.\NAME" and closes it, or
//                                        ends without a close (_exit, as a process that
//                                        crashes) or is killed (killreading: while a second
//                                        thread's requests on the handle run)
//   DeviceClient event CODE START SUFFIX takes the driver's pending event (IOCTL_VCD_GET_EVENT
//                                        on "\\.\QNVDRIVE", as the control library does) and
//                                        checks its code, start frame and track file's end
// Exits 0 when all went as asked.
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "records/DriveProtocol.h"

namespace {

HANDLE OpenDevice(const std::string& name) {
  return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

int ReadWhole(const std::string& drive, const std::string& path, int ready, int go) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HANDLE device = OpenDevice(drive);
  if (file.empty() || device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "%s: cannot open (%u)\n", drive.c_str(), GetLastError());
    return 2;
  }
  char byte = 1;
  if (::write(ready, &byte, 1) != 1 || ::read(go, &byte, 1) != 1) {
    return 3;
  }
  // Request sizes from one sector to 64 KiB, so that requests of both drives interleave.
  constexpr DWORD kSectors[] = {1, 3, 16, 32, 7, 2};
  std::vector<char> bytes(file.size());
  std::size_t at = 0;
  for (std::size_t i = 0; at < file.size(); ++i) {
    DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(kSectors[i % std::size(kSectors)] * 2048, file.size() - at));
    DWORD got = 0;
    if (!ReadFile(device, bytes.data() + at, want, &got, nullptr) || got != want) {
      std::fprintf(stderr, "%s: read at %zu failed (%u, %u bytes)\n", drive.c_str(), at,
                   GetLastError(), got);
      return 4;
    }
    at += got;
  }
  CloseHandle(device);
  if (bytes != file) {
    std::fprintf(stderr, "%s: the drive's bytes differ from %s\n", drive.c_str(), path.c_str());
    return 5;
  }
  return 0;
}

int Hold(const std::string& name, const std::string& end) {
  HANDLE device = OpenDevice(name);
  if (device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "%s: cannot open (%u)\n", name.c_str(), GetLastError());
    return 2;
  }
  if (end == "close") {
    return CloseHandle(device) ? 0 : 3;
  }
  if (end == "exit") {
    ::_exit(0);
  }
  if (end == "kill") {
    ::raise(SIGKILL);
  }
  if (end == "killreading") {
    // Killed once the reader made a few requests, so that the kill meets one in flight.
    std::mutex lock;
    std::condition_variable counted;
    int reads = 0; // guarded by lock
    std::thread reader([&] {
      std::vector<char> block(64u << 10);
      for (;;) {
        DWORD got = 0;
        (void)ReadFile(device, block.data(), static_cast<DWORD>(block.size()), &got, nullptr);
        std::lock_guard guard(lock);
        ++reads;
        counted.notify_one();
      }
    });
    std::unique_lock guard(lock);
    counted.wait(guard, [&] { return reads >= 8; });
    ::raise(SIGKILL);
    reader.join();
  }
  return 1;
}

int TakeEvent(std::uint32_t code, std::uint32_t start, const std::string& suffix) {
  HANDLE device = OpenDevice("QNVDRIVE");
  if (device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "QNVDRIVE: cannot open (%u)\n", GetLastError());
    return 2;
  }
  char input[kGetEventInputSize] = {};
  DriveEvent event{};
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(device, IOCTL_VCD_GET_EVENT, input, sizeof input, &event, sizeof event,
                            &returned, nullptr);
  CloseHandle(device);
  std::string track(event.trackFile, strnlen(event.trackFile, sizeof event.trackFile));
  if (!ok || returned != sizeof event || event.code != code || event.startFrame != start ||
      track.size() < suffix.size() ||
      track.compare(track.size() - suffix.size(), suffix.size(), suffix) != 0) {
    std::fprintf(stderr, "event: %d, %u bytes, code %u, start %u, track \"%s\"\n", ok, returned,
                 event.code, event.startFrame, track.c_str());
    return 5;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "read") == 0) {
    return ReadWhole(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    return Hold(argv[2], argv[3]);
  }
  if (argc == 5 && std::strcmp(argv[1], "event") == 0) {
    return TakeEvent(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                     static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
  }
  if (argc == 5 && std::strcmp(argv[1], "event") == 0) {
    return TakeEvent(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                     static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
  }
  return 1;
}
