// The filter graph and the capture graph builder. The graph keeps its filters and their
// connections; Run checks that they form a conversion (source, splitter, video decoder,
// in-place filters, compressor, AVI multiplexer, file writer; the audio decoder into the
// multiplexer when there is one) and hands it to one streaming thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "Conversion.h"
#include "Pipeline.h"
#include "qnvmedia/StepFailures.h"
#include "qnvmedia/TransInPlaceFilter.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/WideText.h"
#include "windows.h"

namespace qnvmedia {

namespace {

// A null name becomes "", so step names such as "IFilterGraph::AddFilter " still form.
std::string FilterName(LPCWSTR name) {
  return name != nullptr ? qnvwin32::Utf8FromWide(name) : "";
}

// Holds its filters on the caller's thread, an event queue, and at most one streaming thread. The
// thread shares only stop_, position_ and the events with the rest of the graph.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaSeeking,
                          public RefCounted {
public:
  // The streaming thread is joined first, so it never runs while filters are being detached. Each
  // filter is then detached and the graph's reference released.
  ~FilterGraph() override {
    StopStreaming();
    for (IBaseFilter* f : filters_) {
      f->JoinFilterGraph(nullptr, nullptr);
      f->Release();
    }
  }

  // IFilterGraph and IMediaEvent are answered with their derived interfaces' pointers, which begin
  // with the base interface's methods.
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return AnswerInterface(riid, object,
                           {{&IID_IGraphBuilder, static_cast<IGraphBuilder*>(this)},
                            {&IID_IFilterGraph, static_cast<IGraphBuilder*>(this)},
                            {&IID_IMediaControl, static_cast<IMediaControl*>(this)},
                            {&IID_IMediaEvent, static_cast<IMediaEventEx*>(this)},
                            {&IID_IMediaEventEx, static_cast<IMediaEventEx*>(this)},
                            {&IID_IMediaSeeking, static_cast<IMediaSeeking*>(this)}});
  }
  QNV_COM_REFCOUNT

