// TBrowseFolder over the folder dialog: the shortened path, the preselection, the dialog's place
// over the foreground window, OK following the selection, the extra button, and no message to the
// dialog's windows once it has closed.
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "update/BrowseFolder.h"

namespace {

using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::Root;
using qnvuser::testing::Screenshot;
using qnvuser::testing::UiScript;
using update::TBrowseFolder;
namespace fs = std::filesystem;

// Control ids within the folder dialog, read with GetDlgItem: the tree view and the status text.
constexpr int kTreeId = 0x3741;
constexpr int kStatusId = 0x3743;

// At most 511 characters are read; longer text comes back cut.
std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The tree's caret item is its current selection.
std::string SelectedText(HWND dialog) {
  HWND tree = GetDlgItem(dialog, kTreeId);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  return qnvuser::testing::TreeItemText(tree, item);
}

// Only the tail is kept from a long path, with "..." after the drive. Even a single long last part
// replaces everything in between. Short paths and paths with only one part after the drive come
// back unchanged, and empty stays empty.
TEST(BrowseFolder, ShortenPathKeepsTheDriveAndTheLastParts) {
  struct Case {
    const char* path;
    const char* shortened;
  } const kCases[] = {
      {"C:\\Program Files\\Common Files\\System\\ado\\msado15.dll",
       "C:\\...\\System\\ado\\msado15.dll"},
      {"C:\\short\\path", "C:\\short\\path"},
      {"C:\\12345678901234567890123456789012345", "C:\\12345678901234567890123456789012345"},
      {"C:\\a\\bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
       "C:\\...\\bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(update::ShortenPath(c.path), String(c.shortened));
  }
  // A width of 0 reads back as the default 75, while other widths are kept.
  TBrowseFolder folder(nullptr);
  EXPECT_EQ(folder.CustomButtonWidth, 75);
  folder.CustomButtonWidth = 0;
  EXPECT_EQ(folder.CustomButtonWidth, 75);
  folder.CustomButtonWidth = 120;
  EXPECT_EQ(folder.CustomButtonWidth, 120);
  EXPECT_EQ(folder.Flags, update::bfFileSysDirsOnly | update::bfStatusText);
}

// The form is brought to the foreground first, because the dialog places itself over the
// foreground window.
TEST(BrowseFolder, TheDialogWithItsExtraButton) {
  fs::create_directories(Root().DriveC("Updates/Pack"));
  fs::create_directories(Root().DriveC("Updates/Empty"));
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(200, 100, 600, 500);
  form->Show();
  SetForegroundWindow(form->Handle);
  ASSERT_TRUE(qnvuser::testing::PumpUntil([&] { return GetForegroundWindow() == form->Handle; }));

  TBrowseFolder folder(form.get());
  folder.Title = "选择存放升级包文件的目录";
  folder.ShowPathInStatusArea = true;
  folder.CustomButtonVisible = true;
  folder.CustomButtonType = update::TCustomButtonType::btCheckBox;
  folder.CustomButtonCaption = "包含子目录";
  // Zero falls back to 75, which the size check inside the script expects.
  folder.CustomButtonWidth = 0;
  folder.Directory = "C:\\Updates\\Pack";
  int initialized = 0;
  folder.OnInitialized = [&](TObject* sender, HWND) {
    EXPECT_EQ(sender, &folder);
    EXPECT_EQ(GetForegroundWindow(), form->Handle);
    ++initialized;
  };
  std::vector<std::string> selections;
  // As the wizard's handler: 确定 only for a folder with a package list.
  folder.OnSelectionChanged = [&](TObject*, HWND dialog, PCIDLIST_ABSOLUTE, const String& path) {
    selections.push_back(path);
    if (path.find("Empty") != String::npos) {
      folder.EnableOk(dialog, false);
    }
  };
  int customClicks = 0;
  folder.OnCustomButtonClick = [&](TObject*, HWND) { ++customClicks; };

  // The callback runs when a window of the standard dialog class "#32770" appears, which happens
  // while Execute is running.
  UiScript script;
  script.ExpectWindow("#32770", [&](HWND dialog) {
    EXPECT_EQ(SelectedText(dialog), "Pack") << "the preselected folder";
    EXPECT_EQ(TextOf(GetDlgItem(dialog, kStatusId)), "C:\\Updates\\Pack");
    // The dialog's user data carries the TBrowseFolder, the link from dialog messages back to the
    // component.
    EXPECT_EQ(reinterpret_cast<TBrowseFolder*>(GetWindowLongPtrA(dialog, GWLP_USERDATA)), &folder);
    // Centred across the form, a quarter of its height below its top.
    RECT box{};
    RECT over{};
    GetWindowRect(dialog, &box);
    GetWindowRect(form->Handle, &over);
    EXPECT_NEAR((box.left + box.right) / 2, (over.left + over.right) / 2, 1);
    // The form was given a height of 500, so the dialog's top should sit 125 pixels below the
    // form's top.
    EXPECT_EQ(box.top, over.top + (over.bottom - over.top) / 4);
    HWND extra = GetDlgItem(dialog, TBrowseFolder::kCustomButtonId);
    ASSERT_NE(extra, nullptr);
    RECT r{};
    GetWindowRect(extra, &r);
    // Converts the button's two screen corners into dialog client coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.top, 270);
    EXPECT_EQ(r.right - r.left, 75);
    EXPECT_EQ(r.bottom - r.top, 23);
    EXPECT_EQ(TextOf(extra), "包含子目录");
    EXPECT_EQ(GetWindowLongA(extra, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    // Applied at once while the dialog is open.
    folder.CustomButtonCaption = "子目录";
    EXPECT_EQ(TextOf(extra), "子目录");
    Screenshot("folder dialog with its extra button");
    // The click fires OnCustomButtonClick once and ticks the check box, which CustomButtonChecked
    // reads back after 确定.
    Click(extra);
    EXPECT_EQ(customClicks, 1);
    folder.SelectFolder(dialog, "C:\\Updates\\Empty");
    EXPECT_EQ(SelectedText(dialog), "Empty");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "the handler turned 确定 off";
    // 确定 is enabled again for Pack, since the handler only ever turns it off.
    folder.SelectFolder(dialog, "C:\\Updates\\Pack");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    Click(GetDlgItem(dialog, IDOK));
  });
  // Execute returns true on 确定, and Directory then holds the selected path.
  ASSERT_TRUE(folder.Execute());
  EXPECT_EQ(folder.Directory, String("C:\\Updates\\Pack"));
  EXPECT_TRUE(folder.CustomButtonChecked) << "the check box read back at 确定";
  EXPECT_EQ(initialized, 1);
  EXPECT_FALSE(selections.empty());

  // The dialog's windows are gone: the setters only store, and no window gets their messages.
  HWND made = CreateWindowExA(0, "BUTTON", "other", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20,
                              form->Handle, nullptr, nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  // Cleared so that any failing window call made by the setters below would leave a nonzero error.
  SetLastError(0);
  folder.CustomButtonCaption = "after";
  folder.CustomButtonEnabled = false;
  EXPECT_EQ(GetLastError(), 0u) << "no call on a window that has gone";
  // The button created after the dialog closed must not pick up the caption or the disabled state.
  EXPECT_EQ(TextOf(made), "other");
  EXPECT_TRUE(IsWindowEnabled(made));
  EXPECT_EQ(folder.CustomButtonCaption, String("after"));
  EXPECT_FALSE(folder.CustomButtonEnabled);
}

// With no extra button asked for, none is created. A directory that does not exist leaves the
// desktop selected, and 确定 is off because the desktop has no file system path.
TEST(BrowseFolder, AMissingDirectoryOpensAtTheRootAndCancelKeepsIt) {
  TBrowseFolder folder(nullptr);
  folder.Directory = "C:\\Nowhere\\Else";
  UiScript script;
  std::string selected;
  script.ExpectWindow("#32770", [&](HWND dialog) {
    selected = SelectedText(dialog);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "the desktop has no path";
    EXPECT_EQ(GetDlgItem(dialog, TBrowseFolder::kCustomButtonId), nullptr);
    Click(GetDlgItem(dialog, IDCANCEL));
  });
  // Cancel makes Execute return false.
  EXPECT_FALSE(folder.Execute());
  EXPECT_EQ(selected, "桌面");
}

} // namespace
