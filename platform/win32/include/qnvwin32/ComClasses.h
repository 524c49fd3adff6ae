// The class table behind CoCreateInstance.
#pragma once

#include <functional>

#include "objbase.h"

namespace qnvwin32 {

// Makes an object of the class and returns the interface riid in *object, as a class factory's
// CreateInstance does.
using ComFactory = std::function<HRESULT(REFIID riid, void** object)>;

void RegisterComClass(const CLSID& clsid, ComFactory factory);

// CoInitialize calls minus CoUninitialize calls on the calling thread.
int ComInitializeCount();

} // namespace qnvwin32
