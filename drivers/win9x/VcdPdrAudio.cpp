// The CD-audio generic IOCTLs (0xCD01 to 0xCD18) of a drive whose image has an AudioTrackTable,
// answered from the table, and play, stop and resume turned into DriveEvents for the control
// library's player. The play state lives in the table's first 20 bytes; the track of the last
// play, which has no place there, in the drive's node.
#include <cstring>

#include "records/Msf.h"
#include "drivers/common/TrackFilePath.h"
#include "drivers/win9x/VcdPdr.h"
#include "text/Field.h"
#include "text/Gbk.h"

namespace {

using Rule = drivers::DriveEventSlot::StatusRule;

constexpr std::uint32_t kIdle = 0;
constexpr std::uint32_t kPaused = 1;
constexpr std::uint32_t kPlaying = 2;
// The DCB's audio word.
constexpr ULONG kWordStopped = 0;
constexpr ULONG kWordPlaying = 1;
constexpr ULONG kWordPaused = 2;
constexpr std::size_t kEntries = std::size(FcdTrackArea{}.entries);

// The play state in the table's bytes 0 to 19.
enum StateField : std::size_t {
  kAudioDisc = 0,
  kFlags = 4,
  kPlayStart = 8,
  kPlayEnd = 12,
  kPosition = 16
};

std::uint32_t Get(const AudioTrackTable& t, StateField f) {
  std::uint32_t v;
  std::memcpy(&v, t.playState + f, sizeof v);
  return v;
}
void Set(AudioTrackTable& t, StateField f, std::uint32_t v) {
  std::memcpy(t.playState + f, &v, sizeof v);
}

std::uint32_t U32(const unsigned char* b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b + at, sizeof v);
  return v;
}
void PutU32(unsigned char* b, std::size_t at, std::uint32_t v) {
  std::memcpy(b + at, &v, sizeof v);
}

// The tracks the table has entries for.
std::size_t TrackCount(const AudioTrackTable& t) {
  return t.area.lastTrack < kEntries ? t.area.lastTrack : kEntries;
}

// A track without the data bit exists.
std::uint32_t ComputeAudioDisc(const AudioTrackTable& t) {
  for (std::size_t i = 0; i < TrackCount(t); ++i) {
    if ((t.area.entries[i].controlAdr & 0x40) == 0) {
      return 1;
    }
  }
  return 0;
}

std::uint32_t TrackStart(const AudioTrackTable& t, std::uint8_t track) {
  return track >= 1 && track <= TrackCount(t) ? t.area.entries[track - 1].start : 0;
}

void PutMsf(unsigned char* b, std::uint32_t frames) {
  cd::Msf m = cd::MsfFromFrames(frames);
  b[0] = static_cast<unsigned char>(m.minutes);
  b[1] = static_cast<unsigned char>(m.seconds);
  b[2] = static_cast<unsigned char>(m.frames);
}

// The full path of track t's file, from a QNI-built table only (an FCD-built record holds the
// track's data offset where a QNI one holds its name).
bool TrackPath(const VcdNode& node, const AudioTrackTable& t, std::uint8_t track,
               char (&out)[sizeof(DriveEvent::trackFile)]) {
  if (track < 1 || track > std::size(t.tracks) ||
      gPdr.engine->GetAudioTableBuilder(node.drive) != engine::AudioTableBuilder::Qni) {
    return false;
  }
  std::string_view stored = text::FieldBytes(
      std::span<const char>(QniTrackFileName(t.tracks[track - 1]), kFcdTrackNameSize));
  std::string name = text::Utf8FromGbk(stored);
  return drivers::TrackFilePath(text::FieldBytes(node.drive.mount.imagePath), name, out);
}

