// Popup menus: a tree of menu items, shown by the window layer's popup menu in a nested loop; the
// chosen item's click comes as a posted WM_COMMAND, after Popup has returned.
#pragma once

#include <memory>
#include <vector>

#include "ActnList.h"
#include "Controls.h"

namespace vcl {

class EMenuError : public Exception {
public:
  using Exception::Exception;
};

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* AOwner);
  // Frees its items and leaves its parent.
  ~TMenuItem() override;

  [[nodiscard]] String GetCaption() const { return caption_; }
  void SetCaption(String caption) { caption_ = std::move(caption); }
  [[nodiscard]] bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  [[nodiscard]] bool GetVisible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  [[nodiscard]] bool GetChecked() const { return checked_; }
  void SetChecked(bool checked) { checked_ = checked; }
  [[nodiscard]] TShortCut GetShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut shortCut) { shortCut_ = shortCut; }
  [[nodiscard]] TAction* GetAction() const { return action_; }
  void SetAction(TAction* action);
  [[nodiscard]] int GetCount() const { return static_cast<int>(items_.size()); }
  void SetCountReadOnly(int /*count*/) {}
  [[nodiscard]] TMenuItem* GetParent() const { return parent_; }
  void SetParentReadOnly(TMenuItem* /*parent*/) {}

  VCL_PROPERTY(TMenuItem, String, Caption, GetCaption, SetCaption);
  VCL_PROPERTY(TMenuItem, bool, Enabled, GetEnabled, SetEnabled);
  VCL_PROPERTY(TMenuItem, bool, Visible, GetVisible, SetVisible);
  VCL_PROPERTY(TMenuItem, bool, Checked, GetChecked, SetChecked);
  VCL_PROPERTY(TMenuItem, TShortCut, ShortCut, GetShortCut, SetShortCut);
  VCL_PROPERTY(TMenuItem, TAction*, Action, GetAction, SetAction);
  VCL_PROPERTY(TMenuItem, int, Count, GetCount, SetCountReadOnly);
  VCL_PROPERTY(TMenuItem, TMenuItem*, Parent, GetParent, SetParentReadOnly);
  // The picture beside the caption, shown without its TransparentColor; the item keeps its own
  // (made when first read), and setting one copies it.
  [[nodiscard]] TBitmap* GetBitmap() const;
  void SetBitmap(TBitmap* bitmap);
  VCL_PROPERTY(TMenuItem, TBitmap*, Bitmap, GetBitmap, SetBitmap);
  [[nodiscard]] bool HasBitmap() const { return bitmap_ != nullptr && !bitmap_->Empty(); }

  // EMenuError for an index out of range.
  [[nodiscard]] TMenuItem* Items(int index) const;
  // EMenuError for an item that is in a menu already.
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out without freeing it.
  void Delete(int index);
  // Frees every item.
  void Clear();
  [[nodiscard]] int IndexOf(const TMenuItem* item) const;
  // A caption of "-" is a separator line.
  [[nodiscard]] bool IsLine() const { return caption_ == "-"; }
  // The command its choice in a shown menu posts.
  [[nodiscard]] UINT Command() const { return command_; }

  TNotifyEvent OnClick;
  // OnClick with the item as Sender, else its action's Execute; nothing while disabled.
  virtual void Click();

  // The enabled, visible item of this tree with the shortcut, or nullptr.
  [[nodiscard]] TMenuItem* FindShortCut(TShortCut shortCut);

private:
  void ActionChange(TActionChange what);

  String caption_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  TShortCut shortCut_ = scNone;
  TAction* action_ = nullptr;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  UINT command_ = 0;
  mutable std::unique_ptr<TBitmap> bitmap_;
};

class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  [[nodiscard]] TMenuItem* GetItems() const { return items_; }
  void SetItemsReadOnly(TMenuItem* /*items*/) {}
  [[nodiscard]] bool GetAutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool autoPopup) { autoPopup_ = autoPopup; }
  [[nodiscard]] TComponent* GetPopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* component) { popupComponent_ = component; }
  VCL_PROPERTY(TPopupMenu, TMenuItem*, Items, GetItems, SetItemsReadOnly);
  VCL_PROPERTY(TPopupMenu, bool, AutoPopup, GetAutoPopup, SetAutoPopup);
  VCL_PROPERTY(TPopupMenu, TComponent*, PopupComponent, GetPopupComponent, SetPopupComponent);

  TNotifyEvent OnPopup;

  // OnPopup, then the menu of the visible items at the screen point, in a nested loop that ends
  // when the user chooses or cancels. The chosen item's click is posted: it runs after this
  // returns.
  virtual void Popup(int X, int Y);
  // The click of the enabled item with the shortcut; true when there was one.
  bool IsShortCut(TShortCut shortCut);

  // The controls that name the menu, which let go of it when it goes.
  void AddUser(TControl* control);
  void RemoveUser(TControl* control);

private:
  TMenuItem* items_;
  bool autoPopup_ = true;
  TComponent* popupComponent_ = nullptr;
  std::vector<TControl*> users_;
};

} // namespace vcl
