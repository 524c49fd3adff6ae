// CD audio of QNI audio images. The driver plays nothing itself: a play becomes a DriveEvent
// that the control library's event thread fetches and plays from the track file on the host, and
// the thread reports back how far it got. One player serves all drives, so the audio state is
// the driver's, not a drive's.
#include <cstring>
#include <string>

#include "records/Msf.h"
#include "drivers/common/TrackFilePath.h"
#include "drivers/nt/VcdDriver.h"
#include "text/Field.h"
#include "text/Gbk.h"

namespace {

using StatusRule = drivers::DriveEventSlot::StatusRule;

class AudioLock {
public:
  AudioLock() { KeWaitForSingleObject(&gVcd.audio.lock, Executive, KernelMode, FALSE, nullptr); }
  ~AudioLock() { KeReleaseMutex(&gVcd.audio.lock, FALSE); }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;
};

// The track file lies in the image's folder; the record's name is GBK, the event's path UTF-8.
bool TrackFilePath(const VcdDeviceExtension* extension, const char* gbkName,
                   char (&out)[sizeof(DriveEvent::trackFile)]) {
  // The engine refuses names that leave the folder; a name that decodes to nothing is no file.
  return drivers::TrackFilePath(text::FieldBytes(extension->drive.mount.imagePath),
                                text::Utf8FromGbk(gbkName), out);
}

// Under the audio lock.
void PauseLocked(ULONG driveIndex) {
  if (gVcd.events.PostStatus(DRIVE_EVENT_STOPPED, driveIndex, StatusRule::PendingDrive)) {
    gVcd.audio.playing = 0;
  }
}

void StopLocked(ULONG driveIndex) {
  if (gVcd.events.NamesDrive(driveIndex)) {
    PauseLocked(driveIndex);
    gVcd.audio.position = 0;
  }
}

void PutMsf(PUCHAR out, std::uint64_t frames) {
  out[0] = 0;
  out[1] = static_cast<UCHAR>(frames / cd::kFramesPerMinute);
  out[2] = static_cast<UCHAR>((frames / cd::kFramesPerSecond) % cd::kSecondsPerMinute);
  out[3] = static_cast<UCHAR>(frames % cd::kFramesPerSecond);
}

} // namespace

void VcdResetAudio() {
  VcdAudioState& a = gVcd.audio;
  KeInitializeMutex(&a.lock, 0);
  a.playing = a.currentTrack = a.trackStart = a.position = 0;
  a.volume = a.audioControl = 0;
  a.lastPlayKnown = a.lastPlayDrive = 0;
  std::memset(a.lastTrackFile, 0, sizeof(a.lastTrackFile));
}

NTSTATUS VcdPlayAudioMsf(VcdDeviceExtension* extension, PIRP Irp, ULONG inputLength) {
  if (inputLength < sizeof(CDROM_PLAY_AUDIO_MSF)) {
    return STATUS_INVALID_PARAMETER;
  }
  CDROM_PLAY_AUDIO_MSF msf;
  std::memcpy(&msf, Irp->AssociatedIrp.SystemBuffer, sizeof(msf));
  // Only a QNI audio image has track files; any other play is accepted and plays nothing. A
  // play that plays nothing leaves a pending event (an eject, say) for the event thread.
  if (!engine::IsContainer(extension->drive, ContainerType::CONTAINER_QNI)) {
    return STATUS_SUCCESS;
  }
  std::uint32_t frame = cd::FramesFromMsf({msf.StartingM, msf.StartingS, msf.StartingF});
  char name[kQniTrackFileNameMaxBytes + 1] = {};
  std::uint32_t offset = 0;
  std::uint32_t track = 0;
  char path[sizeof(DriveEvent::trackFile)];
  if (!gVcd.engine->QniFindAudioTrack(extension->drive, frame, name, &offset, &track) ||
      !TrackFilePath(extension, name, path)) {
    return STATUS_SUCCESS;
  }
  ULONG drive = extension->drive.driveIndex;
  AudioLock lock;
  VcdAudioState& a = gVcd.audio;
  a.playing = 1;
  a.currentTrack = track;
  a.trackStart = frame - offset;
  // The player starts there; until it reports, that is where the play stands.
  a.position = offset;
  a.lastPlayKnown = 1;
  a.lastPlayDrive = drive;
  std::memcpy(a.lastTrackFile, path, sizeof(path));
  gVcd.events.PostPlay(drive, offset, path);
  return STATUS_SUCCESS;
}

