#include "EditorKit.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "IsoFixtures.h"
#include "isoeditor/gui/Resources.h"
#include "isoeditor/BufferedFile.h"
#include "tests/support/IsoOracles.h"
#include "tests/support/RunTool.h"
#include "testing/UiScript.h"

namespace editortest {

using qnvuser::testing::Root;

namespace {

// The buffered file with a hook at every write.
class WatchedFile : public CBufferedFile {
public:
  explicit WatchedFile(std::function<void(int)> hook) : hook_(std::move(hook)) {}
  // writes_ counts from 1, and the hook sees the new count before the bytes reach the base class.
  // The first write reports 1.
  int Write(const void* data, UINT count) override {
    if (hook_) {
      hook_(++writes_);
    }
    return CBufferedFile::Write(data, count);
  }

private:
  std::function<void(int)> hook_;
  int writes_ = 0;
};

} // namespace

// Records the folder asked about. When freeBytes holds no value, the pane's own answer is used.
std::uint64_t TestPane::FreeBytes(const std::string& folder) {
  askedFolder = folder;
  return freeBytes ? *freeBytes : CExplorerPane::FreeBytes(folder);
}

// Every sink the pane makes carries the test's onWrite hook; an empty hook is skipped on each
// write.
COutputSink* TestPane::MakeSink() { return new WatchedFile(onWrite); }

std::string HostOf(const std::string& windowsPath) {
  // Drops the three-character drive prefix "C:\", so "C:\a\x.txt" becomes "a/x.txt" under DriveC.
  // Input shorter than three characters makes substr throw std::out_of_range.
  std::string relative = windowsPath.substr(3);
  for (char& c : relative) {
    if (c == '\\') {
      c = '/';
    }
  }
  return Root().DriveC(relative);
}

void WriteFileOnC(const std::string& windowsPath, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(HostOf(windowsPath)).parent_path());
  isotest::WriteBytes(HostOf(windowsPath), bytes);
}

// Fixture contents: a 6-byte readme, a 5000-byte file with a non-ASCII name, and a 70000-byte file
// one folder down.
std::string MakeSourceFolder(const std::string& windowsPath) {
  WriteFileOnC(windowsPath + "\\readme.txt", "hello\n");
  WriteFileOnC(windowsPath + "\\照片.bin", isotest::Content(5000, 7));
  WriteFileOnC(windowsPath + "\\sub\\deep.dat", isotest::Content(70000, 9));
  return windowsPath;
}

// Only xorriso's exit code is reported; its output is not checked.
bool MakeIsoOf(const std::string& hostFolder, const std::string& hostImage) {
  qnvtest::ToolResult r = qnvtest::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-J",
                                            "-joliet-long", "-o", hostImage, hostFolder});
  return r.exitCode == 0;
}

std::string DiffTrees(const std::string& a, const std::string& b) {
  qnvtest::ToolResult diff = qnvtest::RunTool({"diff", "-r", a, b});
  return diff.exitCode == 0 ? "" : "diff -r: " + diff.out + diff.err;
}

std::string ImageProblems(const std::string& hostImage, const std::string& expectedHostFolder) {
  // The work folder is emptied on every call, so an earlier check's extraction cannot mix into
  // this one.
  std::string work = Root().Scratch() + "/oracles";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  qnvtest::OracleReport report = qnvtest::CheckIsoWithOracles(hostImage, work, 0);
  std::string problems;
  for (const std::string& p : report.problems) {
    problems += p + "\n";
  }
  // The extracted tree under work/xorriso is diffed only when an expected folder is given.
  if (!expectedHostFolder.empty()) {
    problems += DiffTrees(work + "/xorriso", expectedHostFolder);
  }
  return problems;
}

Editor::Editor() {
  editor::WriteEditorPictures(Root().DriveC("DiscForge"));
  editor::RegisterEditorResources("C:\\DiscForge\\");
  frame = new TestFrame;
  auto own = std::make_unique<TestPane>();
  pane = own.get();
  frame->view.pane = std::move(own);
  EXPECT_TRUE(frame->LoadFrame(editor::IDR_MAINFRAME));
  app.m_pMainWnd = frame;
  frame->ShowWindow(SW_SHOW);
  app.OnIdle(0);
}

Editor::~Editor() {
  // Not the main window any more: its end posts no quit into the next test's loops.
  app.m_pMainWnd = nullptr;
  // Only a window that still exists is destroyed. The tree's changed flag is cleared just before
  // DestroyWindow.
  if (IsWindow(frame->m_hWnd)) {
    pane->tree.changed = false;
    frame->DestroyWindow();
  }
}

std::string Editor::Title() const {
  CString title;
  frame->GetWindowText(title);
  return std::string(title);
}

std::string Editor::Status() const { return std::string(frame->statusBar.GetPaneText(1)); }

} // namespace editortest
