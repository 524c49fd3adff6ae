// The drive setup offscreen from the main window: its two views, the double click, and OK's
// registry write, letter move and restart question on the fake control library.
#include <filesystem>
#include <gtest/gtest.h>
#include <vcl.h>

#include "gui/Mainwnd.h"
#include "gui/Setdriver.h"
#include "gui/logic/DriveSetupChoice.h"
#include "gui/logic/Settings.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"
#include "tests/gui/RecordingControlLibrary.h"
#include "tests/gui/RegistryValues.h"

namespace {

using namespace vcl;
using qnvmain::TSetDriverForm;
using qnvmaintest::Recorded;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::Screenshot;
using qnvuser::testing::UiScript;
using vcl::testing::ExpectForm;

// The question the dialog asks after a successful OK; each case of the OK test answers it
// differently.
constexpr char kRestart[] = "重新设置虚拟光驱的数目或盘符需要重新启动计算机，\n是否立即重新启动？";

// The letters the program itself would offer, computed from this machine's live drive types. Row
// counts and letters therefore follow the test host rather than fixed values.
std::string Candidates() {
  std::vector<char> letters = qnvmain::CandidateLetters(
      [](const std::string& root) { return GetDriveTypeA(root.c_str()); });
  return std::string(letters.begin(), letters.end());
}

// A value of the product key: its type and bytes.
std::pair<DWORD, std::string> ProductValue(const char* name) {
  HKEY key = nullptr;
  // Drops the first character of kProductKey so the path opens relative to HKEY_LOCAL_MACHINE.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, qnvmain::kProductKey + 1, 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    // A missing key or value gives {0, ""}, which no expected pair in these tests matches.
    return {0, ""};
  }
  BYTE data[64] = {};
  DWORD type = 0, size = sizeof data;
  LONG result = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) {
    return {0, ""};
  }
  // size is the byte count the registry reports, so a REG_SZ value keeps its terminating NUL, as
  // the Symbol expectation includes.
  return {type, std::string(reinterpret_cast<char*>(data), size)};
}

class DriveSetup : public ::testing::Test {
protected:
  void SetUp() override {
    // Creates the program's folder on the test drive and makes it current before the main form is
    // created.
    std::filesystem::create_directories(Root().DriveC("QNVDRIVE/qnvdrnet"));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\QNVDRIVE"));
    Recorded().virtualLetters = "E";
    qnvmain::ClientColor = 15198183;
    Application->CreateForm(form);
    form->Show();
    // The setup action is used only after the form's library reports ready.
    ASSERT_TRUE(PumpUntil([&] { return form->Library.Ready(); }));
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    // Opening with create set makes sure the product key exists, so OK has somewhere to write.
    ASSERT_TRUE(registry.OpenKey(qnvmain::kProductKey, true));
  }
  // The control member is destroyed after this, uninstalling the table once the form is gone.
  void TearDown() override { delete form; }
  // Runs the action: the dialog's part of the script, then the boxes it shows.
  void OpenSetup(UiScript& ui, std::function<void(TSetDriverForm&)> action,
             const std::function<void()>& boxes = {}) {
    // The dialog's script is queued before the action runs, because Execute shows the dialog
    // modally and returns only once it has closed.
    ExpectForm<TSetDriverForm>(ui, std::move(action));
    if (boxes) {
      boxes();
    }
    ASSERT_TRUE(vcl::testing::Find<TAction>(form, "actSetupDrivers")->Execute());
  }

  // Constructed before SetUp runs, so the state reset happens first and SetUp's virtualLetters
  // setting survives it.
  qnvmaintest::RecordingControlLibrary control;
  qnvmain::TfmQNVDR* form = nullptr;
};

