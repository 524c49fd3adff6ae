// QNVDRIVE.PDR in an in-process VMM: its boot under the I/O supervisor, the private control
// codes, inserts with their media notices at application time, and the I/O requests of its DCBs.
#include "qnvvxd/Vmm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <ntddcdrm.h>
#include <string>
#include <vector>

#include "records/DriveProtocol.h"
#include "records/Msf.h"
#include "tests/drivers/nt/InstalledDriver.h"
#include "tests/support/FcdImages.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

using fixtures::Bytes;

// Key under which the constructor creates NumOfCDROMs in the VMM registry.
constexpr char kVcdKey[] = "Software\\!Velm\\QNVDRIVE";
// Base of the keys whose UserDriveLetterAssignment the boot test sets, with "00" and "10"
// appended.
constexpr char kLetterKey[] = "Enum\\ESDI\\VELM____QNVDRIVE_________\\ROOT&ADAPTER&0000";

// The count defaults to a DWORD 2 in little-endian bytes. machineLetters are the letters the VMM
// reports as already in use, so C gives no drive.
struct DriverSetup {
  std::optional<vxd::RegistryValue> count = vxd::RegistryValue{VMM_REG_DWORD, {2, 0, 0, 0}};
  std::string machineLetters = "C";
};

// Both copy the four bytes of n in host order; only the type tag differs.
vxd::RegistryValue Binary(std::uint32_t n) {
  return {VMM_REG_BINARY, std::string(reinterpret_cast<const char*>(&n), 4)};
}
vxd::RegistryValue Dword(std::uint32_t n) {
  return {VMM_REG_DWORD, std::string(reinterpret_cast<const char*>(&n), 4)};
}

// Owns one VMM and its registry and records every notice in arrival order. The constructor fills
// the registry, hands it to the VMM, sets the machine letters and notice sink, runs before, then
// loads. A test's faults and settings are therefore in place before boot.
struct Pdr {
  vxd::Vmm vmm;
  std::shared_ptr<vxd::MemoryRegistry> registry = std::make_shared<vxd::MemoryRegistry>();
  std::vector<vxd::Notice> notices;
  int id = 0;
  bool loaded = false;

  explicit Pdr(const DriverSetup& setup = {}, const std::function<void(Pdr&)>& before = {}) {
    registry->CreateKey(kVcdKey);
    if (setup.count) {
      registry->SetValue(kVcdKey, "NumOfCDROMs", *setup.count);
    }
    vmm.SetRegistry(registry);
    vmm.SetMachineLetters(setup.machineLetters);
    // The sink holds this pointer, so notices land in this object's vector.
    vmm.SetNoticeSink([this](const vxd::Notice& n) { notices.push_back(n); });
    if (before) {
      before(*this);
    }
    // loaded is false when boot fails; OpenDevice then answers 2, as the boot test checks.
    loaded = vmm.LoadPortDriver(qnvtest::BinDir() + "/QNVDRIVE.PDR", {}, &id);
  }

  // Each call opens a new handle, expecting the open to answer 0.
  std::unique_ptr<vxd::VxdHandle> Open() {
    std::unique_ptr<vxd::VxdHandle> handle;
    EXPECT_EQ(vmm.OpenDevice("QNVDRIVE", &handle), 0u);
    return handle;
  }
  // Every call uses a fresh handle that closes on return. The result is the driver's code: 0 for
  // success, 50 where the tests expect a refusal. returned is optional.
  DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                DWORD* returned = nullptr, bool overlapped = false) {
    DWORD ignored = 0;
    return Open()->DeviceIoControl(code, in, inSize, out, outSize,
                                   returned != nullptr ? returned : &ignored, overlapped);
  }
  DWORD Insert(const MountRecord& record) {
    return Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0);
  }
  // The drive letter is the one-byte input.
  DWORD Remove(char letter) { return Control(IOCTL_VCD_REMOVE_IMAGE, &letter, 1, nullptr, 0); }
  // Submits an IOR_READ to the letter's DCB. count is sectors, or bytes with IORF_CHAR_COMMAND,
  // and with IORF_SCATTER_GATHER buffer points to an SGD list.
  vxd::RequestResult Read(char letter, std::uint32_t sector, std::uint32_t count, void* buffer,
                          ULONG flags = 0) {
    IOR ior{};
    ior.IOR_func = IOR_READ;
    ior.IOR_flags = flags;
    ior.IOR_start_addr[0] = sector;
    ior.IOR_xfer_count = count;
    ior.IOR_buffer_ptr = buffer;
    return vmm.SubmitRequest(vmm.DcbOfLetter(letter), &ior);
  }
  // Sends any IOR function with start sector 16 and no buffer, to see the driver's answer to it.
  vxd::RequestResult Function(char letter, USHORT function) {
    IOR ior{};
    ior.IOR_func = function;
    ior.IOR_start_addr[0] = 16;
    return vmm.SubmitRequest(vmm.DcbOfLetter(letter), &ior);
  }
};

// sectorSize is 2352 for raw BIN images and 2048 otherwise.
MountRecord PlainRecord(char letter, const std::string& path, std::int32_t sectorSize = 2048) {
  MountRecord record{};
  record.driveLetter = letter;
  record.plainImage = 1;
  record.sectorSize = sectorSize;
  EXPECT_TRUE(protocol::StorePathField(record.imagePath, path));
  return record;
}

// plainImage stays 0, so the record names a QNI container by its type.
MountRecord QniRecord(char letter, const std::string& path) {
  MountRecord record{};
  record.driveLetter = letter;
  record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  EXPECT_TRUE(protocol::StorePathField(record.imagePath, path));
  return record;
}

// Writes each notice as function, letter, flags and a space, for example "14D0 ". In the expected
// traces, 13 goes with a drive losing its image, always with flag 1. 14 goes with a drive getting
// one, its flag following the record's notify.
std::string Trace(const std::vector<vxd::Notice>& notices) {
  std::string out;
  for (const vxd::Notice& n : notices) {
    out += std::to_string(n.function) + n.letter + std::to_string(n.flags) + " ";
  }
  return out;
}

