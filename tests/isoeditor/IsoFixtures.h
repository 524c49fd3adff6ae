// What the editor's tests share: a scratch folder in a fresh system root, disk trees made in
// code, a recording progress callback and a text form of a tree to compare trees by.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "isoeditor/DataTree.h"
#include "testing/TestRoot.h"

namespace isotest {

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Bytes unique to path and index, that no compressor shortens much.
std::string Content(std::size_t size, std::uint32_t seed);
void MakeFolder(const std::string& path);

// Records every report; answer decides each one (1 goes on).
struct Progress {
  std::vector<std::pair<int, std::string>> reports;
  std::function<int(int percent, const std::string& text)> answer;
  static int Callback(int percent, const char* text, void* user);
};

// One line per item in tree order: path from the root, kind, size.
std::string Dump(CFileTree& tree);

// Adds every entry of a disk folder to the root of a new volume.
void AddFolderToRoot(DataTree& tree, const std::string& folder);

} // namespace isotest
