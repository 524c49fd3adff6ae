// The main window in this process on a kernel host with the NT driver and the real control
// library: images made by xorriso imported and inserted through the window, read back through
// the drive, ejected by the window and by a program, their autorun icon taken, the library
// saved and loaded again.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vcl.h>
#include <vector>

#include "control/Qnvdctrl.h"
#include "gui/Mainwnd.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Shell.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"
#include "tests/gui/MainTesting.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/RunTool.h"

namespace {

using namespace vcl;
using qnvmain::ImageLibrary;
using qnvmain::ImageRecord;
using qnvmain::TfmQNVDR;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::UiScript;

constexpr std::uint32_t kEjectMedia = 0x24808; // IOCTL_CDROM_EJECT_MEDIA

// Reads a host file whole in binary mode; a file that cannot be opened gives an empty string, so a
// later emptiness check catches it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A file read through the drive's file system, as any program reads it.
std::string ReadThroughDrive(const std::string& path) {
  // A failed open returns the empty string, so a comparison with the expected content fails
  // instead of the test stopping here.
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "";
  }
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  // Reads in 4096-byte chunks until ReadFile fails or reports zero bytes, which is end of file;
  // bytes gathered before a failure are still returned.
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

// The root is built from the letter, e.g. 'E' gives "E:\\"; any failure of the volume query gives
// the empty string.
std::string VolumeLabel(char letter) {
  char label[MAX_PATH] = {};
  std::string root = std::string(1, letter) + ":\\";
  return GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr,
                               nullptr, 0)
             ? label
             : "";
}

// A zero answer from the control library maps to the empty string, which the tests read as an
// empty drive.
std::string Inserted(char letter) {
  char path[MAX_PATH] = {};
  return QueryImageFilePath(letter, path, sizeof path) != 0 ? std::string(path) : "";
}

using qnvmaintest::ShellCalls;

// Drives D: and E: of the NT driver on the test's root, the control library started, the
// program's folder C:\QNVDRIVE.
class EndToEnd : public ::testing::Test {
protected:
  // The driver is installed with two drives on the symbols "DE" before the kernel host starts on
  // the test's root, and DLL_Init must answer 1 before any form is made.
  void SetUp() override {
    kerneltest::DriverInstall install;
    install.count = 2;
    install.symbol = "DE";
    kerneltest::InstallDriver(install);
    host = std::make_unique<kerneltest::KernelHost>(Root().Path());
    ASSERT_TRUE(host->Ready()) << host->Log();
    ASSERT_EQ(DLL_Init(), 1);
    // The list and Icons folders exist before the window starts; the icon test later looks for its
    // saved file under Icons.
    std::filesystem::create_directories(Root().DriveC("QNVDRIVE/qnvdrnet"));
    std::filesystem::create_directories(Root().DriveC("QNVDRIVE/Icons"));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\QNVDRIVE"));
    qnvmain::ClientColor = 15198183;
  }
  // The form is deleted before DLL_Exit so the window is gone before the control library shuts
  // down; a null form is harmless to delete.
  void TearDown() override {
    delete form;
    DLL_Exit();
  }
  // Pumps messages for up to 20 seconds until the library loader is done; every test uses the form
  // only after this returns.
  void Start() {
    Application->CreateForm(form);
    form->Show();
    ASSERT_TRUE(PumpUntil([&] { return form->Library.Ready(); }, 20000));
  }
  // An ISO made by xorriso from a folder with README.TXT (and what `extra` adds) under C:\.
  std::string MakeIso(const std::string& relative, const std::string& label,
                      const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    // Each label gets its own content folder, and README.TXT always holds `readme`, so a read
    // through the drive can be compared byte for byte.
    std::string content = Root().Scratch() + "/content-" + label;
    std::filesystem::create_directories(content);
    std::ofstream(content + "/README.TXT", std::ios::binary) << readme;
    for (const auto& [name, bytes] : extra) {
      std::ofstream(content + "/" + name, std::ios::binary) << bytes;
    }
    std::string host = Root().DriveC(relative);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    qnvtest::ToolResult made =
        qnvtest::RunTool({"xorriso", "-as", "mkisofs", "-V", label, "-o", host, content});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // xorriso writes to the host path; the window and the driver are given the Windows form of
    // that path. A failed build is only an EXPECT, so the test goes on and fails where the image
    // is used.
    return qnvwin32::WindowsPathFromHost(host);
  }
  // Only the caption's first character is compared, so the drive is found whether it shows "E:" or
  // "E: 软件 2003"; nullptr when no drive has that letter.
  TListItem* Drive(char letter) {
    for (int i = 0; i < form->listvDrivers->Items->Count; ++i) {
      if (form->listvDrivers->Items->Items(i)->Caption()[0] == letter) {
        return form->listvDrivers->Items->Items(i);
      }
    }
    return nullptr;
  }
  // Whole-caption match; nullptr when the current folder does not show the entry.
  TListItem* Entry(const std::string& caption) {
    for (int i = 0; i < form->listvVirtualCDs->Items->Count; ++i) {
      if (form->listvVirtualCDs->Items->Items(i)->Caption == caption) {
        return form->listvVirtualCDs->Items->Items(i);
      }
    }
    return nullptr;
  }
  TAction* Act(const char* name) { return vcl::testing::Find<TAction>(form, name); }
  // The user picks the image and the drive, then 插入.
  void InsertThroughTheWindow(const std::string& name, char letter) {
    TListItem* drive = Drive(letter);
    ASSERT_NE(drive, nullptr);
    form->listvDrivers->Selected = drive;
    form->listvDrivers->ItemFocused = drive;
    TListItem* entry = Entry(name);
    ASSERT_NE(entry, nullptr) << name;
    form->listvVirtualCDs->Selected = entry;
    // Asserting Enabled before Execute makes a refused insert fail here instead of passing without
    // effect.
    ASSERT_TRUE(Act("actInsertVCD")->Enabled);
    ASSERT_TRUE(Act("actInsertVCD")->Execute());
  }

