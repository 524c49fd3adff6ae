/*
 * Starts a program found on PATH with stdin from /dev/null and stdout and stderr on two pipes, and
 * waits for it to exit. The child gets the parent's environment without LANG and any LC_ variable,
 * plus LC_ALL=C.UTF-8. Both pipes are drained together with poll, so a tool that fills one pipe
 * while the other is still open cannot block the exchange. Any failure to set up or start the tool
 * leaves exitCode at -1 and the outputs empty.
 */
#include "tests/support/RunTool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qnvtest {

ToolResult RunTool(const std::vector<std::string>& argv) {
  ToolResult result;
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0) {
    return result;
  }
  if (::pipe(errPipe) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // The child closes its copies of the read ends, so only the parent holds them.
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  // The locale variables are removed first, so the added LC_ALL is the only one the tool sees.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG=", 5) != 0) {
      env.emplace_back(*e);
    }
  }
  env.emplace_back("LC_ALL=C.UTF-8");
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  // The arguments are copied because posix_spawnp takes non-const char pointers.
  std::vector<std::string> args(argv);
  std::vector<char*> argp;
  for (std::string& a : args) {
    argp.push_back(a.data());
  }
  argp.push_back(nullptr);

  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  // Right after the spawn the parent closes its write ends. Otherwise a read would never see
  // end-of-file once the tool exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    // Waits without a timeout and restarts after a signal. Any other poll error ends the
    // collection with whatever has been read so far.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are read as well, so a closed pipe ends through a read that returns 0
      // or an error.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      // A read interrupted by a signal is simply retried on the next poll. End-of-file or any
      // other error closes that stream.
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool killed by a signal reports -1, just like one that never started.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

} // namespace qnvtest
