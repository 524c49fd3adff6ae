/*
 * Builds the texts shown and stored for an image file from its path and size, and checks which
 * texts survive a round trip through GBK, the encoding the list files use, by way of
 * text::GbkFromUtf8 and text::Utf8FromGbk.
 */
#include "gui/logic/TextRules.h"

#include "text/Gbk.h"

namespace qnvmain {

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1048576;
  // The divisions truncate: 1048575 bytes gives "1023KB", and 5242879 gives "4MB".
  if (bytes < kMiB) {
    return std::to_string(bytes / 1024) + "KB";
  }
  return std::to_string(bytes >> 20) + "MB";
}

std::string DateText(vcl::TDateTime time) {
  return vcl::DateTimeToStr(time);
}

namespace {

std::string FileNameOf(const std::string& path) {
  // The colon counts as a separator, so "C:disc.iso" gives "disc.iso".
  std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string DefaultName(const std::string& path) {
  std::string file = FileNameOf(path);
  // With no dot, find returns npos and substr keeps the whole name.
  return file.substr(0, file.find('.'));
}

std::string TypeText(const std::string& path) {
  // Three characters, not bytes: a path ending in Chinese text keeps whole characters.
  std::size_t start = path.size();
  for (int n = 0; n < 3 && start > 0; ++n) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to each character's lead byte. A path of
    // fewer than three characters yields the whole path.
    do {
      --start;
    } while (start > 0 && (static_cast<unsigned char>(path[start]) & 0xC0) == 0x80);
  }
  return path.substr(start) + "文件";
}

std::string IconFileName(const std::string& path) {
  return DefaultName(path) + ".ico";
}

std::string StoredText(const std::string& text, std::size_t limit) {
  std::string oneLine = text;
  for (char& c : oneLine) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return text::Utf8FromGbk(text::GbkFromUtf8(oneLine, limit));
}

bool PathStorable(const std::string& path) {
  if (path.empty() || path.find_first_of("\r\n") != std::string::npos) {
    return false;
  }
  std::string gbk = text::GbkFromUtf8(path);
  // A character without a GBK form does not read back as itself, so the path is refused.
  return gbk.size() <= kPathLimit && text::Utf8FromGbk(gbk) == path;
}

} // namespace qnvmain
