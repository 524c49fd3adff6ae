// The editor's working surface and document: the folder tree beside the file list in the
// modeless child dialog 102, the disc being edited, the document's state (its image file, the
// changed flag, the kind of the image it came from) and every command of the menus, the toolbar
// and the context menus.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>
#include <memory>
#include <string>
#include <vector>

#include "isoeditor/IsoImage.h"
#include "isoeditor/gui/ClashListDlg.h"
#include "isoeditor/gui/ShellTypes.h"
#include "isoeditor/gui/TreeCtrlFileTree.h"

class CExplorerPane;

// The file list: files dropped on it are the pane's.
class CFileListCtrl : public CListCtrl {
public:
  CExplorerPane* pane = nullptr;

protected:
  afx_msg void OnDropFiles(HDROP drop);
  DECLARE_MESSAGE_MAP()
};

class CExplorerPane : public CDialog {
public:
  static constexpr int kSplitterWidth = 3;
  static constexpr int kInitialTreeWidth = 132; // 88 dialog units

  CExplorerPane();
  ~CExplorerPane() override;

  BOOL OnInitDialog() override;
  // The command line's "-o": loads without a question or a dialog.
  void OpenPath(const std::string& path);
  // 0 keeps the window: a command runs, or the user cancelled the save question.
  int QueryClose();
  // The end of the session: the tree and this instance's own temporary folders go, no question.
  void EndSession();
  void DropFiles(HDROP drop);

  // The free bytes of the drive that holds folder.
  virtual std::uint64_t FreeBytes(const std::string& folder);
  // The file a new image is written into.
  virtual COutputSink* MakeSink();

  // Paths (files and folders) added to the root, as a collecting instance does: a clash leaves
  // an item out and its path in the tree's clash list for EndAdding.
  void AddPathsToRoot(const std::vector<std::string>& paths);
  // The free-space test and the making onto target; 1 when the target was replaced.
  int MakeOnto(const std::string& target);
  int HasRoomFor(const std::string& target);
  // The end of an adding command: the status line, then the refused paths in the clash list.
  void EndAdding();
  void UpdateStatus();
  void UpdateTitle();

  CTreeCtrlFileTree tree;
  CTreeCtrl folderTree;
  CFileListCtrl fileList;
  CClashListDlg clashList;
  CIsoImage image;
  CShellTypes shellTypes;
  CImageList folderImages;
  std::string currentPath;
  int sourceType = 1;
  int busy = 0;
  int treeWidth = kInitialTreeWidth;
  UINT view = 32778;
  std::vector<std::string> ownTempFolders; // the velm folders Open item made

protected:
  struct BusyScope {
    explicit BusyScope(CExplorerPane& pane) : pane_(pane) { pane_.busy = 1; }
    ~BusyScope() { pane_.busy = 0; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    CExplorerPane& pane_;
  };

  void OnOK() override {}
  void OnCancel() override {}

  afx_msg void OnFileNew();
  afx_msg void OnFileOpen();
  afx_msg void OnFileSave();
  afx_msg void OnFileSaveAs();
  afx_msg void OnExpand();
  afx_msg void OnAddFiles();
  afx_msg void OnAddFolder();
  afx_msg void OnAddContents();
  afx_msg void OnDelete();
  afx_msg void OnItemDelete();
  afx_msg void OnFolderDelete();
  afx_msg void OnView(UINT id);
  afx_msg void OnUpdateView(CCmdUI* ui);
  afx_msg void OnViewCycle();
  afx_msg void OnUp();
  afx_msg void OnItemOpen();
  afx_msg void OnItemRename();
  afx_msg void OnItemSave();
  afx_msg void OnNewFolder();
  afx_msg void OnFolderRename();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnDestroy();
  afx_msg void OnFolderChanging(NMHDR* header, LRESULT* result);
  afx_msg void OnFolderChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnBeginEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnTreeEndEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnListEndEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnListDoubleClick(NMHDR* header, LRESULT* result);
  afx_msg void OnListRightClick(NMHDR* header, LRESULT* result);
  afx_msg void OnTreeRightClick(NMHDR* header, LRESULT* result);

  // The question before changes are discarded: false stops the command.
  bool AskSave();
  bool Save();
  bool SaveAs();
  void Load(const std::string& path);
  void NewVolume();
  void AddPath(const std::string& path, CFileTree::Item folder);
  void ShowRenameRefusal(DataTree::RenameResult result, const std::string& name);
  int Box(int number, UINT type, const std::string& argument = "");
  void Layout(int width, int height);
  void DrawDragBar(int x);
  CFrameWnd* Frame() const;
  int FirstSelectedRow() const;
  void Refused(int number, const std::string& argument) { Box(number, MB_OK | MB_ICONERROR, argument); }

  bool dragging_ = false;
  int dragX_ = 0;

  DECLARE_MESSAGE_MAP()
};
