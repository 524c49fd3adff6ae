// "SysListView32": one store of items and columns shown by four views, as Windows draws them:
// LVS_REPORT a QTreeView with the columns, LVS_ICON, LVS_SMALLICON and LVS_LIST a QListView, both
// on one model and one selection, so a new LVS_TYPEMASK keeps items, selection and checks.
//
// The store holds each item's state; the Qt selection follows it. A program's change and the
// user's both go through SetState, which tells the parent once per change (LVN_ITEMCHANGED);
// the user's clicks and keys are gathered while Qt handles them and told when it is done.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "ImageLists.h"
#include "Internal.h"
#include "Views.h"

namespace qnvuser {

namespace {

// SetColumnWidth treats both autosize values alike: the column is shown and fitted to its
// contents, and the resulting width is stored.
constexpr int kAutosize = -1;          // LVSCW_AUTOSIZE
constexpr int kAutosizeUseHeader = -2; // LVSCW_AUTOSIZE_USEHEADER
// State images 1 and 2, held in bits 12 to 15 of an item's state. For example,
// INDEXTOSTATEIMAGEMASK(2) is 0x2000. With LVS_EX_CHECKBOXES these two mean a clear box and a
// checked one.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);
// The only state bits the store takes from a program. Any other bit given to SetState or Insert is
// dropped.
constexpr UINT kKeptStates = LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED |
                             LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK;

// One row of the store. The model reads it by row, and SetState alone changes its state.
struct Item {
  // It can be shorter than the column count. The model and the getters answer an empty text for a
  // missing subitem.
  std::vector<QString> texts; // the label, then one per subitem
  int image = 0;
  UINT state = 0;
  LPARAM lParam = 0;
  // Stored and answered, never used for drawing.
  int indent = 0;
};

// One header section. A width of 0 hides the section in the report view (see ShowColumns).
struct Column {
  QString text;
  int fmt = LVCFMT_LEFT;
  int width = 0;
  // -1 means no image. headerData asks for a picture only when it is 0 or more.
  int image = -1;
  // Stored and answered only. The header's sections cannot be moved, so the view never reorders by
  // it.
  int order = 0;
};

class ListViewControl;

// A flat table over the owner's vectors: rows are items and columns are the columns, with at least
// one column. The using-declarations expose Qt's protected begin/end calls so the control can
// bracket each change to its vectors.
class ListModel : public QAbstractTableModel {
public:
  explicit ListModel(ListViewControl* owner) : owner_(owner) {}
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  using QAbstractTableModel::beginInsertColumns;
  using QAbstractTableModel::beginInsertRows;
  using QAbstractTableModel::beginRemoveColumns;
  using QAbstractTableModel::beginRemoveRows;
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endInsertColumns;
  using QAbstractTableModel::endInsertRows;
  using QAbstractTableModel::endRemoveColumns;
  using QAbstractTableModel::endRemoveRows;
  using QAbstractTableModel::endResetModel;

private:
  ListViewControl* owner_;
};

// The report view: grid lines, and without LVS_EX_FULLROWSELECT only the label column takes
// a click, as on Windows.
class ReportView : public QTreeView {
public:
  // It keeps a pointer to the control's exStyle, so each paint reads the current extended style
  // without a copy to keep up to date.
  explicit ReportView(QWidget* parent, const DWORD* exStyle) : QTreeView(parent), ex_(exStyle) {}

protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
    // Qt draws the row first; the grid is drawn over it.
    QTreeView::drawRow(painter, option, index);
    if ((*ex_ & LVS_EX_GRIDLINES) == 0) {
      return;
    }
    painter->save();
    painter->setPen(palette().color(QPalette::Mid));
    QRect r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    // One vertical line at the right edge of each visible section, in viewport coordinates, so
    // horizontal scrolling moves the lines with the cells.
    for (int section = 0; section < header()->count(); ++section) {
      if (!header()->isSectionHidden(section)) {
        int x = header()->sectionViewportPosition(section) + header()->sectionSize(section) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
      }
    }
    painter->restore();
  }

private:
  const DWORD* ex_;
};

// Holds the items and columns and shows them through two views that share one model and one
// selection model. Its fields are public because the window procedure and the column functions
// below work on them directly.
class ListViewControl : public QWidget {
public:
  // Members are built in declaration order: model comes before selection, which needs it, and
  // exStyle already exists when report takes its address.
  ListViewControl(QWidget* parent, HWND hwnd, DWORD style)
      : QWidget(parent), hwnd(hwnd), model(this), selection(&model),
        report(new ReportView(this, &exStyle)), list(new QListView(this)) {
    // Both views are given the same model and selection model, so switching LVS_TYPEMASK changes
    // only which view is visible.
    report->setModel(&model);
    report->setSelectionModel(&selection);
    // No expand arrows and no root indentation, so the tree view shows a plain list.
    report->setRootIsDecorated(false);
    report->setItemsExpandable(false);
    report->setUniformRowHeights(true);
    report->setAllColumnsShowFocus(true);
    report->header()->setStretchLastSection(false);
    report->header()->setSectionsMovable(false);
    list->setModel(&model);
    list->setSelectionModel(&selection);
    list->setUniformItemSizes(true);
    list->setResizeMode(QListView::Adjust);
    // Neither view edits in place; label editing goes through EditLabel. Each view and its
    // viewport is bound to the window so its input reaches ListViewProc.
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{report, list}) {
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
      BindPart(view, hwnd);
      BindPart(view->viewport(), hwnd);
    }
    // Guarded hands any exception from the handlers to HandleException instead of letting it
    // unwind through Qt's signal code.
    connect(&selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& on, const QItemSelection& off) {
              Guarded([&] {
                Touch(on);
                Touch(off);
              });
            });
    // An invalid index has row -1, which TouchRow ignores, so moving from no current item to one
    // touches only the new row.
    connect(&selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
              Guarded([&] {
                TouchRow(now.row());
                TouchRow(before.row());
              });
            });
    // A header click is reported as LVN_COLUMNCLICK with iItem -1 and the section as iSubItem. It
    // needs clickable sections, which ApplyStyle sets.
    connect(report->header(), &QHeaderView::sectionClicked, this, [this](int section) {
      Guarded([&] {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        nm.iSubItem = section;
        NotifyParent(this->hwnd, &nm.hdr, LVN_COLUMNCLICK);
      });
    });
    // Runs last, after both views are wired, because it shows one view and may move focus to it.
    ApplyStyle(style);
  }

  HWND hwnd;
  std::vector<Item> items;
  std::vector<Column> columns;
  DWORD exStyle = 0;
  DWORD style = 0;
  std::array<HIMAGELIST, 3> imageLists{};
  ListModel model;
  QItemSelectionModel selection;
  ReportView* report;
  QListView* list;
  // TouchRow ignores rows while this is raised, so Qt signals caused by the store's own changes
  // are not taken back as the user's.
  int syncing = 0;   // > 0 while the Qt selection is set from the store
  // While this is raised, touched rows only collect. Reconcile runs once the input has been
  // handled.
  int userInput = 0; // > 0 while Qt handles a click or a key
  // WM_LBUTTONUP compares the release with this point to tell a drag from a click.
  POINT pressedAt{};  // the last left press, in the client area
  // Rows whose Qt selection or current state changed and that Reconcile has not yet read.
  std::set<int> touched;

  [[nodiscard]] int Count() const { return static_cast<int>(items.size()); }
  [[nodiscard]] bool Valid(int row) const { return row >= 0 && row < Count(); }
  [[nodiscard]] bool Checkboxes() const { return (exStyle & LVS_EX_CHECKBOXES) != 0; }

  // The report view for LVS_REPORT, otherwise the list view. Hit tests, rectangles and scrolling
  // all go through the view returned here.
  QAbstractItemView* Current() {
    return (style & LVS_TYPEMASK) == LVS_REPORT ? static_cast<QAbstractItemView*>(report) : list;
  }

  // Shows one view and hides the other, then makes the shown view the focus proxy. If either view
  // had focus, the shown view takes it.
  void ApplyStyle(DWORD next) {
    style = next;
    DWORD type = style & LVS_TYPEMASK;
    report->setVisible(type == LVS_REPORT);
    list->setVisible(type != LVS_REPORT);
    bool focused = report->hasFocus() || list->hasFocus();
    setFocusProxy(Current());
    if (focused) {
      Current()->setFocus();
    }
    // Icons are static, so the user cannot drag them into new places.
    if (type == LVS_ICON) {
      list->setViewMode(QListView::IconMode);
      list->setFlow(QListView::LeftToRight);
      list->setMovement(QListView::Static);
    } else {
      list->setViewMode(QListView::ListMode);
      // SMALLICON fills rows left to right, LIST fills columns top to bottom.
      list->setFlow(type == LVS_SMALLICON ? QListView::LeftToRight : QListView::TopToBottom);
    }
    // Every list mode wraps, so the icon and small icon modes fill rows and LVS_LIST fills
    // columns, each one wrapping at the view's edge.
    list->setWrapping(true);
    report->header()->setVisible((style & LVS_NOCOLUMNHEADER) == 0);
    // A header is a row of buttons (LVN_COLUMNCLICK) unless LVS_NOSORTHEADER; Qt's tree view
    // makes its header clickable only while it sorts itself.
    report->header()->setSectionsClickable((style & LVS_NOSORTHEADER) == 0);
    // Without LVS_SINGLESEL the views allow Ctrl and Shift selection, which is what Qt uses for
    // ExtendedSelection.
    auto mode = (style & LVS_SINGLESEL) != 0 ? QAbstractItemView::SingleSelection
                                             : QAbstractItemView::ExtendedSelection;
    report->setSelectionMode(mode);
    list->setSelectionMode(mode);
    ApplyExStyle();
    Layout();
    Repaint(); // the items' pictures are of the new view's list
  }

  // Without LVS_EX_FULLROWSELECT a report view shows the label alone selected.
  [[nodiscard]] QItemSelectionModel::SelectionFlags RowFlag() const {
    return (exStyle & LVS_EX_FULLROWSELECT) != 0 ? QItemSelectionModel::Rows
                                                 : QItemSelectionModel::NoUpdate;
  }

  // Full-row selection also sets how the report view selects on a click. Both viewports repaint
  // because grid lines and selection drawing follow exStyle.
  void ApplyExStyle() {
    report->setSelectionBehavior((exStyle & LVS_EX_FULLROWSELECT) != 0
                                     ? QAbstractItemView::SelectRows
                                     : QAbstractItemView::SelectItems);
    report->viewport()->update();
    list->viewport()->update();
  }

  // The icon view shows LVSIL_NORMAL, the others LVSIL_SMALL, each at its list's size.
  [[nodiscard]] HIMAGELIST ItemImages() const {
    return imageLists[(style & LVS_TYPEMASK) == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL];
  }

  // If the list has no image size, the views fall back to 32x32 for the icon view and 16x16
  // otherwise. The report view always uses the small list's size.
  void ApplyIconSizes() {
    bool icon = (style & LVS_TYPEMASK) == LVS_ICON;
    QSize size = ImageListImageSize(ItemImages());
    list->setIconSize(size.isEmpty() ? (icon ? QSize(32, 32) : QSize(16, 16)) : size);
    QSize small = ImageListImageSize(imageLists[LVSIL_SMALL]);
    report->setIconSize(small.isEmpty() ? QSize(16, 16) : small);
  }

  // The picture of an item (its image, and in front of it the state image unless check boxes
  // stand for the state), looked up at each paint so a changed list shows at once. An item
  // without an image keeps the room of one, as every item of a view with a list does.
  [[nodiscard]] QVariant ItemPicture(const Item& item) const {
    QImage image = Room(ItemImages(), item.image);
    // Index n in the state mask names image n-1 of the state list. For example, 0x2000 shifts to
    // 2, which gives image 1.
    int stateIndex = static_cast<int>((item.state & LVIS_STATEIMAGEMASK) >> 12);
    QImage state = Checkboxes() ? QImage() : Room(imageLists[LVSIL_STATE], stateIndex - 1);
    if (state.isNull()) {
      return image.isNull() ? QVariant() : QVariant(image);
    }
    if (image.isNull()) {
      return state;
    }
    // The state image sits at the left and the item's image right after it. The result is as tall
    // as the taller of the two.
    QImage both(state.width() + image.width(), std::max(state.height(), image.height()),
                QImage::Format_ARGB32_Premultiplied);
    both.fill(Qt::transparent);
    QPainter painter(&both);
    painter.drawImage(0, 0, state);
    painter.drawImage(state.width(), 0, image);
    return both;
  }

  // The list's image, or a clear one of its size; nothing for a list that is not alive.
  static QImage Room(HIMAGELIST list, int index) {
    QImage image = ImageListPicture(list, index);
    QSize size = ImageListImageSize(list);
    if (image.isNull() && !size.isEmpty()) {
      image = QImage(size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
    }
    return image;
  }

  // Column images are the small list's, as the header takes them.
  [[nodiscard]] QVariant ColumnPicture(const Column& column) const {
    QImage image = ImageListPicture(imageLists[LVSIL_SMALL], column.image);
    return image.isNull() ? QVariant() : QVariant(image);
  }

  // A list's change repaints the items and the header; a destroyed one leaves its place empty.
  void SetImageList(int which, HIMAGELIST next) {
    // The held list is followed through HoldImageList; the callback given repaints the view when
    // the list changes.
    HoldImageList(imageLists, static_cast<std::size_t>(which), next, this, [this] { Repaint(); });
  }

  // The icon sizes come first so the views lay out for the new pictures. Then only column 0's
  // DecorationRole and the header are marked changed.
  void Repaint() {
    ApplyIconSizes();
    if (Count() > 0) {
      emit model.dataChanged(model.index(0, 0), model.index(Count() - 1, 0), {Qt::DecorationRole});
    }
    if (!columns.empty()) {
      emit model.headerDataChanged(Qt::Horizontal, 0, static_cast<int>(columns.size()) - 1);
    }
    report->viewport()->update();
    list->viewport()->update();
  }

  // Without LVS_SHAREIMAGELISTS the view owns its lists: they go with it.
  void DropImageLists() {
    // The swap empties imageLists before anything is released. A handle held in more than one slot
    // is handled once: the find looks for it in the earlier slots. For example, if the normal and
    // small slots hold the same list, it is destroyed once.
    std::array<HIMAGELIST, 3> lists{};
    lists.swap(imageLists);
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (lists[i] == nullptr ||
          std::find(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(i), lists[i]) !=
              lists.begin() + static_cast<std::ptrdiff_t>(i)) {
        continue;
      }
      UnwatchImageList(lists[i], this);
      // Without LVS_SHAREIMAGELISTS the lists are destroyed here; with it they are only unwatched.
      if ((style & LVS_SHAREIMAGELISTS) == 0) {
        ImageList_Destroy(lists[i]);
      }
    }
  }

  // Both views cover the whole control; only the one ApplyStyle shows can be seen.
  void Layout() {
    report->setGeometry(rect());
    list->setGeometry(rect());
  }

  // With no columns the model still has one column, and the report view hides it. Otherwise the
  // loop decides for each column: width 0 hides it, and any other width is set.
  void ShowColumns() {
    report->setColumnHidden(0, columns.empty());
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      report->setColumnHidden(c, columns[c].width == 0);
      if (columns[c].width > 0) {
        report->setColumnWidth(c, columns[c].width);
      }
    }
  }

  // --- state ---------------------------------------------------------------------------

  void Tell(int row, UINT before, UINT after) {
    NMLISTVIEW nm{};
    nm.iItem = row;
    nm.uNewState = after;
    nm.uOldState = before;
    nm.uChanged = LVIF_STATE;
    nm.lParam = items[static_cast<std::size_t>(row)].lParam;
    NotifyParent(hwnd, &nm.hdr, LVN_ITEMCHANGED);
  }

  // The one way a state changes: the store, one notification, then the Qt selection.
  void SetState(int row, UINT state, UINT mask) {
    if (!Valid(row)) {
      return;
    }
    Item& item = items[static_cast<std::size_t>(row)];
    UINT before = item.state;
    // Bits in the mask take the new value limited to kKeptStates; the rest stay. For example,
    // before 0x3 (focused and selected), state 0 and mask LVIS_SELECTED give 0x1.
    UINT after = (before & ~mask) | (state & mask & kKeptStates);
    // No change means no Qt update and no notification.
    if (after == before) {
      return;
    }
    item.state = after;
    // The Qt selection is updated before the parent is told, so a handler that reads the views
    // sees the new state.
    ShowState(row, before, after);
    Tell(row, before, after);
  }

  // Shows the store's state of one row in Qt. Raising syncing keeps the resulting selection
  // signals from reaching TouchRow.
  void ShowState(int row, UINT before, UINT after) {
    ++syncing;
    QModelIndex index = model.index(row, 0);
    if (((before ^ after) & LVIS_SELECTED) != 0) {
      // A deselect takes the whole row, whatever the user's click selected of it.
      selection.select(index, (after & LVIS_SELECTED) != 0
                                  ? QItemSelectionModel::Select | RowFlag()
                                  : QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    // The current index follows LVIS_FOCUSED. NoUpdate keeps the selection as it is.
    if ((after & LVIS_FOCUSED) != 0 && selection.currentIndex().row() != row) {
      selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else if ((after & LVIS_FOCUSED) == 0 && selection.currentIndex().row() == row) {
      selection.setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    if (((before ^ after) & LVIS_STATEIMAGEMASK) != 0) {
      // A changed state image repaints the check box cell.
      emit model.dataChanged(index, index, {Qt::CheckStateRole});
    }
    --syncing;
  }

  // Focus is one item: a new focused item takes it from the others.
  void SetStateOf(int row, UINT state, UINT mask) {
    // This happens only when the call sets focus, with the bit in both mask and state. Each other
    // focused item loses it first, with its own LVN_ITEMCHANGED before the new item's.
    if ((mask & state & LVIS_FOCUSED) != 0) {
      for (int r = 0; r < Count(); ++r) {
        if (r != row && (items[static_cast<std::size_t>(r)].state & LVIS_FOCUSED) != 0) {
          SetState(r, 0, LVIS_FOCUSED);
        }
      }
    }
    SetState(row, state, mask);
  }

  void Touch(const QItemSelection& range) {
    for (const QItemSelectionRange& r : range) {
      for (int row = r.top(); row <= r.bottom(); ++row) {
        TouchRow(row);
      }
    }
  }

  // When no user input is being handled, a touched row is reconciled at once.
  void TouchRow(int row) {
    if (syncing > 0 || row < 0) {
      return;
    }
    touched.insert(row);
    if (userInput == 0) {
      Reconcile();
    }
  }

  // The user's changes, taken from Qt once it is done with the input: one notification per item.
  void Reconcile() {
    std::set<int> rows;
    // Swapping in an empty set means rows touched by a parent's handler during Tell go into a
    // fresh set, not the one being walked.
    rows.swap(touched);
    int current = selection.currentIndex().row();
    for (int row : rows) {
      if (!Valid(row)) {
        continue;
      }
      // A row counts as selected if Qt has the whole row selected or only its label cell, which
      // covers both RowFlag choices.
      UINT state =
          (selection.isRowSelected(row) || selection.isSelected(model.index(row, 0)) ? LVIS_SELECTED
                                                                                     : 0) |
          (row == current ? LVIS_FOCUSED : 0);
      Item& item = items[static_cast<std::size_t>(row)];
      UINT before = item.state;
      // Only the selected and focused bits come from Qt; check and other state bits stay as
      // stored.
      UINT after = (before & ~(LVIS_SELECTED | LVIS_FOCUSED)) | state;
      if (after != before) {
        item.state = after;
        Tell(row, before, after);
      }
    }
  }

  // --- items ---------------------------------------------------------------------------

  int Insert(const LVITEMA& in) {
    int at = std::clamp(in.iItem, 0, Count());
    Item item;
    item.texts.push_back((in.mask & LVIF_TEXT) != 0 ? TextParam(in.pszText) : QString());
    item.image = (in.mask & LVIF_IMAGE) != 0 ? in.iImage : 0;
    item.lParam = (in.mask & LVIF_PARAM) != 0 ? in.lParam : 0;
    item.indent = (in.mask & LVIF_INDENT) != 0 ? in.iIndent : 0;
    UINT state = (in.mask & LVIF_STATE) != 0 ? in.state & in.stateMask & kKeptStates : 0;
    // With check boxes on, a new item without a state image starts out unchecked.
    if (Checkboxes() && (state & LVIS_STATEIMAGEMASK) == 0) {
      state |= kUnchecked;
    }
    // A sort style overrides the requested position.
    if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) != 0) {
      at = SortedPosition(item.texts[0]);
    }
    model.beginInsertRows(QModelIndex(), at, at);
    items.insert(items.begin() + at, std::move(item));
    model.endInsertRows();
    // Selection and focus are left out of the stored state and then applied through SetStateOf.
    // That way focus is taken from the other items, Qt shows the selection, and LVN_ITEMCHANGED is
    // sent, all before LVN_INSERTITEM.
    if ((state & (LVIS_SELECTED | LVIS_FOCUSED)) != 0) {
      items[static_cast<std::size_t>(at)].state = state & ~(LVIS_SELECTED | LVIS_FOCUSED);
      SetStateOf(at, state, state);
    } else {
      items[static_cast<std::size_t>(at)].state = state;
    }
    NMLISTVIEW nm{};
    nm.iItem = at;
    NotifyParent(hwnd, &nm.hdr, LVN_INSERTITEM);
    return at;
  }

  // Returns the first row that sorts after the text, ignoring case, so an equal text goes after
  // its equals. For example, inserting "b" ascending among a, b, b, c gives row 3.
  int SortedPosition(const QString& text) {
    bool descending = (style & LVS_SORTDESCENDING) != 0;
    for (int r = 0; r < Count(); ++r) {
      int c = text.compare(items[static_cast<std::size_t>(r)].texts[0], Qt::CaseInsensitive);
      if (descending ? c > 0 : c < 0) {
        return r;
      }
    }
    return Count();
  }

  // A subitem takes only its text. Image, lParam, indent and state apply only when iSubItem is 0.
  bool Set(const LVITEMA& in) {
    if (!Valid(in.iItem) || in.iSubItem < 0) {
      return false;
    }
    Item& item = items[static_cast<std::size_t>(in.iItem)];
    if ((in.mask & LVIF_TEXT) != 0) {
      SetText(in.iItem, in.iSubItem, TextParam(in.pszText));
    }
    if (in.iSubItem == 0) {
      if ((in.mask & LVIF_IMAGE) != 0) {
        item.image = in.iImage;
      }
      if ((in.mask & LVIF_PARAM) != 0) {
        item.lParam = in.lParam;
      }
      if ((in.mask & LVIF_INDENT) != 0) {
        item.indent = in.iIndent;
      }
      if ((in.mask & LVIF_STATE) != 0) {
        SetStateOf(in.iItem, in.state, in.stateMask);
      }
    }
    return true;
  }

  void SetText(int row, int sub, const QString& text) {
    Item& item = items[static_cast<std::size_t>(row)];
    // Texts grow to the subitem asked for, even beyond the columns that exist.
    if (item.texts.size() <= static_cast<std::size_t>(sub)) {
      item.texts.resize(static_cast<std::size_t>(sub) + 1);
    }
    item.texts[static_cast<std::size_t>(sub)] = text;
    // The column is clamped to the model's last column so dataChanged names an index that exists.
    // For example, with 2 columns, subitem 4 marks column 1.
    QModelIndex index = model.index(row, std::min(sub, model.columnCount({}) - 1));
    emit model.dataChanged(index, index, {Qt::DisplayRole});
  }

  bool Get(LVITEMA* out) {
    if (out == nullptr || !Valid(out->iItem) || out->iSubItem < 0) {
      return false;
    }
    const Item& item = items[static_cast<std::size_t>(out->iItem)];
    if ((out->mask & LVIF_TEXT) != 0) {
      auto sub = static_cast<std::size_t>(out->iSubItem);
      CopyText(sub < item.texts.size() ? item.texts[sub] : QString(), out->pszText,
               out->cchTextMax);
    }
    if ((out->mask & LVIF_IMAGE) != 0) {
      out->iImage = item.image;
    }
    if ((out->mask & LVIF_PARAM) != 0) {
      out->lParam = item.lParam;
    }
    if ((out->mask & LVIF_INDENT) != 0) {
      out->iIndent = item.indent;
    }
    if ((out->mask & LVIF_STATE) != 0) {
      // Only the bits the caller asks for in stateMask are returned.
      out->state = item.state & out->stateMask;
    }
    return true;
  }

  void TellDeleted(int row) {
    NMLISTVIEW nm{};
    nm.iItem = row;
    nm.lParam = items[static_cast<std::size_t>(row)].lParam;
    NotifyParent(hwnd, &nm.hdr, LVN_DELETEITEM);
  }

  // The parent hears LVN_DELETEITEM while the item still exists. A handler may delete rows itself,
  // so the row is checked again before removal.
  bool Delete(int row) {
    if (!Valid(row)) {
      return false;
    }
    EndLabelEdit(hwnd, true);
    TellDeleted(row);
    if (!Valid(row)) {
      return false; // the handler took it
    }
    // syncing is raised so the selection model's updates during the removal do not touch rows
    // whose numbers are shifting.
    ++syncing;
    model.beginRemoveRows(QModelIndex(), row, row);
    items.erase(items.begin() + row);
    model.endRemoveRows();
    --syncing;
    return true;
  }

  void DeleteAll() {
    // Any label edit ends first, then LVN_DELETEALLITEMS is sent with iItem -1.
    EndLabelEdit(hwnd, true);
    NMLISTVIEW nm{};
    nm.iItem = -1;
    // A parent that answers TRUE does without the notice of each item.
    if (NotifyParent(hwnd, &nm.hdr, LVN_DELETEALLITEMS) == 0) {
      for (int row = 0; row < Count(); ++row) {
        TellDeleted(row);
      }
    }
    // The reset clears Qt's selection together with the rows, with syncing raised so nothing is
    // reconciled.
    ++syncing;
    model.beginResetModel();
    items.clear();
    model.endResetModel();
    --syncing;
  }

  // Searches downward from the row after start for an item holding every requested flag. For
  // example, start -1 with LVNI_SELECTED finds the first selected row. With neither flag, any next
  // row matches.
  int NextItem(int start, UINT flags) {
    UINT wanted = flags & (LVNI_FOCUSED | LVNI_SELECTED);
    for (int row = std::max(start + 1, 0); row < Count(); ++row) {
      if ((items[static_cast<std::size_t>(row)].state & wanted) == wanted) {
        return row;
      }
    }
    return -1;
  }

  // Searches from the row after start to the end, without wrapping. LVFI_PARAM takes precedence
  // over text. With neither kind of flag, nothing matches and the answer is -1.
  int Find(int start, const LVFINDINFOA* find) {
    if (find == nullptr) {
      return -1;
    }
    QString wanted = TextParam(find->psz);
    for (int row = std::max(start + 1, 0); row < Count(); ++row) {
      const Item& item = items[static_cast<std::size_t>(row)];
      if ((find->flags & LVFI_PARAM) != 0) {
        if (item.lParam == find->lParam) {
          return row;
        }
      } else if ((find->flags & (LVFI_STRING | LVFI_PARTIAL)) != 0) {
        bool partial = (find->flags & LVFI_PARTIAL) != 0;
        if (partial ? item.texts[0].startsWith(wanted, Qt::CaseInsensitive)
                    : item.texts[0].compare(wanted, Qt::CaseInsensitive) == 0) {
          return row;
        }
      }
    }
    return -1;
  }

  // The Qt selection from the store, after the rows were rebuilt.
  void ShowAllStates() {
    // If several items are focused, the last one becomes Qt's current item.
    ++syncing;
    selection.clear();
    QItemSelection selected;
    for (int row = 0; row < Count(); ++row) {
      const Item& item = items[static_cast<std::size_t>(row)];
      if ((item.state & LVIS_SELECTED) != 0) {
        selected.select(model.index(row, 0), model.index(row, 0));
      }
      if ((item.state & LVIS_FOCUSED) != 0) {
        selection.setCurrentIndex(model.index(row, 0), QItemSelectionModel::NoUpdate);
      }
    }
    selection.select(selected, QItemSelectionModel::Select | RowFlag());
    --syncing;
  }

  // The comparison gets the two items' lParams and the caller's data. The model reset drops Qt's
  // selection and column layout, so both are rebuilt afterwards from the store.
  bool Sort(PFNLVCOMPARE compare, LPARAM data) {
    if (compare == nullptr) {
      return false;
    }
    EndLabelEdit(hwnd, true);
    model.beginResetModel();
    MergeSort(items,
              [&](const Item& a, const Item& b) { return compare(a.lParam, b.lParam, data); });
    model.endResetModel();
    ShowColumns();
    ShowAllStates();
    return true;
  }

  // --- geometry ------------------------------------------------------------------------

  QPoint ToViewport(POINT pt) { return Current()->viewport()->mapFrom(this, QPoint(pt.x, pt.y)); }

  int HitTest(LVHITTESTINFO* info) {
    if (info == nullptr) {
      return -1;
    }
    QModelIndex index = Current()->indexAt(ToViewport(info->pt));
    // A report view without full-row select counts a hit only in the label column. A hit always
    // reports LVHT_ONITEMLABEL.
    bool labelOnly = (style & LVS_TYPEMASK) == LVS_REPORT && (exStyle & LVS_EX_FULLROWSELECT) == 0;
    if (!index.isValid() || (labelOnly && index.column() != 0)) {
      info->flags = LVHT_NOWHERE;
      info->iItem = -1;
      info->iSubItem = 0;
      return -1;
    }
    info->flags = LVHT_ONITEMLABEL;
    info->iItem = index.row();
    info->iSubItem = index.column();
    return index.row();
  }

  // The rectangle of column 0 in the shown view, in client coordinates. In the report view that is
  // the label cell only.
  QRect ItemRect(int row) {
    QAbstractItemView* view = Current();
    QRect r = view->visualRect(model.index(row, 0));
    return QRect(view->viewport()->mapTo(this, r.topLeft()), r.size());
  }

  // Any open editor ends first. The parent gets the label in a UTF-8 buffer, and a nonzero answer
  // cancels. The row is checked again because the handler may have deleted items.
  HWND EditLabel(int row) {
    EndLabelEdit(hwnd, false);
    if (!Valid(row)) {
      return nullptr;
    }
    QString text = items[static_cast<std::size_t>(row)].texts[0];
    std::string utf8 = text.toUtf8().toStdString();
    NMLVDISPINFOA begin{};
    begin.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    begin.item.iItem = row;
    begin.item.pszText = utf8.data();
    begin.item.state = items[static_cast<std::size_t>(row)].state;
    begin.item.lParam = items[static_cast<std::size_t>(row)].lParam;
    if (NotifyParent(hwnd, &begin.hdr, LVN_BEGINLABELEDITA) != 0 || !Valid(row)) {
      return nullptr;
    }
    Current()->scrollTo(model.index(row, 0));
    LPARAM lParam = items[static_cast<std::size_t>(row)].lParam;
    HWND self = hwnd;
    // The callback keeps the handle and row, not the control, and looks the control up again. When
    // the parent answers nonzero to an edit that produced text, that text becomes the label. A
    // cancelled edit sends a null pszText.
    return StartLabelEdit(hwnd, ItemRect(row), text,
                          [self, row, lParam](std::optional<std::string> edited) {
                            NMLVDISPINFOA end{};
                            end.item.mask = LVIF_TEXT | LVIF_PARAM;
                            end.item.iItem = row;
                            end.item.lParam = lParam;
                            end.item.pszText = edited ? edited->data() : nullptr;
                            LRESULT take = NotifyParent(self, &end.hdr, LVN_ENDLABELEDITA);
                            auto* control = dynamic_cast<ListViewControl*>(ClientOf(self));
                            if (take != 0 && edited && control != nullptr && control->Valid(row)) {
                              control->SetText(row, 0, QString::fromStdString(*edited));
                            }
                          });
  }

  // The NM_CLICK, NM_DBLCLK and NM_RCLICK record of a point of the client area.
  LRESULT TellMouse(UINT code, LPARAM point) {
    NMITEMACTIVATE nm{};
    LVHITTESTINFO hit{};
    hit.pt = POINT{static_cast<SHORT>(LOWORD(point)), static_cast<SHORT>(HIWORD(point))};
    nm.iItem = HitTest(&hit);
    nm.iSubItem = hit.iSubItem;
    nm.ptAction = hit.pt;
    if (Valid(nm.iItem)) {
      nm.lParam = items[static_cast<std::size_t>(nm.iItem)].lParam;
    }
    return NotifyParent(hwnd, &nm.hdr, code);
  }

  // A right click selects the item under it (alone, unless it is selected already).
  void RightDown(LPARAM point) {
    LVHITTESTINFO hit{};
    hit.pt = POINT{static_cast<SHORT>(LOWORD(point)), static_cast<SHORT>(HIWORD(point))};
    int row = HitTest(&hit);
    // Focus moves to the control before any selection change.
    SetFocus(hwnd);
    if (!Valid(row)) {
      // A click on no item takes the selection away, with either button.
      for (int r = 0; r < Count(); ++r) {
        SetState(r, 0, LVIS_SELECTED);
      }
      return;
    }
    // A right click on an item that is already selected keeps a multiple selection as it is.
    if ((items[static_cast<std::size_t>(row)].state & LVIS_SELECTED) != 0) {
      return;
    }
    for (int r = 0; r < Count(); ++r) {
      if (r != row) {
        SetState(r, 0, LVIS_SELECTED);
      }
    }
    SetStateOf(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Layout();
  }
};

int ListModel::rowCount(const QModelIndex& parent) const {
  // Only the root has rows, so no item has children.
  return parent.isValid() ? 0 : owner_->Count();
}

int ListModel::columnCount(const QModelIndex& parent) const {
  // Never 0, so the views always have a column for the label.
  return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(owner_->columns.size()));
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!owner_->Valid(index.row())) {
    return {};
  }
  const Item& item = owner_->items[static_cast<std::size_t>(index.row())];
  auto column = static_cast<std::size_t>(index.column());
  switch (role) {
  case Qt::DisplayRole:
    return column < item.texts.size() ? item.texts[column] : QString();
  case Qt::DecorationRole:
    return index.column() == 0 ? owner_->ItemPicture(item) : QVariant();
  case Qt::CheckStateRole:
    if (index.column() == 0 && owner_->Checkboxes()) {
      // Only state image 2 shows as checked; any other state image shows an empty box.
      return (item.state & LVIS_STATEIMAGEMASK) == kChecked ? Qt::Checked : Qt::Unchecked;
    }
    return {};
  case Qt::TextAlignmentRole:
    // Column 0 keeps Qt's default alignment. Later columns follow their LVCFMT justification; for
    // example, LVCFMT_RIGHT gives right and vertically centred.
    if (column < owner_->columns.size() && column > 0) {
      int fmt = owner_->columns[column].fmt & LVCFMT_JUSTIFYMASK;
      return QVariant::fromValue(Qt::Alignment(fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                                               : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                      : Qt::AlignLeft) |
                                 Qt::AlignVCenter);
    }
    return {};
  default:
    return {};
  }
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The user's click on a check box, or Space.
  if (role != Qt::CheckStateRole || !owner_->Valid(index.row()) || !owner_->Checkboxes()) {
    return false;
  }
  // It answers true whether or not the state changed. SetState sends LVN_ITEMCHANGED only when it
  // did.
  bool checked = value.toInt() == Qt::Checked;
  Guarded(
      [&] { owner_->SetState(index.row(), checked ? kChecked : kUnchecked, LVIS_STATEIMAGEMASK); });
  return true;
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A check box appears only in the label column, and only with LVS_EX_CHECKBOXES.
  if (index.column() == 0 && owner_->Checkboxes()) {
    f |= Qt::ItemIsUserCheckable;
  }
  return f;
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(owner_->columns.size())) {
    return {};
  }
  const Column& c = owner_->columns[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) {
    return c.text;
  }
  if (role == Qt::DecorationRole && c.image >= 0) {
    return owner_->ColumnPicture(c);
  }
  if (role == Qt::TextAlignmentRole) {
    int fmt = c.fmt & LVCFMT_JUSTIFYMASK;
    return QVariant::fromValue(Qt::Alignment(fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                                             : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                    : Qt::AlignLeft) |
                               Qt::AlignVCenter);
  }
  return {};
}

