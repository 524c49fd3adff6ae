/*
 * Wraps a common-controls list view. TListItems owns a TListItem for each row in row order, and
 * each row's lParam points to its TListItem. index_ is renumbered after every insert, delete and
 * sort, so it always equals the row. Columns and subitem texts are pushed to the window as they
 * change, and CreateWnd replays columns, items and subitems into a new window. Sorting is done by
 * the window through LVM_SORTITEMS, then ReadOrder rebuilds items_ from the window's new row
 * order. Notifications arrive through CNNotify, which maps rows back to items with ItemOfRow.
 */
#include <algorithm>
#include <string>
#include <unordered_map>

#include <commctrl.h>

#include "ComCtrlsViews.h"
#include "VclInternal.h"

namespace vcl {

namespace {

// State-image indexes used for check boxes: image 1 is unchecked, image 2 is checked.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);

[[noreturn]] void RaiseListIndex(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Column 0 is the item caption, and column i + 1 is subitem i.
void SetRowText(HWND window, int row, int column, const String& text) {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text.c_str());
  SendMessageA(window, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// What the default sort compares with: the view and CustomSort's Data.
struct SortContext {
  TListView* view;
  int data;
};

} // namespace

// TListColumn

int TListColumn::GetIndex() const {
  // Linear search of the owner's columns. Returns -1 when this column is not in the list.
  const auto& columns = owner_->columns_;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].get() == this) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TListColumn::Insert() {
  // Copied into a local because pszText needs a non-const buffer. The column is inserted at its
  // own index and carries the image format only when imageIndex_ is 0 or more.
  String text = caption_;
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
  column.pszText = text.data();
  column.cx = width_;
  column.iSubItem = GetIndex();
  column.fmt = LVCFMT_LEFT;
  if (imageIndex_ >= 0) {
    column.mask |= LVCF_IMAGE;
    column.fmt |= LVCFMT_IMAGE;
    column.iImage = imageIndex_;
  }
  SendMessageA(owner_->view_->GetHandle(), LVM_INSERTCOLUMNA, static_cast<WPARAM>(GetIndex()),
               reinterpret_cast<LPARAM>(&column));
}

void TListColumn::SetCaption(String caption) {
  caption_ = std::move(caption);
  if (owner_->view_->HandleAllocated()) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT;
    column.pszText = caption_.data();
    SendMessageA(owner_->view_->GetHandle(), LVM_SETCOLUMNA, static_cast<WPARAM>(GetIndex()),
                 reinterpret_cast<LPARAM>(&column));
  }
}

int TListColumn::GetWidth() const {
  // Read from the window when it exists, because the user may have resized the column.
  if (owner_->view_->HandleAllocated()) {
    return static_cast<int>(SendMessageA(owner_->view_->GetHandle(), LVM_GETCOLUMNWIDTH,
                                         static_cast<WPARAM>(GetIndex()), 0));
  }
  return width_;
}

void TListColumn::SetWidth(int width) {
  width_ = width;
  if (owner_->view_->HandleAllocated()) {
    // The width travels as the low 16 bits of lParam.
    SendMessageA(owner_->view_->GetHandle(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(GetIndex()),
                 static_cast<LPARAM>(static_cast<WORD>(width)));
  }
}

void TListColumn::SetImageIndex(int index) {
  imageIndex_ = index;
  if (owner_->view_->HandleAllocated()) {
    LVCOLUMNA column{};
    column.mask = LVCF_IMAGE | LVCF_FMT;
    column.iImage = index;
    // A negative index also drops LVCFMT_IMAGE, so the column shows no image.
    column.fmt = LVCFMT_LEFT | (index >= 0 ? LVCFMT_IMAGE : 0);
    SendMessageA(owner_->view_->GetHandle(), LVM_SETCOLUMNA, static_cast<WPARAM>(GetIndex()),
                 reinterpret_cast<LPARAM>(&column));
  }
}

// TListColumns

TListColumn* TListColumns::Add() {
  // The window must exist first because Insert sends to it.
  view_->HandleNeeded();
  columns_.push_back(std::make_unique<TListColumn>(this));
  TListColumn* column = columns_.back().get();
  column->Insert();
  return column;
}

TListColumn* TListColumns::Items(int index) const {
  if (index < 0 || index >= GetCount()) {
    RaiseListIndex(index);
  }
  return columns_[static_cast<std::size_t>(index)].get();
}

void TListColumns::Clear() {
  if (view_->HandleAllocated()) {
    // Deletes from the last column down, so the remaining indexes do not shift during the loop.
    for (int i = GetCount() - 1; i >= 0; --i) {
      SendMessageA(view_->GetHandle(), LVM_DELETECOLUMN, static_cast<WPARAM>(i), 0);
    }
  }
  columns_.clear();
}

// TListSubItems

void TListSubItems::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount()) {
    RaiseListIndex(index);
  }
}

