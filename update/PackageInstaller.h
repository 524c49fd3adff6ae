// The package installer behind "unzip.exe": applies one package of "Temp.ini" from the files in
// "Update\" to the install root (the parent of the program folder, which must be named "Update").
// Every entry is checked again; every member of every zip is listed and judged before anything is
// written; the members are extracted to a staging folder and then moved in, old files aside, so
// that any failure restores the install root as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace update {

struct InstallOutcome {
  int result = 0;               // 0 failed, 1 applied, 2 applied and a driver file changed
  std::vector<std::string> log; // "替换 x", "新增 x", "保留 x" and the closing line
  std::string logFile;          // the package's *logfile name, empty without one
};

// One member of a package zip, as a path below the install root.
struct Member {
  std::string path; // plain components separated by '\'
  bool folder = false;
  std::uint64_t size = 0;
};

// Every member of the zip, judged before anything is written: nothing for a member that is no
// plain file or folder, encrypted, named outside the install root or onto the update's own files,
// for more than 10,000 members or 4 GiB, or for a damaged archive (reason says which).
std::optional<std::vector<Member>> ListPackageMembers(const std::string& zip, std::string& reason);

// programFolder: the installer's own folder (Windows or host form), section: the package (UTF-8).
InstallOutcome InstallPackage(const std::string& programFolder, const std::string& section);

// The log as the wizard shows it: GBK, CRLF.
[[nodiscard]] bool WritePackageLog(const std::string& programFolder, const InstallOutcome& outcome);

} // namespace update
