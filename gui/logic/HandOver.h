// The path a second instance hands over in WM_COPYDATA: the text after the first byte of the
// data. Any process may send the message, so the data is taken only when it holds a NUL after
// byte 0 within cbData and the path between is 1 to 1,023 bytes.
#pragma once

#include <optional>
#include <string>
#include <windows.h>

namespace qnvmain {

constexpr std::size_t kHandOverPathLimit = 1023;

[[nodiscard]] std::optional<std::string> HandOverPath(const COPYDATASTRUCT* data);

} // namespace qnvmain
