/*
 * Tests the dialog layer on templates registered by RegisterDialogs, which each test calls first.
 * For modal runs, ExpectDialog hands the new window to a callback while DoModal pumps its loop.
 * The callback checks the window and posts a click that ends the dialog. The tests cover a modal
 * dialog over a disabled owner, failure on missing or broken templates, the Enter and Escape
 * handling of a modeless child pane, and data exchange in both directions.
 */
#include <afxwin.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qnvuser/User.h"
#include "qnvwin32/Resources.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::ExpectDialog;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;
using qnvuser::testing::Type;
using qnvuser::testing::UiScript;

constexpr DWORD kPush = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// The editor's progress dialog, its pane and a path dialog, as templates in dialog units.
void RegisterDialogs() {
  qnvwin32::ResourceTable table;
  // Sizes are in dialog units, and the test below expects 220 x 80 to give a 330 x 120 client.
  // Template 150 names a control class that does not exist, for the failure test.
  table.dialogs = {
      {137, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0, 0, 0, 220, 80,
       "虚拟光盘编辑器",
       {{"STATIC", "正在增加文件...", 1005, WS_VISIBLE, 10, 8, 200, 10},
        {"STATIC", "", 1004, WS_VISIBLE, 10, 22, 200, 10},
        {"BUTTON", "取  消", 1013, kPush, 85, 56, 50, 14}}},
      {102, WS_CHILD | WS_VISIBLE, 0, 0, 0, 200, 100, "",
       {{"EDIT", "", 1000, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 5, 5, 100, 12},
        {"EDIT", "", 1001, WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN, 5, 20, 100,
         40}}},
      {139, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 20, 20, 200, 60,
       "虚拟光盘编辑器",
       {{"EDIT", "", 1010, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 10, 10, 150, 12},
        {"BUTTON", "制  作", IDOK, kPush | BS_DEFPUSHBUTTON, 40, 36, 50, 14},
        {"BUTTON", "取  消", IDCANCEL, kPush, 110, 36, 50, 14}}},
      {150, WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 50, "broken",
       {{"STATIC", "a", 1, WS_VISIBLE, 0, 0, 10, 10},
        {"NoSuchClass", "", 2, WS_VISIBLE, 0, 0, 10, 10}}},
  };
  qnvwin32::RegisterResources(nullptr, table);
}

// Zero-initialised, so a window whose text cannot be read yields an empty string. Longer texts are
// cut to 255 bytes.
std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The message map routes a click on button 1013 to OnStop. OnStop counts the click and ends the
// modal loop with IDCANCEL.
class ProgressDlg : public CDialog {
public:
  explicit ProgressDlg(CWnd* owner) : CDialog(137, owner) {}
  int clicks = 0;

protected:
  afx_msg void OnStop() {
    ++clicks;
    EndDialog(IDCANCEL);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProgressDlg, CDialog)
ON_BN_CLICKED(1013, &ProgressDlg::OnStop)
END_MESSAGE_MAP()

TEST(MfcDialogs, DoModalRunsTheTemplateOverADisabledOwner) {
  RegisterDialogs();
  CWinApp app("编辑器");
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->Create(nullptr, "hidden owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200)));
  HWND owner = frame->m_hWnd;

  ProgressDlg dialog(frame);
  UiScript script;
  // The callback runs inside DoModal's loop. That is why it can see the owner disabled, and why it
  // must post its click rather than send it.
  ExpectDialog(script, 137, [&](HWND window) {
    EXPECT_EQ(window, dialog.m_hWnd);
    EXPECT_EQ(TextOf(window), "虚拟光盘编辑器");
    EXPECT_EQ(TextOf(GetDlgItem(window, 1005)), "正在增加文件...");
    EXPECT_FALSE(IsWindowEnabled(owner));
    // 220 x 80 units are a 330 x 120 client; DS_CENTER centres it on the screen.
    CRect client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.Width(), 330);
    EXPECT_EQ(client.Height(), 120);
    CRect rect;
    CRect screen;
    GetWindowRect(window, &rect);
    GetWindowRect(GetDesktopWindow(), &screen);
    // A difference of one pixel is allowed for rounding when the dialog is centred.
    EXPECT_LE(std::abs(rect.CenterPoint().x - screen.CenterPoint().x), 1);
    Screenshot("dialog137");
    // A click that must arrive while the program pumps is posted.
    PostMessageA(GetDlgItem(window, 1013), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.clicks, 1);
  // After DoModal returns, the dialog's handle is cleared and its owner is enabled again.
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner));

  CDialog missing(999);
  // Template 999 is not registered, so DoModal fails with -1 instead of showing anything.
  EXPECT_EQ(missing.DoModal(), -1);
  frame->DestroyWindow();
}

TEST(MfcDialogs, ATemplateWithAnUnknownClassLeavesNothing) {
  RegisterDialogs();
  std::size_t before = qnvwin32::ThreadWindows().size();
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(150), nullptr, nullptr, 0), nullptr);
  // The static control was created before the unknown class failed. The window count matching
  // shows it was destroyed too.
  EXPECT_EQ(qnvwin32::ThreadWindows().size(), before);
  EXPECT_EQ(CreateDialogParamA(nullptr, "named", nullptr, nullptr, 0), nullptr);
  // A name that is not registered fails with the resource-not-found error.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_RESOURCE_NAME_NOT_FOUND});
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(150), nullptr, nullptr, 0), -1);
  CDialog broken(150);
  EXPECT_EQ(broken.DoModal(), -1);
}

