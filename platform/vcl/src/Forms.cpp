/*
 * Implements forms as top-level windows owned by a hidden application window, and the application
 * object that runs the message loop, reports exceptions and hides or shows all forms together. A
 * form starts in a loading state that ends in AfterConstruction or at its first show. FormCreated
 * makes the first form it receives the main form, and closing that form terminates the program.
 * ShowModal disables the thread's other windows and runs a nested loop, which ends only through a
 * posted CM_MODALCHECK once CloseQuery and OnClose agree and no handler of the form is still
 * running. The application is a global made on demand and deleted by an exit hook.
 */
#include "Forms.h"

#include <QCoreApplication>
#include <algorithm>

#include "VclInternal.h"
#include "qnvuser/User.h"
#include "qnvwin32/Process.h"
#include "qnvwin32/WindowLayer.h"

namespace vcl {

namespace {

// This is the single application, made on demand by TheApplication. Forms and the exception route
// read it and may find it null once the exit hook has run.
TApplication* gApplication = nullptr;

bool IsTopLevel(HWND window) {
  // A window counts as top-level here whenever it lacks WS_CHILD, so owned popups count too.
  return (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0;
}

} // namespace

// TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  BeginLoading(); // until CreateForm has run the derived class's construction code
  // TControl's setter is called by name so the form's own SetVisible (loading end, positioning,
  // OnShow) does not run during construction.
  TControl::SetVisible(false);
  TControl::SetBounds(0, 0, 320, 240);
  SetParentFont(false);
}

TForm::~TForm() {
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      internal::HandleException(std::current_exception());
    }
  }
  // A destroyed main form clears the application's pointer, so Close and WM_CLOSE never reach a
  // freed form.
  if (gApplication != nullptr && gApplication->mainForm_ == this) {
    gApplication->mainForm_ = nullptr;
  }
}

void TForm::AfterConstruction() {
  // Loading ends before OnCreate, so the handler runs on a form that is no longer loading.
  EndLoading();
  if (OnCreate) {
    OnCreate(this);
  }
}

DWORD TForm::Style() const {
  // WS_CLIPCHILDREN keeps the form's painting off its child windows. bsNone returns at once, so a
  // borderless form never gets a system menu or caption boxes.
  DWORD style = WS_CLIPCHILDREN;
  switch (borderStyle_) {
  case TFormBorderStyle::bsNone:
    return style | WS_POPUP;
  case TFormBorderStyle::bsSingle:
    style |= WS_CAPTION;
    break;
  case TFormBorderStyle::bsSizeable:
    style |= WS_CAPTION | WS_THICKFRAME;
    break;
  case TFormBorderStyle::bsDialog:
    style |= WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    break;
  }
  if ((borderIcons_ & biSystemMenu) != 0) {
    style |= WS_SYSMENU;
    // A dialog frame can have a system menu but never minimise or maximise boxes.
    if (borderStyle_ != TFormBorderStyle::bsDialog) {
      style |= (borderIcons_ & biMinimize) != 0 ? WS_MINIMIZEBOX : 0;
      style |= (borderIcons_ & biMaximize) != 0 ? WS_MAXIMIZEBOX : 0;
    }
  }
  return style;
}

DWORD TForm::ExStyle() const {
  DWORD ex = 0;
  if (borderStyle_ == TFormBorderStyle::bsDialog) {
    ex |= WS_EX_DLGMODALFRAME;
  }
  if (formStyle_ == TFormStyle::fsStayOnTop) {
    ex |= WS_EX_TOPMOST;
  }
  return ex;
}

void TForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Style = Style();
  Params.ExStyle = ExStyle();
  Params.WndParent = TheApplication()->GetHandle(); // the owner of every form
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
  if (HandleAllocated()) {
    // Style() carries no WS_VISIBLE, so the current visibility is added back to keep the window's
    // visible state.
    SetWindowLongA(GetHandle(), GWL_STYLE,
                   static_cast<LONG>(Style() | (GetVisible() ? WS_VISIBLE : 0)));
    SetWindowLongA(GetHandle(), GWL_EXSTYLE, static_cast<LONG>(ExStyle()));
  }
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  // The icons live in the style word, so both style words are rewritten through SetBorderStyle.
  SetBorderStyle(borderStyle_);
}

