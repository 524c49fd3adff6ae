// The image library's files in memory, for the logic tests: paths compare without regard to
// ASCII case, as on the drives; a write can be made to fail from the n-th one on.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gui/logic/ImageRecord.h"
#include "gui/logic/LibraryDisk.h"

namespace qnvlogictest {

class MemoryDisk final : public qnvmain::LibraryDisk {
public:
  std::map<std::string, std::string> files; // by folded path
  std::map<std::string, qnvmain::ImageFileFacts> facts;
  int writes = 0;
  int failFromWrite = -1; // the number of the first write that fails (0 the first), -1 none
  int deletes = 0;

  void Put(const std::string& path, const std::string& bytes) {
    files[qnvmain::FoldAsciiCase(path)] = bytes;
  }
  [[nodiscard]] const std::string* Get(const std::string& path) const {
    auto it = files.find(qnvmain::FoldAsciiCase(path));
    return it == files.end() ? nullptr : &it->second;
  }

  std::optional<std::string> ReadFile(const std::string& path, std::size_t limit) override {
    const std::string* bytes = Get(path);
    if (bytes == nullptr || bytes->size() > limit) {
      return std::nullopt;
    }
    return *bytes;
  }
  bool ReplaceFile(const std::string& path, const std::string& bytes) override {
    int n = writes++;
    if (failFromWrite >= 0 && n >= failFromWrite) {
      return false;
    }
    Put(path, bytes);
    return true;
  }
  // Files written in place: a crash while one is written leaves it short.
  std::vector<std::string> writtenInPlace;
  bool CreateNewFile(const std::string& path, const std::string& bytes) override {
    if (Get(path) != nullptr || !ReplaceFile(path, bytes)) {
      return false;
    }
    writtenInPlace.push_back(path);
    return true;
  }
  bool DeleteFile(const std::string& path) override {
    ++deletes;
    return files.erase(qnvmain::FoldAsciiCase(path)) != 0;
  }
  bool FileExists(const std::string& path) override { return Get(path) != nullptr; }
  std::vector<std::string> FindFiles(const std::string& pattern) override {
    // "folder\*.ext" only.
    std::size_t star = pattern.find('*');
    std::string folder = qnvmain::FoldAsciiCase(pattern.substr(0, star));
    std::string ext = qnvmain::FoldAsciiCase(pattern.substr(star + 1));
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files) {
      if (path.size() >= folder.size() + ext.size() &&
          path.compare(0, folder.size(), folder) == 0 &&
          path.compare(path.size() - ext.size(), ext.size(), ext) == 0 &&
          path.find('\\', folder.size()) == std::string::npos) {
        names.push_back(path.substr(folder.size()));
      }
    }
    return names;
  }
  qnvmain::ImageFileFacts FileFacts(const std::string& path) override {
    auto it = facts.find(path);
    return it == facts.end() ? qnvmain::ImageFileFacts{} : it->second;
  }
};

} // namespace qnvlogictest
