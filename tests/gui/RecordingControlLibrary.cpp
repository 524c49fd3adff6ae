/*
 * Backs the fake control library with one file-level ControlState that every table entry reads its
 * answers from, and several entries also append a line to its log. The constructor resets that
 * state to the header's defaults and then installs the table. The destructor installs nullptr, so
 * only one object should be alive at a time, and a test adjusts Recorded() after constructing it.
 * An accepted insert is stored in the state, so the path query later returns what was inserted.
 */
#include "tests/gui/RecordingControlLibrary.h"

#include <cstring>

namespace qnvmaintest {

namespace {

// Shared by every entry of kTable and by Recorded(); only the constructor resets it.
ControlState gState;

void Log(std::string line) {
  gState.log.push_back(std::move(line));
}

// Copies the letters without a terminating NUL and returns their count. For example, "EF" writes
// two chars and returns 2, so the caller has to rely on the count.
int Letters(const std::string& letters, char* out) {
  std::memcpy(out, letters.data(), letters.size());
  return static_cast<int>(letters.size());
}

const qnvmain::ControlLibrary kTable = {
    [] {
      Log("DLL_Init");
      return gState.dllInit;
    },
    [] {
      Log("DLL_Exit");
      return 1;
    },
    [](char* letters) { return Letters(gState.virtualLetters, letters); },
    [](char* letters) { return Letters(gState.physicalLetters, letters); },
    [](char letter, const char* path, int notify) {
      Log(std::string("InsertImage ") + letter + " " + path + " " + std::to_string(notify));
      // A path listed in notImages is refused with 1 before insertResult is consulted, and nothing
      // is recorded for it.
      for (const std::string& bad : gState.notImages) {
        if (bad == path) {
          return 1;
        }
      }
      // Only a 0 result records the image, which the path query then reports. A later insert on
      // the same letter replaces the earlier one.
      if (gState.insertResult == 0) {
        gState.inserted[letter] = path;
      }
      return gState.insertResult;
    },
    [](char letter) {
      Log(std::string("RemoveImage ") + letter);
      gState.inserted.erase(letter);
      return 0;
    },
    [](char letter, char* path, int size) {
      auto it = gState.inserted.find(letter);
      // An unknown letter or a buffer with no room returns 0 and leaves path untouched.
      if (it == gState.inserted.end() || size <= 0) {
        return 0;
      }
      // Copies at most size - 1 chars and always terminates in the last slot, so a size of 1
      // yields an empty string.
      std::strncpy(path, it->second.c_str(), static_cast<std::size_t>(size) - 1);
      path[size - 1] = '\0';
      return 1;
    },
    [](const char* path) {
      // A path in qniPasswords is answered 2 even if it is also listed in plainImages. Otherwise a
      // plain image gets 1 and anything else gets 0.
      if (gState.qniPasswords.contains(path)) {
        return 2;
      }
      for (const std::string& plain : gState.plainImages) {
        if (plain == path) {
          return 1;
        }
      }
      return 0;
    },
    [](const char* path, char* title, char* password, char* description) {
      auto it = gState.qniPasswords.find(path);
      if (it == gState.qniPasswords.end()) {
        return 0;
      }
      if (title != nullptr) {
        title[0] = '\0';
      }
      if (password != nullptr) {
        // Assumes a 32-byte password buffer, so a longer password is cut to 31 characters.
        std::strncpy(password, it->second.c_str(), 31);
        password[31] = '\0';
      }
      if (description != nullptr) {
        description[0] = '\0';
      }
      return 1;
    },
    [](const char*) { return 0; },
    [](char letter, CDROMINFO* info) {
      Log(std::string("GetCDROMInfo ") + letter);
      auto it = gState.discTypes.find(letter);
      // Answers from discTypes only when no record pointer is passed. With a record, it returns 0
      // and writes nothing into it.
      return info == nullptr && it != gState.discTypes.end() ? it->second : 0;
    },
    [](const char* path, const char* title, const char* password, const char* description) {
      Log(std::string("SetQNIFileInfo ") + path + " " + (title != nullptr ? title : "-") + " " +
          (password != nullptr ? password : "-") + " " + (description != nullptr ? "d" : "-"));
      // Reports success only for paths known as QNI images, and the call is logged either way.
      return gState.qniPasswords.contains(path) ? 1 : 0;
    },
    [] {
      Log("Reboot");
      return gState.rebootResult;
    },
};

} // namespace

ControlState& Recorded() {
  return gState;
}

RecordingControlLibrary::RecordingControlLibrary() {
  // Resetting before installing makes each test start from defaults, e.g. dllInit 1 and the single
  // virtual letter E.
  gState = ControlState{};
  qnvmain::InstallControlLibrary(&kTable);
}

RecordingControlLibrary::~RecordingControlLibrary() {
  qnvmain::InstallControlLibrary(nullptr);
}

const qnvmain::ControlLibrary& RecordingControlLibrary::Table() const {
  return kTable;
}

} // namespace qnvmaintest
