// The application object, the program's start (WinMain, as the class library defines it), its
// message loop with idle processing, and the application's message boxes.
#include "afxext.h"
#include "afxwin.h"
#include "qnvuser/User.h"

namespace qnvmfc {
// Runs on the second idle pass; see OnIdle below.
void SweepTemporaries();
} // namespace qnvmfc

namespace {

// The most recently constructed application object. Its constructor sets it, and its destructor
// clears it only while it still points at that object. AfxGetApp, AfxGetMainWnd,
// AfxGetInstanceHandle and the message boxes all read it, so they give null or fallbacks before
// any application object exists.
CWinApp* gApp = nullptr;

// Installed by the constructor as the report route, so reports appear as the application's message
// boxes: owned by the main window and titled with the application's name.
int ReportThroughApp(LPCTSTR text, UINT type) {
  return AfxMessageBox(text, type);
}

} // namespace

// Returns the code that Run stored from the message loop. When InitInstance fails, it returns
// whatever m_exitCode already held.
int CWinThread::ExitInstance() {
  return m_exitCode;
}

// Count 0 refreshes the main window's bars and returns TRUE so that idling may continue. Count 1
// sweeps temporaries and returns FALSE. Any later count does nothing and returns FALSE.
BOOL CWinThread::OnIdle(LONG count) {
  if (count == 0) {
    // The main window's bars show their commands' states (its menus update as they open).
    if (m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr) {
      m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    }
    return TRUE;
  }
  if (count == 1) {
    qnvmfc::SweepTemporaries();
  }
  return FALSE;
}

int CWinThread::Run() {
  // The handler captures this, so it is installed only for the loop's lifetime and removed as soon
  // as the loop returns.
  qnvuser::SetIdleHandler([this](long count) { return OnIdle(count) != FALSE; });
  // Stored before ExitInstance is called, because ExitInstance returns this member.
  m_exitCode = qnvuser::RunMessageLoop();
  qnvuser::SetIdleHandler(nullptr);
  return ExitInstance();
}

// Routes the ID_APP_EXIT command to OnAppExit.
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) {
  // Registers this object as the one the Afx functions return.
  gApp = this;
  // A null name leaves m_pszAppName unset, so AfxWinMain later fills it from the string resource
  // or the file name. Otherwise m_pszAppName points at m_appName's text.
  if (appName != nullptr) {
    m_appName = appName;
    m_pszAppName = m_appName;
  }
  AfxSetReportRoute(&ReportThroughApp);
}

CWinApp::~CWinApp() {
  // Only the current application clears the global and the report route, so destroying an older
  // object does not unhook a newer one.
  if (gApp == this) {
    gApp = nullptr;
    AfxSetReportRoute(nullptr);
  }
}

BOOL CWinApp::OnIdle(LONG count) {
  return CWinThread::OnIdle(count);
}

int CWinApp::Run() {
  if (m_pMainWnd == nullptr) {
    // Without a main window nothing would end the loop.
    PostQuitMessage(0);
  }
  return CWinThread::Run();
}

// Closes the main window through WM_CLOSE so its usual close handling runs. Without a main window
// the command does nothing.
void CWinApp::OnAppExit() {
  if (m_pMainWnd != nullptr) {
    m_pMainWnd->SendMessage(WM_CLOSE);
  }
}

HICON CWinApp::LoadIcon(UINT id) const {
  // Loads the icon from the instance handle, because the resource handle is the same module.
  return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}

CWinApp* AfxGetApp() {
  return gApp;
}

CWnd* AfxGetMainWnd() {
  return gApp != nullptr ? gApp->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
  // Until AfxWinMain stores the instance, this falls back to the executable's own module handle.
  return gApp != nullptr && gApp->m_hInstance != nullptr
             ? gApp->m_hInstance
             : reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
}

HINSTANCE AfxGetResourceHandle() {
  return AfxGetInstanceHandle();
}

// The help id is ignored. A null caption lets Windows use its default title, and a null owner
// leaves the box unowned.
int AfxMessageBox(LPCTSTR text, UINT type, UINT /*helpId*/) {
  CWnd* main = AfxGetMainWnd();
  LPCTSTR caption = gApp != nullptr ? gApp->m_pszAppName : nullptr;
  return ::MessageBoxA(main != nullptr ? main->m_hWnd : nullptr, text, caption, type);
}

// If the string is missing, LoadString leaves text empty, so the box shows no text.
int AfxMessageBox(UINT id, UINT type, UINT helpId) {
  CString text;
  text.LoadString(id);
  return AfxMessageBox(text, type, helpId);
}

// An application object must already exist, normally a global constructed before WinMain runs;
// without one the program returns -1.
int AfxWinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR cmdLine, int cmdShow) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) {
    return -1;
  }
  // Stored before InitInstance so it can read the instance, command line and show state.
  app->m_hInstance = instance;
  app->m_lpCmdLine = cmdLine;
  app->m_nCmdShow = cmdShow;
  if (app->m_pszAppName == nullptr) {
    // The title of the program's boxes: its string AFX_IDS_APP_TITLE, else its file's name.
    if (!app->m_appName.LoadString(AFX_IDS_APP_TITLE)) {
      char path[MAX_PATH] = {};
      GetModuleFileNameA(nullptr, path, sizeof path);
      CString name(path);
      // For example, "C:\dir\tool.exe": ReverseFind gives 6, so Mid(7) is "tool.exe"; the dot is
      // at 4, so the name is "tool". A path without a backslash gives ReverseFind -1, so Mid(0)
      // keeps it whole. A leading dot (dot 0) keeps the name whole.
      name = name.Mid(name.ReverseFind('\\') + 1);
      int dot = name.ReverseFind('.');
      app->m_appName = dot > 0 ? name.Left(dot) : name;
    }
    app->m_pszAppName = app->m_appName;
  }
  // When InitInstance fails, any main window it created is destroyed and the message loop never
  // runs.
  if (!app->InitInstance()) {
    if (app->m_pMainWnd != nullptr) {
      app->m_pMainWnd->DestroyWindow();
    }
    return app->ExitInstance();
  }
  return app->Run();
}

// The process entry point only forwards to AfxWinMain.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
  return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
