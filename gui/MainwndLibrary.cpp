// The main window's side of the image library: loading behind the panel, saving, adding files
// (import, drops, the image search), renaming, deleting, moving to a folder, the disc list's
// column sorts and the icon of an image's autorun.inf.
#include <optional>
#include <shellapi.h>
#include <vcl.h>

#include "gui/ControlLibrary.h"
#include "gui/Functions.h"
#include "gui/Load.h"
#include "gui/Loadtread.h"
#include "gui/Mainwnd.h"
#include "gui/logic/AutorunIcon.h"
#include "gui/logic/LibraryAdd.h"
#include "gui/logic/LibraryLoad.h"
#include "gui/logic/OnVirtualDrive.h"
#include "gui/logic/TextRules.h"

namespace qnvmain {

using namespace vcl;

namespace {

// kAllDiscs and kLocalDiscs are the texts of the two tree nodes that are not categories;
// SelectedCategory and MoveSelectedToFolderNode compare node text with them and treat a match as
// no category.
constexpr char kAllDiscs[] = "光盘夹";
constexpr char kLocalDiscs[] = "本地光盘";
// One panel, frmLoad, serves both the load and the save, and only its caption tells them apart.
constexpr char kLoadingText[] = "正在载入资料. . .";
constexpr char kSavingText[] = "保存资源列表 . . .";
// Shown both by OnVirtualDriveBox and for the OnVirtualDrive outcome of AddImageFileToLibrary.
constexpr char kOnVirtualDrive[] = "不能插入虚拟光驱中的光盘映像文件！";

// Up to `limit` bytes from the start of a file; "" when it cannot be read.
std::string ReadFileStart(const std::string& path, std::size_t limit) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "";
  }
  // The buffer starts at the full limit and is cut back to what was read, so a file shorter than
  // limit gives just its own bytes.
  std::string bytes(limit, '\0');
  std::size_t have = 0;
  DWORD got = 0;
  // ReadFile may return fewer bytes than asked, so the loop repeats until limit is reached, a read
  // fails, or a read returns 0 at end of file. Example: limit 4096 and a 100-byte file give 100
  // bytes on the first read and 0 on the second, and 100 bytes come back.
  while (have < limit &&
         ReadFile(file, bytes.data() + have, static_cast<DWORD>(limit - have), &got, nullptr) &&
         got > 0) {
    have += got;
  }
  CloseHandle(file);
  bytes.resize(have);
  return bytes;
}

} // namespace

// The library counts as busy during the background load and during a save; WhenLibraryIdle uses
// this to decide whether work must wait.
bool TfmQNVDR::LibraryBusy() const {
  return loading_ || saver_.Saving();
}

// Work runs at once when the library is idle; otherwise it is queued, and the queue is run in
// order at the end of WMLibraryLoaded and of SaveLibrary.
void TfmQNVDR::WhenLibraryIdle(std::function<void()> work) {
  if (LibraryBusy()) {
    waitingForLibrary_.push_back(std::move(work));
    return;
  }
  work();
}

void TfmQNVDR::StartLoading() {
  // The window stays disabled, and the library unwalked, until the loader's message.
  Enabled = false;
  // loading_ is set before the thread exists, so WMShowLoading and WhenLibraryIdle see the load as
  // running from its first message on.
  loading_ = true;
  Library.SetReady(false);
  HWND window = Handle;
  // loader_ owns the thread object until WMLibraryLoaded has taken the result and resets it.
  loader_.reset(
      vcl::NewThread<TLoadTread>(window, ListFolder(ProgramFolder), Control(), Win32LibraryDisk()));
}

void TfmQNVDR::WMShowLoading(TMessage& Message) {
  Message.Result = 0;
  // Only while the loader runs: a show after its end (the tray after "/mini") has nobody to
  // close the panel again.
  if (!loading_ || frmLoad->Visible()) {
    return;
  }
  frmLoad->Panel1->Color = Color;
  frmLoad->Label1->Caption = kLoadingText;
  // The guard stays in loadingFlag_ until WMLibraryLoaded resets it, so a second show message
  // makes no second guard.
  if (!loadingFlag_) {
    loadingFlag_ = std::make_unique<ModalGuard>(*this);
  }
  frmLoad->Show();
}

