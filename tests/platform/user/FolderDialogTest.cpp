// The folder dialog, driven through its own tree and buttons, offscreen, each on a fresh root:
// the callback's protocol, the selections a program asks for, the OK rules and the item lists.
#include <QString>
#include <commctrl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <shlobj.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "Discs.h"
#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Paths.h"
#include "records/DriveProtocol.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "tests/platform/kernel/KernelHostRunner.h"

namespace {

namespace fs = std::filesystem;
using qnvuser::testing::Click;
using qnvuser::testing::ExpectFolder;
using qnvuser::testing::Root;
using qnvuser::testing::SelectFolder;
using qnvuser::testing::UiScript;

// Windows' ids of the dialog's tree and status line.
constexpr int kTreeId = 0x3741;
constexpr int kStatusId = 0x3743;

// Wraps TVM_GETNEXTITEM; with a null item and TVGN_ROOT it yields the tree's top item, and with
// TVGN_CHILD or TVGN_NEXT it walks children and siblings, giving null at the end.
HTREEITEM Next(HWND tree, HTREEITEM item, UINT how) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

// Turns an item list into its file-system path through a MAX_PATH buffer; when
// SHGetPathFromIDListA fails, as it does for places such as 桌面 or 我的电脑, the result is the marker
// "(none)" and the buffer's contents are not used.
std::string PathOf(PCIDLIST_ABSOLUTE list) {
  char path[MAX_PATH] = "unchanged";
  return SHGetPathFromIDListA(list, path) ? std::string(path) : std::string("(none)");
}

// What the program's callback heard, and what it does on each message.
struct Heard {
  // Each message the callback received, in the order it arrived.
  UINT message;
  // Empty for every message other than BFFM_SELCHANGED, because only that message carries an item
  // list in lParam.
  std::string path; // of the selection's list; "(none)" for a place without one
};

struct Program {
  // Grows by one entry per callback message, so tests can check both order and count, for example
  // that BFFM_INITIALIZED comes first and only once.
  std::vector<Heard> heard;
  // Optional per-test behaviour, run after the message is recorded; an empty function means the
  // program only listens.
  std::function<void(HWND, UINT, const std::string&)> react;

  // The dialog hands back info.lParam as data, so the Program pointer set in Request is recovered
  // here; returning 0 for every message leaves the dialog's own handling unchanged.
  static int CALLBACK Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
    auto* self = reinterpret_cast<Program*>(data);
    std::string path = message == BFFM_SELCHANGED
                           ? PathOf(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam))
                           : std::string();
    self->heard.push_back({message, path});
    if (self->react) {
      self->react(dialog, message, path);
    }
    return 0;
  }
};

// A record as the class libraries fill it, with its own display-name buffer.
struct Request {
  // info.pszDisplayName points into this object's own name buffer, so a Request must stay where it
  // was built while Run is in progress; a copy would still write into the original's buffer.
  explicit Request(Program* program, UINT flags = 0) {
    info.pszDisplayName = name;
    info.lpszTitle = "选择存放升级包文件的目录";
    info.ulFlags = flags;
    info.lpfn = &Program::Callback;
    info.lParam = reinterpret_cast<LPARAM>(program);
  }
  // The chosen path, the list freed as the program frees it.
  std::string Run() {
    // Blocks until the dialog closes; the UiScript handler registered beforehand is what drives
    // and closes it.
    PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&info);
    chosen = list != nullptr;
    // A null list means the user cancelled, so the marker "(cancelled)" is returned instead of a
    // path, and chosen records which case happened.
    std::string path = list != nullptr ? PathOf(list) : std::string("(cancelled)");
    ILFree(list);
    return path;
  }

  BROWSEINFOA info{};
  // Preset to "kept" so tests can see whether the dialog wrote a display name; a cancelled dialog
  // leaves it untouched.
  char name[MAX_PATH] = "kept";
  bool chosen = false;
};

// Each test starts on a fresh root, so this builds the tree the dialogs browse: C:\Data with Sub
// and Other on drive C, plus a scratch folder with Disc inside it, published as the share
// \\server\images.
void MakeFolders() {
  fs::create_directories(Root().DriveC("Data/Sub"));
  fs::create_directories(Root().DriveC("Data/Other"));
  std::string share = Root().Scratch() + "/share";
  fs::create_directories(share + "/Disc");
  Root().AddShare("\\\\server\\images", share);
}

