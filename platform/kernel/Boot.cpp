/*
 * Boots the kernel of one root. It holds drive-letter publishing and enters the machine's letters.
 * On an NT machine it walks every service key and loads each kernel driver whose Type is 1 and
 * Start is 0, 1 or 2. Dword and Text decode raw registry values, and DriverFile turns an ImagePath
 * into an existing host file. A driver that cannot be found or loaded is logged and skipped. Both
 * exits call Publish, which releases the hold taken at the start.
 */
#include <cstdio>
#include <sys/stat.h>

#include "HostAdapters.h"
#include "KernelHost.h"
#include "Letters.h"
#include "qnvwin32/Root.h"
#include "Hive.h"

namespace qnvkernel {

namespace {

constexpr char kServices[] = R"(System\CurrentControlSet\Services)";
constexpr char kMachinePrefix[] = R"(\Registry\Machine\)";

// Reads the value as little-endian. Bytes 3 down to 0 are shifted in, so the data 01 02 00 00
// gives 0x0201 = 513. Any value that is not exactly 4 bytes of type REG_DWORD gives nothing.
std::optional<std::uint32_t> Dword(const std::optional<nt::RegistryValue>& value) {
  if (!value || value->type != REG_DWORD || value->data.size() != 4) {
    return std::nullopt;
  }
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) {
    n = (n << 8) | static_cast<unsigned char>(value->data[static_cast<std::size_t>(i)]);
  }
  return n;
}

std::string Text(const std::optional<nt::RegistryValue>& value) {
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) {
    return "";
  }
  std::string text = value->data;
  // Cuts at the first NUL, so "abc\0" becomes "abc". Data without a NUL is kept whole.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

bool IsPrefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         hive::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

void Log(const std::string& line) {
  std::fprintf(stderr, "qnvkernel: %s\n", line.c_str());
}

std::string DriverFile(const std::string& keyName, const std::string& imagePath) {
  std::string windows;
  if (imagePath.empty()) {
    windows = qnvwin32::SystemFolder() + R"(\drivers\)" + keyName + ".sys";
  } else if (IsPrefix(imagePath, R"(\SystemRoot\)")) {
    // 11 is the length of "\SystemRoot" without its trailing backslash, so the backslash stays.
    // "\SystemRoot\System32\x.sys" becomes the Windows folder followed by "\System32\x.sys".
    windows = qnvwin32::WindowsFolder() + imagePath.substr(11);
  } else if (IsPrefix(imagePath, R"(\??\)")) {
    windows = imagePath.substr(4);
  } else if (imagePath.size() >= 2 && (imagePath[1] == ':' || imagePath.substr(0, 2) == R"(\\)")) {
    windows = imagePath;
  } else {
    // NT takes a relative ImagePath ("System32\drivers\x.sys") below the Windows folder.
    windows = qnvwin32::WindowsFolder() + "\\" + imagePath;
  }
  std::optional<std::string> host = hive::HostPath(windows);
  struct stat st {};
  // Only an existing regular file counts. A folder, or a path that maps to no host file, gives the
  // empty string.
  if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "";
  }
  return *host;
}

std::vector<LoadedDriver> Boot(nt::Kernel& kernel, DriveLetters& letters) {
  letters.Hold();
  // The machine's own letters first, so that a driver's link for a taken letter fails.
  letters.EnterMachineLetters();
  qnvwin32::MachineConfig machine = qnvwin32::Machine();
  std::vector<LoadedDriver> loaded;
  if (machine.platform != qnvwin32::Platform::Nt) {
    letters.Publish();
    return loaded; // Windows 9x loads its port drivers another way
  }
  HiveRegistry registry;
  for (const std::string& key : hive::Subkeys(kServices)) {
    std::string path = std::string(kMachinePrefix) + kServices + "\\" + key;
    std::optional<std::uint32_t> type = Dword(registry.Value(path, "Type"));
    std::optional<std::uint32_t> start = Dword(registry.Value(path, "Start"));
    // A missing Type compares unequal to 1u and is skipped. Start 0 to 2 are the boot, system and
    // automatic start types.
    if (type != 1u || !start || *start > 2) {
      continue;
    }
    std::string imagePath = Text(registry.Value(path, "ImagePath"));
    std::string file = DriverFile(key, imagePath);
    if (file.empty()) {
      Log("service " + key + ": driver file " +
          (imagePath.empty() ? key + ".sys" : imagePath) + " not found, skipped");
      continue;
    }
    int id = 0;
    // The driver is given its full "\Registry\Machine\..." service key path.
    NTSTATUS status = kernel.LoadDriver(file, path, &id);
    if (!NT_SUCCESS(status)) {
      char text[16];
      // Prints the status as eight hex digits. The eleven characters with the NUL fit in the 16
      // bytes.
      std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
      Log("service " + key + ": loading " + file + " failed with " + text + ", skipped");
      continue;
    }
    Log("service " + key + ": loaded " + file);
    loaded.push_back({id, key});
  }
  letters.Publish();
  return loaded;
}

} // namespace qnvkernel
