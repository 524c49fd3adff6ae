// Forms and the application: TForm (a top-level window with its border, position, show and close
// rules and modal loop), TApplication (the hidden application window that owns every form, the
// message loop, the exception box) and TScreen / TMouse.
#pragma once

#include <functional>
#include <vector>

#include "Controls.h"
#include "StdCtrls.h"

namespace vcl {

// The form's modal loop looks at ModalResult again (posted, so it runs back in the loop).
constexpr UINT CM_MODALCHECK = CM_BASE + 90;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1;
constexpr TBorderIcons biMinimize = 2;
constexpr TBorderIcons biMaximize = 4;
enum class TFormStyle { fsNormal, fsStayOnTop };
// poDesktopCenter centres on the whole desktop, which is the one screen here.
enum class TPosition {
  poDesigned,
  poScreenCenter,
  poDesktopCenter,
  poOwnerFormCenter,
  poMainFormCenter
};
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : public TWinControl {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // The end of construction, called by CreateForm once the derived class's construction code has
  // run: each component's Loaded in the order they were made, then OnCreate.
  virtual void AfterConstruction();

  [[nodiscard]] TFormBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  [[nodiscard]] TBorderIcons GetBorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  [[nodiscard]] TFormStyle GetFormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle style);
  [[nodiscard]] TPosition GetPosition() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  [[nodiscard]] bool GetKeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool preview) { keyPreview_ = preview; }
  [[nodiscard]] TWinControl* GetActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  [[nodiscard]] int GetModalResult() const { return modalResult_; }
  void SetModalResult(int result);

  VCL_PROPERTY(TForm, TFormBorderStyle, BorderStyle, GetBorderStyle, SetBorderStyle);
  VCL_PROPERTY(TForm, TBorderIcons, BorderIcons, GetBorderIcons, SetBorderIcons);
  VCL_PROPERTY(TForm, TFormStyle, FormStyle, GetFormStyle, SetFormStyle);
  VCL_PROPERTY(TForm, TPosition, Position, GetPosition, SetPosition);
  VCL_PROPERTY(TForm, bool, KeyPreview, GetKeyPreview, SetKeyPreview);
  VCL_PROPERTY(TForm, TWinControl*, ActiveControl, GetActiveControl, SetActiveControl);
  VCL_PROPERTY(TForm, int, ModalResult, GetModalResult, SetModalResult);

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnDestroy;

  void SetVisible(bool visible) override;
  [[nodiscard]] int GetClientWidth() const override;
  [[nodiscard]] int GetClientHeight() const override;
  // A modal form gets mrCancel; any other asks OnCloseQuery, then OnClose, and does its action.
  void Close();
  // Frees the form once no handler of it and no ShowModal of it is running.
  void Release();
  // EInvalidOperation for a visible or disabled form; a released form answers mrCancel unshown.
  virtual int ShowModal();
  [[nodiscard]] bool CloseQuery();
  [[nodiscard]] bool Modal() const { return modalDepth_ > 0; }

  void WndProc(TMessage& Message) override;

protected:
  void CreateParams(TCreateParams& Params) override;
  void WMClose(TMessage& Message);
  void WMQueryEndSession(TMessage& Message);
  void CMRelease(TMessage& Message);
  void CMModalCheck(TMessage& Message);
  void CMChildKey(TMessage& Message);
  void MessageDone() override;

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(WM_CLOSE, TMessage, WMClose)
  VCL_MESSAGE_HANDLER(WM_QUERYENDSESSION, TMessage, WMQueryEndSession)
  VCL_MESSAGE_HANDLER(CM_RELEASE, TMessage, CMRelease)
  VCL_MESSAGE_HANDLER(CM_MODALCHECK, TMessage, CMModalCheck)
  VCL_MESSAGE_HANDLER(CM_CHILDKEY, TMessage, CMChildKey)
  END_MESSAGE_MAP(TWinControl)

private:
  friend class TApplication;
  [[nodiscard]] DWORD Style() const;
  [[nodiscard]] DWORD ExStyle() const;
  void ApplyPosition();
  // Enter and Escape as the form's Default and Cancel buttons; true when one took the key.
  bool DialogKey(WORD key, TWinControl* focused);

  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TFormStyle formStyle_ = TFormStyle::fsNormal;
  TPosition position_ = TPosition::poDesigned;
  bool keyPreview_ = false;
  TWinControl* activeControl_ = nullptr;
  int modalResult_ = 0;
  int modalDepth_ = 0;
  bool released_ = false;
  bool checkPosted_ = false;
  bool checkDeferred_ = false;
};

