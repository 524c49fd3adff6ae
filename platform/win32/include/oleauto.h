// The automation types the suite's COM calls pass: BSTR (a length-prefixed UTF-16 string) and
// VARIANT with the few kinds a property bag gives.
#pragma once

#include "windef.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef unsigned short VARTYPE;

#define VT_EMPTY 0
#define VT_I4 3
#define VT_BSTR 8
#define VT_UNKNOWN 13

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    BSTR bstrVal;
    struct IUnknown* punkVal;
    LONGLONG llVal;
  };
} VARIANT, VARIANTARG;

QNV_BEGIN_C
QNV_API BSTR WINAPI SysAllocString(const OLECHAR* psz);
QNV_API BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
QNV_API void WINAPI SysFreeString(BSTR bstrString);
QNV_API UINT WINAPI SysStringLen(BSTR pbstr);
QNV_API void WINAPI VariantInit(VARIANTARG* pvarg);
QNV_API HRESULT WINAPI VariantClear(VARIANTARG* pvarg);
QNV_END_C
