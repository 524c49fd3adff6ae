// The open and save dialogs, driven through their own controls, offscreen, each on a fresh root.
#include <QListWidget>
#include <QWidget>
#include <commdlg.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

#include "Discs.h"
#include "Recorder.h"
#include "platform/scsi/ScsiDrives.h"
#include "qnvuser/User.h"
#include "qnvwin32/Paths.h"
#include "records/DriveProtocol.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "tests/platform/kernel/KernelHostRunner.h"

namespace {

namespace fs = std::filesystem;
using qnvuser::testing::Click;
using qnvuser::testing::ExpectFile;
using qnvuser::testing::ExpectFileCancel;
using qnvuser::testing::Root;
using qnvuser::testing::Type;
using qnvuser::testing::UiScript;

// Description and pattern pairs, each NUL-terminated, with the literal's own NUL ending the list.
// The image filter is index 1 and all files index 2.
constexpr char kFilter[] = "光盘映像 (*.iso;*.qni)\0*.iso;*.qni\0所有文件 (*.*)\0*.*\0";

// Creates the parent folders, then a one-byte file.
void MakeFile(const std::string& hostPath) {
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream(hostPath) << "x";
}

// A record as the class libraries fill it, with its own buffer.
struct Request {
  // The file buffer is zeroed, so File() reads empty until the dialog writes to it. ofn points
  // into this object's own members, so a copy's ofn would still point into the original.
  explicit Request(DWORD flags = 0, std::size_t size = MAX_PATH) : file(size, '\0') {
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.Flags = flags;
  }
  [[nodiscard]] std::string File() const { return file.data(); }

  OPENFILENAMEA ofn{};
  std::vector<char> file;
  char title[MAX_PATH] = {};
};

std::string TextOf(HWND window) {
  char text[512] = {};
  // Titles past 511 bytes come back cut.
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::vector<std::string> Listed(HWND dialog) {
  std::vector<std::string> names;
  // The lst1 control hosts a Qt widget; the file names are the items of the QListWidget inside it,
  // in list order.
  QWidget* host = qnvuser::ClientOf(GetDlgItem(dialog, lst1));
  auto* list = host != nullptr ? host->findChild<QListWidget*>() : nullptr;
  if (list == nullptr) {
    ADD_FAILURE() << "no file list lst1";
    return names;
  }
  for (int i = 0; i < list->count(); ++i) {
    names.push_back(list->item(i)->text().toStdString());
  }
  return names;
}

// Types into the name field and presses OK, as the user does.
void Enter(HWND dialog, const std::string& text) {
  HWND edit = GetDlgItem(dialog, edt1);
  // The field is emptied first so that the typed text replaces whatever the dialog put there.
  SetWindowTextA(edit, "");
  Type(edit, text);
  Click(GetDlgItem(dialog, IDOK));
}

TEST(UserFileDialogs, RecordSizesOfWindows) {
  struct Case {
    const char* name;
    DWORD size;
    bool opens;
  } const kCases[] = {
      {"today's 152", 152, true}, {"the older 136", 136, true},    {"a 32-bit 76", 76, false},
      {"none", 0, false},         {"past the record", 160, false},
  };
  // Only the 152- and 136-byte sizes open a dialog, which the script cancels, so the extended
  // error is 0. Every other size fails at once with CDERR_STRUCTSIZE and shows no dialog.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    if (c.opens) {
      ExpectFileCancel(script);
    }
    Request r;
    r.ofn.lStructSize = c.size;
    EXPECT_FALSE(GetOpenFileNameA(&r.ofn));
    EXPECT_EQ(CommDlgExtendedError(), c.opens ? 0U : static_cast<DWORD>(CDERR_STRUCTSIZE));
  }
}

