/*
 * Wraps the tree-view window. The window holds the tree's shape, and TTreeNodes owns one TTreeNode
 * per item in a map keyed by HTREEITEM, with each item's lParam pointing to its node. Nodes store
 * their text, image indexes and data; parent, children, siblings, selection and expansion are
 * asked from the window on each call. A node is freed when the window reports deleting its item,
 * which Forget handles, or when the map is cleared, so deleting a subtree in the window frees
 * every node in it. Most node and view calls send messages to the handle and expect the window to
 * exist.
 */
#include <string>

#include <commctrl.h>

#include "ComCtrlsViews.h"

namespace vcl {

namespace {

// A single TVM_GETNEXTITEM call; how is a TVGN_ code, and null comes back when there is no such
// item.
HTREEITEM NextItem(HWND window, UINT how, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(window, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

} // namespace

// TTreeNode

TTreeView* TTreeNode::GetTreeView() const {
  return owner_->view_;
}

void TTreeNode::Update(UINT mask) const {
  // The text is copied because pszText needs a writable buffer; the mask decides which of the
  // filled fields the window takes.
  String text = text_;
  TVITEMA item{};
  item.mask = mask | TVIF_HANDLE;
  item.hItem = item_;
  item.pszText = text.data();
  item.iImage = imageIndex_;
  item.iSelectedImage = selectedIndex_;
  SendMessageA(owner_->Window(), TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void TTreeNode::SetText(String text) {
  text_ = std::move(text);
  Update(TVIF_TEXT);
}

void TTreeNode::SetImageIndex(int index) {
  imageIndex_ = index;
  Update(TVIF_IMAGE);
}

void TTreeNode::SetSelectedIndex(int index) {
  selectedIndex_ = index;
  Update(TVIF_SELECTEDIMAGE);
}

TTreeNode* TTreeNode::GetParent() const {
  // A top-level node gets a null parent handle, which GetNode turns into nullptr.
  return owner_->GetNode(NextItem(owner_->Window(), TVGN_PARENT, item_));
}

TTreeNode* TTreeNode::getFirstChild() const {
  return owner_->GetNode(NextItem(owner_->Window(), TVGN_CHILD, item_));
}

TTreeNode* TTreeNode::getNextSibling() const {
  return owner_->GetNode(NextItem(owner_->Window(), TVGN_NEXT, item_));
}

int TTreeNode::GetCount() const {
  // Only direct children are counted, one message per child along the sibling chain.
  int count = 0;
  for (TTreeNode* child = getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    ++count;
  }
  return count;
}

TTreeNode* TTreeNode::Item(int index) const {
  // With three children, index 3 walks off the last sibling to null and throws, as any negative
  // index does.
  TTreeNode* child = index >= 0 ? getFirstChild() : nullptr;
  for (int i = 0; child != nullptr && i < index; ++i) {
    child = child->getNextSibling();
  }
  if (child == nullptr) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return child;
}

int TTreeNode::GetIndex() const {
  HWND window = owner_->Window();
  HTREEITEM parent = NextItem(window, TVGN_PARENT, item_);
  // Top-level nodes have no parent, so their sibling chain starts at the root item.
  HTREEITEM sibling = parent != nullptr ? NextItem(window, TVGN_CHILD, parent)
                                        : NextItem(window, TVGN_ROOT, nullptr);
  for (int index = 0; sibling != nullptr; ++index) {
    if (sibling == item_) {
      return index;
    }
    sibling = NextItem(window, TVGN_NEXT, sibling);
  }
  return -1;
}

bool TTreeNode::GetExpanded() const {
  TVITEMA item{};
  item.mask = TVIF_STATE | TVIF_HANDLE;
  item.hItem = item_;
  item.stateMask = TVIS_EXPANDED;
  SendMessageA(owner_->Window(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  return (item.state & TVIS_EXPANDED) != 0;
}

void TTreeNode::SetExpanded(bool expanded) {
  SendMessageA(owner_->Window(), TVM_EXPAND, expanded ? TVE_EXPAND : TVE_COLLAPSE,
               reinterpret_cast<LPARAM>(item_));
}

void TTreeNode::Expand(bool Recurse) {
  SetExpanded(true);
  if (Recurse) {
    // The recursion covers the whole subtree: Expand opens this node before its children, and
    // Collapse closes the children before this node.
    for (TTreeNode* child = getFirstChild(); child != nullptr; child = child->getNextSibling()) {
      child->Expand(true);
    }
  }
}

void TTreeNode::Collapse(bool Recurse) {
  if (Recurse) {
    for (TTreeNode* child = getFirstChild(); child != nullptr; child = child->getNextSibling()) {
      child->Collapse(true);
    }
  }
  SetExpanded(false);
}

bool TTreeNode::GetSelected() const {
  return NextItem(owner_->Window(), TVGN_CARET, nullptr) == item_;
}

void TTreeNode::SetSelected(bool selected) {
  if (selected) {
    owner_->view_->SetSelected(const_cast<TTreeNode*>(this));
  } else if (GetSelected()) {
    owner_->view_->SetSelected(nullptr);
  }
}

void TTreeNode::Delete() {
  owner_->Delete(this);
}

bool TTreeNode::EditText() {
  // CNNotify can still refuse through TVN_BEGINLABELEDIT; true means the window returned an edit
  // control.
  return SendMessageA(owner_->Window(), TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(item_)) != 0;
}

// TTreeNodes

TTreeNodes::~TTreeNodes() = default;

HWND TTreeNodes::Window() const {
  return view_->GetHandle();
}

TTreeNode* TTreeNodes::GetNode(HTREEITEM item) const {
  // A null handle or an item not in the map both yield nullptr.
  auto found = item != nullptr ? nodes_.find(item) : nodes_.end();
  return found != nodes_.end() ? found->second.get() : nullptr;
}

TTreeNode* TTreeNodes::Insert(HTREEITEM parent, const String& S, void* Ptr) {
  HWND window = Window();
  auto node = std::make_unique<TTreeNode>(this, nullptr);
  node->text_ = S;
  node->data_ = Ptr;
  String text = S;
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = text.data();
  insert.item.iImage = node->imageIndex_;
  insert.item.iSelectedImage = node->selectedIndex_;
  // lParam gets the node's address; the map entry is added only after the window returns a handle,
  // and on failure the unique_ptr frees the node as the exception leaves.
  insert.item.lParam = reinterpret_cast<LPARAM>(node.get());
  auto item = reinterpret_cast<HTREEITEM>(
      SendMessageA(window, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  if (item == nullptr) {
    throw EInvalidOperation("Failed to insert a tree node");
  }
  node->item_ = item;
  TTreeNode* added = node.get();
  nodes_[item] = std::move(node);
  return added;
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const String& S, void* Ptr) {
  // The new node goes last at Sibling's level; a null or top-level Sibling puts it last among the
  // top-level items.
  HTREEITEM parent = Sibling != nullptr ? NextItem(Window(), TVGN_PARENT, Sibling->item_) : nullptr;
  return Insert(parent != nullptr ? parent : TVI_ROOT, S, Ptr);
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const String& S) {
  return AddObject(Sibling, S, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const String& S, void* Ptr) {
  return Insert(Parent != nullptr ? Parent->item_ : TVI_ROOT, S, Ptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const String& S) {
  return AddChildObject(Parent, S, nullptr);
}

void TTreeNodes::Delete(TTreeNode* Node) {
  if (Node != nullptr) {
    // The window tells of each item it deletes; its node goes then.
    SendMessageA(Window(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(Node->item_));
  }
}

void TTreeNodes::Clear() {
  if (view_->HandleAllocated()) {
    // Clearing the map afterwards frees any node left, including when there is no window to send
    // deletions.
    SendMessageA(Window(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  }
  nodes_.clear();
}

void TTreeNodes::Forget(HTREEITEM item) {
  nodes_.erase(item);
}

TTreeNode* TTreeNodes::GetFirstNode() const {
  return view_->HandleAllocated() ? GetNode(NextItem(Window(), TVGN_ROOT, nullptr)) : nullptr;
}

void TTreeNodes::BeginUpdate() {
  // Calls nest, and only the outermost pair toggles redraw: Begin, Begin, End, End turns drawing
  // off at the first and back on at the last; an End with no Begin is ignored.
  if (updates_++ == 0) {
    SendMessageA(Window(), WM_SETREDRAW, FALSE, 0);
  }
}

void TTreeNodes::EndUpdate() {
  if (updates_ > 0 && --updates_ == 0) {
    SendMessageA(Window(), WM_SETREDRAW, TRUE, 0);
    view_->Invalidate();
  }
}

// TTreeView

TTreeView::TTreeView(TComponent* AOwner)
    : TWinControl(AOwner), items_(std::make_unique<TTreeNodes>(this)) {
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
}

TTreeView::~TTreeView() {
  // The nodes go while the view still takes the window's notifications of them.
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  }
  // Any node whose deletion was not reported is freed here.
  items_->nodes_.clear();
}

DWORD TTreeView::WindowStyle() const {
  DWORD style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT;
  // Read-only drops label editing; with hideSelection_ off the selection stays shown when the view
  // loses focus.
  if (!readOnly_) {
    style |= TVS_EDITLABELS;
  }
  if (!hideSelection_) {
    style |= TVS_SHOWSELALWAYS;
  }
  return style;
}

void TTreeView::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = WC_TREEVIEWA;
  Params.Style |= WindowStyle();
}

void TTreeView::CreateWnd() {
  ApplyImages();
}

void TTreeView::ApplyStyle() {
  if (!HandleAllocated()) {
    return;
  }
  constexpr DWORD kOurs =
      TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS;
  // Only the kOurs bits are replaced and other style bits are kept, so turning readOnly_ on
  // removes TVS_EDITLABELS and nothing else.
  auto style = static_cast<DWORD>(GetWindowLongA(GetHandle(), GWL_STYLE));
  SetWindowLongA(GetHandle(), GWL_STYLE, static_cast<LONG>((style & ~kOurs) | WindowStyle()));
}

void TTreeView::ApplyImages() {
  if (!HandleAllocated()) {
    return;
  }
  SendMessageA(GetHandle(), TVM_SETIMAGELIST, TVSIL_NORMAL,
               reinterpret_cast<LPARAM>(images_.Handle()));
  SendMessageA(GetHandle(), TVM_SETIMAGELIST, TVSIL_STATE,
               reinterpret_cast<LPARAM>(stateImages_.Handle()));
}

void TTreeView::SetImages(TImageList* images) {
  images_.SetImages(images);
  ApplyImages();
}

void TTreeView::SetStateImages(TImageList* images) {
  stateImages_.SetImages(images);
  ApplyImages();
}

void TTreeView::SetReadOnly(bool value) {
  readOnly_ = value;
  ApplyStyle();
}

void TTreeView::SetHideSelection(bool value) {
  hideSelection_ = value;
  ApplyStyle();
}

TTreeNode* TTreeView::GetSelected() const {
  // The caret item is the selected one; with no window there is no selection.
  return HandleAllocated() ? items_->GetNode(NextItem(GetHandle(), TVGN_CARET, nullptr)) : nullptr;
}

void TTreeView::SetSelected(TTreeNode* node) {
  SendMessageA(GetHandle(), TVM_SELECTITEM, TVGN_CARET,
               reinterpret_cast<LPARAM>(node != nullptr ? node->item_ : nullptr));
}

TTreeNode* TTreeView::GetDropTarget() const {
  return HandleAllocated() ? items_->GetNode(NextItem(GetHandle(), TVGN_DROPHILITE, nullptr))
                           : nullptr;
}

void TTreeView::SetDropTarget(TTreeNode* node) {
  SendMessageA(GetHandle(), TVM_SELECTITEM, TVGN_DROPHILITE,
               reinterpret_cast<LPARAM>(node != nullptr ? node->item_ : nullptr));
}

void TTreeView::DragTargetNotify(TDragMessage Message, int X, int Y, bool Accepted) {
  bool over = Message == TDragMessage::dmDragEnter || Message == TDragMessage::dmDragMove;
  // The highlight follows the pointer only while a drag enters or moves and is accepted; any other
  // message clears it, and the comparison avoids resending an unchanged target.
  TTreeNode* node = over && Accepted ? GetNodeAt(X, Y) : nullptr;
  if (node != GetDropTarget()) {
    SetDropTarget(node);
  }
}

TTreeNode* TTreeView::GetNodeAt(int X, int Y) const {
  if (!HandleAllocated()) {
    return nullptr;
  }
  TVHITTESTINFO hit{};
  hit.pt = POINT{X, Y};
  auto item = reinterpret_cast<HTREEITEM>(
      SendMessageA(GetHandle(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // Only hits on the item's icon, label or state image count; points in the indent or right of the
  // label give nullptr.
  return (hit.flags & TVHT_ONITEM) != 0 ? items_->GetNode(item) : nullptr;
}

bool TTreeView::IsEditing() const {
  return HandleAllocated() && SendMessageA(GetHandle(), TVM_GETEDITCONTROL, 0, 0) != 0;
}

void TTreeView::CNNotify(TMessage& Message) {
  const auto* header = reinterpret_cast<const NMHDR*>(Message.LParam);
  switch (header->code) {
  case TVN_DELETEITEMA:
    items_->Forget(reinterpret_cast<const NMTREEVIEWA*>(header)->itemOld.hItem);
    break;
  case TVN_SELCHANGEDA:
    if (OnChange) {
      // The new selection may be nullptr when no item is selected.
      OnChange(this, items_->GetNode(reinterpret_cast<const NMTREEVIEWA*>(header)->itemNew.hItem));
    }
    break;
  case TVN_BEGINLABELEDITA: {
    bool allow = !readOnly_;
    if (allow && OnEditing) {
      OnEditing(this, items_->GetNode(reinterpret_cast<const NMTVDISPINFOA*>(header)->item.hItem),
                allow);
    }
    // A nonzero result cancels the edit; read-only views refuse without asking OnEditing, which
    // may clear allow.
    Message.Result = allow ? 0 : 1;
    break;
  }
  case TVN_ENDLABELEDITA: {
    const auto* nm = reinterpret_cast<const NMTVDISPINFOA*>(header);
    TTreeNode* node = items_->GetNode(nm->item.hItem);
    // The window keeps its text: the node's is set here, as OnEdited left it.
    Message.Result = 0;
    // A null pszText means the edit was cancelled.
    if (nm->item.pszText == nullptr || node == nullptr) {
      break;
    }
    String text = nm->item.pszText;
    if (OnEdited) {
      OnEdited(this, node, text);
    }
    // The node is looked up again because OnEdited may have deleted it; SetText runs only when the
    // text differs.
    if ((node = items_->GetNode(nm->item.hItem)) != nullptr && text != node->text_) {
      node->SetText(text);
    }
    break;
  }
  default:
    break;
  }
}

} // namespace vcl
