// The tray icons and dropped files of the window layer, offscreen.
#include <QImage>
#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

#include "Images.h"
#include "Recorder.h"
#include "qnvuser/User.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::DropFiles;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::TrayIcons;
using qnvuser::testing::TrayNotify;
using usertest::gLog;
using usertest::MakeWindow;
using usertest::Watch;

// A callback code that no other message here uses, so Callbacks can pick tray notifications out of
// gLog.
constexpr UINT kTrayMessage = WM_USER + 1001; // the main window's 2025

// Builds a full-size record with message, tip and icon flags but a null hIcon. strncpy copies at
// most size - 1 bytes into the zeroed record, so the tip always ends in a NUL.
NOTIFYICONDATAA IconData(HWND owner, UINT id, const char* tip) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = id;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
  data.uCallbackMessage = kTrayMessage;
  std::strncpy(data.szTip, tip, sizeof data.szTip - 1);
  return data;
}

// The callbacks an icon posted, as their lParam mouse messages.
std::vector<LPARAM> Callbacks(HWND owner, UINT id) {
  // Keeps only entries for this owner, the tray code and the icon id in wParam. An entry appears
  // only if kTrayMessage was being watched when it arrived.
  std::vector<LPARAM> out;
  for (const usertest::Logged& l : gLog) {
    if (l.hwnd == owner && l.message == kTrayMessage && l.wParam == id) {
      out.push_back(l.lParam);
    }
  }
  return out;
}

TEST(UserTray, AddAcceptsWindowsSizesOfTheRecordOnce) {
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  struct Case {
    const char* name;
    DWORD size;
    BOOL added;
  } const kCases[] = {
      {"today's 528", 528, TRUE},     {"the older 504", 504, TRUE}, {"the older 520", 520, TRUE},
      {"the 32-bit 488", 488, FALSE}, {"none", 0, FALSE},           {"past the record", 529, FALSE},
  };
  // The id advances only after a successful add, so every accepted case uses a fresh id and each
  // refused one retries the same id.
  UINT id = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NOTIFYICONDATAA data = IconData(owner, id, "tip");
    data.cbSize = c.size;
    EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &data), c.added);
    // The expected count is the ids handed out so far. The first case adds id 1 and expects 1.
    // "the 32-bit 488" arrives with id 4 and expects 4 - 1 = 3.
    EXPECT_EQ(TrayIcons().size(), static_cast<std::size_t>(id - (c.added ? 0 : 1)));
    if (c.added) {
      ++id;
    }
  }

  // A second add of one (window, id) changes nothing of the first.
  NOTIFYICONDATAA again = IconData(owner, 1, "another tip");
  // This differs from icon 1 in both tip and callback message, so the checks below show which
  // record survived.
  again.uCallbackMessage = kTrayMessage + 1;
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &again));
  ASSERT_EQ(TrayIcons().size(), 3U);
  EXPECT_EQ(TrayIcons()[0].tip, "tip");
  EXPECT_EQ(TrayIcons()[0].callbackMessage, kTrayMessage);

  // Deleting id 2 succeeds once. After that, both delete and modify of the missing icon fail,
  // leaving ids 1 and 3.
  NOTIFYICONDATAA gone = IconData(owner, 2, "");
  EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &gone));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &gone));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &gone));
  EXPECT_EQ(TrayIcons().size(), 2U);
}

// The icon shows NIF_ICON's picture with its alpha, its own copy of it; NIM_MODIFY with NIF_ICON
// changes it, without it keeps it.
TEST(UserTray, TheIconShowsItsHiconAndModifyChangesIt) {
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  // Fills the top eight rows with transparent pixels and the rest with opaque blue. Pixel (8, 2)
  // then reads the clear half and (8, 12) the blue half.
  QImage halfClear(16, 16, QImage::Format_ARGB32);
  halfClear.fill(qRgba(0, 0, 255, 255));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      halfClear.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  HICON red = viewtest::SolidIcon(16, qRgb(255, 0, 0));
  HICON blue = qnvuser::AddIcon(halfClear);
  NOTIFYICONDATAA data = IconData(owner, 3, "tip");
  data.hIcon = red;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  // Destroying the caller's icon right after the add leaves the cases below still reading red.
  EXPECT_TRUE(DestroyIcon(red)) << "the tray keeps its own copy";
  struct Case {
    const char* name;
    UINT flags;
    HICON icon;
    QRgb top;    // pixel (8, 2)
    QRgb bottom; // pixel (8, 12)
  } const kCases[] = {
      {"added", 0, nullptr, qRgba(255, 0, 0, 255), qRgba(255, 0, 0, 255)},
      {"modified without NIF_ICON", NIF_TIP, blue, qRgba(255, 0, 0, 255), qRgba(255, 0, 0, 255)},
      {"modified with NIF_ICON", NIF_ICON, blue, qRgba(0, 0, 0, 0), qRgba(0, 0, 255, 255)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The "added" case only reads the picture and sends no modify.
    if (c.flags != 0) {
      NOTIFYICONDATAA change = IconData(owner, 3, "tip");
      // Setting uFlags replaces the flags IconData set. The NIF_TIP case passes blue, but without
      // NIF_ICON the picture must stay red.
      change.uFlags = c.flags;
      change.hIcon = c.icon;
      EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &change));
    }
    QImage shown = qnvuser::TrayIconPicture(owner, 3);
    ASSERT_EQ(shown.size(), QSize(16, 16));
    EXPECT_EQ(shown.pixel(8, 2), c.top);
    EXPECT_EQ(shown.pixel(8, 12), c.bottom);
  }
  // Id 4 was never added, so no picture exists for it.
  EXPECT_TRUE(qnvuser::TrayIconPicture(owner, 4).isNull()) << "no icon 4";
  EXPECT_TRUE(DestroyIcon(blue));
  DestroyWindow(owner);
}

