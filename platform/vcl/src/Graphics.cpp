/*
 * Maps colors to RGB values and gives fonts and pictures their GDI handles. TFont keeps its
 * attributes as fields and makes a handle only in GetHandle. That handle comes from a process-wide
 * table that gives one reference-counted handle to all fonts with the same name, height, style and
 * charset. Any attribute change drops the font's reference and fires OnChange, so the next
 * GetHandle looks up the new key. TPicture loads only .bmp files into a bitmap handle it owns,
 * records the bitmap's size and fires OnChange.
 */
#include "Graphics.h"

#include <map>
#include <tuple>

#include "SysUtils.h"

namespace vcl {

// A negative TColor names a system color, and its low byte is the index given to GetSysColor.
// Non-negative values are already RGB and pass through unchanged.
DWORD ColorToRGB(TColor color) {
  if (color < 0) {
    return GetSysColor(color & 0xFF);
  }
  return static_cast<DWORD>(color);
}

namespace {

// Computes number * numerator / denominator rounded to the nearest integer, with halves rounded
// away from zero. The product is taken in 64 bits so it cannot overflow int. The denominator must
// not be zero. Example: (-13, 72, 96) gives product -936, and (-936 - 48) / 96 truncates to -10,
// where the exact value is -9.75.
int MulDiv(int number, int numerator, int denominator) {
  long long product = static_cast<long long>(number) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

// Fonts alike share one handle, as the class library's font manager does: a form of many
// controls with one font makes one font. GUI thread, as the controls.
using FontKey = std::tuple<String, int, TFontStyles, TFontCharset>;
// One table entry: the GDI handle and the number of TFont objects currently holding it.
struct SharedFont {
  HFONT handle;
  int users;
};

std::map<FontKey, SharedFont>& SharedFonts() {
  // Allocated once and never deleted, so the table stays usable from font destructors that run
  // during static destruction at exit.
  static auto* fonts = new std::map<FontKey, SharedFont>;
  return *fonts;
}

// An existing key returns the stored handle and counts one more user. Otherwise CreateFontA is
// called with the height as given (a negative height asks for that character height in pixels) and
// bold, italic, underline and strike-out taken from the style bits. The new handle is stored with
// one user.
HFONT AcquireFont(const FontKey& key) {
  auto& fonts = SharedFonts();
  if (auto it = fonts.find(key); it != fonts.end()) {
    ++it->second.users;
    return it->second.handle;
  }
  const auto& [name, height, style, charset] = key;
  HFONT handle = CreateFontA(height, 0, 0, 0, (style & fsBold) != 0 ? FW_BOLD : FW_NORMAL,
                             (style & fsItalic) != 0, (style & fsUnderline) != 0,
                             (style & fsStrikeOut) != 0, charset, 0, 0, 0, 0, name.c_str());
  fonts[key] = SharedFont{handle, 1};
  return handle;
}

// TFont keeps only the handle, not the key, so the table is searched by handle. The GDI object is
// deleted and the entry erased when the last user lets go. A handle not in the table is ignored.
void ReleaseFont(HFONT handle) {
  auto& fonts = SharedFonts();
  for (auto it = fonts.begin(); it != fonts.end(); ++it) {
    if (it->second.handle == handle) {
      if (--it->second.users == 0) {
        DeleteObject(handle);
        fonts.erase(it);
      }
      return;
    }
  }
}

} // namespace

// TFont

TFont::TFont() = default;

TFont::~TFont() {
  ReleaseHandle();
}

// const because GetHandle, also const, fills handle_ lazily. Clearing handle_ keeps a later
// release from dropping the shared reference twice.
void TFont::ReleaseHandle() const {
  if (handle_ != nullptr) {
    ReleaseFont(handle_);
    handle_ = nullptr;
  }
}

void TFont::Changed() {
  // The handle is dropped before OnChange runs, so a listener that calls GetHandle gets a handle
  // for the new attributes.
  ReleaseHandle();
  if (OnChange) {
    OnChange(this);
  }
}

void TFont::Assign(const TFont& source) {
  if (&source == this) {
    return;
  }
  // When every field, color included, already matches, nothing changes and no OnChange fires.
  if (name_ == source.name_ && height_ == source.height_ && color_ == source.color_ &&
      style_ == source.style_ && charset_ == source.charset_) {
    return;
  }
  name_ = source.name_;
  height_ = source.height_;
  color_ = source.color_;
  style_ = source.style_;
  charset_ = source.charset_;
  Changed();
}

void TFont::SetName(String name) {
  if (name != name_) {
    name_ = std::move(name);
    Changed();
  }
}

// Converts pixel height to points. Heights are stored negative (character height), hence the sign
// flip. Example: PixelsPerInch 96 and height -16 give -MulDiv(-16, 72, 96) = 12.
int TFont::GetSize() const {
  return -MulDiv(height_, 72, PixelsPerInch);
}

void TFont::SetSize(int size) {
  // The inverse of GetSize. Size 12 at 96 pixels per inch gives height -MulDiv(12, 96, 72) = -16.
  SetHeight(-MulDiv(size, PixelsPerInch, 72));
}

void TFont::SetHeight(int height) {
  if (height != height_) {
    height_ = height;
    Changed();
  }
}

// Color is not part of the shared-font key. The change still releases the handle, and the next
// GetHandle gets the same shared font back.
void TFont::SetColor(TColor color) {
  if (color != color_) {
    color_ = color;
    Changed();
  }
}

void TFont::SetStyle(TFontStyles style) {
  if (style != style_) {
    style_ = style;
    Changed();
  }
}

void TFont::SetCharset(TFontCharset charset) {
  if (charset != charset_) {
    charset_ = charset;
    Changed();
  }
}

HFONT TFont::GetHandle() const {
  if (handle_ == nullptr) {
    handle_ = AcquireFont(FontKey{name_, height_, style_, charset_});
  }
  return handle_;
}

// TPicture

TPicture::~TPicture() {
  if (bitmap_ != nullptr) {
    DeleteObject(bitmap_);
  }
}

// Raises EFOpenError for a missing path or a directory. Raises EInvalidGraphic for any extension
// other than .bmp (compared case-insensitively). Otherwise loads the bitmap and replaces the
// current one.
void TPicture::LoadFromFile(const String& fileName) {
  DWORD attributes = GetFileAttributesA(fileName.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw EFOpenError("Cannot open file \"" + fileName + "\"");
  }
  std::size_t dot = fileName.find_last_of(".\\/");
  // The extension counts only when the last '.', '\\' or '/' is a dot. For "C:\\a.dir\\file" the
  // last match is a backslash, so the extension is empty and the file is rejected.
  String extension = dot != String::npos && fileName[dot] == '.' ? fileName.substr(dot) : "";
  if (!SameText(extension, ".bmp")) {
    throw EInvalidGraphic("Unknown picture file extension (" + extension + ")");
  }
  auto* bitmap = static_cast<HBITMAP>(
      LoadImageA(nullptr, fileName.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (bitmap == nullptr) {
    // ERROR_INVALID_DATA marks a file that opened but holds no valid bitmap. Any other failure is
    // reported as an open error.
    if (GetLastError() == ERROR_INVALID_DATA) {
      throw EInvalidGraphic("Bitmap image is not valid");
    }
    throw EFOpenError("Cannot open file \"" + fileName + "\"");
  }
  BITMAP bm{};
  GetObjectA(bitmap, sizeof bm, &bm);
  // The old bitmap is deleted only after the new one has loaded, so a failed load leaves the
  // picture unchanged.
  if (bitmap_ != nullptr) {
    DeleteObject(bitmap_);
  }
  bitmap_ = bitmap;
  width_ = bm.bmWidth;
  height_ = bm.bmHeight;
  if (OnChange) {
    OnChange(this);
  }
}

} // namespace vcl
