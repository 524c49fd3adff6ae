// The common controls' wrappers: each member is one message of its control.
#include "afxcmn.h"

namespace {

// Casts a pointer to a message's LPARAM.
template <typename T> LPARAM Param(T* pointer) {
  return reinterpret_cast<LPARAM>(pointer);
}

// Casts a pointer to a message's WPARAM.
template <typename T> WPARAM Word(T* pointer) {
  return reinterpret_cast<WPARAM>(pointer);
}

// The label edit a view made, wrapped (its wrapper lives until the edit is gone).
CEdit* EditOf(LRESULT handle) {
  // The message returns the edit's window handle.
  return qnvmfc::FromHandleOf<CEdit>(reinterpret_cast<HWND>(handle));
}

} // namespace

// CStatic's picture

HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
  // Returns the image the control held before, which the caller then owns.
  return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, Param(bitmap)));
}

HBITMAP CStatic::GetBitmap() const {
  // Returns the bitmap the control currently shows.
  return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
}

// Returns the previous icon.
HICON CStatic::SetIcon(HICON icon) {
  return reinterpret_cast<HICON>(SendMessage(STM_SETIMAGE, IMAGE_ICON, Param(icon)));
}

// CImageList

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  // Attach refuses a null list and refuses while another list is held, so in both cases Create
  // returns FALSE.
  return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::DeleteImageList() {
  if (m_hImageList == nullptr) {
    return FALSE;
  }
  // Detach clears the member before the list is destroyed. An empty wrapper returns FALSE.
  return ImageList_Destroy(Detach());
}

int CImageList::Add(HICON icon) {
  // An index of -1 appends the icon; the result is its new index, or -1 on failure.
  return ImageList_ReplaceIcon(m_hImageList, -1, icon);
}

int CImageList::Add(HBITMAP bitmap, COLORREF mask) {
  // Pixels of the mask colour become transparent.
  return ImageList_AddMasked(m_hImageList, bitmap, mask);
}

int CImageList::GetImageCount() const {
  return ImageList_GetImageCount(m_hImageList);
}

BOOL CImageList::Attach(HIMAGELIST list) {
  // An empty wrapper accepts only a non-null handle, and this takes ownership of it.
  if (list == nullptr || m_hImageList != nullptr) {
    return FALSE;
  }
  m_hImageList = list;
  return TRUE;
}

// Hands back the handle and gives up ownership; the wrapper is then empty.
HIMAGELIST CImageList::Detach() {
  HIMAGELIST list = m_hImageList;
  m_hImageList = nullptr;
  return list;
}

// CProgressCtrl

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Creates a window of the progress class.
  return CWnd::Create(PROGRESS_CLASSA, nullptr, style, rect, parent, id);
}

void CProgressCtrl::SetRange(short lower, short upper) {
  // Only 16-bit limits fit here: lower goes in the low word and upper in the high word. SetRange32
  // takes full ints.
  SendMessage(PBM_SETRANGE, 0, MAKELONG(lower, upper));
}

void CProgressCtrl::SetRange32(int lower, int upper) {
  SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE range{};
  // The structure receives both limits; the flag only chooses which limit the unused return value
  // would carry.
  SendMessage(PBM_GETRANGE, FALSE, Param(&range));
  lower = range.iLow;
  upper = range.iHigh;
}

int CProgressCtrl::SetPos(int position) {
  // Returns the previous position.
  return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position)));
}

int CProgressCtrl::GetPos() const {
  return static_cast<int>(SendMessage(PBM_GETPOS));
}

int CProgressCtrl::OffsetPos(int delta) {
  // Adds delta to the position and returns the previous one.
  return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
}

int CProgressCtrl::SetStep(int step) {
  // Returns the previous step. StepIt advances by this step, and the control starts over from the
  // lower limit once the position passes the upper one.
  return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step)));
}

int CProgressCtrl::StepIt() {
  return static_cast<int>(SendMessage(PBM_STEPIT));
}