// C is the machine's, so letters start at D: a count of 40 gives the 23 letters D to Z. An
// assignment of EZ in the enumeration keys gives E and F. A failed node allocation stops the boot
// and must leave no DCB, node or page behind.
TEST(PortDriverBoot, ClaimsADcbPerDriveWithItsLetter) {
  vxd::DevnodeResource irq;
  irq.type = ResType_IRQ;
  irq.irq = {0, 10};
  vxd::DevnodeResource port;
  port.type = ResType_IO;
  port.io = {8, 0, 0x300, 0x307};
  struct Case {
    const char* name;
    std::optional<vxd::RegistryValue> count;
    bool allFirst = false, foreign = false, resources = false, assignment = false;
    int failNodes = -1; // the node allocation that fails
    bool loads = true;
    std::string letters;
  } const kCases[] = {
      {"count 2 as a DWORD", Dword(2), false, false, false, false, -1, true, "DE"},
      {"count 2 as binary", Binary(2), false, false, false, false, -1, true, "DE"},
      {"no count", std::nullopt, false, false, false, false, -1, false, ""},
      {"count 40 is 26", Dword(40), false, false, false, false, -1, true,
       "DEFGHIJKLMNOPQRSTUVWXYZ"},
      {"all inquiries first", Dword(2), true, false, false, false, -1, true, "DE"},
      {"a foreign DCB offered", Dword(2), false, true, false, false, -1, true, "DE"},
      {"an adapter with an IRQ and a port", Dword(2), false, false, true, false, -1, true, "DE"},
      {"letters from EZ", Dword(2), false, false, false, true, -1, true, "EF"},
      {"a node allocation fails", Dword(2), false, false, false, false, 1, false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DriverSetup setup;
    setup.count = c.count;
    // Runs on the fresh VMM just before LoadPortDriver, so the boot sees these settings.
    Pdr pdr(setup, [&](Pdr& p) {
      p.vmm.InquireAllFirst(c.allFirst);
      p.vmm.OfferForeignDcb(c.foreign);
      if (c.resources) {
        p.vmm.SetDevnodeResources(1, {irq, port});
      }
      if (c.assignment) {
        p.registry->SetString(std::string(kLetterKey) + "00", "UserDriveLetterAssignment", "EZ");
        p.registry->SetString(std::string(kLetterKey) + "10", "UserDriveLetterAssignment", "EZ");
      }
      if (c.failNodes >= 0) {
        p.vmm.FailListNodes(c.failNodes, 1);
      }
    });
    EXPECT_EQ(pdr.loaded, c.loads);
    std::unique_ptr<vxd::VxdHandle> handle;
    // 0 opens a loaded driver; 2 is the answer when boot failed.
    EXPECT_EQ(pdr.vmm.OpenDevice("QNVDRIVE", &handle), c.loads ? 0u : 2u);
    if (!c.loads) {
      EXPECT_TRUE(pdr.vmm.Dcbs().empty());
      EXPECT_EQ(pdr.vmm.ListNodesOutstanding(), 0u);
      EXPECT_EQ(pdr.vmm.PagesOutstanding(), 0u);
      continue;
    }
    std::string letters;
    for (const vxd::DcbInfo& d : pdr.vmm.Dcbs()) {
      // A foreign DCB offered to the driver must get no calldown from it.
      if (d.driver != pdr.id) {
        EXPECT_TRUE(d.calldownFlags.empty());
        continue;
      }
      const DCB& dcb = *d.dcb;
      // Each of the driver's own DCBs gets exactly one calldown, with these flags.
      EXPECT_EQ(d.calldownFlags, std::vector<ULONG>{0x20018});
      EXPECT_EQ(dcb.DCB_device_type, 5);
      EXPECT_EQ(dcb.DCB_bus_type, 1);
      EXPECT_EQ(dcb.DCB_max_sg_elements, 32);
      EXPECT_EQ(dcb.DCB_max_xfer_len, 0x10000u);
      EXPECT_EQ(dcb.DCB_dmd_flags & 4, 4u);
      EXPECT_EQ(dcb.DCB_inquiry_data[0], 5);
      // Bytes 8 to 35 of standard inquiry data: 8 of vendor, 16 of product, 4 of revision.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(dcb.DCB_inquiry_data + 8), 28),
                std::string("Velm    QNVDRIVE           \0", 28));
      // DCBs without a letter add nothing to the list.
      if (d.letter != 0) {
        letters += d.letter;
      }
    }
    EXPECT_EQ(letters, c.letters);
    char out[32] = {};
    DWORD returned = 0;
    EXPECT_EQ(handle->DeviceIoControl(IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, out, sizeof out,
                                      &returned, false),
              0u);
    // The letters answer is the assigned letters followed by a NUL, and returned counts the NUL.
    EXPECT_EQ(std::string(out, returned), c.letters + '\0');
    handle.reset();
    // The handle is closed before the unload, after which no node or page may remain.
    pdr.vmm.UnloadPortDriver(pdr.id);
    EXPECT_EQ(pdr.vmm.ListNodesOutstanding(), 0u);
    EXPECT_EQ(pdr.vmm.PagesOutstanding(), 0u);
  }
}

// D holds an image and E is empty. A short buffer or unknown code answers 50 with nothing written.
// "Exact" letters write "DE" without a NUL, a larger buffer adds it, and the count is written as a
// little-endian 2. The path of an empty drive succeeds with nothing written.
TEST(PortDriverControl, EveryCodeChecksItsBuffers) {
  Pdr pdr;
  ASSERT_TRUE(pdr.loaded);
  std::string iso = fixtures::WriteTempFile("pdr-codes.iso", fixtures::PlainIso(40));
  ASSERT_EQ(pdr.Insert(PlainRecord('D', iso)), 0u);
  MountRecord record = PlainRecord('E', iso);
  AudioPositionReport report{1, 300};
  char d = 'D';
  char e = 'E';
  std::string path = iso + '\0';
  struct Case {
    const char* name;
    DWORD code;
    const void* in;
    DWORD inSize;
    DWORD outSize;
    DWORD result;
    std::string written; // what the answer wrote
    bool overlapped = false;
  } const kCases[] = {
      {"letters, short", IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, 1, 50, ""},
      {"letters, exact", IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, 2, 0, "DE"},
      {"letters, larger", IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, 26, 0, std::string("DE\0", 3)},
      {"count, short", IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, 3, 50, ""},
      {"count, exact", IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, 4, 0, std::string("\2\0\0\0", 4)},
      {"path, short input", IOCTL_VCD_QUERY_IMAGE_PATH, &d, 0, 300, 50, ""},
      {"path, short output", IOCTL_VCD_QUERY_IMAGE_PATH, &d, 1, static_cast<DWORD>(iso.size()), 50,
       ""},
      {"path, exact", IOCTL_VCD_QUERY_IMAGE_PATH, &d, 1, static_cast<DWORD>(path.size()), 0, path},
      {"path, larger", IOCTL_VCD_QUERY_IMAGE_PATH, &d, 1, 300, 0, path},
      {"path of an empty drive", IOCTL_VCD_QUERY_IMAGE_PATH, &e, 1, 300, 0, ""},
      {"insert, short", IOCTL_VCD_INSERT_IMAGE, &record, sizeof record - 1, 0, 50, ""},
      {"position, short", IOCTL_VCD_SET_AUDIO_POSITION, &report, 7, 0, 50, ""},
      {"position, exact", IOCTL_VCD_SET_AUDIO_POSITION, &report, 8, 0, 0, ""},
      {"event, short", IOCTL_VCD_GET_EVENT, nullptr, 0, sizeof(DriveEvent) - 1, 50, ""},
      {"event, exact", IOCTL_VCD_GET_EVENT, nullptr, 0, sizeof(DriveEvent), 0,
       std::string(sizeof(DriveEvent), '\0')},
      {"remove, short", IOCTL_VCD_REMOVE_IMAGE, &e, 0, 0, 50, ""},
      {"wait event", IOCTL_VCD_WAIT_EVENT, nullptr, 0, 0, 50, ""},
      {"read sector", IOCTL_VCD_READ_SECTOR, nullptr, 0, 2048, 50, ""},
      {"detach", IOCTL_VCD_DETACH, nullptr, 0, 0, 0, ""},
      {"remove all without OVERLAPPED", IOCTL_VCD_REMOVE_ALL, nullptr, 0, 0, 50, ""},
      {"unknown", 0x12345, nullptr, 0, 16, 50, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Eight spare bytes of 0x5A beyond outSize show any write past the stated size.
    std::vector<char> out(c.outSize + 8, '\x5A');
    // Preset to 99 so that an answer that never sets returned fails the check.
    DWORD returned = 99;
    EXPECT_EQ(pdr.Control(c.code, c.in, c.inSize, c.outSize != 0 ? out.data() : nullptr, c.outSize,
                          &returned, c.overlapped),
              c.result);
    EXPECT_EQ(returned, c.written.size());
    EXPECT_EQ(std::string(out.data(), c.written.size()), c.written);
    // Nothing past what the answer says it wrote.
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(c.written.size()), out.end(),
                            [](char x) { return x == '\x5A'; }));
  }
  // Position reports for drives that are none are ignored.
  for (std::uint32_t drive : {26u, 1000u}) {
    AudioPositionReport far{drive, 5};
    EXPECT_EQ(pdr.Control(IOCTL_VCD_SET_AUDIO_POSITION, &far, sizeof far, nullptr, 0), 0u);
  }
}

