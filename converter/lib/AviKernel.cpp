/*
 * Converts one source file into an AVI file through a DirectShow graph on a worker thread, and
 * lists the installed video compressors. VCD2DivX stamps each Conversion with a new generation,
 * turns on error forwarding and starts a QNVDR2Avi thread, whose Execute runs RunConversion: find
 * a compressor, build the graph from source through splitter, decoders, effect filter and
 * compressor to the AVI mux, then run and poll it. Every progress value goes through Report, which
 * drops calls from a superseded generation, so only the newest conversion reaches its caller.
 * Errors go through ReportError, either forwarded as code + 102, handed to the installed callback,
 * or shown in a message box.
 */
#include "converter/lib/AviKernel.h"

#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "converter/lib/DSHowHelp.h"
#include "qnvmedia/ComObject.h"
#include "qnvwin32/Exports.h"
#include "qnvwin32/Process.h"

namespace qncvkrn {

using qnvmedia::ComPtr;

namespace {

// Searched for first; kVideoCodec is tried only when no compressor of this name was bound and the
// search reported no error.
constexpr const char* kFastMotion = "DivX ;-) MPEG-4 Fast-Motion";
constexpr const char* kVideoCodec = "DivX MPEG-4 Video Codec";
// 150 kbit/s, written into the compressor's VIDEOINFOHEADER only when its format is VideoInfo.
constexpr DWORD kBitRate = 150 * 1000;
constexpr LONG kKeyFrameRate = 5;
constexpr LONG kEventWait = 100; // ms: a failing graph is seen at once, a running one costs nothing

// Shared by every thread; readers copy a callback out under the mutex and call it outside, so a
// callback may itself call SetKernelCallbacks without deadlocking.
struct KernelState {
  std::mutex mutex; // guards the three callbacks
  TEffectParamsProc params = DefaultEffectParams;
  TChooseCompressorProc chooser = ChooseFirstCompressor;
  TErrorProc error = nullptr; // null: the message box
  bool forward = false;       // VCD2DivX's forward: code + 102 to the worker's progress
};

// Allocated once and never deleted, so it stays valid during static destruction at process end.
KernelState& State() {
  static auto* state = new KernelState;
  return *state;
}

// Reports are checked against the newest conversion under this lock, so a superseded worker
// says nothing once VCD2DivX has returned.
std::recursive_mutex& ReportLock() {
  // Recursive because RunConversion holds it while Report, which locks it again, sends the 101.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}
// Raised by each VCD2DivX call and by the stop hook; a Conversion whose stamp differs is
// superseded.
std::atomic<unsigned long long> gGeneration{0};

// One conversion's graph at a time: a new worker waits for the one it superseded to end.
std::mutex& RunLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Lets ForwardError, which receives only a code and a text, find this worker's own conversion;
// Execute sets and clears it.
thread_local const Conversion* tConversion = nullptr;

// The running graph, for the end of the process to stop it at once.
std::mutex gLiveMutex; // guards gLive
IMediaControl* gLive = nullptr;

// One property frame per conversion, on its worker (reset by Execute).
thread_local bool tFrameShown = false;

// "C:\\a\\b.exe" gives "C:\\a"; a path without any separator gives "", which RegisterFrom refuses.
std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// True whenever the file exists, even if loading or registering fails, so the caller tries its
// second folder only when the file is absent.
bool RegisterFrom(const std::string& folder) {
  std::string file = folder + "\\Filterqn.ax";
  if (folder.empty() || !FileExists(file)) {
    return false;
  }
  if (HMODULE module = LoadLibraryA(file.c_str())) {
    using Register = HRESULT(WINAPI*)();
    if (auto entry = reinterpret_cast<Register>(GetProcAddress(module, "DllRegisterServer"))) {
      entry();
    }
    FreeLibrary(module);
  }
  return true;
}

// Folds only ASCII A-Z; every other byte must match exactly.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// Only reached while forward is set; off a conversion's worker tConversion is null and the error
// is dropped. Example: code 14 reaches the progress callback as 116, before the worker's 102.
void WINAPI ForwardError(int code, const char* /*text*/) {
  if (tConversion != nullptr) {
    Report(*tConversion, code + 102);
  }
}

} // namespace

// The same values ConfigureEffectFilter presets, accepted unchanged.
BOOL WINAPI DefaultEffectParams(LONG* kind, LONGLONG* value, double* limit) {
  *kind = 9;
  *value = 0;
  *limit = 99999999.0;
  return TRUE;
}

// Takes the first name up to its carriage return, cut to 127 bytes plus the terminator; an empty
// list yields an empty name.
BOOL WINAPI ChooseFirstCompressor(const char* list, char* name) {
  const char* end = std::strchr(list, '\r');
  std::size_t n = end != nullptr ? static_cast<std::size_t>(end - list) : std::strlen(list);
  n = std::min(n, kNameBuffer - 1);
  std::memcpy(name, list, n);
  name[n] = '\0';
  return TRUE;
}

void SetKernelCallbacks(TEffectParamsProc params, TChooseCompressorProc chooser, TErrorProc error) {
  std::lock_guard lock(State().mutex);
  State().params = params != nullptr ? params : DefaultEffectParams;
  State().chooser = chooser != nullptr ? chooser : ChooseFirstCompressor;
  State().error = error;
  // Installing callbacks turns forwarding off until the next VCD2DivX turns it on again.
  State().forward = false;
}

// Codes without a text of their own, such as 0 or 13, give an empty string.
const char* ErrorText(int code) {
  switch (code) {
  case 10:
    return "打开滤镜效果设置窗口失败";
  case 11:
    return "没有指定或找不到压缩器";
  case 12:
    return "转换初始化失败，请安装DirectX8后再试";
  case 14:
    return "打开输出文件失败";
  case 15:
    return "创建播放器失败";
  case 16:
    return "创建视频源失败";
  case 17:
    return "创建滤镜失败";
  case 18:
    return "加载滤镜失败";
  case 19:
    return "加载压缩器失败";
  case 20:
    return "连接输入流失败";
  case 21:
    return "连接输出流失败";
  case 22:
    return "寻找压缩器初始化失败!";
  case 23:
    return "创建压缩器搜索失败";
  default:
    return "";
  }
}

// The handler is picked under the lock and called after it is released.
void ReportError(int code, const char* text) {
  TErrorProc error = nullptr;
  bool forward = false;
  {
    std::lock_guard lock(State().mutex);
    error = State().error;
    forward = State().forward;
  }
  if (forward) {
    ForwardError(code, text);
  } else if (error != nullptr) {
    error(code, text);
  } else {
    MessageBoxA(nullptr, text, "Error", MB_OK);
  }
}

// Any kind outside 0..8 maps to 1011.
LONG EffectSettingCode(LONG kind) {
  switch (kind) {
  case 0:
    return 1010;
  case 1:
    return 1009;
  case 2:
    return 1008;
  case 3:
    return 1006;
  case 4:
    return 1003;
  case 5:
    return 1007;
  case 6:
    return 1004;
  case 7:
    return 1002;
  case 8:
    return 1005;
  default:
    return 1011;
  }
}

// A test instance decides: only when the class cannot be created is Filterqn.ax registered, looked
// for beside the process's executable and then beside the module holding this code.
void RegisterEffectFilter() {
  CoInitialize(nullptr);
  IBaseFilter* filter = nullptr;
  if (SUCCEEDED(CoCreateInstance(&CLSID_EffectFilter, nullptr, CLSCTX_INPROC_SERVER,
                                 &IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
      filter != nullptr) {
    filter->Release();
  } else {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (!RegisterFrom(FolderOf(path))) {
      HMODULE self = nullptr;
      char own[MAX_PATH] = {};
      if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<LPCSTR>(&RegisterEffectFilter), &self) &&
          GetModuleFileNameA(self, own, MAX_PATH) > 0) {
        RegisterFrom(FolderOf(own));
      }
    }
  }
  CoUninitialize();
}

// Opens the filter's modal property frame; the graph reference that QueryFilterInfo adds is
// released at once, since only the name is used. TRUE even if the frame itself fails.
BOOL ShowPropertyPages(HWND owner, IBaseFilter* filter) {
  ComPtr<ISpecifyPropertyPages> pages;
  if (filter == nullptr ||
      FAILED(filter->QueryInterface(&IID_ISpecifyPropertyPages, pages.OutVoid()))) {
    return FALSE;
  }
  FILTER_INFO info{};
  filter->QueryFilterInfo(&info);
  if (info.pGraph != nullptr) {
    info.pGraph->Release();
  }
  CAUUID list{};
  if (FAILED(pages->GetPages(&list))) {
    return FALSE;
  }
  IUnknown* object = filter;
  OleCreatePropertyFrame(owner, 0, 0, info.achName, 1, &object, list.cElems, list.pElems, 0, 0,
                         nullptr);
  CoTaskMemFree(list.pElems);
  return TRUE;
}

// Two enumerations: the first collects every name, each ended by "\r", for the chooser; the second
// binds the first case-insensitive match and copies the enumerator's spelling back into name.
IBaseFilter* FindCompressor(HWND owner, char* name, bool* failed) {
  *failed = false;
  std::string names;
  int step = 0;
  HRESULT hr = EnumerateCompressors(
      true,
      [&names](IMoniker*, const std::string& n) {
        names += n + "\r";
        return true;
      },
      &step);
  if (FAILED(hr)) {
    ReportError(step, ErrorText(step));
    *failed = true;
    return nullptr;
  }
  // RunConversion always passes a fixed name, so there the chooser is never asked.
  if (name[0] == '\0') {
    TChooseCompressorProc chooser = nullptr;
    {
      std::lock_guard lock(State().mutex);
      chooser = State().chooser;
    }
    if (!chooser(names.c_str(), name)) {
      return nullptr;
    }
  }
  std::string wanted = name;
  IBaseFilter* found = nullptr;
  hr = EnumerateCompressors(
      true,
      [&](IMoniker* moniker, const std::string& n) {
        if (!SameNameIgnoringCase(n, wanted)) {
          return true;
        }
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, &IID_IBaseFilter,
                                            reinterpret_cast<void**>(&found))) &&
            found != nullptr) {
          // At most one property frame per worker, even though RunConversion may search twice.
          if (!tFrameShown) {
            tFrameShown = true;
            ShowPropertyPages(owner, found);
          }
          std::size_t k = std::min(n.size(), kNameBuffer - 1);
          std::memcpy(name, n.data(), k);
          name[k] = '\0';
        }
        // The first matching name ends the enumeration even when binding fails, leaving found
        // null.
        return false;
      },
      &step);
  if (FAILED(hr)) {
    ReportError(step, ErrorText(step));
    *failed = true;
  }
  return found;
}

