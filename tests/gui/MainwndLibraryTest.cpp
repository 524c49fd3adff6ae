// The main window's image library offscreen, on the fake control library: loading behind the
// panel, saving, renaming, deleting, moving, the column sorts, imports and drops, the hand-over.
#include <cstdio>
#include <dbt.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vcl.h>
#include <vector>

#include "gui/Editimageinfo.h"
#include "gui/Ejectdisk.h"
#include "gui/Load.h"
#include "gui/Mainwnd.h"
#include "gui/Setdriver.h"
#include "qnvuser/User.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Shell.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"
#include "tests/gui/MainTesting.h"
#include "tests/gui/RecordingControlLibrary.h"
#include "text/Gbk.h"

namespace {

using namespace vcl;
using qnvmain::ImageLibrary;
using qnvmain::ImageRecord;
using qnvmain::RecordKind;
using qnvmain::TfmQNVDR;
using qnvmaintest::Recorded;
using qnvmaintest::RecordingControlLibrary;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::Screenshot;
using qnvuser::testing::Type;
using qnvuser::testing::UiScript;

// The Windows path of the program's folder, made the current directory in SetUp.
constexpr char kProgram[] = "C:\\QNVDRIVE";

// Makes the parent folders first so nested paths work; an existing file is overwritten.
void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  std::ofstream(hostPath, std::ios::binary) << bytes;
}

// A record file as the profile calls write it, in GBK.
std::string RecordFile(const std::string& name, const std::string& sort, const std::string& path) {
  // Each key gets its own section named after it, e.g. "[name]\r\nname=a\r\n" with CRLF ends; the
  // date and size are fixed. The whole text goes from UTF-8 to GBK so Chinese names and sorts
  // arrive as the loader reads them.
  std::string text;
  for (auto [key, value] : {std::pair<const char*, std::string>{"name", name},
                            {"sort", sort},
                            {"detail", "注释 " + name},
                            {"path", path},
                            {"date", "2003-5-12"},
                            {"size", "12KB"}}) {
    text += std::string("[") + key + "]\r\n" + key + "=" + value + "\r\n";
  }
  return text::GbkFromUtf8(text);
}

// The index counts its entries under [listnum] and numbers them from 1: two files give
// "listnum=2", then sections listpath1 and listpath2, each holding one record file's path.
std::string IndexFile(const std::vector<std::string>& recordFiles) {
  std::string text = "[listnum]\r\nlistnum=" + std::to_string(recordFiles.size()) + "\r\n";
  for (std::size_t i = 0; i < recordFiles.size(); ++i) {
    std::string key = "listpath" + std::to_string(i + 1);
    text += "[" + key + "]\r\n" + key + "=" + recordFiles[i] + "\r\n";
  }
  return text::GbkFromUtf8(text);
}

// The host path of the list folder, or of a file in it; with no argument the folder itself.
std::string HostList(const std::string& file = "") {
  return Root().DriveC("QNVDRIVE/qnvdrnet/" + file);
}

// The program's folder in the root; the form is made (and loads) in Start.
class LibraryWindow : public ::testing::Test {
protected:
  // Only E is a virtual drive unless a test changes Recorded().virtualLetters before Start, so the
  // drive list then holds a single item.
  void SetUp() override {
    std::filesystem::create_directories(HostList());
    std::filesystem::create_directories(Root().DriveC("QNVDRIVE/Icons"));
    std::filesystem::create_directories(Root().DriveC("img"));
    ASSERT_TRUE(SetCurrentDirectoryA(kProgram));
    Recorded().virtualLetters = "E";
    qnvmain::ClientColor = 15198183;
  }
  void TearDown() override { delete form; }
  // Makes the window; with `wait`, until the library is whole.
  void Start(bool wait = true) {
    Application->CreateForm(form);
    form->Show();
    if (wait) {
      ASSERT_TRUE(PumpUntil([&] { return form->Library.Ready(); }));
    }
  }
  // An image file in C:\img; its Windows path. GetImageType answers plain for it.
  std::string Image(const std::string& name) {
    WriteHostFile(Root().DriveC("img/" + name), std::string(2048, 'x'));
    // The Windows path is built by hand in the same form the window stores, so tests compare it
    // directly with records and the call log.
    std::string path = "C:\\img\\" + name;
    Recorded().plainImages.push_back(path);
    return path;
  }
  TAction* Act(const char* name) { return vcl::testing::Find<TAction>(form, name); }
  // Captions in list order, limited to what the selected folder shows.
  std::vector<std::string> Shown() {
    std::vector<std::string> names;
    for (int i = 0; i < form->listvVirtualCDs->Items->Count; ++i) {
      names.push_back(form->listvVirtualCDs->Items->Items(i)->Caption);
    }
    return names;
  }
  // Only children of the first tree node are listed, i.e. the categories under the root.
  std::vector<std::string> Folders() {
    std::vector<std::string> names;
    TTreeNode* all = form->treArk->Items->GetFirstNode();
    for (TTreeNode* c = all->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
      names.push_back(c->Text);
    }
    return names;
  }
  TListItem* Entry(const std::string& caption) {
    for (int i = 0; i < form->listvVirtualCDs->Items->Count; ++i) {
      if (form->listvVirtualCDs->Items->Items(i)->Caption == caption) {
        return form->listvVirtualCDs->Items->Items(i);
      }
    }
    return nullptr;
  }
  ImageRecord* Record(const std::string& name) {
    return form->Library.FindImageRecord(ImageLibrary::Key::ByName, name);
  }
  // Goes straight into the library without refilling the list; tests call FillDiscList to show it.
  ImageRecord* AddRecord(const std::string& name, RecordKind kind, const std::string& path,
                         const std::string& sort = "其它") {
    return qnvmaintest::AddRecord(form, name, kind, path, sort);
  }

