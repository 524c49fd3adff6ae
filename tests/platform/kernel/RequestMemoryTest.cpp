// What the host allocates for a request whose caller names its buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "RequestMemory.h"
#include "records/DriveProtocol.h"
#include "ntddcdrm.h"

namespace {

using qnvkernel::ControlInput;
using qnvkernel::ControlOutput;

TEST(RequestMemory, AControlRequestGetsWhatItsCodeCanUse) {
  constexpr std::uint32_t kHuge = 64u << 20;
  struct Case {
    const char* name;
    std::uint32_t code;
    std::uint32_t inSize, outSize;
    std::uint32_t sectorCount; // of a raw read's input
    std::uint32_t in, out;     // what the driver is given
  } const kCases[] = {
      {"READ_TOC", IOCTL_CDROM_READ_TOC, kHuge, kHuge, 0, 0, 804},
      {"READ_TOC into a small buffer", IOCTL_CDROM_READ_TOC, 0, 100, 0, 0, 100},
      {"PLAY_AUDIO_MSF", IOCTL_CDROM_PLAY_AUDIO_MSF, kHuge, kHuge, 0, 6, 0},
      {"READ_Q_CHANNEL", IOCTL_CDROM_READ_Q_CHANNEL, kHuge, kHuge, 0, 2, 24},
      {"CHECK_VERIFY", IOCTL_CDROM_CHECK_VERIFY, 0, kHuge, 0, 0, 4},
      {"the device name", IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, 0, kHuge, 0, 0, 65536},
      {"a raw read of 16 sectors", IOCTL_CDROM_RAW_READ, kHuge, kHuge, 16, 16, 16 * 2352},
      {"a raw read into less room", IOCTL_CDROM_RAW_READ, 16, 5000, 16, 16, 5000},
      // The driver checks a count of 0 against the room it was given: some room stays.
      {"a raw read of no sectors", IOCTL_CDROM_RAW_READ, 16, kHuge, 0, 16, 2352},
      {"a raw read without its input", IOCTL_CDROM_RAW_READ, 8, kHuge, 0, 8, 0},
      {"the insert record", IOCTL_VCD_INSERT_IMAGE, kHuge, kHuge, 0, 64u << 10, 64u << 10},
      {"an unknown code", 0x22AAAA, 100, 200, 0, 100, 200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uint32_t in = ControlInput(c.code, c.inSize);
    EXPECT_EQ(in, c.in);
    char input[sizeof(RAW_READ_INFO)] = {};
    RAW_READ_INFO info{};
    info.SectorCount = c.sectorCount;
    std::memcpy(input, &info, sizeof info);
    EXPECT_EQ(ControlOutput(c.code, {input, std::min<std::size_t>(in, sizeof input)}, c.outSize),
              c.out);
  }
}

TEST(RequestMemory, BuffersComeFromTheBudgetAndGoBackWhenTheyAreLarge) {
  qnvkernel::RequestMemory memory(3u << 20);
  {
    qnvkernel::RequestBuffers first(memory);
    qnvkernel::RequestBuffers second(memory);
    ASSERT_NE(first.Output(2u << 20), nullptr);
    EXPECT_EQ(second.Output(2u << 20), nullptr); // not while the first holds its buffer
    EXPECT_NE(second.Input(64u << 10), nullptr);
    EXPECT_FALSE(second.Transient(1u << 20));
    first.Done(); // a buffer over the kept size goes back
    EXPECT_EQ(memory.InUse(), std::size_t{64u << 10});
    ASSERT_NE(second.Output(2u << 20), nullptr);
    EXPECT_TRUE(second.Transient(512u << 10));
    second.Done();
    // What a run of reads reuses stays with its connection, counted.
    ASSERT_NE(first.Output(256u << 10), nullptr);
    first.Done();
    EXPECT_EQ(memory.InUse(), std::size_t{(64u << 10) + (256u << 10)});
  }
  EXPECT_EQ(memory.InUse(), 0u);
}

} // namespace