// The values GetSettings returns are replaced by the defaults before the parameter callback sees
// them; TRUE only when SetSettings returns 0. RunConversion uses only *noInterface, not the
// result.
BOOL ConfigureEffectFilter(IBaseFilter* effect, bool* noInterface) {
  *noInterface = false;
  ComPtr<IEffectFilterSettings> settings;
  if (effect == nullptr ||
      FAILED(effect->QueryInterface(&IID_IEffectFilterSettings, settings.OutVoid()))) {
    ReportError(10, ErrorText(10));
    *noInterface = true;
    return FALSE;
  }
  LONG kind = 0;
  LONGLONG value = 0;
  double limit = 0;
  if (FAILED(settings->GetSettings(&kind, &value, &limit))) {
    return FALSE;
  }
  kind = 9;
  value = 0;
  limit = 99999999.0;
  TEffectParamsProc params = nullptr;
  {
    std::lock_guard lock(State().mutex);
    params = State().params;
  }
  if (!params(&kind, &value, &limit)) {
    return FALSE;
  }
  return settings->SetSettings(EffectSettingCode(kind), value, limit) == 0 ? TRUE : FALSE;
}

// The generation check and the callback run under one lock, so a VCD2DivX that raises the
// generation waits until a report in progress ends.
LONG Report(const Conversion& conversion, LONG value) {
  std::lock_guard lock(ReportLock());
  if (conversion.generation != gGeneration) {
    return 0;
  }
  return conversion.progress(value);
}