void TForm::SetFormStyle(TFormStyle style) {
  formStyle_ = style;
  // fsStayOnTop maps to WS_EX_TOPMOST in ExStyle, so the style words are rewritten the same way.
  SetBorderStyle(borderStyle_);
}

void TForm::SetActiveControl(TWinControl* control) {
  activeControl_ = control;
  // Focus moves now only if the form is shown and has a window; otherwise SetVisible focuses
  // activeControl_ when the form appears.
  if (control != nullptr && GetVisible() && HandleAllocated()) {
    control->SetFocus();
  }
}

int TForm::GetClientWidth() const {
  if (HandleAllocated()) {
    return TWinControl::GetClientWidth();
  }
  // Without a window the client size is derived: AdjustWindowRectEx on an empty rectangle gives
  // the frame thickness. For example, a 320-wide form whose frame adds 16 pixels gives 304. The
  // result is clamped at 0.
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, Style(), FALSE, ExStyle());
  return std::max(GetWidth() - (r.right - r.left), 0);
}

int TForm::GetClientHeight() const {
  if (HandleAllocated()) {
    return TWinControl::GetClientHeight();
  }
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, Style(), FALSE, ExStyle());
  return std::max(GetHeight() - (r.bottom - r.top), 0);
}

void TForm::ApplyPosition() {
  // Screen and desktop centring both use the primary screen size. Owner or main-form centring
  // replaces area with that form's window rectangle. It falls back to the screen when that form is
  // this one, is null, or has no window.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  TForm* over = nullptr;
  switch (position_) {
  case TPosition::poDesigned:
    return;
  case TPosition::poScreenCenter:
  case TPosition::poDesktopCenter:
    break;
  case TPosition::poOwnerFormCenter:
    // An owner that is not a form gives null here, so the main form is tried next.
    over = dynamic_cast<TForm*>(GetOwner());
    [[fallthrough]];
  case TPosition::poMainFormCenter:
    if (over == nullptr) {
      over = TheApplication()->GetMainForm();
    }
    if (over == this || over == nullptr || !over->HandleAllocated()) {
      over = nullptr;
      break;
    }
    GetWindowRect(over->GetHandle(), &area);
    break;
  }
  // Centring within area: on a 1920x1080 screen, a 320x240 form lands at 800,420.
  int left = area.left + (area.right - area.left - GetWidth()) / 2;
  int top = area.top + (area.bottom - area.top - GetHeight()) / 2;
  SetBounds(left, top, GetWidth(), GetHeight());
}

void TForm::SetVisible(bool visible) {
  if (visible) {
    if ((GetComponentState() & csLoading) != 0) {
      // A form made without CreateForm has been made by the time it is first shown.
      EndLoading();
    }
    HWND window = GetHandle();
    // If the form is already shown, it is not repositioned and OnShow does not fire a second time.
    if (GetVisible() && IsWindowVisible(window)) {
      return;
    }
    // The position is applied before OnShow so the handler can still move the form, and OnShow
    // runs before the window appears.
    ApplyPosition();
    if (OnShow) {
      OnShow(this);
    }
    TControl::SetVisible(true);
    ShowWindow(window, SW_SHOW);
    SetActiveWindow(window);
    // The remembered active control receives focus after the window has been activated.
    if (activeControl_ != nullptr && activeControl_->HandleAllocated()) {
      activeControl_->SetFocus();
    }
    return;
  }
  // Hiding tests the flag rather than the window, and OnHide fires after the window is hidden.
  if (!GetVisible()) {
    return;
  }
  TControl::SetVisible(false);
  if (HandleAllocated()) {
    ShowWindow(GetHandle(), SW_HIDE);
  }
  if (OnHide) {
    OnHide(this);
  }
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) {
    OnCloseQuery(this, canClose);
  }
  return canClose;
}

