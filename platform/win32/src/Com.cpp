// COM without a service control manager: CoInitialize and CoUninitialize only count; classes are
// what the layers of this process registered, then the in-process servers the registry names.
// The Running Object Table is the process's own, as the system only registers its graph there
// for a debugging tool to find.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "Internal.h"
#include "objbase.h"
#include "olectl.h"
#include "qnvwin32/ComClasses.h"
#include "qnvwin32/WideText.h"

namespace qnvwin32 {

namespace {

// Counts CoInitialize calls per thread, since thread_local gives each thread its own value.
// CoUninitialize never takes it below zero, and nothing here acts on the count beyond reporting it
// through ComInitializeCount.
thread_local int tComCount = 0;

struct ComTable {
  std::mutex mutex; // guards classes and presenter
  std::vector<std::pair<CLSID, ComFactory>> classes;
  PropertyFramePresenter presenter;
};

// The table is allocated once and never deleted, so registration and lookup still work from static
// destructors that run late in shutdown.
ComTable& Table() {
  static auto* table = new ComTable;
  return *table;
}

// The path of a class's in-process server as the registry gives it.
std::optional<std::string> InprocServer(const CLSID& clsid) {
  // Builds a key such as CLSID\{...}\InprocServer32 under HKEY_CLASSES_ROOT, using the braced
  // upper-case form from GuidString, and reads that key's default (unnamed) value.
  std::string key = "CLSID\\" + GuidString(clsid) + "\\InprocServer32";
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  char path[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  DWORD type = 0;
  LONG error =
      RegQueryValueExA(handle, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
  RegCloseKey(handle);
  if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
    return std::nullopt;
  }
  // Terminates at the byte count the registry reported. The buffer holds one byte beyond MAX_PATH,
  // so this stays in bounds even when size reaches MAX_PATH.
  path[size] = '\0';
  return std::string(path);
}

// A registered server is loaded once and kept, as COM keeps a server until CoFreeUnusedLibraries.
HRESULT CreateFromServer(const CLSID& clsid, REFIID riid, void** object) {
  std::optional<std::string> path = InprocServer(clsid);
  if (!path) {
    return REGDB_E_CLASSNOTREG;
  }
  // On success the module is never freed here, whatever CreateInstance returns. It is freed only
  // when DllGetClassObject is missing or fails to give a factory.
  HMODULE module = LoadLibraryA(path->c_str());
  if (module == nullptr) {
    return REGDB_E_CLASSNOTREG;
  }
  auto getClassObject =
      reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    FreeLibrary(module);
    return REGDB_E_CLASSNOTREG;
  }
  IClassFactory* factory = nullptr;
  // Asks the server for its class factory, then creates one instance through it. The factory
  // reference is dropped at once, so the caller owns only the returned object.
  HRESULT hr = getClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || factory == nullptr) {
    FreeLibrary(module);
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = factory->CreateInstance(nullptr, riid, object);
  factory->Release();
  return hr;
}

// A moniker that names an item by its display text, which is all the table compares.
class ItemMoniker final : public IMoniker {
public:
  // The count starts at 1, so whoever calls new holds the only reference, and the private
  // destructor means the object can end only through Release.
  explicit ItemMoniker(std::u16string name) : name_(std::move(name)) {}
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(*riid, IID_IUnknown) || IsEqualIID(*riid, IID_IMoniker)) {
      AddRef();
      *object = static_cast<IMoniker*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return ++references_; }
  ULONG WINAPI Release() override {
    ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  HRESULT WINAPI BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT WINAPI BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT WINAPI GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (name == nullptr) {
      return E_POINTER;
    }
    // Allocates with CoTaskMemAlloc, copying the terminator too, so the caller must free the text
    // with CoTaskMemFree, as DisplayNameOf does.
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(OLECHAR)));
    if (out == nullptr) {
      return E_OUTOFMEMORY;
    }
    std::memcpy(out, name_.c_str(), (name_.size() + 1) * sizeof(OLECHAR));
    *name = out;
    return S_OK;
  }

private:
  ~ItemMoniker() = default;
  std::u16string name_;
  std::atomic<ULONG> references_{1};
};

// Any failure to get a name, including a null moniker, yields an empty string, which then takes
// part in comparisons like any other name.
std::u16string DisplayNameOf(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  if (moniker == nullptr || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) ||
      name == nullptr) {
    return u"";
  }
  std::u16string text(name);
  CoTaskMemFree(name);
  return text;
}

