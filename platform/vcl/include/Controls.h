// Controls: TControl (bounds, visibility, text, mouse events, the window procedure of the class
// library), TWinControl (a control with a window: its handle, made when it is first needed, its
// children, the chain WindowProc -> WndProc -> Dispatch -> DefaultHandler -> the class's own
// procedure) and TGraphicControl (no window: its parent hands it the mouse).
#pragma once

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "Classes.h"
#include "Graphics.h"

namespace vcl {

// The control notifications that a parent hands back to the child they came from.
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
constexpr UINT CN_NOTIFY = CN_BASE + WM_NOTIFY;
// An owner-drawn control's row: WM_DRAWITEM names the control, WM_MEASUREITEM names it by its
// identifier, which a list box sets to its own handle.
constexpr UINT CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
constexpr UINT CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM;
// A bar's scroll report (a track bar, an up-down button), whose lParam names the bar.
constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;
// The class library's private messages.
constexpr UINT CM_BASE = 0xB000;
// A key of a child, offered to its top-level control first (the form's KeyPreview, Enter and
// Escape); non-zero when it took the key. WParam: the key; LParam: the child.
constexpr UINT CM_CHILDKEY = CM_BASE + 44;
// Whether a control keeps Enter or Escape for itself (a memo that wants returns).
constexpr UINT CM_WANTSPECIALKEY = CM_BASE + 50;
// A letter or digit of a key offered to the form's controls, windowless ones too, as the "&"
// mnemonic of their captions; non-zero when one took it. WParam: the character.
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
// Frees the control it is posted to (TForm::Release).
constexpr UINT CM_RELEASE = CM_BASE + 33;

// A control's font changed (its own or, with ParentFont, its parent's), or its colour.
constexpr UINT CM_COLORCHANGED = CM_BASE + 20;
constexpr UINT CM_FONTCHANGED = CM_BASE + 21;
constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;
constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
// A control's Cursor changed: the window under the pointer chooses its shape again when the
// control is there.
constexpr UINT CM_CURSORCHANGED = CM_BASE + 15;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned; // MK_* bits of the message
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;

// Dragging between the program's own controls, on the mouse (not the desktop's drag and drop).
enum class TDragMode { dmManual, dmAutomatic };
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// What the drag manager tells a target about itself (TControl::DragTargetNotify).
enum class TDragMessage { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop, dmDragCancel };
using TDragOverEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y,
                                          TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;

class TWinControl;
class TPopupMenu;
class TAction;

// The shape of the mouse pointer over a control; 0 is the window class's own.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crNo = -18;
constexpr TCursor crHandPoint = -21;
// The system cursor that stands for one (crDefault: none).
HCURSOR CursorHandle(TCursor cursor);

// The parts of an action its clients follow.
enum class TActionChange {
  acAll,
  acCaption,
  acHint,
  acShortCut,
  acChecked,
  acEnabled,
  acVisible,
  acImageIndex
};

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
using TAnchors = unsigned;
constexpr TAnchors akLeft = 1;
constexpr TAnchors akTop = 2;
constexpr TAnchors akRight = 4;
constexpr TAnchors akBottom = 8;

// Limits of a control's size; 0 is none.
struct TSizeConstraints {
  int MinWidth = 0;
  int MinHeight = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
};

// Whether the character is the caption's mnemonic: the one after the first "&" that does not
// stand for itself ("&&" is a literal "&"); ASCII case ignored.
bool IsAccel(WORD key, const String& caption);

// The window class name of a control class: its C++ name without the namespace.
String WindowClassNameOf(const std::type_info& type);

struct TCreateParams {
  String Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  HWND WndParent = nullptr;
  String WinClassName;              // the class's own name by default
  const char* Superclass = nullptr; // the USER class it stands for; none: DefWindowProcA
};

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  [[nodiscard]] TWinControl* GetParent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  [[nodiscard]] int GetLeft() const { return left_; }
  [[nodiscard]] int GetTop() const { return top_; }
  [[nodiscard]] int GetWidth() const { return width_; }
  [[nodiscard]] int GetHeight() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // Negative sizes become 0.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  [[nodiscard]] virtual int GetClientWidth() const { return width_; }
  [[nodiscard]] virtual int GetClientHeight() const { return height_; }
  void SetClientWidth(int v);
  void SetClientHeight(int v);

