// A fresh system root in a temporary folder for one test, in either platform mode. The process
// switches to it at construction (children started afterwards inherit it through QNV_ROOT) and
// the folder is removed at destruction.
#pragma once

#include <string>

#include "qnvwin32/Root.h"

namespace qnvwin32::testing {

class TestRoot {
public:
  explicit TestRoot(Platform platform = Platform::Nt);
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  // The root folder (host path).
  [[nodiscard]] const std::string& Path() const { return path_; }
  // A host path inside drive C: ("WINDOWS/TEMP" -> "<root>/drive_c/WINDOWS/TEMP").
  [[nodiscard]] std::string DriveC(const std::string& relative = "") const;
  // A scratch host folder beside the root, outside every configured drive but Z:.
  [[nodiscard]] const std::string& Scratch() const { return scratch_; }

  // Hides a module ("Shlwapi.dll") or an export ("USER32!BroadcastSystemMessage").
  void Hide(const std::string& name) const;
  void AddDrive(const DriveEntry& drive) const;
  void AddShare(const std::string& name, const std::string& hostFolder) const;

private:
  std::string base_;
  std::string path_;
  std::string scratch_;
};

} // namespace qnvwin32::testing
