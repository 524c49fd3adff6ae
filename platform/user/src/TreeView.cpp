// "SysTreeView32": a node store of its own (each node keeps its children in order and its place
// among them, so inserting at either end and every step of navigation take constant time), and
// a Qt model over it attached only while the tree is visible with redraw on: a tree that is never
// shown (a class library's hidden data tree) is the store alone.
//
// Handles come from a counter and are never reused, so a deleted item's handle names nothing.
// The store holds the selection (the caret); the user's change through Qt and the program's
// both go through Select, which tells the parent once (TVN_SELCHANGING, TVN_SELCHANGED).
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPalette>
#include <QPixmap>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ImageLists.h"
#include "Internal.h"
#include "Views.h"

namespace qnvuser {

namespace {

// One item, or the control's root, which has no parent and handle 0 and holds the top-level items.
// children does not own its nodes; the control's nodes map owns every item.
struct Node {
  std::uintptr_t handle = 0;
  Node* parent = nullptr;
  std::vector<Node*> children;
  // A child's place is its slot less its parent's firstSlot: removing or inserting the first
  // child moves firstSlot instead of renumbering every sibling (a folder emptied from the top
  // would cost its size per removal).
  std::ptrdiff_t slot = 0;
  // Example: children with slots 0, 1, 2 and firstSlot 0; removing the first leaves slots 1 and 2
  // with firstSlot 1, so their rows are still 0 and 1.
  std::ptrdiff_t firstSlot = 0;
  QString text;
  int image = 0;
  int selectedImage = 0;
  UINT state = 0;
  int cChildren = -2; // -2: not given (the children say), else as the program gave it
  LPARAM lParam = 0;
};

constexpr int kChildrenUnset = -2;
// The state bits the store keeps; any other bits a program passes are dropped.
constexpr UINT kKeptStates = TVIS_SELECTED | TVIS_CUT | TVIS_DROPHILITED | TVIS_BOLD |
                             TVIS_EXPANDED | TVIS_EXPANDEDONCE | TVIS_STATEIMAGEMASK;

// The place of a node with a parent among its siblings.
std::size_t RowOf(const Node* node) {
  // The node must have a parent, so the root has no row.
  return static_cast<std::size_t>(node->slot - node->parent->firstSlot);
}

HTREEITEM HandleOf(const Node* node) {
  // The root's handle is 0, so it comes out as NULL like a missing node.
  return node != nullptr ? reinterpret_cast<HTREEITEM>(node->handle) : nullptr;
}

class TreeViewControl;

// The trees of this thread by window, kept by the trees themselves: every message a tree gets
// looks its control up, and the binding's look-up with a checked cast cost as much as a send.
std::unordered_map<HWND, TreeViewControl*>& Trees() {
  // One map per thread: a tree is found only from the thread that registered it.
  thread_local std::unordered_map<HWND, TreeViewControl*> trees;
  return trees;
}

// The store seen by Qt: each index's internal pointer is its Node, nothing is copied, so while
// attached every change of a node's children is wrapped in the model's begin and end calls or a
// layout change.
class TreeModel : public QAbstractItemModel {
public:
  explicit TreeModel(TreeViewControl* owner) : owner_(owner) {}
  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& /*parent*/) const override { return 1; }
  bool hasChildren(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  QModelIndex IndexOf(Node* node) const {
    // The root and NULL map to the invalid index, which Qt takes as the top of the tree.
    return node == nullptr || node->parent == nullptr
               ? QModelIndex()
               : createIndex(static_cast<int>(RowOf(node)), 0, node);
  }
  static Node* NodeOf(const QModelIndex& index) {
    return static_cast<Node*>(index.internalPointer());
  }

  using QAbstractItemModel::beginInsertRows;
  using QAbstractItemModel::beginRemoveRows;
  using QAbstractItemModel::changePersistentIndex;
  using QAbstractItemModel::endInsertRows;
  using QAbstractItemModel::endRemoveRows;
  using QAbstractItemModel::persistentIndexList;

private:
  TreeViewControl* owner_;
};

// The control itself: a QTreeView that also owns the node store, the caret, the drop target and
// the image lists, and answers the TVM_ messages through TreeViewProc.
class TreeViewControl : public QTreeView {
public:
  TreeViewControl(QWidget* parent, HWND hwnd, DWORD style) : QTreeView(parent), hwnd(hwnd) {
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    ApplyStyle(style);
    BindPart(viewport(), hwnd);
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { Guarded([&] { UserExpanded(index, true); }); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { Guarded([&] { UserExpanded(index, false); }); });
    // TreeViewProc handles only windows found here; others go to DefWindowProcA.
    Trees()[hwnd] = this;
  }
  ~TreeViewControl() override {
    // Erased only while the entry is still this control, so a newer control registered under the
    // same window keeps its entry.
    if (auto it = Trees().find(hwnd); it != Trees().end() && it->second == this) {
      Trees().erase(it);
    }
    // The model is deleted here, before QTreeView's own destructor runs.
    Detach();
  }
  TreeViewControl(const TreeViewControl&) = delete;
  TreeViewControl& operator=(const TreeViewControl&) = delete;

  HWND hwnd;
  Node root;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Node>> nodes;
  // Starts at 1 so that 0, the root's handle and NULL, never names an item.
  std::uintptr_t nextHandle = 1;
  Node* caret = nullptr;
  Node* dropHilite = nullptr;
  // One slot per image-list kind up to TVSIL_STATE, as TVM_SETIMAGELIST and TVM_GETIMAGELIST index
  // it.
  std::array<HIMAGELIST, 3> imageLists{};
  bool redraw = true;
  TreeModel* model = nullptr; // while attached
  // A counter rather than a flag so nested syncs unwind correctly; currentChanged and UserExpanded
  // ignore Qt's signals while it is above zero, so changes made from the store are not reported
  // back as the user's.
  int syncing = 0;            // > 0 while Qt is set from the store
  // Set by HandledByQt for the length of one input, so a selection Qt makes then is reported with
  // TVC_BYMOUSE or TVC_BYKEYBOARD.
  UINT input = TVC_UNKNOWN;   // what Qt is handling: a click or a key

