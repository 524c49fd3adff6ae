// The control library against simulated physical drives: what GetCDROMInfo learns of a disc, and
// the images MakeImageStart / MakeImageSection / MakeImageComplete make of it, read back through
// the QniSource reader and compared with the disc sector by sector.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/DriveProtocol.h"
#include "control/Qnvdctrl.h"
#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Paths.h"
#include "reader/QniSource.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/VideoCd.h"
#include "text/Gbk.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

using fixtures::Bytes;
using qnvwin32::testing::TestRoot;

// Bytes in a raw CD sector and in a sector's cooked user data.
constexpr std::size_t kRaw = 2352;
constexpr std::size_t kCooked = 2048;

// A root whose system folder holds the raw CD reader, ASPI, the drive test and the encoder, as
// an installed system has them.
struct Rig {
  TestRoot root;
  Rig() {
    // Host path of the root's system folder; each helper is linked there from the build's
    // binaries, and every link is expected to succeed.
    std::string system = qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host;
    for (const char* name : {"librawsectr.so", "libWNASPI32.so", "Discprobe", "libQNAUENC.so"}) {
      EXPECT_EQ(
          ::symlink((qnvtest::BinDir() + "/" + name).c_str(), (system + "/" + name).c_str()),
          0);
    }
  }

  // Writes the disc bytes under scratch and returns the host path that Insert takes as the disc's
  // image.
  std::string WriteDisc(const std::string& name, const Bytes& bytes) const {
    std::string path = root.Scratch() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // One drive 'H' with the disc.
  void Insert(const std::string& image, scsi::ImageFormat format,
              std::vector<scsi::SimulatedTrack> tracks, scsi::DriveFaults faults = {}) const {
    scsi::DriveConfig drive;
    drive.letter = 'H';
    drive.disc = scsi::SimulatedDisc{image, format, std::move(tracks)};
    drive.faults = std::move(faults);
    // The saved list holds this one drive, so H is the only simulated drive.
    ASSERT_TRUE(scsi::SaveDrives({drive}));
  }

  // The Windows-form path handed to MakeImageStart; Host names the same file under scratch/out for
  // reading it back.
  std::string Target(const std::string& name) const {
    return qnvwin32::WindowsPathFromHost(root.Scratch()) + "\\out\\" + name;
  }
  std::string Host(const std::string& name) const { return root.Scratch() + "/out/" + name; }
};

// A data disc: the fixture ISO with a label in its primary volume descriptor.
Bytes LabelledIso(std::uint32_t sectors, const char* label32) {
  Bytes iso = fixtures::PlainIso(sectors);
  // Sector 16 is the primary volume descriptor, and its volume identifier is the 32 bytes at
  // offset 40, as ISO 9660 lays them out.
  std::memcpy(&iso[16 * kCooked + 40], label32, 32);
  return iso;
}

// An audio sector whose bytes tell its LBA.
Bytes AudioSector(std::uint32_t lba) {
  Bytes s(kRaw);
  for (std::size_t i = 0; i < kRaw; ++i) {
    // Byte i is (lba × 7 + i) mod 256, so neighbouring sectors differ and a sector stored in the
    // wrong place shows up.
    s[i] = static_cast<std::uint8_t>((lba * 7 + i) & 0xFF);
  }
  return s;
}

// Raw disc: mode 1 data sectors from 0 to dataSectors, audio after.
Bytes MixedDisc(std::uint32_t dataSectors, std::uint32_t total) {
  // Raw mode 1 sectors come first, so MixedDisc(0, n) makes an all-audio disc.
  Bytes out = fixtures::RawBin(dataSectors, 1);
  for (std::uint32_t n = dataSectors; n < total; ++n) {
    Bytes a = AudioSector(n);
    out.insert(out.end(), a.begin(), a.end());
  }
  return out;
}

// The reader's file callbacks over std::FILE.
std::uintptr_t OpenFile(const char* path) {
  // The FILE pointer travels as the handle; a failed fopen gives handle 0.
  return reinterpret_cast<std::uintptr_t>(std::fopen(path, "rb"));
}
std::uint32_t FileLength(std::uintptr_t handle) {
  auto* f = reinterpret_cast<std::FILE*>(handle);
  // Leaves the position at the end, which does not disturb reads because ReadAt seeks before each
  // one; the length is cut to 32 bits.
  std::fseek(f, 0, SEEK_END);
  return static_cast<std::uint32_t>(std::ftell(f));
}
std::uint32_t ReadAt(std::uintptr_t handle, std::uint32_t size, std::uint32_t offset,
                     void* buffer) {
  auto* f = reinterpret_cast<std::FILE*>(handle);
  // A failed seek reads nothing, and a short fread returns fewer bytes than were asked for.
  return std::fseek(f, offset, SEEK_SET) == 0
             ? static_cast<std::uint32_t>(std::fread(buffer, 1, size, f))
             : 0;
}
void CloseFile(std::uintptr_t handle) {
  std::fclose(reinterpret_cast<std::FILE*>(handle));
}

// What the QniSource reader makes of an image: its sectors, cooked or raw, and its info.
struct ReadBack {
  DiscImageInfo info{};
  Bytes sectors;
  std::vector<std::uint32_t> unread; // sectors the reader refused (marked bad)
  // True once Open and GetInfo succeed, even if some sectors are refused afterwards.
  bool ok = false;
};

// Opens the image through the file callbacks, reads every sector GetInfo reports, and records
// which ones the reader refused.
ReadBack ReadImage(const std::string& hostPath, bool raw) {
  ReadBack r;
  DiscImageReader* reader = nullptr;
  // RD_CreateInstance reports success as 1; any other result returns with ok still false.
  if (RD_CreateInstance(&reader) != 1) {
    return r;
  }
  reader->SetFileCallbacks(OpenFile, FileLength, ReadAt, CloseFile);
  if (reader->Open(hostPath.c_str()) == 1 && reader->GetInfo(&r.info) == 1) {
    // Cooked sectors are read by byte offset and raw ones by sector number, one sector per call.
    std::size_t size = raw ? kRaw : kCooked;
    r.sectors.resize(r.info.sectorCount * size);
    r.ok = true;
    for (std::uint32_t n = 0; n < r.info.sectorCount; ++n) {
      std::uint8_t* at = r.sectors.data() + n * size;
      bool read =
          raw ? reader->ReadRaw(1, n, at) == 1 : reader->ReadBytes(kCooked, n * kCooked, at) == 1;
      // A refused sector keeps its zeroed slot and is listed, so a check can tell it apart from a
      // sector that really reads as zeros.
      if (!read) {
        r.unread.push_back(n);
      }
    }
    reader->Close();
  }
  // Close runs only after a successful Open; the instance is deleted on every path past its
  // creation.
  RD_DeleteInstance(reader);
  return r;
}

Bytes Slice(const Bytes& b, std::size_t sector, std::size_t size) {
  // The sector-th chunk of size bytes; the caller keeps it inside b.
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(sector * size),
               b.begin() + static_cast<std::ptrdiff_t>((sector + 1) * size));
}