  RecordingControlLibrary control;
  TfmQNVDR* form = nullptr;
};

// The index names six files: gone.lst is missing and skipped, and moved.lst is found in the list
// folder though its path names D:\old. The shown order a, b, c, d, moved is caption order, not the
// index's a, b, c, moved, d. Folders start with 常用软件 and 其它, then 游戏 and 工具 in the order a and c
// bring them in. Loading is no change, so saving stays off.
TEST_F(LibraryWindow, TheWindowWaitsDisabledForTheLoaderAndTheTreeFollowsTheRecords) {
  std::string list = "C:\\QNVDRIVE\\qnvdrnet\\";
  WriteHostFile(HostList("a.lst"), RecordFile("a", "游戏", Image("a.iso")));
  WriteHostFile(HostList("b.lst"), RecordFile("b", "", Image("b.iso")));
  WriteHostFile(HostList("c.lst"), RecordFile("c", "工具", Image("c.iso")));
  WriteHostFile(HostList("d.lst"), RecordFile("d", "游戏", Image("d.iso")));
  // The program moved: the index names the old folder, the file lies in the list folder.
  WriteHostFile(HostList("moved.lst"), RecordFile("moved", "常用软件", Image("moved.iso")));
  WriteHostFile(HostList("ImageList.lst"),
                IndexFile({list + "a.lst", list + "gone.lst", list + "b.lst", list + "c.lst",
                           "D:\\old\\qnvdrnet\\moved.lst", list + "d.lst"}));
  Start();
  EXPECT_EQ(Folders(), (std::vector<std::string>{"常用软件", "其它", "游戏", "工具"}));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "b", "c", "d", "moved"}));
  EXPECT_EQ(Record("b")->sort, "其它"); // stored empty through the index
  EXPECT_FALSE(Act("actSaveInfo")->Enabled);
}

TEST_F(LibraryWindow, ThePanelShowsAndTheWindowIsDisabledWhileTheLoaderRuns) {
  // An index that is a pipe holds the loader in its read until the test lets it go.
  ASSERT_EQ(::mkfifo(HostList("ImageList.lst").c_str(), 0600), 0);
  Start(false);
  EXPECT_FALSE(form->Enabled);
  EXPECT_FALSE(form->Library.Ready());
  ASSERT_TRUE(PumpUntil([&] { return qnvmain::frmLoad->Visible(); }));
  // actDelUser's Enabled state follows the modal flag: on while the loader runs, off once it is
  // done.
  EXPECT_TRUE(Act("actDelUser")->Enabled);
  EXPECT_EQ(qnvmain::frmLoad->Panel1->Color, form->Color);
  Screenshot("loading");
  std::thread release([] { std::ofstream(HostList("ImageList.lst"), std::ios::binary) << ""; });
  ASSERT_TRUE(PumpUntil([&] { return form->Library.Ready(); }, 20000));
  release.join();
  EXPECT_TRUE(form->Enabled);
  EXPECT_FALSE(qnvmain::frmLoad->Visible);
  EXPECT_FALSE(Act("actDelUser")->Enabled);
  // A later show of the window brings no panel up.
  form->Visible = false;
  form->Visible = true;
  PumpUntil([] { return false; }, 200);
  EXPECT_FALSE(qnvmain::frmLoad->Visible);
}

TEST_F(LibraryWindow, AnEmptyFolderGivesAnEmptyLibraryAndItsSaveWritesNothing) {
  Start();
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Folders(), (std::vector<std::string>{"常用软件", "其它"}));
  // Nothing has changed in an empty library, so the action is switched on by hand to let Execute
  // run; the save then leaves the list folder empty, with no index either.
  Act("actSaveInfo")->Enabled = true;
  ASSERT_TRUE(Act("actSaveInfo")->Execute());
  EXPECT_TRUE(std::filesystem::is_empty(HostList()));
  EXPECT_FALSE(Act("actSaveInfo")->Enabled);
}

