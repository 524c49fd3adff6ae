/*
 * Loads, copies and frees the GDI bitmap and icon handles behind TBitmap and TIcon. Each object
 * owns its handle: SetHandle frees the old one, records the new size and fires OnChange, while
 * ReleaseHandle gives the handle to the caller unfreed. Files are checked first, so a missing file
 * raises EFOpenError and a file the loader rejects with ERROR_INVALID_DATA raises EInvalidGraphic.
 */
#include <cstdio>
#include <vector>

#include <windows.h>

#include "Graphics.h"
#include "qnvuser/User.h"

namespace vcl {

namespace {

// The file must be there (EFOpenError) before its contents are judged.
void RequireFile(const String& fileName) {
  DWORD attributes = GetFileAttributesA(fileName.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw EFOpenError("Cannot open file \"" + fileName + "\"");
  }
}

// Loads one picture of the type; the handle, or the exception of the failure.
HANDLE LoadPicture(const String& fileName, UINT type, const char* invalid) {
  RequireFile(fileName);
  // Cleared so the check below sees only this load's error.
  SetLastError(0);
  HANDLE picture = LoadImageA(nullptr, fileName.c_str(), type, 0, 0, LR_LOADFROMFILE);
  if (picture == nullptr) {
    if (GetLastError() == ERROR_INVALID_DATA) {
      throw EInvalidGraphic(invalid);
    }
    throw EFOpenError("Cannot open file \"" + fileName + "\"");
  }
  return picture;
}

} // namespace

// TBitmap

TBitmap::~TBitmap() {
  if (handle_ != nullptr) {
    DeleteObject(handle_);
  }
}

void TBitmap::Changed() {
  if (OnChange) {
    OnChange(this);
  }
}

void TBitmap::LoadFromFile(const String& fileName) {
  SetHandle(static_cast<HBITMAP>(LoadPicture(fileName, IMAGE_BITMAP, "Bitmap image is not valid")));
}

void TBitmap::SetHandle(HBITMAP handle) {
  // Returning early keeps the current handle from being deleted under its owner.
  if (handle == handle_) {
    return;
  }
  if (handle_ != nullptr) {
    DeleteObject(handle_);
  }
  handle_ = handle;
  BITMAP bm{};
  // A null handle or one GetObjectA cannot read gives a size of 0 by 0.
  if (handle_ == nullptr || GetObjectA(handle_, sizeof bm, &bm) == 0) {
    bm = BITMAP{};
  }
  width_ = bm.bmWidth;
  height_ = bm.bmHeight;
  Changed();
}

// The caller now owns the handle; neither SetHandle nor the destructor will free it.
HBITMAP TBitmap::ReleaseHandle() {
  HBITMAP handle = handle_;
  handle_ = nullptr;
  width_ = 0;
  height_ = 0;
  Changed();
  return handle;
}

// Copies the pixels through two memory DCs so each bitmap owns its own handle; an empty source
// leaves this bitmap empty. The transparency fields are set before SetHandle so OnChange already
// sees them.
void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) {
    return;
  }
  HBITMAP copy = nullptr;
  if (source.handle_ != nullptr) {
    copy = CreateCompatibleBitmap(nullptr, source.width_, source.height_);
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    SelectObject(from, source.handle_);
    SelectObject(to, copy);
    BitBlt(to, 0, 0, source.width_, source.height_, from, 0, 0, SRCCOPY);
    DeleteDC(to);
    DeleteDC(from);
  }
  transparent_ = source.transparent_;
  colorSet_ = source.colorSet_;
  transparentColor_ = source.transparentColor_;
  SetHandle(copy);
}

void TBitmap::SetTransparent(bool value) {
  if (value != transparent_) {
    transparent_ = value;
    Changed();
  }
}

// Without a set colour it is the bottom-left pixel; an empty bitmap or an unreadable pixel gives
// clBlack.
TColor TBitmap::GetTransparentColor() const {
  if (colorSet_) {
    return transparentColor_;
  }
  if (handle_ == nullptr || height_ == 0) {
    return clBlack;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, handle_);
  COLORREF pixel = GetPixel(dc, 0, height_ - 1);
  DeleteDC(dc);
  return pixel == CLR_INVALID ? clBlack : static_cast<TColor>(pixel);
}

void TBitmap::SetTransparentColor(TColor color) {
  colorSet_ = true;
  transparentColor_ = color;
  Changed();
}

// TIcon

TIcon::~TIcon() {
  if (handle_ != nullptr) {
    DestroyIcon(handle_);
  }
}

void TIcon::Changed() {
  if (OnChange) {
    OnChange(this);
  }
}

void TIcon::LoadFromFile(const String& fileName) {
  SetHandle(static_cast<HICON>(LoadPicture(fileName, IMAGE_ICON, "Icon image is not valid")));
}

void TIcon::SetHandle(HICON handle) {
  if (handle == handle_) {
    return;
  }
  if (handle_ != nullptr) {
    DestroyIcon(handle_);
  }
  handle_ = handle;
  width_ = 0;
  height_ = 0;
  // The size as the icon's file states it: a byte a side in its one entry, 0 for 256.
  std::vector<unsigned char> file =
      handle_ != nullptr ? qnvuser::IconFileBytes(handle_) : std::vector<unsigned char>{};
  // Eight bytes are the six of the header plus the first entry's width and height; shorter data
  // leaves the size 0 by 0.
  if (file.size() >= 8) {
    width_ = file[6] == 0 ? 256 : file[6];
    height_ = file[7] == 0 ? 256 : file[7];
  }
  Changed();
}

HICON TIcon::ReleaseHandle() {
  HICON handle = handle_;
  handle_ = nullptr;
  width_ = 0;
  height_ = 0;
  Changed();
  return handle;
}

void TIcon::SaveToFile(const String& fileName) const {
  std::vector<unsigned char> file =
      handle_ != nullptr ? qnvuser::IconFileBytes(handle_) : std::vector<unsigned char>{};
  // No handle, or an icon that gives no bytes, raises EInvalidGraphic before any file is made.
  if (file.empty()) {
    throw EInvalidGraphic("Icon image is not valid");
  }
  HANDLE out = CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    throw EFCreateError("Cannot create file \"" + fileName + "\"");
  }
  DWORD written = 0;
  BOOL ok = WriteFile(out, file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
  CloseHandle(out);
  // A failed or short write deletes the file, so no partial icon stays behind.
  if (!ok || written != file.size()) {
    DeleteFileA(fileName.c_str());
    throw EFCreateError("Cannot write file \"" + fileName + "\"");
  }
}

} // namespace vcl