String TListSubItems::Get(int index) const {
  CheckIndex(index);
  return texts_[static_cast<std::size_t>(index)];
}

void TListSubItems::Show(int from) const {
  HWND window = item_->Window();
  // Every subitem from `from` on is rewritten because an insert or delete shifted them. Subitem i
  // goes to column i + 1.
  for (int i = std::max(from, 0); i < GetCount(); ++i) {
    SetRowText(window, item_->index_, i + 1, texts_[static_cast<std::size_t>(i)]);
  }
}

void TListSubItems::Put(int index, String s) {
  CheckIndex(index);
  texts_[static_cast<std::size_t>(index)] = std::move(s);
  SetRowText(item_->Window(), item_->index_, index + 1, texts_[static_cast<std::size_t>(index)]);
}

void TListSubItems::Insert(int index, const String& s) {
  if (index < 0 || index > GetCount()) {
    RaiseListIndex(index);
  }
  texts_.insert(texts_.begin() + index, s);
  Show(index);
}

void TListSubItems::Delete(int index) {
  CheckIndex(index);
  texts_.erase(texts_.begin() + index);
  Show(index);
  // The old last column is blanked after the shift. Example: three subitems, delete 0, columns 1
  // and 2 rewritten and column 3 cleared.
  SetRowText(item_->Window(), item_->index_, GetCount() + 1, "");
}

void TListSubItems::Clear() {
  HWND window = item_->Window();
  // Blanks each column in the window before dropping the texts.
  for (int i = 0; i < GetCount(); ++i) {
    SetRowText(window, item_->index_, i + 1, "");
  }
  texts_.clear();
}

// TListItem

HWND TListItem::Window() const {
  return owner_->view_->GetHandle();
}

TListView* TListItem::GetListView() const {
  return owner_->view_;
}

void TListItem::SetCaption(String caption) {
  caption_ = std::move(caption);
  SetRowText(Window(), index_, 0, caption_);
  // A new caption can change the order, so the view may re-sort.
  owner_->view_->SortChanged();
}

