/*
 * Implements windowed and windowless controls over a USER window layer. Every window class
 * registered here enters through InitialWndProc, which finds the object in the Windows() map
 * (binding the handle on its first message through tCreating), marks the control and all its
 * parents busy, and runs WindowProc, which defaults to WndProc. TWinControl::WndProc sends
 * notifications back to the child they came from as CN_ messages. It passes keys through
 * shortcuts, the form, the key handlers and mnemonics, and hands mouse messages to the windowless
 * child under the mouse or held in gMouseCapture. Realign moves anchored children, then stacks
 * aligned children edge by edge, while parent font and colour flow down through ParentFontChanged
 * and ParentColorChanged. Messages a control does not take go to the superclass procedure that
 * RegisterWindowClass records.
 */
#include "Controls.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <typeinfo>
#include <unordered_map>

#include "ActnList.h"
#include "VclInternal.h"
#include "qnvuser/User.h"

namespace vcl {

namespace {

// The windows the class library made, by handle (GUI thread). The program's own GWLP_USERDATA
// stays free for it.
std::unordered_map<HWND, TWinControl*>& Windows() {
  // The map is allocated with new and never deleted, so lookups still work while other statics are
  // being destroyed.
  static auto* windows = new std::unordered_map<HWND, TWinControl*>;
  return *windows;
}

// The control whose window is being made: its first message binds the handle.
thread_local TWinControl* tCreating = nullptr;

// The procedure of the USER class under each of our classes, by lower-case class name.
std::map<std::string, WNDPROC>& ClassProcs() {
  // Keys are lower-cased, so lookups ignore ASCII case in class names.
  static auto* procs = new std::map<std::string, WNDPROC>;
  return *procs;
}

// Only ASCII A to Z are changed, e.g. "TButton" becomes "tbutton"; other bytes stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// A class not registered here falls back to DefWindowProcA.
WNDPROC ProcOfClass(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  auto it = ClassProcs().find(Lower(name));
  return it != ClassProcs().end() ? it->second : DefWindowProcA;
}

// A windowed control's properties belong to the GUI thread, as in the class library.
void CheckThread(const TWinControl* control) {
  // The check applies only once a window exists; before that, properties may be set from any
  // thread.
  assert(!control->HandleAllocated() || qnvuser::IsGuiThread());
  (void)control;
}

// Only ASCII letters are mapped; bytes 0x80 and above come back unchanged.
char UpperAscii(unsigned char c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// The key handler of the control for a WM_KEYDOWN or WM_KEYUP; true when it took the key.
bool RunKeyHandler(const TKeyEvent& handler, TWinControl* control, TMessage& Message) {
  // The handler may change the key by reference. Setting it to 0 takes the key; any other value is
  // written back to WParam so later steps see the new key, e.g. a handler turning VK_RETURN into
  // VK_TAB. The shift state is passed as 0.
  if (!handler) {
    return false;
  }
  auto key = static_cast<WORD>(Message.WParam);
  handler(control, key, 0);
  if (key == 0) {
    return true;
  }
  Message.WParam = key;
  return false;
}

} // namespace

// Only the first single '&' decides, and "&&" is a literal ampersand. For example, "Save && &Quit"
// with key 'Q' skips the pair and matches 'Q'. A trailing '&' and keys of 0x80 and above never
// match.
bool IsAccel(WORD key, const String& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') {
      continue;
    }
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return key < 0x80 && UpperAscii(static_cast<unsigned char>(caption[i + 1])) ==
                             UpperAscii(static_cast<unsigned char>(key));
  }
  return false;
}

namespace {

// The range stops at WM_RBUTTONUP, so right double-clicks and middle-button messages are not
// treated as mouse messages here.
bool IsMouseMessage(UINT msg) {
  return msg >= WM_MOUSEMOVE && msg <= WM_RBUTTONUP;
}

using internal::PointOf;

// Each coordinate is cut to a signed 16-bit word and packed like a mouse message's lParam, so
// values outside that range wrap.
LPARAM ParamOf(POINT p) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<SHORT>(p.x)),
                                      static_cast<WORD>(static_cast<SHORT>(p.y))));
}

// The graphic control that holds the mouse between its button press and release.
TControl* gMouseCapture = nullptr;

} // namespace

namespace internal {

// Each lower-case name is registered once; later calls return the recorded base procedure. If the
// superclass's info is found, its class attributes are copied and its procedure becomes the base
// that unhandled messages are passed to. Otherwise the base stays DefWindowProcA.
WNDPROC RegisterWindowClass(const String& name, const char* superclass) {
  std::string key = Lower(name);
  if (auto it = ClassProcs().find(key); it != ClassProcs().end()) {
    return it->second;
  }
  WNDCLASSA wc{};
  WNDPROC base = DefWindowProcA;
  if (superclass != nullptr) {
    WNDCLASSA super{};
    if (GetClassInfoA(nullptr, superclass, &super)) {
      wc = super;
      base = super.lpfnWndProc;
    }
    qnvuser::DeclareSuperclass(name, superclass);
  }
  // The procedure is replaced after the copy, so every window of the class enters through
  // InitialWndProc.
  wc.lpfnWndProc = TWinControlAccess::InitialWndProc();
  wc.lpszClassName = name.c_str();
  RegisterClassA(&wc);
  ClassProcs()[key] = base;
  return base;
}

// The handler is empty until a program sets one; like the maps above, it is never freed.
std::function<void(std::exception_ptr)>& ExceptionHandler() {
  static auto* handler = new std::function<void(std::exception_ptr)>;
  return *handler;
}

// Without a handler, the error is printed to stderr and swallowed, so message handling carries on.
void HandleException(std::exception_ptr error) {
  if (ExceptionHandler()) {
    ExceptionHandler()(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vcl: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vcl: unknown exception\n");
  }
}

} // namespace internal

// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), font_(std::make_unique<TFont>()) {
  // Perform always goes through WindowProc, so a replacement procedure sees every performed
  // message as well as window messages.
  WindowProc = [this](TMessage& m) { WndProc(m); };
  // Any font change not made while following the parent clears parentFont_, so a font set directly
  // stops tracking the parent.
  font_->OnChange = [this](TObject* /*font*/) {
    if (!followingParent_) {
      parentFont_ = false;
    }
    FontChanged();
  };
}

