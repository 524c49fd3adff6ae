// A package zip as a download site may send it: the installer's member listing. Whatever the
// bytes, every member it lets through names a path of plain components below the install root.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "testing/TestRoot.h"
#include "update/PackageInstaller.h"
#include "update/untCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qnvwin32::testing::TestRoot* root = [] {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return new qnvwin32::testing::TestRoot();
  }();
  std::string path = root->Scratch() + "/package.zip";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string reason;
  if (auto members = update::ListPackageMembers(path, reason)) {
    for (const update::Member& member : *members) {
      std::size_t pos = 0;
      for (;;) {
        std::size_t end = member.path.find('\\', pos);
        std::string component = member.path.substr(pos, end - pos);
        if (!update::IsPlainFileName(component)) {
          __builtin_trap();
        }
        if (end == std::string::npos) {
          break;
        }
        pos = end + 1;
      }
    }
  }
  return 0;
}
