// Minute/second/frame addresses of a CD.
//
// A frame is 1/75 s, one sector. The frame address of a sector is its LBA + 150 (the two seconds
// of lead-in before LBA 0), written as minutes x 4500 + seconds x 75 + frames. The drivers and the
// audio tables also pack an address into one word as M << 16 | S << 8 | F; arithmetic on that form
// carries frames at 75 and seconds at 60.
#pragma once

#include <cstdint>
#include <optional>

namespace cd {

inline constexpr std::int64_t kLeadInFrames = 150;
inline constexpr std::uint32_t kFramesPerSecond = 75;
inline constexpr std::uint32_t kSecondsPerMinute = 60;
inline constexpr std::uint32_t kFramesPerMinute = kFramesPerSecond * kSecondsPerMinute; // 4500

struct Msf {
  std::uint32_t minutes = 0;
  std::uint32_t seconds = 0;
  std::uint32_t frames = 0;
  friend constexpr bool operator==(const Msf&, const Msf&) = default;
};

constexpr std::int64_t FrameFromLba(std::int64_t lba) { return lba + kLeadInFrames; }
constexpr std::int64_t LbaFromFrame(std::int64_t frame) { return frame - kLeadInFrames; }

constexpr Msf MsfFromFrames(std::uint32_t f) {
  return {f / kFramesPerMinute, (f / kFramesPerSecond) % kSecondsPerMinute, f % kFramesPerSecond};
}

constexpr std::uint32_t FramesFromMsf(const Msf& m) {
  return m.minutes * kFramesPerMinute + m.seconds * kFramesPerSecond + m.frames;
}

// Packing keeps the low 16 bits of the minutes, 8 of seconds and frames.
constexpr std::uint32_t PackMsf(const Msf& m) {
  return ((m.minutes & 0xFFFF) << 16) | ((m.seconds & 0xFF) << 8) | (m.frames & 0xFF);
}

constexpr Msf UnpackMsf(std::uint32_t packed) {
  return {packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF};
}

constexpr std::uint32_t FramesFromPacked(std::uint32_t packed) {
  return FramesFromMsf(UnpackMsf(packed));
}

constexpr std::uint32_t PackedFromFrames(std::uint32_t frames) {
  return PackMsf(MsfFromFrames(frames));
}

// a + b on packed addresses, with carry.
constexpr std::uint32_t AddPackedMsf(std::uint32_t a, std::uint32_t b) {
  return PackedFromFrames(FramesFromPacked(a) + FramesFromPacked(b));
}

// a - b on packed addresses, with borrow; nothing when the result would lie before 00:00:00.
constexpr std::optional<std::uint32_t> SubtractPackedMsf(std::uint32_t a, std::uint32_t b) {
  std::uint32_t fa = FramesFromPacked(a);
  std::uint32_t fb = FramesFromPacked(b);
  if (fb > fa) {
    return std::nullopt;
  }
  return PackedFromFrames(fa - fb);
}

} // namespace cd