// Reads a window's text into a 512-byte buffer, so any longer text comes back truncated.
std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// A RECT is laid out as two POINTs, so mapping two points converts both corners from screen
// coordinates into the dialog's client coordinates.
RECT ClientRectIn(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// An item list is one block: cb, the kind, the UTF-8 path, and a zero terminator.
std::vector<BYTE> ItemList(BYTE kind, const std::string& path) {
  // The extra 2 bytes are the zero terminator, and nothing NUL-terminates the path inside the item
  // itself. For example, "C:\Data" has 7 bytes, so cb is 10 and the vector is 12 bytes, with bytes
  // 10 and 11 left at zero.
  std::vector<BYTE> bytes(3 + path.size() + 2, 0);
  auto cb = static_cast<USHORT>(3 + path.size());
  std::memcpy(bytes.data(), &cb, sizeof cb);
  bytes[2] = kind;
  std::memcpy(bytes.data() + 3, path.data(), path.size());
  return bytes;
}

// Checks the callback protocol and the dialog's layout in one run: the program is told
// BFFM_INITIALIZED, then a selection of 桌面, then each later selection.
TEST(UserFolderDialog, InitializedFirstThenEachSelection) {
  MakeFolders();
  // A visible owner window, so the test can see it disabled while the dialog is modal and enabled
  // again once the dialog closes.
  HWND owner = CreateWindowExA(0, "#32770", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400,
                               300, nullptr, nullptr, nullptr, nullptr);
  Program program;
  UiScript script;
  std::string caption;
  std::string title;
  RECT client{};
  RECT ok{};
  RECT cancel{};
  bool ownerDisabled = false;
  // The handler runs while the dialog is open, so it can record geometry and the owner's state
  // that no longer exist after Run returns.
  script.ExpectWindow("#32770", [&](HWND dialog) {
    caption = TextOf(dialog);
    GetClientRect(dialog, &client);
    ok = ClientRectIn(dialog, GetDlgItem(dialog, IDOK));
    cancel = ClientRectIn(dialog, GetDlgItem(dialog, IDCANCEL));
    ownerDisabled = !IsWindowEnabled(owner);
    // The control with this id is expected to show lpszTitle, as checked further down.
    title = TextOf(GetDlgItem(dialog, 0x3742));
    // The path is given in lower case, but the chosen path and the display name come back in the
    // case stored on disk, "C:\Data\Sub" and "Sub".
    ASSERT_TRUE(SelectFolder(dialog, "C:\\data\\sub"));
    Click(GetDlgItem(dialog, IDOK));
  });
  Request r(&program);
  r.info.hwndOwner = owner;
  EXPECT_EQ(r.Run(), "C:\\Data\\Sub");
  EXPECT_STREQ(r.name, "Sub");
  EXPECT_EQ(caption, "浏览文件夹");
  EXPECT_EQ(title, "选择存放升级包文件的目录");
  // The client area is 320 by 300. Both buttons sit at y 270, and Cancel ends 12 pixels from the
  // right edge, at 308.
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 300);
  EXPECT_EQ(ok.top, 270);
  EXPECT_EQ(cancel.top, 270);
  EXPECT_EQ(cancel.right, 320 - 12);
  // 12 + 75 is where a 75-pixel-wide control placed at x 12 ends, the spot
  // ASubclassSeesItsButtonAndIdOk uses for its own button, so OK must start to the right of it.
  EXPECT_GT(ok.left, 12 + 75) << "the row's left is free for the program's control";
  EXPECT_LT(ok.right, cancel.left);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // At least three messages: BFFM_INITIALIZED, the opening selection of 桌面, and the final
  // selection of C:\Data\Sub; any steps in between must all be selection changes, as the loop
  // below checks.
  ASSERT_GE(program.heard.size(), 3u);
  EXPECT_EQ(program.heard[0].message, static_cast<UINT>(BFFM_INITIALIZED));
  EXPECT_EQ(program.heard[1].message, static_cast<UINT>(BFFM_SELCHANGED));
  EXPECT_EQ(program.heard[1].path, "(none)") << "the dialog opens on 桌面";
  EXPECT_EQ(program.heard.back().message, static_cast<UINT>(BFFM_SELCHANGED));
  EXPECT_EQ(program.heard.back().path, "C:\\Data\\Sub");
  for (std::size_t i = 1; i < program.heard.size(); ++i) {
    EXPECT_EQ(program.heard[i].message, static_cast<UINT>(BFFM_SELCHANGED)) << i;
  }
  DestroyWindow(owner);
}

