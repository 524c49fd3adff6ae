// A program of the root for the kernel host's load test, for a bounded time:
//   LoadClient reader SECONDS OUT SPEC...   reads each drive whole through "\\.\X:" and its file
//       "X:\SUB\DATA.BIN" whole, over and over, and compares every 64 KiB with the images. SPEC is
//       X:ISO:DATA for a drive that keeps its disc, X:ISO:DATA:ISO2:DATA2 for one whose disc
//       changes between the two (a request that fails with a media change's error is retried,
//       as a program would). OUT gets "requests N", "changes N" and "latency NS" of each 64 KiB
//       read of the first drive.
//   LoadClient changer SECONDS OUT X:ISO:ISO2...   removes and inserts the two images in turn
//   LoadClient opener SECONDS OUT                   opens and closes "\\.\QNVDRIVE"
// Exits 0 when nothing read differed from its image and no request failed otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

#include "records/DriveProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<char>;
constexpr DWORD kChunk = 64 << 10;

Bytes Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // "X:" leads; the paths after it are host paths without colons.
  parts.push_back(text.substr(0, 1));
  from = 2;
  while (from <= text.size()) {
    std::size_t to = text.find(':', from);
    parts.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) {
      break;
    }
    from = to + 1;
  }
  return parts;
}

struct Drive {
  char letter = 0;
  std::vector<Bytes> discs;
  std::vector<Bytes> files;
  bool changes() const { return discs.size() > 1; }
};

// The errors a request meets when the disc changed under it: a file of the disc that went, no
// disc in the drive, or the drive's device error between a remove and an insert.
bool ChangeError(DWORD error) {
  constexpr DWORD kMediaChanged = 1110;
  constexpr DWORD kNoMedia = 1112;
  constexpr DWORD kIoDevice = 1117;
  return error == ERROR_NOT_READY || error == ERROR_FILE_INVALID || error == kIoDevice ||
         error == kNoMedia || error == kMediaChanged;
}

bool Matches(const std::vector<Bytes>& candidates, std::size_t at, const char* data, DWORD size) {
  return std::any_of(candidates.begin(), candidates.end(), [&](const Bytes& b) {
    return at + size <= b.size() && std::memcmp(b.data() + at, data, size) == 0;
  });
}

struct Counts {
  std::size_t requests = 0;
  std::size_t changes = 0;
  std::vector<long long> latencies;
};

// One whole pass over a handle: false with a message when something differed or failed
// otherwise; *changed when a media change's error ended it.
bool ReadWhole(HANDLE h, const std::vector<Bytes>& candidates, bool changes, bool measure,
               bool whole, Counts* counts, bool* changed, std::string* message) {
  std::size_t size = 0;
  for (const Bytes& b : candidates) {
    size = std::max(size, b.size());
  }
  Bytes chunk(kChunk);
  Bytes all;
  for (std::size_t at = 0; at < size;) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(kChunk, size - at));
    DWORD got = 0;
    auto start = Clock::now();
    BOOL ok = ReadFile(h, chunk.data(), want, &got, nullptr);
    auto took = Clock::now() - start;
    ++counts->requests;
    if (!ok) {
      DWORD error = GetLastError();
      if (changes && ChangeError(error)) {
        *changed = true;
        return true;
      }
      *message = "read at " + std::to_string(at) + " failed: " + std::to_string(error);
      return false;
    }
    if (got == 0) {
      break; // the end of a shorter disc or file
    }
    if (measure && got == kChunk) {
      counts->latencies.push_back(
          std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    if (!Matches(candidates, at, chunk.data(), got)) {
      *message = "the bytes at " + std::to_string(at) + " differ from every image";
      return false;
    }
    if (whole) {
      all.insert(all.end(), chunk.begin(), chunk.begin() + got);
    }
    at += got;
  }
  // A file read whole comes from one disc, all of it.
  if (whole && std::none_of(candidates.begin(), candidates.end(),
                            [&](const Bytes& b) { return b == all; })) {
    *message = "a file read whole is none of its discs' files";
    return false;
  }
  return true;
}

