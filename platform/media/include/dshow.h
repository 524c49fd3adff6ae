// DirectShow as the suite calls it: filters, pins, the filter graph with its control, event,
// seeking and position interfaces, the capture graph builder, the system device enumerator, and the
// few media types and interfaces of an encoder's output pin. Only the methods the suite calls are
// declared; every interface starts with IUnknown's three slots. GUIDs are DirectShow's documented
// ones.
#pragma once

#include "objbase.h"
#include "ocidl.h"
#include "olectl.h"
#include "wingdi.h" // BITMAPINFOHEADER

typedef LONGLONG REFERENCE_TIME; // 100-nanosecond units
typedef double REFTIME;          // seconds

// pbFormat points to cbFormat bytes laid out as formattype says, for example a VIDEOINFOHEADER
// under FORMAT_VideoInfo. pUnk, when set, holds a reference. DeleteMediaType releases both of
// these together with the record.
typedef struct _AMMediaType {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat; // CoTaskMemAlloc'ed
} AM_MEDIA_TYPE;

// This pins the size of the header that VIDEOINFOHEADER embeds at its end.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

typedef struct tagVIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
// The two RECTs take 32 bytes and the two DWORDs 8 more, so AvgTimePerFrame starts at 40 and
// bmiHeader at 48, with no padding between them.
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == 32);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

// The values are DirectShow's own, since pins report them through QueryDirection and QueryPinInfo.
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

// Both lengths count WCHARs, including the terminating NUL.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

struct IBaseFilter;
struct IFilterGraph;

// QueryPinInfo fills this record; the caller must Release pFilter when it is done.
typedef struct _PinInfo {
  IBaseFilter* pFilter; // AddRef'ed
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

// QueryFilterInfo fills this record; the caller must Release pGraph when it is not null.
typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph; // AddRef'ed when not null
} FILTER_INFO;

// These are the states IMediaControl::GetState reports.
typedef LONG OAFilterState;
#define State_Stopped 0
#define State_Paused 1
#define State_Running 2

struct IPin : IUnknown {
  virtual HRESULT WINAPI Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT WINAPI Disconnect() = 0;
  virtual HRESULT WINAPI ConnectedTo(IPin** pPin) = 0;
  virtual HRESULT WINAPI QueryPinInfo(PIN_INFO* pInfo) = 0;
  virtual HRESULT WINAPI QueryDirection(PIN_DIRECTION* pPinDir) = 0;

protected:
  // The destructor is protected and non-virtual, as in every interface here, so callers end an
  // object's life with Release, and a delete through the interface pointer does not compile.
  ~IPin() = default;
};

struct IEnumPins : IUnknown {
  // Next returns S_FALSE when fewer than cPins pins remain. Each pin it returns holds a reference
  // the caller must release.
  virtual HRESULT WINAPI Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
  virtual HRESULT WINAPI Skip(ULONG cPins) = 0;
  virtual HRESULT WINAPI Reset() = 0;

protected:
  ~IEnumPins() = default;
};

struct IBaseFilter : IUnknown {
  virtual HRESULT WINAPI GetClassID(CLSID* pClassID) = 0;
  virtual HRESULT WINAPI EnumPins(IEnumPins** ppEnum) = 0;
  virtual HRESULT WINAPI FindPin(LPCWSTR Id, IPin** ppPin) = 0;
  virtual HRESULT WINAPI QueryFilterInfo(FILTER_INFO* pInfo) = 0;
  // A graph calls JoinFilterGraph when it adds the filter, and again with a null graph when it
  // removes it.
  virtual HRESULT WINAPI JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;

protected:
  ~IBaseFilter() = default;
};

struct IFilterGraph : IUnknown {
  virtual HRESULT WINAPI AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
  virtual HRESULT WINAPI RemoveFilter(IBaseFilter* pFilter) = 0;
  virtual HRESULT WINAPI FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
  // ConnectDirect joins exactly these two pins. IGraphBuilder::Connect may insert filters between
  // them instead.
  virtual HRESULT WINAPI ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;

protected:
  ~IFilterGraph() = default;
};

// The slots of IGraphBuilder follow the four of IFilterGraph. RenderFile builds a whole playback
// graph for a file, while AddSourceFilter adds only the file's source filter.
struct IGraphBuilder : IFilterGraph {
  virtual HRESULT WINAPI Connect(IPin* ppinOut, IPin* ppinIn) = 0;
  virtual HRESULT WINAPI RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
  virtual HRESULT WINAPI AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                         IBaseFilter** ppFilter) = 0;

protected:
  ~IGraphBuilder() = default;
};

struct IFileSinkFilter : IUnknown {
  // The name is allocated with CoTaskMemAlloc, and the caller frees it.
  virtual HRESULT WINAPI GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;

protected:
  ~IFileSinkFilter() = default;
};

