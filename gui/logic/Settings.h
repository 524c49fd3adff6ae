// The main program's options and remembered images in the product key HKLM
// "SOFTWARE\!Velm\QNVDRIVE", and its start at log-on in the Run key, as plain data: the main
// window maps them onto its actions. Booleans are REG_DWORD 0 or 1 (any value but 0 reads as on);
// a remembered image is a REG_SZ named by the drive letter and a colon, consumed at the next start.
#pragma once

#include <string>
#include <vector>

#include "gui/ControlLibrary.h"

namespace qnvmain {

constexpr char kProductKey[] = "\\SOFTWARE\\!Velm\\QNVDRIVE";
constexpr char kRunKey[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunValue[] = "QNVDRIVE";
constexpr char kDriveNamesKey[] = "\\SOFTWARE\\!Velm\\QNVDRIVE\\我的光盘库\\";

struct Options {
  bool runInStartup = false;       // actRunInStartup
  bool commentDisplay = false;     // actCommentDisplay
  bool autoRun = false;            // actAutoRun
  bool browserWhenInsert = false;  // actBrowserWhenInsert
  bool productInfoDisplay = false; // actProductInfoDisplay
  bool wizardOnStart = false;
  int coolSkin = 0; // the checked actCoolSkin1 to actCoolSkin4, 0 none
  friend bool operator==(const Options&, const Options&) = default;
};

struct LoadedSettings {
  Options options;
  bool bannerShown = false;
  // The icon scheme to load, 1 to 4; 0 none.
  int iconScheme = 0;
};

// Reads the options over the given ones and re-inserts the remembered images (inserted without
// notice, each value deleted whatever the insertion answered). A value missing or of another type
// ends the reading: then the fallback options and no re-insertion. The Run value alone decides
// runInStartup, in every case.
[[nodiscard]] LoadedSettings LoadSettings(const Options& current, const ControlLibrary& control);

// Writes the options, every virtual drive's image path ("" for an empty drive, so that an image
// ejected since the last save is not re-inserted), and the Run value (the executable's path while
// runInStartup, else none). Registry failures are swallowed; the answer is always 1.
int SaveSettings(const Options& options, const ControlLibrary& control,
                 const std::string& executablePath);

// Rebuilds the 我的光盘库 subkey from the drive list's captions ("E: name"): one value per drive
// whose caption is longer than its letter and colon, named by the letter.
void SaveDriveNames(const std::vector<std::string>& driveCaptions);

} // namespace qnvmain
