/*
 * These tests cover CD address conversions and packed MSF arithmetic. An LBA maps to an absolute
 * frame 150 frames later, and frames split into minutes, seconds and frames at 75 frames per
 * second and 60 seconds per minute. Each case goes forward and back through all three conversions.
 * Packed values keep one field per byte, and subtraction reports an underflow by returning no
 * value.
 */
#include "records/Msf.h"

#include <gtest/gtest.h>

namespace {

TEST(Msf, LbaToMinuteSecondFrame) {
  struct Case {
    const char* name;
    std::int64_t lba;
    cd::Msf msf;
  } const kCases[] = {
      {"LBA 0 is 00:02:00", 0, {0, 2, 0}},
      {"one frame before a second", 74 - 150 + 150, {0, 2, 74}},
      {"second boundary", 75, {0, 3, 0}},
      {"last frame of the first minute", 4500 - 150 - 1, {0, 59, 74}},
      {"minute boundary", 4500 - 150, {1, 0, 0}},
      {"74 minutes", 74 * 4500 - 150, {74, 0, 0}},
      {"pregap start", -150, {0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The pregap case gives frame 0, so the cast to unsigned stays in range. LBA 74 gives frame
    // 224, which is 0:02:74.
    auto frame = static_cast<std::uint32_t>(cd::FrameFromLba(c.lba));
    EXPECT_EQ(cd::MsfFromFrames(frame), c.msf);
    EXPECT_EQ(cd::FramesFromMsf(c.msf), frame);
    EXPECT_EQ(cd::LbaFromFrame(frame), c.lba);
  }
}

TEST(Msf, PackedArithmeticCarriesAndBorrows) {
  auto packed = [](std::uint32_t m, std::uint32_t s, std::uint32_t f) {
    return cd::PackMsf({m, s, f});
  };
  // Minutes go in the high byte, then seconds, then frames.
  EXPECT_EQ(packed(3, 4, 5), 0x030405u);
  // Unpacking only splits the three bytes.
  EXPECT_EQ(cd::UnpackMsf(0x4A3B2Cu), (cd::Msf{0x4A, 0x3B, 0x2C}));

  struct AddCase {
    const char* name;
    std::uint32_t a, b, sum;
  } const kAdd[] = {
      {"no carry", packed(1, 2, 3), packed(0, 0, 1), packed(1, 2, 4)},
      {"frames carry at 75", packed(0, 10, 74), packed(0, 0, 1), packed(0, 11, 0)},
      {"seconds carry at 60", packed(2, 58, 10), packed(0, 2, 0), packed(3, 0, 10)},
      {"both carry", packed(0, 59, 74), packed(0, 0, 1), packed(1, 0, 0)},
  };
  for (const AddCase& c : kAdd) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cd::AddPackedMsf(c.a, c.b), c.sum);
    // Each sum minus its addend must give back the first operand.
    ASSERT_TRUE(cd::SubtractPackedMsf(c.sum, c.b).has_value());
    EXPECT_EQ(*cd::SubtractPackedMsf(c.sum, c.b), c.a);
  }

  // A borrow runs through both fields: 1:00:00 minus one frame is 0:59:74.
  EXPECT_EQ(cd::SubtractPackedMsf(packed(1, 0, 0), packed(0, 0, 1)), packed(0, 59, 74));
  EXPECT_EQ(cd::SubtractPackedMsf(packed(0, 2, 0), packed(0, 2, 0)), 0u);
  // A result below zero gives nullopt instead of wrapping.
  EXPECT_FALSE(cd::SubtractPackedMsf(packed(0, 1, 74), packed(0, 2, 0)).has_value());
  EXPECT_FALSE(cd::SubtractPackedMsf(0, packed(0, 0, 1)).has_value());
}

} // namespace
