/*
 * Works out the virtual-drive setup's choices and writes them. Candidate letters come from a
 * drive-type callback, and each view collects its letters from the rows. CheckChoice refuses a
 * count that leaves no letter for the physical drives, or a count of zero. WriteDriveSetup writes
 * the count, then the letters, into HKLM's product key, and puts the old count back when the
 * letters fail.
 */
#include "gui/logic/DriveSetupChoice.h"

#include <algorithm>
#include <array>
#include <Registry.h>
#include <windows.h>

#include "gui/logic/Settings.h"

namespace qnvmain {

namespace {

// A value's type and bytes as they were, to put back.
struct SavedValue {
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// The size is queried first, then the bytes. present stays false when either query fails, so
// Restore then deletes the value.
SavedValue Save(HKEY key, const char* name) {
  SavedValue saved;
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &saved.type, nullptr, &size) != ERROR_SUCCESS) {
    return saved;
  }
  saved.data.resize(size);
  if (RegQueryValueExA(key, name, nullptr, &saved.type, saved.data.data(), &size) ==
      ERROR_SUCCESS) {
    saved.data.resize(size);
    saved.present = true;
  }
  return saved;
}

void Restore(HKEY key, const char* name, const SavedValue& saved) {
  if (saved.present) {
    RegSetValueExA(key, name, 0, saved.type, saved.data.data(),
                   static_cast<DWORD>(saved.data.size()));
  } else {
    RegDeleteValueA(key, name);
  }
}

} // namespace

std::vector<char>
CandidateLetters(const std::function<unsigned(const std::string& root)>& driveType) {
  std::vector<char> letters;
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    unsigned type = driveType(std::string(1, letter) + ":\\");
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_CDROM) {
      letters.push_back(letter);
    }
  }
  return letters;
}

int UpDownMaximum(std::size_t rows, std::size_t physical) {
  // 8 rows and 2 physical drives give 6; 2 rows and 3 physical drives give 1 instead of a wrapped
  // unsigned difference.
  return rows > physical ? static_cast<int>(rows - physical) : 1;
}

std::string CollectStandardLetters(const std::vector<DriveRow>& rows, std::size_t physicalCount,
                                   int n, bool boxSet) {
  // min keeps the start inside the rows when there are fewer rows than physical drives; the loop
  // then adds nothing.
  std::size_t excluded = boxSet ? std::min(physicalCount, rows.size()) : 0;
  std::string letters;
  for (std::size_t i = excluded; i < rows.size() && static_cast<int>(letters.size()) < n; ++i) {
    letters += rows[i].letter;
  }
  return letters;
}

std::string CollectCheckedLetters(const std::vector<DriveRow>& rows) {
  std::string letters;
  for (const DriveRow& row : rows) {
    if (row.checked) {
      letters += row.letter;
    }
  }
  return letters;
}

std::optional<std::string> CheckChoice(std::size_t rows, std::size_t physical, int count) {
  // 5 rows, 2 physical drives and a count of 4 give 5 < 6, so this first warning wins over the
  // zero check.
  if (rows < static_cast<std::size_t>(count) + physical) {
    return "虚拟光驱占用了全部盘符，物理光驱将会无法使用，请减少虚拟光驱数目！";
  }
  if (count == 0) {
    return "还没设置虚拟光驱，您将无法使用，请首先设置虚拟光驱！";
  }
  return std::nullopt;
}

bool WriteDriveSetup(int count, const std::string& letters) {
  vcl::TRegistry registry;
  registry.RootKey = HKEY_LOCAL_MACHINE;
  try {
    if (!registry.OpenKey(kProductKey, false)) {
      return false;
    }
  } catch (const vcl::Exception&) {
    return false;
  }
  // The old count is kept before any write, so it can be put back if Symbol fails.
  SavedValue count0 = Save(registry.GetCurrentKey(), "NumOfCDROMs");
  // Low byte first: a count of 3 gives the bytes 03 00 00 00.
  std::array<unsigned char, 4> bytes = {
      static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
      static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  try {
    registry.WriteBinaryData("NumOfCDROMs", bytes.data(), static_cast<int>(bytes.size()));
  } catch (const vcl::Exception&) {
    return false;
  }
  try {
    registry.WriteString("Symbol", letters);
  } catch (const vcl::Exception&) {
    // The drivers would read a count that no letters go with.
    Restore(registry.GetCurrentKey(), "NumOfCDROMs", count0);
    return false;
  }
  return true;
}

} // namespace qnvmain
