// The main adapter: a program of the suite defines WinMain and links qnvwinmain, which owns
// main(). WinMain gets the command line without the program name exactly as the starter passed
// it, and the return ends the process as Windows ends one (stop hooks, then detach).
#include <windows.h>

#include "qnvwin32/Process.h"
#include "qnvwin32/Session.h"

namespace {

// Windows' rule for lpCmdLine: skip the program token (quoted, or up to a blank or tab) and the
// blanks after it; the rest stays byte for byte.
LPSTR CommandTail(LPSTR line) {
  LPSTR p = line;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') {
      ++p;
    }
    if (*p == '"') {
      ++p;
    }
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') {
      ++p;
    }
  }
  while (*p == ' ' || *p == '\t') {
    ++p;
  }
  return p;
}

} // namespace

int main() {
  qnvwin32::EndWithTheSession();
  int code = WinMain(reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr)), nullptr,
                     CommandTail(GetCommandLineA()), SW_SHOWDEFAULT);
  qnvwin32::EndProcess(static_cast<UINT>(code));
}
