/*
 * Finds, and on first use creates, a per-user root folder that holds a machine's drive_c tree, its
 * registry folder and machine.ini, and reads and writes that INI file. The root path and the
 * parsed configuration are cached together under one mutex. The first call of RootPath,
 * CurrentMachine or SaveMachine picks the path from the environment and populates the root if
 * machine.ini is absent. CurrentMachine parses the file once and shares an immutable snapshot, and
 * SaveMachine writes the file and then replaces that snapshot. UseRoot changes QNV_ROOT, drops
 * both caches and bumps a generation counter.
 */
#include "qnvwin32/Root.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Internal.h"
#include "qnvwin32/Paths.h"

namespace qnvwin32 {

namespace {

constexpr const char* kMachineFile = "/machine.ini";

struct RootState {
  std::mutex mutex; // guards everything below
  std::string path;
  std::shared_ptr<const MachineConfig> machine;
};

RootState& State() {
  static auto* state = new RootState; // read by static destructors of other modules
  return *state;
}

// Only UseRoot increments this counter; RootGeneration reads it.
std::atomic<unsigned> gRootGeneration{0};

// Each prefix ending before a '/' is created in turn: "/a/b/c" gives "/a", "/a/b", then "/a/b/c".
// Only the last folder gets mode, the others get 0755, and folders that already exist are accepted
// with their modes unchanged.
bool MakeFolders(const std::string& path, mode_t mode) {
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) {
      continue;
    }
    if (::mkdir(partial.c_str(), pos == std::string::npos ? mode : 0755) != 0 && errno != EEXIST) {
      return false;
    }
  }
  return true;
}

// Precedence: a non-empty QNV_ROOT (which may be relative), then XDG_DATA_HOME only when it is
// absolute, then HOME, or /tmp without it.
std::string DefaultRootPath() {
  if (const char* root = std::getenv("QNV_ROOT"); root != nullptr && *root != '\0') {
    return root;
  }
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::string(data) + "/qnvdrive";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.local/share/qnvdrive";
}

// Carriage returns are stripped as well, so files with CRLF line ends parse the same way; an
// all-blank line gives "".
std::string Trim(std::string_view text) {
  std::size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) {
    return {};
  }
  std::size_t e = text.find_last_not_of(" \t\r");
  return std::string(text.substr(b, e - b + 1));
}

// The configuration is a small INI file that people edit by hand, so lines it does not
// understand are skipped rather than failing the machine.
MachineConfig ParseMachine(const std::string& text, const std::string& root) {
  MachineConfig config;
  std::istringstream lines(text);
  std::string line;
  std::string section;
  // Relative folders are placed below the root; an empty value becomes the root followed by "/".
  auto absolute = [&root](const std::string& folder) {
    return !folder.empty() && folder[0] == '/' ? folder : root + "/" + folder;
  };
  while (std::getline(lines, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') {
      continue;
    }
    // Section names are compared in lower case, and lines in sections not handled below are
    // ignored.
    if (t.front() == '[' && t.back() == ']') {
      section = ToLowerAscii(t.substr(1, t.size() - 2));
      continue;
    }
    // Hidden entries are kept as trimmed whole lines, even when they contain '='.
    if (section == "hidden") {
      config.hidden.push_back(t);
      continue;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) {
      continue;
    }
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    if (section == "machine" && ToLowerAscii(key) == "platform") {
      // Any platform value other than "win9x" gives NT.
      config.platform = ToLowerAscii(value) == "win9x" ? Platform::Win9x : Platform::Nt;
    } else if (section == "drives" && key.size() == 1 &&
               std::isalpha(static_cast<unsigned char>(key[0]))) {
      // Example: "d=host,games/" becomes drive D, a host folder at root + "/games". Trailing
      // slashes are dropped, but a bare "/" is kept.
      DriveEntry drive;
      drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
      std::size_t comma = value.find(',');
      std::string kind = ToLowerAscii(Trim(value.substr(0, comma)));
      std::string target = comma == std::string::npos ? "" : Trim(value.substr(comma + 1));
      if (kind == "host") {
        drive.kind = DriveKind::HostFolder;
        drive.target = absolute(target);
        while (drive.target.size() > 1 && drive.target.back() == '/') {
          drive.target.pop_back();
        }
      } else if (kind == "cdrom") {
        drive.kind = DriveKind::PhysicalCd;
        drive.target = target;
      } else if (kind == "virtual") {
        config.ignoredVirtual.push_back(drive.letter); // the driver's letters are its own
        continue;
      } else {
        continue;
      }
      config.drives.push_back(drive);
    } else if (section == "shares" && key.size() > 2) {
      config.shares.push_back({key, absolute(value)});
    }
  }
  return config;
}

