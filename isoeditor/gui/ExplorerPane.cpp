/*
 * Runs the editor's document pane: a folder tree and a file list bound to `tree` (a `CFileTree`),
 * with `image` doing the loading, making and extracting of images. Commands reach the pane through
 * the message map. Most of them return at once while `busy` is nonzero, and otherwise hold a
 * `BusyScope` until they return. The long steps sit between `ShowProgress` and `CloseProgress`.
 * `currentPath` and `sourceType` record where the document came from, and `tree.changed` decides
 * whether `AskSave` asks anything. Saving builds the image under a free temporary name beside the
 * target and then moves it over the target. Adding commands leave refused paths in
 * `tree.clashList`, and `EndAdding` shows them. The pane also draws and drags a splitter between
 * the tree and the list.
 */
#include "isoeditor/gui/ExplorerPane.h"

#include <afxdlgs.h>
#include <afxext.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "isoeditor/BufferedFile.h"
#include "isoeditor/gui/EditorRules.h"
#include "isoeditor/gui/MessageTable.h"
#include "isoeditor/gui/ProgressDlg.h"
#include "isoeditor/gui/Resources.h"

using namespace editor;

BEGIN_MESSAGE_MAP(CFileListCtrl, CListCtrl)
ON_WM_DROPFILES()
END_MESSAGE_MAP()

void CFileListCtrl::OnDropFiles(HDROP drop) {
  // `pane` is only set in `OnInitDialog`; until then the drop is still finished, so that its
  // handle is released.
  if (pane != nullptr) {
    pane->DropFiles(drop);
  } else {
    DragFinish(drop);
  }
}

BEGIN_MESSAGE_MAP(CExplorerPane, CDialog)
ON_COMMAND(ID_FILE_NEW, &CExplorerPane::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, &CExplorerPane::OnFileOpen)
ON_COMMAND(ID_FILE_SAVE, &CExplorerPane::OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, &CExplorerPane::OnFileSaveAs)
ON_COMMAND(ID_EXPAND, &CExplorerPane::OnExpand)
ON_COMMAND(ID_ADD_FILES, &CExplorerPane::OnAddFiles)
ON_COMMAND(ID_ADD_FOLDER, &CExplorerPane::OnAddFolder)
ON_COMMAND(ID_ADD_CONTENTS, &CExplorerPane::OnAddContents)
ON_COMMAND(ID_DELETE, &CExplorerPane::OnDelete)
ON_COMMAND(ID_ITEM_DELETE, &CExplorerPane::OnItemDelete)
ON_COMMAND(ID_FOLDER_DELETE, &CExplorerPane::OnFolderDelete)
ON_COMMAND_RANGE(ID_VIEW_LARGE, ID_VIEW_LARGE, &CExplorerPane::OnView)
ON_COMMAND_RANGE(ID_VIEW_DETAILS, ID_VIEW_DETAILS, &CExplorerPane::OnView)
ON_COMMAND_RANGE(ID_VIEW_SMALL, ID_VIEW_SMALL, &CExplorerPane::OnView)
ON_COMMAND_RANGE(ID_VIEW_LIST, ID_VIEW_LIST, &CExplorerPane::OnView)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_LARGE, ID_VIEW_LARGE, &CExplorerPane::OnUpdateView)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_DETAILS, ID_VIEW_DETAILS, &CExplorerPane::OnUpdateView)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_SMALL, ID_VIEW_SMALL, &CExplorerPane::OnUpdateView)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_LIST, ID_VIEW_LIST, &CExplorerPane::OnUpdateView)
ON_COMMAND(ID_VIEW_CYCLE, &CExplorerPane::OnViewCycle)
ON_COMMAND(ID_UP, &CExplorerPane::OnUp)
ON_COMMAND(ID_ITEM_OPEN, &CExplorerPane::OnItemOpen)
ON_COMMAND(ID_ITEM_RENAME, &CExplorerPane::OnItemRename)
ON_COMMAND(ID_ITEM_SAVE, &CExplorerPane::OnItemSave)
ON_COMMAND(ID_NEW_FOLDER, &CExplorerPane::OnNewFolder)
ON_COMMAND(ID_FOLDER_RENAME, &CExplorerPane::OnFolderRename)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
ON_WM_DESTROY()
ON_NOTIFY(TVN_SELCHANGINGA, IDC_FOLDERTREE, &CExplorerPane::OnFolderChanging)
ON_NOTIFY(TVN_SELCHANGEDA, IDC_FOLDERTREE, &CExplorerPane::OnFolderChanged)
ON_NOTIFY(TVN_BEGINLABELEDITA, IDC_FOLDERTREE, &CExplorerPane::OnBeginEdit)
ON_NOTIFY(TVN_ENDLABELEDITA, IDC_FOLDERTREE, &CExplorerPane::OnTreeEndEdit)
ON_NOTIFY(NM_RCLICK, IDC_FOLDERTREE, &CExplorerPane::OnTreeRightClick)
ON_NOTIFY(LVN_BEGINLABELEDITA, IDC_FILELIST, &CExplorerPane::OnBeginEdit)
ON_NOTIFY(LVN_ENDLABELEDITA, IDC_FILELIST, &CExplorerPane::OnListEndEdit)
ON_NOTIFY(NM_DBLCLK, IDC_FILELIST, &CExplorerPane::OnListDoubleClick)
ON_NOTIFY(NM_RCLICK, IDC_FILELIST, &CExplorerPane::OnListRightClick)
END_MESSAGE_MAP()

