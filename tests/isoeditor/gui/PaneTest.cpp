// The explorer pane in an in-process frame: saving, opening, extracting, cancelling, renaming,
// new folders, deleting, views, context menus and drops, the way the user drives them.
#include <QMenuBar>
#include <filesystem>
#include <gtest/gtest.h>

#include "EditorKit.h"
#include "IsoFixtures.h"
#include "isoeditor/gui/MessageTable.h"
#include "isoeditor/gui/ProgressDlg.h"
#include "isoeditor/gui/Resources.h"
#include "tests/support/RawFromCooked.h"
#include "tests/support/RunTool.h"
#include "qnvuser/User.h"
#include "qnvwin32/Shell.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"

namespace {

using editortest::DiffTrees;
using editortest::Editor;
using editortest::HostOf;
using editortest::ImageProblems;
using editortest::MakeIsoOf;
using editortest::MakeSourceFolder;
using editortest::WriteFileOnC;
using isotest::ReadBytes;
using namespace qnvuser::testing;
using namespace editor;

// Builds the text of a message-table entry exactly as the editor formats it, so box expectations
// compare equal. The argument fills the entry's string placeholder, if the entry has one.
std::string Text(int number, const std::string& argument = "") {
  CString text;
  text.Format(MessageText(number), argument.c_str());
  return std::string(text);
}

// SendMessage is synchronous, so the command and every dialog the active UiScript answers have
// finished when this returns.
void Command(Editor& e, UINT id) { e.frame->SendMessage(WM_COMMAND, id); }

// The source folder dropped on the file list: it lands at the root with all it holds.
void DropSource(Editor& e, const std::string& folder) {
  // The drop is handled asynchronously, so the test pumps messages until the pane counts the three
  // files that MakeSourceFolder writes.
  ASSERT_TRUE(DropFiles(e.pane->fileList.m_hWnd, {HostOf(folder)}, {20, 20}));
  ASSERT_TRUE(PumpUntil([&] { return e.pane->tree.fileCount == 3; }));
}

// A standard image of the source folder at C:\cd\name; its Windows path.
std::string OpenedImage(Editor& e, const std::string& name) {
  // The image is always built from C:\src, so tests can compare an extraction against that folder.
  MakeSourceFolder("C:\\src");
  std::filesystem::create_directories(HostOf("C:\\cd"));
  EXPECT_TRUE(MakeIsoOf(HostOf("C:\\src"), HostOf("C:\\cd\\" + name)));
  e.pane->OpenPath("C:\\cd\\" + name);
  return "C:\\cd\\" + name;
}

TEST(IsoEditorGuiPane, SaveOfANeverSavedVolumeAsksForAName) {
  Editor e;
  EXPECT_EQ(e.Title(), "未命名 - 虚拟光盘编辑器");
  // Menu 128's four popups on the bar: the file menu's eight items do not hide it.
  auto* bar = qnvuser::WidgetOf(e.frame->m_hWnd)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QStringList titles;
  for (QAction* action : bar->actions()) {
    titles << action->text();
  }
  EXPECT_EQ(titles.join(" ").toStdString(), "文件(&F) 编辑(&E) 查看(&V) 帮助(&H)");
  Screenshot("frame-empty");
  DropSource(e, MakeSourceFolder("C:\\src"));
  EXPECT_EQ(e.Status(), "共有 3 文件,占用磁盘 0 MB");
  {
    UiScript script;
    // The save dialog of a never-saved volume is answered with C:\out.iso.
    ExpectFile(script, {"C:\\out.iso"});
    Command(e, ID_FILE_SAVE);
  }
  EXPECT_EQ(ImageProblems(HostOf("C:\\out.iso"), ""), "");
  // The oracles leave their extraction of the image under the scratch folder, and it must match
  // the source exactly.
  std::string work = Root().Scratch() + "/oracles/xorriso/src";
  EXPECT_EQ(DiffTrees(work, HostOf("C:\\src")), "");
  EXPECT_EQ(e.Title(), "未命名 - 虚拟光盘编辑器") << "Save As keeps the document's file";
  EXPECT_FALSE(e.pane->tree.changed);
  // No leftover named target plus ".iso" may remain, which is the name MakeTempTarget would choose
  // for C:\out.iso.
  EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\out.iso.iso")));
}

// A plain ISO is saved over without a question. An image behind a 300-byte header is non-standard,
// so Save asks first with text 50 and OK/Cancel.
TEST(IsoEditorGuiPane, SavingOverAnOpenedImageAsksOnlyForANonStandardOne) {
  struct Case {
    const char* name;
    std::size_t header; // 0: the plain image itself
    bool asks;
  } const kCases[] = {{"plain ISO", 0, false}, {"raw behind a 300-byte header", 300, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Editor e;
    // Each case in folders of its own.
    const std::string k = "C:\\case" + std::to_string(c.header);
    // Every path of a case lives under C:\case0 or C:\case300.
    auto at = [&](const std::string& rest) { return k + rest; };
    MakeSourceFolder(at("\\src"));
    std::filesystem::create_directories(HostOf(at("\\cd")));
    ASSERT_TRUE(MakeIsoOf(HostOf(at("\\src")), HostOf(at("\\cd\\plain.iso"))));
    std::string opened = at("\\cd\\plain.iso");
    if (c.header != 0) {
      // Converts the plain image into a raw one that sits behind c.header bytes.
      ASSERT_TRUE(qnvtest::RawFromCooked(HostOf(opened), HostOf(at("\\cd\\raw.bin")), 1, c.header));
      opened = at("\\cd\\raw.bin");
    }
    e.pane->OpenPath(opened);
    EXPECT_EQ(e.Title(), opened + " - 虚拟光盘编辑器");
    // The pane reports source type 1 only for the plain image.
    EXPECT_EQ(e.pane->sourceType == 1, !c.asks);
    WriteFileOnC(at("\\more\\new.txt"), "new\n");
    e.pane->AddPathsToRoot({at("\\more\\new.txt")});
    // The changed flag is set by hand after adding, so Save treats the volume as modified.
    e.pane->tree.changed = true;
    std::string before = ReadBytes(HostOf(opened));
    if (c.asks) {
      {
        UiScript script;
        script.ExpectBox(Text(50), MessageText(1), IDCANCEL);
        Command(e, ID_FILE_SAVE);
      }
      EXPECT_EQ(ReadBytes(HostOf(opened)), before) << "Cancel leaves the image";
      // The second attempt answers OK, so the save goes ahead.
      UiScript again;
      again.ExpectBox(Text(50), MessageText(1), IDOK);
      Command(e, ID_FILE_SAVE);
    } else {
      UiScript script;
      Command(e, ID_FILE_SAVE);
    }
    EXPECT_FALSE(e.pane->tree.changed);
    EXPECT_EQ(ImageProblems(HostOf(opened), ""), "");
    // The saved image's items read from where the new layout put them.
    WriteFileOnC(at("\\more\\second.txt"), "second\n");
    e.pane->AddPathsToRoot({at("\\more\\second.txt")});
    e.pane->tree.changed = true;
    {
      UiScript script;
      Command(e, ID_FILE_SAVE);
    }
    std::filesystem::create_directories(HostOf(at("\\out")));
    // Expand is called directly on the saved image, and 1 means it succeeded.
    ASSERT_EQ(e.pane->image.Expand(&e.pane->tree, e.pane->tree.GetRoot(), at("\\out").c_str(),
                                   editor::ProgressCallback, nullptr),
              1);
    // The image's own items come out of the saved file as they went in.
    EXPECT_EQ(DiffTrees(HostOf(at("\\out")), HostOf(at("\\src"))), "");
    // Merging the added files into src makes src the expected content: the source plus both added
    // files.
    std::filesystem::copy(HostOf(at("\\more")), HostOf(at("\\src")),
                          std::filesystem::copy_options::recursive);
    EXPECT_EQ(ImageProblems(HostOf(opened), HostOf(at("\\src"))), "");
  }
}

// The free-space check asks about the image's folder and needs more free bytes than the computed
// size. A missing image file makes Save stop with text 41 naming the path.
TEST(IsoEditorGuiPane, SaveChecksTheImageAndTheFreeSpaceOfTheTargetsFolder) {
  Editor e;
  std::string opened = OpenedImage(e, "a.iso");
  WriteFileOnC("C:\\more\\new.txt", "new\n");
  e.pane->AddPathsToRoot({"C:\\more\\new.txt"});
  e.pane->tree.changed = true;
  std::uint64_t size = e.pane->image.ComputeSize(&e.pane->tree);
  std::string before = ReadBytes(HostOf(opened));
  {
    UiScript script;
    // Free space equal to the size is not enough, because HasRoomFor is strict, so text 42 appears
    // and the image is left as it was.
    e.pane->freeBytes = size;
    script.ExpectBox(Text(42), MessageText(0), IDOK);
    Command(e, ID_FILE_SAVE);
  }
  // The pane asked for the free space of the folder that holds the image, with its trailing
  // backslash.
  EXPECT_EQ(e.pane->askedFolder, "C:\\cd\\");
  EXPECT_EQ(ReadBytes(HostOf(opened)), before);
  {
    UiScript script;
    e.pane->freeBytes = size + 1;
    Command(e, ID_FILE_SAVE);
  }
  EXPECT_FALSE(e.pane->tree.changed);
  e.pane->tree.changed = true;
  // Deleting the opened file makes the next Save fail its check of the image.
  std::filesystem::remove(HostOf(opened));
  {
    UiScript script;
    script.ExpectBox(Text(41, opened), MessageText(0), IDOK);
    Command(e, ID_FILE_SAVE);
  }
}

// The target folder's name comes from the image name cut at its first dot, so my.disc.iso is
// extracted into C:\out\my.
TEST(IsoEditorGuiPane, ExpandMakesAFolderNamedAfterTheImage) {
  Editor e;
  OpenedImage(e, "my.disc.iso");
  std::filesystem::create_directories(HostOf("C:\\out"));
  {
    UiScript script;
    ExpectFolder(script, "C:\\out");
    Command(e, ID_EXPAND);
  }
  EXPECT_EQ(DiffTrees(HostOf("C:\\out\\my"), HostOf("C:\\src")), "");
}

// The headline's texts as the progress window sets them.
std::vector<std::string> gHeadlines;
// Holds the headline control's original window procedure. HeadlineProc records every text set on
// the control and then forwards the message to that procedure.
WNDPROC gHeadlineProc = nullptr;
LRESULT CALLBACK HeadlineProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // A WM_SETTEXT with a null text pointer is forwarded without being recorded.
  if (m == WM_SETTEXT && lp != 0) {
    gHeadlines.emplace_back(reinterpret_cast<const char*>(lp));
  }
  return CallWindowProcA(gHeadlineProc, w, m, wp, lp);
}

// On the first write, the callback hooks the progress headline and posts a click on the cancel
// button. The making must then stop without any box and leave neither the target nor a temporary
// file.
TEST(IsoEditorGuiPane, CancelInAMakingEndsItWithoutABox) {
  Editor e;
  WriteFileOnC("C:\\src\\big.bin", isotest::Content(4 << 20, 3));
  e.pane->AddPathsToRoot({"C:\\src\\big.bin"});
  e.pane->tree.changed = true;
  gHeadlines.clear();
  e.pane->onWrite = [&](int writes) {
    HWND progress = Progress().m_hWnd;
    if (writes == 1) {
      HWND headline = GetDlgItem(progress, IDC_HEADLINE);
      gHeadlineProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(headline, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HeadlineProc)));
      // The click is posted, not sent, so it is handled when the progress window next pumps
      // messages during the making.
      PostMessageA(GetDlgItem(progress, IDC_CANCELWORK), BM_CLICK, 0, 0);
    }
    Sleep(5); // a slow disk: the reports pump while the making goes on
  };
  {
    UiScript script; // no box
    ExpectFile(script, {"C:\\out.iso"});
    Command(e, ID_FILE_SAVE);
  }
  // After the hook, the headline is set exactly once, to message 51.
  EXPECT_EQ(gHeadlines, std::vector<std::string>{MessageText(51)});
  EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\out.iso")));
  EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\out.iso.iso")));
  // A cancelled save leaves the volume marked as changed.
  EXPECT_TRUE(e.pane->tree.changed);
}

