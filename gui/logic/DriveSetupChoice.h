// The choices of the virtual-drive setup without its window: which letters can be drives, how
// many drives the count may ask for, the letters of either view, the checks at OK and the write
// into the product key that the drivers read at their next start.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qnvmain {

// One candidate row: a letter and whether its box is checked.
struct DriveRow {
  char letter = 0;
  bool checked = false;
};

// The letters D to Z whose root is unused or a CD-ROM drive, in order. `driveType` answers
// GetDriveTypeA for a root such as "D:\".
[[nodiscard]] std::vector<char>
CandidateLetters(const std::function<unsigned(const std::string& root)>& driveType);

// The up-down control's maximum: the rows left beside the physical drives, at least its minimum 1.
[[nodiscard]] int UpDownMaximum(std::size_t rows, std::size_t physical);

// The standard view's letters for n drives: with the box set, the first `physicalCount` rows stay
// for the physical drives.
[[nodiscard]] std::string CollectStandardLetters(const std::vector<DriveRow>& rows,
                                                 std::size_t physicalCount, int n, bool boxSet);
// The advanced view's letters: the checked rows in order.
[[nodiscard]] std::string CollectCheckedLetters(const std::vector<DriveRow>& rows);

// The warning that refuses a choice (caption "警告"); none when it may be written.
[[nodiscard]] std::optional<std::string> CheckChoice(std::size_t rows, std::size_t physical,
                                                     int count);

// Writes NumOfCDROMs (4 little-endian bytes, REG_BINARY) and Symbol into the existing product
// key. False when the key does not open or a write fails; the count is then as it was before.
[[nodiscard]] bool WriteDriveSetup(int count, const std::string& letters);

} // namespace qnvmain