namespace {

// The two arrays run in parallel: index i of `kViewIds` goes with style i of `kViewStyles`. Their
// order is also the cycle of `OnViewCycle`: large, small, list, details, then large again.
constexpr UINT kViewIds[] = {ID_VIEW_LARGE, ID_VIEW_SMALL, ID_VIEW_LIST, ID_VIEW_DETAILS};
constexpr DWORD kViewStyles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// If `GetTempPathA` fails, the result is "" and no backslash is added.
std::string TempFolder() {
  char path[MAX_PATH] = {};
  GetTempPathA(sizeof path, path);
  std::string folder = path;
  if (!folder.empty() && folder.back() != '\\') {
    folder += '\\';
  }
  return folder;
}

// Windows names are compared without regard to ASCII case.
bool SamePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only A to Z are folded; every other byte, non-ASCII included, must match exactly.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Text 21 with full 64-bit counts.
std::string SummaryText(std::uint64_t files, std::uint64_t bytes) {
  // Each "%lu" is replaced in turn, the first by the file count and the second by the whole
  // mebibytes, rounded down: 3,000,000 bytes gives 2.
  std::string text = MessageText(21);
  for (std::uint64_t value : {files, bytes / 1048576}) {
    std::size_t at = text.find("%lu");
    text.replace(at, 3, std::to_string(value));
  }
  return text;
}

} // namespace

CExplorerPane::CExplorerPane() : CDialog(IDD_PANE) {
  // Replace questions from `image` go to `AskReplace`. Each folder that `tree` scans is passed to
  // `editor::ProgressCallback` with -1 and the folder's name.
  image.ReplacePrompt = [](const std::string& path, const FILENODE& node) {
    return AskReplace(path, node);
  };
  tree.SetTypeSource(&shellTypes);
  tree.FolderScanned = [](const std::string& folder) {
    editor::ProgressCallback(-1, folder.c_str(), nullptr);
  };
}

// `tree` holds a pointer to `shellTypes`; it is cleared before the members are destroyed.
CExplorerPane::~CExplorerPane() { tree.SetTypeSource(nullptr); }

BOOL CExplorerPane::OnInitDialog() {
  CDialog::OnInitDialog();
  folderTree.SubclassDlgItem(IDC_FOLDERTREE, this);
  fileList.SubclassDlgItem(IDC_FILELIST, this);
  fileList.pane = this;
  fileList.DragAcceptFiles();
  // The icons are added in the order disc, folder, open folder, which gives them the indices 0, 1
  // and 2 in this list.
  folderImages.Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
  for (UINT icon : {IDI_DISC, IDI_FOLDER, IDI_OPENFOLDER}) {
    folderImages.Add(AfxGetApp()->LoadIcon(icon));
  }
  folderTree.SetImageList(&folderImages, TVSIL_NORMAL);
  SHFILEINFOA info{};
  // With `SHGFI_SYSICONINDEX` the call returns the shell's system image list.
  // `SHGFI_USEFILEATTRIBUTES` keeps it from touching the disk. These lists are owned by the shell,
  // which is why `OnDestroy` only detaches them.
  fileList.SetImageList(reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(
                            "C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                            SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON)),
                        LVSIL_SMALL);
  fileList.SetImageList(reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(
                            "C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                            SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_LARGEICON)),
                        LVSIL_NORMAL);
  fileList.InsertColumn(0, MessageText(11), LVCFMT_LEFT, 100);
  fileList.InsertColumn(1, MessageText(12), LVCFMT_LEFT, 100);
  fileList.InsertColumn(2, MessageText(20), LVCFMT_LEFT, 50);
  fileList.InsertColumn(3, MessageText(13), LVCFMT_LEFT, 100);
  // The tree is attached only after both controls are subclassed and the columns exist;
  // `NewVolume` then fills them.
  tree.Attach(&folderTree, &fileList);
  NewVolume();
  return TRUE;
}

void CExplorerPane::OnDestroy() {
  // The file list's icon lists are the shell's: taken off, never destroyed.
  fileList.SetImageList(static_cast<HIMAGELIST>(nullptr), LVSIL_SMALL);
  fileList.SetImageList(static_cast<HIMAGELIST>(nullptr), LVSIL_NORMAL);
  tree.Detach();
  CDialog::OnDestroy();
}

// The bytes available to this caller, or 0 when the drive cannot be asked, so `HasRoomFor` then
// refuses.
std::uint64_t CExplorerPane::FreeBytes(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) {
    return 0;
  }
  return available.QuadPart;
}

// The caller owns the returned sink; `MakeOnto` holds it in a `unique_ptr`.
COutputSink* CExplorerPane::MakeSink() { return new CBufferedFile; }

// Walks up to the top-level window. `FromHandlePermanent` gives null when that window has no
// permanent MFC object, so callers must check the result.
CFrameWnd* CExplorerPane::Frame() const {
  HWND top = m_hWnd;
  while (HWND parent = ::GetParent(top)) {
    top = parent;
  }
  return dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(top));
}