QniHeader HeaderOf(const Bytes& file) {
  QniHeader h{};
  // A file shorter than the header leaves the remaining fields zero.
  std::memcpy(&h, file.data(), std::min(file.size(), sizeof h));
  return h;
}

std::uint32_t Le32At(const Bytes& b, std::size_t offset) {
  std::uint32_t v = 0;
  // Four bytes at offset in host order; offset + 4 must lie within b.
  std::memcpy(&v, &b[offset], 4);
  return v;
}

// Every block in order, as the image-making form drives a job; the results of each call.
std::vector<int> RunJob(ImageMakeJob* job, unsigned blockCount, int ignoreErrors = 0) {
  std::vector<int> results;
  for (unsigned b = 0; b < blockCount; ++b) {
    // Sections go in ascending order, the only order the job accepts, and MakeImageComplete runs
    // even after failed sections.
    results.push_back(MakeImageSection(job, static_cast<int>(b), ignoreErrors));
  }
  MakeImageComplete(job);
  return results;
}

// Count(results, 1) == results.size() means every section succeeded.
std::size_t Count(const std::vector<int>& v, int x) {
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), x));
}

// SET CD SPEED commands a drive received, by their speed.
std::vector<int> Speeds(char letter) {
  std::vector<int> speeds;
  for (const scsi::LoggedCommand& c : scsi::CommandLog(letter)) {
    // 0xBB is SET CD SPEED; bytes 2 and 3 hold the read speed big-endian, and 0xFFFF asks for the
    // drive's maximum.
    if (!c.cdb.empty() && c.cdb[0] == 0xBB) {
      speeds.push_back((c.cdb[2] << 8) | c.cdb[3]);
    }
  }
  return speeds;
}

TEST(DiscInfo, TypeSizeLabelAndTrackLengths) {
  // Types seen here: 1 a data disc, 2 data followed by audio, 3 audio only, each with the label
  // its case expects.
  struct Case {
    const char* name;
    bool raw;
    std::uint32_t sectors;
    std::vector<scsi::SimulatedTrack> tracks;
    const char* label32;
    int type;
    const char* label;
    std::vector<int> seconds; // trackSeconds[0..4], -1: untouched
  } const kCases[] = {
      {"data", false, 400, {}, "QNV DISC                        ", 1, "QNV DISC", {-1, -1}},
      {"data, blank label", false, 400, {}, "                                ", 1, "未命名", {-1}},
      {"data, GBK label",
       false,
       400,
       {},
       "\xB9\xE2\xC5\xCC                            ",
       1,
       "光盘",
       {-1}},
      {"data and four audio tracks",
       true,
       3000,
       {{0, false}, {1000, true}, {1500, true}, {2000, true}, {2500, true}},
       "MIXED                           ",
       2,
       "MIXED",
       {-1, 2, 2, 2, 2}},
      {"audio", true, 31000, {{0, true}, {30000, true}}, "", 3, "AudioCD", {396, 9}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::string image;
    if (c.raw) {
      // The data track's first 40 sectors raw, the rest of the disc zero.
      Bytes head;
      // Only a disc that opens with a data track gets an ISO head and label; the all-audio disc is
      // zeros and reports "AudioCD".
      if (!c.tracks[0].audio) {
        Bytes iso = LabelledIso(40, c.label32);
        head = fixtures::RawBin(40, 1);
        for (std::uint32_t n = 0; n < 40; ++n) {
          // The cooked bytes go after the 16-byte sync and header of each raw mode 1 sector.
          std::memcpy(&head[n * kRaw + 16], &iso[n * kCooked], kCooked);
        }
      }
      image = rig.WriteDisc("disc.bin", head);
      // Zero-fills the rest so the image has the disc's full size.
      std::filesystem::resize_file(image, std::uintmax_t{c.sectors} * kRaw);
    } else {
      image = rig.WriteDisc("disc.iso", LabelledIso(c.sectors, c.label32));
    }
    rig.Insert(image, c.raw ? scsi::ImageFormat::Raw2352 : scsi::ImageFormat::Cooked2048, c.tracks);
    // With a null info the call returns only the disc's type.
    EXPECT_EQ(GetCDROMInfo('H', nullptr), c.type);
    CDROMINFO info{};
    // Seeded with −1 so entries the call leaves alone can be told from ones it wrote.
    std::fill(std::begin(info.trackSeconds), std::end(info.trackSeconds), -1);
    ASSERT_EQ(GetCDROMInfo('H', &info), 1);
    EXPECT_EQ(info.type, c.type);
    // Each 2048-byte sector counts as 2 KB: 400 sectors give 800.
    EXPECT_EQ(info.sizeKB, c.sectors * 2);
    EXPECT_STREQ(info.volumeLabel, c.label);
    for (std::size_t k = 0; k < c.seconds.size(); ++k) {
      EXPECT_EQ(info.trackSeconds[k], c.seconds[k]) << "track entry " << k;
    }
    // The entry after the last expected one must also stay untouched.
    EXPECT_EQ(info.trackSeconds[c.seconds.size()], -1);
  }
}

TEST(DiscInfo, ALetterThatIsNoPhysicalDriveIsNotAsked) {
  Rig rig;
  rig.Insert(rig.WriteDisc("disc.iso", fixtures::PlainIso(100)), scsi::ImageFormat::Cooked2048, {});
  // The library's load scans the drives; nothing after that reaches the drive.
  char letters[26];
  ASSERT_EQ(GetPhysicalCDROMs(letters), 1);
  // Commands H has seen after the load's scan; asking about an unknown letter must add none.
  std::size_t scanned = scsi::CommandLog('H').size();
  CDROMINFO info{};
  EXPECT_EQ(GetCDROMInfo('Z', &info), 0);
  EXPECT_EQ(GetCDROMInfo('Z', nullptr), 0);
  EXPECT_EQ(scsi::CommandLog('H').size(), scanned);
  ImageMakeJob* job = nullptr;
  // A valid data mode, so the refusal (2) comes from the letter alone.
  info.type = 1;
  EXPECT_EQ(MakeImageStart('Z', rig.Target("z.qni").c_str(), &info, &job), 2);
  EXPECT_EQ(job, nullptr);
}

// The processes other than this one that sent the drive commands: the drive tests.
std::set<int> DriveTestProcesses(char letter) {
  std::set<int> pids;
  for (const scsi::LoggedCommand& c : scsi::CommandLog(letter)) {
    // Commands logged under another process id come from the drive test, which runs in a process
    // of its own.
    if (c.pid != ::getpid()) {
      pids.insert(c.pid);
    }
  }
  return pids;
}

std::size_t OwnCommands(char letter) {
  std::vector<scsi::LoggedCommand> log = scsi::CommandLog(letter);
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [](const scsi::LoggedCommand& c) { return c.pid == ::getpid(); }));
}

