// A program run in the background by a test that talks to it meanwhile: started with its output
// in a file (never in the test's own, which a program left behind would hold open), waited for
// within a bound, and stopped as a user stops it when it does not end.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace qnvtest {

// Polls until the condition holds; false after the bound.
inline bool WaitFor(const std::function<bool()>& condition, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// argv[0] is a path. env: the whole environment, or empty for the test's own. stdout goes nowhere,
// stderr into errFile. The pid, or -1.
inline pid_t StartInBackground(std::vector<std::string> argv, const std::string& errFile,
                               std::vector<std::string> env = {}) {
  std::vector<char*> args;
  for (std::string& a : argv) {
    args.push_back(a.data());
  }
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  int result = posix_spawn(&pid, args[0], &actions, nullptr, args.data(),
                           env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

// The exit code once the process ended within the bound; -1 otherwise, and then it gets SIGTERM
// and, 10 s later, SIGKILL.
inline int WaitForExit(pid_t pid, int ms) {
  int status = 0;
  auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
  if (!WaitFor(ended, ms)) {
    ::kill(pid, SIGTERM);
    if (!WaitFor(ended, 10000)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace qnvtest
