/*
 * Turns shortcut codes into text and links actions both to the list that holds them and to the
 * controls that follow them. An action keeps its clients as records of a key and two callbacks:
 * each setter calls Changed, which tells every client still registered, and the destructor calls
 * each client's gone callback so it drops its pointer. SetActionList keeps the list's actions_
 * vector in step with the action's list_. TControl::SetAction registers the control as a client
 * keyed by itself and copies the action's shown values at once.
 */
#include "ActnList.h"

#include <algorithm>

namespace vcl {

namespace {

// Letters and digits name themselves and F1 to F24 come from their distance to VK_F1. Any other
// key outside the switch gives "", which makes ShortCutToText answer "" for the whole shortcut.
String KeyName(WORD key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    return String(1, static_cast<char>(key));
  }
  if (key >= VK_F1 && key <= VK_F1 + 23) {
    // VK_F1 + 4 gives "F5".
    return "F" + std::to_string(key - VK_F1 + 1);
  }
  switch (key) {
  case VK_BACK:
    return "BkSp";
  case VK_TAB:
    return "Tab";
  case VK_RETURN:
    return "Enter";
  case VK_ESCAPE:
    return "Esc";
  case VK_SPACE:
    return "Space";
  case VK_PRIOR:
    return "PgUp";
  case VK_NEXT:
    return "PgDn";
  case VK_END:
    return "End";
  case VK_HOME:
    return "Home";
  case VK_LEFT:
    return "Left";
  case VK_UP:
    return "Up";
  case VK_RIGHT:
    return "Right";
  case VK_DOWN:
    return "Down";
  case VK_INSERT:
    return "Ins";
  case VK_DELETE:
    return "Del";
  default:
    return "";
  }
}

} // namespace

// The low byte is the key, and the modifiers come before it in the order Shift, Ctrl, Alt: scCtrl
// with 'S' in the low byte gives "Ctrl+S".
String ShortCutToText(TShortCut shortCut) {
  String name = KeyName(static_cast<WORD>(shortCut & 0xFF));
  if (name.empty()) {
    return "";
  }
  String text;
  if ((shortCut & scShift) != 0) {
    text += "Shift+";
  }
  if ((shortCut & scCtrl) != 0) {
    text += "Ctrl+";
  }
  if ((shortCut & scAlt) != 0) {
    text += "Alt+";
  }
  return text + name;
}

// GetKeyState is negative while a key is down, so this reads the modifiers as they stand at the
// time of the call.
TShortCut ShortCutOfKey(WORD key) {
  auto shortCut = static_cast<TShortCut>(key & 0xFF);
  if (GetKeyState(VK_SHIFT) < 0) {
    shortCut |= scShift;
  }
  if (GetKeyState(VK_CONTROL) < 0) {
    shortCut |= scCtrl;
  }
  if (GetKeyState(VK_MENU) < 0) {
    shortCut |= scAlt;
  }
  return shortCut;
}

// TAction

TAction::TAction(TComponent* AOwner) : TComponent(AOwner) {}

// Leaves its list before the clients are told.
TAction::~TAction() {
  SetActionList(nullptr);
  // Each client lets go of the action as it is told.
  std::vector<Client> clients = std::move(clients_);
  // A moved-from vector is valid but unspecified, so it is emptied explicitly; a gone callback
  // that calls RemoveClient then works on an empty clients_ and not on the vector being walked.
  clients_.clear();
  for (const Client& c : clients) {
    if (c.gone) {
      c.gone();
    }
  }
}

void TAction::SetCaption(String caption) {
  caption_ = std::move(caption);
  Changed(TActionChange::acCaption);
}

void TAction::SetHint(String hint) {
  hint_ = std::move(hint);
  Changed(TActionChange::acHint);
}

void TAction::SetShortCut(TShortCut shortCut) {
  shortCut_ = shortCut;
  Changed(TActionChange::acShortCut);
}

