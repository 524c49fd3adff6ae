// ole32: COM start-up and the creation of objects by class id. The class table is filled by the
// layers that provide objects (the media layer's filter graph); a class not in it is looked up
// under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 and made by that library's
// DllGetClassObject; an unknown class is REGDB_E_CLASSNOTREG, as on a machine where it is not
// installed.
#pragma once

#include "windef.h"
#include "winerror.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)
typedef struct IUnknown IUnknown;
typedef IUnknown* LPUNKNOWN;

QNV_BEGIN_C
QNV_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
QNV_API void WINAPI CoTaskMemFree(LPVOID pv);
QNV_API HRESULT WINAPI CoInitialize(LPVOID pvReserved);
QNV_API void WINAPI CoUninitialize(void);
QNV_API HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                        REFIID riid, LPVOID* ppv);
QNV_END_C

#ifdef __cplusplus
#include "objidl.h"
#endif

// What an in-process server exports.
typedef HRESULT(WINAPI* LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT(WINAPI* LPFNCANUNLOADNOW)(void);
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
