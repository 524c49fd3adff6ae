/*
 * Turns a node's UTF-8 name into the identifiers written into the ISO and Joliet trees and the
 * volume descriptors, and turns identifiers read from an image back into names. ISO forms go
 * through GBK with a byte cap. Joliet forms are UTF-16, cut by CutUtf16 so a surrogate pair is
 * never split. Siblings whose cut names collide get "~N" suffixes.
 */
#include "isoeditor/IsoNames.h"

#include <unordered_set>

#include "text/Gbk.h"
#include "text/Utf16.h"

namespace iso {

namespace {

// Folds only A-Z, so collision checks treat names differing just in ASCII case as equal; other
// letters stay distinct.
std::u16string FoldAscii(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  return s;
}

// At most max units, never ending on the high half of a surrogate pair.
std::u16string CutUtf16(std::u16string s, std::size_t max) {
  if (s.size() > max) {
    s.resize(max);
    // A trailing high surrogate would lose its low half, so it is dropped too, and the result may
    // be max - 1 units.
    if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF) {
      s.pop_back();
    }
  }
  return s;
}

} // namespace

std::string IsoIdentifier(std::string_view utf8Name) {
  return text::GbkFromUtf8(utf8Name, kMaxIsoIdentifier);
}

std::vector<std::u16string> JolietIdentifiers(std::span<const std::string_view> utf8Names) {
  std::vector<std::u16string> out;
  out.reserve(utf8Names.size());
  std::unordered_set<std::u16string> taken;
  taken.reserve(utf8Names.size());
  for (std::string_view name : utf8Names) {
    std::u16string whole = text::Utf16FromUtf8(name);
    std::u16string id = CutUtf16(whole, kMaxJolietUnits);
    // Only names that were cut get a suffix; an uncut name goes into the set as it is.
    if (id.size() < whole.size()) {
      for (unsigned n = 1; taken.count(FoldAscii(id)) != 0; ++n) {
        std::u16string suffix = text::Utf16FromUtf8("~" + std::to_string(n));
        // The suffix replaces the tail: a 110-unit name with "~1" becomes its first 101 units plus
        // "~1", 103 units in all.
        id = CutUtf16(whole, kMaxJolietUnits - suffix.size()) + suffix;
      }
    }
    // Stored folded so later siblings are checked case-insensitively against this one.
    taken.insert(FoldAscii(id));
    out.push_back(std::move(id));
  }
  return out;
}

std::string IsoVolumeId(std::string_view utf8Name) {
  return text::GbkFromUtf8(utf8Name, 32);
}

std::u16string JolietVolumeId(std::string_view utf8Name) {
  return CutUtf16(text::Utf16FromUtf8(utf8Name), 16);
}

std::string NameFromIsoIdentifier(std::span<const std::uint8_t> identifier) {
  std::string bytes(identifier.begin(), identifier.end());
  // ";1" is removed before the zero-byte cut, so it is only stripped when it ends the whole
  // identifier.
  if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, ";1") == 0) {
    bytes.resize(bytes.size() - 2);
  }
  std::size_t zero = bytes.find('\0');
  if (zero != std::string::npos) {
    bytes.resize(zero);
  }
  return text::Utf8FromGbk(bytes);
}

std::string NameFromJolietIdentifier(std::span<const std::uint8_t> identifier) {
  std::u16string units;
  units.reserve(identifier.size() / 2);
  // An odd trailing byte is ignored; each unit is the high byte then the low byte.
  for (std::size_t i = 0; i + 1 < identifier.size(); i += 2) {
    auto unit = static_cast<char16_t>(identifier[i] << 8 | identifier[i + 1]);
    if (unit == 0) {
      break;
    }
    units.push_back(unit);
  }
  if (units.size() >= 2 && units.compare(units.size() - 2, 2, u";1") == 0) {
    units.resize(units.size() - 2);
  }
  return text::Utf8FromUtf16(units);
}

std::string SanitisedName(std::string name) {
  for (char& c : name) {
    auto b = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass through, so multibyte UTF-8 characters are kept.
    if (b < 0x20 || b == 0x7F ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  if (IsReservedName(name)) {
    return "_";
  }
  return name;
}

bool IsReservedName(std::string_view name) {
  return name.empty() || name == "." || name == "..";
}

} // namespace iso
