/*
 * Sorts out the main window's drive messages. An arrival is matched to one letter through the
 * volume record's unit mask, and an eject's wParam is matched to a letter of the drive list. A
 * matched arrival spends the pending browse once.
 */
#include "gui/logic/DeviceArrival.h"

#include <cctype>
#include <dbt.h>

namespace qnvmain {

namespace {

// The volume record up to its flags, as Windows counts its size.
constexpr DWORD kVolumeRecordSize = 18;

} // namespace

bool IsVolumeArrival(WPARAM wParam, LPARAM lParam, char letter) {
  if (wParam != DBT_DEVICEARRIVAL || lParam == 0) {
    return false;
  }
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  // The size is checked before the record is read as a volume, so the unit mask of a short header
  // is never read.
  if (header->dbch_size < kVolumeRecordSize || header->dbch_devicetype != DBT_DEVTYP_VOLUME) {
    return false;
  }
  int upper = std::toupper(static_cast<unsigned char>(letter));
  if (upper < 'A' || upper > 'Z') {
    return false;
  }
  const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
  // Bit 0 is drive A: for 'd', upper is 'D' and the bit tested is 1u << 3.
  return (volume->dbcv_unitmask & (1u << (upper - 'A'))) != 0;
}

char EjectedDriveLetter(WPARAM wParam, const std::string& letters) {
  if (wParam > 0xFF) {
    return 0;
  }
  int upper = std::toupper(static_cast<int>(wParam));
  if (upper < 'A' || upper > 'Z') {
    return 0;
  }
  for (char c : letters) {
    if (std::toupper(static_cast<unsigned char>(c)) == upper) {
      return static_cast<char>(upper);
    }
  }
  return 0;
}

bool ArrivalBrowses(bool& browsePending, const ArrivalBrowse& state) {
  if (!browsePending) {
    return false;
  }
  browsePending = false;
  return (state.browseOnInsert || state.forceBrowse) && state.initDone && !state.fileSearchOpen;
}

} // namespace qnvmain
