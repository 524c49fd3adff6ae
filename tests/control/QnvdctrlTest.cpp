// The control library's exports in the test's process: the requests they send to a driver
// stand-in on both platforms, the NT volume broadcasts, the image kinds and the QNI header texts.
// DLL_Init runs in a program of its own (QnvdctrlDriveTest).
#include "control/Qnvdctrl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/DriveProtocol.h"
#include "dbt.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/control/FakeDriver.h"
#include "tests/support/FcdImages.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"

namespace {

using controltest::FakeDriver;
using controltest::Reply;
using controltest::Request;
using fixtures::Bytes;
using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;

// Writes bytes to a host path and returns that path; the unnamed stream closes at the end of its
// statement, so the file is complete when the path is returned.
std::string WriteHostFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Writes into the scratch folder and returns the converted path that the exports take.
std::string WriteImage(const TestRoot& root, const std::string& name, const Bytes& bytes) {
  return qnvwin32::WindowsPathFromHost(WriteHostFile(root.Scratch() + "/" + name, bytes));
}

// One-letter string for SCOPED_TRACE labels.
std::string Letter(char c) {
  return std::string(1, c);
}

// The fields of a volume device-change record in their order in memory; the defaulted == compares
// every field, event included.
struct Broadcast {
  WPARAM event = 0;
  DWORD size = 0, deviceType = 0, reserved = 0, unitMask = 0;
  WORD flags = 0;
  bool operator==(const Broadcast&) const = default;
};

Broadcast VolumeBroadcast(WPARAM event, char letter) {
  // An 18-byte record (four 4-byte fields and a 2-byte flags word) with one unit-mask bit per
  // letter: 'E' gives 1 << 4 = 16.
  return {event, 18, DBT_DEVTYP_VOLUME, 0, 1u << (letter - 'A'), DBTF_MEDIA};
}

// A window of the test thread that collects the device-change broadcasts posted to it.
class TestWindow {
public:
  TestWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QnvdctrlTestWindow";
    // A second registration of the class fails, but the class from the first stays registered, so
    // CreateWindowExA still finds it.
    RegisterClassA(&wc);
    // A top-level window with no parent, so broadcasts to top-level windows reach it; it is never
    // shown.
    hwnd_ = CreateWindowExA(0, "QnvdctrlTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr);
  }
  ~TestWindow() { DestroyWindow(hwnd_); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // What arrived before a marker posted now (posted messages keep their order).
  std::vector<Broadcast> Take() {
    std::vector<Broadcast> seen;
    // Posted messages come out in the order posted, so everything queued before the marker is seen
    // before it; the wait gives up after 10 seconds.
    EXPECT_TRUE(PostMessageA(hwnd_, kMarker, 0, 0));
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 10000) {
      MSG msg;
      // With a null window, messages for any window of this thread are taken; those that are
      // neither the marker nor a device change are dropped.
      if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        Sleep(1);
        continue;
      }
      if (msg.message == kMarker) {
        return seen;
      }
      // lParam 0 means there is no record to read. The fields are copied by byte offset (0, 4, 8,
      // 12, 16) with memcpy, so no field is read through a pointer of its own type.
      if (msg.message == WM_DEVICECHANGE && msg.lParam != 0) {
        Broadcast b;
        b.event = msg.wParam;
        const char* record = reinterpret_cast<const char*>(msg.lParam);
        std::memcpy(&b.size, record, sizeof b.size);
        std::memcpy(&b.deviceType, record + 4, 4);
        std::memcpy(&b.reserved, record + 8, 4);
        std::memcpy(&b.unitMask, record + 12, 4);
        std::memcpy(&b.flags, record + 16, 2);
        seen.push_back(b);
      }
    }
    ADD_FAILURE() << "the marker did not arrive";
    return seen;
  }
  [[nodiscard]] HWND Handle() const { return hwnd_; }

private:
  // In the WM_APP range, where no system message lies.
  static constexpr UINT kMarker = WM_APP + 77;
  HWND hwnd_ = nullptr;
};

MountRecord RecordOf(const Request& request) {
  // Zero-filled, so a short input leaves the rest zero after the size mismatch is reported; min
  // keeps the copy within both the input and the record.
  MountRecord record{};
  EXPECT_EQ(request.input.size(), sizeof record);
  std::memcpy(&record, request.input.data(), std::min(request.input.size(), sizeof record));
  return record;
}

