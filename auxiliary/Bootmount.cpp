// Bootmount: puts the remembered images back into the virtual drives after Windows started, for
// when the main program does not start at log-on (then the main program does it itself). The
// main program remembers one image per drive in the product key, as a value named by the drive
// letter and a colon; the values stay, as the main program deletes them when it re-inserts.
#include <cstring>

#include "control/Qnvdctrl.h"
#include "windows.h"

namespace {

constexpr char kRunKey[] = R"(Software\Microsoft\Windows\CurrentVersion\Run)";
constexpr char kProductKey[] = R"(Software\!Velm\QNVDRIVE)";
constexpr DWORD kPathRoom = 260;

// Closes a key at the end of its scope.
class Key {
public:
  explicit Key(const char* path) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~Key() {
    if (key_ != nullptr) {
      RegCloseKey(key_);
    }
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  [[nodiscard]] HKEY Get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

// The remembered image of a drive; false for none, an empty one or one that is not text.
bool RememberedImage(HKEY product, char letter, char (&path)[kPathRoom]) {
  const char name[3] = {letter, ':', '\0'};
  DWORD type = 0;
  DWORD size = sizeof path;
  if (RegQueryValueExA(product, name, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  // A value stored without its NUL ends with its bytes; one that fills the buffer loses its last
  // byte rather than run into what follows the buffer.
  path[size < kPathRoom ? size : kPathRoom - 1] = '\0';
  return path[0] != '\0';
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Key run(kRunKey);
  if (run.Get() == nullptr || RegQueryValueExA(run.Get(), "QNVDRIVE", nullptr, nullptr, nullptr,
                                               nullptr) == ERROR_SUCCESS) {
    return 0;
  }
  Key product(kProductKey);
  if (product.Get() == nullptr) {
    return 0;
  }
  DLL_Init();
  char letters[26] = {};
  int count = GetVirtualCDROMs(letters);
  for (int i = 0; i < count && i < 26; ++i) {
    char path[kPathRoom];
    if (RememberedImage(product.Get(), letters[i], path)) {
      InsertImage(letters[i], path, 0);
    }
  }
  return 0;
}
