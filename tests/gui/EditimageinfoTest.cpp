// The properties and password dialog offscreen on the real main window: the layout of each mode,
// the edits' limits, the four actions and the insertion's password question, with header files
// written by the control library itself.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <vcl.h>

#include "control/Qnvdctrl.h"
#include "gui/Editimageinfo.h"
#include "gui/Mainwnd.h"
#include "gui/logic/QniPassword.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"
#include "tests/gui/MainTesting.h"
#include "tests/gui/RecordingControlLibrary.h"
#include "tests/support/ImageFixtures.h"

namespace {

using namespace vcl;
using qnvmain::ImageLibrary;
using qnvmain::ImageRecord;
using qnvmain::RecordKind;
using qnvmain::TEditImageInfoForm;
using qnvmain::TfmQNVDR;
using qnvmaintest::Recorded;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::Screenshot;
using qnvuser::testing::Type;
using qnvuser::testing::UiScript;
using vcl::testing::ExpectForm;
using vcl::testing::Find;

// The whole file as raw bytes, so the state before a cancelled dialog can be compared byte for
// byte with the state after it.
std::string HostBytes(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects the captions of the group boxes that Win32 reports visible, for comparison with each
// mode's expected set.
std::set<String> VisibleGroups(TForm& form) {
  std::set<String> groups;
  for (int i = 0; i < form.ComponentCount; ++i) {
    auto* group = dynamic_cast<TGroupBox*>(form.Components(i));
    if (group != nullptr && IsWindowVisible(group->Handle)) {
      groups.insert(group->Caption);
    }
  }
  return groups;
}

// SetUp prepares the folders, the current directory and the control table before the main form is
// created. It then shows the form and waits until the image library is ready, because every test
// adds and selects records in that library.
class PropertiesDialog : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(Root().DriveC("QNVDRIVE/qnvdrnet"));
    std::filesystem::create_directories(Root().DriveC("img"));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\QNVDRIVE"));
    // The recording table, but headers are read and written in the files themselves.
    table = control.Table();
    // These two calls go to the real header routines, so the tests can check with ::GetQNIFileInfo
    // what a dialog wrote into the file.
    table.SetQNIFileInfo = ::SetQNIFileInfo;
    table.GetQNIFileInfo = ::GetQNIFileInfo;
    qnvmain::InstallControlLibrary(&table);
    // The recording library reports E as the one virtual drive, which is why insertions are logged
    // as going to E.
    Recorded().virtualLetters = "E";
    qnvmain::ClientColor = 15198183;
    Application->CreateForm(form);
    form->Show();
    // Fails set-up if the library never becomes ready, rather than letting the tests run against
    // an empty list.
    ASSERT_TRUE(PumpUntil([&] { return form->Library.Ready(); }));
  }
  void TearDown() override { delete form; }

