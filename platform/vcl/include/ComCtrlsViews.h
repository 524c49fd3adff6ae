// Lists and trees: TListView and TTreeView over the window layer's views. The items are objects
// of the class library (each window item's lParam names its object); what the user changes comes
// back through CN_NOTIFY.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Controls.h"
#include "ImgList.h"
#include "StringList.h"

namespace vcl {

class TListView;
class TListItems;
class TListItem;
class TListColumns;

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum class TSortType { stNone, stData, stText, stBoth };

// A column of the report view; EListError for an index outside the columns.
class TListColumn : public TObject {
public:
  explicit TListColumn(TListColumns* owner) : owner_(owner) {}

  [[nodiscard]] String GetCaption() const { return caption_; }
  void SetCaption(String caption);
  [[nodiscard]] int GetWidth() const;
  void SetWidth(int width);
  // An image of the view's SmallImages in the header; -1: none.
  [[nodiscard]] int GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  [[nodiscard]] int GetIndex() const;
  void SetIndexReadOnly(int /*index*/) {}
  VCL_PROPERTY(TListColumn, String, Caption, GetCaption, SetCaption);
  VCL_PROPERTY(TListColumn, int, Width, GetWidth, SetWidth);
  VCL_PROPERTY(TListColumn, int, ImageIndex, GetImageIndex, SetImageIndex);
  VCL_PROPERTY(TListColumn, int, Index, GetIndex, SetIndexReadOnly);

private:
  friend class TListColumns;
  friend class TListView;
  // Puts the column into the window at its index.
  void Insert();

  TListColumns* owner_;
  String caption_;
  int width_ = 50;
  int imageIndex_ = -1;
};

class TListColumns : public TObject {
public:
  explicit TListColumns(TListView* view) : view_(view) {}

  TListColumn* Add();
  [[nodiscard]] int GetCount() const { return static_cast<int>(columns_.size()); }
  void SetCountReadOnly(int /*count*/) {}
  VCL_PROPERTY(TListColumns, int, Count, GetCount, SetCountReadOnly);
  [[nodiscard]] TListColumn* Items(int index) const;
  void Clear();

private:
  friend class TListColumn;
  friend class TListView;
  TListView* view_;
  std::vector<std::unique_ptr<TListColumn>> columns_;
};

// An item's texts of the columns after the first.
class TListSubItems : public TStrings {
public:
  explicit TListSubItems(TListItem* item) : item_(item) {}
  [[nodiscard]] String Get(int index) const override;
  [[nodiscard]] int GetCount() const override { return static_cast<int>(texts_.size()); }
  void Put(int index, String s) override;
  void Insert(int index, const String& s) override;
  void Delete(int index) override;
  void Clear() override;

private:
  friend class TListItem;
  friend class TListView;
  void CheckIndex(int index) const;
  // Column `from` + 1 onwards shows the texts again.
  void Show(int from) const;
  TListItem* item_;
  std::vector<String> texts_;
};

class TListItem : public TObject {
public:
  explicit TListItem(TListItems* owner) : owner_(owner) {}

  [[nodiscard]] String GetCaption() const { return caption_; }
  void SetCaption(String caption);
  [[nodiscard]] TListSubItems* GetSubItems() const { return const_cast<TListSubItems*>(&sub_); }
  void SetSubItems(TListSubItems* items) { sub_.Assign(*items); }
  [[nodiscard]] int GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  // An image of StateImages beside the item; -1: none.
  [[nodiscard]] int GetStateIndex() const { return stateIndex_; }
  void SetStateIndex(int index);
  [[nodiscard]] void* GetData() const { return data_; }
  void SetData(void* data) { data_ = data; }
  [[nodiscard]] bool GetChecked() const;
  void SetChecked(bool checked);
  [[nodiscard]] bool GetSelected() const;
  void SetSelected(bool selected);
  [[nodiscard]] bool GetFocused() const;
  void SetFocused(bool focused);
  [[nodiscard]] int GetIndex() const { return index_; }
  void SetIndexReadOnly(int /*index*/) {}
  [[nodiscard]] TListView* GetListView() const;
  void SetListViewReadOnly(TListView* /*view*/) {}