// Without OVERLAPPED the request answers 50 and E's file stays open. With it, E alone is announced
// (D was empty) and its file closes. Afterwards reads are not ready and inserts answer 50.
TEST(PortDriverControl, RemoveAllEmptiesEveryDriveAndAnnouncesIt) {
  Pdr pdr;
  std::string iso = fixtures::WriteTempFile("pdr-all.iso", fixtures::PlainIso(40));
  ASSERT_EQ(pdr.Insert(PlainRecord('E', iso)), 0u);
  pdr.notices.clear();
  EXPECT_EQ(pdr.Control(IOCTL_VCD_REMOVE_ALL, nullptr, 0, nullptr, 0, nullptr, false), 50u);
  EXPECT_EQ(pdr.vmm.Ring0FilesOpen(), 1u);
  EXPECT_EQ(pdr.Control(IOCTL_VCD_REMOVE_ALL, nullptr, 0, nullptr, 0, nullptr, true), 0u);
  EXPECT_EQ(Trace(pdr.notices), "13E1 ");
  EXPECT_EQ(pdr.vmm.Ring0FilesOpen(), 0u);
  char buffer[2048];
  EXPECT_EQ(pdr.Read('E', 16, 1, buffer).status, IORS_NOT_READY);
  EXPECT_EQ(pdr.Insert(PlainRecord('E', iso)), 50u); // the drive would never read
}

TEST(PortDriverInsert, NoticesFollowAtApplicationTime) {
  std::string a = fixtures::WriteTempFile("pdr-a.iso", fixtures::PlainIso(40));
  std::string b = fixtures::WriteTempFile("pdr-b.iso", fixtures::PlainIso(41));
  std::string chinese1 = fixtures::WriteTempFile("光盘一.iso", fixtures::PlainIso(40));
  std::string chinese2 = fixtures::WriteTempFile("光盘二.iso", fixtures::PlainIso(40));
  // Upper-cases ASCII letters only, so the same file can be named in another case.
  std::string upper = a;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  Pdr pdr;
  ASSERT_TRUE(pdr.loaded);
  // The first insert into an empty drive gives only a 14 notice, flag 0.
  ASSERT_EQ(pdr.Insert(PlainRecord('D', a)), 0u);
  EXPECT_EQ(Trace(pdr.notices), "14D0 ");
  struct Step {
    const char* name;
    MountRecord record;
    DWORD result;
    std::string notices;
  };
  // notify = 1 sets the flag of the 14 notice that follows the replacement.
  MountRecord notify = PlainRecord('D', b);
  notify.notify = 1;
  MountRecord unterminated = PlainRecord('D', a);
  // The whole field is 'x' with no NUL. The insert answers 50, and D loses the image it held.
  std::memset(unterminated.imagePath, 'x', sizeof unterminated.imagePath);
  // Steps run in order on the same drives, each starting from the state the previous one left.
  // After the failed replacement D is empty, so the first Chinese path gives only a 14 notice.
  // Paths equal up to ASCII case count as the same image and send nothing.
  const Step kSteps[] = {
      {"the same path again", PlainRecord('D', a), 0, ""},
      {"the same path in other ASCII case", PlainRecord('D', upper), 0, ""},
      {"another path", notify, 0, "13D1 14D1 "},
      {"an unopenable file on an empty drive", PlainRecord('E', "/no/such.iso"), 50, ""},
      {"a failed replacement", PlainRecord('D', "/no/such.iso"), 50, "13D1 "},
      {"a Chinese path", PlainRecord('D', chinese1), 0, "14D0 "},
      {"another Chinese path", PlainRecord('D', chinese2), 0, "13D1 14D0 "},
      {"a path without its NUL", unterminated, 50, "13D1 "},
      {"a letter that is no drive", PlainRecord('F', a), 50, ""},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    pdr.notices.clear();
    EXPECT_EQ(pdr.Insert(s.record), s.result);
    EXPECT_EQ(Trace(pdr.notices), s.notices);
  }
  // Two inserts held before application time each keep their own flag.
  ASSERT_EQ(pdr.Insert(PlainRecord('D', a)), 0u);
  pdr.notices.clear();
  // HoldAppyTime(true) keeps notices from being sent until it is released.
  pdr.vmm.HoldAppyTime(true);
  MountRecord first = PlainRecord('D', b);
  first.notify = 1;
  ASSERT_EQ(pdr.Insert(first), 0u);
  ASSERT_EQ(pdr.Insert(PlainRecord('E', a)), 0u);
  EXPECT_TRUE(pdr.notices.empty());
  pdr.vmm.HoldAppyTime(false);
  // On release, D's replacement comes first with its flag 1, then E's insert with flag 0.
  EXPECT_EQ(Trace(pdr.notices), "13D1 14D1 14E0 ");
  // Unload with images still in D and E closes their ring-0 files and frees every page and node.
  pdr.vmm.UnloadPortDriver(pdr.id);
  EXPECT_EQ(pdr.vmm.Ring0FilesOpen(), 0u);
  EXPECT_EQ(pdr.vmm.PagesOutstanding(), 0u);
  EXPECT_EQ(pdr.vmm.ListNodesOutstanding(), 0u);
}