TEST(DriveTest, RunsOnceWhenItPasses) {
  Rig rig;
  rig.Insert(rig.WriteDisc("disc.iso", fixtures::PlainIso(100)), scsi::ImageFormat::Cooked2048, {});
  char letters[26];
  ASSERT_EQ(GetPhysicalCDROMs(letters), 1);
  EXPECT_TRUE(DriveTestProcesses('H').empty()) << "the library's load scans in its own process";
  EXPECT_EQ(GetCDROMInfo('H', nullptr), 1);
  EXPECT_EQ(DriveTestProcesses('H').size(), 1u) << "the drive test ran in a process of its own";
  // A passed drive test is remembered, so the second call starts no new test process.
  EXPECT_EQ(GetCDROMInfo('H', nullptr), 1);
  EXPECT_EQ(DriveTestProcesses('H').size(), 1u) << "no second drive test";
}

TEST(DriveTest, WithoutAspiFailsAndRunsAgain) {
  Rig rig;
  // Without ASPI the drive test fails; a failure is not remembered, so each call starts a new test
  // process, as the process count matching the call number shows.
  rig.root.Hide("WNASPI32.DLL");
  rig.Insert(rig.WriteDisc("disc.iso", fixtures::PlainIso(100)), scsi::ImageFormat::Cooked2048, {});
  char letters[26];
  ASSERT_EQ(GetPhysicalCDROMs(letters), 1);
  for (std::size_t call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    CDROMINFO info{};
    EXPECT_EQ(GetCDROMInfo('H', &info), 0);
    EXPECT_EQ(DriveTestProcesses('H').size(), call) << "the drive test ran again";
  }
}

