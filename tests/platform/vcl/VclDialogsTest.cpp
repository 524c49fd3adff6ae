// The open and save dialogs of the class library, run offscreen on a fresh root and answered
// through the dialog's own controls.
#include <QListWidget>
#include <QWidget>
#include <commctrl.h>
#include <commdlg.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvuser/User.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"

namespace {

namespace fs = std::filesystem;
using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::ExpectFile;
using qnvuser::testing::ExpectFileCancel;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::Type;
using qnvuser::testing::UiScript;

void MakeFile(const std::string& hostPath) {
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream(hostPath) << "x";
}

std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::vector<std::string> FilesOf(const TOpenDialog& dialog) {
  std::vector<std::string> files;
  for (int i = 0; i < dialog.GetFiles()->GetCount(); ++i) {
    files.push_back(dialog.GetFiles()->Get(i));
  }
  return files;
}

// Types into the name field and presses OK, as the user does.
void Enter(HWND dialog, const std::string& text) {
  HWND edit = GetDlgItem(dialog, edt1);
  SetWindowTextA(edit, "");
  Type(edit, text);
  Click(GetDlgItem(dialog, IDOK));
}

std::unique_ptr<TForm> ShownForm(const char* caption, int left) {
  auto form = std::make_unique<TForm>(nullptr);
  form->Caption = caption;
  form->SetBounds(left, 80, 320, 240);
  form->Show();
  return form;
}

TEST(VclDialogs, FilterIndexAndTitleReachTheDialogAndComeBack) {
  MakeFile(Root().DriveC("img/a.iso"));
  MakeFile(Root().DriveC("img/b.qni"));
  struct Case {
    const char* name;
    bool save;
    const char* title;
    int filterIndex; // set before Execute
    int shown;       // the type the dialog opens with, from 0
    int chosen;      // the user's choice, from 1; 0 leaves it
    int after;       // FilterIndex after Execute
    const char* caption;
  } const kCases[] = {
      {"the given type", false, "选择虚拟光盘", 2, 1, 0, 2, "选择虚拟光盘"},
      {"the user's type", false, "", 1, 0, 3, 3, "打开"},
      {"an index past the list opens the first", true, "", 7, 0, 0, 1, "另存为"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TOpenDialog> dialog =
        c.save ? std::make_unique<TSaveDialog>(nullptr) : std::make_unique<TOpenDialog>(nullptr);
    dialog->Filter = "光盘映像 (*.iso)|*.iso|QNI 映像 (*.qni)|*.qni|所有文件 (*.*)|*.*";
    dialog->FilterIndex = c.filterIndex;
    dialog->Title = c.title;
    dialog->InitialDir = "C:\\img";
    UiScript ui;
    std::vector<std::string> types;
    int shown = -1;
    std::string caption;
    ui.ExpectWindow("#32770", [&](HWND window) {
      HWND combo = GetDlgItem(window, cmb1);
      for (LRESULT i = 0; i < SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) {
        char text[128] = {};
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        types.emplace_back(text);
      }
      shown = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
      caption = TextOf(window);
      if (c.chosen > 0) {
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(c.chosen - 1), 0);
        SendMessageA(window, WM_COMMAND, MAKELONG(cmb1, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
      }
      Enter(window, "C:\\img\\a.iso");
    });
    if (c.save) {
      ui.ExpectBox("C:\\img\\a.iso 已存在。\n要替换它吗？", "另存为", IDYES);
      dialog->Options = ofOverwritePrompt;
    }
    ASSERT_TRUE(dialog->Execute());
    EXPECT_EQ(types,
              (std::vector<std::string>{"光盘映像 (*.iso)", "QNI 映像 (*.qni)", "所有文件 (*.*)"}));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(dialog->FilterIndex(), c.after);
    EXPECT_EQ(dialog->FileName(), "C:\\img\\a.iso");
  }
}

TEST(VclDialogs, FilesHoldsEveryChosenPath) {
  MakeFile(Root().DriveC("img/a.qni"));
  MakeFile(Root().DriveC("img/b.iso"));
  MakeFile(Root().DriveC("c.iso"));
  struct Case {
    const char* name;
    TOpenOptions options;
    std::vector<std::string> chosen;
  } const kCases[] = {
      {"one file", ofFileMustExist, {"C:\\img\\b.iso"}},
      {"one of a multiple selection", ofAllowMultiSelect, {"C:\\img\\a.qni"}},
      {"two files", ofAllowMultiSelect | ofFileMustExist, {"C:\\img\\a.qni", "C:\\img\\b.iso"}},
      {"two files in a drive's root", ofAllowMultiSelect, {"C:\\c.iso", "C:\\img"}},
  };
  TOpenDialog dialog(nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    dialog.Options = c.options;
    UiScript ui;
    ExpectFile(ui, c.chosen);
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(FilesOf(dialog), c.chosen);
    EXPECT_EQ(dialog.FileName(), c.chosen[0]);
  }
  // A cancel leaves no files and the name as it was.
  UiScript ui;
  ExpectFileCancel(ui);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(FilesOf(dialog).empty());
  EXPECT_EQ(dialog.FileName(), "C:\\c.iso");
}

// A multiple selection gets 65,535 bytes: the folder, each name and the ends, all with their
// zeros. One that needs more is no choice at all.
TEST(VclDialogs, MultipleSelectionBoundIs65535Bytes) {
  struct Case {
    const char* name;
    int lastLength; // the other names are 200 bytes long
    bool chosen;
  } const kCases[] = {
      {"exactly 65,535 bytes", 202, true},
      {"one byte more", 203, false},
  };
  constexpr int kFiles = 326;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string folder = std::string("m") + std::to_string(c.lastLength).substr(2);
    ASSERT_EQ(folder.size(), 2U);
    // "C:\mN" (5 bytes), then each name after a zero (325 of 200 bytes and the last), then the
    // zero that ends the last name and the one that ends the list: 65,335 + the last name.
    for (int i = 0; i < kFiles; ++i) {
      std::string name = std::to_string(1000 + i);
      name += std::string(static_cast<std::size_t>(i + 1 < kFiles ? 200 : c.lastLength) - 4 -
                              name.size(),
                          'x') +
              ".iso";
      MakeFile(Root().DriveC(folder + "/" + name));
    }
    TOpenDialog dialog(nullptr);
    dialog.Options = ofAllowMultiSelect;
    dialog.InitialDir = "C:\\" + folder;
    // What an earlier choice left is gone either way.
    dialog.Files->Add("C:\\old.iso");
    UiScript ui;
    ui.ExpectWindow("#32770", [](HWND window) {
      auto* list = qnvuser::ClientOf(GetDlgItem(window, lst1))->findChild<QListWidget*>();
      ASSERT_NE(list, nullptr);
      list->selectAll();
      Click(GetDlgItem(window, IDOK));
    });
    EXPECT_EQ(dialog.Execute(), c.chosen);
    if (c.chosen) {
      ASSERT_EQ(dialog.Files->Count(), kFiles);
      EXPECT_EQ(dialog.Files->Get(0).rfind("C:\\" + folder + "\\1000x", 0), 0U);
      EXPECT_EQ(dialog.Files->Get(kFiles - 1).size(), 5U + 1 + c.lastLength);
    } else {
      EXPECT_EQ(dialog.Files->Count(), 0);
      EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    }
  }
}

// The default extension goes to the window layer as the program wrote it; "*.ISO" is a plain
// extension there too.
TEST(VclDialogs, DefaultExtensionCompletesATypedName) {
  MakeFile(Root().DriveC("vcd/clip.DAT"));
  struct Case {
    const char* name;
    bool save;
    const char* defaultExt;
    const char* typed;
    const char* fileName;
  } const kCases[] = {
      {"save *.ISO", true, "*.ISO", "out", "C:\\out\\out.ISO"},
      {"save *.AVI", true, "*.AVI", "movie", "C:\\out\\movie.AVI"},
      {"save ISO", true, "ISO", "out", "C:\\out\\out.ISO"},
      {"save .qni", true, ".qni", "disc", "C:\\out\\disc.qni"},
      {"a typed extension stays", true, "*.ISO", "out.bin", "C:\\out\\out.bin"},
      {"open *.DAT finds the file", false, "*.DAT", "C:\\vcd\\clip", "C:\\vcd\\clip.DAT"},
  };
  fs::create_directories(Root().DriveC("out"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TOpenDialog> dialog =
        c.save ? std::make_unique<TSaveDialog>(nullptr) : std::make_unique<TOpenDialog>(nullptr);
    dialog->DefaultExt = c.defaultExt;
    dialog->InitialDir = "C:\\out";
    dialog->Options = ofPathMustExist | (c.save ? ofOverwritePrompt : ofFileMustExist);
    UiScript ui;
    ExpectFile(ui, {c.typed});
    ASSERT_TRUE(dialog->Execute());
    EXPECT_EQ(dialog->FileName(), c.fileName);
  }
}

// Each option reaches the dialog as its check: a box, and the dialog stays until the user
// chooses again or cancels.
TEST(VclDialogs, OptionsAskAsTheDialogChecks) {
  MakeFile(Root().DriveC("out/old.iso"));
  struct Case {
    const char* name;
    bool save;
    TOpenOptions options;
    const char* typed;
    const char* box; // nullptr: the name is taken without one
    int answer;
    bool chosen;
  } const kCases[] = {
      {"overwrite: yes", true, ofOverwritePrompt, "old.iso",
       "C:\\out\\old.iso 已存在。\n要替换它吗？", IDYES, true},
      {"overwrite: no", true, ofOverwritePrompt, "old.iso",
       "C:\\out\\old.iso 已存在。\n要替换它吗？", IDNO, false},
      {"no overwrite prompt", true, 0, "old.iso", nullptr, 0, true},
      {"file must exist", false, ofFileMustExist, "none.iso",
       "none.iso\n找不到该文件。请检查文件名后重试。", IDOK, false},
      {"any name opens without it", false, 0, "none.iso", nullptr, 0, true},
      {"path must exist", true, ofPathMustExist, "C:\\nowhere\\a.iso",
       "C:\\nowhere\\a.iso\n路径不存在。请检查路径后重试。", IDOK, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TOpenDialog> dialog =
        c.save ? std::make_unique<TSaveDialog>(nullptr) : std::make_unique<TOpenDialog>(nullptr);
    dialog->Options = c.options;
    dialog->InitialDir = "C:\\out";
    UiScript ui;
    ui.ExpectWindow("#32770", [&](HWND window) {
      Enter(window, c.typed);
      if (IsWindow(window)) {
        Click(GetDlgItem(window, IDCANCEL));
      }
    });
    if (c.box != nullptr) {
      ui.ExpectBox(c.box, c.save ? "另存为" : "打开", c.answer);
    }
    EXPECT_EQ(dialog->Execute(), c.chosen);
  }
}

// Execute disables the thread's forms while the dialog runs and then enables exactly those it
// disabled: a form the program had disabled stays so. The dialog is centred on the active form,
// which is active again afterwards.
TEST(VclDialogs, ExecuteDisablesTheFormsAndEnablesThoseAgain) {
  MakeFile(Root().DriveC("img/a.iso"));
  auto main = ShownForm("主窗口", 40);
  auto other = ShownForm("其他", 400);
  auto disabled = ShownForm("已禁用", 760);
  disabled->Enabled = false;
  SetActiveWindow(main->Handle);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == main->Handle(); }));
  for (bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "chosen" : "cancelled");
    TOpenDialog dialog(main.get());
    std::vector<bool> during;
    bool dialogEnabled = false;
    POINT centre{};
    UiScript ui;
    ui.ExpectWindow("#32770", [&](HWND window) {
      for (TForm* form : {main.get(), other.get(), disabled.get()}) {
        during.push_back(IsWindowEnabled(form->Handle) != FALSE);
      }
      dialogEnabled = IsWindowEnabled(window) != FALSE;
      RECT r{};
      GetWindowRect(window, &r);
      centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      if (choose) {
        Enter(window, "C:\\img\\a.iso");
      } else {
        Click(GetDlgItem(window, IDCANCEL));
      }
    });
    EXPECT_EQ(dialog.Execute(), choose);
    EXPECT_EQ(during, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(dialogEnabled);
    // Centred on the active form.
    RECT m{};
    GetWindowRect(main->Handle, &m);
    EXPECT_NEAR(centre.x, (m.left + m.right) / 2, 1);
    EXPECT_NEAR(centre.y, (m.top + m.bottom) / 2, 1);
    EXPECT_TRUE(IsWindowEnabled(main->Handle));
    EXPECT_TRUE(IsWindowEnabled(other->Handle));
    EXPECT_FALSE(IsWindowEnabled(disabled->Handle));
    EXPECT_FALSE(disabled->Enabled());
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == main->Handle(); }));
  }
}

