// The main window TfmQNVDR: the frame around the image library. It owns the options (the checked
// states of its toggle actions), the exit in its fixed order, the answers to a second instance and
// to the session end, the tray icon and the modal-open flag that keeps the tray's menu away while
// one of its dialogs is up. The library, the drives' lists and the dialogs of the other forms
// come in through the seams below.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "gui/MainMessages.h"
#include "gui/logic/DiscListOrder.h"
#include "gui/logic/ImageRecord.h"
#include "gui/logic/InsertWait.h"
#include "gui/logic/LibrarySave.h"
#include "gui/logic/Settings.h"

namespace qnvmain {

class TfmQNVDR;
class TLoadTread;

// The main form, once made (the forms of the program reach it as the main window).
extern TfmQNVDR* fmQNVDR;
// The colour every form of the program takes when it is made (the skin file's [Client] Color).
extern vcl::TColor ClientColor;
// The folder of the executable, without a trailing backslash.
extern std::string ProgramFolder;

// The folder of the program's file (GetModuleFileNameA), without a trailing backslash.
std::string ExecutableFolder();

class TfmQNVDR : public vcl::TForm {
public:
  explicit TfmQNVDR(vcl::TComponent* AOwner);
  ~TfmQNVDR() override;

  // The toggles' states as the registry stores them, and back.
  [[nodiscard]] Options CurrentOptions() const;
  void ApplySettings(const LoadedSettings& loaded);
  int SaveSettings();
  void SaveDriveNames();

  // Every modal window of the main program runs through these: the modal-open flag
  // (actDelUser enabled) is up while any of them is open, so the tray shows no menu meanwhile.
  int ShowModalFromMain(vcl::TForm* form);
  int MessageBoxFromMain(const std::string& text, const std::string& caption, UINT flags);
  [[nodiscard]] bool ModalOpen() const { return modalDepth_ > 0; }

  void AddTrayIcon();
  void RemoveTrayIcon();

  // The library's records; the loader fills it and makes it ready.
  ImageLibrary Library;
  // From the loader: the image search's server names, and the product key's 服务器 "Auto" text.
  std::vector<std::string> ServerNames;
  std::string AutoGuideText;
  bool wizardOnStart = true;
  bool initDone = false;

  // Seams for the forms of other units: none set, nothing is shown. The wizard's picture menu
  // (shown by WMActivateInstance while wizardOnStart), the library save behind the loading panel,
  // and the drive list's captions for the drive names.
  std::function<void()> ShowWizardHead;
  std::function<void()> SaveImageLibrary;
  std::function<std::vector<std::string>()> DriveCaptions;
  // The work behind the shell's gestures: an item of an insert submenu chosen (the drive
  // list's, the tray's, the disc list's drive items), an image dragged onto a drive, a disc-list
  // entry dragged onto a folder. A test may put its own in their place.
  std::function<void(vcl::TMenuItem* item)> DriveMenuImageClick;
  std::function<void(vcl::TMenuItem* item)> TrayMenuImageClick;
  std::function<void(vcl::TMenuItem* item)> DiscMenuDriveClick;
  std::function<void(vcl::TListItem* drive)> DropImageOnDrive;
  std::function<void(vcl::TTreeNode* folder)> MoveSelectedToFolder;
  // The image search's side of a found image (its counters and labels), told of each record
  // AddFoundImageFile added.
  std::function<void(const ImageRecord& record)> ReportFoundImage;

