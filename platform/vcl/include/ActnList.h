// Actions: a command with its caption, state and shortcut, which the controls and menu items
// linked to it follow; action lists, whose shortcuts the form takes from its keys.
#pragma once

#include <vector>

#include "Controls.h"

namespace vcl {

// A key with its modifiers: the virtual key in the low byte.
using TShortCut = WORD;
constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
// As a menu shows it: "Ctrl+N", "Shift+Del", "F5"; "" for none.
String ShortCutToText(TShortCut shortCut);
// The shortcut of a key down now (its modifiers as GetKeyState reports them).
TShortCut ShortCutOfKey(WORD key);

class TActionList;

class TAction : public TComponent {
public:
  explicit TAction(TComponent* AOwner);
  ~TAction() override;

  [[nodiscard]] String GetCaption() const { return caption_; }
  void SetCaption(String caption);
  [[nodiscard]] String GetHint() const { return hint_; }
  void SetHint(String hint);
  [[nodiscard]] TShortCut GetShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut shortCut);
  [[nodiscard]] bool GetChecked() const { return checked_; }
  void SetChecked(bool checked);
  [[nodiscard]] bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  [[nodiscard]] bool GetVisible() const { return visible_; }
  void SetVisible(bool visible);
  [[nodiscard]] int GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  [[nodiscard]] TActionList* GetActionList() const { return list_; }
  void SetActionList(TActionList* list);

  VCL_PROPERTY(TAction, String, Caption, GetCaption, SetCaption);
  VCL_PROPERTY(TAction, String, Hint, GetHint, SetHint);
  VCL_PROPERTY(TAction, TShortCut, ShortCut, GetShortCut, SetShortCut);
  VCL_PROPERTY(TAction, bool, Checked, GetChecked, SetChecked);
  VCL_PROPERTY(TAction, bool, Enabled, GetEnabled, SetEnabled);
  VCL_PROPERTY(TAction, bool, Visible, GetVisible, SetVisible);
  VCL_PROPERTY(TAction, int, ImageIndex, GetImageIndex, SetImageIndex);
  VCL_PROPERTY(TAction, TActionList*, ActionList, GetActionList, SetActionList);

  TNotifyEvent OnExecute;

  // Runs OnExecute with the action as Sender: false, and nothing run, while disabled or without a
  // handler. The state is as the program set it (no idle update asks for it).
  virtual bool Execute();

  // The clients that follow the action (controls, menu items): told of each change, and of the
  // action's end, after which they let go of it.
  struct Client {
    void* key = nullptr;
    std::function<void(TActionChange what)> changed;
    std::function<void()> gone;
  };
  void AddClient(Client client);
  void RemoveClient(void* key);

private:
  void Changed(TActionChange what);

  String caption_;
  String hint_;
  TShortCut shortCut_ = scNone;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  int imageIndex_ = -1;
  TActionList* list_ = nullptr;
  std::vector<Client> clients_;
};

class TActionList : public TComponent {
public:
  explicit TActionList(TComponent* AOwner);
  ~TActionList() override;

  [[nodiscard]] int GetActionCount() const { return static_cast<int>(actions_.size()); }
  void SetActionCountReadOnly(int /*count*/) {}
  VCL_PROPERTY(TActionList, int, ActionCount, GetActionCount, SetActionCountReadOnly);
  [[nodiscard]] TAction* Actions(int index) const;

  // The first action of the list with this shortcut runs; true when it did (enabled, handled).
  bool IsShortCut(TShortCut shortCut);

private:
  friend class TAction;
  std::vector<TAction*> actions_;
};

} // namespace vcl