// A 100000-byte file of 'x' is not an image, so opening it shows text 47 and leaves an untitled
// new volume. Saving that volume must ask for a name and must not fall back to the failed file.
TEST(IsoEditorGuiPane, AFailedOpenLeavesANewVolumeThatNeverOverwritesTheFile) {
  Editor e;
  WriteFileOnC("C:\\notes.iso", std::string(100000, 'x'));
  {
    UiScript script;
    script.ExpectBox(Text(47), MessageText(0), IDOK);
    e.pane->OpenPath("C:\\notes.iso");
  }
  EXPECT_EQ(e.Title(), "未命名 - 虚拟光盘编辑器");
  WriteFileOnC("C:\\more\\new.txt", "new\n");
  e.pane->AddPathsToRoot({"C:\\more\\new.txt"});
  e.pane->tree.changed = true;
  {
    UiScript script;
    // Cancelling the name dialog ends the save, and the failed file must keep its bytes.
    ExpectFileCancel(script);
    Command(e, ID_FILE_SAVE);
  }
  EXPECT_EQ(ReadBytes(HostOf("C:\\notes.iso")), std::string(100000, 'x'));
}

// Answering Yes to the save question runs a save. Because that save's dialog is cancelled, New
// stops and the tree stays. Answering No discards the tree.
TEST(IsoEditorGuiPane, YesToTheSaveQuestionGoesOnOnlyAfterASave) {
  Editor e;
  DropSource(e, MakeSourceFolder("C:\\src"));
  {
    UiScript script;
    script.ExpectBox(Text(46), MessageText(1), IDYES);
    ExpectFileCancel(script);
    Command(e, ID_FILE_NEW);
  }
  EXPECT_EQ(e.pane->tree.fileCount, 3) << "the tree is kept";
  {
    UiScript script;
    script.ExpectBox(Text(46), MessageText(1), IDNO);
    Command(e, ID_FILE_NEW);
  }
  EXPECT_EQ(e.pane->tree.fileCount, 0);
}

