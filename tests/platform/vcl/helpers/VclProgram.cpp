// A program built as the VCL programs are (WinMain, Initialize, Title, three forms, Run), for the
// test of what happens after WinMain returns.
//   VclProgram <file for the OnDestroy lines> [stay|ask]
// With "stay" the main form does not end the program: it notes "Form1 shown" in the file and
// waits; its OnCloseQuery notes "Form1 asked". With "ask" its OnCloseQuery then shows a box.
#include <cstdio>
#include <string>
#include <vector>
#include <vcl.h>

namespace {

std::string gLog;
bool gStay = false;
bool gAsk = false;

void NoteLine(const std::string& line) {
  FILE* f = std::fopen(gLog.c_str(), "a");
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}
using DeleteKey = DWORD(WINAPI*)(HKEY, LPCSTR);
DeleteKey gLibraryCall = nullptr;

class TNamedForm : public vcl::TForm {
public:
  explicit TNamedForm(vcl::TComponent* AOwner) : TForm(AOwner) {
    Name = "Form" + std::to_string(AOwner->ComponentCount());
    Caption = Name;
    OnDestroy = [this](vcl::TObject*) {
      // The library loaded at the start still answers while the forms go.
      int found = gLibraryCall != nullptr
                      ? static_cast<int>(gLibraryCall(HKEY_CURRENT_USER, "Software\\NoSuchKey"))
                      : -1;
      FILE* f = std::fopen(gLog.c_str(), "a");
      std::fprintf(f, "%s %d %d\n", Name().c_str(), found, IsWindow(Handle) ? 1 : 0);
      std::fclose(f);
    };
  }
};

class TMain : public TNamedForm {
public:
  explicit TMain(vcl::TComponent* AOwner) : TNamedForm(AOwner) {
    OnShow = [this](vcl::TObject*) {
      if (gStay) {
        NoteLine("Form1 shown");
      } else {
        PostMessageA(Handle, WM_USER + 5, 0, 0);
      }
    };
    OnCloseQuery = [](vcl::TObject*, bool& CanClose) {
      NoteLine("Form1 asked");
      if (gAsk) {
        MessageBoxA(nullptr, "退出前，是否保存更改？", "提示", MB_YESNO | MB_ICONQUESTION);
      }
      CanClose = true;
    };
  }
  void WndProc(vcl::TMessage& m) override {
    if (m.Msg == WM_USER + 5) {
      vcl::Application->Terminate();
      return;
    }
    TNamedForm::WndProc(m);
  }
};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  std::vector<vcl::String> params = vcl::CommandLineParams(lpCmdLine);
  gLog = params.empty() ? "" : params[0];
  gAsk = params.size() > 1 && params[1] == "ask";
  gStay = gAsk || (params.size() > 1 && params[1] == "stay");
  gLibraryCall =
      reinterpret_cast<DeleteKey>(GetProcAddress(LoadLibraryA("shlwapi.dll"), "SHDeleteKeyA"));
  vcl::Application->Initialize();
  vcl::Application->Title = "VclProgram";
  TMain* main = nullptr;
  TNamedForm* second = nullptr;
  TNamedForm* third = nullptr;
  vcl::Application->CreateForm(main);
  vcl::Application->CreateForm(second);
  vcl::Application->CreateForm(third);
  vcl::Application->Run();
  return 7;
}