TEST(PortDriverRequests, ReadsAndImmediateAnswers) {
  Bytes image = fixtures::PlainIso(40);
  std::string iso = fixtures::WriteTempFile("pdr-reads.iso", image);
  Pdr pdr;
  ASSERT_TRUE(pdr.loaded);
  std::vector<unsigned char> buffer(8 * 2352, 0);
  // An empty drive answers reads and media checks with IORS_NO_MEDIA.
  EXPECT_EQ(pdr.Read('D', 16, 1, buffer.data()).status, IORS_NO_MEDIA); // empty
  EXPECT_EQ(pdr.Function('D', IOR_MEDIA_CHECK).status, IORS_NO_MEDIA);
  ASSERT_EQ(pdr.Insert(PlainRecord('D', iso)), 0u);

  // Sectors 10 to 20 are answered as an invalid sector.
  EXPECT_EQ(pdr.Read('D', 10, 11, buffer.data()).status, IORS_INVALID_SECTOR);
  vxd::RequestResult four = pdr.Read('D', 16, 4, buffer.data());
  EXPECT_TRUE(four.completed);
  EXPECT_EQ(four.status, IORS_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4 * 2048, image.begin() + 16 * 2048));
  // Sectors 38 to 41 pass the end at 40.
  EXPECT_EQ(pdr.Read('D', 38, 4, buffer.data()).status, IORS_READ_ERROR); // past the end
  // A start of 0xFFFFFFF0 plus 0x20 sectors passes 32 bits; the request fails rather than reading
  // a wrapped range.
  EXPECT_EQ(pdr.Read('D', 0xFFFFFFF0u, 0x20, buffer.data()).status, IORS_READ_ERROR);
  EXPECT_EQ(pdr.Read('D', 16, 1, nullptr).status, IORS_READ_ERROR);

  // Raw: 3,000 bytes move one whole sector.
  Bytes bin = fixtures::RawBin(40, 1);
  ASSERT_EQ(pdr.Insert(PlainRecord('E', fixtures::WriteTempFile("pdr-reads.bin", bin), 2352)), 0u);
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  EXPECT_EQ(pdr.Read('E', 17, 3000, buffer.data(), IORF_CHAR_COMMAND).status, IORS_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 2352, bin.begin() + 17 * 2352));
  EXPECT_EQ(buffer[2352], 0xEE);
  EXPECT_EQ(pdr.Read('D', 17, 3000, buffer.data(), IORF_CHAR_COMMAND).status, IORS_READ_ERROR);

  // Scatter/gather: each pair at the next sector.
  std::vector<unsigned char> a(2048), b(2 * 2048), c(5 * 2048);
  // Each pair is a sector count and a buffer, taken at consecutive sectors: a gets 20, b gets 21
  // and 22, and c gets 23. A zero count ends the list. In failing, the third pair would read 38 to
  // 42, past the end. A list whose first pair is zero answers IORS_NO_MEDIA.
  SGD pairs[] = {{1, a.data()}, {2, b.data()}, {1, c.data()}, {0, nullptr}};
  EXPECT_EQ(pdr.Read('D', 20, 0, pairs, IORF_SCATTER_GATHER).status, IORS_SUCCESS);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), image.begin() + 20 * 2048));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), image.begin() + 21 * 2048));
  EXPECT_TRUE(std::equal(c.begin(), c.begin() + 2048, image.begin() + 23 * 2048));
  SGD failing[] = {{1, a.data()}, {1, b.data()}, {5, c.data()}, {0, nullptr}};
  EXPECT_EQ(pdr.Read('D', 36, 0, failing, IORF_SCATTER_GATHER).status, IORS_READ_ERROR);
  SGD none[] = {{0, a.data()}};
  EXPECT_EQ(pdr.Read('D', 20, 0, none, IORF_SCATTER_GATHER).status, IORS_NO_MEDIA);

  struct Case {
    USHORT function;
    USHORT status;
  } const kFunctions[] = {
      {IOR_WRITE, 22},
      {IOR_VERIFY, 22},
      {IOR_CANCEL, 22},
      {IOR_WRITEV, 22},
      {IOR_REQUEST_SENSE, 22},
      {IOR_LOAD_MEDIA, 0},
      {IOR_LOCK_MEDIA, 0},
      {IOR_UNLOCK_MEDIA, 0},
      {IOR_COMPUTE_GEOM, 0},
      {IOR_MEDIA_CHECK, 25},
      {IOR_MEDIA_CHECK_RESET, 25},
      {99, 22},
  };
  // Each of these functions completes at once with its status.
  for (const Case& c : kFunctions) {
    SCOPED_TRACE(c.function);
    vxd::RequestResult r = pdr.Function('D', c.function);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.status, c.status);
  }
  // Eject posts the event with the letter.
  EXPECT_EQ(pdr.Function('D', IOR_EJECT_MEDIA).status, 0);
  DriveEvent event{};
  DWORD returned = 0;
  EXPECT_EQ(pdr.Control(IOCTL_VCD_GET_EVENT, nullptr, 0, &event, sizeof event, &returned), 0u);
  EXPECT_EQ(event.code, DRIVE_EVENT_EJECT);
  EXPECT_EQ(event.driveLetter, 'D');
}

// A record for any container type, with plainImage 0.
MountRecord ContainerRecord(char letter, const std::string& path, ContainerType type) {
  MountRecord record{};
  record.driveLetter = letter;
  record.typeOrOffset = static_cast<std::int32_t>(type);
  EXPECT_TRUE(protocol::StorePathField(record.imagePath, path));
  return record;
}

// Concatenates the sector generator's output for sectors 0 to count - 1.
Bytes Sectors(Bytes (*sector)(std::uint32_t), std::uint32_t count) {
  Bytes all;
  for (std::uint32_t n = 0; n < count; ++n) {
    Bytes s = sector(n);
    all.insert(all.end(), s.begin(), s.end());
  }
  return all;
}

// An extended container of subtype 5 whose three tracks are blocked data of sectors 16 to 315,
// at 00:02:00, 00:12:00 and 00:22:00; the track area's lead-out is 01:00:00.
Bytes FcdExtTracks() {
  fixtures::FcdExtContainer c;
  c.header = {5, 2, 32768, 316 * 2048};
  c.area.firstTrack = 1;
  c.area.lastTrack = 3;
  c.area.leadOut = cd::PackMsf({1, 0, 0});
  std::vector<fixtures::FcdTrack> tracks;
  for (std::uint32_t t = 0; t < 3; ++t) {
    // Track t covers sectors 16 + 100t to 115 + 100t with cooked data from that sector, starting
    // at 00:02:00 + 10t seconds. Track 2 thus ends at sector 315, which puts the end at 316.
    tracks.push_back({16 + t * 100, 115 + t * 100, 1, fixtures::CookedStream(16 + t * 100, 100)});
    c.area.entries[t].start = cd::PackMsf({0, 2 + t * 10, 0});
  }
  c.body = fixtures::FcdTrackTableBody(c.BodyOffset(), tracks);
  return c.Write();
}

