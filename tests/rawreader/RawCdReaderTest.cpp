// The raw CD sector reader against the root's simulated drives, through the ASPI stand-in and
// the NT pass-through, and the drive test program reporting to a thread of this process.
#include "rawreader/RawCdReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/scsi/Aspi.h"
#include "platform/scsi/PassThrough.h"
#include "platform/scsi/ScsiDrives.h"
#include "platform/win32/testing/TestRoot.h"
#include "qnvwin32/Paths.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

using fixtures::Bytes;
using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;
using scsi::DriveConfig;

// Size of the plain ISO fixture in 2048-byte sectors, so the image covers LBAs 0 to 399.
constexpr std::uint32_t kSectors = 400;

// A root with the ASPI manager and the drive test program installed in its system folder.
struct Rig {
  // Writes the fixture ISO into the root's scratch folder and links the built ASPI library and
  // drive test program into the root's system folder. symlink returns nonzero when the link name
  // already exists, and the EXPECT_EQ reports that.
  explicit Rig(Platform platform = Platform::Nt) : root(platform) {
    image = root.Scratch() + "/disc.iso";
    Bytes iso = fixtures::PlainIso(kSectors);
    FILE* f = std::fopen(image.c_str(), "wb");
    std::fwrite(iso.data(), 1, iso.size(), f);
    std::fclose(f);
    std::string system = qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host;
    EXPECT_EQ(::symlink((qnvtest::BinDir() + "/libWNASPI32.so").c_str(), (system + "/libWNASPI32.so").c_str()), 0);
    EXPECT_EQ(::symlink((qnvtest::BinDir() + "/Discprobe").c_str(), (system + "/Discprobe").c_str()), 0);
  }

  // A drive that serves the rig's ISO as cooked 2048-byte sectors at the given adapter and target.
  // Every other field keeps its DriveConfig default.
  DriveConfig Drive(char letter, std::uint8_t adapter = 0, std::uint8_t target = 0) const {
    DriveConfig d;
    d.letter = letter;
    d.disc = scsi::SimulatedDisc{image, scsi::ImageFormat::Cooked2048, {}};
    d.adapter = adapter;
    d.target = target;
    return d;
  }

  // ASSERT_TRUE in a void helper returns only from Save. A failure marks the test as failed, but
  // the test body goes on running.
  void Save(const std::vector<DriveConfig>& drives) const { ASSERT_TRUE(scsi::SaveDrives(drives)); }

  TestRoot root;
  std::string image;
};

// Owns one reader from RCD_CreateInstance and deletes it on scope exit. operator-> forwards method
// calls. Tests pass reader.reader where a plain pointer is needed, such as to the case function
// pointers.
struct Reader {
  Reader() { EXPECT_TRUE(RCD_CreateInstance(&reader)); }
  ~Reader() { RCD_DeleteInstance(reader); }
  RawCdReader* operator->() const { return reader; }
  RawCdReader* reader = nullptr;
};

// Returns the drive's logged commands whose via field matches, which defaults to the ASPI path.
// Other values, such as "abort", are picked out by passing them or by reading CommandLog directly.
std::vector<scsi::LoggedCommand> Sent(char letter, const char* via = "aspi") {
  std::vector<scsi::LoggedCommand> sent;
  for (scsi::LoggedCommand& c : scsi::CommandLog(letter)) {
    if (c.via == via) {
      sent.push_back(std::move(c));
    }
  }
  return sent;
}

// Starts from zero and applies no final XOR. Bytes are taken low bit first, which the right shift
// and reflected constant give. It is checked against the EDC the reader stored in each raw sector.
std::uint32_t IndependentEdc(const std::uint8_t* data, std::size_t size) {
  // Bit by bit, the reflected form of x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1.
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) {
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0);
    }
  }
  return crc;
}