  VCL_PROPERTY(TListItem, String, Caption, GetCaption, SetCaption);
  VCL_PROPERTY(TListItem, TListSubItems*, SubItems, GetSubItems, SetSubItems);
  VCL_PROPERTY(TListItem, int, ImageIndex, GetImageIndex, SetImageIndex);
  VCL_PROPERTY(TListItem, int, StateIndex, GetStateIndex, SetStateIndex);
  VCL_PROPERTY(TListItem, void*, Data, GetData, SetData);
  VCL_PROPERTY(TListItem, bool, Checked, GetChecked, SetChecked);
  VCL_PROPERTY(TListItem, bool, Selected, GetSelected, SetSelected);
  VCL_PROPERTY(TListItem, bool, Focused, GetFocused, SetFocused);
  VCL_PROPERTY(TListItem, int, Index, GetIndex, SetIndexReadOnly);
  VCL_PROPERTY(TListItem, TListView*, ListView, GetListView, SetListViewReadOnly);

  // Frees the item.
  void Delete();
  // Starts the user's edit of the caption; false when the view has no labels to edit.
  bool EditCaption();

private:
  friend class TListItems;
  friend class TListSubItems;
  friend class TListView;
  [[nodiscard]] HWND Window() const;
  void SetState(UINT state, UINT mask);
  [[nodiscard]] UINT State(UINT mask) const;

  TListItems* owner_;
  String caption_;
  TListSubItems sub_{this};
  int imageIndex_ = -1;
  int stateIndex_ = -1;
  void* data_ = nullptr;
  int index_ = 0;
};

class TListItems : public TObject {
public:
  explicit TListItems(TListView* view) : view_(view) {}
  ~TListItems() override;

  // A new item at the end.
  TListItem* Add();
  TListItem* Insert(int index);
  [[nodiscard]] int GetCount() const { return static_cast<int>(items_.size()); }
  void SetCountReadOnly(int /*count*/) {}
  VCL_PROPERTY(TListItems, int, Count, GetCount, SetCountReadOnly);
  // EListError for an index outside the items.
  [[nodiscard]] TListItem* Items(int index) const;
  [[nodiscard]] TListItem* GetItem(int index) const { return Items(index); }
  void Delete(int index);
  void Clear();
  // The window is not painted while an update runs; a sorted view sorts once at its end.
  void BeginUpdate();
  void EndUpdate();
  [[nodiscard]] TListView* GetOwner() const { return view_; }

private:
  friend class TListItem;
  friend class TListView;
  void Renumber(std::size_t from);

  TListView* view_;
  std::vector<std::unique_ptr<TListItem>> items_;
  int updates_ = 0;
};

using TLVCompareEvent = std::function<void(TObject* Sender, TListItem* Item1, TListItem* Item2,
                                           int Data, int& Compare)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
using TLVEditedEvent = std::function<void(TObject* Sender, TListItem* Item, String& S)>;
using TLVEditingEvent = std::function<void(TObject* Sender, TListItem* Item, bool& AllowEdit)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
// Compares the items of two lParams (TListItem*), with CustomSort's Data.
using TLVCompare = int(CALLBACK*)(LPARAM Item1, LPARAM Item2, LPARAM Data);

// A "SysListView32": ViewStyle switches the view at run time, keeping items, selection and
// checks. A sorted view (SortType stText) sorts once per change of a caption, once per update.
class TListView : public TWinControl {
public:
  explicit TListView(TComponent* AOwner);
  ~TListView() override;

  [[nodiscard]] TListItems* GetItems() const { return items_.get(); }
  void SetItemsReadOnly(TListItems* /*items*/) {}
  [[nodiscard]] TListColumns* GetColumns() const { return columns_.get(); }
  void SetColumnsReadOnly(TListColumns* /*columns*/) {}
  [[nodiscard]] TViewStyle GetViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle style);
  [[nodiscard]] bool GetCheckboxes() const { return checkboxes_; }
  void SetCheckboxes(bool value);
  [[nodiscard]] bool GetRowSelect() const { return rowSelect_; }
  void SetRowSelect(bool value);
  [[nodiscard]] bool GetGridLines() const { return gridLines_; }
  void SetGridLines(bool value);
  [[nodiscard]] bool GetHideSelection() const { return hideSelection_; }
  void SetHideSelection(bool value);
  [[nodiscard]] bool GetReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  [[nodiscard]] bool GetMultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  [[nodiscard]] TImageList* GetSmallImages() const { return smallImages_.GetImages(); }
  void SetSmallImages(TImageList* images);
  [[nodiscard]] TImageList* GetLargeImages() const { return largeImages_.GetImages(); }
  void SetLargeImages(TImageList* images);
  [[nodiscard]] TImageList* GetStateImages() const { return stateImages_.GetImages(); }
  void SetStateImages(TImageList* images);
  [[nodiscard]] TSortType GetSortType() const { return sortType_; }
  void SetSortType(TSortType type);
  // The first selected item, nullptr for none; setting selects that one alone.
  [[nodiscard]] TListItem* GetSelected() const;
  void SetSelected(TListItem* item);
  [[nodiscard]] TListItem* GetItemFocused() const;
  void SetItemFocused(TListItem* item);
  // The item highlighted as the target of a drag; nullptr for none.
  [[nodiscard]] TListItem* GetDropTarget() const;
  void SetDropTarget(TListItem* item);
  [[nodiscard]] int GetSelCount() const;
  void SetSelCountReadOnly(int /*count*/) {}

