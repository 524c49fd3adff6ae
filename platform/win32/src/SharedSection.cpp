// Shared sections as memory files in the root: one per program file and name, mapped shared.
// Every mapper holds a shared lock on the file for its life; a process that gets the exclusive
// lock finds no other mapper and zeroes the file, as a fresh image's section is zero.
#include "qnvwin32/SharedSection.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "qnvwin32/Root.h"

namespace qnvwin32 {

namespace {

struct Mapping {
  int fd = -1;
  void* bytes = nullptr;
  std::size_t length = 0;
};

std::mutex gMutex; // guards gMappings
std::map<std::tuple<std::string, std::string, std::string>, Mapping> gMappings;

std::string ProgramFile() {
  char buffer[PATH_MAX];
  if (::realpath("/proc/self/exe", buffer) == nullptr) {
    return "";
  }
  return buffer;
}

// The file is named by a hash of the program's path and the section's name.
std::string SectionFile(const std::string& root, const std::string& program,
                        const std::string& name) {
  std::size_t hash = std::hash<std::string>{}(program + '\n' + name);
  std::ostringstream file;
  file << root << "/sections";
  ::mkdir(file.str().c_str(), 0700);
  file << "/" << std::hex << hash;
  return file.str();
}

} // namespace

void* ProgramSharedSection(const std::string& name, std::size_t bytes) {
  if (bytes == 0) {
    return nullptr;
  }
  std::string root = RootPath();
  std::string program = ProgramFile();
  std::lock_guard<std::mutex> lock(gMutex);
  auto key = std::make_tuple(root, program, name);
  if (auto found = gMappings.find(key); found != gMappings.end()) {
    return found->second.length >= bytes ? found->second.bytes : nullptr;
  }
  std::string path = SectionFile(root, program, name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // No process of the root maps it: a new section.
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
        ::flock(fd, LOCK_SH) != 0) {
      ::close(fd);
      return nullptr;
    }
  } else if (::flock(fd, LOCK_SH) != 0) {
    ::close(fd);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 ||
      (static_cast<std::size_t>(info.st_size) < bytes &&
       ::ftruncate(fd, static_cast<off_t>(bytes)) != 0)) {
    ::close(fd);
    return nullptr;
  }
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  gMappings[key] = Mapping{fd, mapped, bytes};
  return mapped;
}

} // namespace qnvwin32
