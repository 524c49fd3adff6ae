// Fixed NUL-padded text fields of the stored records.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace text {

// The bytes of a field up to its first NUL, or the whole field when it has none: a stored field
// that fills its last byte is still read within its bounds.
inline std::string_view FieldBytes(std::span<const char> field) {
  std::string_view all(field.data(), field.size());
  return all.substr(0, std::min(all.size(), all.find('\0')));
}

} // namespace text