TEST(PortDriverRequests, EveryImageKindReadsAsItsSectors) {
  fixtures::QniImage qni;
  qni.sectorCount = 40;
  Bytes iso = fixtures::PlainIso(40);
  Bytes qniCooked;
  for (std::uint32_t n = 0; n < 40; ++n) {
    Bytes s = fixtures::QniCookedBytes(qni, n);
    qniCooked.insert(qniCooked.end(), s.begin(), s.end());
  }
  fixtures::FarStoneSpec blocked;
  blocked.sectorTotal = 40;
  blocked.sectorsPerBlock = 4;
  blocked.storedBlocks = {1};
  fixtures::FarStoneSpec unblocked;
  unblocked.sectorTotal = 40;
  unblocked.withVolume = true;
  Bytes unblockedSectors;
  for (std::uint32_t n = 0; n < 40; ++n) {
    Bytes s = fixtures::FarStoneSector(unblocked, n);
    unblockedSectors.insert(unblockedSectors.end(), s.begin(), s.end());
  }
  Bytes cooked56 = Sectors(fixtures::CookedSector, 56);
  fixtures::FcdExtContainer ext1;
  // A single blocked track of 24 cooked sectors from 16, so the end is 40. It shares the expected
  // bytes of cooked56 up to there.
  ext1.header = {1, 0, 16384, 40 * 2048};
  ext1.area.firstTrack = ext1.area.lastTrack = 1;
  ext1.body = fixtures::FcdIndexedBlocks(
      ext1.BodyOffset(),
      fixtures::FcdBlocks(fixtures::CookedStream(16, 24), 16384, fixtures::FcdPacking::Codec));
  struct Case {
    const char* name;
    Bytes file;
    MountRecord record; // for drive E, the path filled in below
    std::uint32_t end;  // the first sector past the disc
    Bytes expected;     // cooked sectors from 0
    Bytes raw;          // raw sectors from 0, for images that keep them
  } kCases[] = {
      {"ISO", iso, PlainRecord('E', ""), 40, iso, {}},
      {"BIN mode 1", fixtures::RawBin(40, 1), PlainRecord('E', "", 2352), 40, iso,
       fixtures::RawBin(40, 1)},
      {"BIN mode 2", fixtures::RawBin(40, 2), PlainRecord('E', "", 2352), 40, iso,
       fixtures::RawBin(40, 2)},
      {"QNI", fixtures::WriteQni(qni), QniRecord('E', ""), 40, qniCooked, {}},
      {"FCD basic, blocked",
       fixtures::FcdBasicContainer(
           1, 32768,
           fixtures::FcdIndexedBlocks(512,
                                      fixtures::FcdBlocks(fixtures::CookedStream(16, 40), 32768,
                                                          fixtures::FcdPacking::Codec))),
       ContainerRecord('E', "", ContainerType::CONTAINER_FCD_BASIC),
       56,
       cooked56,
       {}},
      {"FCD extended, blocked",
       ext1.Write(),
       ContainerRecord('E', "", ContainerType::CONTAINER_FCD_EXT),
       40,
       cooked56,
       {}},
      {"FCD extended, tracks",
       FcdExtTracks(),
       ContainerRecord('E', "", ContainerType::CONTAINER_FCD_EXT),
       316,
       Sectors(fixtures::CookedSector, 316),
       {}},
      {"FarStone, blocked",
       fixtures::FarStoneImage(blocked),
       ContainerRecord('E', "", ContainerType::CONTAINER_FARSTONE),
       40,
       Sectors(fixtures::CookedSector, 40),
       {}},
      {"FarStone, unblocked",
       fixtures::FarStoneImage(unblocked),
       ContainerRecord('E', "", ContainerType::CONTAINER_FARSTONE),
       40,
       unblockedSectors,
       {}},
  };
  Pdr pdr;
  ASSERT_TRUE(pdr.loaded);
  // Every case inserts into E without removing. Each insert replaces the image the previous case
  // left.
  for (Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = fixtures::WriteTempFile(std::string("pdr-kind-") + c.name, c.file);
    ASSERT_TRUE(protocol::StorePathField(c.record.imagePath, path));
    ASSERT_EQ(pdr.Insert(c.record), 0u);
    // Sectors 16 to the end in runs of at most 16 (the request's 64 KiB), then the end itself.
    std::vector<unsigned char> buffer(16 * 2048);
    // Runs of 16 sectors. For example, an end of 40 reads 16 sectors at 16, then 8 at 32.
    for (std::uint32_t at = 16; at < c.end; at += 16) {
      std::uint32_t count = std::min<std::uint32_t>(16, c.end - at);
      SCOPED_TRACE(at);
      ASSERT_EQ(pdr.Read('E', at, count, buffer.data()).status, IORS_SUCCESS);
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + count * 2048,
                             c.expected.begin() + at * 2048));
    }
    EXPECT_EQ(pdr.Read('E', c.end, 1, buffer.data()).status, IORS_READ_ERROR);
    std::vector<unsigned char> raw(2352);
    // Only the BIN cases keep raw sectors. They are read one 2352-byte sector per request, and
    // each must match the file.
    for (std::uint32_t at = 16; at < c.end && !c.raw.empty(); ++at) {
      ASSERT_EQ(pdr.Read('E', at, 2352, raw.data(), IORF_CHAR_COMMAND).status, IORS_SUCCESS);
      ASSERT_TRUE(std::equal(raw.begin(), raw.end(), c.raw.begin() + at * 2352)) << at;
    }
  }
}