void TfmQNVDR::WMLibraryLoaded(TMessage& Message) {
  Message.Result = 0;
  // A loaded message with no loader is ignored, so a repeated message does nothing.
  if (!loader_) {
    return;
  }
  std::unique_ptr<LoadedLibrary> loaded = loader_->TakeLoaded();
  // It posted as its last step: the wait is for the thread's end only.
  loader_.reset();
  // With no result the old records stay, but the panel still closes, the window is enabled again
  // and the waiting work still runs.
  if (loaded != nullptr) {
    Library = std::move(loaded->records);
    ServerNames = std::move(loaded->ServerNames);
    AutoGuideText = std::move(loaded->AutoGuideText);
    BuildFolderTree(loaded->categories);
  }
  frmLoad->Close();
  loadingFlag_.reset();
  loading_ = false;
  // Ready only once records, server names and tree are in place, and before FillDiscList draws
  // them.
  Library.SetReady(true);
  FillDiscList();
  Enabled = true;
  // What came while the loader ran (a hand-over, dropped files), in its order.
  std::vector<std::function<void()>> waiting;
  // Swapped out first, so the loop walks a local vector that work queued during the loop cannot
  // append to.
  waiting.swap(waitingForLibrary_);
  for (auto& work : waiting) {
    work();
  }
}

void TfmQNVDR::SaveLibrary() {
  frmLoad->Panel1->Color = Color;
  frmLoad->Label1->Caption = kSavingText;
  frmLoad->Show();
  // The callbacks drive ProgressBar1: begin sets its range to the record count, step moves it and
  // lets pending messages run, end hides it.
  SaveProgress progress;
  progress.begin = [this](std::size_t count) {
    ProgressBar1->Min = 0;
    ProgressBar1->Max = static_cast<int>(count);
    ProgressBar1->Position = 0;
    ProgressBar1->Visible = true;
  };
  progress.step = [this](std::size_t i) {
    ProgressBar1->Position = static_cast<int>(i);
    // Letting messages run keeps the window alive during the save but also lets other handlers
    // change the library, which is why the change counts are compared afterwards.
    Application->ProcessMessages();
  };
  progress.end = [this] { ProgressBar1->Visible = false; };
  SaveResult result =
      saver_.SaveImageLibrary(Library, ListFolder(ProgramFolder), Win32LibraryDisk(), progress);
  frmLoad->Close();
  switch (result) {
  case SaveResult::Saved:
  case SaveResult::Empty:
    // A change made while the save let messages run is not in the files yet.
    if (Library.Changes() == saver_.SavedChanges()) {
      Action("actSaveInfo")->Enabled = false;
    }
    break;
  case SaveResult::Failed:
    MessageBoxFromMain("保存资源列表失败！", "错误", MB_OK | MB_ICONERROR);
    break;
  // Busy shows nothing and leaves the save action as it was.
  case SaveResult::Busy:
    break;
  }
  // Work queued while the save ran is run here, in the order it came.
  std::vector<std::function<void()>> waiting;
  waiting.swap(waitingForLibrary_);
  for (auto& work : waiting) {
    work();
  }
}

void TfmQNVDR::actSaveInfoExecute() {
  SaveLibraryBehindPanel();
}

// The texts of the first tree node's direct children, the existing categories; empty when the tree
// has no nodes.
std::vector<std::string> TfmQNVDR::FolderChildren() const {
  std::vector<std::string> children;
  TTreeNode* all = treArk->Items->GetFirstNode();
  for (TTreeNode* c = all != nullptr ? all->getFirstChild() : nullptr; c != nullptr;
       c = c->getNextSibling()) {
    children.push_back(c->Text);
  }
  return children;
}

