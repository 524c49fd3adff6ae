// The client colour of the main program's forms, from the [Client] Color key of the program
// folder's skin file: a decimal colour value, read into a buffer of at most 14 characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qnvmain {

constexpr char kSkinFileName[] = "sKIN.INI";
constexpr int kColorTextRoom = 15; // with its NUL

// The decimal value of the text; 0 for an empty text, one that is not all digits (a sign
// included) and one above 32 bits.
[[nodiscard]] std::uint32_t ClientColorFromText(const std::string& text);

// The key's text as the profile functions read it (at most 14 characters); nullopt when nothing
// was read (the file, its section or its key missing, or the value empty).
[[nodiscard]] std::optional<std::string> ReadClientColorText(const std::string& skinFile);

} // namespace qnvmain