  [[nodiscard]] bool GetVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  [[nodiscard]] bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  [[nodiscard]] virtual String GetText() const { return text_; }
  virtual void SetText(String text);
  [[nodiscard]] TColor GetColor() const { return color_; }
  virtual void SetColor(TColor color);
  [[nodiscard]] TAlign GetAlign() const { return align_; }
  virtual void SetAlign(TAlign align);
  [[nodiscard]] TAnchors GetAnchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors) { anchors_ = anchors; }
  [[nodiscard]] TSizeConstraints GetConstraints() const { return constraints_; }
  void SetConstraints(TSizeConstraints constraints);
  [[nodiscard]] String GetHint() const { return hint_; }
  void SetHint(String hint) { hint_ = std::move(hint); }
  [[nodiscard]] bool GetShowHint() const { return showHint_; }
  void SetShowHint(bool show) { showHint_ = show; }

  VCL_PROPERTY(TControl, TWinControl*, Parent, GetParent, SetParent);
  VCL_PROPERTY(TControl, int, Left, GetLeft, SetLeft);
  VCL_PROPERTY(TControl, int, Top, GetTop, SetTop);
  VCL_PROPERTY(TControl, int, Width, GetWidth, SetWidth);
  VCL_PROPERTY(TControl, int, Height, GetHeight, SetHeight);
  VCL_PROPERTY(TControl, int, ClientWidth, GetClientWidth, SetClientWidth);
  VCL_PROPERTY(TControl, int, ClientHeight, GetClientHeight, SetClientHeight);
  VCL_PROPERTY(TControl, bool, Visible, GetVisible, SetVisible);
  VCL_PROPERTY(TControl, bool, Enabled, GetEnabled, SetEnabled);
  VCL_PROPERTY(TControl, String, Caption, GetText, SetText);
  VCL_PROPERTY(TControl, String, Text, GetText, SetText);
  VCL_PROPERTY(TControl, TColor, Color, GetColor, SetColor);
  VCL_PROPERTY(TControl, String, Hint, GetHint, SetHint);
  VCL_PROPERTY(TControl, TAlign, Align, GetAlign, SetAlign);
  VCL_PROPERTY(TControl, TAnchors, Anchors, GetAnchors, SetAnchors);
  VCL_PROPERTY(TControl, TSizeConstraints, Constraints, GetConstraints, SetConstraints);
  VCL_PROPERTY(TControl, bool, ShowHint, GetShowHint, SetShowHint);

  // The popup menu of the control's context menu key and right click (when it pops up by itself),
  // the action it follows, and its cursor; none of them is owned.
  [[nodiscard]] TPopupMenu* GetPopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu);
  [[nodiscard]] TAction* GetAction() const { return action_; }
  void SetAction(TAction* action);
  [[nodiscard]] TCursor GetCursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  VCL_PROPERTY(TControl, TPopupMenu*, PopupMenu, GetPopupMenu, SetPopupMenu);
  VCL_PROPERTY(TControl, TAction*, Action, GetAction, SetAction);
  VCL_PROPERTY(TControl, TCursor, Cursor, GetCursor, SetCursor);
  // The font and colour follow the parent's while ParentFont and ParentColor are set; setting
  // the control's own clears them.
  [[nodiscard]] TFont* GetFont() const { return font_.get(); }
  void SetFont(TFont* font) { font_->Assign(*font); }
  [[nodiscard]] bool GetParentFont() const { return parentFont_; }
  void SetParentFont(bool value);
  [[nodiscard]] bool GetParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  VCL_PROPERTY(TControl, TFont*, Font, GetFont, SetFont);
  VCL_PROPERTY(TControl, bool, ParentFont, GetParentFont, SetParentFont);
  VCL_PROPERTY(TControl, bool, ParentColor, GetParentColor, SetParentColor);

  // A dmAutomatic control arms a drag at each left press, after its OnMouseDown (which may still
  // change the mode); the drag starts once the pointer has moved 5 pixels with the button down.
  [[nodiscard]] TDragMode GetDragMode() const { return dragMode_; }
  void SetDragMode(TDragMode mode) { dragMode_ = mode; }
  VCL_PROPERTY(TControl, TDragMode, DragMode, GetDragMode, SetDragMode);
  // A drag from this control: at once (Immediate), else once the pointer has moved Threshold
  // pixels from where it is now (below 0: 5). Nothing while another drag is on.
  void BeginDrag(bool Immediate, int Threshold = -1);
  // Ends this control's drag: with Drop it drops on the target under the pointer when that
  // accepts, else it is cancelled; OnEndDrag follows either way once the drag had started.
  void EndDrag(bool Drop);
  // From BeginDrag (or the press of a dmAutomatic control) until the drag ends.
  [[nodiscard]] bool Dragging() const;

  // Over a target the pointer enters, moves on and leaves, with the source; Accept starts true,
  // and a target without the handler refuses.
  TDragOverEvent OnDragOver;
  // The release over a target that accepted.
  TDragDropEvent OnDragDrop;
  // To the source when the drag is over: Target the control that took the drop, else nullptr
  // (refused, cancelled by Escape or EndDrag(false)) with X and Y 0.
  TEndDragEvent OnEndDrag;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnResize;

  // The head of the control's own procedure; a program may replace it and call the old one.
  TWndMethod WindowProc;
  // Runs a message through WindowProc, not through the window: its result.
  LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void WndProc(TMessage& Message);
  virtual void Click();
  virtual void Invalidate();
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  virtual void BringToFront();
  [[nodiscard]] virtual POINT ClientToScreen(POINT p) const;
  [[nodiscard]] virtual POINT ScreenToClient(POINT p) const;