bool Superseded(const Conversion& conversion) {
  return conversion.generation != gGeneration;
}

// Example: 125 of 1000 gives 12.5, which nearbyint under the default rounding mode turns into 12.
// duration must be positive; PollConversion checks it.
LONG PercentDone(LONGLONG position, LONGLONG duration) {
  double percent =
      std::nearbyint(static_cast<double>(position) * 100.0 / static_cast<double>(duration));
  return static_cast<LONG>(std::clamp(percent, 0.0, 100.0));
}

PollResult PollConversion(IMediaSeeking* seeking, const Conversion& conversion,
                          IEffectFilterSettings* settings, IMediaEvent* events,
                          IMediaControl* /*control*/) {
  LONGLONG duration = 0;
  if (FAILED(seeking->GetDuration(&duration)) || duration <= 0) {
    return PollResult::Failed;
  }
  while (true) {
    if (Superseded(conversion)) {
      return PollResult::Superseded;
    }
    LONGLONG seconds = 0;
    // The position comes in seconds; times 10,000,000 gives the 100 ns units of
    // TIME_FORMAT_MEDIA_TIME. Example: 30 s of a 60 s stream gives 300000000 / 600000000, so 50.
    settings->GetPosition(&seconds);
    // A 0 is either the caller's cancel or Report refusing a superseded conversion; the second
    // check tells them apart.
    if (Report(conversion, PercentDone(seconds * 10000000, duration)) == 0) {
      return Superseded(conversion) ? PollResult::Superseded : PollResult::Failed;
    }
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // Drains queued events, each wait at most kEventWait; a timeout ends this loop and the next
    // percent is reported.
    while (events->GetEvent(&code, &p1, &p2, kEventWait) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) {
        return PollResult::Completed;
      }
      if (code == EC_ERRORABORT || code == EC_USERABORT) {
        return PollResult::Failed;
      }
    }
  }
}

