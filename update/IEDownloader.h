// TIEDownloader: the download object of the update program, a reference-counted COM object that
// is the IBindStatusCallback of URLDownloadToFileA. It starts with a count of 0 (the download
// service holds it for the call) and frees itself when the count returns to 0.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "urlmon.h"

namespace update {

class TIEDownloader final : public IBindStatusCallback {
public:
  // The owner's progress event; setting cancel stops the download at this chunk.
  using ProgressEvent = std::function<void(ULONG progress, ULONG progressMax, bool& cancel,
                                           const std::string& statusText, ULONG statusCode)>;

  // Made on the heap only: the object deletes itself on its last Release.
  static TIEDownloader* Create(ProgressEvent onProgress);

  // Fetches url into file (an absolute path); the download service's result.
  HRESULT Download(const std::string& url, const std::string& file);

  HRESULT WINAPI QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG WINAPI AddRef() override;
  ULONG WINAPI Release() override;
  HRESULT WINAPI OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT WINAPI GetPriority(LONG*) override { return S_OK; }
  HRESULT WINAPI OnLowResource(DWORD) override { return S_OK; }
  HRESULT WINAPI OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                            LPCWSTR szStatusText) override;
  HRESULT WINAPI OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  HRESULT WINAPI GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
  HRESULT WINAPI OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT WINAPI OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

private:
  explicit TIEDownloader(ProgressEvent onProgress) : onProgress_(std::move(onProgress)) {}
  ~TIEDownloader() = default;

  std::atomic<ULONG> refCount_{0};
  ProgressEvent onProgress_;
};

} // namespace update