protected:
  // The bounds changed through the window (the user, the window manager): no call back into it.
  void UpdateBoundsFromWindow(int ALeft, int ATop, int AWidth, int AHeight);
  void ClampToConstraints(int* width, int* height) const;
  void DispatchMouse(TMessage& Message);
  // Takes the action's caption, hint, enabled and visible state: all at linking, then each part
  // that changes.
  virtual void ActionChange(TAction* action, TActionChange what);
  // After the font changed: the window gets it (WM_SETFONT), children with ParentFont follow.
  virtual void FontChanged();
  virtual void ColorChanged();
  // The parent's font or colour changed, or the control joined a parent.
  void ParentFontChanged();
  void ParentColorChanged();
  // CM_CURSORCHANGED: the shape under the pointer follows at once, as a mouse move would set it.
  void CursorChanged();
  // A key down: Escape ends a started drag; true when there was one.
  static bool CancelDragKey(WORD key);
  // A mouse message of this control that belongs to the drag; true when the drag took it.
  bool DragMouse(TMessage& Message);
  // The press of a dmAutomatic control at a point of its client area.
  void ArmDrag(POINT at);
  // A target's own part of a drag (a list or tree marks the item under the pointer), in its
  // client coordinates: dmDragEnter and dmDragMove after each OnDragOver, with its answer;
  // dmDragLeave when the pointer goes to another control; and where the drag ends over it,
  // dmDragDrop after OnDragDrop or dmDragCancel. Each enter is followed by exactly one of the
  // last three.
  virtual void DragTargetNotify(TDragMessage /*Message*/, int /*X*/, int /*Y*/, bool /*Accepted*/) {
  }

  String text_;

private:
  TWinControl* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  String hint_;
  bool showHint_ = false;
  bool clickPending_ = false;
  TAlign align_ = TAlign::alNone;
  TAnchors anchors_ = akLeft | akTop;
  TSizeConstraints constraints_;
  TPopupMenu* popupMenu_ = nullptr;
  TAction* action_ = nullptr;
  TCursor cursor_ = crDefault;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  bool parentColor_ = true;
  bool followingParent_ = false; // a change from the parent keeps ParentFont and ParentColor
  TDragMode dragMode_ = TDragMode::dmManual;

  // The drag manager: one drag at a time, on the GUI thread.
  static void DragTo(POINT screen);
  static void DragDone(bool drop);
  // WM_SETCURSOR during a drag: the drag's pointer; true when a drag is on.
  static bool DragCursor(TMessage& Message);
  // The enabled control under a screen point, windowless ones too; nullptr for none of ours.
  static TControl* DragTargetAt(POINT screen);
  // OnDragOver of the target at that point and its own part; the answer.
  static bool AskTarget(TControl* target, TDragState state, POINT screen);
  void DragControlGone();

  friend class TWinControl;
};