// The label edit of a file-list row: typed and committed with Enter.
void EditRow(Editor& e, int row, const std::string& name) {
  // EditLabel returns null when editing is refused, for example while a command is busy.
  CEdit* edit = e.pane->fileList.EditLabel(row);
  ASSERT_NE(edit, nullptr);
  // The old label is cleared first, so the typed text becomes the whole name.
  edit->SetWindowText("");
  Type(edit->m_hWnd, name);
  Key(edit->m_hWnd, VK_RETURN);
  // Enter ends the edit asynchronously, so the test waits until the edit control is gone.
  ASSERT_TRUE(PumpUntil([&] { return e.pane->fileList.GetEditControl() == nullptr; }));
}

// readme.txt is the only file in the root. Renaming it to a name that differs only in case counts
// as a clash (text 4), and a colon is refused (text 19). Its own unchanged name and a non-ASCII
// name go through without a box.
TEST(IsoEditorGuiPane, RenamesAreRefusedForClashesAndForbiddenCharacters) {
  Editor e;
  WriteFileOnC("C:\\src\\readme.txt", "hello\n");
  e.pane->AddPathsToRoot({"C:\\src\\readme.txt"});
  struct Case {
    const char* typed;
    int box; // -1: none
    const char* after;
  } const kCases[] = {
      {"README.TXT", 4, "readme.txt"},
      {"a:b", 19, "readme.txt"},
      {"readme.txt", -1, "readme.txt"},
      {"说明.txt", -1, "说明.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    UiScript script;
    if (c.box >= 0) {
      script.ExpectBox(Text(c.box, c.typed), MessageText(0), IDOK);
    }
    EditRow(e, 0, c.typed);
    EXPECT_EQ(std::string(e.pane->fileList.GetItemText(0, 0)), c.after);
    // The file list and the file tree must show the same name after each attempt.
    EXPECT_EQ(e.pane->tree.GetItemText(e.pane->tree.ItemOfRow(0)), c.after);
  }
}

// Each new folder opens its label for editing. Escape keeps the default name, and later folders
// get "(2)" and "(3)".
TEST(IsoEditorGuiPane, NewFoldersAreNumberedAndDeletingOneDropsItsShare) {
  Editor e;
  for (const char* expected : {"新建文件夹", "新建文件夹(2)", "新建文件夹(3)"}) {
    SCOPED_TRACE(expected);
    Command(e, ID_NEW_FOLDER);
    CEdit* edit = e.pane->fileList.GetEditControl();
    ASSERT_NE(edit, nullptr) << "the new folder's label is open for editing";
    Key(edit->m_hWnd, VK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return e.pane->fileList.GetEditControl() == nullptr; }));
    // A new folder is appended as the last row of the list.
    int last = e.pane->fileList.GetItemCount() - 1;
    EXPECT_EQ(std::string(e.pane->fileList.GetItemText(last, 0)), expected);
  }
  EXPECT_EQ(e.pane->tree.folderCount, 3);
  // A folder of the source, then deleted from the folder tree.
  MakeSourceFolder("C:\\src");
  e.pane->AddPathsToRoot({"C:\\src"});
  e.pane->UpdateStatus();
  EXPECT_EQ(e.pane->tree.fileCount, 3);
  // The first root child is only a starting value. The loop below picks the child named "src"
  // among the three new folders.
  HTREEITEM src = e.pane->tree.FolderOf(e.pane->tree.GetFirstChild(e.pane->tree.GetRoot()));
  for (CFileTree::Item c = e.pane->tree.GetFirstChild(e.pane->tree.GetRoot()); c != 0;
       c = e.pane->tree.GetNextSibling(c)) {
    if (e.pane->tree.GetItemText(c) == "src") {
      src = e.pane->tree.FolderOf(c);
    }
  }
  e.pane->folderTree.SelectItem(src);
  e.pane->folderTree.SetFocus();
  // With the folder tree focused, Delete removes the selected folder. Its three files and their
  // bytes leave the totals, while the three new folders stay.
  Command(e, ID_DELETE);
  EXPECT_EQ(e.pane->tree.fileCount, 0);
  EXPECT_EQ(e.pane->tree.fileBytes, 0u);
  EXPECT_EQ(e.pane->tree.folderCount, 3);
  EXPECT_EQ(e.Status(), "共有 0 文件,占用磁盘 0 MB");
  EXPECT_TRUE(e.pane->tree.changed);
}