  void ApplyStyle(DWORD style) {
    // Buttons and lines at the root show with either style bit.
    setRootIsDecorated((style & TVS_LINESATROOT) != 0 || (style & TVS_HASBUTTONS) != 0);
    setItemsExpandable(true);
  }

  // TVSIL_NORMAL's pictures at its size; a change of the list repaints, a destroyed one
  // leaves the items without pictures.
  void SetImageList(int which, HIMAGELIST next) {
    HoldImageList(imageLists, static_cast<std::size_t>(which), next, this, [this] { Repaint(); });
  }

  void Repaint() {
    QSize size = ImageListImageSize(imageLists[TVSIL_NORMAL]);
    // With no list, or one of empty size, rows keep a 16 by 16 icon area.
    setIconSize(size.isEmpty() ? QSize(16, 16) : size);
    viewport()->update();
  }

  // Looked up at each paint: the selected item shows its selected image, as it is (Qt would
  // tint a selected item's icon with the highlight).
  [[nodiscard]] QVariant Picture(const Node* node) const {
    // The caret, not the TVIS_SELECTED bit, picks the selected image; Select keeps the two
    // together.
    QImage image = ImageListPicture(imageLists[TVSIL_NORMAL],
                                    node == caret ? node->selectedImage : node->image);
    if (image.isNull()) {
      return {};
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // The same pixmap for the Selected mode, so Qt has nothing to tint.
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
  }

  Node* Find(HTREEITEM item) {
    auto it = nodes.find(reinterpret_cast<std::uintptr_t>(item));
    return it != nodes.end() ? it->second.get() : nullptr;
  }
  // A parent argument: NULL and TVI_ROOT are the root.
  Node* ParentArg(HTREEITEM item) {
    // Any other handle goes through Find, so an unknown one gives NULL, which callers treat as
    // failure.
    return item == nullptr || item == TVI_ROOT ? &root : Find(item);
  }

  // --- the Qt model --------------------------------------------------------------------

  void UpdateAttachment() {
    // Hiding the control or WM_SETREDRAW with FALSE detaches it, and later changes touch only the
    // store until it is attached again.
    bool wanted = isVisible() && redraw;
    if (wanted && model == nullptr) {
      Attach();
    } else if (!wanted && model != nullptr) {
      Detach();
    }
  }

  void Attach() {
    // Raised so the expand calls and ShowCaret below do not come back as user expansions or
    // selections.
    ++syncing;
    model = new TreeModel(this);
    setModel(model);
    // Depth-first over the expanded nodes: each is expanded in Qt and its children are then
    // visited.
    std::vector<Node*> pending(root.children.begin(), root.children.end());
    while (!pending.empty()) {
      Node* node = pending.back();
      pending.pop_back();
      if ((node->state & TVIS_EXPANDED) != 0) {
        expand(model->IndexOf(node));
        pending.insert(pending.end(), node->children.begin(), node->children.end());
      }
    }
    // The caret is put into Qt's selection only once the rows and their expansions exist.
    ShowCaret();
    --syncing;
  }

  void Detach() {
    if (model == nullptr) {
      return;
    }
    ++syncing;
    // model is cleared before setModel(nullptr), so code reached during Qt's reset sees the tree
    // as detached.
    TreeModel* old = model;
    model = nullptr;
    setModel(nullptr);
    delete old;
    --syncing;
  }

  void ShowCaret() {
    if (model == nullptr) {
      return;
    }
    ++syncing;
    if (caret != nullptr) {
      QModelIndex index = model->IndexOf(caret);
      // ClearAndSelect leaves exactly the caret selected, matching the single selection of the
      // store.
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
      scrollTo(index);
    } else {
      selectionModel()->clear();
    }
    --syncing;
  }

  void ShowNode(Node* node) {
    if (model != nullptr && node != nullptr && node->parent != nullptr) {
      QModelIndex index = model->IndexOf(node);
      // Makes Qt ask data() again for text, picture, colours and font. The root has no index and
      // is never shown.
      emit model->dataChanged(index, index);
    }
  }

  // --- items ---------------------------------------------------------------------------

  // After the children from `from` on moved.
  static void Renumber(Node* parent, std::size_t from) {
    for (std::size_t i = from; i < parent->children.size(); ++i) {
      // slot = firstSlot + row, which RowOf turns back into the row.
      parent->children[i]->slot = parent->firstSlot + static_cast<std::ptrdiff_t>(i);
    }
  }

  HTREEITEM Insert(const TVINSERTSTRUCTA& in) {
    Node* parent = ParentArg(in.hParent);
    if (parent == nullptr) {
      return nullptr;
    }
    auto owned = std::make_unique<Node>();
    Node* node = owned.get();
    const TVITEMA& item = in.item;
    node->handle = nextHandle++;
    node->parent = parent;
    node->text = (item.mask & TVIF_TEXT) != 0 ? TextParam(item.pszText) : QString();
    node->image = (item.mask & TVIF_IMAGE) != 0 ? item.iImage : 0;
    node->selectedImage = (item.mask & TVIF_SELECTEDIMAGE) != 0 ? item.iSelectedImage : 0;
    node->lParam = (item.mask & TVIF_PARAM) != 0 ? item.lParam : 0;
    node->cChildren = (item.mask & TVIF_CHILDREN) != 0 ? item.cChildren : kChildrenUnset;
    // TVIS_SELECTED and TVIS_DROPHILITED are stripped: only Select and SetDropHilite set those, so
    // the caret and the drop target stay single.
    node->state = (item.mask & TVIF_STATE) != 0 ? item.state & item.stateMask & kKeptStates &
                                                      ~(TVIS_SELECTED | TVIS_DROPHILITED)
                                                : 0;
    // The end by default; TVI_LAST, NULL, an unknown handle or an item under another parent all
    // land there.
    std::size_t at = parent->children.size();
    if (in.hInsertAfter == TVI_FIRST) {
      at = 0;
    } else if (in.hInsertAfter == TVI_SORT) {
      at = 0;
      // After every sibling whose text is less or equal ignoring case: inserting "b" among "A",
      // "B", "c" goes after "B", at row 2.
      while (at < parent->children.size() &&
             parent->children[at]->text.compare(node->text, Qt::CaseInsensitive) <= 0) {
        ++at;
      }
    } else if (in.hInsertAfter != TVI_LAST && in.hInsertAfter != nullptr) {
      if (Node* after = Find(in.hInsertAfter); after != nullptr && after->parent == parent) {
        at = RowOf(after) + 1;
      }
    }
    if (model != nullptr) {
      // Qt must be told before the vector changes, while the old rows are still valid.
      model->beginInsertRows(model->IndexOf(parent), static_cast<int>(at), static_cast<int>(at));
    }
    parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), node);
    // At the front of a non-empty list only firstSlot moves: with firstSlot 0 and slots 0, 1 the
    // new node gets slot -1, firstSlot becomes -1, and the old children are now rows 1 and 2. A
    // first child in an empty list goes through Renumber instead.
    if (at == 0 && parent->children.size() > 1) {
      node->slot = --parent->firstSlot;
    } else {
      Renumber(parent, at);
    }
    nodes.emplace(node->handle, std::move(owned));
    if (model != nullptr) {
      model->endInsertRows();
      // An item inserted with TVIS_EXPANDED is opened in Qt too, without TVN_ITEMEXPANDING.
      if ((node->state & TVIS_EXPANDED) != 0) {
        ++syncing;
        expand(model->IndexOf(node));
        --syncing;
      }
    }
    if (parent->children.size() == 1) {
      // A parent's button depends on hasChildren, which only changes when its first child arrives.
      ShowNode(parent); // it has a button now
    }
    return HandleOf(node);
  }