// On Windows 9x every request goes to the QNVDRIVE control device, and the drive letter travels
// inside the request.
TEST(Qnvdctrl, Windows9xSendsEveryDriveRequestToTheControlDevice) {
  TestRoot root(Platform::Win9x);
  TestWindow window;
  FakeDriver driver({"QNVDRIVE"});
  std::string iso = WriteImage(root, "disc.iso", fixtures::PlainIso(40));

  EXPECT_EQ(InsertImage('E', iso.c_str(), 1), 0);
  std::vector<Request> sent = driver.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].device, "QNVDRIVE");
  EXPECT_EQ(sent[0].code, IOCTL_VCD_INSERT_IMAGE);
  MountRecord record = RecordOf(sent[0]);
  EXPECT_EQ(record.driveLetter, 'E');
  EXPECT_EQ(record.plainImage, 1);
  EXPECT_EQ(record.notify, 1);
  // The record names drive E, the plain image, the notify flag from the call and a 2048-byte
  // sector size.
  EXPECT_EQ(record.sectorSize, 2048);
  EXPECT_EQ(text::FieldBytes(record.imagePath), iso);
  driver.Clear();

  // The driver's answer decides the insert; the removal is sent whatever it answers.
  driver.Answer(IOCTL_VCD_INSERT_IMAGE, {ERROR_NOT_SUPPORTED, ""});
  driver.Answer(IOCTL_VCD_REMOVE_IMAGE, {ERROR_NOT_SUPPORTED, ""});
  // The refused insert answers 2, while the refused removal still answers 0.
  EXPECT_EQ(InsertImage('F', iso.c_str(), 0), 2);
  EXPECT_EQ(RemoveImage('E'), 0);
  char path[300];
  // The 'x' fill shows whether the export writes the NUL that ends the path.
  std::memset(path, 'x', sizeof path);
  driver.Answer(IOCTL_VCD_QUERY_IMAGE_PATH, {0, "C:\\IMAGES\\DISC.ISO" + std::string(1, '\0')});
  EXPECT_EQ(QueryImageFilePath('E', path, 260), 1);
  EXPECT_STREQ(path, "C:\\IMAGES\\DISC.ISO");
  // An empty drive answers success and writes nothing: the caller sees an empty string.
  driver.Answer(IOCTL_VCD_QUERY_IMAGE_PATH, {0, ""});
  // An answer with no text gives 0 and an empty string in the caller's buffer.
  EXPECT_EQ(QueryImageFilePath('G', path, 260), 0);
  EXPECT_EQ(path[0], '\0');
  sent = driver.Requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].code, IOCTL_VCD_INSERT_IMAGE);
  EXPECT_EQ(RecordOf(sent[0]).notify, 0);
  // Removal and query carry only the letter as input; the queries name the 260 bytes the caller
  // passed, the removal none.
  EXPECT_EQ(sent[1], (Request{"QNVDRIVE", IOCTL_VCD_REMOVE_IMAGE, "E", 0}));
  EXPECT_EQ(sent[2], (Request{"QNVDRIVE", IOCTL_VCD_QUERY_IMAGE_PATH, "E", 260}));
  EXPECT_EQ(sent[3], (Request{"QNVDRIVE", IOCTL_VCD_QUERY_IMAGE_PATH, "G", 260}));
  // Windows 9x announces the medium itself: the library broadcasts nothing.
  EXPECT_TRUE(window.Take().empty());
}

TEST(Qnvdctrl, Windows9xWithoutTheDriverFailsEveryDriveRequest) {
  TestRoot root(Platform::Win9x);
  std::string iso = WriteImage(root, "disc.iso", fixtures::PlainIso(40));
  // With no driver device both changes answer 2, the query answers 0 with its buffer cleared, and
  // DLL_Exit answers -1.
  EXPECT_EQ(InsertImage('E', iso.c_str(), 1), 2);
  EXPECT_EQ(RemoveImage('E'), 2);
  char path[16] = "canary";
  EXPECT_EQ(QueryImageFilePath('E', path, sizeof path), 0);
  EXPECT_EQ(path[0], '\0');
  EXPECT_EQ(DLL_Exit(), -1);
}