// The one case that waits out the drive test's 8000 ms.
TEST(DriveTest, AHangingDriveFailsTheCallInTime) {
  Rig rig;
  scsi::DriveFaults faults;
  faults.hang = true;
  rig.Insert(rig.WriteDisc("disc.iso", fixtures::PlainIso(100)), scsi::ImageFormat::Cooked2048, {},
             faults);
  char letters[26];
  ASSERT_EQ(GetPhysicalCDROMs(letters), 1);
  std::size_t own = OwnCommands('H');
  auto start = std::chrono::steady_clock::now();
  CDROMINFO info{};
  EXPECT_EQ(GetCDROMInfo('H', &info), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  // The call must wait out the drive test's 8000 ms limit, but not much longer.
  EXPECT_GE(ms, 7900);
  EXPECT_LT(ms, 10500);
  EXPECT_EQ(OwnCommands('H'), own) << "the library sent nothing to the drive that hung the test";
  // The drive test still hangs in the drive; it holds this test's output pipe until the drive's
  // own time-out unless it is ended here.
  std::set<int> probes = DriveTestProcesses('H');
  EXPECT_EQ(probes.size(), 1u);
  for (int pid : probes) {
    ::kill(pid, SIGKILL);
  }
}

TEST(ImageMaker, DataImagesReadBackAsTheDisc) {
  // 240 sectors: 10 full blocks and an empty eleventh.
  struct Case {
    const char* name;
    int mode, compression;
  } const kCases[] = {
      {"QNI stored", 1, 0}, {"QNI LZO", 1, 1}, {"QNI zlib", 1, 2}, {"QNI raw zlib", 2, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Bytes iso = LabelledIso(240, "DATA                            ");
    rig.Insert(rig.WriteDisc("disc.iso", iso), scsi::ImageFormat::Cooked2048, {});
    CDROMINFO info{};
    ASSERT_EQ(GetCDROMInfo('H', &info), 1);
    // Mode 1 makes a cooked QNI and mode 2 a raw one; compression 0, 1 and 2 are stored, LZO and
    // zlib, as the case names say.
    info.type = c.mode;
    info.compression = c.compression;
    info.title = "Title";
    ImageMakeJob* job = nullptr;
    ASSERT_EQ(MakeImageStart('H', rig.Target("data.qni").c_str(), &info, &job), 0);
    ASSERT_NE(job, nullptr);
    // blockCount is sectors / 24 + 1: 240 / 24 + 1 = 11.
    EXPECT_EQ(info.blockCount, 11u);
    int total = 0;
    // Before any section the call returns 0 and writes the total, 11, through the pointer.
    EXPECT_EQ(MakeImageGetProgress(job, &total), 0);
    EXPECT_EQ(total, 11);
    for (int b = 0; b < 11; ++b) {
      ASSERT_EQ(MakeImageSection(job, b, 0), 1) << b;
      // After block b the call reports b; a null pointer skips the total.
      EXPECT_EQ(MakeImageGetProgress(job, nullptr), b);
    }
    MakeImageComplete(job);

    // A raw QNI (mode 2) is read back raw, and a cooked one cooked.
    ReadBack back = ReadImage(rig.Host("data.qni"), c.mode == 2);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.unread.empty());
    EXPECT_EQ(back.info.sectorCount, 240u);
    Bytes raw = fixtures::RawBin(240, 1);
    for (std::uint32_t n = 0; n < 240; ++n) {
      if (c.mode == 1) {
        ASSERT_EQ(Slice(back.sectors, n, kCooked), Slice(iso, n, kCooked)) << n;
      } else {
        ASSERT_EQ(Slice(back.sectors, n, kRaw).size(), kRaw);
        // The drive's raw form of a cooked sector: its user data after the 16-byte head.
        ASSERT_EQ(Bytes(back.sectors.begin() + n * kRaw + 16,
                        back.sectors.begin() + n * kRaw + 16 + kCooked),
                  Slice(iso, n, kCooked))
            << n;
      }
    }
    Bytes file = fixtures::ReadWholeFile(rig.Host("data.qni"));
    QniHeader h = HeaderOf(file);
    EXPECT_EQ(h.imageType, static_cast<std::uint32_t>(c.mode));
    EXPECT_EQ(h.compression, static_cast<std::uint32_t>(c.compression));
    if (c.compression != 0) {
      // With compression, the header is followed by the block count and one 4-byte offset per
      // block; the eleventh offset, at kQniHeaderSize + 4 + 10 × 4, points at the empty last
      // block, which holds only the stored flag.
      EXPECT_EQ(Le32At(file, kQniHeaderSize), 11u);
      std::uint32_t last = Le32At(file, kQniHeaderSize + 4 + 10 * 4);
      EXPECT_EQ(Le32At(file, last), kQniBlockStoredFlag) << "the empty last block, bare";
    }
  }
}

TEST(ImageMaker, PlainIsoEqualsTheDisc) {
  Rig rig;
  Bytes iso = LabelledIso(100, "PLAIN                           ");
  rig.Insert(rig.WriteDisc("disc.iso", iso), scsi::ImageFormat::Cooked2048, {});
  CDROMINFO info{};
  // Type 0 writes a plain ISO, which must equal the disc byte for byte, as cmp checks.
  info.type = 0;
  ImageMakeJob* job = nullptr;
  ASSERT_EQ(MakeImageStart('H', rig.Target("plain.iso").c_str(), &info, &job), 0);
  std::vector<int> results = RunJob(job, info.blockCount);
  EXPECT_EQ(Count(results, 1), results.size());
  EXPECT_EQ(fixtures::RunCommand("cmp '" + rig.Host("plain.iso") + "' '" + rig.root.Scratch() +
                                 "/disc.iso' && echo same"),
            "same\n");
}

TEST(ImageMaker, StartResults) {
  // Results: 4 for an unknown compression, 2 when the drive fails, and 5 when the mode does not
  // fit the disc or is unknown.
  struct Case {
    const char* name;
    std::vector<scsi::SimulatedTrack> tracks;
    int mode, compression, expected;
    bool noSessionInfo = false;
  } const kCases[] = {
      {"compression 3", {}, 1, 3, 4},
      {"a drive that refuses the session information", {}, 1, 0, 2, true},
      {"plain ISO of two tracks", {{0, false}, {200, false}}, 0, 0, 5},
      {"raw image of an audio disc", {{0, true}}, 2, 0, 5},
      {"audio image of a data disc", {}, 3, 0, 5},
      {"Video CD image of a data disc", {}, 4, 0, 5},
      {"mode 9", {}, 9, 0, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::string image = rig.WriteDisc("disc.bin", fixtures::RawBin(400, 1));
    scsi::DriveFaults faults;
    faults.noSessionInfo = c.noSessionInfo;
    rig.Insert(image, scsi::ImageFormat::Raw2352, c.tracks, faults);
    CDROMINFO info{};
    info.type = c.mode;
    info.compression = c.compression;
    // The job starts as a non-null pointer so the check below shows that MakeImageStart sets it to
    // nullptr on every failure.
    ImageMakeJob* job = reinterpret_cast<ImageMakeJob*>(&info);
    EXPECT_EQ(MakeImageStart('H', rig.Target("x.qni").c_str(), &info, &job), c.expected);
    EXPECT_EQ(job, nullptr);
    EXPECT_FALSE(std::filesystem::exists(rig.Host("x.qni"))) << "nothing is created";
  }
  // A drive that never answers its table of contents.
  Rig rig;
  scsi::DriveFaults faults;
  // The drive fails its first 100 commands, so neither the start nor GetCDROMInfo gets a table of
  // contents.
  faults.failFirstCommands = 100;
  rig.Insert(rig.WriteDisc("disc.iso", fixtures::PlainIso(100)), scsi::ImageFormat::Cooked2048, {},
             faults);
  CDROMINFO info{};
  info.type = 1;
  ImageMakeJob* job = nullptr;
  EXPECT_EQ(MakeImageStart('H', rig.Target("x.qni").c_str(), &info, &job), 2);
  EXPECT_EQ(GetCDROMInfo('H', &info), 0);
  // A null job is refused with 0, and MakeImageComplete accepts null too.
  EXPECT_EQ(MakeImageSection(nullptr, 0, 0), 0);
  EXPECT_EQ(MakeImageGetProgress(nullptr, nullptr), 0);
  MakeImageComplete(nullptr);
}

TEST(ImageMaker, UnreadableSectors) {
  // 300 sectors: 150 .. 299 are the tail whose failures are accepted.
  Rig rig;
  Bytes iso = LabelledIso(300, "BAD                             ");
  scsi::DriveFaults faults;
  // With 24 sectors a block, sector 30 lies in block 1 (24..47) and sector 290 in block 12
  // (288..299), the last.
  faults.unreadableSectors = {30, 290};
  rig.Insert(rig.WriteDisc("disc.iso", iso), scsi::ImageFormat::Cooked2048, {}, faults);

  {
    SCOPED_TRACE("mode 1: retried, then ignored; the tail is accepted");
    CDROMINFO info{};
    info.type = 1;
    info.compression = 1;
    ImageMakeJob* job = nullptr;
    ASSERT_EQ(MakeImageStart('H', rig.Target("one.qni").c_str(), &info, &job), 0);
    for (int b = 0; b < 13; ++b) {
      int result = MakeImageSection(job, b, 0);
      // Block 1 first fails with 0; block 2 is refused while block 1 is still due, and block 1
      // again with ignoreErrors 1 succeeds.
      if (b == 1) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(MakeImageSection(job, 2, 0), 0) << "only the block due";
        EXPECT_EQ(MakeImageSection(job, 1, 1), 1);
      } else {
        EXPECT_EQ(result, 1) << b;
      }
    }
    // 300 / 24 + 1 = 13 blocks, numbered 0..12.
    EXPECT_EQ(MakeImageSection(job, 13, 0), 0) << "past the last block";
    MakeImageComplete(job);
    ReadBack back = ReadImage(rig.Host("one.qni"), false);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.unread.empty());
    for (std::uint32_t n = 0; n < 300; ++n) {
      // Block 1 is stored as zeros once its error is ignored; block 12, whose sector 290 lies in
      // the accepted tail, also reads back all zero.
      bool zero = (n >= 24 && n < 48) || (n >= 288 && n < 300);
      ASSERT_EQ(Slice(back.sectors, n, kCooked), zero ? Bytes(kCooked, 0) : Slice(iso, n, kCooked))
          << n;
    }
  }
  {
    SCOPED_TRACE("mode 2: recovered sector by sector, the bad one marked");
    // Speed commands sent before this job, so that only the job's own are compared.
    std::size_t before = Speeds('H').size();
    CDROMINFO info{};
    info.type = 2;
    ImageMakeJob* job = nullptr;
    ASSERT_EQ(MakeImageStart('H', rig.Target("two.qni").c_str(), &info, &job), 0);
    std::vector<int> results = RunJob(job, info.blockCount);
    EXPECT_EQ(Count(results, 1), results.size());
    std::vector<int> speeds = Speeds('H');
    EXPECT_EQ(std::vector<int>(speeds.begin() + static_cast<std::ptrdiff_t>(before), speeds.end()),
              (std::vector<int>{1, 0xFFFF}))
        << ::testing::PrintToString(speeds);
    ReadBack back = ReadImage(rig.Host("two.qni"), true);
    ASSERT_TRUE(back.ok);
    // Sector 290 is not listed: in the tail it becomes zeros instead of a bad mark.
    EXPECT_EQ(back.unread, std::vector<std::uint32_t>{30}) << "the reader refuses the bad sector";
    for (std::uint32_t n = 0; n < 300; ++n) {
      if (n == 30) {
        continue;
      }
      bool zero = n >= 288 && n < 300;
      Bytes sector = Slice(back.sectors, n, kRaw);
      if (zero) {
        ASSERT_EQ(sector, Bytes(kRaw, 0)) << n;
      } else {
        ASSERT_EQ(Bytes(sector.begin() + 16, sector.begin() + 16 + kCooked), Slice(iso, n, kCooked))
            << n;
      }
    }
    Bytes file = fixtures::ReadWholeFile(rig.Host("two.qni"));
    QniHeader h = HeaderOf(file);
    // One bit per sector, 300 in all, stored in 300 / 8 + 1 = 38 bytes; sector 30 is bit 30 % 8 =
    // 6 of byte 30 / 8 = 3.
    ASSERT_EQ(h.badSectorBits, 300u);
    ASSERT_GT(h.badSectorBitmapOffset, 0u);
    Bytes bitmap(file.begin() + h.badSectorBitmapOffset,
                 file.begin() + h.badSectorBitmapOffset + 300 / 8 + 1);
    Bytes expected(300 / 8 + 1, 0);
    expected[30 / 8] = 1u << (30 % 8);
    EXPECT_EQ(bitmap, expected) << "a tail failure is no bad sector";
  }
}

