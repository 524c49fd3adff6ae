// What the log-on hint opens in the shell for an image file that cannot be reached: the part of
// the path before its first backslash at or after the third character, but only when that is a
// computer ("\\srv") or a drive ("C:"). A hand-edited path of any other form would be run by the
// shell as a program or address.
#pragma once

#include <optional>
#include <string>

namespace qnvmain {

[[nodiscard]] std::optional<std::string> LogonHintTarget(const std::string& path);

} // namespace qnvmain