void TAction::SetChecked(bool checked) {
  checked_ = checked;
  Changed(TActionChange::acChecked);
}

void TAction::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed(TActionChange::acEnabled);
}

void TAction::SetVisible(bool visible) {
  visible_ = visible;
  Changed(TActionChange::acVisible);
}

void TAction::SetImageIndex(int index) {
  imageIndex_ = index;
  Changed(TActionChange::acImageIndex);
}

// Setting the same list returns early, so the action never appears twice in one list's actions_.
void TAction::SetActionList(TActionList* list) {
  if (list == list_) {
    return;
  }
  if (list_ != nullptr) {
    auto& actions = list_->actions_;
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
  }
  list_ = list;
  if (list_ != nullptr) {
    list_->actions_.push_back(this);
  }
}

// False when disabled or without a handler, which IsShortCut passes on as the key not being taken.
bool TAction::Execute() {
  if (!enabled_ || !OnExecute) {
    return false;
  }
  OnExecute(this);
  return true;
}

void TAction::AddClient(Client client) {
  // Removing the key first keeps at most one client per key; a client added again replaces the old
  // record and moves to the end.
  RemoveClient(client.key);
  clients_.push_back(std::move(client));
}

void TAction::RemoveClient(void* key) {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [key](const Client& c) { return c.key == key; }),
                 clients_.end());
}

void TAction::Changed(TActionChange what) {
  // A client may unlink itself while it follows (a control freed by its handler).
  std::vector<Client> clients = clients_;
  for (const Client& c : clients) {
    // Skips clients that an earlier callback in this loop removed.
    auto still = std::find_if(clients_.begin(), clients_.end(),
                              [&c](const Client& other) { return other.key == c.key; });
    if (still != clients_.end() && c.changed) {
      c.changed(what);
    }
  }
}

// TActionList

TActionList::TActionList(TComponent* AOwner) : TComponent(AOwner) {}

TActionList::~TActionList() {
  // Iterates over a copy because SetActionList erases from actions_ on each pass.
  for (TAction* action : std::vector<TAction*>(actions_)) {
    action->SetActionList(nullptr);
  }
}

TAction* TActionList::Actions(int index) const {
  if (index < 0 || index >= static_cast<int>(actions_.size())) {
    throw EInvalidOperation("List index out of bounds (" + std::to_string(index) + ")");
  }
  return actions_[static_cast<std::size_t>(index)];
}

bool TActionList::IsShortCut(TShortCut shortCut) {
  for (TAction* action : actions_) {
    // The first action with the shortcut decides, even when its Execute answers false; scNone
    // never matches.
    if (action->GetShortCut() == shortCut && shortCut != scNone) {
      return action->Execute();
    }
  }
  return false;
}

// TControl's action

void TControl::SetAction(TAction* action) {
  if (action == action_) {
    return;
  }
  if (action_ != nullptr) {
    action_->RemoveClient(this);
  }
  action_ = action;
  if (action_ != nullptr) {
    // The key is the control itself, so RemoveClient(this) finds it; gone clears action_ so the
    // control keeps no pointer to a freed action.
    action_->AddClient({this, [this](TActionChange what) { ActionChange(action_, what); },
                        [this] { action_ = nullptr; }});
    // acAll copies caption, hint, enabled and visible in one call.
    ActionChange(action_, TActionChange::acAll);
  }
}

// Only these four values are followed; shortcut, checked and image index changes leave the control
// as it is.
void TControl::ActionChange(TAction* action, TActionChange what) {
  bool all = what == TActionChange::acAll;
  if (all || what == TActionChange::acCaption) {
    SetText(action->GetCaption());
  }
  if (all || what == TActionChange::acHint) {
    SetHint(action->GetHint());
  }
  if (all || what == TActionChange::acEnabled) {
    SetEnabled(action->GetEnabled());
  }
  if (all || what == TActionChange::acVisible) {
    SetVisible(action->GetVisible());
  }
}

} // namespace vcl
