// QNCVKRN: converts one Video CD track file (an MPEG-1 system stream) into an AVI file with
// MPEG-4 video, on a worker thread, through a DirectShow graph; progress and errors reach the
// caller through one callback. It also lists the installed video compressors.
#pragma once

#include <string>

#include "Filterqn.h"
#include "dshow.h"
#include "windows.h"

// 0..100 percent done, 101 finished, 102 failed, 102 + code an error just before the 102. A
// percent call's 0 stops the conversion.
typedef LONG(WINAPI* TConvertProgress)(LONG value);
typedef void(WINAPI* TEncoderNameProc)(LPCSTR name);

QNV_BEGIN_C
QNV_API BOOL WINAPI EnumAVIEncoder(LONG unused, TEncoderNameProc callback);
QNV_API BOOL WINAPI VCD2DivX(const char* source, const char* target, TConvertProgress progress);
QNV_END_C

namespace qncvkrn {

using TEffectParamsProc = BOOL(WINAPI*)(LONG* kind, LONGLONG* value, double* limit);
// The list holds the names, each followed by a carriage return; name has room for 128 bytes.
using TChooseCompressorProc = BOOL(WINAPI*)(const char* list, char* name);
using TErrorProc = void(WINAPI*)(int code, const char* text);

constexpr std::size_t kNameBuffer = 128;

// Null restores a default: DefaultEffectParams, ChooseFirstCompressor, the message box.
void SetKernelCallbacks(TEffectParamsProc params, TChooseCompressorProc chooser, TErrorProc error);
BOOL WINAPI DefaultEffectParams(LONG* kind, LONGLONG* value, double* limit);
BOOL WINAPI ChooseFirstCompressor(const char* list, char* name);

const char* ErrorText(int code);
void ReportError(int code, const char* text);

LONG EffectSettingCode(LONG kind);

void RegisterEffectFilter();

// The compressor of that name (or, with an empty name, the chooser's), its property frame shown;
// null when none. *failed is set when a step reported its error (the search ends the
// conversion).
IBaseFilter* FindCompressor(HWND owner, char* name, bool* failed);
BOOL ShowPropertyPages(HWND owner, IBaseFilter* filter);

// The effect filter's settings, from the parameter callback. *noInterface: the filter has no
// IEffectFilterSettings (error 10 was reported).
BOOL ConfigureEffectFilter(IBaseFilter* effect, bool* noInterface);

// One conversion's own arguments: a new VCD2DivX never touches those of a running one.
struct Conversion {
  std::string source;
  std::string target;
  TConvertProgress progress = nullptr;
  unsigned long long generation = 0;
};

// Calls progress unless a newer conversion superseded this one (then 0).
LONG Report(const Conversion& conversion, LONG value);
bool Superseded(const Conversion& conversion);

enum class PollResult { Completed, Failed, Superseded };
// Percent of position to duration, rounded half to even, within 0..100.
LONG PercentDone(LONGLONG position, LONGLONG duration);
PollResult PollConversion(IMediaSeeking* seeking, const Conversion& conversion,
                          IEffectFilterSettings* settings, IMediaEvent* events,
                          IMediaControl* control);
// TRUE: finished (101 reported); FALSE: failed (its code reported, if any).
BOOL RunConversion(const Conversion& conversion);

class QNVDR2Avi {
public:
  explicit QNVDR2Avi(Conversion conversion) : conversion_(std::move(conversion)) {}
  void Execute();
  static DWORD WINAPI ThreadProc(LPVOID self);

private:
  Conversion conversion_;
};

} // namespace qncvkrn
