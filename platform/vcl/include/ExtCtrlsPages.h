// Controls of ExtCtrls that hold others: the notebook, which shows one of its pages at a time, and
// the radio group, a group box of radio buttons made from its items.
#pragma once

#include <vector>

#include "StdCtrls.h"

namespace vcl {

class TNotebook;

// A page of a notebook: a plain window filling the notebook, shown while it is the active page.
// Its Caption is the page's name.
class TPage : public TWinControl {
public:
  explicit TPage(TComponent* AOwner);
};

// The notebook's page names; each item's object is its page, which the notebook owns.
class TNotebookStrings : public TStrings {
public:
  explicit TNotebookStrings(TNotebook* notebook) : notebook_(notebook) {}
  [[nodiscard]] int GetCount() const override { return static_cast<int>(pages_.size()); }
  [[nodiscard]] String Get(int index) const override;
  [[nodiscard]] TObject* GetObject(int index) const override;
  void Put(int index, String s) override;
  void Insert(int index, const String& s) override;
  void Delete(int index) override;
  void Clear() override;

private:
  friend class TNotebook;
  TNotebook* notebook_;
  std::vector<TPage*> pages_;
};

// One page visible at a time. OnPageChanged comes once for each change of the page, not while the
// form that holds the notebook is being made.
class TNotebook : public TWinControl {
public:
  explicit TNotebook(TComponent* AOwner);

  [[nodiscard]] TNotebookStrings* GetPages() const {
    return const_cast<TNotebookStrings*>(&pages_);
  }
  void SetPages(TNotebookStrings* pages) { pages_.Assign(*pages); }
  [[nodiscard]] int GetPageIndex() const { return pageIndex_; }
  // An index that names no page is ignored.
  void SetPageIndex(int index);
  // The active page's name; a name no page has (ASCII case ignored) is ignored.
  [[nodiscard]] String GetActivePage() const;
  void SetActivePage(String name);
  VCL_PROPERTY(TNotebook, TNotebookStrings*, Pages, GetPages, SetPages);
  VCL_PROPERTY(TNotebook, int, PageIndex, GetPageIndex, SetPageIndex);
  VCL_PROPERTY(TNotebook, String, ActivePage, GetActivePage, SetActivePage);

  // The page of that index (nullptr for none), to put controls on.
  [[nodiscard]] TPage* Page(int index) const;

  TNotifyEvent OnPageChanged;

private:
  friend class TNotebookStrings;
  void ShowActivePage();

  TNotebookStrings pages_{this};
  int pageIndex_ = -1;
};

class TRadioGroup;

// A button of a radio group, made from one of its items.
class TGroupButton : public TRadioButton {
public:
  TGroupButton(TRadioGroup* group, int index);

  void Click() override;

private:
  TRadioGroup* group_;
  int index_;
};

class TRadioGroupStrings : public TStrings {
public:
  explicit TRadioGroupStrings(TRadioGroup* group) : group_(group) {}
  [[nodiscard]] int GetCount() const override { return static_cast<int>(items_.size()); }
  [[nodiscard]] String Get(int index) const override;
  void Put(int index, String s) override;
  void Insert(int index, const String& s) override;
  void Delete(int index) override;
  void Clear() override;

private:
  friend class TRadioGroup;
  TRadioGroup* group_;
  std::vector<String> items_;
};

// A group box with one radio button per item, laid out in Columns from top to bottom, then left
// to right. ItemIndex -1 checks none; each change of it, the user's or the program's, calls
// OnClick once (not while the form is being made).
class TRadioGroup : public TGroupBox {
public:
  explicit TRadioGroup(TComponent* AOwner);

  [[nodiscard]] TRadioGroupStrings* GetItems() const {
    return const_cast<TRadioGroupStrings*>(&items_);
  }
  void SetItems(TRadioGroupStrings* items) { items_.Assign(*items); }
  [[nodiscard]] int GetItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  [[nodiscard]] int GetColumns() const { return columns_; }
  // Between 1 and 16.
  void SetColumns(int columns);
  VCL_PROPERTY(TRadioGroup, TRadioGroupStrings*, Items, GetItems, SetItems);
  VCL_PROPERTY(TRadioGroup, int, ItemIndex, GetItemIndex, SetItemIndex);
  VCL_PROPERTY(TRadioGroup, int, Columns, GetColumns, SetColumns);

  // The button of an item (nullptr for none).
  [[nodiscard]] TGroupButton* Button(int index) const;

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
  void FontChanged() override;

private:
  friend class TGroupButton;
  friend class TRadioGroupStrings;
  void UpdateButtons();
  void ArrangeButtons();
  void ButtonClicked(int index);

  TRadioGroupStrings items_{this};
  std::vector<TGroupButton*> buttons_;
  int itemIndex_ = -1;
  int columns_ = 1;
  bool updating_ = false;
};

} // namespace vcl