// The message's format gets `argument` for its %s. A box with the warning icon takes message 1 as
// its title, any other box message 0.
int CExplorerPane::Box(int number, UINT type, const std::string& argument) {
  CString text;
  text.Format(MessageText(number), argument.c_str());
  constexpr UINT kIconBits = 0xF0; // MB_ICONERROR shares a bit with MB_ICONWARNING
  // The icon bits are compared whole: `MB_ICONERROR` (0x10) masked with 0xF0 gives 0x10, not 0x30,
  // so an error box is not counted as a question.
  bool question = (type & kIconBits) == MB_ICONWARNING;
  HWND owner = Frame() != nullptr ? Frame()->m_hWnd : m_hWnd;
  return ::MessageBoxA(owner, text, MessageText(question ? 1 : 0), type);
}

// The summary goes into pane 1 of the frame's status bar, and only when the frame has one.
void CExplorerPane::UpdateStatus() {
  if (CFrameWnd* frame = Frame()) {
    if (auto* bar = dynamic_cast<CStatusBar*>(frame->GetControlBar(AFX_IDW_STATUS_BAR))) {
      bar->SetPaneText(1, SummaryText(static_cast<std::uint64_t>(tree.fileCount), tree.fileBytes).c_str());
    }
  }
}

void CExplorerPane::UpdateTitle() {
  CString title;
  title.Format(MessageText(44), currentPath.empty() ? MessageText(45) : currentPath.c_str());
  if (CFrameWnd* frame = Frame()) {
    frame->SetWindowText(title);
  }
}

// A fresh volume has no path, and `sourceType` 1, the value with which `Save` asks no
// confirmation.
void CExplorerPane::NewVolume() {
  tree.ResetVolume(MessageText(3));
  tree.SelectFolder(tree.GetRoot());
  tree.changed = false;
  currentPath.clear();
  sourceType = 1;
  UpdateStatus();
  UpdateTitle();
}

// An unchanged document goes on without asking. Yes goes on only if `Save` succeeds; No goes on;
// Cancel or a closed box stops.
bool CExplorerPane::AskSave() {
  if (!tree.changed) {
    return true;
  }
  switch (Box(46, MB_YESNOCANCEL | MB_ICONWARNING)) {
  case IDYES:
    // Going on after a failed or cancelled save would lose the changes.
    return Save();
  case IDNO:
    return true;
  default:
    return false;
  }
}

// The size the image would have, from `ComputeSize`, against the free space of the target's
// folder. Since `HasRoomFor` needs strictly more, equal bytes are refused.
int CExplorerPane::HasRoomFor(const std::string& target) {
  if (editor::HasRoomFor(FreeBytes(FolderOf(target)), image.ComputeSize(&tree))) {
    return 1;
  }
  Refused(42, "");
  return 0;
}

int CExplorerPane::MakeOnto(const std::string& target) {
  // The image is built under a free name beside the target, so the target is untouched until the
  // build is complete.
  std::string temporary = MakeTempTarget(target, PathExists);
  if (temporary.empty()) {
    Refused(48, "");
    return 0;
  }
  ShowProgress(MessageText(30), CProgressDlg::kBar | CProgressDlg::kCancel);
  std::unique_ptr<COutputSink> sink(MakeSink());
  int made = image.Make(&tree, temporary.c_str(), sink.get(), editor::ProgressCallback, nullptr);
  // The sink is destroyed before the temporary file is deleted or moved.
  sink.reset();
  CloseProgress();
  if (made == 0) {
    DeleteFileA(temporary.c_str());
    // A cancelled build is not reported; any other failure is.
    if (IsCancelled() == 0) {
      Refused(48, "");
    }
    return 0;
  }
  // A replace that fails leaves the target as it was and the changes unsaved.
  if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(temporary.c_str());
    Refused(43, "");
    return 0;
  }
  FILENODE* root = tree.GetNode(tree.GetRoot());
  // Only when the layout was just written over the very image it was loaded from, compared without
  // regard to case.
  if (root != nullptr && root->kind == NODE_IMAGE_FOLDER &&
      SamePath(root->sourcePath, target)) {
    // The opened image was replaced: its files now lie where this layout put them.
    std::vector<CFileTree::Item> pending{tree.GetRoot()};
    while (!pending.empty()) {
      CFileTree::Item item = pending.back();
      pending.pop_back();
      // The walk uses an explicit stack: image files take their new data extent, folders are
      // pushed, and disk files are left alone.
      for (CFileTree::Item c = tree.GetFirstChild(item); c != 0; c = tree.GetNextSibling(c)) {
        FILENODE* node = tree.GetNode(c);
        if (node->kind == NODE_IMAGE_FILE) {
          node->extent = node->dataExtent;
        } else if (IsFolderKind(node->kind)) {
          pending.push_back(c);
        }
      }
    }
    sourceType = 1;
  }
  tree.changed = false;
  return 1;
}