// Packs two decimal digits into one byte, for example 37 becomes 0x37. Only v below 100 fits.
std::uint8_t Bcd(unsigned v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

TEST(RawCdReader, SendsEachCommandWithItsCdbAndSrbFields) {
  Rig rig;
  rig.Save({rig.Drive('E')});
  Reader reader;
  ASSERT_TRUE(reader->EnumerateDrives());
  ASSERT_TRUE(reader->InitAspi());
  ASSERT_TRUE(reader->SelectDrive('E'));
  // Static because the capture-less lambdas below must convert to plain function pointers, so they
  // cannot capture a local. A static object is reachable without capture.
  static std::vector<std::uint8_t> buffer(256 * 2352);
  struct Case {
    const char* name;
    void (*send)(RawCdReader*);
    Bytes cdb;
    std::uint8_t flags;
    std::uint32_t bufLen;
  } const kCases[] = {
      {"read cd lba 1000 count 24",
       [](RawCdReader* r) { r->ReadRawSectors(1000, 24, buffer.data()); },
       {0xBE, 0, 0, 0, 0x03, 0xE8, 0, 0, 0x18, 0xF8, 0, 0}, SRB_DIR_IN, 56448},
      {"read toc format 1 length 804", [](RawCdReader* r) { r->ReadToc(buffer.data(), 804, 1); },
       {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0x40}, SRB_DIR_IN, 804},
      {"set cd speed 0xffff", [](RawCdReader* r) { r->SetReadSpeed(0xFFFF); },
       {0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, 0},
      {"mode select", [](RawCdReader* r) { r->SetErrorRecovery(); },
       {0x55, 0, 0, 0, 0, 0, 0, 0, 16, 0}, SRB_DIR_OUT, 16},
  };
  // Worked case: "read cd lba 1000 count 24" puts 1000 = 0x03E8 big-endian in bytes 2–5 and 24 =
  // 0x18 in byte 8, with a 24 × 2352 = 56448 byte buffer. The TOC length 804 is 0x0324 in bytes
  // 7–8.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.send(reader.reader);
    std::vector<scsi::LoggedCommand> sent = Sent('E');
    ASSERT_FALSE(sent.empty());
    // Commands from earlier cases are still in the log, so only the newest one belongs to this
    // case.
    const scsi::LoggedCommand& last = sent.back();
    EXPECT_EQ(last.cdb, c.cdb);
    EXPECT_EQ(last.cdbLen, c.cdb.size());
    // The reader always sets SRB_EVENT_NOTIFY on top of the direction flag that each case expects.
    EXPECT_EQ(last.flags, c.flags | SRB_EVENT_NOTIFY);
    EXPECT_EQ(last.bufLen, c.bufLen);
    EXPECT_EQ(last.senseLen, SENSE_LEN);
  }
}

// 256 sectors needs more than the one count byte seen in the READ CD CDB above, and 65536 needs
// more than the two TOC length bytes. Each refusal must leave the command log unchanged.
TEST(RawCdReader, RefusesWhatTheCdbCannotHoldWithoutSending) {
  Rig rig;
  rig.Save({rig.Drive('E')});
  Reader reader;
  ASSERT_TRUE(reader->EnumerateDrives());
  ASSERT_TRUE(reader->InitAspi());
  // Large enough for the biggest request, so any data that did arrive would stay inside the
  // buffer.
  std::vector<std::uint8_t> buffer(256 * 2352 + 65536);
  struct Case {
    const char* name;
    bool select;
    bool (*send)(RawCdReader*, std::uint8_t*);
  } const kCases[] = {
      {"256 sectors", true, [](RawCdReader* r, std::uint8_t* b) { return r->ReadRawSectors(0, 256, b) != 0; }},
      {"toc of 65536 bytes", true, [](RawCdReader* r, std::uint8_t* b) { return r->ReadToc(b, 65536, 0) != 0; }},
      {"no drive selected", false, [](RawCdReader* r, std::uint8_t* b) { return r->ReadToc(b, 804, 0) != 0; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Puts the reader back into a no-drive state before each case. The third case relies on
    // selected staying -1 because it skips SelectDrive.
    reader->CloseDrive();
    reader->selected = -1;
    if (c.select) {
      ASSERT_TRUE(reader->SelectDrive('E'));
    }
    // Counting before the call isolates this case from commands logged by earlier ones.
    std::size_t before = Sent('E').size();
    EXPECT_FALSE(c.send(reader.reader, buffer.data()));
    EXPECT_EQ(Sent('E').size(), before);
  }
}

// Checks the layout of each 2352-byte sector: 12 sync bytes, a BCD MSF header plus mode byte 1,
// the 2048 user bytes at offset 16, and a little-endian EDC at 2064 over bytes 0–2063.
TEST(RawCdReader, RawSectorsHaveSyncHeaderUserDataAndEdc) {
  Rig rig;
  rig.Save({rig.Drive('E')});
  Reader reader;
  ASSERT_TRUE(reader->EnumerateDrives());
  ASSERT_TRUE(reader->InitAspi());
  ASSERT_TRUE(reader->SelectDrive('E'));
  constexpr std::uint32_t kFirst = 16;
  constexpr std::uint32_t kCount = 24;
  std::vector<std::uint8_t> raw(kCount * 2352);
  ASSERT_TRUE(reader->ReadRawSectors(kFirst, kCount, raw.data()));
  Bytes iso = fixtures::PlainIso(kSectors);
  const std::uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  for (std::uint32_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const std::uint8_t* s = raw.data() + i * 2352;
    // Adds the 150-frame offset to the LBA. For i = 0, 166 frames gives minute 0, second 166 / 75
    // = 2 and frame 166 % 75 = 16, so the header is 0x00 0x02 0x16.
    std::uint32_t frames = kFirst + i + 150;
    EXPECT_EQ(std::memcmp(s, kSync, 12), 0);
    EXPECT_EQ(s[12], Bcd(frames / 4500));
    EXPECT_EQ(s[13], Bcd(frames / 75 % 60));
    EXPECT_EQ(s[14], Bcd(frames % 75));
    EXPECT_EQ(s[15], 1);
    EXPECT_EQ(std::memcmp(s + 16, iso.data() + (kFirst + i) * 2048, 2048), 0);
    std::uint32_t edc = IndependentEdc(s, 2064);
    // The top byte is widened to 32 bits before the 24-bit shift, so the shift cannot land in the
    // sign bit of a promoted int.
    EXPECT_EQ(s[2064] | s[2065] << 8 | s[2066] << 16 | static_cast<std::uint32_t>(s[2067]) << 24, edc);
  }
}

// Drive K reports no SCSI address. The NT scan, which asks for addresses, drops K. The Windows 9x
// ASPI scan does not ask for addresses, so it keeps K.
TEST(RawCdReader, FindsDrivesOnBothPaths) {
  struct Case {
    const char* name;
    Platform platform;
    std::string letters;
  } const kCases[] = {
      // The NT scan skips the drive whose address cannot be had; ASPI's scan never asks for it.
      {"nt, drive letters and pass-through", Platform::Nt, "EGH"},
      {"windows 9x, the ASPI scan", Platform::Win9x, "EGHK"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.platform);
    DriveConfig noAddress = rig.Drive('K', 1, 3);
    noAddress.failGetAddress = true;
    rig.Save({rig.Drive('G', 0, 4), rig.Drive('E', 0, 1), rig.Drive('H', 1, 0), noAddress});
    Reader reader;
    // A stale count from a previous scan. The test then requires the new scan to start its count
    // over rather than add to it.
    reader->driveCount = 5; // left from an earlier scan
    ASSERT_TRUE(reader->EnumerateDrives());
    char letters[kRawCdMaxDrives] = {};
    int n = reader->GetDriveLetters(letters);
    std::string found(letters, static_cast<std::size_t>(n));
    // Sorted because the drives were saved out of letter order and only the set of letters is
    // compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.letters);
    // Each drive the scan kept must carry the adapter, target and LUN of the simulated drive
    // behind its letter.
    for (int i = 0; i < reader->driveCount; ++i) {
      const RawCdDrive& d = reader->drives[i];
      std::optional<scsi::LiveDrive> live = scsi::DriveWithLetter(d.letter);
      ASSERT_TRUE(live);
      EXPECT_EQ(d.hostAdapter, live->config.adapter);
      EXPECT_EQ(d.target, live->config.target);
      EXPECT_EQ(d.lun, live->config.lun);
    }
    // The addresses the NT scan found reach the same drive through ASPI.
    ASSERT_TRUE(reader->InitAspi());
    ASSERT_TRUE(reader->SelectDrive('H'));
    std::vector<std::uint8_t> toc(804);
    EXPECT_TRUE(reader->ReadToc(toc.data(), 804, 0));
    // Exactly one ASPI command reached H, so the address from the scan selected the right drive
    // and no other command went out.
    EXPECT_EQ(Sent('H').size(), 1u);
  }
}

// Uses the Windows 9x ASPI scan so that every configured drive is reported and only the reader's
// cap limits the count.
TEST(RawCdReader, KeepsAtMost23Drives) {
  Rig rig(Platform::Win9x);
  std::vector<DriveConfig> drives;
  // Every letter but the fixed disks C: and Z:: more than the reader keeps.
  int i = 0;
  for (char letter : std::string("ABDEFGHIJKLMNOPQRSTUVWXY")) {
    // Spreads the drives 13 per adapter, for example the fourteenth letter 'O' (i = 13) lands at
    // adapter 1, target 0.
    drives.push_back(rig.Drive(letter, static_cast<std::uint8_t>(i / 13), static_cast<std::uint8_t>(i % 13)));
    ++i;
  }
  ASSERT_GT(drives.size(), static_cast<std::size_t>(kRawCdMaxDrives));
  rig.Save(drives);
  Reader reader;
  ASSERT_TRUE(reader->EnumerateDrives());
  EXPECT_EQ(reader->driveCount, kRawCdMaxDrives);
}

TEST(RawCdReader, SelectDriveOfALetterNotFoundKeepsTheSelection) {
  Rig rig;
  rig.Save({rig.Drive('E', 0, 0), rig.Drive('F', 0, 1)});
  Reader reader;
  ASSERT_TRUE(reader->EnumerateDrives());
  ASSERT_TRUE(reader->InitAspi());
  ASSERT_TRUE(reader->SelectDrive('F'));
  // Neither Q nor the fixed disk C is among the found drives. Both calls must fail and leave F
  // selected, which the TOC read that follows shows.
  EXPECT_FALSE(reader->SelectDrive('Q'));
  EXPECT_FALSE(reader->SelectDrive('C'));
  std::vector<std::uint8_t> toc(804);
  EXPECT_TRUE(reader->ReadToc(toc.data(), 804, 0));
  EXPECT_EQ(Sent('F').size(), 1u);
  EXPECT_TRUE(Sent('E').empty());
}

// With the ASPI library hidden, the NT scan still finds drives through pass-through, but InitAspi
// fails and reads fail. The Windows 9x scan needs ASPI, so it finds nothing.
TEST(RawCdReader, WithoutAspi) {
  struct Case {
    const char* name;
    Platform platform;
    bool found;
  } const kCases[] = {
      {"nt finds the drives but cannot send", Platform::Nt, true},
      {"windows 9x finds nothing", Platform::Win9x, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.platform);
    rig.root.Hide("WNASPI32.DLL");
    rig.Save({rig.Drive('E')});
    Reader reader;
    EXPECT_EQ(reader->EnumerateDrives() != 0, c.found);
    if (c.found) {
      EXPECT_FALSE(reader->InitAspi());
      ASSERT_TRUE(reader->SelectDrive('E'));
      std::vector<std::uint8_t> toc(804);
      EXPECT_FALSE(reader->ReadToc(toc.data(), 804, 0));
    }
  }
}

// The one case that waits out the whole 8000 ms.
TEST(RawCdReader, HangingDriveTimesOutAbortsAndLeavesTheBufferAlone) {
  Rig rig;
  DriveConfig hanging = rig.Drive('E');
  hanging.faults.hang = true;
  rig.Save({hanging});
  Reader reader;
  ASSERT_TRUE(reader->EnumerateDrives());
  ASSERT_TRUE(reader->InitAspi());
  ASSERT_TRUE(reader->SelectDrive('E'));
  // Filled with a marker so that any write, even a partial one, shows up as a difference.
  std::vector<std::uint8_t> toc(804, 0xA5);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(reader->ReadToc(toc.data(), 804, 0));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The lower bound shows the full wait was served. The upper bound leaves room for the abort and
  // scheduling.
  EXPECT_GE(ms, 7900);
  EXPECT_LT(ms, 10500);
  std::vector<scsi::LoggedCommand> log = scsi::CommandLog('E');
  ASSERT_GE(log.size(), 2u);
  // The abort the reader sends after the timeout is logged last, with via "abort".
  EXPECT_EQ(log.back().via, "abort");
  EXPECT_EQ(toc, std::vector<std::uint8_t>(804, 0xA5));
}

struct Aspi {
  Aspi() {
    module = LoadLibraryA("WNASPI32.DLL");
    EXPECT_NE(module, nullptr);
    info = reinterpret_cast<GetASPI32SupportInfoProc>(GetProcAddress(module, "GetASPI32SupportInfo"));
    send = reinterpret_cast<SendASPI32CommandProc>(GetProcAddress(module, "SendASPI32Command"));
    EXPECT_NE(info, nullptr);
    EXPECT_NE(send, nullptr);
  }
  HMODULE module = nullptr;
  GetASPI32SupportInfoProc info = nullptr;
  SendASPI32CommandProc send = nullptr;
};

TEST(AspiStandIn, AnswersTheScanAndReportsNoAdapters) {
  Rig rig;
  Aspi aspi;
  // Before any drives are saved, the support info holds SS_NO_ADAPTERS in bits 8–15 and an adapter
  // count of 0.
  EXPECT_EQ(aspi.info(), static_cast<DWORD>(SS_NO_ADAPTERS) << 8);
  rig.Save({rig.Drive('E', 0, 2), rig.Drive('F', 1, 0)});
  // After saving drives on adapters 0 and 1, the status is SS_COMP and the low byte counts 2
  // adapters.
  EXPECT_EQ(aspi.info(), (static_cast<DWORD>(SS_COMP) << 8) | 2);
  SRB_HAInquiry ha{};
  ha.SRB_Cmd = SC_HA_INQUIRY;
  EXPECT_EQ(aspi.send(&ha), SS_COMP);
  EXPECT_EQ(ha.HA_Unique[3], 3);
  struct Case {
    const char* name;
    BYTE ha, target;
    BYTE status;
    char letter;
  } const kCases[] = {
      {"cd-rom at 0:2", 0, 2, SS_COMP, 'E'},
      {"cd-rom at 1:0", 1, 0, SS_COMP, 'F'},
      {"nothing at 0:1", 0, 1, SS_NO_DEVICE, 0},
      {"no adapter 2", 2, 0, SS_INVALID_HA, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SRB_GDEVBlock dev{};
    dev.SRB_Cmd = SC_GET_DEV_TYPE;
    dev.SRB_HaId = c.ha;
    dev.SRB_Target = c.target;
    EXPECT_EQ(aspi.send(&dev), c.status);
    EXPECT_EQ(dev.SRB_Status, c.status);
    SRB_GetDiskInfo disk{};
    disk.SRB_Cmd = SC_GET_DISK_INFO;
    disk.SRB_HaId = c.ha;
    disk.SRB_Target = c.target;
    EXPECT_EQ(aspi.send(&disk), c.status);
    if (c.status == SS_COMP) {
      EXPECT_EQ(dev.SRB_DeviceType, DTYPE_CDROM);
      EXPECT_EQ(disk.SRB_DriveFlags, 0);
      // Holds the drive letter as an index from 'A', so 'E' gives 4 and 'F' gives 5.
      EXPECT_EQ(disk.SRB_Int13HDriveInfo, c.letter - 'A');
    }
  }
}

// Each command returns SS_PENDING and later signals its event. The SRB status, target status and
// sense data must already be in place when the event is seen.
TEST(AspiStandIn, ExecutedCommandsEndWithStatusThenEvent) {
  Rig rig;
  DriveConfig empty = rig.Drive('F', 0, 1);
  empty.disc.reset();
  DriveConfig hanging = rig.Drive('G', 0, 2);
  hanging.faults.hang = true;
  rig.Save({rig.Drive('E', 0, 0), empty, hanging});
  Aspi aspi;
  struct Case {
    const char* name;
    BYTE target;
    bool abort;
    BYTE status;
    BYTE targStat;
    BYTE senseKey;
    bool written;
    DWORD bufLen;
  } const kCases[] = {
      {"good", 0, false, SS_COMP, 0, 0, true, 804},
      {"good, no data asked for", 0, false, SS_COMP, 0, 0, false, 0},
      {"empty drive", 1, false, SS_ERR, 2, 2, false, 804},
      {"aborted in a hanging drive", 2, true, SS_ABORTED, 0, 0, false, 804},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> toc(804, 0xA5);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Target = c.target;
    srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
    srb.SRB_BufLen = c.bufLen;
    srb.SRB_BufPointer = toc.data();
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = 10;
    srb.SRB_PostProc = event;
    // The TOC allocation length goes into bytes 7–8 big-endian, for example 804 gives 0x03 and
    // 0x24.
    const BYTE cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(c.bufLen >> 8),
                          static_cast<BYTE>(c.bufLen), 0};
    std::memcpy(srb.CDBByte, cdb, sizeof cdb);
    // Replaces the CDB with a 12-byte SET CD SPEED that moves no data while SRB_DIR_IN stays set.
    // The buffer must still not be written.
    if (c.bufLen == 0) {
      // SET CD SPEED, with the direction flag left on as a careless caller might
      const BYTE speed[12] = {0xBB, 0, 0xFF, 0xFF};
      std::memcpy(srb.CDBByte, speed, sizeof speed);
      srb.SRB_CDBLen = 12;
    }
    EXPECT_EQ(aspi.send(&srb), SS_PENDING);
    if (c.abort) {
      // The hanging drive must not finish on its own within 100 ms. Only the abort makes it
      // signal.
      EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
      SRB_Abort abort{};
      abort.SRB_Cmd = SC_ABORT_SRB;
      abort.SRB_ToAbort = &srb;
      EXPECT_EQ(aspi.send(&abort), SS_COMP);
    }
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(srb.SRB_Status, c.status);
    EXPECT_EQ(srb.SRB_TargStat, c.targStat);
    // Fixed-format sense data: the sense key is at byte 2 and the additional sense code is at byte
    // 12.
    if (c.senseKey != 0) {
      EXPECT_EQ(srb.SenseArea[2], c.senseKey);
      EXPECT_EQ(srb.SenseArea[12], 0x3A);
    }
    EXPECT_EQ(toc != std::vector<BYTE>(804, 0xA5), c.written);
    CloseHandle(event);
  }
}

// Opens each drive by its device name and checks that it reports as a CD-ROM.
// IOCTL_SCSI_GET_ADDRESS must return the configured adapter as PortNumber, with PathId and Lun at
// 0. An INQUIRY through pass-through must succeed on the simulated drive and end in status 2 with
// sense on the host nodes.
TEST(PassThrough, AnswersInquiryAndAddressOnTheDriveHandle) {
  Rig rig;
  DriveConfig fake = rig.Drive('G', 1, 3);
  fake.disc.reset();
  fake.device = "/dev/null"; // a host node that is no SCSI device: SG_IO is refused
  DriveConfig missing = rig.Drive('H', 1, 4);
  missing.disc.reset();
  missing.device = rig.root.Scratch() + "/no-such-sr0";
  DriveConfig simulated = rig.Drive('E', 2, 5);
  simulated.vendor = "PROBE";
  rig.Save({simulated, fake, missing});
  struct Case {
    const char* name;
    char letter;
    BYTE port, target;
    BYTE scsiStatus;
    BYTE senseKey;
  } const kCases[] = {
      {"simulated", 'E', 2, 5, 0, 0},
      {"sg_io on a node that refuses it", 'G', 1, 3, 2, 4},
      {"sg_io on a node that does not exist", 'H', 1, 4, 2, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char root[] = "X:\\";
    root[0] = c.letter;
    EXPECT_EQ(GetDriveTypeA(root), static_cast<UINT>(DRIVE_CDROM));
    char name[] = "\\\\.\\X:";
    name[4] = c.letter;
    HANDLE device = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    SCSI_ADDRESS address{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(device, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address,
                                sizeof address, &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(address.Length, 8u);
    EXPECT_EQ(address.PortNumber, c.port);
    EXPECT_EQ(address.PathId, 0);
    EXPECT_EQ(address.TargetId, c.target);
    EXPECT_EQ(address.Lun, 0);
    struct {
      SCSI_PASS_THROUGH_DIRECT spt;
      BYTE sense[24];
    } request{};
    BYTE inquiry[100] = {};
    request.spt.Length = sizeof request.spt;
    request.spt.CdbLength = 6;
    request.spt.SenseInfoLength = sizeof request.sense;
    request.spt.DataIn = SCSI_IOCTL_DATA_IN;
    request.spt.DataTransferLength = sizeof inquiry;
    request.spt.TimeOutValue = 2;
    request.spt.DataBuffer = inquiry;
    // The offset is counted from the start of the whole request, where the sense bytes follow the
    // pass-through record.
    request.spt.SenseInfoOffset = offsetof(decltype(request), sense);
    request.spt.Cdb[0] = 0x12;
    request.spt.Cdb[4] = sizeof inquiry;
    ASSERT_TRUE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                                &request, sizeof request, &returned, nullptr));
    EXPECT_EQ(request.spt.ScsiStatus, c.scsiStatus);
    if (c.scsiStatus == 0) {
      // The low 5 bits of INQUIRY byte 0 are the peripheral device type, and the vendor
      // identification starts at byte 8.
      EXPECT_EQ(inquiry[0] & 0x1F, 5);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 5), "PROBE");
    } else {
      EXPECT_EQ(request.sense[2] & 0x0F, c.senseKey);
    }
    CloseHandle(device);
  }
}

TEST(PassThrough, TimesOutOnAHangingDriveWithoutWritingLate) {
  Rig rig;
  DriveConfig hanging = rig.Drive('E');
  hanging.faults.hang = true;
  rig.Save({hanging});
  HANDLE device = CreateFileA("\\\\.\\E:", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::vector<BYTE> toc(804, 0xA5);
  SCSI_PASS_THROUGH_DIRECT spt{};
  spt.Length = sizeof spt;
  spt.CdbLength = 10;
  spt.DataIn = SCSI_IOCTL_DATA_IN;
  spt.DataTransferLength = 804;
  // TimeOutValue is in seconds, so the call is expected to fail after about 1 s, within the
  // 950–3000 ms bounds below.
  spt.TimeOutValue = 1;
  spt.DataBuffer = toc.data();
  const BYTE cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
  std::memcpy(spt.Cdb, cdb, sizeof cdb);
  DWORD returned = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &spt, sizeof spt, &spt,
                               sizeof spt, &returned, nullptr));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 950);
  EXPECT_LT(ms, 3000);
  Sleep(100); // a late completion would land here
  EXPECT_EQ(toc, std::vector<BYTE>(804, 0xA5));
  CloseHandle(device);
}

