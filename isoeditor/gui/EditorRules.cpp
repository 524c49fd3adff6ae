/*
 * Makes the editor's decisions that need no window. It parses the command line, checks slots over
 * a view of the instance table, searches for free names by asking an `Exists` callback, and splits
 * folders out of backslash paths.
 */
#include "isoeditor/gui/EditorRules.h"

#include <cstdio>

namespace editor {

StartRequest ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return {StartKind::Visible, ""};
  }
  const std::string& first = arguments[0];
  std::string path = arguments.size() > 1 ? arguments[1] : "";
  if (first == "-o") {
    return {StartKind::Open, path};
  }
  // Only "-o" may come without a path: "-o" alone opens "", while "-e" or "-d" alone is refused.
  // Arguments after the second are ignored.
  if (arguments.size() < 2) {
    return {StartKind::Refused, ""};
  }
  if (first == "-e") {
    return {StartKind::Expand, path};
  }
  // "-d" or "-f" with an empty second argument is refused, unlike "-e" with one.
  if (first == "-d" || first == "-f") {
    return path.empty() ? StartRequest{StartKind::Refused, ""}
                        : StartRequest{StartKind::Collect, path};
  }
  return {StartKind::Refused, ""};
}

bool SlotTaken(const SlotView& slot, const IsLiveFrame& live) {
  // A mode above `kModeMaking` counts as free. The live check runs only for a nonzero handle with
  // a valid mode.
  return slot.hwnd != 0 && slot.mode <= kModeMaking && live(slot.hwnd);
}

int FreeSlot(const std::vector<SlotView>& slots, const IsLiveFrame& live) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!SlotTaken(slots[i], live)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<int> CollectorSlots(const std::vector<SlotView>& slots, const IsLiveFrame& live) {
  std::vector<int> found;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].mode == kModeCollecting && SlotTaken(slots[i], live)) {
      found.push_back(static_cast<int>(i));
    }
  }
  return found;
}

namespace {

std::string Hex(unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", number);
  return text;
}

} // namespace

// With target "C:\a\b" the tries run "C:\a\b.iso", "C:\a\b0.iso" and so on up to "C:\a\bfffe.iso":
// at most 65536 names before giving up.
std::string MakeTempTarget(const std::string& target, const Exists& exists) {
  if (!exists(target + ".iso")) {
    return target + ".iso";
  }
  for (unsigned n = 0; n <= 0xfffe; ++n) {
    std::string name = target + Hex(n) + ".iso";
    if (!exists(name)) {
      return name;
    }
  }
  return "";
}

std::string ExpandSuggestion(const std::string& imagePath, const Exists& exists) {
  if (!exists(imagePath)) {
    return imagePath;
  }
  for (unsigned n = 0; n <= 0xfffe; ++n) {
    std::string name = imagePath + Hex(n);
    if (!exists(name)) {
      return name;
    }
  }
  // After fffe, the name ending in ffff is returned without being checked.
  return imagePath + Hex(0xffff);
}

std::string ExpandFolderFor(const std::string& chosenFolder, const std::string& imagePath) {
  std::size_t slash = imagePath.find_last_of('\\');
  std::string name = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
  // The name is cut at its first dot: "D:\img\game.v1.iso" under "E:\out" gives "E:\out\game". A
  // path with no backslash is taken whole as the name.
  name = name.substr(0, name.find('.'));
  std::string folder = chosenFolder;
  if (folder.empty() || folder.back() != '\\') {
    folder += '\\';
  }
  return folder + name;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('\\');
  // Only backslashes count; a path without one gives the current folder ".\".
  return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

} // namespace editor
