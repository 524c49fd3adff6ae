// QNVDCONV: the VCD-to-MPEG-4 converter program. Started by the main program with the drive
// letter of a Video CD it found, or without parameters; "--noskin" anywhere on the command line
// leaves the skin library unloaded.
#include <cstring>
#include <vcl.h>

#include "converter/app/Cnvmain.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    vcl::Application->Initialize();
    vcl::Application->Title = "VCD转成MPEG4";
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    vcl::String folder = vcl::ExtractFilePath(path);
    if (!folder.empty() && folder.back() == '\\') {
      folder.pop_back();
    }
    ProgramDir = folder;
    if (std::strstr(GetCommandLineA(), "--noskin") == nullptr) {
      LoadSkinExport(1);
    }
    if (!ReadClientColor(&ClientColor)) {
      MessageBoxA(nullptr, "FAil INI", "", MB_OK);
    }
    vcl::Application->CreateForm(fmVcd2Mpeg4);
    vcl::Application->Run();
  } catch (...) {
    vcl::Application->HandleException(vcl::Application);
  }
  return 0;
}
