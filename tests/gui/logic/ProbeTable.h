// A control library table for the image library's logic tests: the image files it knows (type,
// QNI title and password), the drives' letters and images, and a log of the calls that change a
// drive. One table per test; it is global, as the table's entries are plain functions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gui/ControlLibrary.h"

namespace qnvlogictest {

struct ImageFile {
  int type = 1; // GetImageType's answer
  std::string title;
  std::string password;
};

struct ProbeState {
  std::map<std::string, ImageFile> files; // by exact path; others answer 0
  std::string virtualLetters = "DE";
  std::map<char, std::string> inserted; // by letter
  int insertResult = 0;
  std::vector<std::string> log; // "InsertImage E C:\a.iso 1", "RemoveImage E"
  int getImageTypeCalls = 0;
};

// Resets the state; the table reads it.
ProbeState& ResetProbe();
ProbeState& Probe();
const qnvmain::ControlLibrary& ProbeControl();

} // namespace qnvlogictest
