// A PKWARE implode encoder for test fixtures: greedy matching with copies of 3 to 518 bytes
// within the dictionary, literals plain or coded, and the end code.
#pragma once

#include <cstdint>
#include <vector>

namespace fixtures {

// literalMode 0: plain 8-bit literals, 1: coded literals; dictionaryBits 4, 5 or 6 (1, 2, 4 KiB).
std::vector<std::uint8_t> Implode(const std::vector<std::uint8_t>& data, int literalMode,
                                  int dictionaryBits);

} // namespace fixtures
