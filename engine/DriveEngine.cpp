/*
 * Routes each drive's open, close, sector, table-of-contents and audio requests to the reader that
 * matches the container type stored in the drive's MountRecord. A plain image (plainImage nonzero)
 * needs no state and is read by layout alone. Each container reader keeps a table of kDriveSlots
 * pointers indexed by driveIndex, created in host memory when the image opens and freed at unload.
 * The FCD readers share one buffer set and the FarStone readers share one input buffer, both
 * guarded by the host's engine-wide lock. EngineInitTables must run before the first open, and on
 * Windows 9x each open rebuilds the drive's audio table together with its builder tag.
 */
#include "engine/DriveEngine.h"

#include <cstring>

#include "engine/PlainReader.h"

namespace engine {
namespace {

// Keeps driveIndex inside 0 to kDriveSlots - 1 before any table is indexed. A drive with index 26
// gets 0, false or null from the calls that check it.
bool ValidSlot(const VirtualDrive& drive) { return drive.driveIndex < kDriveSlots; }

PlainLayout LayoutOf(const MountRecord& mount) {
  // For a plain image, typeOrOffset is passed as the layout's second member instead of being read
  // as a container type.
  return {static_cast<std::uint32_t>(mount.sectorSize), mount.typeOrOffset, mount.anchorSector};
}

} // namespace

// farStoneInput_ is bound to the host here. Its buffer is allocated only when a compressed block
// is first read.
DriveEngine::DriveEngine(EngineHost& host, EnginePersonality personality)
    : host_(host), personality_(personality), farStoneInput_(host) {}

// Each pointer is nulled as it is freed, so the tables hold nothing after an explicit
// EngineFreeTables followed by destruction.
DriveEngine::~DriveEngine() { EngineFreeTables(); }

void DriveEngine::EngineInitTables() {
  FarStoneInitTable();
  FcdInitTables();
  QniInitTable();
  // Only the Windows 9x personality keeps per-drive audio tables. The NT personality answers audio
  // through the QNI accessors.
  if (personality_ == EnginePersonality::Win9x) {
    AudioInitTables();
  }
}

void DriveEngine::QniInitTable() { qniStates_.fill(nullptr); }

void DriveEngine::FarStoneInitTable() { farStoneStates_.fill(nullptr); }

// A failed allocation is not reported here: every FCD read then fails.
void DriveEngine::FcdInitTables() {
  fcdBasicStates_.fill(nullptr);
  fcdExtStates_.fill(nullptr);
  (void)fcdShared_.Allocate(host_);
}

void DriveEngine::FcdFreeBuffers() { fcdShared_.Reset(); }

void DriveEngine::AudioInitTables() {
  audioTables_.fill(nullptr);
  audioBuilders_.fill(AudioTableBuilder::None);
}

void DriveEngine::EngineFreeTables() {
  // The shared FCD buffers go first, then each per-drive reader state, then the shared FarStone
  // input, then the audio tables.
  FcdFreeBuffers();
  for (FcdBasicState*& state : fcdBasicStates_) {
    HostDelete(host_, state);
  }
  for (FcdExtState*& state : fcdExtStates_) {
    HostDelete(host_, state);
  }
  for (QniReader*& state : qniStates_) {
    HostDelete(host_, state);
  }
  for (FarStoneReader*& state : farStoneStates_) {
    HostDelete(host_, state);
  }
  {
    // The lock is taken because farStoneInput_ is shared by all drives and may be in use by
    // another drive's block load.
    EngineLock lock(host_);
    farStoneInput_.Release();
  }
  for (std::size_t slot = 0; slot < kDriveSlots; ++slot) {
    FreeAudioTable(slot);
  }
}

// The tag is reset even when the slot has no table, so a null table always pairs with
// AudioTableBuilder::None.
void DriveEngine::FreeAudioTable(std::size_t slot) {
  if (audioTables_[slot] != nullptr) {
    host_.Free(audioTables_[slot]);
    audioTables_[slot] = nullptr;
  }
  audioBuilders_[slot] = AudioTableBuilder::None;
}

// On allocation failure the slot stays empty with tag None, because FreeAudioTable ran first.
AudioTrackTable* DriveEngine::NewAudioTable(std::size_t slot, AudioTableBuilder builder) {
  FreeAudioTable(slot);
  auto* table = static_cast<AudioTrackTable*>(host_.Alloc(sizeof(AudioTrackTable)));
  if (table != nullptr) {
    // Zeroing matters: a FarStone-tagged table is left all zero by its builder.
    std::memset(table, 0, sizeof *table);
    audioTables_[slot] = table;
    audioBuilders_[slot] = builder;
  }
  return table;
}

void DriveEngine::OpenImage(ImageFile& file, VirtualDrive& drive) {
  if (!ValidSlot(drive)) {
    return;
  }
  // Only container images have per-drive readers to create. Plain images go straight to the audio
  // step.
  if (drive.mount.plainImage == 0) {
    switch (static_cast<ContainerType>(drive.mount.typeOrOffset)) {
    case ContainerType::CONTAINER_FCD_BASIC:
      FcdBasicOpen(file, drive);
      break;
    case ContainerType::CONTAINER_QNI:
      QniOpen(file, drive);
      break;
    case ContainerType::CONTAINER_FARSTONE:
      FarStoneOpen(file, drive);
      break;
    case ContainerType::CONTAINER_FCD_EXT:
      FcdExtOpen(file, drive);
      break;
    default:
      break; // the other containers have readers of their own
    }
  }
  // The audio table is built after the reader opened, because the QNI and FCD builders read the
  // new reader state.
  if (personality_ == EnginePersonality::Win9x) {
    BuildAudioTable(drive);
  }
}

void DriveEngine::CloseImage(VirtualDrive& drive) {
  // Only QNI and FarStone readers are closed here. An FCD state stays until the slot is opened
  // again or the engine unloads.
  if (!ValidSlot(drive) || drive.mount.plainImage != 0) {
    return;
  }
  if (IsContainer(drive, ContainerType::CONTAINER_QNI)) {
    QniClose(drive);
  } else if (IsContainer(drive, ContainerType::CONTAINER_FARSTONE)) {
    FarStoneClose(drive);
  }
}

int DriveEngine::ReadImageSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                 void* buffer, bool raw) {
  if (!ValidSlot(drive)) {
    return 0;
  }
  if (drive.mount.plainImage != 0) {
    return ReadPlainSector(file, LayoutOf(drive.mount), sector, buffer, raw);
  }
  // Unlisted container types return 0, the failure value.
  switch (static_cast<ContainerType>(drive.mount.typeOrOffset)) {
  case ContainerType::CONTAINER_FCD_BASIC:
    return FcdBasicReadSector(file, drive, sector, buffer, raw);
  case ContainerType::CONTAINER_FARSTONE:
    return FarStoneReadSector(file, drive, sector, buffer, raw);
  case ContainerType::CONTAINER_QNI:
    return QniReadSector(file, drive, sector, buffer, raw);
  case ContainerType::CONTAINER_FCD_EXT:
    return FcdExtReadSector(file, drive, sector, buffer, raw);
  default:
    return 0;
  }
}

