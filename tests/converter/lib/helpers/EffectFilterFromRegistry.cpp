// Creates the effect filter in a process that never registered it, as a second program of the
// machine does: only the registry's InprocServer32 entry can lead it to "Filterqn.ax". Exit 0
// when the filter came up with its first settings, 1 when it could not be created, 2 when its
// settings were wrong.
#include <windows.h>

#include "Filterqn.h"

int main() {
  CoInitialize(nullptr);
  IEffectFilterSettings* settings = nullptr;
  if (FAILED(CoCreateInstance(&CLSID_EffectFilter, nullptr, CLSCTX_INPROC_SERVER,
                              &IID_IEffectFilterSettings, reinterpret_cast<void**>(&settings))) ||
      settings == nullptr) {
    return 1;
  }
  LONG kind = 0;
  LONGLONG value = -1;
  double limit = 0;
  bool first = settings->GetSettings(&kind, &value, &limit) == S_OK && kind == 9 && value == 0 &&
               limit == 99999999.0;
  settings->Release();
  CoUninitialize();
  return first ? 0 : 2;
}
