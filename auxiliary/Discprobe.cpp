// Discprobe: tries whether a CD-ROM drive answers a table-of-contents read and posts the answer
// (WM_NULL, wParam 2 = answered, 1 = not) to the thread named on the command line, "L tid" with
// the thread id in hexadecimal. The control library runs it in a process of its own so that a
// hanging drive or ASPI layer takes only this process with it. The exit code is always 0.
#include <cstdint>
#include <cstring>
#include <optional>

#include "rawreader/RawCdReader.h"
#include "windows.h"

namespace {

constexpr int kAttempts = 5;
constexpr int kPostRetries = 20; // x 50 ms: the waiting thread may not have its queue yet
constexpr DWORD kPostRetryMs = 50;

// The hexadecimal digits from the third character to the end of the line; anything else, or a
// number beyond 32 bits, is no thread id at all.
std::optional<DWORD> ThreadId(const char* line) {
  std::size_t length = std::strlen(line);
  if (length < 3) {
    return std::nullopt;
  }
  std::uint64_t id = 0;
  for (const char* p = line + 2; *p != '\0'; ++p) {
    int digit = 0;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (*p >= 'a' && *p <= 'f') {
      digit = *p - 'a' + 10;
    } else if (*p >= 'A' && *p <= 'F') {
      digit = *p - 'A' + 10;
    } else {
      return std::nullopt;
    }
    id = id * 16 + static_cast<std::uint64_t>(digit);
    if (id > 0xFFFFFFFFu) {
      return std::nullopt;
    }
  }
  return static_cast<DWORD>(id);
}

void Report(DWORD threadId, WPARAM answer) {
  for (int i = 0; i <= kPostRetries; ++i) {
    if (PostThreadMessageA(threadId, WM_NULL, answer, 0) ||
        GetLastError() != ERROR_INVALID_THREAD_ID) {
      return;
    }
    Sleep(kPostRetryMs);
  }
}

// Kept to the process's end without being deleted, as the drive layer may still hold it.
RawCdReader* gReader = nullptr;

WPARAM Probe(char letter) {
  HMODULE library = LoadLibraryA("rawsectr.dll");
  auto create = library != nullptr ? reinterpret_cast<RCD_CreateInstanceProc>(
                                         GetProcAddress(library, MAKEINTRESOURCEA(1)))
                                   : nullptr;
  if (create == nullptr || !create(&gReader)) {
    return 1;
  }
  RawCdReader* reader = gReader;
  if (!reader->EnumerateDrives() || !reader->InitAspi()) {
    return 1;
  }
  BYTE toc[804];
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (reader->SelectDrive(letter) && reader->ReadToc(toc, sizeof toc, 0)) {
      return 2;
    }
  }
  return 1;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  const char* line = commandLine != nullptr ? commandLine : "";
  std::optional<DWORD> threadId = ThreadId(line);
  if (!threadId) {
    return 0;
  }
  Report(*threadId, Probe(line[0]));
  return 0;
}
