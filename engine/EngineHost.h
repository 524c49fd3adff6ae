// What the image engine needs of the program it runs in.
//
// The engine is built three times: into the reader library, where the host program supplies file
// callbacks, and into the two drivers, where the kernel supplies file reads and pool memory. The
// readers are written once against this small interface. No reader keeps a file handle: every
// call that reads receives the file to read from (the NT host opens the image anew for each
// request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace engine {

// The image file of one engine call.
class ImageFile {
public:
  virtual ~ImageFile() = default;
  // Reads up to size bytes at offset into buffer and returns how many were read; 0 on failure.
  virtual std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) = 0;
  // The file's length in bytes (the reader library, and the FCD readers to bound a block index).
  virtual std::uint64_t Length() = 0;
};

// A read of outside input is whole or it fails: serving a short read would hand out whatever the
// buffer held before.
[[nodiscard]] inline bool ReadExact(ImageFile& file, std::uint64_t offset, void* buffer,
                                    std::size_t size) {
  return size == 0 || file.Read(offset, buffer, size) == size;
}

// Memory and the engine-wide lock of the host (NT non-paged pool and a kernel mutex; Windows 9x
// pages; the reader library's heap).
class EngineHost {
public:
  virtual ~EngineHost() = default;
  virtual void* Alloc(std::size_t bytes) = 0; // nullptr on failure
  virtual void Free(void* p) = 0;
  // Guards the buffers that all drives of one driver share.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// The reader library's host: the C heap, and no lock (the library is used by one thread at a time).
class HeapHost final : public EngineHost {
public:
  void* Alloc(std::size_t bytes) override;
  void Free(void* p) override;
  void Lock() override {}
  void Unlock() override {}
};

class EngineLock {
public:
  explicit EngineLock(EngineHost& host) : host_(host) { host_.Lock(); }
  ~EngineLock() { host_.Unlock(); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

private:
  EngineHost& host_;
};

// A buffer of host memory, freed with the host that gave it.
class HostBuffer {
public:
  HostBuffer() = default;
  ~HostBuffer() { Reset(); }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  HostBuffer(HostBuffer&& other) noexcept
      : host_(std::exchange(other.host_, nullptr)), data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  HostBuffer& operator=(HostBuffer&& other) noexcept {
    if (this != &other) {
      Reset();
      host_ = std::exchange(other.host_, nullptr);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  // Zeroed memory of size bytes; false (and empty) when the host has none.
  [[nodiscard]] bool Allocate(EngineHost& host, std::size_t size);
  void Reset();

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

private:
  EngineHost* host_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// An object in host memory (the drivers' per-drive states), so that every allocation of the
// engine goes through the host and is freed at unload.
template <typename T, typename... Args> T* HostNew(EngineHost& host, Args&&... args) {
  void* p = host.Alloc(sizeof(T));
  if (p == nullptr) {
    return nullptr;
  }
  return new (p) T(std::forward<Args>(args)...);
}

template <typename T> void HostDelete(EngineHost& host, T*& object) {
  if (object != nullptr) {
    object->~T();
    host.Free(object);
    object = nullptr;
  }
}

} // namespace engine