std::vector<AudioTrackRecord> RecordsOf(const Bytes& file) {
  QniHeader h = HeaderOf(file);
  // Reads trackRecordCount records at trackRecordOffset; the file must hold them all.
  std::vector<AudioTrackRecord> records(h.trackRecordCount);
  if (h.trackRecordCount != 0) {
    std::memcpy(records.data(), &file[h.trackRecordOffset],
                records.size() * sizeof(AudioTrackRecord));
  }
  return records;
}

std::string Soxi(const std::string& path) {
  // Prints the file type, sample rate, channel count and sample count, one per line.
  return fixtures::RunCommand("soxi -t '" + path + "'; soxi -r '" + path + "'; soxi -c '" + path +
                              "'; soxi -s '" + path + "'");
}

TEST(ImageMaker, RawImageOfAMixedDiscWithWavTracks) {
  // Track ranges that start in a block, end in one, and both on block boundaries.
  Rig rig;
  const std::vector<scsi::SimulatedTrack> tracks = {
      {0, false}, {400, true}, {1008, true}, {1500, true}};
  // Sectors 0..399 are data and 400..1999 audio.
  Bytes disc = MixedDisc(400, 2000);
  rig.Insert(rig.WriteDisc("disc.bin", disc), scsi::ImageFormat::Raw2352, tracks);
  CDROMINFO info{};
  ASSERT_EQ(GetCDROMInfo('H', &info), 1);
  ASSERT_EQ(info.type, 2);
  info.type = 2;
  info.compression = 1;
  info.audioFormat = 0;
  ImageMakeJob* job = nullptr;
  ASSERT_EQ(MakeImageStart('H', rig.Target("mixed.qni").c_str(), &info, &job), 0);
  std::vector<int> results = RunJob(job, info.blockCount);
  EXPECT_EQ(Count(results, 1), results.size());

  ReadBack back = ReadImage(rig.Host("mixed.qni"), true);
  ASSERT_TRUE(back.ok);
  EXPECT_TRUE(back.unread.empty());
  // The reader serves the data track; the audio comes back through the track files.
  ASSERT_EQ(back.info.sectorCount, 400u);
  for (std::uint32_t n = 0; n < 400; ++n) {
    ASSERT_EQ(Slice(back.sectors, n, kRaw), Slice(disc, n, kRaw)) << n;
  }

  // Each record ends 300 sectors before the next track or the end of the disc: 1008 → 708, 1500 →
  // 1200, 2000 → 1700; track 2 starts inside block 16 (384..407) and track 3 on the block boundary
  // 42 × 24 = 1008.
  struct Track {
    std::uint32_t number, start, end;
  } const kTracks[] = {{2, 400, 708}, {3, 1008, 1200}, {4, 1500, 1700}};
  std::vector<AudioTrackRecord> records = RecordsOf(fixtures::ReadWholeFile(rig.Host("mixed.qni")));
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Track& t = kTracks[i];
    SCOPED_TRACE(t.number);
    std::string name = "mixed" + std::to_string(t.number) + ".WAV";
    EXPECT_EQ(records[i].trackNumber, t.number);
    // Record addresses are frames, the LBA plus 150.
    EXPECT_EQ(records[i].startAddress, t.start + 150);
    EXPECT_EQ(records[i].endAddress, t.end + 150);
    EXPECT_STREQ(records[i].fileName, name.c_str());
    Bytes wav = fixtures::ReadWholeFile(rig.Host(name));
    // A 44-byte WAV header, then the raw sectors; the RIFF size at offset 4 leaves out its first 8
    // bytes, and the data size at 40 leaves out the whole header.
    ASSERT_EQ(wav.size(), 44 + (t.end - t.start) * kRaw);
    EXPECT_EQ(Le32At(wav, 4), wav.size() - 8);
    EXPECT_EQ(Le32At(wav, 40), wav.size() - 44);
    for (std::uint32_t n = t.start; n < t.end; ++n) {
      ASSERT_EQ(Slice(Bytes(wav.begin() + 44, wav.end()), n - t.start, kRaw), AudioSector(n)) << n;
    }
    EXPECT_EQ(Soxi(rig.Host(name)),
              "wav\n44100\n2\n" + std::to_string((t.end - t.start) * 588) + "\n");
  }
}

