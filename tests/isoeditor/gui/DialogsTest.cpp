// The editor's dialogs: progress, the replace prompt, the clash list, the target dialogs and
// the About box.
#include <filesystem>
#include <gtest/gtest.h>

#include "EditorKit.h"
#include "IsoFixtures.h"
#include "isoeditor/gui/AboutDlg.h"
#include "isoeditor/gui/MessageTable.h"
#include "isoeditor/gui/ProgressDlg.h"
#include "isoeditor/gui/ReplaceDlg.h"
#include "isoeditor/gui/Resources.h"
#include "isoeditor/gui/TargetDlgs.h"
#include "testing/UiScript.h"

namespace {

using editortest::Editor;
using editortest::HostOf;
using editortest::WriteFileOnC;
using namespace qnvuser::testing;
using namespace editor;

// Reads a control's text through a 512-byte buffer, so longer text comes back truncated.
std::string ItemText(HWND dialog, int id) {
  char text[512] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Counts WM_SETTEXT of the detail line.
int gDetailTexts = 0;
// Holds the detail control's original window procedure, so CountingProc can forward every message
// after counting it. It is filled by subclassing in the progress test.
WNDPROC gDetailProc = nullptr;
LRESULT CALLBACK CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) {
    ++gDetailTexts;
  }
  return CallWindowProcA(gDetailProc, w, m, wp, lp);
}

TEST(IsoEditorGuiDialogs, ProgressShowsWhatItsModeAsks) {
  Editor e;
  struct Case {
    const char* name;
    int mode;
    bool barMoves;
  } const kCases[] = {{"mode 1", CProgressDlg::kDetail, false},
                      {"mode 6", CProgressDlg::kBar | CProgressDlg::kCancel, true},
                      {"mode 7", CProgressDlg::kDetail | CProgressDlg::kBar | CProgressDlg::kCancel, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ShowProgress(MessageText(30), c.mode);
    HWND dialog = Progress().m_hWnd;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, IDC_BAR)) != 0, (c.mode & 2) != 0);
    EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, IDC_CANCELWORK)) != 0, (c.mode & 4) != 0);
    // With nothing cancelled, the callback returns 1. Position 40 moves the bar only in modes with
    // bit 2; otherwise it stays at 0.
    EXPECT_EQ(editor::ProgressCallback(40, "C:\\a", nullptr), 1);
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, IDC_BAR), PBM_GETPOS, 0, 0), c.barMoves ? 40 : 0);
    // Position -1 carries only a path. The detail line shows it when bit 1 is set and stays empty
    // otherwise.
    editor::ProgressCallback(-1, "C:\\b", nullptr);
    EXPECT_EQ(ItemText(dialog, IDC_DETAIL), (c.mode & 1) != 0 ? "C:\\b" : "");
    Screenshot(std::string("dialog137-") + c.name);
    CloseProgress();
  }
  // The same detail twice is drawn once.
  ShowProgress(MessageText(29), CProgressDlg::kDetail);
  HWND detail = GetDlgItem(Progress().m_hWnd, IDC_DETAIL);
  // Subclasses the detail control so each WM_SETTEXT it receives is counted and then passed on.
  // The counter is reset only after subclassing.
  gDetailProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(detail, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc)));
  gDetailTexts = 0;
  editor::ProgressCallback(-1, "C:\\same", nullptr);
  editor::ProgressCallback(-1, "C:\\same", nullptr);
  EXPECT_EQ(gDetailTexts, 1);
  CloseProgress();
}

