/*
 * Keeps the library's own exports as a constant table beside a pointer to a replacement, which
 * Control() reads on every call.
 */
#include "gui/ControlLibrary.h"

namespace qnvmain {

namespace {

constexpr ControlLibrary kExports = {
    DLL_Init,       DLL_Exit,      GetVirtualCDROMs,   GetPhysicalCDROMs,
    InsertImage,    RemoveImage,   QueryImageFilePath, GetImageType,
    GetQNIFileInfo, CheckQNIAudio, GetCDROMInfo,       SetQNIFileInfo,
    Reboot,
};

const ControlLibrary* gInstalled = nullptr;

} // namespace

const ControlLibrary& Control() {
  // A null pointer falls back to the exports.
  return gInstalled != nullptr ? *gInstalled : kExports;
}

void InstallControlLibrary(const ControlLibrary* table) {
  gInstalled = table;
}

} // namespace qnvmain