bool DriveEngine::ReadImageSectors(ImageFile& file, VirtualDrive& drive, std::uint32_t first,
                                   std::uint32_t count, void* buffer) {
  if (!ValidSlot(drive)) {
    return false;
  }
  if (drive.mount.plainImage != 0) {
    return ReadPlainSectors(file, LayoutOf(drive.mount), first, count, buffer);
  }
  // A QNI reader serves the whole range itself instead of one sector per call.
  if (IsContainer(drive, ContainerType::CONTAINER_QNI)) {
    QniReader* state = QniStateOf(drive);
    return state != nullptr && state->ReadSectors(file, first, count, buffer);
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  // i is 64-bit, so first + i is computed without wrapping. With first = UINT32_MAX and count = 2,
  // the second sector fails instead of reading sector 0.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (first + i > UINT32_MAX ||
        ReadImageSector(file, drive, static_cast<std::uint32_t>(first + i), out + i * 2048,
                        false) <= 0) {
      return false;
    }
  }
  return true;
}

bool DriveEngine::GetImageToc(const VirtualDrive& drive, CdToc* toc) const {
  // Bounds checking comes from QniStateOf, which returns null for an invalid slot.
  if (IsContainer(drive, ContainerType::CONTAINER_QNI)) {
    if (const QniReader* state = QniStateOf(drive)) {
      std::memcpy(toc, &state->Header().toc, sizeof *toc);
      return true;
    }
  }
  // The FCD extended reader builds its table of contents on request; the QNI reader keeps one in
  // its header.
  if (IsContainer(drive, ContainerType::CONTAINER_FCD_EXT)) {
    return FcdExtBuildToc(drive, toc);
  }
  return false;
}

