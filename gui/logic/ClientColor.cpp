/*
 * Reads the skin file's [Client] Color text and turns it into a colour value, giving 0 for any
 * text that is not plain decimal.
 */
#include "gui/logic/ClientColor.h"

#include <windows.h>

namespace qnvmain {

std::uint32_t ClientColorFromText(const std::string& text) {
  if (text.empty() || text.size() >= kColorTextRoom) {
    return 0;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return 0;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Fourteen digits fit a 64-bit value, so the sum never wraps before this check; "4294967296"
  // gives 0.
  return value > UINT32_MAX ? 0 : static_cast<std::uint32_t>(value);
}

std::optional<std::string> ReadClientColorText(const std::string& skinFile) {
  char text[kColorTextRoom] = {};
  DWORD read = GetPrivateProfileStringA("Client", "Color", "", text, sizeof text, skinFile.c_str());
  if (read == 0) {
    return std::nullopt;
  }
  return std::string(text, read);
}

} // namespace qnvmain