TEST(UserTray, TipIsCutAtACharacterBoundary) {
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW, 50, 50, 300, 200);
  // "a character across byte 127" adds a three-byte UTF-8 character at bytes 125 to 127. Keeping
  // 127 bytes would split it, so only the 125 'c's remain.
  struct Case {
    const char* name;
    std::string tip; // as the program fills szTip (128 bytes at most, without its NUL at 128)
    std::string kept;
  } const kCases[] = {
      {"short", "虚拟光驱", "虚拟光驱"},
      {"127 bytes", std::string(127, 'a'), std::string(127, 'a')},
      {"128 bytes without a NUL", std::string(128, 'b'), std::string(127, 'b')},
      {"a character across byte 127", std::string(125, 'c') + "中", std::string(125, 'c')},
  };
  UINT id = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NOTIFYICONDATAA data = IconData(owner, id, "");
    // The copy adds no NUL. Shorter tips end at IconData's zeroed bytes, while the 128-byte tip
    // fills szTip completely.
    std::memcpy(data.szTip, c.tip.data(), c.tip.size());
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    // Every add here succeeds, so back() is the icon just added.
    EXPECT_EQ(TrayIcons().back().tip, c.kept);
    ++id;
  }
}

TEST(UserTray, GesturesPostTheCallbackInWindowsOrder) {
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  NOTIFYICONDATAA data = IconData(owner, 7, "tip");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  struct Case {
    const char* name;
    UINT gesture;
    std::vector<LPARAM> posted;
  } const kCases[] = {
      {"click", WM_LBUTTONUP, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"double click", WM_LBUTTONDBLCLK, {WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {"context", WM_RBUTTONUP, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Watching again inside the loop clears gLog, so each case compares only its own callbacks.
    Watch({kTrayMessage});
    TrayNotify(owner, 7, c.gesture);
    // The callbacks are posted, so the test pumps until enough arrive before comparing the exact
    // sequence.
    EXPECT_TRUE(PumpUntil([&] { return Callbacks(owner, 7).size() >= c.posted.size(); }));
    EXPECT_EQ(Callbacks(owner, 7), c.posted);
  }
  EXPECT_FALSE(qnvuser::TrayGesture(owner, 8, WM_LBUTTONUP)) << "no icon 8";
}

TEST(UserTray, IconsDieWithTheirOwner) {
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW, 50, 50, 300, 200);
  HWND other = MakeWindow(WS_OVERLAPPEDWINDOW, 50, 50, 300, 200);
  NOTIFYICONDATAA first = IconData(owner, 1, "a");
  NOTIFYICONDATAA second = IconData(owner, 2, "b");
  // kept reuses id 1 under another window, which shows that removal goes by owner and not by id.
  NOTIFYICONDATAA kept = IconData(other, 1, "c");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &first));
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &second));
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &kept));
  DestroyWindow(owner);
  ASSERT_EQ(TrayIcons().size(), 1U);
  EXPECT_EQ(TrayIcons()[0].owner, other);
  // The destroyed owner's icons no longer answer a gesture.
  EXPECT_FALSE(qnvuser::TrayGesture(owner, 1, WM_LBUTTONUP));
}