bool DriveEngine::GetImageSessionInfo(const VirtualDrive& drive, CdSessionInfo* session) const {
  if (IsContainer(drive, ContainerType::CONTAINER_QNI)) {
    if (const QniReader* state = QniStateOf(drive)) {
      std::memcpy(session, &state->Header().sessionInfo, sizeof *session);
      return true;
    }
  }
  return false;
}

bool DriveEngine::QniFindAudioTrack(const VirtualDrive& drive, std::uint32_t frame,
                                    char* fileNameOut, std::uint32_t* offsetOut,
                                    std::uint32_t* trackNumberOut) const {
  const QniReader* state =
      IsContainer(drive, ContainerType::CONTAINER_QNI) ? QniStateOf(drive) : nullptr;
  // Fails for non-QNI drives or a slot without a reader; otherwise the result is the reader's
  // lookup.
  return state != nullptr && state->FindAudioTrack(frame, fileNameOut, offsetOut, trackNumberOut);
}

bool DriveEngine::QniFillSubQ(const VirtualDrive& drive, std::uint8_t trackNumber,
                              std::uint8_t* out16) const {
  const QniReader* state =
      IsContainer(drive, ContainerType::CONTAINER_QNI) ? QniStateOf(drive) : nullptr;
  if (state == nullptr) {
    // The 16-byte answer is zeroed on failure, so the caller never sends stale bytes.
    std::memset(out16, 0, 16);
    return false;
  }
  return state->FillSubQ(trackNumber, out16);
}

void DriveEngine::BuildAudioTable(VirtualDrive& drive) {
  if (!ValidSlot(drive)) {
    return;
  }
  // The old table is freed first, so a drive whose kind has no builder ends with no table and tag
  // None.
  FreeAudioTable(drive.driveIndex);
  if (IsContainer(drive, ContainerType::CONTAINER_QNI)) {
    QniBuildAudioTable(drive);
  } else if (IsContainer(drive, ContainerType::CONTAINER_FARSTONE)) {
    // A FarStone image's CD-audio answers come from its own track table; this one stays zero.
    (void)NewAudioTable(drive.driveIndex, AudioTableBuilder::FarStone);
  } else if (IsContainer(drive, ContainerType::CONTAINER_FCD_EXT)) {
    FcdBuildAudioTable(drive);
  }
}

void DriveEngine::QniBuildAudioTable(VirtualDrive& drive) {
  const QniReader* state = QniStateOf(drive);
  if (state == nullptr) {
    return;
  }
  // If the allocation fails, the slot is left without a table and the QNI reader is not asked to
  // build.
  if (AudioTrackTable* table = NewAudioTable(drive.driveIndex, AudioTableBuilder::Qni)) {
    state->BuildAudioTable(*table);
  }
}

AudioTrackTable* DriveEngine::GetAudioTrackTable(const VirtualDrive& drive) const {
  return ValidSlot(drive) ? audioTables_[drive.driveIndex] : nullptr;
}

AudioTableBuilder DriveEngine::GetAudioTableBuilder(const VirtualDrive& drive) const {
  return ValidSlot(drive) ? audioBuilders_[drive.driveIndex] : AudioTableBuilder::None;
}

QniReader* DriveEngine::QniStateOf(const VirtualDrive& drive) const {
  return ValidSlot(drive) ? qniStates_[drive.driveIndex] : nullptr;
}

void DriveEngine::QniOpen(ImageFile& file, VirtualDrive& drive) {
  // Holding a reference to the slot lets HostDelete null it before the replacement is stored.
  // Reopening a drive drops its previous reader.
  QniReader*& state = qniStates_[drive.driveIndex];
  HostDelete(host_, state);
  state = HostNew<QniReader>(host_, host_);
  if (state != nullptr) {
    state->Open(file, /*withTrackRecords=*/true);
  }
}

void DriveEngine::QniClose(VirtualDrive& drive) {
  if (QniReader* state = QniStateOf(drive)) {
    state->Close();
  }
}