// Drag, popup and action links are dropped and the mouse capture is cleared before the control
// leaves its parent, so the global never points at a freed control.
TControl::~TControl() {
  DragControlGone();
  SetPopupMenu(nullptr);
  SetAction(nullptr);
  if (gMouseCapture == this) {
    gMouseCapture = nullptr;
  }
  if (parent_ != nullptr) {
    parent_->RemoveControl(this);
  }
}

// The control leaves its old parent first; once inserted, it takes the new parent's font and
// colour if it follows them.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) {
    return;
  }
  if (parent == this) {
    throw EInvalidOperation("A control cannot have itself as its parent");
  }
  if (parent_ != nullptr) {
    parent_->RemoveControl(this);
  }
  if (parent != nullptr) {
    parent->InsertControl(this);
    ParentFontChanged();
    ParentColorChanged();
  }
}

// Negatives become 0, then the maximum applies (0 means none), and the minimum comes last so it
// wins. For example, MinWidth 50, MaxWidth 40 and width 100 give 40, then 50.
void TControl::ClampToConstraints(int* width, int* height) const {
  *width = std::max(*width, 0);
  *height = std::max(*height, 0);
  if (constraints_.MaxWidth > 0) {
    *width = std::min(*width, constraints_.MaxWidth);
  }
  if (constraints_.MaxHeight > 0) {
    *height = std::min(*height, constraints_.MaxHeight);
  }
  *width = std::max(*width, constraints_.MinWidth);
  *height = std::max(*height, constraints_.MinHeight);
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) {
    return;
  }
  align_ = align;
  if (parent_ != nullptr) {
    parent_->Realign();
  }
}

// The current bounds are reapplied so the new limits take effect at once.
void TControl::SetConstraints(TSizeConstraints constraints) {
  constraints_ = constraints;
  SetBounds(left_, top_, width_, height_);
}

// Clamping comes before the comparison, so a request clamped back to the current size counts as no
// resize. OnResize fires only on a size change, not on a move.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  ClampToConstraints(&AWidth, &AHeight);
  bool resized = AWidth != width_ || AHeight != height_;
  bool moved = ALeft != left_ || ATop != top_;
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  if ((moved || resized) && parent_ != nullptr) {
    parent_->Invalidate();
    if (align_ != TAlign::alNone) {
      parent_->Realign();
    }
  }
  if (resized && OnResize) {
    OnResize(this);
  }
}

// The bounds the window reports are stored as they are, without constraints or notifications; only
// negative sizes are raised to 0.
void TControl::UpdateBoundsFromWindow(int ALeft, int ATop, int AWidth, int AHeight) {
  left_ = ALeft;
  top_ = ATop;
  width_ = std::max(AWidth, 0);
  height_ = std::max(AHeight, 0);
}

// The non-client difference is kept: with width 120, client width 100 and v 200, the call is
// SetWidth(220).
void TControl::SetClientWidth(int v) {
  SetWidth(GetWidth() - GetClientWidth() + v);
}

void TControl::SetClientHeight(int v) {
  SetHeight(GetHeight() - GetClientHeight() + v);
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) {
    return;
  }
  visible_ = visible;
  if (parent_ != nullptr) {
    parent_->Invalidate();
    if (align_ != TAlign::alNone) {
      parent_->Realign();
    }
  }
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Invalidate();
}

void TControl::SetText(String text) {
  text_ = std::move(text);
  Invalidate();
}

// A colour set directly always notifies and stops following the parent, even if the value is the
// same; while following the parent, only a real change notifies.
void TControl::SetColor(TColor color) {
  bool changed = color != color_;
  color_ = color;
  if (!followingParent_) {
    parentColor_ = false;
  } else if (!changed) {
    return;
  }
  ColorChanged();
}

// Setting true copies the parent's font at once; setting false keeps the current font.
void TControl::SetParentFont(bool value) {
  parentFont_ = value;
  ParentFontChanged();
}

void TControl::SetParentColor(bool value) {
  parentColor_ = value;
  ParentColorChanged();
}

void TControl::ParentFontChanged() {
  if (parentFont_ && parent_ != nullptr) {
    followingParent_ = true;
    // Assign fires the font's OnChange; followingParent_ keeps that from clearing parentFont_.
    font_->Assign(*parent_->font_);
    followingParent_ = false;
  }
}

void TControl::ParentColorChanged() {
  if (parentColor_ && parent_ != nullptr) {
    followingParent_ = true;
    SetColor(parent_->GetColor());
    followingParent_ = false;
  }
}

void TControl::FontChanged() {
  Perform(CM_FONTCHANGED, 0, 0);
  Invalidate();
}

void TControl::ColorChanged() {
  Perform(CM_COLORCHANGED, 0, 0);
  Invalidate();
}

// Runs at once through WindowProc, not through the window, so it works without a handle. The
// result starts at 0.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{msg, wParam, lParam, 0};
  WindowProc(m);
  return m.Result;
}