  // The password dialog for a locked record's disc-list entry; the record is still locked when
  // it was not given.
  void AskImagePassword(vcl::TListItem* entry, vcl::TWinControl* owner);
  // The record the entry's caption names opened by its password for the rest of the run: kind 2
  // and its normal or its own icons.
  void UnlockRecord(vcl::TListItem* entry);
  // The folder tree's "光盘夹" gets a child of the category unless it has one.
  void EnsureCategoryNode(const std::string& category);
  // The drive-setup dialog, modal, owned by the application.
  void ShowDriveSetup();
  // InsertLibraryImage of the unit Functions, on this window's insertion state.
  int InsertLibraryImage(char letter, vcl::TListItem* entry, vcl::TWinControl* owner);
  void BeginInsertWait(char letter) { insertWait_->BeginInsertWait(letter); }
  void EndInsertWait(char letter) { insertWait_->EndInsertWait(letter); }
  // Adds one file with the boxes of its refusals; false when it was not added.
  bool AddImageFileToLibrary(const std::string& path, vcl::TWinControl* owner);
  // The files of an import or a drop, in order: one on a virtual drive shows its box once and
  // ends the walk (the files before it stay added). Queued while the library loads or saves.
  void AddImageFiles(const std::vector<std::string>& paths);
  // A file the image search found; the new record or null.
  ImageRecord* AddFoundImageFile(const std::string& folder, const std::string& fileName,
                                 const std::vector<std::string>& extensions);
  // The icon the image's autorun.inf names, through the first drive, which gets its image back.
  void ProbeImageIcon(ImageRecord& record);
  void MoveSelectedToFolderNode(vcl::TTreeNode* folder);
  // Whether library actions must wait: the library is loading or being saved.
  [[nodiscard]] bool LibraryBusy() const;
  bool forceBrowse = false;

  // The disc list from the library for the selected folder, in the checked view.
  void FillDiscList();
  // The drive list from the drivers, with the names the registry keeps for them.
  void RefreshDriveList();
  // The pictures of icon scheme n (1 to 4) in the image lists.
  void LoadIconScheme(int n);

