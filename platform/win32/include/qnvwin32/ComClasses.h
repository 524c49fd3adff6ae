// The class table behind CoCreateInstance.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "objbase.h"

namespace qnvwin32 {

// Makes an object of the class and returns the interface riid in *object, as a class factory's
// CreateInstance does.
using ComFactory = std::function<HRESULT(REFIID riid, void** object)>;

void RegisterComClass(const CLSID& clsid, ComFactory factory);
// Removes every registration of the class from this process's table (for tests).
void UnregisterComClass(const CLSID& clsid);

// "{0A56563B-276D-489B-9AB4-31300AFFB718}": the registry's form of a class id.
std::string GuidString(const GUID& guid);

// Shows OleCreatePropertyFrame's modal frame: caption (UTF-8), the objects and their pages. The
// window layer installs a frame; tests install a recorder. None: the frame closes at once.
using PropertyFramePresenter =
    std::function<HRESULT(HWND owner, const std::string& caption,
                          const std::vector<IUnknown*>& objects, const std::vector<CLSID>& pages)>;
void SetPropertyFramePresenter(PropertyFramePresenter presenter);

// CoInitialize calls minus CoUninitialize calls on the calling thread.
int ComInitializeCount();

} // namespace qnvwin32
