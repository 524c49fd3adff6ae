/*
 * Starts the editor. `InitInstance` parses the command line and locks the shared instance table. A
 * collect start first offers its absolute path to each live collecting instance; only when none
 * takes it does this start check for a free slot, build the main frame and enter its handle and
 * mode in the table. Then, as asked, it shows the window, opens a file or expands an image.
 * `Refuse` stores the exit code and returns FALSE, which ends the start, and `ExitInstance` gives
 * the slot back under the lock.
 */
#include "isoeditor/gui/EditorApp.h"

#include "isoeditor/gui/EditorRules.h"
#include "isoeditor/gui/MainFrm.h"
#include "isoeditor/gui/Resources.h"

using namespace editor;

CEditorApp::CEditorApp() : CWinApp("虚拟光盘编辑器") {}

BOOL CEditorApp::Refuse(int code) {
  m_exitCode = code;
  return FALSE;
}

// Called with the table locked. Each collector gets the path by `WM_COPYDATA`, with the
// terminating NUL counted, and a nonzero answer means it took the path. A zero answer, or a send
// that fails other than by timeout, frees that slot and tries the next. A timeout stops at once
// and keeps the slot.
bool CEditorApp::HandOver(const std::string& path, bool* timedOut) {
  for (int collector : CollectorSlots(instances.Slots(), CInstanceTable::IsLiveFrame)) {
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(path.size() + 1);
    data.lpData = const_cast<char*>(path.c_str());
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(instances.WindowOf(collector), WM_COPYDATA, 0,
                            reinterpret_cast<LPARAM>(&data), SMTO_BLOCK | SMTO_ABORTIFHUNG,
                            kHandOverTimeoutMs, &answer) != 0) {
      if (answer != 0) {
        return true;
      }
    } else if (GetLastError() == ERROR_TIMEOUT) {
      *timedOut = true;
      return false;
    }
    // A collector that is gone, or took nothing: its slot is free for later starts.
    instances.Free(collector);
  }
  return false;
}

BOOL CEditorApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControls();
  SetRegistryKey("Local AppWizard-Generated Applications");
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i) {
    arguments.emplace_back(__argv[i]);
  }
  StartRequest request = ParseCommandLine(arguments);
  if (request.kind == StartKind::Refused) {
    return Refuse(kRefused);
  }
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, sizeof program);
  RegisterEditorResources(FolderOf(program));
  // Every return from here on unlocks the table first.
  if (!instances.Open() || !instances.Lock()) {
    return Refuse(kNoSlot);
  }
  std::string path = request.path;
  if (request.kind == StartKind::Collect) {
    // Another process reads the path: a relative one would name something else there.
    char full[MAX_PATH * 4] = {};
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // Zero means failure, and a length at or above the buffer means it was too small; either way
    // the path stays as given.
    if (length > 0 && length < sizeof full) {
      path = full;
    }
    bool timedOut = false;
    if (HandOver(path, &timedOut)) {
      instances.Unlock();
      return Refuse(kDone);
    }
    if (timedOut) {
      instances.Unlock();
      return Refuse(kFailed);
    }
  }
  // This only checks that some slot is free; `Take` below claims one while the lock is still held.
  if (FreeSlot(instances.Slots(), CInstanceTable::IsLiveFrame) < 0) {
    instances.Unlock();
    return Refuse(kNoSlot);
  }
  std::uint32_t mode = request.kind == StartKind::Expand    ? kModeExpanding
                       : request.kind == StartKind::Collect ? kModeCollecting
                                                            : kModeVisible;
  auto* frame = new CMainFrame;
  if (!frame->LoadFrame(IDR_MAINFRAME)) {
    instances.Unlock();
    return Refuse(kFailed);
  }
  m_pMainWnd = frame;
  slot = instances.Take(frame->m_hWnd, mode);
  // The handle in the table's 32-bit form, so `ExitInstance` can tell whether the slot is still
  // this frame's.
  frameHandle_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(frame->m_hWnd));
  frame->SetInstance(&instances, slot, mode);
  if (request.kind == StartKind::Collect) {
    COPYDATASTRUCT data{0, static_cast<DWORD>(path.size() + 1), path.data()};
    frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
  instances.Unlock();
  switch (request.kind) {
  case StartKind::Visible:
  case StartKind::Open:
    // A start asked to be hidden is shown anyway; a collect start is not shown here.
    frame->ShowWindow(m_nCmdShow == SW_HIDE ? SW_SHOW : m_nCmdShow);
    frame->UpdateWindow();
    if (request.kind == StartKind::Open) {
      frame->Pane().OpenPath(path);
    }
    break;
  case StartKind::Expand:
    frame->ExpandOnStart(path);
    break;
  default:
    break;
  }
  return TRUE;
}

int CEditorApp::ExitInstance() {
  // The slot is given back, so that starts never run out of slots.
  if (slot >= 0 && instances.shared != nullptr && instances.Lock()) {
    // Only while it is still this instance's: once its window was gone a start may have taken it.
    if (instances.shared->hwnd[slot] == frameHandle_) {
      instances.Free(slot);
    }
    instances.Unlock();
  }
  return CWinApp::ExitInstance();
}
