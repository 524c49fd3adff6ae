// The library's eight exports, reached by ordinal ("1" to "8"), and its start and end in the
// host. Each export does nothing off the thread that started skinning and lets no error out.
#include "qnvwin32/Exports.h"
#include "skin/VelmSub.h"

namespace {

bool OnSkinThread() {
  const skin::Library& lib = skin::TheLibrary();
  return !lib.started || GetCurrentThreadId() == lib.threadId;
}

template <typename Action> void Guarded(Action action) {
  if (!OnSkinThread()) {
    return;
  }
  try {
    action();
  } catch (...) {
  }
}

// Drops the records without a window call: at process exit the windows may be gone already.
void ForgetWindows() {
  skin::Library& lib = skin::TheLibrary();
  std::lock_guard lock(lib.listMutex);
  for (auto& [hwnd, record] : lib.windows) {
    delete record;
  }
  lib.windows.clear();
}

} // namespace

QNV_BEGIN_C

QNV_API void WINAPI StartSkinning() {
  Guarded([] { skin::StartSkinning(); });
}

QNV_API void WINAPI SkinWindow(HWND hwnd) {
  Guarded([hwnd] { skin::SkinWindow(hwnd); });
}

QNV_API void WINAPI SetGlobalStyles(int a, int b, int c) {
  Guarded([=] { skin::TheLibrary().styleSets = {a, b, c}; });
}

QNV_API void WINAPI SetWindowStyles(HWND hwnd, int bits) {
  Guarded([=] {
    if (skin::TSkinWindowInfo* record = skin::FindSkinWindow(hwnd)) {
      record->styleBits = static_cast<DWORD>(bits);
    }
  });
}

QNV_API void WINAPI SetTextPainters(skin::DrawTextPainter drawText,
                                    skin::TextExtentPainter textHeight,
                                    skin::TextExtentPainter textWidth) {
  Guarded([=] {
    skin::Library& lib = skin::TheLibrary();
    if (drawText != nullptr) {
      lib.drawText = drawText;
    }
    if (textHeight != nullptr) {
      lib.textHeight = textHeight;
    }
    if (textWidth != nullptr) {
      lib.textWidth = textWidth;
    }
  });
}

QNV_API void WINAPI LoadSkinConfig() {
  Guarded([] { skin::LoadSkinConfig(); });
}

QNV_API void WINAPI SetBackgroundPainter(skin::BackgroundPainter painter) {
  Guarded([=] { skin::TheLibrary().backgroundPainter = painter; });
}

QNV_API void WINAPI SkinButton(HWND hwnd) {
  Guarded([hwnd] { skin::SkinButton(hwnd); });
}

QNV_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  skin::Library& lib = skin::TheLibrary();
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      lib.module = reinterpret_cast<HMODULE>(instance);
      RegisterWindowMessageA("qnDrawItemMsg");
      RegisterWindowMessageA("qnMeasureItemMsg");
      lib.captionHelpMessage = RegisterWindowMessageA("velmskincaptionhelp");
    } else if (reason == DLL_PROCESS_DETACH) {
      // FreeLibrary: the windows and the hook are still there and get theirs back. At process
      // exit (reserved set) they may not be: only what the library holds is freed.
      if (reserved == nullptr) {
        skin::StopSkinning();
      } else {
        lib.hook = nullptr;
      }
      ForgetWindows();
      skin::FreeSkin();
    }
  } catch (...) {
  }
  return TRUE;
}

QNV_END_C

QNV_EXTERN_C QNV_API const QnvOrdinalExport QnvOrdinalExports[] = {
    {1, "StartSkinning"},        {2, "SkinWindow"},      {3, "SetGlobalStyles"},
    {4, "SetWindowStyles"},      {5, "SetTextPainters"}, {6, "LoadSkinConfig"},
    {7, "SetBackgroundPainter"}, {8, "SkinButton"},      {0, nullptr}};
