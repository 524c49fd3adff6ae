// A stand-in for the skin library in a program's folder (linked there as libFacette.so): its
// exports 1 and 6 only append their number and the caller's process id to the file QNV_SKIN_LOG
// names, so a test sees which were called, how often and by whom.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "qnvwin32/Exports.h"

namespace {

void Log(char what) {
  const char* path = std::getenv("QNV_SKIN_LOG");
  if (path == nullptr) {
    return;
  }
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%c %d\n", what, static_cast<int>(::getpid()));
    std::fclose(f);
  }
}

} // namespace

QNV_EXTERN_C QNV_API void WINAPI SkinDoubleStart() {
  Log('1');
}
QNV_EXTERN_C QNV_API void WINAPI SkinDoubleChanged() {
  Log('6');
}
QNV_EXTERN_C QNV_API const QnvOrdinalExport QnvOrdinalExports[] = {
    {1, "SkinDoubleStart"}, {6, "SkinDoubleChanged"}, {0, nullptr}};