// Without a tray host the owner's window stands in for the icon: shown minimised, and the
// user's restore of it is the icon's double click.
TEST(UserTray, WithoutAHostTheOwnerStandsIn) {
  qnvuser::testing::SetTrayHost(false);
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW, 50, 50, 300, 200, nullptr, "QNVDRIVE");
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, owner);
  NOTIFYICONDATAA data = IconData(child, 3, "tip");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  ASSERT_EQ(TrayIcons().size(), 1U);
  EXPECT_TRUE(TrayIcons()[0].standIn);
  EXPECT_TRUE(IsWindowVisible(owner));
  EXPECT_TRUE(IsIconic(owner));

  Watch({kTrayMessage});
  // The window manager restores it, as the user asked.
  QWidget* widget = qnvuser::WidgetOf(owner);
  // Clearing the minimised bit through Qt acts like the window manager's restore. The resulting
  // callback goes to the child with icon id 3.
  widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
  EXPECT_TRUE(PumpUntil([&] { return !Callbacks(child, 3).empty(); }));
  EXPECT_EQ(Callbacks(child, 3), std::vector<LPARAM>{WM_LBUTTONDBLCLK});

  // A program's own restore is no gesture.
  ShowWindow(owner, SW_SHOWMINIMIZED);
  ShowWindow(owner, SW_RESTORE);
  MSG msg;
  // Drains every pending message so that any callback caused by the program's own restore would
  // already be in gLog.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(Callbacks(child, 3).size(), 1U);
}

// What DropProc read from one WM_DROPFILES.
struct Dropped {
  HWND window = nullptr;
  std::vector<std::string> paths;
  POINT point{};
  BOOL inClient = FALSE;
  // count comes from the 0xFFFFFFFF index query. firstLength comes from a null-buffer query and
  // excludes the NUL.
  UINT count = 0;
  UINT firstLength = 0;
};
// Each test or case clears this before its drop and reads entry 0.
std::vector<Dropped> gDropped;

LRESULT CALLBACK DropProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DROPFILES) {
    auto drop = reinterpret_cast<HDROP>(wParam);
    Dropped d;
    d.window = hwnd;
    d.count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    d.firstLength = DragQueryFileA(drop, 0, nullptr, 0);
    for (UINT i = 0; i < d.count; ++i) {
      char path[MAX_PATH] = {};
      // Paths longer than MAX_PATH - 1 bytes come back cut to fit this buffer.
      DragQueryFileA(drop, i, path, sizeof path);
      d.paths.emplace_back(path);
    }
    d.inClient = DragQueryPoint(drop, &d.point);
    // After DragFinish the handle is released, which is why the query below must answer 0.
    DragFinish(drop);
    // A finished handle names nothing.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 0U);
    gDropped.push_back(std::move(d));
    // Answering 0 keeps WM_DROPFILES from reaching DefWindowProcA.
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND DropWindow(DWORD style, int x, int y, int cx, int cy, HWND parent) {
  static bool registered = [] {
    WNDCLASSA c{};
    c.lpfnWndProc = DropProc;
    c.lpszClassName = "TestDropTarget";
    return RegisterClassA(&c) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "TestDropTarget", "", style, x, y, cx, cy, parent, nullptr, nullptr,
                         nullptr);
}

// plain (10, 10) lacks the style. accepting (200, 10) has it. inner sits at (20, 20) inside
// accepting. refusing is a separate top-level window without the style.
TEST(UserDrops, TheDeepestWindowThatAcceptsFilesGetsThem) {
  HWND top = DropWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300, nullptr);
  HWND plain = DropWindow(WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, top);
  HWND accepting = DropWindow(WS_CHILD | WS_VISIBLE, 200, 10, 150, 150, top);
  HWND inner = DropWindow(WS_CHILD | WS_VISIBLE, 20, 20, 50, 50, accepting);
  HWND refusing = DropWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 40, 200, 200, nullptr);
  DragAcceptFiles(top, TRUE);
  DragAcceptFiles(accepting, TRUE);
  EXPECT_NE(GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  std::string file = Root().DriveC("images/a.iso");

  struct Case {
    const char* name;
    HWND window;
    POINT at;
    HWND target; // nullptr: nobody takes the drop
    POINT point; // in the target's client area
  } const kCases[] = {
      {"a child without the style: its parent", plain, {5, 6}, top, {15, 16}},
      {"a child with the style", accepting, {5, 6}, accepting, {5, 6}},
      {"inside one with the style", inner, {3, 4}, accepting, {23, 24}},
      {"the top-level itself", top, {150, 250}, top, {150, 250}},
      {"a window without the style", refusing, {5, 5}, nullptr, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gDropped.clear();
    // A refused drop returns false and posts nothing, which is why that case skips the pumping
    // below.
    bool taken = DropFiles(c.window, {file}, c.at);
    EXPECT_EQ(taken, c.target != nullptr);
    if (c.target == nullptr) {
      continue;
    }
    // WM_DROPFILES arrives through the message loop, so the test pumps before reading gDropped.
    ASSERT_TRUE(PumpUntil([] { return !gDropped.empty(); }));
    const Dropped& d = gDropped[0];
    EXPECT_EQ(d.window, c.target);
    EXPECT_EQ(d.paths, std::vector<std::string>{"C:\\images\\a.iso"});
    EXPECT_EQ(d.point.x, c.point.x);
    EXPECT_EQ(d.point.y, c.point.y);
    EXPECT_TRUE(d.inClient);
  }

  // Refused again: the drop goes on to the parent that still takes files.
  DragAcceptFiles(accepting, FALSE);
  gDropped.clear();
  EXPECT_TRUE(DropFiles(accepting, {file}, {5, 6}));
  ASSERT_TRUE(PumpUntil([] { return !gDropped.empty(); }));
  EXPECT_EQ(gDropped[0].window, top);
}

TEST(UserDrops, PathsAreWindowsPathsAndCopiesAreCutWhole) {
  HWND top = DropWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200, nullptr);
  DragAcceptFiles(top, TRUE);
  // A path longer than MAX_PATH whose byte 259 falls inside a character.
  std::string longName;
  // Each pass adds four three-byte UTF-8 characters, 12 bytes, so 25 passes reach 300 bytes. That
  // is past MAX_PATH, 260.
  while (longName.size() < 300) {
    longName += "光盘映像";
  }
  std::string shortFile = Root().DriveC("a.iso");
  std::string longFile = Root().DriveC("x/" + longName + ".iso");
  // This file lies outside drive C and comes back as Z: followed by the host path with its slashes
  // turned to backslashes.
  std::string outside = Root().Scratch() + "/b.bin";
  gDropped.clear();
  ASSERT_TRUE(DropFiles(top, {shortFile, longFile, outside}, {10, 10}));
  ASSERT_TRUE(PumpUntil([] { return !gDropped.empty(); }));
  const Dropped& d = gDropped[0];
  ASSERT_EQ(d.count, 3U);
  // "C:\a.iso" is 8 bytes, and the length query counts no NUL.
  EXPECT_EQ(d.firstLength, std::strlen("C:\\a.iso"));
  EXPECT_EQ(d.paths[0], "C:\\a.iso");
  std::string full = "C:\\x\\" + longName + ".iso";
  // What fits of whole characters: the prefix of the path that ends before the cut character.
  ASSERT_LE(d.paths[1].size(), MAX_PATH - 1U);
  EXPECT_GT(d.paths[1].size(), MAX_PATH - 4U);
  EXPECT_EQ(full.compare(0, d.paths[1].size(), d.paths[1]), 0);
  EXPECT_NE(static_cast<unsigned char>(full[d.paths[1].size()]) & 0xC0, 0x80U);
  EXPECT_EQ(
      d.paths[2], "Z:" + [&] {
        std::string p = outside;
        for (char& ch : p) {
          ch = ch == '/' ? '\\' : ch;
        }
        return p;
      }());

  // Handles that never were.
  EXPECT_EQ(DragQueryFileA(nullptr, 0xFFFFFFFF, nullptr, 0), 0U);
  POINT p{};
  // Neither a null handle nor a made-up value names a drop.
  EXPECT_FALSE(DragQueryPoint(reinterpret_cast<HDROP>(0x1234), &p));
}

} // namespace

