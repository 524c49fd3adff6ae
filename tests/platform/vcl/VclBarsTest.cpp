// Tool bars and their menus, status and progress bars, track bars, up-down buttons on an edit,
// page controls without tabs, and the gauge.
#include <QImage>
#include <QTest>
#include <QWidget>
#include <commctrl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvuser/User.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;
using qnvuser::testing::UiScript;
using vcl::testing::ExpectMenu;
using vcl::testing::Find;

// The form belongs to the unique_ptr, so it and every control it owns go away at the end of each
// test.
std::unique_ptr<TForm> ShownForm(int width = 420, int height = 300) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, width, height);
  form->Show();
  return form;
}

// The owner is always the form while the parent may be a bar or a page; Parent is set after Name.
template <typename T> T* Make(TForm* form, TWinControl* parent, const String& name) {
  auto* c = new T(form);
  c->Name = name;
  c->Parent = parent;
  return c;
}

// A popup menu that notes where it was asked to pop up.
class TNotedMenu : public TPopupMenu {
public:
  using TPopupMenu::TPopupMenu;
  // Each Popup call adds its point in order, so a test compares the count before and after a click
  // and reads the last point.
  std::vector<POINT> at;
  void Popup(int X, int Y) override {
    at.push_back({X, Y});
    // Calls the base so the menu really pops and the script can choose its item.
    TPopupMenu::Popup(X, Y);
  }
};

// The pictures of a bar from a list of the window layer.
class TTestImages : public TComponent, public TBarImages {
public:
  // A 16 x 16 list with a mask, room for 4 images to start with and growing by 4; this object owns
  // it and destroys it in its destructor.
  explicit TTestImages(TComponent* owner)
      : TComponent(owner), list_(ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4)) {}
  ~TTestImages() override { ImageList_Destroy(list_); }
  [[nodiscard]] HIMAGELIST ImagesHandle() const override { return list_; }

private:
  HIMAGELIST list_;
};