// Makes a form of the given class: its construction code, then OnCreate.
template <typename T, typename... Args> T* CreateForm(TComponent* owner, Args&&... args) {
  T* form = new T(owner, std::forward<Args>(args)...);
  form->AfterConstruction();
  return form;
}

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  [[nodiscard]] HWND GetHandle() const { return handle_; }
  [[nodiscard]] String GetTitle() const { return title_; }
  void SetTitle(String title);
  [[nodiscard]] TForm* GetMainForm() const { return mainForm_; }
  [[nodiscard]] bool GetShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool show) { showMainForm_ = show; }
  [[nodiscard]] bool GetTerminated() const { return terminated_; }

  void SetHandleReadOnly(HWND /*handle*/) {}
  void SetMainFormReadOnly(TForm* /*form*/) {}
  void SetTerminatedReadOnly(bool /*terminated*/) {}
  VCL_PROPERTY(TApplication, HWND, Handle, GetHandle, SetHandleReadOnly);
  VCL_PROPERTY(TApplication, String, Title, GetTitle, SetTitle);
  VCL_PROPERTY(TApplication, TForm*, MainForm, GetMainForm, SetMainFormReadOnly);
  VCL_PROPERTY(TApplication, bool, ShowMainForm, GetShowMainForm, SetShowMainForm);
  VCL_PROPERTY(TApplication, bool, Terminated, GetTerminated, SetTerminatedReadOnly);

  // The first form made is the main form; each form's OnCreate runs inside its CreateForm.
  template <typename T> void CreateForm(T*& reference) {
    T* form = new T(this);
    reference = form;
    form->AfterConstruction();
    FormCreated(form);
  }
  void Run();
  void Terminate();
  // Runs the pending messages and Qt's events; re-entrant. Off the GUI thread, that thread's
  // queue only.
  void ProcessMessages();
  // OnException, else the exception box; the loop goes on.
  void HandleException(TObject* Sender);
  void HandleException(TObject* Sender, std::exception_ptr error);
  // A box owned by the application window with every other window of the thread disabled; the
  // window that was active is active again afterwards.
  int MessageBox(const String& text, const String& caption, UINT flags = MB_OK);
  void Minimize();
  void Restore();

  TExceptionEvent OnException;
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;

  // The windows of the thread that a modal loop disables, and their restoring.
  static std::vector<HWND> DisableTaskWindows(HWND except);
  static void EnableTaskWindows(const std::vector<HWND>& windows);

private:
  friend class TForm;
  void FormCreated(TForm* form);
  void FreeForms();
  static LRESULT CALLBACK AppWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  void Minimized();
  void Restored();

  HWND handle_ = nullptr;
  String title_;
  TForm* mainForm_ = nullptr;
  bool showMainForm_ = true;
  bool terminated_ = false;
  bool minimized_ = false;
  std::vector<HWND> hiddenByMinimize_;
};

// The one application object of the process, made at its first use.
TApplication* TheApplication();
struct TApplicationAccess {
  TApplication* operator->() const { return TheApplication(); }
  operator TApplication*() const { return TheApplication(); }
};
inline constexpr TApplicationAccess Application{};

class TScreen {
public:
  [[nodiscard]] int GetWidth() const { return GetSystemMetrics(SM_CXSCREEN); }
  [[nodiscard]] int GetHeight() const { return GetSystemMetrics(SM_CYSCREEN); }
  [[nodiscard]] int PixelsPerInch() const { return 96; }
  // Over every control while it is not crDefault (a busy program's hourglass); crDefault gives the
  // window under the pointer its own again.
  [[nodiscard]] TCursor GetCursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  VCL_PROPERTY(TScreen, TCursor, Cursor, GetCursor, SetCursor);

private:
  TCursor cursor_ = crDefault;
};
struct TScreenAccess {
  TScreen* operator->() const;
};
inline constexpr TScreenAccess Screen{};

class TMouse {
public:
  [[nodiscard]] POINT CursorPos() const {
    POINT p{};
    GetCursorPos(&p);
    return p;
  }
};
struct TMouseAccess {
  TMouse* operator->() const;
};
inline constexpr TMouseAccess Mouse{};

} // namespace vcl
