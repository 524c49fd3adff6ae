/*
 * Runs the main window around the explorer pane: a toolbar with text labels and a view drop-down,
 * a status bar, and help and about commands. Close and session end go through the pane, so unsaved
 * changes are asked about and a running write holds off logoff. In the collecting mode the frame
 * gathers paths that other instances send by WM_COPYDATA. After a quiet spell it marks its slot as
 * making, adds the paths and offers the make dialog. ExpandOnStart loads an image and writes it
 * out to a folder. Both end through Quit: 0 when done, 1 on failure, 2 when cancelled.
 */
#include "isoeditor/gui/MainFrm.h"

#include <shellapi.h>

#include <cstring>

#include "isoeditor/gui/AboutDlg.h"
#include "isoeditor/gui/EditorRules.h"
#include "isoeditor/gui/InstanceTable.h"
#include "isoeditor/gui/MessageTable.h"
#include "isoeditor/gui/ProgressDlg.h"
#include "isoeditor/gui/Resources.h"

using namespace editor;

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_SETFOCUS()
ON_WM_COPYDATA()
ON_WM_TIMER()
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, &CMainFrame::OnDropDown)
ON_COMMAND(ID_HELP_TOPICS, &CMainFrame::OnHelpTopics)
ON_COMMAND(ID_APP_ABOUT, &CMainFrame::OnAbout)
ON_MESSAGE(WM_QUERYENDSESSION, &CMainFrame::OnQueryEndSession)
ON_MESSAGE(WM_ENDSESSION, &CMainFrame::OnEndSession)
END_MESSAGE_MAP()

namespace {

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

CMainFrame::CMainFrame() = default;

DWORD CMainFrame::Now() { return GetTickCount(); }

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTA& cs) {
  // Registered once per process; a failed registration is tried again on the next window. The
  // class name is the one IsLiveFrame checks, so only these frames keep a slot live.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = AfxWndProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kFrameClass;
    registered = RegisterClassA(&wc) != 0;
  }
  cs.lpszClass = kFrameClass;
  cs.cx = kWidth;
  cs.cy = kHeight;
  return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCTA cs) {
  if (CFrameWnd::OnCreate(cs) == -1 ||
      !view.Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW & ~WS_BORDER, CRect(0, 0, 0, 0), this,
                   AFX_IDW_PANE_FIRST)) {
    return -1;
  }
  SetActiveView(&view);
  if (!toolBar.CreateEx(this, TBSTYLE_FLAT,
                        WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS |
                            CBRS_FLYBY | CBRS_SIZE_DYNAMIC) ||
      !toolBar.LoadToolBar(IDR_MAINFRAME)) {
    return -1;
  }
  struct Label {
    UINT id;
    int text;
  } const kLabels[] = {{ID_FILE_NEW, 6},   {ID_FILE_OPEN, 24},    {ID_FILE_SAVE, 25},
                       {ID_EXPAND, 34},    {ID_ADD_FILES, 7},     {ID_ADD_FOLDER, 8},
                       {ID_ADD_CONTENTS, 9}, {ID_DELETE, 35},     {ID_UP, 36},
                       {ID_VIEW_CYCLE, 10}};
  // Each button gets its label from the message table and autosizes to fit it.
  for (const Label& label : kLabels) {
    int index = toolBar.CommandToIndex(label.id);
    toolBar.SetButtonText(index, MessageText(label.text));
    toolBar.SetButtonStyle(index, TBSTYLE_AUTOSIZE);
  }
  toolBar.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  // Set after the loop, which gives every button plain autosize; with the extended style above,
  // this button shows the arrow that OnDropDown answers.
  toolBar.SetButtonStyle(toolBar.CommandToIndex(ID_VIEW_CYCLE), TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE);
  const UINT kIndicators[] = {ID_SEPARATOR, ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                              ID_INDICATOR_SCRL};
  if (!statusBar.Create(this) || !statusBar.SetIndicators(kIndicators, 5)) {
    return -1;
  }
  statusBar.SetPaneInfo(1, ID_SEPARATOR, SBPS_NORMAL, 200);
  toolBar.EnableDocking(CBRS_ALIGN_ANY);
  EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&toolBar);
  Pane().UpdateStatus();
  Pane().UpdateTitle();
  return 0;
}