// On NT each request goes to the drive's own device E:, and InsertImage first sends a removal. The
// loop runs once with BroadcastSystemMessage and once with it hidden, when nothing is announced.
TEST(Qnvdctrl, NtInsertRemovesFirstAndBroadcastsTheVolumeChanges) {
  TestRoot root;
  TestWindow window;
  FakeDriver driver({"E:", "QNVDRIVE"});
  std::string iso = WriteImage(root, "disc.iso", fixtures::PlainIso(40));
  const Broadcast removal = VolumeBroadcast(DBT_DEVICEREMOVECOMPLETE, 'E');
  const Broadcast arrival = VolumeBroadcast(DBT_DEVICEARRIVAL, 'E');

  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "without BroadcastSystemMessage" : "with BroadcastSystemMessage");
    if (hidden) {
      root.Hide("USER32!BroadcastSystemMessage");
    }
    auto expect = [hidden](std::vector<Broadcast> b) {
      return hidden ? std::vector<Broadcast>{} : b;
    };
    driver.Clear();
    driver.Answer(IOCTL_VCD_INSERT_IMAGE, {});
    // An empty drive refuses the removal; it is still announced.
    driver.Answer(IOCTL_VCD_REMOVE_IMAGE, {ERROR_NOT_READY, ""});
    // With notify 1 the removal and then the arrival are announced; with notify 0 only the
    // removal.
    EXPECT_EQ(InsertImage('E', iso.c_str(), 1), 0);
    EXPECT_EQ(window.Take(), expect({removal, arrival}));
    EXPECT_EQ(InsertImage('E', iso.c_str(), 0), 0);
    EXPECT_EQ(window.Take(), expect({removal}));
    EXPECT_EQ(RemoveImage('E'), 0);
    EXPECT_EQ(window.Take(), expect({removal}));
    // A refused insert: 2, and no arrival.
    driver.Answer(IOCTL_VCD_INSERT_IMAGE, {ERROR_NOT_READY, ""});
    EXPECT_EQ(InsertImage('E', iso.c_str(), 1), 2);
    EXPECT_EQ(window.Take(), expect({removal}));

    // Seven requests in order: the first insert (removal 0, insert 1), the insert without notify
    // (2, 3), RemoveImage (4) and the refused insert (5, 6). Removals carry no input, as the
    // device already names the drive.
    std::vector<Request> sent = driver.Requests();
    ASSERT_EQ(sent.size(), 7u);
    for (int i : {0, 2, 4, 5}) {
      EXPECT_EQ(sent[i], (Request{"E:", IOCTL_VCD_REMOVE_IMAGE, "", 0})) << i;
    }
    for (int i : {1, 3, 6}) {
      EXPECT_EQ(sent[i].device, "E:") << i;
      EXPECT_EQ(sent[i].code, IOCTL_VCD_INSERT_IMAGE) << i;
      EXPECT_EQ(RecordOf(sent[i]).driveLetter, 'E');
    }
    EXPECT_EQ(RecordOf(sent[1]).notify, 1);
    EXPECT_EQ(RecordOf(sent[3]).notify, 0);
  }

  // On NT the image path comes from the drive, asked without input.
  driver.Clear();
  char path[64];
  // The answer is the path's first 10 characters and a NUL; the one request goes to E: with no
  // input and names the 64-byte buffer.
  driver.Answer(IOCTL_VCD_QUERY_IMAGE_PATH, {0, iso.substr(0, 10) + std::string(1, '\0')});
  EXPECT_EQ(QueryImageFilePath('E', path, sizeof path), 1);
  EXPECT_EQ(std::string(path), iso.substr(0, 10));
  EXPECT_EQ(driver.Requests(), (std::vector<Request>{{"E:", IOCTL_VCD_QUERY_IMAGE_PATH, "", 64}}));
  // A drive that does not open: 2 and nothing announced.
  EXPECT_EQ(RemoveImage('Q'), 2);
  EXPECT_EQ(InsertImage('Q', iso.c_str(), 1), 2);
  EXPECT_EQ(window.Take(), std::vector<Broadcast>{});
}