void TListItem::SetImageIndex(int index) {
  imageIndex_ = index;
  LVITEMA item{};
  item.mask = LVIF_IMAGE;
  item.iItem = index_;
  item.iImage = index;
  SendMessageA(Window(), LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void TListItem::SetState(UINT state, UINT mask) {
  LVITEMA item{};
  item.state = state;
  item.stateMask = mask;
  SendMessageA(Window(), LVM_SETITEMSTATE, static_cast<WPARAM>(index_),
               reinterpret_cast<LPARAM>(&item));
}

UINT TListItem::State(UINT mask) const {
  return static_cast<UINT>(
      SendMessageA(Window(), LVM_GETITEMSTATE, static_cast<WPARAM>(index_), mask));
}

void TListItem::SetStateIndex(int index) {
  stateIndex_ = index;
  // The state image is stateIndex_ + 1. Any index of -1 or less gives 0, which shows no state
  // image.
  SetState(INDEXTOSTATEIMAGEMASK(static_cast<UINT>(std::max(index + 1, 0))), LVIS_STATEIMAGEMASK);
}

bool TListItem::GetChecked() const {
  // Checked only when the state image is exactly image 2.
  return State(LVIS_STATEIMAGEMASK) == kChecked;
}

void TListItem::SetChecked(bool checked) {
  SetState(checked ? kChecked : kUnchecked, LVIS_STATEIMAGEMASK);
}

bool TListItem::GetSelected() const {
  return State(LVIS_SELECTED) != 0;
}

void TListItem::SetSelected(bool selected) {
  SetState(selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

bool TListItem::GetFocused() const {
  return State(LVIS_FOCUSED) != 0;
}

void TListItem::SetFocused(bool focused) {
  SetState(focused ? LVIS_FOCUSED : 0, LVIS_FOCUSED);
}

void TListItem::Delete() {
  owner_->Delete(index_);
}

bool TListItem::EditCaption() {
  return SendMessageA(Window(), LVM_EDITLABELA, static_cast<WPARAM>(index_), 0) != 0;
}

// TListItems

TListItems::~TListItems() = default;

// Restores index_ == position for every item from `from` to the end.
void TListItems::Renumber(std::size_t from) {
  for (std::size_t i = from; i < items_.size(); ++i) {
    items_[i]->index_ = static_cast<int>(i);
  }
}

TListItem* TListItems::Add() {
  return Insert(GetCount());
}

TListItem* TListItems::Insert(int index) {
  // index may equal the count, which appends. The window is created if needed, and the row is
  // inserted with empty text and lParam set to the item, which sorting and notifications rely on.
  if (index < 0 || index > GetCount()) {
    RaiseListIndex(index);
  }
  HWND window = view_->GetHandle();
  auto at = static_cast<std::size_t>(index);
  items_.insert(items_.begin() + index, std::make_unique<TListItem>(this));
  TListItem* item = items_[at].get();
  Renumber(at);
  LVITEMA row{};
  row.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
  row.iItem = index;
  row.pszText = const_cast<char*>("");
  row.iImage = item->imageIndex_;
  row.lParam = reinterpret_cast<LPARAM>(item);
  SendMessageA(window, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row));
  return item;
}

TListItem* TListItems::Items(int index) const {
  if (index < 0 || index >= GetCount()) {
    RaiseListIndex(index);
  }
  return items_[static_cast<std::size_t>(index)].get();
}

void TListItems::Delete(int index) {
  if (index < 0 || index >= GetCount()) {
    RaiseListIndex(index);
  }
  // The window's notifications of the deletion still find the item.
  SendMessageA(view_->GetHandle(), LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
  items_.erase(items_.begin() + index);
  // Later items move up one row, so their index_ drops by one.
  Renumber(static_cast<std::size_t>(index));
}

void TListItems::Clear() {
  if (view_->HandleAllocated()) {
    // The window's rows go before the objects they point to.
    SendMessageA(view_->GetHandle(), LVM_DELETEALLITEMS, 0, 0);
  }
  items_.clear();
}

void TListItems::BeginUpdate() {
  // Calls nest. Redraw is turned off only by the outermost call.
  if (updates_++ == 0 && view_->HandleAllocated()) {
    SendMessageA(view_->GetHandle(), WM_SETREDRAW, FALSE, 0);
  }
}

void TListItems::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored. Only the outermost call runs any sort
  // that SortChanged deferred, then restores redraw and repaints.
  if (updates_ == 0 || --updates_ > 0) {
    return;
  }
  if (view_->sortPending_) {
    view_->AlphaSort();
  }
  if (view_->HandleAllocated()) {
    SendMessageA(view_->GetHandle(), WM_SETREDRAW, TRUE, 0);
    view_->Invalidate();
  }
}

// TListView

TListView::TListView(TComponent* AOwner)
    : TWinControl(AOwner), items_(std::make_unique<TListItems>(this)),
      columns_(std::make_unique<TListColumns>(this)) {
  SetBounds(0, 0, 250, 150);
  SetTabStop(true);
  SetColor(clWindow);
}

TListView::~TListView() {
  // The items go while the view still takes the window's notifications of them.
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), LVM_DELETEALLITEMS, 0, 0);
  }
  // Cleared explicitly so the items go before the rest of the view is torn down.
  items_->items_.clear();
}

DWORD TListView::WindowStyle() const {
  // Builds the window style from the view's properties. The image lists are shared, so the window
  // does not destroy them.
  DWORD style = LVS_SHAREIMAGELISTS;
  switch (viewStyle_) {
  case TViewStyle::vsIcon:
    style |= LVS_ICON;
    break;
  case TViewStyle::vsSmallIcon:
    style |= LVS_SMALLICON;
    break;
  case TViewStyle::vsList:
    style |= LVS_LIST;
    break;
  case TViewStyle::vsReport:
    style |= LVS_REPORT;
    break;
  }
  if (!readOnly_) {
    style |= LVS_EDITLABELS;
  }
  if (!multiSelect_) {
    style |= LVS_SINGLESEL;
  }
  if (!hideSelection_) {
    style |= LVS_SHOWSELALWAYS;
  }
  return style;
}

DWORD TListView::ExtendedStyle() const {
  return (checkboxes_ ? LVS_EX_CHECKBOXES : 0) | (rowSelect_ ? LVS_EX_FULLROWSELECT : 0) |
         (gridLines_ ? LVS_EX_GRIDLINES : 0);
}