void CMainFrame::SetInstance(CInstanceTable* table, int slotNumber, std::uint32_t newMode) {
  instances = table;
  slot = slotNumber;
  mode = newMode;
}

void CMainFrame::Quit(int code) {
  // Lets OnClose skip the save question for the window this quit closes.
  closing_ = true;
  PostQuitMessage(code);
}

void CMainFrame::OnClose() {
  if (closing_) {
    CFrameWnd::OnClose();
    return;
  }
  // 0 means the user cancelled the save question, or a command is running; the window stays.
  if (Pane().QueryClose() == 0) {
    return;
  }
  CFrameWnd::OnClose();
}

void CMainFrame::OnSetFocus(CWnd* /*old*/) {
  if (view.m_hWnd != nullptr) {
    view.SetFocus();
  }
}

void CMainFrame::OnDropDown(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTOOLBARA*>(header);
  CRect button;
  toolBar.GetToolBarCtrl().GetRect(info->iItem, &button);
  toolBar.ClientToScreen(&button);
  CMenu menu;
  menu.LoadMenu(IDR_VIEWMENU);
  // The view menu opens under the button's lower left corner, in screen coordinates.
  menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, button.left, button.bottom,
                                     this);
  *result = TBDDRET_DEFAULT;
}

void CMainFrame::OnHelpTopics() {
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string help = FolderOf(program) + "DiscForge.chm";
  // The help file is not shipped: a failure says nothing.
  ShellExecuteA(m_hWnd, "open", help.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainFrame::OnAbout() {
  CAboutDlg about;
  about.DoModal();
}

LRESULT CMainFrame::OnQueryEndSession(WPARAM /*wParam*/, LPARAM /*lParam*/) {
  // An image being written must not be cut short.
  return Pane().busy != 0 ? FALSE : TRUE;
}

LRESULT CMainFrame::OnEndSession(WPARAM wParam, LPARAM /*lParam*/) {
  if (wParam != 0) {
    // A nonzero wParam means the session really ends: the pane drops its tree and temporary
    // folders without asking.
    Pane().EndSession();
    closing_ = true;
    DestroyWindow();
  }
  return 0;
}

BOOL CMainFrame::OnCopyData(CWnd* /*from*/, COPYDATASTRUCT* data) {
  // Only a collecting instance accepts paths, with dwData 0 and between 1 and kMaxCopyData bytes.
  if (mode != kModeCollecting || data == nullptr || data->dwData != 0 || data->cbData == 0 ||
      data->cbData > kMaxCopyData || data->lpData == nullptr) {
    return FALSE;
  }
  // The text ends at its first zero byte within the data; one without any is no path.
  const auto* bytes = static_cast<const char*>(data->lpData);
  const void* end = std::memchr(bytes, 0, data->cbData);
  if (end == nullptr) {
    return FALSE;
  }
  // The path is the bytes before the first zero: with 8 bytes and the zero at index 5, the path
  // has 5 characters and the rest is ignored.
  std::string path(bytes, static_cast<const char*>(end));
  collected.push_back(path);
  ShowProgress(MessageText(18), CProgressDlg::kDetail);
  editor::ProgressCallback(-1, path.c_str(), nullptr);
  // The timer starts only with the first path; later arrivals just move lastArrival on.
  if (lastArrival == 0) {
    SetTimer(kCollectTimer, kCollectPeriodMs);
  }
  lastArrival = Now();
  // GetTickCount can read 0 when it wraps, and 0 means no path has come yet, so 1 is stored
  // instead.
  if (lastArrival == 0) {
    lastArrival = 1;
  }
  return TRUE;
}

void CMainFrame::OnTimer(UINT_PTR id) {
  // Goes on only after kQuietMs without a new path; the unsigned subtraction stays right across a
  // tick wrap.
  if (id != kCollectTimer || mode != kModeCollecting || Now() - lastArrival <= kQuietMs) {
    return;
  }
  if (instances != nullptr) {
    // A sender holds the mutex while it sends to this window: waiting for it here would stop
    // the send; the next tick tries again.
    if (!instances->Lock(0)) {
      return;
    }
    instances->SetMode(slot, kModeMaking);
    instances->Unlock();
  }
  // The timer stops and mode changes before FinishCollection, whose modal dialogs still pump
  // messages: any tick that gets through returns early.
  KillTimer(kCollectTimer);
  mode = kModeMaking;
  FinishCollection();
}

void CMainFrame::FinishCollection() {
  CExplorerPane& pane = Pane();
  pane.busy = 1;
  ShowProgress(MessageText(32), CProgressDlg::kDetail);
  pane.AddPathsToRoot(collected);
  CloseProgress();
  pane.busy = 0;
  pane.EndAdding();
  // The suggested target comes from the last path received; with no paths the field starts empty.
  makeIsoDlg.path = collected.empty() ? std::string() : MakeTempTarget(collected.back(), PathExists);
  int code = 2;
  // A target without enough room brings the dialog back for another choice. Cancelling the dialog
  // leaves code at 2; a make gives 0, and a failure gives 1, or 2 if the user cancelled it.
  while (makeIsoDlg.DoModal() == IDOK) {
    pane.busy = 1;
    bool room = pane.HasRoomFor(makeIsoDlg.path) != 0;
    if (!room) {
      pane.busy = 0;
      continue;
    }
    code = pane.MakeOnto(makeIsoDlg.path) != 0 ? 0 : (IsCancelled() != 0 ? 2 : 1);
    pane.busy = 0;
    break;
  }
  Quit(code);
}

void CMainFrame::ExpandOnStart(const std::string& imagePath) {
  CExplorerPane& pane = Pane();
  expandDlg.path = ExpandSuggestion(imagePath, PathExists);
  if (expandDlg.DoModal() != IDOK) {
    Quit(2);
    return;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  std::uint64_t length = 0;
  if (GetFileAttributesExA(imagePath.c_str(), GetFileExInfoStandard, &data)) {
    // The size joins the two halves: high 1 and low 0 give 4294967296 bytes. When the attributes
    // can't be read, it stays 0.
    length = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  std::string folder = expandDlg.path;
  // The trailing backslash names the folder to FreeBytes so it can find the drive that holds it.
  if (!editor::HasRoomFor(pane.FreeBytes(folder + "\\"), length)) {
    ::MessageBoxA(m_hWnd, MessageText(42), MessageText(0), MB_OK | MB_ICONERROR);
    Quit(1);
    return;
  }
  pane.busy = 1;
  ShowProgress(MessageText(29), CProgressDlg::kDetail);
  CFileTree::Item root =
      pane.image.Load(&pane.tree, imagePath.c_str(), editor::ProgressCallback, nullptr);
  CloseProgress();
  // A root of 0 means the image could not be loaded.
  if (root == 0) {
    pane.busy = 0;
    ::MessageBoxA(m_hWnd, MessageText(47), MessageText(0), MB_OK | MB_ICONERROR);
    Quit(1);
    return;
  }
  ShowProgress(MessageText(31), CProgressDlg::kDetail | CProgressDlg::kBar | CProgressDlg::kCancel);
  int done = pane.image.Expand(&pane.tree, pane.tree.GetRoot(), folder.c_str(),
                               editor::ProgressCallback, nullptr);
  CloseProgress();
  pane.busy = 0;
  // A nonzero result means the expansion finished; otherwise a cancel or stop ends with 2 and any
  // other failure with 1.
  if (done != 0) {
    Quit(0);
  } else if (IsCancelledOrStopped() != 0) {
    Quit(2);
  } else {
    ::MessageBoxA(m_hWnd, MessageText(49), MessageText(0), MB_OK | MB_ICONERROR);
    Quit(1);
  }
}
