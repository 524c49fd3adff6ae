/*
 * Builds in memory the disc images the engine and reader tests load (plain ISO, raw BIN, QNI and
 * FarStone containers) from a few deterministic sector generators, plus the host doubles and file
 * helpers around them. CookedSector, NoiseSector and RawSector depend only on the sector number,
 * so a test can rebuild any expected sector and compare it with what a reader returns. IsoSector
 * lays the ISO volume structure over CookedSector, and PlainIso, RawBin and FarStone images with a
 * volume draw on it. The QNI sectors are built from RawSector, CookedSector and NoiseSector.
 * MemoryFile and CountingHost stand in for the engine's file and host, counting reads and live
 * allocations.
 */
#include "tests/support/ImageFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

#include "control/QniWriter.h"
#include "engine/FarStoneReader.h"
#include "tests/support/ImplodeEncoder.h"

namespace fixtures {

// Every call counts in reads, even one that returns nothing. A read running past the end is cut
// short: a 100-byte file read at offset 90 for 20 bytes copies and returns 10, and at offset 100
// or beyond it returns 0.
std::size_t MemoryFile::Read(std::uint64_t offset, void* buffer, std::size_t size) {
  ++reads;
  if (offset >= bytes_.size()) {
    return 0;
  }
  std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

// Frees whatever the engine still holds when the host goes away, so a failing test leaks nothing;
// Outstanding is how a test sees such leftovers before then.
CountingHost::~CountingHost() {
  for (auto& [p, size] : live_) {
    std::free(p);
  }
}

std::size_t CountingHost::Outstanding() const {
  std::lock_guard<std::mutex> guard(liveLock_);
  return live_.size();
}

// A size above refuseAbove fails without being recorded, which lets a test drive the engine's
// out-of-memory paths. A zero-byte request still gets a distinct one-byte block so its pointer can
// key live_, while largest records the requested size.
void* CountingHost::Alloc(std::size_t bytes) {
  if (bytes > refuseAbove) {
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(liveLock_);
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  live_[p] = bytes;
  largest = std::max(largest, bytes);
  return p;
}

// A null pointer is ignored. A pointer not in live_, because it was freed twice or never came from
// Alloc, throws before free is called, so the test fails at that call.
void CountingHost::Free(void* p) {
  if (p == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> guard(liveLock_);
  auto it = live_.find(p);
  if (it == live_.end()) {
    throw std::logic_error("engine freed memory it did not get from the host");
  }
  live_.erase(it);
  std::free(p);
}

// Each sector opens with "<sector n>", which keeps sectors distinct, then appends words chosen by
// a fixed recurrence seeded from n until 2048 bytes are reached; the final resize cuts off the
// last word. The same n always gives the same bytes.
Bytes CookedSector(std::uint32_t n) {
  static const char* const kWords[] = {"track ", "sector ", "volume ", "frame ", "disc ",
                                       "image ", "block ", "drive ", "audio ", "data "};
  Bytes out;
  out.reserve(2048);
  std::uint32_t state = n * 2654435761u + 12345;
  std::string head = "<sector " + std::to_string(n) + ">";
  out.insert(out.end(), head.begin(), head.end());
  while (out.size() < 2048) {
    state = state * 1103515245u + 12345;
    const char* word = kWords[(state >> 16) % 10];
    out.insert(out.end(), word, word + std::strlen(word));
    if ((state >> 8) % 7 == 0) {
      std::string number = std::to_string(state % 100000);
      out.insert(out.end(), number.begin(), number.end());
    }
  }
  out.resize(2048);
  return out;
}

Bytes NoiseSector(std::uint32_t n, std::size_t size) {
  // Seeding from n makes the noise repeatable per sector; each byte is the low 8 bits of one
  // generator draw.
  std::mt19937 random(n * 7919 + 1);
  Bytes out(size);
  for (auto& b : out) {
    b = static_cast<std::uint8_t>(random());
  }
  return out;
}

Bytes RawSector(std::uint32_t n, std::uint8_t mode) {
  Bytes raw(kRawSectorSize, 0);
  // Byte 11 stays zero, closing the 12-byte sync pattern of 00, ten FF bytes, 00. The address is
  // the LBA turned into an absolute frame and then into minutes, seconds and frames.
  raw[0] = 0;
  std::fill(raw.begin() + 1, raw.begin() + 11, 0xFF);
  cd::Msf msf = cd::MsfFromFrames(static_cast<std::uint32_t>(cd::FrameFromLba(n)));
  raw[12] = static_cast<std::uint8_t>(msf.minutes);
  raw[13] = static_cast<std::uint8_t>(msf.seconds);
  raw[14] = static_cast<std::uint8_t>(msf.frames);
  raw[15] = mode;
  Bytes data = CookedSector(n);
  // Mode 2 puts the user data at 24, leaving bytes 16 to 23 zero.
  std::size_t at = mode == 1 ? 16 : 24;
  std::copy(data.begin(), data.end(), raw.begin() + at);
  // The EDC/ECC area is left as a recognisable pattern: nothing reads it as user data.
  for (std::size_t i = at + 2048; i < kRawSectorSize; ++i) {
    raw[i] = static_cast<std::uint8_t>(0xE0 | (i & 0x0F));
  }
  return raw;
}

CdToc DriveToc(const std::vector<std::uint32_t>& starts, const std::vector<std::uint8_t>& controls,
               std::uint32_t leadOut) {
  CdToc toc{};
  // The length counts the two first/last-track bytes plus 8 per entry, lead-out included: two
  // tracks give 2 + 8 × 3 = 26.
  bytes::StoreBe16(toc.length, static_cast<std::uint16_t>(2 + 8 * (starts.size() + 1)));
  toc.firstTrack = 1;
  toc.lastTrack = static_cast<std::uint8_t>(starts.size());
  // The loop writes starts.size() + 1 entries and needs one control byte per track; the lead-out
  // reuses the last byte of controls.
  for (std::size_t k = 0; k <= starts.size(); ++k) {
    CdTocEntry& e = toc.entries[k];
    bool leadOutEntry = k == starts.size();
    e.adrControl = leadOutEntry ? controls.back() : controls[k];
    e.trackNumber = leadOutEntry ? kCdTocLeadOutTrack : static_cast<std::uint8_t>(k + 1);
    bytes::StoreBe32(e.address, leadOutEntry ? leadOut : starts[k]);
  }
  return toc;
}

CdSessionInfo SessionInfo(std::uint32_t lastSessionStart) {
  // One session whose first track is data track 1 at lastSessionStart.
  CdSessionInfo s{};
  bytes::StoreBe16(s.length, 10);
  s.firstSession = 1;
  s.lastSession = 1;
  s.firstTrackOfLastSession.adrControl = kCdTocDataTrack;
  s.firstTrackOfLastSession.trackNumber = 1;
  bytes::StoreBe32(s.firstTrackOfLastSession.address, lastSessionStart);
  return s;
}

namespace {

// A volume descriptor header: the type at byte 0, the identifier at bytes 1 to 5, version 1 at
// byte 6, the rest zero.
Bytes DescriptorSector(std::uint8_t type) {
  Bytes s(kCookedSectorSize, 0);
  s[0] = type;
  std::memcpy(&s[1], "CD001", 5);
  s[6] = 1;
  return s;
}

// Sector 16 is the primary volume descriptor (type 1) and 17 the set terminator (type 255). With
// systemAreaId, sector 3 carries a type byte and identifier at offset 99 rather than 0, a
// look-alike away from the sector start.
Bytes IsoSector(std::uint32_t n, bool systemAreaId) {
  if (n == 16) {
    return DescriptorSector(1);
  }
  if (n == 17) {
    return DescriptorSector(255);
  }
  if (n < 16) {
    Bytes s(kCookedSectorSize, 0);
    if (systemAreaId && n == 3) {
      s[99] = 1;
      std::memcpy(&s[100], "CD001", 5);
    }
    return s;
  }
  return CookedSector(n);
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

} // namespace

// Sectors are appended in order, so sector n starts at byte n × 2048.
Bytes PlainIso(std::uint32_t sectorCount, bool systemAreaId) {
  Bytes out;
  for (std::uint32_t n = 0; n < sectorCount; ++n) {
    Append(out, IsoSector(n, systemAreaId));
  }
  return out;
}

Bytes RawBin(std::uint32_t sectorCount, std::uint8_t mode) {
  Bytes out;
  for (std::uint32_t n = 0; n < sectorCount; ++n) {
    // RawSector fills the user data with CookedSector(n); it is overwritten with IsoSector(n) so
    // the system area and descriptors match PlainIso, while sync, address and the trailing pattern
    // stay.
    Bytes raw = RawSector(n, mode);
    Bytes data = IsoSector(n, false);
    std::copy(data.begin(), data.end(), raw.begin() + (mode == 1 ? 16 : 24));
    Append(out, raw);
  }
  return out;
}

Bytes QniSectorBytes(const QniImage& image, std::uint32_t n) {
  // Noise replaces a whole cooked sector, or everything from byte 24 on in a raw one, so sync,
  // address and mode byte stay readable and a mode-1 sector keeps its first 8 bytes of cooked
  // data.
  bool noise = std::find(image.noiseSectors.begin(), image.noiseSectors.end(), n) !=
               image.noiseSectors.end();
  if (image.imageType == kQniDataCd) {
    return noise ? NoiseSector(n, kCookedSectorSize) : CookedSector(n);
  }
  Bytes raw = RawSector(n, n % 2 == 0 ? 1 : 2);
  if (noise) {
    Bytes random = NoiseSector(n, kRawSectorSize - 24);
    std::copy(random.begin(), random.end(), raw.begin() + 24);
  }
  return raw;
}

Bytes QniCookedBytes(const QniImage& image, std::uint32_t n) {
  Bytes stored = QniSectorBytes(image, n);
  if (image.imageType == kQniDataCd) {
    return stored;
  }
  // The mode byte at 15 picks the user-data offset RawSector used: 16 for mode 1, 24 for mode 2.
  std::size_t at = stored[15] == 1 ? 16 : 24;
  return Bytes(stored.begin() + at, stored.begin() + at + 2048);
}

Bytes WriteQni(const QniImage& image) {
  qni::MemorySink sink;
  qni::QniWriter writer(sink);
  qni::QniImageSpec spec;
  spec.imageType = image.imageType;
  spec.compression = image.compression;
  spec.title = image.title;
  spec.password = image.password;
  spec.description = image.description;
  spec.sectorCount = image.sectorCount;
  // The generated TOC opens with track 1 at LBA 0 and gives each listed track its start minus 150,
  // all as audio: a track starting at 1150 appears at LBA 1000.
  std::vector<std::uint32_t> starts{0};
  std::vector<std::uint8_t> controls{kCdTocDataTrack};
  for (const QniImage::Track& t : image.tracks) {
    starts.push_back(t.start - 150);
    controls.push_back(kCdTocAudioTrack);
  }
  if (image.imageType == kQniAudioCd) {
    controls[0] = kCdTocAudioTrack;
  }
  // A caller's TOC counts as given only when its lastTrack is nonzero.
  spec.driveToc = image.driveToc.lastTrack != 0 ? image.driveToc
                                                : DriveToc(starts, controls, image.sectorCount);
  spec.sessionInfo = SessionInfo(0);
  // The writer is driven as Start, sector blocks, bad-sector marks, track records, Finish; every
  // refusal it reports throws, so no test gets a half-written image.
  if (!writer.Start(spec)) {
    throw std::runtime_error("QNI writer refused the fixture");
  }
  if (image.imageType != kQniAudioCd) {
    for (std::uint32_t b = 0; b < qni::BlockCount(image.sectorCount); ++b) {
      Bytes block;
      for (std::uint32_t k = 0; k < qni::SectorsInBlock(image.sectorCount, b); ++k) {
        // Block b holds the sectors from b × kQniSectorsPerBlock on, as many as the library
        // reports for that block.
        Append(block, QniSectorBytes(image, b * kQniSectorsPerBlock + k));
      }
      if (!writer.WriteBlock(block)) {
        throw std::runtime_error("QNI writer refused a block");
      }
    }
  }
  for (std::uint32_t n : image.badSectors) {
    writer.MarkBadSector(n);
  }
  for (const QniImage::Track& t : image.tracks) {
    if (!writer.AddTrackRecord(t.number, t.start, t.end, t.fileName)) {
      throw std::runtime_error("QNI writer refused a track record");
    }
  }
  if (!writer.Finish()) {
    throw std::runtime_error("QNI writer failed to finish");
  }
  return sink.bytes;
}

Bytes FarStoneSector(const FarStoneSpec& spec, std::uint32_t n) {
  // withVolume swaps in the PlainIso sectors for blocked and unblocked images alike.
  return spec.withVolume ? IsoSector(n, false) : CookedSector(n);
}

// Byte i is (i × 7 + 1) modulo 256, e.g. byte 37 is 260 modulo 256 = 4, a fixed pattern a reader's
// copy can be compared against.
Bytes FarStoneTrackTable() {
  Bytes table(engine::kFarStoneTrackTableSize);
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  return table;
}

Bytes FarStoneImage(const FarStoneSpec& spec) {
  engine::FarStoneHeader header{};
  std::memcpy(header.magic, engine::kFarStoneMagic, sizeof header.magic);
  header.sectorTotal = spec.sectorTotal;
  header.sectorsPerBlock = spec.sectorsPerBlock;
  header.trackCount = spec.trackCount;
  header.noData = spec.noData;
  header.noTrackTable = spec.noTrackTable;
  auto putHeader = [&](Bytes& out) { std::memcpy(out.data(), &header, sizeof header); };
  bool trackTable = spec.trackCount > 1 && spec.noTrackTable == 0;

  // Unblocked: the file is at least 4096 plus the table size so the table fits even for a tiny
  // image; the table overwrites sector data at 4096, and the header goes in last over the start of
  // sector 0, so it wins over both.
  if (spec.sectorsPerBlock == 0) {
    Bytes out;
    for (std::uint32_t n = 0; n < spec.sectorTotal; ++n) {
      Append(out, FarStoneSector(spec, n));
    }
    out.resize(std::max<std::size_t>(out.size(), 4096 + engine::kFarStoneTrackTableSize));
    if (trackTable) {
      Bytes table = FarStoneTrackTable();
      std::copy(table.begin(), table.end(), out.begin() + 4096);
    }
    putHeader(out);
    return out;
  }

  // Blocked: room for the header alone, or up to 4096 followed by the track table; the blocks
  // follow.
  Bytes out(trackTable ? 4096 + engine::kFarStoneTrackTableSize : sizeof header, 0);
  if (trackTable) {
    Bytes table = FarStoneTrackTable();
    std::copy(table.begin(), table.end(), out.begin() + 4096);
  }
  // Integer division drops leftover sectors: 10 sectors in blocks of 4 give 2 blocks, and sectors
  // 8 and 9 are not written.
  std::uint32_t blockCount = spec.sectorTotal / spec.sectorsPerBlock;
  std::vector<std::uint32_t> index;
  for (std::uint32_t b = 0; b < blockCount; ++b) {
    std::uint32_t sectors = spec.sectorsPerBlock;
    if (b + 1 == blockCount) {
      sectors -= spec.shortLastBlock;
    }
    Bytes block;
    for (std::uint32_t k = 0; k < sectors; ++k) {
      Append(block, FarStoneSector(spec, b * spec.sectorsPerBlock + k));
    }
    bool stored = std::find(spec.storedBlocks.begin(), spec.storedBlocks.end(), b) !=
                  spec.storedBlocks.end();
    // An index entry is the block's file offset with the top bit set for a stored, not imploded,
    // block, so offsets must stay below 2^31.
    index.push_back(static_cast<std::uint32_t>(out.size()) | (stored ? 0x80000000u : 0));
    Append(out, stored ? block : Implode(block, spec.literalMode, spec.dictionaryBits));
  }
  // The index follows the last block, and the header is copied in only now because indexOffset is
  // known only here; entries go out in host byte order.
  header.indexOffset = static_cast<std::uint32_t>(out.size());
  for (std::uint32_t entry : index) {
    std::uint8_t le[4];
    std::memcpy(le, &entry, 4);
    out.insert(out.end(), le, le + 4);
  }
  putHeader(out);
  return out;
}

std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
  // TEST_TMPDIR is used when set and /tmp otherwise; the process id in the name keeps parallel
  // test processes apart, and an existing file is truncated.
  const char* dir = std::getenv("TEST_TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/qnv-" +
                     std::to_string(::getpid()) + "-" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command) {
  std::string out;
  // Only the command's standard output is captured; a nonzero status from pclose throws and
  // discards what was read.
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    throw std::runtime_error("cannot run: " + command);
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
    out.append(buffer, n);
  }
  if (::pclose(p) != 0) {
    throw std::runtime_error("failed: " + command);
  }
  return out;
}

} // namespace fixtures