struct ICaptureGraphBuilder2 : IUnknown {
  // SetFiltergraph must come before the calls that build on a graph.
  virtual HRESULT WINAPI SetFiltergraph(IGraphBuilder* pfg) = 0;
  virtual HRESULT WINAPI GetFiltergraph(IGraphBuilder** ppfg) = 0;
  // With MEDIASUBTYPE_Avi, SetOutputFileName adds the multiplexer and the file writer, and returns
  // the multiplexer in ppf and the writer's sink in ppSink.
  virtual HRESULT WINAPI SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile,
                                           IBaseFilter** ppf, IFileSinkFilter** ppSink) = 0;
  virtual HRESULT WINAPI FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf,
                                       REFIID riid, void** ppint) = 0;
  // pSource is an IUnknown because it may be a filter or a pin. A null pCategory or pType matches
  // any.
  virtual HRESULT WINAPI RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                      IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) = 0;

protected:
  ~ICaptureGraphBuilder2() = default;
};

struct IMediaControl : IUnknown {
  virtual HRESULT WINAPI Run() = 0;
  virtual HRESULT WINAPI Pause() = 0;
  virtual HRESULT WINAPI Stop() = 0;
  // Run, Pause and Stop may return before the graph reaches the new state. GetState waits up to
  // msTimeout for it and returns VFW_S_STATE_INTERMEDIATE if the change has not finished.
  virtual HRESULT WINAPI GetState(LONG msTimeout, OAFilterState* pfs) = 0;

protected:
  ~IMediaControl() = default;
};

struct IMediaEvent : IUnknown {
  virtual HRESULT WINAPI GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                  LONG msTimeout) = 0;
  virtual HRESULT WINAPI WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
  // Every event taken from GetEvent is handed back here, so that whatever its parameters own gets
  // freed.
  virtual HRESULT WINAPI FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;

protected:
  ~IMediaEvent() = default;
};

// The suite calls nothing beyond IMediaEvent here, so this interface differs only in its IID.
struct IMediaEventEx : IMediaEvent {
protected:
  ~IMediaEventEx() = default;
};

struct IMediaSeeking : IUnknown {
  virtual HRESULT WINAPI SetTimeFormat(const GUID* pFormat) = 0;
  // Durations and positions use the time format set through SetTimeFormat; under
  // TIME_FORMAT_MEDIA_TIME they are REFERENCE_TIME units.
  virtual HRESULT WINAPI GetDuration(LONGLONG* pDuration) = 0;
  virtual HRESULT WINAPI GetCurrentPosition(LONGLONG* pCurrent) = 0;

protected:
  ~IMediaSeeking() = default;
};

// The player's subset; on Windows the interface is an IDispatch, whose four slots nobody here
// calls.
struct IMediaPosition : IUnknown {
  // These times are REFTIME seconds, unlike IMediaSeeking's units: 2.5 here is 25,000,000 there.
  virtual HRESULT WINAPI get_Duration(REFTIME* plength) = 0;
  virtual HRESULT WINAPI put_CurrentPosition(REFTIME llTime) = 0;
  virtual HRESULT WINAPI get_CurrentPosition(REFTIME* pllTime) = 0;
  virtual HRESULT WINAPI put_StopTime(REFTIME llTime) = 0;

protected:
  ~IMediaPosition() = default;
};

struct IMediaSample : IUnknown {
  virtual HRESULT WINAPI GetPointer(BYTE** ppBuffer) = 0;
  // GetSize is the capacity of the buffer, while GetActualDataLength is the number of bytes it
  // holds.
  virtual LONG WINAPI GetSize() = 0;
  // GetTime fails on a sample that carries no time stamps, which is why Filterqn's Transform
  // checks its result.
  virtual HRESULT WINAPI GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
  virtual LONG WINAPI GetActualDataLength() = 0;

protected:
  ~IMediaSample() = default;
};

struct IAMStreamConfig : IUnknown {
  virtual HRESULT WINAPI SetFormat(AM_MEDIA_TYPE* pmt) = 0;
  // The media type GetFormat returns is allocated and must be freed with DeleteMediaType.
  virtual HRESULT WINAPI GetFormat(AM_MEDIA_TYPE** ppmt) = 0;

protected:
  ~IAMStreamConfig() = default;
};

struct IAMVideoCompression : IUnknown {
  // The value is the number of frames from one key frame to the next; a negative value asks for
  // the encoder's default.
  virtual HRESULT WINAPI put_KeyFrameRate(LONG KeyFrameRate) = 0;
  virtual HRESULT WINAPI get_KeyFrameRate(LONG* pKeyFrameRate) = 0;

protected:
  ~IAMVideoCompression() = default;
};