TEST(UserFileDialogs, OpenChoosesAWindowsPathWithItsOffsets) {
  MakeFile(Root().DriveC("Images/Disc One.iso"));
  MakeFile(Root().DriveC("Images/README"));
  HWND owner = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300);
  struct Case {
    const char* name;
    const char* typed;
    const char* initialDir;
    const char* path;
    WORD offset;
    WORD extension;
  } const kCases[] = {
      {"a full path", "C:\\Images\\Disc One.iso", nullptr, "C:\\Images\\Disc One.iso", 10, 19},
      {"a name in the initial folder, its case ignored", "disc one.ISO", "c:\\IMAGES",
       "C:\\Images\\Disc One.iso", 10, 19},
      {"no extension: the NUL", "C:\\images\\README", nullptr, "C:\\Images\\README", 10, 16},
      {"dots taken out", "C:\\Images\\..\\Images\\.\\README", nullptr, "C:\\Images\\README", 10,
       16},
  };
  // In C:\Images\Disc One.iso the name starts after the 10 characters of C:\Images\, and the
  // extension after 19, past "Disc One.". With no extension, 16 points at the NUL ending
  // C:\Images\README. Typed case and dot segments resolve to the file's real path.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    bool ownerDisabled = false;
    std::string caption;
    // The callback runs while the dialog is up, so it sees the owner disabled; after the call
    // returns, the owner must be enabled again.
    script.ExpectWindow("#32770", [&](HWND dialog) {
      ownerDisabled = !IsWindowEnabled(owner);
      caption = TextOf(dialog);
      Enter(dialog, c.typed);
    });
    Request r(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    r.ofn.hwndOwner = owner;
    r.ofn.lpstrInitialDir = c.initialDir;
    ASSERT_TRUE(GetOpenFileNameA(&r.ofn));
    EXPECT_EQ(r.File(), c.path);
    EXPECT_EQ(r.ofn.nFileOffset, c.offset);
    EXPECT_EQ(r.ofn.nFileExtension, c.extension);
    // The title buffer gets just the name, the path from its offset on.
    EXPECT_EQ(std::string(r.title), std::string(c.path).substr(c.offset));
    EXPECT_EQ(CommDlgExtendedError(), 0U);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(caption, "打开");
  }
}

