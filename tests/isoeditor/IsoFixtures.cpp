/*
 * File helpers and test fixtures over the editor's tree. Files are written and read whole through
 * binary streams, content is drawn from a seeded generator, and the progress callback records each
 * report before forwarding it to an optional answer. Dump walks a tree breadth-first into text, so
 * two trees compare equal only with the same names, kinds, sizes and child order.
 */
#include "IsoFixtures.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace isotest {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Content(std::size_t size, std::uint32_t seed) {
  // The same seed always gives the same bytes, so content can be made again for comparison. Each
  // char is the low byte of one 32-bit draw.
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) {
    c = static_cast<char>(random());
  }
  return out;
}

void MakeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
}

int Progress::Callback(int percent, const char* text, void* user) {
  // user must point at a Progress. With no answer set, every report continues.
  auto* self = static_cast<Progress*>(user);
  self->reports.emplace_back(percent, text);
  return self->answer ? self->answer(percent, text) : 1;
}

std::string Dump(CFileTree& tree) {
  std::ostringstream out;
  // The loop goes by index because emplace_back may reallocate the queue; an iterator would be
  // left invalid.
  std::vector<std::pair<CFileTree::Item, std::string>> queue{{tree.GetRoot(), ""}};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    auto [item, path] = queue[i];
    for (CFileTree::Item c = tree.GetFirstChild(item); c != 0; c = tree.GetNextSibling(c)) {
      FILENODE* node = tree.GetNode(c);
      std::string childPath = path + "/" + tree.GetItemText(c);
      // A node missing for an item prints as a file of size 0.
      bool folder = node != nullptr && IsFolderKind(node->kind);
      out << childPath << (folder ? " dir" : " file " + std::to_string(node ? node->size : 0))
          << "\n";
      queue.emplace_back(c, childPath);
    }
  }
  return out.str();
}

void AddFolderToRoot(DataTree& tree, const std::string& folder) {
  tree.AddFolderContents(folder, tree.GetRoot(), tree.GetRoot());
}

} // namespace isotest