void TListView::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = WC_LISTVIEWA;
  Params.Style |= WindowStyle();
}

void TListView::CreateWnd() {
  // Extended styles and image lists belong to the window, so each new window gets them again.
  ApplyExtendedStyle();
  ApplyImages();
  // A window made again gets what the old one held.
  for (const auto& column : columns_->columns_) {
    column->Insert();
  }
  // Rows are inserted in items_ order at their index_, each with its caption, image and item
  // pointer, followed by its subitems.
  for (const auto& item : items_->items_) {
    LVITEMA row{};
    row.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    row.iItem = item->index_;
    row.pszText = item->caption_.data();
    row.iImage = item->imageIndex_;
    row.lParam = reinterpret_cast<LPARAM>(item.get());
    SendMessageA(GetHandle(), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row));
    item->sub_.Show(0);
  }
}

void TListView::ApplyStyle() {
  if (!HandleAllocated()) {
    return;
  }
  // Only these bits are recomputed and the rest of the style is kept. Example: switching vsReport
  // to vsList clears LVS_REPORT through LVS_TYPEMASK before LVS_LIST is set.
  constexpr DWORD kOurs =
      LVS_TYPEMASK | LVS_EDITLABELS | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS;
  auto style = static_cast<DWORD>(GetWindowLongA(GetHandle(), GWL_STYLE));
  SetWindowLongA(GetHandle(), GWL_STYLE, static_cast<LONG>((style & ~kOurs) | WindowStyle()));
}

void TListView::ApplyExtendedStyle() {
  if (HandleAllocated()) {
    constexpr DWORD kOurs = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    // The wParam mask limits the change to these three extended bits.
    SendMessageA(GetHandle(), LVM_SETEXTENDEDLISTVIEWSTYLE, kOurs, ExtendedStyle());
  }
}

void TListView::ApplyImages() {
  if (!HandleAllocated()) {
    return;
  }
  // A link with no list gives a null handle, and a linked list is created here if needed.
  SendMessageA(GetHandle(), LVM_SETIMAGELIST, LVSIL_SMALL,
               reinterpret_cast<LPARAM>(smallImages_.Handle()));
  SendMessageA(GetHandle(), LVM_SETIMAGELIST, LVSIL_NORMAL,
               reinterpret_cast<LPARAM>(largeImages_.Handle()));
  SendMessageA(GetHandle(), LVM_SETIMAGELIST, LVSIL_STATE,
               reinterpret_cast<LPARAM>(stateImages_.Handle()));
}

void TListView::SetViewStyle(TViewStyle style) {
  if (style != viewStyle_) {
    viewStyle_ = style;
    ApplyStyle();
  }
}

void TListView::SetCheckboxes(bool value) {
  checkboxes_ = value;
  ApplyExtendedStyle();
}

void TListView::SetRowSelect(bool value) {
  rowSelect_ = value;
  ApplyExtendedStyle();
}

void TListView::SetGridLines(bool value) {
  gridLines_ = value;
  ApplyExtendedStyle();
}

void TListView::SetHideSelection(bool value) {
  hideSelection_ = value;
  ApplyStyle();
}

void TListView::SetReadOnly(bool value) {
  readOnly_ = value;
  ApplyStyle();
}

void TListView::SetMultiSelect(bool value) {
  multiSelect_ = value;
  ApplyStyle();
}

void TListView::SetSmallImages(TImageList* images) {
  smallImages_.SetImages(images);
  ApplyImages();
}

void TListView::SetLargeImages(TImageList* images) {
  largeImages_.SetImages(images);
  ApplyImages();
}

void TListView::SetStateImages(TImageList* images) {
  stateImages_.SetImages(images);
  ApplyImages();
}

void TListView::SetSortType(TSortType type) {
  if (type == sortType_) {
    return;
  }
  sortType_ = type;
  SortChanged();
}

void TListView::SortChanged() {
  // Only text sorting re-sorts automatically. Inside BeginUpdate/EndUpdate the sort is deferred
  // until EndUpdate.
  if (sortType_ != TSortType::stText && sortType_ != TSortType::stBoth) {
    return;
  }
  if (items_->updates_ > 0) {
    sortPending_ = true;
    return;
  }
  AlphaSort();
}

int TListView::Compare(TListItem* a, TListItem* b, int data) {
  if (OnCompare) {
    // If OnCompare leaves result untouched, the two items count as equal.
    int result = 0;
    OnCompare(this, a, b, data, result);
    return result;
  }
  return CompareText(a->caption_, b->caption_);
}

