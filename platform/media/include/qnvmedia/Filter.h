// The filters and pins of the media layer's graphs. The objects hold only the graph's shape:
// what is connected to what and each filter's settings; the graph's streaming thread does the
// work when it runs. A pin's reference count is its filter's, as in DirectShow's base classes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dshow.h"
#include "qnvmedia/ComObject.h"

namespace qnvmedia {

// What flows through a connection.
enum class MediaKind {
  ByteStream, // a file's bytes
  MpegVideo,  // MPEG-1 video elementary stream
  MpegAudio,  // MPEG audio, layers I-III
  Picture,    // decoded I420 pictures
  Pcm,        // decoded audio
  Compressed, // a video compressor's output
  Avi,        // the AVI multiplexer's output
};

// Which part a filter plays in a conversion graph.
enum class FilterRole {
  Source,
  Splitter,
  VideoDecoder,
  AudioDecoder,
  InPlace,
  Compressor,
  Mux,
  Writer
};

class Filter;

class Pin final : public IPin {
public:
  Pin(Filter& owner, std::u16string name, PIN_DIRECTION direction, std::vector<MediaKind> kinds);

  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override;
  ULONG WINAPI AddRef() override;
  ULONG WINAPI Release() override;
  HRESULT WINAPI Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT WINAPI Disconnect() override;
  HRESULT WINAPI ConnectedTo(IPin** pPin) override;
  HRESULT WINAPI QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT WINAPI QueryDirection(PIN_DIRECTION* pPinDir) override;

  [[nodiscard]] Filter& Owner() const { return owner_; }
  [[nodiscard]] const std::u16string& Name() const { return name_; }
  [[nodiscard]] PIN_DIRECTION Direction() const { return direction_; }
  // Input: what it accepts; output: what it gives (one kind).
  [[nodiscard]] const std::vector<MediaKind>& Kinds() const { return kinds_; }
  [[nodiscard]] Pin* Peer() const { return peer_; }
  void SetPeer(Pin* peer) { peer_ = peer; }

private:
  Filter& owner_;
  std::u16string name_;
  PIN_DIRECTION direction_;
  std::vector<MediaKind> kinds_;
  Pin* peer_ = nullptr; // the graph keeps both filters while connected
};

class Filter : public IBaseFilter, public RefCounted {
public:
  Filter(const CLSID& clsid, std::u16string defaultName, FilterRole role);
  ~Filter() override;

  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override;
  QNV_COM_REFCOUNT
  HRESULT WINAPI GetClassID(CLSID* pClassID) override;
  HRESULT WINAPI EnumPins(IEnumPins** ppEnum) override;
  HRESULT WINAPI FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT WINAPI QueryFilterInfo(FILTER_INFO* pInfo) override;
  HRESULT WINAPI JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;

  [[nodiscard]] FilterRole Role() const { return role_; }
  [[nodiscard]] IFilterGraph* Graph() const { return graph_; }
  [[nodiscard]] const std::u16string& Name() const { return name_; }
  [[nodiscard]] std::vector<Pin*> Pins() const;
  [[nodiscard]] Pin* FirstPin(PIN_DIRECTION direction) const;

  // Called on both filters before a connection of own to other is made; a failure refuses it.
  virtual HRESULT CheckConnect(Pin& own, Pin& other);
  // Called after a connection was made.
  virtual void Connected(Pin& /*pin*/) {}
  // Interfaces beyond IBaseFilter (ISpecifyPropertyPages ...), and those of a pin beyond IPin.
  virtual HRESULT ExtraInterface(REFIID riid, void** object);
  virtual HRESULT PinInterface(Pin& pin, REFIID riid, void** object);

  // The media layer's own filters answer this IID with their Filter*, not AddRef'ed.
  static const IID kFilterIid;
  static Filter* FromBase(IUnknown* unknown);

protected:
  Pin& AddPin(std::u16string name, PIN_DIRECTION direction, std::vector<MediaKind> kinds);

private:
  CLSID clsid_;
  std::u16string name_;
  FilterRole role_;
  IFilterGraph* graph_ = nullptr; // not AddRef'ed: the graph holds the filter, not back
  std::vector<std::unique_ptr<Pin>> pins_;
};

} // namespace qnvmedia
