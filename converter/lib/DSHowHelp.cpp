/*
 * Wraps the DirectShow chores the converter needs. It walks the video compressor category and
 * hands each readable friendly name to a visitor, registers a graph in the Running Object Table
 * and revokes that entry, creates filters in a graph, and finds pins by direction and name. The
 * wiring from source through splitter to the two decoders is built on FindPin. Filters and pins
 * returned as raw pointers carry a reference the caller must release, and the registration value
 * from AddGraphToRot is what RemoveGraphFromRot needs.
 */
#include "converter/lib/DSHowHelp.h"

#include <cstdio>

#include "qnvmedia/ComObject.h"
#include "qnvwin32/WideText.h"
#include "windows.h"

namespace qncvkrn {

using qnvmedia::ComPtr;

std::u16string Utf16(const std::string& text) {
  // With length -1 the count includes the terminating NUL, so 0 (failure) and 1 (empty text) both
  // give an empty result; "ab" gives n = 3.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 1) {
    return u"";
  }
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  // Drops the NUL the conversion wrote, so "ab" ends with size 2.
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

HRESULT EnumerateCompressors(bool stopAtUnreadable, const CompressorVisitor& found, int* step) {
  ComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(&CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                &IID_ICreateDevEnum, devices.OutVoid());
  if (FAILED(hr) || !devices) {
    *step = 22;
    return FAILED(hr) ? hr : E_FAIL;
  }
  ComPtr<IEnumMoniker> category;
  hr = devices->CreateClassEnumerator(&CLSID_VideoCompressorCategory, category.Out(), 0);
  if (hr != S_OK || !category) {
    *step = 23;
    return FAILED(hr) ? hr : E_FAIL;
  }
  ComPtr<IMoniker> moniker;
  while (category->Next(1, moniker.Out(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    VARIANT name;
    VariantInit(&name);
    // The chain stops at the first failure, and the VT_BSTR check ensures bstrVal is the variant's
    // live member before it is read.
    bool readable =
        SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, &IID_IPropertyBag, bag.OutVoid())) &&
        bag && SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR;
    std::string text = readable ? qnvwin32::Utf8FromWide(name.bstrVal) : "";
    // Cleared before the break and continue below, so no path keeps the BSTR.
    VariantClear(&name);
    if (!readable) {
      if (stopAtUnreadable) {
        break;
      }
      continue;
    }
    if (!found(moniker.Get(), text)) {
      break;
    }
  }
  // The list running out, a stop by the visitor and a stop at an unreadable name all give S_OK.
  return S_OK;
}

HRESULT AddGraphToRot(IUnknown* graph, DWORD* registration) {
  ComPtr<IRunningObjectTable> table;
  HRESULT hr = GetRunningObjectTable(0, table.Out());
  if (FAILED(hr)) {
    return hr;
  }
  char item[64];
  // Low 32 bits of the graph's address and the process id as 8 lowercase hex digits each, e.g.
  // "FilterGraph 1234abcd pid 00000010".
  std::snprintf(item, sizeof item, "FilterGraph %08x pid %08x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(graph) & 0xFFFFFFFFu),
                static_cast<unsigned>(GetCurrentProcessId()));
  ComPtr<IMoniker> moniker;
  hr = CreateItemMoniker(u"!", Utf16(item).c_str(), moniker.Out());
  if (FAILED(hr)) {
    return hr;
  }
  return table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker.Get(), registration);
}

void RemoveGraphFromRot(DWORD registration) {
  ComPtr<IRunningObjectTable> table;
  if (SUCCEEDED(GetRunningObjectTable(0, table.Out()))) {
    table->Revoke(registration);
  }
}

IBaseFilter* CreateFilter(const CLSID& clsid, IGraphBuilder* graph, LPCWSTR name) {
  IBaseFilter* filter = nullptr;
  if (FAILED(CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &IID_IBaseFilter,
                              reinterpret_cast<void**>(&filter))) ||
      filter == nullptr) {
    return nullptr;
  }
  if (FAILED(graph->AddFilter(filter, name))) {
    // Drops the creation reference so a failed add leaves nothing behind for the caller to
    // release.
    filter->Release();
    return nullptr;
  }
  return filter;
}

IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION direction, LPCWSTR name) {
  if (filter == nullptr) {
    return nullptr;
  }
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out()))) {
    return nullptr;
  }
  // Folds only ASCII A to Z; other units compare exactly.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d{};
    bool match = SUCCEEDED(pin->QueryDirection(&d)) && d == direction;
    if (match && name != nullptr) {
      PIN_INFO info{};
      match = SUCCEEDED(pin->QueryPinInfo(&info));
      // QueryPinInfo hands back a referenced owning filter, released here at once.
      if (info.pFilter != nullptr) {
        info.pFilter->Release();
      }
      std::u16string_view a(info.achName);
      std::u16string_view b(name);
      match = match && a.size() == b.size();
      for (std::size_t i = 0; match && i < a.size(); ++i) {
        match = lower(a[i]) == lower(b[i]);
      }
    }
    if (match) {
      return pin;
    }
    // A pin that does not match gives back the reference Next handed out.
    pin->Release();
  }
  return nullptr;
}

void ConnectSourceToDecoders(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* splitter,
                             IBaseFilter* videoDecoder, IBaseFilter* audioDecoder) {
  ComPtr<IPin> output(FindPin(source, PINDIR_OUTPUT, u"Output"));
  ComPtr<IPin> input(FindPin(splitter, PINDIR_INPUT, u"Input"));
  // Nothing is wired to the decoders unless source and splitter connect; the audio and video links
  // below are tried independently and their failures ignored.
  if (!output || !input || FAILED(graph->Connect(output.Get(), input.Get()))) {
    return;
  }
  ComPtr<IPin> audio(FindPin(splitter, PINDIR_OUTPUT, u"Audio"));
  ComPtr<IPin> audioIn(FindPin(audioDecoder, PINDIR_INPUT, nullptr));
  if (audio && audioIn) {
    graph->Connect(audio.Get(), audioIn.Get());
  }
  ComPtr<IPin> video(FindPin(splitter, PINDIR_OUTPUT, u"Video"));
  ComPtr<IPin> videoIn(FindPin(videoDecoder, PINDIR_INPUT, nullptr));
  if (video && videoIn) {
    graph->Connect(video.Get(), videoIn.Get());
  }
}

} // namespace qncvkrn