TEST_F(LibraryWindow, ASaveThatCannotWriteSaysSoAndKeepsTheChangedFlag) {
  Start();
  AddRecord("a", RecordKind::Plain, Image("a.iso"));
  // A folder where the index belongs: the new index cannot take its place.
  std::filesystem::create_directories(HostList("ImageList.lst"));
  Act("actSaveInfo")->Enabled = true;
  {
    UiScript ui;
    ui.ExpectBox("保存资源列表失败！", "错误", IDOK);
    ASSERT_TRUE(Act("actSaveInfo")->Execute());
  }
  EXPECT_TRUE(Act("actSaveInfo")->Enabled);
  std::filesystem::remove(HostList("ImageList.lst"));
  ASSERT_TRUE(Act("actSaveInfo")->Execute());
  EXPECT_FALSE(Act("actSaveInfo")->Enabled);
  EXPECT_TRUE(std::filesystem::exists(HostList("ImageList.lst")));
}

TEST_F(LibraryWindow, RenamesAreRefusedWithTheirBoxesOrTakeTheName) {
  Start();
  AddRecord("Disc", RecordKind::Plain, Image("disc.iso"));
  AddRecord("other", RecordKind::Plain, Image("other.iso"), "游戏");
  AddRecord("locked", RecordKind::QniLocked, Image("locked.qni"));
  AddRecord("open", RecordKind::Qni, Image("open.qni"));
  Recorded().qniPasswords["C:\\img\\open.qni"] = "";
  form->FillDiscList();
  TListView* list = form->listvVirtualCDs;
  // Renames go through the list's own label editor, which needs the list writable.
  list->ReadOnly = false; // the rename action's way in
  // The cases: an empty name, a name taken in another folder compared without case ("OTHER"
  // against "other" in 游戏), and a locked image are refused with their boxes. A record's own name
  // in other case is taken, 300 characters are cut to 255, and an unlocked QNI image's header is
  // renamed too.
  struct Case {
    const char* name;
    const char* entry;
    std::string typed;
    const char* box; // nullptr: taken
    const char* caption;
    std::string after;
  } const kCases[] = {
      {"empty", "Disc", "", "光盘名不能为空，请重新输入！", "名字错误", "Disc"},
      {"taken in another folder, other case", "Disc", "OTHER",
       "此光盘名已经存在，请输入其它的名字！", "输入名字", "Disc"},
      {"locked", "locked", "新名字", "请先输入密码后，再更改名字！", "输入密码", "locked"},
      {"own name in other case", "Disc", "disc", nullptr, nullptr, "disc"},
      {"300 characters", "other", std::string(300, 'a'), nullptr, nullptr, std::string(255, 'a')},
      {"a QNI image's header too", "open", "软件 2003", nullptr, nullptr, "软件 2003"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The save flag and the call log are reset for each case, so the checks below see only this
    // case's rename.
    Act("actSaveInfo")->Enabled = false;
    Recorded().log.clear();
    TListItem* item = Entry(c.entry);
    ASSERT_NE(item, nullptr);
    UiScript ui;
    if (c.box != nullptr) {
      ui.ExpectBox(c.box, c.caption, IDOK);
    }
    list->SetFocus();
    ASSERT_TRUE(item->EditCaption());
    // The edit box is fetched from the list and all its text selected, so typing replaces the old
    // name and Delete empties it.
    auto editor = reinterpret_cast<HWND>(SendMessageA(list->Handle, LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(editor, nullptr);
    SendMessageA(editor, EM_SETSEL, 0, -1);
    if (c.typed.empty()) {
      Key(editor, VK_DELETE);
    } else {
      Type(editor, c.typed);
    }
    if (std::string(c.name) == "locked") {
      Screenshot("rename edit");
    }
    Key(editor, VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !list->IsEditing(); }));
    EXPECT_NE(Entry(c.after), nullptr);
    EXPECT_NE(Record(c.after), nullptr);
    // The save flag comes on only when the rename was taken.
    EXPECT_EQ(Act("actSaveInfo")->Enabled, c.box == nullptr);
  }
  // The log was cleared at the start of each case, so this reads only the last case: the rename of
  // open.qni, the only one sent to the control library.
  EXPECT_EQ(Recorded().log,
            std::vector<std::string>{"SetQNIFileInfo C:\\img\\open.qni 软件 2003 - -"});
}

TEST_F(LibraryWindow, TheDeleteKeyRefusesALockedImageAndTheActionEjectsIt) {
  Start();
  std::string path = Image("locked.qni");
  AddRecord("locked", RecordKind::QniLocked, path);
  AddRecord("plain", RecordKind::Plain, Image("plain.iso"));
  // The plain record gets a record file on disk so the delete can be seen removing that file too.
  WriteHostFile(HostList("plain.lst"), RecordFile("plain", "其它", "C:\\img\\plain.iso"));
  Record("plain")->recordFile = "C:\\QNVDRIVE\\qnvdrnet\\plain.lst";
  // E holds the locked image, read in by RefreshDriveList, so the delete action has something to
  // eject.
  Recorded().inserted['E'] = path;
  form->RefreshDriveList();
  form->FillDiscList();
  TListView* list = form->listvVirtualCDs;
  list->Selected = Entry("locked");
  {
    UiScript ui;
    ui.ExpectBox("是否真的要从光盘列表中删除这张虚拟光盘！", "删除", IDYES);
    ui.ExpectBox("请解除密码以后再删除！", "密码", IDOK);
    Key(list->Handle, VK_DELETE);
  }
  EXPECT_NE(Record("locked"), nullptr);
  list->Selected = Entry("plain");
  {
    UiScript ui;
    ui.ExpectBox("是否真的要从光盘列表中删除这张虚拟光盘！", "删除", IDYES);
    Key(list->Handle, VK_DELETE);
  }
  EXPECT_EQ(Record("plain"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(HostList("plain.lst")));
  EXPECT_TRUE(Act("actSaveInfo")->Enabled);
  // The action deletes a locked image and ejects it from its drive.
  Act("actDeleteVCD")->Enabled = true;
  list->Selected = Entry("locked");
  {
    UiScript ui;
    ui.ExpectBox("是否真的要从光盘列表中删除这张虚拟光盘！", "删除", IDYES);
    ASSERT_TRUE(Act("actDeleteVCD")->Execute());
  }
  EXPECT_EQ(Record("locked"), nullptr);
  EXPECT_EQ(Recorded().inserted.count('E'), 0U);
  EXPECT_EQ(form->listvDrivers->Items->Items(0)->Caption(), "E:");
  EXPECT_EQ(form->listvDrivers->Items->Items(0)->ImageIndex, 5);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(LibraryWindow, ADiscDraggedOntoACategoryMovesThereButNotOntoTheRoots) {
  Start();
  AddRecord("a", RecordKind::Plain, Image("a.iso"));
  form->FillDiscList();
  TTreeNode* all = form->treArk->Items->GetFirstNode();
  TTreeNode* common = all->getFirstChild();
  TListView* list = form->listvVirtualCDs;
  struct Case {
    const char* name;
    TTreeNode* node;
    const char* sort;
    bool changed;
  } const kCases[] = {
      {"onto 光盘夹", all, "其它", false},
      {"onto 常用软件", common, "常用软件", true},
  };
  // Each case first shows the root folder and refills, so the entry is visible whatever sort an
  // earlier case gave it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Act("actSaveInfo")->Enabled = false;
    form->treArk->Selected = all;
    form->FillDiscList();
    TListItem* item = Entry("a");
    ASSERT_NE(item, nullptr);
    POINT at = vcl::testing::ItemPoint(list, item);
    qnvuser::testing::Click(list->Handle, at);
    // A drop onto the root keeps the sort 其它 and sets no change; a drop onto 常用软件, the root's
    // first child, moves the record and turns saving on.
    qnvuser::testing::Drag(list->Handle, at, form->treArk->Handle,
                           vcl::testing::NodePoint(form->treArk, c.node));
    EXPECT_EQ(Record("a")->sort, c.sort);
    EXPECT_EQ(Act("actSaveInfo")->Enabled, c.changed);
  }
}

TEST_F(LibraryWindow, ColumnClicksShowTheirHeaderImagesAndSort) {
  Start();
  // Sizes are text with units, so a sort on column 3 must go by value: ascending gives d (12KB), b
  // (700KB), a (3MB), c (650MB), where a text sort would not.
  const char* const kSizes[] = {"3MB", "700KB", "650MB", "12KB"};
  for (int i = 0; i < 4; ++i) {
    ImageRecord* r = AddRecord(std::string(1, static_cast<char>('a' + i)), RecordKind::Plain,
                               Image(std::string(1, static_cast<char>('a' + i)) + ".iso"));
    r->size = kSizes[i];
  }
  form->FillDiscList();
  TListView* list = form->listvVirtualCDs;
  auto click = [&](int column) {
    // The click is sent as CN_NOTIFY to the list itself, the way the VCL hands a header click on,
    // with iItem -1 as for a column click.
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = list->Handle;
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = column;
    SendMessageA(list->Handle, CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
  };
  // Column 0 starts ascending, so its first click gives descending d, c, b, a. Each click on a
  // column turns its order; header image 18 shows on descending, 19 on ascending, and -1 on every
  // other column.
  struct Case {
    int column;
    std::vector<int> images;
    std::vector<std::string> order;
  } const kCases[] = {
      // Column 0 starts sorted ascending: its first click turns it.
      {0, {18, -1, -1, -1}, {"d", "c", "b", "a"}},
      {3, {-1, -1, -1, 19}, {"d", "b", "a", "c"}},
      {3, {-1, -1, -1, 18}, {"c", "a", "b", "d"}},
      {0, {19, -1, -1, -1}, {"a", "b", "c", "d"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.column);
    click(c.column);
    std::vector<int> images;
    for (int i = 0; i < 4; ++i) {
      images.push_back(list->Columns->Items(i)->ImageIndex);
    }
    EXPECT_EQ(images, c.images);
    EXPECT_EQ(Shown(), c.order);
  }
  // A refill starts over in caption order, without header images.
  click(3);
  form->FillDiscList();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(list->Columns->Items(3)->ImageIndex, -1);
}

TEST_F(LibraryWindow, DropsAndImportsStopAtTheFirstImageOnAVirtualDrive) {
  // Z: maps the host's folders, so b.iso in the scratch folder lies on a virtual drive.
  Recorded().virtualLetters = "EZ"; // Z: is the host's own folders, the scratch among them
  Start();
  std::string scratch = Root().Scratch();
  WriteHostFile(scratch + "/b.iso", std::string(2048, 'x'));
  Image("a.iso");
  Image("c.iso");
  {
    UiScript ui;
    ui.ExpectBox("不能插入虚拟光驱中的光盘映像文件！", "插入光盘", IDOK);
    // The drop carries a, b and c: a is added, b is refused with its box, and c after it is not
    // reached.
    ASSERT_TRUE(qnvuser::testing::DropFiles(
        form->listvVirtualCDs->Handle,
        {Root().DriveC("img/a.iso"), scratch + "/b.iso", Root().DriveC("img/c.iso")},
        POINT{40, 40}));
    // The drop is handled through messages, so the test pumps until a's record exists.
    ASSERT_TRUE(PumpUntil([&] { return Record("a") != nullptr; }));
  }
  EXPECT_EQ(Shown(), std::vector<std::string>{"a"});
  // The import dialog: three files, the one already there refused with its box.
  Image("d.iso");
  {
    UiScript ui;
    // c and d are added; a is already in the library and answered with its box.
    qnvuser::testing::ExpectFile(ui, {"C:\\img\\c.iso", "C:\\img\\a.iso", "C:\\img\\d.iso"});
    ui.ExpectBox("此虚拟光盘已经存在！", "光盘存在", IDOK);
    ASSERT_TRUE(Act("actImportVCD")->Execute());
  }
  EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_FALSE(form->ProgressBar1->Visible);
  EXPECT_FALSE(Act("actDelUser")->Enabled);
  // Files that lie on a virtual drive: one box, nothing added.
  WriteHostFile(scratch + "/e.iso", std::string(2048, 'x'));
  {
    UiScript ui;
    qnvuser::testing::ExpectFile(ui, {qnvwin32::WindowsPathFromHost(scratch + "/b.iso"),
                                      qnvwin32::WindowsPathFromHost(scratch + "/e.iso")});
    ui.ExpectBox("不能插入虚拟光驱中的光盘映像文件！", "插入光盘", IDOK);
    ASSERT_TRUE(Act("actImportVCD")->Execute());
  }
  EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "c", "d"}));
}

// WM_COPYDATA as a second instance sends it: the path after the first byte.
LRESULT HandOver(TfmQNVDR* form, const std::string& bytes) {
  // dwData is 0 and the length covers every byte given, including any trailing null.
  COPYDATASTRUCT data{};
  data.dwData = 0;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  return SendMessageA(form->Handle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

TEST_F(LibraryWindow, AHandOverOfBadDataIsIgnored) {
  Start();
  Image("a.iso");
  // The bad hand-overs: no bytes, only the leading byte, a path with no terminating null, and a
  // 65536-character path; none may add a record or reach the control library.
  std::string path = std::string(1, '\0') + "C:\\img\\a.iso";
  const std::string kBad[] = {"", std::string(1, '\0'), "xC:\\img\\a.iso",
                              std::string(1, '\0') + std::string(65536, 'a') + '\0'};
  for (const std::string& bytes : kBad) {
    SCOPED_TRACE(bytes.size());
    HandOver(form, bytes);
    Application->ProcessMessages();
    EXPECT_TRUE(form->Library.Records().empty());
    EXPECT_TRUE(Recorded().log.empty());
  }
}

TEST_F(LibraryWindow, AHandOverWhileLoadingIsInsertedOnceTheLibraryIsWhole) {
  std::string list = "C:\\QNVDRIVE\\qnvdrnet\\";
  WriteHostFile(HostList("x.lst"), RecordFile("x", "游戏", Image("x.iso")));
  WriteHostFile(HostList("ImageList.lst"), IndexFile({list + "x.lst"}));
  Start(false);
  // Handed over before the loader's message: nothing happens yet.
  HandOver(form, std::string(1, 'x') + "C:\\img\\x.iso" + '\0');
  EXPECT_TRUE(Recorded().log.empty());
  ASSERT_TRUE(PumpUntil([&] { return form->Library.Ready(); }, 20000));
  ASSERT_TRUE(PumpUntil([&] { return !Recorded().log.empty(); }, 20000));
  // The record the index held, not a second one; inserted though "游戏" is not shown.
  form->treArk->Selected = form->treArk->Items->GetFirstNode()->getFirstChild();
  EXPECT_EQ(form->Library.Count(), 1U);
  EXPECT_EQ(Recorded().log, std::vector<std::string>{"InsertImage E C:\\img\\x.iso 1"});
  EXPECT_EQ(form->listvDrivers->Items->Items(0)->Caption(), "E: x");
}

TEST_F(LibraryWindow, AHandOverInsertsTheFirstRecordOfThePathOnceWhateverTheFolderShows) {
  Start();
  std::string path = Image("x.iso");
  AddRecord("x", RecordKind::Plain, path, "游戏");
  // Two records share the path; the drive caption "E: x" shows the first one was inserted, and
  // only once.
  AddRecord("x again", RecordKind::Plain, path, "游戏");
  form->FillDiscList();
  // "常用软件" shows neither record.
  form->treArk->Selected = form->treArk->Items->GetFirstNode()->getFirstChild();
  ASSERT_TRUE(Shown().empty());
  HandOver(form, std::string(1, 'x') + path + '\0');
  EXPECT_EQ(Recorded().log, std::vector<std::string>{"InsertImage E " + path + " 1"});
  EXPECT_EQ(form->listvDrivers->Items->Items(0)->Caption(), "E: x");
}

// With no virtual drives, Start shows the warning box and the drive setup form, closed with
// Button2; a later hand-over still adds the record but inserts nothing.
TEST_F(LibraryWindow, WithoutDrivesAHandOverAddsTheImageAndInsertsNothing) {
  Recorded().virtualLetters = "";
  {
    UiScript ui;
    ui.ExpectBox("虚拟光驱不存在，请首先设置虚拟光驱，才能使用本软件！", "设置光驱", IDOK);
    vcl::testing::ExpectForm<qnvmain::TSetDriverForm>(
        ui, [](qnvmain::TSetDriverForm& setup) { setup.Button2->Click(); });
    Start();
  }
  std::string path = Image("x.iso");
  HandOver(form, std::string(1, 'x') + path + '\0');
  EXPECT_NE(form->Library.FindImageRecord(ImageLibrary::Key::ByPath, path), nullptr);
  EXPECT_TRUE(Recorded().log.empty());
}

TEST_F(LibraryWindow, DriveMessagesFromOutsideAreCheckedBeforeTheyAreRead) {
  Recorded().virtualLetters = "DE";
  Start();
  Recorded().inserted['E'] = "C:\\img\\a.iso";
  form->RefreshDriveList();
  // The eject message for letters that are not the list's: nothing removed.
  for (WPARAM letter : {WPARAM{'a'}, WPARAM{0}, WPARAM{'Q'}, WPARAM{'E'} + 0x100}) {
    SendMessageA(form->Handle, qnvmain::WM_DRIVE_EJECTED, letter, 0);
  }
  EXPECT_TRUE(Recorded().log.empty());
  SendMessageA(form->Handle, qnvmain::WM_DRIVE_EJECTED, 'E', 0);
  EXPECT_EQ(Recorded().log, std::vector<std::string>{"RemoveImage E"});
  EXPECT_EQ(form->listvDrivers->Items->Items(1)->Caption(), "E:");
  // An arrival without its record, or with a short one, is not read.
  DEV_BROADCAST_HDR shortHeader{};
  shortHeader.dbch_size = sizeof shortHeader;
  shortHeader.dbch_devicetype = DBT_DEVTYP_VOLUME;
  EXPECT_EQ(SendMessageA(form->Handle, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), TRUE);
  EXPECT_EQ(SendMessageA(form->Handle, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                         reinterpret_cast<LPARAM>(&shortHeader)),
            TRUE);
}

TEST_F(LibraryWindow, AHandOverRefusesAnImageOnAVirtualDriveAndOneWithAPassword) {
  Recorded().virtualLetters = "EZ";
  Start();
  std::string scratch = Root().Scratch();
  WriteHostFile(scratch + "/v.iso", std::string(2048, 'x'));
  {
    UiScript ui;
    ui.ExpectBox("不能插入虚拟光驱中的光盘映像文件！", "插入光盘", IDOK);
    HandOver(form, std::string(1, 'x') + qnvwin32::WindowsPathFromHost(scratch + "/v.iso") + '\0');
  }
  // The same in other letter case.
  {
    UiScript ui;
    ui.ExpectBox("不能插入虚拟光驱中的光盘映像文件！", "插入光盘", IDOK);
    std::string lower = qnvwin32::WindowsPathFromHost(scratch + "/v.iso");
    // The drive letter is lowercased; the check on virtual drives ignores letter case.
    lower[0] = 'z';
    HandOver(form, std::string(1, 'x') + lower + '\0');
  }
  EXPECT_TRUE(form->Library.Records().empty());
  std::string qni = Image("p.qni");
  // A QNI image with a password is added to the library, then refused with a box; nothing is
  // inserted.
  Recorded().qniPasswords[qni] = "secret";
  {
    UiScript ui;
    ui.ExpectBox("该光盘含有密码，请在澜星碟影通2003中解除密码！", "错误", IDOK);
    HandOver(form, std::string(1, 'x') + qni + '\0');
  }
  EXPECT_NE(form->Library.FindImageRecord(ImageLibrary::Key::ByPath, qni), nullptr);
  EXPECT_TRUE(Recorded().log.empty());
}

} // namespace

namespace {

// "(none)" when the key or the value is missing, so a value emptied to "" can be told from one
// removed.
std::string ProductValue(const char* name) {
  TRegistry registry;
  registry.RootKey = HKEY_LOCAL_MACHINE;
  if (!registry.OpenKey("\\SOFTWARE\\!Velm\\QNVDRIVE", false) || !registry.ValueExists(name)) {
    return "(none)";
  }
  return registry.ReadString(name);
}

using qnvmaintest::ShellCalls;

TEST_F(LibraryWindow, TheInsertActionChecksTheRecordsFileAndShowsWhatCameOfIt) {
  // Drives D and E; item 1 is E, selected and focused for every case.
  Recorded().virtualLetters = "DE";
  Start();
  AddRecord("remote", RecordKind::Plain, "\\\\srv\\share\\a.iso");
  // The path has a lowercase letter on the virtual drive E, and is still refused.
  AddRecord("on E", RecordKind::Plain, "e:\\inner.iso"); // a hand-edited index
  AddRecord("locked", RecordKind::QniLocked, Image("locked.qni"));
  Recorded().qniPasswords["C:\\img\\locked.qni"] = "secret";
  AddRecord("plain", RecordKind::Plain, Image("plain.iso"));
  form->FillDiscList();
  TListItem* drive = form->listvDrivers->Items->Items(1);
  form->listvDrivers->Selected = drive;
  form->listvDrivers->ItemFocused = drive;
  struct Case {
    const char* entry;
    int insertResult;
    const char* box;
    const char* caption;
    std::vector<std::string> shell;
    std::vector<std::string> log;
    const char* driveCaption;
  } const kCases[] = {
      {"remote",
       0,
       "无法访问存放虚拟光盘文件的电脑，请先登录！",
       "提示",
       {"open \\\\srv"},
       {},
       "E:"},
      {"on E", 0, "不能插入虚拟光驱中的光盘映像文件！", "插入光盘", {}, {}, "E:"},
      // The password dialog cancelled: the image stays locked and nothing is inserted.
      {"locked", 0, nullptr, nullptr, {}, {}, "E:"},
      {"plain", 2, "找不到设备！", "错误", {}, {"InsertImage E C:\\img\\plain.iso 1"}, "E:"},
      {"plain", 0, nullptr, nullptr, {}, {"InsertImage E C:\\img\\plain.iso 1"}, "E: plain"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.insertResult));
    Recorded().log.clear();
    Recorded().insertResult = c.insertResult;
    form->listvVirtualCDs->Selected = Entry(c.entry);
    ASSERT_TRUE(Act("actInsertVCD")->Enabled);
    // The eject action is forced off before each case, so its state afterwards shows only what
    // this case's insert did.
    Act("actPopupVCD")->Enabled = false;
    ShellCalls shell;
    UiScript ui;
    if (c.box != nullptr) {
      ui.ExpectBox(c.box, c.caption, IDOK);
    }
    if (std::string(c.entry) == "locked") {
      vcl::testing::ExpectForm<qnvmain::TEditImageInfoForm>(
          ui, [](qnvmain::TEditImageInfoForm& d) { d.Button2->Click(); });
    }
    ASSERT_TRUE(Act("actInsertVCD")->Execute());
    EXPECT_EQ(shell.calls, c.shell);
    EXPECT_EQ(Recorded().log, c.log);
    EXPECT_EQ(drive->Caption(), c.driveCaption);
    // The drive's image index, the eject action and the insert action all follow whether the
    // insert took; deleting stays off in every case.
    bool inserted = std::string(c.driveCaption) != "E:";
    EXPECT_EQ(drive->ImageIndex, inserted ? 2 : 5);
    EXPECT_EQ(Act("actPopupVCD")->Enabled, inserted);
    EXPECT_EQ(Act("actInsertVCD")->Enabled, !inserted);
    EXPECT_EQ(Act("actDeleteVCD")->Enabled, false);
  }
}

TEST_F(LibraryWindow, AnImageDroppedOnEWhileDIsFocusedGoesIntoE) {
  Recorded().virtualLetters = "DE";
  Start();
  AddRecord("plain", RecordKind::Plain, Image("plain.iso"));
  form->FillDiscList();
  TListView* discs = form->listvVirtualCDs;
  TListView* drives = form->listvDrivers;
  // D holds the focus at the start, so the insert must follow the drop target and not the focused
  // drive.
  ASSERT_EQ(drives->ItemFocused, drives->Items->Items(0));
  POINT at = vcl::testing::ItemPoint(discs, Entry("plain"));
  qnvuser::testing::Click(discs->Handle, at);
  qnvuser::testing::Drag(discs->Handle, at, drives->Handle,
                         vcl::testing::ItemPoint(drives, drives->Items->Items(1)));
  EXPECT_EQ(Recorded().log, std::vector<std::string>{"InsertImage E C:\\img\\plain.iso 1"});
  EXPECT_EQ(drives->Items->Items(0)->Caption(), "D:");
  EXPECT_EQ(drives->Items->Items(1)->Caption(), "E: plain");
  // After the drop E carries state index 0 and D -1.
  EXPECT_EQ(drives->Items->Items(1)->StateIndex, 0);
  EXPECT_EQ(drives->Items->Items(0)->StateIndex, -1);
  EXPECT_FALSE(Act("actDeleteVCD")->Enabled);
}

TEST_F(LibraryWindow, ACancelledImportLeavesTheModalFlagDown) {
  Start();
  UiScript ui;
  qnvuser::testing::ExpectFileCancel(ui);
  ASSERT_TRUE(Act("actImportVCD")->Execute());
  EXPECT_FALSE(Act("actDelUser")->Enabled);
  EXPECT_TRUE(form->Library.Records().empty());
}

// The first call adds and reports the image; a second call for the same file returns nullptr, and
// so does a third whose extension list lacks .ISO. The report runs once, and saving turns on.
TEST_F(LibraryWindow, AFoundImageIsAddedOnceAndReported) {
  Start();
  Image("found.iso");
  std::vector<std::string> reported;
  form->ReportFoundImage = [&](const ImageRecord& record) { reported.push_back(record.name); };
  EXPECT_NE(form->AddFoundImageFile("C:\\img\\", "found.iso", {".ISO"}), nullptr);
  EXPECT_EQ(form->AddFoundImageFile("C:\\img\\", "found.iso", {".ISO"}), nullptr);
  EXPECT_EQ(form->AddFoundImageFile("C:\\img\\", "found.iso", {".QNI"}), nullptr);
  EXPECT_EQ(reported, std::vector<std::string>{"found"});
  EXPECT_TRUE(Act("actSaveInfo")->Enabled);
}

// Drives D, E and F, each holding a QNI image, E's without a password; the window closes and
// the eject dialog's buttons are clicked in turn. What was ejected.
class ExitEject : public LibraryWindow {
protected:
  std::vector<std::string> CloseClicking(const std::vector<const char*>& buttons) {
    Recorded().virtualLetters = "DEF";
    Start();
    // Each drive holds C:\img\<letter>.qni; E's password is empty, the others have one.
    for (char letter : {'D', 'E', 'F'}) {
      std::string path = std::string("C:\\img\\") + letter + ".qni";
      Recorded().inserted[letter] = path;
      Recorded().qniPasswords[path] = letter == 'E' ? "" : "secret";
    }
    form->RefreshDriveList();
    {
      // Registry values are written only for D: and F:, the drives with passworded images.
      TRegistry registry;
      registry.RootKey = HKEY_LOCAL_MACHINE;
      EXPECT_TRUE(registry.OpenKey("\\SOFTWARE\\!Velm\\QNVDRIVE", true));
      registry.WriteString("D:", "C:\\img\\D.qni");
      registry.WriteString("F:", "C:\\img\\F.qni");
    }
    Recorded().log.clear();
    UiScript ui;
    // One dialog expectation per button; each records the volume label it asked about, then clicks
    // its button. E has no password and is never asked about.
    for (const char* button : buttons) {
      vcl::testing::ExpectForm<qnvmain::TEjectDiskForm>(
          ui, [this, button](qnvmain::TEjectDiskForm& f) {
            asked.push_back(f.LabelVolume->Caption());
            qnvuser::testing::Click(vcl::testing::Find<TButton>(&f, button)->Handle);
          });
    }
    form->Close();
    std::vector<std::string> removed;
    for (const std::string& line : Recorded().log) {
      // Only RemoveImage lines count, since closing can log other calls too.
      if (line.starts_with("RemoveImage")) {
        removed.push_back(line);
      }
    }
    return removed;
  }
  std::vector<std::string> asked;
};

// EjectAll on D's dialog ejects D and F without asking about F, and leaves both registry values
// empty.
TEST_F(ExitEject, AllOnTheFirstEjectsEveryLockedImageAndForgetsThem) {
  EXPECT_EQ(CloseClicking({"ButtonEjectAll"}),
            (std::vector<std::string>{"RemoveImage D", "RemoveImage F"}));
  EXPECT_EQ(asked, std::vector<std::string>{"在虚拟光驱 D: 中光盘："});
  EXPECT_EQ(ProductValue("D:"), "");
  EXPECT_EQ(ProductValue("F:"), "");
}

// One dialog is shown, nothing is ejected, and F's registry value stays.
TEST_F(ExitEject, CancelKeepsEveryImage) {
  EXPECT_TRUE(CloseClicking({"ButtonKeepAll"}).empty());
  EXPECT_EQ(asked.size(), 1U);
  EXPECT_EQ(ProductValue("F:"), "C:\\img\\F.qni");
}

// Keep on D's dialog, then Eject on F's: only F is removed, after two dialogs in drive order.
TEST_F(ExitEject, NoThenYesEjectsTheSecondOnly) {
  EXPECT_EQ(CloseClicking({"ButtonKeep", "ButtonEject"}),
            std::vector<std::string>{"RemoveImage F"});
  EXPECT_EQ(asked, (std::vector<std::string>{"在虚拟光驱 D: 中光盘：", "在虚拟光驱 F: 中光盘："}));
}

} // namespace