// CTreeCtrl

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Creates a tree-view window.
  return CWnd::Create(WC_TREEVIEWA, nullptr, style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTA* insert) {
  return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, Param(insert)));
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, HTREEITEM parent, HTREEITEM after) {
  // Zero-initialised, so only the text field is set on the item.
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<LPSTR>(text);
  return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  // The mask also sets the normal and selected images.
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<LPSTR>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  return InsertItem(&insert);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, Param(item)));
}

BOOL CTreeCtrl::DeleteAllItems() {
  // TVI_ROOT as the item deletes every item in the tree.
  return DeleteItem(TVI_ROOT);
}

UINT CTreeCtrl::GetCount() const {
  return static_cast<UINT>(SendMessage(TVM_GETCOUNT));
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, Param(item)));
}

HTREEITEM CTreeCtrl::GetRootItem() const {
  // The root is found without a starting item, so null is passed.
  return GetNextItem(nullptr, TVGN_ROOT);
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
  return GetNextItem(item, TVGN_PARENT);
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  return GetNextItem(item, TVGN_CHILD);
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  return GetNextItem(item, TVGN_NEXT);
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
  return GetNextItem(item, TVGN_PREVIOUS);
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
  // The caret item is the selected one.
  return GetNextItem(nullptr, TVGN_CARET);
}

HTREEITEM CTreeCtrl::GetDropHilightItem() const {
  return GetNextItem(nullptr, TVGN_DROPHILITE);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  // True only while a child item actually exists.
  return GetChildItem(item) != nullptr ? TRUE : FALSE;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  // The caret selection is the normal selection; the next method moves only the drop highlight.
  return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, Param(item)));
}

BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item) {
  return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_DROPHILITE, Param(item)));
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  // The code chooses expand, collapse or toggle.
  return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, Param(item)));
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
  return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, Param(item)));
}

BOOL CTreeCtrl::SortChildren(HTREEITEM item) {
  return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, Param(item)));
}

BOOL CTreeCtrl::GetItem(TVITEMA* item) const {
  return static_cast<BOOL>(SendMessage(TVM_GETITEMA, 0, Param(item)));
}

BOOL CTreeCtrl::SetItem(TVITEMA* item) {
  return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, Param(item)));
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  // The view copies at most the room it is given, cut at a character's boundary: the room grows
  // until the text leaves more than one character's bytes of it free.
  CString text;
  // For example, a 300-byte text with room 256 comes back cut: 256 + 4 is more than 256, so the
  // room grows to 1024, and 300 + 4 fits. The room stops growing at 1 << 24, which ends the loop.
  for (int room = 256;; room *= 4) {
    TVITEMA info{};
    info.mask = TVIF_TEXT | TVIF_HANDLE;
    info.hItem = item;
    info.pszText = text.GetBuffer(room);
    info.cchTextMax = room + 1;
    BOOL got = GetItem(&info);
    text.ReleaseBuffer(-1);
    // A failed query returns an empty string, not a partial one.
    if (!got) {
      text.Empty();
      return text;
    }
    if (text.GetLength() + 4 <= room || room >= (1 << 24)) {
      return text;
    }
  }
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCTSTR text) {
  TVITEMA info{};
  info.mask = TVIF_TEXT | TVIF_HANDLE;
  info.hItem = item;
  info.pszText = const_cast<LPSTR>(text);
  return SetItem(&info);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMA info{};
  info.mask = TVIF_PARAM | TVIF_HANDLE;
  info.hItem = item;
  // A failed query returns 0, the same as a stored value of 0.
  return GetItem(&info) ? static_cast<DWORD_PTR>(info.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMA info{};
  info.mask = TVIF_PARAM | TVIF_HANDLE;
  info.hItem = item;
  info.lParam = static_cast<LPARAM>(data);
  return SetItem(&info);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  TVITEMA info{};
  info.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  info.hItem = item;
  BOOL got = GetItem(&info);
  // Both outputs are written even on failure, and are then 0 from the zeroed structure.
  image = info.iImage;
  selectedImage = info.iSelectedImage;
  return got;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  TVITEMA info{};
  info.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  info.hItem = item;
  info.iImage = image;
  info.iSelectedImage = selectedImage;
  return SetItem(&info);
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
  // The message takes the item in the rectangle's first bytes, as Windows has it.
  *reinterpret_cast<HTREEITEM*>(rect) = item;
  return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), Param(rect)));
}

