/*
 * Items live in a vector of records, where handle n is slot n-1, and freed slots are reused from a
 * free list. Each record links to its parent, first and last child and siblings, and keeps a
 * multiset of its children's case-folded names so the clash test does not walk the children.
 * InsertItem and DeleteItem keep the file, folder and byte counters and the observer in step.
 * Every other add or remove goes through them: the disk-adding methods, NewFolder, DeleteSubtree
 * and Reset. Paths refused while adding from disk are collected in clashList for the caller to
 * show.
 */
#include "isoeditor/DataTree.h"

#include <cstdio>

#include "isoeditor/IsoNames.h"
#include "qnvwin32/Paths.h"

namespace {

constexpr char kNewVolume[] = "新虚拟光盘";

// Only ASCII A-Z are lowered, and other bytes stay as they are: "Readme.TXT" becomes "readme.txt",
// while UTF-8 letters outside ASCII still compare byte for byte.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// The text after the last dot, folded: "a.b.TXT" gives "txt", while "README" and "name." both give
// "".
std::string ExtensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : Folded(name.substr(dot + 1));
}

} // namespace

DataTree::DataTree() {
  Reset();
}

DataTree::~DataTree() = default;

// A handle is null here when it is 0, past the end of items_, or in a freed slot.
DataTree::Record* DataTree::Find(Item item) {
  if (item == 0 || item > items_.size() || !items_[item - 1].live) {
    return nullptr;
  }
  return &items_[item - 1];
}

// The most recently freed slot is taken first, so a deleted item's handle can come back.
// emplace_back may reallocate items_, so callers take references into it only after this call.
CFileTree::Item DataTree::NewRecord() {
  Item item = 0;
  if (!free_.empty()) {
    item = free_.back();
    free_.pop_back();
    items_[item - 1] = Record{};
  } else {
    items_.emplace_back();
    item = items_.size();
  }
  items_[item - 1].live = true;
  return item;
}

CFileTree::Item DataTree::GetParent(Item item) {
  Record* r = Find(item);
  return r ? r->parent : 0;
}

CFileTree::Item DataTree::GetFirstChild(Item item) {
  Record* r = Find(item);
  return r ? r->first : 0;
}

CFileTree::Item DataTree::GetNextSibling(Item item) {
  Record* r = Find(item);
  return r ? r->next : 0;
}

CFileTree::Item DataTree::GetPrevSibling(Item item) {
  Record* r = Find(item);
  return r ? r->prev : 0;
}

FILENODE* DataTree::GetNode(Item item) {
  Record* r = Find(item);
  return r ? r->node.get() : nullptr;
}

std::string DataTree::GetItemText(Item item) {
  Record* r = Find(item);
  return r ? r->text : std::string();
}

// folderIcon -1 means the source has not been asked yet; if the source itself answers -1, it is
// asked again on every folder.
void DataTree::FolderTypeOf(FILENODE& node) {
  if (folderIcon == -1) {
    FileTypeSource::FileType type = typeSource_->ForFolder();
    folderTypeName = type.typeName;
    folderIcon = type.iconIndex;
  }
  node.typeName = folderTypeName;
  node.iconIndex = folderIcon;
}

// One typeCache entry per folded extension, and typeIndex_ maps the extension to its position:
// "a.TXT" and then "b.txt" ask the source once and share one entry.
void DataTree::TypeOf(FILENODE& node) {
  std::string extension = ExtensionOf(node.name);
  auto found = typeIndex_.find(extension);
  if (found == typeIndex_.end()) {
    FileTypeSource::FileType type = typeSource_->ForExtension(extension);
    typeCache.push_back({extension, type.typeName, type.iconIndex});
    found = typeIndex_.emplace(extension, typeCache.size() - 1).first;
  }
  node.typeName = typeCache[found->second].typeName;
  node.iconIndex = typeCache[found->second].iconIndex;
}