// The program's own choice at BFFM_INITIALIZED, by path or by an item list; what the dialog opens
// on is what 确定 gives.
TEST(UserFolderDialog, SetSelectionByPathAndByItemList) {
  MakeFolders();
  // An item list as the dialog gives it, from a first run.
  PIDLIST_ABSOLUTE earlier = nullptr;
  {
    Program program;
    UiScript script;
    script.ExpectWindow("#32770", [](HWND dialog) {
      ASSERT_TRUE(SelectFolder(dialog, "\\\\server\\images\\disc"));
      Click(GetDlgItem(dialog, IDOK));
    });
    Request r(&program);
    // SHBrowseForFolderA is called directly rather than through Run, because Run would free the
    // list this test needs to keep.
    earlier = SHBrowseForFolderA(&r.info);
    ASSERT_NE(earlier, nullptr);
    EXPECT_STREQ(r.name, "Disc");
  }
  struct Case {
    const char* name;
    BOOL byPath;
    const char* path; // byPath: the path sent
    const char* chosen;
    // In every case exactly one BFFM_SELCHANGED is heard: the program's own choice replaces the
    // opening selection instead of adding a second notification.
    std::size_t selections; // BFFM_SELCHANGED heard
  } const kCases[] = {
      {"a path, its case ignored", TRUE, "c:\\DATA\\other", "C:\\Data\\Other", 1},
      {"a path with a trailing separator", TRUE, "C:\\Data\\", "C:\\Data", 1},
      {"a drive", TRUE, "C:", "C:\\", 1},
      {"a share's folder", TRUE, "\\\\SERVER\\images\\Disc", "\\\\server\\images\\Disc", 1},
      {"a folder that is not there: 桌面 stays", TRUE, "C:\\Data\\None", "(none)", 1},
      {"not a path: 桌面 stays", TRUE, "Data", "(none)", 1},
      {"an item list", FALSE, nullptr, "\\\\server\\images\\Disc", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Program program;
    // c is captured by reference and lives through the whole iteration; earlier is captured by
    // value, being just the pointer to the kept list.
    program.react = [&c, earlier](HWND dialog, UINT message, const std::string&) {
      if (message == BFFM_INITIALIZED) {
        // wParam TRUE means lParam is a path string, and FALSE means it is an item list; a path
        // that does not exist, or a relative one such as "Data", leaves 桌面 selected, which PathOf
        // reports as "(none)".
        SendMessageA(dialog, BFFM_SETSELECTIONA, c.byPath,
                     c.byPath ? reinterpret_cast<LPARAM>(c.path)
                              : reinterpret_cast<LPARAM>(earlier));
      }
    };
    UiScript script;
    // OK is clicked without touching the tree, so the result is whatever the program's
    // BFFM_SETSELECTION produced.
    script.ExpectWindow("#32770", [](HWND dialog) { Click(GetDlgItem(dialog, IDOK)); });
    Request r(&program);
    EXPECT_EQ(r.Run(), c.chosen);
    EXPECT_TRUE(r.chosen);
    std::size_t selections = 0;
    for (const Heard& h : program.heard) {
      selections += h.message == BFFM_SELCHANGED ? 1 : 0;
    }
    EXPECT_EQ(selections, c.selections);
    // The last selection the program was told about is exactly what 确定 returns.
    EXPECT_EQ(program.heard.back().path, c.chosen);
  }
  ILFree(earlier);
}

// pidlRoot makes a place the tree's top: selections below it are found, others leave the top.
TEST(UserFolderDialog, ARootItemListIsTheTreesTop) {
  MakeFolders();
  // Kind 5 is the kind PathsOfItemLists shows resolving to a folder path, so this list stands for
  // C:\Data.
  std::vector<BYTE> root = ItemList(5, "C:\\Data");
  struct Case {
    const char* name;
    const char* path;
    const char* chosen;
  } const kCases[] = {
      {"below the top", "C:\\data\\sub", "C:\\Data\\Sub"},
      {"outside the top", "\\\\server\\images\\Disc", "C:\\Data"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Program program;
    // The program asks for a selection at BFFM_INITIALIZED; a path outside the top cannot be
    // found, so the dialog stays on the top and 确定 returns "C:\Data" itself.
    program.react = [&c](HWND dialog, UINT message, const std::string&) {
      if (message == BFFM_INITIALIZED) {
        SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(c.path));
      }
    };
    UiScript script;
    std::string top;
    script.ExpectWindow("#32770", [&top](HWND dialog) {
      HWND tree = GetDlgItem(dialog, kTreeId);
      // Reads the tree's first root item, which pidlRoot should have made "Data" instead of 桌面.
      top = qnvuser::testing::TreeItemText(tree, Next(tree, nullptr, TVGN_ROOT));
      Click(GetDlgItem(dialog, IDOK));
    });
    Request r(&program);
    // pidlRoot points into the root vector declared before the loop, so the bytes stay valid
    // through every Run.
    r.info.pidlRoot = reinterpret_cast<PCIDLIST_ABSOLUTE>(root.data());
    EXPECT_EQ(r.Run(), c.chosen);
    EXPECT_EQ(top, "Data");
  }
}

// The update wizard's rule: 确定 only for a folder with an index file, set by BFFM_ENABLEOK at
// each selection; the status line shows the path.
TEST(UserFolderDialog, EnableOkOffKeepsOkDisabled) {
  MakeFolders();
  // Only Sub gets an index file, so the program's rule enables 确定 for Sub and not for Other.
  std::ofstream(Root().DriveC("Data/Sub/UpdateList.ini")) << "[Update]\n";
  struct Case {
    const char* name;
    const char* path;
    bool okEnabled;
    const char* chosen; // after 确定 is clicked and sent, then 取消 clicked
  } const kCases[] = {
      {"no index: 确定 off chooses nothing", "C:\\Data\\Other", false, "(cancelled)"},
      {"an index: 确定 on", "C:\\Data\\Sub", true, "C:\\Data\\Sub"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Program program;
    // Runs on every selection, including the opening 桌面. Its path is "(none)", so
    // "(none)\UpdateList.ini" is not found and 确定 starts off.
    program.react = [](HWND dialog, UINT message, const std::string& path) {
      if (message == BFFM_SELCHANGED) {
        SendMessageA(dialog, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path.c_str()));
        bool index =
            GetFileAttributesA((path + "\\UpdateList.ini").c_str()) != INVALID_FILE_ATTRIBUTES;
        SendMessageA(dialog, BFFM_ENABLEOK, 0, index ? TRUE : FALSE);
      }
    };
    UiScript script;
    // Starts as the opposite of the expected state, so the check fails unless the handler actually
    // reads the button.
    bool okEnabled = !c.okEnabled;
    std::string status;
    script.ExpectWindow("#32770", [&](HWND dialog) {
      HWND ok = GetDlgItem(dialog, IDOK);
      ASSERT_TRUE(SelectFolder(dialog, c.path));
      okEnabled = IsWindowEnabled(ok) != FALSE;
      status = TextOf(GetDlgItem(dialog, kStatusId));
      Click(ok);
      // Besides the click, a WM_COMMAND for IDOK is sent straight to the dialog, so that path too
      // must not choose a folder while 确定 is off. When 确定 is on, the first click already ends the
      // dialog with the path.
      SendMessageA(dialog, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(ok));
      Click(GetDlgItem(dialog, IDCANCEL));
    });
    Request r(&program, BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT);
    EXPECT_EQ(r.Run(), c.chosen);
    EXPECT_EQ(okEnabled, c.okEnabled);
    EXPECT_EQ(status, c.path);
  }
}

// Places without a path: with BIF_RETURNONLYFSDIRS (or ANCESTORS) 确定 is off for them and refuses
// them even when the program turns it on; without, they are chosen and have no path.
TEST(UserFolderDialog, ReturnOnlyFsDirsRefusesPlacesWithoutAPath) {
  MakeFolders();
  struct Case {
    const char* name;
    UINT flags;
    const char* place; // a child of 桌面, or of 网上邻居
    bool okEnabled;
    const char* chosen;
    const char* displayName;
  } const kCases[] = {
      {"我的电脑, only folders", BIF_RETURNONLYFSDIRS, "我的电脑", false, "(cancelled)", "kept"},
      {"网上邻居, only ancestors", BIF_RETURNFSANCESTORS, "网上邻居", false, "(cancelled)", "kept"},
      {"a server, only folders", BIF_RETURNONLYFSDIRS, "server", false, "(cancelled)", "kept"},
      {"我的电脑, any place", 0, "我的电脑", true, "(none)", "我的电脑"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Program program;
    program.react = [](HWND dialog, UINT message, const std::string&) {
      if (message == BFFM_INITIALIZED) {
        // Turns 确定 on at the start, so the test can show the flags refuse path-less places no
        // matter what the program allows.
        SendMessageA(dialog, BFFM_ENABLEOK, 0, TRUE); // a program that allows everything
      }
    };
    UiScript script;
    bool okEnabled = false;
    script.ExpectWindow("#32770", [&](HWND dialog) {
      HWND tree = GetDlgItem(dialog, kTreeId);
      // Expands the parent so its children exist, then returns the first child whose text matches
      // exactly, or null if none does.
      auto named = [tree](HTREEITEM parent, const char* text) -> HTREEITEM {
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        for (HTREEITEM child = Next(tree, parent, TVGN_CHILD); child != nullptr;
             child = Next(tree, child, TVGN_NEXT)) {
          if (qnvuser::testing::TreeItemText(tree, child) == text) {
            return child;
          }
        }
        return nullptr;
      };
      HTREEITEM desktop = Next(tree, nullptr, TVGN_ROOT);
      HTREEITEM item = named(desktop, c.place);
      // A server is not a direct child of 桌面, so the search falls back to the children of 网上邻居.
      if (item == nullptr) {
        item = named(named(desktop, "网上邻居"), c.place);
      }
      ASSERT_NE(item, nullptr);
      SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
      okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
      // 确定 is turned on again after the selection, because the selection change is what switched
      // it off under the flags. The click must still be refused.
      SendMessageA(dialog, BFFM_ENABLEOK, 0, TRUE);
      Click(GetDlgItem(dialog, IDOK));
      // If the refused click left the dialog open, Cancel closes it, so Run returns "(cancelled)"
      // and the display name stays "kept".
      if (IsWindow(dialog)) {
        Click(GetDlgItem(dialog, IDCANCEL));
      }
    });
    Request r(&program, c.flags);
    EXPECT_EQ(r.Run(), c.chosen);
    EXPECT_EQ(okEnabled, c.okEnabled);
    EXPECT_STREQ(r.name, c.displayName);
  }
}

// A plain window procedure cannot capture state, so the replaced procedure and the commands it
// sees are kept in globals shared with the test.
WNDPROC gDialogProc = nullptr;
std::vector<WPARAM> gCommands;

LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    // Only the low word, the control id, is recorded, so the test can compare ids such as 255 and
    // IDOK.
    gCommands.push_back(LOWORD(wParam));
  }
  // Every message, WM_COMMAND included, still reaches the dialog's own procedure, so the dialog
  // behaves as if it were not subclassed.
  return CallWindowProcA(gDialogProc, hwnd, message, wParam, lParam);
}

