// UTF-16 text, for the names of formats that store it (Joliet identifiers). Conversions never
// fail: a malformed sequence or a lone surrogate becomes U+FFFD and the rest is kept.
#pragma once

#include <string>
#include <string_view>

namespace text {

std::u16string Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::u16string_view utf16);

} // namespace text