std::string TfmQNVDR::SelectedCategory() const {
  TTreeNode* folder = treArk->Selected;
  // No selection and the two fixed nodes all give the empty category.
  if (folder == nullptr || folder->Text == kAllDiscs || folder->Text == kLocalDiscs) {
    return "";
  }
  return folder->Text;
}

// True only when the path is on a virtual drive, after the box has been shown; AddImageFiles stops
// its walk on true.
bool TfmQNVDR::OnVirtualDriveBox(const std::string& path) {
  if (!OnVirtualDrive(path, Control())) {
    return false;
  }
  MessageBoxFromMain(kOnVirtualDrive, "插入光盘", MB_OK);
  return true;
}

bool TfmQNVDR::AddImageFileToLibrary(const std::string& path, TWinControl* owner) {
  // The library logic decides the outcome; this method only reflects it in the tree, the save
  // action and the boxes shown over owner.
  AddOutcome outcome = qnvmain::AddImageFileToLibrary(
      Library, path, SelectedCategory(), FolderChildren(), Control(), Win32LibraryDisk());
  switch (outcome.result) {
  case AddResult::Added:
    // A record whose category is not yet among FolderChildren gets a new node under the first tree
    // node, with image 1 as EnsureCategoryNode gives.
    if (outcome.newCategory) {
      TTreeNode* node =
          treArk->Items->AddChild(treArk->Items->GetFirstNode(), outcome.record->sort);
      node->ImageIndex = 1;
    }
    Action("actSaveInfo")->Enabled = true;
    return true;
  case AddResult::AlreadyThere:
    ShowBox(owner, "此虚拟光盘已经存在！", "光盘存在", MB_OK | MB_ICONINFORMATION);
    return false;
  case AddResult::NotAnImage:
  case AddResult::PathRefused:
    ReportImageType(owner, 0);
    return false;
  case AddResult::OnVirtualDrive:
    ShowBox(owner, kOnVirtualDrive, "插入光盘", MB_OK);
    return false;
  }
  // Reached only for an outcome value outside the listed cases.
  return false;
}

void TfmQNVDR::AddImageFiles(const std::vector<std::string>& paths) {
  // paths is copied into the lambda because the work may run later, once the load or save ends,
  // after the caller's vector is gone.
  WhenLibraryIdle([this, paths] {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // One box for the whole walk, which ends there.
      if (OnVirtualDriveBox(paths[i])) {
        break;
      }
      AddImageFileToLibrary(paths[i], this);
      // The bar moves only when a caller such as actImportVCDExecute has shown it; position i+1
      // after path i, so 3 paths end at 3, its Max.
      if (ProgressBar1->Visible) {
        ProgressBar1->Position = static_cast<int>(i + 1);
      }
    }
    // The list is filled once after the batch, also when the walk stopped early.
    FillDiscList();
  });
}

ImageRecord* TfmQNVDR::AddFoundImageFile(const std::string& folder, const std::string& fileName,
                                         const std::vector<std::string>& extensions) {
  ImageRecord* record = qnvmain::AddFoundImageFile(Library, folder, fileName, extensions, Control(),
                                                   Win32LibraryDisk());
  // Null means nothing was added; the save action and ReportFoundImage, when set, are only touched
  // for a new record.
  if (record != nullptr) {
    Action("actSaveInfo")->Enabled = true;
    if (ReportFoundImage) {
      ReportFoundImage(*record);
    }
  }
  return record;
}