struct ICreateDevEnum : IUnknown {
  // When the category holds no devices, CreateClassEnumerator returns S_FALSE and no enumerator,
  // so callers must check for S_FALSE as well as for failure.
  virtual HRESULT WINAPI CreateClassEnumerator(REFCLSID clsidDeviceClass,
                                               IEnumMoniker** ppEnumMoniker, DWORD dwFlags) = 0;

protected:
  ~ICreateDevEnum() = default;
};

// Event codes of IMediaEvent::GetEvent.
#define EC_COMPLETE 0x01
// The user closed the video window.
#define EC_USERABORT 0x02
// Streaming stopped on an error.
#define EC_ERRORABORT 0x03

// These carry the same values Windows uses, so a result compares equal no matter which side
// produced it.
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209L)
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204L)
#define VFW_E_NO_ACCEPTABLE_TYPES ((HRESULT)0x80040207L)
#define VFW_E_INVALID_DIRECTION ((HRESULT)0x80040208L)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#define VFW_E_CANNOT_CONNECT ((HRESULT)0x80040217L)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022AL)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227L)
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025FL)
#define VFW_E_DUPLICATE_NAME ((HRESULT)0x8004025EL)
#define VFW_E_INVALID_FILE_FORMAT ((HRESULT)0x8004022FL)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)

// Each GUID is an inline constexpr, so many files can include this header without duplicate
// definitions and without INITGUID.
#define QNV_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                  \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

QNV_GUID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(CLSID_CaptureGraphBuilder2, 0xBF87B6E1, 0x8C27, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37,
         0x61, 0xC5);
QNV_GUID(CLSID_SystemDeviceEnum, 0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11,
         0xCE, 0x86);
// This names a device category to pass to CreateClassEnumerator, not a class that can be created.
QNV_GUID(CLSID_VideoCompressorCategory, 0x33D9A760, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9,
         0x11, 0xCE, 0x86);
QNV_GUID(CLSID_MPEG1Splitter, 0x336475D0, 0x942A, 0x11CE, 0xA8, 0x70, 0x00, 0xAA, 0x00, 0x2F, 0xEA,
         0xB5);
QNV_GUID(CLSID_CMpegVideoCodec, 0xFEB50740, 0x7BEF, 0x11CE, 0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02,
         0x59, 0x9C);
QNV_GUID(CLSID_CMpegAudioCodec, 0x4A2286E0, 0x7BEF, 0x11CE, 0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02,
         0x59, 0x9C);
QNV_GUID(CLSID_AsyncReader, 0xE436EBB5, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(CLSID_AviDest, 0xE2510970, 0xF137, 0x11CE, 0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
QNV_GUID(CLSID_FileWriter, 0x8596E5F0, 0x0DA5, 0x11D0, 0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
         0x86);
// These fill the majortype, subtype and formattype fields of AM_MEDIA_TYPE.
QNV_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
         0x71);
QNV_GUID(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(MEDIASUBTYPE_Avi, 0xE436EB88, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59,
         0x5A);
// This is the format IMediaSeeking uses by default, counting in REFERENCE_TIME units.
QNV_GUID(TIME_FORMAT_MEDIA_TIME, 0x7B785574, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC,
         0x74, 0xF6);
// These are the interface IDs QueryInterface compares, one for each struct of the same name above.
QNV_GUID(IID_IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(IID_IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
QNV_GUID(IID_IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
QNV_GUID(IID_IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(IID_IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(IID_ICaptureGraphBuilder2, 0x93E5A4E0, 0x2D50, 0x11D2, 0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6,
         0xE3, 0x8D);
QNV_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1,
         0xA6);
QNV_GUID(IID_IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(IID_IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(IID_IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF,
         0x60);
QNV_GUID(IID_IMediaPosition, 0x56A868B2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(IID_IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
         0x70);
QNV_GUID(IID_IAMStreamConfig, 0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89,
         0x56);
QNV_GUID(IID_IAMVideoCompression, 0xC6E13343, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11,
         0x89, 0x56);
QNV_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
         0x86);

// Frees what an AM_MEDIA_TYPE holds and the record itself, as the base classes' DeleteMediaType.
inline void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  // A null record is allowed and does nothing. A null pbFormat also works, because CoTaskMemFree
  // accepts null.
  if (pmt == nullptr) {
    return;
  }
  CoTaskMemFree(pmt->pbFormat);
  if (pmt->pUnk != nullptr) {
    pmt->pUnk->Release();
  }
  // The record itself is freed with CoTaskMemFree, so only a media type allocated that way, for
  // example one from GetFormat, may be passed here.
  CoTaskMemFree(pmt);
}