// Ended before its last block, as the making form aborts: the image still gets its trailers (the
// index of the blocks written, the bitmap, the records of the tracks made) and the open track
// file its true length.
TEST(ImageMaker, AnEarlyCompleteWritesTheTrailers) {
  Rig rig;
  rig.Insert(rig.WriteDisc("disc.bin", MixedDisc(400, 2000)), scsi::ImageFormat::Raw2352,
             {{0, false}, {400, true}, {1008, true}});
  CDROMINFO info{};
  ASSERT_EQ(GetCDROMInfo('H', &info), 1);
  info.type = 2;
  info.compression = 2;
  ImageMakeJob* job = nullptr;
  ASSERT_EQ(MakeImageStart('H', rig.Target("cut.qni").c_str(), &info, &job), 0);
  constexpr std::uint32_t kMade = 20; // sectors 0 .. 479: track 2 open with 80 sectors
  // Blocks 0..19 only; block 20 and later are never asked for.
  for (std::uint32_t b = 0; b < kMade; ++b) {
    ASSERT_EQ(MakeImageSection(job, static_cast<int>(b), 0), 1) << b;
  }
  MakeImageComplete(job);

  Bytes file = fixtures::ReadWholeFile(rig.Host("cut.qni"));
  // The header, the block count and one offset per block must all be present.
  ASSERT_GT(file.size(), std::size_t{kQniHeaderSize} + 4 * (1 + info.blockCount));
  EXPECT_EQ(Le32At(file, kQniHeaderSize), info.blockCount);
  std::uint32_t previous = 0;
  for (std::uint32_t b = 0; b < info.blockCount; ++b) {
    std::uint32_t offset = Le32At(file, kQniHeaderSize + 4 * (1 + b));
    if (b < kMade) {
      // The offsets of the blocks made grow in the order they were written.
      EXPECT_GT(offset, previous) << "block " << b << " is in the index";
      previous = offset;
    } else {
      EXPECT_EQ(offset, 0u) << "block " << b << " was never made";
    }
  }
  QniHeader h = HeaderOf(file);
  // The bitmap covers the whole 2000-sector disc, although only 480 sectors were read.
  EXPECT_EQ(h.badSectorBits, 2000u);
  EXPECT_GT(h.badSectorBitmapOffset, previous) << "the bitmap follows the last block made";
  std::vector<AudioTrackRecord> records = RecordsOf(file);
  // Track 3 at 1008 was never reached, so only track 2 has a record.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].trackNumber, 2u);
  EXPECT_STREQ(records[0].fileName, "cut2.WAV");
  EXPECT_EQ(Soxi(rig.Host("cut2.WAV")), "wav\n44100\n2\n" + std::to_string(80 * 588) + "\n");
  // 80 sectors of 2352 bytes behind the 44-byte header, so the WAV holds exactly what was read
  // before the stop.
  EXPECT_EQ(std::filesystem::file_size(rig.Host("cut2.WAV")), 44u + 80 * kRaw);
}

// A Video CD's file tree made by xorriso: MPEGAV\AVSEQ01.DAT in a second track.
TEST(ImageMaker, VideoCdImage) {
  Rig rig;
  std::string tree = rig.root.Scratch() + "/vcdtree";
  std::filesystem::create_directories(tree + "/MPEGAV");
  std::filesystem::create_directories(tree + "/VCD");
  {
    std::ofstream dat(tree + "/MPEGAV/AVSEQ01.DAT", std::ios::binary);
    Bytes video = fixtures::NoiseSector(1, 200 * kCooked);
    dat.write(reinterpret_cast<const char*>(video.data()),
              static_cast<std::streamsize>(video.size()));
  }
  std::string iso = rig.root.Scratch() + "/vcd.iso";
  // -V sets the volume label that GetCDROMInfo reports.
  fixtures::RunCommand("xorriso -as mkisofs -quiet -V VIDEOCD -o '" + iso + "' '" + tree + "'");
  Bytes disc = fixtures::ReadWholeFile(iso);
  auto sectors = static_cast<std::uint32_t>(disc.size() / kCooked);
  // The last 100 sectors are declared a second track; with the MPEGAV and VCD folders the disc
  // reports type 4.
  rig.Insert(iso, scsi::ImageFormat::Cooked2048, {{0, false}, {sectors - 100, false}});
  CDROMINFO info{};
  ASSERT_EQ(GetCDROMInfo('H', &info), 1);
  EXPECT_EQ(info.type, 4);
  EXPECT_STREQ(info.volumeLabel, "VIDEOCD");

  info.type = 4;
  info.compression = 2; // a Video CD image is never compressed
  ImageMakeJob* job = nullptr;
  ASSERT_EQ(MakeImageStart('H', rig.Target("vcd.qni").c_str(), &info, &job), 0);
  std::vector<int> results = RunJob(job, info.blockCount);
  EXPECT_EQ(Count(results, 1), results.size());
  Bytes file = fixtures::ReadWholeFile(rig.Host("vcd.qni"));
  EXPECT_EQ(HeaderOf(file).imageType, 4u);
  EXPECT_EQ(HeaderOf(file).compression, 0u);
  ReadBack back = ReadImage(rig.Host("vcd.qni"), true);
  ASSERT_TRUE(back.ok);
  EXPECT_TRUE(back.unread.empty());
  // Every sector stored plain behind the header; the reader serves the first track.
  EXPECT_EQ(file.size(), kQniHeaderSize + std::size_t{sectors} * kRaw);
  ASSERT_EQ(back.info.sectorCount, sectors - 100);
  for (std::uint32_t n = 0; n < sectors - 100; ++n) {
    ASSERT_EQ(
        Bytes(back.sectors.begin() + n * kRaw + 16, back.sectors.begin() + n * kRaw + 16 + kCooked),
        Slice(disc, n, kCooked))
        << n;
  }

  // Without the folder's files it is a data disc of two tracks.
  Rig plain;
  // The same two-track layout without those folders gives type 1.
  plain.Insert(plain.WriteDisc("data.iso", fixtures::PlainIso(300)), scsi::ImageFormat::Cooked2048,
               {{0, false}, {200, false}});
  EXPECT_EQ(GetCDROMInfo('H', nullptr), 1);
}

