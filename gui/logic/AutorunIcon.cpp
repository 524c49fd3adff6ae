/*
 * Finds the icon file an autorun.inf names, as a full path on a drive letter. AutorunIconPath
 * reads the text, cut to kAutorunReadLimit, line by line in upper case, and stops at the first
 * line containing ICON. It keeps the value after the equals sign up to three characters past its
 * first dot, drops leading blanks and resolves its folders with OnRoot.
 */
#include "gui/logic/AutorunIcon.h"

#include <cctype>
#include <vector>

namespace qnvmain {

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

// The value's folders resolved against the root: "." goes, ".." takes back the folder before it
// and nothing at the root, as Windows makes a full path.
std::string OnRoot(std::string_view value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= makes a final part after a trailing separator visited too; it is empty and skipped.
  while (start <= value.size()) {
    std::size_t end = value.find_first_of("\\/", start);
    if (end == std::string_view::npos) {
      end = value.size();
    }
    std::string_view part = value.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) {
    joined += joined.empty() ? part : "\\" + part;
  }
  return joined;
}

} // namespace

std::optional<std::string> AutorunIconPath(char letter, std::string_view autorun) {
  autorun = autorun.substr(0, kAutorunReadLimit);
  std::size_t start = 0;
  while (start < autorun.size()) {
    std::size_t end = autorun.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      end = autorun.size();
    }
    std::string line = Upper(autorun.substr(start, end - start));
    start = end + 1;
    if (line.find("ICON") == std::string::npos) {
      continue;
    }
    // Only the first ICON line counts, whatever its value.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      return std::nullopt;
    }
    std::string value = line.substr(equals + 1);
    std::size_t dot = value.find('.');
    if (dot == std::string::npos) {
      return std::nullopt;
    }
    // The dot and three characters stay, so ICON=APP.ICO,0 gives APP.ICO and the icon index is
    // cut.
    value = value.substr(0, dot + 4);
    std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) {
      return std::nullopt;
    }
    std::string onRoot = OnRoot(value.substr(first));
    if (onRoot.empty()) {
      return std::nullopt;
    }
    // Example: letter e and value ..\X\A.ICO give E:\X\A.ICO, since .. at the root takes nothing
    // away.
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) +
           ":\\" + onRoot;
  }
  return std::nullopt;
}

} // namespace qnvmain
