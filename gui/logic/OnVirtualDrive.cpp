#include "gui/logic/OnVirtualDrive.h"

#include <windows.h>

#include "gui/logic/StartupChecks.h"

namespace qnvmain {

namespace {

// A call that fills a buffer and answers the length, or the room it needs when the buffer is
// too small (GetFullPathNameA, GetLongPathNameA): any length is taken.
template <typename Call> std::string GrowingCall(Call call) {
  std::string buffer(MAX_PATH, '\0');
  for (int tries = 0; tries < 4; ++tries) {
    DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return "";
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.assign(n + 1, '\0');
  }
  return "";
}

std::string FullPath(const std::string& path) {
  return GrowingCall([&](char* buffer, DWORD size) {
    return GetFullPathNameA(path.c_str(), size, buffer, nullptr);
  });
}

} // namespace

std::string LongFullPath(const std::string& path) {
  if (path.empty()) {
    return "";
  }
  std::string full = FullPath(path);
  if (full.empty()) {
    return "";
  }
  std::string longer = GrowingCall(
      [&](char* buffer, DWORD size) { return GetLongPathNameA(full.c_str(), buffer, size); });
  return longer.empty() ? full : longer;
}

bool OnVirtualDrive(const std::string& path, const ControlLibrary& control) {
  // The long form changes names, never the drive, so the absolute form decides; asking for the
  // long form would look up every folder of the path.
  std::string full = FullPath(path);
  if (full.size() < 2 || full[1] != ':') {
    return false;
  }
  char letters[26] = {};
  int count = control.GetVirtualCDROMs(letters);
  return IsOnVirtualDrive(full, letters, count);
}

} // namespace qnvmain