  // IFilterGraph
  HRESULT WINAPI AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    // Adding the same filter twice gives VFW_E_WRONG_STATE. The filter joins before the graph
    // takes a reference, so a join failure leaves the graph unchanged.
    if (filter == nullptr) {
      return E_POINTER;
    }
    if (StepFails("IFilterGraph::AddFilter " + FilterName(name))) {
      return E_FAIL;
    }
    for (IBaseFilter* f : filters_) {
      if (f == filter) {
        return VFW_E_WRONG_STATE;
      }
    }
    HRESULT hr = filter->JoinFilterGraph(this, name);
    if (FAILED(hr)) {
      return hr;
    }
    filter->AddRef();
    filters_.push_back(filter);
    return S_OK;
  }
  // The pointer is erased before the graph's reference is dropped, so filters_ never holds a
  // destroyed filter. Connections are left as they are, and an unknown filter gives E_FAIL.
  HRESULT WINAPI RemoveFilter(IBaseFilter* filter) override {
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
      if (*it == filter) {
        filter->JoinFilterGraph(nullptr, nullptr);
        filters_.erase(it);
        filter->Release();
        return S_OK;
      }
    }
    return E_FAIL;
  }
  // QueryFilterInfo adds a reference to pGraph, which is released straight away. The first exact
  // name match wins, and the caller receives a new reference.
  HRESULT WINAPI FindFilterByName(LPCWSTR name, IBaseFilter** out) override {
    if (name == nullptr || out == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    for (IBaseFilter* f : filters_) {
      FILTER_INFO info{};
      if (SUCCEEDED(f->QueryFilterInfo(&info))) {
        if (info.pGraph != nullptr) {
          info.pGraph->Release();
        }
        if (std::u16string_view(info.achName) == name) {
          f->AddRef();
          *out = f;
          return S_OK;
        }
      }
    }
    return VFW_E_NOT_FOUND;
  }
  // Delegates to the output pin; a null pmt leaves the type choice to the pins.
  HRESULT WINAPI ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) override {
    if (out == nullptr || in == nullptr) {
      return E_POINTER;
    }
    return out->Connect(in, pmt);
  }

  // IGraphBuilder: Connect inserts nothing between the pins.
  HRESULT WINAPI Connect(IPin* out, IPin* in) override { return ConnectDirect(out, in, nullptr); }
  // A conversion is built filter by filter; rendering a file is the playback graph's.
  HRESULT WINAPI RenderFile(LPCWSTR, LPCWSTR) override { return VFW_E_CANNOT_RENDER; }
  // The file is opened before any filter exists; an unopenable one gives VFW_E_NOT_FOUND. The
  // filter name defaults to the path. If AddFilter fails, the only reference is released. On
  // success the caller gets the creation reference and the graph holds its own.
  HRESULT WINAPI AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) override {
    if (file == nullptr || out == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    if (StepFails("IGraphBuilder::AddSourceFilter")) {
      return E_FAIL;
    }
    std::shared_ptr<SourceFile> source = SourceFile::Open(qnvwin32::Utf8FromWide(file));
    if (!source) {
      return VFW_E_NOT_FOUND;
    }
    auto* filter = new SourceFilter(std::move(source));
    HRESULT hr = AddFilter(filter, name != nullptr ? name : file);
    if (FAILED(hr)) {
      filter->Release();
      return hr;
    }
    *out = filter;
    return S_OK;
  }

  // IMediaControl
  HRESULT WINAPI Run() override {
    // runMutex_ orders Run against StopStreaming. streaming_ stays true after the thread ends
    // until Stop, so a second Run until then returns S_OK without planning again.
    std::lock_guard lock(runMutex_);
    if (streaming_) {
      return S_OK;
    }
    std::optional<ConversionPlan> plan = PlanConversion();
    if (!plan) {
      // The failure is queued as an event as well as returned, so a caller waiting on events also
      // sees it.
      Notify(EC_ERRORABORT, VFW_E_NOT_CONNECTED);
      return VFW_E_NOT_CONNECTED;
    }
    // Reset before the thread starts, so an earlier Stop does not abort this run.
    stop_ = false;
    streaming_ = true;
    // The lambda captures this; the destructor's StopStreaming joins the thread before the graph
    // is torn down.
    thread_ = std::thread([this, plan = std::move(*plan)]() mutable {
      // A written target is always announced, even to a Stop that came after the commit: it
      // finds EC_COMPLETE queued once it returns.
      if (RunConversion(plan, stop_, stopMutex_)) {
        Notify(EC_COMPLETE, 0);
      } else if (!stop_) {
        Notify(EC_ERRORABORT, E_FAIL);
      }
    });
    return S_OK;
  }
  HRESULT WINAPI Pause() override { return E_NOTIMPL; }
  HRESULT WINAPI Stop() override {
    StopStreaming();
    return S_OK;
  }
  // The LONG timeout is ignored. This reports Running from Run until Stop, even after the
  // conversion finished.
  HRESULT WINAPI GetState(LONG, OAFilterState* state) override {
    if (state == nullptr) {
      return E_POINTER;
    }
    *state = streaming_ ? State_Running : State_Stopped;
    return S_OK;
  }

  // IMediaEvent
  HRESULT WINAPI GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG msTimeout) override {
    // A negative timeout waits indefinitely, 0 polls, and a timeout gives E_ABORT. Events come out
    // in FIFO order, and p2 is always 0. For example, Run on an unfinished graph queues
    // EC_ERRORABORT with p1 VFW_E_NOT_CONNECTED.
    if (code == nullptr || p1 == nullptr || p2 == nullptr) {
      return E_POINTER;
    }
    std::unique_lock lock(eventMutex_);
    auto ready = [this] { return !events_.empty(); };
    if (msTimeout < 0) {
      eventReady_.wait(lock, ready);
    } else if (!eventReady_.wait_for(lock, std::chrono::milliseconds(msTimeout), ready)) {
      return E_ABORT;
    }
    *code = events_.front().code;
    *p1 = events_.front().param;
    *p2 = 0;
    events_.pop_front();
    return S_OK;
  }
  HRESULT WINAPI WaitForCompletion(LONG msTimeout, LONG* code) override {
    // Takes the next event of any kind, not only completion. code is 0 when nothing arrived in
    // time.
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    LONG c = 0;
    HRESULT hr = GetEvent(&c, &p1, &p2, msTimeout);
    if (code != nullptr) {
      *code = SUCCEEDED(hr) ? c : 0;
    }
    return hr;
  }
  // Event parameters are plain values, so there is nothing to free.
  HRESULT WINAPI FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // IMediaSeeking
  HRESULT WINAPI SetTimeFormat(const GUID* format) override {
    if (format == nullptr) {
      return E_POINTER;
    }
    // Only media time is accepted as a format.
    return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
  }
  HRESULT WINAPI GetDuration(LONGLONG* duration) override {
    // Taken from the first splitter whose probe succeeded, scaled by DurationScale(). Without one,
    // *duration stays 0 and E_NOTIMPL is returned.
    if (duration == nullptr) {
      return E_POINTER;
    }
    *duration = 0;
    for (IBaseFilter* f : filters_) {
      if (auto* splitter = dynamic_cast<SplitterFilter*>(Filter::FromBase(f))) {
        if (splitter->Probe().ok) {
          *duration = static_cast<LONGLONG>(static_cast<double>(splitter->Probe().duration) *
                                            DurationScale());
          return S_OK;
        }
      }
    }
    return E_NOTIMPL;
  }
  HRESULT WINAPI GetCurrentPosition(LONGLONG* current) override {
    if (current == nullptr) {
      return E_POINTER;
    }
    *current = position_;
    return S_OK;
  }

  [[nodiscard]] const std::vector<IBaseFilter*>& Filters() const { return filters_; }

