// The image engine of the two drivers: per-drive state tables indexed by drive, dispatch by the
// image kind of the insert request, and the table-of-contents, session and audio answers.
//
// One DriveEngine per driver host; it keeps no globals, so many can live in one process. The host
// stores the insert request's MountRecord in the drive's VirtualDrive, opens the image file and
// passes it to every call that reads (the NT host opens it anew for each request).
#pragma once

#include <array>
#include <cstdint>

#include "records/DriveProtocol.h"
#include "engine/AudioTrackTable.h"
#include "engine/EngineHost.h"
#include "engine/FarStoneReader.h"
#include "engine/FcdBasicReader.h"
#include "engine/FcdBlockLayer.h"
#include "engine/FcdExtReader.h"
#include "engine/QniReader.h"

namespace engine {

inline constexpr std::size_t kDriveSlots = 26;

struct VirtualDrive {
  std::uint32_t mounted = 0;    // the host's flag
  std::uint32_t driveIndex = 0; // 0 to 25: the slot of this drive in every engine table
  std::uint32_t reserved = 0;
  std::uintptr_t fileHandle = 0; // the Windows 9x host's open file while mounted; 0 on NT
  MountRecord mount{};
};

// Which builder made a drive's AudioTrackTable. The table's byte layout is fixed and a record's
// bytes from offset 9 are a file name only in a QNI-built table (an FCD-built one holds the
// track's data offset there), so the CD-audio answers ask this before they take a name.
enum class AudioTableBuilder {
  None,
  Qni,
  Fcd,
  FarStone, // all zero: the CD-audio answers use the image's own track table
};

enum class EnginePersonality {
  Nt,    // answers GetImageToc, GetImageSessionInfo and the QNI audio accessors
  Win9x, // keeps an AudioTrackTable per drive for the CD-audio answers
};

class DriveEngine {
public:
  DriveEngine(EngineHost& host, EnginePersonality personality);
  ~DriveEngine();
  DriveEngine(const DriveEngine&) = delete;
  DriveEngine& operator=(const DriveEngine&) = delete;

  // Driver start and unload. Unload frees every state and every table.
  void EngineInitTables();
  void EngineFreeTables();

  // After the host stored the MountRecord and opened the file. Reports nothing: a failed read or
  // allocation leaves a state whose reads fail. On Windows 9x it also builds the audio table.
  void OpenImage(ImageFile& file, VirtualDrive& drive);
  // On removal. The Windows 9x audio table stays until the next open or unload.
  void CloseImage(VirtualDrive& drive);

  // One sector, cooked or raw: positive on success, 0 on failure (-1 for a FarStone image
  // without data sectors); hosts treat 0 and -1 alike.
  [[nodiscard]] int ReadImageSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                    void* buffer, bool raw);

  // count whole cooked sectors from first into consecutive 2048-byte slots: the same bytes as
  // count calls of ReadImageSector, with plain and stored images read in one call. True when all
  // were read.
  [[nodiscard]] bool ReadImageSectors(ImageFile& file, VirtualDrive& drive, std::uint32_t first,
                                      std::uint32_t count, void* buffer);

  // Copies of the image's table of contents (804 bytes, M/S/F addresses) and session
  // information (12 bytes); false and nothing written when the drive holds none.
  [[nodiscard]] bool GetImageToc(const VirtualDrive& drive, CdToc* toc) const;
  [[nodiscard]] bool GetImageSessionInfo(const VirtualDrive& drive, CdSessionInfo* session) const;

  // NT audio of a QNI image: the track whose record covers the frame address (its stored file
  // name, at most 127 bytes and terminated, into fileNameOut of 128 bytes; the offset into the
  // track file; the track number for the Q-channel answer), and the Q-channel answer.
  [[nodiscard]] bool QniFindAudioTrack(const VirtualDrive& drive, std::uint32_t frame,
                                       char* fileNameOut, std::uint32_t* offsetOut,
                                       std::uint32_t* trackNumberOut) const;
  [[nodiscard]] bool QniFillSubQ(const VirtualDrive& drive, std::uint8_t trackNumber,
                                 std::uint8_t* out16) const;

  // Windows 9x audio tables.
  void AudioInitTables();
  void BuildAudioTable(VirtualDrive& drive);
  void QniBuildAudioTable(VirtualDrive& drive);
  AudioTrackTable* GetAudioTrackTable(const VirtualDrive& drive) const;
  // The FarStone image's 6,426-byte track table (Windows 9x), or null.
  const std::uint8_t* GetFarStoneTrackTable(const VirtualDrive& drive) const;
  AudioTableBuilder GetAudioTableBuilder(const VirtualDrive& drive) const;

  EngineHost& Host() const { return host_; }

private:
  void QniInitTable();
  void QniOpen(ImageFile& file, VirtualDrive& drive);
  void QniClose(VirtualDrive& drive);
  [[nodiscard]] int QniReadSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                  void* buffer, bool raw);
  QniReader* QniStateOf(const VirtualDrive& drive) const;
  void FarStoneInitTable();
  void FarStoneOpen(ImageFile& file, VirtualDrive& drive);
  void FarStoneClose(VirtualDrive& drive);
  [[nodiscard]] int FarStoneReadSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                       void* buffer, bool raw);
  FarStoneReader* FarStoneStateOf(const VirtualDrive& drive) const;

  void FcdInitTables();
  void FcdFreeBuffers();
  void FcdBasicOpen(ImageFile& file, VirtualDrive& drive);
  void FcdExtOpen(ImageFile& file, VirtualDrive& drive);
  [[nodiscard]] int FcdBasicReadSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                       void* buffer, bool raw);
  [[nodiscard]] int FcdExtReadSector(ImageFile& file, VirtualDrive& drive, std::uint32_t sector,
                                     void* buffer, bool raw);
  [[nodiscard]] bool FcdExtBuildToc(const VirtualDrive& drive, CdToc* toc) const;
  void FcdBuildAudioTable(VirtualDrive& drive);
  FcdExtState* FcdExtStateOf(const VirtualDrive& drive) const;

  // A zeroed table in the slot, replacing the one it had; null when the host has no memory.
  AudioTrackTable* NewAudioTable(std::size_t slot, AudioTableBuilder builder);
  void FreeAudioTable(std::size_t slot);

  EngineHost& host_;
  EnginePersonality personality_;
  std::array<QniReader*, kDriveSlots> qniStates_{};
  std::array<FarStoneReader*, kDriveSlots> farStoneStates_{};
  FarStoneInput farStoneInput_; // shared by all drives, under the engine-wide lock
  std::array<FcdBasicState*, kDriveSlots> fcdBasicStates_{};
  std::array<FcdExtState*, kDriveSlots> fcdExtStates_{};
  // The block input buffer and codec table of all drives, guarded by the host's engine-wide lock.
  FcdSharedBuffers fcdShared_;
  std::array<AudioTrackTable*, kDriveSlots> audioTables_{};
  std::array<AudioTableBuilder, kDriveSlots> audioBuilders_{};
};

// The container type of a mounted drive (plainImage clear).
constexpr bool IsContainer(const VirtualDrive& drive, ContainerType type) {
  return drive.mount.plainImage == 0 && drive.mount.typeOrOffset == static_cast<std::int32_t>(type);
}

} // namespace engine