// A drive that completes a command with its data after the caller timed out and aborted it: the
// caller's buffer and record must not change however late that completion comes. The tests wait
// for the completion itself before they look.
constexpr BYTE kTocCdb[10] = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
// Fill byte for buffers and records, so any change made by a late completion stands out.
constexpr BYTE kPattern = 0xA5;

TEST(LateCompletion, AnAbortedAspiCommandLeavesItsSrbAndBufferAlone) {
  struct Case {
    const char* name;
    std::uint32_t lateMs; // after the send; the caller gives up after 50 ms
  } const kCases[] = {
      {"just after the abort", 150},
      {"long after the abort", 1500},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    DriveConfig late = rig.Drive('E');
    late.faults.lateMs = c.lateMs;
    rig.Save({late});
    Aspi aspi;
    std::vector<BYTE> toc(804, kPattern);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SRB_ExecSCSICmd srb;
    // The whole SRB, including fields and padding not set below, starts as the pattern. That makes
    // the byte-for-byte comparison after the late completion meaningful.
    std::memset(&srb, kPattern, sizeof srb);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = 0;
    srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
    srb.SRB_Target = 0;
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = static_cast<DWORD>(toc.size());
    srb.SRB_BufPointer = toc.data();
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = sizeof kTocCdb;
    srb.SRB_PostProc = event;
    std::memcpy(srb.CDBByte, kTocCdb, sizeof kTocCdb);
    ASSERT_EQ(aspi.send(&srb), DWORD{SS_PENDING});
    // Waiting only 50 ms means the command is still running when the abort is sent, for both late
    // times.
    EXPECT_EQ(WaitForSingleObject(event, 50), DWORD{WAIT_TIMEOUT});
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_ToAbort = &srb;
    ASSERT_EQ(aspi.send(&abort), DWORD{SS_COMP});
    EXPECT_EQ(srb.SRB_Status, SS_ABORTED);
    SRB_ExecSCSICmd aborted;
    // A snapshot right after the abort. A late completion must change nothing in the SRB from here
    // on.
    std::memcpy(&aborted, &srb, sizeof srb);
    // Waits for the drive's completion itself, with 10 s of margin, so the checks cannot run
    // before the late write would have happened.
    ASSERT_TRUE(scsi::WaitCommandsEnded(c.lateMs + 10000));
    EXPECT_EQ(std::memcmp(&srb, &aborted, sizeof srb), 0);
    EXPECT_EQ(toc, std::vector<BYTE>(804, kPattern));
    CloseHandle(event);
  }
}

