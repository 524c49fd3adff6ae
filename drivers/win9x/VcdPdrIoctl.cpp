// The private control codes of the control library on "\\.\QNVDRIVE". Every buffer is checked
// against the length the caller gave before it is read or written; a short one answers 50 with
// nothing written, and *lpcbBytesReturned is what was written.
#include <cstring>

#include "drivers/win9x/VcdPdr.h"
#include "text/Field.h"

namespace {

constexpr DWORD kErrorSuccess = 0;

// The drives that have a lettered DCB, in index order.
ULONG LetterList(char (&letters)[kPdrMaxDrives]) {
  ULONG n = 0;
  for (ULONG i = 0; i < gPdr.NumOfCDROMs; ++i) {
    if (char letter = VcdLetterOfDrive(i); letter != 0 && VcdFindDrive(i) != nullptr) {
      letters[n++] = letter;
    }
  }
  return n;
}

DWORD Insert(const DIOCPARAMETERS& p) {
  if (p.lpvInBuffer == nullptr || p.cbInBuffer < sizeof(MountRecord)) {
    return kPdrErrorNotSupported;
  }
  MountRecord record;
  std::memcpy(&record, p.lpvInBuffer, sizeof record);
  return VcdInsertImage(record) != 0 ? kErrorSuccess : kPdrErrorNotSupported;
}

DWORD Remove(const DIOCPARAMETERS& p) {
  if (p.lpvInBuffer == nullptr || p.cbInBuffer < 1) {
    return kPdrErrorNotSupported;
  }
  int index = VcdDriveIndexOfLetter(*static_cast<const char*>(p.lpvInBuffer));
  if (index >= 0 && VcdRemoveImage(static_cast<ULONG>(index)) != 0) {
    VcdAnnounceRemoval(static_cast<ULONG>(index));
  }
  return kErrorSuccess;
}

DWORD Letters(const DIOCPARAMETERS& p) {
  char letters[kPdrMaxDrives];
  ULONG n = LetterList(letters);
  if (p.lpvOutBuffer == nullptr || p.cbOutBuffer < n) {
    return kPdrErrorNotSupported;
  }
  auto* out = static_cast<char*>(p.lpvOutBuffer);
  std::memcpy(out, letters, n);
  ULONG written = n;
  if (p.cbOutBuffer > n) {
    out[n] = '\0';
    ++written;
  }
  *p.lpcbBytesReturned = written;
  return kErrorSuccess;
}

DWORD Count(const DIOCPARAMETERS& p) {
  if (p.lpvOutBuffer == nullptr || p.cbOutBuffer < sizeof(std::uint32_t)) {
    return kPdrErrorNotSupported;
  }
  char letters[kPdrMaxDrives];
  std::uint32_t n = LetterList(letters);
  std::memcpy(p.lpvOutBuffer, &n, sizeof n);
  *p.lpcbBytesReturned = sizeof n;
  return kErrorSuccess;
}

DWORD ImagePath(const DIOCPARAMETERS& p) {
  if (p.lpvInBuffer == nullptr || p.cbInBuffer < 1) {
    return kPdrErrorNotSupported;
  }
  int index = VcdDriveIndexOfLetter(*static_cast<const char*>(p.lpvInBuffer));
  VcdNode* node = index < 0 ? nullptr : VcdFindDrive(static_cast<ULONG>(index));
  if (node == nullptr || node->drive.mounted == 0) {
    return kErrorSuccess; // nothing written: the caller cleared its first byte
  }
  std::string_view path = text::FieldBytes(node->drive.mount.imagePath);
  if (p.lpvOutBuffer == nullptr || p.cbOutBuffer < path.size() + 1) {
    return kPdrErrorNotSupported;
  }
  auto* out = static_cast<char*>(p.lpvOutBuffer);
  std::memcpy(out, path.data(), path.size());
  out[path.size()] = '\0';
  *p.lpcbBytesReturned = static_cast<DWORD>(path.size() + 1);
  return kErrorSuccess;
}

DWORD SetAudioPosition(const DIOCPARAMETERS& p) {
  if (p.lpvInBuffer == nullptr || p.cbInBuffer < sizeof(AudioPositionReport)) {
    return kPdrErrorNotSupported;
  }
  AudioPositionReport report;
  std::memcpy(&report, p.lpvInBuffer, sizeof report);
  // A report for a drive that is none, or without a table, moves nothing.
  if (report.driveIndex >= gPdr.NumOfCDROMs) {
    return kErrorSuccess;
  }
  VcdNode* node = VcdFindDrive(report.driveIndex);
  AudioTrackTable* table = node == nullptr ? nullptr : gPdr.engine->GetAudioTrackTable(node->drive);
  if (table == nullptr) {
    return kErrorSuccess;
  }
  std::memcpy(table->playState + 16, &report.position, sizeof report.position);
  if (report.position == -1) {
    std::uint32_t idle = 0;
    std::memcpy(table->playState + 4, &idle, sizeof idle);
  }
  return kErrorSuccess;
}

DWORD GetEvent(const DIOCPARAMETERS& p) {
  if (p.lpvOutBuffer == nullptr || p.cbOutBuffer < sizeof(DriveEvent)) {
    return kPdrErrorNotSupported;
  }
  DriveEvent event = gPdr.events.Take();
  std::memcpy(p.lpvOutBuffer, &event, sizeof event);
  *p.lpcbBytesReturned = sizeof event;
  return kErrorSuccess;
}

DWORD RemoveAll(const DIOCPARAMETERS& p) {
  if (p.lpoOverlapped == nullptr) {
    return kPdrErrorNotSupported;
  }
  for (ULONG i = 0; i < gPdr.NumOfCDROMs; ++i) {
    VcdNode* node = VcdFindDrive(i);
    bool held = node != nullptr && node->drive.mounted != 0;
    VcdRemoveImage(i);
    // The file system above must drop the disc it has, or the drive lists a disc that is gone.
    if (held) {
      VcdAnnounceRemoval(i);
    }
  }
  gPdr.ready = 0;
  return kErrorSuccess;
}

} // namespace

DWORD VcdDeviceIoControl(DIOCPARAMETERS* params) {
  DIOCPARAMETERS& p = *params;
  switch (p.dwIoControlCode) {
  case DIOC_OPEN:
  case DIOC_CLOSEHANDLE:
    return kErrorSuccess;
  case IOCTL_VCD_INSERT_IMAGE:
    return Insert(p);
  case IOCTL_VCD_REMOVE_IMAGE:
    return Remove(p);
  case IOCTL_VCD_GET_DRIVE_LETTERS:
    return Letters(p);
  case IOCTL_VCD_GET_DRIVE_COUNT:
    return Count(p);
  case IOCTL_VCD_QUERY_IMAGE_PATH:
    return ImagePath(p);
  case IOCTL_VCD_DETACH:
    return kErrorSuccess;
  case IOCTL_VCD_SET_AUDIO_POSITION:
    return SetAudioPosition(p);
  case IOCTL_VCD_GET_EVENT:
    return GetEvent(p);
  case IOCTL_VCD_REMOVE_ALL:
    return RemoveAll(p);
  case IOCTL_VCD_WAIT_EVENT: // no caller waits: answered at once, as on NT
  default:
    return kPdrErrorNotSupported;
  }
}