TEST(UserFileDialogs, PatternsListTheChosenType) {
  for (const char* name : {"a.iso", "b.QNI", "c.txt"}) {
    MakeFile(Root().DriveC(std::string("disc/") + name));
  }
  fs::create_directories(Root().DriveC("disc/sub"));
  UiScript script;
  std::vector<std::string> first;
  std::vector<std::string> second;
  // The first listing uses filter 1: c.txt does not match, b.QNI matches despite its case, and the
  // folder comes first. Choosing combo item 1 alone does not refresh the list, so the dialog is
  // sent the CBN_SELCHANGE that a user's choice would bring.
  script.ExpectWindow("#32770", [&](HWND dialog) {
    first = Listed(dialog);
    HWND types = GetDlgItem(dialog, cmb1);
    SendMessageA(types, CB_SETCURSEL, 1, 0);
    SendMessageA(dialog, WM_COMMAND, MAKELONG(cmb1, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(types));
    second = Listed(dialog);
    Enter(dialog, "c.txt");
  });
  Request r;
  r.ofn.lpstrInitialDir = "C:\\disc";
  r.ofn.lpstrTitle = "打开映像文件";
  ASSERT_TRUE(GetOpenFileNameA(&r.ofn));
  EXPECT_EQ(first, (std::vector<std::string>{"sub", "a.iso", "b.QNI"}));
  EXPECT_EQ(second, (std::vector<std::string>{"sub", "a.iso", "b.QNI", "c.txt"}));
  // nFilterIndex counts from 1, so combo item 1 comes back as 2.
  EXPECT_EQ(r.ofn.nFilterIndex, 2U);
  EXPECT_EQ(r.File(), "C:\\disc\\c.txt");
}

TEST(UserFileDialogs, MultiSelectGivesTheFolderAndTheNames) {
  MakeFile(Root().DriveC("lib/a.iso"));
  MakeFile(Root().DriveC("lib/b.qni"));
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string buffer; // up to the list's final NUL
    WORD offset;
  } const kCases[] = {
      {"two files",
       {"C:\\lib\\a.iso", "C:\\lib\\b.qni"},
       std::string("C:\\lib\0a.iso\0b.qni\0", 19),
       7},
      {"one file: its path", {"C:\\lib\\b.qni"}, std::string("C:\\lib\\b.qni\0", 13), 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    ExpectFile(script, c.paths, 2);
    // 65535 bytes leave room for the multi-file form.
    Request r(OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST, 65535);
    ASSERT_TRUE(GetOpenFileNameA(&r.ofn));
    // With several files the buffer holds the folder, each name and a final extra NUL; one file
    // comes back as a plain path. Either way nFileOffset 7 points past "C:\lib" and its separator,
    // at the first name.
    EXPECT_EQ(std::string(r.file.data(), c.buffer.size() + 1), c.buffer + '\0');
    EXPECT_EQ(r.ofn.nFileOffset, c.offset);
    EXPECT_EQ(r.ofn.nFilterIndex, 2U);
  }
}

TEST(UserFileDialogs, AShortBufferSaysTheSizeItNeeds) {
  MakeFile(Root().DriveC("images/a.iso"));
  UiScript script;
  ExpectFile(script, {"C:\\images\\a.iso"});
  // A 10-byte buffer cannot hold the 15 bytes of C:\images\a.iso plus its NUL.
  Request r(0, 10);
  EXPECT_FALSE(GetOpenFileNameA(&r.ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  WORD needed = 0;
  // The needed size comes back in the buffer's first two bytes. memcpy reads it because the char
  // buffer need not be aligned for a WORD.
  std::memcpy(&needed, r.file.data(), sizeof needed);
  EXPECT_EQ(needed, std::strlen("C:\\images\\a.iso") + 1);
}

TEST(UserFileDialogs, MustExistAndOverwriteAskFirst) {
  MakeFile(Root().DriveC("out/old.iso"));
  {
    SCOPED_TRACE("open: a missing file and a missing folder keep the dialog");
    UiScript script;
    bool stayed = false;
    // Both entries fail inside one dialog, each answered by its box below in the same order, and
    // the dialog is still there to cancel. A user's cancel sets no extended error.
    script.ExpectWindow("#32770", [&](HWND dialog) {
      Enter(dialog, "none.iso");
      Enter(dialog, "C:\\nowhere\\a.iso");
      stayed = IsWindow(dialog) != FALSE;
      Click(GetDlgItem(dialog, IDCANCEL));
    });
    script.ExpectBox("none.iso\n找不到该文件。请检查文件名后重试。", "打开", IDOK);
    script.ExpectBox("C:\\nowhere\\a.iso\n路径不存在。请检查路径后重试。", "打开", IDOK);
    Request r(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    r.ofn.lpstrInitialDir = "C:\\out";
    EXPECT_FALSE(GetOpenFileNameA(&r.ofn));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(CommDlgExtendedError(), 0U);
  }
  {
    SCOPED_TRACE("save: No keeps the dialog, Yes takes the file");
    UiScript script;
    std::string caption;
    script.ExpectWindow("#32770", [&](HWND dialog) {
      caption = TextOf(dialog);
      // The same name twice: the first overwrite question is answered No, which keeps the dialog
      // open, and the second Yes, which ends it with the file.
      Enter(dialog, "old.iso");
      Enter(dialog, "old.iso");
    });
    script.ExpectBox("C:\\out\\old.iso 已存在。\n要替换它吗？", "另存为", IDNO);
    script.ExpectBox("C:\\out\\old.iso 已存在。\n要替换它吗？", "另存为", IDYES);
    Request r(OFN_OVERWRITEPROMPT);
    r.ofn.lpstrInitialDir = "C:\\out";
    ASSERT_TRUE(GetSaveFileNameA(&r.ofn));
    EXPECT_EQ(caption, "另存为");
    EXPECT_EQ(r.File(), "C:\\out\\old.iso");
  }
}

// The class libraries pass the default extension as "*.ISO": the whole extension is appended to
// a name without one, never "name.*.I".
TEST(UserFileDialogs, DefaultExtensionIsAppendedWhole) {
  fs::create_directories(Root().DriveC("out"));
  struct Case {
    const char* name;
    const char* defExt;
    const char* typed;
    const char* path;
  } const kCases[] = {
      {"a pattern", "*.ISO", "out", "C:\\out\\out.ISO"},
      {"a pattern, four letters", "*.QNI", "disc", "C:\\out\\disc.QNI"},
      {"a name with its extension stays", "*.ISO", "out.iso", "C:\\out\\out.iso"},
      {"a dot", ".DAT", "clip", "C:\\out\\clip.DAT"},
      {"plain", "AVI", "movie", "C:\\out\\movie.AVI"},
      {"none", nullptr, "plain", "C:\\out\\plain"},
  };
  // "*.ISO" and "*.QNI" lose their "*", ".DAT" keeps a single dot and "AVI" is used as is. A name
  // that already has an extension, or a null lpstrDefExt, leaves the typed name alone.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    ExpectFile(script, {c.typed});
    Request r;
    r.ofn.lpstrInitialDir = "C:\\out";
    r.ofn.lpstrDefExt = c.defExt;
    ASSERT_TRUE(GetSaveFileNameA(&r.ofn));
    EXPECT_EQ(r.File(), c.path);
  }
}

// A virtual drive's disc, served by the kernel host, is browsed as any drive.
TEST(UserFileDialogs, AVirtualDrivesFolder) {
  // The driver, the image and the kernel host all come up before E: can take the disc; a host that
  // is not ready fails with its log.
  kerneltest::InstallDriver();
  std::string iso = usertest::VideoCdIso();
  kerneltest::KernelHost host(Root().Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  // InsertImage asserts inside a void function, which only leaves that function;
  // ASSERT_NO_FATAL_FAILURE stops the test here as well.
  ASSERT_NO_FATAL_FAILURE(usertest::InsertImage('E', iso));

  UiScript script;
  std::vector<std::string> listed;
  bool driveListed = false;
  script.ExpectWindow("#32770", [&](HWND dialog) {
    // The drive list cmb2 must name E:\; a negative index means it is absent.
    driveListed = SendMessageA(GetDlgItem(dialog, cmb2), CB_FINDSTRINGEXACT,
                               static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("E:\\")) >= 0;
    // Entering a folder's path moves the dialog into that folder instead of ending it, so the list
    // then shows its contents.
    Enter(dialog, "E:\\MPEGAV");
    listed = Listed(dialog);
    qnvuser::testing::Screenshot("virtual-drive");
    Enter(dialog, "avseq01.dat");
  });
  Request r(OFN_FILEMUSTEXIST);
  r.ofn.lpstrFilter = "VCD (*.DAT)\0*.DAT\0";
  ASSERT_TRUE(GetOpenFileNameA(&r.ofn));
  EXPECT_TRUE(driveListed);
  EXPECT_EQ(listed, std::vector<std::string>{"AVSEQ01.DAT"});
  EXPECT_EQ(r.File(), "E:\\MPEGAV\\AVSEQ01.DAT");
}

// Every drive of the root is there to browse, a CD drive's too, and a share by its typed path.
TEST(UserFileDialogs, DrivesAndSharesAreBrowsable) {
  std::string iso = usertest::VideoCdIso();
  scsi::DriveConfig drive;
  drive.letter = 'D';
  // D: gets the same image as a simulated CD in the 2048-byte cooked format, and the share maps a
  // UNC name onto a scratch folder.
  drive.disc = scsi::SimulatedDisc{iso, scsi::ImageFormat::Cooked2048, {}};
  ASSERT_TRUE(scsi::SaveDrives({drive}));
  std::string share = Root().Scratch() + "/share";
  MakeFile(share + "/Shared.iso");
  Root().AddShare("\\\\server\\images", share);

  {
    SCOPED_TRACE("the CD drive from the folder list");
    UiScript script;
    std::vector<std::string> listed;
    script.ExpectWindow("#32770", [&](HWND dialog) {
      HWND folders = GetDlgItem(dialog, cmb2);
      LRESULT d = SendMessageA(folders, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>("D:\\"));
      ASSERT_GE(d, 0) << "no D: among the folders";
      SendMessageA(folders, CB_SETCURSEL, static_cast<WPARAM>(d), 0);
      // Selecting D: and sending CBN_SELCHANGE moves the dialog to that drive's root, where the
      // lowercase folder name is then matched.
      SendMessageA(dialog, WM_COMMAND, MAKELONG(cmb2, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(folders));
      Enter(dialog, "mpegav");
      listed = Listed(dialog);
      qnvuser::testing::Screenshot("cd-drive");
      Enter(dialog, "avseq01.dat");
    });
    Request r(OFN_FILEMUSTEXIST);
    r.ofn.lpstrFilter = "VCD (*.DAT)\0*.DAT\0";
    ASSERT_TRUE(GetOpenFileNameA(&r.ofn));
    EXPECT_EQ(listed, std::vector<std::string>{"AVSEQ01.DAT"});
    EXPECT_EQ(r.File(), "D:\\MPEGAV\\AVSEQ01.DAT");
  }
  {
    SCOPED_TRACE("a typed share");
    UiScript script;
    std::vector<std::string> listed;
    script.ExpectWindow("#32770", [&](HWND dialog) {
      // A typed UNC path is entered like a folder, and the chosen file keeps its UNC form.
      Enter(dialog, "\\\\server\\images");
      listed = Listed(dialog);
      Enter(dialog, "shared.iso");
    });
    Request r(OFN_FILEMUSTEXIST);
    ASSERT_TRUE(GetOpenFileNameA(&r.ofn));
    EXPECT_EQ(listed, std::vector<std::string>{"Shared.iso"});
    EXPECT_EQ(r.File(), "\\\\server\\images\\Shared.iso");
  }
}

TEST(UserFileDialogs, CancelIsNoError) {
  UiScript script;
  ExpectFileCancel(script);
  Request r;
  // A cancelled dialog leaves the buffer as it was and sets no extended error.
  std::strcpy(r.file.data(), "kept.iso");
  EXPECT_FALSE(GetSaveFileNameA(&r.ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0U);
  EXPECT_EQ(r.File(), "kept.iso");
}

} // namespace