// A class library's component subclasses the dialog at BFFM_INITIALIZED and adds its own button
// on the buttons' row; everything else goes on to the dialog's procedure.
TEST(UserFolderDialog, ASubclassSeesItsButtonAndIdOk) {
  MakeFolders();
  // The command list is global and outlives a test, so it is emptied before this run.
  gCommands.clear();
  Program program;
  HWND custom = nullptr;
  program.react = [&custom](HWND dialog, UINT message, const std::string&) {
    if (message != BFFM_INITIALIZED) {
      return;
    }
    // SetWindowLongPtrA returns the previous procedure, and Subclass forwards to it.
    gDialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    // Placed at x 12, y 270, 75 by 23 pixels, in the row's free left part that
    // InitializedFirstThenEachSelection checks, with control id 255.
    custom = CreateWindowExA(0, "BUTTON", "新建文件夹", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 12, 270,
                             75, 23, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(255)),
                             nullptr, nullptr);
  };
  UiScript script;
  bool customShown = false;
  script.ExpectWindow("#32770", [&](HWND dialog) {
    // The point (20, 280) lies inside the new button, so the button is visible and not covered by
    // the dialog's own controls.
    customShown = custom != nullptr && ChildWindowFromPoint(dialog, POINT{20, 280}) == custom;
    Click(custom);
    ASSERT_TRUE(SelectFolder(dialog, "C:\\Data"));
    Click(GetDlgItem(dialog, IDOK));
  });
  Request r(&program);
  EXPECT_EQ(r.Run(), "C:\\Data");
  EXPECT_TRUE(customShown);
  // Exactly two commands, the custom button's 255 and then IDOK, so selecting in the tree sends no
  // WM_COMMAND of its own.
  EXPECT_EQ(gCommands, (std::vector<WPARAM>{255, IDOK}));
}

