// The main window TfmQNVDR: the frame around the image library. It owns the options (the checked
// states of its toggle actions), the exit in its fixed order, the answers to a second instance and
// to the session end, the tray icon and the modal-open flag that keeps the tray's menu away while
// one of its dialogs is up. The library, the drives' lists and the dialogs of the other forms
// come in through the seams below.
#pragma once

#include <functional>
#include <string>
#include <vcl.h>
#include <vector>

#include "gui/MainMessages.h"
#include "gui/logic/ImageRecord.h"
#include "gui/logic/Settings.h"

namespace qnvmain {

class TfmQNVDR;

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
  bool wizardOnStart = true;
  bool initDone = false;

  // Seams for the forms of other units: none set, nothing is shown. The wizard's picture menu
  // (shown by WMActivateInstance while wizardOnStart), the library save behind the loading panel,
  // and the drive list's captions for the drive names.
  std::function<void()> ShowWizardHead;
  std::function<void()> SaveImageLibrary;
  std::function<std::vector<std::string>()> DriveCaptions;

  // Components by their design names (every one is found by FindComponent too).
  vcl::TPanel* PanelDesktop = nullptr;
  vcl::TPanel* pnlDesktop = nullptr;
  vcl::TPanel* Panel3 = nullptr;
  vcl::TPanel* pnlComment = nullptr;
  vcl::TPanel* Panel5 = nullptr;
  vcl::TMemo* memoComment = nullptr;
  vcl::TImage* imageAD = nullptr;
  vcl::TActionList* ActionList1 = nullptr;
  vcl::TPopupMenu* pmnuTrayIcon = nullptr;
  vcl::TMenuItem* MenuItemReadyInsertVCDs1 = nullptr;
  vcl::TMenuItem* MenuItemReadyInsertVCDs = nullptr;
  vcl::TAction* Action(const std::string& name) const;

protected:
  void WMClose(vcl::TMessage& Message);
  void WMQueryEndSession(vcl::TMessage& Message);
  void WMEndSession(vcl::TMessage& Message);
  void WMQuitApp(vcl::TMessage& Message);
  void WMActivateInstance(vcl::TMessage& Message);
  void WMTrayNotify(vcl::TMessage& Message);
  void WMNCLButtonDown(vcl::TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(WM_CLOSE, vcl::TMessage, WMClose)
  VCL_MESSAGE_HANDLER(WM_QUERYENDSESSION, vcl::TMessage, WMQueryEndSession)
  VCL_MESSAGE_HANDLER(WM_ENDSESSION, vcl::TMessage, WMEndSession)
  VCL_MESSAGE_HANDLER(WM_QUIT_APP, vcl::TMessage, WMQuitApp)
  VCL_MESSAGE_HANDLER(WM_ACTIVATE_INSTANCE, vcl::TMessage, WMActivateInstance)
  VCL_MESSAGE_HANDLER(WM_TRAY_NOTIFY, vcl::TMessage, WMTrayNotify)
  VCL_MESSAGE_HANDLER(WM_NCLBUTTONDOWN, vcl::TMessage, WMNCLButtonDown)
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
  void Toggle(const char* action);
  void SetView(const char* action);
  void ShowAutoRunState();
  void RebuildTrayInsertMenu();

  int modalDepth_ = 0;
  bool trayIcon_ = false;
};

} // namespace qnvmain
