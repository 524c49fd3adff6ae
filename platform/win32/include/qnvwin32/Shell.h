// The shell's opening of files (ShellExecuteA), and its seam for tests. Programs of the suite
// start through CreateProcessA; documents, folders and web addresses go to the host's opener
// (xdg-open), detached; a folder of a drive that has no host folder (a CD drive's) has no
// program here that opens it. With QNV_SHELL_LOG=file every call appends the line
// "verb<TAB>file<TAB>parameters" (a NULL verb or parameters empty) to that file and starts
// nothing, in whichever process of the root it is made.
#pragma once

#include <functional>
#include <string>

#include "windef.h"

namespace qnvwin32 {

struct ShellExecuteCall {
  HWND owner = nullptr;
  std::string verb; // as given ("" for NULL)
  std::string file;
  std::string parameters;
  std::string directory;
  int show = 0;
};

// Told of every ShellExecuteA call before anything starts. True takes the call: nothing is
// started and the call answers as one that started. An empty observer removes it.
using ShellExecuteObserver = std::function<bool(const ShellExecuteCall& call)>;
void SetShellExecuteObserver(ShellExecuteObserver observer);

} // namespace qnvwin32