  // Components by their design names (every one is found by FindComponent too).
  vcl::TPanel* PanelDesktop = nullptr;
  vcl::TPanel* pnlDesktop = nullptr;
  vcl::TPanel* Panel3 = nullptr;
  vcl::TPanel* pnlComment = nullptr;
  vcl::TPanel* Panel5 = nullptr;
  vcl::TMemo* memoComment = nullptr;
  vcl::TImage* imageAD = nullptr;
  vcl::TToolBar* ToolBar2 = nullptr;
  vcl::TToolBar* ToolBar1 = nullptr;
  vcl::TToolButton* tbtnAutoRun = nullptr;
  vcl::TTreeView* treArk = nullptr;
  vcl::TSplitter* Splitter1 = nullptr;
  vcl::TSplitter* Splitter2 = nullptr;
  vcl::TSplitter* Splitter3 = nullptr;
  vcl::TListView* listvDrivers = nullptr;
  vcl::TListView* listvVirtualCDs = nullptr;
  vcl::TStatusBar* StatusBar1 = nullptr;
  vcl::TProgressBar* ProgressBar1 = nullptr;
  vcl::TImageList* imglistVCDs = nullptr;
  vcl::TImageList* ImageList2 = nullptr;
  vcl::TImageList* imglistInterfaceSmall = nullptr;
  vcl::TImageList* imglistInterfaceNormal = nullptr;
  vcl::TImageList* ImageList1 = nullptr;
  vcl::TActionList* ActionList1 = nullptr;
  vcl::TPopupMenu* pmnuDrivers = nullptr;
  vcl::TPopupMenu* pmnuTrayIcon = nullptr;
  vcl::TPopupMenu* pmnuCDs = nullptr;
  vcl::TPopupMenu* pmnuCDSelected = nullptr;
  vcl::TPopupMenu* pmnuPassword = nullptr;
  vcl::TPopupMenu* popLookList = nullptr;
  vcl::TMenuItem* MenuItemReadyInsertVCDs1 = nullptr;
  vcl::TMenuItem* MenuItemReadyInsertVCDs = nullptr;
  vcl::TMenuItem* MenuItemInsertVCDTo = nullptr;
  vcl::TAction* Action(const std::string& name) const;

protected:
  void WMClose(vcl::TMessage& Message);
  void WMQueryEndSession(vcl::TMessage& Message);
  void WMEndSession(vcl::TMessage& Message);
  void WMQuitApp(vcl::TMessage& Message);
  void WMActivateInstance(vcl::TMessage& Message);
  void WMTrayNotify(vcl::TMessage& Message);
  void WMNCLButtonDown(vcl::TMessage& Message);
  void WMDropFiles(vcl::TMessage& Message);
  void WMShowLoading(vcl::TMessage& Message);
  void WMLibraryLoaded(vcl::TMessage& Message);
  void WMCopyData(vcl::TMessage& Message);
  void WMDeviceChange(vcl::TMessage& Message);
  void WMDriveEjected(vcl::TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(WM_CLOSE, vcl::TMessage, WMClose)
  VCL_MESSAGE_HANDLER(WM_QUERYENDSESSION, vcl::TMessage, WMQueryEndSession)
  VCL_MESSAGE_HANDLER(WM_ENDSESSION, vcl::TMessage, WMEndSession)
  VCL_MESSAGE_HANDLER(WM_QUIT_APP, vcl::TMessage, WMQuitApp)
  VCL_MESSAGE_HANDLER(WM_ACTIVATE_INSTANCE, vcl::TMessage, WMActivateInstance)
  VCL_MESSAGE_HANDLER(WM_TRAY_NOTIFY, vcl::TMessage, WMTrayNotify)
  VCL_MESSAGE_HANDLER(WM_NCLBUTTONDOWN, vcl::TMessage, WMNCLButtonDown)
  VCL_MESSAGE_HANDLER(WM_DROPFILES, vcl::TMessage, WMDropFiles)
  VCL_MESSAGE_HANDLER(WM_SHOW_LOADING, vcl::TMessage, WMShowLoading)
  VCL_MESSAGE_HANDLER(WM_LIBRARY_LOADED, vcl::TMessage, WMLibraryLoaded)
  VCL_MESSAGE_HANDLER(WM_COPYDATA, vcl::TMessage, WMCopyData)
  VCL_MESSAGE_HANDLER(WM_DEVICECHANGE, vcl::TMessage, WMDeviceChange)
  VCL_MESSAGE_HANDLER(WM_DRIVE_EJECTED, vcl::TMessage, WMDriveEjected)
  END_MESSAGE_MAP(vcl::TForm)

private:
  // The modal-open flag for one modal window's life; nested windows keep it up.
  class ModalGuard {
  public:
    explicit ModalGuard(TfmQNVDR& form);
    ~ModalGuard();
    ModalGuard(const ModalGuard&) = delete;
    ModalGuard& operator=(const ModalGuard&) = delete;

  private:
    TfmQNVDR& form_;
  };

  void BuildActions();
  void BuildLayout();
  void BuildMenus();
  void BuildBars();
  void BuildViews();
  void BuildFolderTree(const std::vector<std::string>& categories);
  void WireLayout();
  void WireViews();
  void WireActions();
  void FormCreate();
  void InitMainWindow();
  void FormDestroy();
  void actCloseExecute();
  void actCreateVCDExecute();
  void memoCommentChange();
  void ShowMainWindow();
  // Closes the main window and ends the message loop.
  void CloseAndTerminate();
  void SaveLibraryBehindPanel();
  // The library's files, with the loading panel's text and the progress bar; a failed write
  // says so and keeps the changed flag.
  void SaveLibrary();
  void Toggle(const char* action);
  void SetView(const char* action);
  void ShowAutoRunState();
  void RebuildTrayInsertMenu();
  // Fills an insert submenu with the images of the selected folder; its items run `click`.
  void RebuildInsertSubmenu(vcl::TMenuItem* submenu,
                            const std::function<void(vcl::TMenuItem*)>* click);
  // A record's picture for a menu item: its icon file's first icon, converted once per file.
  void SetRecordBitmap(vcl::TMenuItem* item, const ImageRecord& record);
  [[nodiscard]] ImageRecord* SelectedRecord() const;
  [[nodiscard]] bool DriveHoldsImage(const vcl::TListItem* drive) const;
  [[nodiscard]] bool ImageInserted(const ImageRecord& record) const;
  void listvVirtualCDsMouseDown(vcl::TMouseButton Button, int X, int Y);
  void listvDriversMouseDown(vcl::TMouseButton Button, int X, int Y);
  void listvVirtualCDsSelectItem(vcl::TListItem* Item);
  void PopupAtCursor(vcl::TPopupMenu* menu);

  // The library's side (MainwndLibrary.cpp).
  void StartLoading();
  void WireLibrary();
  void actImportVCDExecute();
  void actDeleteVCDExecute();
  // The delete question for the selected disc: its record on Yes, else null.
  ImageRecord* ConfirmDeleteSelected();
  // Out of the library, its record file deleted, the list refilled.
  void DeleteRecord(ImageRecord* record);
  void actSaveInfoExecute();
  void listvVirtualCDsKeyDown(WORD& Key);
  void listvVirtualCDsEdited(vcl::TListItem* Item, std::string& S);
  void listvVirtualCDsColumnClick(vcl::TListColumn* Column);
  // Runs now, or once the library is whole again.
  void WhenLibraryIdle(std::function<void()> work);
  [[nodiscard]] std::vector<std::string> FolderChildren() const;
  [[nodiscard]] std::string SelectedCategory() const;
  // The properties, password and drive-setup dialogs (MainwndProperties.cpp).
  void WireProperties();
  void actRenameCDExecute();
  void actEditCDCommentExecute();
  void actModifyPasswordExecute();
  void actInputPasswordExecute();
  void actSetupDriversExecute();
  // The password dialog of a mode (2 or 5) for the selected entry.
  void OpenPasswordDialog(int mode);
  // The insertion's side (MainwndDrives.cpp).
  class InsertHostOfMain;
  void WireDrives();
  // An insertion entry: the record's file checked first, then InsertLibraryImage into the
  // drive of the entry, the error box for a failure. The answer of the insertion, or 1 when
  // nothing was tried.
  int InsertEntry(const std::string& name, vcl::TListItem* entry, vcl::TListItem* drive);
  void DisableEditing();
  void actInsertVCDExecute();
  void actPopupVCDExecute();
  void InsertFromMenu(vcl::TMenuItem* item, vcl::TListItem* drive, bool tray);
  void InsertIntoDriveOfMenu(vcl::TMenuItem* item);
  void InsertDroppedImage(vcl::TListItem* drive);
  void HandOver(const std::string& path);
  void FormClose();
  void SetDriveEmpty(vcl::TListItem* drive);
  [[nodiscard]] vcl::TListItem* DriveOfLetter(char letter) const;
  [[nodiscard]] vcl::TListItem* DiscEntryOf(const ImageRecord& record) const;
  [[nodiscard]] bool OnVirtualDriveBox(const std::string& path);

  int modalDepth_ = 0;
  bool trayIcon_ = false;
  // The loader from the start to its message; the panel's modal-open flag meanwhile.
  std::unique_ptr<TLoadTread> loader_;
  std::unique_ptr<ModalGuard> loadingFlag_;
  bool loading_ = false;
  std::vector<std::function<void()>> waitingForLibrary_;
  LibrarySaver saver_;
  DiscListSortState sortState_;
  std::map<const vcl::TListItem*, std::size_t> sortRanks_;
  std::unique_ptr<InsertHostOfMain> insertHost_;
  std::unique_ptr<DriveWaitOps> driveWaitOps_;
  std::unique_ptr<InsertWait> insertWait_;
  std::unique_ptr<ImageInserter> inserter_;
  bool insertActionBusy_ = false;
  // By icon file: the menu picture made from its first icon (none when it has no icon).
  std::map<std::string, std::unique_ptr<vcl::TBitmap>> menuIcons_;
};

// What an insertion shows on the main window.
class TfmQNVDR::InsertHostOfMain : public InsertHost {
public:
  explicit InsertHostOfMain(TfmQNVDR& form) : form_(form) {}
  // The disc-list entry and the owner of the insertion that runs.
  vcl::TListItem* entry = nullptr;
  vcl::TWinControl* owner = nullptr;

  void AskImagePassword(ImageRecord& record) override;
  [[nodiscard]] bool AutoRun() const override;
  [[nodiscard]] bool BrowseWhenInsert() const override;
  void ShowDriveInserted(char letter, const std::string& caption) override;
  void EnableEjectAndBrowse() override;
  void EnableInsertAction() override;
  void OpenDriveFolder(const std::string& root) override;

private:
  TfmQNVDR& form_;
};

} // namespace qnvmain