// Asks the bar's window for the button's rectangle by position, in the bar's client coordinates;
// if the message fails the check is recorded and the rectangle stays all zero.
RECT ButtonRect(TToolButton* button) {
  RECT r{};
  HWND bar = button->GetParent()->Handle;
  int index = button->Index;
  EXPECT_TRUE(
      SendMessageA(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
  return r;
}

POINT ScreenPoint(HWND window, POINT p) {
  ::ClientToScreen(window, &p);
  return p;
}

// TBIF_BYINDEX makes wParam a position rather than a command id; the result joins the caption and
// the image index with "#", and a button without an image shows -1.
std::string ButtonText(HWND bar, int index) {
  char text[64] = {};
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT | TBIF_IMAGE;
  info.pszText = text;
  info.cchText = sizeof text;
  SendMessageA(bar, TB_GETBUTTONINFOA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
  return std::string(text) + "#" + std::to_string(info.iImage);
}

// The main window's two bars: menu titles that pop their menus below them, and buttons bound to
// actions, with a drop-down view button whose body runs its action and whose arrow pops its menu.
TEST(VclBars, ToolButtonStylesAndTheirMenus) {
  auto form = ShownForm(520, 200);
  TForm* f = form.get();
  // ToolBar2 is 20 high, and ToolBar1 is placed at Top 20 just below it.
  auto* ToolBar2 = Make<TToolBar>(f, f, "ToolBar2");
  ToolBar2->Height = 20;
  ToolBar2->Flat = true;
  ToolBar2->ShowCaptions = true;
  auto* ToolBar1 = Make<TToolBar>(f, f, "ToolBar1");
  ToolBar1->Top = 20;
  ToolBar1->Height = 40;
  ToolBar1->Flat = true;
  ToolBar1->ShowCaptions = true;

  std::vector<std::string> events;
  // Each handler captures events by reference and its own label by value, so a click appends
  // exactly that label.
  auto note = [&](const std::string& what) {
    return [&events, what](TObject*) { events.push_back(what); };
  };
  // A menu of one item that notes its click.
  auto menuOf = [&](const String& name, const String& caption, const std::string& what) {
    // The menu and its item are owned by the form and go with it.
    auto* menu = new TNotedMenu(f);
    menu->Name = name;
    auto* item = new TMenuItem(f);
    item->Caption = caption;
    item->OnClick = note(what);
    menu->Items->Add(item);
    return menu;
  };
  // The caption holds an "&" accelerator; the case's choice is the same text without the
  // ampersand.
  TNotedMenu* ToolMenu_1 = menuOf("ToolMenu_1", "创建虚拟光盘(&C)", "menu create");
  TNotedMenu* popLookList = menuOf("popLookList", "详细资料(D)", "menu details");

  auto* actImportVCD = new TAction(f);
  actImportVCD->Caption = "导入";
  actImportVCD->OnExecute = note("import");
  auto* actLookList = new TAction(f);
  actLookList->Caption = "查看";
  actLookList->OnExecute = note("look list");

  auto* file = Make<TToolButton>(f, ToolBar2, "ToolButton1");
  file->Caption = "文件(&F)";
  file->DropdownMenu = ToolMenu_1;
  file->OnClick = note("file clicked");
  auto* import = Make<TToolButton>(f, ToolBar1, "tbtnImport");
  import->Action = actImportVCD;
  auto* gap = Make<TToolButton>(f, ToolBar1, "ToolButton2");
  gap->Style = TToolButtonStyle::tbsSeparator;
  // For a drop-down button the body runs the action and the arrow pops DropdownMenu.
  auto* look = Make<TToolButton>(f, ToolBar1, "tbtnLookList");
  look->Style = TToolButtonStyle::tbsDropDown;
  look->Action = actLookList;
  look->DropdownMenu = popLookList;
  auto* autoRun = Make<TToolButton>(f, ToolBar1, "tbtnAutoRun");
  autoRun->Style = TToolButtonStyle::tbsCheck;
  autoRun->Caption = "手动";
  autoRun->OnClick = note("auto run");

  // The separator counts as a button, so the bar has four.
  ASSERT_EQ(ToolBar1->ButtonCount, 4);
  EXPECT_EQ(Find<TToolButton>(f, "tbtnLookList")->Index, 2);
  EXPECT_EQ(ToolBar1->Buttons(3), autoRun);
  // Positions past either end throw EListError rather than returning null.
  EXPECT_THROW((void)ToolBar1->Buttons(4), EListError);
  EXPECT_THROW((void)ToolBar1->Buttons(-1), EListError);
  // The caption comes through from the action, which has no ImageIndex, so the image is -1.
  EXPECT_EQ(ButtonText(ToolBar1->Handle, 0), "导入#-1") << "the caption comes from the action";
  // Each button is placed where the bar drew it, one after the other.
  RECT lookRect = ButtonRect(look);
  // The control's Left and Width follow the rectangle the bar drew.
  EXPECT_EQ(look->Left, lookRect.left);
  EXPECT_EQ(look->Width, lookRect.right - lookRect.left);
  // The separator sits between the import and view buttons.
  EXPECT_GT(look->Left, gap->Left);

  struct Case {
    const char* name;
    TToolButton* button;
    bool onArrow;
    TNotedMenu* menu;   // the menu that pops, if any
    const char* choice; // its item the user chooses
    std::vector<std::string> events;
  } const kCases[] = {
      {"a menu title pops its menu below it",
       file,
       false,
       ToolMenu_1,
       "创建虚拟光盘(C)",
       {"menu create"}},
      {"a button runs its action", import, false, nullptr, nullptr, {"import"}},
      {"a drop-down button's body runs its action", look, false, nullptr, nullptr, {"look list"}},
      {"its arrow pops its menu", look, true, popLookList, "详细资料(D)", {"menu details"}},
      {"a check button clicks", autoRun, false, nullptr, nullptr, {"auto run"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    events.clear();
    HWND bar = c.button->GetParent()->Handle;
    RECT r = ButtonRect(c.button);
    UiScript ui;
    // The pop count is taken before the click so the check after it is relative, and the menu
    // answer is registered first because the menu is modal.
    std::size_t popped = c.menu != nullptr ? c.menu->at.size() : 0;
    if (c.menu != nullptr) {
      ExpectMenu(ui, c.choice);
    }
    // The arrow is clicked 3 pixels inside the right edge and the body 4 pixels inside the left
    // edge, both at mid height; for a rectangle running from 100 to 140 that is x 137 or x 104.
    Click(bar, POINT{c.onArrow ? r.right - 3 : r.left + 4, (r.top + r.bottom) / 2});
    // Handlers may run after Click returns, so the test pumps until the expected number of events
    // has arrived.
    EXPECT_TRUE(PumpUntil([&] { return events.size() >= c.events.size(); }));
    EXPECT_EQ(events, c.events);
    if (c.menu != nullptr) {
      ASSERT_EQ(c.menu->at.size(), popped + 1);
      // The menu is expected at the button's bottom-left corner, turned into screen coordinates.
      POINT expected = ScreenPoint(bar, POINT{r.left, r.bottom});
      EXPECT_EQ(c.menu->at.back().x, expected.x) << "at the button's left edge";
      EXPECT_EQ(c.menu->at.back().y, expected.y) << "below the button";
    }
  }
  EXPECT_TRUE(autoRun->Down) << "the user's click checks it";
  // The button's Left and Top are in the bar's client space, like the rectangle; this second click
  // unchecks it.
  Click(ToolBar1->Handle, POINT{autoRun->Left + 4, autoRun->Top + 4});
  EXPECT_FALSE(autoRun->Down);
  // Only the menu-title case popped this menu.
  EXPECT_EQ(ToolMenu_1->at.size(), 1U) << "the title popped its menu once";
  Screenshot("tool bars");
}

// What the program changes on a button, on its action or on the bar reaches the window; a
// freed menu, button or image list leaves nothing dangling.
TEST(VclBars, ToolBarFollowsButtonsActionsAndImages) {
  auto form = ShownForm();
  TForm* f = form.get();
  auto* bar = Make<TToolBar>(f, f, "ToolBar1");
  bar->ShowCaptions = true;
  auto* act = new TAction(f);
  act->Caption = "自动";
  act->ImageIndex = 15;
  auto* button = Make<TToolButton>(f, bar, "tbtnAutoRun");
  button->Action = act;
  auto* second = Make<TToolButton>(f, bar, "tbtnSecond");
  second->Caption = "第二";
  HWND window = bar->Handle;
  // TB_GETBUTTON by position fills the record whose fsState holds the enabled and hidden flags.
  auto stateOf = [&](TToolButton* b) {
    TBBUTTON record{};
    SendMessageA(window, TB_GETBUTTON, static_cast<WPARAM>(b->Index),
                 reinterpret_cast<LPARAM>(&record));
    return record.fsState;
  };
  auto enabledOf = [&](TToolButton* b) { return (stateOf(b) & TBSTATE_ENABLED) != 0; };

  // The changes build on each other in order; the button's own caption overrides the action's, and
  // the button stays disabled from the case before it.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string shown; // caption#image of the first button
    bool enabled;
  } const kCases[] = {
      {"as linked", [] {}, "自动#15", true},
      {"the action's caption and image",
       [&] {
         act->Caption = "手动";
         act->ImageIndex = 4;
       },
       "手动#4", true},
      {"the action disabled", [&] { act->Enabled = false; }, "手动#4", false},
      {"the button's own caption", [&] { button->Caption = "运行"; }, "运行#4", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(ButtonText(window, 0), c.shown);
    EXPECT_EQ(enabledOf(button), c.enabled);
  }
  // Hiding the action hides its button, and the layout closes the gap.
  act->Visible = false;
  EXPECT_NE(stateOf(button) & TBSTATE_HIDDEN, 0) << "a hidden action hides its button";
  EXPECT_FALSE(button->Visible);
  EXPECT_EQ(second->Left, 0) << "the next button moves into its place";

  // The bar shows its list's pictures and lets go of a list that goes.
  auto* images = new TTestImages(f);
  // Assigning Images hands the list's handle to the bar's window.
  bar->Images = images;
  EXPECT_EQ(SendMessageA(window, TB_GETIMAGELIST, 0, 0),
            reinterpret_cast<LRESULT>(images->ImagesHandle()));
  // Freeing the list clears the bar's property and the window's list, so neither keeps the
  // destroyed handle.
  delete images;
  EXPECT_EQ(bar->Images, nullptr);
  EXPECT_EQ(SendMessageA(window, TB_GETIMAGELIST, 0, 0), 0);

  // A freed menu is no longer popped; a freed button leaves the bar.
  auto* menu = new TPopupMenu(f);
  second->DropdownMenu = menu;
  // Freeing the menu resets DropdownMenu to null, so the click below runs OnClick only.
  delete menu;
  EXPECT_EQ(second->DropdownMenu, nullptr);
  int clicks = 0;
  second->OnClick = [&](TObject*) { ++clicks; };
  Click(window, POINT{second->Left + 4, second->Top + 4});
  EXPECT_EQ(clicks, 1);
  // Freeing the button removes it from the property list and from the window, and the second
  // button's Index falls to 0.
  delete button;
  EXPECT_EQ(bar->ButtonCount, 1);
  EXPECT_EQ(SendMessageA(window, TB_BUTTONCOUNT, 0, 0), 1);
  EXPECT_EQ(second->Index, 0);
  EXPECT_EQ(ButtonText(window, 0), "第二#-1");
}

TEST(VclBars, StatusPanelsAndProgressBar) {
  auto form = ShownForm();
  TForm* f = form.get();
  auto* bar = Make<TStatusBar>(f, f, "StatusBar1");
  // A new status bar is aligned to the bottom.
  EXPECT_EQ(bar->Align, TAlign::alBottom);
  TStatusPanel* first = bar->Panels->Add();
  first->Width = 260;
  first->Text = "D:\\光盘\\a.iso";
  TStatusPanel* second = bar->Panels->Add();
  second->Width = 100;
  EXPECT_EQ(bar->Panels->Count, 2);
  EXPECT_EQ(bar->Panels->Items(1), second);
  EXPECT_EQ(second->Index, 1);
  EXPECT_THROW((void)bar->Panels->Items(2), EListError);
  HWND window = bar->Handle;
  int edges[4] = {};
  // SB_GETPARTS returns the number of parts and fills in their right edges; the second panel's
  // width of 100 does not appear because the last part runs to the end.
  ASSERT_EQ(SendMessageA(window, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 2);
  EXPECT_EQ(edges[0], 260);
  EXPECT_EQ(edges[1], -1) << "the last panel runs to the bar's end";
  char text[64] = {};
  // Part 0 holds the first panel's text.
  SendMessageA(window, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "D:\\光盘\\a.iso");
  EXPECT_EQ(bar->Top + bar->Height, f->ClientHeight) << "along the form's bottom";

  auto* progress = Make<TProgressBar>(f, f, "ProgressBar1");
  progress->Smooth = true;
  // Smooth shows up as the PBS_SMOOTH style on the window.
  EXPECT_NE(GetWindowLongA(progress->Handle, GWL_STYLE) & PBS_SMOOTH, 0);
  struct Case {
    const char* name;
    int min, max, position;
    int shown;
  } const kCases[] = {
      {"inside", 0, 100, 40, 40},
      {"past the end", 0, 100, 150, 100},
      {"before the start", 10, 20, 3, 10},
      {"a range that shrinks under it", 0, 5, 5, 5},
  };
  // Min, then Max, then Position are set, and the position is clamped into the range: 150 with a
  // range of 0 to 100 shows 100, and 3 with a range of 10 to 20 shows 10.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    progress->Min = c.min;
    progress->Max = c.max;
    progress->Position = c.position;
    EXPECT_EQ(progress->Position, c.shown);
    EXPECT_EQ(SendMessageA(progress->Handle, PBM_GETPOS, 0, 0), c.shown);
  }
  // The position was 5; lowering Max to 3 drags it down to 3.
  progress->Max = 3;
  EXPECT_EQ(progress->Position, 3) << "a lower maximum takes the position with it";
}

TEST(VclBars, TrackBarChangesOncePerPosition) {
  auto form = ShownForm();
  TForm* f = form.get();
  auto* track = Make<TTrackBar>(f, f, "TrackBar1");
  // With a maximum of 13 and a tick every 1, there are ticks at 0 through 13, which makes 14.
  track->Max = 13;
  track->Frequency = 1;
  std::vector<int> changes;
  // Records the position at the moment of each change, so the cases can count the changes and see
  // their values.
  track->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, track);
    changes.push_back(track->Position);
  };
  HWND window = track->Handle;
  EXPECT_EQ(SendMessageA(window, TBM_GETRANGEMAX, 0, 0), 13);
  EXPECT_EQ(SendMessageA(window, TBM_GETNUMTICS, 0, 0), 14) << "a tick at every position";

  // The cases build on each other: setting the same position again, pressing right at the end, or
  // setting 40 once already at 13 (clamped to 13) fire nothing, while lowering Max to 5 pulls the
  // position down and fires once.
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<int> changes;
  } const kCases[] = {
      {"the program's position", [&] { track->Position = 8; }, {8}},
      {"the same position again", [&] { track->Position = 8; }, {}},
      {"the user's key", [&] { Key(window, VK_RIGHT); }, {9}},
      {"the user's End key", [&] { Key(window, VK_END); }, {13}},
      {"at the end already", [&] { Key(window, VK_RIGHT); }, {}},
      {"past the range", [&] { track->Position = 40; }, {}},
      {"a maximum below the position", [&] { track->Max = 5; }, {5}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    changes.clear();
    c.act();
    EXPECT_EQ(changes, c.changes);
  }
  Screenshot("track bar");
}

// The drive count of the drive setup: a read-only edit that only the arrows change.
TEST(VclBars, UpDownOnReadOnlyEdit) {
  auto form = ShownForm();
  TForm* f = form.get();
  auto* Edit1 = Make<TEdit>(f, f, "Edit1");
  Edit1->SetBounds(20, 20, 80, 21);
  Edit1->ReadOnly = true;
  Edit1->Text = "1";
  auto* UpDown1 = Make<TUpDown>(f, f, "UpDown1");
  UpDown1->Min = 1;
  UpDown1->Max = 23;
  UpDown1->Position = 1;
  // Associating moves the up-down to the edit's right edge and makes it write the position into
  // the edit.
  UpDown1->Associate = Edit1;
  EXPECT_EQ(UpDown1->Left, Edit1->Left + Edit1->Width) << "at the edit's right edge";
  HWND arrows = UpDown1->Handle;
  // Points 3 pixels from the top and from the bottom, at mid width, hit the up and down arrows.
  POINT up{UpDown1->Width / 2, 3};
  POINT down{UpDown1->Width / 2, UpDown1->Height - 3};

  // The cases build on each other: without Wrap the position stops at 1 and 23; with Wrap, up from
  // 23 gives 1 and down from 1 gives 23; a program position of 99 is clamped to 23.
  struct Case {
    const char* name;
    std::function<void()> act;
    int position;
    const char* text;
  } const kCases[] = {
      {"up", [&] { Click(arrows, up); }, 2, "2"},
      {"down twice",
       [&] {
         Click(arrows, down);
         Click(arrows, down);
       },
       1, "1"},
      {"down at the minimum", [&] { Click(arrows, down); }, 1, "1"},
      {"the program's position", [&] { UpDown1->Position = 23; }, 23, "23"},
      {"up at the maximum", [&] { Click(arrows, up); }, 23, "23"},
      {"up with wrap-around",
       [&] {
         UpDown1->Wrap = true;
         Click(arrows, up);
       },
       1, "1"},
      {"down with wrap-around", [&] { Click(arrows, down); }, 23, "23"},
      {"a position past the maximum", [&] { UpDown1->Position = 99; }, 23, "23"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(UpDown1->Position, c.position);
    EXPECT_EQ(Edit1->Text(), c.text);
  }
  Screenshot("up-down on a read-only edit");
  // The associate goes: the arrows keep counting without it.
  delete Edit1;
  EXPECT_EQ(UpDown1->Associate, nullptr);
  Click(arrows, down);
  EXPECT_EQ(UpDown1->Position, 22);
}

// The making form's page controls: pages without tabs, chosen by code; a page's OnShow each
// time it is chosen.
TEST(VclBars, PageControlWithoutTabs) {
  auto form = ShownForm(360, 260);
  TForm* f = form.get();
  auto* PageControl1 = Make<TPageControl>(f, f, "PageControl1");
  PageControl1->SetBounds(10, 10, 300, 200);
  std::vector<std::string> shown;
  std::vector<TTabSheet*> sheets;
  // Three pages without tabs; each OnShow holds its own sheet by value and the shared list by
  // reference.
  for (const char* caption : {"选项", "进度", "音轨"}) {
    auto* sheet = new TTabSheet(f);
    // Names are taken before the push, giving TabSheet1, TabSheet2 and TabSheet3.
    sheet->Name = std::string("TabSheet") + std::to_string(sheets.size() + 1);
    sheet->Caption = caption;
    sheet->TabVisible = false;
    // Joining the control in creation order sets each page's PageIndex.
    sheet->PageControl = PageControl1;
    sheet->OnShow = [&shown, sheet](TObject* sender) {
      EXPECT_EQ(sender, sheet);
      shown.push_back(sheet->Caption);
    };
    auto* label = new TLabel(f);
    label->Caption = std::string("第") + caption + "页";
    label->SetBounds(20, 20, 100, 20);
    label->Parent = sheet;
    sheets.push_back(sheet);
  }
  HWND window = PageControl1->Handle;
  EXPECT_EQ(PageControl1->PageCount, 3);
  EXPECT_EQ(PageControl1->ActivePage, nullptr) << "no page chosen itself: none has a tab";
  EXPECT_EQ(SendMessageA(window, TCM_GETITEMCOUNT, 0, 0), 0) << "no tab row";
  EXPECT_EQ(PageControl1->Pages(2), sheets[2]);
  EXPECT_EQ(sheets[1]->PageIndex, 1);
  EXPECT_THROW((void)PageControl1->Pages(3), EListError);

  // The cases build on each other; choosing the active page again fires no OnShow, and an index of
  // 7 leaves no page active (-1) and none visible.
  struct Case {
    const char* name;
    std::function<void()> act;
    int active;
    std::vector<std::string> shown;
  } const kCases[] = {
      {"page 1 by index", [&] { PageControl1->ActivePageIndex = 1; }, 1, {"进度"}},
      {"the same page again", [&] { PageControl1->ActivePageIndex = 1; }, 1, {}},
      {"page 0 by page", [&] { PageControl1->ActivePage = sheets[0]; }, 0, {"选项"}},
      {"an index out of range", [&] { PageControl1->ActivePageIndex = 7; }, -1, {}},
      {"page 2", [&] { PageControl1->ActivePageIndex = 2; }, 2, {"音轨"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    c.act();
    EXPECT_EQ(PageControl1->ActivePageIndex, c.active);
    EXPECT_EQ(shown, c.shown);
    // Exactly one page window, the active one, is visible, or none when the index is -1.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(IsWindowVisible(sheets[static_cast<std::size_t>(i)]->Handle) != FALSE,
                i == c.active)
          << "page " << i;
    }
  }
  Screenshot("page control without tabs");

  // Without a tab row the page fills the frame (tabs) or all of the control (buttons).
  struct Fill {
    TTabStyle style;
    int margin;
  } const kFills[] = {{TTabStyle::tsTabs, 2}, {TTabStyle::tsFlatButtons, 0}};
  // The control is 300 x 200, so a page with a margin of 2 runs from 2 to 298 and from 2 to 198.
  for (const Fill& fill : kFills) {
    SCOPED_TRACE(fill.margin);
    PageControl1->Style = fill.style;
    RECT r{};
    GetWindowRect(sheets[2]->Handle, &r);
    // Maps the two corners from screen coordinates into the control's client space.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, fill.margin);
    EXPECT_EQ(r.top, fill.margin);
    EXPECT_EQ(r.right, 300 - fill.margin);
    EXPECT_EQ(r.bottom, 200 - fill.margin);
  }

  // Pages with tabs: the user's tab choice shows its page; a page whose tab goes keeps its place.
  sheets[0]->TabVisible = true;
  sheets[2]->TabVisible = true;
  PageControl1->Style = TTabStyle::tsTabs;
  // Only pages 0 and 2 have tabs; the active page 2 owns the second tab, at position 1, because
  // page 1 has none.
  EXPECT_EQ(SendMessageA(window, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageA(window, TCM_GETCURSEL, 0, 0), 1) << "the active page's tab";
  RECT tab{};
  SendMessageA(window, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tab));
  shown.clear();
  // A click in the middle of the first tab chooses page 0 and fires its OnShow.
  Click(window, POINT{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
  EXPECT_EQ(PageControl1->ActivePage, sheets[0]);
  EXPECT_EQ(shown, std::vector<std::string>{"选项"});
  RECT page{};
  GetWindowRect(sheets[0]->Handle, &page);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&page), 2);
  EXPECT_GE(page.top, tab.bottom) << "below the tab row";
  Screenshot("page control with two tabs");

  // A freed page leaves the control; the control freed first takes its pages along.
  delete sheets[1];
  EXPECT_EQ(PageControl1->PageCount, 2);
  EXPECT_EQ(sheets[2]->PageIndex, 1);
}

// The making and converting forms' gauge.
TEST(VclGauge, PercentTextAndRange) {
  auto form = ShownForm(420, 200);
  TForm* f = form.get();
  auto gauge = [&](const String& name, int left, int top, int min, int max, int progress) {
    auto* g = new TCGauge(f);
    g->Name = name;
    g->SetBounds(left, top, 120, 24);
    g->ForeColor = clBlue;
    g->BackColor = clSilver;
    g->MaxValue = max;
    g->MinValue = min;
    g->Progress = progress;
    // The parent is set last, after the range and progress are in place.
    g->Parent = f;
    return g;
  };
  struct Case {
    const char* name;
    int min, max, progress;
    int shownProgress;
    int percent;
    const char* like; // the gauge it must look like
  } const kCases[] = {
      {"none", 0, 100, 0, 0, 0, nullptr},
      {"half", 0, 100, 50, 50, 50, nullptr},
      {"all", 0, 100, 100, 100, 100, nullptr},
      {"an empty range", 5, 5, 5, 5, 0, "none"},
      {"past the end", 0, 100, 150, 100, 100, "all"},
      {"before the start", 10, 20, -4, 10, 0, "none"},
      {"a wide range", -2000000000, 2000000000, 0, 0, 50, "half"},
  };
  std::vector<TCGauge*> made;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    // Three gauges to a row, 130 pixels apart across and 40 down; the fifth (i 4) sits at (140,
    // 50).
    made.push_back(gauge(c.name, 10 + static_cast<int>(i % 3) * 130,
                         10 + static_cast<int>(i / 3) * 40, c.min, c.max, c.progress));
  }
  Screenshot("gauges at 0, 50 and 100 %");
  // The form's client area is grabbed once as an image, and each gauge is cut out at its position
  // in it.
  QImage image =
      qnvuser::ClientOf(f->Handle)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  auto picture = [&](const TCGauge* g) { return image.copy(g->Left, g->Top, g->Width, g->Height); };
  auto pixel = [&](const TCGauge* g, int x, int y) {
    QRgb p = image.pixel(g->Left + x, g->Top + y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    TCGauge* g = made[i];
    EXPECT_EQ(g->Progress, c.shownProgress);
    // In the wide case the span of 4,000,000,000 does not fit an int, yet the percent must come
    // out as (0 + 2,000,000,000) * 100 / 4,000,000,000 = 50.
    EXPECT_EQ(g->PercentDone, c.percent);
    if (c.like != nullptr) {
      auto* model = Find<TCGauge>(f, c.like);
      // The model is found by name, so "none", "half" and "all" are the names of the first three
      // gauges; matching pixels mean the edge case is drawn just like that gauge.
      EXPECT_TRUE(picture(g) == picture(model)) << "drawn as " << c.like;
    }
  }
  // The bar's fill and the text over it.
  TCGauge* half = made[1];
  // Five pixels in, the half gauge shows the fore colour; five pixels from its right end it shows
  // the back colour.
  EXPECT_EQ(pixel(half, 5, 4), ColorToRGB(clBlue));
  EXPECT_EQ(pixel(half, half->Width - 5, 4), ColorToRGB(clSilver));
  EXPECT_EQ(pixel(made[0], 5, 4), ColorToRGB(clSilver));
  EXPECT_EQ(pixel(made[2], made[2]->Width - 5, 4), ColorToRGB(clBlue));
  EXPECT_FALSE(picture(made[0]) == picture(made[1]));
  // The gauge is redrawn after this, so the test pumps until its inside, one pixel in from each
  // edge, has only the back colour's value.
  made[0]->ShowText = false;
  EXPECT_TRUE(PumpUntil([&] {
    QImage now =
        qnvuser::ClientOf(f->Handle)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage plain =
        now.copy(made[0]->Left + 1, made[0]->Top + 1, made[0]->Width - 2, made[0]->Height - 2);
    for (int y = 0; y < plain.height(); ++y) {
      for (int x = 0; x < plain.width(); ++x) {
        if (plain.pixel(x, y) != qRgb(0xC0, 0xC0, 0xC0)) {
          return false;
        }
      }
    }
    return true;
  })) << "without its text an empty gauge is all back colour";

  // A minimum above the maximum is refused, and the range stays.
  EXPECT_THROW(made[1]->MinValue = 101, EInvalidOperation);
  EXPECT_THROW(made[1]->MaxValue = -1, EInvalidOperation);
  EXPECT_EQ(made[1]->MinValue, 0);
  EXPECT_EQ(made[1]->MaxValue, 100);
}

} // namespace