constexpr int kFolderTreeId = 0x3741;
constexpr int kFolderTitleId = 0x3742;

// The text of the folder tree's node: TVGN_ROOT its top, TVGN_CARET the selected one.
std::string NodeText(HWND dialog, WPARAM which) {
  HWND tree = GetDlgItem(dialog, kFolderTreeId);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, which, 0));
  return qnvuser::testing::TreeItemText(tree, item);
}

// The folder dialog opens on an existing Directory, with the caption above the whole tree, and
// gives back the folder the user confirms.
TEST(VclDialogs, SelectDirectoryPreselectsAndReturnsTheFolder) {
  fs::create_directories(Root().DriveC("vcd/clips"));
  fs::create_directories(Root().DriveC("out"));
  struct Case {
    const char* name;
    const char* directory;
    const char* chosen;   // nullptr: the user confirms what is selected; "": cancels
    const char* selected; // the node selected when the dialog opens
    bool result;
    const char* after;
  } const kCases[] = {
      {"an existing folder is preselected", "C:\\vcd\\clips", nullptr, "clips", true,
       "C:\\vcd\\clips"},
      {"the user chooses another", "C:\\vcd", "C:\\out", "vcd", true, "C:\\out"},
      {"a missing folder selects nothing of it", "C:\\nowhere", "", "桌面", false, "C:\\nowhere"},
      {"none given", "", "C:\\vcd", "桌面", true, "C:\\vcd"},
  };
  auto form = ShownForm("主窗口", 40);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    String directory = c.directory;
    UiScript ui;
    std::string title;
    std::string root;
    std::string selected;
    bool formEnabled = true;
    ui.ExpectWindow("#32770", [&](HWND dialog) {
      title = TextOf(GetDlgItem(dialog, kFolderTitleId));
      root = NodeText(dialog, TVGN_ROOT);
      selected = NodeText(dialog, TVGN_CARET);
      formEnabled = IsWindowEnabled(form->Handle) != FALSE;
      if (c.chosen != nullptr && *c.chosen == '\0') {
        Click(GetDlgItem(dialog, IDCANCEL));
        return;
      }
      if (c.chosen != nullptr) {
        qnvuser::testing::SelectFolder(dialog, c.chosen);
      }
      Click(GetDlgItem(dialog, IDOK));
    });
    EXPECT_EQ(SelectDirectory("请指定一个文件夹：", "", directory), c.result);
    EXPECT_EQ(directory, c.after);
    EXPECT_EQ(title, "请指定一个文件夹：");
    EXPECT_EQ(root, "桌面");
    EXPECT_EQ(selected, c.selected);
    EXPECT_FALSE(formEnabled);
    EXPECT_TRUE(IsWindowEnabled(form->Handle));
  }
}

} // namespace