void TfmQNVDR::actImportVCDExecute() {
  // The dialog is the one WireLibrary creates and names OpenDialog1.
  auto* dialog = dynamic_cast<TOpenDialog*>(FindComponent("OpenDialog1"));
  dialog->InitialDir = ProgramFolder + "\\QNVDRNET";
  bool chosen = false;
  {
    // The guard lives only around Execute, so it is gone before the files are added.
    ModalGuard guard(*this);
    chosen = dialog->Execute();
  }
  if (chosen) {
    std::vector<std::string> paths;
    for (int i = 0; i < dialog->Files->Count; ++i) {
      paths.push_back(dialog->Files->Get(i));
    }
    ProgressBar1->Min = 0;
    ProgressBar1->Max = static_cast<int>(paths.size());
    ProgressBar1->Position = 0;
    ProgressBar1->Visible = true;
    AddImageFiles(paths);
    ProgressBar1->Visible = false;
  }
  SaveSettings();
}

void TfmQNVDR::listvVirtualCDsEdited(TListItem* Item, std::string& S) {
  // The item's caption still holds the old name and S the new text; setting S back to the caption
  // keeps the old name.
  ImageRecord* record = Library.FindImageRecord(ImageLibrary::Key::ByName, Item->Caption);
  if (record == nullptr) {
    S = Item->Caption;
    return;
  }
  const char* refusal = nullptr;
  const char* caption = nullptr;
  if (S.empty()) {
    refusal = "光盘名不能为空，请重新输入！";
    caption = "名字错误";
  } else if (Library.NameTaken(S, record)) {
    refusal = "此光盘名已经存在，请输入其它的名字！";
    caption = "输入名字";
  } else if (record->kind == RecordKind::QniLocked) {
    refusal = "请先输入密码后，再更改名字！";
    caption = "输入密码";
  }
  if (refusal != nullptr) {
    MessageBoxFromMain(refusal, caption, MB_OK | MB_ICONINFORMATION);
    S = Item->Caption;
    return;
  }
  // StoredText cuts the name to kNameLimit; the list then shows the stored form, since S is set to
  // name below.
  std::string name = StoredText(S, kNameLimit);
  if (name != S && Library.NameTaken(name, record)) {
    // Cut to the stored length it meets another name: the old one stays.
    MessageBoxFromMain("此光盘名已经存在，请输入其它的名字！", "输入名字",
                       MB_OK | MB_ICONINFORMATION);
    S = Item->Caption;
    return;
  }
  Library.Rename(*record, name);
  // Only an unlocked QNI record has the name written into its file, and only when the control
  // library provides SetQNIFileInfo.
  if (record->kind == RecordKind::Qni) {
    if (Control().SetQNIFileInfo != nullptr) {
      Control().SetQNIFileInfo(record->path.c_str(), name.c_str(), nullptr, nullptr);
    }
  }
  S = name;
  Action("actSaveInfo")->Enabled = true;
  RefreshDriveList();
}

