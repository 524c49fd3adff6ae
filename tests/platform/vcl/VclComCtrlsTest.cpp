// Lists and trees of the class library on the window layer's views: items as objects, sorting,
// the user's edits and selections, drop targets and hit tests, offscreen through the test kit.
#include <QHeaderView>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvuser/User.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"
#include "tests/support/IconFixtures.h"

namespace {

using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;
using qnvuser::testing::Type;
using vcl::testing::ItemPoint;
using vcl::testing::NodePoint;

// A form laid out as the main window's middle: the tree of discs beside the list of drives.
struct ViewsForm {
  // Each view is created with the form as owner, so the form frees it along with itself. The names
  // set here are the ones List and Tree look up later. Show runs last, after both views are placed
  // on the form.
  ViewsForm() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(100, 100, 640, 400);
    form->Caption = "虚拟光驱";
    auto* tree = new TTreeView(form.get());
    tree->Name = "treArk";
    tree->Parent = form.get();
    tree->SetBounds(0, 0, 180, 360);
    auto* list = new TListView(form.get());
    list->Name = "listvDrivers";
    list->Parent = form.get();
    list->SetBounds(184, 0, 440, 360);
    form->Show();
  }
  // Finds the list by the name the constructor gave it. The dynamic_cast yields null if a
  // component of that name is not a list view.
  [[nodiscard]] TListView* List() const {
    return dynamic_cast<TListView*>(form->FindComponent("listvDrivers"));
  }
  // Same lookup as List, for the tree by its name.
  [[nodiscard]] TTreeView* Tree() const {
    return dynamic_cast<TTreeView*>(form->FindComponent("treArk"));
  }
  // Sole owner of the form. When the fixture is destroyed, the form goes with it and takes both
  // views and anything else the test gave it as owner.
  std::unique_ptr<TForm> form;
};

