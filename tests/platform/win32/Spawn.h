// Starting the small helper programs that cross-process tests need, with plain POSIX calls. The
// helpers sit beside the test programs and inherit the test's root through QNV_ROOT.
#pragma once

#include <climits>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qnvwin32::testing {

inline std::string HelperPath(const std::string& name) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string self(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  return self.substr(0, self.rfind('/') + 1) + name;
}

// Returns the child's pid, or -1.
inline pid_t StartHelper(const std::string& name, const std::vector<std::string>& args) {
  std::string path = HelperPath(name);
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  return ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The helper's exit code, or -1 when it did not exit normally.
inline int WaitHelper(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace qnvwin32::testing
