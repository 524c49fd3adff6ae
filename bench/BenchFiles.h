// What the benchmarks share: an image file read with pread (as a driver reads its image, one
// call per request) and paths for the images they write.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/EngineHost.h"

namespace bench {

class PreadFile final : public engine::ImageFile {
public:
  explicit PreadFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    if (fd_ < 0) {
      std::perror(path.c_str());
      std::abort();
    }
  }
  ~PreadFile() override { ::close(fd_); }
  PreadFile(const PreadFile&) = delete;
  PreadFile& operator=(const PreadFile&) = delete;
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override {
    ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
  std::uint64_t Length() override { return static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END)); }
  int fd() const { return fd_; }

private:
  int fd_;
};

inline std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/qnv-bench-" + name;
}

} // namespace bench