ImageRecord* TfmQNVDR::ConfirmDeleteSelected() {
  // The question comes before the selection is read; a No gives null just as no selection does.
  if (MessageBoxFromMain("是否真的要从光盘列表中删除这张虚拟光盘！", "删除",
                         MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return nullptr;
  }
  return SelectedRecord();
}

void TfmQNVDR::DeleteRecord(ImageRecord* record) {
  // The record lives until its file is gone and the list no longer shows it.
  std::unique_ptr<ImageRecord> removed = Library.Remove(record);
  DeleteRecordFile(*removed, ListFolder(ProgramFolder), Win32LibraryDisk());
  FillDiscList();
}

void TfmQNVDR::listvVirtualCDsKeyDown(WORD& Key) {
  // Delete acts only outside an in-place edit, with a selection, and while actSearchShare is
  // enabled.
  if (Key != VK_DELETE || listvVirtualCDs->IsEditing() || !Action("actSearchShare")->Enabled ||
      listvVirtualCDs->Selected == nullptr) {
    return;
  }
  ImageRecord* record = ConfirmDeleteSelected();
  if (record == nullptr) {
    return;
  }
  if (record->kind == RecordKind::QniLocked) {
    MessageBoxFromMain("请解除密码以后再删除！", "密码", MB_OK | MB_ICONINFORMATION);
    return;
  }
  Action("actSaveInfo")->Enabled = true;
  DeleteRecord(record);
}

void TfmQNVDR::actDeleteVCDExecute() {
  ImageRecord* record = ConfirmDeleteSelected();
  if (record == nullptr) {
    return;
  }
  // Each drive showing this record's file is emptied first; the drive's letter is the first
  // character of its caption, and QueryImageFilePath gives the path it holds.
  for (int i = 0; i < listvDrivers->Items->Count; ++i) {
    TListItem* drive = listvDrivers->Items->Items(i);
    std::string caption = drive->Caption;
    // Zeroed so the buffer is a terminated string even when the query writes nothing.
    char path[MAX_PATH] = {};
    if (!caption.empty() && Control().QueryImageFilePath(caption[0], path, sizeof path) != 0 &&
        record->path == path) {
      Control().RemoveImage(caption[0]);
      SetDriveEmpty(drive);
    }
  }
  DeleteRecord(record);
}

void TfmQNVDR::MoveSelectedToFolderNode(TTreeNode* folder) {
  // The fixed nodes are not categories, so moving there changes nothing.
  if (folder->Text == kAllDiscs || folder->Text == kLocalDiscs) {
    return;
  }
  ImageRecord* record = SelectedRecord();
  if (record == nullptr) {
    return;
  }
  record->sort = folder->Text;
  // sort is set on the record directly, so Touch marks the library changed.
  Library.Touch();
  Action("actSaveInfo")->Enabled = true;
  FillDiscList();
}

void TfmQNVDR::listvVirtualCDsColumnClick(TListColumn* Column) {
  // ColumnClick returns the column whose header image must be cleared, negative for none, and the
  // image for the clicked column.
  DiscListSortState::Click click = sortState_.ColumnClick(Column->Index);
  if (click.clearedColumn >= 0 && click.clearedColumn < listvVirtualCDs->Columns->Count) {
    listvVirtualCDs->Columns->Items(click.clearedColumn)->ImageIndex = -1;
  }
  Column->ImageIndex = click.headerImage;
  // Each key is read once; the comparison during the sort is then by place alone.
  TListItems* items = listvVirtualCDs->Items;
  std::vector<DiscListRow> rows;
  for (int i = 0; i < items->Count; ++i) {
    TListItem* item = items->Items(i);
    DiscListRow row;
    row.caption = item->Caption;
    TListSubItems* sub = item->SubItems;
    std::string* fields[] = {&row.detail, &row.path, &row.size, &row.type, &row.date};
    // At most five subitems are read; an item with fewer leaves the remaining fields empty.
    for (int k = 0; k < 5 && k < sub->Count; ++k) {
      *fields[k] = sub->Get(k);
    }
    rows.push_back(std::move(row));
  }
  // order[rank] is the index of the item at that rank: order {2,0,1} gives item 2 rank 0, item 0
  // rank 1 and item 1 rank 2.
  std::vector<std::size_t> order = DiscListOrder(rows, sortState_.Column(), sortState_.Ascending());
  sortRanks_.clear();
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    sortRanks_[items->Items(static_cast<int>(order[rank]))] = rank;
  }
  // The handler is set only for this AlphaSort and removed after it, and sortRanks_ is cleared, so
  // no later compare reads old ranks.
  listvVirtualCDs->OnCompare = [this](TObject*, TListItem* a, TListItem* b, int, int& Compare) {
    std::size_t ra = sortRanks_[a];
    std::size_t rb = sortRanks_[b];
    Compare = ra < rb ? -1 : ra > rb ? 1 : 0;
  };
  listvVirtualCDs->AlphaSort();
  listvVirtualCDs->OnCompare = nullptr;
  sortRanks_.clear();
}

