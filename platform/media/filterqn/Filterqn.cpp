/*
 * Provides the converter's in-process effect filter and its COM entry points. EffectFilter passes
 * samples through untouched, records each sample's start time in whole seconds for GetPosition,
 * and stores the last accepted setting for GetSettings. DllGetClassObject hands out one static
 * ClassFactory, which creates a new filter on each call. DllRegisterServer writes the module's own
 * path and threading model under the class key.
 */
#include "Filterqn.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "qnvmedia/TransInPlaceFilter.h"
#include "windows.h"

namespace {

using qnvmedia::AnswerInterface;

// REFERENCE_TIME counts 100-nanosecond units, so 10,000,000 of them make one second.
constexpr LONGLONG kUnitsPerSecond = 10000000;

class EffectFilter final : public qnvmedia::TransInPlaceFilter, public IEffectFilterSettings {
public:
  EffectFilter() : TransInPlaceFilter(CLSID_EffectFilter, u"Filterqn") {}

  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return TransInPlaceFilter::QueryInterface(riid, object);
  }
  ULONG WINAPI AddRef() override { return AddRefImpl(); }
  ULONG WINAPI Release() override { return ReleaseImpl(); }
  // Adds IEffectFilterSettings, pointing at this object's settings base, to the interfaces the
  // filter answers.
  HRESULT ExtraInterface(REFIID riid, void** object) override {
    return AnswerInterface(
        riid, object, {{&IID_IEffectFilterSettings, static_cast<IEffectFilterSettings*>(this)}});
  }

  HRESULT Transform(IMediaSample* sample) override {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    if (FAILED(sample->GetTime(&start, &end))) {
      return S_OK;
    }
    // A sample without times leaves the position as it was. Otherwise a start of 125,000,000 gives
    // 12 seconds, because integer division drops the fraction.
    position_ = start / kUnitsPerSecond;
    return S_OK;
  }

  HRESULT WINAPI GetSettings(LONG* kind, LONGLONG* value, double* limit) override {
    if (kind == nullptr || value == nullptr || limit == nullptr) {
      return E_POINTER;
    }
    std::lock_guard lock(mutex_);
    *kind = kind_;
    *value = value_;
    *limit = limit_;
    return S_OK;
  }
  // The codes the converter sends are 1002-1011; the filter keeps them and changes no picture.
  HRESULT WINAPI SetSettings(LONG code, LONGLONG value, double limit) override {
    if (code < 1002 || code > 1011) {
      return E_INVALIDARG;
    }
    // A refused code returns before the lock is taken, so the stored setting stays unchanged.
    std::lock_guard lock(mutex_);
    kind_ = code;
    value_ = value;
    limit_ = limit;
    return S_OK;
  }
  // No mutex_ is needed here, because position_ is atomic and only Transform writes it.
  HRESULT WINAPI GetPosition(LONGLONG* seconds) override {
    if (seconds == nullptr) {
      return E_POINTER;
    }
    *seconds = position_;
    return S_OK;
  }

private:
  std::mutex mutex_; // guards kind_, value_, limit_
  // GetSettings reports these starting values until the first accepted SetSettings.
  LONG kind_ = 9;
  LONGLONG value_ = 0;
  double limit_ = 99999999.0;
  std::atomic<LONGLONG> position_{0}; // written by the streaming thread
};

class ClassFactory final : public IClassFactory {
public:
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(*riid, IID_IUnknown) || IsEqualIID(*riid, IID_IClassFactory)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object that is never freed, so its reference counts are fixed values.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
      return CLASS_E_NOAGGREGATION;
    }
    auto* filter = new EffectFilter;
    HRESULT hr = filter->QueryInterface(riid, object);
    // The Release after QueryInterface gives up the creator's hold on the filter, leaving the
    // interface pointer returned to the caller to keep it alive.
    filter->Release();
    return hr;
  }
  HRESULT WINAPI LockServer(BOOL) override { return S_OK; }
};

HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&OwnModule),
                     &module);
  return module;
}

constexpr const char* kClassKey = "CLSID\\{0A56563B-276D-489B-9AB4-31300AFFB718}";

} // namespace

extern "C" {

QNV_API HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr || rclsid == nullptr || riid == nullptr) {
    return E_POINTER;
  }
  *ppv = nullptr;
  if (!IsEqualCLSID(*rclsid, CLSID_EffectFilter)) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  static ClassFactory factory;
  return factory.QueryInterface(riid, ppv);
}

// The DLL never reports itself as ready to unload.
QNV_API HRESULT WINAPI DllCanUnloadNow(void) {
  return S_FALSE;
}

// Registers the class under its own file's Windows path.
QNV_API HRESULT WINAPI DllRegisterServer(void) {
  char path[MAX_PATH] = {};
  if (GetModuleFileNameA(OwnModule(), path, MAX_PATH) == 0) {
    return SELFREG_E_CLASS;
  }
  HKEY key = nullptr;
  std::string server = std::string(kClassKey) + "\\InprocServer32";
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  static const char kThreading[] = "Both";
  // The default value holds the path with its NUL, strlen + 1 bytes. ThreadingModel Both lets any
  // apartment create the filter.
  LONG a = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                          static_cast<DWORD>(std::strlen(path) + 1));
  LONG b = RegSetValueExA(key, "ThreadingModel", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(kThreading), sizeof kThreading);
  RegCloseKey(key);
  // Both values are written before either result is checked, and the key is closed on every path
  // once it was opened.
  return a == ERROR_SUCCESS && b == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

} // extern "C"