TEST(UserFolderDialog, CancelGivesNull) {
  struct Case {
    const char* name;
    bool byCloseBox;
  } const kCases[] = {{"取消", false}, {"the close box", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Program program;
    UiScript script;
    script.ExpectWindow("#32770", [&c](HWND dialog) {
      ASSERT_TRUE(SelectFolder(dialog, "C:\\"));
      if (c.byCloseBox) {
        qnvuser::testing::CloseByUser(dialog);
      } else {
        Click(GetDlgItem(dialog, IDCANCEL));
      }
    });
    Request r(&program);
    EXPECT_EQ(r.Run(), "(cancelled)");
    EXPECT_STREQ(r.name, "kept");
  }
}

TEST(UserFolderDialog, PathsOfItemLists) {
  // 3 + 257 = 260 bytes, one more than a MAX_PATH buffer can hold once the terminator is counted,
  // so the path cannot be returned.
  std::string longest = "C:\\" + std::string(257, 'a'); // 260 bytes
  struct Case {
    const char* name;
    std::vector<BYTE> list;
    const char* path; // nullptr: FALSE
  } const kCases[] = {
      {"a folder", ItemList(5, "C:\\Data"), "C:\\Data"},
      {"a UTF-8 folder", ItemList(5, "C:\\光盘"), "C:\\光盘"},
      {"260 bytes", ItemList(5, longest), nullptr},
      {"the desktop", ItemList(1, ""), nullptr},
      {"a server", ItemList(4, "\\\\server"), nullptr},
      {"the empty list", {0, 0}, nullptr},
      {"an unknown kind", ItemList(9, "C:\\Data"), nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Preset to "unchanged", so the check below shows that a failing call leaves an empty string
    // in the buffer.
    char path[MAX_PATH] = "unchanged";
    auto list = reinterpret_cast<PCIDLIST_ABSOLUTE>(c.list.data());
    EXPECT_EQ(SHGetPathFromIDListA(list, path), c.path != nullptr ? TRUE : FALSE);
    EXPECT_STREQ(path, c.path != nullptr ? c.path : "");
  }
  char path[MAX_PATH] = "unchanged";
  // 259 bytes plus the terminator exactly fill MAX_PATH, so this one succeeds and returns all 259
  // bytes.
  std::vector<BYTE> fits = ItemList(5, longest.substr(0, 259));
  EXPECT_TRUE(SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(fits.data()), path));
  EXPECT_EQ(std::strlen(path), 259u);
  // A null list or a null buffer makes the call fail instead of giving a path.
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
  EXPECT_FALSE(SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(fits.data()), nullptr));
}