  static bool Within(const Node* node, const Node* top) {
    // A node counts as within itself, and a NULL node is within nothing.
    for (; node != nullptr; node = node->parent) {
      if (node == top) {
        return true;
      }
    }
    return false;
  }

  // Children are told before their parent, bottom up, each with its lParam so the program can free
  // what it stored there.
  void TellDeleted(Node* node) {
    for (Node* child : node->children) {
      TellDeleted(child);
    }
    NMTREEVIEWA nm{};
    nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    nm.itemOld.hItem = HandleOf(node);
    nm.itemOld.lParam = node->lParam;
    NotifyParent(hwnd, &nm.hdr, TVN_DELETEITEMA);
  }

  // Frees the node and everything under it. The drop target is cleared here; the caret has already
  // moved off by the time Delete calls this.
  void Forget(Node* node) {
    for (Node* child : node->children) {
      Forget(child);
    }
    if (dropHilite == node) {
      dropHilite = nullptr;
    }
    nodes.erase(node->handle);
  }

  bool Delete(HTREEITEM item) {
    // Any label edit in progress ends before items can go.
    EndLabelEdit(hwnd, true);
    if (item == nullptr || item == TVI_ROOT) {
      // Everything goes: the selection with it, without a notice for each step.
      if (caret != nullptr) {
        caret = nullptr;
        // The caret is cleared directly, without TVN_SELCHANGING or TVN_SELCHANGED.
        ShowCaret();
      }
      while (!root.children.empty()) {
        // Each call takes the last top-level item with its subtree and sends its TVN_DELETEITEM
        // notices.
        Delete(HandleOf(root.children.back()));
      }
      return true;
    }
    Node* node = Find(item);
    if (node == nullptr) {
      return Fail(ERROR_INVALID_HANDLE, false);
    }
    if (Within(caret, node)) {
      // The selection moves to the next sibling, else the previous one, else the parent.
      Node* parent = node->parent;
      std::size_t row = RowOf(node);
      // With children A, B, C: deleting B selects C, deleting C selects B, and deleting a lone
      // child selects its parent, or nothing at the top level.
      Node* next = row + 1 < parent->children.size() ? parent->children[row + 1]
                   : row > 0                         ? parent->children[row - 1]
                   : parent != &root                 ? parent
                                                     : nullptr;
      Select(next, TVC_UNKNOWN);
      if (Within(caret, node)) {
        caret = nullptr; // the parent refused the move: the item goes all the same
      }
    }
    std::uintptr_t handle = node->handle;
    TellDeleted(node);
    // Looked up again by handle, since the TVN_DELETEITEM handler may have deleted the item
    // itself; handles are never reused, so a stale one finds nothing.
    node = Find(reinterpret_cast<HTREEITEM>(handle));
    if (node == nullptr) {
      return true; // the handler deleted it
    }
    Node* parent = node->parent;
    std::size_t at = RowOf(node);
    // Raised across the removal so Qt's moving of its current index is not taken as the user's
    // selection.
    ++syncing;
    if (model != nullptr) {
      model->beginRemoveRows(model->IndexOf(parent), static_cast<int>(at), static_cast<int>(at));
    }
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(at));
    if (at == 0) {
      // Removing the first child only raises firstSlot; the others keep their rows without
      // renumbering.
      ++parent->firstSlot;
    } else {
      Renumber(parent, at);
    }
    Forget(node);
    if (model != nullptr) {
      model->endRemoveRows();
    }
    --syncing;
    // Puts Qt's selection back on the caret after Qt's own handling of the removed row.
    ShowCaret();
    if (parent->children.empty()) {
      ShowNode(parent);
    }
    return true;
  }