TEST_F(DriveSetup, TheTwoViewsAndTheRows) {
  std::string candidates = Candidates();
  // At least three letters are needed, since the OK test expects the second and third after the
  // first.
  ASSERT_GE(candidates.size(), 3u);
  UiScript ui;
  OpenSetup(ui, [&](TSetDriverForm& d) {
    EXPECT_TRUE(form->ModalOpen());
    EXPECT_EQ(d.Height, 210);
    EXPECT_EQ(d.Button3->Caption, String("高级>>(&A)"));
    EXPECT_FALSE(d.ListView1->Visible);
    EXPECT_TRUE(d.Edit1->Enabled);
    EXPECT_EQ(d.Edit1->Text, String("1"));
    EXPECT_EQ(d.UpDown1->Max, static_cast<int>(candidates.size()));
    Screenshot("drive setup standard");
    d.Button3->Click();
    EXPECT_EQ(d.Height, 442);
    EXPECT_EQ(d.Button3->Caption, String("<<标准(&A)"));
    EXPECT_TRUE(d.ListView1->Visible);
    for (TControl* c : std::initializer_list<TControl*>{d.Label1, d.Edit1, d.UpDown1,
                                                        d.CheckBox1}) {
      EXPECT_FALSE(c->Enabled);
    }
    ASSERT_EQ(d.ListView1->Items->Count, static_cast<int>(candidates.size()));
    for (int i = 0; i < d.ListView1->Items->Count; ++i) {
      TListItem* row = d.ListView1->Items->Items(i);
      EXPECT_EQ(row->Caption(), std::string(1, candidates[i]) + ":");
      EXPECT_EQ(row->ImageIndex, 2);
      // Only E starts checked, matching the virtual letter set in SetUp.
      EXPECT_EQ(row->Checked, candidates[i] == 'E');
    }
    Screenshot("drive setup advanced");
    TListItem* first = d.ListView1->Items->Items(0);
    d.ListView1->Selected = first;
    bool was = first->Checked;
    // A real double click at the row's point, so the toggle goes through the control's message
    // handling.
    qnvuser::testing::DoubleClick(d.ListView1->Handle, vcl::testing::ItemPoint(d.ListView1, first));
    EXPECT_NE(first->Checked, was) << "a double click toggles the row";
    d.Button3->Click();
    EXPECT_EQ(d.Height, 210);
    EXPECT_TRUE(d.Edit1->Enabled);
    // Button2 closes the dialog without saving.
    d.Button2->Click();
  });
  EXPECT_FALSE(form->ModalOpen());
}

TEST_F(DriveSetup, OkWritesTheChoiceMovesTheLettersAndAsks) {
  std::string candidates = Candidates();
  // Marking the first candidate as a physical drive makes the chosen letters skip it.
  Recorded().physicalLetters = std::string(1, candidates[0]);
  struct Case {
    int answer;
    int rebootResult;
    const char* failure;
    bool rebooted;
  } const kCases[] = {
      {IDNO, 1, nullptr, false},
      {IDYES, 0, "无法重新启动计算机，请手动重新启动！", true},
      {IDYES, 1, nullptr, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    Recorded().log.clear();
    Recorded().rebootResult = c.rebootResult;
    UiScript ui;
    OpenSetup(
        ui,
        [&](TSetDriverForm& d) {
          // Asks for two drives, which is the count NumOfCDROMs must then hold.
          d.UpDown1->Position = 2;
          d.Button1->Click();
        },
        [&] {
          ui.ExpectBox(kRestart, "重启", c.answer);
          if (c.failure != nullptr) {
            ui.ExpectBox(c.failure, "重启", IDOK);
          }
        });
    // The count is stored as a 4-byte little-endian binary value: 2 becomes 02 00 00 00.
    EXPECT_EQ(ProductValue("NumOfCDROMs"),
              (std::pair<DWORD, std::string>{REG_BINARY, std::string("\x02\0\0\0", 4)}));
    // The box is set: the first candidate stays for the physical drive.
    EXPECT_EQ(ProductValue("Symbol"),
              (std::pair<DWORD, std::string>{REG_SZ, candidates.substr(1, 2) + '\0'}));
    // Only the Reboot line may be logged, and only when the answer is IDYES, even if the restart
    // then fails. IDNO leaves the log empty.
    EXPECT_EQ(Recorded().log.size() == 1 && Recorded().log[0] == "Reboot", c.rebooted)
        << ::testing::PrintToString(Recorded().log);
  }
}

TEST_F(DriveSetup, RefusalsKeepTheDialogOpenAndNothingMoves) {
  std::string candidates = Candidates();
  // Snapshot of the mount table, so the test can show afterwards that no letter moved.
  auto mounted = qnvmaintest::Values("SYSTEM\\MountedDevices");
  UiScript ui;
  OpenSetup(ui, [&](TSetDriverForm& d) {
    d.Button3->Click();
    // With every row unchecked, OK must warn and keep the dialog open.
    for (int i = 0; i < d.ListView1->Items->Count; ++i) {
      d.ListView1->Items->Items(i)->Checked = false;
    }
    d.Button1->Click();
    EXPECT_TRUE(IsWindowVisible(d.Handle));
    // One row is checked again, and the key is deleted so the save itself fails.
    d.ListView1->Items->Items(1)->Checked = true;
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.DeleteKey(qnvmain::kProductKey));
    d.Button1->Click();
    EXPECT_TRUE(IsWindowVisible(d.Handle));
    d.Button2->Click();
  }, [&] {
    // No row checked in the advanced view.
    ui.ExpectBox("还没设置虚拟光驱，您将无法使用，请首先设置虚拟光驱！", "警告", IDOK);
    // The product key gone: nothing is written, no letter moves, no restart is offered.
    ui.ExpectBox("无法保存虚拟光驱设置！", "警告", IDOK);
  });
  EXPECT_EQ(qnvmaintest::Values("SYSTEM\\MountedDevices"), mounted);
  // The control library must have logged no call at all.
  EXPECT_TRUE(Recorded().log.empty()) << ::testing::PrintToString(Recorded().log);
}

} // namespace