bool CExplorerPane::Save() {
  // With no file at `currentPath`, a tree read from an image is refused, and any other tree goes
  // through Save As.
  if (currentPath.empty() || !IsFile(currentPath)) {
    if (tree.IsFromImage()) {
      Refused(41, currentPath);
      return false;
    }
    return SaveAs();
  }
  // An unchanged document counts as saved without writing.
  bool saved = true;
  if (tree.changed) {
    saved = false;
    // Writing over an image needs room first. It also needs a confirmation box unless the document
    // is a new volume, or an image whose `sourceType` is 1. The partial tree (-1) and any other
    // format are asked about.
    if (HasRoomFor(currentPath) != 0 &&
        (!tree.IsFromImage() || sourceType == 1 ||
         Box(50, MB_OKCANCEL | MB_ICONWARNING) == IDOK)) {
      saved = MakeOnto(currentPath) != 0;
    }
  }
  UpdateTitle();
  return saved;
}

bool CExplorerPane::SaveAs() {
  // A tree read from an image is refused here too when its file is gone.
  if (tree.IsFromImage() && !IsFile(currentPath)) {
    Refused(41, currentPath);
    return false;
  }
  CFileDialog dialog(FALSE, "*.iso", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "ISO文件|*.iso||", this);
  bool saved = false;
  if (dialog.DoModal() == IDOK) {
    std::string target(dialog.GetPathName());
    saved = HasRoomFor(target) != 0 && MakeOnto(target) != 0;
  }
  UpdateTitle();
  return saved;
}

void CExplorerPane::Load(const std::string& path) {
  ShowProgress(MessageText(29), CProgressDlg::kDetail);
  // The tree's redraw is off while the image loads and on again before the progress box closes.
  tree.SetRedraw(false);
  CFileTree::Item loaded = image.Load(&tree, path.c_str(), editor::ProgressCallback, nullptr);
  tree.SetRedraw(true);
  CloseProgress();
  // A failed load keeps `currentPath` only when part of an image came in, so that saving over it
  // asks first. Otherwise the document stays a new volume.
  if (loaded == 0) {
    Refused(47, "");
    if (!tree.IsFromImage()) {
      // Nothing of an image came: the document stays a new volume, so no Save replaces the
      // file that was no image.
      currentPath.clear();
      sourceType = 1;
    } else {
      currentPath = path;
      sourceType = -1; // a partial tree: saving over the file asks first
    }
  } else {
    // `sourceType` takes the reader's format, which `Save` compares with 1.
    sourceType = image.reader.GetFormat();
    currentPath = path;
  }
  // After any load, success or not, the document is unchanged, the root is selected and the list
  // is refilled.
  tree.changed = false;
  tree.SelectFolder(tree.GetRoot());
  tree.FillList();
  UpdateStatus();
  UpdateTitle();
}

// Unlike `OnFileOpen`, this asks no save question and does not reset the volume before loading.
void CExplorerPane::OpenPath(const std::string& path) {
  if (busy != 0) {
    return;
  }
  BusyScope scope(*this);
  Load(path);
}

void CExplorerPane::OnFileNew() {
  if (busy != 0 || !AskSave()) {
    return;
  }
  NewVolume();
}

void CExplorerPane::OnFileOpen() {
  if (busy != 0 || !AskSave()) {
    return;
  }
  CFileDialog dialog(TRUE, "*.iso", nullptr, OFN_HIDEREADONLY,
                     "支持格式(*.iso;*.bin;*.cif;*.img)|*.iso;*.bin;*.cif;*.img||", this);
  if (dialog.DoModal() != IDOK) {
    return;
  }
  std::string path(dialog.GetPathName());
  // The choice is checked before the reset, so a bad path leaves the document as it was.
  if (!IsFile(path)) {
    Refused(27, path);
    return;
  }
  BusyScope scope(*this);
  tree.ResetVolume(MessageText(3));
  Load(path);
}

void CExplorerPane::OnFileSave() {
  if (busy != 0) {
    return;
  }
  BusyScope scope(*this);
  Save();
}

void CExplorerPane::OnFileSaveAs() {
  if (busy != 0) {
    return;
  }
  BusyScope scope(*this);
  SaveAs();
}