class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window, made at the first read (its parent's first, then its own, then its children's in
  // the order they joined).
  [[nodiscard]] HWND GetHandle() const;
  [[nodiscard]] bool HandleAllocated() const { return handle_ != nullptr; }
  void HandleNeeded() { (void)GetHandle(); }
  [[nodiscard]] int GetControlCount() const { return static_cast<int>(controls_.size()); }
  [[nodiscard]] TControl* Controls(int index) const;
  [[nodiscard]] int GetTabOrder() const;
  void SetTabOrder(int order);
  [[nodiscard]] bool GetTabStop() const { return tabStop_; }
  void SetTabStop(bool stop) { tabStop_ = stop; }
  virtual void SetFocus();
  [[nodiscard]] bool Focused() const;
  // Whether SetFocus would give it the focus: it and its parents visible and enabled, its form
  // the active window.
  [[nodiscard]] bool CanFocus() const;
  // A key as a shortcut: the popup menus of this control and its parents, then the action lists
  // of its form; true when an enabled item or action took it.
  bool IsMenuKey(WORD key);
  // The class library's layout: aligned children fill the client area (alTop, alBottom, alLeft,
  // alRight, then alClient; each group by position; hidden ones skipped), the others keep their
  // anchored distances to the edges. It runs once per change of the client size.
  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();
  void Realign();

  [[nodiscard]] String GetText() const override;
  void SetText(String text) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetParent(TWinControl* parent) override;
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  [[nodiscard]] int GetClientWidth() const override;
  [[nodiscard]] int GetClientHeight() const override;
  void Invalidate() override;
  void BringToFront() override;
  [[nodiscard]] POINT ClientToScreen(POINT p) const override;
  [[nodiscard]] POINT ScreenToClient(POINT p) const override;

  void SetHandleReadOnly(HWND /*handle*/) {}
  VCL_PROPERTY(TWinControl, HWND, Handle, GetHandle, SetHandleReadOnly);
  int GetControlCountProperty() const { return GetControlCount(); }
  void SetControlCountReadOnly(int /*count*/) {}
  VCL_PROPERTY(TWinControl, int, ControlCount, GetControlCountProperty, SetControlCountReadOnly);
  VCL_PROPERTY(TWinControl, int, TabOrder, GetTabOrder, SetTabOrder);
  VCL_PROPERTY(TWinControl, bool, TabStop, GetTabStop, SetTabStop);

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  void WndProc(TMessage& Message) override;
  // Hands the message to the procedure of the class the control's window class stands for.
  void DefaultHandler(void* message) override;
  // The outermost control (the form) that holds this one.
  [[nodiscard]] TWinControl* TopParent();

  // The control of a window made by the class library; nullptr for any other window.
  static TWinControl* FindControl(HWND window);

protected:
  virtual void CreateParams(TCreateParams& Params);
  // The part of the client area that aligned children fill (a panel keeps its border out).
  virtual void AdjustClientRect(RECT& /*rect*/) const {}
  virtual void CreateHandle();
  // After the window exists, before the children's: the control sets what the window holds.
  virtual void CreateWnd() {}
  void DestroyHandle();
  // Deletes the control once no message of its window is being handled (and no holder of Busy).
  void FreeWhenIdle();
  // A holder of the control (a handler, a modal loop) comes or goes. When the last goes and a
  // free is pending: a handler frees at once; a modal loop posts CM_RELEASE again, so that the
  // opener may still delete the form itself (the message then finds no window).
  void Busy(int delta, bool repost = false);
  [[nodiscard]] int BusyDepth() const { return busy_; }
  // After each message of the window, once its handling is done.
  virtual void MessageDone() {}
  // A key whose character is a mnemonic of the form's controls: with Alt, or alone when this
  // control does not take characters; true when a control took it.
  bool DialogChar(WORD key);
  // The window's own painting in its WM_PAINT, before the controls without a window on it.
  virtual void PaintWindow(HDC /*DC*/) {}
  void FontChanged() override;
  void ColorChanged() override;
  // The window class's name: the C++ class's own, without its namespace.
  [[nodiscard]] String ClassName() const;

private:
  friend class TControl;
  friend class TWinControlAccess;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // Paints the controls without a window, bottom first, each in its own rectangle.
  void PaintControls(HDC dc);
  void WMPaint(TMessage& Message);
  // The topmost visible, enabled control without a window under a point of the client area.
  [[nodiscard]] TControl* GraphicControlAt(POINT p) const;
  // The windows are going with an ancestor's: the controls let go of them first.
  void ForgetHandleTree();
  // WM_CONTEXTMENU: the popup menu of the windowless control under the point, else our own.
  bool ContextPopup(TMessage& Message);
  // WM_SETCURSOR of our own window: the screen's cursor, else that of the windowless control
  // under the pointer, else our own; false leaves it to the class's.
  bool CursorMessage(TMessage& Message);
  static LRESULT CALLBACK InitialWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND handle_ = nullptr;
  WNDPROC defaultProc_ = nullptr;
  std::vector<TControl*> controls_;   // in z-order, the first at the bottom
  std::vector<TWinControl*> tabList_; // the windowed children in tab order
  bool tabStop_ = false;
  int busy_ = 0;
  bool freePending_ = false;
  int alignDisabled_ = 0;
  bool aligning_ = false;
  int alignedWidth_ = -1; // the client size the last layout was for
  int alignedHeight_ = -1;
};

// A control without a window (labels, images): drawn on its parent, which hands it the mouse
// messages that fall on it.
class TGraphicControl : public TControl {
public:
  explicit TGraphicControl(TComponent* AOwner);

  // Its parent's WM_PAINT hands it the context, with the origin at its top-left corner and
  // clipped to it.
  void DefaultHandler(void* message) override;

protected:
  virtual void Paint(HDC /*DC*/) {}
};

} // namespace vcl