void TfmQNVDR::ProbeImageIcon(ImageRecord& record) {
  const ControlLibrary& control = Control();
  // 27 bytes hold up to 26 drive letters and a terminator.
  char letters[27] = {};
  // With no virtual drive, or with this image already in one, nothing is probed.
  if (control.GetVirtualCDROMs(letters) <= 0 || OnVirtualDrive(record.path, control)) {
    return;
  }
  // The first virtual drive is borrowed; whether it held an image, and which, is noted so it can
  // be put back.
  char letter = letters[0];
  char held[MAX_PATH] = {};
  bool full = control.QueryImageFilePath(letter, held, sizeof held) != 0;
  TAction* browse = Action("actBrowserWhenInsert");
  // Browse-on-insert is off for the probe's inserts and restored at the end, also after a failed
  // read.
  bool browseOnInsert = browse->Checked;
  browse->Checked = false;
  insertWait_->BeginInsertWait(letter);
  control.InsertImage(letter, record.path.c_str(), 0);
  insertWait_->EndInsertWait(letter);
  try {
    // A missing or unreadable autorun.inf gives the empty text, and AutorunIconPath then finds no
    // icon.
    std::string text = ReadFileStart(std::string(1, letter) + ":\\autorun.inf", kAutorunReadLimit);
    std::optional<std::string> icon = AutorunIconPath(letter, text);
    if (icon) {
      HICON handle = ExtractIconA(nullptr, icon->c_str(), 0);
      // ExtractIconA gives null when it finds no icon and 1 when the file is not an executable,
      // DLL or icon file; both are skipped.
      if (handle != nullptr && handle != reinterpret_cast<HICON>(1)) {
        TIcon picture;
        picture.Handle = handle;
        // The icon is kept as a file under Icons and remembered in iconpath, which UnlockRecord
        // loads again.
        std::string file = ProgramFolder + "\\Icons\\" + IconFileName(record.path);
        picture.SaveToFile(file);
        record.iconpath = file;
        int small = imglistVCDs->AddIcon(&picture);
        int large = ImageList2->AddIcon(&picture);
        // Index 0 is not taken as the disc's picture, and a locked disc keeps its pictures
        // although the file and iconpath are set.
        if (small > 0 && record.kind != RecordKind::QniLocked) {
          record.smallicon = small;
          record.largeicon = large;
        }
      }
    }
  } catch (const std::exception&) {
    // The icon is a nicety: the record keeps its pictures.
  }
  // The borrowed drive gets back the image it held, or is emptied when it held none.
  if (full) {
    insertWait_->BeginInsertWait(letter);
    control.InsertImage(letter, held, 0);
    insertWait_->EndInsertWait(letter);
  } else {
    control.RemoveImage(letter);
  }
  browse->Checked = browseOnInsert;
}

void TfmQNVDR::WireLibrary() {
  // Owned by the form; actImportVCDExecute finds it again by this name.
  auto* dialog = new TOpenDialog(this);
  dialog->Name = "OpenDialog1";
  dialog->Options = ofAllowMultiSelect | ofPathMustExist | ofFileMustExist;
  dialog->Filter = "格式(*.qni,*.iso)|*.qni;*.iso|格式(*.vcd,*.fcd,*.bin,*.cif)|*.vcd;*.fcd;*.bin;"
                   "*.cif|所有文件(*.*)|*.*";
  Action("actImportVCD")->OnExecute = [this](TObject*) { actImportVCDExecute(); };
  Action("actDeleteVCD")->OnExecute = [this](TObject*) { actDeleteVCDExecute(); };
  Action("actSaveInfo")->OnExecute = [this](TObject*) { actSaveInfoExecute(); };
  listvVirtualCDs->OnEdited = [this](TObject*, TListItem* Item, String& S) {
    listvVirtualCDsEdited(Item, S);
  };
  listvVirtualCDs->OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
    listvVirtualCDsKeyDown(Key);
  };
  listvVirtualCDs->OnColumnClick = [this](TObject*, TListColumn* Column) {
    listvVirtualCDsColumnClick(Column);
  };
  MoveSelectedToFolder = [this](TTreeNode* folder) { MoveSelectedToFolderNode(folder); };
}

} // namespace qnvmain
