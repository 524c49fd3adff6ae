// The texts the image library shows and stores for an image file: its size, its date, its
// default name, the disc list's type column, and the limits of the stored fields.
#pragma once

#include <SysUtils.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qnvmain {

// Below 1 MiB the size in whole KiB followed by "KB", else in whole MiB followed by "MB". The
// size is 64-bit: an image of a DVD is larger than 4 GiB and keeps the same text form.
[[nodiscard]] std::string SizeText(std::uint64_t bytes);

// The modification time in the system's form: date and time, or the date alone at midnight.
[[nodiscard]] std::string DateText(vcl::TDateTime time);

// The file name (without folder) up to its first dot.
[[nodiscard]] std::string DefaultName(const std::string& path);

// The disc list's type column: the last three characters of the path followed by "文件".
[[nodiscard]] std::string TypeText(const std::string& path);

// The icon file's name for an image: its file name up to its first dot, then ".ico".
[[nodiscard]] std::string IconFileName(const std::string& path);

// Limits of the stored fields, in GBK bytes.
constexpr std::size_t kNameLimit = 255;
constexpr std::size_t kSortLimit = 255;
constexpr std::size_t kDetailLimit = 8191;
constexpr std::size_t kDateLimit = 63;
constexpr std::size_t kSizeLimit = 63;
// An image path must fit the insert record's field.
constexpr std::size_t kPathLimit = 255;

// The text as it reads back from a list file: line breaks become blanks (the profile calls make
// them so), a character without a GBK form becomes '?', and the text is cut after the last whole
// character within `limit` GBK bytes.
[[nodiscard]] std::string StoredText(const std::string& text, std::size_t limit);

// Whether a path can enter the library: it has a GBK form that reads back as itself, fits the
// insert record and holds no line break (which the list files cannot keep).
[[nodiscard]] bool PathStorable(const std::string& path);

} // namespace qnvmain