private:
  struct Event {
    LONG code;
    LONG_PTR param;
  };

  void Notify(LONG code, LONG_PTR param) {
    // notify_all wakes every waiting GetEvent. Each event is still taken only once, because the
    // predicate is checked under eventMutex_.
    std::lock_guard lock(eventMutex_);
    events_.push_back({code, param});
    eventReady_.notify_all();
  }

  // Stop may come from another thread than Run's (a process ending).
  void StopStreaming() {
    // runMutex_ is held across the join, so no Run can start a thread while the previous one is
    // being joined. A repeated call skips the join.
    std::lock_guard lock(runMutex_);
    {
      // The inner scope releases stopMutex_ before the join, so the streaming thread, which is
      // handed that mutex, can still take it to finish.
      std::lock_guard stopping(stopMutex_);
      stop_ = true;
    }
    if (thread_.joinable()) {
      thread_.join();
    }
    streaming_ = false;
  }

  // The conversion the graph's connections make, or nullopt when they make none.
  std::optional<ConversionPlan> PlanConversion() {
    // Gives the filter across an output pin, or null for a null or unconnected pin, so every step
    // of the walk ends cleanly on a gap.
    auto next = [](Pin* output) -> Filter* {
      return output != nullptr && output->Peer() != nullptr ? &output->Peer()->Owner() : nullptr;
    };
    ConversionPlan plan;
    SourceFilter* source = nullptr;
    // With several connected sources, the last one in filters_ is used.
    for (IBaseFilter* f : filters_) {
      if (auto* s = dynamic_cast<SourceFilter*>(Filter::FromBase(f))) {
        if (s->FirstPin(PINDIR_OUTPUT)->Peer() != nullptr) {
          source = s;
        }
      }
    }
    if (source == nullptr) {
      return std::nullopt;
    }
    auto* splitter = dynamic_cast<SplitterFilter*>(next(source->FirstPin(PINDIR_OUTPUT)));
    if (splitter == nullptr || !splitter->Probe().ok) {
      return std::nullopt;
    }
    plan.source = source->File();
    plan.probe = splitter->Probe();
    Pin* videoOut = nullptr;
    Pin* audioOut = nullptr;
    // Pins are found by name; a missing Video pin leaves videoOut null and ends planning.
    for (Pin* p : splitter->Pins()) {
      if (p->Name() == u"Video") {
        videoOut = p;
      } else if (p->Name() == u"Audio") {
        audioOut = p;
      }
    }
    Filter* f = next(videoOut);
    if (f == nullptr || f->Role() != FilterRole::VideoDecoder) {
      return std::nullopt;
    }
    f = next(f->FirstPin(PINDIR_OUTPUT));
    // Any number of in-place filters, including none, is kept in chain order; decoder → A → B →
    // compressor gives inPlace {A, B}.
    while (f != nullptr && f->Role() == FilterRole::InPlace) {
      // The cast relies on the role: a filter reporting InPlace is taken to be a
      // TransInPlaceFilter.
      plan.inPlace.push_back(static_cast<TransInPlaceFilter*>(f));
      f = next(f->FirstPin(PINDIR_OUTPUT));
    }
    auto* compressor = dynamic_cast<CompressorFilter*>(f);
    if (compressor == nullptr) {
      return std::nullopt;
    }
    // Compressor settings are copied when Run is called, so later changes do not reach a running
    // conversion.
    plan.encoder = compressor->Encoder();
    plan.fourcc = compressor->FourCc();
    plan.bitRate = compressor->BitRate();
    plan.keyFrameRate = compressor->KeyFrameRate();
    auto* mux = dynamic_cast<MuxFilter*>(next(compressor->FirstPin(PINDIR_OUTPUT)));
    if (mux == nullptr) {
      return std::nullopt;
    }
    auto* writer = dynamic_cast<WriterFilter*>(next(mux->FirstPin(PINDIR_OUTPUT)));
    // The writer must sit directly after the multiplexer's output and must have created its part
    // file.
    if (writer == nullptr || !writer->Created()) {
      return std::nullopt;
    }
    Filter* audioDecoder = next(audioOut);
    // Audio is included only when the Audio pin feeds an audio decoder whose output reaches the
    // same multiplexer, and only if the probe found audio.
    if (audioDecoder != nullptr && audioDecoder->Role() == FilterRole::AudioDecoder &&
        next(audioDecoder->FirstPin(PINDIR_OUTPUT)) == mux) {
      plan.audio = plan.probe.hasAudio;
    }
    // The plan takes its own references to the writer and the in-place filters, the objects the
    // streaming thread works with.
    plan.writer = writer;
    writer->AddRef();
    for (TransInPlaceFilter* t : plan.inPlace) {
      t->AddRef();
    }
    // The thread reports progress through this pointer; it stays valid because the graph joins the
    // thread before its destruction.
    plan.position = &position_;
    return plan;
  }

  std::vector<IBaseFilter*> filters_; // AddRef'ed; on the caller's thread only
  std::mutex runMutex_;               // guards thread_ against a Run and a Stop at once
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex stopMutex_; // orders a stop against the streaming thread's commit
  std::atomic<bool> streaming_{false};
  std::atomic<LONGLONG> position_{0};
  std::mutex eventMutex_; // guards events_
  std::condition_variable eventReady_;
  std::deque<Event> events_;
};

