/*
 * Downloads a URL to a file through URLDownloadToFileA, with this object as the bind status
 * callback. Download first removes any cached copy of the URL, then passes itself both as caller
 * and as callback. OnProgress converts the status text to narrow ASCII, calls the owner's event,
 * and turns its cancel flag into E_FAIL; the other callbacks just return S_OK.
 */
#include "update/IEDownloader.h"

#include <vector>

#include "wininet.h"

namespace update {

TIEDownloader* TIEDownloader::Create(ProgressEvent onProgress) {
  return new TIEDownloader(std::move(onProgress));
}

HRESULT TIEDownloader::Download(const std::string& url, const std::string& file) {
  // A cached copy would be served instead of the site's file: drop it first.
  std::vector<char> buffer(800);
  // The size is in/out: the buffer's capacity going in, the bytes needed coming back.
  DWORD size = static_cast<DWORD>(buffer.size());
  auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOA*>(buffer.data());
  if (GetUrlCacheEntryInfoA(url.c_str(), info, &size) && info->lpszLocalFileName != nullptr) {
    DeleteUrlCacheEntryA(url.c_str());
  }
  // The object is passed as caller and as callback; the download service holds the references that
  // keep it alive during the call.
  return URLDownloadToFileA(this, url.c_str(), file.c_str(), 0, this);
}

HRESULT TIEDownloader::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) {
    return E_POINTER;
  }
  if (IsEqualGUID(*riid, IID_IUnknown) || IsEqualGUID(*riid, IID_IBindStatusCallback)) {
    *ppvObject = static_cast<IBindStatusCallback*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG TIEDownloader::AddRef() {
  return ++refCount_;
}

ULONG TIEDownloader::Release() {
  ULONG count = --refCount_;
  // When the count reaches zero the object deletes itself, so no member may be touched after that
  // Release.
  if (count == 0) {
    delete this;
  }
  return count;
}

HRESULT TIEDownloader::OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                                  LPCWSTR szStatusText) {
  bool cancel = false;
  if (onProgress_) {
    std::string status;
    // UTF-16 units above 0x7F become '?'; a null status text gives an empty string.
    for (const WCHAR* p = szStatusText; p != nullptr && *p != 0; ++p) {
      status += *p < 0x80 ? static_cast<char>(*p) : '?';
    }
    onProgress_(ulProgress, ulProgressMax, cancel, status, ulStatusCode);
  }
  // Returning E_FAIL from a progress report ends the download.
  return cancel ? E_FAIL : S_OK;
}

} // namespace update
