// A control library table for the main program's tests: each call is appended to a log as one
// line ("InsertImage E C:\a.iso 1"), and its answers come from a state the test sets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gui/ControlLibrary.h"

namespace qnvmaintest {

struct ControlState {
  int dllInit = 1;
  std::string virtualLetters = "E";
  std::string physicalLetters;
  int insertResult = 0;
  // Paths InsertImage refuses as no image (1).
  std::vector<std::string> notImages;
  // Paths GetImageType answers as plain images (1).
  std::vector<std::string> plainImages;
  // By path: the password GetQNIFileInfo gives (the path is a QNI image).
  std::map<std::string, std::string> qniPasswords;
  // By drive letter: the inserted image.
  std::map<char, std::string> inserted;
  // GetCDROMInfo's answer without a record, by physical letter.
  std::map<char, int> discTypes;
  std::vector<std::string> log;
  // Reboot's answer (the restart itself is never made).
  int rebootResult = 1;
};

// The state the table's calls read and log into.
ControlState& Recorded();
// Resets the state and installs the table for the life of the object.
class RecordingControlLibrary {
public:
  RecordingControlLibrary();
  ~RecordingControlLibrary();
  RecordingControlLibrary(const RecordingControlLibrary&) = delete;
  RecordingControlLibrary& operator=(const RecordingControlLibrary&) = delete;
  [[nodiscard]] const qnvmain::ControlLibrary& Table() const;
};

} // namespace qnvmaintest
