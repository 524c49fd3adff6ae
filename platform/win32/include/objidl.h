// The COM object model subsets the suite calls: monikers and their enumerator, the bind context
// (only passed through), and the process's Running Object Table.
#pragma once

#include "oleauto.h"
#include "unknwn.h"

#ifdef __cplusplus

// The destructor is protected on each interface here, so an object is released through
// IUnknown::Release and never deleted through an interface pointer.
struct IBindCtx : IUnknown {
protected:
  ~IBindCtx() = default;
};

struct IMoniker : IUnknown {
  virtual HRESULT WINAPI BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult,
                                      void** ppvResult) = 0;
  virtual HRESULT WINAPI BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid,
                                       void** ppvObj) = 0;
  // By COM convention the caller frees the returned display name with CoTaskMemFree.
  virtual HRESULT WINAPI GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft,
                                        LPOLESTR* ppszDisplayName) = 0;

protected:
  ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
  // Fills up to celt monikers into rgelt and reports the count in *pceltFetched, returning S_FALSE
  // when fewer than celt remain.
  virtual HRESULT WINAPI Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT WINAPI Skip(ULONG celt) = 0;
  virtual HRESULT WINAPI Reset() = 0;

protected:
  ~IEnumMoniker() = default;
};

struct IRunningObjectTable : IUnknown {
  // The cookie written to *pdwRegister is what Revoke later takes to remove this registration.
  virtual HRESULT WINAPI Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName,
                                  DWORD* pdwRegister) = 0;
  virtual HRESULT WINAPI Revoke(DWORD dwRegister) = 0;
  virtual HRESULT WINAPI IsRunning(IMoniker* pmkObjectName) = 0;
  // On success *ppunkObject holds a reference that the caller must Release.
  virtual HRESULT WINAPI GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;

protected:
  ~IRunningObjectTable() = default;
};

#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1

// QueryInterface matches these identifiers, so they must stay exactly as declared.
inline constexpr IID IID_IMoniker = {
    0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumMoniker = {
    0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IRunningObjectTable = {
    0x00000010, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

QNV_BEGIN_C
QNV_API HRESULT WINAPI GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot);
QNV_API HRESULT WINAPI CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);
QNV_END_C

#endif