class RunningObjectTable final : public IRunningObjectTable {
public:
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(*riid, IID_IUnknown) || IsEqualIID(*riid, IID_IRunningObjectTable)) {
      *object = static_cast<IRunningObjectTable*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The table lives as long as the process.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  // The registration flags are ignored. The table keeps one reference to the object until Revoke
  // drops it, and the name is copied as text, so the moniker itself is not kept.
  HRESULT WINAPI Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
    if (object == nullptr || name == nullptr || cookie == nullptr) {
      return E_INVALIDARG;
    }
    std::lock_guard lock(mutex_);
    object->AddRef();
    // Cookies start at 1 and increase by one for each Register. Registering the same name twice
    // gives two entries with different cookies.
    DWORD id = next_++;
    entries_[id] = {DisplayNameOf(name), object};
    *cookie = id;
    return S_OK;
  }
  HRESULT WINAPI Revoke(DWORD cookie) override {
    IUnknown* object = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) {
        return E_INVALIDARG;
      }
      object = it->second.object;
      entries_.erase(it);
    }
    // Released after the lock is dropped, so an object whose last reference goes here can call
    // back into the table without deadlocking on mutex_.
    object->Release();
    return S_OK;
  }
  HRESULT WINAPI IsRunning(IMoniker* name) override {
    IUnknown* object = nullptr;
    HRESULT hr = GetObject(name, &object);
    if (object != nullptr) {
      object->Release();
    }
    // Every outcome other than a match is reported as S_FALSE.
    return hr == S_OK ? S_OK : S_FALSE;
  }
  HRESULT WINAPI GetObject(IMoniker* name, IUnknown** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    *object = nullptr;
    std::u16string wanted = DisplayNameOf(name);
    std::lock_guard lock(mutex_);
    // The map is ordered by cookie, so among entries with the same name the oldest wins. For
    // example, if "!a" was registered with cookies 1 and 3, GetObject returns the object of cookie
    // 1 until it is revoked.
    for (auto& [id, entry] : entries_) {
      if (entry.name == wanted) {
        entry.object->AddRef();
        *object = entry.object;
        return S_OK;
      }
    }
    return static_cast<HRESULT>(0x800401E3L); // MK_E_UNAVAILABLE
  }

private:
  struct Entry {
    std::u16string name;
    IUnknown* object = nullptr;
  };
  std::mutex mutex_; // guards entries_ and next_
  std::map<DWORD, Entry> entries_;
  DWORD next_ = 1;
};

} // namespace

// Entries are appended without removing earlier ones for the same CLSID. CoCreateInstance uses the
// last match, so a later registration overrides an earlier one until UnregisterComClass removes
// all of them.
void RegisterComClass(const CLSID& clsid, ComFactory factory) {
  std::lock_guard lock(Table().mutex);
  Table().classes.emplace_back(clsid, std::move(factory));
}

void UnregisterComClass(const CLSID& clsid) {
  std::lock_guard lock(Table().mutex);
  std::erase_if(Table().classes,
                [&clsid](const auto& entry) { return IsEqualCLSID(entry.first, clsid); });
}

int ComInitializeCount() {
  return tComCount;
}