  // A QNI image in C:\img with its password and the comment "old".
  std::string Qni(const std::string& name, const std::string& password) {
    fixtures::QniImage image;
    image.sectorCount = 30;
    image.password = password;
    image.description = "old";
    fixtures::Bytes bytes = fixtures::WriteQni(image);
    // Written at the host side of C:\img, while the form is given the Windows path that is
    // returned.
    std::ofstream(Root().DriveC("img/" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return "C:\\img\\" + name;
  }
  // Refills the list first so that records added since the last fill appear. It selects the first
  // item with this caption and returns nullptr, leaving the selection alone, when no item matches.
  TListItem* Select(const std::string& caption) {
    form->FillDiscList();
    for (int i = 0; i < form->listvVirtualCDs->Items->Count; ++i) {
      TListItem* entry = form->listvVirtualCDs->Items->Items(i);
      if (entry->Caption == caption) {
        form->listvVirtualCDs->Selected = entry;
        return entry;
      }
    }
    return nullptr;
  }
  ImageRecord* Record(const std::string& name) {
    return form->Library.FindImageRecord(ImageLibrary::Key::ByName, name);
  }
  TAction* Act(const char* name) { return Find<TAction>(form, name); }

  qnvmaintest::RecordingControlLibrary control;
  qnvmain::ControlLibrary table{};
  TfmQNVDR* form = nullptr;
};

TEST_F(PropertiesDialog, EachModeShowsItsGroupsAndCancelChangesNothing) {
  std::string path = Qni("a.qni", "pw");
  qnvmaintest::AddRecord(form, "a", RecordKind::QniLocked, path);
  TListItem* entry = Select("a");
  ASSERT_NE(entry, nullptr);
  // The image's bytes before any dialog opens; none of the five cancelled modes may change them.
  std::string before = HostBytes(Root().DriveC("img/a.qni"));
  struct Layout {
    int mode;
    const char* caption;
    std::set<String> groups;
    int height;
  } const kLayouts[] = {
      {1, "编辑光盘属性", {"原密码", "编辑注释信息"}, 324},
      {2, "密码更改", {"原密码", "更改密码"}, 214},
      {3, "编辑虚拟光盘信息", {"原密码", "更改密码", "编辑注释信息"}, 414},
      {4, "编辑光盘属性", {"编辑注释信息"}, 264},
      {5, "密码输入", {"原密码"}, 124},
  };
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.mode);
    // A new dialog for each mode, freed when the iteration ends.
    std::unique_ptr<TEditImageInfoForm> dialog(CreateForm<TEditImageInfoForm>(form));
    dialog->SetMode(l.mode, entry);
    UiScript ui;
    // The checks run while the dialog is modal; Button2 then closes it, and ShowModalFromMain must
    // report mrCancel.
    ExpectForm<TEditImageInfoForm>(ui, [&](TEditImageInfoForm& d) {
      EXPECT_EQ(d.Caption, String(l.caption));
      EXPECT_EQ(VisibleGroups(d), l.groups);
      EXPECT_EQ(d.Height, l.height);
      EXPECT_EQ(d.Color, form->Color);
      EXPECT_TRUE(form->ModalOpen());
      EXPECT_EQ(d.Memo1->Text, String("注释 a"));
      EXPECT_EQ(d.edtName->Text, String("a"));
      Screenshot("properties mode " + std::to_string(l.mode));
      if (l.mode == 3) {
        // 31 GBK bytes: fifteen characters, never half of the sixteenth.
        for (TEdit* edit : {d.Edit1, d.Edit2, d.Edit3}) {
          Type(edit->Handle, "一二三四五六七八九十壹贰叁肆伍陆");
          EXPECT_EQ(edit->Text, String("一二三四五六七八九十壹贰叁肆伍"));
          // Each of these characters takes two GBK bytes, so fifteen fill 30 bytes and a sixteenth
          // would need 32, which is over the limit. The single byte of "1" still fits, bringing
          // the total to 31.
          Type(edit->Handle, "1");
          EXPECT_EQ(edit->Text, String("一二三四五六七八九十壹贰叁肆伍1"));
          EXPECT_EQ(SendMessageA(edit->Handle, EM_GETPASSWORDCHAR, 0, 0), '*');
        }
        Type(d.Memo1->Handle, "新注释");
        Screenshot("properties mode 3 typed");
      }
      // Mode 4 offers twelve categories and starts on the last one. The name typed here must not
      // survive the Cancel, which the checks after the loop confirm.
      if (l.mode == 4) {
        EXPECT_EQ(d.cobSort->Items->Count, 12);
        EXPECT_EQ(String(d.cobSort->Items->Strings[11]), String("其它"));
        EXPECT_EQ(d.cobSort->Text, String("其它"));
        Type(d.edtName->Handle, "改名");
      }
      d.Button2->Click();
    });
    EXPECT_EQ(form->ShowModalFromMain(dialog.get()), mrCancel);
  }
  // After all five cancels, the file, the record's kind and comment, and the disabled save action
  // must be just as they were before.
  EXPECT_EQ(HostBytes(Root().DriveC("img/a.qni")), before);
  ImageRecord* record = Record("a");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, RecordKind::QniLocked);
  EXPECT_EQ(record->detail, "注释 a");
  EXPECT_FALSE(Act("actSaveInfo")->Enabled);
}

TEST_F(PropertiesDialog, TheActionsRefuseWithoutASelectionOrWhileLocked) {
  qnvmaintest::AddRecord(form, "locked", RecordKind::QniLocked, Qni("l.qni", "pw"));
  form->FillDiscList();
  // With no selection, the comment action answers with a prompt box.
  form->listvVirtualCDs->Selected = nullptr;
  {
    UiScript ui;
    ui.ExpectBox("请先选择一张虚拟光盘！", "提示", IDOK);
    ASSERT_TRUE(Act("actEditCDComment")->Execute());
  }
  // The password actions do nothing without a selection.
  ASSERT_TRUE(Act("actModifyPassword")->Execute());
  ASSERT_TRUE(Act("actInputPassword")->Execute());
  // A locked record must be unlocked with its password before it can be renamed.
  ASSERT_NE(Select("locked"), nullptr);
  {
    UiScript ui;
    ui.ExpectBox("请先输入密码后，再更改名字！", "输入密码", IDOK);
    ASSERT_TRUE(Act("actEditCDComment")->Execute());
  }
}