// The window passes the two rows' lParams, which are TListItem pointers, together with the context
// pointer given to LVM_SORTITEMS.
int CALLBACK TListView::DefaultCompare(LPARAM a, LPARAM b, LPARAM data) {
  auto* context = reinterpret_cast<SortContext*>(data);
  return context->view->Compare(reinterpret_cast<TListItem*>(a), reinterpret_cast<TListItem*>(b),
                                context->data);
}

bool TListView::AlphaSort() {
  return CustomSort(nullptr, 0);
}

bool TListView::CustomSort(TLVCompare SortProc, int Data) {
  // The pending flag clears even when no sort happens. With fewer than two items there is nothing
  // to sort, and the result only tells whether a window exists.
  sortPending_ = false;
  if (!HandleAllocated() || items_->GetCount() < 2) {
    return HandleAllocated();
  }
  SortContext context{this, Data};
  // A caller's SortProc gets Data directly as its third argument. The default path passes a
  // pointer to the local context, which stays valid because SendMessage returns only after sorting
  // ends.
  bool sorted = SortProc != nullptr
                    ? SendMessageA(GetHandle(), LVM_SORTITEMS, static_cast<WPARAM>(Data),
                                   reinterpret_cast<LPARAM>(SortProc)) != 0
                    : SendMessageA(GetHandle(), LVM_SORTITEMS, reinterpret_cast<WPARAM>(&context),
                                   reinterpret_cast<LPARAM>(&TListView::DefaultCompare)) != 0;
  ReadOrder();
  return sorted;
}

// Rebuilds items_ in the window's row order. Each row's lParam is found in a map of the old
// positions and its owning pointer is moved across. The null check skips an item already moved, so
// no item is taken twice.
void TListView::ReadOrder() {
  auto& items = items_->items_;
  std::unordered_map<TListItem*, std::size_t> at;
  at.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    at.emplace(items[i].get(), i);
  }
  std::vector<std::unique_ptr<TListItem>> order;
  order.reserve(items.size());
  for (int row = 0; row < static_cast<int>(items.size()); ++row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageA(GetHandle(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    auto found = at.find(reinterpret_cast<TListItem*>(item.lParam));
    if (found != at.end() && items[found->second]) {
      order.push_back(std::move(items[found->second]));
    }
  }
  // Whatever the window did not name stays, at the end.
  for (auto& item : items) {
    if (item) {
      order.push_back(std::move(item));
    }
  }
  items.swap(order);
  items_->Renumber(0);
}

TListItem* TListView::ItemOfRow(int row) const {
  // Returns null for a row outside items_, including -1.
  return row >= 0 && row < items_->GetCount() ? items_->items_[static_cast<std::size_t>(row)].get()
                                              : nullptr;
}

TListItem* TListView::NextItem(UINT flags) const {
  if (!HandleAllocated()) {
    return nullptr;
  }
  // Searching from -1 starts at the first row. A result of -1 (nothing found) becomes null.
  return ItemOfRow(static_cast<int>(SendMessageA(
      GetHandle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), static_cast<LPARAM>(flags))));
}

TListItem* TListView::GetSelected() const {
  return NextItem(LVNI_SELECTED);
}

