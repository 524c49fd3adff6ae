/*
 * Loads and saves the main program's options in the product key under HKEY_LOCAL_MACHINE through
 * vcl::TRegistry, and keeps the start-at-log-on choice in the Run key. LoadSettings reads the
 * option values, then re-inserts the image remembered for each virtual drive and deletes that
 * value. SaveSettings writes the options and every virtual drive's current image path, so the two
 * form a round trip from one run to the next. Each public function catches ERegistryException
 * itself, answering with fallback options or by skipping the write. On load, runInStartup comes
 * from the Run value alone, never from the product key.
 */
#include "gui/logic/Settings.h"

#include <Registry.h>

namespace qnvmain {

namespace {

using vcl::ERegistryException;
using vcl::TRegistry;

constexpr char kRunInStartup[] = "RunInStartup";
constexpr char kDisplayComment[] = "displaycomment";
constexpr char kAutoRun[] = "autorun";
constexpr char kAutoOpen[] = "autoopen";
constexpr char kAdvertising[] = "advertising";
constexpr char kIconIndex[] = "iconindex";
constexpr char kWizard[] = "wizard";

// Names a drive's remembered-image value: letter 'E' gives "E:".
std::string DriveValueName(char letter) {
  return {letter, ':'};
}

// The readable options; throws ERegistryException at the first value missing or of another type.
void ReadOptions(const TRegistry& reg, LoadedSettings& out) {
  // Fields read before a throwing read are already overwritten, but LoadSettings's catch then
  // resets every field that the fallback covers, and runInStartup is set after the try in any
  // case.
  Options& o = out.options;
  o.runInStartup = reg.ReadBool(kRunInStartup);
  o.commentDisplay = reg.ReadBool(kDisplayComment);
  o.autoRun = reg.ReadBool(kAutoRun);
  o.browserWhenInsert = reg.ReadBool(kAutoOpen);
  o.productInfoDisplay = reg.ReadBool(kAdvertising);
  // The banner state follows the product-info option exactly as it was read.
  out.bannerShown = o.productInfoDisplay;
  int index = reg.ReadInteger(kIconIndex);
  o.wizardOnStart = reg.ReadBool(kWizard);
  o.coolSkin = 0;
  out.iconScheme = 0;
  // A stored index of 0 to 3 maps to skin and icon scheme 1 to 4; for example, 2 gives coolSkin 3
  // and iconScheme 3. Any other integer leaves both at 0, so no skin is checked.
  if (index >= 0 && index <= 3) {
    o.coolSkin = index + 1;
    out.iconScheme = index + 1;
  }
}

// For each virtual drive letter, a non-empty "X:" value is passed to InsertImage and then deleted
// whatever InsertImage answers. An image therefore comes back at one start only, unless
// SaveSettings writes it again.
void Reinsert(TRegistry& reg, const ControlLibrary& control) {
  char letters[26] = {};
  int count = control.GetVirtualCDROMs(letters);
  // The count is capped at 26, the size of letters, whatever the library reports.
  for (int i = 0; i < count && i < 26; ++i) {
    std::string name = DriveValueName(letters[i]);
    std::string path = reg.ReadString(name);
    if (!path.empty()) {
      control.InsertImage(letters[i], path.c_str(), 0);
      reg.DeleteValue(name);
    }
  }
}

// True only when the Run key opens for reading and holds kRunValue; the value's data is not
// compared with any path.
bool RunValuePresent() {
  TRegistry run;
  run.RootKey = HKEY_LOCAL_MACHINE;
  return run.OpenKeyReadOnly(kRunKey) && run.ValueExists(kRunValue);
}

} // namespace

LoadedSettings LoadSettings(const Options& current, const ControlLibrary& control) {
  LoadedSettings out;
  out.options = current;
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  try {
    // With false, OpenKey does not create the key, so a missing product key takes the first-start
    // defaults below.
    if (reg.OpenKey(kProductKey, false)) {
      ReadOptions(reg, out);
      Reinsert(reg, control);
      reg.CloseKey();
    } else {
      Options& o = out.options;
      // On a first start every display option is on, but bannerShown stays false; runInStartup is
      // left for the Run value.
      o.commentDisplay = o.autoRun = o.browserWhenInsert = o.productInfoDisplay = true;
      o.wizardOnStart = true;
      o.coolSkin = 1;
      out.bannerShown = false;
      out.iconScheme = 1;
    }
  } catch (const ERegistryException&) {
    // Unlike the first-start defaults, productInfoDisplay is off here. A throw in ReadOptions
    // skips Reinsert entirely; a throw inside Reinsert leaves the images inserted before it in
    // place.
    Options& o = out.options;
    o.autoRun = o.commentDisplay = o.browserWhenInsert = true;
    o.productInfoDisplay = false;
    o.wizardOnStart = true;
    o.coolSkin = 1;
    out.bannerShown = false;
    out.iconScheme = 1;
  }
  // Outside the block a failed read leaves: skipping it would lose the Run value at the next save.
  out.options.runInStartup = RunValuePresent();
  return out;
}

// The product key is created if it is missing. coolSkin 1 to 4 is stored as 0 to 3, and anything
// else as 0, which reads back as coolSkin 1; for example, coolSkin 0 saves and then loads as 1.
int SaveSettings(const Options& options, const ControlLibrary& control,
                 const std::string& executablePath) {
  try {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (reg.OpenKey(kProductKey, true)) {
      reg.WriteBool(kRunInStartup, options.runInStartup);
      reg.WriteBool(kAutoRun, options.autoRun);
      reg.WriteBool(kDisplayComment, options.commentDisplay);
      reg.WriteBool(kAutoOpen, options.browserWhenInsert);
      reg.WriteBool(kWizard, options.wizardOnStart);
      reg.WriteBool(kAdvertising, options.productInfoDisplay);
      reg.WriteInteger(kIconIndex,
                       options.coolSkin >= 1 && options.coolSkin <= 4 ? options.coolSkin - 1 : 0);
      char letters[26] = {};
      int count = control.GetVirtualCDROMs(letters);
      for (int i = 0; i < count && i < 26; ++i) {
        char path[260] = {};
        // An empty drive clears its value: the image remembered before was ejected since.
        if (control.QueryImageFilePath(letters[i], path, sizeof path) == 0) {
          path[0] = '\0';
        }
        // Keeps the string terminated even if QueryImageFilePath filled the buffer to its last
        // byte.
        path[sizeof path - 1] = '\0';
        reg.WriteString(DriveValueName(letters[i]), path);
      }
      reg.CloseKey();
    }
  } catch (const ERegistryException&) {
  }
  // A failure of the Run key is swallowed as well: the toggles call this on every click.
  try {
    TRegistry run;
    run.RootKey = HKEY_LOCAL_MACHINE;
    // The Run key is opened without creating it: when it is missing, the choice is not recorded
    // and the next load reads runInStartup as off.
    if (run.OpenKey(kRunKey, false)) {
      if (options.runInStartup) {
        run.WriteString(kRunValue, executablePath);
      } else {
        run.DeleteValue(kRunValue);
      }
    }
  } catch (const ERegistryException&) {
  }
  return 1;
}

// The subkey is deleted first, then reopened with create for each caption longer than two bytes.
// "E: name" gives the value "E" with data " name", keeping the blank after the colon. If no
// caption qualifies, the subkey stays deleted.
void SaveDriveNames(const std::vector<std::string>& driveCaptions) {
  try {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.DeleteKey(kDriveNamesKey);
    for (const std::string& caption : driveCaptions) {
      if (caption.size() > 2 && reg.OpenKey(kDriveNamesKey, true)) {
        reg.WriteString(std::string(1, caption[0]), caption.substr(2));
      }
    }
  } catch (const ERegistryException&) {
  }
}

} // namespace qnvmain
