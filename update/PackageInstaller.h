// The package installer behind "unzip.exe": applies one package of "Temp.ini" from the files in
// "Update\" to the install root (the parent of the program folder, which must be named "Update").
// Every entry is checked again; every member of every zip is listed and judged before anything is
// written; the members are extracted to a staging folder and then moved in, old files aside, so
// that any failure restores the install root as it was.
#pragma once

#include <string>
#include <vector>

namespace update {

struct InstallOutcome {
  int result = 0;                   // 0 failed, 1 applied, 2 applied and a driver file changed
  std::vector<std::string> log;     // "替换 x", "新增 x", "保留 x" and the closing line
  std::string logFile;              // the package's *logfile name, empty without one
};

// programFolder: the installer's own folder (Windows or host form), section: the package (UTF-8).
InstallOutcome InstallPackage(const std::string& programFolder, const std::string& section);

// The log as the wizard shows it: GBK, CRLF.
[[nodiscard]] bool WritePackageLog(const std::string& programFolder, const InstallOutcome& outcome);

} // namespace update
