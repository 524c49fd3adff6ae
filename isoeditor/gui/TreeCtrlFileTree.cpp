/*
 * Mirrors the data tree in a folder tree control and a file list. The object observes its own
 * tree, so each insert, delete, rename and reset is repeated in the controls. Folder tree items
 * carry their Item as item data, and folderItems_ maps each Item back to its tree item. List rows
 * carry the Item as their parameter and are found by search. The list holds the children of the
 * selected folder, and with no tree control attached the observer methods do nothing.
 */
#include "isoeditor/gui/TreeCtrlFileTree.h"

// Registers the object for its own change notifications; the destructor removes it again.
CTreeCtrlFileTree::CTreeCtrlFileTree() { SetObserver(this); }

CTreeCtrlFileTree::~CTreeCtrlFileTree() { SetObserver(nullptr); }

// Only stores the controls and does not fill them.
void CTreeCtrlFileTree::Attach(CTreeCtrl* folders, CListCtrl* files) {
  folderTree = folders;
  fileList = files;
}

void CTreeCtrlFileTree::Detach() {
  folderTree = nullptr;
  fileList = nullptr;
  // The stored handles belong to the old tree control, so the map is cleared along with it.
  folderItems_.clear();
}

CFileTree::Item CTreeCtrlFileTree::ItemOf(HTREEITEM folder) const {
  // Tree item data holds the Item, and a missing folder or control gives 0.
  return folder != nullptr && folderTree != nullptr ? folderTree->GetItemData(folder) : 0;
}

HTREEITEM CTreeCtrlFileTree::FolderOf(Item item) const {
  auto found = folderItems_.find(item);
  return found == folderItems_.end() ? nullptr : found->second;
}

CFileTree::Item CTreeCtrlFileTree::ItemOfRow(int row) const {
  return row >= 0 && fileList != nullptr ? fileList->GetItemData(row) : 0;
}

int CTreeCtrlFileTree::RowOf(Item item) const {
  if (fileList == nullptr) {
    return -1;
  }
  // Finds the row whose parameter equals item, and gives -1 when none does.
  LVFINDINFOA find{};
  find.flags = LVFI_PARAM;
  find.lParam = static_cast<LPARAM>(item);
  return fileList->FindItem(&find);
}

CFileTree::Item CTreeCtrlFileTree::GetSelectedFolder() const {
  return folderTree != nullptr ? ItemOf(folderTree->GetSelectedItem()) : 0;
}

void CTreeCtrlFileTree::SelectFolder(Item folder) {
  if (HTREEITEM shown = FolderOf(folder)) {
    folderTree->SelectItem(shown);
  }
}

// Columns 1 to 3 hold the type name, the size text and the source path. Column 0, the name, is set
// when the row is inserted and again by Renamed.
void CTreeCtrlFileTree::SetRow(int row, Item item) {
  FILENODE* node = GetNode(item);
  fileList->SetItemText(row, 1, node->typeName.c_str());
  fileList->SetItemText(row, 2, SizeText(node->size).c_str());
  fileList->SetItemText(row, 3, node->sourcePath.c_str());
}

int CTreeCtrlFileTree::AddListRow(Item item) {
  FILENODE* node = GetNode(item);
  if (fileList == nullptr || node == nullptr) {
    return -1;
  }
  LVITEMA row{};
  row.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  // Appends the row after the last one.
  row.iItem = fileList->GetItemCount();
  std::string name = GetItemText(item);
  // name has to live until InsertItem has copied the text.
  row.pszText = name.data();
  row.iImage = node->iconIndex;
  row.lParam = static_cast<LPARAM>(item);
  int index = fileList->InsertItem(&row);
  if (index >= 0) {
    SetRow(index, item);
  }
  return index;
}

void CTreeCtrlFileTree::FillList() {
  if (fileList == nullptr) {
    return;
  }
  fileList->DeleteAllItems();
  Item folder = GetSelectedFolder();
  for (Item child = GetFirstChild(folder); child != 0; child = GetNextSibling(child)) {
    AddListRow(child);
  }
}

void CTreeCtrlFileTree::DeleteListRow(int row) {
  Item item = ItemOfRow(row);
  // A row with no item gives 0 and is left alone.
  if (item != 0) {
    DeleteSubtree(item); // its row goes with it
  }
}

void CTreeCtrlFileTree::ResetVolume(const std::string& rootText) {
  DataTree::ResetVolume(rootText);
  // The base class renames the root, and this also relabels the root's tree item when one exists.
  if (HTREEITEM root = FolderOf(GetRoot())) {
    folderTree->SetItemText(root, rootText.c_str());
  }
}

void CTreeCtrlFileTree::SetRedraw(bool on) {
  if (folderTree != nullptr) {
    folderTree->SetRedraw(on ? TRUE : FALSE);
    fileList->SetRedraw(on ? TRUE : FALSE);
    // Repainting when drawing resumes shows the changes made while it was off.
    if (on) {
      folderTree->Invalidate();
      fileList->Invalidate();
    }
  }
}

void CTreeCtrlFileTree::Inserted(Item item) {
  if (folderTree == nullptr) {
    return;
  }
  FILENODE* node = GetNode(item);
  Item parent = GetParent(item);
  // Only folders get tree items, with image 1 normally and 2 when selected. A parent with no tree
  // item puts the folder at the top level.
  if (IsFolderKind(node->kind)) {
    HTREEITEM under = FolderOf(parent);
    HTREEITEM shown = folderTree->InsertItem(GetItemText(item).c_str(), 1, 2,
                                             under != nullptr ? under : TVI_ROOT);
    folderTree->SetItemData(shown, static_cast<DWORD_PTR>(item));
    folderItems_[item] = shown;
  }
  // A new item gets a row only when its parent is the folder being listed.
  if (parent == GetSelectedFolder()) {
    AddListRow(item);
  }
}

void CTreeCtrlFileTree::Deleting(Item item) {
  if (folderTree == nullptr) {
    return;
  }
  if (int row = RowOf(item); row >= 0) {
    fileList->DeleteItem(row);
  }
  if (HTREEITEM shown = FolderOf(item)) {
    // The list shows this folder's children, which are deleted along with it.
    if (folderTree->GetSelectedItem() == shown) {
      fileList->DeleteAllItems();
    }
    folderTree->DeleteItem(shown);
    folderItems_.erase(item);
  }
}

void CTreeCtrlFileTree::Renamed(Item item) {
  if (folderTree == nullptr) {
    return;
  }
  std::string name = GetItemText(item);
  // A folder is renamed in both controls, a file only in the list.
  if (HTREEITEM shown = FolderOf(item)) {
    folderTree->SetItemText(shown, name.c_str());
  }
  if (int row = RowOf(item); row >= 0) {
    fileList->SetItemText(row, 0, name.c_str());
  }
}

void CTreeCtrlFileTree::WasReset() {
  if (folderTree == nullptr) {
    return;
  }
  // Rebuilds from empty with only the root, using image 0. The map is cleared with the controls
  // because every old handle is gone.
  fileList->DeleteAllItems();
  folderTree->DeleteAllItems();
  folderItems_.clear();
  HTREEITEM root = folderTree->InsertItem(GetItemText(GetRoot()).c_str(), 0, 0);
  folderTree->SetItemData(root, static_cast<DWORD_PTR>(GetRoot()));
  folderItems_[GetRoot()] = root;
}