  [[nodiscard]] int ChildrenOf(const Node* node) const {
    // A cChildren the program gave wins, even when it disagrees with the real children; otherwise
    // 1 with children, 0 without.
    return node->cChildren != kChildrenUnset ? node->cChildren : !node->children.empty() ? 1 : 0;
  }

  void Describe(const Node* node, TVITEMA& out) const {
    // Only handle, state and lParam are given; for a NULL node these stay as the caller zeroed
    // them.
    out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    if (node != nullptr) {
      out.hItem = HandleOf(node);
      out.state = node->state;
      out.stateMask = kKeptStates;
      out.lParam = node->lParam;
    }
  }

  bool Get(TVITEMA* out) {
    if (out == nullptr) {
      return false;
    }
    Node* node = Find(out->hItem);
    if (node == nullptr) {
      return Fail(ERROR_INVALID_HANDLE, false);
    }
    if ((out->mask & TVIF_TEXT) != 0) {
      CopyText(node->text, out->pszText, out->cchTextMax);
    }
    if ((out->mask & TVIF_IMAGE) != 0) {
      out->iImage = node->image;
    }
    if ((out->mask & TVIF_SELECTEDIMAGE) != 0) {
      out->iSelectedImage = node->selectedImage;
    }
    if ((out->mask & TVIF_PARAM) != 0) {
      out->lParam = node->lParam;
    }
    if ((out->mask & TVIF_STATE) != 0) {
      // Only the bits the caller asked for in stateMask come back.
      out->state = node->state & out->stateMask;
    }
    if ((out->mask & TVIF_CHILDREN) != 0) {
      out->cChildren = ChildrenOf(node);
    }
    return true;
  }

  bool Set(const TVITEMA* in) {
    if (in == nullptr) {
      return false;
    }
    Node* node = Find(in->hItem);
    if (node == nullptr) {
      return Fail(ERROR_INVALID_HANDLE, false);
    }
    if ((in->mask & TVIF_TEXT) != 0) {
      node->text = TextParam(in->pszText);
    }
    if ((in->mask & TVIF_IMAGE) != 0) {
      node->image = in->iImage;
    }
    if ((in->mask & TVIF_SELECTEDIMAGE) != 0) {
      node->selectedImage = in->iSelectedImage;
    }
    if ((in->mask & TVIF_PARAM) != 0) {
      node->lParam = in->lParam;
    }
    if ((in->mask & TVIF_CHILDREN) != 0) {
      node->cChildren = in->cChildren;
    }
    if ((in->mask & TVIF_STATE) != 0) {
      // The selection and the drop target are the caret's and TVGN_DROPHILITE's to move; the
      // expansion is TVM_EXPAND's, without its notices.
      UINT mask = in->stateMask & kKeptStates & ~TVIS_SELECTED;
      UINT next = (node->state & ~mask) | (in->state & mask);
      // Goes through SetDropHilite so the previous drop target loses its bit and only one item
      // holds it.
      if (((node->state ^ next) & TVIS_DROPHILITED) != 0) {
        SetDropHilite((next & TVIS_DROPHILITED) != 0 ? node : nullptr);
      }
      bool expandedBefore = (node->state & TVIS_EXPANDED) != 0;
      // Keeps the TVIS_DROPHILITED bit as SetDropHilite left it.
      node->state = (next & ~TVIS_DROPHILITED) | (node->state & TVIS_DROPHILITED);
      if (expandedBefore != ((node->state & TVIS_EXPANDED) != 0)) {
        // Qt follows the new expansion; the parent gets no expand notices.
        ShowExpansion(node);
      }
    }
    // Any change of text, images or state is redrawn.
    ShowNode(node);
    return true;
  }

  // --- navigation ----------------------------------------------------------------------

  [[nodiscard]] static Node* Sibling(const Node* node, int step) {
    // The root, having no parent, has no siblings.
    if (node == nullptr || node->parent == nullptr) {
      return nullptr;
    }
    const auto& siblings = node->parent->children;
    std::size_t row = RowOf(node);
    if (step > 0) {
      return row + 1 < siblings.size() ? siblings[row + 1] : nullptr;
    }
    return row > 0 ? siblings[row - 1] : nullptr;
  }

  [[nodiscard]] static bool Open(const Node* node) {
    // An expanded item without children counts as closed for navigation.
    return (node->state & TVIS_EXPANDED) != 0 && !node->children.empty();
  }

  // The first child when open; else the next sibling of the node or of its nearest ancestor that
  // has one. After the last child of the last item there is none.
  [[nodiscard]] Node* NextVisible(const Node* node) const {
    if (Open(node)) {
      return node->children.front();
    }
    for (const Node* n = node; n != nullptr && n != &root; n = n->parent) {
      if (Node* next = Sibling(n, 1)) {
        return next;
      }
    }
    return nullptr;
  }

  // The deepest last visible item under the previous sibling; without a previous sibling, the
  // parent, unless that is the root.
  [[nodiscard]] Node* PreviousVisible(const Node* node) const {
    Node* previous = Sibling(node, -1);
    if (previous == nullptr) {
      return node->parent != &root ? node->parent : nullptr;
    }
    while (Open(previous)) {
      previous = previous->children.back();
    }
    return previous;
  }

