// A collecting frame in-process: what WM_COPYDATA it takes, the quiet second, the clash list
// before the target dialog and the image made of the collected paths.
#include <filesystem>
#include <gtest/gtest.h>

#include "EditorKit.h"
#include "IsoFixtures.h"
#include "isoeditor/gui/EditorRules.h"
#include "isoeditor/gui/MessageTable.h"
#include "isoeditor/gui/Resources.h"
#include "tests/support/RunTool.h"
#include "testing/UiScript.h"

namespace {

using editortest::Editor;
using editortest::HostOf;
using editortest::ImageProblems;
using editortest::MakeSourceFolder;
using editortest::WriteFileOnC;
using namespace qnvuser::testing;
using namespace editor;

// Wraps the bytes in a COPYDATASTRUCT and sends WM_COPYDATA synchronously, so the result is the
// frame's own verdict on that payload: TRUE when it took it, FALSE otherwise.
LRESULT Send(Editor& e, ULONG_PTR dwData, const void* bytes, DWORD count) {
  COPYDATASTRUCT data{dwData, count, const_cast<void*>(bytes)};
  return e.frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

LRESULT SendPath(Editor& e, const std::string& path) {
  // The count includes the terminating zero, so "C:\\a" goes out as 5 bytes. The first case below
  // shows that 5 bytes with no zero among them are refused.
  return Send(e, 0, path.c_str(), static_cast<DWORD>(path.size() + 1));
}

TEST(IsoEditorGuiCollect, OnlyWellFormedPathsAreCollected) {
  Editor e;
  e.frame->SetInstance(nullptr, -1, kModeCollecting);
  std::string big(40 * 1024, 'a');
  big.back() = '\0';
  struct Case {
    const char* name;
    ULONG_PTR dwData;
    const void* bytes;
    DWORD count;
    LRESULT answer;
  } const kCases[] = {
      {"five bytes without a zero", 0, "C:\\abcdef", 5, FALSE},
      {"no bytes", 0, "C:\\a", 0, FALSE},
      {"another kind of data", 7, "C:\\a", 5, FALSE},
      {"more than 32 KiB", 0, big.data(), static_cast<DWORD>(big.size()), FALSE},
      {"a path", 0, "C:\\a\0junk", 9, TRUE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case goes to the same frame, so the check below sees the accumulated list. Only the
    // last case adds an entry, and it is cut at its first zero byte: 9 bytes "C:\\a\0junk" become
    // "C:\\a".
    EXPECT_EQ(Send(e, c.dwData, c.bytes, c.count), c.answer);
  }
  EXPECT_EQ(e.frame->collected, std::vector<std::string>{"C:\\a"});
  // The same well-formed path is now refused, so acceptance depends on the frame's mode as well as
  // on the payload.
  e.frame->SetInstance(nullptr, -1, kModeVisible);
  EXPECT_EQ(SendPath(e, "C:\\b"), FALSE) << "a frame that does not collect takes nothing";
  e.frame->KillTimer(CMainFrame::kCollectTimer);
}

TEST(IsoEditorGuiCollect, TheQuietSecondShowsClashesThenMakesTheImage) {
  Editor e;
  e.frame->SetInstance(nullptr, -1, kModeCollecting);
  MakeSourceFolder("C:\\data\\photos");
  WriteFileOnC("C:\\a\\x.txt", "first x\n");
  WriteFileOnC("C:\\b\\x.txt", "second x\n");
  // All three paths arrive at a fixed clock of 5000, so the quiet interval is measured from a
  // known time.
  e.frame->clock = 5000;
  for (const char* path : {"C:\\data\\photos", "C:\\a\\x.txt", "C:\\b\\x.txt"}) {
    EXPECT_EQ(SendPath(e, path), TRUE);
  }
  // Exactly kQuietMs after the last path is not enough: the test expects the frame to still be
  // collecting. The quiet time must be exceeded, not just reached.
  e.frame->clock = 5000 + CMainFrame::kQuietMs;
  e.frame->Tick();
  EXPECT_EQ(e.frame->mode, kModeCollecting) << "not yet quiet for more than a second";
  {
    UiScript script;
    // Both files are named x.txt, so the later one, C:\b\x.txt, is listed as the clash. The
    // expected tree below holds the first one.
    ExpectDialog(script, IDD_CLASHLIST, [&](HWND dialog) {
      HWND list = GetDlgItem(dialog, IDC_FILELIST);
      char text[MAX_PATH] = {};
      LVITEMA item{};
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item));
      EXPECT_STREQ(text, "C:\\b\\x.txt");
      PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    ExpectDialog(script, IDD_MAKEISO, [&](HWND dialog) {
      char text[MAX_PATH] = {};
      GetDlgItemTextA(dialog, IDC_TARGET, text, sizeof text);
      // The proposed target is C:\b\x.txt with .iso appended. The script replaces it with
      // C:\made.iso before pressing OK.
      EXPECT_STREQ(text, "C:\\b\\x.txt.iso");
      SetDlgItemTextA(dialog, IDC_TARGET, "C:\\made.iso");
      PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    // One millisecond more exceeds the quiet time, so this Tick opens both scripted dialogs while
    // the UiScript is still in scope.
    e.frame->clock = 5001 + CMainFrame::kQuietMs;
    e.frame->Tick();
  }
  EXPECT_EQ(e.frame->mode, kModeMaking);
  // The expected image root holds the photos folder as a folder plus the first x.txt. An empty
  // result means the oracles found nothing and the extracted tree matches.
  std::filesystem::create_directories(HostOf("C:\\expected\\photos"));
  std::filesystem::copy(HostOf("C:\\data\\photos"), HostOf("C:\\expected\\photos"),
                        std::filesystem::copy_options::recursive);
  std::filesystem::copy(HostOf("C:\\a\\x.txt"), HostOf("C:\\expected\\x.txt"));
  EXPECT_EQ(ImageProblems(HostOf("C:\\made.iso"), HostOf("C:\\expected")), "");
  MSG quit{};
  // Making the image ends the instance by posting WM_QUIT. The pump waits for it so its wParam can
  // be checked.
  ASSERT_TRUE(PumpUntil([&] { return PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0; }));
  EXPECT_EQ(quit.wParam, 0u) << "made: the instance ends with 0";
}

} // namespace

namespace {

TEST(IsoEditorGuiCollect, AnExtractionWithoutRoomEndsTheInstance) {
  Editor e;
  MakeSourceFolder("C:\\src");
  ASSERT_TRUE(editortest::MakeIsoOf(HostOf("C:\\src"), HostOf("C:\\a.iso")));
  e.frame->SetInstance(nullptr, -1, kModeExpanding);
  // Free space exactly equal to the image size counts as no room here. The expand dialog is
  // accepted, then message box 42 is expected, and the instance ends with 1.
  e.pane->freeBytes = std::filesystem::file_size(HostOf("C:\\a.iso"));
  {
    UiScript script;
    ExpectDialog(script, IDD_EXPAND, [](HWND dialog) {
      PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    script.ExpectBox(MessageText(42), MessageText(0), IDOK);
    e.frame->ExpandOnStart("C:\\a.iso");
  }
  MSG quit{};
  ASSERT_TRUE(PumpUntil([&] { return PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0; }));
  EXPECT_EQ(quit.wParam, 1u);
}

} // namespace
