// The common controls' wrappers: thin calls of the controls' messages. The views switch among
// their four kinds by window style (ModifyStyle of LVS_TYPEMASK).
#pragma once

#include <commctrl.h>

#include "afxwin.h"

class CImageList {
public:
  CImageList() = default;
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  ~CImageList() { DeleteImageList(); }

  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL DeleteImageList();
  // Appends an icon (scaled to the list's size); its index, or -1.
  int Add(HICON icon);
  // Appends the pictures of a strip; those of the key colour are clear in a masked list.
  int Add(HBITMAP bitmap, COLORREF mask);
  [[nodiscard]] int GetImageCount() const;
  BOOL Attach(HIMAGELIST list);
  // Lets go of the list without destroying it (a list that belongs to someone else).
  HIMAGELIST Detach();
  [[nodiscard]] HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; } // NOLINT(google-explicit-constructor)

  HIMAGELIST m_hImageList = nullptr;
};

class CProgressCtrl : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange(short lower, short upper);
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  // The previous position.
  int SetPos(int position);
  [[nodiscard]] int GetPos() const;
  int OffsetPos(int delta);
  int SetStep(int step);
  int StepIt();
};

class CTreeCtrl : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  HTREEITEM InsertItem(const TVINSERTSTRUCTA* insert);
  HTREEITEM InsertItem(LPCTSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems();
  [[nodiscard]] UINT GetCount() const;

  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
  [[nodiscard]] HTREEITEM GetRootItem() const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  [[nodiscard]] HTREEITEM GetSelectedItem() const;
  [[nodiscard]] HTREEITEM GetDropHilightItem() const;
  BOOL ItemHasChildren(HTREEITEM item) const;
  BOOL SelectItem(HTREEITEM item);
  BOOL SelectDropTarget(HTREEITEM item);
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL EnsureVisible(HTREEITEM item);
  BOOL SortChildren(HTREEITEM item);

  BOOL GetItem(TVITEMA* item) const;
  BOOL SetItem(TVITEMA* item);
  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCTSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;

  HIMAGELIST SetImageList(CImageList* list, int which);
  HIMAGELIST SetImageList(HIMAGELIST list, int which);
  [[nodiscard]] HIMAGELIST GetImageList(int which) const;
  // Starts an edit of the item's label; the edit control, or NULL.
  CEdit* EditLabel(HTREEITEM item);
  CEdit* GetEditControl() const;
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  HTREEITEM HitTest(TVHITTESTINFO* info) const;
};

class CListCtrl : public CWnd {
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  int InsertColumn(int column, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1,
                   int subItem = -1);
  int InsertColumn(int column, const LVCOLUMNA* info);
  BOOL DeleteColumn(int column);
  [[nodiscard]] int GetColumnWidth(int column) const;
  BOOL SetColumnWidth(int column, int width);

  int InsertItem(const LVITEMA* item);
  int InsertItem(int index, LPCTSTR text);
  int InsertItem(int index, LPCTSTR text, int image);
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  [[nodiscard]] int GetItemCount() const;
  BOOL GetItem(LVITEMA* item) const;
  BOOL SetItem(const LVITEMA* item);
  CString GetItemText(int index, int subItem) const;
  BOOL SetItemText(int index, int subItem, LPCTSTR text);
  DWORD_PTR GetItemData(int index) const;
  BOOL SetItemData(int index, DWORD_PTR data);
  BOOL SetItemState(int index, UINT state, UINT mask);
  UINT GetItemState(int index, UINT mask) const;
  BOOL GetItemRect(int index, LPRECT rect, UINT code) const;
  BOOL EnsureVisible(int index, BOOL partialOK);
  int FindItem(LVFINDINFOA* find, int start = -1) const;
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);

  // The next item after index (-1: from the start) with the LVNI_ flags.
  int GetNextItem(int index, int flags) const;
  [[nodiscard]] UINT GetSelectedCount() const;
  // The selected items one by one: a position, then each GetNextSelectedItem.
  [[nodiscard]] POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION& position) const;

  HIMAGELIST SetImageList(CImageList* list, int which);
  HIMAGELIST SetImageList(HIMAGELIST list, int which);
  [[nodiscard]] HIMAGELIST GetImageList(int which) const;
  DWORD SetExtendedStyle(DWORD exStyle);
  [[nodiscard]] DWORD GetExtendedStyle() const;
  CEdit* EditLabel(int index);
  CEdit* GetEditControl() const;
  int HitTest(CPoint point, UINT* flags = nullptr) const;
  int HitTest(LVHITTESTINFO* info) const;
};