// A request whose completion sends the next one: to another DCB it is served at once, to the DCB
// being drained after the running request; each completes once, in the order sent.
TEST(PortDriverRequests, ACompletionThatSubmitsIsServedOnceInOrder) {
  Bytes image = fixtures::PlainIso(40);
  std::string iso = fixtures::WriteTempFile("pdr-chain.iso", image);
  Pdr pdr;
  ASSERT_TRUE(pdr.loaded);
  ASSERT_EQ(pdr.Insert(PlainRecord('D', iso)), 0u);
  ASSERT_EQ(pdr.Insert(PlainRecord('E', iso)), 0u);
  std::string order;
  std::vector<unsigned char> a(2048), b(2048), c(2048);
  struct Request {
    DCB* dcb;
    IOR ior;
  };
  auto read = [&pdr](char letter, std::uint32_t sector, void* buffer) {
    Request r{pdr.vmm.DcbOfLetter(letter), {}};
    r.ior.IOR_func = IOR_READ;
    r.ior.IOR_start_addr[0] = sector;
    r.ior.IOR_xfer_count = 1;
    r.ior.IOR_buffer_ptr = buffer;
    return r;
  };
  Request ra = read('D', 20, a.data());
  Request rb = read('E', 21, b.data());
  Request rc = read('D', 22, c.data());
  vxd::RequestResult bResult, cResult;
  // A's completion sends B to E, which is served inside it. B's completion sends C to D, whose
  // drain is still running A, so C waits and completes after B returns. That gives "A0B0C0", with
  // C's submit not completed at once.
  vxd::RequestResult aResult = pdr.vmm.SubmitRequest(ra.dcb, &ra.ior, [&](const IOR& done) {
    order += "A" + std::to_string(done.IOR_status);
    bResult = pdr.vmm.SubmitRequest(rb.dcb, &rb.ior, [&](const IOR& d) {
      order += "B" + std::to_string(d.IOR_status);
      cResult = pdr.vmm.SubmitRequest(
          rc.dcb, &rc.ior, [&](const IOR& e) { order += "C" + std::to_string(e.IOR_status); });
    });
  });
  EXPECT_EQ(order, "A0B0C0");
  EXPECT_TRUE(aResult.completed);
  EXPECT_TRUE(bResult.completed);
  EXPECT_FALSE(cResult.completed); // queued behind the drain of D that was running
  EXPECT_TRUE(std::equal(a.begin(), a.end(), image.begin() + 20 * 2048));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), image.begin() + 21 * 2048));
  EXPECT_TRUE(std::equal(c.begin(), c.end(), image.begin() + 22 * 2048));
  // Both drains ended: the next requests are served at once.
  EXPECT_TRUE(pdr.Read('D', 16, 1, a.data()).completed);
  EXPECT_TRUE(pdr.Read('E', 16, 1, b.data()).completed);
}

// The 32-byte parameter block of an IOR_GEN_IOCTL, with the request's result. U32 reads four bytes
// at an offset in host order.
struct Ioctl {
  vxd::RequestResult result;
  std::array<unsigned char, 32> b{};
  std::uint32_t U32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }
};

// Byte 0 takes first, then each value is copied at its offset. The block goes to the letter's DCB,
// and the request status must equal the ioctl's own return.
Ioctl GenIoctl(Pdr& pdr, char letter, ULONG code,
               std::vector<std::pair<std::size_t, std::uint32_t>> in = {},
               unsigned char first = 0) {
  Ioctl answer;
  answer.b[0] = first;
  for (auto [at, v] : in) {
    std::memcpy(answer.b.data() + at, &v, 4);
  }
  IOR ior{};
  ior.IOR_func = IOR_GEN_IOCTL;
  ior.IOR_ioctl_function = code;
  ior.IOR_ioctl_buffer_ptr = answer.b.data();
  answer.result = pdr.vmm.SubmitRequest(pdr.vmm.DcbOfLetter(letter), &ior);
  EXPECT_EQ(answer.result.status, answer.result.ioctlReturn);
  return answer;
}

// Packs minute, second and frame into one word: Msf(7, 30, 0) is 0x071E00. The driver's answers
// use the same packing.
constexpr std::uint32_t Msf(std::uint32_t m, std::uint32_t s, std::uint32_t f) {
  return m << 16 | s << 8 | f;
}

// Takes the next queued drive event, expecting GET_EVENT to succeed.
DriveEvent TakeEvent(Pdr& pdr) {
  DriveEvent event{};
  DWORD returned = 0;
  EXPECT_EQ(pdr.Control(IOCTL_VCD_GET_EVENT, nullptr, 0, &event, sizeof event, &returned), 0u);
  return event;
}

TEST(PortDriverAudio, AQniAudioDiscPlaysStopsAndResumes) {
  // Tracks 2 and 3 have track files; track 2 starts at 05:00:00, track 3 at 10:00:00. The image
  // lies in a folder deep enough that its track path passes 200 bytes.
  fixtures::QniImage image;
  image.imageType = kQniAudioCd;
  image.sectorCount = 60000;
  image.tracks = {{2, 22500, 45000, "Disc02.wav"}, {3, 45000, 59850, "Disc03.wav"}};
  // A temporary file name is made and removed only to get a unique folder. The 180-byte subfolder
  // pushes the track path past 200 bytes.
  std::string folder = fixtures::WriteTempFile("pdr-deep", {});
  std::filesystem::remove(folder);
  folder += "/" + std::string(180, 'f');
  std::filesystem::create_directories(folder);
  std::string path = folder + "/audio.qni";
  Bytes bytes = fixtures::WriteQni(image);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Pdr pdr;
  ASSERT_EQ(pdr.Insert(QniRecord('D', path)), 0u);

  // A play before any status query plays (audioDisc is known from the mount).
  Ioctl play = GenIoctl(pdr, 'D', 0xCD0E, {{8, Msf(7, 30, 0)}, {12, Msf(9, 0, 0)}});
  EXPECT_EQ(play.result.status, 0);
  DriveEvent event = TakeEvent(pdr);
  EXPECT_EQ(event.code, DRIVE_EVENT_PLAY);
  EXPECT_EQ(event.driveIndex, 0u);
  EXPECT_EQ(event.startFrame, 11250u); // 02:30:00 into track 2
  EXPECT_EQ(std::string(event.trackFile), folder + "/Disc02.wav");
  EXPECT_GT(std::string(event.trackFile).size(), 200u);
  EXPECT_EQ(pdr.vmm.DcbOfLetter('D')->DCB_audio_state, 1u);

  // While playing, the status word carries 0x4000 beyond the 0x390 an idle audio disc answers.
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD02).U32(4), 0x4390u);
  Ioctl position = GenIoctl(pdr, 'D', 0xCD07);
  // After the leading byte come track 2 and index 1, then 02:30:00 within the track, a zero, and
  // 07:30:00 on the disc.
  EXPECT_EQ(std::vector<int>(position.b.begin() + 4, position.b.begin() + 14),
            (std::vector<int>{0x01, 2, 1, 2, 30, 0, 0, 7, 30, 0}));
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0E, {{8, Msf(7, 0, 0)}, {12, Msf(8, 0, 0)}}).result.status,
            22); // already playing

  // Drive index 0 at 300 frames, that is 4 s into the track. The position becomes 00:04:00 in the
  // track and 05:04:00 on the disc.
  AudioPositionReport report{0, 300};
  EXPECT_EQ(pdr.Control(IOCTL_VCD_SET_AUDIO_POSITION, &report, sizeof report, nullptr, 0), 0u);
  position = GenIoctl(pdr, 'D', 0xCD07);
  EXPECT_EQ(std::vector<int>(position.b.begin() + 7, position.b.begin() + 14),
            (std::vector<int>{0, 4, 0, 0, 5, 4, 0}));

  // Stop while playing pauses (82); resume plays the track again from the position (80).
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0F).result.status, 0);
  EXPECT_EQ(TakeEvent(pdr).code, DRIVE_EVENT_PAUSED);
  // 3 while paused. The resume point is the track start plus the reported 300 frames, and the
  // resume plays from that same frame.
  Ioctl status = GenIoctl(pdr, 'D', 0xCD08);
  EXPECT_EQ(status.U32(4), 3u);
  EXPECT_EQ(status.U32(12), Msf(5, 4, 0)); // the resume point
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD10).result.status, 0);
  event = TakeEvent(pdr);
  EXPECT_EQ(event.code, DRIVE_EVENT_PLAY);
  EXPECT_EQ(event.startFrame, 300u);
  EXPECT_EQ(std::string(event.trackFile), folder + "/Disc02.wav");

  // Stop, stop: paused, then stopped with the position back at 0.
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0F).result.status, 0);
  EXPECT_EQ(TakeEvent(pdr).code, DRIVE_EVENT_PAUSED);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0F).result.status, 0);
  EXPECT_EQ(TakeEvent(pdr).code, DRIVE_EVENT_STOPPED);
  // After the second stop, the word is 2, as for a drive not playing.
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD08).U32(4), 2u);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD07).b[9], 0);

  // The player's end report idles a play; start = end plays nothing.
  ASSERT_EQ(GenIoctl(pdr, 'D', 0xCD0E, {{8, Msf(10, 0, 0)}, {12, Msf(11, 0, 0)}}).result.status, 0);
  EXPECT_EQ(TakeEvent(pdr).code, DRIVE_EVENT_PLAY);
  report = {0, -1};
  EXPECT_EQ(pdr.Control(IOCTL_VCD_SET_AUDIO_POSITION, &report, sizeof report, nullptr, 0), 0u);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD08).U32(4), 2u);
  // A play whose start equals its end succeeds but posts an event with no action.
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0E, {{8, Msf(6, 0, 0)}, {12, Msf(6, 0, 0)}}).result.status, 0);
  EXPECT_EQ(TakeEvent(pdr).code, DRIVE_EVENT_NONE);
  // Track 1 has no file: nothing plays.
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0E, {{8, Msf(1, 0, 0)}, {12, Msf(2, 0, 0)}}).result.status, 22);

  // The disc and its tracks; the lead-out two seconds above the TOC's.
  Ioctl disc = GenIoctl(pdr, 'D', 0xCD0B);
  EXPECT_EQ(disc.U32(4), 1u);
  EXPECT_EQ(disc.U32(8), 3u);
  EXPECT_EQ(disc.U32(12), Msf(13, 24, 0));
  struct Track {
    std::uint32_t t;
    USHORT status;
    std::uint32_t start;
  } const kTracks[] = {
      {0, 16, 0}, {1, 0, Msf(0, 2, 0)}, {2, 0, Msf(5, 0, 0)}, {3, 0, Msf(10, 0, 0)}, {4, 16, 0}};
  for (const Track& t : kTracks) {
    SCOPED_TRACE(t.t);
    Ioctl track = GenIoctl(pdr, 'D', 0xCD0C, {{4, t.t}});
    EXPECT_EQ(track.result.status, t.status);
    if (t.status == 0) {
      EXPECT_EQ(track.U32(8), t.start);
      EXPECT_EQ(track.U32(12) & 0x40, 0u); // audio
    }
  }
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD09).U32(4), 0xFF01FF00u);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD11).result.status, 22);
  // The same unknown code answers 0 or 22 depending only on the first byte of the block.
  EXPECT_EQ(GenIoctl(pdr, 'D', 0x1234, {}, 'J').result.status, 0);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0x1234, {}, 'K').result.status, 22);
}

