// The icon an image names in its autorun.inf: the first line whose upper-case text holds "ICON",
// its value after the first "=" in upper case up to the third character after the first dot
// ("ICON=DISC.ICO,0" gives DISC.ICO), put on the drive's root. The value stays on the drive: a
// "..\" in it cannot climb above the root, as Windows' own path rules keep it there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qnvmain {

// How much of an autorun.inf is read: the file is the disc's, of any size.
constexpr std::size_t kAutorunReadLimit = 64 * 1024;

// "X:\DISC.ICO", or none when there is no ICON line or its value has no dot.
[[nodiscard]] std::optional<std::string> AutorunIconPath(char letter, std::string_view autorun);

} // namespace qnvmain