// WParam is read as the shift state, and the coordinates are in this control's client space. Only
// the left button's double-click raises OnDblClick.
void TControl::DispatchMouse(TMessage& m) {
  POINT p = PointOf(m.LParam);
  auto shift = static_cast<TShiftState>(m.WParam);
  switch (m.Msg) {
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
    if (OnMouseDown) {
      OnMouseDown(this, m.Msg == WM_LBUTTONDOWN ? TMouseButton::mbLeft : TMouseButton::mbRight,
                  shift, p.x, p.y);
    }
    break;
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
    if (OnMouseUp) {
      OnMouseUp(this, m.Msg == WM_LBUTTONUP ? TMouseButton::mbLeft : TMouseButton::mbRight, shift,
                p.x, p.y);
    }
    break;
  case WM_LBUTTONDBLCLK:
    if (OnDblClick) {
      OnDblClick(this);
    }
    break;
  case WM_MOUSEMOVE:
    if (OnMouseMove) {
      OnMouseMove(this, shift, p.x, p.y);
    }
    break;
  default:
    break;
  }
}

// OnMouseDown runs before an automatic drag is armed on a left press.
void TControl::WndProc(TMessage& Message) {
  if (IsMouseMessage(Message.Msg)) {
    bool windowless = dynamic_cast<TWinControl*>(this) == nullptr;
    // A windowed control's drag is seen in TWinControl::WndProc.
    if (windowless && DragMouse(Message)) {
      return;
    }
    DispatchMouse(Message);
    if (Message.Msg == WM_LBUTTONDOWN && dragMode_ == TDragMode::dmAutomatic) {
      ArmDrag(PointOf(Message.LParam));
    }
    // A control without a window of its own is clicked by its press and release on it.
    if (windowless) {
      // A click needs a release inside 0..width-1 by 0..height-1. With width 80, a release at x=80
      // clears the pending click without clicking.
      if (Message.Msg == WM_LBUTTONDOWN) {
        clickPending_ = true;
      } else if (Message.Msg == WM_LBUTTONUP && clickPending_) {
        clickPending_ = false;
        POINT p = PointOf(Message.LParam);
        if (p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_) {
          Click();
        }
      }
    }
  }
  // CM_CURSORCHANGED is still dispatched after CursorChanged runs.
  if (Message.Msg == CM_CURSORCHANGED) {
    CursorChanged();
  }
  Dispatch(&Message);
}

void TControl::Click() {
  // The program's own OnClick replaces the action's.
  if (OnClick) {
    OnClick(this);
  } else if (action_ != nullptr) {
    action_->Execute();
  }
}

// The rectangle is in the parent's client space; nothing happens while the parent has no window.
void TControl::Invalidate() {
  // Drawn by its parent: the parent repaints the control's rectangle.
  if (parent_ != nullptr && parent_->handle_ != nullptr) {
    RECT r{left_, top_, left_ + width_, top_ + height_};
    InvalidateRect(parent_->handle_, &r, TRUE);
  }
}

// Moving the control to the end of the list puts it on top: PaintControls draws in list order and
// GraphicControlAt searches from the end.
void TControl::BringToFront() {
  if (parent_ != nullptr) {
    auto& list = parent_->controls_;
    list.erase(std::find(list.begin(), list.end(), this));
    list.push_back(this);
    parent_->Invalidate();
  }
}

// Parent offsets are added up to the first ancestor with a window, which the TWinControl override
// converts; a control with no parent returns p unchanged.
POINT TControl::ClientToScreen(POINT p) const {
  if (parent_ == nullptr) {
    return p;
  }
  return parent_->ClientToScreen(POINT{p.x + left_, p.y + top_});
}

POINT TControl::ScreenToClient(POINT p) const {
  if (parent_ == nullptr) {
    return p;
  }
  POINT inParent = parent_->ScreenToClient(p);
  return POINT{inParent.x - left_, inParent.y - top_};
}

// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// RemoveControl clears the child's parent_ first, so the child's destructor does not try to leave
// this list again. The window is destroyed only after all children are gone.
TWinControl::~TWinControl() {
  // The class library frees the controls on a parent with it, whoever owns them.
  while (!controls_.empty()) {
    TControl* last = controls_.back();
    RemoveControl(last);
    delete last;
  }
  DestroyHandle();
}

// The window is made on demand even from const callers, and this throws EInvalidOperation if
// creation fails.
HWND TWinControl::GetHandle() const {
  if (handle_ == nullptr) {
    const_cast<TWinControl*>(this)->CreateHandle();
  }
  return handle_;
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= static_cast<int>(controls_.size())) {
    throw EInvalidOperation("List index out of bounds (" + std::to_string(index) + ")");
  }
  return controls_[static_cast<std::size_t>(index)];
}

// The tab order is the index in the parent's tabList_; it is -1 with no parent or when the control
// is not in the list.
int TWinControl::GetTabOrder() const {
  if (GetParent() == nullptr) {
    return -1;
  }
  const auto& list = GetParent()->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (GetParent() == nullptr) {
    return;
  }
  auto& list = GetParent()->tabList_;
  list.erase(std::find(list.begin(), list.end(), this));
  // The clamp runs after the control's own entry is removed. With three others, an order of 10
  // becomes 3, the last place.
  order = std::clamp(order, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + order, this);
}

void TWinControl::SetFocus() {
  ::SetFocus(GetHandle());
}

// Returns false without a window rather than making one.
bool TWinControl::Focused() const {
  return handle_ != nullptr && GetFocus() == handle_;
}

