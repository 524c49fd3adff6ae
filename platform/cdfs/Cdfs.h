// A read-only ISO 9660 file system with Joliet, as Windows' CD file system presents a disc: the
// Joliet tree when the disc has one (else the primary tree), the volume label of the descriptor in
// use, names looked up without regard to ASCII case, and files whose XA attributes mark them
// mode 2 form 2 (a Video CD's MPEGAV\*.DAT) presented as a RIFF "CDXA" file of raw sectors.
//
// It reads through a small sector source, so the kernel host serves it from a virtual drive and
// the SCSI stand-in from a simulated physical one. Discs come from users: every length, extent
// and name read from the disc is bounded, and a damaged structure fails the call that met it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cdfs {

inline constexpr std::uint32_t kSectorSize = 2048;
inline constexpr std::uint32_t kRawSectorSize = 2352;
inline constexpr std::uint32_t kCdxaHeaderSize = 44;

class SectorSource {
public:
  virtual ~SectorSource() = default;
  // count 2048-byte sectors from lba; false unless all were read.
  virtual bool ReadSectors(std::uint32_t lba, std::uint32_t count, void* buffer) = 0;
  // One raw 2352-byte sector (mode 2 form 2 files); false when it cannot be had.
  virtual bool ReadRawSector(std::uint32_t lba, void* buffer) = 0;
};

// The recording date of a directory record: years since 1900, month, day, hour, minute, second,
// and the offset from GMT in 15-minute steps.
struct RecordDate {
  std::uint8_t years = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int8_t gmtOffset = 0;
};

struct Entry {
  std::string name; // UTF-8, without the ";1" version
  bool directory = false;
  bool cdxa = false;          // mode 2 form 2: read raw behind a CDXA header
  std::uint32_t extent = 0;   // first sector
  std::uint32_t dataLength = 0; // bytes recorded on the disc
  std::uint64_t size = 0;     // bytes a reader sees (44 + sectors x 2352 for CDXA files)
  RecordDate date;
  std::uint8_t xaSystemUse[14] = {}; // for the CDXA header
};

class Volume {
public:
  // Reads the volume descriptors from sector 16 on. Nothing when the disc holds no ISO 9660
  // volume or its descriptors are damaged.
  static std::optional<Volume> Mount(SectorSource& source);

  const std::string& Label() const { return label_; } // UTF-8, trailing blanks removed
  bool Joliet() const { return joliet_; }
  std::uint32_t VolumeSectors() const { return volumeSectors_; }
  // A checksum of the descriptor in use, as Windows forms a CD's volume serial number.
  std::uint32_t SerialNumber() const { return serial_; }
  const Entry& Root() const { return root_; }

  // The entries of a directory, without "." and "..", in disc order.
  std::optional<std::vector<Entry>> List(const Entry& directory) const;
  // An entry by path, "\" or "/" separated, relative to the root; "" and "\" are the root.
  std::optional<Entry> Lookup(std::string_view path) const;
  // Up to size bytes of a file from offset; *got = the bytes delivered (fewer at the end of the
  // file). False when the disc could not be read.
  bool Read(const Entry& file, std::uint64_t offset, void* buffer, std::size_t size,
            std::size_t* got) const;

private:
  explicit Volume(SectorSource& source) : source_(&source) {}
  bool ExtentFits(std::uint32_t extent, std::uint64_t bytes) const;

  SectorSource* source_;
  std::string label_;
  bool joliet_ = false;
  std::uint32_t volumeSectors_ = 0;
  std::uint32_t serial_ = 0;
  Entry root_;
};

// ASCII-only case folding, as names on a disc are compared.
bool NamesEqual(std::string_view a, std::string_view b);

} // namespace cdfs
