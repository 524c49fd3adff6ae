// The editor's GUI tests share: its frame made in-process from the program's resources, with a
// pane whose free space and output file a test can set, and fixtures on drive C:.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "isoeditor/gui/EditorApp.h"
#include "isoeditor/gui/MainFrm.h"

namespace editortest {

class TestPane : public CExplorerPane {
public:
  std::uint64_t FreeBytes(const std::string& folder) override;
  COutputSink* MakeSink() override;

  std::optional<std::uint64_t> freeBytes; // unset: the drive's own
  std::string askedFolder;
  std::function<void(int writes)> onWrite; // runs at each write of a making
};

// The host path of a Windows path on C: ("C:\a\b" -> "<root>/drive_c/a/b").
std::string HostOf(const std::string& windowsPath);
// Files on C: with their contents.
void WriteFileOnC(const std::string& windowsPath, const std::string& bytes);
// A folder of a few files (one in a subfolder) on C:; its Windows path.
std::string MakeSourceFolder(const std::string& windowsPath);
// xorriso's image of a host folder (Joliet, long names).
bool MakeIsoOf(const std::string& hostFolder, const std::string& hostImage);
// Everything the oracles say is wrong with the image, and what diff -r says of its extraction
// against expectedHostFolder (given: the image's root is that folder's contents).
// What diff -r says of two host folders ("" when they are equal).
std::string DiffTrees(const std::string& a, const std::string& b);
std::string ImageProblems(const std::string& hostImage, const std::string& expectedHostFolder);

class TestFrame : public CMainFrame {
public:
  DWORD Now() override { return clock != 0 ? clock : CMainFrame::Now(); }
  void Tick() { SendMessage(WM_TIMER, kCollectTimer); }
  DWORD clock = 0; // 0: the real tick count
};

struct Editor {
  Editor();
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  [[nodiscard]] std::string Title() const;
  [[nodiscard]] std::string Status() const;

  CEditorApp app;
  TestFrame* frame = nullptr;
  TestPane* pane = nullptr;
};

} // namespace editortest
