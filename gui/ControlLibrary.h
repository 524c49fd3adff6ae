// The control library's exports that the main program calls, as one table of entry points, so
// that the program's forms and start-up logic reach the drives through it and a test can put a
// recording table in its place. The default table is the library's own exports.
#pragma once

#include "control/Qnvdctrl.h"

namespace qnvmain {

struct ControlLibrary {
  int (*DLL_Init)();
  int (*DLL_Exit)();
  int (*GetVirtualCDROMs)(char* letters);
  int (*GetPhysicalCDROMs)(char* letters);
  int (*InsertImage)(char letter, const char* path, int notify);
  int (*RemoveImage)(char letter);
  int (*QueryImageFilePath)(char letter, char* path, int size);
  int (*GetImageType)(const char* path);
  int (*GetQNIFileInfo)(const char* path, char* title, char* password, char* description);
  int (*CheckQNIAudio)(const char* path);
  int (*GetCDROMInfo)(char letter, CDROMINFO* info);
  // Empty in a table that leaves it out: writing a QNI's fields is then skipped.
  int (*SetQNIFileInfo)(const char* path, const char* title, const char* password,
                        const char* description) = nullptr;
  int (*Reboot)() = nullptr;
};

// The table in use: the library's exports unless a test installed its own.
const ControlLibrary& Control();
// Puts a table in place of the exports (nullptr: the exports again). The caller keeps it alive.
void InstallControlLibrary(const ControlLibrary* table);

} // namespace qnvmain