void VcdPauseAudio(ULONG driveIndex) {
  AudioLock lock;
  PauseLocked(driveIndex);
}

void VcdStopAudio(ULONG driveIndex) {
  AudioLock lock;
  StopLocked(driveIndex);
}

void VcdResumeAudio(ULONG driveIndex) {
  AudioLock lock;
  VcdAudioState& a = gVcd.audio;
  // Only the drive of the last play resumes it, and only while it does not play.
  if (a.playing != 0 || a.lastPlayKnown == 0 || a.lastPlayDrive != driveIndex) {
    return;
  }
  a.playing = 1;
  gVcd.events.PostPlay(driveIndex, a.position, text::FieldBytes(a.lastTrackFile));
}

void VcdStopAndForgetAudio(ULONG driveIndex) {
  AudioLock lock;
  StopLocked(driveIndex);
  if (gVcd.audio.lastPlayDrive == driveIndex) {
    gVcd.audio.lastPlayKnown = 0;
  }
}

NTSTATUS VcdSetAudioPosition(PIRP Irp, ULONG inputLength) {
  if (inputLength < sizeof(AudioPositionReport)) {
    return STATUS_INVALID_PARAMETER;
  }
  AudioPositionReport report;
  std::memcpy(&report, Irp->AssociatedIrp.SystemBuffer, sizeof(report));
  AudioLock lock;
  VcdAudioState& a = gVcd.audio;
  if (a.playing == 0) {
    return STATUS_SUCCESS;
  }
  if (report.position == -1) {
    // The track ended or the player failed: the last good position stays for a resume.
    a.playing = 0;
  } else if (report.position >= 0) {
    a.position = static_cast<ULONG>(report.position);
  }
  return STATUS_SUCCESS;
}

NTSTATUS VcdReadQChannel(VcdDeviceExtension* extension, PIRP Irp, ULONG inputLength,
                         ULONG outputLength, ULONG_PTR* information) {
  if (inputLength < sizeof(CDROM_SUB_Q_DATA_FORMAT)) {
    return STATUS_INVALID_PARAMETER;
  }
  auto* system = static_cast<PUCHAR>(Irp->AssociatedIrp.SystemBuffer);
  CDROM_SUB_Q_DATA_FORMAT format;
  std::memcpy(&format, system, sizeof(format));
  if (format.Format != IOCTL_CDROM_CURRENT_POSITION) {
    return STATUS_IO_DEVICE_ERROR;
  }
  if (outputLength < sizeof(SUB_Q_CHANNEL_DATA)) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG playing;
  ULONG track;
  std::uint64_t start;
  std::uint64_t position;
  {
    AudioLock lock;
    playing = gVcd.audio.playing;
    track = gVcd.audio.currentTrack;
    start = gVcd.audio.trackStart;
    position = gVcd.audio.position;
  }
  UCHAR answer[sizeof(SUB_Q_CHANNEL_DATA)] = {};
  if (playing != 0) {
    if (engine::IsContainer(extension->drive, ContainerType::CONTAINER_QNI)) {
      (void)gVcd.engine->QniFillSubQ(extension->drive, static_cast<std::uint8_t>(track), answer);
    }
    answer[offsetof(SUB_Q_HEADER, AudioStatus)] = AUDIO_STATUS_IN_PROGRESS;
    // The position counts frames into the track file; on the disc the track starts at its
    // record's address.
    PutMsf(answer + offsetof(SUB_Q_CURRENT_POSITION, AbsoluteAddress), start + position);
    PutMsf(answer + offsetof(SUB_Q_CURRENT_POSITION, TrackRelativeAddress), position);
  } else {
    answer[offsetof(SUB_Q_HEADER, AudioStatus)] = AUDIO_STATUS_PLAY_COMPLETE;
  }
  std::memcpy(system, answer, sizeof(answer));
  *information = sizeof(answer);
  return STATUS_SUCCESS;
}