// The node's type is filled in before it is stored. The root is made by Reset and never passes
// through here, so it is not counted.
CFileTree::Item DataTree::InsertItem(const std::string& name, std::unique_ptr<FILENODE> node,
                                     Item parent) {
  if (Find(parent) == nullptr || !node) {
    return 0;
  }
  if (IsFolderKind(node->kind)) {
    FolderTypeOf(*node);
  } else {
    TypeOf(*node);
  }
  // The record is taken before the references below because NewRecord may move items_.
  Item item = NewRecord();
  Record& r = items_[item - 1];
  Record& p = items_[parent - 1];
  r.parent = parent;
  r.text = name;
  r.prev = p.last;
  if (p.last != 0) {
    items_[p.last - 1].next = item;
  } else {
    p.first = item;
  }
  p.last = item;
  // The name goes into the multiset even when it is already there, so a later delete removes just
  // one copy.
  p.childNames.insert(Folded(name));
  if (IsFolderKind(node->kind)) {
    node->treeItem = item;
    ++folderCount;
  } else {
    ++fileCount;
    fileBytes += node->size;
  }
  r.node = std::move(node);
  if (observer_ != nullptr) {
    observer_->Inserted(item);
  }
  return item;
}

// The item is still linked while the observer's Deleting runs.
void DataTree::DeleteItem(Item item) {
  Record* r = Find(item);
  if (r == nullptr) {
    return;
  }
  if (observer_ != nullptr) {
    observer_->Deleting(item);
    // The record is looked up again because the observer may have changed items_ and moved it.
    r = Find(item);
  }
  if (r->node) {
    if (IsFolderKind(r->node->kind)) {
      // The root was never added to folderCount, so deleting it does not subtract from it.
      if (item != root_) {
        --folderCount;
      }
    } else {
      --fileCount;
      fileBytes -= r->node->size;
    }
  }
  if (Record* p = Find(r->parent)) {
    auto name = p->childNames.find(Folded(r->text));
    if (name != p->childNames.end()) {
      p->childNames.erase(name);
    }
    if (r->prev != 0) {
      items_[r->prev - 1].next = r->next;
    } else {
      p->first = r->next;
    }
    if (r->next != 0) {
      items_[r->next - 1].prev = r->prev;
    } else {
      p->last = r->prev;
    }
  }
  // Children that were not deleted first lose their parent and go with the item.
  for (Item c = r->first; c != 0;) {
    Item next = items_[c - 1].next;
    items_[c - 1].parent = 0;
    items_[c - 1].prev = items_[c - 1].next = 0;
    c = next;
  }
  if (item == root_) {
    root_ = 0;
  }
  // Resetting the record frees the node; the handle then waits in free_ for reuse.
  items_[item - 1] = Record{};
  free_.push_back(item);
}

// For a root R with children A (which holds A1) and B, the loop collects R, B, A, A1; walking that
// backwards deletes A1, A, B and then R, so each item is childless when DeleteItem reaches it.
void DataTree::DeleteSubtree(Item item) {
  if (Find(item) == nullptr) {
    return;
  }
  // Children first, without recursion: the post-order of the subtree, collected first.
  std::vector<Item> order;
  std::vector<Item> stack{item};
  while (!stack.empty()) {
    Item i = stack.back();
    stack.pop_back();
    order.push_back(i);
    for (Item c = items_[i - 1].first; c != 0; c = items_[c - 1].next) {
      stack.push_back(c);
    }
  }
  for (auto i = order.rbegin(); i != order.rend(); ++i) {
    DeleteItem(*i);
  }
}

// The old tree is deleted item by item so the observer sees each Deleting and the counters fall
// back. After the clear, the new root is always handle 1. The root is stored directly, with
// WasReset rather than Inserted.
void DataTree::Reset() {
  if (root_ != 0) {
    DeleteSubtree(root_);
  }
  items_.clear();
  free_.clear();
  root_ = NewRecord();
  auto node = std::make_unique<FILENODE>();
  node->kind = NODE_DISK_FOLDER;
  node->name = kNewVolume;
  GetLocalTime(&node->date);
  node->treeItem = root_;
  items_[root_ - 1].text = node->name;
  items_[root_ - 1].node = std::move(node);
  if (observer_ != nullptr) {
    observer_->WasReset();
  }
}

