// CString::Format's conversions, one snprintf per conversion with its one typed argument.
#include <cstdio>
#include <cstring>

#include "afx.h"

namespace qnvafx {

namespace {

using Kind = FormatArg::Kind;

// Width is the integer size a length modifier asks for, and each integer is cut to it before
// printing.
enum class Width { Bits8, Bits16, Bits32, Bits64 };

// Reader hands out the arguments in order. Past the end it gives a default FormatArg, so a format
// with more conversions than arguments never reads past the array.
struct Reader {
  const FormatArg* args;
  std::size_t count;
  std::size_t next = 0;

  FormatArg Take() { return next < count ? args[next++] : FormatArg{}; }
};

// An argument of any numeric kind converts to the type the conversion needs, and every other kind
// reads as zero.
long long AsSigned(const FormatArg& arg) {
  switch (arg.kind) {
  case Kind::Signed:
    return arg.i;
  case Kind::Unsigned:
    return static_cast<long long>(arg.u);
  case Kind::Real:
    return static_cast<long long>(arg.d);
  default:
    return 0;
  }
}

unsigned long long AsUnsigned(const FormatArg& arg) {
  switch (arg.kind) {
  case Kind::Signed:
    return static_cast<unsigned long long>(arg.i);
  case Kind::Unsigned:
    return arg.u;
  case Kind::Real:
    return static_cast<unsigned long long>(arg.d);
  default:
    return 0;
  }
}

double AsReal(const FormatArg& arg) {
  switch (arg.kind) {
  case Kind::Signed:
    return static_cast<double>(arg.i);
  case Kind::Unsigned:
    return static_cast<double>(arg.u);
  case Kind::Real:
    return arg.d;
  default:
    return 0;
  }
}

// Narrowed keeps only the bits of the modifier's type. With hh, 300 becomes 44, and with h, 40000
// becomes -25536.
long long Narrowed(long long value, Width width) {
  switch (width) {
  case Width::Bits8:
    return static_cast<signed char>(value);
  case Width::Bits16:
    return static_cast<short>(value);
  case Width::Bits32:
    return static_cast<int>(value);
  default:
    return value;
  }
}

unsigned long long Narrowed(unsigned long long value, Width width) {
  switch (width) {
  case Width::Bits8:
    return static_cast<unsigned char>(value);
  case Width::Bits16:
    return static_cast<unsigned short>(value);
  case Width::Bits32:
    return static_cast<unsigned int>(value);
  default:
    return value;
  }
}

// Append measures with a null buffer first. It then grows out by the length plus one for the
// terminator snprintf writes, and trims that terminator off again.
template <typename... T> void Append(std::string* out, const std::string& spec, T... value) {
  // The conversion is ours, built from the flags, width and precision that were parsed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  int n = std::snprintf(nullptr, 0, spec.c_str(), value...);
  // A format error, or an empty result, adds nothing to out.
  if (n <= 0) {
    return;
  }
  std::size_t at = out->size();
  out->resize(at + static_cast<std::size_t>(n) + 1);
  std::snprintf(out->data() + at, static_cast<std::size_t>(n) + 1, spec.c_str(), value...);
#pragma GCC diagnostic pop
  out->resize(at + static_cast<std::size_t>(n));
}

// Width and precision as digits or "*" (an argument; a negative width aligns left).
bool Number(const char*& p, Reader& reader, std::string* spec, bool precision) {
  if (*p == '*') {
    ++p;
    // A starred value is clamped to 4096, like typed digits. A starred negative width becomes the
    // '-' flag, so -5 gives "-5".
    long long value = AsSigned(reader.Take());
    if (!precision && value < 0) {
      *spec += '-';
      value = -value;
    }
    if (precision && value < 0) {
      return false; // a negative precision is as none
    }
    *spec += std::to_string(std::min<long long>(value, 4096));
    return true;
  }
  // Digits are clamped as they are read, so a long run cannot overflow: "99999" yields 4096.
  bool any = false;
  long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = std::min<long long>(value * 10 + (*p - '0'), 4096);
    ++p;
    any = true;
  }
  if (any) {
    *spec += std::to_string(value);
  }
  return any;
}

} // namespace