TEST(Qnvdctrl, LettersOutsideAToZAndPathsTheRecordCannotHoldSendNothing) {
  TestRoot root;
  TestWindow window;
  FakeDriver driver({"QNVDRIVE", "a:", "[:", "E:"});
  // The file names fill the path to exactly 255 and 256 bytes.
  std::string folder = qnvwin32::WindowsPathFromHost(root.Scratch()) + "\\";
  ASSERT_LT(folder.size() + 10, 255u);
  // The name pads the folder to the wanted size: folder + (255 - folder - 4) n's + ".iso" is 255
  // bytes, so a 40-byte folder gets 211 n's; the second name is one byte longer.
  std::string longest = folder + std::string(255 - folder.size() - 4, 'n') + ".iso";
  std::string tooLong = folder + std::string(256 - folder.size() - 4, 'n') + ".iso";
  ASSERT_EQ(longest.size(), 255u);
  ASSERT_EQ(tooLong.size(), 256u);
  for (const std::string& p : {longest, tooLong}) {
    WriteHostFile(qnvwin32::ResolvePath(p).host, fixtures::PlainIso(40));
  }
  std::string iso = longest;

  // Letters outside A to Z, lower case included, answer 3 for insert and removal and 0 for the
  // query.
  for (char letter : {'a', '[', '@'}) {
    SCOPED_TRACE(Letter(letter));
    EXPECT_EQ(InsertImage(letter, iso.c_str(), 1), 3);
    EXPECT_EQ(RemoveImage(letter), 3);
    char path[16] = "canary";
    EXPECT_EQ(QueryImageFilePath(letter, path, sizeof path), 0);
  }
  // A 256-byte path and a null path both answer 1 without any request.
  EXPECT_EQ(InsertImage('E', tooLong.c_str(), 1), 1);
  EXPECT_EQ(InsertImage('E', nullptr, 1), 1);
  EXPECT_TRUE(driver.Requests().empty());
  EXPECT_TRUE(window.Take().empty());

  // A buffer of no bytes is not written at all.
  char canary = 'c';
  // With size 0 the export answers 0 and leaves the byte alone.
  EXPECT_EQ(QueryImageFilePath('E', &canary, 0), 0);
  EXPECT_EQ(canary, 'c');
  EXPECT_TRUE(driver.Requests().empty());

  // The 255-byte path is sent whole; sent[0] is the removal that comes before every NT insert.
  EXPECT_EQ(InsertImage('E', longest.c_str(), 1), 0);
  std::vector<Request> sent = driver.Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(text::FieldBytes(RecordOf(sent[1]).imagePath), longest);
  // No image: 1, with nothing sent.
  driver.Clear();
  std::string text = WriteImage(root, "notes.txt", Bytes(5000, 'a'));
  // A 5000-byte text file and a missing file are no images: 1 with nothing sent.
  EXPECT_EQ(InsertImage('E', text.c_str(), 1), 1);
  EXPECT_EQ(InsertImage('E', (folder + "missing.iso").c_str(), 1), 1);
  EXPECT_TRUE(driver.Requests().empty());
}

TEST(Qnvdctrl, DllExitDetachesWithoutBuffers) {
  TestRoot root;
  // No driver gives -1. With a driver, one detach goes out with no input and no output, and
  // DLL_Exit answers TRUE whatever the driver answers.
  EXPECT_EQ(DLL_Exit(), -1);
  FakeDriver driver({"QNVDRIVE"});
  driver.Answer(IOCTL_VCD_DETACH, {ERROR_NOT_SUPPORTED, ""});
  EXPECT_EQ(DLL_Exit(), TRUE);
  EXPECT_EQ(driver.Requests(), (std::vector<Request>{{"QNVDRIVE", IOCTL_VCD_DETACH, "", 0}}));
}

TEST(Qnvdctrl, TheCachesBelongToTheRoot) {
  std::string nineXSystem;
  {
    TestRoot nt;
    EXPECT_EQ(GetOSVersion(), 2);
    // The second call answers the same; the 9x root that follows gets 1, so the cached version
    // left with the NT root.
    EXPECT_EQ(GetOSVersion(), 2);
  }
  {
    TestRoot nineX(Platform::Win9x);
    EXPECT_EQ(GetOSVersion(), 1);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    // The system path matches what GetSystemDirectoryA reports in this root.
    EXPECT_STREQ(GetWindowsSystemPath(), system);
    // No physical drives in a fresh root.
    char letters[26];
    EXPECT_EQ(GetPhysicalCDROMs(letters), 0);
    EXPECT_EQ(GetVirtualCDROMs(letters), 0);
  }
}

TEST(Qnvdctrl, TheCurrentPathIsTheProgramsFolderWithoutABackslash) {
  TestRoot root;
  char self[PATH_MAX] = {};
  // readlink writes no NUL; the zeroed buffer and size - 1 leave room for one.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string folder = std::filesystem::path(self).parent_path().string();
  std::string path = GetCurrentPath();
  EXPECT_EQ(path, qnvwin32::WindowsPathFromHost(folder));
  ASSERT_FALSE(path.empty());
  // Checked after the empty check, as back() needs at least one character.
  EXPECT_NE(path.back(), '\\');
}

