/*
 * Runs the one shared progress window of long operations. Show creates it on first use and resets
 * its controls. The engine's callback feeds Report, which updates the detail line and the bar and
 * dispatches at most one waiting message per interval. Close destroys the window. The Cancel
 * button clears goOn, which Report returns and IsCancelled reads, and a separate flag keeps a
 * cancel answered in the replace prompt until the next ShowProgress.
 */
#include "isoeditor/gui/ProgressDlg.h"

#include <shlobj.h>

#include "isoeditor/gui/MessageTable.h"
#include "isoeditor/gui/ReplaceDlg.h"
#include "isoeditor/gui/Resources.h"

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
ON_BN_CLICKED(editor::IDC_CANCELWORK, &CProgressDlg::OnCancelWork)
END_MESSAGE_MAP()

namespace {

// A pump at every report would cost more than the work: Make reports every 2 KB.
constexpr DWORD kPumpIntervalMs = 10;

} // namespace

void CProgressDlg::Show(const char* headline, int newMode) {
  // The dialog is created modeless on the first Show or after a Close. If creation fails nothing
  // is shown, and Report then returns goOn without pumping.
  if (m_hWnd == nullptr) {
    if (!Create(editor::IDD_PROGRESS, nullptr)) {
      return;
    }
    // Attaches bar to the control so its MFC calls work. Close detaches it again, so a later Show
    // can attach it to the new window.
    bar.SubclassDlgItem(editor::IDC_BAR, this);
    CenterWindow();
  }
  mode = newMode;
  SetDlgItemTextA(m_hWnd, editor::IDC_HEADLINE, headline);
  ::ShowWindow(::GetDlgItem(m_hWnd, editor::IDC_DETAIL), (mode & kDetail) != 0 ? SW_SHOW : SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, editor::IDC_BAR), (mode & kBar) != 0 ? SW_SHOW : SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, editor::IDC_CANCELWORK),
               (mode & kCancel) != 0 ? SW_SHOW : SW_HIDE);
  // Starting at 0 matches lastPercent, so a first report of 0 changes nothing.
  bar.SetRange32(0, 100);
  bar.SetPos(0);
  lastPercent = 0;
  SetDlgItemTextA(m_hWnd, editor::IDC_DETAIL, "");
  detailShown.clear();
  // Each Show starts uncancelled and pumps at its first report.
  goOn = 1;
  pumpedOnce = false;
  ShowWindow(SW_SHOW);
  UpdateWindow();
}

int CProgressDlg::Report(int percent, const char* text) {
  if (m_hWnd == nullptr) {
    return goOn;
  }
  if ((mode & kDetail) != 0 && text != nullptr && detailShown != text) {
    detailShown = text;
    SetDlgItemTextA(m_hWnd, editor::IDC_DETAIL, text);
  }
  if ((mode & kBar) != 0 && percent != lastPercent) {
    lastPercent = percent;
    bar.SetPos(percent);
  }
  DWORD now = GetTickCount();
  // The unsigned subtraction keeps the interval right when the tick count wraps.
  if (!pumpedOnce || now - lastPump >= kPumpIntervalMs) {
    pumpedOnce = true;
    lastPump = now;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT is posted again so the application's own loop still sees it and ends.
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
      } else {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
  }
  return goOn;
}

void CProgressDlg::Close() {
  if (m_hWnd != nullptr) {
    bar.UnsubclassWindow();
    DestroyWindow();
  }
}

// Report returns the cleared goOn at its next call, and the headline shows text 51 until then.
void CProgressDlg::OnCancelWork() {
  goOn = 0;
  SetDlgItemTextA(m_hWnd, editor::IDC_HEADLINE, editor::MessageText(51));
}

namespace editor {

namespace {

bool gLastCancelled = false;

} // namespace

CProgressDlg& Progress() {
  // Built on the first call and shared by every helper below.
  static CProgressDlg dialog;
  return dialog;
}

void ShowProgress(const char* headline, int mode) {
  // A cancel answered at an earlier prompt belongs to that operation.
  gLastCancelled = false;
  Progress().Show(headline, mode);
}

int ProgressCallback(int percent, const char* text, void* /*user*/) {
  return Progress().Report(percent, text);
}

void CloseProgress() { Progress().Close(); }

int IsCancelled() { return Progress().goOn == 0 ? 1 : 0; }

int IsCancelledOrStopped() { return IsCancelled() != 0 || gLastCancelled ? 1 : 0; }

int AskReplace(const std::string& diskPath, const FILENODE& node) {
  CReplaceDlg dialog(diskPath, node, AfxGetMainWnd());
  dialog.DoModal();
  int answer = dialog.answer;
  // Answer 4 is kept so IsCancelledOrStopped still reports it after the prompt closes.
  gLastCancelled = answer == 4;
  return answer;
}

int BrowseForFolder(HWND owner, const char* title, std::string* path) {
  char name[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = name;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
  if (chosen == nullptr) {
    return 0;
  }
  char folder[MAX_PATH] = {};
  BOOL ok = SHGetPathFromIDListA(chosen, folder);
  ILFree(chosen);
  if (!ok) {
    return 0;
  }
  // The browser returns file-system folders only, so every answer is a path.
  *path = folder;
  // The path is stored before this test, and the result is 1 only when the path holds a backslash.
  return path->find('\\') != std::string::npos ? 1 : 0;
}

} // namespace editor
