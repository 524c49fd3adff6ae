/*
 * Implements the control library table for the logic tests as lambdas over one global ProbeState,
 * so the table's plain function entries can read and change what a test set up. ResetProbe
 * replaces the state with defaults and should come first in each test. Probe and ProbeControl then
 * hand out that same state and table.
 */
#include "tests/gui/logic/ProbeTable.h"

#include <cstring>

namespace qnvlogictest {

namespace {

ProbeState gProbe;

// Copies at most size - 1 bytes and always terminates them; a null out is skipped, and size must
// be at least 1.
void Copy(const std::string& text, char* out, std::size_t size) {
  if (out != nullptr) {
    std::strncpy(out, text.c_str(), size - 1);
    out[size - 1] = '\0';
  }
}

const qnvmain::ControlLibrary kTable = {
    [] { return 1; },
    [] { return 1; },
    [](char* letters) {
      // Writes the letters with no terminator and returns their count, e.g. 2 for "DE".
      std::memcpy(letters, gProbe.virtualLetters.data(), gProbe.virtualLetters.size());
      return static_cast<int>(gProbe.virtualLetters.size());
    },
    [](char*) { return 0; },
    [](char letter, const char* path, int notify) {
      gProbe.log.push_back(std::string("InsertImage ") + letter + " " + path + " " +
                           std::to_string(notify));
      // Only a zero result records the image, so a failing insert leaves the letter's image as it
      // was.
      if (gProbe.insertResult == 0) {
        gProbe.inserted[letter] = path;
      }
      return gProbe.insertResult;
    },
    [](char letter) {
      gProbe.log.push_back(std::string("RemoveImage ") + letter);
      gProbe.inserted.erase(letter);
      return 0;
    },
    [](char letter, char* path, int size) {
      auto it = gProbe.inserted.find(letter);
      if (it == gProbe.inserted.end()) {
        return 0;
      }
      Copy(it->second, path, static_cast<std::size_t>(size));
      return 1;
    },
    [](const char* path) {
      ++gProbe.getImageTypeCalls;
      auto it = gProbe.files.find(path);
      return it == gProbe.files.end() ? 0 : it->second.type;
    },
    [](const char* path, char* title, char* password, char* description) {
      auto it = gProbe.files.find(path);
      // Only type 2 files answer with a title and password; the description always comes back
      // empty.
      if (it == gProbe.files.end() || it->second.type != 2) {
        return 0;
      }
      Copy(it->second.title, title, 256);
      Copy(it->second.password, password, 32);
      Copy("", description, 4096);
      return 1;
    },
    [](const char*) { return 0; },
    [](char, CDROMINFO*) { return 0; },
    nullptr, // SetQNIFileInfo: no probe writes
    nullptr, // Reboot
};

} // namespace

ProbeState& ResetProbe() {
  gProbe = ProbeState{};
  return gProbe;
}

ProbeState& Probe() {
  return gProbe;
}

const qnvmain::ControlLibrary& ProbeControl() {
  return kTable;
}

} // namespace qnvlogictest