namespace {

// Whether the graph's events, read after its Stop, say that the target was written.
bool CompletedWhileStopping(IMediaEvent* events) {
  LONG code = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  bool completed = false;
  // A zero timeout: only events already queued are read.
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    events->FreeEventParams(code, p1, p2);
    completed = completed || code == EC_COMPLETE;
  }
  return completed;
}

// Ends a conversion step that failed: its code once, COM uninitialised.
BOOL Fail(int code) {
  // Code 0 means the error was already reported or needs none. Each early exit passes through here
  // once, pairing the CoInitialize of RunConversion.
  if (code != 0) {
    ReportError(code, ErrorText(code));
  }
  CoUninitialize();
  return FALSE;
}

} // namespace

BOOL RunConversion(const Conversion& conversion) {
  CoInitialize(nullptr);
  char name[kNameBuffer] = {};
  std::strcpy(name, kFastMotion);
  bool failed = false;
  // failed means an enumeration error was already reported, so no second name is tried.
  ComPtr<IBaseFilter> compressor(FindCompressor(nullptr, name, &failed));
  if (!compressor && !failed) {
    std::strcpy(name, kVideoCodec);
    compressor = ComPtr<IBaseFilter>(FindCompressor(nullptr, name, &failed));
  }
  if (failed) {
    return Fail(0);
  }
  if (!compressor) {
    return Fail(11);
  }
  // Checked after the search, which may have held the worker in a modal property frame.
  if (Superseded(conversion)) {
    return Fail(0);
  }
  ComPtr<ICaptureGraphBuilder2> builder;
  if (FAILED(CoCreateInstance(&CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                              &IID_ICaptureGraphBuilder2, builder.OutVoid()))) {
    return Fail(12);
  }
  ComPtr<IBaseFilter> mux;
  std::u16string target = Utf16(conversion.target);
  if (FAILED(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, target.c_str(), mux.Out(), nullptr)) ||
      !mux) {
    return Fail(14);
  }
  ComPtr<IGraphBuilder> graph;
  if (FAILED(builder->GetFiltergraph(graph.Out())) || !graph) {
    return Fail(15);
  }
  DWORD rot = 0;
  bool inRot = SUCCEEDED(AddGraphToRot(graph.Get(), &rot));
  // Early exits after this point also take the graph out of the running object table.
  auto fail = [&](int code) {
    if (inRot) {
      RemoveGraphFromRot(rot);
    }
    return Fail(code);
  };
  ComPtr<IBaseFilter> source;
  std::u16string sourcePath = Utf16(conversion.source);
  if (FAILED(graph->AddSourceFilter(sourcePath.c_str(), u"Source Filter", source.Out()))) {
    return fail(16);
  }
  ComPtr<IBaseFilter> effect;
  if (FAILED(CoCreateInstance(&CLSID_EffectFilter, nullptr, CLSCTX_INPROC_SERVER, &IID_IBaseFilter,
                              effect.OutVoid()))) {
    return fail(17);
  }
  if (FAILED(graph->AddFilter(effect.Get(), u"FilterQnyd"))) {
    return fail(18);
  }
  // Without its settings interface the effect filter cannot report the position either.
  bool noInterface = false;
  // Only *noInterface matters here; the settings result is not checked.
  ConfigureEffectFilter(effect.Get(), &noInterface);
  if (noInterface) {
    return fail(0);
  }
  ComPtr<IEffectFilterSettings> settings;
  effect->QueryInterface(&IID_IEffectFilterSettings, settings.OutVoid());
  ComPtr<IBaseFilter> videoDecoder(CreateFilter(CLSID_CMpegVideoCodec, graph.Get(), u"MpegVideo"));
  ComPtr<IBaseFilter> splitter(CreateFilter(CLSID_MPEG1Splitter, graph.Get(), u"mpegsplitter"));
  ComPtr<IBaseFilter> audioDecoder(CreateFilter(CLSID_CMpegAudioCodec, graph.Get(), u"mpegaudio"));
  if (FAILED(graph->AddFilter(compressor.Get(), u"Compressor"))) {
    return fail(19);
  }
  ConnectSourceToDecoders(graph.Get(), source.Get(), splitter.Get(), videoDecoder.Get(),
                          audioDecoder.Get());
  ComPtr<IPin> decoded(FindPin(videoDecoder.Get(), PINDIR_OUTPUT, nullptr));
  ComPtr<IPin> effectIn(FindPin(effect.Get(), PINDIR_INPUT, nullptr));
  // Any missing pin or a failed connection ends the conversion with code 20.
  if (!decoded || !effectIn || FAILED(graph->Connect(decoded.Get(), effectIn.Get()))) {
    return fail(20);
  }
  if (FAILED(builder->RenderStream(nullptr, nullptr, effect.Get(), compressor.Get(), mux.Get()))) {
    return fail(21);
  }
  // Its result is not checked, so a failure on this path does not end the conversion.
  builder->RenderStream(nullptr, nullptr, source.Get(), nullptr, mux.Get());

  ComPtr<IAMStreamConfig> config;
  if (SUCCEEDED(builder->FindInterface(nullptr, nullptr, compressor.Get(), &IID_IAMStreamConfig,
                                       config.OutVoid()))) {
    AM_MEDIA_TYPE* format = nullptr;
    if (SUCCEEDED(config->GetFormat(&format)) && format != nullptr) {
      // Other formats, or buffers smaller than VIDEOINFOHEADER, are left unchanged.
      if (IsEqualGUID(format->formattype, FORMAT_VideoInfo) &&
          format->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* header = reinterpret_cast<VIDEOINFOHEADER*>(format->pbFormat);
        header->dwBitRate = kBitRate;
        config->SetFormat(format);
      }
      DeleteMediaType(format);
    }
  }
  ComPtr<IAMVideoCompression> compression;
  if (SUCCEEDED(builder->FindInterface(nullptr, nullptr, compressor.Get(), &IID_IAMVideoCompression,
                                       compression.OutVoid()))) {
    compression->put_KeyFrameRate(kKeyFrameRate);
  }

  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IMediaEventEx> eventsEx;
  ComPtr<IMediaSeeking> seeking;
  graph->QueryInterface(&IID_IMediaControl, control.OutVoid());
  graph->QueryInterface(&IID_IMediaEvent, events.OutVoid());
  graph->QueryInterface(&IID_IMediaEventEx, eventsEx.OutVoid());
  graph->QueryInterface(&IID_IMediaSeeking, seeking.OutVoid());
  if (!control || !events || !seeking) {
    return fail(0);
  }
  seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  control->Run();
  {
    std::lock_guard lock(gLiveMutex);
    // Published only while PollConversion runs, so the stop hook can stop this graph; cleared
    // before this thread's own Stop.
    gLive = control.Get();
  }
  PollResult result =
      PollConversion(seeking.Get(), conversion, settings.Get(), events.Get(), control.Get());
  {
    std::lock_guard lock(gLiveMutex);
    gLive = nullptr;
  }
  control->Stop();
  // The streaming may have written the target just before the stop reached it.
  bool written = result == PollResult::Completed || CompletedWhileStopping(events.Get());
  if (inRot) {
    RemoveGraphFromRot(rot);
  }
  CoUninitialize();
  // Under the report lock, so a new conversion either supersedes this one before its end is
  // reported or after it: a conversion that does not say it finished leaves no target.
  std::lock_guard lock(ReportLock());
  // 101 only when polling saw EC_COMPLETE and no newer conversion exists. Example: the user
  // cancels with 0 while EC_COMPLETE arrives during Stop; written is true, result is Failed, so
  // the file is deleted.
  if (written && result == PollResult::Completed && !Superseded(conversion)) {
    Report(conversion, 101);
    return TRUE;
  }
  if (written) {
    DeleteFileA(conversion.target.c_str());
  }
  return FALSE;
}

