/*
 * Cuts a path at its first backslash from index 2 on, and gives that head only when it is a drive
 * or a UNC computer name.
 */
#include "gui/logic/LogonHintTarget.h"

#include <cctype>

namespace qnvmain {

std::optional<std::string> LogonHintTarget(const std::string& path) {
  // Searching from index 2 skips a UNC path's leading "\\": "\\srv\share\a.iso" gives "\\srv", and
  // "C:\a.iso" gives "C:".
  std::size_t slash = path.size() > 2 ? path.find('\\', 2) : std::string::npos;
  if (slash == std::string::npos) {
    return std::nullopt;
  }
  std::string head = path.substr(0, slash);
  bool drive =
      head.size() == 2 && std::isalpha(static_cast<unsigned char>(head[0])) != 0 && head[1] == ':';
  bool computer = head.size() > 2 && head[0] == '\\' && head[1] == '\\' &&
                  head.find_first_of("\\/:*?\"<>|", 2) == std::string::npos;
  if (!drive && !computer) {
    return std::nullopt;
  }
  return head;
}

} // namespace qnvmain
