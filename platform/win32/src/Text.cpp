// The ANSI code page of every "A" call is UTF-8, whatever the host's locale: the system's texts
// pass through unchanged, and Chinese file names reach the disk as the user typed them.
#include "Internal.h"
#include "qnvwin32/WideText.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// GetACP answers CP_UTF8, so CP_ACP and CP_OEMCP are read as UTF-8 too. Any other page makes both
// conversions fail with ERROR_INVALID_PARAMETER.
bool IsUtf8Page(UINT page) {
  return page == CP_ACP || page == CP_OEMCP || page == CP_UTF8;
}

// Decodes one character; malformed or overlong input yields U+FFFD for one byte.
char32_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t* used) {
  unsigned char b = s[0];
  *used = 1;
  if (b < 0x80) {
    return b;
  }
  // A lead byte F0 to F4 starts four bytes, the remaining bytes from E0 up start three, and C2 to
  // DF start two. C0, C1 and the continuation bytes 80 to BF give 0, so they yield U+FFFD.
  std::size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || len > n) {
    return kReplacement;
  }
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For example, E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
  char32_t c = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    // A byte that is not a continuation ends the sequence with *used left at 1, so the next call
    // decodes from the byte after the bad lead.
    if ((s[i] & 0xC0) != 0x80) {
      return kReplacement;
    }
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Two-byte overlongs were already ruled out by the C2 lower bound; here the overlong three- and
  // four-byte forms, values past U+10FFFF and surrogate halves are rejected.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return kReplacement;
  }
  *used = len;
  return c;
}

} // namespace

extern "C" {

UINT WINAPI GetACP(void) {
  return CP_UTF8;
}

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags*/, LPCSTR lpMultiByteStr,
                               int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsUtf8Page(CodePage) || lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, 0);
  }
  // A negative length reads up to the terminator and counts it, so the result includes the NUL.
  std::size_t n = cbMultiByte < 0 ? std::char_traits<char>::length(lpMultiByteStr) + 1
                                  : static_cast<std::size_t>(cbMultiByte);
  const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  std::size_t out = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t used = 0;
    char32_t c = DecodeUtf8(s + i, n - i, &used);
    i += used;
    // A scalar above U+FFFF takes a surrogate pair. For example, U+1F600 minus 0x10000 is 0xF600,
    // which gives D83D and DE00.
    std::size_t units = c >= 0x10000 ? 2 : 1;
    // When cchWideChar is 0 the call only measures: it returns the count and writes nothing.
    if (cchWideChar != 0) {
      // Running out of room fails the whole call with 0, even though earlier units are already
      // written.
      if (out + units > static_cast<std::size_t>(cchWideChar)) {
        return qnvwin32::Fail(ERROR_INSUFFICIENT_BUFFER, 0);
      }
      if (units == 2) {
        lpWideCharStr[out] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
        lpWideCharStr[out + 1] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        lpWideCharStr[out] = static_cast<WCHAR>(c);
      }
    }
    out += units;
  }
  return static_cast<int>(out);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD /*dwFlags*/, LPCWSTR lpWideCharStr,
                               int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                               LPCSTR /*lpDefaultChar*/, LPBOOL lpUsedDefaultChar) {
  if (!IsUtf8Page(CodePage) || lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, 0);
  }
  std::size_t n = 0;
  if (cchWideChar < 0) {
    while (lpWideCharStr[n] != 0) {
      ++n;
    }
    ++n;
  } else {
    n = static_cast<std::size_t>(cchWideChar);
  }
  // No default character is ever substituted, because lone halves become U+FFFD instead, so this
  // is always FALSE.
  if (lpUsedDefaultChar != nullptr) {
    *lpUsedDefaultChar = FALSE;
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = lpWideCharStr[i];
    // A high half followed by a low half joins into one scalar. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 &&
        lpWideCharStr[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (lpWideCharStr[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // A lone half is written as U+FFFD, which encodes as the three bytes EF BF BD.
      c = kReplacement; // half a pair
    }
    unsigned char bytes[4];
    std::size_t len = 0;
    if (c < 0x80) {
      bytes[len++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      bytes[len++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      bytes[len++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[len++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      bytes[len++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[len++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      bytes[len++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      bytes[len++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      bytes[len++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[len++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    // When cbMultiByte is 0 the call only measures, as the wide direction does.
    if (cbMultiByte != 0) {
      if (out + len > static_cast<std::size_t>(cbMultiByte)) {
        return qnvwin32::Fail(ERROR_INSUFFICIENT_BUFFER, 0);
      }
      for (std::size_t k = 0; k < len; ++k) {
        lpMultiByteStr[out + k] = static_cast<char>(bytes[k]);
      }
    }
    out += len;
  }
  return static_cast<int>(out);
}

} // extern "C"

namespace qnvwin32 {

std::string Utf8FromWide(LPCWSTR text) {
  if (text == nullptr) {
    return "";
  }
  // This first call measures the text with its NUL. A result of 1 means the text is empty, and 0
  // means the call failed.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) {
    return "";
  }
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  // The count included the terminator, which std::string keeps on its own.
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

} // namespace qnvwin32
