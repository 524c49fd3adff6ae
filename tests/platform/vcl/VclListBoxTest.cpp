// TListBox: rows in the three styles, OnDrawItem on the list's Canvas once per visible row,
// OnMeasureItem for variable rows, the user's choices, and ItemAtPos / ItemRect.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/Pixels.h"
#include "testing/UiScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::PixelAt;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;

// The colour of a selected row: the draw handler fills with it, and the pixel check looks for it.
constexpr TColor kSelected = static_cast<TColor>(RGB(49, 106, 197));

// One recorded OnDrawItem call, kept so the row order, rectangles and selection state can be
// checked afterwards.
struct Draw {
  int index;
  TRect rect;
  TOwnerDrawState state;
};

// The returned form owns any list made on it, so each case's list goes away with the form at the
// end of that case.
std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 300, 220);
  form->Show();
  return form;
}

TEST(VclListBox, OwnerDrawnRowsAreMeasuredAndDrawnOnTheCanvas) {
  struct Case {
    const char* name;
    TListBoxStyle style;
  } const kCases[] = {{"fixed", TListBoxStyle::lbOwnerDrawFixed},
                      {"variable", TListBoxStyle::lbOwnerDrawVariable}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bool variable = c.style == TListBoxStyle::lbOwnerDrawVariable;
    auto form = ShownForm();
    auto* list = new TListBox(form.get());
    list->Name = "lbUpdateFile";
    list->Style = c.style;
    list->ItemHeight = 20;
    list->SetBounds(10, 10, 200, 100);
    std::vector<int> measured;
    // In the variable style this runs once per added row, with height already at ItemHeight 20.
    // Each row gets 6 pixels more than the one before, starting from 12.
    list->OnMeasureItem = [&](TWinControl* control, int index, int& height) {
      EXPECT_EQ(control, list);
      measured.push_back(index);
      EXPECT_EQ(height, 20);
      height = 12 + 6 * index; // 12, 18, 24, 30, 36 ...
    };
    std::vector<Draw> draws;
    list->OnDrawItem = [&](TWinControl*, int index, TRect rect, TOwnerDrawState state) {
      draws.push_back({index, rect, state});
      // Painting goes through the list's own Canvas; the pixel checks below read back what this
      // handler drew.
      TCanvas* canvas = list->Canvas;
      canvas->Brush->Color = (state & odSelected) != 0 ? kSelected : clWhite;
      canvas->FillRect(rect);
      canvas->Font->Color = (state & odSelected) != 0 ? clWhite : clBlack;
      canvas->TextOut(rect.left + 22, rect.top + 2, list->Items->Strings[index]);
    };
    // The list is parented before rows are added, so in the variable style each Add measures its
    // row at once; the fixed style measures none.
    list->Parent = form.get();
    for (int i = 0; i < 8; ++i) {
      list->Items->Add("package " + std::to_string(i));
    }
    EXPECT_EQ(measured.size(), variable ? 8u : 0u);
    int top = 0;
    // Rows lie end to end from 0. In the variable style, for example, row 3 starts at 12 + 18 + 24
    // = 54 and is 30 high.
    for (int i = 0; i < 8; ++i) {
      TRect r = list->ItemRect(i);
      int height = variable ? 12 + 6 * i : 20;
      EXPECT_EQ(r.top, top) << i;
      EXPECT_EQ(r.bottom - r.top, height) << i;
      top += height;
    }
    EXPECT_EQ(list->ItemRect(8).bottom, 0) << "no such row: an empty rectangle";

    list->ItemIndex = 1;
    draws.clear();
    list->Invalidate();
    // Waits until the repaint reaches five rows, then pumps 100 ms more, so that any extra row
    // painted would show in the exact list below.
    ASSERT_TRUE(PumpUntil([&] { return draws.size() >= 5; }));
    PumpUntil([] { return false; }, 100);
    // Fixed: rows 0-4 fill the 100 pixels; variable: 12 + 18 + 24 + 30 = 84, row 4 partly.
    std::vector<int> rows;
    for (const Draw& d : draws) {
      rows.push_back(d.index);
      EXPECT_EQ((d.state & odSelected) != 0, d.index == 1) << d.index;
      EXPECT_EQ(d.rect.top, list->ItemRect(d.index).top);
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4}));
    TRect selected = list->ItemRect(1);
    HWND window = list->Handle;
    // Column 5 lies in the filled area, left of the text drawn at 22. The middle of the selected
    // row must turn kSelected, and row 0 must be white.
    ASSERT_TRUE(PumpUntil([&] {
      return PixelAt(window, 5, (selected.top + selected.bottom) / 2) ==
             static_cast<COLORREF>(kSelected);
    }));
    EXPECT_EQ(PixelAt(window, 5, list->ItemRect(0).top + 1), RGB(255, 255, 255));
    Screenshot(std::string("list box ") + c.name);

    // Below the last row: none when it must exist, else the count; outside the client none.
    list->Items->Delete(7);
    list->Items->Delete(6);
    list->Items->Delete(5);
    list->Items->Delete(4);
    EXPECT_EQ(list->ItemAtPos(POINT{5, 95}, true), -1);
    EXPECT_EQ(list->ItemAtPos(POINT{5, 95}, false), 4);
    EXPECT_EQ(list->ItemAtPos(POINT{5, list->ItemRect(2).top + 1}, true), 2);
    EXPECT_EQ(list->ItemAtPos(POINT{5, -3}, false), -1);
  }
}

TEST(VclListBox, TheUsersChoiceClicksAndTheProgramsDoesNot) {
  auto form = ShownForm();
  auto* list = new TListBox(form.get());
  list->Parent = form.get();
  list->SetBounds(10, 10, 150, 120);
  list->Items->Add("一");
  list->Items->Add("二");
  list->Items->Add("三");
  int clicks = 0;
  int doubles = 0;
  list->OnClick = [&](TObject*) { ++clicks; };
  list->OnDblClick = [&](TObject*) { ++doubles; };
  // Selecting from code leaves OnClick unfired.
  list->ItemIndex = 2;
  EXPECT_EQ(list->ItemIndex, 2);
  EXPECT_EQ(clicks, 0);
  TRect second = list->ItemRect(1);
  // A real click on row 1 moves ItemIndex and fires OnClick exactly once.
  Click(list->Handle, POINT{20, (second.top + second.bottom) / 2});
  EXPECT_EQ(list->ItemIndex, 1);
  EXPECT_EQ(clicks, 1);
  qnvuser::testing::DoubleClick(list->Handle, POINT{20, (second.top + second.bottom) / 2});
  EXPECT_EQ(doubles, 1);
  // Items kept across a new window (a style change), the selection with them.
  list->Style = TListBoxStyle::lbOwnerDrawFixed;
  EXPECT_EQ(list->Items->Count, 3);
  EXPECT_EQ(list->ItemIndex, 1);
  EXPECT_EQ(list->Items->Strings[2], String("三"));
  // Clear resets ItemIndex to -1 and also empties the window's own list, as LB_GETCOUNT shows.
  list->Items->Clear();
  EXPECT_EQ(list->ItemIndex, -1);
  EXPECT_EQ(SendMessageA(list->Handle, LB_GETCOUNT, 0, 0), 0);
}

} // namespace