TEST(LateCompletion, TheReaderGivesUpWithoutALateWriteWhenTheAbortFails) {
  struct Case {
    const char* name;
    // The reader's waits total 8000 + 2000 = 10000 ms. 9000 ms falls inside the wait after the
    // abort, and 10500 ms falls after the reader has returned.
    std::uint32_t lateMs; // the reader waits 8000 ms, aborts, then waits 2000 ms more
  } const kCases[] = {
      {"while the reader waits for the abort", 9000},
      {"after the reader has given up", 10500},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    DriveConfig late = rig.Drive('E');
    late.faults.lateMs = c.lateMs;
    // The abort fails, so the reader has to give up on its own while the command is still live.
    late.failAbort = true;
    rig.Save({late});
    Reader reader;
    ASSERT_TRUE(reader->EnumerateDrives());
    ASSERT_TRUE(reader->InitAspi());
    ASSERT_TRUE(reader->SelectDrive('E'));
    std::vector<std::uint8_t> toc(804, kPattern);
    EXPECT_FALSE(reader->ReadToc(toc.data(), 804, 0));
    // Checked twice: once as ReadToc returns, and again after the late completion has ended.
    EXPECT_EQ(toc, std::vector<std::uint8_t>(804, kPattern));
    ASSERT_TRUE(scsi::WaitCommandsEnded(10000));
    EXPECT_EQ(toc, std::vector<std::uint8_t>(804, kPattern));
  }
}