void TForm::Close() {
  // A modal form is not closed here: setting mrCancel goes through the posted modal check, which
  // runs CloseQuery and OnClose.
  if (Modal()) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) {
    return;
  }
  // caHide is the default action. OnClose may change it, and caNone cancels the close.
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) {
    OnClose(this, action);
  }
  if (action == TCloseAction::caNone) {
    return;
  }
  // Closing the main form terminates the program, whatever action other than caNone OnClose chose.
  if (TheApplication()->GetMainForm() == this) {
    TheApplication()->Terminate();
    return;
  }
  switch (action) {
  case TCloseAction::caHide:
    Hide();
    break;
  case TCloseAction::caMinimize:
    ShowWindow(GetHandle(), SW_MINIMIZE);
    break;
  case TCloseAction::caFree:
    Release();
    break;
  default:
    break;
  }
}

void TForm::Release() {
  // released_ keeps repeated calls to a single CM_RELEASE. Deletion waits for the posted message,
  // so a handler of the form can call Release and still return into a live object.
  if (released_) {
    return;
  }
  released_ = true;
  PostMessageA(GetHandle(), CM_RELEASE, 0, 0);
}

void TForm::CMRelease(TMessage& /*Message*/) {
  FreeWhenIdle();
}

void TForm::SetModalResult(int result) {
  modalResult_ = result;
  // Only a modal form with a non-zero result and a window posts the check. checkPosted_ keeps it
  // to one pending message however often the result is set.
  if (Modal() && result != 0 && !checkPosted_ && HandleAllocated()) {
    checkPosted_ = true;
    PostMessageA(GetHandle(), CM_MODALCHECK, 0, 0);
  }
}

void TForm::CMModalCheck(TMessage& /*Message*/) {
  // The flag is cleared first so that a later SetModalResult can post again.
  checkPosted_ = false;
  if (!Modal() || modalResult_ == 0) {
    return;
  }
  // The loop's own busy hold and this message: anything more is a handler of the form still
  // running (one that set ModalResult and then opened a box); the result waits until it is done.
  if (BusyDepth() > 2) {
    // MessageDone reposts the check once the busy depth falls back to 1.
    checkDeferred_ = true;
    return;
  }
  // A refused CloseQuery, or caNone from OnClose, resets the result so the modal loop keeps
  // running.
  if (!CloseQuery()) {
    modalResult_ = mrNone;
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) {
    OnClose(this, action);
  }
  if (action == TCloseAction::caNone) {
    modalResult_ = mrNone;
    return;
  }
  if (action == TCloseAction::caFree) {
    // caFree posts the release, and the loop still ends with the result.
    Release();
  }
  qnvuser::EndModalLoop(GetHandle(), modalResult_);
}

void TForm::MessageDone() {
  if (checkDeferred_ && Modal() && BusyDepth() == 1 && HandleAllocated()) {
    checkDeferred_ = false;
    checkPosted_ = true;
    PostMessageA(GetHandle(), CM_MODALCHECK, 0, 0);
  }
}

int TForm::ShowModal() {
  if (released_) {
    return mrCancel; // it is going: nothing to show
  }
  // A form that is already shown, or disabled, cannot become modal.
  if (GetVisible() || !GetEnabled()) {
    throw EInvalidOperation("Cannot make a visible window modal");
  }
  HWND window = GetHandle();
  // This busy hold is the one that CMModalCheck and MessageDone count as the loop's own.
  Busy(1);
  // Only the windows disabled here are remembered, so exactly those are re-enabled afterwards.
  std::vector<HWND> disabled = TApplication::DisableTaskWindows(window);
  ++modalDepth_;
  modalResult_ = mrNone;
  checkDeferred_ = false;
  try {
    Show();
    qnvuser::RunModalLoop(window);
  } catch (...) {
    // On an exception, the depth, the disabled windows and the busy hold are restored in the same
    // way before rethrowing.
    --modalDepth_;
    TApplication::EnableTaskWindows(disabled);
    Busy(-1, true);
    throw;
  }
  --modalDepth_;
  if (modalResult_ == mrNone || TheApplication()->GetTerminated()) {
    modalResult_ = mrCancel; // the loop ended for the quit
  }
  int result = modalResult_;
  // The form is hidden before the other windows are enabled again.
  Hide();
  TApplication::EnableTaskWindows(disabled);
  Busy(-1, true);
  return result;
}

