// The OLE property frame. Without a window layer the frame is shown by the presenter set
// through qnvwin32::SetPropertyFramePresenter; with none it closes at once (S_OK), as a user
// pressing OK would.
#pragma once

#include "ocidl.h"

#ifdef __cplusplus
QNV_BEGIN_C
QNV_API HRESULT WINAPI OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption,
                                              ULONG cObjects, IUnknown** ppUnk, ULONG cPages,
                                              const CLSID* pPageClsID, DWORD lcid, DWORD dwReserved,
                                              LPVOID pvReserved);
QNV_END_C
#endif