HIMAGELIST CTreeCtrl::SetImageList(CImageList* list, int which) {
  // A null list pointer removes the image list of that kind.
  return SetImageList(list != nullptr ? list->m_hImageList : nullptr, which);
}

HIMAGELIST CTreeCtrl::SetImageList(HIMAGELIST list, int which) {
  // Which selects the normal or the state list. Returns the list it replaced.
  return reinterpret_cast<HIMAGELIST>(
      SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), Param(list)));
}

HIMAGELIST CTreeCtrl::GetImageList(int which) const {
  return reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, static_cast<WPARAM>(which)));
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM item) {
  // Starts editing the item's label and returns the wrapper of the edit the control made.
  return EditOf(SendMessage(TVM_EDITLABELA, 0, Param(item)));
}

CEdit* CTreeCtrl::GetEditControl() const {
  return EditOf(SendMessage(TVM_GETEDITCONTROL));
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  TVHITTESTINFO info{};
  // Flags receive where the point fell relative to the item.
  info.pt = point;
  HTREEITEM item = HitTest(&info);
  if (flags != nullptr) {
    *flags = info.flags;
  }
  return item;
}

HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* info) const {
  return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, Param(info)));
}

// CListCtrl

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_LISTVIEWA, nullptr, style, rect, parent, id);
}

// A width or subItem of -1 leaves that field out of the mask, so the control uses its own default.
int CListCtrl::InsertColumn(int column, LPCTSTR heading, int format, int width, int subItem) {
  LVCOLUMNA info{};
  info.mask = LVCF_TEXT | LVCF_FMT;
  info.fmt = format;
  info.pszText = const_cast<LPSTR>(heading);
  if (width != -1) {
    info.mask |= LVCF_WIDTH;
    info.cx = width;
  }
  if (subItem != -1) {
    info.mask |= LVCF_SUBITEM;
    info.iSubItem = subItem;
  }
  return InsertColumn(column, &info);
}

int CListCtrl::InsertColumn(int column, const LVCOLUMNA* info) {
  // Returns the new column's index, or -1 on failure.
  return static_cast<int>(
      SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), Param(info)));
}

BOOL CListCtrl::DeleteColumn(int column) {
  return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column)));
}

int CListCtrl::GetColumnWidth(int column) const {
  return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
  // The width goes in the low word.
  return static_cast<BOOL>(
      SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), static_cast<LPARAM>(MAKELONG(width, 0))));
}

int CListCtrl::InsertItem(const LVITEMA* item) {
  // Returns the new item's index, or -1 on failure.
  return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, Param(item)));
}

// Index is the requested position; a sorted list may place the item elsewhere, and the return
// value gives the actual position.
int CListCtrl::InsertItem(int index, LPCTSTR text) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = const_cast<LPSTR>(text);
  return InsertItem(&item);
}

int CListCtrl::InsertItem(int index, LPCTSTR text, int image) {
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = index;
  item.pszText = const_cast<LPSTR>(text);
  item.iImage = image;
  return InsertItem(&item);
}

BOOL CListCtrl::DeleteItem(int index) {
  return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index)));
}

BOOL CListCtrl::DeleteAllItems() {
  return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS));
}

int CListCtrl::GetItemCount() const {
  return static_cast<int>(SendMessage(LVM_GETITEMCOUNT));
}

BOOL CListCtrl::GetItem(LVITEMA* item) const {
  return static_cast<BOOL>(SendMessage(LVM_GETITEMA, 0, Param(item)));
}

BOOL CListCtrl::SetItem(const LVITEMA* item) {
  return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, Param(item)));
}

// Same growth as the tree's text, but driven by the length the message returns. For example, a
// 300-byte text reads as 256 at room 256, then reads fully at room 1024. The room stops growing at
// 1 << 24.
CString CListCtrl::GetItemText(int index, int subItem) const {
  CString text;
  for (int room = 256;; room *= 4) {
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = text.GetBuffer(room);
    item.cchTextMax = room + 1;
    auto length = static_cast<int>(
        SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(index), Param(&item)));
    text.ReleaseBuffer(-1);
    if (length + 4 <= room || room >= (1 << 24)) {
      return text;
    }
  }
}