void TListView::SetSelected(TListItem* item) {
  if (!HandleAllocated()) {
    return;
  }
  // Only what changes is told (OnSelectItem): the others are cleared one by one.
  for (const auto& other : items_->items_) {
    if (other.get() != item && other->State(LVIS_SELECTED) != 0) {
      other->SetState(0, LVIS_SELECTED);
    }
  }
  if (item != nullptr) {
    // The chosen item is selected and focused together. A null item just clears every selection.
    item->SetState(LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
}

TListItem* TListView::GetItemFocused() const {
  return NextItem(LVNI_FOCUSED);
}

void TListView::SetItemFocused(TListItem* item) {
  if (item != nullptr) {
    item->SetFocused(true);
  } else if (TListItem* focused = GetItemFocused()) {
    focused->SetFocused(false);
  }
}

TListItem* TListView::GetDropTarget() const {
  // Asks the window for each item's state and returns the first drop-highlighted one.
  for (const auto& item : items_->items_) {
    if (item->State(LVIS_DROPHILITED) != 0) {
      return item.get();
    }
  }
  return nullptr;
}

void TListView::SetDropTarget(TListItem* item) {
  TListItem* old = GetDropTarget();
  if (old == item) {
    return;
  }
  if (old != nullptr) {
    old->SetState(0, LVIS_DROPHILITED);
  }
  if (item != nullptr) {
    item->SetState(LVIS_DROPHILITED, LVIS_DROPHILITED);
  }
}

void TListView::DragTargetNotify(TDragMessage Message, int X, int Y, bool Accepted) {
  bool over = Message == TDragMessage::dmDragEnter || Message == TDragMessage::dmDragMove;
  // An item is highlighted only while an accepted drag enters or moves over the view. Any other
  // message clears the highlight.
  SetDropTarget(over && Accepted ? GetItemAt(X, Y) : nullptr);
}

int TListView::GetSelCount() const {
  return HandleAllocated() ? static_cast<int>(SendMessageA(GetHandle(), LVM_GETSELECTEDCOUNT, 0, 0))
                           : 0;
}

TListItem* TListView::GetItemAt(int X, int Y) const {
  if (!HandleAllocated()) {
    return nullptr;
  }
  LVHITTESTINFO hit{};
  hit.pt = POINT{X, Y};
  // The hit test returns the row under the point or -1, which ItemOfRow turns into an item or
  // null.
  return ItemOfRow(
      static_cast<int>(SendMessageA(GetHandle(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))));
}

bool TListView::IsEditing() const {
  return HandleAllocated() && SendMessageA(GetHandle(), LVM_GETEDITCONTROL, 0, 0) != 0;
}

void TListView::WndProc(TMessage& Message) {
  // A right press always takes this path. A left press takes it only when DragMouse returns false.
  if (Message.Msg == WM_RBUTTONDOWN || (Message.Msg == WM_LBUTTONDOWN && !DragMouse(Message))) {
    // The window selects the item under a press before OnMouseDown sees it, and OnMouseDown may
    // still set DragMode for that item before a drag is armed.
    DefaultHandler(&Message);
    DispatchMouse(Message);
    if (Message.Msg == WM_LBUTTONDOWN && GetDragMode() == TDragMode::dmAutomatic) {
      ArmDrag(internal::PointOf(Message.LParam));
    }
    return;
  }
  TWinControl::WndProc(Message);
}

void TListView::CNNotify(TMessage& Message) {
  const auto* header = reinterpret_cast<const NMHDR*>(Message.LParam);
  switch (header->code) {
  case LVN_ITEMCHANGED: {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
    // Fires only when the selected bit actually flipped. A row that maps to no item is skipped.
    if ((nm->uChanged & LVIF_STATE) != 0 &&
        ((nm->uOldState ^ nm->uNewState) & LVIS_SELECTED) != 0 && OnSelectItem) {
      if (TListItem* item = ItemOfRow(nm->iItem)) {
        OnSelectItem(this, item, (nm->uNewState & LVIS_SELECTED) != 0);
      }
    }
    break;
  }
  case LVN_COLUMNCLICK: {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
    if (OnColumnClick && nm->iSubItem >= 0 && nm->iSubItem < columns_->GetCount()) {
      OnColumnClick(this, columns_->Items(nm->iSubItem));
    }
    break;
  }
  case LVN_BEGINLABELEDITA: {
    const auto* nm = reinterpret_cast<const NMLVDISPINFOA*>(header);
    // A read-only view refuses the edit without asking OnEditing. A result of 1 cancels the edit.
    bool allow = !readOnly_;
    if (allow && OnEditing) {
      OnEditing(this, ItemOfRow(nm->item.iItem), allow);
    }
    Message.Result = allow ? 0 : 1;
    break;
  }
  case LVN_ENDLABELEDITA: {
    const auto* nm = reinterpret_cast<const NMLVDISPINFOA*>(header);
    // The item the edit began on, if it is still there.
    auto* item = reinterpret_cast<TListItem*>(nm->item.lParam);
    const auto& items = items_->items_;
    if (std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.get() == item; })) {
      item = nullptr;
    }
    // The window keeps its text: the caption is set here, as OnEdited left it.
    Message.Result = 0;
    // A null text means the edit was cancelled.
    if (nm->item.pszText == nullptr || item == nullptr) {
      break;
    }
    String text = nm->item.pszText;
    if (OnEdited) {
      OnEdited(this, item, text);
    }
    // Checked again because OnEdited may delete the item. Going through SetCaption also updates
    // the window and may re-sort.
    if (std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.get() == item; }) &&
        text != item->caption_) {
      item->SetCaption(text);
    }
    break;
  }
  default:
    break;
  }
}

} // namespace vcl