  std::string readme = "光盘里的说明。\r\n";
  std::unique_ptr<kerneltest::KernelHost> host;
  TfmQNVDR* form = nullptr;
};

// The file's name and its volume label differ on purpose: the list entry takes the file's stem "软件
// 2003", while the drive reports the ISO's label "NEWLABEL". Auto-run and browsing are off so the
// insert starts nothing.
TEST_F(EndToEnd, AnImportedIsoGoesIntoEIsReadThereAndLeavesAgain) {
  std::string iso = MakeIso("光盘/软件 2003.iso", "NEWLABEL");
  fixtures::QniImage qni;
  qni.sectorCount = 40;
  qni.title = "夹具";
  fixtures::Bytes qniBytes = fixtures::WriteQni(qni);
  std::ofstream(Root().DriveC("光盘/fixture.qni"), std::ios::binary)
      .write(reinterpret_cast<const char*>(qniBytes.data()),
             static_cast<std::streamsize>(qniBytes.size()));
  Start();
  Act("actAutoRun")->Checked = false;
  Act("actBrowserWhenInsert")->Checked = false;
  {
    UiScript ui;
    // The import dialog is answered with both files, so one import brings in an ISO and a QNI
    // image whose kind is checked below.
    qnvuser::testing::ExpectFile(ui, {iso, "C:\\光盘\\fixture.qni"});
    ASSERT_TRUE(Act("actImportVCD")->Execute());
  }
  ASSERT_NE(Entry("软件 2003"), nullptr);
  ImageRecord* fixture = form->Library.FindImageRecord(ImageLibrary::Key::ByName, "fixture");
  ASSERT_NE(fixture, nullptr);
  EXPECT_EQ(fixture->kind, qnvmain::RecordKind::Qni);

  InsertThroughTheWindow("软件 2003", 'E');
  EXPECT_EQ(Inserted('E'), iso);
  EXPECT_EQ(Drive('E')->Caption(), "E: 软件 2003");
  // With a disc the drive item shows image index 2; after an eject it shows 5, as checked at the
  // end.
  EXPECT_EQ(Drive('E')->ImageIndex, 2);
  EXPECT_EQ(VolumeLabel('E'), "NEWLABEL");
  // isoinfo reads the image file directly on the host, confirming the label the drive reports is
  // the one xorriso wrote.
  qnvtest::ToolResult info =
      qnvtest::RunTool({"isoinfo", "-d", "-i", Root().DriveC("光盘/软件 2003.iso")});
  EXPECT_NE(info.out.find("Volume id: NEWLABEL"), std::string::npos) << info.out;
  EXPECT_EQ(ReadThroughDrive("E:\\README.TXT"), readme);
  EXPECT_TRUE(Act("actPopupVCD")->Enabled);

  ASSERT_TRUE(Act("actPopupVCD")->Execute());
  EXPECT_EQ(Inserted('E'), "");
  EXPECT_EQ(Drive('E')->Caption(), "E:");

  // A program ejects the disc through the drive: the control library tells the window.
  InsertThroughTheWindow("软件 2003", 'E');
  ASSERT_EQ(Inserted('E'), iso);
  // The eject runs on another thread because this thread must keep pumping messages for the window
  // to receive the control library's notice.
  std::atomic<bool> asked{false};
  std::thread program([&] {
    HANDLE drive =
        CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD returned = 0;
    if (drive != INVALID_HANDLE_VALUE) {
      DeviceIoControl(drive, kEjectMedia, nullptr, 0, nullptr, 0, &returned, nullptr);
      CloseHandle(drive);
    }
    asked = true;
  });
  // The join comes after the wait, so this thread keeps pumping while the other thread's eject is
  // under way.
  EXPECT_TRUE(PumpUntil([&] { return Drive('E')->Caption() == "E:"; }, 10000));
  program.join();
  EXPECT_EQ(Inserted('E'), "");
  EXPECT_EQ(Drive('E')->ImageIndex, 5);
}