// A plain image answers status and disc queries but refuses position and play. The status word's
// preset 0xFFFFFFFF is overwritten with 0. After remove all, even status answers 24.
TEST(PortDriverAudio, OtherImagesAnswerAsDataDiscs) {
  std::string iso = fixtures::WriteTempFile("pdr-audio-plain.iso", fixtures::PlainIso(40));
  Pdr pdr;
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD02).result.status, 22); // empty
  ASSERT_EQ(pdr.Insert(PlainRecord('D', iso)), 0u);
  Ioctl status = GenIoctl(pdr, 'D', 0xCD02, {{4, 0xFFFFFFFFu}});
  EXPECT_EQ(status.result.status, 0);
  EXPECT_EQ(status.U32(4), 0u);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0B).result.status, 0);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD07).result.status, 22);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0E).result.status, 22);
  DWORD returned = 0;
  EXPECT_EQ(pdr.Control(IOCTL_VCD_REMOVE_ALL, nullptr, 0, nullptr, 0, &returned, true), 0u);
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD02).result.status, 24); // not ready
}

// The answers of the CD-audio codes by what the drive holds: images with a track table answer
// from it, the others as data discs; an empty drive 22, a driver that is not ready 24.
TEST(PortDriverAudio, TheCodesAnswerByImageKind) {
  fixtures::QniImage qniAudio;
  qniAudio.imageType = kQniAudioCd;
  qniAudio.sectorCount = 60000;
  qniAudio.tracks = {{2, 22500, 45000, "Disc02.wav"}, {3, 45000, 59850, "Disc03.wav"}};
  fixtures::FarStoneSpec farStone;
  farStone.sectorTotal = 40;
  farStone.sectorsPerBlock = 4;
  farStone.trackCount = 2;
  // The same tracks marked as data.
  fixtures::FcdExtContainer fcdData;
  fcdData.header = {5, 2, 32768, 116 * 2048};
  fcdData.area.firstTrack = 1;
  fcdData.area.lastTrack = 1;
  fcdData.area.leadOut = cd::PackMsf({0, 4, 0});
  fcdData.area.entries[0] = {cd::PackMsf({0, 2, 0}), 0x41};
  fcdData.body = fixtures::FcdTrackTableBody(fcdData.BodyOffset(),
                                             {{16, 115, 1, fixtures::CookedStream(16, 100)}});
  struct Answers {
    USHORT status, disc, track, position, channels, j;
    std::uint32_t statusWord;
  };
  // kData refuses the track codes. kAudio answers every code and the idle status word. An empty
  // drive leaves the preset 0xFFFFFFFF untouched.
  constexpr Answers kData = {0, 0, 22, 22, 22, 22, 0};
  constexpr Answers kAudio = {0, 0, 0, 0, 0, 0, 0x390};
  struct Case {
    const char* name;
    Bytes file; // none: the drive stays empty
    MountRecord record;
    Answers answers;
    bool notReady = false;
  } kCases[] = {
      {"plain", fixtures::PlainIso(40), PlainRecord('D', ""), kData},
      {"QNI audio", fixtures::WriteQni(qniAudio), QniRecord('D', ""), kAudio},
      {"FCD audio", FcdExtTracks(), ContainerRecord('D', "", ContainerType::CONTAINER_FCD_EXT),
       kAudio},
      {"FCD data",
       fcdData.Write(),
       ContainerRecord('D', "", ContainerType::CONTAINER_FCD_EXT),
       {0, 0, 0, 0, 0, 0, 0}},
      {"FarStone with tracks", fixtures::FarStoneImage(farStone),
       ContainerRecord('D', "", ContainerType::CONTAINER_FARSTONE), kData},
      {"empty", {}, {}, {22, 22, 22, 22, 22, 22, 0xFFFFFFFFu}},
      {"not ready",
       fixtures::PlainIso(40),
       PlainRecord('D', ""),
       {24, 24, 24, 24, 24, 24, 0xFFFFFFFFu},
       true},
  };
  for (Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh driver per case, so remove all in the not-ready case does not carry over.
    Pdr pdr;
    ASSERT_TRUE(pdr.loaded);
    if (!c.file.empty()) {
      std::string path = fixtures::WriteTempFile(std::string("pdr-codes-") + c.name, c.file);
      ASSERT_TRUE(protocol::StorePathField(c.record.imagePath, path));
      ASSERT_EQ(pdr.Insert(c.record), 0u);
    }
    if (c.notReady) {
      DWORD returned = 0;
      ASSERT_EQ(pdr.Control(IOCTL_VCD_REMOVE_ALL, nullptr, 0, nullptr, 0, &returned, true), 0u);
    }
    Ioctl status = GenIoctl(pdr, 'D', 0xCD02, {{4, 0xFFFFFFFFu}});
    EXPECT_EQ(status.result.status, c.answers.status);
    EXPECT_EQ(status.U32(4), c.answers.statusWord);
    EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0B).result.status, c.answers.disc);
    EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0C, {{4, 1}}).result.status, c.answers.track);
    EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD07).result.status, c.answers.position);
    EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD09).result.status, c.answers.channels);
    EXPECT_EQ(GenIoctl(pdr, 'D', 0x1234, {}, 'J').result.status, c.answers.j);
  }
}

