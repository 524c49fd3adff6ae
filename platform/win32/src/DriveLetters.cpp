/*
 * Keeps the table of drive letters that the kernel host publishes under the root, and hands
 * readers a cached, shared copy of it. PublishDriveLetters writes the table file atomically and
 * then stores its generation in a small shared-mapped word. CurrentDriveLetters compares that word
 * with the one its copy was taken at and re-reads the file only when it changed. While no table
 * has been published (the word is 0), readers build one from the machine configuration instead; it
 * is cached as long as CurrentMachine() returns the same object. MachineDriveLetters builds
 * letters from the configuration, placing CD drives by their MountedDevices registry values on NT.
 */
#include "qnvwin32/DriveLetters.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Internal.h"
#include "qnvwin32/Paths.h"

namespace qnvwin32 {

namespace {

// Both files sit directly in the root folder returned by RootPath().
constexpr char kTableFile[] = "/drive-letters";
constexpr char kGenerationFile[] = "/drive-letters.generation";
constexpr char kMountedDevices[] = R"(SYSTEM\MountedDevices)";
constexpr std::size_t kGenerationSize = sizeof(std::uint64_t);

// The generation word of a root, mapped shared: the kernel host stores each new generation
// there after the table file is in place, so a reader that sees it unchanged knows its copy is
// current without a system call.
class GenerationMap {
public:
  GenerationMap() = default;
  GenerationMap(const GenerationMap&) = delete;
  GenerationMap& operator=(const GenerationMap&) = delete;
  ~GenerationMap() { Unmap(); }