  Node* Next(UINT code, HTREEITEM item) {
    Node* node = Find(item);
    switch (code) {
    case TVGN_ROOT:
    // TVGN_FIRSTVISIBLE gives the first top-level item whatever the scroll position.
    case TVGN_FIRSTVISIBLE:
      return root.children.empty() ? nullptr : root.children.front();
    case TVGN_CHILD: {
      // With NULL or TVI_ROOT this gives the first top-level item.
      Node* parent = ParentArg(item);
      return parent != nullptr && !parent->children.empty() ? parent->children.front() : nullptr;
    }
    case TVGN_NEXT:
      return Sibling(node, 1);
    case TVGN_PREVIOUS:
      return Sibling(node, -1);
    case TVGN_PARENT:
      // Top-level items have no parent to report.
      return node != nullptr && node->parent != &root ? node->parent : nullptr;
    case TVGN_NEXTVISIBLE:
      return node != nullptr ? NextVisible(node) : nullptr;
    case TVGN_PREVIOUSVISIBLE:
      return node != nullptr ? PreviousVisible(node) : nullptr;
    case TVGN_CARET:
      return caret;
    case TVGN_DROPHILITE:
      return dropHilite;
    default:
      return nullptr;
    }
  }

  // --- selection and expansion ---------------------------------------------------------

  // The one way the caret moves; false when the parent refused.
  bool Select(Node* node, UINT action) {
    // No change, so no notices.
    if (node == caret) {
      return true;
    }
    NMTREEVIEWA nm{};
    nm.action = action;
    Describe(caret, nm.itemOld);
    Describe(node, nm.itemNew);
    // A non-zero answer to TVN_SELCHANGING refuses; ShowCaret puts Qt's selection back on the
    // caret in case the user's click had moved it.
    if (NotifyParent(hwnd, &nm.hdr, TVN_SELCHANGINGA) != 0) {
      ShowCaret();
      return false;
    }
    std::uintptr_t wanted = node != nullptr ? node->handle : 0;
    // The handler may have deleted the target; looked up again by handle, a deleted one leaves no
    // caret.
    node = wanted != 0 ? Find(reinterpret_cast<HTREEITEM>(wanted)) : nullptr;
    Node* old = caret;
    if (old != nullptr) {
      old->state &= ~TVIS_SELECTED;
      ShowNode(old);
    }
    caret = node;
    if (node != nullptr) {
      node->state |= TVIS_SELECTED;
      // A selected item is shown: its parents open.
      for (Node* p = node->parent; p != nullptr && p != &root; p = p->parent) {
        if ((p->state & TVIS_EXPANDED) == 0) {
          p->state |= TVIS_EXPANDED;
          ShowExpansion(p);
        }
      }
    }
    ShowCaret();
    // Described again after the change, so itemNew carries TVIS_SELECTED and itemOld no longer
    // does.
    Describe(old, nm.itemOld);
    Describe(node, nm.itemNew);
    NotifyParent(hwnd, &nm.hdr, TVN_SELCHANGEDA);
    return true;
  }

  void SetDropHilite(Node* node) {
    Node* old = dropHilite;
    // Setting the same target again does nothing.
    if (old == node) {
      return;
    }
    if (old != nullptr) {
      old->state &= ~TVIS_DROPHILITED;
      ShowNode(old);
    }
    dropHilite = node;
    if (node != nullptr) {
      node->state |= TVIS_DROPHILITED;
      ShowNode(node);
    }
  }

  void ShowExpansion(Node* node) {
    if (model == nullptr) {
      return;
    }
    ++syncing;
    // Raised so Qt's expanded or collapsed signal does not come back through UserExpanded.
    setExpanded(model->IndexOf(node), (node->state & TVIS_EXPANDED) != 0);
    --syncing;
  }

  // TVITEMEXPANDING (which may refuse), the change, TVN_ITEMEXPANDED.
  bool ExpandTold(Node* node, bool open) {
    NMTREEVIEWA nm{};
    nm.action = open ? TVE_EXPAND : TVE_COLLAPSE;
    Describe(node, nm.itemNew);
    std::uintptr_t handle = node->handle;
    // A non-zero answer to TVN_ITEMEXPANDING refuses, leaving the state as it was.
    if (NotifyParent(hwnd, &nm.hdr, TVN_ITEMEXPANDINGA) != 0) {
      return false;
    }
    // The handler may have deleted the item; it is found again by handle.
    node = Find(reinterpret_cast<HTREEITEM>(handle));
    if (node == nullptr) {
      return false;
    }
    node->state =
        open ? node->state | TVIS_EXPANDED | TVIS_EXPANDEDONCE : node->state & ~TVIS_EXPANDED;
    Describe(node, nm.itemNew);
    NotifyParent(hwnd, &nm.hdr, TVN_ITEMEXPANDEDA);
    return true;
  }

  // The first TVM_EXPAND that opens an item tells the parent, as the user's would; later ones
  // (TVIS_EXPANDEDONCE set) change the item silently.
  bool Expand(UINT code, HTREEITEM item) {
    Node* node = Find(item);
    if (node == nullptr) {
      return false;
    }
    bool open = (node->state & TVIS_EXPANDED) != 0;
    // The low two bits are TVE_COLLAPSE (1), TVE_EXPAND (2) or TVE_TOGGLE (3).
    bool wanted = (code & 0x3) == TVE_TOGGLE ? !open : (code & 0x3) == TVE_EXPAND;
    if ((code & 0x3) == 0 || wanted == open) {
      // No action bits fail; an item already as asked succeeds without notices.
      return (code & 0x3) != 0;
    }
    std::uintptr_t handle = node->handle;
    if (wanted && (node->state & TVIS_EXPANDEDONCE) == 0) {
      if (!ExpandTold(node, true)) {
        return false;
      }
    } else {
      // Collapsing, and opening an item opened before, change the state silently.
      node->state = wanted ? node->state | TVIS_EXPANDED : node->state & ~TVIS_EXPANDED;
    }
    if (Node* now = Find(reinterpret_cast<HTREEITEM>(handle))) {
      // The caret inside a collapsed item moves up to that item, as a hidden item cannot stay
      // selected.
      if (caret != nullptr && !wanted && caret != now && Within(caret, now)) {
        Select(now, TVC_UNKNOWN); // a collapsed item takes the selection from inside it
      }
      ShowExpansion(now);
    }
    return true;
  }

