// The 2048 bytes of user data inside a raw 2352-byte sector: after the 12-byte sync and the
// 4-byte header for mode 1 (mode byte 15 = 1), after the 8-byte subheader as well for mode 2
// form 1 (any other mode byte).
#pragma once

#include <cstdint>
#include <cstring>

namespace engine {

inline constexpr std::size_t kRawModeByte = 15;

constexpr std::size_t UserDataOffset(const std::uint8_t* raw) {
  return raw[kRawModeByte] == 1 ? 16 : 24;
}

inline void CopyUserData(const std::uint8_t* raw, void* cooked) {
  std::memcpy(cooked, raw + UserDataOffset(raw), 2048);
}

} // namespace engine