// Null for a window whose client widget is not a list view; the procedure then falls back to the
// default.
ListViewControl* ControlOf(HWND hwnd) {
  return dynamic_cast<ListViewControl*>(ClientOf(hwnd));
}

// A position past the end appends. The first column takes over the model's single column, so no
// insert is signalled and the answer is 0. For example, inserting at 3 into an empty header
// returns 0. The default width is 50.
LRESULT InsertColumn(ListViewControl& c, int at, const LVCOLUMNA* in) {
  if (in == nullptr || at < 0) {
    return -1;
  }
  at = std::min(at, static_cast<int>(c.columns.size()));
  Column column;
  column.text = (in->mask & LVCF_TEXT) != 0 ? TextParam(in->pszText) : QString();
  column.fmt = (in->mask & LVCF_FMT) != 0 ? in->fmt : LVCFMT_LEFT;
  column.width = (in->mask & LVCF_WIDTH) != 0 ? in->cx : 50;
  column.image = (in->mask & LVCF_IMAGE) != 0 ? in->iImage : -1;
  column.order = (in->mask & LVCF_ORDER) != 0 ? in->iOrder : at;
  bool first = c.columns.empty();
  if (first) {
    // The model's one column becomes the first real one.
    c.columns.push_back(std::move(column));
    emit c.model.headerDataChanged(Qt::Horizontal, 0, 0);
  } else {
    c.model.beginInsertColumns(QModelIndex(), at, at);
    c.columns.insert(c.columns.begin() + at, std::move(column));
    c.model.endInsertColumns();
  }
  c.ShowColumns();
  return first ? 0 : at;
}

