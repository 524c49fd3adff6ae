// A library loaded through LoadLibraryA in the tests. It writes what its DllMain is told (a
// detach by FreeLibrary or at exit) into the file named by QNV_TEST_MODULE_LOG, and refuses to
// start when QNV_TEST_MODULE_REFUSE is set.
#include <cstdio>
#include <cstdlib>
#include <windows.h>

#include "qnvwin32/Exports.h"

namespace {

void Log(const char* what) {
  if (const char* path = std::getenv("QNV_TEST_MODULE_LOG")) {
    if (std::FILE* f = std::fopen(path, "a")) {
      std::fputs(what, f);
      std::fclose(f);
    }
  }
}

} // namespace

extern "C" {

QNV_API BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    Log("attach\n");
    return std::getenv("QNV_TEST_MODULE_REFUSE") == nullptr;
  }
  if (reason == DLL_PROCESS_DETACH) {
    Log(reserved == nullptr ? "detach\n" : "detach at exit\n");
  }
  return TRUE;
}

QNV_API int WINAPI TestModuleAdd(int a, int b) {
  return a + b;
}
QNV_API int WINAPI TestModuleTwice(int a) {
  return 2 * a;
}

} // extern "C"

QNV_EXTERN_C QNV_API const QnvOrdinalExport QnvOrdinalExports[] = {
    {1, "TestModuleAdd"}, {2, "TestModuleTwice"}, {0, nullptr}};