// The handle stays the same; the counters and the children's names are left untouched, and the
// observer is told of it as a rename.
void DataTree::SetRootNode(std::unique_ptr<FILENODE> node) {
  Record* r = Find(root_);
  if (r == nullptr || !node) {
    return;
  }
  node->treeItem = root_;
  r->text = node->name;
  r->node = std::move(node);
  if (observer_ != nullptr) {
    observer_->Renamed(root_);
  }
}

CFileTree::Item DataTree::AddChild(const std::string& name, std::unique_ptr<FILENODE> node,
                                   Item folder) {
  // Read before the node is moved into InsertItem.
  bool isFolder = node && IsFolderKind(node->kind);
  Item item = InsertItem(name, std::move(node), folder);
  return isFolder ? item : 0;
}

int DataTree::HasChildNamed(Item folder, std::string_view name) {
  Record* r = Find(folder);
  return r != nullptr && r->childNames.count(Folded(name)) != 0 ? 1 : 0;
}

DataTree::RenameResult DataTree::Rename(Item item, const std::string& name) {
  Record* r = Find(item);
  if (r == nullptr) {
    return RenameResult::InvalidName;
  }
  // The comparison is exact, so a change of case alone goes on to the clash test below.
  if (r->text == name) {
    return RenameResult::Unchanged;
  }
  // The root takes any text, with no name check or clash test, since it has no parent.
  if (item != root_) {
    if (IsValidName(name) == 0) {
      return RenameResult::InvalidName;
    }
    // The item takes part in the test: a change of case alone is refused.
    if (HasChildNamed(r->parent, name) != 0) {
      return RenameResult::Clash;
    }
    // The folded old name in the parent's multiset is swapped for the new one.
    Record& p = items_[r->parent - 1];
    auto old = p.childNames.find(Folded(r->text));
    if (old != p.childNames.end()) {
      p.childNames.erase(old);
    }
    p.childNames.insert(Folded(name));
  }
  r->text = name;
  if (r->node) {
    r->node->name = name;
  }
  changed = true;
  if (observer_ != nullptr) {
    observer_->Renamed(item);
  }
  return RenameResult::Renamed;
}

void DataTree::ResetVolume(const std::string& rootText) {
  Reset();
  visibleRootText = rootText;
  // The counters are zeroed after Reset, whatever Reset left in them.
  fileCount = 0;
  fileBytes = 0;
  folderCount = 0;
}

void DataTree::Clear() {
  // The root goes too, which sets root_ to 0, so GetRoot returns 0 until the next Reset.
  DeleteSubtree(root_);
}

bool DataTree::IsFromImage() {
  FILENODE* node = GetNode(root_);
  return node != nullptr && node->kind == NODE_IMAGE_FOLDER;
}

// Clashes are tested only in top, the folder the command adds to; the folders beneath it were just
// created by the same command. The result is 1 when the file was added, and 0 when it was refused
// or its attributes could not be read.
int DataTree::AddDiskFile(const std::string& path, Item folder, Item top) {
  std::string name(qnvwin32::SplitAtLastSeparator(path).second);
  if (iso::IsReservedName(name) || Find(folder) == nullptr) {
    return 0;
  }
  if (folder == top && HasChildNamed(folder, name) != 0) {
    clashList.clashes.push_back(path);
    return 0;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return 0;
  }
  // A file of exactly 4 GiB has high 1 and low 0, which gives 0x100000000 and is refused.
  std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size > 0xFFFFFFFFULL) {
    // The image holds each file in one extent, whose length is 32-bit.
    clashList.tooLarge.push_back(path);
    return 0;
  }
  auto node = std::make_unique<FILENODE>();
  node->kind = NODE_DISK_FILE;
  node->name = name;
  node->sourcePath = path;
  node->size = static_cast<std::uint32_t>(size);
  FileTimeToSystemTime(&data.ftLastWriteTime, &node->date);
  // AddChild returns 0 for a file, so its result is not needed here.
  AddChild(name, std::move(node), folder);
  changed = true;
  return 1;
}

