// The model of the disc being edited: every item (folder or file) with its FILENODE, the
// counters the status line shows, the type names of the file list, and the operations that put
// items in from disk, name, rename and delete them. The editor's pane shows it in its controls
// through TreeObserver; the engine reads and fills it as a CFileTree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "isoeditor/FileTree.h"

// Type name and icon of an extension ("" for none) and of a folder, as the shell tells them.
class FileTypeSource {
public:
  struct FileType {
    std::string typeName;
    std::int32_t iconIndex = -1;
  };
  virtual ~FileTypeSource() = default;
  virtual FileType ForExtension(const std::string& /*lowerCaseExtension*/) { return {}; }
  virtual FileType ForFolder() { return {}; }
};

// What the pane's controls follow.
class TreeObserver {
public:
  virtual ~TreeObserver() = default;
  virtual void Inserted(CFileTree::Item /*item*/) {}
  virtual void Deleting(CFileTree::Item /*item*/) {}
  virtual void Renamed(CFileTree::Item /*item*/) {}
  virtual void WasReset() {}
};

// Paths an adding command refused, shown in one list at its end.
struct ClashList {
  std::vector<std::string> clashes;  // a name already in the target folder
  std::vector<std::string> tooLarge; // files of 4 GiB or more
};

struct FILETYPEINFO {
  std::string extension; // lower case
  std::string typeName;
  std::int32_t iconIndex = -1;
};

class DataTree : public CFileTree {
public:
  enum class RenameResult { Renamed, Unchanged, InvalidName, Clash };

  DataTree();
  ~DataTree() override;

  Item GetRoot() override { return root_; }
  Item GetParent(Item item) override;
  Item GetFirstChild(Item item) override;
  Item GetNextSibling(Item item) override;
  Item GetPrevSibling(Item item) override;
  Item InsertItem(const std::string& name, std::unique_ptr<FILENODE> node, Item parent) override;
  FILENODE* GetNode(Item item) override;
  std::string GetItemText(Item item) override;
  void DeleteItem(Item item) override;
  void Reset() override;
  void SetRootNode(std::unique_ptr<FILENODE> node) override;

  // A node made from disk under folder; for a folder its new item, else 0.
  Item AddChild(const std::string& name, std::unique_ptr<FILENODE> node, Item folder);
  // 1 when a child of folder has name, ASCII letters compared without regard to case.
  int HasChildNamed(Item folder, std::string_view name);
  RenameResult Rename(Item item, const std::string& name);
  void DeleteSubtree(Item item);
  // Reset, then the visible root shows rootText; the volume keeps its own name.
  void ResetVolume(const std::string& rootText);
  void Clear();

  int AddDiskFile(const std::string& path, Item folder, Item top);
  Item AddDiskFolder(const std::string& path, Item folder, Item top);
  void AddFolderContents(const std::string& directory, Item folder, Item top);
  // A new empty folder named name; 0 when folder holds that name already.
  int NewFolder(const std::string& name, Item folder, Item* created = nullptr);
  // baseName when folder holds no such name, else the numbered form (a printf format with one
  // %d) with the first number from 2 on that is free.
  std::string FreeFolderName(Item folder, const std::string& baseName,
                             const std::string& numberedFormat);

  static int IsValidName(std::string_view name);
  // "1,234,567KB": the size in KB rounded up, digits grouped by three.
  static std::string SizeText(std::uint64_t bytes);

  [[nodiscard]] bool IsFromImage();
  [[nodiscard]] const std::vector<FILETYPEINFO>& TypeCache() const { return typeCache; }

  void SetObserver(TreeObserver* observer) { observer_ = observer; }
  // Called with each folder's disk path once AddFolderContents has added its entries.
  std::function<void(const std::string& folder)> FolderScanned;
  void SetTypeSource(FileTypeSource* source) { typeSource_ = source ? source : &noTypes_; }

  std::string folderTypeName;
  std::int32_t folderIcon = -1;
  std::int32_t fileCount = 0;
  std::uint64_t fileBytes = 0;
  std::int32_t folderCount = 0;
  bool changed = false;
  std::string visibleRootText;
  ClashList clashList;

private:
  struct Record {
    Item parent = 0;
    Item first = 0;
    Item last = 0;
    Item next = 0;
    Item prev = 0;
    std::string text;
    std::unique_ptr<FILENODE> node;
    // Children's names with ASCII letters folded, for the clash test of large folders.
    std::unordered_multiset<std::string> childNames;
    bool live = false;
  };

  Record* Find(Item item);
  Item NewRecord();
  void TypeOf(FILENODE& node);
  void FolderTypeOf(FILENODE& node);

  std::vector<Record> items_;
  std::vector<Item> free_;
  Item root_ = 0;
  std::unordered_map<std::string, std::size_t> typeIndex_;
  std::vector<FILETYPEINFO> typeCache;
  FileTypeSource noTypes_;
  FileTypeSource* typeSource_ = &noTypes_;
  TreeObserver* observer_ = nullptr;
};