// Every ancestor must be visible and enabled. The topmost one must have a window that is active,
// focused or holds the focus.
bool TWinControl::CanFocus() const {
  const TWinControl* form = this;
  for (const TWinControl* c = this; c != nullptr; c = c->GetParent()) {
    if (!c->GetVisible() || !c->GetEnabled()) {
      return false;
    }
    form = c;
  }
  if (form->handle_ == nullptr) {
    return false;
  }
  HWND focus = GetFocus();
  return GetActiveWindow() == form->handle_ || focus == form->handle_ ||
         (focus != nullptr && IsChild(form->handle_, focus));
}

// Only digits without Shift and the letters A to Z qualify, and never with Ctrl held. The top
// parent's CM_DIALOGCHAR result decides whether the key was taken.
bool TWinControl::DialogChar(WORD key) {
  bool digit = key >= '0' && key <= '9' && GetKeyState(VK_SHIFT) >= 0;
  if ((!digit && (key < 'A' || key > 'Z')) || GetKeyState(VK_CONTROL) < 0) {
    return false;
  }
  // A plain letter is the control's own when it takes characters (an edit types it).
  if (GetKeyState(VK_MENU) >= 0 && (Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) != 0) {
    return false;
  }
  return TopParent()->Perform(CM_DIALOGCHAR, key, 0) != 0;
}