  // Maps the root's word, making it (zero) when the root has none yet.
  bool Map(const std::string& root, bool writable) {
    Unmap();
    // The file is opened read-write and made if absent even for a reader. A root the user cannot
    // write leaves the map empty, and CurrentDriveLetters then reads the table file every time.
    UniqueFd fd(::open((root + kGenerationFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 ||
        (st.st_size < static_cast<off_t>(kGenerationSize) &&
         ::ftruncate(fd.Get(), kGenerationSize) != 0)) {
      return false;
    }
    void* at = ::mmap(nullptr, kGenerationSize, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                      MAP_SHARED, fd.Get(), 0);
    if (at == MAP_FAILED) {
      return false;
    }
    word_ = static_cast<std::uint64_t*>(at);
    return true;
  }
  [[nodiscard]] bool Mapped() const { return word_ != nullptr; }
  [[nodiscard]] std::uint64_t Load() const {
    // The acquire load pairs with the release store in Store, so a reader that sees a new
    // generation also sees the table file renamed into place before it.
    return std::atomic_ref<std::uint64_t>(*word_).load(std::memory_order_acquire);
  }
  void Store(std::uint64_t generation) {
    std::atomic_ref<std::uint64_t>(*word_).store(generation, std::memory_order_release);
  }

private:
  void Unmap() {
    if (word_ != nullptr) {
      ::munmap(word_, kGenerationSize);
      word_ = nullptr;
    }
  }
  std::uint64_t* word_ = nullptr;
};

struct ReaderState {
  std::mutex mutex; // guards every member below
  // ~0u matches no root generation, so the first call maps the word.
  unsigned rootGeneration = ~0u;
  GenerationMap generation;
  std::uint64_t seen = 0; // the word when the table below was taken
  std::shared_ptr<const DriveLetterTable> table;
  // Only set while the table came from the configuration; compared by pointer with
  // CurrentMachine() to notice a new configuration.
  std::shared_ptr<const MachineConfig> machine; // what an unpublished table was made from
};

ReaderState& Reader() {
  static auto* state = new ReaderState; // read by static destructors of other modules
  return *state;
}

struct WriterState {
  std::mutex mutex; // guards every member below
  std::string root;
  GenerationMap generation;
};

WriterState& Writer() {
  static auto* state = new WriterState;
  return *state;
}

const char* KindName(LetterKind kind) {
  switch (kind) {
  case LetterKind::HostFolder:
    return "host";
  case LetterKind::PhysicalCd:
    return "cdrom";
  case LetterKind::Device:
    return "device";
  }
  return "";
}

// One line per letter: "X host FOLDER", "X cdrom HOME ID", "X device TYPE NAME"; the last field
// runs to the end of the line, so a folder may hold spaces.
std::string FormatTable(const DriveLetterTable& table) {
  // The first line is "generation N". For example, "generation 3\nC host /srv/c\nD cdrom D
  // 0123\n". ParseTable reads the same layout.
  std::string text = "generation " + std::to_string(table.generation) + "\n";
  for (const DriveLetter& d : table.letters) {
    text += d.letter;
    text += ' ';
    text += KindName(d.kind);
    text += ' ';
    if (d.kind == LetterKind::PhysicalCd) {
      text += d.home;
      text += ' ';
    } else if (d.kind == LetterKind::Device) {
      text += std::to_string(d.deviceType) + ' ';
    }
    text += d.target + "\n";
  }
  return text;
}

bool IsLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

// The file is the kernel host's own, but a reader still takes only whole, sane lines: a letter
// once, in range, of a known kind.
std::optional<DriveLetterTable> ParseTable(const std::string& text) {
  DriveLetterTable table;
  std::istringstream lines(text);
  std::string line;
  // A file without a well-formed first line is rejected as a whole, and the caller falls back to
  // the configuration.
  if (!std::getline(lines, line) || line.rfind("generation ", 0) != 0) {
    return std::nullopt;
  }
  // 11 is the length of "generation ".
  const char* number = line.c_str() + 11;
  if (std::from_chars(number, line.c_str() + line.size(), table.generation).ec != std::errc()) {
    return std::nullopt;
  }
  while (std::getline(lines, line)) {
    // Lines that are too short, have a letter outside A–Z, or repeat a letter already taken are
    // skipped. The first line for a letter wins.
    if (line.size() < 3 || !IsLetter(line[0]) || line[1] != ' ' || table.Find(line[0])) {
      continue;
    }
    DriveLetter d;
    d.letter = line[0];
    std::size_t space = line.find(' ', 2);
    // For "D cdrom E 0123", kind is "cdrom" and rest is "E 0123", which yields home 'E' and target
    // "0123".
    std::string kind = line.substr(2, space == std::string::npos ? std::string::npos : space - 2);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    // A host target must be an absolute host path.
    if (kind == "host" && !rest.empty() && rest[0] == '/') {
      d.kind = LetterKind::HostFolder;
      d.target = rest;
    } else if (kind == "cdrom" && rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == ' ') {
      d.kind = LetterKind::PhysicalCd;
      d.home = rest[0];
      d.target = rest.substr(2);
    } else if (kind == "device") {
      std::size_t gap = rest.find(' ');
      if (gap == std::string::npos ||
          std::from_chars(rest.data(), rest.data() + gap, d.deviceType).ec != std::errc()) {
        continue;
      }
      d.kind = LetterKind::Device;
      d.target = rest.substr(gap + 1);
    } else {
      continue;
    }
    table.letters.push_back(std::move(d));
  }
  // Letters come out sorted whatever order the file listed them in.
  std::sort(table.letters.begin(), table.letters.end(),
            [](const DriveLetter& a, const DriveLetter& b) { return a.letter < b.letter; });
  return table;
}

std::shared_ptr<const DriveLetterTable> UnpublishedTable(const MachineConfig& machine) {
  auto table = std::make_shared<DriveLetterTable>();
  // record is false, so building a table for a reader never writes the registry.
  table->letters = MachineDriveLetters(machine, false);
  return table;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The MountedDevices values that name a letter ("\DosDevices\X:" -> data).
std::vector<std::pair<char, std::string>> MountedLetters() {
  std::vector<std::pair<char, std::string>> values;
  HKEY key = nullptr;
  // No key means no placed letters, and every CD keeps its configured letter.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMountedDevices, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return values;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    BYTE data[512];
    DWORD dataSize = sizeof data;
    LONG result = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    // A value whose name or data is too large for the buffers is skipped; enumeration goes on with
    // the next index.
    if (result == ERROR_MORE_DATA) {
      continue; // no drive's id is that long
    }
    if (result != ERROR_SUCCESS) {
      break;
    }
    std::string_view n(name, nameSize);
    constexpr std::string_view kPrefix = R"(\DosDevices\)";
    // Only names of exactly the form "\DosDevices\X:" are taken, with the prefix compared without
    // case and the letter upper-cased. "\DosDevices\c:" gives 'C'.
    if (n.size() == kPrefix.size() + 2 &&
        EqualsIgnoreAsciiCase(n.substr(0, kPrefix.size()), kPrefix) &&
        IsLetter(Upper(n[kPrefix.size()])) && n.back() == ':') {
      values.emplace_back(Upper(n[kPrefix.size()]),
                          std::string(reinterpret_cast<const char*>(data), dataSize));
    }
  }
  RegCloseKey(key);
  return values;
}

void RecordMountedDevice(char letter, const std::string& id) {
  HKEY key = nullptr;
  // The key is created if missing, so recording works on a fresh registry; failures are ignored.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMountedDevices, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  (void)RegSetValueExA(key, MountedDevicesName(letter).c_str(), 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(id.data()), static_cast<DWORD>(id.size()));
  RegCloseKey(key);
}

} // namespace

const DriveLetter* DriveLetterTable::Find(char letter) const {
  // Lookups accept either case; stored letters are upper-case.
  char upper = Upper(letter);
  for (const DriveLetter& d : letters) {
    if (d.letter == upper) {
      return &d;
    }
  }
  return nullptr;
}

std::string MountedDevicesName(char letter) {
  return std::string(R"(\DosDevices\)") + Upper(letter) + ":";
}

std::vector<DriveLetter> MachineDriveLetters(const MachineConfig& machine, bool record,
                                             std::vector<DriveLetter>* refused) {
  // Host folders are placed first, so a CD can never push out a host folder; among entries of one
  // kind, the first for a letter wins.
  std::vector<DriveLetter> letters;
  auto taken = [&letters](char letter) {
    return std::any_of(letters.begin(), letters.end(),
                       [letter](const DriveLetter& d) { return d.letter == letter; });
  };
  for (const DriveEntry& d : machine.drives) {
    if (d.kind == DriveKind::HostFolder && !taken(d.letter)) {
      letters.push_back({d.letter, LetterKind::HostFolder, d.target, 0, 0});
    }
  }
  bool nt = machine.platform == Platform::Nt;
  std::vector<std::pair<char, std::string>> mounted;
  if (nt) {
    mounted = MountedLetters();
  }
  for (const DriveEntry& d : machine.drives) {
    if (d.kind != DriveKind::PhysicalCd) {
      continue;
    }
    // home keeps the configured letter even when the registry moves the drive elsewhere.
    DriveLetter cd{d.letter, LetterKind::PhysicalCd, d.target, d.letter, 0};
    // One value places one drive, should two share an id.
    auto value = std::find_if(mounted.begin(), mounted.end(),
                              [&d](const auto& m) { return m.first != 0 && m.second == d.target; });
    // On NT the registry value whose data equals the drive's id decides its letter. With config D
    // and "\DosDevices\E:" holding that id, the drive appears as E with home D. Zeroing first uses
    // the value up.
    if (value != mounted.end()) {
      cd.letter = value->first;
      value->first = 0;
    } else if (nt && record) {
      RecordMountedDevice(d.letter, d.target);
    }
    // A CD whose letter is already used is left out and, if the caller asked, reported in refused.
    if (taken(cd.letter)) {
      if (refused != nullptr) {
        refused->push_back(cd);
      }
      continue;
    }
    letters.push_back(std::move(cd));
  }
  std::sort(letters.begin(), letters.end(),
            [](const DriveLetter& a, const DriveLetter& b) { return a.letter < b.letter; });
  return letters;
}

std::shared_ptr<const DriveLetterTable> CurrentDriveLetters() {
  ReaderState& state = Reader();
  std::lock_guard lock(state.mutex);
  // A change of root generation drops everything cached and maps the new root's word.
  unsigned rootGeneration = RootGeneration();
  if (state.rootGeneration != rootGeneration) {
    state.rootGeneration = rootGeneration;
    state.table.reset();
    state.machine.reset();
    state.seen = 0;
    (void)state.generation.Map(RootPath(), false);
  }
  // Without the word (a root this user cannot write) the file is read every time.
  std::uint64_t word = state.generation.Mapped() ? state.generation.Load() : ~std::uint64_t{0};
  // ~0 is never taken as current, so without the word the file is re-read on every call.
  if (state.table && word == state.seen && word != ~std::uint64_t{0}) {
    // A published copy (word not 0) is current by the word alone. An unpublished one is current
    // only while the configuration object is the same.
    if (word != 0 || state.machine == CurrentMachine()) {
      return state.table;
    }
  }
  std::optional<DriveLetterTable> published;
  // Word 0 means nothing is published, so the file is not even read.
  if (word != 0) {
    if (std::optional<std::string> text = ReadWholeFile(RootPath() + kTableFile)) {
      published = ParseTable(*text);
    }
  }
  // A failed read or parse still records the word, so the fallback table built below is reused
  // until the generation changes.
  state.seen = word;
  if (published) {
    state.machine.reset();
    state.table = std::make_shared<const DriveLetterTable>(std::move(*published));
  } else {
    state.machine = CurrentMachine();
    state.table = UnpublishedTable(*state.machine);
  }
  return state.table;
}

bool PublishDriveLetters(std::vector<DriveLetter> letters) {
  WriterState& state = Writer();
  std::lock_guard lock(state.mutex);
  std::string root = RootPath();
  // The word is remapped read-write when the root changes or an earlier Map failed.
  if (state.root != root || !state.generation.Mapped()) {
    state.root = root;
    if (!state.generation.Map(root, true)) {
      return false;
    }
  }
  DriveLetterTable table;
  std::sort(letters.begin(), letters.end(),
            [](const DriveLetter& a, const DriveLetter& b) { return a.letter < b.letter; });
  table.letters = std::move(letters);
  // Generations only grow, across restarts of the host too, so a reader never takes a new
  // table for the one it has.
  std::uint64_t last = state.generation.Load();
  if (std::optional<std::string> text = ReadWholeFile(root + kTableFile)) {
    if (std::optional<DriveLetterTable> old = ParseTable(*text)) {
      // The next generation is one past the larger of the word and the file's own. For word 5 and
      // a file saying 7, the table is written as 8.
      last = std::max(last, old->generation);
    }
  }
  table.generation = last + 1;
  // The file is in place, synced, before the word changes. A failed write leaves the word as it
  // was, so readers keep their copy.
  if (!WriteFileAtomically(root + kTableFile, FormatTable(table))) {
    return false;
  }
  state.generation.Store(table.generation);
  return true;
}

} // namespace qnvwin32