FarStoneReader* DriveEngine::FarStoneStateOf(const VirtualDrive& drive) const {
  return ValidSlot(drive) ? farStoneStates_[drive.driveIndex] : nullptr;
}

const std::uint8_t* DriveEngine::GetFarStoneTrackTable(const VirtualDrive& drive) const {
  const FarStoneReader* state =
      IsContainer(drive, ContainerType::CONTAINER_FARSTONE) ? FarStoneStateOf(drive) : nullptr;
  return state != nullptr ? state->TrackTable() : nullptr;
}

void DriveEngine::FarStoneOpen(ImageFile& file, VirtualDrive& drive) {
  FarStoneReader*& state = farStoneStates_[drive.driveIndex];
  HostDelete(host_, state);
  // The FarStone reader receives the shared input instead of the host. It loads the track table
  // only for the Windows 9x personality, which uses it for CD audio.
  state = HostNew<FarStoneReader>(host_, farStoneInput_);
  if (state != nullptr) {
    state->Open(file, /*withTrackTable=*/personality_ == EnginePersonality::Win9x);
  }
}

void DriveEngine::FarStoneClose(VirtualDrive& drive) {
  if (FarStoneReader* state = FarStoneStateOf(drive)) {
    state->Close();
  }
}

int DriveEngine::FarStoneReadSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                    void* buffer, bool raw) {
  FarStoneReader* state = FarStoneStateOf(drive);
  return state != nullptr ? state->ReadSector(file, sector, buffer, raw) : 0;
}

int DriveEngine::QniReadSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                               void* buffer, bool raw) {
  QniReader* state = QniStateOf(drive);
  return state != nullptr ? state->ReadSector(file, sector, buffer, raw) : 0;
}

void DriveEngine::FcdBasicOpen(ImageFile& file, VirtualDrive& drive) {
  FcdBasicState*& state = fcdBasicStates_[drive.driveIndex];
  HostDelete(host_, state);
  state = HostNew<FcdBasicState>(host_, host_);
  if (state != nullptr) {
    state->Open(file);
  }
}

void DriveEngine::FcdExtOpen(ImageFile& file, VirtualDrive& drive) {
  FcdExtState*& state = fcdExtStates_[drive.driveIndex];
  HostDelete(host_, state);
  state = HostNew<FcdExtState>(host_, host_);
  if (state != nullptr) {
    state->Open(file);
  }
}

int DriveEngine::FcdBasicReadSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                    void* buffer, bool raw) {
  // The slot is read directly here; ReadImageSector has already checked it with ValidSlot.
  FcdBasicState* state = fcdBasicStates_[drive.driveIndex];
  return state != nullptr ? state->ReadSector(file, fcdShared_, sector, buffer, raw) : 0;
}

int DriveEngine::FcdExtReadSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                  void* buffer, bool raw) {
  FcdExtState* state = FcdExtStateOf(drive);
  return state != nullptr ? state->ReadSector(file, fcdShared_, sector, buffer, raw) : 0;
}

// Built into the caller's table: a shared one would be overwritten by the next drive's request.
bool DriveEngine::FcdExtBuildToc(const VirtualDrive& drive, CdToc* toc) const {
  const FcdExtState* state = FcdExtStateOf(drive);
  // The contents of contents is built in a local copy, so a failed build leaves the caller's toc
  // untouched.
  CdToc built;
  if (state == nullptr || !state->BuildToc(built)) {
    return false;
  }
  std::memcpy(toc, &built, sizeof built);
  return true;
}

void DriveEngine::FcdBuildAudioTable(VirtualDrive& drive) {
  const FcdExtState* state = FcdExtStateOf(drive);
  if (state == nullptr) {
    return;
  }
  if (AudioTrackTable* table = NewAudioTable(drive.driveIndex, AudioTableBuilder::Fcd)) {
    // A failed build frees the new zeroed table, so GetAudioTableBuilder reports None instead of
    // Fcd with an empty table.
    if (!state->BuildAudioTable(*table)) {
      FreeAudioTable(drive.driveIndex);
    }
  }
}

FcdExtState* DriveEngine::FcdExtStateOf(const VirtualDrive& drive) const {
  return ValidSlot(drive) ? fcdExtStates_[drive.driveIndex] : nullptr;
}

} // namespace engine
