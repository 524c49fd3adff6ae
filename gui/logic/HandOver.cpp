/*
 * Takes the handed-over path out of WM_COPYDATA data, checking the bounds before reading past byte
 * 0.
 */
#include "gui/logic/HandOver.h"

#include <cstring>

namespace qnvmain {

std::optional<std::string> HandOverPath(const COPYDATASTRUCT* data) {
  if (data == nullptr || data->lpData == nullptr || data->cbData < 2) {
    return std::nullopt;
  }
  const char* bytes = static_cast<const char*>(data->lpData);
  // The search stays inside cbData, so data without a NUL gives nullopt instead of a read past its
  // end.
  const void* nul = std::memchr(bytes + 1, '\0', data->cbData - 1);
  if (nul == nullptr) {
    return std::nullopt;
  }
  std::size_t length = static_cast<const char*>(nul) - (bytes + 1);
  if (length == 0 || length > kHandOverPathLimit) {
    return std::nullopt;
  }
  return std::string(bytes + 1, length);
}

} // namespace qnvmain