// ID_VIEW_CYCLE steps through small icons, list, details and large icons in that order. The row
// menus then depend on what is selected.
TEST(IsoEditorGuiPane, TheViewCommandCyclesAndTheContextMenusFitTheRows) {
  Editor e;
  OpenedImage(e, "a.iso");
  const DWORD kStyles[] = {LVS_SMALLICON, LVS_LIST, LVS_REPORT, LVS_ICON};
  const char* const kShots[] = {"frame-small", "frame-list", "frame-details", "frame-large"};
  for (int i = 0; i < 4; ++i) {
    Command(e, ID_VIEW_CYCLE);
    EXPECT_EQ(e.pane->fileList.GetStyle() & LVS_TYPEMASK, kStyles[i]);
    Screenshot(kShots[i]);
  }
  CRect row;
  ASSERT_TRUE(e.pane->fileList.GetItemRect(0, &row, LVIR_LABEL));
  {
    UiScript script; // no row selected: the views and the adding commands
    // An index of -1 clears the selected state of every row.
    e.pane->fileList.SetItemState(-1, 0, LVIS_SELECTED);
    CRect client;
    e.pane->fileList.GetClientRect(&client);
    ExpectMenu(script, "列表(L)");
    // The right-click goes near the client's bottom-right corner, away from any row. The menu item
    // picked there switches the view to the list view.
    Click(e.pane->fileList.m_hWnd, {client.right - 5, client.bottom - 5}, Qt::RightButton);
    ASSERT_TRUE(PumpUntil([&] { return e.pane->view == ID_VIEW_LIST; }));
  }
  // A file of the image: its menu offers saving it to a folder.
  int fileRow = -1;
  for (int r = 0; r < e.pane->fileList.GetItemCount(); ++r) {
    // If several rows hold image files, the last one is used.
    if (e.pane->tree.GetNode(e.pane->tree.ItemOfRow(r))->kind == NODE_IMAGE_FILE) {
      fileRow = r;
    }
  }
  ASSERT_GE(fileRow, 0);
  std::filesystem::create_directories(HostOf("C:\\saved"));
  e.pane->fileList.SetItemState(fileRow, LVIS_SELECTED, LVIS_SELECTED);
  ASSERT_TRUE(e.pane->fileList.GetItemRect(fileRow, &row, LVIR_LABEL));
  std::string name = e.pane->tree.GetItemText(e.pane->tree.ItemOfRow(fileRow));
  {
    UiScript script;
    ExpectMenu(script, "另存为(S)...");
    ExpectFolder(script, "C:\\saved");
    Click(e.pane->fileList.m_hWnd, row.CenterPoint(), Qt::RightButton);
    // The menu command and folder dialog run after the click returns, so the test waits until the
    // saved file appears.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(HostOf("C:\\saved\\" + name)); }));
  }
  EXPECT_EQ(ReadBytes(HostOf("C:\\saved\\" + name)), ReadBytes(HostOf("C:\\src\\" + name)));
}

