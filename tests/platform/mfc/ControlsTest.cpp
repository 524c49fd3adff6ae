#include <QLabel>
#include <afxcmn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Pictures.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::PumpUntil;

// A shown top-level holding the controls of a case.
struct Host {
  CWnd wnd;
  Host() {
    EXPECT_TRUE(wnd.CreateEx(0, nullptr, "controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500,
                             400, nullptr, nullptr));
  }
};

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// A walk by the wrappers sees the tree as it was built; a text of any length comes back whole,
// however its characters fall on the room the view is given.
TEST(MfcControls, TreeWalksItsItemsWithTheirDataAndWholeTexts) {
  Host host;
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASLINES | TVS_EDITLABELS, CRect(0, 0, 200, 300),
                          &host.wnd, 1001));
  struct Case {
    std::string text;
  } const kCases[] = {
      {"根"},
      {Repeat("中", 85)},  // 255 bytes
      {Repeat("中", 86)},  // 258: the first room cuts it before its last character
      {Repeat("文件", 150)}, // 900
      {Repeat("a", 256)},
      {""},
  };
  HTREEITEM root = tree.InsertItem(kCases[0].text.c_str(), 0, 0);
  ASSERT_NE(root, nullptr);
  std::vector<HTREEITEM> children;
  for (std::size_t i = 1; i < std::size(kCases); ++i) {
    children.push_back(tree.InsertItem(kCases[i].text.c_str(), 1, 2, root));
    ASSERT_TRUE(tree.SetItemData(children.back(), 1000 + i));
  }
  EXPECT_EQ(tree.GetCount(), std::size(kCases));
  EXPECT_EQ(tree.GetRootItem(), root);
  EXPECT_TRUE(tree.ItemHasChildren(root));
  std::size_t i = 1;
  for (HTREEITEM item = tree.GetChildItem(root); item != nullptr;
       item = tree.GetNextSiblingItem(item), ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(i, std::size(kCases));
    EXPECT_EQ(item, children[i - 1]);
    EXPECT_EQ(std::string(tree.GetItemText(item)), kCases[i].text);
    EXPECT_EQ(tree.GetItemData(item), 1000 + i);
    EXPECT_EQ(tree.GetParentItem(item), root);
    int image = -1;
    int selected = -1;
    EXPECT_TRUE(tree.GetItemImage(item, image, selected));
    EXPECT_EQ(image, 1);
    EXPECT_EQ(selected, 2);
  }
  EXPECT_EQ(i, std::size(kCases));
  EXPECT_EQ(tree.GetPrevSiblingItem(children[1]), children[0]);
  EXPECT_TRUE(tree.SelectItem(children[2]));
  EXPECT_EQ(tree.GetSelectedItem(), children[2]);

  // A deleted item's handle names nothing; the children go first, then the root.
  for (HTREEITEM child : children) {
    EXPECT_TRUE(tree.DeleteItem(child));
  }
  EXPECT_EQ(tree.GetItemData(children[0]), 0U);
  EXPECT_FALSE(tree.ItemHasChildren(root));
  EXPECT_TRUE(tree.DeleteAllItems());
  EXPECT_EQ(tree.GetCount(), 0U);
}

