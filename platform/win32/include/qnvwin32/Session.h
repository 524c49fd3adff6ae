// The end of the Windows session: what a restart (ExitWindowsEx) or a log-off does to the
// programs of the root before anything else happens. Every top-level window is asked
// WM_QUERYENDSESSION (lParam ENDSESSION_LOGOFF for a log-off, else 0), its thread answering
// within 20 s or counted as willing; one that answers 0 cancels, and those asked are told
// WM_ENDSESSION(FALSE); otherwise every one is told WM_ENDSESSION(TRUE). A program of the suite
// (started through the main adapter) that still runs 10 s after its last WM_ENDSESSION(TRUE)
// is ended, as Windows ends it. QNV_TEST_SESSION_END_MS (milliseconds) shortens every bound of
// the session end, the kernel host's wait for the programs among them; it never lengthens one.
#pragma once

#include <string>
#include <vector>

// Plain types only: the kernel host, which has the NT kernel's types, includes this too.

namespace qnvwin32 {

struct SessionEndReport {
  std::string refusedBy;    // the class of the window that answered 0
  std::vector<unsigned> told;  // the processes told WM_ENDSESSION(TRUE)
};

// Runs the session end over the root's windows (or this process's alone); false when a window
// refused. uFlags as ExitWindowsEx takes them.
bool EndSession(unsigned flags, bool thisProcessOnly, SessionEndReport* report = nullptr);

// A bound of the session end in milliseconds: `ms`, or less when QNV_TEST_SESSION_END_MS says so.
unsigned SessionEndBound(unsigned ms);

// Marks this process as a program whose end its session end decides (the main adapter does).
void EndWithTheSession();
// Whether it is one.
bool EndsWithTheSession();

} // namespace qnvwin32