// Sections are written in a fixed order. The letters in ignoredVirtual are not written, so saving
// a parsed configuration leaves its virtual lines out of the file.
std::string FormatMachine(const MachineConfig& config) {
  std::string text = "[machine]\nplatform=";
  text += config.platform == Platform::Win9x ? "win9x" : "nt";
  text += "\n\n[drives]\n";
  for (const DriveEntry& d : config.drives) {
    text += d.letter;
    switch (d.kind) {
    case DriveKind::HostFolder:
      text += "=host," + d.target + "\n";
      break;
    case DriveKind::PhysicalCd:
      text += "=cdrom," + d.target + "\n";
      break;
    }
  }
  text += "\n[shares]\n";
  for (const ShareEntry& s : config.shares) {
    text += s.name + "=" + s.hostFolder + "\n";
  }
  text += "\n[hidden]\n";
  for (const std::string& h : config.hidden) {
    text += h + "\n";
  }
  return text;
}

MachineConfig FreshMachine(const std::string& root, Platform platform) {
  MachineConfig config;
  config.platform = platform;
  config.drives.push_back({'C', DriveKind::HostFolder, root + "/drive_c"});
  config.drives.push_back({'Z', DriveKind::HostFolder, "/"});
  return config;
}

const char* SystemFolderName(Platform platform) {
  return platform == Platform::Win9x ? "SYSTEM" : "System32";
}

// Folders of a fresh root, and its registry (the registry module seeds the keys of a fresh
// Windows).
bool PopulateRoot(const std::string& root, Platform platform) {
  // MakeFolders creates every parent, so the first folder also creates drive_c and WINDOWS. Work
  // stops at the first failure, and the registry is seeded only after machine.ini is written.
  std::string windows = root + "/drive_c/WINDOWS";
  std::string system = windows + "/" + SystemFolderName(platform);
  for (const std::string& folder :
       {windows + "/TEMP", system + "/drivers", system + "/IOSUBSYS", root + "/registry"}) {
    if (!MakeFolders(folder, 0755)) {
      return false;
    }
  }
  return WriteFileAtomically(root + kMachineFile, FormatMachine(FreshMachine(root, platform))) &&
         SeedRegistry(root);
}

// Called with the state's mutex held.
const std::string& EnsureRootLocked(RootState& state) {
  if (state.path.empty()) {
    std::string path = DefaultRootPath();
    // A relative root is made absolute against the current folder; if getcwd fails, it stays
    // relative.
    if (!path.empty() && path[0] != '/') {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) != nullptr) {
        path = std::string(cwd) + "/" + path;
      }
    }
    // Trailing slashes are trimmed (a bare "/" stays), so appending kMachineFile gives a single
    // separator.
    while (path.size() > 1 && path.back() == '/') {
      path.pop_back();
    }
    struct stat st {};
    // Only the absence of machine.ini marks a new root, so an existing folder without it is
    // populated too. A failed population is ignored and the path is cached anyway.
    if (::stat((path + kMachineFile).c_str(), &st) != 0) {
      // First use: the root is private to its user, as a machine's system folders are.
      // QNV_ROOT_PLATFORM says which Windows a root made here is ("win9x"; else NT).
      const char* kind = std::getenv("QNV_ROOT_PLATFORM");
      Platform platform =
          kind != nullptr && ToLowerAscii(kind) == "win9x" ? Platform::Win9x : Platform::Nt;
      if (MakeFolders(path, 0700)) {
        ::chmod(path.c_str(), 0700);
        (void)PopulateRoot(path, platform);
      }
    }
    // The path stays cached until UseRoot clears it; the environment is not read again before
    // then.
    state.path = path;
  }
  return state.path;
}

} // namespace

