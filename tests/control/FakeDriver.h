// A stand-in for a driver's devices in the test's process: a device provider that is asked
// before the kernel host, answers the names it was given, records every request and replies as
// the test sets it up.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/Providers.h"
#include "qnvwin32/Root.h"

namespace controltest {

struct Request {
  std::string device; // "QNVDRIVE", "E:"
  DWORD code = 0;
  std::string input; // the input bytes
  DWORD outSize = 0;
  bool operator==(const Request&) const = default;
};

struct Reply {
  DWORD error = 0;    // the Win32 error the request answers
  std::string output; // written to the output buffer, cut to its size
};

class FakeDriver final : public qnvwin32::DeviceProvider {
public:
  // A drive name ("E:") is also published as a driver's CD-ROM link, as the kernel host does
  // once a driver made its links: "\\.\E:" opens only a letter the table names.
  explicit FakeDriver(std::set<std::string> names) : names_(std::move(names)) {
    std::vector<qnvwin32::DriveLetter> letters =
        qnvwin32::MachineDriveLetters(qnvwin32::Machine(), false);
    for (const std::string& name : names_) {
      if (name.size() == 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z') {
        letters.push_back({name[0], qnvwin32::LetterKind::Device,
                           std::string("\\DEVICE\\QNVDRIVE") + std::to_string(name[0] - 'A'), 0,
                           qnvwin32::kCdRomDeviceType});
      }
    }
    published_ = qnvwin32::PublishDriveLetters(letters);
    qnvwin32::RegisterDeviceProvider(this);
  }
  [[nodiscard]] bool Published() const { return published_; }
  ~FakeDriver() override { qnvwin32::UnregisterDeviceProvider(this); }
  FakeDriver(const FakeDriver&) = delete;
  FakeDriver& operator=(const FakeDriver&) = delete;

  void Answer(DWORD code, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[code] = std::move(reply);
  }
  std::vector<Request> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

  std::unique_ptr<qnvwin32::Device> OpenDevice(const std::string& name, DWORD /*access*/,
                                               DWORD* error) override {
    if (names_.count(name) == 0) {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    return std::make_unique<Handle>(*this, name);
  }

private:
  class Handle final : public qnvwin32::Device {
  public:
    Handle(FakeDriver& driver, std::string name) : driver_(driver), name_(std::move(name)) {}
    DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned, bool /*overlapped*/) override {
      std::lock_guard lock(driver_.mutex_);
      driver_.requests_.push_back(
          {name_, code,
           in != nullptr ? std::string(static_cast<const char*>(in), inSize) : std::string(),
           outSize});
      Reply reply = driver_.replies_[code];
      std::size_t n = std::min<std::size_t>(reply.output.size(), out != nullptr ? outSize : 0);
      if (reply.error == 0 && n > 0) {
        std::memcpy(out, reply.output.data(), n);
      }
      *returned = reply.error == 0 ? static_cast<DWORD>(n) : 0;
      return reply.error;
    }
    DWORD Read(void*, DWORD, DWORD* read) override {
      *read = 0;
      return ERROR_INVALID_FUNCTION;
    }
    DWORD Write(const void*, DWORD, DWORD* written) override {
      *written = 0;
      return ERROR_INVALID_FUNCTION;
    }
    DWORD Seek(std::int64_t, DWORD, std::uint64_t*) override { return ERROR_INVALID_FUNCTION; }
    DWORD Size(std::uint64_t*) override { return ERROR_INVALID_FUNCTION; }

  private:
    FakeDriver& driver_;
    std::string name_;
  };

  std::set<std::string> names_;
  bool published_ = false;
  std::mutex mutex_; // guards requests_ and replies_
  std::vector<Request> requests_;
  std::map<DWORD, Reply> replies_;
};

} // namespace controltest