class Pane : public CDialog {
public:
  std::vector<std::string> events;

protected:
  void OnOK() override { events.emplace_back("ok"); }
};

TEST(MfcDialogs, AChildDialogGetsItsOwnKeysAndHidesAtItsEnd) {
  RegisterDialogs();
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(
      frame->Create(nullptr, "pane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300)));
  Pane pane;
  // Creates the pane modeless, as a child of the frame.
  ASSERT_TRUE(pane.Create(102, frame));
  EXPECT_EQ(GetParent(pane.m_hWnd), frame->m_hWnd);
  EXPECT_EQ(qnvuser::TemplateOf(pane.m_hWnd), 102u);
  HWND single = GetDlgItem(pane.m_hWnd, 1000);
  HWND multi = GetDlgItem(pane.m_hWnd, 1001);
  // Keys are sent only after the edit is visible.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(single) != FALSE; }));

  struct Case {
    const char* name;
    HWND window;
    UINT vk;
    std::vector<std::string> events;
    bool visible;
  } const kCases[] = {
      {"Enter on the edit: the pane's OnOK", single, VK_RETURN, {"ok"}, true},
      {"a multi-line edit that wants returns keeps Enter", multi, VK_RETURN, {}, true},
      {"Escape: OnCancel, which hides the modeless pane", single, VK_ESCAPE, {}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The events are cleared per case. The Escape case runs last because it hides the pane.
    pane.events.clear();
    SetFocus(c.window);
    Key(c.window, c.vk);
    EXPECT_EQ(pane.events, c.events);
    EXPECT_EQ(IsWindowVisible(pane.m_hWnd) != FALSE, c.visible);
  }
  EXPECT_TRUE(IsWindow(pane.m_hWnd)); // hidden, not destroyed
  frame->DestroyWindow();
  // Destroying the frame also destroys the hidden pane and clears its handle.
  EXPECT_EQ(pane.m_hWnd, nullptr);
}

class PathDlg : public CDialog {
public:
  PathDlg() : CDialog(139) {}
  CString path;
  CEdit edit;

protected:
  // DDX_Control comes first, so the edit member is attached before DDX_Text moves the path. The
  // same exchange fills the edit at start and reads it back on OK.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1010, edit);
    DDX_Text(dx, 1010, path);
  }
};

TEST(MfcDialogs, DataExchangeShowsAndTakesTheMembers) {
  RegisterDialogs();
  PathDlg dialog;
  dialog.path = "C:\\data\\photos.iso";
  UiScript script;
  ExpectDialog(script, 139, [&](HWND window) {
    HWND edit = GetDlgItem(window, 1010);
    EXPECT_EQ(TextOf(edit), "C:\\data\\photos.iso");
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), &dialog.edit); // DDX_Control subclassed it
    EXPECT_EQ(GetFocus(), edit); // the first tab stop
    dialog.edit.SetWindowText("D:\\光盘.iso");
    PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The text typed during the run reaches the path member on OK. The attached edit's handle is
  // cleared once the dialog ends.
  EXPECT_STREQ(dialog.path, "D:\\光盘.iso");
  EXPECT_EQ(dialog.edit.m_hWnd, nullptr);
}

} // namespace