TEST(LateCompletion, ATimedOutPassThroughLeavesItsRecordAndBufferAlone) {
  struct Case {
    const char* name;
    std::uint32_t lateMs; // the request times out after 1 s
  } const kCases[] = {
      {"just after the time-out", 1100},
      {"long after the time-out", 2500},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    DriveConfig late = rig.Drive('E');
    late.faults.lateMs = c.lateMs;
    rig.Save({late});
    HANDLE device =
        CreateFileA("\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<BYTE> toc(804, kPattern);
    struct {
      SCSI_PASS_THROUGH_DIRECT spt;
      BYTE sense[24];
    } request;
    // As with the SRB above, padding and sense bytes start as the pattern so that the memcmp also
    // covers them.
    std::memset(&request, kPattern, sizeof request);
    request.spt.Length = sizeof request.spt;
    request.spt.CdbLength = sizeof kTocCdb;
    request.spt.SenseInfoLength = sizeof request.sense;
    request.spt.DataIn = SCSI_IOCTL_DATA_IN;
    request.spt.DataTransferLength = static_cast<DWORD>(toc.size());
    request.spt.TimeOutValue = 1;
    request.spt.DataBuffer = toc.data();
    request.spt.SenseInfoOffset = offsetof(decltype(request), sense);
    std::memcpy(request.spt.Cdb, kTocCdb, sizeof kTocCdb);
    // A byte copy of the request as sent. After the timeout, the record must stay exactly like
    // this.
    auto sent = request;
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                                 &request, sizeof request, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{121}); // ERROR_SEM_TIMEOUT
    ASSERT_TRUE(scsi::WaitCommandsEnded(c.lateMs + 10000));
    EXPECT_EQ(std::memcmp(&request, &sent, sizeof request), 0);
    EXPECT_EQ(toc, std::vector<BYTE>(804, kPattern));
    CloseHandle(device);
  }
}