TEST(IsoEditorGuiDialogs, TheReplacePromptAnswersAndItsCloseBoxCancels) {
  Editor e;
  WriteFileOnC("C:\\out\\readme.txt", std::string(1536, 'r'));
  FILENODE node;
  node.kind = NODE_IMAGE_FILE;
  node.name = "readme.txt";
  node.size = 6;
  struct Case {
    const char* name;
    int button; // 0: the close box
    int answer;
  } const kCases[] = {{"replace", IDC_REPLACE, 1}, {"replace all", IDC_REPLACEALL, 2},
                      {"keep", IDC_KEEP, 3},       {"cancel", IDC_CANCELWORK, 4},
                      {"close box", 0, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    ExpectDialog(script, IDD_REPLACE, [&](HWND dialog) {
      EXPECT_EQ(ItemText(dialog, IDC_DISKPATH), "C:\\out\\readme.txt");
      // The disk size comes from the 1536-byte file written above, the image size from node.size
      // (6). Both are shown with the unit 字节.
      EXPECT_EQ(ItemText(dialog, IDC_DISKSIZE), "1536 字节");
      EXPECT_EQ(ItemText(dialog, IDC_IMAGENAME), "readme.txt");
      EXPECT_EQ(ItemText(dialog, IDC_IMAGESIZE), "6 字节");
      if (c.button == IDC_REPLACE) {
        Screenshot("dialog144");
      }
      if (c.button == 0) {
        CloseByUser(dialog);
      } else {
        PostMessageA(GetDlgItem(dialog, c.button), BM_CLICK, 0, 0);
      }
    });
    EXPECT_EQ(AskReplace("C:\\out\\readme.txt", node), c.answer);
    // Only answer 4, from Cancel or the close box, leaves the cancelled-or-stopped state set.
    EXPECT_EQ(IsCancelledOrStopped() != 0, c.answer == 4);
  }
  // A new operation forgets the cancelled prompt.
  ShowProgress(MessageText(31), 7);
  EXPECT_EQ(IsCancelledOrStopped(), 0);
  CloseProgress();
}

TEST(IsoEditorGuiDialogs, TheClashListLaysOutItsControlsAndKeepsAMinimum) {
  Editor e;
  CClashListDlg clashes;
  clashes.AddPath("C:\\two\\a.txt");
  clashes.AddPath("C:\\two\\sub");
  UiScript script;
  ExpectDialog(script, IDD_CLASHLIST, [&](HWND dialog) {
    RECT window{};
    GetWindowRect(dialog, &window);
    // The dialog opens at 400×300. The list fills the client area less 40 pixels of width and 80
    // of height.
    EXPECT_EQ(window.right - window.left, 400);
    EXPECT_EQ(window.bottom - window.top, 300);
    RECT client{};
    GetClientRect(dialog, &client);
    RECT list{};
    GetWindowRect(GetDlgItem(dialog, IDC_FILELIST), &list);
    EXPECT_EQ(list.right - list.left, client.right - 40);
    EXPECT_EQ(list.bottom - list.top, client.bottom - 80);
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, IDC_FILELIST), LVM_GETITEMCOUNT, 0, 0), 2);
    // After shrinking to 60×50, WM_GETMINMAXINFO still reports a 120×120 minimum track size.
    SetWindowPos(dialog, nullptr, 0, 0, 60, 50, SWP_NOMOVE | SWP_NOZORDER);
    MINMAXINFO info{};
    SendMessageA(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 120);
    EXPECT_EQ(info.ptMinTrackSize.y, 120);
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  });
  clashes.DoModal();
  EXPECT_EQ(clashes.GetCount(), 0) << "closing empties the list";
}

// With an existing file as target, OK shows message 26 formatted with the path. Answering IDCANCEL
// to that box must leave both the dialog and the file untouched.
TEST(IsoEditorGuiDialogs, TheMakeDialogNeverDeletesAFileThatWasThere) {
  Editor e;
  WriteFileOnC("C:\\out\\disc.iso", "keep me");
  CMakeIsoDlg dialog;
  dialog.path = "C:\\out\\disc.iso";
  {
    UiScript script;
    CString text;
    text.Format(MessageText(26), "C:\\out\\disc.iso");
    ExpectDialog(script, IDD_MAKEISO, [&](HWND window) {
      EXPECT_EQ(ItemText(window, IDC_TARGET), "C:\\out\\disc.iso");
      Screenshot("dialog139");
      script.ExpectBox(std::string(text), MessageText(1), IDCANCEL);
      // Sent, not posted, so the scripted box is answered before the next line checks that the
      // dialog still exists.
      SendMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
      EXPECT_TRUE(IsWindow(window)) << "a refused target keeps the dialog";
      PostMessageA(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(isotest::ReadBytes(HostOf("C:\\out\\disc.iso")), "keep me");
}

// A target that is a file makes OK show the 'cannot create folder' box and keep the dialog open.
// After retargeting to a missing folder, OK creates it, updates path and returns IDOK.
TEST(IsoEditorGuiDialogs, TheExpandDialogRefusesAFileAndMakesAMissingFolder) {
  Editor e;
  WriteFileOnC("C:\\out\\afile", "x");
  CExpandDlg dialog;
  dialog.path = "C:\\out\\afile";
  UiScript script;
  ExpectDialog(script, IDD_EXPAND, [&](HWND window) {
    Screenshot("dialog140");
    script.ExpectBox("无法创建文件夹C:\\out\\afile", MessageText(0), IDOK);
    SendMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
    SetDlgItemTextA(window, IDC_TARGET, "C:\\out\\new");
    PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.path, "C:\\out\\new");
  EXPECT_TRUE(std::filesystem::is_directory(HostOf("C:\\out\\new")));
}

TEST(IsoEditorGuiDialogs, TheAboutBoxShowsItsPictureAndAClickClosesIt) {
  Editor e;
  UiScript script;
  ExpectDialog(script, IDD_ABOUTBOX, [&](HWND dialog) {
    RECT window{};
    GetWindowRect(dialog, &window);
    EXPECT_EQ(window.right - window.left, 478);
    EXPECT_EQ(window.bottom - window.top, 326);
    // STM_GETIMAGE returns a non-zero handle only if a bitmap was loaded into the picture control.
    EXPECT_NE(SendMessageA(GetDlgItem(dialog, IDC_PICTURE), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    Screenshot("dialog100");
    Click(dialog, {100, 250});
  });
  // Opens the About box through the frame's command. SendMessage returns only after the scripted
  // click inside the box closes it.
  e.frame->SendMessage(WM_COMMAND, ID_APP_ABOUT);
}

} // namespace