  VCL_PROPERTY(TListView, TListItems*, Items, GetItems, SetItemsReadOnly);
  VCL_PROPERTY(TListView, TListColumns*, Columns, GetColumns, SetColumnsReadOnly);
  VCL_PROPERTY(TListView, TViewStyle, ViewStyle, GetViewStyle, SetViewStyle);
  VCL_PROPERTY(TListView, bool, Checkboxes, GetCheckboxes, SetCheckboxes);
  VCL_PROPERTY(TListView, bool, RowSelect, GetRowSelect, SetRowSelect);
  VCL_PROPERTY(TListView, bool, GridLines, GetGridLines, SetGridLines);
  VCL_PROPERTY(TListView, bool, HideSelection, GetHideSelection, SetHideSelection);
  VCL_PROPERTY(TListView, bool, ReadOnly, GetReadOnly, SetReadOnly);
  VCL_PROPERTY(TListView, bool, MultiSelect, GetMultiSelect, SetMultiSelect);
  VCL_PROPERTY(TListView, TImageList*, SmallImages, GetSmallImages, SetSmallImages);
  VCL_PROPERTY(TListView, TImageList*, LargeImages, GetLargeImages, SetLargeImages);
  VCL_PROPERTY(TListView, TImageList*, StateImages, GetStateImages, SetStateImages);
  VCL_PROPERTY(TListView, TSortType, SortType, GetSortType, SetSortType);
  VCL_PROPERTY(TListView, TListItem*, Selected, GetSelected, SetSelected);
  VCL_PROPERTY(TListView, TListItem*, ItemFocused, GetItemFocused, SetItemFocused);
  VCL_PROPERTY(TListView, TListItem*, DropTarget, GetDropTarget, SetDropTarget);
  VCL_PROPERTY(TListView, int, SelCount, GetSelCount, SetSelCountReadOnly);

  // Sorts by OnCompare, else by the captions (CompareText); true when the window sorted.
  bool AlphaSort();
  // Sorts by SortProc, or without one as AlphaSort does with Data passed to OnCompare.
  bool CustomSort(TLVCompare SortProc, int Data);
  // The item at a point of the client area, nullptr for none.
  [[nodiscard]] TListItem* GetItemAt(int X, int Y) const;
  [[nodiscard]] bool IsEditing() const;

  TLVColumnClickEvent OnColumnClick;
  TLVCompareEvent OnCompare;
  TLVEditingEvent OnEditing;
  TLVEditedEvent OnEdited;
  TLVSelectItemEvent OnSelectItem;

  void WndProc(TMessage& Message) override;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNNotify(TMessage& Message);
  // The item under the pointer is the drop target while the drag's target accepts.
  void DragTargetNotify(TDragMessage Message, int X, int Y, bool Accepted) override;

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_NOTIFY, TMessage, CNNotify)
  END_MESSAGE_MAP(TWinControl)

