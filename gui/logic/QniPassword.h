// The password a QNI image's header keeps, read straight from the file: the check compares the
// whole stored text, which the control library's 32-byte UTF-8 buffer could cut.
#pragma once

#include <optional>
#include <string>

namespace qnvmain {

// The header's password field decoded from GBK; none when the file cannot be opened or read
// whole, or is no QNI image. A field without a NUL counts its first 31 bytes.
[[nodiscard]] std::optional<std::string> ReadQniPassword(const std::string& path);

// Clears a secret's bytes where they lie, so no copy outlives its use.
void ClearSecret(std::string& secret);

} // namespace qnvmain