  void UserExpanded(const QModelIndex& index, bool open) {
    // Qt's signals while the store sets it are the store's own changes.
    if (syncing > 0) {
      return;
    }
    Node* node = TreeModel::NodeOf(index);
    // Qt reporting the state the store already has needs nothing.
    if (node == nullptr || ((node->state & TVIS_EXPANDED) != 0) == open) {
      return;
    }
    std::uintptr_t handle = node->handle;
    if (!ExpandTold(node, open)) {
      if (Node* now = Find(reinterpret_cast<HTREEITEM>(handle))) {
        // Refused: Qt is put back to the store's state.
        ShowExpansion(now); // refused: back as it was
      }
    }
  }

  // --- sorting -------------------------------------------------------------------------

  template <typename Compare> void SortChildren(Node* parent, bool recurse, Compare compare) {
    if (model != nullptr) {
      // Qt is told only this parent's rows change.
      emit model->layoutAboutToBeChanged({model->IndexOf(parent)});
    }
    std::vector<Node*> before = parent->children;
    MergeSort(parent->children, compare);
    Renumber(parent, 0);
    if (model != nullptr) {
      // Persistent indices, such as Qt's current item, are moved to their nodes' new rows so the
      // selection stays on the same items.
      for (const QModelIndex& index : model->persistentIndexList()) {
        Node* node = TreeModel::NodeOf(index);
        if (node != nullptr && node->parent == parent) {
          model->changePersistentIndex(index, model->IndexOf(node));
        }
      }
      emit model->layoutChanged({model->IndexOf(parent)});
    }
    if (recurse) {
      for (Node* child : parent->children) {
        SortChildren(child, true, compare);
      }
    }
  }

  // --- geometry and label edits --------------------------------------------------------

  QRect ItemRect(Node* node) {
    if (model == nullptr || node == nullptr) {
      return {};
    }
    QRect r = visualRect(model->IndexOf(node));
    // visualRect is in viewport coordinates; mapped to the control's own coordinates, which
    // callers use as client coordinates.
    return QRect(viewport()->mapTo(this, r.topLeft()), r.size());
  }

  HTREEITEM HitTest(TVHITTESTINFO* info) {
    if (info == nullptr) {
      return nullptr;
    }
    info->hItem = nullptr;
    info->flags = TVHT_NOWHERE;
    if (model == nullptr) {
      return nullptr;
    }
    // The point comes in the control's coordinates and is mapped into the viewport, where Qt's
    // indexes are laid out.
    QPoint at = viewport()->mapFrom(this, QPoint(info->pt.x, info->pt.y));
    QModelIndex index = indexAt(at);
    if (!index.isValid()) {
      return nullptr;
    }
    QRect r = visualRect(index);
    info->hItem = HandleOf(TreeModel::NodeOf(index));
    // Left of the item's rectangle is the indentation; anywhere in it counts as the label.
    info->flags = at.x() < r.left() ? TVHT_ONITEMINDENT : TVHT_ONITEMLABEL;
    return info->hItem;
  }

  HWND EditLabel(HTREEITEM item) {
    EndLabelEdit(hwnd, false);
    Node* node = Find(item);
    if (node == nullptr) {
      return nullptr;
    }
    // The UTF-8 copy lives until the notice returns, as pszText points into it.
    std::string utf8 = node->text.toUtf8().toStdString();
    NMTVDISPINFOA begin{};
    Describe(node, begin.item);
    begin.item.mask |= TVIF_TEXT;
    begin.item.pszText = utf8.data();
    std::uintptr_t handle = node->handle;
    // A non-zero answer to TVN_BEGINLABELEDIT refuses the edit.
    if (NotifyParent(hwnd, &begin.hdr, TVN_BEGINLABELEDITA) != 0) {
      return nullptr;
    }
    node = Find(reinterpret_cast<HTREEITEM>(handle));
    // Without a model (hidden, or redraw off) there is no rectangle to place an editor over.
    if (node == nullptr || model == nullptr) {
      return nullptr;
    }
    scrollTo(model->IndexOf(node));
    // Window and handle are captured rather than pointers, since the tree or the item may be gone
    // when the edit ends.
    HWND self = hwnd;
    return StartLabelEdit(
        hwnd, ItemRect(node), node->text, [self, handle](std::optional<std::string> edited) {
          auto* tree = dynamic_cast<TreeViewControl*>(ClientOf(self));
          Node* n = tree != nullptr ? tree->Find(reinterpret_cast<HTREEITEM>(handle)) : nullptr;
          if (n == nullptr) {
            return;
          }
          NMTVDISPINFOA end{};
          tree->Describe(n, end.item);
          end.item.mask |= TVIF_TEXT;
          // A NULL pszText tells the parent the edit was cancelled.
          end.item.pszText = edited ? edited->data() : nullptr;
          LRESULT take = NotifyParent(self, &end.hdr, TVN_ENDLABELEDITA);
          // Looked up again: the TVN_ENDLABELEDIT handler may have destroyed the tree or deleted
          // the item.
          tree = dynamic_cast<TreeViewControl*>(ClientOf(self));
          n = tree != nullptr ? tree->Find(reinterpret_cast<HTREEITEM>(handle)) : nullptr;
          // A non-zero answer keeps the edited text; zero leaves the old one.
          if (take != 0 && edited && n != nullptr) {
            n->text = QString::fromStdString(*edited);
            tree->ShowNode(n);
          }
        });
  }

protected:
  void showEvent(QShowEvent* event) override {
    QTreeView::showEvent(event);
    // Attaching on show and detaching on hide keep a never-shown tree as the store alone.
    Guarded([this] { UpdateAttachment(); });
  }
  void hideEvent(QHideEvent* event) override {
    QTreeView::hideEvent(event);
    Guarded([this] { UpdateAttachment(); });
  }
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QTreeView::currentChanged(current, previous);
    // A current item set from the store, or by Qt while detaching, is not the user's.
    if (syncing > 0 || model == nullptr) {
      return;
    }
    // input carries TVC_BYMOUSE or TVC_BYKEYBOARD when HandledByQt set it, else TVC_UNKNOWN.
    Guarded([&] { Select(TreeModel::NodeOf(current), input); });
  }
};

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
  // The invalid index stands for the root.
  Node* p = parent.isValid() ? NodeOf(parent) : &owner_->root;
  if (row < 0 || column != 0 || static_cast<std::size_t>(row) >= p->children.size()) {
    return {};
  }
  return createIndex(row, 0, p->children[static_cast<std::size_t>(row)]);
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
  Node* node = NodeOf(child);
  // For a top-level node IndexOf gives the invalid index.
  return node != nullptr ? IndexOf(node->parent) : QModelIndex();
}

int TreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children.
  if (parent.column() > 0) {
    return 0;
  }
  Node* p = parent.isValid() ? NodeOf(parent) : &owner_->root;
  return static_cast<int>(p->children.size());
}

bool TreeModel::hasChildren(const QModelIndex& parent) const {
  Node* p = parent.isValid() ? NodeOf(parent) : &owner_->root;
  // A cChildren given by the program can show a button on an item with no children yet; the root
  // only counts its real children.
  return !p->children.empty() || (p != &owner_->root && owner_->ChildrenOf(p) != 0);
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
  Node* node = NodeOf(index);
  if (node == nullptr) {
    return {};
  }
  bool drop = (node->state & TVIS_DROPHILITED) != 0;
  switch (role) {
  case Qt::DisplayRole:
    return node->text;
  case Qt::DecorationRole:
    return owner_->Picture(node);
  case Qt::BackgroundRole:
    // The drop target is drawn in the palette's highlight colours.
    return drop ? QVariant(owner_->palette().brush(QPalette::Highlight)) : QVariant();
  case Qt::ForegroundRole:
    return drop ? QVariant(owner_->palette().brush(QPalette::HighlightedText)) : QVariant();
  case Qt::FontRole:
    if ((node->state & TVIS_BOLD) != 0) {
      QFont font = owner_->font();
      font.setBold(true);
      return font;
    }
    return {};
  default:
    return {};
  }
}

TreeViewControl* TreeOf(HWND hwnd) {
  auto it = Trees().find(hwnd);
  return it != Trees().end() ? it->second : nullptr;
}

// Qt handles the click or the key (the current item moves, an item opens); the caret follows
// with the action of the input.
LRESULT HandledByQt(TreeViewControl& t, UINT action, UINT message, WPARAM wParam, LPARAM lParam) {
  // The outer value is saved and restored after, so a nested input leaves the outer one as it was.
  UINT outer = std::exchange(t.input, action);
  LRESULT r = DefWindowProcA(t.hwnd, message, wParam, lParam);
  // The control may have been destroyed during DefWindowProcA; t is touched only while still
  // registered.
  if (TreeOf(t.hwnd) == &t) {
    t.input = outer;
  }
  return r;
}

} // namespace

