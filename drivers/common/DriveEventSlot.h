// The one pending DriveEvent that a driver keeps for all its drives, which the control library's
// event thread fetches with IOCTL_VCD_GET_EVENT. Both drivers use it; it needs nothing of either
// kernel.
//
// Rules:
//   - a play (80) or an eject (128) overwrites whatever is pending;
//   - a status (81 stopped, 82 paused, 83 resumed) is posted only when nothing is pending, and
//     where the driver asks for it only for the drive the pending record names;
//   - taking the event copies the whole record and sets the pending code to 0; the other fields
//     stay, so an empty slot still names the drive of the last play.
//
// Requests of several drives and the event thread reach the slot from different threads. A
// small lock guards the record, so that a copy never sees half of a play that another thread is
// writing. It is a spin lock: every hold is a copy of 272 bytes at most and never waits for
// anything, and it works the same under every kernel the drivers run in.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "records/DriveProtocol.h"

namespace drivers {

class DriveEventSlot {
public:
  enum class StatusRule {
    AnyDrive,      // posted whenever nothing is pending
    PendingDrive,  // and only for the drive the pending record names
  };

  DriveEventSlot() = default;
  DriveEventSlot(const DriveEventSlot&) = delete;
  DriveEventSlot& operator=(const DriveEventSlot&) = delete;

  // Everything cleared, as at driver start.
  void Reset() {
    Guard guard(lock_);
    std::memset(&event_, 0, sizeof event_);
  }

  // A play of trackFile (UTF-8, cut to the field by the caller: it must fit with its NUL).
  void PostPlay(std::uint32_t driveIndex, std::uint32_t startFrame, std::string_view trackFile) {
    Guard guard(lock_);
    event_.code = DRIVE_EVENT_PLAY;
    event_.driveIndex = driveIndex;
    event_.startFrame = startFrame;
    std::memset(event_.trackFile, 0, sizeof event_.trackFile);
    std::size_t n = trackFile.size() < sizeof event_.trackFile ? trackFile.size()
                                                                : sizeof event_.trackFile - 1;
    std::memcpy(event_.trackFile, trackFile.data(), n);
  }

  void PostEject(char driveLetter) {
    Guard guard(lock_);
    event_.code = DRIVE_EVENT_EJECT;
    event_.driveLetter = driveLetter;
  }

  // A status event; true when it was posted.
  bool PostStatus(std::uint32_t code, std::uint32_t driveIndex, StatusRule rule) {
    Guard guard(lock_);
    if (event_.code != DRIVE_EVENT_NONE) {
      return false;
    }
    if (rule == StatusRule::PendingDrive && event_.driveIndex != driveIndex) {
      return false;
    }
    event_.code = code;
    event_.driveIndex = driveIndex;
    return true;
  }

  // Whether the pending record (pending or already taken) names this drive.
  bool NamesDrive(std::uint32_t driveIndex) const {
    Guard guard(lock_);
    return event_.driveIndex == driveIndex;
  }

  // The record for the event thread; the slot is empty afterwards.
  DriveEvent Take() {
    Guard guard(lock_);
    DriveEvent copy;
    std::memcpy(&copy, &event_, sizeof copy);
    event_.code = DRIVE_EVENT_NONE;
    return copy;
  }

private:
  class Guard {
  public:
    explicit Guard(std::atomic_flag& flag) : flag_(flag) {
      while (flag_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Guard() { flag_.clear(std::memory_order_release); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    std::atomic_flag& flag_;
  };

  mutable std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  DriveEvent event_{};
};

} // namespace drivers
