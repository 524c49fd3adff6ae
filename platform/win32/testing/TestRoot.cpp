/*
 * Builds a throwaway root for one test: a unique temporary folder holding the root and a scratch
 * folder, made active through UseRoot and removed bottom-up on destruction. Hide, AddDrive and
 * AddShare each load the machine configuration, append one entry and save it back, throwing if the
 * save fails.
 */
#include "testing/TestRoot.h"

#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qnvwin32::testing {

namespace {

// Callback for nftw; a nonzero result from remove stops the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

} // namespace

TestRoot::TestRoot(Platform platform) {
  // A TMPDIR that is unset or not absolute falls back to /tmp.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/qnvroot-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("no temporary folder for a test root");
  }
  base_ = pattern;
  path_ = base_ + "/root";
  scratch_ = base_ + "/scratch";
  if (!CreateRoot(path_, platform) || ::mkdir(scratch_.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot make a test root in " + base_);
  }
  UseRoot(path_);
}

// FTW_DEPTH visits each folder after its contents, so remove finds it empty; FTW_PHYS leaves
// symbolic links unfollowed.
TestRoot::~TestRoot() {
  ::nftw(base_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TestRoot::DriveC(const std::string& relative) const {
  return relative.empty() ? path_ + "/drive_c" : path_ + "/drive_c/" + relative;
}

void TestRoot::Hide(const std::string& name) const {
  MachineConfig machine = Machine();
  machine.hidden.push_back(name);
  if (!SaveMachine(machine)) {
    throw std::runtime_error("cannot write the machine configuration");
  }
}

void TestRoot::AddDrive(const DriveEntry& drive) const {
  MachineConfig machine = Machine();
  machine.drives.push_back(drive);
  if (!SaveMachine(machine)) {
    throw std::runtime_error("cannot write the machine configuration");
  }
}

void TestRoot::AddShare(const std::string& name, const std::string& hostFolder) const {
  MachineConfig machine = Machine();
  machine.shares.push_back({name, hostFolder});
  if (!SaveMachine(machine)) {
    throw std::runtime_error("cannot write the machine configuration");
  }
}

} // namespace qnvwin32::testing
