/*
 * Implements the reader library's heap host and HostBuffer's allocate and reset, which return
 * memory to the host that gave it.
 */
#include "engine/EngineHost.h"

#include <cstdlib>
#include <cstring>

namespace engine {

// A zero-byte request is raised to one byte, so a successful allocation returns a pointer that can
// be freed normally.
void* HeapHost::Alloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void HeapHost::Free(void* p) { std::free(p); }

bool HostBuffer::Allocate(EngineHost& host, std::size_t size) {
  // Any earlier buffer is released first, so a failed Allocate leaves the object empty.
  Reset();
  void* p = host.Alloc(size);
  if (p == nullptr) {
    return false;
  }
  std::memset(p, 0, size);
  host_ = &host;
  data_ = static_cast<std::uint8_t*>(p);
  size_ = size;
  return true;
}

void HostBuffer::Reset() {
  if (data_ != nullptr) {
    host_->Free(data_);
  }
  host_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

} // namespace engine