USHORT Play(VcdNode& node, AudioTrackTable& t, DCB* dcb, const unsigned char* b) {
  std::uint32_t start = U32(b, 8);
  std::uint32_t end = U32(b, 12);
  if (Get(t, kAudioDisc) == 0 || Get(t, kFlags) == kPlaying) {
    return IORS_NOT_SUPPORTED;
  }
  if (start == end) {
    return IORS_SUCCESS;
  }
  std::uint8_t track = 0;
  while (track < TrackCount(t) &&
         cd::FramesFromPacked(t.area.entries[track].start) <= cd::FramesFromPacked(start)) {
    ++track;
  }
  char path[sizeof(DriveEvent::trackFile)];
  if (track == 0 || !TrackPath(node, t, track, path)) {
    return IORS_NOT_SUPPORTED;
  }
  std::uint32_t offset = cd::FramesFromPacked(start) - cd::FramesFromPacked(TrackStart(t, track));
  node.currentTrack = track;
  Set(t, kFlags, kPlaying);
  Set(t, kPlayStart, start);
  Set(t, kPlayEnd, end);
  // The player starts there: until it reports, that is where the play stands.
  Set(t, kPosition, offset);
  dcb->DCB_audio_state = kWordPlaying;
  gPdr.events.PostPlay(node.drive.driveIndex, offset, path);
  return IORS_SUCCESS;
}

USHORT Resume(VcdNode& node, AudioTrackTable& t, DCB* dcb) {
  if (Get(t, kAudioDisc) == 0) {
    return IORS_NOT_SUPPORTED;
  }
  if (Get(t, kFlags) == kPaused) {
    Set(t, kFlags, kPlaying);
    dcb->DCB_audio_state = kWordPlaying;
    // The player closed the track file at the pause: a resume plays it again from where it
    // stood, or the drive would report playing while nothing sounds.
    char path[sizeof(DriveEvent::trackFile)];
    if (TrackPath(node, t, node.currentTrack, path)) {
      gPdr.events.PostPlay(node.drive.driveIndex, Get(t, kPosition), path);
    }
  }
  return IORS_SUCCESS;
}

USHORT DiscInformation(AudioTrackTable& t, unsigned char* b) {
  Set(t, kAudioDisc, ComputeAudioDisc(t));
  PutU32(b, 4, t.area.firstTrack);
  PutU32(b, 8, t.area.lastTrack);
  PutU32(b, 12, t.area.leadOut);
  // The session information as a READ TOC session answer holds it.
  const std::uint8_t* s = t.sessionInfo;
  b[16] = s[2];
  b[17] = s[3];
  b[19] = s[3];
  PutU32(b, 20,
         static_cast<std::uint32_t>(s[8]) << 24 | static_cast<std::uint32_t>(s[9]) << 16 |
             static_cast<std::uint32_t>(s[10]) << 8 | s[11]);
  return IORS_SUCCESS;
}

USHORT Position(const VcdNode& node, const AudioTrackTable& t, unsigned char* b) {
  std::uint8_t track = node.currentTrack;
  std::uint32_t position = Get(t, kPosition);
  PutU32(b, 0, 0);
  b[4] = track >= 1 && track <= TrackCount(t) ? t.area.entries[track - 1].controlAdr : 0;
  b[5] = track;
  b[6] = 1;
  PutMsf(b + 7, position);
  b[10] = 0;
  PutMsf(b + 11, cd::FramesFromPacked(TrackStart(t, track)) + position);
  b[14] = 0;
  b[15] = 0;
  return IORS_SUCCESS;
}

