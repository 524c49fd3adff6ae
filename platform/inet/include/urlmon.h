// urlmon: URLDownloadToFileA and the binding callback it reports through. The stand-in fetches
// over libcurl (http and https only); see qnvinet/FetchLimits.h for its bounds.
#pragma once

#include "unknwn.h"
#include "windef.h"
#include "winerror.h"

#define E_ABORT ((HRESULT)0x80004004L)

#define INET_E_INVALID_URL ((HRESULT)0x800C0002L)
#define INET_E_NO_SESSION ((HRESULT)0x800C0003L)
#define INET_E_CANNOT_CONNECT ((HRESULT)0x800C0004L)
#define INET_E_RESOURCE_NOT_FOUND ((HRESULT)0x800C0005L)
#define INET_E_OBJECT_NOT_FOUND ((HRESULT)0x800C0006L)
#define INET_E_DATA_NOT_AVAILABLE ((HRESULT)0x800C0007L)
#define INET_E_DOWNLOAD_FAILURE ((HRESULT)0x800C0008L)
#define INET_E_AUTHENTICATION_REQUIRED ((HRESULT)0x800C0009L)
#define INET_E_NO_VALID_MEDIA ((HRESULT)0x800C000AL)
#define INET_E_CONNECTION_TIMEOUT ((HRESULT)0x800C000BL)
#define INET_E_INVALID_REQUEST ((HRESULT)0x800C000CL)
#define INET_E_UNKNOWN_PROTOCOL ((HRESULT)0x800C000DL)
#define INET_E_SECURITY_PROBLEM ((HRESULT)0x800C000EL)
#define INET_E_CANNOT_LOAD_DATA ((HRESULT)0x800C000FL)
#define INET_E_REDIRECT_FAILED ((HRESULT)0x800C0014L)

typedef enum tagBINDSTATUS {
  BINDSTATUS_FINDINGRESOURCE = 1,
  BINDSTATUS_CONNECTING = 2,
  BINDSTATUS_REDIRECTING = 3,
  BINDSTATUS_BEGINDOWNLOADDATA = 4,
  BINDSTATUS_DOWNLOADINGDATA = 5,
  BINDSTATUS_ENDDOWNLOADDATA = 6,
  BINDSTATUS_BEGINDOWNLOADCOMPONENTS = 7,
  BINDSTATUS_INSTALLINGCOMPONENTS = 8,
  BINDSTATUS_ENDDOWNLOADCOMPONENTS = 9,
  BINDSTATUS_USINGCACHEDCOPY = 10,
  BINDSTATUS_SENDINGREQUEST = 11,
  BINDSTATUS_CLASSIDAVAILABLE = 12,
  BINDSTATUS_MIMETYPEAVAILABLE = 13,
  BINDSTATUS_CACHEFILENAMEAVAILABLE = 14,
} BINDSTATUS;

// Opaque here: nobody reads them through the stand-in.
typedef struct IBinding IBinding;
typedef struct tagFORMATETC FORMATETC;
typedef struct tagSTGMEDIUM STGMEDIUM;

typedef struct _tagBINDINFO {
  ULONG cbSize;
  LPWSTR szExtraInfo;
  DWORD grfBindInfoF;
  DWORD dwBindVerb;
  LPWSTR szCustomVerb;
  DWORD cbstgmedData;
  DWORD dwOptions;
  DWORD dwOptionsFlags;
  DWORD dwCodePage;
} BINDINFO;

#define BINDF_GETNEWESTVERSION 0x00000010
#define BINDF_NOWRITECACHE 0x00000020

// {79EAC9C1-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IBindStatusCallback = {
    0x79EAC9C1, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

struct IBindStatusCallback : IUnknown {
  virtual HRESULT WINAPI OnStartBinding(DWORD dwReserved, IBinding* pib) = 0;
  virtual HRESULT WINAPI GetPriority(LONG* pnPriority) = 0;
  virtual HRESULT WINAPI OnLowResource(DWORD reserved) = 0;
  virtual HRESULT WINAPI OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                                    LPCWSTR szStatusText) = 0;
  virtual HRESULT WINAPI OnStopBinding(HRESULT hresult, LPCWSTR szError) = 0;
  virtual HRESULT WINAPI GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo) = 0;
  virtual HRESULT WINAPI OnDataAvailable(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc,
                                         STGMEDIUM* pstgmed) = 0;
  virtual HRESULT WINAPI OnObjectAvailable(REFIID riid, IUnknown* punk) = 0;

protected:
  ~IBindStatusCallback() = default;
};
typedef IBindStatusCallback* LPBINDSTATUSCALLBACK;

// Fetches szURL into the file szFileName. The callback (if any) is held for the call: GetBindInfo,
// OnStartBinding, OnProgress for every chunk that arrives, OnStopBinding. A failing OnProgress
// aborts (E_ABORT). The target appears only when the whole body arrived; every failure leaves no
// target and an INET_E_* code.
QNV_EXTERN_C QNV_API HRESULT WINAPI URLDownloadToFileA(LPUNKNOWN pCaller, LPCSTR szURL,
                                                       LPCSTR szFileName, DWORD dwReserved,
                                                       LPBINDSTATUSCALLBACK lpfnCB);
