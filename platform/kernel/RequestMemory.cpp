#include "RequestMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ntddcdrm.h"

namespace qnvkernel {

namespace {

struct CodeBuffers {
  std::uint32_t code;
  std::uint32_t in;  // the largest input the code reads
  std::uint32_t out; // the largest answer it gives
};

constexpr std::uint32_t kRawSector = 2352;
// A MOUNTDEV_NAME: the name's length word and the longest counted name.
constexpr std::uint32_t kLongestDeviceName = 2 + 0xFFFE;

constexpr CodeBuffers kCdromCodes[] = {
    {IOCTL_CDROM_READ_TOC, 0, sizeof(CDROM_TOC)},
    {IOCTL_CDROM_SEEK_AUDIO_MSF, sizeof(CDROM_SEEK_AUDIO_MSF), 0},
    {IOCTL_CDROM_STOP_AUDIO, 0, 0},
    {IOCTL_CDROM_PAUSE_AUDIO, 0, 0},
    {IOCTL_CDROM_RESUME_AUDIO, 0, 0},
    {IOCTL_CDROM_GET_VOLUME, 0, sizeof(VOLUME_CONTROL)},
    {IOCTL_CDROM_SET_VOLUME, sizeof(VOLUME_CONTROL), 0},
    {IOCTL_CDROM_PLAY_AUDIO_MSF, sizeof(CDROM_PLAY_AUDIO_MSF), 0},
    {IOCTL_CDROM_READ_Q_CHANNEL, sizeof(CDROM_SUB_Q_DATA_FORMAT), sizeof(SUB_Q_CHANNEL_DATA)},
    {IOCTL_CDROM_GET_CONTROL, 0, sizeof(CDROM_AUDIO_CONTROL)},
    {IOCTL_CDROM_GET_LAST_SESSION, 0, sizeof(CDROM_TOC_SESSION_DATA)},
    {IOCTL_CDROM_RAW_READ, sizeof(RAW_READ_INFO), 0}, // its output follows its input
    {IOCTL_CDROM_GET_DRIVE_GEOMETRY, 0, sizeof(DISK_GEOMETRY)},
    {IOCTL_CDROM_CHECK_VERIFY, 0, sizeof(ULONG)},
    {IOCTL_CDROM_MEDIA_REMOVAL, sizeof(BOOLEAN), 0},
    {IOCTL_CDROM_EJECT_MEDIA, 0, 0},
    {IOCTL_CDROM_LOAD_MEDIA, 0, 0},
    {IOCTL_CDROM_RESERVE, 0, 0},
    {IOCTL_CDROM_RELEASE, 0, 0},
    {IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, 0, kLongestDeviceName},
};

const CodeBuffers* Known(std::uint32_t code) {
  for (const CodeBuffers& c : kCdromCodes) {
    if (c.code == code) {
      return &c;
    }
  }
  return nullptr;
}

} // namespace

std::uint32_t ControlInput(std::uint32_t code, std::uint32_t inSize) {
  const CodeBuffers* known = Known(code);
  return std::min(inSize, known != nullptr ? known->in : kOtherCodeBuffer);
}

std::uint32_t ControlOutput(std::uint32_t code, std::span<const char> input,
                            std::uint32_t outSize) {
  if (code == IOCTL_CDROM_RAW_READ) {
    if (input.size() < sizeof(RAW_READ_INFO)) {
      return 0; // the driver refuses it before it reads
    }
    RAW_READ_INFO info;
    std::memcpy(&info, input.data(), sizeof info);
    // One sector's room even for a count of 0: the driver checks the count against the room.
    std::uint64_t sectors = std::max<std::uint64_t>(info.SectorCount, 1);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(outSize, sectors * kRawSector));
  }
  const CodeBuffers* known = Known(code);
  return std::min(outSize, known != nullptr ? known->out : kOtherCodeBuffer);
}

// QNV_TEST_REQUEST_MEMORY (bytes) makes the budget smaller for a test, never larger, so that a
// test fills it without moving hundreds of MiB.
RequestMemory& RequestMemory::Host() {
  static RequestMemory host([] {
    const char* test = std::getenv("QNV_TEST_REQUEST_MEMORY");
    std::uint64_t bytes = test != nullptr ? std::strtoull(test, nullptr, 10) : 0;
    return bytes > 0 && bytes < kRequestMemory ? static_cast<std::size_t>(bytes) : kRequestMemory;
  }());
  return host;
}

bool RequestMemory::Take(std::size_t bytes, std::size_t leaving) {
  std::lock_guard<std::mutex> guard(lock_);
  if (leaving > limit_ - inUse_ || bytes > limit_ - inUse_ - leaving) {
    return false;
  }
  inUse_ += bytes;
  return true;
}

void RequestMemory::Give(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  inUse_ -= std::min(bytes, inUse_);
}

std::size_t RequestMemory::InUse() const {
  std::lock_guard<std::mutex> guard(lock_);
  return inUse_;
}

RequestBuffers::~RequestBuffers() {
  memory_.Give(held_);
}

char* RequestBuffers::Fit(std::vector<char>& buffer, std::size_t size) {
  size = std::max<std::size_t>(size, 1); // a buffer even for no bytes, as null means none left
  if (size > buffer.capacity()) {
    std::size_t more = size - buffer.capacity();
    if (!memory_.Take(more)) {
      return nullptr;
    }
    held_ += more;
    buffer.reserve(size); // exactly size: the budget counts capacity
  }
  if (buffer.size() < size) {
    buffer.resize(size);
  }
  return buffer.data();
}

bool RequestBuffers::Transient(std::size_t bytes) {
  if (!memory_.Take(bytes)) {
    return false;
  }
  held_ += bytes;
  transient_ += bytes;
  return true;
}

void RequestBuffers::Done() {
  std::size_t giving = transient_;
  transient_ = 0;
  for (std::vector<char>* buffer : {&in_, &out_}) {
    if (buffer->capacity() > kKeptBuffer) {
      giving += buffer->capacity();
      std::vector<char>().swap(*buffer);
    }
  }
  held_ -= giving;
  memory_.Give(giving);
}

} // namespace qnvkernel
