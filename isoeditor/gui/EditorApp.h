// The editor's application: reads the command line, takes a slot of the instance table, makes
// the main window and hands a collected path to the instance that collects, or becomes it.
// Exit codes: 0 done, 1 a failure box (or a collector that does not answer), 2 cancelled by the
// user, 3 command line refused, 4 no free slot or no mutex.
#pragma once

#include <afxwin.h>
#include <string>

#include "isoeditor/gui/InstanceTable.h"

class CMainFrame;

class CEditorApp : public CWinApp {
public:
  static constexpr UINT kHandOverTimeoutMs = 10000;
  enum ExitCode { kDone = 0, kFailed = 1, kCancelled = 2, kRefused = 3, kNoSlot = 4 };

  CEditorApp();
  BOOL InitInstance() override;
  int ExitInstance() override;

  CInstanceTable instances;
  int slot = -1;

protected:
  // The path to a live collector, trying each in turn; false when none took it. timedOut: one
  // did not answer in time.
  bool HandOver(const std::string& path, bool* timedOut);
  BOOL Refuse(int code);

  std::uint32_t frameHandle_ = 0;
};
