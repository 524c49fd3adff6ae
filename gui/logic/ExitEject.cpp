/*
 * Walks the drive letters in order and asks about each drive whose QNI image has a non-empty
 * password. Unless the answer keeps it, the drive is ejected and its remembered image forgotten;
 * once "all" is answered, the rest are ejected without asking.
 */
#include "gui/logic/ExitEject.h"

namespace qnvmain {

void ExitEject(const std::vector<char>& letters, const ControlLibrary& control, ExitEjectOps& ops) {
  bool ejectAll = false;
  for (char letter : letters) {
    char path[260] = {};
    if (control.QueryImageFilePath(letter, path, sizeof path) == 0) {
      continue;
    }
    char title[256] = {};
    char password[32] = {};
    char description[4096] = {};
    if (control.GetQNIFileInfo(path, title, password, description) == 0 || password[0] == '\0') {
      continue;
    }
    if (!ejectAll) {
      int answer = ops.Ask(letter, title);
      if (answer == kEjectAll) {
        ejectAll = true;
      } else if (answer == kKeepThis) {
        continue;
      } else if (answer != kEjectThis) {
        // Any other result, kKeepAll or a closed dialog included, stops the walk and leaves the
        // remaining drives as they are.
        return;
      }
    }
    control.RemoveImage(letter);
    ops.ForgetRememberedImage(letter);
  }
}

} // namespace qnvmain