std::string GuidString(const GUID& g) {
  char text[40];
  // Produces 38 characters plus the terminator, which fits in the 40-byte buffer.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

void SetPropertyFramePresenter(PropertyFramePresenter presenter) {
  std::lock_guard lock(Table().mutex);
  Table().presenter = std::move(presenter);
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

HRESULT WINAPI CoInitialize(LPVOID /*pvReserved*/) {
  // The first call on a thread returns S_OK and later ones return S_FALSE. For example, two calls
  // return S_OK then S_FALSE, and two CoUninitialize calls bring the count back to 0.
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
    return CLASS_E_NOAGGREGATION; // no class here aggregates
  }
  ComFactory factory;
  {
    std::lock_guard lock(Table().mutex);
    // The loop keeps scanning after a match, so the last registered factory for the CLSID is
    // chosen. The factory is copied under the lock and called after it is released, so a factory
    // may register classes itself.
    for (const auto& [clsid, f] : Table().classes) {
      if (IsEqualCLSID(clsid, *rclsid)) {
        factory = f;
      }
    }
  }
  // Only classes registered in this process are tried first. The registry's in-process server is
  // the fallback, and the class context argument is ignored.
  if (!factory) {
    return CreateFromServer(*rclsid, riid, ppv);
  }
  return factory(riid, ppv);
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
  // A request for zero bytes becomes one byte, so success always gives a distinct pointer that
  // CoTaskMemFree accepts.
  return std::malloc(cb == 0 ? 1 : cb);
}

void WINAPI CoTaskMemFree(LPVOID pv) {
  std::free(pv);
}

HRESULT WINAPI GetRunningObjectTable(DWORD /*reserved*/, IRunningObjectTable** pprot) {
  if (pprot == nullptr) {
    return E_POINTER;
  }
  static auto* table = new RunningObjectTable;
  *pprot = table;
  return S_OK;
}

HRESULT WINAPI CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk) {
  if (ppmk == nullptr) {
    return E_POINTER;
  }
  // The delimiter is placed before the item, so "!" and "doc" give "!doc". A lookup matches only
  // if it was built with the same delimiter and item.
  std::u16string name = lpszDelim != nullptr ? lpszDelim : u"";
  name += lpszItem != nullptr ? lpszItem : u"";
  *ppmk = new (std::nothrow) ItemMoniker(std::move(name));
  return *ppmk != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A BSTR's length in bytes sits in the 4 bytes before its first character, as on Windows.
BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  // The block holds a 4-byte length, ui 16-bit characters and a terminator. For ui = 3 that is 4 +
  // 8 = 12 bytes, with 6 stored as the length. The caller gets a pointer just past the length.
  auto* block = static_cast<std::uint8_t*>(std::malloc(4 + (std::size_t{ui} + 1) * 2));
  if (block == nullptr) {
    return nullptr;
  }
  std::uint32_t bytes = ui * 2;
  std::memcpy(block, &bytes, 4);
  auto* text = reinterpret_cast<OLECHAR*>(block + 4);
  if (strIn != nullptr) {
    std::memcpy(text, strIn, std::size_t{ui} * 2);
  } else {
    // With no source text, the string is ui zero characters long but still reports length ui.
    std::memset(text, 0, std::size_t{ui} * 2);
  }
  text[ui] = 0;
  return text;
}

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) {
    return nullptr;
  }
  return SysAllocStringLen(psz, static_cast<UINT>(std::char_traits<char16_t>::length(psz)));
}

void WINAPI SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) {
    // Steps back over the length prefix to reach the block that malloc returned in
    // SysAllocStringLen.
    std::free(reinterpret_cast<std::uint8_t*>(bstrString) - 4);
  }
}

UINT WINAPI SysStringLen(BSTR pbstr) {
  if (pbstr == nullptr) {
    return 0;
  }
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<std::uint8_t*>(pbstr) - 4, 4);
  // The prefix holds bytes, so halving it gives characters. A stored 6 returns 3.
  return bytes / 2;
}

void WINAPI VariantInit(VARIANTARG* pvarg) {
  if (pvarg != nullptr) {
    std::memset(pvarg, 0, sizeof *pvarg);
  }
}

HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) {
    return E_INVALIDARG;
  }
  // Only BSTR and IUnknown values own anything. Every other type is zeroed without further
  // cleanup, and zeroing leaves vt as VT_EMPTY.
  if (pvarg->vt == VT_BSTR) {
    SysFreeString(pvarg->bstrVal);
  } else if (pvarg->vt == VT_UNKNOWN && pvarg->punkVal != nullptr) {
    pvarg->punkVal->Release();
  }
  std::memset(pvarg, 0, sizeof *pvarg);
  return S_OK;
}

HRESULT WINAPI OleCreatePropertyFrame(HWND hwndOwner, UINT /*x*/, UINT /*y*/, LPCOLESTR lpszCaption,
                                      ULONG cObjects, IUnknown** ppUnk, ULONG cPages,
                                      const CLSID* pPageClsID, DWORD /*lcid*/, DWORD /*dwReserved*/,
                                      LPVOID /*pvReserved*/) {
  if ((cObjects > 0 && ppUnk == nullptr) || (cPages > 0 && pPageClsID == nullptr)) {
    return E_POINTER;
  }
  PropertyFramePresenter presenter;
  {
    std::lock_guard lock(Table().mutex);
    // The presenter is copied under the lock and called outside it, so a presenter that calls
    // SetPropertyFramePresenter does not deadlock on the non-recursive mutex.
    presenter = Table().presenter;
  }
  if (!presenter) {
    // With no presenter set, the call succeeds without showing anything. The position and locale
    // arguments are never used.
    return S_OK;
  }
  std::vector<IUnknown*> objects(ppUnk, ppUnk + cObjects);
  std::vector<CLSID> pages(pPageClsID, pPageClsID + cPages);
  return presenter(hwndOwner, Utf8FromWide(lpszCaption), objects, pages);
}

} // extern "C"