bool TForm::DialogKey(WORD key, TWinControl* focused) {
  // Only Enter and Escape are dialog keys; every other key returns false.
  if (key != VK_RETURN && key != VK_ESCAPE) {
    return false;
  }
  // A focused control that answers CM_WANTSPECIALKEY with a non-zero value keeps the key for
  // itself.
  if (focused != nullptr && focused != this && focused->Perform(CM_WANTSPECIALKEY, key, 0) != 0) {
    return false;
  }
  if (key == VK_RETURN) {
    if (auto* button = dynamic_cast<TButton*>(focused); button != nullptr) {
      button->Click(); // a focused button takes Enter itself
      return true;
    }
  }
  // This is a depth-first walk using an explicit stack. The first visible, enabled button that is
  // Default (for Enter) or Cancel (for Escape) is clicked. Hidden or disabled containers are
  // skipped along with their children.
  std::vector<TWinControl*> pending{this};
  while (!pending.empty()) {
    TWinControl* parent = pending.back();
    pending.pop_back();
    for (int i = 0; i < parent->GetControlCount(); ++i) {
      TControl* child = parent->Controls(i);
      if (!child->GetVisible() || !child->GetEnabled()) {
        continue;
      }
      if (auto* button = dynamic_cast<TButton*>(child); button != nullptr) {
        if (key == VK_RETURN ? button->GetDefault() : button->GetCancel()) {
          button->Click();
          return true;
        }
      } else if (auto* windowed = dynamic_cast<TWinControl*>(child); windowed != nullptr) {
        pending.push_back(windowed);
      }
    }
  }
  return false;
}

void TForm::CMChildKey(TMessage& Message) {
  // The message carries the key in WParam and the sending child control in LParam.
  auto key = static_cast<WORD>(Message.WParam);
  auto* child = reinterpret_cast<TWinControl*>(Message.LParam);
  // With KeyPreview on, the form's OnKeyDown sees the key first. Setting the key to 0 consumes it,
  // and Result 1 reports that.
  if (keyPreview_ && OnKeyDown) {
    OnKeyDown(this, key, 0);
    if (key == 0) {
      Message.Result = 1;
      return;
    }
  }
  Message.Result = DialogKey(key, child) ? 1 : 0;
}

void TForm::WMClose(TMessage& /*Message*/) {
  Close();
}

void TForm::WMQueryEndSession(TMessage& Message) {
  // Result 1 lets the session end; 0 vetoes it.
  Message.Result = CloseQuery() ? 1 : 0;
}

void TForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
  case WM_ACTIVATE:
    // The event fires on every kind of activation, but not on deactivation.
    if (LOWORD(Message.WParam) != WA_INACTIVE && OnActivate) {
      OnActivate(this);
    }
    break;
  case WM_KEYDOWN:
    // The form's own keys: a drag's Escape, shortcuts, its OnKeyDown (TWinControl), Enter and
    // Escape, then the mnemonics of its controls.
    if (CancelDragKey(static_cast<WORD>(Message.WParam))) {
      qnvuser::TakeKey(GetHandle());
      return;
    }
    if (IsMenuKey(static_cast<WORD>(Message.WParam))) {
      qnvuser::TakeKey(GetHandle());
      return;
    }
    if (OnKeyDown) {
      auto key = static_cast<WORD>(Message.WParam);
      OnKeyDown(this, key, 0);
      if (key == 0) {
        return;
      }
    }
    if (DialogKey(static_cast<WORD>(Message.WParam), nullptr)) {
      return;
    }
    if (DialogChar(static_cast<WORD>(Message.WParam))) {
      qnvuser::TakeKey(GetHandle());
      return;
    }
    Dispatch(&Message);
    return;
  default:
    break;
  }
  TWinControl::WndProc(Message);
}