TEST_F(PropertiesDialog, PropertiesWriteTheCommentAndTheRecord) {
  std::string path = Qni("p.qni", "");
  qnvmaintest::AddRecord(form, "p", RecordKind::Qni, path);
  qnvmaintest::AddRecord(form, "other", RecordKind::Plain, "C:\\img\\other.iso");
  ASSERT_NE(Select("p"), nullptr);
  UiScript ui;
  ExpectForm<TEditImageInfoForm>(ui, [&](TEditImageInfoForm& d) {
    d.edtName->Text = "OTHER";
    d.btnOk->Click(); // another record's name in other letters: refused
    // After a refused name the dialog stays open for another try.
    EXPECT_TRUE(IsWindowVisible(d.Handle));
    // The record's own name in other letters is accepted, and the record is found as "P"
    // afterwards.
    d.edtName->Text = "P";
    d.cobSort->Text = "光盘工具";
    d.Memo1->Text = "新的注释";
    d.btnOk->Click();
  });
  // The box raised by the first OK click, when the name clashed with "other".
  ui.ExpectBox("此光盘名已经存在，请输入其它的名字！", "输入名字", IDOK);
  ASSERT_TRUE(Act("actEditCDComment")->Execute());
  ImageRecord* record = Record("P");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->sort, "光盘工具");
  EXPECT_EQ(record->detail, "新的注释");
  // Buffers sized for what GetQNIFileInfo writes.
  char title[300] = {}, password[40] = {}, description[5000] = {};
  ASSERT_TRUE(::GetQNIFileInfo(path.c_str(), title, password, description));
  EXPECT_STREQ(description, "新的注释");
  // Only the description is rewritten; the fixture's title stays.
  EXPECT_STREQ(title, "Fixture");
  EXPECT_TRUE(Act("actSaveInfo")->Enabled);
  EXPECT_EQ(form->memoComment->Text, String("新的注释"));
  bool node = false;
  TTreeNode* all = form->treArk->Items->GetFirstNode();
  // Searches the children of the tree's first node for a folder named after the new category.
  for (TTreeNode* c = all->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
    node |= c->Text == String("光盘工具");
  }
  EXPECT_TRUE(node) << "the new category's folder";
  EXPECT_FALSE(form->ModalOpen());
}

TEST_F(PropertiesDialog, TheInsertionAsksForThePasswordAndInsertsOnlyWithIt) {
  std::string path = Qni("s.qni", "秘密pw");
  qnvmaintest::AddRecord(form, "s", RecordKind::QniLocked, path);
  // The first drive is both selected and focused, so the insertion targets it.
  TListItem* drive = form->listvDrivers->Items->Items(0);
  form->listvDrivers->Selected = drive;
  form->listvDrivers->ItemFocused = drive;
  // The wrong-case password comes first: the comparison is case-sensitive, so that round must
  // leave the record locked and make no control call.
  for (const char* typed : {"秘密PW", "秘密pw"}) {
    SCOPED_TRACE(typed);
    bool right = std::string(typed) == "秘密pw";
    // Cleared each round, so the log holds only this round's calls.
    Recorded().log.clear();
    ASSERT_NE(Select("s"), nullptr);
    UiScript ui;
    ExpectForm<TEditImageInfoForm>(ui, [&](TEditImageInfoForm& d) {
      EXPECT_EQ(d.Caption, String("密码输入"));
      EXPECT_TRUE(form->ModalOpen());
      // The tray's right click (517) while the dialog is up: no menu (an unscripted one fails).
      SendMessageA(form->Handle, qnvmain::WM_TRAY_NOTIFY, 0, WM_RBUTTONUP);
      Type(d.Edit1->Handle, typed);
      d.btnOk->Click();
    });
    if (!right) {
      ui.ExpectBox("密码错误！", "密码", IDOK);
    }
    ASSERT_TRUE(Act("actInsertVCD")->Execute());
    EXPECT_EQ(Record("s")->kind, right ? RecordKind::Qni : RecordKind::QniLocked);
    EXPECT_EQ(Recorded().log.empty(), !right) << ::testing::PrintToString(Recorded().log);
    if (right) {
      // The image goes into E, the recording library's virtual letter, once the right password is
      // given.
      EXPECT_EQ(Recorded().log.front(), "InsertImage E " + path + " 1");
      EXPECT_EQ(Record("s")->smallicon, qnvmain::kSmallIconNormal);
    }
  }
}

// Changing the password from "old" to 新的 must update the file itself, and the record must be
// unlocked with the new password.
TEST_F(PropertiesDialog, ChangingThePasswordReachesTheFile) {
  std::string path = Qni("c.qni", "old");
  qnvmaintest::AddRecord(form, "c", RecordKind::QniLocked, path);
  ASSERT_NE(Select("c"), nullptr);
  UiScript ui;
  ExpectForm<TEditImageInfoForm>(ui, [&](TEditImageInfoForm& d) {
    Type(d.Edit1->Handle, "old");
    Type(d.Edit2->Handle, "新的");
    Type(d.Edit3->Handle, "新的");
    d.btnOk->Click();
  });
  String status;
  ui.ExpectWindow("#32770", [&](HWND box) {
    // The status bar is read while the success box is still open.
    status = form->StatusBar1->Panels->Items(0)->Text;
    char text[256] = {};
    GetWindowTextA(box, text, sizeof text);
    EXPECT_STREQ(text, "修改成功");
    SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  });
  ASSERT_TRUE(Act("actModifyPassword")->Execute());
  // The refilled list shows its folder there afterwards.
  EXPECT_EQ(status, String("修改成功"));
  EXPECT_EQ(qnvmain::ReadQniPassword(path), "新的");
  EXPECT_EQ(Record("c")->kind, RecordKind::Qni);
  EXPECT_EQ(Record("c")->password, "新的");
}

} // namespace