private:
  friend class TListItems;
  friend class TListItem;
  friend class TListColumn;
  friend class TListColumns;
  [[nodiscard]] DWORD WindowStyle() const;
  [[nodiscard]] DWORD ExtendedStyle() const;
  void ApplyStyle();
  void ApplyExtendedStyle();
  void ApplyImages();
  // The items' order as the window has it now.
  void ReadOrder();
  // A caption changed or an item came: a sorted view sorts, once the update ends.
  void SortChanged();
  [[nodiscard]] TListItem* ItemOfRow(int row) const;
  [[nodiscard]] TListItem* NextItem(UINT flags) const;
  int Compare(TListItem* a, TListItem* b, int data);
  static int CALLBACK DefaultCompare(LPARAM a, LPARAM b, LPARAM data);

  std::unique_ptr<TListItems> items_;
  std::unique_ptr<TListColumns> columns_;
  TViewStyle viewStyle_ = TViewStyle::vsIcon;
  bool checkboxes_ = false;
  bool rowSelect_ = false;
  bool gridLines_ = false;
  bool hideSelection_ = true;
  bool readOnly_ = false;
  bool multiSelect_ = false;
  TSortType sortType_ = TSortType::stNone;
  bool sortPending_ = false;
  TChangeLink smallImages_{[this] { ApplyImages(); }};
  TChangeLink largeImages_{[this] { ApplyImages(); }};
  TChangeLink stateImages_{[this] { ApplyImages(); }};
};

class TTreeView;
class TTreeNodes;

class TTreeNode : public TObject {
public:
  TTreeNode(TTreeNodes* owner, HTREEITEM item) : owner_(owner), item_(item) {}

  [[nodiscard]] String GetText() const { return text_; }
  void SetText(String text);
  [[nodiscard]] int GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  [[nodiscard]] int GetSelectedIndex() const { return selectedIndex_; }
  void SetSelectedIndex(int index);
  [[nodiscard]] void* GetData() const { return data_; }
  void SetData(void* data) { data_ = data; }
  [[nodiscard]] TTreeNode* GetParent() const;
  void SetParentReadOnly(TTreeNode* /*parent*/) {}
  [[nodiscard]] int GetCount() const;
  void SetCountReadOnly(int /*count*/) {}
  [[nodiscard]] bool GetExpanded() const;
  void SetExpanded(bool expanded);
  [[nodiscard]] bool GetSelected() const;
  void SetSelected(bool selected);
  [[nodiscard]] HTREEITEM GetItemId() const { return item_; }
  void SetItemIdReadOnly(HTREEITEM /*item*/) {}
  [[nodiscard]] int GetIndex() const;
  void SetIndexReadOnly(int /*index*/) {}

  VCL_PROPERTY(TTreeNode, String, Text, GetText, SetText);
  VCL_PROPERTY(TTreeNode, int, ImageIndex, GetImageIndex, SetImageIndex);
  VCL_PROPERTY(TTreeNode, int, SelectedIndex, GetSelectedIndex, SetSelectedIndex);
  VCL_PROPERTY(TTreeNode, void*, Data, GetData, SetData);
  VCL_PROPERTY(TTreeNode, TTreeNode*, Parent, GetParent, SetParentReadOnly);
  VCL_PROPERTY(TTreeNode, int, Count, GetCount, SetCountReadOnly);
  VCL_PROPERTY(TTreeNode, bool, Expanded, GetExpanded, SetExpanded);
  VCL_PROPERTY(TTreeNode, bool, Selected, GetSelected, SetSelected);
  VCL_PROPERTY(TTreeNode, HTREEITEM, ItemId, GetItemId, SetItemIdReadOnly);
  VCL_PROPERTY(TTreeNode, int, Index, GetIndex, SetIndexReadOnly);

  // The child at the index; EListError outside the children.
  [[nodiscard]] TTreeNode* Item(int index) const;
  [[nodiscard]] TTreeNode* getFirstChild() const;
  [[nodiscard]] TTreeNode* getNextSibling() const;
  [[nodiscard]] bool HasChildren() const { return getFirstChild() != nullptr; }
  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  // Frees the node and its children.
  void Delete();
  bool EditText();
  [[nodiscard]] TTreeView* GetTreeView() const;

private:
  friend class TTreeNodes;
  friend class TTreeView;
  void Update(UINT mask) const;

  TTreeNodes* owner_;
  HTREEITEM item_;
  String text_;
  int imageIndex_ = -1;
  int selectedIndex_ = -1;
  void* data_ = nullptr;
};

// The nodes of a tree; each node is freed when its window item goes (TVN_DELETEITEM).
class TTreeNodes : public TObject {
public:
  explicit TTreeNodes(TTreeView* view) : view_(view) {}
  ~TTreeNodes() override;

