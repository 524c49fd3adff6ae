// The disc being edited as the pane shows it: the core's tree, with the folder tree (control
// 1001) and the file list of the selected folder (control 1000) kept in step with every change.
#pragma once

#include <afxcmn.h>
#include <unordered_map>

#include "isoeditor/DataTree.h"

class CTreeCtrlFileTree : public DataTree, private TreeObserver {
public:
  CTreeCtrlFileTree();
  ~CTreeCtrlFileTree() override;

  void Attach(CTreeCtrl* folders, CListCtrl* files);
  void Detach();

  // The item behind a folder of the folder tree and back.
  Item ItemOf(HTREEITEM folder) const;
  HTREEITEM FolderOf(Item item) const;
  Item ItemOfRow(int row) const;
  int RowOf(Item item) const;

  Item GetSelectedFolder() const;
  void SelectFolder(Item folder);
  // Empties the file list and shows the selected folder's children.
  void FillList();
  int AddListRow(Item item);
  void DeleteListRow(int row);
  void DeleteFolderItem(Item folder) { DeleteSubtree(folder); }
  void ResetVolume(const std::string& rootText);
  // Both controls draw nothing until redraw is on again.
  void SetRedraw(bool on);

  CTreeCtrl* folderTree = nullptr;
  CListCtrl* fileList = nullptr;

private:
  void Inserted(Item item) override;
  void Deleting(Item item) override;
  void Renamed(Item item) override;
  void WasReset() override;
  void SetRow(int row, Item item);

  std::unordered_map<Item, HTREEITEM> folderItems_;
};