String TWinControl::GetText() const {
  if (handle_ == nullptr) {
    return text_;
  }
  // The buffer has one extra byte for the terminator and is then cut to the count actually copied,
  // so a failed read gives an empty string.
  int length = GetWindowTextLengthA(handle_);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  int n = GetWindowTextA(handle_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

// text_ is always stored, so a window made later gets it through CreateParams.
void TWinControl::SetText(String text) {
  CheckThread(this);
  text_ = std::move(text);
  if (handle_ != nullptr) {
    SetWindowTextA(handle_, text_.c_str());
    if (defaultProc_ == DefWindowProcA) {
      Invalidate(); // a caption it paints itself (a panel's)
    }
  }
}

// Without a window, the bounds are stored and the control's own children realigned at once.
void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  CheckThread(this);
  ClampToConstraints(&AWidth, &AHeight);
  if (handle_ == nullptr) {
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    Realign(); // with a window, its WM_SIZE does it
    return;
  }
  bool changed =
      ALeft != GetLeft() || ATop != GetTop() || AWidth != GetWidth() || AHeight != GetHeight();
  // The window reports its new place back (WM_WINDOWPOSCHANGED), which updates the bounds.
  UpdateBoundsFromWindow(ALeft, ATop, AWidth, AHeight);
  SetWindowPos(handle_, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  if (changed && GetAlign() != TAlign::alNone && GetParent() != nullptr) {
    GetParent()->Realign();
  }
}

// Calls nest as a counter; only the call that brings it to zero realigns, and calls at zero are
// ignored.
void TWinControl::EnableAlign() {
  if (alignDisabled_ > 0 && --alignDisabled_ == 0) {
    Realign();
  }
}

// Returns while alignment is disabled or already running, since the children's SetBounds calls can
// come back here. A negative alignedWidth_ means the first run: the size is only recorded and no
// anchors are applied.
void TWinControl::Realign() {
  if (alignDisabled_ > 0 || aligning_) {
    return;
  }
  aligning_ = true;
  int width = GetClientWidth();
  int height = GetClientHeight();
  // Anchored controls keep their distances to the edges they are anchored to.
  if (alignedWidth_ >= 0 && (width != alignedWidth_ || height != alignedHeight_)) {
    int dw = width - alignedWidth_;
    int dh = height - alignedHeight_;
    // Iterating over a copy keeps the loop valid if a SetBounds handler adds or removes controls.
    for (TControl* c : std::vector<TControl*>(controls_)) {
      if (c->GetAlign() != TAlign::alNone) {
        continue;
      }
      TAnchors a = c->GetAnchors();
      int l = c->GetLeft();
      int t = c->GetTop();
      int w = c->GetWidth();
      int h = c->GetHeight();
      // With both edges anchored the size grows; with one, the control moves. If the client width
      // goes from 100 to 150 (dw 50), a control at left 10 anchored only right moves to left 60.
      if ((a & akRight) != 0) {
        ((a & akLeft) != 0 ? w : l) += dw;
      }
      if ((a & akBottom) != 0) {
        ((a & akTop) != 0 ? h : t) += dh;
      }
      if (l != c->GetLeft() || t != c->GetTop() || w != c->GetWidth() || h != c->GetHeight()) {
        c->SetBounds(l, t, w, h);
      }
    }
  }
  alignedWidth_ = width;
  alignedHeight_ = height;

  // rest starts as the whole client area and goes through AdjustClientRect before aligned controls
  // take space from it.
  RECT rest{0, 0, width, height};
  AdjustClientRect(rest);
  // Only visible controls of one alignment are collected. The stable sort keeps list order when
  // positions tie.
  auto group = [this](TAlign align) {
    std::vector<TControl*> members;
    for (TControl* c : controls_) {
      if (c->GetAlign() == align && c->GetVisible()) {
        members.push_back(c);
      }
    }
    // Each group in the order of its places: from the edge it fills inwards.
    std::stable_sort(members.begin(), members.end(), [align](TControl* a, TControl* b) {
      switch (align) {
      case TAlign::alTop:
        return a->GetTop() < b->GetTop();
      case TAlign::alBottom:
        return a->GetTop() + a->GetHeight() > b->GetTop() + b->GetHeight();
      case TAlign::alLeft:
        return a->GetLeft() < b->GetLeft();
      case TAlign::alRight:
        return a->GetLeft() + a->GetWidth() > b->GetLeft() + b->GetWidth();
      default:
        return false;
      }
    });
    return members;
  };
  // Top and bottom bars span the full width, left and right bars fill the height between them, and
  // client controls get what is left. On a 200x100 client, a 20-high top bar and a 50-wide left
  // bar give top (0,0,200,20), left (0,20,50,80) and client (50,20,150,80).
  for (TControl* c : group(TAlign::alTop)) {
    c->SetBounds(rest.left, rest.top, rest.right - rest.left, c->GetHeight());
    // The area advances by the height read after SetBounds, so a size changed by constraints is
    // what counts.
    rest.top += c->GetHeight();
  }
  for (TControl* c : group(TAlign::alBottom)) {
    c->SetBounds(rest.left, rest.bottom - c->GetHeight(), rest.right - rest.left, c->GetHeight());
    rest.bottom -= c->GetHeight();
  }
  for (TControl* c : group(TAlign::alLeft)) {
    // The height is kept from going negative when the top and bottom bars overlap.
    c->SetBounds(rest.left, rest.top, c->GetWidth(), std::max(rest.bottom - rest.top, LONG{0}));
    rest.left += c->GetWidth();
  }
  for (TControl* c : group(TAlign::alRight)) {
    c->SetBounds(rest.right - c->GetWidth(), rest.top, c->GetWidth(),
                 std::max(rest.bottom - rest.top, LONG{0}));
    rest.right -= c->GetWidth();
  }
  for (TControl* c : group(TAlign::alClient)) {
    c->SetBounds(rest.left, rest.top, std::max(rest.right - rest.left, LONG{0}),
                 std::max(rest.bottom - rest.top, LONG{0}));
  }
  aligning_ = false;
}

// An existing window is shown or hidden. A control shown under a parent that has a window gets its
// own window now.
void TWinControl::SetVisible(bool visible) {
  CheckThread(this);
  if (GetVisible() == visible) {
    return;
  }
  TControl::SetVisible(visible);
  if (handle_ != nullptr) {
    ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
  } else if (visible && GetParent() != nullptr && GetParent()->HandleAllocated()) {
    HandleNeeded();
  }
}

void TWinControl::SetEnabled(bool enabled) {
  CheckThread(this);
  TControl::SetEnabled(enabled);
  if (handle_ != nullptr) {
    EnableWindow(handle_, enabled ? TRUE : FALSE);
  }
}

// The client rectangle of the window is used when there is one; otherwise the TControl value is
// returned.
int TWinControl::GetClientWidth() const {
  RECT r{};
  if (handle_ != nullptr && GetClientRect(handle_, &r)) {
    return r.right - r.left;
  }
  return TControl::GetClientWidth();
}

int TWinControl::GetClientHeight() const {
  RECT r{};
  if (handle_ != nullptr && GetClientRect(handle_, &r)) {
    return r.bottom - r.top;
  }
  return TControl::GetClientHeight();
}

// The whole window is repainted; without a window nothing happens, unlike the TControl version,
// which asks the parent.
void TWinControl::Invalidate() {
  if (handle_ != nullptr) {
    InvalidateRect(handle_, nullptr, TRUE);
  }
}

// The window's Z order follows the list order.
void TWinControl::BringToFront() {
  TControl::BringToFront();
  if (handle_ != nullptr) {
    SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

POINT TWinControl::ClientToScreen(POINT p) const {
  if (handle_ != nullptr) {
    ::ClientToScreen(handle_, &p);
    return p;
  }
  return TControl::ClientToScreen(p);
}

POINT TWinControl::ScreenToClient(POINT p) const {
  if (handle_ != nullptr) {
    ::ScreenToClient(handle_, &p);
    return p;
  }
  return TControl::ScreenToClient(p);
}

// busy_ counts the messages in progress on this control or its descendants. When it reaches zero
// with a free pending, either CM_RELEASE is posted so the free happens in a later message, or the
// object is deleted and must not be touched again. Every other decrement calls MessageDone.
void TWinControl::Busy(int delta, bool repost) {
  busy_ += delta;
  if (delta < 0) {
    if (busy_ == 0 && freePending_) {
      if (repost && handle_ != nullptr) {
        freePending_ = false;
        PostMessageA(handle_, CM_RELEASE, 0, 0);
        return;
      }
      delete this;
      return;
    }
    MessageDone();
  }
}

// The control is deleted at once when no message is in progress; otherwise the last Busy(-1) frees
// it.
void TWinControl::FreeWhenIdle() {
  if (busy_ == 0) {
    delete this;
  } else {
    freePending_ = true;
  }
}

TWinControl* TWinControl::TopParent() {
  TWinControl* top = this;
  while (top->GetParent() != nullptr) {
    top = top->GetParent();
  }
  return top;
}

// Only windows recorded here are found; any other handle gives null.
TWinControl* TWinControl::FindControl(HWND window) {
  if (window == nullptr) {
    return nullptr;
  }
  auto it = Windows().find(window);
  return it != Windows().end() ? it->second : nullptr;
}

// The window class name comes from the dynamic type, so each subclass gets its own class.
String TWinControl::ClassName() const {
  return WindowClassNameOf(typeid(*this));
}

// The namespace is stripped, e.g. "vcl::TButton" becomes "TButton". If demangling fails, the
// mangled name is used.
String WindowClassNameOf(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  if (std::size_t colon = name.rfind("::"); colon != std::string::npos) {
    name = name.substr(colon + 2);
  }
  return name;
}

// Every control starts as a clipping child window. WndParent reads the parent's handle_ without
// making it; CreateHandle makes sure the parent has its window first.
void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Caption = text_;
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (GetVisible()) {
    Params.Style |= WS_VISIBLE;
  }
  if (!GetEnabled()) {
    Params.Style |= WS_DISABLED;
  }
  if (tabStop_) {
    Params.Style |= WS_TABSTOP;
  }
  Params.X = GetLeft();
  Params.Y = GetTop();
  Params.Width = GetWidth();
  Params.Height = GetHeight();
  Params.WndParent = GetParent() != nullptr ? GetParent()->handle_ : nullptr;
  Params.WinClassName = ClassName();
}

// Making the parent's window also makes this one, so there may be nothing left to do.
void TWinControl::CreateHandle() {
  if (GetParent() != nullptr && !GetParent()->HandleAllocated()) {
    // The parent makes its children's windows after its own, ours among them.
    GetParent()->HandleNeeded();
    if (handle_ != nullptr) {
      return;
    }
  }
  TCreateParams params;
  CreateParams(params);
  defaultProc_ = internal::RegisterWindowClass(params.WinClassName, params.Superclass);
  // tCreating is saved and restored, so a window made while another is being made still binds the
  // right object in InitialWndProc.
  TWinControl* outer = tCreating;
  tCreating = this;
  HWND window = CreateWindowExA(params.ExStyle, params.WinClassName.c_str(), params.Caption.c_str(),
                                params.Style, params.X, params.Y, params.Width, params.Height,
                                params.WndParent, nullptr, nullptr, nullptr);
  tCreating = outer;
  if (window == nullptr) {
    throw EInvalidOperation("Error creating window " + params.WinClassName);
  }
  handle_ = window;
  Windows()[window] = this;
  // The font is sent before CreateWnd. Children's windows come after this one exists, over a copy
  // of the list in case creation changes it.
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont()->GetHandle()), FALSE);
  CreateWnd();
  for (TControl* child : std::vector<TControl*>(controls_)) {
    if (auto* windowed = dynamic_cast<TWinControl*>(child); windowed != nullptr) {
      windowed->HandleNeeded();
    }
  }
}

// The map entry and handle_ are cleared before DestroyWindow. Child windows go with their parent
// window, so only the records in the subtree are cleared.
void TWinControl::DestroyHandle() {
  if (handle_ == nullptr) {
    return;
  }
  HWND window = handle_;
  // From here on the window's messages go to its class's own procedure: the object is going.
  Windows().erase(window);
  handle_ = nullptr;
  for (TControl* child : controls_) {
    if (auto* windowed = dynamic_cast<TWinControl*>(child); windowed != nullptr) {
      windowed->ForgetHandleTree();
    }
  }
  DestroyWindow(window);
}

// Clears the records of the whole subtree without destroying any window.
void TWinControl::ForgetHandleTree() {
  if (handle_ != nullptr) {
    Windows().erase(handle_);
    handle_ = nullptr;
  }
  for (TControl* child : controls_) {
    if (auto* windowed = dynamic_cast<TWinControl*>(child); windowed != nullptr) {
      windowed->ForgetHandleTree();
    }
  }
}

// The window is destroyed and remade under the new parent if that parent has one; otherwise it is
// made later on demand.
void TWinControl::SetParent(TWinControl* parent) {
  if (parent == GetParent()) {
    return;
  }
  DestroyHandle();
  TControl::SetParent(parent);
  if (parent != nullptr && parent->HandleAllocated()) {
    HandleNeeded();
  }
}

// Windowed children join the end of the tab order; adding an aligned child realigns at once.
void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  control->parent_ = this;
  if (auto* windowed = dynamic_cast<TWinControl*>(control); windowed != nullptr) {
    tabList_.push_back(windowed);
  }
  if (control->GetAlign() != TAlign::alNone) {
    Realign();
  }
}