bool SetColumn(ListViewControl& c, int at, const LVCOLUMNA* in) {
  if (in == nullptr || at < 0 || at >= static_cast<int>(c.columns.size())) {
    return false;
  }
  Column& column = c.columns[static_cast<std::size_t>(at)];
  if ((in->mask & LVCF_TEXT) != 0) {
    column.text = TextParam(in->pszText);
  }
  if ((in->mask & LVCF_FMT) != 0) {
    column.fmt = in->fmt;
  }
  if ((in->mask & LVCF_WIDTH) != 0) {
    column.width = in->cx;
  }
  if ((in->mask & LVCF_IMAGE) != 0) {
    column.image = in->iImage;
  }
  if ((in->mask & LVCF_ORDER) != 0) {
    column.order = in->iOrder;
  }
  // The header repaints, and widths and visibility are applied again.
  emit c.model.headerDataChanged(Qt::Horizontal, at, at);
  c.ShowColumns();
  return true;
}

bool GetColumn(ListViewControl& c, int at, LVCOLUMNA* out) {
  if (out == nullptr || at < 0 || at >= static_cast<int>(c.columns.size())) {
    return false;
  }
  const Column& column = c.columns[static_cast<std::size_t>(at)];
  if ((out->mask & LVCF_TEXT) != 0) {
    CopyText(column.text, out->pszText, out->cchTextMax);
  }
  if ((out->mask & LVCF_FMT) != 0) {
    out->fmt = column.fmt;
  }
  if ((out->mask & LVCF_WIDTH) != 0) {
    out->cx = column.width;
  }
  if ((out->mask & LVCF_IMAGE) != 0) {
    out->iImage = column.image;
  }
  if ((out->mask & LVCF_ORDER) != 0) {
    out->iOrder = column.order;
  }
  if ((out->mask & LVCF_SUBITEM) != 0) {
    out->iSubItem = at;
  }
  return true;
}