// TApplication

TApplication::TApplication() : TComponent(nullptr) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = AppWndProc;
  wc.lpszClassName = "TApplication";
  RegisterClassA(&wc);
  // The hidden window that owns every form: the program's presence for other programs
  // (FindWindowA by its title) and the switch of all forms at minimise and restore.
  handle_ = CreateWindowExA(0, "TApplication", "",
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Exceptions caught by the library and by the window layer are routed to the current
  // application's HandleException. Once the application is gone, they are dropped.
  auto route = [](std::exception_ptr error) {
    if (gApplication != nullptr) {
      gApplication->HandleException(nullptr, error);
    }
  };
  internal::ExceptionHandler() = route;
  qnvuser::SetExceptionHandler(route);
}

TApplication::~TApplication() {
  // Forms are deleted before the hidden window that owns them is destroyed.
  FreeForms();
  if (handle_ != nullptr && IsWindow(handle_)) {
    DestroyWindow(handle_);
  }
}

void TApplication::Initialize() {}

void TApplication::SetTitle(String title) {
  title_ = std::move(title);
  SetWindowTextA(handle_, title_.c_str());
}

void TApplication::FormCreated(TForm* form) {
  // Only the first form becomes the main form, and its window is made at once.
  if (mainForm_ == nullptr) {
    form->HandleNeeded();
    mainForm_ = form;
  }
}

void TApplication::FreeForms() {
  // The last made first, so the main form goes last.
  while (GetComponentCount() > 0) {
    delete Components(GetComponentCount() - 1);
  }
}

void TApplication::Run() {
  // With showMainForm_ false, the main form stays hidden while the loop runs.
  if (mainForm_ != nullptr && showMainForm_) {
    mainForm_->Show();
  }
  // A Terminate called before Run skips the loop. Once the loop returns, terminated_ is set either
  // way.
  if (!terminated_) {
    qnvuser::RunMessageLoop();
  }
  terminated_ = true;
}

void TApplication::Terminate() {
  // Only one WM_QUIT is posted, however often Terminate is called.
  if (!terminated_) {
    terminated_ = true;
    PostQuitMessage(0);
  }
}

void TApplication::ProcessMessages() {
  // On the GUI thread, Qt's posted and pending events are processed first; then the Win32 queue is
  // drained.
  if (qnvuser::IsGuiThread()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  MSG msg;
  // The drain stops at WM_QUIT, which is removed from the queue and recorded as termination.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::HandleException(TObject* Sender) {
  HandleException(Sender, std::current_exception());
}

void TApplication::HandleException(TObject* Sender, std::exception_ptr error) {
  try {
    // Standard exceptions go to OnException, or to a stop box showing their what() text. Anything
    // else is wrapped as an Exception with a fixed text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (OnException) {
      OnException(Sender, e);
    } else {
      ::MessageBoxA(handle_, e.what(), title_.c_str(), MB_OK | MB_ICONSTOP);
    }
  } catch (...) {
    Exception unknown("Unknown exception");
    if (OnException) {
      OnException(Sender, unknown);
    } else {
      ::MessageBoxA(handle_, unknown.what(), title_.c_str(), MB_OK | MB_ICONSTOP);
    }
  }
}

std::vector<HWND> TApplication::DisableTaskWindows(HWND except) {
  std::vector<HWND> disabled;
  // The application's hidden window and the excepted window stay enabled. Only visible, enabled
  // top-level windows are disabled and returned.
  HWND app = gApplication != nullptr ? gApplication->handle_ : nullptr;
  for (HWND window : qnvwin32::ThreadWindows()) {
    if (window != except && window != app && IsTopLevel(window) && IsWindowVisible(window) &&
        IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      disabled.push_back(window);
    }
  }
  return disabled;
}

