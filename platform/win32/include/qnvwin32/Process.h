// Ending a process as Windows does. Windows ends a process's other threads before any library
// is detached; on Linux exit() runs static destructors while other threads still run. So a
// library that runs threads of its own registers a stop hook, and the main adapter's return and
// ExitProcess ask every hook to stop its threads, wait a bounded time for the threads the
// stand-in started, and only then run the libraries' detach work.
#pragma once

#include <functional>
#include <string>

#include "windef.h"

namespace qnvwin32 {

// The hook asks its threads to end and returns; it must not wait for them itself.
void RegisterStopHook(std::function<void()> hook);

// Runs when the process ends, after the stop hooks and the wait for the threads, before any
// library detaches; the last registered runs first. The window layer drops its windows here.
void RegisterExitHook(std::function<void()> hook);

// What GetCommandLineA answers from now on (for tests that make a program's form in their own
// process); a pointer GetCommandLineA gave before is no longer valid.
void ReplaceCommandLine(std::string line);

// Stop hooks, bounded wait, exit hooks, detach, then the exit of the host process.
[[noreturn]] void EndProcess(UINT exitCode);

} // namespace qnvwin32
