/*
 * Carries out the library's file work with Win32 calls. Reads and writes go in pieces of at most 1
 * MiB. Replacing a file writes it whole under a temporary name and moves it over the old one. A
 * new file is created only where none exists, and a write left short is removed. File facts
 * combine the find data's size with `FileAge`'s DOS stamp, turned into a date-time counted in days
 * from the zero of 1899-12-30.
 */
#include "gui/logic/LibraryDisk.h"

#include <windows.h>

namespace qnvmain {

namespace {

// Days from 1899-12-30 to a proleptic Gregorian date.
std::int64_t DayNumber(int year, int month, int day) {
  // Months count from March, so month 1 is month 10 of the year before, and a leap day falls at
  // the end. `(153*10+2)/5` puts it 306 days into that year.
  std::int64_t y = year - (month <= 2 ? 1 : 0);
  // 400-year eras of 146097 days each; the year shift floors negative years as well.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  constexpr std::int64_t kDaysFrom1899To1970 = 25569;
  // Subtracting 719468 leaves days from the Unix epoch, and 25569 moves the zero to 1899-12-30.
  // Tracing month 1, day 1 of 1970: y 1969, era 4, yoe 369, doy 306 and doe 135080 give 584388 +
  // 135080 - 719468 + 25569 = 25569.
  return era * 146097 + doe - 719468 + kDaysFrom1899To1970;
}

// A local DOS date and time (FileAge's form, whole seconds in pairs) as a date-time.
vcl::TDateTime DateTimeFromDos(int dos) {
  auto value = static_cast<unsigned>(dos);
  // The high 16 bits hold the date (7 bits of years from 1980, 4 of month, 5 of day); the low 16
  // bits hold the time.
  unsigned date = value >> 16;
  unsigned time = value & 0xFFFF;
  int year = static_cast<int>(date >> 9) + 1980;
  int month = static_cast<int>((date >> 5) & 15);
  int day = static_cast<int>(date & 31);
  // A stamp with a month or day out of range gives the zero date-time.
  if (month < 1 || month > 12 || day < 1) {
    return 0;
  }
  // The seconds field stores halves. Hours 12, minutes 30 and field 5 give 45010 seconds, 0.52095
  // of a day.
  double seconds = ((time >> 11) * 3600.0) + (((time >> 5) & 63) * 60.0) + ((time & 31) * 2.0);
  return static_cast<double>(DayNumber(year, month, day)) + seconds / 86400.0;
}

class Handle {
public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) {
      CloseHandle(h_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }
  // The handle is marked closed before the call, so the destructor never closes it a second time;
  // the call's result is returned.
  bool Close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != FALSE;
  }

private:
  HANDLE h_;
};

// Writes a whole file; a file left short is removed.
bool WriteWhole(const std::string& path, const std::string& bytes, DWORD disposition) {
  // No sharing while it is written. With `CREATE_NEW` an existing file makes the open fail, and
  // the return there leaves that file alone.
  Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return false;
  }
  std::size_t done = 0;
  bool written = true;
  while (written && done < bytes.size()) {
    DWORD put = 0;
    // `WriteFile` takes a `DWORD` count, so the bytes go in pieces of at most 1 MiB, and a short
    // write ends the loop.
    auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    written = ::WriteFile(file.get(), bytes.data() + done, want, &put, nullptr) && put == want;
    done += put;
  }
  // A failed close also counts as a failed write, and the part on disk is removed.
  if (!file.Close() || !written) {
    ::DeleteFileA(path.c_str());
    return false;
  }
  return true;
}

class Win32Disk final : public LibraryDisk {
public:
  std::optional<std::string> ReadFile(const std::string& path, std::size_t limit) override {
    // Others may keep the file open for writing while it is read.
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
      return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > limit) {
      return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD got = 0;
      auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      // A read of zero bytes before the end means the file shrank, and it gives none rather than a
      // short text.
      if (!::ReadFile(file.get(), bytes.data() + done, want, &got, nullptr) || got == 0) {
        return std::nullopt;
      }
      done += got;
    }
    return bytes;
  }

  bool ReplaceFile(const std::string& path, const std::string& bytes) override {
    // The temporary sits beside the target, so the move stays within one folder.
    std::string temporary = path + ".new~";
    if (!WriteWhole(temporary, bytes, CREATE_ALWAYS)) {
      return false;
    }
    // On a failed move the temporary is removed and the old file stays as it was.
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      ::DeleteFileA(temporary.c_str());
      return false;
    }
    return true;
  }

  bool CreateNewFile(const std::string& path, const std::string& bytes) override {
    return WriteWhole(path, bytes, CREATE_NEW);
  }

  bool DeleteFile(const std::string& path) override { return ::DeleteFileA(path.c_str()) != FALSE; }

  bool FileExists(const std::string& path) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // Folders answer false, as does any path whose attributes cannot be read.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  std::vector<std::string> FindFiles(const std::string& pattern) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    // No match and a failed search both give an empty list.
    if (search == INVALID_HANDLE_VALUE) {
      return names;
    }
    do {
      // Folders that match the pattern are skipped.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        names.emplace_back(found.cFileName);
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }

  ImageFileFacts FileFacts(const std::string& path) override {
    ImageFileFacts facts;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    // A missing path or a folder leaves `exists` false, size 0 and date 0.
    if (search == INVALID_HANDLE_VALUE) {
      return facts;
    }
    FindClose(search);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return facts;
    }
    facts.exists = true;
    facts.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    int age = vcl::FileAge(path);
    // When `FileAge` gives -1, the date stays 0.
    facts.modified = age == -1 ? 0 : DateTimeFromDos(age);
    return facts;
  }
};

} // namespace

LibraryDisk& Win32LibraryDisk() {
  // A single function-local instance, made on first use and shared by every caller.
  static Win32Disk disk;
  return disk;
}

} // namespace qnvmain
