// A program of a Windows 9x root that reads a file of a virtual drive, for the tests that need
// client processes of their own:
//   Win9xFileClient read FILE HOSTFILE TIMES READY GO   writes a byte to the descriptor READY,
//                                        waits for a byte on GO, then TIMES over opens the file
//                                        "X:\..." and reads it whole in varying request sizes,
//                                        comparing it with HOSTFILE
// Exits 0 when every read gave the file's bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include <windows.h>

namespace {

int ReadFileTimes(const std::string& name, const std::string& hostFile, int times, int ready,
                  int go) {
  std::ifstream in(hostFile, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char byte = 1;
  if (file.empty() || ::write(ready, &byte, 1) != 1 || ::read(go, &byte, 1) != 1) {
    return 3;
  }
  // Request sizes from one sector to 64 KiB, so that requests of both drives interleave.
  constexpr DWORD kSizes[] = {2048, 6144, 32768, 65536, 14336, 4096, 100};
  for (int round = 0; round < times; ++round) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "%s: cannot open (%u)\n", name.c_str(), GetLastError());
      return 2;
    }
    std::vector<char> bytes(file.size());
    std::size_t at = 0;
    for (std::size_t i = 0; at < file.size(); ++i) {
      DWORD want = static_cast<DWORD>(
          std::min<std::size_t>(kSizes[i % std::size(kSizes)], file.size() - at));
      DWORD got = 0;
      if (!ReadFile(h, bytes.data() + at, want, &got, nullptr) || got != want) {
        std::fprintf(stderr, "%s: read at %zu failed (%u, %u bytes)\n", name.c_str(), at,
                     GetLastError(), got);
        return 4;
      }
      at += got;
    }
    CloseHandle(h);
    if (bytes != file) {
      std::fprintf(stderr, "%s: the bytes differ from %s\n", name.c_str(), hostFile.c_str());
      return 5;
    }
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "read") == 0) {
    return ReadFileTimes(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                         std::atoi(argv[6]));
  }
  return 1;
}
