// The library's DirectShow helpers: compressor enumeration, the Running Object Table entry of a
// graph, filter creation, pin search and the wiring from the source to the two decoders.
#pragma once

#include <functional>
#include <string>

#include "dshow.h"

namespace qncvkrn {

// Calls found for the friendly name of each moniker of the video compressor category, in the
// category's order. stopAtUnreadable: the first moniker whose name cannot be read ends the walk
// (else it is skipped). The result is S_OK, or the failing HRESULT of the two creation steps
// (*step tells which: 22 the device enumerator, 23 the category).
using CompressorVisitor = std::function<bool(IMoniker* moniker, const std::string& name)>;
HRESULT EnumerateCompressors(bool stopAtUnreadable, const CompressorVisitor& found, int* step);

// The graph in the Running Object Table under "FilterGraph <address> pid <pid>".
HRESULT AddGraphToRot(IUnknown* graph, DWORD* registration);
void RemoveGraphFromRot(DWORD registration);

// Creates a filter of the class and adds it to the graph under the name; null when either fails.
IBaseFilter* CreateFilter(const CLSID& clsid, IGraphBuilder* graph, LPCWSTR name);

// The first pin of the direction whose name matches (case-insensitive; null name: any), AddRef'ed.
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION direction, LPCWSTR name);

void ConnectSourceToDecoders(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* splitter,
                             IBaseFilter* videoDecoder, IBaseFilter* audioDecoder);

std::string Utf8(LPCWSTR text);
std::u16string Utf16(const std::string& text);

} // namespace qncvkrn