// A Video CD as its discs are: mode 2 sectors throughout, the MPEG track in 2324-byte form 2
// sectors without error correction. The image keeps every raw sector as the drive gave it.
TEST(ImageMaker, VideoCdOfForm2Sectors) {
  Rig rig;
  videocd::VideoCdBin disc(fixtures::NoiseSector(7, 150 * 2324 + 1000));
  auto sectors = static_cast<std::uint32_t>(disc.bin.size() / kRaw);
  // The sectors before the MPEG track plus that track's own.
  ASSERT_EQ(sectors, videocd::VideoCdBin::kTrack + disc.trackSectors);
  rig.Insert(rig.WriteDisc("vcd.bin", disc.bin), scsi::ImageFormat::Raw2352,
             {{0, false}, {videocd::VideoCdBin::kTrack, false}});
  CDROMINFO info{};
  ASSERT_EQ(GetCDROMInfo('H', &info), 1);
  EXPECT_EQ(info.type, 4);
  EXPECT_STREQ(info.volumeLabel, "VIDEOCD");
  ImageMakeJob* job = nullptr;
  ASSERT_EQ(MakeImageStart('H', rig.Target("form2.qni").c_str(), &info, &job), 0);
  std::vector<int> results = RunJob(job, info.blockCount);
  EXPECT_EQ(Count(results, 1), results.size());
  Bytes file = fixtures::ReadWholeFile(rig.Host("form2.qni"));
  // Exactly the header plus the disc's raw bytes, compared sector by sector below.
  ASSERT_EQ(file.size(), kQniHeaderSize + disc.bin.size());
  for (std::uint32_t n = 0; n < sectors; ++n) {
    ASSERT_TRUE(std::equal(disc.bin.begin() + n * kRaw, disc.bin.begin() + (n + 1) * kRaw,
                           file.begin() + kQniHeaderSize + n * kRaw))
        << "sector " << n;
  }
  ReadBack back = ReadImage(rig.Host("form2.qni"), true);
  ASSERT_TRUE(back.ok);
  EXPECT_TRUE(back.unread.empty());
  ASSERT_EQ(back.info.sectorCount, videocd::VideoCdBin::kTrack);
  // back.sectors holds only the first track, so this compares that prefix of the disc.
  EXPECT_TRUE(std::equal(back.sectors.begin(), back.sectors.end(), disc.bin.begin()));
}

// The writes stop at a file size limit: a header that cannot be written fails the start, and a
// block that cannot be written fails its call (or, when the file buffered it, the last block's),
// after which the job writes nothing.
TEST(ImageMaker, WritesThatStopPartway) {
  Rig rig;
  rig.Insert(rig.WriteDisc("disc.iso", fixtures::PlainIso(240)), scsi::ImageFormat::Cooked2048, {});
  struct Case {
    const char* name;
    int mode;
    unsigned long long limit;
  } const kCases[] = {{"QNI header", 1, 1000},
                      {"QNI blocks", 1, 5304 + 3 * 24 * 2048 + 100},
                      {"QNI trailers", 2, 5304 + 240 * 2352 + 2},
                      {"plain blocks", 0, 50000}};
  int i = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // MakeImageClient runs in a process of its own, with the last argument as its file size limit
    // in bytes, and prints "start=" followed by a comma-separated "sections=" list.
    std::string out =
        fixtures::RunCommand("'" + qnvwin32::testing::HelperPath("MakeImageClient") + "' H '" +
                             rig.Target("cut" + std::to_string(i++) + ".img") + "' " +
                             std::to_string(c.mode) + " 0 " + std::to_string(c.limit));
    // Only the 1000-byte limit stops the header, and then the start returns 3.
    if (c.limit == 1000) {
      EXPECT_EQ(out, "start=3\n");
      continue;
    }
    ASSERT_EQ(out.substr(0, 8), "start=0\n") << out;
    std::string sections = out.substr(out.find("sections=") + 9);
    std::vector<std::string> results;
    std::istringstream list(sections);
    for (std::string r; std::getline(list, r, ',');) {
      results.push_back(r);
    }
    // 240 / 24 + 1 = 11 sections.
    ASSERT_EQ(results.size(), 11u) << sections;
    auto failed = std::find_if(results.begin(), results.end(),
                               [](const std::string& r) { return r.rfind("-1", 0) == 0; });
    ASSERT_NE(failed, results.end()) << sections;
    EXPECT_TRUE(std::all_of(results.begin(), failed, [](const std::string& r) { return r == "1"; }))
        << sections;
    EXPECT_TRUE(std::all_of(failed, results.end(),
                            [](const std::string& r) { return r.rfind("-1", 0) == 0; }))
        << "nothing is done after the first failure: " << sections;
  }
}

