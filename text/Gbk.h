// GBK text of the stored formats.
//
// In memory every text is UTF-8. The stored formats that are defined in GBK (QNI header texts and
// track-file names, list, INI, skin and language files) are converted here on the way in and out.
// Fixed text fields count GBK bytes and are never cut inside a double-byte character. Decoding a
// stored field never fails as a whole: files made elsewhere may hold half a character or bytes
// that are no GBK at all, and the rest of the text is still worth showing.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "text/Field.h"

namespace text {

// UTF-8 -> GBK. A character that GBK cannot represent, or a malformed UTF-8 sequence, becomes '?'.
std::string GbkFromUtf8(std::string_view utf8);

// UTF-8 -> GBK in at most maxBytes bytes: the text is cut before the first character that would
// not fit whole.
std::string GbkFromUtf8(std::string_view utf8, std::size_t maxBytes);

// GBK -> UTF-8. A lead byte left alone at the end is dropped; any other invalid byte becomes
// U+FFFD; everything else is kept.
std::string Utf8FromGbk(std::string_view gbk);

// GBK bytes cut to at most maxBytes without splitting a double-byte character.
std::string_view FitGbkBytes(std::string_view gbk, std::size_t maxBytes);

// UTF-8 bytes cut to at most maxBytes before the first character that would not fit whole (a
// decoded GBK field can be far longer in UTF-8 than the caller's buffer). A malformed sequence
// counts as the bytes it has.
std::string_view FitUtf8Bytes(std::string_view utf8, std::size_t maxBytes);

// Fixed NUL-padded GBK fields (a title of 256 bytes holds at most 255 bytes of text). Storing
// clears the whole field first, so no byte of an older text survives behind the new one.
void StoreGbkField(std::span<char> field, std::string_view utf8);
std::string LoadGbkField(std::span<const char> field);

} // namespace text