// A.TXT and a.txt clash, so the second drop adds only b.txt and lists the one clash in the clash
// dialog.
TEST(IsoEditorGuiPane, DropsAddFilesAndFoldersAndListClashes) {
  Editor e;
  WriteFileOnC("C:\\one\\A.TXT", "upper\n");
  WriteFileOnC("C:\\two\\a.txt", "lower\n");
  WriteFileOnC("C:\\two\\b.txt", "b\n");
  ASSERT_TRUE(DropFiles(e.pane->fileList.m_hWnd, {HostOf("C:\\one\\A.TXT")}, {20, 20}));
  ASSERT_TRUE(PumpUntil([&] { return e.pane->tree.fileCount == 1; }));
  {
    UiScript script;
    ExpectDialog(script, IDD_CLASHLIST, [&](HWND dialog) {
      HWND list = GetDlgItem(dialog, IDC_FILELIST);
      EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1);
      Screenshot("dialog138");
      PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    ASSERT_TRUE(DropFiles(e.pane->fileList.m_hWnd,
                          {HostOf("C:\\two\\a.txt"), HostOf("C:\\two\\b.txt")}, {20, 20}));
    ASSERT_TRUE(PumpUntil([&] { return e.pane->tree.fileCount == 2; }));
    // Handling the drop ends only after the clash dialog has closed and the pane is no longer
    // busy.
    ASSERT_TRUE(PumpUntil([&] { return e.pane->clashList.m_hWnd == nullptr && e.pane->busy == 0; }));
  }
  // While a command runs, a drop is ignored.
  e.pane->busy = 1;
  WriteFileOnC("C:\\three\\c.txt", "c\n");
  DropFiles(e.pane->fileList.m_hWnd, {HostOf("C:\\three\\c.txt")}, {20, 20});
  // A condition that never holds makes PumpUntil pump messages for the whole 300 ms, which gives
  // the ignored drop time to be handled.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(e.pane->tree.fileCount, 2);
  e.pane->busy = 0;
}

} // namespace

