// The drive messages the main window acts on: a volume's arrival (WM_DEVICECHANGE) for the
// focused drive, and the control library's eject message (2059) for a drive of the list. Both
// come from outside the window: an arrival is read only when its header is all there, and an
// eject names a letter of the list or nothing.
#pragma once

#include <string>
#include <windows.h>

namespace qnvmain {

// Whether the message announces the arrival of a volume on the drive of this letter: wParam
// DBT_DEVICEARRIVAL, a header of at least the volume record's 18 bytes, the volume type, the
// letter's bit in the unit mask.
[[nodiscard]] bool IsVolumeArrival(WPARAM wParam, LPARAM lParam, char letter);

// The drive letter of the eject message in upper case when it is one of `letters` (the drive
// list's, any case); 0 otherwise.
[[nodiscard]] char EjectedDriveLetter(WPARAM wParam, const std::string& letters);

// What an arrival does once it matched: the browse it may start is the insertion's one.
struct ArrivalBrowse {
  bool browseOnInsert = false; // actBrowserWhenInsert
  bool forceBrowse = false;    // the wizard's own insertions
  bool initDone = false;
  bool fileSearchOpen = false; // the in-image file search form is up
};
// Clears browsePending and answers whether to browse the focused drive (when it holds an image).
[[nodiscard]] bool ArrivalBrowses(bool& browsePending, const ArrivalBrowse& state);

} // namespace qnvmain