// Plain text is copied, and each conversion is rebuilt as a spec for snprintf that takes exactly
// one argument.
std::string FormatText(const char* format, const FormatArg* args, std::size_t count) {
  std::string out;
  if (format == nullptr) {
    return out;
  }
  Reader reader{args, count};
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    // "%%" gives one percent sign and takes no argument.
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    std::string spec = "%";
    // Each flag character is copied into the spec in the order written.
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
      spec += *p++;
    }
    // A starred width takes its argument here, before the value it applies to.
    Number(p, reader, &spec, false);
    if (*p == '.') {
      ++p;
      std::string precision;
      spec += Number(p, reader, &precision, true) ? "." + precision : std::string(".0");
      if (precision.empty()) {
        spec.resize(spec.size() - 2); // a negative precision: none
      }
    }
    // The default is 32 bits, the size of int and of Windows' long.
    Width width = Width::Bits32;
    bool pointerSized = false;
    // The I64 and I32 modifiers are matched before a bare I, which means pointer size.
    if (std::strncmp(p, "I64", 3) == 0) {
      width = Width::Bits64;
      p += 3;
    } else if (std::strncmp(p, "I32", 3) == 0) {
      p += 3;
    } else if (*p == 'I') {
      pointerSized = true;
      ++p;
    } else if (p[0] == 'h' && p[1] == 'h') {
      width = Width::Bits8;
      p += 2;
    } else if (*p == 'h') {
      width = Width::Bits16;
      ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      width = Width::Bits64;
      p += 2;
    } else if (*p == 'l' || *p == 'L' || *p == 'w') {
      ++p; // Windows' long is 32 bits; L marks a long double, which is a double here
    } else if (*p == 'z' || *p == 'j' || *p == 't') {
      pointerSized = true;
      ++p;
    }
    // Pointer-sized modifiers print as 64-bit values.
    if (pointerSized) {
      width = Width::Bits64;
    }
    char conversion = *p;
    if (conversion == '\0') {
      out.append(start); // a cut conversion stays as written
      break;
    }
    ++p;
    switch (conversion) {
    case 'd':
    case 'i':
      // Every integer goes through "ll" with a long long after narrowing, so the value always
      // matches the spec. For example, "%hd" with 70000 prints 4464.
      Append(&out, spec + "lld", Narrowed(AsSigned(reader.Take()), width));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      Append(&out, spec + "ll" + conversion, Narrowed(AsUnsigned(reader.Take()), width));
      break;
    case 'c':
    case 'C':
      // %c and %C both print the argument's low byte as one char.
      Append(&out, spec + "c", static_cast<int>(static_cast<unsigned char>(AsSigned(reader.Take()))));
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      // Floating conversions keep the spec as parsed and print a double.
      Append(&out, spec + conversion, AsReal(reader.Take()));
      break;
    case 's':
    case 'S': {
      FormatArg arg = reader.Take();
      const char* text = "";
      if (arg.kind == Kind::Text) {
        // A null text prints "(null)", and an argument that is not text prints as empty.
        text = arg.s != nullptr ? arg.s : "(null)";
      }
      Append(&out, spec + "s", text);
      break;
    }
    case 'p': {
      FormatArg arg = reader.Take();
      auto value = arg.kind == Kind::Pointer || arg.kind == Kind::Text
                       ? reinterpret_cast<unsigned long long>(arg.kind == Kind::Pointer ? arg.p
                                                                                        : arg.s)
                       : AsUnsigned(arg);
      // %p ignores the parsed flags, width and precision. It always prints 16 upper-case hex
      // digits, so 0x1A0 shows as 00000000000001A0.
      Append(&out, std::string("%016llX"), value);
      break;
    }
    case 'n':
      reader.Take(); // writes nothing through a pointer it was given
      break;
    default:
      // The unknown letter is kept too, so "%q" stays "%q" and takes no argument.
      out.append(start, p); // not a conversion: as written
      break;
    }
  }
  return out;
}

} // namespace qnvafx