// A virtual drive's disc, served by the kernel host, and a CD drive's are browsed as any drive.
TEST(UserFolderDialog, VirtualAndCdDrivesFolders) {
  std::string iso = usertest::VideoCdIso();
  scsi::DriveConfig cd;
  cd.letter = 'D';
  // Drive D is set up as a CD drive whose disc is the ISO image read as 2048-byte sectors; the
  // same image also goes into the virtual drive E through the kernel host.
  cd.disc = scsi::SimulatedDisc{iso, scsi::ImageFormat::Cooked2048, {}};
  ASSERT_TRUE(scsi::SaveDrives({cd}));
  kerneltest::InstallDriver();
  kerneltest::KernelHost host(Root().Path());
  // Without a ready host the virtual drive does not exist, so the host's log is printed and the
  // test stops.
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_NO_FATAL_FAILURE(usertest::InsertImage('E', iso));

  struct Case {
    const char* name;
    const char* path;
    const char* chosen;
  } const kCases[] = {
      {"the virtual drive", "E:\\mpegav", "E:\\MPEGAV"},
      {"the CD drive", "D:\\vcd", "D:\\VCD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Program program;
    program.react = [](HWND dialog, UINT message, const std::string& path) {
      if (message == BFFM_SELCHANGED) {
        SendMessageA(dialog, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path.c_str()));
      }
    };
    UiScript script;
    script.ExpectWindow("#32770", [&c](HWND dialog) {
      ASSERT_TRUE(SelectFolder(dialog, c.path));
      // The screenshot's name ends with the drive letter, giving one image per drive.
      qnvuser::testing::Screenshot(std::string("folder-") + c.path[0]);
      Click(GetDlgItem(dialog, IDOK));
    });
    Request r(&program, BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT);
    EXPECT_EQ(r.Run(), c.chosen);
  }
  {
    SCOPED_TRACE("the kit's expectation");
    Program program;
    UiScript script;
    // The kit's own helper selects and confirms the folder; its lower-case drive letter comes back
    // as "E:\MPEGAV".
    ExpectFolder(script, "e:\\MPEGAV");
    Request r(&program, BIF_RETURNONLYFSDIRS);
    EXPECT_EQ(r.Run(), "E:\\MPEGAV");
  }
}

} // namespace