// Sets the text of the given subitem, where subitem 0 is the item itself.
BOOL CListCtrl::SetItemText(int index, int subItem, LPCTSTR text) {
  LVITEMA item{};
  item.iSubItem = subItem;
  item.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(index), Param(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  // A failed query returns 0, the same as a stored value of 0.
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  item.lParam = static_cast<LPARAM>(data);
  return SetItem(&item);
}

// An index of -1 applies the state to every item. Only the bits in mask change.
BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  LVITEMA item{};
  item.state = state;
  item.stateMask = mask;
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), Param(&item)));
}

UINT CListCtrl::GetItemState(int index, UINT mask) const {
  // Returns only the state bits that mask selects.
  return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
}

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const {
  // The message reads the rectangle code from the left field and writes the rectangle over it.
  rect->left = static_cast<LONG>(code);
  return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), Param(rect)));
}

BOOL CListCtrl::EnsureVisible(int index, BOOL partialOK) {
  // The flag goes in the low word.
  return static_cast<BOOL>(
      SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), static_cast<LPARAM>(MAKELONG(partialOK, 0))));
}

int CListCtrl::FindItem(LVFINDINFOA* find, int start) const {
  // A start of -1 searches from the beginning. Returns -1 when nothing matches.
  return static_cast<int>(SendMessage(LVM_FINDITEMA, static_cast<WPARAM>(start), Param(find)));
}

BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
  // Data goes in the word parameter and the function in the long one. The comparison receives the
  // items' stored data values, not their indexes.
  return static_cast<BOOL>(
      SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
}

int CListCtrl::GetNextItem(int index, int flags) const {
  // Index -1 starts before the first item. The flags go in the low word. Returns -1 when none is
  // found.
  return static_cast<int>(
      SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(index), static_cast<LPARAM>(MAKELONG(flags, 0))));
}

UINT CListCtrl::GetSelectedCount() const {
  return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT));
}

// A position is the selected item's index + 1, so NULL ends the walk.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  // No selection gives -1 + 1 = 0, a null position.
  int first = GetNextItem(-1, LVNI_SELECTED);
  return reinterpret_cast<POSITION>(static_cast<INT_PTR>(first + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& position) const {
  // For example, with items 2 and 5 selected: the first position is 3. This call returns 2 and
  // sets the position to 6, then returns 5 and sets it to 0.
  auto index = static_cast<int>(reinterpret_cast<INT_PTR>(position)) - 1;
  int next = GetNextItem(index, LVNI_SELECTED);
  position = reinterpret_cast<POSITION>(static_cast<INT_PTR>(next + 1));
  return index;
}

HIMAGELIST CListCtrl::SetImageList(CImageList* list, int which) {
  return SetImageList(list != nullptr ? list->m_hImageList : nullptr, which);
}

HIMAGELIST CListCtrl::SetImageList(HIMAGELIST list, int which) {
  return reinterpret_cast<HIMAGELIST>(
      SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), Param(list)));
}

HIMAGELIST CListCtrl::GetImageList(int which) const {
  return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which)));
}

DWORD CListCtrl::SetExtendedStyle(DWORD exStyle) {
  // A zero mask lets exStyle set every extended bit. Returns the previous style.
  return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, exStyle));
}

DWORD CListCtrl::GetExtendedStyle() const {
  return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
}

CEdit* CListCtrl::EditLabel(int index) {
  // Starts editing the item's label and returns the wrapper of the edit the control made.
  return EditOf(SendMessage(LVM_EDITLABELA, static_cast<WPARAM>(index)));
}

CEdit* CListCtrl::GetEditControl() const {
  return EditOf(SendMessage(LVM_GETEDITCONTROL));
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const {
  LVHITTESTINFO info{};
  // Flags receive where the point fell relative to the item.
  info.pt = point;
  int index = HitTest(&info);
  if (flags != nullptr) {
    *flags = info.flags;
  }
  return index;
}

int CListCtrl::HitTest(LVHITTESTINFO* info) const {
  // Returns -1 when the point is over no item.
  return static_cast<int>(SendMessage(LVM_HITTEST, 0, Param(info)));
}
