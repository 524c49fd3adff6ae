// The eject step of the exit: every drive holding a QNI image with a password is offered for
// ejection in the dialog "确认弹出加密光盘", whose answers may eject all further ones without
// asking or keep them all. An ejected drive's remembered image is cleared, so the next start does
// not put the locked image back.
#pragma once

#include <string>
#include <vector>

#include "gui/ControlLibrary.h"

namespace qnvmain {

// The dialog's modal results.
constexpr int kEjectThis = 5; // "是 (&Y)"
constexpr int kEjectAll = 4;  // "全部 (&A)"
constexpr int kKeepThis = 3;  // "否 (&N)"
constexpr int kKeepAll = 2;   // "取消 (&C)", or the dialog closed

class ExitEjectOps {
public:
  virtual ~ExitEjectOps() = default;
  // Shows the dialog for the drive and the image's name; the modal result.
  virtual int Ask(char letter, const std::string& name) = 0;
  // Writes "" into the product key's value named by the letter and a colon.
  virtual void ForgetRememberedImage(char letter) = 0;
};

// letters: the drive list's letters in list order.
void ExitEject(const std::vector<char>& letters, const ControlLibrary& control, ExitEjectOps& ops);

} // namespace qnvmain