void CExplorerPane::OnExpand() {
  if (busy != 0) {
    return;
  }
  BusyScope scope(*this);
  std::string chosen;
  if (BrowseForFolder(m_hWnd, MessageText(5), &chosen) == 0) {
    return;
  }
  // With no `currentPath`, the name is empty and the result is the chosen folder with a backslash.
  std::string folder = ExpandFolderFor(chosen, currentPath);
  // The folder may not exist yet: the drive is asked through the chosen one.
  if (HasRoomFor(chosen + "\\") == 0) {
    return;
  }
  // An existing folder is used. A file of that name, or a failed creation, is refused.
  if (!IsFolder(folder) && (PathExists(folder) || !CreateDirectoryA(folder.c_str(), nullptr))) {
    Refused(39, folder);
    return;
  }
  ShowProgress(MessageText(31), CProgressDlg::kDetail | CProgressDlg::kBar | CProgressDlg::kCancel);
  int done = image.Expand(&tree, tree.GetRoot(), folder.c_str(), editor::ProgressCallback, nullptr);
  CloseProgress();
  // Failures are reported unless they were cancelled or stopped.
  if (done == 0 && IsCancelledOrStopped() == 0) {
    Refused(49, "");
  }
}

// Refused names go over in this order: name clashes first, then files too large. The tree's lists
// are emptied for the next command. `clashList` is one reused dialog, so its paths are cleared
// after it is shown; an empty list shows nothing.
void CExplorerPane::EndAdding() {
  UpdateStatus();
  for (const std::string& path : tree.clashList.clashes) {
    clashList.AddPath(path);
  }
  for (const std::string& path : tree.clashList.tooLarge) {
    clashList.AddPath(path);
  }
  tree.clashList.clashes.clear();
  tree.clashList.tooLarge.clear();
  if (clashList.GetCount() > 0) {
    clashList.DoModal();
    clashList.paths.clear();
  }
}

// A folder is added and then filled with its contents, and a file is added. A path that is
// neither, or is gone, is skipped.
void CExplorerPane::AddPath(const std::string& path, CFileTree::Item folder) {
  if (IsFolder(path)) {
    if (CFileTree::Item added = tree.AddDiskFolder(path, folder, folder)) {
      tree.AddFolderContents(path, added, folder);
    }
  } else if (IsFile(path)) {
    tree.AddDiskFile(path, folder, folder);
  }
}

// No `EndAdding` here: refused paths stay in `tree.clashList` until the next `EndAdding` shows
// them.
void CExplorerPane::AddPathsToRoot(const std::vector<std::string>& paths) {
  tree.SetRedraw(false);
  for (const std::string& path : paths) {
    AddPath(path, tree.GetRoot());
  }
  tree.SetRedraw(true);
  UpdateStatus();
}

void CExplorerPane::OnAddFiles() {
  if (busy != 0) {
    return;
  }
  BusyScope scope(*this);
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER,
                     nullptr, this);
  // With multiple selection, the folder and every chosen name arrive in this one buffer, 65535
  // characters long.
  std::vector<char> names(65535, '\0');
  dialog.m_ofn.lpstrFile = names.data();
  dialog.m_ofn.nMaxFile = static_cast<DWORD>(names.size());
  if (dialog.DoModal() != IDOK) {
    return;
  }
  CFileTree::Item folder = tree.GetSelectedFolder();
  tree.SetRedraw(false);
  for (POSITION at = dialog.GetStartPosition(); at != nullptr;) {
    tree.AddDiskFile(std::string(dialog.GetNextPathName(at)), folder, folder);
  }
  tree.SetRedraw(true);
  EndAdding();
}

void CExplorerPane::OnAddFolder() {
  if (busy != 0) {
    return;
  }
  BusyScope scope(*this);
  std::string path;
  if (BrowseForFolder(m_hWnd, MessageText(5), &path) == 0) {
    return;
  }
  // A path of three characters is a drive root such as "C:\". Adding it as a folder is refused,
  // while `OnAddContents` asks first.
  if (path.size() == 3) {
    Refused(22, "");
    return;
  }
  CFileTree::Item folder = tree.GetSelectedFolder();
  ShowProgress(MessageText(32), CProgressDlg::kDetail);
  tree.SetRedraw(false);
  if (CFileTree::Item added = tree.AddDiskFolder(path, folder, folder)) {
    tree.AddFolderContents(path, added, folder);
  }
  tree.SetRedraw(true);
  CloseProgress();
  EndAdding();
}

void CExplorerPane::OnAddContents() {
  if (busy != 0) {
    return;
  }
  BusyScope scope(*this);
  std::string path;
  if (BrowseForFolder(m_hWnd, MessageText(5), &path) == 0) {
    return;
  }
  if (path.size() == 3 && Box(23, MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
    return;
  }
  CFileTree::Item folder = tree.GetSelectedFolder();
  ShowProgress(MessageText(32), CProgressDlg::kDetail);
  tree.SetRedraw(false);
  tree.AddFolderContents(path, folder, folder);
  tree.SetRedraw(true);
  CloseProgress();
  EndAdding();
}

void CExplorerPane::DropFiles(HDROP drop) {
  if (busy != 0) {
    DragFinish(drop);
    return;
  }
  BusyScope scope(*this);
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of dropped files.
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char path[MAX_PATH * 4] = {};
    DragQueryFileA(drop, i, path, sizeof path);
    paths.emplace_back(path);
  }
  // The drop is finished as soon as the names are copied, before the long adding starts.
  DragFinish(drop);
  CFileTree::Item folder = tree.GetSelectedFolder();
  ShowProgress(MessageText(32), CProgressDlg::kDetail);
  tree.SetRedraw(false);
  for (const std::string& path : paths) {
    AddPath(path, folder);
  }
  tree.SetRedraw(true);
  CloseProgress();
  EndAdding();
}

