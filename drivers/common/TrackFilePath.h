// The full path of a track file beside its image: the image path up to and including its last
// '\', '/' or ':' (a Windows path, a host path, or a drive-relative "X:name"), followed by the
// track's name. Bounded by the DriveEvent field that carries it: a path that does not fit whole
// with its NUL, or an empty name, gives no path (a cut path would name another file).
#pragma once

#include <cstring>
#include <span>
#include <string_view>

namespace drivers {

[[nodiscard]] inline bool TrackFilePath(std::string_view imagePath, std::string_view name,
                                        std::span<char> out) {
  std::size_t cut = imagePath.find_last_of("\\/:");
  std::string_view folder =
      cut == std::string_view::npos ? std::string_view{} : imagePath.substr(0, cut + 1);
  if (name.empty() || name.find('\0') != std::string_view::npos ||
      folder.size() + name.size() >= out.size()) {
    return false;
  }
  std::memset(out.data(), 0, out.size());
  if (!folder.empty()) {
    std::memcpy(out.data(), folder.data(), folder.size());
  }
  std::memcpy(out.data() + folder.size(), name.data(), name.size());
  return true;
}

} // namespace drivers