void TApplication::EnableTaskWindows(const std::vector<HWND>& windows) {
  for (HWND window : windows) {
    // Windows destroyed in the meantime are skipped.
    if (IsWindow(window)) {
      EnableWindow(window, TRUE);
    }
  }
}

int TApplication::MessageBox(const String& text, const String& caption, UINT flags) {
  // The box is owned by the hidden window while every task window is disabled. The previously
  // active window is reactivated afterwards if it still exists.
  HWND active = GetActiveWindow();
  std::vector<HWND> disabled = DisableTaskWindows(nullptr);
  int answer = ::MessageBoxA(handle_, text.c_str(), caption.c_str(), flags);
  EnableTaskWindows(disabled);
  if (active != nullptr && IsWindow(active)) {
    SetActiveWindow(active);
  }
  return answer;
}

void TApplication::Minimize() {
  // A second minimise changes nothing: it must not show again a minimised window that the
  // program has hidden since (in the tray).
  if (!IsIconic(handle_)) {
    ShowWindow(handle_, SW_MINIMIZE);
  }
}

void TApplication::Restore() {
  ShowWindow(handle_, SW_RESTORE);
}

void TApplication::Minimized() {
  // The guard makes repeated WM_SIZE messages hide the forms only once.
  if (minimized_) {
    return;
  }
  minimized_ = true;
  // Only the windows visible at minimise are recorded, so Restored shows just those.
  hiddenByMinimize_.clear();
  for (HWND window : qnvwin32::ThreadWindows()) {
    if (window != handle_ && IsTopLevel(window) && IsWindowVisible(window)) {
      ShowWindow(window, SW_HIDE);
      hiddenByMinimize_.push_back(window);
    }
  }
  if (OnMinimize) {
    OnMinimize(this);
  }
}

void TApplication::Restored() {
  if (!minimized_) {
    return;
  }
  minimized_ = false;
  for (HWND window : hiddenByMinimize_) {
    if (IsWindow(window)) {
      ShowWindow(window, SW_SHOW);
    }
  }
  hiddenByMinimize_.clear();
  if (OnRestore) {
    OnRestore(this);
  }
}

LRESULT CALLBACK TApplication::AppWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  TApplication* app = gApplication;
  if (app != nullptr && app->handle_ == window) {
    try {
      switch (msg) {
      case WM_SIZE:
        // Any size change other than minimising counts as a restore.
        if (wParam == SIZE_MINIMIZED) {
          app->Minimized();
        } else {
          app->Restored();
        }
        return 0;
      case WM_SYSCOMMAND:
        // The low four bits of the command word are used by the system, so they are masked off
        // before comparing.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
          app->Minimize();
          return 0;
        }
        if ((wParam & 0xFFF0) == SC_RESTORE) {
          app->Restore();
          return 0;
        }
        break;
      case WM_CLOSE:
        // Closing the hidden window goes through the main form's Close, which terminates the
        // program.
        if (app->mainForm_ != nullptr) {
          app->mainForm_->Close();
        }
        return 0;
      case WM_QUERYENDSESSION:
        return 1; // the forms answer for themselves
      case WM_ENDSESSION:
        // A non-zero wParam means the session really is ending.
        if (wParam != 0) {
          app->Terminate();
        }
        return 0;
      default:
        break;
      }
    } catch (...) {
      // Exceptions never leave the window procedure.
      app->HandleException(nullptr, std::current_exception());
      return 0;
    }
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

TApplication* TheApplication() {
  if (gApplication == nullptr) {
    gApplication = new TApplication;
    // The forms go when the program ends, their OnDestroy with every library still loaded and
    // the window layer alive (this hook runs before the layer's own).
    qnvwin32::RegisterExitHook([] {
      delete gApplication;
      gApplication = nullptr;
    });
  }
  return gApplication;
}

TScreen* TScreenAccess::operator->() const {
  // A function-local static gives one screen object, made on first use; the mouse below works the
  // same way.
  static TScreen screen;
  return &screen;
}

TMouse* TMouseAccess::operator->() const {
  static TMouse mouse;
  return &mouse;
}

} // namespace vcl