// The folder is added empty; AddFolderContents fills it in. The result is the new item, or 0 when
// the folder was refused.
CFileTree::Item DataTree::AddDiskFolder(const std::string& path, Item folder, Item top) {
  std::string name(qnvwin32::SplitAtLastSeparator(path).second);
  if (iso::IsReservedName(name) || Find(folder) == nullptr) {
    return 0;
  }
  if (folder == top && HasChildNamed(folder, name) != 0) {
    clashList.clashes.push_back(path);
    return 0;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return 0;
  }
  auto node = std::make_unique<FILENODE>();
  node->kind = NODE_DISK_FOLDER;
  node->name = name;
  FileTimeToSystemTime(&data.ftLastWriteTime, &node->date);
  Item item = AddChild(name, std::move(node), folder);
  changed = true;
  return item;
}

// The walk is depth-first and uses no recursion. Each folder's listing is finished before any of
// its subfolders is opened. A folder that cannot be listed is skipped without a report.
void DataTree::AddFolderContents(const std::string& directory, Item folder, Item top) {
  struct Pending {
    std::string directory;
    Item folder;
  };
  std::vector<Pending> pending{{directory, folder}};
  std::vector<Pending> found;
  while (!pending.empty()) {
    Pending p = std::move(pending.back());
    pending.pop_back();
    found.clear();
    WIN32_FIND_DATAA entry{};
    HANDLE find = FindFirstFileA((p.directory + "\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
      continue;
    }
    do {
      std::string name(entry.cFileName);
      std::string path = p.directory + "\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        AddDiskFile(path, p.folder, top);
        continue;
      }
      // A link to a folder may lead back up the tree; its target is added where it stands.
      if (name == "." || name == ".." ||
          (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        continue;
      }
      if (Item added = AddDiskFolder(path, p.folder, top)) {
        found.push_back({path, added});
      }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    if (FolderScanned) {
      FolderScanned(p.directory);
    }
    // Reversing found before pushing makes the subfolders come off the stack in listing order.
    pending.insert(pending.end(), std::make_move_iterator(found.rbegin()),
                   std::make_move_iterator(found.rend()));
  }
}

int DataTree::NewFolder(const std::string& name, Item folder, Item* created) {
  if (IsValidName(name) == 0 || Find(folder) == nullptr || HasChildNamed(folder, name) != 0) {
    return 0;
  }
  auto node = std::make_unique<FILENODE>();
  node->kind = NODE_DISK_FOLDER;
  node->name = name;
  // The date is local time, unlike the UTC dates taken from disk.
  GetLocalTime(&node->date);
  Item item = AddChild(name, std::move(node), folder);
  if (created != nullptr) {
    *created = item;
  }
  changed = true;
  return 1;
}

// With baseName "New" and format "New (%d)", when "New" and "New (2)" already exist, the result is
// "New (3)". A text longer than 511 bytes is cut short by snprintf.
std::string DataTree::FreeFolderName(Item folder, const std::string& baseName,
                                     const std::string& numberedFormat) {
  if (HasChildNamed(folder, baseName) == 0) {
    return baseName;
  }
  for (int n = 2;; ++n) {
    char text[512];
    std::snprintf(text, sizeof text, numberedFormat.c_str(), n);
    if (HasChildNamed(folder, text) == 0) {
      return text;
    }
  }
}

int DataTree::IsValidName(std::string_view name) {
  if (iso::IsReservedName(name)) {
    return 0;
  }
  // A name holding any of these nine characters is refused.
  return name.find_first_of("\\/:*?\"<>|") == std::string_view::npos ? 1 : 0;
}

// 1,500,000 bytes give (1,500,000 + 1023) / 1024 = 1465, shown as "1,465KB", while 0 bytes give
// "0KB". The comma goes in wherever a multiple of three digits remains.
std::string DataTree::SizeText(std::uint64_t bytes) {
  std::string digits = std::to_string((bytes + 1023) / 1024);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out.push_back(',');
    }
    out.push_back(digits[i]);
  }
  return out + "KB";
}
