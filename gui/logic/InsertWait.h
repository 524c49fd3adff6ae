// The insertion of a library image into a drive, without a window: the password step, the call
// of InsertImage with the auto-run option as notify flag, the wait for the new volume, and what
// the drive entry and the actions show afterwards. Everything of the machine comes through two
// interfaces, so that a test runs the waits on a clock of its own.
//
// The wait for the new volume: on Windows 9x the event "InsertEvent" that the arrival message
// sets, for at most 10,000 ms while messages run; on both systems the drive's label until it
// differs from the one read before the insertion, for at most 2,000 ms (each read is a round trip
// to the drives, so the reads are 5 ms apart); then up to 20 tests, 100 ms apart, that the root
// folder exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/ControlLibrary.h"
#include "gui/logic/ImageRecord.h"

namespace qnvmain {

constexpr std::uint64_t kInsertEventWaitMs = 10000;
constexpr std::uint64_t kLabelWaitMs = 2000;
constexpr unsigned kLabelReadPauseMs = 5;
constexpr int kRootTests = 20;
constexpr unsigned kRootTestPauseMs = 100;
// How long one look at the event may block while no message comes.
constexpr unsigned kEventLookMs = 10;

constexpr char kInsertEventName[] = "InsertEvent";

// InsertLibraryImage's answers beside InsertImage's own (1, 2, 3).
constexpr int kInserted = 0;
constexpr int kLeftLocked = -1;
// Another insertion runs (a message of the wait reached a second entry): nothing happened.
constexpr int kInsertBusy = -2;

class DriveWaitOps {
public:
  virtual ~DriveWaitOps() = default;
  // The volume label of the letter's root; none when it cannot be read.
  virtual std::optional<std::string> VolumeLabel(char letter) = 0;
  virtual bool RootExists(char letter) = 0;
  // Creates "InsertEvent" (auto-reset, signalled) and resets it; false on failure.
  virtual bool CreateInsertEvent() = 0;
  // Processes pending messages and answers true when the event was signalled; else waits up to
  // `ms` for a message and answers false.
  virtual bool WaitInsertEvent(unsigned ms) = 0;
  virtual void SetInsertEvent() = 0;
  virtual void CloseInsertEvent() = 0;
  // 1 Windows 9x, 2 NT.
  virtual int PlatformId() = 0;
  virtual std::uint64_t NowMs() = 0;
  virtual void Pause(unsigned ms) = 0;
};

// The Win32 operations: GetVolumeInformationA, GetFileAttributesA, the named event with
// MsgWaitForMultipleObjects, GetVersionExA, a steady clock and Sleep. processMessages is the
// window layer's (Application->ProcessMessages).
[[nodiscard]] std::unique_ptr<DriveWaitOps>
MakeWin32DriveWaitOps(std::function<void()> processMessages);

class InsertWait {
public:
  explicit InsertWait(DriveWaitOps& ops) : ops_(ops) {}

  void BeginInsertWait(char letter);
  void EndInsertWait(char letter);
  // Up to 20 tests, 100 ms apart, that the drive's root exists.
  void WaitForRoot(char letter);
  // The arrival of the new volume: ends the event stage of a wait that runs.
  void SignalArrival();
  // The exit closes an event still open.
  void Close();
  [[nodiscard]] bool EventOpen() const { return eventOpen_; }
  [[nodiscard]] int PlatformId() { return ops_.PlatformId(); }

private:
  DriveWaitOps& ops_;
  std::string rememberedVolumeLabel_;
  bool eventOpen_ = false;
};

// What the main window does for an insertion.
class InsertHost {
public:
  virtual ~InsertHost() = default;
  // The password dialog for a locked record; the record is still locked when it was not given.
  virtual void AskImagePassword(ImageRecord& record) = 0;
  [[nodiscard]] virtual bool AutoRun() const = 0;          // actAutoRun
  [[nodiscard]] virtual bool BrowseWhenInsert() const = 0; // actBrowserWhenInsert
  // The drive entry of the letter: image 2 and the caption.
  virtual void ShowDriveInserted(char letter, const std::string& caption) = 0;
  // actPopupVCD and actBrowserVCD enabled.
  virtual void EnableEjectAndBrowse() = 0;
  // actInsertVCD enabled when it is disabled.
  virtual void EnableInsertAction() = 0;
  virtual void OpenDriveFolder(const std::string& root) = 0;
};

// Probes a record's image again when it could not be probed before (kind, icons and password).
void ProbeAgainIfUnprobed(ImageRecord& record, const ControlLibrary& control);

class ImageInserter {
public:
  ImageInserter(const ImageLibrary& library, const ControlLibrary& control, InsertWait& wait,
                InsertHost& host)
      : library_(library), control_(control), wait_(wait), host_(host) {}

  // driveCaption: the drive entry's caption (its first two characters start the new one);
  // entryCaption: the disc-list caption that names the record. 0 inserted, -1 left locked, -2
  // another insertion runs, else InsertImage's answer (1 also when no record has that name).
  int InsertLibraryImage(char letter, const std::string& driveCaption,
                         const std::string& entryCaption);

  [[nodiscard]] bool Busy() const { return busy_; }
  // Set by every insertion; the first matching arrival clears it (ArrivalBrowses), and so does
  // the NT family's direct browse, so an insertion browses at most once.
  bool browsePending = false;

private:
  const ImageLibrary& library_;
  const ControlLibrary& control_;
  InsertWait& wait_;
  InsertHost& host_;
  bool busy_ = false;
};

} // namespace qnvmain