const DriveEntry* MachineConfig::Drive(char letter) const {
  // Letters match case-insensitively. The returned pointer points into drives and is valid only
  // while this configuration lives unchanged.
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const DriveEntry& d : drives) {
    if (d.letter == upper) {
      return &d;
    }
  }
  return nullptr;
}

// Entries are "module" or "module!export". The module part is compared in lower case without its
// extension, while the export part is taken from the original entry, so "Kernel32.DLL!Foo" hides
// only the export spelled "Foo".
bool MachineConfig::IsHidden(const std::string& moduleName, const char* exportName) const {
  // A module is named with or without its extension (".dll", a filter's ".ax").
  auto withoutExtension = [](std::string name) {
    std::size_t dot = name.rfind('.');
    // A dot counts as an extension only when it is not the first character and no separator
    // follows it, so ".cfg" and "a.b/c" keep their whole names.
    if (dot != std::string::npos && dot > 0 &&
        name.find_first_of("\\/", dot) == std::string::npos) {
      name.resize(dot);
    }
    return name;
  };
  std::string module = withoutExtension(ToLowerAscii(moduleName));
  for (const std::string& entry : hidden) {
    std::string e = ToLowerAscii(entry);
    std::size_t bang = e.find('!');
    std::string m = withoutExtension(e.substr(0, bang));
    if (m != module) {
      continue;
    }
    if (bang == std::string::npos) {
      return true; // the whole module is absent
    }
    if (exportName != nullptr && entry.substr(bang + 1) == exportName) {
      return true;
    }
  }
  return false;
}

std::string RootPath() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  return EnsureRootLocked(state);
}

std::shared_ptr<const MachineConfig> CurrentMachine() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  const std::string& root = EnsureRootLocked(state);
  // The file is parsed once per root. A missing or unreadable file gives an in-memory NT machine
  // that is not written to disk.
  if (!state.machine) {
    std::optional<std::string> text = ReadWholeFile(root + kMachineFile);
    state.machine = std::make_shared<const MachineConfig>(text ? ParseMachine(*text, root)
                                                               : FreshMachine(root, Platform::Nt));
  }
  // Callers share this snapshot. A later SaveMachine swaps in a new pointer, and holders of the
  // old one keep the old configuration.
  return state.machine;
}

MachineConfig Machine() {
  return *CurrentMachine();
}

bool SaveMachine(const MachineConfig& config) {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  const std::string& root = EnsureRootLocked(state);
  if (!WriteFileAtomically(root + kMachineFile, FormatMachine(config))) {
    return false;
  }
  // The cache is rebuilt by reparsing the formatted text, so it matches what a later read of the
  // file yields. It changes only after a successful write.
  state.machine = std::make_shared<const MachineConfig>(ParseMachine(FormatMachine(config), root));
  return true;
}

bool CreateRoot(const std::string& path, Platform platform) {
  // CreateRoot leaves the current root and its cached configuration unchanged.
  if (!MakeFolders(path, 0700) || ::chmod(path.c_str(), 0700) != 0) {
    return false;
  }
  return PopulateRoot(path, platform);
}

void UseRoot(const std::string& path) {
  RootState& state = State();
  {
    std::lock_guard lock(state.mutex);
    // An empty path unsets QNV_ROOT, so the next lookup falls back to XDG_DATA_HOME or HOME.
    if (path.empty()) {
      ::unsetenv("QNV_ROOT");
    } else {
      ::setenv("QNV_ROOT", path.c_str(), 1);
    }
    state.path.clear();
    state.machine.reset();
  }
  // The counter is bumped after the caches are cleared, so a caller that sees the new value and
  // then asks for the root gets it recomputed.
  gRootGeneration.fetch_add(1);
}

unsigned RootGeneration() {
  return gRootGeneration.load();
}

std::string WindowsFolder() {
  return "C:\\WINDOWS";
}

std::string SystemFolder() {
  // The folder name follows the current machine's platform: win9x gives "C:\WINDOWS\SYSTEM", NT
  // gives "C:\WINDOWS\System32".
  return WindowsFolder() + "\\" + SystemFolderName(Machine().platform);
}

} // namespace qnvwin32