// 0xCD0B and 0xCD0C of a QNI audio image tell what the NT driver's READ_TOC of the same image
// tells: its tracks at the same addresses, the lead-out two seconds later (the track area's).
TEST(PortDriverAudio, DiscAndTracksAgreeWithTheNtTableOfContents) {
  fixtures::QniImage image;
  image.imageType = kQniAudioCd;
  image.sectorCount = 60000;
  image.tracks = {{2, 22500, 45000, "Disc02.wav"}, {3, 45000, 59850, "Disc03.wav"}};
  std::string path = fixtures::WriteTempFile("pdr-toc.qni", fixtures::WriteQni(image));
  std::filesystem::path file(path);

  nttest::InstalledDriver nt;
  ASSERT_EQ(nt.entryStatus, STATUS_SUCCESS);
  // The NT driver opens images by a drive-letter path, so C: is mapped to the image's folder. The
  // VMM driver is given the host path directly.
  nt.paths->MapLetter('C', file.parent_path().string());
  std::unique_ptr<nt::DeviceHandle> drive = nt.Open("D:");
  ASSERT_NE(drive, nullptr);
  MountRecord record = QniRecord('D', "C:\\" + file.filename().string());
  ASSERT_EQ(drive->DeviceControl(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0).status,
            STATUS_SUCCESS);
  // 804 bytes is a CDROM_TOC: a four-byte header, then 100 track entries of 8 bytes.
  std::array<std::uint8_t, 804> toc{};
  nt::RequestOptions verified;
  verified.stackFlags = SL_OVERRIDE_VERIFY_VOLUME;
  nt::IoResult read =
      drive->DeviceControl(IOCTL_CDROM_READ_TOC, nullptr, 0, toc.data(), toc.size(), verified);
  ASSERT_EQ(read.status, STATUS_SUCCESS);
  // Bytes 2 and 3 of the TOC header are the first and last track numbers.
  const std::uint32_t first = toc[2];
  const std::uint32_t last = toc[3];
  ASSERT_EQ(last, 3u);

  Pdr pdr;
  ASSERT_EQ(pdr.Insert(QniRecord('D', path)), 0u);
  Ioctl disc = GenIoctl(pdr, 'D', 0xCD0B);
  ASSERT_EQ(disc.result.status, 0);
  EXPECT_EQ(disc.U32(4), first);
  EXPECT_EQ(disc.U32(8), last);
  // Bytes 5 to 7 of an entry hold its minute, second and frame. They are packed the same way as
  // the VMM answers.
  auto entryMsf = [&toc](std::uint32_t index) {
    const std::uint8_t* e = toc.data() + 4 + index * 8;
    return std::uint32_t{e[5]} << 16 | std::uint32_t{e[6]} << 8 | e[7];
  };
  // The lead-out entry follows the last track's entry and carries track number 0xAA.
  const std::uint8_t* leadOut = toc.data() + 4 + (last - first + 1) * 8;
  ASSERT_EQ(leadOut[2], 0xAA);
  // 150 frames is 2 s at 75 frames per second, added to the NT lead-out.
  EXPECT_EQ(disc.U32(12), cd::PackMsf(cd::MsfFromFrames(
                              cd::FramesFromMsf(cd::UnpackMsf(entryMsf(last - first + 1))) + 150)));
  for (std::uint32_t t = first; t <= last; ++t) {
    SCOPED_TRACE(t);
    const std::uint8_t* e = toc.data() + 4 + (t - first) * 8;
    ASSERT_EQ(e[2], t);
    Ioctl track = GenIoctl(pdr, 'D', 0xCD0C, {{4, t}});
    ASSERT_EQ(track.result.status, 0);
    EXPECT_EQ(track.U32(8), entryMsf(t - first));
    // The control and ADR nibbles of the entry, swapped.
    EXPECT_EQ(track.b[12], static_cast<std::uint8_t>(e[1] << 4 | e[1] >> 4));
  }
  // One past the last track answers 16, as track 4 did in the audio test.
  EXPECT_EQ(GenIoctl(pdr, 'D', 0xCD0C, {{4, last + 1}}).result.status, 16);
}

// A path that fills its field without a NUL is read only within the field: the ring-0 open, which
// refuses a path it cannot find the end of, is asked for the field's text, and nothing opens.
TEST(PortDriver, AnUnterminatedPathIsReadOnlyWithinItsField) {
  std::vector<std::string> asked;
  Pdr pdr({}, [&asked](Pdr& p) {
    // Records every path the ring-0 open is asked for. Returning nullopt maps it to nothing, so
    // nothing opens.
    p.vmm.SetPathMap([&asked](std::string_view path) -> std::optional<std::string> {
      asked.emplace_back(path);
      return std::nullopt;
    });
  });
  ASSERT_TRUE(pdr.loaded);
  MountRecord record = PlainRecord('D', "/x");
  std::memset(record.imagePath, 'x', sizeof record.imagePath);
  EXPECT_EQ(pdr.Insert(record), 50u);
  // Exactly one request is made, for the field's first 255 bytes; the last byte is never part of
  // the path.
  EXPECT_EQ(asked, std::vector<std::string>{std::string(sizeof record.imagePath - 1, 'x')});
  EXPECT_EQ(pdr.vmm.Ring0FilesOpen(), 0u);
}

} // namespace
