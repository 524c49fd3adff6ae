// COM without a registry of servers: CoInitialize and CoUninitialize only count, and classes are
// what the layers of this process registered.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Internal.h"
#include "qnvwin32/ComClasses.h"

namespace qnvwin32 {

namespace {

thread_local int tComCount = 0;

struct ComTable {
  std::mutex mutex; // guards classes
  std::vector<std::pair<CLSID, ComFactory>> classes;
};

ComTable& Table() {
  static auto* table = new ComTable;
  return *table;
}

} // namespace

void RegisterComClass(const CLSID& clsid, ComFactory factory) {
  std::lock_guard lock(Table().mutex);
  Table().classes.emplace_back(clsid, std::move(factory));
}

int ComInitializeCount() {
  return tComCount;
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

HRESULT WINAPI CoInitialize(LPVOID /*pvReserved*/) {
  return tComCount++ == 0 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize(void) {
  if (tComCount > 0) {
    --tComCount;
  }
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD /*dwClsContext*/,
                                REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr || rclsid == nullptr || riid == nullptr) {
    return E_POINTER;
  }
  *ppv = nullptr;
  if (pUnkOuter != nullptr) {
    return static_cast<HRESULT>(0x80040110L); // CLASS_E_NOAGGREGATION: no class here aggregates
  }
  ComFactory factory;
  {
    std::lock_guard lock(Table().mutex);
    for (const auto& [clsid, f] : Table().classes) {
      if (std::memcmp(&clsid, rclsid, sizeof clsid) == 0) {
        factory = f;
      }
    }
  }
  if (!factory) {
    return REGDB_E_CLASSNOTREG;
  }
  return factory(riid, ppv);
}

} // extern "C"