namespace {

// The temporary folder is returned with exactly one trailing backslash, so names can be appended
// to it directly.
std::string TempFolderOnC() {
  char path[MAX_PATH] = {};
  GetTempPathA(sizeof path, path);
  std::string folder = path;
  return folder.back() == '\\' ? folder : folder + "\\";
}

// While the pane is busy, label edits return null, a new folder-tree selection does not stick, and
// Delete removes nothing.
TEST(IsoEditorGuiPane, WhileACommandRunsNoLabelEditFolderChangeOrDelete) {
  Editor e;
  MakeSourceFolder("C:\\src");
  e.pane->AddPathsToRoot({"C:\\src"});
  HTREEITEM root = e.pane->folderTree.GetRootItem();
  HTREEITEM src = e.pane->folderTree.GetChildItem(root);
  ASSERT_NE(src, nullptr);
  e.pane->busy = 1;
  EXPECT_EQ(e.pane->fileList.EditLabel(0), nullptr);
  EXPECT_EQ(e.pane->folderTree.EditLabel(src), nullptr);
  e.pane->folderTree.SelectItem(src);
  EXPECT_EQ(e.pane->folderTree.GetSelectedItem(), root) << "the selection stays while busy";
  e.pane->fileList.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  e.pane->fileList.SetFocus();
  Command(e, ID_DELETE);
  EXPECT_EQ(e.pane->tree.fileCount, 3);
  e.pane->busy = 0;
}

// On the first write, a folder holding a file is created at the target path. Replacing the target
// with the temporary image then fails with text 43.
TEST(IsoEditorGuiPane, AFailedReplaceOfTheTargetKeepsTheChanges) {
  Editor e;
  DropSource(e, MakeSourceFolder("C:\\src"));
  e.pane->onWrite = [](int writes) {
    if (writes == 1) {
      // Someone puts a folder with a file where the image goes.
      WriteFileOnC("C:\\out.iso\\inside.txt", "taken\n");
    }
  };
  {
    UiScript script;
    ExpectFile(script, {"C:\\out.iso"});
    script.ExpectBox(Text(43), MessageText(0), IDOK);
    Command(e, ID_FILE_SAVE);
  }
  // After the failed replace, the volume stays changed, no temporary image remains, and the
  // intruding folder keeps its file.
  EXPECT_TRUE(e.pane->tree.changed);
  EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\out.iso.iso")));
  EXPECT_EQ(ReadBytes(HostOf("C:\\out.iso\\inside.txt")), "taken\n");
}

// Each ID_ITEM_OPEN extracts the item into a new numbered temporary folder and opens it through
// the shell. Closing removes only those folders; folders that merely share the prefix stay.
TEST(IsoEditorGuiPane, OpenedItemsGoAtCloseAndOtherTemporaryFoldersStay) {
  std::vector<std::string> opened;
  // The observer records each shell call's file and returns true, so nothing is actually launched.
  qnvwin32::SetShellExecuteObserver([&](const qnvwin32::ShellExecuteCall& call) {
    opened.push_back(call.file);
    return true;
  });
  std::string temp = TempFolderOnC();
  std::filesystem::create_directories(HostOf(temp + "velmfoo"));
  std::filesystem::create_directories(HostOf(temp + "velm1\\kept"));
  {
    Editor e;
    OpenedImage(e, "a.iso");
    int readme = -1;
    for (int r = 0; r < e.pane->fileList.GetItemCount(); ++r) {
      if (std::string(e.pane->fileList.GetItemText(r, 0)) == "readme.txt") {
        readme = r;
      }
    }
    ASSERT_GE(readme, 0);
    e.pane->fileList.SetItemState(readme, LVIS_SELECTED, LVIS_SELECTED);
    Command(e, ID_ITEM_OPEN);
    Command(e, ID_ITEM_OPEN);
    EXPECT_EQ(opened, (std::vector<std::string>{temp + "velm\\readme.txt", temp + "velm0\\readme.txt"}));
    EXPECT_EQ(ReadBytes(HostOf(temp + "velm0\\readme.txt")), "hello\n");
    // An empty script means no box may appear while the pane closes.
    UiScript script;
    EXPECT_EQ(e.pane->QueryClose(), 1);
  }
  // The observer is cleared after the Editor is destroyed, so no other test sees it.
  qnvwin32::SetShellExecuteObserver({});
  EXPECT_FALSE(std::filesystem::exists(HostOf(temp + "velm")));
  EXPECT_FALSE(std::filesystem::exists(HostOf(temp + "velm0")));
  EXPECT_TRUE(std::filesystem::exists(HostOf(temp + "velmfoo")));
  EXPECT_TRUE(std::filesystem::exists(HostOf(temp + "velm1\\kept")));
}

} // namespace