USHORT VcdGenIoctl(VcdNode& node, AudioTrackTable& t, DCB* dcb, IOR& ior) {
  auto* b = static_cast<unsigned char*>(ior.IOR_ioctl_buffer_ptr);
  ULONG code = ior.IOR_ioctl_function;
  if (b == nullptr) {
    return IORS_NOT_SUPPORTED;
  }
  if (code < 0xCD00 || code > 0xCD18) {
    return b[0] == 'J' ? IORS_SUCCESS : IORS_NOT_SUPPORTED;
  }
  switch (code) {
  case 0xCD01:
  case 0xCD0A:
  case 0xCD15:
    return IORS_SUCCESS;
  case 0xCD02:
    PutU32(b, 4, 0);
    if (t.area.lastTrack != 0) {
      Set(t, kAudioDisc, ComputeAudioDisc(t));
      if (Get(t, kAudioDisc) != 0) {
        PutU32(b, 4, 0x390 | (Get(t, kFlags) == kPlaying ? 0x4000 : 0));
      }
    }
    return IORS_SUCCESS;
  case 0xCD07:
    return Position(node, t, b);
  case 0xCD08: {
    std::uint32_t flags = Get(t, kFlags);
    PutU32(b, 4, (flags == kPaused ? 1u : 0u) | (flags != kPlaying ? 2u : 0u));
    PutU32(b, 8, Get(t, kPlayStart));
    PutU32(b, 12, Get(t, kPlayEnd));
    if (flags != kPlaying) {
      dcb->DCB_audio_state = kWordStopped;
    }
    return IORS_SUCCESS;
  }
  case 0xCD09: {
    static constexpr unsigned char kChannels[8] = {0, 0xFF, 1, 0xFF, 2, 0, 3, 0};
    std::memcpy(b + 4, kChannels, sizeof kChannels);
    return IORS_SUCCESS;
  }
  case 0xCD0B:
    return DiscInformation(t, b);
  case 0xCD0C: {
    std::uint32_t track = U32(b, 4);
    if (track == 0 || track > TrackCount(t)) {
      return IORS_INVALID_SECTOR;
    }
    PutU32(b, 8, t.area.entries[track - 1].start);
    PutU32(b, 12, t.area.entries[track - 1].controlAdr);
    return IORS_SUCCESS;
  }
  case 0xCD0E:
    return Play(node, t, dcb, b);
  case 0xCD0F:
    return VcdStopAudio(node, dcb);
  case 0xCD10:
    return Resume(node, t, dcb);
  default:
    return IORS_NOT_SUPPORTED;
  }
}

} // namespace

USHORT VcdStopAudio(VcdNode& node, DCB* dcb) {
  AudioTrackTable* table = gPdr.engine->GetAudioTrackTable(node.drive);
  if (table == nullptr || Get(*table, kAudioDisc) == 0) {
    return IORS_NOT_SUPPORTED;
  }
  AudioTrackTable& t = *table;
  if (Get(t, kFlags) == kPlaying) {
    Set(t, kFlags, kPaused);
    Set(t, kPlayEnd,
        cd::PackedFromFrames(cd::FramesFromPacked(TrackStart(t, node.currentTrack)) +
                             Get(t, kPosition)));
    if (dcb != nullptr) {
      dcb->DCB_audio_state = kWordPaused;
    }
    gPdr.events.PostStatus(DRIVE_EVENT_PAUSED, node.drive.driveIndex, Rule::AnyDrive);
    return IORS_SUCCESS;
  }
  if (Get(t, kFlags) == kPaused) {
    gPdr.events.PostStatus(DRIVE_EVENT_STOPPED, node.drive.driveIndex, Rule::AnyDrive);
  }
  Set(t, kFlags, kIdle);
  if (dcb != nullptr) {
    dcb->DCB_audio_state = kWordStopped;
  }
  Set(t, kPlayStart, 0);
  Set(t, kPlayEnd, 0);
  Set(t, kPosition, 0);
  node.currentTrack = t.area.firstTrack;
  return IORS_SUCCESS;
}

void VcdMountAudio(VcdNode& node) {
  node.currentTrack = 0;
  if (AudioTrackTable* table = gPdr.engine->GetAudioTrackTable(node.drive)) {
    // Known from the mount on, so that a play before any status query plays.
    Set(*table, kAudioDisc, ComputeAudioDisc(*table));
  }
}

bool VcdAnswersAudio(const VcdNode& node) {
  engine::AudioTableBuilder builder = gPdr.engine->GetAudioTableBuilder(node.drive);
  return gPdr.engine->GetAudioTrackTable(node.drive) != nullptr &&
         (builder == engine::AudioTableBuilder::Qni || builder == engine::AudioTableBuilder::Fcd);
}

USHORT VcdAudioIoctl(VcdNode& node, DCB* dcb, IOR& ior) {
  return VcdGenIoctl(node, *gPdr.engine->GetAudioTrackTable(node.drive), dcb, ior);
}