// Track files are created under the names their records hold, which fit 127 GBK bytes.
// The image inserted into the NT driver's drive E: through a kernel host: a play inside track 2
// (sectors 400 .. 499, frames 550 .. 649) makes the driver's play event, whose track file must
// be the one the maker wrote.
void ExpectPlayEventNamesTrackFile(const Rig& rig, const std::string& image,
                                   const std::string& trackHost) {
  constexpr DWORD kPlayAudioMsf = 0x00024018; // IOCTL_CDROM_PLAY_AUDIO_MSF
  // Default install; the image goes into its drive E:.
  kerneltest::InstallDriver();
  kerneltest::KernelHost host(rig.root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE drive = CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  MountRecord record{};
  record.driveLetter = 'E';
  record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  ASSERT_TRUE(protocol::StorePathField(record.imagePath, image));
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                              &returned, nullptr))
      << GetLastError();
  // 00:07:30 is frame 7 × 75 + 30 = 555, LBA 405, and 00:08:00 is frame 600, LBA 450; both lie in
  // track 2's sectors 400..499.
  std::uint8_t play[6] = {0, 7, 30, 0, 8, 0}; // 00:07:30 to 00:08:00
  EXPECT_TRUE(
      DeviceIoControl(drive, kPlayAudioMsf, play, sizeof play, nullptr, 0, &returned, nullptr))
      << GetLastError();
  std::uint8_t in[80] = {};
  DriveEvent event{};
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_VCD_GET_EVENT, in, sizeof in, &event, sizeof event,
                              &returned, nullptr))
      << GetLastError();
  CloseHandle(drive);
  EXPECT_EQ(+event.code, DRIVE_EVENT_PLAY);
  // trackFile need not end in a NUL, so strnlen bounds it.
  std::string named(event.trackFile, strnlen(event.trackFile, sizeof event.trackFile));
  EXPECT_EQ(qnvwin32::ResolvePath(named).host, trackHost) << named;
  EXPECT_TRUE(std::filesystem::exists(qnvwin32::ResolvePath(named).host)) << named;
}

TEST(ImageMaker, TrackFilesAreNamedAsTheirRecords) {
  // A 130-byte base is longer than a record's name allows, so the name must be shortened; the
  // other two cases exercise the conversion to GBK.
  struct Case {
    const char* name;
    std::string base;
  } const kCases[] = {
      {"130-byte base", std::string(130, 'a')},
      {"a character outside GBK", "disc\xF0\x9F\x8E\xB5"},
      {"GBK characters", "光盘"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Two 400-sector audio tracks; track 2's file holds 400 − 300 = 100 sectors, as the size check
    // below expects.
    rig.Insert(rig.WriteDisc("disc.bin", MixedDisc(0, 800)), scsi::ImageFormat::Raw2352,
               {{0, true}, {400, true}});
    CDROMINFO info{};
    ASSERT_EQ(GetCDROMInfo('H', &info), 1);
    info.trackSeconds[0] = 0; // only the second track
    info.type = 3;
    ImageMakeJob* job = nullptr;
    // rig.Target puts the image, and with it the track files, under scratch\out.
    ASSERT_EQ(MakeImageStart('H', rig.Target(c.base + ".qni").c_str(), &info, &job), 0);
    std::vector<int> results = RunJob(job, info.blockCount);
    EXPECT_EQ(Count(results, 1), results.size());
    std::vector<AudioTrackRecord> records =
        RecordsOf(fixtures::ReadWholeFile(rig.Host(c.base + ".qni")));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].trackNumber, 2u);
    // The record's name is in GBK; it is converted to UTF-8 to find the host file.
    std::string stored = text::Utf8FromGbk(records[0].fileName);
    EXPECT_LE(std::strlen(records[0].fileName), 127u);
    // However the name was shortened, it keeps the track number and the extension.
    EXPECT_EQ(stored.substr(stored.size() - 5), "2.WAV");
    Bytes wav = fixtures::ReadWholeFile(rig.Host(stored));
    EXPECT_EQ(wav.size(), 44 + 100 * kRaw) << stored;
    // Installs the driver and mounts the image in E: through a kernel host.
    ExpectPlayEventNamesTrackFile(rig, rig.Target(c.base + ".qni"), rig.Host(stored));
  }
}

TEST(ImageMaker, AudioImageWithMp3Tracks) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "no encoder" : "encoder");
    Rig rig;
    if (hidden) {
      // Without the encoder every section still succeeds, but no MP3 files or records are made.
      rig.root.Hide("QNAUENC.DLL");
    }
    rig.Insert(rig.WriteDisc("disc.bin", MixedDisc(0, 1200)), scsi::ImageFormat::Raw2352,
               {{0, true}, {600, true}});
    CDROMINFO info{};
    ASSERT_EQ(GetCDROMInfo('H', &info), 1);
    ASSERT_EQ(info.type, 3);
    EXPECT_STREQ(info.volumeLabel, "AudioCD");
    info.type = 3;
    info.audioFormat = 1;
    info.bitrate = 128;
    info.channelMode = 1;
    info.sampleRate = 44100;
    ImageMakeJob* job = nullptr;
    ASSERT_EQ(MakeImageStart('H', rig.Target("audio.qni").c_str(), &info, &job), 0);
    int total = 0;
    MakeImageGetProgress(job, &total);
    // Each of the two tracks covers 600 − 300 = 300 sectors, that is 300 / 24 + 1 = 13 blocks, so
    // 26 in all.
    EXPECT_EQ(total, 2 * (300 / 24 + 1));
    std::vector<int> results;
    for (unsigned b = 0; b < info.blockCount; ++b) {
      results.push_back(MakeImageSection(job, static_cast<int>(b), 0));
    }
    EXPECT_EQ(MakeImageGetProgress(job, nullptr), 2 * 13);
    MakeImageComplete(job);
    EXPECT_EQ(Count(results, 1), results.size());
    std::vector<AudioTrackRecord> records =
        RecordsOf(fixtures::ReadWholeFile(rig.Host("audio.qni")));
    if (hidden) {
      EXPECT_TRUE(records.empty());
      EXPECT_FALSE(std::filesystem::exists(rig.Host("audio1.MP3")));
      continue;
    }
    ASSERT_EQ(records.size(), 2u);
    for (int track : {1, 2}) {
      std::string path = rig.Host("audio" + std::to_string(track) + ".MP3");
      std::string probed = fixtures::RunCommand(
          "ffprobe -v error -show_entries stream=codec_name:format=duration -of "
          "default=noprint_wrappers=1 '" +
          path + "'");
      EXPECT_EQ(probed.substr(0, 15), "codec_name=mp3\n");
      double seconds = std::atof(probed.substr(probed.find("duration=") + 9).c_str());
      // 300 sectors × 588 samples / 44100 Hz = 4 seconds, within 0.06 s.
      EXPECT_NEAR(seconds, 300 * 588 / 44100.0, 0.06);
    }
  }
}

} // namespace
