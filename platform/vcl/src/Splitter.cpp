/*
 * Implements a draggable bar that resizes the sibling control docked against it. A left-button
 * press runs StartSizing, which finds that sibling through FindResized, records the pointer and
 * the sibling's size, and computes the largest size allowed. Each mouse move then runs Track,
 * which clamps the new size, lets OnCanResize veto or change it, and applies it through Resize.
 * The release fires OnMoved only if the size differs from the one at the press. resized_ being
 * non-null marks a drag in progress.
 */
#include "ExtCtrls.h"

namespace vcl {

namespace {

// The coordinates are cast through SHORT so that positions left of or above the control come out
// negative instead of as large positive words.
POINT PointOf(LPARAM lParam) {
  return {static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

} // namespace

// Starts as a 3-pixel bar docked left, which SetAlign turns into a west-east sizing cursor.
TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 3, 100);
  SetAlign(TAlign::alLeft);
}

void TSplitter::SetAlign(TAlign align) {
  TGraphicControl::SetAlign(align);
  SetCursor(Horizontal() ? crSizeWE : crSizeNS);
}

// "Horizontal" here means the bar drags along x, as it does for left and right docking.
bool TSplitter::Horizontal() const {
  return GetAlign() == TAlign::alLeft || GetAlign() == TAlign::alRight;
}

int TSplitter::SizeOf(const TControl* control) const {
  return Horizontal() ? control->GetWidth() : control->GetHeight();
}

// Picks the first visible sibling with the same alignment whose near edge meets the bar's far
// edge. For a left-docked bar at x = 120, a sibling with left 0 and width 120 qualifies.
TControl* TSplitter::FindResized() const {
  TWinControl* parent = GetParent();
  if (parent == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < parent->GetControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == this || !c->GetVisible() || c->GetAlign() != GetAlign()) {
      continue;
    }
    bool touches = false;
    switch (GetAlign()) {
    case TAlign::alLeft:
      touches = c->GetLeft() + c->GetWidth() == GetLeft();
      break;
    case TAlign::alRight:
      touches = c->GetLeft() == GetLeft() + GetWidth();
      break;
    case TAlign::alTop:
      touches = c->GetTop() + c->GetHeight() == GetTop();
      break;
    case TAlign::alBottom:
      touches = c->GetTop() == GetTop() + GetHeight();
      break;
    default:
      break;
    }
    if (touches) {
      return c;
    }
  }
  return nullptr;
}

// Without a touching sibling no drag begins, and later moves and the release are ignored.
void TSplitter::StartSizing(POINT at) {
  resized_ = FindResized();
  if (resized_ == nullptr) {
    return;
  }
  down_ = at;
  sizeAtPress_ = SizeOf(resized_);
  // The most the control may take: the parent's room less what the other controls aligned
  // along the same axis hold (this bar among them), and MinSize left for the rest.
  TWinControl* parent = GetParent();
  int room = Horizontal() ? parent->GetClientWidth() : parent->GetClientHeight();
  int held = 0;
  for (int i = 0; i < parent->GetControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    TAlign a = c->GetAlign();
    bool sameAxis = Horizontal() ? (a == TAlign::alLeft || a == TAlign::alRight)
                                 : (a == TAlign::alTop || a == TAlign::alBottom);
    if (c != resized_ && c->GetVisible() && sameAxis) {
      held += SizeOf(c);
    }
  }
  // For client width 600, a fixed 150-pixel sibling, the 3-pixel bar and a minSize_ of 30,
  // maxSize_ is 600 - 153 - 30 = 417. The bar itself is in held because only resized_ is left out
  // of the sum.
  maxSize_ = room - held - minSize_;
}

void TSplitter::Track(POINT at) {
  // The pointer's way from the press, in the bar's own coordinates: the bar moves with the
  // control as it is resized, so this stays the way from where the drag started.
  int moved = Horizontal() ? at.x - down_.x : at.y - down_.y;
  // Dragging away from the docked edge grows left and top controls but shrinks right and bottom
  // ones, so the sign of moved flips for those.
  bool grows = GetAlign() == TAlign::alLeft || GetAlign() == TAlign::alTop;
  int size = SizeOf(resized_) + (grows ? moved : -moved);
  // The maximum is applied first and the minimum second, so when maxSize_ falls below minSize_ the
  // result is minSize_.
  if (size > maxSize_) {
    size = maxSize_;
  }
  if (size < minSize_) {
    size = minSize_;
  }
  bool accept = true;
  if (OnCanResize) {
    // The handler may lower the size or clear accept; a size equal to the current one is not
    // applied.
    OnCanResize(this, size, accept);
  }
  if (accept && size != SizeOf(resized_)) {
    Resize(size);
  }
}

void TSplitter::Resize(int size) {
  TControl* c = resized_;
  switch (GetAlign()) {
  case TAlign::alLeft:
    c->SetWidth(size);
    break;
  case TAlign::alTop:
    c->SetHeight(size);
    break;
  case TAlign::alRight:
    // Right- and bottom-docked controls keep their far edge fixed and move their near edge, so the
    // left becomes the old right edge minus the new width.
    c->SetBounds(c->GetLeft() + c->GetWidth() - size, c->GetTop(), size, c->GetHeight());
    break;
  case TAlign::alBottom:
    c->SetBounds(c->GetLeft(), c->GetTop() + c->GetHeight() - size, c->GetWidth(), size);
    break;
  default:
    break;
  }
}

void TSplitter::WndProc(TMessage& Message) {
  switch (Message.Msg) {
  case WM_LBUTTONDOWN:
    StartSizing(PointOf(Message.LParam));
    break;
  case WM_MOUSEMOVE:
    if (resized_ != nullptr) {
      Track(PointOf(Message.LParam));
    }
    break;
  case WM_LBUTTONUP:
    if (resized_ != nullptr) {
      bool changed = SizeOf(resized_) != sizeAtPress_;
      resized_ = nullptr;
      if (changed && OnMoved) {
        OnMoved(this);
      }
    }
    break;
  default:
    break;
  }
  // Every message, the handled ones included, still reaches the base class.
  TGraphicControl::WndProc(Message);
}

// Fills the whole client area with the control's colour; the brush is deleted right after use.
void TSplitter::Paint(HDC DC) {
  RECT r{0, 0, GetWidth(), GetHeight()};
  HBRUSH brush = CreateSolidBrush(ColorToRGB(GetColor()));
  FillRect(DC, &r, brush);
  DeleteObject(brush);
}

} // namespace vcl
