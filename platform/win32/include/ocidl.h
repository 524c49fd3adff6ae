// The control interfaces the suite calls: a property bag (a device moniker's "FriendlyName") and
// an object's property pages.
#pragma once

#include "objidl.h"

#ifdef __cplusplus

struct IErrorLog;

struct IPropertyBag : IUnknown {
  virtual HRESULT WINAPI Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  virtual HRESULT WINAPI Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;

protected:
  ~IPropertyBag() = default;
};

typedef struct tagCAUUID {
  ULONG cElems;
  GUID* pElems; // CoTaskMemAlloc'ed; the caller frees it
} CAUUID;

struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT WINAPI GetPages(CAUUID* pPages) = 0;

protected:
  ~ISpecifyPropertyPages() = default;
};

inline constexpr IID IID_IPropertyBag = {
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

#endif