  // A node after the last sibling of Sibling (at the top for nullptr).
  TTreeNode* Add(TTreeNode* Sibling, const String& S);
  TTreeNode* AddObject(TTreeNode* Sibling, const String& S, void* Ptr);
  // A node after the last child of Parent (at the top for nullptr).
  TTreeNode* AddChild(TTreeNode* Parent, const String& S);
  TTreeNode* AddChildObject(TTreeNode* Parent, const String& S, void* Ptr);
  void Delete(TTreeNode* Node);
  void Clear();
  [[nodiscard]] int GetCount() const { return static_cast<int>(nodes_.size()); }
  void SetCountReadOnly(int /*count*/) {}
  VCL_PROPERTY(TTreeNodes, int, Count, GetCount, SetCountReadOnly);
  [[nodiscard]] TTreeNode* GetFirstNode() const;
  void BeginUpdate();
  void EndUpdate();
  // The node of a window item, nullptr for none.
  [[nodiscard]] TTreeNode* GetNode(HTREEITEM item) const;
  [[nodiscard]] TTreeView* GetOwner() const { return view_; }

private:
  friend class TTreeView;
  friend class TTreeNode;
  TTreeNode* Insert(HTREEITEM parent, const String& S, void* Ptr);
  [[nodiscard]] HWND Window() const;
  // The window item went: its node is freed.
  void Forget(HTREEITEM item);

  TTreeView* view_;
  std::unordered_map<HTREEITEM, std::unique_ptr<TTreeNode>> nodes_;
  int updates_ = 0;
};

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVEditedEvent = std::function<void(TObject* Sender, TTreeNode* Node, String& S)>;
using TTVEditingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;

// A "SysTreeView32" of buttons and lines.
class TTreeView : public TWinControl {
public:
  explicit TTreeView(TComponent* AOwner);
  ~TTreeView() override;

  [[nodiscard]] TTreeNodes* GetItems() const { return items_.get(); }
  void SetItemsReadOnly(TTreeNodes* /*items*/) {}
  [[nodiscard]] TImageList* GetImages() const { return images_.GetImages(); }
  void SetImages(TImageList* images);
  [[nodiscard]] TImageList* GetStateImages() const { return stateImages_.GetImages(); }
  void SetStateImages(TImageList* images);
  [[nodiscard]] TTreeNode* GetSelected() const;
  void SetSelected(TTreeNode* node);
  [[nodiscard]] TTreeNode* GetDropTarget() const;
  void SetDropTarget(TTreeNode* node);
  [[nodiscard]] bool GetReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  [[nodiscard]] bool GetHideSelection() const { return hideSelection_; }
  void SetHideSelection(bool value);

  VCL_PROPERTY(TTreeView, TTreeNodes*, Items, GetItems, SetItemsReadOnly);
  VCL_PROPERTY(TTreeView, TImageList*, Images, GetImages, SetImages);
  VCL_PROPERTY(TTreeView, TImageList*, StateImages, GetStateImages, SetStateImages);
  VCL_PROPERTY(TTreeView, TTreeNode*, Selected, GetSelected, SetSelected);
  VCL_PROPERTY(TTreeView, TTreeNode*, DropTarget, GetDropTarget, SetDropTarget);
  VCL_PROPERTY(TTreeView, bool, ReadOnly, GetReadOnly, SetReadOnly);
  VCL_PROPERTY(TTreeView, bool, HideSelection, GetHideSelection, SetHideSelection);

  // The node at a point of the client area, nullptr for none.
  [[nodiscard]] TTreeNode* GetNodeAt(int X, int Y) const;
  [[nodiscard]] bool IsEditing() const;

  TTVChangedEvent OnChange;
  TTVEditingEvent OnEditing;
  TTVEditedEvent OnEdited;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNNotify(TMessage& Message);
  // The node under the pointer is the drop target while the drag's target accepts.
  void DragTargetNotify(TDragMessage Message, int X, int Y, bool Accepted) override;

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_NOTIFY, TMessage, CNNotify)
  END_MESSAGE_MAP(TWinControl)

private:
  friend class TTreeNodes;
  friend class TTreeNode;
  [[nodiscard]] DWORD WindowStyle() const;
  void ApplyStyle();
  void ApplyImages();

  std::unique_ptr<TTreeNodes> items_;
  bool readOnly_ = false;
  bool hideSelection_ = true;
  TChangeLink images_{[this] { ApplyImages(); }};
  TChangeLink stateImages_{[this] { ApplyImages(); }};
};

} // namespace vcl
