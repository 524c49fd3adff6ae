// A program of the class library: its application object alone, a frame made by
// Create(NULL, title), the command line as the C runtime splits it. It writes what it saw into
// the file named by QNV_TEST_OUT, then ends through ID_APP_EXIT with ExitInstance's code, 7.
#include <afxwin.h>
#include <cstdio>
#include <cstdlib>

namespace {

void Write(const char* text) {
  if (const char* out = std::getenv("QNV_TEST_OUT")) {
    if (std::FILE* f = std::fopen(out, "a")) {
      std::fputs(text, f);
      std::fclose(f);
    }
  }
}

class ProgramApp : public CWinApp {
public:
  BOOL InitInstance() override {
    auto* frame = new CFrameWnd;
    if (!frame->Create(nullptr, "MFC 程序")) {
      return FALSE;
    }
    m_pMainWnd = frame;
    frame->ShowWindow(m_nCmdShow);
    frame->UpdateWindow();
    for (int i = 1; i < __argc; ++i) {
      Write((std::string("[") + __argv[i] + "]\n").c_str());
    }
    CString title;
    frame->GetWindowText(title);
    Write((std::string("visible ") + (frame->IsWindowVisible() ? "1 " : "0 ") +
           static_cast<LPCTSTR>(title) + "\n")
              .c_str());
    frame->PostMessage(WM_COMMAND, ID_APP_EXIT);
    return TRUE;
  }

  int ExitInstance() override {
    Write(m_pMainWnd == nullptr ? "exit, the frame gone\n" : "exit\n");
    return 7;
  }
};

ProgramApp theApp;

} // namespace