// Builds a 300-sector raw image with two tracks, starting at 0 and at 200. The TOC must list
// tracks 1–2 and then the lead-out 0xAA at LBA 300.
TEST(RawCdReader, ReadsTheTocOfARawImageWithItsTrackList) {
  Rig rig;
  std::string bin = rig.root.Scratch() + "/mixed.bin";
  Bytes raw = fixtures::RawBin(300, 1);
  FILE* f = std::fopen(bin.c_str(), "wb");
  std::fwrite(raw.data(), 1, raw.size(), f);
  std::fclose(f);
  DriveConfig mixed;
  mixed.letter = 'E';
  mixed.disc = scsi::SimulatedDisc{bin, scsi::ImageFormat::Raw2352, {{0, false}, {200, true}}};
  rig.Save({mixed});
  Reader reader;
  ASSERT_TRUE(reader->EnumerateDrives());
  ASSERT_TRUE(reader->InitAspi());
  ASSERT_TRUE(reader->SelectDrive('E'));
  std::vector<std::uint8_t> toc(804);
  ASSERT_TRUE(reader->ReadToc(toc.data(), 804, 0));
  EXPECT_EQ(toc[2], 1); // first track
  EXPECT_EQ(toc[3], 2); // last track
  struct Track {
    std::uint8_t number, control;
    std::uint32_t lba;
  } const kTracks[] = {{1, 0x14, 0}, {2, 0x10, 200}, {0xAA, 0, 300}};
  for (std::size_t i = 0; i < std::size(kTracks); ++i) {
    SCOPED_TRACE(i);
    // TOC entries are 8 bytes each, after a 4-byte header. The LBA is big-endian in entry bytes
    // 4–7.
    const std::uint8_t* d = toc.data() + 4 + 8 * i;
    // The control byte is checked only where the table gives one, which excludes the lead-out.
    if (kTracks[i].control != 0) {
      EXPECT_EQ(d[1], kTracks[i].control);
    }
    EXPECT_EQ(d[2], kTracks[i].number);
    EXPECT_EQ(static_cast<std::uint32_t>(d[4] << 24 | d[5] << 16 | d[6] << 8 | d[7]), kTracks[i].lba);
  }
}