LRESULT CALLBACK TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  TreeViewControl* tree = TreeOf(hwnd);
  if (tree == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  TreeViewControl& t = *tree;
  auto item = reinterpret_cast<HTREEITEM>(lParam);
  switch (message) {
  case TVM_INSERTITEMA:
    // A NULL TVINSERTSTRUCTA gives 0, no item.
    return lParam != 0 ? reinterpret_cast<LRESULT>(
                             t.Insert(*reinterpret_cast<const TVINSERTSTRUCTA*>(lParam)))
                       : 0;
  case TVM_DELETEITEM:
    return t.Delete(item) ? TRUE : FALSE;
  case TVM_GETITEMA:
    return t.Get(reinterpret_cast<TVITEMA*>(lParam)) ? TRUE : FALSE;
  case TVM_SETITEMA:
    return t.Set(reinterpret_cast<const TVITEMA*>(lParam)) ? TRUE : FALSE;
  case TVM_GETCOUNT:
    // Every item at every level, not just the top.
    return static_cast<LRESULT>(t.nodes.size());
  case TVM_GETNEXTITEM:
    return reinterpret_cast<LRESULT>(HandleOf(t.Next(static_cast<UINT>(wParam), item)));
  case TVM_SELECTITEM:
    switch (wParam) {
    case TVGN_CARET: {
      Node* node = t.Find(item);
      // NULL clears the caret or drop target; an unknown handle fails.
      if (item != nullptr && node == nullptr) {
        return FALSE;
      }
      return t.Select(node, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVGN_DROPHILITE: {
      Node* node = t.Find(item);
      if (item != nullptr && node == nullptr) {
        return FALSE;
      }
      t.SetDropHilite(node);
      return TRUE;
    }
    case TVGN_FIRSTVISIBLE:
      if (Node* node = t.Find(item); node != nullptr && t.model != nullptr) {
        t.scrollTo(t.model->IndexOf(node), QAbstractItemView::PositionAtTop);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
    }
  case TVM_EXPAND:
    return t.Expand(static_cast<UINT>(wParam), item) ? TRUE : FALSE;
  case TVM_ENSUREVISIBLE: {
    Node* node = t.Find(item);
    if (node == nullptr) {
      return FALSE;
    }
    // Closed ancestors open silently, without expand notices.
    for (Node* p = node->parent; p != nullptr && p != &t.root; p = p->parent) {
      if ((p->state & TVIS_EXPANDED) == 0) {
        p->state |= TVIS_EXPANDED;
        t.ShowExpansion(p);
      }
    }
    if (t.model != nullptr) {
      t.scrollTo(t.model->IndexOf(node));
    }
    return TRUE;
  }
  case TVM_SORTCHILDRENCB: {
    const auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
    Node* parent = sort != nullptr ? t.ParentArg(sort->hParent) : nullptr;
    if (parent == nullptr || sort->lpfnCompare == nullptr) {
      return FALSE;
    }
    PFNTVCOMPARE compare = sort->lpfnCompare;
    LPARAM data = sort->lParam;
    t.SortChildren(parent, wParam != 0, [&](const Node* a, const Node* b) {
      return compare(a->lParam, b->lParam, data);
    });
    return TRUE;
  }
  case TVM_SORTCHILDREN: {
    Node* parent = t.ParentArg(item);
    if (parent == nullptr) {
      return FALSE;
    }
    t.SortChildren(parent, wParam != 0, [](const Node* a, const Node* b) {
      return a->text.compare(b->text, Qt::CaseInsensitive);
    });
    return TRUE;
  }
  case TVM_SETIMAGELIST: {
    // Only indexes 0 to TVSIL_STATE fit imageLists; others return 0.
    if (wParam > TVSIL_STATE) {
      return 0;
    }
    HIMAGELIST previous = t.imageLists[wParam];
    t.SetImageList(static_cast<int>(wParam), reinterpret_cast<HIMAGELIST>(lParam));
    return reinterpret_cast<LRESULT>(previous);
  }
  case TVM_GETIMAGELIST:
    return wParam <= TVSIL_STATE ? reinterpret_cast<LRESULT>(t.imageLists[wParam]) : 0;
  case TVM_GETINDENT:
    return t.indentation();
  case TVM_HITTEST:
    return reinterpret_cast<LRESULT>(t.HitTest(reinterpret_cast<TVHITTESTINFO*>(lParam)));
  case TVM_GETITEMRECT: {
    auto* rect = reinterpret_cast<RECT*>(lParam);
    if (rect == nullptr) {
      return FALSE;
    }
    HTREEITEM wanted = nullptr;
    // The item's handle comes in the RECT's first bytes, read by memcpy and then overwritten by
    // the result.
    std::memcpy(&wanted, rect, sizeof wanted);
    QRect r = t.ItemRect(t.Find(wanted));
    if (r.isEmpty()) {
      return FALSE;
    }
    *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
  }
  case TVM_EDITLABELA:
    return reinterpret_cast<LRESULT>(t.EditLabel(item));
  case TVM_GETEDITCONTROL:
    return reinterpret_cast<LRESULT>(LabelEditorOf(hwnd));
  case TVM_ENDEDITLABELNOW:
    return EndLabelEdit(hwnd, wParam != 0) ? TRUE : FALSE;
  case WM_SETREDRAW:
    t.redraw = wParam != 0;
    t.UpdateAttachment();
    return 0;
  case WM_STYLECHANGED:
    if (wParam == static_cast<WPARAM>(GWL_STYLE) && lParam != 0) {
      t.ApplyStyle(reinterpret_cast<const STYLESTRUCT*>(lParam)->styleNew);
    }
    return 0;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONUP:
    if (message == WM_LBUTTONUP) {
      // NM_CLICK goes out after Qt has handled the button-up, so the parent sees the new
      // selection.
      LRESULT r = HandledByQt(t, TVC_BYMOUSE, message, wParam, lParam);
      NMHDR nm{};
      NotifyParent(hwnd, &nm, NM_CLICK);
      return r;
    }
    return HandledByQt(t, TVC_BYMOUSE, message, wParam, lParam);
  case WM_LBUTTONDBLCLK: {
    NMHDR nm{};
    // A non-zero answer to NM_DBLCLK keeps the double click from Qt, so no expand or collapse
    // follows.
    if (NotifyParent(hwnd, &nm, NM_DBLCLK) != 0) {
      return 0;
    }
    return HandledByQt(t, TVC_BYMOUSE, message, wParam, lParam);
  }
  case WM_KEYDOWN:
    // F2 edits the caret's label only with TVS_EDITLABELS; without a caret EditLabel finds no
    // node.
    if (wParam == VK_F2 && (GetWindowLongA(hwnd, GWL_STYLE) & TVS_EDITLABELS) != 0) {
      t.EditLabel(HandleOf(t.caret));
      return 0;
    }
    return HandledByQt(t, TVC_BYKEYBOARD, message, wParam, lParam);
  case WM_RBUTTONDOWN:
    // A right click leaves the selection where it is.
    SetFocus(hwnd);
    return 0;
  case WM_RBUTTONUP: {
    NMHDR nm{};
    // A non-zero answer to NM_RCLICK ends the message here.
    if (NotifyParent(hwnd, &nm, NM_RCLICK) != 0) {
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  case WM_DESTROY:
    DropLabelEdit(hwnd);
    // Every item is deleted while the window still exists, so each TVN_DELETEITEM reaches the
    // parent.
    t.Delete(TVI_ROOT);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

QWidget* MakeTreeView(DWORD style, QWidget* parent, HWND hwnd) {
  return new TreeViewControl(parent, hwnd, style);
}

} // namespace qnvuser