// The capture is cleared so the global never names a control that has left.
void TWinControl::RemoveControl(TControl* control) {
  if (gMouseCapture == control) {
    gMouseCapture = nullptr;
  }
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), control), tabList_.end());
  control->parent_ = nullptr;
}

// The search goes from the end, so the front-most control wins; only visible, enabled, windowless
// children count. p is in this control's client space.
TControl* TWinControl::GraphicControlAt(POINT p) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (dynamic_cast<TWinControl*>(c) == nullptr && c->GetVisible() && c->GetEnabled() &&
        p.x >= c->GetLeft() && p.y >= c->GetTop() && p.x < c->GetLeft() + c->GetWidth() &&
        p.y < c->GetTop() + c->GetHeight()) {
      return c;
    }
  }
  return nullptr;
}

void TWinControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
  // child != this keeps a window's notifications about itself from being reflected back to itself.
  case WM_COMMAND:
    // A control's notification goes back to the control it came from.
    if (TWinControl* child = FindControl(reinterpret_cast<HWND>(Message.LParam));
        child != nullptr && child != this) {
      Message.Result = child->Perform(CN_COMMAND, Message.WParam, Message.LParam);
      return;
    }
    break;
  case WM_DRAWITEM:
    if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(Message.LParam)) {
      if (TWinControl* child = FindControl(item->hwndItem); child != nullptr && child != this) {
        Message.Result = child->Perform(CN_DRAWITEM, Message.WParam, Message.LParam);
        return;
      }
    }
    break;
  case WM_MEASUREITEM:
    if (const auto* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(Message.LParam)) {
      auto* window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(item->CtlID));
      if (TWinControl* child = FindControl(window); child != nullptr && child != this) {
        Message.Result = child->Perform(CN_MEASUREITEM, Message.WParam, Message.LParam);
        return;
      }
    }
    break;
  case WM_HSCROLL:
  case WM_VSCROLL:
    // A bar's scroll report names the bar; a window's own scroll bars send none.
    if (TWinControl* child = FindControl(reinterpret_cast<HWND>(Message.LParam));
        Message.LParam != 0 && child != nullptr && child != this) {
      // CN_BASE plus the message gives the CN_ code for that scroll message.
      Message.Result = child->Perform(CN_BASE + Message.Msg, Message.WParam, Message.LParam);
      return;
    }
    break;
  case WM_NOTIFY:
    if (const auto* header = reinterpret_cast<const NMHDR*>(Message.LParam)) {
      if (TWinControl* child = FindControl(header->hwndFrom); child != nullptr && child != this) {
        Message.Result = child->Perform(CN_NOTIFY, Message.WParam, Message.LParam);
        return;
      }
    }
    break;
  // For any part the flags mark as unchanged, the stored value is kept; the message then goes on
  // to default handling.
  case WM_WINDOWPOSCHANGED:
    if (const auto* pos = reinterpret_cast<const WINDOWPOS*>(Message.LParam)) {
      UpdateBoundsFromWindow((pos->flags & SWP_NOMOVE) != 0 ? GetLeft() : pos->x,
                             (pos->flags & SWP_NOMOVE) != 0 ? GetTop() : pos->y,
                             (pos->flags & SWP_NOSIZE) != 0 ? GetWidth() : pos->cx,
                             (pos->flags & SWP_NOSIZE) != 0 ? GetHeight() : pos->cy);
    }
    break;
  case WM_SIZE:
    // Children are realigned first, then base handling runs, then OnResize; the return skips the
    // base call at the end.
    Realign();
    TControl::WndProc(Message);
    if (OnResize) {
      OnResize(this);
    }
    return;
  case WM_SETFOCUS:
    if (OnEnter) {
      OnEnter(this);
    }
    break;
  case WM_KILLFOCUS:
    if (OnExit) {
      OnExit(this);
    }
    break;
  case WM_CONTEXTMENU:
    if (ContextPopup(Message)) {
      return;
    }
    break;
  case WM_SETCURSOR:
    if (DragCursor(Message) || CursorMessage(Message)) {
      return;
    }
    break;
  case WM_KEYDOWN:
    if (CancelDragKey(static_cast<WORD>(Message.WParam))) {
      qnvuser::TakeKey(handle_);
      return;
    }
    // Shortcuts come first, then the form sees its children's keys (KeyPreview, its Default and
    // Cancel buttons), then the control's OnKeyDown; last the key may be a mnemonic.
    if (IsMenuKey(static_cast<WORD>(Message.WParam))) {
      qnvuser::TakeKey(handle_);
      return;
    }
    if (TWinControl* top = TopParent(); top != this && HandleAllocated()) {
      // The control itself travels in lParam; a nonzero result means the form took the key.
      if (top->Perform(CM_CHILDKEY, Message.WParam, reinterpret_cast<LPARAM>(this)) != 0) {
        return;
      }
    }
    if (RunKeyHandler(OnKeyDown, this, Message)) {
      return;
    }
    // A mnemonic is tried last, with whatever key the handler left in WParam.
    if (DialogChar(static_cast<WORD>(Message.WParam))) {
      qnvuser::TakeKey(handle_);
      return;
    }
    break;
  case WM_KEYUP:
    if (RunKeyHandler(OnKeyUp, this, Message)) {
      return;
    }
    break;
  case CM_DIALOGCHAR:
    // Each child in turn, those without a window too, until one takes it.
    for (int i = 0; i < GetControlCount(); ++i) {
      if (Controls(i)->Perform(CM_DIALOGCHAR, Message.WParam, Message.LParam) != 0) {
        // A result of 1 stops the search; DialogChar reads a nonzero result as taken.
        Message.Result = 1;
        return;
      }
    }
    break;
  default:
    if (IsMouseMessage(Message.Msg)) {
      // A started drag takes the mouse from every control, windowless ones on this one too.
      if (DragMouse(Message)) {
        if (Message.Msg == WM_LBUTTONUP) {
          // The end of a drag also ends the windowless capture.
          gMouseCapture = nullptr;
        }
        return;
      }
      // The mouse over a control without a window is that control's.
      POINT p = PointOf(Message.LParam);
      // The capture applies only while the captured control is still on this parent, so a release
      // outside it still reaches it. Coordinates are moved into the target's space.
      TControl* target = gMouseCapture != nullptr && gMouseCapture->GetParent() == this
                             ? gMouseCapture
                             : GraphicControlAt(p);
      if (target != nullptr) {
        if (Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_RBUTTONDOWN) {
          gMouseCapture = target;
        } else if (Message.Msg == WM_LBUTTONUP || Message.Msg == WM_RBUTTONUP) {
          gMouseCapture = nullptr;
        }
        POINT local{p.x - target->GetLeft(), p.y - target->GetTop()};
        Message.Result = target->Perform(Message.Msg, Message.WParam, ParamOf(local));
        // The window's default handling still follows (a right button's context menu).
        if (Message.Result == 0 && handle_ != nullptr) {
          // This calls DefWindowProcA directly, not the superclass procedure.
          Message.Result = DefWindowProcA(handle_, Message.Msg, Message.WParam, Message.LParam);
        }
        return;
      }
    }
    break;
  }
  TControl::WndProc(Message);
}

