/*
 * Exercises MoveFileExA, RemoveDirectoryA and SHFileOperationA against a TestRoot whose drive C
 * maps to a host folder that std::filesystem reaches directly. Read and Write touch host files
 * without going through the Win32 calls, so each expectation compares a Windows-form call with the
 * host state it left behind. The MoveFileExA table rewrites its files before every case, while the
 * RemoveDirectoryA table runs all its cases on one setup.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/TestRoot.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using qnvwin32::testing::TestRoot;

// Reads the host file in binary mode, so its bytes come back unchanged for comparison.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates missing parent folders first, so a file can be written into a subfolder such as full,
// then overwrites any earlier content.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FileOperations, MoveFileExReplacesOnlyWhenAsked) {
  TestRoot root;
  fs::path c = root.DriveC();
  struct Case {
    const char* name;
    const char* to;
    DWORD flags;
    bool moved;
    DWORD error;
  } const kCases[] = {
      {"existing target without the flag", "C:\\old.txt", 0, false, ERROR_ALREADY_EXISTS},
      {"existing target replaced", "C:\\old.txt", MOVEFILE_REPLACE_EXISTING, true, 0},
      {"written through", "c:\\OLD.TXT", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, true,
       0},
      {"a folder is never replaced", "C:\\dir", MOVEFILE_REPLACE_EXISTING, false,
       ERROR_ACCESS_DENIED},
      {"a new name", "C:\\dir\\new.txt", 0, true, 0},
      {"no such folder", "C:\\none\\new.txt", 0, false, ERROR_PATH_NOT_FOUND},
  };
  // Rewriting new.txt and old.txt and recreating dir on each pass means a case that moved or
  // replaced a file leaves nothing for the next case; the dir/new.txt made by the 'a new name'
  // case is removed at the end of the pass.
  for (const Case& c2 : kCases) {
    SCOPED_TRACE(c2.name);
    Write(c / "new.txt", "new");
    Write(c / "old.txt", "old");
    fs::create_directories(c / "dir");
    // Cleared so that a stale error cannot satisfy the check of a failing case.
    SetLastError(0);
    // The target 'c:\\OLD.TXT' reaches the host old.txt, since drive letters and names match
    // without regard to case.
    EXPECT_EQ(MoveFileExA("C:\\new.txt", c2.to, c2.flags), c2.moved ? TRUE : FALSE);
    if (c2.moved) {
      EXPECT_FALSE(fs::exists(c / "new.txt"));
    } else {
      EXPECT_EQ(GetLastError(), c2.error);
      EXPECT_EQ(Read(c / "new.txt"), "new");
      EXPECT_EQ(Read(c / "old.txt"), "old");
    }
    fs::remove(c / "dir" / "new.txt");
  }
  // Each case that replaced old.txt was followed by a rewrite, so after the loop it holds 'old'
  // again.
  EXPECT_EQ(Read(c / "old.txt"), "old");
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA("C:\\missing.txt", "C:\\x.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileOperations, RemoveDirectoryAndTheShellsDelete) {
  TestRoot root;
  fs::path c = root.DriveC();
  fs::create_directories(c / "empty");
  Write(c / "full" / "a.txt", "a");
  Write(c / "file.txt", "f");
  struct Case {
    const char* path;
    BOOL removed;
    DWORD error;
  } const kCases[] = {
      {"C:\\empty", TRUE, 0},
      {"C:\\full", FALSE, ERROR_DIR_NOT_EMPTY},
      {"C:\\file.txt", FALSE, ERROR_DIRECTORY},
      {"C:\\none", FALSE, ERROR_FILE_NOT_FOUND},
  };
  // The cases share one setup and run in order; C:\\empty is gone after the first case and is not
  // used again.
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.path);
    SetLastError(0);
    EXPECT_EQ(RemoveDirectoryA(k.path), k.removed);
    if (!k.removed) {
      EXPECT_EQ(GetLastError(), k.error);
    }
  }

  // A link inside the folder to a folder outside it: the link goes, its target stays.
  Write(fs::path(root.Scratch()) / "outside" / "keep.txt", "keep");
  Write(c / "temp" / "sub" / "log.txt", "log");
  fs::create_directory_symlink(fs::path(root.Scratch()) / "outside", c / "temp" / "link");
  Write(c / "other.txt", "o");
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  // pFrom is a list of NUL-terminated paths closed by an extra NUL; the literal's own terminator
  // supplies the second NUL after other.txt, so both paths go in one call.
  op.pFrom = "C:\\temp\0C:\\other.txt\0";
  // No progress display, confirmations answered yes and no error dialogs, so the call runs
  // unattended.
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  EXPECT_EQ(SHFileOperationA(&op), 0);
  EXPECT_FALSE(fs::exists(c / "temp"));
  EXPECT_FALSE(fs::exists(c / "other.txt"));
  EXPECT_EQ(Read(fs::path(root.Scratch()) / "outside" / "keep.txt"), "keep");
  // C:\\temp was already deleted above, so this call finds nothing to delete.
  op.pFrom = "C:\\temp\0";
  EXPECT_NE(SHFileOperationA(&op), 0) << "nothing to delete";
}

} // namespace
