/*
 * Utility routines for the update wizard and its installer: CRC-32 checks of files against
 * "name;crc;size" entries, validation of file names, whole-file reads and writes through Win32
 * handles, INI load/save and section copying, the start date value and version text, and the
 * start-up folder checks. The file routines open a handle through FileHandle, so each one closes
 * the handle on every return path. CheckFileCrc combines ParseCrcText with FileCrc32, which feeds
 * Crc32Update in 64 KiB reads. LoadIni and SaveIni sit on ReadWholeFile and WriteWholeFile and are
 * reused by the record, start and version routines.
 */
#include "update/untCommon.h"

#include <array>
#include <ctime>
#include <vector>
#include <zlib.h>

#include "text/Gbk.h"
#include "windows.h"

namespace update {
namespace {

// Closes a Win32 file handle.
class FileHandle {
public:
  // Takes ownership of h; a failed CreateFileA result (INVALID_HANDLE_VALUE) is held without being
  // closed.
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) {
      CloseHandle(h_);
    }
  }
  // Copying is deleted so that only one object ever closes a given handle.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }
  [[nodiscard]] bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

private:
  HANDLE h_;
};

HANDLE OpenForReading(const std::string& path) {
  // FILE_SHARE_READ lets other readers open the file at the same time, but refuses writers while
  // this handle is open.
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::uint32_t Crc32Update(std::uint32_t r, std::span<const std::uint8_t> data) {
  // zlib keeps the CRC complemented between calls; the system keeps it plain.
  uLong crc = ~r & 0xFFFFFFFFu;
  while (!data.empty()) {
    // The zlib length is a uInt, so large spans are fed in pieces of at most 2^30 bytes.
    auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
    crc = crc32(crc, data.data(), chunk);
    data = data.subspan(chunk);
  }
  return ~static_cast<std::uint32_t>(crc);
}

std::optional<std::uint32_t> FileCrc32(const std::string& path) {
  FileHandle file(OpenForReading(path));
  if (!file.ok()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> buffer(64 * 1024);
  // An empty file never updates r, so ~0xFFFFFFFF gives 0.
  std::uint32_t r = 0xFFFFFFFFu;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    r = Crc32Update(r, std::span(buffer.data(), got));
  }
  return ~r;
}

CrcText ParseCrcText(std::string_view text) {
  // Only exactly "" or "0" means no check; "00" parses as the value 0 and is checked.
  if (text.empty() || text == "0") {
    return {CrcField::None, 0};
  }
  // Eight hex digits fill 32 bits exactly, so the loop below cannot overflow.
  if (text.size() > 8) {
    return {CrcField::Bad, 0};
  }
  std::uint32_t value = 0;
  for (char c : text) {
    if (!IsHexDigit(c)) {
      return {CrcField::Bad, 0};
    }
    // c | 0x20 lowercases a letter: "1F" gives 1 * 16 + ('f' - 'a' + 10) = 31.
    value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return {CrcField::Value, value};
}

bool CheckFileCrc(const std::string& path, std::string_view crcText) {
  CrcText crc = ParseCrcText(crcText);
  if (crc.kind == CrcField::None) {
    return true;
  }
  // A malformed CRC fails at once without reading the file.
  if (crc.kind == CrcField::Bad) {
    return false;
  }
  std::optional<std::uint32_t> actual = FileCrc32(path);
  return actual && *actual == crc.value;
}

std::string ExtractFileField(std::string_view entry) {
  // With no ';' the find returns npos and the whole entry is the name.
  return std::string(entry.substr(0, entry.find(';')));
}

std::string ExtractCrcField(std::string_view entry) {
  std::size_t first = entry.find(';');
  std::size_t last = entry.rfind(';');
  // An entry with one ';' or none has no CRC field, so "a;100" gives "".
  if (first == std::string_view::npos || last == first) {
    return "";
  }
  // For "a.dll;1F;2048" first is 5 and last is 8, giving "1F".
  return std::string(entry.substr(first + 1, last - first - 1));
}

std::string ExtractSizeField(std::string_view entry) {
  std::size_t last = entry.rfind(';');
  // With no ';' the whole entry is taken as the size.
  return std::string(last == std::string_view::npos ? entry : entry.substr(last + 1));
}

std::optional<std::uint64_t> ParseSizeField(std::string_view text) {
  // Nineteen decimal digits stay below 10^19, which fits in 64 bits, so the loop cannot overflow.
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool IsPlainFileName(std::string_view name) {
  // The 200-byte limit is measured on the GBK form of the UTF-8 name, not on its UTF-8 length.
  if (name.empty() || name == "." || name == ".." || text::GbkFromUtf8(name).size() > 200) {
    return false;
  }
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  if (name.back() == '.' || name.back() == ' ') {
    return false;
  }
  // Windows opens the device for "NUL" and "nul.txt" alike.
  std::string base(name.substr(0, name.find('.')));
  // Trailing blanks are trimmed so that "NUL .txt" is matched as a device too.
  while (!base.empty() && base.back() == ' ') {
    base.pop_back();
  }
  // ASCII upper-casing makes the comparison case-insensitive; other bytes are left as they are.
  for (char& c : base) {
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : kDevices) {
    if (base == device) {
      return false;
    }
  }
  // Only a single digit 1 to 9 counts, so "COM1" is refused while "COM0" and "COM10" pass.
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
      base[3] <= '9') {
    return false;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
  FileHandle file(OpenForReading(path));
  if (!file.ok()) {
    return std::nullopt;
  }
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return std::nullopt;
    }
    if (got == 0) {
      return bytes;
    }
    // The check comes before the append, so a file of exactly maxBytes is returned and one byte
    // more fails.
    if (bytes.size() + got > maxBytes) {
      return std::nullopt;
    }
    bytes.append(buffer.data(), got);
  }
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  // CREATE_ALWAYS truncates or creates the file, and share mode 0 keeps others out while it is
  // written.
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) {
    return false;
  }
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    // A short write counts as a failure; bytes already written stay in the file.
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written != chunk) {
      return false;
    }
    bytes.remove_prefix(chunk);
  }
  return true;
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  FileHandle file(OpenForReading(path));
  if (!file.ok()) {
    return std::nullopt;
  }
  DWORD high = 0;
  // A size whose low word is 0xFFFFFFFF returns INVALID_FILE_SIZE legitimately, so the cleared
  // last error is what tells it from a failure.
  SetLastError(ERROR_SUCCESS);
  DWORD low = GetFileSize(file.get(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

text::IniDocument LoadIni(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  // A missing, unreadable or oversized file all give an empty document.
  return bytes ? text::IniDocument::FromBytes(*bytes) : text::IniDocument();
}

bool SaveIni(const std::string& path, const text::IniDocument& doc) {
  return WriteWholeFile(path, doc.ToBytes());
}

bool CopyIniSection(const text::IniDocument& index, const std::string& section,
                    const std::string& recordPath) {
  std::vector<std::string> lines;
  for (const text::IniDocument::Entry& entry : index.Entries(section)) {
    // Only keyed lines are copied; lines without a key are left out of the record.
    if (entry.hasKey) {
      lines.push_back(entry.line);
    }
  }
  // A missing record loads as an empty document, so the first package creates the file.
  text::IniDocument record = LoadIni(recordPath);
  record.AppendSection(section, lines);
  return SaveIni(recordPath, record);
}

std::int64_t UpdateStartValue(int year, int month, int day) {
  // Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's civil algorithm).
  auto daysFromCivil = [](std::int64_t y, unsigned m, unsigned d) {
    // Moves January and February to the end of the previous year so that the leap day falls last
    // in the year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: m = 3 gives 0 before d, and m = 1 maps to month 10 of
    // the shifted year.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
  };
  // Subtracting the value for 1899-12-30 cancels the 1970 epoch: 1899-12-30 gives 0 and 1900-01-01
  // gives 2 days, or 14.
  std::int64_t days =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
      daysFromCivil(1899, 12, 30);
  return days * 7;
}

bool WriteUpdateStart(const std::string& updateLocalIni) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  text::IniDocument doc = LoadIni(updateLocalIni);
  doc.SetValue(
      "Update", "Start",
      std::to_string(UpdateStartValue(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)));
  return SaveIni(updateLocalIni, doc);
}

std::string CurrentVersionText(const std::string& updateLocalIni, std::string_view prefix) {
  text::IniDocument doc = LoadIni(updateLocalIni);
  std::string version = doc.Value("VER", "Version").value_or("");
  if (version.empty()) {
    version = "1.0";
    // The save result is ignored; "1.0" is returned even if it could not be written.
    doc.SetValue("VER", "Version", version);
    (void)SaveIni(updateLocalIni, doc);
  }
  return std::string(prefix) + version;
}

std::string WithBackslash(std::string_view folder) {
  std::string out(folder);
  // An empty folder becomes "\", and a trailing '/' is kept as it is rather than doubled.
  if (out.empty() || (out.back() != '\\' && out.back() != '/')) {
    out += '\\';
  }
  return out;
}

bool CheckUpdateFiles(const std::string& programFolder) {
  std::string folder = WithBackslash(programFolder);
  std::string updateFolder = folder + "Update";
  if (!FolderExists(updateFolder)) {
    // The result is not checked here; a folder that could not be made fails the site-list check
    // below.
    CreateDirectoryA(updateFolder.c_str(), nullptr);
  }
  std::string siteList = updateFolder + "\\MultiUrl.ini";
  if (!FileExists(siteList)) {
    // bFailIfExists is TRUE, so an existing site list is never overwritten.
    CopyFileA((folder + "MultiUrl.ini").c_str(), siteList.c_str(), TRUE);
  }
  if (!FileExists(siteList)) {
    MessageBoxA(nullptr, "无法找到文件 MultiUrl.ini !", "提示", MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

void CloseSuitePrograms(const std::string& programFolder, bool withNetwork, HWND applicationWindow) {
  const std::string above = WithBackslash(programFolder) + "..\\";
  if (FindWindowA("TfrmQNGDKvMain", "") != nullptr) {
    ShellExecuteA(nullptr, "open", (above + "QNGD2.EXE").c_str(), "--exit", nullptr, SW_HIDE);
  }
  if (withNetwork && FileExists(above + "qngdNet.exe")) {
    ShellExecuteA(nullptr, "open", (above + "qngdNet.exe").c_str(), "--exit", nullptr, SW_HIDE);
  }
  // Every marked window is collected before any is asked to exit, so the enumeration never
  // continues from a window that may already be closing.
  std::vector<HWND> marked;
  for (HWND w = FindWindowExA(nullptr, nullptr, "TfrmMainMsg", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "TfrmMainMsg", nullptr)) {
    if (GetWindowLongPtrA(w, GWLP_USERDATA) == kSuiteMarker) {
      marked.push_back(w);
    }
  }
  for (HWND w : marked) {
    DWORD_PTR answer = 0;
    // Windows are asked one after another, so each can add up to 5 s; the answer is not examined.
    SendMessageTimeoutA(w, WM_SUITE_EXIT, reinterpret_cast<WPARAM>(applicationWindow), 0,
                        SMTO_ABORTIFHUNG, 5000, &answer);
  }
}

} // namespace update