// RunLock lets one graph run at a time: a new worker blocks until the superseded one, which stops
// at its next poll step, returns. The 102 goes through Report, so a superseded worker stays
// silent.
void QNVDR2Avi::Execute() {
  std::lock_guard run(RunLock());
  tConversion = &conversion_;
  tFrameShown = false;
  if (!RunConversion(conversion_)) {
    Report(conversion_, 102);
  }
  tConversion = nullptr;
}

// The thread owns the object and deletes it after Execute.
DWORD WINAPI QNVDR2Avi::ThreadProc(LPVOID self) {
  auto* thread = static_cast<QNVDR2Avi*>(self);
  thread->Execute();
  delete thread;
  return 0;
}

} // namespace qncvkrn

using namespace qncvkrn;

// Exports by ordinal; the {0, nullptr} entry ends the table.
QNV_EXTERN_C QNV_API const QnvOrdinalExport QnvOrdinalExports[] = {
    {1, "EnumAVIEncoder"}, {2, "VCD2DivX"}, {0, nullptr}};

extern "C" {

BOOL WINAPI EnumAVIEncoder(LONG /*unused*/, TEncoderNameProc callback) {
  // A null callback returns FALSE without initialising COM.
  if (callback == nullptr) {
    return FALSE;
  }
  CoInitialize(nullptr);
  int step = 0;
  HRESULT hr = EnumerateCompressors(
      false,
      [callback](IMoniker*, const std::string& name) {
        callback(name.c_str());
        return true;
      },
      &step);
  CoUninitialize();
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL WINAPI VCD2DivX(const char* source, const char* target, TConvertProgress progress) {
  // Without a callback nothing is converted.
  if (progress == nullptr) {
    return TRUE;
  }
  static std::once_flag stopHook;
  // The end of the process supersedes the live conversion, which then stops at its next step
  // and removes its partial file.
  std::call_once(stopHook, [] {
    qnvwin32::RegisterStopHook([] {
      {
        std::lock_guard lock(ReportLock());
        ++gGeneration;
      }
      std::lock_guard lock(gLiveMutex);
      if (gLive != nullptr) {
        gLive->Stop();
      }
    });
  });
  // Registration is checked on every call, not only the first.
  RegisterEffectFilter();
  {
    std::lock_guard lock(State().mutex);
    State().forward = true;
  }
  Conversion conversion;
  conversion.source = source != nullptr ? source : "";
  conversion.target = target != nullptr ? target : "";
  conversion.progress = progress;
  {
    std::lock_guard lock(ReportLock());
    // Raising the generation supersedes any running conversion before the new worker starts.
    conversion.generation = ++gGeneration;
  }
  auto* thread = new QNVDR2Avi(std::move(conversion));
  HANDLE handle = CreateThread(nullptr, 0, QNVDR2Avi::ThreadProc, thread, 0, nullptr);
  if (handle == nullptr) {
    delete thread;
    return TRUE;
  }
  CloseHandle(handle);
  // Returns at once; the outcome reaches the caller only through its callback, as 101 or 102.
  return TRUE;
}

} // extern "C"
