// Paths as the system writes them ("X:\dir\file", "\\server\share\file", relative, '/' or '\')
// and host paths ("/home/..."), mapped through the kernel's drive letters (qnvwin32/DriveLetters.h)
// and the machine configuration's shares; names are found without regard to ASCII case when the
// exact name does not exist.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "windef.h"

namespace qnvwin32 {

// A path split at its last separator ('\' or '/'): the folder part without the separator and the
// name after it. "C:\a\b.txt" -> {"C:\a", "b.txt"}; "C:\b" -> {"C:", "b"}; "b" -> {"", "b"}.
// Every caller that cuts a path uses this one rule.
std::pair<std::string_view, std::string_view> SplitAtLastSeparator(std::string_view path);

struct ResolvedPath {
  enum class Kind { HostFile, ProviderDrive, Device, Invalid };
  Kind kind = Kind::Invalid;
  std::string host; // HostFile: the host path, with existing names in their stored case
  // HostFile: the path exists as written, so that it maps the same while it exists and the
  // machine configuration stays (no name was found by a lookup without regard to case).
  bool asWritten = false;
  char letter = 0;   // ProviderDrive: the drive letter
  std::string inner; // ProviderDrive: "\dir\file" inside the drive; Device: "NAME" of "\\.\NAME"
  DWORD error = 0;   // Invalid: the Win32 error the call reports
};

// Maps a path the way every file call does.
ResolvedPath ResolvePath(std::string_view path);

// The host path of "\dir\file" inside a host folder, its names found as on every drive: without
// regard to ASCII case where the exact name does not exist, ".." never above the folder.
std::string HostPathInFolder(const std::string& folder, std::string_view inner);

// The full Windows form of a path, as GetFullPathNameA gives it: made absolute against the
// current folder (or the current folder of its drive), "." and ".." taken out lexically, '/'
// turned into '\'. Nothing is looked up: the names need not exist.
std::string FullPathName(std::string_view path);

// The Windows form of a host path: a host-folder drive (the longest match) or Z:.
std::string WindowsPathFromHost(std::string_view hostPath);

// Compares without regard to ASCII case; other bytes (UTF-8) compare exactly.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

} // namespace qnvwin32
