// Reference counting and interface lookup for the media layer's COM objects: an object lists the
// interfaces it answers and is deleted on its last Release.
#pragma once

#include <atomic>
#include <initializer_list>
#include <utility>

#include "unknwn.h"

namespace qnvmedia {

class RefCounted {
public:
  virtual ~RefCounted() = default;
  ULONG AddRefImpl() { return ++references_; }
  ULONG ReleaseImpl() {
    ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

private:
  std::atomic<ULONG> references_{1};
};

// Answers riid from a table of (IID, interface pointer); IUnknown is the first entry's pointer.
inline HRESULT AnswerInterface(REFIID riid, void** object,
                               std::initializer_list<std::pair<const IID*, IUnknown*>> table) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  if (riid == nullptr) {
    return E_POINTER;
  }
  for (const auto& [iid, pointer] : table) {
    if (IsEqualIID(*riid, *iid) || (IsEqualIID(*riid, IID_IUnknown) && pointer != nullptr)) {
      pointer->AddRef();
      *object = pointer;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

#define QNV_COM_REFCOUNT                                                                           \
  ULONG WINAPI AddRef() override {                                                                 \
    return AddRefImpl();                                                                           \
  }                                                                                                \
  ULONG WINAPI Release() override {                                                                \
    return ReleaseImpl();                                                                          \
  }

// An owned interface pointer.
template <typename T> class ComPtr {
public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_ != nullptr) {
      p_->AddRef();
    }
  }
  ComPtr& operator=(ComPtr o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }
  void Reset() {
    if (p_ != nullptr) {
      p_->Release();
      p_ = nullptr;
    }
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

private:
  T* p_ = nullptr;
};

} // namespace qnvmedia
