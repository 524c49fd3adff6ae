// The drag manager: a drag between the program's own controls, followed on the mouse messages
// the controls get, not on the desktop's drag and drop, so it behaves the same offscreen. The
// pressed control keeps getting the moves and the release (the implicit grab of a press); once
// the drag has started they are the drag's: the source sees no moves (a list's press-and-move
// selection stops) and no OnMouseUp.
#include <cstdlib>

#include "Controls.h"
#include "Forms.h"
#include "VclInternal.h"

namespace vcl {

namespace {

// How far the pointer moves with the button down before a press becomes a drag.
constexpr int kDragThreshold = 5;

struct DragState {
  TControl* source = nullptr;
  bool started = false; // past the threshold, or begun at once
  bool ending = false;  // DragDone's handlers are running
  POINT start{};        // screen
  int threshold = kDragThreshold;
  TControl* target = nullptr;
  bool accepted = false;
  POINT pos{}; // screen, the last place the drag was taken to
};

DragState gDrag;

bool Same(POINT a, POINT b) {
  return a.x == b.x && a.y == b.y;
}

TDragMessage MessageOf(TDragState state) {
  switch (state) {
  case TDragState::dsDragEnter:
    return TDragMessage::dmDragEnter;
  case TDragState::dsDragLeave:
    return TDragMessage::dmDragLeave;
  default:
    return TDragMessage::dmDragMove;
  }
}

bool DragOn() {
  return gDrag.source != nullptr && gDrag.started && !gDrag.ending;
}

} // namespace

void TControl::BeginDrag(bool Immediate, int Threshold) {
  if (gDrag.source != nullptr) {
    return;
  }
  gDrag = DragState{};
  gDrag.source = this;
  GetCursorPos(&gDrag.start);
  gDrag.threshold = Threshold < 0 ? kDragThreshold : Threshold;
  if (Immediate) {
    gDrag.started = true;
    DragTo(gDrag.start);
  }
}

void TControl::ArmDrag(POINT at) {
  // A press that was never followed by its release (the grab was lost) leaves a stale arming.
  if (gDrag.source != nullptr && gDrag.started) {
    return;
  }
  gDrag = DragState{};
  gDrag.source = this;
  gDrag.start = ClientToScreen(at);
}

void TControl::EndDrag(bool Drop) {
  if (gDrag.source == this) {
    DragDone(Drop);
  }
}

bool TControl::Dragging() const {
  return gDrag.source == this;
}

bool TControl::DragMouse(TMessage& Message) {
  if (gDrag.source == nullptr || gDrag.ending) {
    return false;
  }
  POINT screen = ClientToScreen(internal::PointOf(Message.LParam));
  switch (Message.Msg) {
  case WM_MOUSEMOVE:
    if (!gDrag.started) {
      if (this != gDrag.source) {
        return false;
      }
      if ((Message.WParam & MK_LBUTTON) == 0) {
        gDrag = DragState{}; // the button came up where we did not see it
        return false;
      }
      if (std::abs(screen.x - gDrag.start.x) < gDrag.threshold &&
          std::abs(screen.y - gDrag.start.y) < gDrag.threshold) {
        return false;
      }
      gDrag.started = true;
    }
    DragTo(screen);
    return true;
  case WM_LBUTTONDOWN:
    return gDrag.started; // a drag begun at once ends at the release of the next click
  case WM_LBUTTONUP:
    if (!gDrag.started) {
      if (this == gDrag.source) {
        gDrag = DragState{}; // a click, no drag
      }
      return false;
    }
    // The window's own control sees its press end (a pressed button comes up, a list lets go).
    if (this == gDrag.source) {
      if (auto* windowed = dynamic_cast<TWinControl*>(this)) {
        windowed->Dispatch(&Message);
      }
    }
    if (DragOn()) {
      if (!Same(screen, gDrag.pos)) {
        DragTo(screen);
      }
      DragDone(true);
    }
    return true;
  default:
    return false;
  }
}

TControl* TControl::DragTargetAt(POINT screen) {
  TWinControl* control = nullptr;
  for (HWND window = WindowFromPoint(screen); window != nullptr;
       window = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0 ? ::GetParent(window)
                                                                    : nullptr) {
    if ((control = TWinControl::FindControl(window)) != nullptr) {
      break;
    }
  }
  if (control == nullptr || !control->GetEnabled()) {
    return nullptr;
  }
  TControl* windowless = control->GraphicControlAt(control->ScreenToClient(screen));
  return windowless != nullptr ? windowless : control;
}

bool TControl::AskTarget(TControl* target, TDragState state, POINT screen) {
  POINT p = target->ScreenToClient(screen);
  bool accept = false;
  if (target->OnDragOver) {
    accept = true;
    target->OnDragOver(target, gDrag.source, p.x, p.y, state, accept);
  }
  // The handler may have freed the target or ended the drag.
  if (gDrag.target == target && DragOn()) {
    target->DragTargetNotify(MessageOf(state), p.x, p.y, accept);
  }
  return accept;
}

void TControl::DragTo(POINT screen) {
  gDrag.pos = screen;
  TControl* target = DragTargetAt(screen);
  if (target != gDrag.target) {
    if (TControl* left = gDrag.target) {
      AskTarget(left, TDragState::dsDragLeave, screen);
      if (!DragOn()) {
        return;
      }
    }
    gDrag.target = target;
    gDrag.accepted = false;
    if (target != nullptr) {
      bool accepted = AskTarget(target, TDragState::dsDragEnter, screen);
      if (!DragOn()) {
        return;
      }
      gDrag.accepted = accepted && gDrag.target == target;
    }
  } else if (target != nullptr) {
    bool accepted = AskTarget(target, TDragState::dsDragMove, screen);
    if (!DragOn()) {
      return;
    }
    gDrag.accepted = accepted && gDrag.target == target;
  }
  ::SetCursor(CursorHandle(gDrag.accepted ? crDrag : crNoDrop));
}

void TControl::DragDone(bool drop) {
  if (gDrag.source == nullptr || gDrag.ending) {
    return;
  }
  if (!gDrag.started) {
    gDrag = DragState{};
    return;
  }
  gDrag.ending = true;
  TControl* target = gDrag.target;
  bool dropped = drop && target != nullptr && gDrag.accepted;
  POINT p{};
  if (target != nullptr) {
    p = target->ScreenToClient(gDrag.pos);
    if (dropped && target->OnDragDrop) {
      target->OnDragDrop(target, gDrag.source, p.x, p.y);
    }
    if (gDrag.target == target) {
      target->DragTargetNotify(dropped ? TDragMessage::dmDragDrop : TDragMessage::dmDragCancel, p.x,
                               p.y, dropped);
    }
    if (gDrag.target != target) {
      target = nullptr; // freed by a handler
    }
  }
  TControl* source = gDrag.source;
  gDrag = DragState{};
  // The pointer takes the shape of what it is over again.
  Screen->SetCursor(Screen->GetCursor());
  if (source != nullptr && source->OnEndDrag) {
    if (dropped && target != nullptr) {
      source->OnEndDrag(source, target, p.x, p.y);
    } else {
      source->OnEndDrag(source, nullptr, 0, 0);
    }
  }
}

bool TControl::CancelDragKey(WORD key) {
  if (key != VK_ESCAPE || !DragOn()) {
    return false;
  }
  DragDone(false);
  return true;
}

bool TControl::DragCursor(TMessage& Message) {
  if (!DragOn()) {
    return false;
  }
  ::SetCursor(CursorHandle(gDrag.accepted ? crDrag : crNoDrop));
  Message.Result = 1;
  return true;
}

void TControl::DragControlGone() {
  if (gDrag.target == this) {
    gDrag.target = nullptr;
    gDrag.accepted = false;
  }
  if (gDrag.source == this) {
    if (gDrag.ending) {
      gDrag.source = nullptr;
    } else {
      gDrag = DragState{};
    }
  }
}

} // namespace vcl