// An .ico file of one colour on drive C:, as an icon.
void LoadIcon(TIcon* icon, const std::string& name, std::uint32_t color, int side) {
  // Encodes the bytes of an icon file holding a single image built from side and color.
  qnvtest::Bytes bytes = qnvtest::IcoFile({qnvtest::IconImage{side, 32, color}});
  // The file is written through the host path that stands for drive C, then read back through
  // "C:\" so the icon takes the program's own file-loading route. The temporary ofstream is
  // destroyed at the end of this statement, which flushes and closes the file before LoadFromFile
  // opens it.
  std::ofstream(qnvuser::testing::Root().DriveC(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  icon->LoadFromFile("C:\\" + name);
}

// Image i of the list is of colours[i].
void FillImages(TImageList* images, std::initializer_list<std::uint32_t> colors) {
  // The counter gives each icon its own file name (image0.ico, image1.ico, …) so no write
  // overwrites an earlier one. Calling this twice reuses the same names, which is harmless because
  // each file is loaded before the next is written.
  int i = 0;
  for (std::uint32_t color : colors) {
    TIcon icon;
    // The icon's side is the list's Width, so every image matches the size the list holds.
    LoadIcon(&icon, "image" + std::to_string(i++) + ".ico", color, images->Width);
    images->AddIcon(&icon);
  }
}

// Reads a cell's text from the window itself rather than from the item objects. Tests can then
// compare what the control shows with what the class library holds. Column 0 is the caption and
// higher columns are sub-items. The buffer starts zeroed, so a read that copies nothing returns
// "".
std::string RowText(TListView* list, int row, int column = 0) {
  char buffer[128] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = buffer;
  // The limit is the whole buffer, so at most 127 characters plus the terminator come back.
  item.cchTextMax = sizeof buffer;
  SendMessageA(list->Handle, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// Returns the lParam the window keeps for a row. ExpectWindowOrder requires it to be the address
// of the TListItem at that index.
LPARAM RowParam(TListView* list, int row) {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  SendMessageA(list->Handle, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  return item.lParam;
}

// Counts the sorts the window is asked for.
struct SortCounter {
  // Puts a lambda in front of the list's current window procedure. It counts LVM_SORTITEMS and
  // passes every message, counted or not, on to the saved procedure. The lambda captures this, so
  // the counter has to stay where it is while installed.
  explicit SortCounter(TListView* list) : list_(list), old_(list->WindowProc) {
    list->WindowProc = [this](TMessage& m) {
      sorts += m.Msg == LVM_SORTITEMS ? 1 : 0;
      old_(m);
    };
  }
  // Puts the saved procedure back, so the counter must be destroyed before the list is.
  ~SortCounter() { list_->WindowProc = old_; }
  int sorts = 0;

private:
  TListView* list_;
  TWndMethod old_;
};

// Captions in the collection's own order, used as the expected side of order checks.
std::vector<String> Captions(TListView* list) {
  std::vector<String> captions;
  for (int i = 0; i < list->Items->Count; ++i) {
    captions.push_back(list->Items->Items(i)->Caption);
  }
  return captions;
}

// Checks that the window and the collection agree row by row. The counts must match, each item's
// Index must be its position, and window row i must hold that item's pointer and show its caption.
// ASSERT here returns from this helper at the first mismatch; the calling test carries on.
void ExpectWindowOrder(TListView* list) {
  ASSERT_EQ(SendMessageA(list->Handle, LVM_GETITEMCOUNT, 0, 0), list->Items->Count());
  for (int i = 0; i < list->Items->Count; ++i) {
    TListItem* item = list->Items->Items(i);
    ASSERT_EQ(item->Index, i);
    ASSERT_EQ(RowParam(list, i), reinterpret_cast<LPARAM>(item)) << "row " << i;
    ASSERT_EQ(RowText(list, i), item->Caption()) << "row " << i;
  }
}

TEST(VclComCtrls, ListItemsReachTheWindowAndBadIndexesRaise) {
  ViewsForm f;
  TListView* list = f.List();
  list->ViewStyle = TViewStyle::vsReport;
  for (const char* caption : {"盘符", "映像文件", "大小"}) {
    TListColumn* column = list->Columns->Add();
    column->Caption = caption;
    column->Width = 120;
  }
  int data = 7;
  for (const char* caption : {"E:", "F:", "G:"}) {
    TListItem* item = list->Items->Add();
    item->Caption = caption;
    item->SubItems->Add(std::string(caption) + "\\光盘.iso");
    item->SubItems->Add("650 MB");
    // All three items point at the same int; nothing here depends on Data being distinct.
    item->Data = &data;
  }
  // Inserting at 1 pushes F: and G: down, giving E:, H:, F:, G:. The window check proves the
  // control's rows moved as well.
  TListItem* inserted = list->Items->Insert(1);
  inserted->Caption = "H:";
  EXPECT_EQ(Captions(list), (std::vector<String>{"E:", "H:", "F:", "G:"}));
  ExpectWindowOrder(list);
  // After the insert, row 2 is F:, and column 1 is its first sub-item.
  EXPECT_EQ(RowText(list, 2, 1), "F:\\光盘.iso");
  EXPECT_EQ(RowText(list, 2, 2), "650 MB");
  // The first sub-item is replaced and then deleted. "650 MB" moves from column 2 into column 1,
  // and column 2 reads back empty.
  list->Items->Items(2)->SubItems->Strings[0] = "F:\\新.iso";
  list->Items->Items(2)->SubItems->Delete(0);
  EXPECT_EQ(RowText(list, 2, 1), "650 MB");
  EXPECT_EQ(RowText(list, 2, 2), "");
  EXPECT_EQ(list->Columns->Items(1)->Width, 120);
  EXPECT_EQ(SendMessageA(list->Handle, LVM_GETCOLUMNWIDTH, 1, 0), 120);

  // Removes H: through the item and then E: through the collection by index, leaving F: and G:.
  list->Items->Items(1)->Delete();
  list->Items->Delete(0);
  EXPECT_EQ(Captions(list), (std::vector<String>{"F:", "G:"}));
  ExpectWindowOrder(list);

  // Every case must raise EListError. For the sub-item case, F: kept one sub-item after the delete
  // above, so Get(1) is one past its end. The count check after the loop shows the failed calls
  // left both items in place.
  struct Case {
    const char* name;
    std::function<void()> act;
  } const kCases[] = {
      {"item past the end", [&] { (void)list->Items->Items(2); }},
      {"item -1", [&] { (void)list->Items->Items(-1); }},
      {"delete past the end", [&] { list->Items->Delete(5); }},
      {"insert past the end", [&] { list->Items->Insert(3); }},
      {"column past the end", [&] { (void)list->Columns->Items(3); }},
      {"sub-item past the end", [&] { (void)list->Items->Items(0)->SubItems->Get(1); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.act(), EListError);
  }
  EXPECT_EQ(list->Items->Count, 2);
  // Clear must empty both the collection and the window.
  list->Items->Clear();
  EXPECT_EQ(list->Items->Count, 0);
  EXPECT_EQ(SendMessageA(list->Handle, LVM_GETITEMCOUNT, 0, 0), 0);
}

// Compare proc handed to CustomSort. The LPARAMs are the item pointers the rows hold, and size(b)
// − size(a) puts larger sizes first. For example, a = 700 and b = 64 gives −636, so 700 goes
// first. The third argument must be the 42 the test passes.
int CALLBACK BySizeDescending(LPARAM a, LPARAM b, LPARAM data) {
  auto size = [](LPARAM item) {
    return std::stoi(reinterpret_cast<TListItem*>(item)->SubItems->Get(0));
  };
  EXPECT_EQ(data, 42);
  return size(b) - size(a);
}

TEST(VclComCtrls, AlphaSortAndCustomSortOrderItemsAndWindowAlike) {
  ViewsForm f;
  TListView* list = f.List();
  list->ViewStyle = TViewStyle::vsReport;
  list->Columns->Add()->Caption = "名称";
  list->Columns->Add()->Caption = "大小";
  struct Row {
    const char* caption;
    const char* size;
  } const kRows[] = {{"delta", "30"}, {"Alpha", "700"}, {"charlie", "5"}, {"BRAVO", "64"}};
  for (const Row& r : kRows) {
    TListItem* item = list->Items->Add();
    item->Caption = r.caption;
    item->SubItems->Add(r.size);
  }
  // Starts at −1, so the later check can only pass if OnCompare really ran with the 9 given to
  // CustomSort.
  int compareData = -1;
  struct Case {
    const char* name;
    std::function<void()> sort;
    std::vector<String> order;
  } const kCases[] = {
      {"AlphaSort: captions, case ignored",
       [&] { EXPECT_TRUE(list->AlphaSort()); },
       {"Alpha", "BRAVO", "charlie", "delta"}},
      {"CustomSort on the size column",
       [&] { EXPECT_TRUE(list->CustomSort(BySizeDescending, 42)); },
       {"Alpha", "BRAVO", "delta", "charlie"}},
      {"AlphaSort through OnCompare (reversed)",
       [&] {
         list->OnCompare = [&](TObject*, TListItem* a, TListItem* b, int data, int& compare) {
           compareData = data;
           // Arguments swapped, so AlphaSort through this handler yields the reverse of the first
           // case.
           compare = CompareText(b->Caption, a->Caption);
         };
         EXPECT_TRUE(list->AlphaSort());
       },
       {"delta", "charlie", "BRAVO", "Alpha"}},
      {"CustomSort without a proc: OnCompare with its Data",
       [&] {
         list->OnCompare = [&](TObject*, TListItem* a, TListItem* b, int data, int& compare) {
           compareData = data;
           // Ascending by size: 5, 30, 64, 700, that is charlie, delta, BRAVO, Alpha.
           compare = std::stoi(a->SubItems->Get(0)) - std::stoi(b->SubItems->Get(0));
         };
         EXPECT_TRUE(list->CustomSort(nullptr, 9));
         EXPECT_EQ(compareData, 9);
       },
       {"charlie", "delta", "BRAVO", "Alpha"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.sort();
    EXPECT_EQ(Captions(list), c.order);
    ExpectWindowOrder(list);
  }
}

// A sorted view sorts once when an update ends, not once per item added in it.
TEST(VclComCtrls, StTextSortsOncePerEndUpdate) {
  ViewsForm f;
  TListView* list = f.List();
  list->ViewStyle = TViewStyle::vsReport;
  list->Columns->Add()->Caption = "名称";
  // With stText, the list keeps itself sorted by caption whenever items or captions change.
  list->SortType = TSortType::stText;
  SortCounter counter(list);
  // A fixed seed makes the 2000 captions the same on every run. Repeats are possible, but equal
  // captions are identical strings, so their relative order does not show in the comparison.
  std::mt19937 random(34);
  std::vector<String> expected;
  list->Items->BeginUpdate();
  list->Items->BeginUpdate(); // nested: the outer end sorts
  for (int i = 0; i < 2000; ++i) {
    String caption = "disc" + std::to_string(random() % 100000);
    expected.push_back(caption);
    list->Items->Add()->Caption = caption;
  }
  // Closing only the inner update must not sort; the outer EndUpdate sorts exactly once.
  list->Items->EndUpdate();
  EXPECT_EQ(counter.sorts, 0);
  list->Items->EndUpdate();
  EXPECT_EQ(counter.sorts, 1);
  // Expected order uses the same case-ignoring CompareText the list sorts by.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const String& a, const String& b) { return CompareText(a, b) < 0; });
  EXPECT_EQ(Captions(list), expected);
  ExpectWindowOrder(list);

  // Outside an update each change of a caption sorts.
  list->Items->Items(0)->Caption = "zzz";
  // "zzz" sorts after every "disc…" caption, so the item moves from index 0 to 1999 and the
  // counter reaches 2.
  EXPECT_EQ(counter.sorts, 2);
  EXPECT_EQ(list->Items->Items(1999)->Caption(), "zzz");
}

// An OnCompare that answers at random loses no item and reads nothing outside the list (the
// asan stage runs this too).
TEST(VclComCtrls, RandomOnCompareKeepsEveryItem) {
  ViewsForm f;
  TListView* list = f.List();
  list->ViewStyle = TViewStyle::vsReport;
  list->Columns->Add()->Caption = "名称";
  // Sized once before any pointer is taken and never resized, so each item's Data stays valid.
  // Each int holds its item's original index.
  std::vector<int> data(5000);
  list->Items->BeginUpdate();
  for (int i = 0; i < 5000; ++i) {
    data[static_cast<std::size_t>(i)] = i;
    TListItem* item = list->Items->Add();
    item->Caption = std::to_string(i);
    item->Data = &data[static_cast<std::size_t>(i)];
  }
  list->Items->EndUpdate();
  std::mt19937 random(5000);
  list->OnCompare = [&](TObject*, TListItem*, TListItem*, int, int& compare) {
    // Returns −1, 0 or 1 at random, so the comparisons contradict each other and no consistent
    // order exists.
    compare = static_cast<int>(random() % 3) - 1;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "AlphaSort" : "CustomSort");
    if (round == 0) {
      list->AlphaSort();
    } else {
      list->CustomSort(nullptr, 0);
    }
    // ASSERT ends the whole test at once, since a missing item would make the reads below go out
    // of range.
    ASSERT_EQ(list->Items->Count, 5000);
    std::set<int> seen;
    for (int i = 0; i < 5000; ++i) {
      seen.insert(*static_cast<int*>(list->Items->Items(i)->Data()));
    }
    // 5000 distinct indices means no item was lost or duplicated by the sort.
    EXPECT_EQ(seen.size(), 5000u);
    ExpectWindowOrder(list);
  }
}

TEST(VclComCtrls, OnSelectItemOncePerChange) {
  ViewsForm f;
  TListView* list = f.List();
  list->ViewStyle = TViewStyle::vsReport;
  list->Columns->Add()->Caption = "盘符";
  list->Columns->Items(0)->Width = 200;
  for (const char* caption : {"E:", "F:", "G:"}) {
    list->Items->Add()->Caption = caption;
  }
  // Each event as caption and new state, in the order they fire; cleared before every action.
  std::vector<std::pair<String, bool>> told;
  list->OnSelectItem = [&](TObject* sender, TListItem* item, bool selected) {
    EXPECT_EQ(sender, list);
    told.emplace_back(item->Caption, selected);
  };
  TListItem* e = list->Items->Items(0);
  TListItem* g = list->Items->Items(2);
  using Told = std::vector<std::pair<String, bool>>;
  // The cases run in sequence on one list. Assigning the already selected item fires nothing. A
  // click on G: deselects E: before selecting G:. Clearing G:'s own Selected leaves no selection,
  // and a right click selects the row under it.
  struct Case {
    const char* name;
    std::function<void()> act;
    Told told;
    TListItem* selected;
  } const kCases[] = {
      {"the program selects E:", [&] { list->Selected = e; }, {{"E:", true}}, e},
      {"again: no change", [&] { list->Selected = e; }, {}, e},
      {"the user clicks G:",
       [&] { Click(list->Handle, ItemPoint(list, g)); },
       {{"E:", false}, {"G:", true}},
       g},
      {"the item's own Selected", [&] { g->Selected = false; }, {{"G:", false}}, nullptr},
      {"a right click selects what it is on",
       [&] { Click(list->Handle, ItemPoint(list, e), Qt::RightButton); },
       {{"E:", true}},
       e},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    told.clear();
    c.act();
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(list->Selected(), c.selected);
  }
  // The right click on E: was the last click, so it leaves the focus on E:.
  EXPECT_EQ(list->ItemFocused(), e);
}

TEST(VclComCtrls, RightClickSelectsBeforeOnMouseDown) {
  ViewsForm f;
  TListView* list = f.List();
  list->ViewStyle = TViewStyle::vsReport;
  list->Columns->Add()->Width = 200;
  for (const char* caption : {"E:", "F:"}) {
    list->Items->Add()->Caption = caption;
  }
  TListItem* seen = nullptr;
  int downs = 0;
  // Selected is read at the moment the press is reported. Seeing F: proves the right click had
  // already selected F: before OnMouseDown ran. The event's coordinates must also resolve to F:.
  list->OnMouseDown = [&](TObject*, TMouseButton button, TShiftState, int x, int y) {
    ++downs;
    seen = list->Selected;
    EXPECT_EQ(button, TMouseButton::mbRight);
    EXPECT_EQ(list->GetItemAt(x, y), list->Items->Items(1));
  };
  Click(list->Handle, ItemPoint(list, list->Items->Items(1)), Qt::RightButton);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(seen, list->Items->Items(1));
}

// The end of an edit comes once even when OnEdited shows a box, Enter stays in the editor (the
// form's Default button is not clicked), and OnEdited may change or refuse the new text.
TEST(VclComCtrls, OnEditedEndsOnceAndTheEditorKeepsEnter) {
  // Each case builds a fresh form, so no state carries over. A refused edit keeps "E:", and an
  // accepted one ends with the "!" OnEdited appends.
  struct Case {
    const char* name;
    bool showBox;
    bool refuse;
    const char* caption;
  } const kCases[] = {
      {"a box in OnEdited, refused", true, true, "E:"},
      {"a box in OnEdited, taken as changed", true, false, "新盘!"},
      {"no box, taken as changed", false, false, "新盘!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ViewsForm f;
    TListView* list = f.List();
    // The list now ends at 300, leaving the strip where the button sits at 365 clear.
    list->SetBounds(184, 0, 440, 300);
    list->ViewStyle = TViewStyle::vsReport;
    list->Columns->Add()->Width = 200;
    list->Items->Add()->Caption = "E:";
    auto* ok = new TButton(f.form.get());
    ok->Parent = f.form.get();
    ok->SetBounds(10, 365, 75, 25);
    ok->Caption = "确定";
    // As the Default button, it would be clicked if Enter reached the form. defaults staying 0
    // shows the editor kept the key.
    ok->Default = true;
    int defaults = 0;
    ok->OnClick = [&](TObject*) { ++defaults; };
    int edited = 0;
    qnvuser::testing::UiScript script;
    list->OnEdited = [&](TObject*, TListItem* item, String& s) {
      ++edited;
      EXPECT_EQ(s, "新盘");
      if (c.showBox) {
        MessageBoxA(f.form->Handle, "名称已存在", "提示", MB_OK);
      }
      // Refusing hands back the current caption, so the item keeps its old text.
      s = c.refuse ? item->Caption() : s + "!";
    };
    if (c.showBox) {
      // Set up before the edit starts, because the box only opens inside OnEdited while Enter is
      // being handled.
      script.ExpectBox("名称已存在", "提示", IDOK);
    }
    // Focus goes to the list first, so the editor that EditCaption opens belongs to a focused
    // view.
    list->SetFocus();
    ASSERT_TRUE(list->Items->Items(0)->EditCaption());
    EXPECT_TRUE(list->IsEditing());
    auto editor = reinterpret_cast<HWND>(SendMessageA(list->Handle, LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(editor, nullptr);
    // Selecting all the editor's text makes the typed text replace "E:", so OnEdited receives
    // exactly "新盘".
    SendMessageA(editor, EM_SETSEL, 0, -1);
    Type(editor, "新盘");
    Key(editor, VK_RETURN);
    // The edit may end later, through the message loop, so messages are pumped until it does.
    PumpUntil([&] { return !list->IsEditing(); });
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(defaults, 0);
    EXPECT_EQ(list->Items->Items(0)->Caption(), c.caption);
    EXPECT_EQ(RowText(list, 0), c.caption);
  }
}

TEST(VclComCtrls, ReadOnlyAndOnEditingRefuseTheEdit) {
  ViewsForm f;
  TListView* list = f.List();
  list->Items->Add()->Caption = "E:";
  bool allow = true;
  int asked = 0;
  // asked is never reset, so the cases expect running totals.
  list->OnEditing = [&](TObject*, TListItem* item, bool& allowEdit) {
    ++asked;
    EXPECT_EQ(item, list->Items->Items(0));
    allowEdit = allow;
  };
  // The cases run in sequence on one item. asked goes 1, then 2, then stays 2, because a read-only
  // list refuses before OnEditing is asked.
  struct Case {
    const char* name;
    bool readOnly;
    bool allow;
    bool edits;
    int asked;
  } const kCases[] = {
      {"allowed", false, true, true, 1},
      {"OnEditing refuses", false, false, false, 2},
      {"read-only: not asked", true, true, false, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    list->ReadOnly = c.readOnly;
    allow = c.allow;
    EXPECT_EQ(list->Items->Items(0)->EditCaption(), c.edits);
    EXPECT_EQ(list->IsEditing(), c.edits);
    EXPECT_EQ(asked, c.asked);
    // ReadOnly is mirrored in the window as the absence of LVS_EDITLABELS.
    EXPECT_EQ((GetWindowLongA(list->Handle, GWL_STYLE) & LVS_EDITLABELS) != 0, !c.readOnly);
    // wParam −1 ends any edit in progress, so the next case starts with none.
    SendMessageA(list->Handle, LVM_EDITLABELA, static_cast<WPARAM>(-1), 0); // ends any edit
  }
}

TEST(VclComCtrls, ViewStylesSwitchKeepingSelectionAndChecks) {
  ViewsForm f;
  // Both image lists are owned by the form. large is set to 32 by 32, so FillImages builds icons
  // of that side for it.
  auto* small = new TImageList(f.form.get());
  auto* large = new TImageList(f.form.get());
  large->Width = 32;
  large->Height = 32;
  TListView* list = f.List();
  list->SmallImages = small;
  list->LargeImages = large;
  list->Checkboxes = true;
  list->RowSelect = true;
  list->GridLines = true;
  list->Columns->Add()->Caption = "盘符";
  list->Columns->Add()->Caption = "映像文件";
  list->Columns->Items(0)->Width = 80;
  list->Columns->Items(1)->Width = 200;
  for (const char* caption : {"E:", "F:", "G:"}) {
    TListItem* item = list->Items->Add();
    item->Caption = caption;
    item->SubItems->Add("D:\\映像\\" + std::string(caption).substr(0, 1) + ".iso");
  }
  // Image i of each list goes with row i and, in the tree, with node i.
  FillImages(small, {0xFFCC2222, 0xFF22AA22, 0xFF2255CC});
  FillImages(large, {0xFFCC2222, 0xFF22AA22, 0xFF2255CC});
  for (int i = 0; i < 3; ++i) {
    list->Items->Items(i)->ImageIndex = i;
  }
  TTreeView* tree = f.Tree();
  tree->Images = small;
  TTreeNode* all = tree->Items->Add(nullptr, "全部光盘");
  all->ImageIndex = 0;
  for (int i = 1; i < 3; ++i) {
    TTreeNode* child = tree->Items->AddChild(all, i == 1 ? "游戏" : "音乐");
    child->ImageIndex = i;
    child->SelectedIndex = i;
  }
  all->Expanded = true;
  // Selection on F: and a check on G:, so the loop can tell the two states apart after every
  // switch.
  list->Items->Items(1)->Selected = true;
  list->Items->Items(2)->Checked = true;
  // The three properties must map to exactly these extended styles and no others.
  EXPECT_EQ(SendMessageA(list->Handle, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
            LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  struct Case {
    TViewStyle style;
    DWORD type;
  } const kCases[] = {{TViewStyle::vsReport, LVS_REPORT},
                      {TViewStyle::vsIcon, LVS_ICON},
                      {TViewStyle::vsList, LVS_LIST},
                      {TViewStyle::vsSmallIcon, LVS_SMALLICON},
                      {TViewStyle::vsReport, LVS_REPORT}};
  // vsReport comes first and last, so the return to report view after the other styles is checked
  // too.
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    list->ViewStyle = c.style;
    // LVS_TYPEMASK keeps only the view-type bits of the window style.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(list->Handle, GWL_STYLE)) & LVS_TYPEMASK, c.type);
    EXPECT_EQ(list->Selected(), list->Items->Items(1));
    EXPECT_FALSE(list->Items->Items(1)->Checked());
    EXPECT_TRUE(list->Items->Items(2)->Checked());
    EXPECT_EQ(list->Items->Count, 3);
    Screenshot("views-style-" + std::to_string(static_cast<int>(c.style)));
  }
  list->Items->Items(2)->Checked = false;
  EXPECT_FALSE(list->Items->Items(2)->Checked());
}

TEST(VclComCtrls, DropTargetsAndHitTestsOfListAndTree) {
  ViewsForm f;
  TListView* list = f.List();
  list->ViewStyle = TViewStyle::vsReport;
  list->Columns->Add()->Width = 200;
  for (const char* caption : {"E:", "F:", "G:"}) {
    list->Items->Add()->Caption = caption;
  }
  TTreeView* tree = f.Tree();
  TTreeNode* discs = tree->Items->Add(nullptr, "全部光盘");
  TTreeNode* games = tree->Items->AddChild(discs, "游戏");
  TTreeNode* music = tree->Items->AddChild(discs, "音乐");
  discs->Expanded = true;

  // Rows whose LVIS_DROPHILITED state is set, read from the window for the three rows.
  auto highlighted = [&] {
    std::vector<int> rows;
    for (int i = 0; i < 3; ++i) {
      if (SendMessageA(list->Handle, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_DROPHILITED) !=
          0) {
        rows.push_back(i);
      }
    }
    return rows;
  };
  // The cases run in sequence: moving to G: must also clear F:, and null must clear everything.
  struct Case {
    const char* name;
    TListItem* item;
    std::vector<int> rows;
  } const kCases[] = {
      {"F:", list->Items->Items(1), {1}},
      {"moves to G:", list->Items->Items(2), {2}},
      {"none", nullptr, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    list->DropTarget = c.item;
    EXPECT_EQ(list->DropTarget(), c.item);
    EXPECT_EQ(highlighted(), c.rows);
  }
  // TVGN_DROPHILITE asks the window which item it shows as drop target. It must be the node's own
  // item, or null once DropTarget is cleared.
  for (TTreeNode* node : {games, music, static_cast<TTreeNode*>(nullptr)}) {
    tree->DropTarget = node;
    EXPECT_EQ(tree->DropTarget(), node);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree->Handle, TVM_GETNEXTITEM, TVGN_DROPHILITE, 0));
    EXPECT_EQ(item, node != nullptr ? node->ItemId() : nullptr);
  }

  POINT onF = ItemPoint(list, list->Items->Items(1));
  EXPECT_EQ(list->GetItemAt(onF.x, onF.y), list->Items->Items(1));
  // A point 10 pixels above the bottom edge, below the three rows, hits no item; the same holds
  // for the tree below.
  EXPECT_EQ(list->GetItemAt(10, list->Height - 10), nullptr);
  POINT onMusic = NodePoint(tree, music);
  EXPECT_EQ(tree->GetNodeAt(onMusic.x, onMusic.y), music);
  EXPECT_EQ(tree->GetNodeAt(10, tree->Height - 10), nullptr);
}

TEST(VclComCtrls, ColumnClicksAndHeaderImages) {
  ViewsForm f;
  auto* small = new TImageList(f.form.get());
  TListView* list = f.List();
  list->ViewStyle = TViewStyle::vsReport;
  list->SmallImages = small;
  for (const char* caption : {"盘符", "大小"}) {
    TListColumn* column = list->Columns->Add();
    column->Caption = caption;
    column->Width = 150;
  }
  // Only column 1 gets an image. Column 0 must report iImage −1 and no LVCFMT_IMAGE.
  list->Columns->Items(1)->ImageIndex = 0;
  std::vector<int> clicked;
  list->OnColumnClick = [&](TObject*, TListColumn* column) { clicked.push_back(column->Index); };
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_IMAGE | LVCF_FMT;
    ASSERT_TRUE(SendMessageA(list->Handle, LVM_GETCOLUMNA, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(column.iImage, i == 1 ? 0 : -1);
    EXPECT_EQ((column.fmt & LVCFMT_IMAGE) != 0, i == 1);
  }
  // The header is a QHeaderView inside the widget behind the list's handle. The click lands 20
  // pixels into section 1, in viewport coordinates, and must fire OnColumnClick once with index 1.
  auto* header = qnvuser::WidgetOf(list->Handle)->findChild<QHeaderView*>();
  ASSERT_NE(header, nullptr);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(1) + 20, header->height() / 2));
  EXPECT_EQ(clicked, std::vector<int>{1});
}

TEST(VclComCtrls, TreeNodesFollowTheWindowAndAreFreedWithItsItems) {
  ViewsForm f;
  TTreeView* tree = f.Tree();
  int tag = 3;
  TTreeNode* all = tree->Items->AddObject(nullptr, "全部光盘", &tag);
  TTreeNode* games = tree->Items->AddChild(all, "游戏");
  TTreeNode* music = tree->Items->AddChild(all, "音乐");
  TTreeNode* rpg = tree->Items->AddChild(games, "角色扮演");
  // Add with a node adds a sibling at the end of that node's level. recent therefore follows all
  // at the top, and all keeps only two children.
  TTreeNode* recent = tree->Items->Add(all, "最近");
  rpg->ImageIndex = 1;
  rpg->SelectedIndex = 2;

  // Count covers nodes at every level: all, games, music, rpg and recent make 5.
  EXPECT_EQ(tree->Items->Count, 5);
  EXPECT_EQ(SendMessageA(tree->Handle, TVM_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(tree->Items->GetFirstNode(), all);
  EXPECT_EQ(all->getNextSibling(), recent);
  EXPECT_EQ(all->Count(), 2);
  EXPECT_EQ(all->Item(1), music);
  EXPECT_EQ(music->Index(), 1);
  EXPECT_EQ(rpg->Parent(), games);
  EXPECT_EQ(all->Parent(), nullptr);
  EXPECT_EQ(all->Data(), &tag);
  // all has two children and music has none, so both indexes are past the end.
  EXPECT_THROW((void)all->Item(2), EListError);
  EXPECT_THROW((void)music->Item(0), EListError);
  TVITEMA item{};
  item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  item.hItem = rpg->ItemId;
  // ImageIndex and SelectedIndex must reach the window as iImage and iSelectedImage.
  SendMessageA(tree->Handle, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.iImage, 1);
  EXPECT_EQ(item.iSelectedImage, 2);
  EXPECT_FALSE(games->Expanded());
  games->Expanded = true;
  EXPECT_TRUE(games->Expanded());

  // Deleting games takes rpg with it, 5 to 3. An item deleted by the window itself must leave the
  // collection too, 3 to 2. Removing recent leaves only all, and Clear leaves none.
  struct Case {
    const char* name;
    std::function<void()> act;
    int count;
  } const kCases[] = {
      {"a node and its child", [&] { games->Delete(); }, 3},
      {"the window deletes an item itself",
       [&] {
         SendMessageA(tree->Handle, TVM_DELETEITEM, 0,
                      reinterpret_cast<LPARAM>(static_cast<HTREEITEM>(music->ItemId)));
       },
       2},
      {"Items->Delete", [&] { tree->Items->Delete(recent); }, 1},
      {"Clear", [&] { tree->Items->Clear(); }, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(tree->Items->Count, c.count);
    EXPECT_EQ(SendMessageA(tree->Handle, TVM_GETCOUNT, 0, 0), c.count);
  }
  EXPECT_EQ(tree->Items->GetFirstNode(), nullptr);
  // Nodes left in a tree go with it.
  tree->Items->AddChild(tree->Items->Add(nullptr, "甲"), "乙");
}

TEST(VclComCtrls, TreeOnChangeAndOnEdited) {
  ViewsForm f;
  TTreeView* tree = f.Tree();
  TTreeNode* all = tree->Items->Add(nullptr, "全部光盘");
  TTreeNode* games = tree->Items->AddChild(all, "游戏");
  all->Expanded = true;
  std::vector<TTreeNode*> changes;
  tree->OnChange = [&](TObject*, TTreeNode* node) { changes.push_back(node); };
  // OnChange fires for a selection set by the program as well as for the click that follows.
  tree->Selected = games;
  EXPECT_EQ(changes, std::vector<TTreeNode*>{games});
  EXPECT_TRUE(games->Selected());
  Click(tree->Handle, NodePoint(tree, all));
  EXPECT_EQ(changes, (std::vector<TTreeNode*>{games, all}));
  EXPECT_EQ(tree->Selected(), all);

  struct Case {
    const char* name;
    bool refuse;
    const char* text;
  } const kCases[] = {{"refused", true, "游戏"}, {"taken", false, "新游戏"}};
  // The cases share games. The refused edit leaves "游戏", so the accepted one starts from it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int edited = 0;
    tree->OnEdited = [&](TObject*, TTreeNode* node, String& s) {
      ++edited;
      EXPECT_EQ(node, games);
      if (c.refuse) {
        // Handing back the node's current text refuses the edit.
        s = node->Text;
      }
    };
    ASSERT_TRUE(games->EditText());
    auto editor = reinterpret_cast<HWND>(SendMessageA(tree->Handle, TVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(editor, nullptr);
    // Selecting all the text makes the typed text replace the node's text.
    SendMessageA(editor, EM_SETSEL, 0, -1);
    Type(editor, "新游戏");
    Key(editor, VK_RETURN);
    PumpUntil([&] { return !tree->IsEditing(); });
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(games->Text(), c.text);
    char buffer[64] = {};
    TVITEMA item{};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = games->ItemId;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    // Reads the text back from the window to check it matches the node's Text.
    SendMessageA(tree->Handle, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(buffer, c.text);
  }
}

} // namespace