// Works on one graph, given by SetFiltergraph or created by SetOutputFileName when none was given.
class CaptureGraphBuilder final : public ICaptureGraphBuilder2, public RefCounted {
public:
  ~CaptureGraphBuilder() override {
    if (graph_ != nullptr) {
      graph_->Release();
    }
  }
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return AnswerInterface(riid, object, {{&IID_ICaptureGraphBuilder2, this}});
  }
  QNV_COM_REFCOUNT

  HRESULT WINAPI SetFiltergraph(IGraphBuilder* graph) override {
    // The graph can be set only once; a second call, or one after SetOutputFileName created a
    // graph, gives VFW_E_WRONG_STATE.
    if (graph == nullptr) {
      return E_POINTER;
    }
    if (graph_ != nullptr) {
      return VFW_E_WRONG_STATE;
    }
    graph->AddRef();
    graph_ = graph;
    return S_OK;
  }
  HRESULT WINAPI GetFiltergraph(IGraphBuilder** graph) override {
    if (graph == nullptr) {
      return E_POINTER;
    }
    *graph = nullptr;
    // The caller receives a new reference; without a graph the result is E_UNEXPECTED.
    if (StepFails("ICaptureGraphBuilder2::GetFiltergraph") || graph_ == nullptr) {
      return E_UNEXPECTED;
    }
    graph_->AddRef();
    *graph = graph_;
    return S_OK;
  }

  // An AVI target makes the graph's AVI Mux and File Writer; the mux is the result. The target
  // must be a host file in an existing folder.
  HRESULT WINAPI SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux,
                                   IFileSinkFilter** sink) override {
    // Only the AVI subtype is accepted. The writer is made before anything is added, because its
    // constructor creates the part file; a folder that cannot take it gives ERROR_PATH_NOT_FOUND.
    // The multiplexer is added as "Mux", the writer under the file name, then they are connected.
    if (type == nullptr || file == nullptr) {
      return E_POINTER;
    }
    if (mux != nullptr) {
      *mux = nullptr;
    }
    if (sink != nullptr) {
      *sink = nullptr;
    }
    if (StepFails("ICaptureGraphBuilder2::SetOutputFileName") ||
        !IsEqualGUID(*type, MEDIASUBTYPE_Avi)) {
      return E_INVALIDARG;
    }
    std::string target = qnvwin32::Utf8FromWide(file);
    qnvwin32::ResolvedPath resolved = qnvwin32::ResolvePath(target);
    if (target.empty() || resolved.kind != qnvwin32::ResolvedPath::Kind::HostFile) {
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    if (graph_ == nullptr) {
      // The new graph's one reference is held in graph_ and released by the destructor.
      graph_ = new FilterGraph;
    }
    auto* writer = new WriterFilter(target, resolved.host);
    if (!writer->Created()) {
      writer->Release();
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    auto* avi = new MuxFilter;
    HRESULT hr = graph_->AddFilter(avi, u"Mux");
    if (SUCCEEDED(hr)) {
      hr = graph_->AddFilter(writer, file);
    }
    if (SUCCEEDED(hr)) {
      hr = graph_->Connect(avi->FirstPin(PINDIR_OUTPUT), writer->FirstPin(PINDIR_INPUT));
    }
    if (FAILED(hr)) {
      // RemoveFilter on a filter never added only returns E_FAIL. The Release calls then drop the
      // creation references, and the writer's destructor deletes its part file.
      graph_->RemoveFilter(avi);
      graph_->RemoveFilter(writer);
      avi->Release();
      writer->Release();
      return hr;
    }
    // Requested outputs receive the creation references; otherwise those are released, leaving
    // only the graph's.
    if (mux != nullptr) {
      *mux = avi;
    } else {
      avi->Release();
    }
    if (sink != nullptr) {
      *sink = writer;
    } else {
      writer->Release();
    }
    return S_OK;
  }

  // On the filter, then on its pins.
  HRESULT WINAPI FindInterface(const GUID*, const GUID*, IBaseFilter* filter, REFIID riid,
                               void** object) override {
    // Category and type are ignored. The filter is asked first, then each pin in order. A
    // compressor's IAMStreamConfig, for example, is not on the filter but is found on its output
    // pin.
    if (filter == nullptr || object == nullptr) {
      return E_POINTER;
    }
    *object = nullptr;
    if (SUCCEEDED(filter->QueryInterface(riid, object))) {
      return S_OK;
    }
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) {
      return E_NOINTERFACE;
    }
    IPin* pin = nullptr;
    HRESULT found = E_NOINTERFACE;
    // Stops at the first pin that answers; each pin reference taken by Next is released.
    while (found != S_OK && pins->Next(1, &pin, nullptr) == S_OK) {
      if (SUCCEEDED(pin->QueryInterface(riid, object))) {
        found = S_OK;
      }
      pin->Release();
    }
    pins->Release();
    return found;
  }

  // From the source's first unconnected output (else the first one downstream of it), through
  // the compressor when there is one, into the renderer's free input. No category or type is
  // looked at.
  HRESULT WINAPI RenderStream(const GUID*, const GUID*, IUnknown* source, IBaseFilter* compressor,
                              IBaseFilter* renderer) override {
    // For example, a decoder, a compressor and the multiplexer connect the decoder's free Output
    // to the compressor's Input, then the compressor's Output to the first unconnected multiplexer
    // input, such as "Input 01".
    if (source == nullptr || renderer == nullptr) {
      return E_POINTER;
    }
    if (StepFails("ICaptureGraphBuilder2::RenderStream")) {
      return E_FAIL;
    }
    Filter* from = Filter::FromBase(source);
    Filter* to = Filter::FromBase(renderer);
    if (from == nullptr || to == nullptr || graph_ == nullptr) {
      return VFW_E_CANNOT_RENDER;
    }
    Pin* out = FreeOutput(*from, 0);
    if (out == nullptr) {
      return VFW_E_CANNOT_RENDER;
    }
    if (compressor != nullptr) {
      Filter* c = Filter::FromBase(compressor);
      if (c == nullptr || c->FirstPin(PINDIR_INPUT) == nullptr) {
        return VFW_E_CANNOT_RENDER;
      }
      HRESULT hr = graph_->Connect(out, c->FirstPin(PINDIR_INPUT));
      if (FAILED(hr)) {
        return hr;
      }
      out = c->FirstPin(PINDIR_OUTPUT);
    }
    for (Pin* in : to->Pins()) {
      if (in->Direction() == PINDIR_INPUT && in->Peer() == nullptr) {
        return graph_->Connect(out, in);
      }
    }
    return VFW_E_CANNOT_CONNECT;
  }

private:
  // Depth-first: a filter's own free outputs are tried before those downstream of it, and depth
  // beyond 32 gives null, bounding cyclic graphs. For example, a source connected to a splitter
  // yields the splitter's first free output.
  static Pin* FreeOutput(Filter& filter, int depth) {
    if (depth > 32) {
      return nullptr;
    }
    for (Pin* p : filter.Pins()) {
      if (p->Direction() == PINDIR_OUTPUT && p->Peer() == nullptr) {
        return p;
      }
    }
    for (Pin* p : filter.Pins()) {
      if (p->Direction() == PINDIR_OUTPUT && p->Peer() != nullptr) {
        if (Pin* found = FreeOutput(p->Peer()->Owner(), depth + 1)) {
          return found;
        }
      }
    }
    return nullptr;
  }

  // Holds one reference, released in the destructor.
  IGraphBuilder* graph_ = nullptr;
};

} // namespace

IUnknown* NewCaptureGraphBuilder() {
  // The new builder's one reference belongs to the caller.
  return new CaptureGraphBuilder;
}

IUnknown* NewFilterGraph() {
  // Returned through IGraphBuilder, the same pointer QueryInterface gives for IUnknown's base.
  return static_cast<IGraphBuilder*>(new FilterGraph);
}

} // namespace qnvmedia
