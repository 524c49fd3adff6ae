// The memory a program's request makes the host allocate. A caller names its buffer sizes, up to
// the channel's largest; the host allocates no more than the request can use on the device (a
// read its length, a control request the largest answer its code gives), and all connections
// together draw their buffers from one budget, so that many large requests get errors rather
// than the host's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace qnvkernel {

// The buffers of control codes the host knows no answer size for (a driver's private codes
// among them): enough for any record they carry. A caller's larger buffer is cut to this, which
// the driver cannot tell from a caller that gave exactly this much.
inline constexpr std::uint32_t kOtherCodeBuffer = 64u << 10;

// All buffers that requests of every connection hold at once: four of the largest the channel
// carries.
inline constexpr std::size_t kRequestMemory = 256u << 20;

// What a control request is given: its input and output cut to what its code can use.
struct ControlBuffers {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
};

// The input a control code takes at most, from the caller's inSize.
[[nodiscard]] std::uint32_t ControlInput(std::uint32_t code, std::uint32_t inSize);
// The output the code can fill at most, once its (cut) input has arrived: a raw read fills its
// sector count's raw sectors, the other codes their answer record.
[[nodiscard]] std::uint32_t ControlOutput(std::uint32_t code, std::span<const char> input,
                                          std::uint32_t outSize);

// The host's one budget of request buffers. Thread-safe.
class RequestMemory {
public:
  explicit RequestMemory(std::size_t limit) : limit_(limit) {}
  // The budget of this host process.
  static RequestMemory& Host();

  // Takes bytes from the budget; false, taking nothing, when they are not there, or when
  // taking them would leave less than `leaving` of it.
  [[nodiscard]] bool Take(std::size_t bytes, std::size_t leaving = 0);
  [[nodiscard]] std::size_t Limit() const { return limit_; }
  void Give(std::size_t bytes);
  [[nodiscard]] std::size_t InUse() const;

private:
  const std::size_t limit_;
  mutable std::mutex lock_; // guards inUse_
  std::size_t inUse_ = 0;
};

// The buffers of one connection, drawn from a budget: kept across requests up to kKeptBuffer
// each, so that a run of reads allocates nothing, and given back after a request that needed
// more.
class RequestBuffers {
public:
  static constexpr std::size_t kKeptBuffer = 1u << 20;

  explicit RequestBuffers(RequestMemory& memory) : memory_(memory) {}
  ~RequestBuffers();
  RequestBuffers(const RequestBuffers&) = delete;
  RequestBuffers& operator=(const RequestBuffers&) = delete;

  // The input and output of the request in flight, of at least size bytes; null when the
  // budget has not got them.
  [[nodiscard]] char* Input(std::size_t size) { return Fit(in_, size); }
  [[nodiscard]] char* Output(std::size_t size) { return Fit(out_, size); }
  // Bytes the kernel allocates for the request in flight (its copy of a buffered request).
  [[nodiscard]] bool Transient(std::size_t bytes);
  // The request is done.
  void Done();

private:
  char* Fit(std::vector<char>& buffer, std::size_t size);
  RequestMemory& memory_;
  std::vector<char> in_;
  std::vector<char> out_;
  std::size_t held_ = 0; // of the budget: the buffers' capacity and the transient bytes
  std::size_t transient_ = 0;
};

} // namespace qnvkernel