bool SetColumnWidth(ListViewControl& c, int at, int width) {
  if (at < 0 || at >= static_cast<int>(c.columns.size())) {
    return false;
  }
  // Autosize first unhides the column so it can be measured, then stores the fitted width.
  if (width == kAutosize || width == kAutosizeUseHeader) {
    c.report->setColumnHidden(at, false);
    c.report->resizeColumnToContents(at);
    width = c.report->columnWidth(at);
  }
  // Any other negative width becomes 0, which hides the column.
  c.columns[static_cast<std::size_t>(at)].width = std::max(width, 0);
  c.ShowColumns();
  return true;
}

bool DeleteColumn(ListViewControl& c, int at) {
  if (at < 0 || at >= static_cast<int>(c.columns.size())) {
    return false;
  }
  // Removing the last column leaves the model's one column in place.
  if (c.columns.size() == 1) {
    c.columns.clear();
    emit c.model.headerDataChanged(Qt::Horizontal, 0, 0);
  } else {
    c.model.beginRemoveColumns(QModelIndex(), at, at);
    c.columns.erase(c.columns.begin() + at);
    c.model.endRemoveColumns();
  }
  c.ShowColumns();
  return true;
}

// A mask of 0 means every bit. Returns the previous extended style.
DWORD SetExtendedStyle(ListViewControl& c, DWORD mask, DWORD value) {
  DWORD before = c.exStyle;
  if (mask == 0) {
    mask = 0xFFFFFFFF;
  }
  c.exStyle = (before & ~mask) | (value & mask);
  // Turning check boxes on gives each item without a state image the unchecked one. Turning them
  // off leaves the images in place.
  if (((before ^ c.exStyle) & LVS_EX_CHECKBOXES) != 0 && c.Checkboxes()) {
    // Check boxes give every item the state image "unchecked".
    for (Item& item : c.items) {
      if ((item.state & LVIS_STATEIMAGEMASK) == 0) {
        item.state |= kUnchecked;
      }
    }
  }
  if (((before ^ c.exStyle) & LVS_EX_CHECKBOXES) != 0 && c.Count() > 0) {
    emit c.model.dataChanged(c.model.index(0, 0), c.model.index(c.Count() - 1, 0));
  }
  c.ApplyExStyle();
  // With a changed full-row mode, the Qt selection is built again with the new RowFlag.
  if (((before ^ c.exStyle) & LVS_EX_FULLROWSELECT) != 0) {
    c.ShowAllStates();
  }
  return before;
}

