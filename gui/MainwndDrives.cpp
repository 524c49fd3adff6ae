// The main window's side of insert and eject: the six insertion entries, the password seam, the
// arrival of a new volume, the eject message of the control library, the user's eject and the
// eject step of the exit.
#include <dbt.h>
#include <optional>
#include <shellapi.h>
#include <vcl.h>

#include "gui/ControlLibrary.h"
#include "gui/Ejectdisk.h"
#include "gui/Functions.h"
#include "gui/Mainwnd.h"
#include "gui/logic/DeviceArrival.h"
#include "gui/logic/ExitEject.h"
#include "gui/logic/HandOver.h"
#include "gui/logic/LogonHintTarget.h"
#include "gui/logic/OnVirtualDrive.h"

namespace qnvmain {

using namespace vcl;

namespace {

// Image-list indexes for a drive item's ImageIndex: SetDriveEmpty sets kEmptyDrive and
// ShowDriveInserted sets kFullDrive.
constexpr int kEmptyDrive = 5;
constexpr int kFullDrive = 2;

// The root of a drive letter, e.g. 'F' gives "F:\", the form that OpenDriveFolder receives.
std::string Root(char letter) {
  return std::string(1, letter) + ":\\";
}

// A drive item's letter is the first character of its caption; SetDriveEmpty writes a caption such
// as "G:" so that this keeps working. An empty caption gives '\0'.
char LetterOf(const TListItem* drive) {
  std::string caption = drive->Caption;
  return caption.empty() ? '\0' : caption[0];
}

// The exit's questions through TEjectDiskForm, the answers into the product key.
class EjectAtExit : public ExitEjectOps {
public:
  // Both references are borrowed: FormClose makes this on its stack and deletes the dialog only
  // after ExitEject has returned.
  EjectAtExit(TfmQNVDR& form, TEjectDiskForm& dialog) : form_(form), dialog_(dialog) {}
  // The dialog is labelled with the drive and image, then run through ShowModalFromMain, so the
  // modal-open flag keeps the tray menu away. Its modal result goes back to ExitEject as the
  // answer.
  int Ask(char letter, const std::string& name) override {
    dialog_.SetDiscLabels(letter, name);
    return form_.ShowModalFromMain(&dialog_);
  }
  // Writes an empty string under the letter's value name, e.g. "G:", in the product key under
  // HKEY_LOCAL_MACHINE. OpenKey is called with false, so a missing key is not created and nothing
  // is written.
  void ForgetRememberedImage(char letter) override {
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    try {
      if (registry.OpenKey(kProductKey, false)) {
        registry.WriteString(std::string(1, letter) + ":", "");
      }
    } catch (const Exception&) {
      // The next start finds the image remembered and inserts it again: no worse than before.
    }
  }

private:
  TfmQNVDR& form_;
  TEjectDiskForm& dialog_;
};

} // namespace

// The record argument goes unused: the dialog works on the entry and owner that the last
// InsertLibraryImage or InsertEntry stored in this host.
void TfmQNVDR::InsertHostOfMain::AskImagePassword(ImageRecord&) {
  form_.AskImagePassword(entry, owner);
}

// Insertion options are read live from the toggle actions' checked states, so a change counts from
// the next insertion on.
bool TfmQNVDR::InsertHostOfMain::AutoRun() const {
  return form_.Action("actAutoRun")->Checked;
}

bool TfmQNVDR::InsertHostOfMain::BrowseWhenInsert() const {
  return form_.Action("actBrowserWhenInsert")->Checked;
}

// A letter with no drive item is ignored; otherwise the item gets the full-drive picture and the
// given caption.
void TfmQNVDR::InsertHostOfMain::ShowDriveInserted(char letter, const std::string& caption) {
  if (TListItem* drive = form_.DriveOfLetter(letter)) {
    drive->ImageIndex = kFullDrive;
    drive->Caption = caption;
  }
}

void TfmQNVDR::InsertHostOfMain::EnableEjectAndBrowse() {
  form_.Action("actPopupVCD")->Enabled = true;
  form_.Action("actBrowserVCD")->Enabled = true;
}

void TfmQNVDR::InsertHostOfMain::EnableInsertAction() {
  form_.Action("actInsertVCD")->Enabled = true;
}

// Falls back to the main form when the insertion has no owner.
void TfmQNVDR::InsertHostOfMain::OpenDriveFolder(const std::string& root) {
  qnvmain::OpenDriveFolder(owner != nullptr ? owner : &form_, root);
}

// Entry and owner are stored in the host before the call because the inserter's callbacks read
// them back. A letter missing from the drive list still inserts, with a bare caption such as "G:".
int TfmQNVDR::InsertLibraryImage(char letter, TListItem* entry, TWinControl* owner) {
  TListItem* drive = DriveOfLetter(letter);
  std::string driveCaption = drive != nullptr ? drive->Caption() : std::string(1, letter) + ":";
  insertHost_->entry = entry;
  insertHost_->owner = owner;
  int result =
      inserter_->InsertLibraryImage(letter, driveCaption, entry != nullptr ? entry->Caption() : "");
  return result;
}

// Scans the drive list in order, and the first drive whose caption starts with the letter wins;
// null when there is none.
TListItem* TfmQNVDR::DriveOfLetter(char letter) const {
  for (int i = 0; i < listvDrivers->Items->Count; ++i) {
    TListItem* drive = listvDrivers->Items->Items(i);
    if (LetterOf(drive) == letter) {
      return drive;
    }
  }
  return nullptr;
}

// Matched by caption against the record's name, so the first entry with that name wins. Null when
// the selected folder's list does not show the record.
TListItem* TfmQNVDR::DiscEntryOf(const ImageRecord& record) const {
  for (int i = 0; i < listvVirtualCDs->Items->Count; ++i) {
    TListItem* entry = listvVirtualCDs->Items->Items(i);
    if (entry->Caption == record.name) {
      return entry;
    }
  }
  return nullptr;
}

// Caption back to just the letter, e.g. "G:". The eject action is turned off only when this drive
// is the selected one, since that action follows the selection.
void TfmQNVDR::SetDriveEmpty(TListItem* drive) {
  drive->Caption = std::string(1, LetterOf(drive)) + ":";
  drive->ImageIndex = kEmptyDrive;
  if (drive == listvDrivers->Selected) {
    Action("actPopupVCD")->Enabled = false;
  }
}

// The record, the drive, the virtual-drive path and the file's existence are checked in that
// order; any failure returns 1 without reaching the inserter.
int TfmQNVDR::InsertEntry(const std::string& name, TListItem* entry, TListItem* drive) {
  ImageRecord* record = Library.FindImageRecord(ImageLibrary::Key::ByName, name);
  if (record == nullptr || drive == nullptr) {
    return 1;
  }
  // An old or hand-edited index may name an image on a virtual drive.
  if (OnVirtualDriveBox(record->path)) {
    return 1;
  }
  if (!FileExists(record->path)) {
    // Taken as a file on a computer that is not reachable: the shell shows that computer, so
    // the user can log on to it.
    MessageBoxFromMain("无法访问存放虚拟光盘文件的电脑，请先登录！", "提示",
                       MB_OK | MB_ICONINFORMATION);
    // When LogonHintTarget yields a target, the shell opens it so the user can log on; with no
    // target only the box is shown.
    if (std::optional<std::string> target = LogonHintTarget(record->path)) {
      ShellExecuteA(Handle, "open", target->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return 1;
  }
  // Here the owner is always the main form, unlike InsertLibraryImage, where the caller gives the
  // owner.
  insertHost_->entry = entry;
  insertHost_->owner = this;
  TListItem* driveEntry = drive;
  int result = inserter_->InsertLibraryImage(LetterOf(driveEntry), driveEntry->Caption, name);
  // Success, kLeftLocked and kInsertBusy show no box; any other code shows the text that
  // InsertImageErrorText gives for it.
  if (result != kInserted && result != kLeftLocked && result != kInsertBusy) {
    MessageBoxFromMain(InsertImageErrorText(result), "错误", MB_OK | MB_ICONERROR);
  }
  return result;
}

// Each insertion path calls this once it has succeeded, so an inserted image's comment, password
// and delete actions are off.
void TfmQNVDR::DisableEditing() {
  for (const char* name : {"actEditCDComment", "actModifyPassword", "actDeleteVCD"}) {
    Action(name)->Enabled = false;
  }
}

void TfmQNVDR::actInsertVCDExecute() {
  // Guards against reentry, because the message boxes that InsertEntry shows pump messages and
  // could run this action again before it returns.
  if (insertActionBusy_) {
    return;
  }
  insertActionBusy_ = true;
  TAction* insert = Action("actInsertVCD");
  TAction* popup = Action("actPopupVCD");
  // Both actions stay off while the insertion runs. On any result other than kInserted they get
  // these states back; on kInserted, insert stays off and eject comes on.
  bool insertWas = insert->Enabled;
  bool popupWas = popup->Enabled;
  insert->Enabled = false;
  popup->Enabled = false;
  memoComment->Lines->Clear();
  TListItem* entry = listvVirtualCDs->Selected;
  TListItem* drive = listvDrivers->ItemFocused;
  // No selected entry counts as nothing tried (1); a null focused drive is handled inside
  // InsertEntry.
  int result = entry != nullptr ? InsertEntry(entry->Caption, entry, drive) : 1;
  if (result == kInserted) {
    insert->Enabled = false;
    popup->Enabled = true;
    DisableEditing();
  } else {
    insert->Enabled = insertWas;
    popup->Enabled = popupWas;
  }
  insertActionBusy_ = false;
}

// The caller picks the drive: the drive list's selection for its own menu, the focused drive for
// the tray's.
void TfmQNVDR::InsertFromMenu(TMenuItem* item, TListItem* drive, bool tray) {
  if (drive == nullptr) {
    return;
  }
  std::string name = item->Caption;
  ImageRecord* record = Library.FindImageRecord(ImageLibrary::Key::ByName, name);
  // Only a locked record chosen from the tray brings the window up, because the form may be hidden
  // in the tray.
  if (tray && record != nullptr && record->kind == RecordKind::QniLocked) {
    // The password dialog needs the window up front.
    Visible = true;
    ShowWindow(Application->Handle, SW_RESTORE);
    Application->ProcessMessages();
    SetForegroundWindow(Handle);
  }
  // If the chosen image is the one selected in the disc list, its editing actions go off before
  // the insertion, whatever the result.
  TListItem* selected = listvVirtualCDs->Selected;
  if (selected != nullptr && selected->Caption == name) {
    DisableEditing();
  }
  // The entry is null when the disc list does not show the record; the insertion still goes ahead
  // by name.
  InsertEntry(name, record != nullptr ? DiscEntryOf(*record) : nullptr, drive);
}

// Item i of the submenu stands for drive i of the drive list. The loop keeps the last match. An
// item that is not found, or lies beyond the drive count, does nothing.
void TfmQNVDR::InsertIntoDriveOfMenu(TMenuItem* item) {
  int index = -1;
  for (int i = 0; i < MenuItemInsertVCDTo->Count; ++i) {
    if (MenuItemInsertVCDTo->Items(i) == item) {
      index = i;
    }
  }
  if (index < 0 || index >= listvDrivers->Items->Count) {
    return;
  }
  TListItem* drive = listvDrivers->Items->Items(index);
  TListItem* focused = listvDrivers->ItemFocused;
  TListItem* entry = listvVirtualCDs->Selected;
  if (entry != nullptr) {
    // The target drive is selected during the insertion and the earlier focused drive restored
    // afterwards, so the user's focus does not move.
    listvDrivers->Selected = drive;
    int result = InsertEntry(entry->Caption, entry, drive);
    if (focused != nullptr) {
      listvDrivers->Selected = focused;
      listvDrivers->ItemFocused = focused;
    }
    if (result != kInserted) {
      return;
    }
    // Eject and browse follow the focused drive, so they are turned on only when the target is
    // that drive.
    if (drive == focused) {
      Action("actPopupVCD")->Enabled = true;
      Action("actBrowserVCD")->Enabled = true;
    }
  }
  // Also reached when no entry is selected. The folder opens only when browse-on-insert is on,
  // autorun is off and the driver answers non-zero for the drive's image path.
  char path[MAX_PATH] = {};
  if (Action("actBrowserWhenInsert")->Checked && !Action("actAutoRun")->Checked &&
      Control().QueryImageFilePath(LetterOf(drive), path, sizeof path) != 0) {
    OpenDriveFolder(this, Root(LetterOf(drive)));
  }
  DisableEditing();
}

// The drive the image was dropped on becomes selected and focused and alone gets state index 0, as
// OnSelectItem does for a click.
void TfmQNVDR::InsertDroppedImage(TListItem* drive) {
  listvDrivers->Selected = drive;
  listvDrivers->ItemFocused = drive;
  for (int i = 0; i < listvDrivers->Items->Count; ++i) {
    TListItem* other = listvDrivers->Items->Items(i);
    other->StateIndex = other == drive ? 0 : -1;
  }
  TListItem* entry = listvVirtualCDs->Selected;
  if (entry != nullptr && InsertEntry(entry->Caption, entry, drive) == kInserted) {
    DisableEditing();
  }
}

void TfmQNVDR::HandOver(const std::string& handed) {
  std::string path = LongFullPath(handed);
  // A handed path whose full long form comes out empty is dropped here.
  if (path.empty()) {
    return;
  }
  if (OnVirtualDrive(path, Control())) {
    MessageBoxFromMain("不能插入虚拟光驱中的光盘映像文件！", "插入光盘", MB_OK);
    return;
  }
  // A path the library does not know is added first, with its refusal boxes, and the list
  // refilled; then it is looked up again.
  if (Library.FindImageRecord(ImageLibrary::Key::ByPath, path) == nullptr) {
    if (!AddImageFileToLibrary(path, this)) {
      return;
    }
    FillDiscList();
  }
  // The first record of the path, once, whether the folder filter shows it or not.
  ImageRecord* record = Library.FindImageRecord(ImageLibrary::Key::ByPath, path);
  TListItem* drive = listvDrivers->ItemFocused;
  if (record == nullptr || drive == nullptr) {
    return;
  }
  // A record with a password is refused here rather than sent to the password dialog.
  if (!record->password.empty()) {
    MessageBoxFromMain("该光盘含有密码，请在澜星碟影通2003中解除密码！", "错误",
                       MB_OK | MB_ICONWARNING);
    return;
  }
  InsertEntry(record->name, DiscEntryOf(*record), drive);
}

// The path is copied into the queued work because the COPYDATASTRUCT is valid only while the
// message is handled. WhenLibraryIdle puts off a handover while the library loads or saves, and
// Result 1 tells the sender it was taken.
void TfmQNVDR::WMCopyData(TMessage& Message) {
  auto* data = reinterpret_cast<const COPYDATASTRUCT*>(Message.LParam);
  Message.Result = 0;
  std::optional<std::string> path = HandOverPath(data);
  if (!path) {
    return;
  }
  WhenLibraryIdle([this, handed = *path] { HandOver(handed); });
  Message.Result = 1;
}

// Every device message gets TRUE; only a volume arrival on the focused drive's letter goes
// further.
void TfmQNVDR::WMDeviceChange(TMessage& Message) {
  Message.Result = TRUE;
  TListItem* focused = listvDrivers->ItemFocused;
  if (focused == nullptr || !IsVolumeArrival(Message.WParam, Message.LParam, LetterOf(focused))) {
    return;
  }
  // A waiting insertion is woken first, then the browse is decided; fileSearchOpen is always false
  // here.
  if (insertWait_->EventOpen()) {
    insertWait_->SignalArrival();
  }
  ArrivalBrowse state;
  state.browseOnInsert = Action("actBrowserWhenInsert")->Checked;
  state.forceBrowse = forceBrowse;
  state.initDone = initDone;
  state.fileSearchOpen = false;
  // The drive folder opens only when ArrivalBrowses agrees and the focused drive still holds an
  // image.
  if (ArrivalBrowses(inserter_->browsePending, state) && DriveHoldsImage(focused)) {
    OpenDriveFolder(this, Root(LetterOf(focused)));
  }
}

// The drive letters are gathered in list order, e.g. "EFG", and EjectedDriveLetter picks the
// ejected one from them; 0 means none of them.
void TfmQNVDR::WMDriveEjected(TMessage& Message) {
  Message.Result = 0;
  std::string letters;
  for (int i = 0; i < listvDrivers->Items->Count; ++i) {
    letters += LetterOf(listvDrivers->Items->Items(i));
  }
  char letter = EjectedDriveLetter(Message.WParam, letters);
  if (letter == 0) {
    return;
  }
  // The driver's image is removed first. A letter that has no list item only loses its image.
  Control().RemoveImage(letter);
  if (TListItem* drive = DriveOfLetter(letter)) {
    SetDriveEmpty(drive);
  }
}

// RemoveImage's 0 empties the drive, 2 shows the device-error box, and any other value the general
// one. Insert comes back on only while actSearchShare is enabled.
void TfmQNVDR::actPopupVCDExecute() {
  TListItem* drive = listvDrivers->ItemFocused;
  if (drive == nullptr) {
    return;
  }
  int result = Control().RemoveImage(LetterOf(drive));
  if (result == 0) {
    SetDriveEmpty(drive);
    Action("actPopupVCD")->Enabled = false;
    if (Action("actSearchShare")->Enabled) {
      Action("actInsertVCD")->Enabled = true;
    }
  } else if (result == 2) {
    MessageBoxFromMain("设备错误！", "错误", MB_OK | MB_ICONERROR);
  } else {
    MessageBoxFromMain("出现错误！", "错误", MB_OK | MB_ICONERROR);
  }
}

// Collects every drive's letter in list order and lets ExitEject ask about each through one eject
// dialog. The dialog is deleted only after ExitEject, since the ops refer to it, and then the
// insert wait is closed.
void TfmQNVDR::FormClose() {
  TEjectDiskForm* dialog = CreateForm<TEjectDiskForm>(this);
  std::vector<char> letters;
  for (int i = 0; i < listvDrivers->Items->Count; ++i) {
    letters.push_back(LetterOf(listvDrivers->Items->Items(i)));
  }
  EjectAtExit ops(*this, *dialog);
  ExitEject(letters, Control(), ops);
  delete dialog;
  insertWait_->Close();
}

// The order is needed: insertWait_ borrows driveWaitOps_, and inserter_ borrows Library,
// insertWait_ and insertHost_, so each must exist before whatever refers to it. The wait ops pump
// messages through ProcessMessages.
void TfmQNVDR::WireDrives() {
  insertHost_ = std::make_unique<InsertHostOfMain>(*this);
  driveWaitOps_ = MakeWin32DriveWaitOps([] { Application->ProcessMessages(); });
  insertWait_ = std::make_unique<InsertWait>(*driveWaitOps_);
  inserter_ = std::make_unique<ImageInserter>(Library, Control(), *insertWait_, *insertHost_);
  Action("actInsertVCD")->OnExecute = [this](TObject*) { actInsertVCDExecute(); };
  Action("actPopupVCD")->OnExecute = [this](TObject*) { actPopupVCDExecute(); };
  Action("actBrowserVCD")->OnExecute = [this](TObject*) {
    TListItem* drive = listvDrivers->ItemFocused;
    if (drive != nullptr && DriveHoldsImage(drive)) {
      OpenDriveFolder(this, Root(LetterOf(drive)));
    }
  };
  listvDrivers->OnDblClick = [this](TObject*) {
    TListItem* drive = listvDrivers->Selected;
    if (drive != nullptr && Action("actSearchShare")->Enabled && DriveHoldsImage(drive)) {
      OpenDriveFolder(this, Root(LetterOf(drive)));
    }
  };
  // Deselection is ignored. The newly selected drive alone gets state index 0; eject follows
  // whether it holds an image, and browse also needs actSearchShare.
  listvDrivers->OnSelectItem = [this](TObject*, TListItem* Item, bool Selected) {
    if (!Selected) {
      return;
    }
    for (int i = 0; i < listvDrivers->Items->Count; ++i) {
      TListItem* other = listvDrivers->Items->Items(i);
      other->StateIndex = other == Item ? 0 : -1;
    }
    bool holds = DriveHoldsImage(Item);
    Action("actPopupVCD")->Enabled = holds;
    Action("actBrowserVCD")->Enabled = holds && Action("actSearchShare")->Enabled;
  };
  // The drive list's menu inserts into the selected drive, the tray's into the focused one.
  DriveMenuImageClick = [this](TMenuItem* item) {
    InsertFromMenu(item, listvDrivers->Selected, false);
  };
  TrayMenuImageClick = [this](TMenuItem* item) {
    InsertFromMenu(item, listvDrivers->ItemFocused, true);
  };
  DiscMenuDriveClick = [this](TMenuItem* item) { InsertIntoDriveOfMenu(item); };
  DropImageOnDrive = [this](TListItem* drive) { InsertDroppedImage(drive); };
}

} // namespace qnvmain