// Starts the drive test program with the command line and returns what it posted to this
// thread (0: nothing) once it has ended.
WPARAM RunDiscprobe(const std::string& arguments, DWORD* exitCode) {
  MSG msg;
  // PM_NOREMOVE touches the message queue so that this thread has one before the child posts to
  // it. A thread without a queue cannot receive a posted message.
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // this thread's queue
  std::string line = "Discprobe.exe" + (arguments.empty() ? std::string() : " " + arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessA may write to the command line, so it gets the string's non-const buffer.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "Discprobe did not start: " << GetLastError();
    return 0;
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
  GetExitCodeProcess(process.hProcess, exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // Polls for up to about 200 ms for the posted message. Only a WM_NULL message counts, and its
  // wParam is the result.
  for (int i = 0; i < 20; ++i) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      return msg.message == WM_NULL ? msg.wParam : 0;
    }
    Sleep(10);
  }
  return 0;
}

std::string Hex(DWORD v, bool upper) {
  char b[16];
  std::snprintf(b, sizeof b, upper ? "%X" : "%x", v);
  return b;
}

// A valid thread id in either case posts 2. A letter that is not a CD-ROM drive posts 1. A
// malformed or missing id posts nothing. The exit code is 0 in every case.
TEST(Discprobe, CommandLines) {
  Rig rig;
  rig.Save({rig.Drive('E')});
  std::string id = Hex(GetCurrentThreadId(), false);
  std::string upper = Hex(GetCurrentThreadId(), true);
  struct Case {
    const char* name;
    std::string arguments;
    WPARAM posted;
  } const kCases[] = {
      {"lower-case id", "E " + id, 2},
      {"upper-case id", "E " + upper, 2},
      {"letter only", "E", 0},
      {"empty", "", 0},
      {"not hexadecimal", "E zz", 0},
      {"trailing other character", "E " + id + "q", 0},
      {"id beyond 32 bits", "E 1" + std::string(8, '0') + id, 0},
      {"a letter that is no cd-rom drive", "Q " + id, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DWORD exitCode = 99;
    EXPECT_EQ(RunDiscprobe(c.arguments, &exitCode), c.posted);
    EXPECT_EQ(exitCode, 0u);
  }
}

TEST(Discprobe, TriesTheTableOfContentsFiveTimes) {
  struct Case {
    const char* name;
    std::uint32_t failFirst;
    WPARAM posted;
    std::size_t attempts;
  } const kCases[] = {
      {"never answers", 100, 1, 5},
      {"answers on attempt 3", 2, 2, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    DriveConfig drive = rig.Drive('E');
    drive.faults.failFirstCommands = c.failFirst;
    rig.Save({drive});
    DWORD exitCode = 99;
    EXPECT_EQ(RunDiscprobe("E " + Hex(GetCurrentThreadId(), false), &exitCode), c.posted);
    std::size_t tocs = 0;
    for (const scsi::LoggedCommand& s : Sent('E')) {
      // Counts only 10-byte TOC commands with a zero last byte, which leaves out any other command
      // the program sends.
      tocs += s.cdb.size() == 10 && s.cdb[0] == 0x43 && s.cdb[9] == 0 ? 1 : 0;
    }
    EXPECT_EQ(tocs, c.attempts);
  }
}

TEST(Discprobe, ReportsOneWithoutAspi) {
  Rig rig;
  rig.root.Hide("WNASPI32.DLL");
  rig.Save({rig.Drive('E')});
  DWORD exitCode = 99;
  // Without the ASPI library the program posts 1 and sends no command to the drive.
  EXPECT_EQ(RunDiscprobe("E " + Hex(GetCurrentThreadId(), false), &exitCode), 1u);
  EXPECT_TRUE(Sent('E').empty());
}

} // namespace