void TWinControl::FontChanged() {
  if (handle_ != nullptr) {
    // The window gets the new font with a redraw. Children that follow the parent's font then copy
    // it, over a copy of the list.
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont()->GetHandle()), TRUE);
  }
  TControl::FontChanged();
  for (TControl* c : std::vector<TControl*>(controls_)) {
    c->ParentFontChanged();
  }
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  for (TControl* c : std::vector<TControl*>(controls_)) {
    c->ParentColorChanged();
  }
}

// Each windowless child draws with the origin at its top-left and is clipped to its size. SaveDC
// and RestoreDC undo that per child, and later children draw over earlier ones.
void TWinControl::PaintControls(HDC dc) {
  for (TControl* c : std::vector<TControl*>(controls_)) {
    if (dynamic_cast<TWinControl*>(c) != nullptr || !c->GetVisible()) {
      continue;
    }
    int saved = SaveDC(dc);
    OffsetViewportOrgEx(dc, c->GetLeft(), c->GetTop(), nullptr);
    IntersectClipRect(dc, 0, 0, c->GetWidth(), c->GetHeight());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    RestoreDC(dc, saved);
  }
}

void TWinControl::WMPaint(TMessage& m) {
  // A control with no superclass procedure paints itself and then its windowless children.
  // Otherwise the superclass paints first, and the children are drawn over it only if any are
  // visible.
  bool own = defaultProc_ == nullptr || defaultProc_ == DefWindowProcA;
  if (!own) {
    // The class it stands for paints itself (Qt's control) first.
    m.Result = CallWindowProcA(defaultProc_, handle_, m.Msg, m.WParam, m.LParam);
    bool graphic = std::any_of(controls_.begin(), controls_.end(), [](TControl* c) {
      return dynamic_cast<TWinControl*>(c) == nullptr && c->GetVisible();
    });
    if (!graphic || handle_ == nullptr) {
      return;
    }
  }
  PAINTSTRUCT ps{};
  // A DC passed in WParam is used as it is; otherwise painting is bracketed by BeginPaint and
  // EndPaint.
  HDC dc = m.WParam != 0 ? reinterpret_cast<HDC>(m.WParam) : BeginPaint(handle_, &ps);
  if (dc == nullptr) {
    return;
  }
  if (own) {
    PaintWindow(dc);
  }
  PaintControls(dc);
  if (m.WParam == 0) {
    EndPaint(handle_, &ps);
  }
  m.Result = 0;
}