// The four views are one list under four styles: switching keeps the items, their data, texts
// and selection.
TEST(MfcControls, ListSwitchesAmongItsFourViewsByStyle) {
  Host host;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_EDITLABELS, CRect(0, 0, 400, 300),
                          &host.wnd, 1000));
  EXPECT_EQ(list.InsertColumn(0, "文件名", LVCFMT_LEFT, 100), 0);
  EXPECT_EQ(list.InsertColumn(1, "大小", LVCFMT_RIGHT, 50, 1), 1);
  const char* const kNames[] = {"a.txt", "目录", "b.iso", "c"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(list.InsertItem(i, kNames[i], i), i);
    EXPECT_TRUE(list.SetItemText(i, 1, (std::to_string(i) + "KB").c_str()));
    EXPECT_TRUE(list.SetItemData(i, 70 + i));
  }
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetColumnWidth(0), 100);

  struct Case {
    DWORD view;
  } const kCases[] = {{LVS_ICON}, {LVS_SMALLICON}, {LVS_LIST}, {LVS_REPORT}, {LVS_ICON}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.view);
    list.ModifyStyle(LVS_TYPEMASK, c.view);
    EXPECT_EQ(list.GetStyle() & LVS_TYPEMASK, c.view);
    ASSERT_EQ(list.GetItemCount(), 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(std::string(list.GetItemText(i, 0)), kNames[i]);
      EXPECT_EQ(std::string(list.GetItemText(i, 1)), std::to_string(i) + "KB");
      EXPECT_EQ(list.GetItemData(i), static_cast<DWORD_PTR>(70 + i));
    }
    std::vector<int> selected;
    for (POSITION at = list.GetFirstSelectedItemPosition(); at != nullptr;) {
      selected.push_back(list.GetNextSelectedItem(at));
    }
    EXPECT_EQ(selected, (std::vector<int>{1, 3}));
    EXPECT_EQ(list.GetSelectedCount(), 2U);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), 3);
    EXPECT_EQ(list.GetNextItem(3, LVNI_SELECTED), -1);
  }
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(std::string(list.GetItemText(0, 0)), "目录");
  EXPECT_EQ(list.GetItemText(9, 0), CString(""));
  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetFirstSelectedItemPosition(), nullptr);
}

// HitTest finds the item under a point of its rectangle; EditLabel opens the label's edit.
TEST(MfcControls, HitTestFindsTheItemAndEditLabelOpensItsEdit) {
  Host host;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_EDITLABELS, CRect(0, 0, 400, 300),
                          &host.wnd, 1000));
  list.InsertColumn(0, "文件名", LVCFMT_LEFT, 150);
  for (int i = 0; i < 3; ++i) {
    list.InsertItem(i, ("row " + std::to_string(i)).c_str());
  }
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_EDITLABELS, CRect(0, 0, 200, 300), &host.wnd, 1001));
  HTREEITEM first = tree.InsertItem("第一");
  HTREEITEM second = tree.InsertItem("第二");
  ASSERT_TRUE(PumpUntil([&] {
    CRect r;
    return list.GetItemRect(2, &r, LVIR_LABEL) && !r.IsRectEmpty();
  }));

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CRect r;
    ASSERT_TRUE(list.GetItemRect(i, &r, LVIR_LABEL));
    UINT flags = 0;
    EXPECT_EQ(list.HitTest(r.CenterPoint(), &flags), i);
    EXPECT_NE(flags & LVHT_ONITEM, 0U);
  }
  UINT nowhere = 0;
  EXPECT_EQ(list.HitTest(CPoint(390, 290), &nowhere), -1);
  EXPECT_NE(nowhere & LVHT_NOWHERE, 0U);
  for (HTREEITEM item : {first, second}) {
    CRect r;
    ASSERT_TRUE(tree.GetItemRect(item, &r, TRUE));
    EXPECT_EQ(tree.HitTest(r.CenterPoint()), item);
  }

  CEdit* edit = list.EditLabel(1);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(list.GetEditControl(), edit);
  CString text;
  edit->GetWindowText(text);
  EXPECT_STREQ(text, "row 1");
  list.SetFocus(); // the edit ends when it loses the focus
  CEdit* treeEdit = tree.EditLabel(second);
  ASSERT_NE(treeEdit, nullptr);
  treeEdit->GetWindowText(text);
  EXPECT_STREQ(text, "第二");
}