TEST_F(EndToEnd, WithAutoRunTheArrivalOpensTheDriveOnce) {
  std::string iso = MakeIso("img/auto.iso", "AUTO");
  Start();
  Act("actAutoRun")->Checked = true;
  Act("actBrowserWhenInsert")->Checked = true;
  form->AddImageFiles({iso});
  // ShellCalls is made after the image is added and before the insert, so it records only the
  // shell calls the insert and its arrival cause, and starts nothing.
  ShellCalls shell;
  InsertThroughTheWindow("auto", 'E');
  EXPECT_EQ(Inserted('E'), iso);
  // The arrival is broadcast: wait for it, and for a second one that must not browse again.
  EXPECT_TRUE(PumpUntil([&] { return !shell.calls.empty(); }, 10000));
  // A fixed half-second pump gives a second arrival broadcast time to land; the exact list then
  // shows the drive was opened once.
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(shell.calls, std::vector<std::string>{"open E:\\"});
}

TEST_F(EndToEnd, TheAutorunIconIsTakenAndTheFirstDriveGetsItsImageBack) {
  // The icon file: one picture of the window's own list.
  std::string earlier = MakeIso("img/earlier.iso", "EARLIER");
  Start();
  // The icon is one of the window's own pictures saved to a file, so DISC.ICO in the image holds
  // bytes the icon probe can read.
  TIcon icon;
  form->imglistVCDs->GetIcon(7, &icon);
  std::string iconHost = Root().Scratch() + "/disc.ico";
  icon.SaveToFile(qnvwin32::WindowsPathFromHost(iconHost));
  std::string iconBytes = ReadAll(iconHost);
  ASSERT_FALSE(iconBytes.empty());
  std::string iso = MakeIso("img/withicon.iso", "ICONDISC",
                            {{"AUTORUN.INF", "[autorun]\r\nopen=setup.exe\r\nICON=DISC.ICO,0\r\n"},
                             {"DISC.ICO", iconBytes}});
  form->AddImageFiles({iso});
  ImageRecord* record = form->Library.FindImageRecord(ImageLibrary::Key::ByPath, iso);
  ASSERT_NE(record, nullptr);
  // D: gets another image first; after the probe it must still hold that image, as the test's name
  // says.
  ASSERT_EQ(InsertImage('D', earlier.c_str(), 0), 0);
  // The taken icon is appended to the image list, so its index equals the count before the probe:
  // with N pictures before, the record's small icon becomes N.
  int before = form->imglistVCDs->Count;
  form->ProbeImageIcon(*record);
  EXPECT_EQ(record->iconpath, "C:\\QNVDRIVE\\Icons\\withicon.ico");
  std::string saved = Root().DriveC("QNVDRIVE/Icons/withicon.ico");
  // icotool lists the saved file; a "--width=" in its output shows the file was written as a
  // readable icon.
  qnvtest::ToolResult listed = qnvtest::RunTool({"icotool", "-l", saved});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("--width="), std::string::npos) << listed.out;
  EXPECT_EQ(record->smallicon, before);
  EXPECT_EQ(Inserted('D'), earlier);
}

TEST_F(EndToEnd, ThreeRecordsSavedAreLoadedAgain) {
  // One file name is in Chinese, so saving and loading must keep non-ASCII names and paths.
  std::vector<std::string> isos = {MakeIso("img/one.iso", "ONE"), MakeIso("img/二号.iso", "TWO"),
                                   MakeIso("img/three.iso", "THREE")};
  Start();
  form->AddImageFiles(isos);
  ASSERT_EQ(form->Library.Count(), 3U);
  ASSERT_TRUE(Act("actSaveInfo")->Enabled);
  ASSERT_TRUE(Act("actSaveInfo")->Execute());
  // A save that succeeds turns the save action off again.
  EXPECT_FALSE(Act("actSaveInfo")->Enabled);
  // The form is deleted and set to null so TearDown does not delete it twice; the second Start
  // loads what the save wrote, and the records come back in the order they were added.
  delete form;
  form = nullptr;
  Start();
  std::vector<std::string> names;
  for (const auto& record : form->Library.Records()) {
    names.push_back(record->name + " " + record->path);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"one " + isos[0], "二号 " + isos[1], "three " + isos[2]}));
}

} // namespace