void CExplorerPane::OnFolderDelete() {
  if (busy != 0) {
    return;
  }
  CFileTree::Item folder = tree.GetSelectedFolder();
  // Nothing happens when no folder is selected or the selection is the root.
  if (folder == 0 || folder == tree.GetRoot()) {
    return;
  }
  CFileTree::Item parent = tree.GetParent(folder);
  tree.DeleteFolderItem(folder);
  tree.SelectFolder(parent);
  tree.FillList();
  tree.changed = true;
  UpdateStatus();
}

void CExplorerPane::OnItemDelete() {
  if (busy != 0) {
    return;
  }
  // The items are gathered before any deletion, so every row number read refers to the list as it
  // was.
  std::vector<CFileTree::Item> items;
  for (int row = fileList.GetNextItem(-1, LVNI_SELECTED); row >= 0;
       row = fileList.GetNextItem(row, LVNI_SELECTED)) {
    items.push_back(tree.ItemOfRow(row));
  }
  for (CFileTree::Item item : items) {
    tree.DeleteSubtree(item);
  }
  // The document is marked changed only if something was deleted.
  if (!items.empty()) {
    tree.changed = true;
  }
  UpdateStatus();
}

// The command acts on whichever control has focus; with focus elsewhere it does nothing.
void CExplorerPane::OnDelete() {
  if (::GetFocus() == folderTree.m_hWnd) {
    OnFolderDelete();
  } else if (::GetFocus() == fileList.m_hWnd) {
    OnItemDelete();
  }
}

// An id that is not in `kViewIds` changes nothing.
void CExplorerPane::OnView(UINT id) {
  for (std::size_t i = 0; i < std::size(kViewIds); ++i) {
    if (kViewIds[i] == id) {
      view = id;
      fileList.ModifyStyle(LVS_TYPEMASK, kViewStyles[i]);
    }
  }
}

void CExplorerPane::OnUpdateView(CCmdUI* ui) { ui->SetRadio(ui->m_nID == view); }

// If `view` matches no id, the cycle does nothing.
void CExplorerPane::OnViewCycle() {
  for (std::size_t i = 0; i < std::size(kViewIds); ++i) {
    if (kViewIds[i] == view) {
      OnView(kViewIds[(i + 1) % std::size(kViewIds)]);
      return;
    }
  }
}

void CExplorerPane::OnUp() {
  if (busy != 0) {
    return;
  }
  CFileTree::Item folder = tree.GetSelectedFolder();
  if (folder != 0 && folder != tree.GetRoot()) {
    tree.SelectFolder(tree.GetParent(folder));
  }
}

int CExplorerPane::FirstSelectedRow() const { return fileList.GetNextItem(-1, LVNI_SELECTED); }

