// The modules' resource tables and the calls that read them without a window toolkit.
#include "qnvwin32/Resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "Internal.h"

namespace qnvwin32 {

namespace {

// The mutex and the map are created with new and never deleted, so they stay usable during static
// destruction; every read or write of the map takes this lock.
std::mutex& TablesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<HINSTANCE, ResourceTable>& Tables() {
  static auto* tables = new std::map<HINSTANCE, ResourceTable>;
  return *tables;
}

// A null module means the executable, keyed by GetModuleHandleA(nullptr), so tables registered
// under null and under the executable's handle are the same entry.
HINSTANCE ModuleKey(HINSTANCE module) {
  return module != nullptr ? module : reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
}

// The member pointer picks which vector of the module's table to search. The first entry with a
// matching id wins. It is copied while the lock is held. A null out only tests presence, and on a
// miss out is left untouched.
template <typename T>
bool FindIn(HINSTANCE module, UINT id, std::vector<T> ResourceTable::*list, T* out) {
  std::lock_guard<std::mutex> hold(TablesLock());
  auto table = Tables().find(ModuleKey(module));
  if (table != Tables().end()) {
    const std::vector<T>& entries = table->second.*list;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [id](const T& entry) { return entry.id == id; });
    if (it != entries.end()) {
      if (out != nullptr) {
        *out = *it;
      }
      return true;
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return false;
}

} // namespace

void RegisterResources(HINSTANCE module, ResourceTable table) {
  std::lock_guard<std::mutex> hold(TablesLock());
  // Registering again for the same module replaces its whole table rather than merging into it.
  Tables()[ModuleKey(module)] = std::move(table);
}

bool FindMenuResource(HINSTANCE module, UINT id, MenuResource* out) {
  return FindIn(module, id, &ResourceTable::menus, out);
}

bool FindDialogResource(HINSTANCE module, UINT id, DialogResource* out) {
  return FindIn(module, id, &ResourceTable::dialogs, out);
}

bool FindToolBarResource(HINSTANCE module, UINT id, ToolBarResource* out) {
  return FindIn(module, id, &ResourceTable::toolBars, out);
}

std::string FindPictureFile(HINSTANCE module, UINT id, UINT type) {
  std::lock_guard<std::mutex> hold(TablesLock());
  auto table = Tables().find(ModuleKey(module));
  if (table != Tables().end()) {
    for (const PictureResource& picture : table->second.pictures) {
      // Entries with an empty file are skipped, which keeps the file[0] test below in range.
      if (picture.id != id || picture.type != type || picture.file.empty()) {
        continue;
      }
      const std::string& file = picture.file;
      // A leading slash, a leading backslash or a drive colon such as "C:\pics\a.bmp" counts as
      // absolute. Any other name is resolved against the executable's folder.
      bool absolute = file[0] == '\\' || file[0] == '/' || (file.size() > 1 && file[1] == ':');
      if (absolute) {
        return file;
      }
      char path[MAX_PATH] = {};
      DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
      std::string folder(path, length);
      std::size_t cut = folder.find_last_of("\\/");
      // The folder keeps the text up to and including the last separator, so "C:\app\prog.exe" and
      // "a.bmp" give "C:\app\a.bmp". With no separator the bare file name is returned.
      folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
      return folder + file;
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return {};
}

} // namespace qnvwin32

extern "C" {

// The bytes copied without the terminating zero; 0 for a missing string. A text longer than the
// buffer is cut at a character boundary, so no partial UTF-8 sequence is left.
int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax <= 0) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, 0);
  }
  // The terminator is written first, so the buffer holds an empty string when the lookup fails.
  lpBuffer[0] = '\0';
  qnvwin32::StringResource found;
  if (!qnvwin32::FindIn(hInstance, uID, &qnvwin32::ResourceTable::strings, &found)) {
    return 0;
  }
  std::size_t n = std::min(found.text.size(), static_cast<std::size_t>(cchBufferMax - 1));
  if (n < found.text.size()) {
    // Example: "aé" is the bytes 61 C3 A9, and a buffer of 3 gives n=2. Byte A9 is a continuation
    // byte, so n drops to 1, C3 stops the loop, and "a" is copied with 1 returned.
    while (n > 0 && (static_cast<unsigned char>(found.text[n]) & 0xC0) == 0x80) {
      --n;
    }
  }
  std::memcpy(lpBuffer, found.text.data(), n);
  lpBuffer[n] = '\0';
  return static_cast<int>(n);
}

} // extern "C"