int Reader(Clock::time_point end, std::ofstream& out, const std::vector<std::string>& specs) {
  std::vector<Drive> drives;
  for (const std::string& spec : specs) {
    std::vector<std::string> parts = Split(spec);
    Drive d;
    d.letter = parts[0][0];
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
      d.discs.push_back(Load(parts[i]));
      d.files.push_back(Load(parts[i + 1]));
    }
    drives.push_back(std::move(d));
  }
  Counts counts;
  while (Clock::now() < end) {
    for (std::size_t i = 0; i < drives.size() && Clock::now() < end; ++i) {
      const Drive& d = drives[i];
      std::string message;
      for (bool file : {false, true}) {
        std::string name = file ? std::string(1, d.letter) + ":\\SUB\\DATA.BIN"
                                : std::string("\\\\.\\") + d.letter + ":";
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ++counts.requests;
        if (h == INVALID_HANDLE_VALUE) {
          if (d.changes() && ChangeError(GetLastError())) {
            ++counts.changes;
            continue;
          }
          std::fprintf(stderr, "%s: open failed: %u\n", name.c_str(), GetLastError());
          return 2;
        }
        bool changed = false;
        bool ok = ReadWhole(h, file ? d.files : d.discs, d.changes(), i == 0 && !file, file,
                            &counts, &changed, &message);
        CloseHandle(h);
        ++counts.requests;
        if (!ok) {
          std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
          return 3;
        }
        counts.changes += changed ? 1 : 0;
      }
    }
  }
  out << "requests " << counts.requests << "\nchanges " << counts.changes << "\n";
  for (long long ns : counts.latencies) {
    out << "latency " << ns << "\n";
  }
  return 0;
}

int Changer(Clock::time_point end, std::ofstream& out, const std::vector<std::string>& specs) {
  std::size_t changes = 0;
  for (std::size_t turn = 1; Clock::now() < end; ++turn) {
    for (const std::string& spec : specs) {
      std::vector<std::string> parts = Split(spec);
      std::string name = "\\\\.\\" + parts[0] + ":";
      HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s: open failed: %u\n", name.c_str(), GetLastError());
        return 2;
      }
      DWORD returned = 0;
      (void)DeviceIoControl(h, IOCTL_VCD_REMOVE_IMAGE, nullptr, 0, nullptr, 0, &returned, nullptr);
      MountRecord record{};
      record.driveLetter = parts[0][0];
      record.plainImage = 1;
      record.sectorSize = 2048;
      std::string windows = "Z:" + parts[1 + turn % 2]; // the host's / is Z:
      std::replace(windows.begin(), windows.end(), '/', '\\');
      if (!protocol::StorePathField(record.imagePath, windows) ||
          !DeviceIoControl(h, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned,
                           nullptr)) {
        std::fprintf(stderr, "%s: insert of %s failed: %u\n", name.c_str(), windows.c_str(),
                     GetLastError());
        CloseHandle(h);
        return 3;
      }
      CloseHandle(h);
      ++changes;
    }
  }
  out << "requests " << 3 * changes << "\nchanges " << changes << "\n";
  return 0;
}

int Opener(Clock::time_point end, std::ofstream& out) {
  std::size_t opens = 0;
  while (Clock::now() < end) {
    HANDLE h = CreateFileA("\\\\.\\QNVDRIVE", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "QNVDRIVE: open failed: %u\n", GetLastError());
      return 2;
    }
    CloseHandle(h);
    ++opens;
  }
  out << "requests " << 2 * opens << "\n";
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    return 1;
  }
  std::string mode = argv[1];
  auto end = Clock::now() + std::chrono::milliseconds(std::atoi(argv[2]) * 1000);
  std::ofstream out(argv[3]);
  std::vector<std::string> specs(argv + 4, argv + argc);
  int result = mode == "reader"    ? Reader(end, out, specs)
               : mode == "changer" ? Changer(end, out, specs)
               : mode == "opener"  ? Opener(end, out)
                                   : 1;
  out.flush();
  return result;
}