TEST(Qnvdctrl, ImageTypeOfFiles) {
  TestRoot root;
  fixtures::QniImage qni;
  qni.sectorCount = 30;
  struct Case {
    const char* name;
    Bytes bytes;
    int type;
  } const kCases[] = {
      {"QNI", fixtures::WriteQni(qni), 2},
      {"FCD at 140", fixtures::FcdBasicContainer(0, 16 * 2048, Bytes(2048, 1)), 1},
      {"ISO", fixtures::PlainIso(40), 1},
      {"raw BIN", fixtures::RawBin(40, 2), 1},
      {"empty", Bytes{}, 0},
      {"text", Bytes(40000, 'a'), 0},
  };
  // Every case goes into the same image.iso, so the type comes from the contents, not the name: 2
  // for QNI, 1 for FCD, ISO and raw BIN, 0 for empty or text.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetImageType(WriteImage(root, "image.iso", c.bytes).c_str()), c.type);
  }
  EXPECT_EQ(GetImageType((root.Scratch() + "/missing.iso").c_str()), 0);
}

// The file's bytes that differ, as cmp lists them (1-based offsets).
std::vector<long> ChangedOffsets(const std::string& before, const std::string& after) {
  // cmp -l prints one line per differing byte with the 1-based decimal offset first, which stol
  // reads; || true makes the command succeed when the files differ, where cmp exits 1.
  std::string command = "cmp -l '" + before + "' '" + after + "' 2>&1 || true";
  std::istringstream listing(fixtures::RunCommand(command));
  std::vector<long> offsets;
  for (std::string line; std::getline(listing, line);) {
    offsets.push_back(std::stol(line));
  }
  return offsets;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // Length from the lead byte: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx four,
    // anything else invalid; 中 is E4 B8 AD, and 0xE4 >> 4 is 14, so three bytes.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      return false;
    }
    for (std::size_t k = 1; k < n; ++k) {
      // Each following byte must be a continuation byte, 10xxxxxx.
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += n;
  }
  return true;
}

struct QniTexts {
  std::string title, password, description;
};

QniTexts Texts(const std::string& path) {
  // Buffers of 256, 32 and 4096 bytes for title, password and description.
  char title[256], password[32], description[4096];
  EXPECT_EQ(GetQNIFileInfo(path.c_str(), title, password, description), 1);
  return {title, password, description};
}

