// TfrmShowLogFile: the package installer's log for the package just handled, shown modally by the
// wizard. It reads the log itself when it shows: a log that has gone since the wizard looked
// leaves the default text.
#pragma once

#include <string>
#include <vcl.h>

#include "update/VqMultiLan.h"

namespace update {

class TfrmShowLogFile : public vcl::TForm {
public:
  // programFolder: the update program's folder with its trailing backslash; logName: the
  // package's `*logfile` entry, looked up in its subfolder "temp".
  TfrmShowLogFile(vcl::TComponent* AOwner, std::string programFolder, std::string logName);

  vcl::TMemo* mmLogFile;
  vcl::TButton* btnOK;
  TVqMultiLan* VqMultiLan1;

  static constexpr const char* kDefaultText = "在线升级完成！";

private:
  void FormCreate();
  void FormShow();
  void btnOKClick();
  void FormKeyDown(WORD& Key);

  std::string programFolder_;
  std::string logName_;
};

} // namespace update