// A folder is entered, and a file from the disk opens through the shell. A file from the image is
// first extracted into a new temporary folder and opened from there.
void CExplorerPane::OnItemOpen() {
  if (busy != 0) {
    return;
  }
  CFileTree::Item item = tree.ItemOfRow(FirstSelectedRow());
  FILENODE* node = tree.GetNode(item);
  if (node == nullptr) {
    return;
  }
  if (IsFolderKind(node->kind)) {
    tree.SelectFolder(item);
    return;
  }
  if (node->kind == NODE_DISK_FILE) {
    ShellExecuteA(m_hWnd, "open", node->sourcePath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return;
  }
  BusyScope scope(*this);
  std::string folder;
  std::string base = TempFolder() + "velm";
  if (CreateDirectoryA(base.c_str(), nullptr)) {
    folder = base;
  } else {
    // The tries run "velm", then "velm0" up to "velmfffe", stopping at the first folder that can
    // be created.
    for (unsigned n = 0; n <= 0xfffe && folder.empty(); ++n) {
      char number[8];
      std::snprintf(number, sizeof number, "%x", n);
      if (CreateDirectoryA((base + number).c_str(), nullptr)) {
        folder = base + number;
      }
    }
  }
  if (folder.empty()) {
    Refused(49, "");
    return;
  }
  // The folder is recorded before extracting, so `EndSession` removes it even after a failed or
  // cancelled extraction.
  ownTempFolders.push_back(folder);
  std::string name = node->name;
  ShowProgress(MessageText(31), CProgressDlg::kDetail | CProgressDlg::kBar | CProgressDlg::kCancel);
  int done = image.Expand(&tree, item, folder.c_str(), editor::ProgressCallback, nullptr);
  CloseProgress();
  if (done != 0) {
    ShellExecuteA(m_hWnd, "open", (folder + "\\" + name).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } else if (IsCancelled() == 0) {
    Refused(49, "");
  }
}

void CExplorerPane::OnItemSave() {
  if (busy != 0) {
    return;
  }
  BusyScope scope(*this);
  std::string folder;
  // The folder is asked for before the selection is checked; only an image file or folder is
  // extracted.
  if (BrowseForFolder(m_hWnd, MessageText(5), &folder) == 0) {
    return;
  }
  CFileTree::Item item = tree.ItemOfRow(FirstSelectedRow());
  FILENODE* node = tree.GetNode(item);
  if (node == nullptr || (node->kind != NODE_IMAGE_FILE && node->kind != NODE_IMAGE_FOLDER)) {
    return;
  }
  ShowProgress(MessageText(33), CProgressDlg::kDetail | CProgressDlg::kBar | CProgressDlg::kCancel);
  int done = image.Expand(&tree, item, folder.c_str(), editor::ProgressCallback, nullptr);
  CloseProgress();
  if (done == 0 && IsCancelledOrStopped() == 0) {
    Refused(49, "");
  }
}

void CExplorerPane::OnItemRename() {
  if (busy != 0) {
    return;
  }
  int row = FirstSelectedRow();
  if (row >= 0) {
    fileList.SetFocus();
    // The edit ends in `OnListEndEdit`, which performs the rename.
    fileList.EditLabel(row);
  }
}

void CExplorerPane::OnFolderRename() {
  if (busy != 0) {
    return;
  }
  if (HTREEITEM selected = folderTree.GetSelectedItem()) {
    folderTree.SetFocus();
    folderTree.EditLabel(selected);
  }
}

void CExplorerPane::OnNewFolder() {
  if (busy != 0) {
    return;
  }
  CFileTree::Item folder = tree.GetSelectedFolder();
  // A free name is formed from messages 15 and 16 within the selected folder.
  std::string name = tree.FreeFolderName(folder, MessageText(15), MessageText(16));
  CFileTree::Item created = 0;
  if (tree.NewFolder(name, folder, &created) == 0) {
    return;
  }
  UpdateStatus();
  // When the new folder has a row in the list, it is selected and its label edit starts. `RowOf`
  // below zero means there is no row.
  int row = tree.RowOf(created);
  if (row >= 0) {
    fileList.SetFocus();
    fileList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    fileList.EditLabel(row);
  }
}

void CExplorerPane::ShowRenameRefusal(DataTree::RenameResult result, const std::string& name) {
  // An invalid name gets an error box, and a clash is reported with the name. A rename that
  // succeeded, or any other result, shows nothing.
  if (result == DataTree::RenameResult::InvalidName) {
    ::MessageBoxA(Frame() != nullptr ? Frame()->m_hWnd : m_hWnd, MessageText(19), MessageText(0),
                  MB_OK | MB_ICONERROR);
  } else if (result == DataTree::RenameResult::Clash) {
    Refused(4, name);
  }
}

void CExplorerPane::OnBeginEdit(NMHDR* /*header*/, LRESULT* result) {
  // No label edit while a command runs: the tree may be half made.
  *result = busy != 0 ? TRUE : FALSE;
}

void CExplorerPane::OnTreeEndEdit(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTVDISPINFOA*>(header);
  *result = FALSE;
  // A null text means the edit was cancelled. Returning TRUE keeps the typed label, FALSE restores
  // the old one.
  if (busy != 0 || info->item.pszText == nullptr) {
    return;
  }
  std::string name = info->item.pszText;
  DataTree::RenameResult renamed = tree.Rename(tree.ItemOf(info->item.hItem), name);
  ShowRenameRefusal(renamed, name);
  *result = renamed == DataTree::RenameResult::Renamed ? TRUE : FALSE;
}

void CExplorerPane::OnListEndEdit(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
  *result = FALSE;
  if (busy != 0 || info->item.pszText == nullptr) {
    return;
  }
  std::string name = info->item.pszText;
  DataTree::RenameResult renamed = tree.Rename(tree.ItemOfRow(info->item.iItem), name);
  ShowRenameRefusal(renamed, name);
  *result = renamed == DataTree::RenameResult::Renamed ? TRUE : FALSE;
}

// TRUE keeps the tree's selection from changing while a command runs.
void CExplorerPane::OnFolderChanging(NMHDR* /*header*/, LRESULT* result) {
  *result = busy != 0 ? TRUE : FALSE;
}

void CExplorerPane::OnFolderChanged(NMHDR* /*header*/, LRESULT* result) {
  tree.FillList();
  *result = 0;
}

void CExplorerPane::OnListDoubleClick(NMHDR* /*header*/, LRESULT* result) {
  OnItemOpen();
  *result = 0;
}

void CExplorerPane::OnListRightClick(NMHDR* /*header*/, LRESULT* result) {
  *result = 0;
  if (busy != 0) {
    return;
  }
  // Submenu 2 is shown when nothing is selected, and submenu 1 for a single image file or folder.
  // Anything else gets submenu 0.
  int submenu = 0;
  UINT selected = fileList.GetSelectedCount();
  if (selected == 0) {
    submenu = 2;
  } else if (selected == 1) {
    FILENODE* node = tree.GetNode(tree.ItemOfRow(FirstSelectedRow()));
    if (node != nullptr && (node->kind == NODE_IMAGE_FILE || node->kind == NODE_IMAGE_FOLDER)) {
      submenu = 1;
    }
  }
  CMenu menu;
  menu.LoadMenu(IDR_LISTMENU);
  CPoint at;
  GetCursorPos(&at);
  menu.GetSubMenu(submenu)->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
}

void CExplorerPane::OnTreeRightClick(NMHDR* /*header*/, LRESULT* result) {
  *result = 0;
  if (busy != 0) {
    return;
  }
  CPoint at;
  GetCursorPos(&at);
  CPoint local = at;
  folderTree.ScreenToClient(&local);
  // The item under the cursor is selected first, so that the menu's commands, which act on the
  // selected folder, act on it.
  if (HTREEITEM item = folderTree.HitTest(local)) {
    folderTree.SelectItem(item);
  }
  CMenu menu;
  menu.LoadMenu(IDR_TREEMENU);
  menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
}

void CExplorerPane::Layout(int width, int height) {
  // Sizing can arrive before `OnInitDialog` subclasses the controls; nothing is moved until then.
  // The list's width never goes below 0.
  if (folderTree.m_hWnd == nullptr) {
    return;
  }
  folderTree.MoveWindow(0, 0, treeWidth, height);
  fileList.MoveWindow(treeWidth + kSplitterWidth, 0,
                      std::max(0, width - treeWidth - kSplitterWidth), height);
}

void CExplorerPane::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  Layout(cx, cy);
}

void CExplorerPane::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(treeWidth, 0, kSplitterWidth, client.Height(), RGB(0xD4, 0xD0, 0xC8));
}

