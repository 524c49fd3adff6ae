// The build tree's folders, found from the running program instead of being compiled in: an
// object then comes out the same in every clone of the project, so the compiler cache of one
// clone serves another. Test programs, fuzz targets and benchmarks all live one folder below the
// tree's root (build/<preset>/tests, .../fuzz, .../bench), beside its bin/.
#pragma once

#include <climits>
#include <string>
#include <unistd.h>

namespace qnvtest {

inline const std::string& BuildTreeDir() {
  static const std::string dir = [] {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(".");
    std::string folder = exe.substr(0, exe.rfind('/'));
    return folder.substr(0, folder.rfind('/'));
  }();
  return dir;
}

// Programs and shared libraries, laid out as the installed program folder.
inline std::string BinDir() { return BuildTreeDir() + "/bin"; }
// Where tests leave seed inputs for the fuzz targets (scripts/test hands them to libFuzzer).
inline std::string FuzzSeedDir() { return BuildTreeDir() + "/fuzz-seeds"; }

} // namespace qnvtest