TEST(Qnvdctrl, QniTextsAreRewrittenInPlaceAndTheRestStays) {
  TestRoot root;
  fixtures::QniImage qni;
  qni.sectorCount = 60;
  qni.compression = kQniLzo1x;
  qni.title = "旧标题";
  std::string path = WriteImage(root, "disc.qni", fixtures::WriteQni(qni));
  std::string host = qnvwin32::ResolvePath(path).host;
  // A null title keeps 旧标题 while password and description are set; the copy taken afterwards is
  // the baseline for the title change.
  ASSERT_EQ(SetQNIFileInfo(path.c_str(), nullptr, "pw", "说明"), 1);
  std::filesystem::copy_file(host, host + ".before");

  QniTexts texts = Texts(path);
  EXPECT_EQ(texts.title, "旧标题");
  EXPECT_EQ(texts.password, "pw");
  EXPECT_EQ(texts.description, "说明");

  // Only the title's 256 bytes (offsets 76 to 331) may change.
  ASSERT_EQ(SetQNIFileInfo(path.c_str(), "New", nullptr, nullptr), 1);
  // cmp counts from 1, so the title's 0-based offsets 76 to 331 appear as 77 to 332.
  std::vector<long> changed = ChangedOffsets(host + ".before", host);
  ASSERT_FALSE(changed.empty());
  for (long offset : changed) {
    EXPECT_GE(offset, 77);
    EXPECT_LE(offset, 332);
  }
  texts = Texts(path);
  EXPECT_EQ(texts.title, "New");
  EXPECT_EQ(texts.password, "pw");
  EXPECT_EQ(texts.description, "说明");
  // Null buffers are not written; a null text leaves its field.
  EXPECT_EQ(GetQNIFileInfo(path.c_str(), nullptr, nullptr, nullptr), 1);
  std::filesystem::copy_file(host, host + ".same");
  // Setting nothing leaves every byte as it was.
  EXPECT_EQ(SetQNIFileInfo(path.c_str(), nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(ChangedOffsets(host + ".same", host).empty());

  // 127 Chinese characters fit the field in GBK (254 bytes) but are 381 bytes of UTF-8: the
  // caller's 256 bytes get whole characters and a NUL, and nothing beyond.
  std::string wide;
  for (int i = 0; i < 127; ++i) {
    wide += "中";
  }
  // 127 × 3 = 381 bytes of UTF-8.
  ASSERT_EQ(SetQNIFileInfo(path.c_str(), wide.c_str(), nullptr, nullptr), 1);
  struct {
    char title[256];
    char canary[16];
  } buffer;
  // The 'C' fill shows any byte written past the 256-byte title.
  std::memset(&buffer, 'C', sizeof buffer);
  ASSERT_EQ(GetQNIFileInfo(path.c_str(), buffer.title, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(buffer.canary, sizeof buffer.canary), std::string(16, 'C'));
  std::string title(buffer.title);
  EXPECT_LE(title.size(), 255u);
  EXPECT_TRUE(IsValidUtf8(title));
  // 255 bytes are 85 whole characters (85 × 3), so the cut falls on a character boundary and the
  // NUL takes byte 256.
  EXPECT_EQ(title, wide.substr(0, 255));
}

TEST(Qnvdctrl, QniExportsRefuseWhatIsNoWholeQniHeader) {
  TestRoot root;
  // Starts with "IQND" but is only 100 bytes, shorter than a whole header.
  Bytes shortQni(100, 0);
  std::memcpy(shortQni.data(), "IQND", 4);
  std::string path = WriteImage(root, "short.qni", shortQni);
  char title[256] = "canary";
  EXPECT_EQ(CheckQNIAudio(path.c_str()), 0);
  EXPECT_EQ(GetQNIFileInfo(path.c_str(), title, nullptr, nullptr), 0);
  EXPECT_STREQ(title, "canary");
  EXPECT_EQ(SetQNIFileInfo(path.c_str(), "x", "y", "z"), 0);
  // The file stays byte for byte as written, and the title buffer is untouched.
  EXPECT_EQ(fixtures::ReadWholeFile(qnvwin32::ResolvePath(path).host), shortQni);

  std::string iso = WriteImage(root, "disc.iso", fixtures::PlainIso(40));
  // An ISO, a missing file and a null path are refused with 0 as well.
  EXPECT_EQ(SetQNIFileInfo(iso.c_str(), "x", nullptr, nullptr), 0);
  EXPECT_EQ(GetQNIFileInfo(iso.c_str(), title, nullptr, nullptr), 0);
  std::string missing = root.Scratch() + "/missing.qni";
  EXPECT_EQ(CheckQNIAudio(missing.c_str()), 0);
  EXPECT_EQ(GetQNIFileInfo(missing.c_str(), title, nullptr, nullptr), 0);
  EXPECT_EQ(SetQNIFileInfo(missing.c_str(), "x", nullptr, nullptr), 0);
  EXPECT_EQ(SetQNIFileInfo(nullptr, "x", nullptr, nullptr), 0);
  // A device is no file to edit.
  EXPECT_EQ(SetQNIFileInfo("\\\\.\\QNVDRIVE", "x", nullptr, nullptr), 0);
}

TEST(Qnvdctrl, CheckQniAudioIsTrueForAnAudioImageOnly) {
  TestRoot root;
  struct Case {
    const char* name;
    std::uint32_t imageType;
    int audio;
  } const kCases[] = {
      {"audio CD", kQniAudioCd, 1},
      {"mixed CD", kQniMixedCd, 0},
      {"data CD", kQniDataCd, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fixtures::QniImage qni;
    // Only the audio CD answers 1; the mixed CD carries the same track list and still answers 0,
    // and the data CD has none.
    qni.imageType = c.imageType;
    qni.sectorCount = 300;
    if (c.imageType != kQniDataCd) {
      qni.tracks = {{1, 150, 450, "disc1.WAV"}};
    }
    std::string path = WriteImage(root, "disc.qni", fixtures::WriteQni(qni));
    EXPECT_EQ(CheckQNIAudio(path.c_str()), c.audio);
  }
}

} // namespace