namespace {

// Every system folder: the virtual ones without a path, the others made below the profile; each
// as a tree's top; the lists freed through the shell's allocator as the class library does.
TEST(UserFolderDialog, SystemFoldersAsItemListsAndRoots) {
  struct Case {
    const char* name;
    int csidl;
    const char* below; // the path after the profile; nullptr: no path
    const char* top;   // the tree's top, as it is named
  } const kCases[] = {
      {"desktop", CSIDL_DESKTOP, nullptr, "桌面"},
      {"computer", CSIDL_DRIVES, nullptr, "我的电脑"},
      {"network", CSIDL_NETWORK, nullptr, "网上邻居"},
      {"control panel", CSIDL_CONTROLS, nullptr, "控制面板"},
      {"printers", CSIDL_PRINTERS, nullptr, "打印机"},
      {"recycle bin", CSIDL_BITBUCKET, nullptr, "回收站"},
      {"programs", CSIDL_PROGRAMS, "\\「开始」菜单\\程序", "程序"},
      {"documents", CSIDL_PERSONAL, "\\My Documents", "My Documents"},
      {"favorites", CSIDL_FAVORITES, "\\Favorites", "Favorites"},
      {"start-up", CSIDL_STARTUP, "\\「开始」菜单\\程序\\启动", "启动"},
      {"recent", CSIDL_RECENT, "\\Recent", "Recent"},
      {"send to", CSIDL_SENDTO, "\\SendTo", "SendTo"},
      {"start menu", CSIDL_STARTMENU, "\\「开始」菜单", "「开始」菜单"},
      {"desktop folder", CSIDL_DESKTOPDIRECTORY, "\\桌面", "桌面"},
      {"network places", CSIDL_NETHOOD, "\\NetHood", "NetHood"},
      {"fonts", CSIDL_FONTS, "\\Fonts", "Fonts"},
      {"templates", CSIDL_TEMPLATES, "\\Templates", "Templates"},
  };
  // The shell's allocator is fetched once and used to free each list, the way the class library
  // frees them.
  IMalloc* malloc = nullptr;
  ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
  ASSERT_NE(malloc, nullptr);
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  // The profile path is built from the name of the user running the process, and every
  // path-bearing folder is expected below it.
  std::string profile = std::string("C:\\Documents and Settings\\") + user->pw_name;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PIDLIST_ABSOLUTE list = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, c.csidl, &list), S_OK);
    ASSERT_NE(list, nullptr);
    if (c.below == nullptr) {
      EXPECT_EQ(PathOf(list), "(none)");
    } else {
      // The folder is expected to exist, as a directory, right after being asked for, even on a
      // fresh root.
      EXPECT_EQ(PathOf(list), profile + c.below);
      DWORD attributes = GetFileAttributesA((profile + c.below).c_str());
      EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "made when asked for";
      EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
    Program program;
    UiScript script;
    std::string top;
    script.ExpectWindow("#32770", [&top](HWND dialog) {
      HWND tree = GetDlgItem(dialog, kTreeId);
      top = qnvuser::testing::TreeItemText(tree, Next(tree, nullptr, TVGN_ROOT));
      Click(GetDlgItem(dialog, IDCANCEL));
    });
    Request r(&program);
    // Each system folder's list becomes the tree's top; Cancel closes the dialog after the top's
    // name has been read.
    r.info.pidlRoot = list;
    EXPECT_EQ(r.Run(), "(cancelled)");
    EXPECT_EQ(top, c.top);
    malloc->Free(list);
  }
  // The out-parameter starts as a non-null value, so the check below shows that the failing call
  // clears it to null.
  PIDLIST_ABSOLUTE none = reinterpret_cast<PIDLIST_ABSOLUTE>(1);
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x7F, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