// Nothing happens without a window.
void TWinControl::DefaultHandler(void* message) {
  auto* m = static_cast<TMessage*>(message);
  if (handle_ == nullptr) {
    return;
  }
  switch (m->Msg) {
  // The client area is filled with the control's colour, and a result of 1 reports it erased.
  case WM_ERASEBKGND:
    if (m->WParam != 0) {
      RECT r{};
      GetClientRect(handle_, &r);
      HBRUSH brush = CreateSolidBrush(ColorToRGB(GetColor()));
      FillRect(reinterpret_cast<HDC>(m->WParam), &r, brush);
      DeleteObject(brush);
      m->Result = 1;
      return;
    }
    break;
  case WM_PAINT:
    WMPaint(*m);
    return;
  default:
    break;
  }
  m->Result = CallWindowProcA(defaultProc_ != nullptr ? defaultProc_ : DefWindowProcA, handle_,
                              m->Msg, m->WParam, m->LParam);
}

// The first message sent during CreateWindowExA binds the window to tCreating, but only while that
// control has no handle yet. A window with no object, such as one after DestroyHandle, goes to its
// class's base procedure.
LRESULT CALLBACK TWinControl::InitialWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinControl* control = FindControl(window);
  if (control == nullptr && tCreating != nullptr && tCreating->handle_ == nullptr) {
    control = tCreating;
    control->handle_ = window;
    Windows()[window] = control;
  }
  if (control == nullptr) {
    return CallWindowProcA(ProcOfClass(window), window, msg, wParam, lParam);
  }
  TMessage m{msg, wParam, lParam, 0};
  // A message of a control holds its parents too: a form is not freed while a handler of one of
  // its controls runs.
  constexpr std::size_t kInline = 16;
  // Up to 16 holders fit in a fixed array, so a message costs no allocation unless nesting goes
  // deeper.
  std::array<TWinControl*, kInline> inlineHolders{};
  std::vector<TWinControl*> moreHolders; // only for controls nested deeper than kInline
  std::size_t held = 0;
  for (TWinControl* c = control; c != nullptr; c = c->GetParent()) {
    if (held < kInline) {
      inlineHolders[held] = c;
    } else {
      moreHolders.push_back(c);
    }
    ++held;
    ++c->busy_;
  }
  // Exceptions are caught here and passed to HandleException, so none leaves the window procedure.
  try {
    control->WindowProc(m);
  } catch (...) {
    internal::HandleException(std::current_exception());
  }
  // WM_NCDESTROY is a window's last message, so the binding is dropped if it still names this
  // control.
  if (msg == WM_NCDESTROY) {
    if (FindControl(window) == control) {
      Windows().erase(window);
      control->handle_ = nullptr;
    }
  }
  // The pointers were gathered before the handler ran, since GetParent cannot be read from a freed
  // control. m is local, so its result can still be returned.
  for (std::size_t i = 0; i < held; ++i) {
    // The last may free the whole tree: nothing of it after this.
    (i < kInline ? inlineHolders[i] : moreHolders[i - kInline])->Busy(-1);
  }
  return m.Result;
}

// TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

// Painting happens only for a WM_PAINT that carries a DC, as PaintControls sends; every other
// message is ignored.
void TGraphicControl::DefaultHandler(void* message) {
  auto* m = static_cast<TMessage*>(message);
  if (m->Msg == WM_PAINT && m->WParam != 0) {
    Paint(reinterpret_cast<HDC>(m->WParam));
  }
}

} // namespace vcl