namespace {

// The kit's drag: the press on the first window, moves past the drag distance, the release over
// the second, the mouse held by the pressed window throughout.
TEST(UserKitDrag, PressesMovesPastTheDistanceAndReleases) {
  HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300);
  // from sits at (10, 10) and to at (200, 10) in top.
  HWND from = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, top);
  HWND to = MakeWindow(WS_CHILD | WS_VISIBLE, 200, 10, 100, 100, top);
  Watch({WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP});
  qnvuser::testing::Drag(from, {20, 30}, to, {50, 60});
  std::vector<usertest::Logged> log;
  for (const usertest::Logged& l : gLog) {
    // Keeps every press and release but only the moves made with the left button held, dropping
    // hover moves.
    if (l.message != WM_MOUSEMOVE || (l.wParam & MK_LBUTTON) != 0) {
      log.push_back(l);
    }
  }
  ASSERT_GE(log.size(), 3U);
  EXPECT_EQ(log.front().hwnd, from);
  EXPECT_EQ(log.front().message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(log.front().lParam, static_cast<LPARAM>(MAKELONG(20, 30)));
  EXPECT_EQ(log.back().message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(log.back().hwnd, from);
  // The release in the pressed window's client area: the second window's point, 190 to the
  // right of the first's origin.
  EXPECT_EQ(log.back().lParam, static_cast<LPARAM>(MAKELONG(240, 60)));
  bool pastTheDistance = false;
  for (const usertest::Logged& l : log) {
    // Moves are in from's client coordinates, so x beyond 24 means the pointer went more than 4
    // pixels right of the press at x 20.
    pastTheDistance |= l.message == WM_MOUSEMOVE && LOWORD(l.lParam) > 20 + 4;
  }
  EXPECT_TRUE(pastTheDistance);
}

} // namespace