// A computer is chosen only as a server of the network; a printer never, there being none.
TEST(UserFolderDialog, BrowsingForAComputerOrAPrinter) {
  MakeFolders();
  struct Case {
    const char* name;
    UINT flags;
    const char* place; // under 网上邻居, or of 我的电脑
    bool okEnabled;
    const char* chosen;
  } const kCases[] = {
      {"a server for a computer", BIF_BROWSEFORCOMPUTER, "server", true, "(none)"},
      {"a drive is no computer", BIF_BROWSEFORCOMPUTER, "C:", false, "(cancelled)"},
      {"no printer on a server", BIF_BROWSEFORPRINTER, "server", false, "(cancelled)"},
      {"no printer on a drive", BIF_BROWSEFORPRINTER, "C:", false, "(cancelled)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Program program;
    UiScript script;
    bool okEnabled = false;
    script.ExpectWindow("#32770", [&](HWND dialog) {
      HWND tree = GetDlgItem(dialog, kTreeId);
      // Matches either the exact text or text containing the name in parentheses, so "C:" finds an
      // item labelled with "(C:)" inside it.
      auto named = [tree](HTREEITEM parent, const std::string& text) -> HTREEITEM {
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        for (HTREEITEM child = Next(tree, parent, TVGN_CHILD); child != nullptr;
             child = Next(tree, child, TVGN_NEXT)) {
          std::string t = qnvuser::testing::TreeItemText(tree, child);
          if (t == text || t.find("(" + text + ")") != std::string::npos) {
            return child;
          }
        }
        return nullptr;
      };
      HTREEITEM desktop = Next(tree, nullptr, TVGN_ROOT);
      // Looks first under 网上邻居, where the server is, and then under 我的电脑, where the drive is.
      HTREEITEM item = named(named(desktop, "网上邻居"), c.place);
      if (item == nullptr) {
        item = named(named(desktop, "我的电脑"), c.place);
      }
      ASSERT_NE(item, nullptr);
      SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
      okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
      // 确定 is forced on, so the flag alone must decide whether the click chooses anything; a
      // refused click leaves the dialog open for Cancel.
      SendMessageA(dialog, BFFM_ENABLEOK, 0, TRUE); // a program that allows everything
      Click(GetDlgItem(dialog, IDOK));
      if (IsWindow(dialog)) {
        Click(GetDlgItem(dialog, IDCANCEL));
      }
    });
    Request r(&program, c.flags);
    EXPECT_EQ(r.Run(), c.chosen);
    EXPECT_EQ(okEnabled, c.okEnabled);
  }
}

// Below the domain: the network shows its servers, not their shares.
TEST(UserFolderDialog, DontGoBelowDomainStopsAtTheServers) {
  MakeFolders();
  // Runs once without flags and once with BIF_DONTGOBELOWDOMAIN, so the only difference between
  // the two runs is that flag.
  for (UINT flags : {0u, static_cast<UINT>(BIF_DONTGOBELOWDOMAIN)}) {
    SCOPED_TRACE(flags);
    Program program;
    UiScript script;
    bool shareShown = false;
    script.ExpectWindow("#32770", [&](HWND dialog) {
      HWND tree = GetDlgItem(dialog, kTreeId);
      HTREEITEM desktop = Next(tree, nullptr, TVGN_ROOT);
      for (HTREEITEM a = Next(tree, desktop, TVGN_CHILD); a != nullptr;
           a = Next(tree, a, TVGN_NEXT)) {
        if (qnvuser::testing::TreeItemText(tree, a) != "网上邻居") {
          continue;
        }
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));
        // The first child of 网上邻居 is taken as the server that MakeFolders published.
        HTREEITEM server = Next(tree, a, TVGN_CHILD);
        ASSERT_NE(server, nullptr);
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(server));
        // With the flag set, the server's expansion has no children, so its shares are not shown.
        shareShown = Next(tree, server, TVGN_CHILD) != nullptr;
      }
      Click(GetDlgItem(dialog, IDCANCEL));
    });
    Request r(&program, flags);
    EXPECT_EQ(r.Run(), "(cancelled)");
    // Shares appear only in the run without flags.
    EXPECT_EQ(shareShown, flags == 0);
  }
}

} // namespace
