/*
 * Reads a QNI header into a buffer that is wiped on destruction, checks its length and magic, and
 * decodes the password field at a fixed offset. ClearSecret wipes a string's bytes before clearing
 * it.
 */
#include "gui/logic/QniPassword.h"

#include <array>
#include <cstring>
#include <span>
#include <string.h>
#include <windows.h>

#include "records/QniFormat.h"
#include "text/Gbk.h"

namespace qnvmain {

namespace {

constexpr std::size_t kPasswordOffset = 4428;

// The header's bytes, cleared when they go.
struct HeaderBuffer {
  std::array<char, kQniHeaderSize> bytes{};
  // The destructor runs on every return, so a failed read or a bad magic also wipes the bytes.
  ~HeaderBuffer() { explicit_bzero(bytes.data(), bytes.size()); }
};

} // namespace

std::optional<std::string> ReadQniPassword(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  HeaderBuffer header;
  DWORD read = 0;
  BOOL ok = ReadFile(file, header.bytes.data(), kQniHeaderSize, &read, nullptr);
  // The handle is closed before the checks, so no return path leaves it open.
  CloseHandle(file);
  if (!ok || read != kQniHeaderSize ||
      std::memcmp(header.bytes.data(), kQniMagic, sizeof kQniMagic) != 0) {
    return std::nullopt;
  }
  return text::LoadGbkField(
      std::span<const char>(header.bytes.data() + kPasswordOffset, kQniPasswordMaxBytes));
}

void ClearSecret(std::string& secret) {
  // clear() alone only resets the size and leaves the old bytes in the buffer; they are zeroed
  // first.
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

} // namespace qnvmain