// Mouse and key input: Qt handles it first (selection, current item, check boxes), then what
// it changed is told.
// How far the pointer may go from a press before it is a drag: the system's 4-pixel drag
// rectangle around the press.
constexpr int kDragRadius = 2;

// Each coordinate is sign-extended through SHORT, so a point left of or above the client stays
// negative.
POINT PointOfParam(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

// The default procedure handles the input with userInput raised, so the rows Qt changes only
// collect. Reconcile then tells the parent once per changed item.
LRESULT HandledByQt(ListViewControl& c, UINT message, WPARAM wParam, LPARAM lParam) {
  ++c.userInput;
  LRESULT r = DefWindowProcA(c.hwnd, message, wParam, lParam);
  --c.userInput;
  c.Reconcile();
  return r;
}

} // namespace

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ListViewControl* control = ControlOf(hwnd);
  if (control == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  ListViewControl& c = *control;
  // Item and column messages carry their index in wParam; -1 stays -1.
  auto row = static_cast<int>(wParam);
  switch (message) {
  case LVM_GETITEMCOUNT:
    return c.Count();
  case LVM_INSERTITEMA:
    return lParam != 0 ? c.Insert(*reinterpret_cast<const LVITEMA*>(lParam)) : -1;
  case LVM_SETITEMA:
    return lParam != 0 && c.Set(*reinterpret_cast<const LVITEMA*>(lParam)) ? TRUE : FALSE;
  case LVM_GETITEMA:
    return c.Get(reinterpret_cast<LVITEMA*>(lParam)) ? TRUE : FALSE;
  case LVM_SETITEMTEXTA: {
    const auto* in = reinterpret_cast<const LVITEMA*>(lParam);
    if (in == nullptr || !c.Valid(row) || in->iSubItem < 0) {
      return FALSE;
    }
    c.SetText(row, in->iSubItem, TextParam(in->pszText));
    return TRUE;
  }
  case LVM_GETITEMTEXTA: {
    auto* out = reinterpret_cast<LVITEMA*>(lParam);
    if (out == nullptr || !c.Valid(row) || out->iSubItem < 0) {
      return 0;
    }
    const Item& item = c.items[static_cast<std::size_t>(row)];
    auto sub = static_cast<std::size_t>(out->iSubItem);
    CopyText(sub < item.texts.size() ? item.texts[sub] : QString(), out->pszText, out->cchTextMax);
    // Returns the length of what was copied into the caller's buffer.
    return out->pszText != nullptr ? static_cast<LRESULT>(std::strlen(out->pszText)) : 0;
  }
  case LVM_SETITEMSTATE: {
    const auto* in = reinterpret_cast<const LVITEMA*>(lParam);
    if (in == nullptr) {
      return FALSE;
    }
    if (row == -1) {
      for (int r = 0; r < c.Count(); ++r) {
        // For all items (-1) the focus bit is dropped from the mask, because only one item can
        // hold focus.
        c.SetState(r, in->state, in->stateMask & ~LVIS_FOCUSED);
      }
      return TRUE;
    }
    if (!c.Valid(row)) {
      return FALSE;
    }
    c.SetStateOf(row, in->state, in->stateMask);
    return TRUE;
  }
  case LVM_GETITEMSTATE:
    // Only the state bits named in lParam are returned.
    return c.Valid(row) ? static_cast<LRESULT>(c.items[static_cast<std::size_t>(row)].state &
                                               static_cast<UINT>(lParam))
                        : 0;
  case LVM_GETSELECTEDCOUNT:
    return std::count_if(c.items.begin(), c.items.end(),
                         [](const Item& i) { return (i.state & LVIS_SELECTED) != 0; });
  case LVM_GETNEXTITEM:
    return c.NextItem(row, static_cast<UINT>(LOWORD(lParam)));
  case LVM_FINDITEMA:
    return c.Find(row, reinterpret_cast<const LVFINDINFOA*>(lParam));
  case LVM_DELETEITEM:
    return c.Delete(row) ? TRUE : FALSE;
  case LVM_DELETEALLITEMS:
    c.DeleteAll();
    return TRUE;
  case LVM_INSERTCOLUMNA:
    return InsertColumn(c, row, reinterpret_cast<const LVCOLUMNA*>(lParam));
  case LVM_SETCOLUMNA:
    return SetColumn(c, row, reinterpret_cast<const LVCOLUMNA*>(lParam)) ? TRUE : FALSE;
  case LVM_GETCOLUMNA:
    return GetColumn(c, row, reinterpret_cast<LVCOLUMNA*>(lParam)) ? TRUE : FALSE;
  case LVM_DELETECOLUMN:
    return DeleteColumn(c, row) ? TRUE : FALSE;
  case LVM_SETCOLUMNWIDTH:
    // SHORT keeps LVSCW_AUTOSIZE (-1) and LVSCW_AUTOSIZE_USEHEADER (-2) negative.
    return SetColumnWidth(c, row, static_cast<SHORT>(LOWORD(lParam))) ? TRUE : FALSE;
  case LVM_GETCOLUMNWIDTH:
    return row >= 0 && row < static_cast<int>(c.columns.size())
               ? c.columns[static_cast<std::size_t>(row)].width
               : 0;
  case LVM_SETIMAGELIST: {
    // There are three slots, LVSIL_NORMAL to LVSIL_STATE. Any larger index answers 0 and changes
    // nothing.
    if (wParam > LVSIL_STATE) {
      return 0;
    }
    HIMAGELIST previous = c.imageLists[wParam];
    c.SetImageList(static_cast<int>(wParam), reinterpret_cast<HIMAGELIST>(lParam));
    // The caller gets the list that was held before the change.
    return reinterpret_cast<LRESULT>(previous);
  }
  case LVM_GETIMAGELIST:
    return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(c.imageLists[wParam]) : 0;
  case LVM_SETEXTENDEDLISTVIEWSTYLE:
    return static_cast<LRESULT>(
        SetExtendedStyle(c, static_cast<DWORD>(wParam), static_cast<DWORD>(lParam)));
  case LVM_GETEXTENDEDLISTVIEWSTYLE:
    return static_cast<LRESULT>(c.exStyle);
  case LVM_SORTITEMS:
    // LVM_SORTITEMS carries the function in lParam and the caller's data in wParam.
    return c.Sort(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam)) ? TRUE
                                                                                       : FALSE;
  case LVM_HITTEST:
    return c.HitTest(reinterpret_cast<LVHITTESTINFO*>(lParam));
  case LVM_GETITEMRECT: {
    auto* out = reinterpret_cast<RECT*>(lParam);
    if (out == nullptr || !c.Valid(row)) {
      return FALSE;
    }
    QRect r = c.ItemRect(row);
    *out = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
  }
  case LVM_ENSUREVISIBLE:
    if (!c.Valid(row)) {
      return FALSE;
    }
    c.Current()->scrollTo(c.model.index(row, 0));
    return TRUE;
  case LVM_EDITLABELA:
    return reinterpret_cast<LRESULT>(c.EditLabel(row));
  case LVM_GETEDITCONTROL:
    return reinterpret_cast<LRESULT>(LabelEditorOf(hwnd));
  case WM_STYLECHANGED:
    // Only a GWL_STYLE change is applied, and any label edit ends first.
    if (wParam == static_cast<WPARAM>(GWL_STYLE) && lParam != 0) {
      EndLabelEdit(hwnd, false);
      c.ApplyStyle(reinterpret_cast<const STYLESTRUCT*>(lParam)->styleNew);
    }
    return 0;
  case WM_SETREDRAW:
    // Both views stop or resume painting, the hidden one included.
    c.report->setUpdatesEnabled(wParam != 0);
    c.list->setUpdatesEnabled(wParam != 0);
    return 0;
  case WM_LBUTTONDOWN:
    c.pressedAt = PointOfParam(lParam);
    return HandledByQt(c, message, wParam, lParam);
  case WM_KEYUP:
    return HandledByQt(c, message, wParam, lParam);
  case WM_KEYDOWN:
    // F2 edits the focused item. With none, NextItem answers -1 and EditLabel does nothing.
    if (wParam == VK_F2 && (c.style & LVS_EDITLABELS) != 0) {
      c.EditLabel(c.NextItem(-1, LVNI_FOCUSED));
      return 0;
    }
    return HandledByQt(c, message, wParam, lParam);
  case WM_LBUTTONUP: {
    // The release of a drag leaves the selection as the press made it; Qt would select again
    // at the release point (a press on a selected item waits for its release).
    POINT at = PointOfParam(lParam);
    // A move of more than 2 pixels on either axis counts as a drag. For example, a press at
    // (10,10) and a release at (13,10) is a drag.
    bool dragged = std::abs(at.x - c.pressedAt.x) > kDragRadius ||
                   std::abs(at.y - c.pressedAt.y) > kDragRadius;
    QItemSelection kept = c.selection.selection();
    ++c.userInput;
    LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
    if (dragged) {
      // The selection is restored while userInput is still raised, so its signals also collect.
      // NM_CLICK goes out only after the parent has heard of the state changes.
      c.selection.select(kept, QItemSelectionModel::ClearAndSelect);
    }
    --c.userInput;
    c.Reconcile();
    c.TellMouse(NM_CLICK, lParam);
    return r;
  }
  case WM_LBUTTONDBLCLK: {
    LRESULT r = HandledByQt(c, message, wParam, lParam);
    // NM_DBLCLK follows the state changes of the double click.
    c.TellMouse(NM_DBLCLK, lParam);
    return r;
  }
  case WM_RBUTTONDOWN:
    // The right press is handled here alone; the default procedure never sees it.
    c.RightDown(lParam);
    return 0;
  case WM_RBUTTONUP:
    // A nonzero NM_RCLICK answer means the parent handled it. Otherwise the default procedure gets
    // the release.
    if (c.TellMouse(NM_RCLICK, lParam) != 0) {
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  case WM_DESTROY:
    // The editor goes first. Then the items go, each with its notice unless the parent answers
    // LVN_DELETEALLITEMS, and finally the image lists are released.
    DropLabelEdit(hwnd);
    c.DeleteAll();
    c.DropImageLists();
    return DefWindowProcA(hwnd, message, wParam, lParam);
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The widget starts with the creation style, which ApplyStyle applies in the constructor.
QWidget* MakeListView(DWORD style, QWidget* parent, HWND hwnd) {
  return new ListViewControl(parent, hwnd, style);
}

} // namespace qnvuser