// `DrawFocusRect` draws with XOR, so drawing the same bar twice erases it. A move therefore
// redraws the old bar and then draws the new one.
void CExplorerPane::DrawDragBar(int x) {
  CClientDC dc(this);
  CRect client;
  GetClientRect(&client);
  CRect bar(x, 0, x + 2, client.Height());
  dc.DrawFocusRect(&bar);
}

void CExplorerPane::OnLButtonDown(UINT flags, CPoint point) {
  if (point.x >= treeWidth && point.x < treeWidth + kSplitterWidth) {
    // The capture keeps mouse messages coming while the cursor leaves the splitter band.
    SetCapture();
    dragging_ = true;
    dragX_ = treeWidth;
    DrawDragBar(dragX_);
    return;
  }
  CDialog::OnLButtonDown(flags, point);
}

void CExplorerPane::OnMouseMove(UINT flags, CPoint point) {
  if (!dragging_) {
    CDialog::OnMouseMove(flags, point);
    return;
  }
  CRect client;
  GetClientRect(&client);
  // The bar stays between 16 and the width minus 19: in a 500-pixel pane, from 16 to 481.
  int x = std::max(16, std::min(static_cast<int>(point.x), static_cast<int>(client.Width()) - 19));
  if (x != dragX_) {
    DrawDragBar(dragX_);
    dragX_ = x;
    DrawDragBar(dragX_);
  }
}

void CExplorerPane::OnLButtonUp(UINT flags, CPoint point) {
  if (!dragging_) {
    CDialog::OnLButtonUp(flags, point);
    return;
  }
  DrawDragBar(dragX_);
  dragging_ = false;
  ReleaseCapture();
  // The tree takes its new width only on release; the controls are laid out again and the splitter
  // repainted.
  treeWidth = dragX_;
  CRect client;
  GetClientRect(&client);
  Layout(client.Width(), client.Height());
  Invalidate();
}

BOOL CExplorerPane::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  CPoint at;
  GetCursorPos(&at);
  ScreenToClient(&at);
  // The sizing cursor shows during a drag, or over the splitter band of the pane itself.
  if (dragging_ || (at.x >= treeWidth && at.x < treeWidth + kSplitterWidth && wnd == this)) {
    ::SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
    return TRUE;
  }
  return CDialog::OnSetCursor(wnd, hitTest, message);
}

void CExplorerPane::EndSession() {
  tree.Clear();
  for (const std::string& folder : ownTempFolders) {
    // `pFrom` must end with two NULs: the appended '\0' gives one and `c_str` the other.
    std::string names = folder + '\0';
    SHFILEOPSTRUCTA operation{};
    operation.hwnd = m_hWnd;
    operation.wFunc = FO_DELETE;
    operation.pFrom = names.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationA(&operation);
  }
  ownTempFolders.clear();
}

// Returns 0 to keep the window open, while a command runs or when `AskSave` declines. The scope
// ends before `EndSession` runs.
int CExplorerPane::QueryClose() {
  if (busy != 0) {
    return 0;
  }
  {
    BusyScope scope(*this);
    if (!AskSave()) {
      return 0;
    }
  }
  EndSession();
  return 1;
}