// The progress bar answers its previous position and keeps to its range; an image list
// detached stays alive for its owner, one deleted is gone; a picture static shows its bitmap.
TEST(MfcControls, ProgressImageListAndPictureStatic) {
  Host host;
  CProgressCtrl progress;
  ASSERT_TRUE(progress.Create(WS_VISIBLE, CRect(0, 0, 200, 20), &host.wnd, 1012));
  progress.SetRange32(0, 100);
  struct Case {
    int to;
    int previous;
    int now;
  } const kCases[] = {{30, 0, 30}, {-1, 30, 0}, {250, 0, 100}, {99, 100, 99}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(progress.SetPos(c.to), c.previous);
    EXPECT_EQ(progress.GetPos(), c.now);
  }
  int low = -1;
  int high = -1;
  progress.GetRange(low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 100);

  HIMAGELIST kept = nullptr;
  {
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2));
    EXPECT_FALSE(images.Create(16, 16, ILC_COLOR32, 1, 1)); // one list per object
    HIMAGELIST strip = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    HICON icon = ImageList_GetIcon(strip, 0, ILD_NORMAL); // none: the list is empty
    EXPECT_EQ(icon, nullptr);
    ImageList_Destroy(strip);
    EXPECT_EQ(images.GetImageCount(), 0);
    kept = images.Detach();
    EXPECT_EQ(images.GetSafeHandle(), nullptr);
  }
  EXPECT_EQ(ImageList_GetImageCount(kept), 0);
  SetLastError(0);
  {
    CImageList again;
    ASSERT_TRUE(again.Attach(kept));
  } // deleted with its object
  EXPECT_EQ(ImageList_GetImageCount(kept), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A picture static shows the bitmap it is given, which stays the caller's.
  ASSERT_TRUE(mfctest::WriteBmp(qnvuser::testing::Root().DriveC("welcome.bmp"), 40, 30, 24,
                                [](int x, int /*y*/) { return x < 20 ? 0xFF0000FFu : 0xFFFF0000u; }));
  auto bitmap = static_cast<HBITMAP>(
      LoadImageA(nullptr, "C:\\welcome.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(bitmap, nullptr);
  CStatic picture;
  ASSERT_TRUE(picture.Create("", WS_VISIBLE | SS_BITMAP, CRect(0, 30, 100, 130), &host.wnd, 1003));
  auto* label = qobject_cast<QLabel*>(qnvuser::ClientOf(picture.m_hWnd));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(picture.SetBitmap(bitmap), nullptr);
  EXPECT_EQ(picture.GetBitmap(), bitmap);
  QImage shown = label->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(40, 30));
  EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(shown.pixel(35, 5) & 0xFFFFFF, 0xFF0000u);
  picture.SetWindowText("ignored"); // a picture static shows no text
  EXPECT_FALSE(label->pixmap().isNull());
  EXPECT_EQ(picture.SetBitmap(nullptr), bitmap);
  EXPECT_TRUE(label->pixmap().isNull());
  EXPECT_TRUE(DeleteObject(bitmap)); // still the caller's to delete
}

// The focus rectangle inverts a dotted frame: drawn twice it is gone; a solid fill is its colour.
TEST(MfcControls, DeviceContextDrawsOnTheSmallGdi) {
  ASSERT_TRUE(mfctest::WriteBmp(qnvuser::testing::Root().DriveC("canvas.bmp"), 20, 20, 24,
                                [](int, int) { return 0xFF000000u; }));
  auto canvas = static_cast<HBITMAP>(
      LoadImageA(nullptr, "C:\\canvas.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(canvas, nullptr);
  CDC dc;
  ASSERT_TRUE(dc.Attach(CreateCompatibleDC(nullptr)));
  HGDIOBJ previous = dc.SelectObject(canvas);
  CRect frame(2, 2, 12, 10);
  struct Case {
    int x;
    int y;
    COLORREF once; // after one call
  } const kCases[] = {
      {2, 2, RGB(255, 255, 255)},  // its corner
      {3, 2, RGB(0, 0, 0)},        // dotted: every other pixel
      {11, 9, RGB(0, 0, 0)},       // the far corner's dot falls between
      {10, 9, RGB(255, 255, 255)}, // the bottom edge
      {6, 6, RGB(0, 0, 0)},        // inside stays
      {12, 2, RGB(0, 0, 0)},       // the right edge is outside, as a rectangle's is
  };
  dc.DrawFocusRect(&frame);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(dc.GetPixel(c.x, c.y), c.once);
  }
  dc.DrawFocusRect(&frame);
  for (const Case& c : kCases) {
    EXPECT_EQ(dc.GetPixel(c.x, c.y), RGB(0, 0, 0));
  }
  dc.FillSolidRect(0, 0, 3, 3, RGB(192, 192, 192));
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(192, 192, 192));
  EXPECT_EQ(dc.GetPixel(3, 3), RGB(0, 0, 0));
  dc.SelectObject(previous);
  DeleteDC(dc.Detach());
  EXPECT_TRUE(DeleteObject(canvas));
}

} // namespace
