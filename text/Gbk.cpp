#include "text/Gbk.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <optional>
#include <stdexcept>

namespace text {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD"; // U+FFFD

// One iconv conversion state, owned.
class Converter {
public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of in as it can; in is advanced past what was consumed. Returns 0 on
  // complete success, else the errno of the stop (EILSEQ invalid input, EINVAL incomplete).
  int Convert(std::string_view& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[256];
    while (!in.empty()) {
      // iconv's interface takes a non-const input pointer but does not write through it.
      char* inPtr = const_cast<char*>(in.data());
      std::size_t inLeft = in.size();
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      std::size_t result = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      int error = result == static_cast<std::size_t>(-1) ? errno : 0;
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      in.remove_prefix(in.size() - inLeft);
      if (error != 0 && error != E2BIG) {
        return error;
      }
    }
    return 0;
  }

private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at the start of s, or nothing when it is malformed
// (overlong forms, surrogates and code points past U+10FFFF included).
std::optional<std::size_t> Utf8SequenceLength(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(0);
  std::size_t length;
  std::uint32_t minimum;
  std::uint32_t code;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (s.size() < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return length;
}

bool IsGbkLeadByte(std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }

} // namespace

std::string GbkFromUtf8(std::string_view utf8) { return GbkFromUtf8(utf8, std::string::npos); }

std::string GbkFromUtf8(std::string_view utf8, std::size_t maxBytes) {
  Converter converter("GBK", "UTF-8");
  std::string out;
  std::string one;
  while (!utf8.empty()) {
    std::optional<std::size_t> length = Utf8SequenceLength(utf8);
    std::string_view character = utf8.substr(0, length.value_or(1));
    utf8.remove_prefix(character.size());
    one.clear();
    if (!length) {
      one = "?";
    } else if (character.size() == 1) {
      one = character;
    } else if (converter.Convert(character, one) != 0) {
      one = "?";
    }
    if (out.size() + one.size() > maxBytes) {
      break;
    }
    out += one;
  }
  return out;
}

std::string Utf8FromGbk(std::string_view gbk) {
  Converter converter("UTF-8", "GBK");
  std::string out;
  while (!gbk.empty()) {
    int error = converter.Convert(gbk, out);
    if (error == EINVAL) {
      break; // a lead byte without its trail byte at the end
    }
    if (error != 0 && !gbk.empty()) {
      out += kReplacementUtf8;
      gbk.remove_prefix(1);
    }
  }
  return out;
}

std::string_view FitGbkBytes(std::string_view gbk, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < gbk.size()) {
    std::size_t width = IsGbkLeadByte(static_cast<std::uint8_t>(gbk[end])) ? 2 : 1;
    // A lead byte without its trail byte is half a character and is not kept either.
    if (end + width > maxBytes || end + width > gbk.size()) {
      break;
    }
    end += width;
  }
  return gbk.substr(0, end);
}

std::string_view FitUtf8Bytes(std::string_view utf8, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < utf8.size()) {
    auto lead = static_cast<std::uint8_t>(utf8[end]);
    std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t width = 1;
    while (width < want && end + width < utf8.size() &&
           (static_cast<std::uint8_t>(utf8[end + width]) & 0xC0) == 0x80) {
      ++width;
    }
    if (end + width > maxBytes) {
      break;
    }
    end += width;
  }
  return utf8.substr(0, end);
}

void StoreGbkField(std::span<char> field, std::string_view utf8) {
  if (field.empty()) {
    return;
  }
  std::string gbk = GbkFromUtf8(utf8, field.size() - 1);
  std::fill(field.begin(), field.end(), '\0');
  std::memcpy(field.data(), gbk.data(), gbk.size());
}

std::string LoadGbkField(std::span<const char> field) { return Utf8FromGbk(FieldBytes(field)); }

} // namespace text
