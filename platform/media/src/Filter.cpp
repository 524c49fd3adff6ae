// Pins and the filter base: connection bookkeeping, pin search and the filter's name.
#include "qnvmedia/Filter.h"

#include <algorithm>
#include <cstring>

#include "qnvmedia/TransInPlaceFilter.h"

namespace qnvmedia {

namespace {

// Copies at most room - 1 UTF-16 units and always writes a terminating zero, so a name that is too
// long is cut: a 200-unit name copied into the 128-unit MAX_FILTER_NAME keeps 127 units and the
// zero.
void CopyName(const std::u16string& name, WCHAR* out, std::size_t room) {
  std::size_t n = std::min(name.size(), room - 1);
  std::memcpy(out, name.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// Walks a snapshot of the filter's pins taken when EnumPins runs, so pins added later are not
// seen.
class PinEnumerator final : public IEnumPins, public RefCounted {
public:
  // The reference taken here and released in the destructor keeps the filter alive while the
  // enumerator lives. Since a pin's count is its filter's, this also keeps the listed pins alive.
  PinEnumerator(Filter& filter, std::vector<Pin*> pins) : filter_(filter), pins_(std::move(pins)) {
    filter_.AddRef();
  }
  ~PinEnumerator() override { filter_.Release(); }
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    return AnswerInterface(riid, object, {{&IID_IEnumPins, this}});
  }
  QNV_COM_REFCOUNT
  HRESULT WINAPI Next(ULONG count, IPin** out, ULONG* fetched) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    // Hands out up to count pins from the cursor, each AddRef'ed. With 3 pins, the cursor at 2 and
    // count 2, only one pin comes back, fetched is 1 and the result is S_FALSE.
    ULONG n = 0;
    while (n < count && next_ < pins_.size()) {
      out[n] = pins_[next_++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched != nullptr) {
      *fetched = n;
    }
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT WINAPI Skip(ULONG count) override {
    // Clamps the cursor at the end. Skipping exactly to the end answers S_FALSE, since no pin
    // remains.
    next_ = std::min(pins_.size(), next_ + count);
    return next_ < pins_.size() ? S_OK : S_FALSE;
  }
  HRESULT WINAPI Reset() override {
    next_ = 0;
    return S_OK;
  }

private:
  Filter& filter_;
  std::vector<Pin*> pins_;
  std::size_t next_ = 0;
};

} // namespace

// {6E7C5A21-3B0D-4F51-9C2E-51A7D0B4E3F8}: private to this layer.
const IID Filter::kFilterIid = {
    0x6E7C5A21, 0x3B0D, 0x4F51, {0x9C, 0x2E, 0x51, 0xA7, 0xD0, 0xB4, 0xE3, 0xF8}};

Pin::Pin(Filter& owner, std::u16string name, PIN_DIRECTION direction, std::vector<MediaKind> kinds)
    : owner_(owner), name_(std::move(name)), direction_(direction), kinds_(std::move(kinds)) {}

// Anything beyond IPin goes to the owning filter, so a derived filter can give its pins more
// interfaces. IUnknown is answered here with the IPin pointer.
HRESULT WINAPI Pin::QueryInterface(REFIID riid, void** object) {
  HRESULT hr = AnswerInterface(riid, object, {{&IID_IPin, this}});
  return hr == E_NOINTERFACE ? owner_.PinInterface(*this, riid, object) : hr;
}

// Forwarding the count ties each pin's life to its filter's. The Pin objects themselves are owned
// by the filter's pins_.
ULONG WINAPI Pin::AddRef() {
  return owner_.AddRef();
}

ULONG WINAPI Pin::Release() {
  return owner_.Release();
}

// Connect on an output pin connects it to the given input pin, directly: the graph inserts no
// filter between them.
HRESULT WINAPI Pin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* /*pmt*/) {
  // All checks run before either pin is changed, so any refusal leaves both pins unconnected.
  if (pReceivePin == nullptr) {
    return E_POINTER;
  }
  if (direction_ != PINDIR_OUTPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  PIN_INFO info{};
  if (FAILED(pReceivePin->QueryPinInfo(&info))) {
    return E_FAIL;
  }
  // FromBase takes no reference of its own, so dropping the one QueryPinInfo added still leaves
  // peerFilter held by the graph. A pin of a filter from outside this layer yields null and is
  // refused.
  Filter* peerFilter = Filter::FromBase(info.pFilter);
  if (info.pFilter != nullptr) {
    info.pFilter->Release();
  }
  if (peerFilter == nullptr) {
    return VFW_E_NO_ACCEPTABLE_TYPES;
  }
  Pin* input = nullptr;
  // The receive pin must be one of the peer filter's own pins, matched by pointer.
  for (Pin* p : peerFilter->Pins()) {
    if (static_cast<IPin*>(p) == pReceivePin) {
      input = p;
    }
  }
  if (input == nullptr || input->direction_ != PINDIR_INPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  if (peer_ != nullptr || input->peer_ != nullptr) {
    return VFW_E_ALREADY_CONNECTED;
  }
  if (owner_.Graph() == nullptr || peerFilter->Graph() != owner_.Graph()) {
    return VFW_E_NOT_IN_GRAPH;
  }
  // The output offers only its first kind, and that kind must be among those the input accepts.
  // For example, a Picture output may connect to an input that lists Picture.
  if (std::find(input->kinds_.begin(), input->kinds_.end(), kinds_.front()) ==
      input->kinds_.end()) {
    return VFW_E_NO_ACCEPTABLE_TYPES;
  }
  // Each filter may veto, the output's owner first and then the input's. For example, a
  // transform's output is refused until its input is connected.
  if (HRESULT hr = owner_.CheckConnect(*this, *input); FAILED(hr)) {
    return hr;
  }
  if (HRESULT hr = peerFilter->CheckConnect(*input, *this); FAILED(hr)) {
    return hr;
  }
  // Both peers are set before the Connected callbacks run, so a callback can already follow
  // Peer().
  peer_ = input;
  input->peer_ = this;
  owner_.Connected(*this);
  peerFilter->Connected(*input);
  return S_OK;
}

// Clears both ends, so calling it on either pin of a pair undoes the whole link. An unconnected
// pin answers S_FALSE.
HRESULT WINAPI Pin::Disconnect() {
  if (peer_ == nullptr) {
    return S_FALSE;
  }
  peer_->peer_ = nullptr;
  peer_ = nullptr;
  return S_OK;
}

HRESULT WINAPI Pin::ConnectedTo(IPin** pPin) {
  if (pPin == nullptr) {
    return E_POINTER;
  }
  *pPin = peer_;
  if (peer_ == nullptr) {
    return VFW_E_NOT_CONNECTED;
  }
  peer_->AddRef();
  return S_OK;
}

// The filter reference placed in pFilter belongs to the caller, who must release it.
HRESULT WINAPI Pin::QueryPinInfo(PIN_INFO* pInfo) {
  if (pInfo == nullptr) {
    return E_POINTER;
  }
  pInfo->pFilter = &owner_;
  owner_.AddRef();
  pInfo->dir = direction_;
  CopyName(name_, pInfo->achName, MAX_PIN_NAME);
  return S_OK;
}

HRESULT WINAPI Pin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (pPinDir == nullptr) {
    return E_POINTER;
  }
  *pPinDir = direction_;
  return S_OK;
}

Filter::Filter(const CLSID& clsid, std::u16string defaultName, FilterRole role)
    : clsid_(clsid), name_(std::move(defaultName)), role_(role) {}

// Unlinks every pin so that a peer still in the graph never keeps a pointer into a destroyed
// filter.
Filter::~Filter() {
  for (auto& pin : pins_) {
    pin->Disconnect();
  }
}

// The private IID is answered before the table and without AddRef, so FromBase can recover the
// Filter without changing its count. IUnknown is answered with the IBaseFilter pointer. Any other
// IID falls to ExtraInterface.
HRESULT WINAPI Filter::QueryInterface(REFIID riid, void** object) {
  if (object != nullptr && riid != nullptr && IsEqualIID(*riid, kFilterIid)) {
    *object = this;
    return S_OK;
  }
  HRESULT hr = AnswerInterface(riid, object, {{&IID_IBaseFilter, this}});
  return hr == E_NOINTERFACE ? ExtraInterface(riid, object) : hr;
}

HRESULT WINAPI Filter::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) {
    return E_POINTER;
  }
  *pClassID = clsid_;
  return S_OK;
}

// The new enumerator starts with a count of 1, and that reference passes to the caller.
HRESULT WINAPI Filter::EnumPins(IEnumPins** ppEnum) {
  if (ppEnum == nullptr) {
    return E_POINTER;
  }
  *ppEnum = new PinEnumerator(*this, Pins());
  return S_OK;
}

// The first pin whose name matches exactly is returned. The AddRef is the filter's, because a pin
// shares its filter's count.
HRESULT WINAPI Filter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (Id == nullptr || ppPin == nullptr) {
    return E_POINTER;
  }
  *ppPin = nullptr;
  for (auto& pin : pins_) {
    if (pin->Name() == Id) {
      *ppPin = pin.get();
      AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// The graph is AddRef'ed for the caller, even though the filter itself holds it without a
// reference.
HRESULT WINAPI Filter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (pInfo == nullptr) {
    return E_POINTER;
  }
  CopyName(name_, pInfo->achName, MAX_FILTER_NAME);
  pInfo->pGraph = graph_;
  if (graph_ != nullptr) {
    graph_->AddRef();
  }
  return S_OK;
}

// A null graph means the filter is leaving. It keeps its name but every connection is cut, so no
// pin in the graph points into a filter outside it.
HRESULT WINAPI Filter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  graph_ = pGraph;
  if (pGraph != nullptr && pName != nullptr) {
    name_ = pName;
  }
  if (pGraph == nullptr) {
    for (auto& pin : pins_) {
      pin->Disconnect();
    }
  }
  return S_OK;
}

// Returns raw pointers without references. They stay valid only while the filter lives.
std::vector<Pin*> Filter::Pins() const {
  std::vector<Pin*> pins;
  for (const auto& pin : pins_) {
    pins.push_back(pin.get());
  }
  return pins;
}

// Pins are searched in the order AddPin created them.
Pin* Filter::FirstPin(PIN_DIRECTION direction) const {
  for (const auto& pin : pins_) {
    if (pin->Direction() == direction) {
      return pin.get();
    }
  }
  return nullptr;
}

// A transform's output connects only once its input is connected, as DirectShow's base
// classes have it: before that it has no media type to offer.
HRESULT Filter::CheckConnect(Pin& own, Pin& /*other*/) {
  // Sources, splitters, multiplexers and writers are not in this list, so their outputs may
  // connect before their inputs.
  bool transform = role_ == FilterRole::VideoDecoder || role_ == FilterRole::AudioDecoder ||
                   role_ == FilterRole::InPlace || role_ == FilterRole::Compressor;
  if (transform && own.Direction() == PINDIR_OUTPUT) {
    Pin* input = FirstPin(PINDIR_INPUT);
    if (input == nullptr || input->Peer() == nullptr) {
      return VFW_E_NOT_CONNECTED;
    }
  }
  return S_OK;
}

HRESULT Filter::ExtraInterface(REFIID /*riid*/, void** /*object*/) {
  return E_NOINTERFACE;
}

HRESULT Filter::PinInterface(Pin& /*pin*/, REFIID /*riid*/, void** /*object*/) {
  return E_NOINTERFACE;
}

// The result carries no reference, so the caller must keep the object alive by other means. It is
// null for a null argument and for any object that does not answer kFilterIid.
Filter* Filter::FromBase(IUnknown* unknown) {
  void* object = nullptr;
  if (unknown == nullptr || FAILED(unknown->QueryInterface(&kFilterIid, &object))) {
    return nullptr;
  }
  return static_cast<Filter*>(object);
}

// Each pin lives in its own unique_ptr, so its address stays fixed as pins_ grows. Peers and
// enumerators therefore keep valid pointers.
Pin& Filter::AddPin(std::u16string name, PIN_DIRECTION direction, std::vector<MediaKind> kinds) {
  pins_.push_back(std::make_unique<Pin>(*this, std::move(name), direction, std::move(kinds)));
  return *pins_.back();
}

// Both pins carry only Picture, so the input connects only from a Picture output and the output
// only to an input that accepts Picture.
TransInPlaceFilter::TransInPlaceFilter(const CLSID& clsid, std::u16string defaultName)
    : Filter(clsid, std::move(defaultName), FilterRole::InPlace) {
  AddPin(u"Input", PINDIR_INPUT, {MediaKind::Picture});
  AddPin(u"Output", PINDIR_OUTPUT, {MediaKind::Picture});
}

} // namespace qnvmedia
