/*
 * Exercises the menu, action, shortcut and cursor behaviour of the VCL layer and of the
 * Win32-style user calls beneath it, each running on Qt widgets. Most tests build a shown form and
 * arrange a UiScript before the blocking call (Popup, TrackPopupMenu) that opens a popup menu's
 * modal loop: either ExpectMenu, which the tests rely on to pick the named item, or an
 * ExpectWindow callback that inspects the loop's window and ends it. Clicks and posted commands
 * arrive after that call returns, so the tests pump messages with PumpUntil before checking the
 * recorded events. Several table-driven loops apply their changes cumulatively, so later rows see
 * the state earlier rows left behind.
 */
#include <QApplication>
#include <QWidget>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/UiScript.h"
#include "testing/VclScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::UiScript;
using vcl::testing::ExpectMenu;

// Returns a form that is already shown at a fixed place, so popup coordinates and clicks land on a
// real window; the caller owns it, and it in turn owns the components created with it as owner.
std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 300, 200);
  form->Show();
  return form;
}

// Creates an item owned by owner and appends it to parent; when events is given, its OnClick
// records "click " plus the caption, and notes when the sender is not the item itself.
TMenuItem* AddItem(TComponent* owner, TMenuItem* parent, const String& caption,
                   std::vector<std::string>* events = nullptr) {
  auto* item = new TMenuItem(owner);
  item->Caption = caption;
  if (events != nullptr) {
    // The lambda captures the item pointer, so the item must outlive any later click.
    item->OnClick = [events, item](TObject* sender) {
      events->push_back(std::string("click ") + (sender == item ? "" : "(other sender) ") +
                        item->GetCaption());
    };
  }
  parent->Add(item);
  return item;
}

// The buffer is zero-filled, so an item that yields no text, such as a separator, reads back as an
// empty string.
std::string StringOf(HMENU menu, UINT position) {
  char text[256] = {};
  GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
  return text;
}

// Asks a popup menu's window for the menu it shows, through the MN_GETHMENU message.
HMENU MenuOf(HWND loop) {
  return reinterpret_cast<HMENU>(SendMessageA(loop, MN_GETHMENU, 0, 0));
}

// Tests that Popup returns before the chosen item's OnClick runs, that a cancelled menu clicks
// nothing, and that an item is chosen by its displayed caption.
TEST(VclMenus, ChosenItemClicksAfterPopupReturns) {
  auto form = ShownForm();
  auto* menu = new TPopupMenu(form.get());
  std::vector<std::string> events;
  menu->OnPopup = [&](TObject* sender) {
    events.push_back(sender == menu ? "popup" : "popup (other sender)");
  };
  AddItem(form.get(), menu->Items, "打开(&O)", &events);
  AddItem(form.get(), menu->Items, "-");
  AddItem(form.get(), menu->Items, "退出", &events);

  UiScript ui;
  // Must be arranged before Popup, which blocks in the menu's loop until a choice is made.
  ExpectMenu(ui, "退出");
  menu->Popup(150, 150);
  events.push_back("returned");
  // Only OnPopup has run by now: the click is still pending in the message queue.
  EXPECT_EQ(events, (std::vector<std::string>{"popup", "returned"}));
  // Pumps until the delayed click arrives as the third event.
  EXPECT_TRUE(PumpUntil([&] { return events.size() == 3; }));
  EXPECT_EQ(events, (std::vector<std::string>{"popup", "returned", "click 退出"}));

  // A cancelled menu clicks nothing; an "&" caption is found as the user reads it.
  events.clear();
  // "#32768" is the class of a popup menu window; ending its loop with 0 cancels the menu, so this
  // Popup adds only "popup".
  ui.ExpectWindow("#32768", [](HWND loop) { qnvuser::EndModalLoop(loop, 0); });
  menu->Popup(150, 150);
  // The search uses the caption with the "&" removed, while the recorded event keeps the caption
  // as set.
  ExpectMenu(ui, "打开(O)");
  menu->Popup(150, 150);
  EXPECT_TRUE(PumpUntil([&] { return events.size() == 3; }));
  EXPECT_EQ(events, (std::vector<std::string>{"popup", "popup", "click 打开(&O)"}));
}

// Tests that the popup shows each item's caption, shortcut text, visibility, enabled and checked
// state and submenu as set on the VCL items, and which items can be chosen.
TEST(VclMenus, MenuShowsItemsAsTheyAreSet) {
  auto form = ShownForm();
  auto* menu = new TPopupMenu(form.get());
  std::vector<std::string> events;
  TMenuItem* fresh = AddItem(form.get(), menu->Items, "新建(&N)", &events);
  // Expected to show after a tab as "Ctrl+N" in the item's text.
  fresh->ShortCut = scCtrl | 'N';
  AddItem(form.get(), menu->Items, "隐藏", &events)->Visible = false;
  AddItem(form.get(), menu->Items, "-");
  TMenuItem* gray = AddItem(form.get(), menu->Items, "不可用", &events);
  gray->Enabled = false;
  AddItem(form.get(), menu->Items, "选中", &events)->Checked = true;
  TMenuItem* sub = AddItem(form.get(), menu->Items, "设置");
  AddItem(form.get(), sub, "语言", &events);
  // Set after the menu is built and checked at the end, so the failed choice and the disabled
  // click must leave it as set.
  gray->Tag = 7;

  UiScript ui;
  // The callback runs inside the popup's modal loop, checks the native menu and then ends the loop
  // so Popup returns.
  ui.ExpectWindow("#32768", [](HWND loop) {
    HMENU m = MenuOf(loop);
    ASSERT_TRUE(IsMenu(m));
    // Six items were added, but the invisible one is not put in the native menu, so positions 0 to
    // 4 hold the rest.
    ASSERT_EQ(GetMenuItemCount(m), 5); // the hidden item is left out
    // A submenu's state carries its item count in the high byte, so one item gives MF_POPUP |
    // 0x100.
    struct Row {
      const char* text;
      UINT state;
    } const kRows[] = {
        {"新建(&N)\tCtrl+N", MF_STRING}, {"", MF_SEPARATOR},
        {"不可用", MF_GRAYED},           {"选中", MF_CHECKED},
        {"设置", MF_POPUP | (1U << 8)},
    };
    for (UINT i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(StringOf(m, i), kRows[i].text);
      EXPECT_EQ(GetMenuState(m, i, MF_BYPOSITION), kRows[i].state);
    }
    // Position 4 is "设置", whose submenu holds the single item "语言".
    EXPECT_EQ(StringOf(GetSubMenu(m, 4), 0), "语言");
    qnvuser::EndModalLoop(loop, 0);
  });
  menu->Popup(120, 120);

  // A disabled item cannot be chosen; one in a submenu can.
  EXPECT_NONFATAL_FAILURE(
      {
        ExpectMenu(ui, "不可用");
        menu->Popup(120, 120);
      },
      "no enabled item \"不可用\"");
  // An item in a submenu can be chosen like a top-level one; its click arrives later and is pumped
  // for.
  ExpectMenu(ui, "语言");
  menu->Popup(120, 120);
  EXPECT_TRUE(PumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"click 语言"}));
  EXPECT_EQ(gray->Tag, 7);

  // The click of a disabled item does nothing, whoever calls it.
  events.clear();
  // Calling Click directly on a disabled item must not reach its OnClick either.
  gray->Click();
  EXPECT_TRUE(events.empty());
}

// Tests the rules of a menu item's child list: insertion by index, parent links, rejected
// additions and indexes, removal without freeing, and freeing.
TEST(VclMenus, ItemListRules) {
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* root = new TMenuItem(owner.get());
  TMenuItem* a = AddItem(owner.get(), root, "a");
  TMenuItem* c = AddItem(owner.get(), root, "c");
  auto* b = new TMenuItem(owner.get());
  b->Caption = "b";
  // Index 1 places b between a and c, giving "abc".
  root->Insert(1, b);
  auto captions = [&] {
    std::string out;
    for (int i = 0; i < root->Count; ++i) {
      out += root->Items(i)->GetCaption();
    }
    return out;
  };
  EXPECT_EQ(captions(), "abc");
  EXPECT_EQ(b->Parent, root);
  // An item that already has a parent cannot be added again without being removed first.
  EXPECT_THROW(root->Add(b), EMenuError);         // in a menu already
  // With three items, valid indexes are 0 to 2.
  EXPECT_THROW((void)root->Items(3), EMenuError); // out of range
  // Adding root under its own child b would make a cycle.
  EXPECT_THROW(b->Add(root), EMenuError);         // into itself
  // The item created here stays owned by owner after the throw, so it is part of the component
  // count read below.
  EXPECT_THROW(root->Insert(5, new TMenuItem(owner.get())), EMenuError);

  // Delete only unlinks: a keeps existing, with no parent, and can be added elsewhere.
  root->Delete(0); // taken out, not freed
  EXPECT_EQ(captions(), "bc");
  EXPECT_EQ(a->Parent, nullptr);
  b->Add(a);
  EXPECT_EQ(b->Count, 1);

  // Counts freed components: c is one, then Clear frees b together with its child a, which makes
  // three in all.
  int components = owner->ComponentCount;
  delete c; // leaves its parent
  EXPECT_EQ(captions(), "b");
  EXPECT_EQ(owner->ComponentCount, components - 1);
  root->Clear(); // frees b and, with it, a
  EXPECT_EQ(root->Count, 0);
  EXPECT_EQ(owner->ComponentCount, components - 3);
}

// Tests which control's popup menu a right click opens: the clicked control's own, a windowless
// control's own, and the parent's when the child's is switched off or absent.
TEST(VclMenus, AutoPopupOnTheControlThatNamesIt) {
  auto form = ShownForm();
  std::vector<std::string> events;
  auto* formMenu = new TPopupMenu(form.get());
  AddItem(form.get(), formMenu->Items, "窗体", &events);
  auto* panelMenu = new TPopupMenu(form.get());
  AddItem(form.get(), panelMenu->Items, "面板", &events);
  auto* shapeMenu = new TPopupMenu(form.get());
  AddItem(form.get(), shapeMenu->Items, "图形", &events);

  auto* panel = new TPanel(form.get());
  panel->Parent = form.get();
  panel->SetBounds(10, 10, 200, 100);
  panel->PopupMenu = panelMenu;
  form->PopupMenu = formMenu;
  auto* shape = new TGraphicControl(form.get());
  shape->Parent = panel;
  // The shape sits at (150, 50) with size 40x40 inside the panel, so a panel point of (160, 60)
  // falls on it while (20, 20) does not.
  shape->SetBounds(150, 50, 40, 40);
  shape->PopupMenu = shapeMenu;

  UiScript ui;
  struct Case {
    const char* name;
    std::function<void()> before;
    POINT at;
    const char* item;
    TComponent* component;
  } const kCases[] = {
      {"the panel's own", [] {}, {20, 20}, "面板", panel},
      {"a windowless control's own", [] {}, {160, 60}, "图形", shape},
      {"without AutoPopup, the parent's",
       [&] { panelMenu->AutoPopup = false; },
       {20, 20},
       "窗体",
       form.get()},
      {"without a menu, the parent's",
       [&] { panel->PopupMenu = nullptr; },
       {20, 20},
       "窗体",
       form.get()},
  };
  // The before steps are not undone: the last row sees AutoPopup already off and the panel's menu
  // removed.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.before();
    events.clear();
    ExpectMenu(ui, c.item);
    // Clicks are sent to the panel's window; for the windowless shape, the panel has to find which
    // child control is under the point.
    Click(panel->Handle, c.at, Qt::RightButton);
    EXPECT_TRUE(PumpUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{std::string("click ") + c.item}));
    // Maps the expected component back to the menu that should have opened, to check what
    // PopupComponent reports.
    TPopupMenu* shown = c.component == panel   ? panelMenu
                        : c.component == shape ? shapeMenu
                                               : formMenu;
    EXPECT_EQ(shown->PopupComponent, c.component);
  }

  // A freed menu is let go of by the controls that name it.
  delete formMenu;
  // Freeing a menu clears the PopupMenu of the controls that name it.
  EXPECT_EQ(form->PopupMenu, nullptr);
}

// Tests that an action's properties are copied to its button and menu item, that every client runs
// the action's OnExecute with the action as sender, and that a disabled or freed action runs
// nothing.
TEST(VclActions, DisabledExecuteRunsNothingAndClientsFollow) {
  auto form = ShownForm();
  auto* list = new TActionList(form.get());
  auto* action = new TAction(form.get());
  action->ActionList = list;
  action->Caption = "插入光盘";
  action->Hint = "插入";
  action->Tag = 3;
  action->ImageIndex = 2;
  std::vector<TObject*> senders;
  // Records the sender of each execution, to show that clicks on clients pass the action, not
  // themselves.
  action->OnExecute = [&](TObject* sender) { senders.push_back(sender); };

  auto* button = new TButton(form.get());
  button->Parent = form.get();
  button->SetBounds(10, 10, 100, 25);
  button->Action = action;
  auto* item = new TMenuItem(form.get());
  item->Action = action;
  EXPECT_EQ(button->Caption, "插入光盘");
  EXPECT_EQ(button->Hint, "插入");
  EXPECT_EQ(item->Caption, "插入光盘");
  EXPECT_EQ(list->ActionCount, 1);

  // Execute returns true when OnExecute ran.
  EXPECT_TRUE(action->Execute());
  button->Click();
  item->Click();
  EXPECT_EQ(senders, (std::vector<TObject*>{action, action, action}));

  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<bool()> followed;
  } const kCases[] = {
      {"caption", [&] { action->Caption = "弹出"; },
       [&] { return button->Caption == "弹出" && item->Caption == "弹出"; }},
      {"checked", [&] { action->Checked = true; }, [&] { return item->Checked == true; }},
      {"shortcut", [&] { action->ShortCut = scCtrl | 'E'; },
       [&] { return item->ShortCut == TShortCut(scCtrl | 'E'); }},
      {"hidden", [&] { action->Visible = false; },
       [&] { return !button->Visible && !item->Visible && !IsWindowVisible(button->Handle); }},
      {"shown", [&] { action->Visible = true; },
       [&] { return button->Visible && item->Visible && IsWindowVisible(button->Handle); }},
      {"disabled", [&] { action->Enabled = false; },
       [&] { return !button->Enabled && !item->Enabled && !IsWindowEnabled(button->Handle); }},
  };
  // The changes accumulate, so the loop ends with the action hidden and then shown, and finally
  // disabled.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_TRUE(c.followed());
  }
  // Stored as set: nothing asks the action again, and a disabled one runs nothing.
  senders.clear();
  // After the disabled row, Execute returns false, and the clients' clicks do nothing.
  EXPECT_FALSE(action->Execute());
  button->Click();
  item->Click();
  EXPECT_TRUE(senders.empty());
  EXPECT_FALSE(action->Enabled);

  // A program's own OnClick replaces the action's; a freed action is let go of.
  action->Enabled = true;
  bool own = false;
  button->OnClick = [&](TObject*) { own = true; };
  button->Click();
  EXPECT_TRUE(own);
  EXPECT_TRUE(senders.empty());
  // Freeing the action unlinks it from its clients and its list; the item's click after this must
  // not reach it.
  delete action;
  EXPECT_EQ(button->Action, nullptr);
  EXPECT_EQ(item->Action, nullptr);
  EXPECT_EQ(list->ActionCount, 0);
  item->Click();
}

// Tests that an action's shortcut is matched on key presses anywhere in the form, that other keys
// go on to OnKeyDown, and that popup menu item shortcuts apply only from the control that has the
// menu.
TEST(VclActions, ShortCutsComeFromTheFormsKeys) {
  auto form = ShownForm();
  auto* list = new TActionList(form.get());
  auto* action = new TAction(form.get());
  action->ActionList = list;
  action->ShortCut = scCtrl | 'N';
  int runs = 0;
  action->OnExecute = [&](TObject*) { ++runs; };
  std::vector<WORD> keys;
  // Records each key the form's OnKeyDown receives, to show whether a shortcut consumed it.
  form->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { keys.push_back(key); };
  auto* button = new TButton(form.get());
  button->Parent = form.get();
  button->SetBounds(10, 10, 100, 25);
  std::vector<std::string> events;
  auto* menu = new TPopupMenu(form.get());
  TMenuItem* open = AddItem(form.get(), menu->Items, "打开", &events);
  open->ShortCut = scCtrl | 'O';
  button->PopupMenu = menu;
  HWND formWindow = form->Handle;
  HWND buttonWindow = button->Handle;

  struct Case {
    const char* name;
    std::function<void()> before;
    HWND target;
    UINT vk;
    Qt::KeyboardModifiers modifiers;
    int runs;
    std::size_t keys;
  } const kCases[] = {
      {"Ctrl+N on the form", [] {}, formWindow, 'N', Qt::ControlModifier, 1, 0},
      {"N alone is a key", [] {}, formWindow, 'N', Qt::NoModifier, 1, 1},
      {"Shift+Ctrl+N is another", [] {}, formWindow, 'N', Qt::ControlModifier | Qt::ShiftModifier,
       1, 2},
      {"Ctrl+N on a child", [] {}, buttonWindow, 'N', Qt::ControlModifier, 2, 2},
      {"disabled: the key goes on", [&] { action->Enabled = false; }, formWindow, 'N',
       Qt::ControlModifier, 2, 3},
  };
  // The runs and keys columns are running totals: each row adds one run or one key, never both.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.before();
    Key(c.target, c.vk, c.modifiers);
    // A key taken as a shortcut bumps runs and never reaches OnKeyDown; any other key bumps keys.
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(keys.size(), c.keys);
  }

  // The item shortcuts of the popup menus of the focused control and its parents.
  Key(formWindow, 'O', Qt::ControlModifier);
  EXPECT_TRUE(events.empty());
  // The button names the menu, so Ctrl+O with the button focused clicks "打开".
  Key(buttonWindow, 'O', Qt::ControlModifier);
  EXPECT_EQ(events, (std::vector<std::string>{"click 打开"}));
  // A disabled item's shortcut is not taken, so the event count stays at one.
  open->Enabled = false;
  Key(buttonWindow, 'O', Qt::ControlModifier);
  EXPECT_EQ(events.size(), 1U);
}

// A key a shortcut took becomes no character: the focused edit neither types it nor receives a
// WM_CHAR for it.
TEST(VclActions, AShortCutsKeyMakesNoCharacter) {
  // Each row resets the text, the focus, the run counter and the recorded characters before
  // pressing its key.
  auto form = ShownForm();
  auto* list = new TActionList(form.get());
  int runs = 0;
  auto* create = new TAction(form.get());
  create->ActionList = list;
  create->ShortCut = scCtrl | 'N';
  create->OnExecute = [&](TObject*) { ++runs; };
  auto* plain = new TAction(form.get()); // a letter alone as a shortcut
  plain->ActionList = list;
  plain->ShortCut = 'K';
  plain->OnExecute = [&](TObject*) { ++runs; };
  auto* edit = new TEdit(form.get());
  edit->Parent = form.get();
  edit->SetBounds(10, 10, 200, 21);
  std::vector<WPARAM> chars;
  TWndMethod old = edit->WindowProc;
  // Wraps the edit's window procedure to record WM_CHAR values and then passes every message to
  // the saved procedure, so the edit still handles it.
  edit->WindowProc = [&](TMessage& m) {
    if (m.Msg == WM_CHAR) {
      chars.push_back(m.WParam);
    }
    old(m);
  };

  struct Case {
    const char* name;
    std::function<void()> change;
    UINT vk;
    Qt::KeyboardModifiers modifiers;
    int runs;
    std::vector<WPARAM> chars;
    const char* text;
  } const kCases[] = {
      {"Ctrl+N runs the action once", [] {}, 'N', Qt::ControlModifier, 1, {}, ""},
      {"a letter shortcut types nothing", [] {}, 'K', Qt::NoModifier, 1, {}, ""},
      {"a key no shortcut takes is a character", [] {}, 'M', Qt::NoModifier, 0, {'m'}, "m"},
      {"Ctrl+B, no shortcut: its control character",
       [] {},
       'B',
       Qt::ControlModifier,
       0,
       {0x02},
       ""},
      {"the action disabled: Ctrl+N is a character",
       [&] { create->Enabled = false; },
       'N',
       Qt::ControlModifier,
       0,
       {0x0E},
       ""},
  };
  // Control characters are the letter's code minus 0x40: Ctrl+B is 0x42 - 0x40 = 0x02 and Ctrl+N
  // is 0x4E - 0x40 = 0x0E; the edit gets them as WM_CHAR but adds no text for them.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.change();
    // The disabled row is last, because disabling create would change earlier rows.
    edit->Text = "";
    edit->SetFocus();
    runs = 0;
    chars.clear();
    Key(edit->Handle, c.vk, c.modifiers);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(chars, c.chars);
    EXPECT_EQ(edit->Text, String(c.text));
  }
}

// Moves the pointer over the window's widget at a client point and returns the widget's cursor
// shape after the move.
Qt::CursorShape ShapeAt(HWND window, POINT at) {
  QWidget* widget = qnvuser::ClientOf(window);
  QTest::mouseMove(widget, QPoint(at.x, at.y));
  return widget->cursor().shape();
}

// Tests which cursor a point shows: the screen's when set, then an enabled windowless control's,
// then the control's own, then the class default.
TEST(VclCursor, ScreenThenWindowlessThenOwnThenClass) {
  auto form = ShownForm();
  auto* panel = new TPanel(form.get());
  panel->Parent = form.get();
  panel->SetBounds(10, 10, 150, 80);
  panel->Cursor = crHandPoint;
  auto* shape = new TGraphicControl(form.get());
  shape->Parent = panel;
  shape->SetBounds(100, 10, 30, 30);
  shape->Cursor = crCross;
  auto* button = new TButton(form.get());
  button->Parent = form.get();
  button->SetBounds(180, 10, 80, 25);
  // The inner button sits in the hand-cursor panel but must still show the arrow.
  auto* inner = new TButton(form.get()); // a child's own choice is not its parent's
  inner->Parent = panel;
  inner->SetBounds(10, 45, 60, 25);
  HWND p = panel->Handle;
  HWND b = button->Handle;

  EXPECT_EQ(ShapeAt(p, {20, 20}), Qt::PointingHandCursor);
  // (110, 20) in the panel lies inside the shape's bounds at (100, 10) with size 30x30.
  EXPECT_EQ(ShapeAt(p, {110, 20}), Qt::CrossCursor);
  // Disabled, the shape no longer picks the cursor and the panel's hand shows through at a point
  // still inside its bounds.
  shape->Enabled = false; // a disabled one is passed over
  EXPECT_EQ(ShapeAt(p, {112, 22}), Qt::PointingHandCursor);
  EXPECT_EQ(ShapeAt(b, {10, 10}), Qt::ArrowCursor);
  EXPECT_EQ(ShapeAt(inner->Handle, {10, 10}), Qt::ArrowCursor);
  // (5, 150) on the form lies below the panel, where no control sets a cursor.
  EXPECT_EQ(ShapeAt(form->Handle, {5, 150}), Qt::ArrowCursor);

  // The screen's cursor is over everything at once, and gives way when it is crDefault again.
  EXPECT_EQ(ShapeAt(p, {20, 20}), Qt::PointingHandCursor);
  Screen->Cursor = crHourGlass;
  // Read without a move: setting Screen->Cursor must change the shape under the pointer at once.
  EXPECT_EQ(qnvuser::ClientOf(p)->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(ShapeAt(b, {10, 10}), Qt::WaitCursor);
  EXPECT_EQ(ShapeAt(p, {20, 20}), Qt::WaitCursor);
  Screen->Cursor = crDefault;
  EXPECT_EQ(qnvuser::ClientOf(p)->cursor().shape(), Qt::PointingHandCursor);
  // The Win32-level current cursor follows as well, back to the hand the panel names.
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_HAND));
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
}

// Switches ChoosingParentProc between choosing the cursor for its children and leaving it to the
// default.
bool gParentChooses = false;

// When enabled, the parent answers WM_SETCURSOR itself with the wait cursor and returns TRUE, so
// the child's class cursor is not used.
LRESULT CALLBACK ChoosingParentProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETCURSOR && gParentChooses) {
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    return TRUE;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

// Tests at the user level that a parent answering WM_SETCURSOR sets its child's cursor, that
// otherwise the class's cursor applies, and that a widget with a shape of its own keeps it.
TEST(UserCursor, ParentFirstThenTheClasssCursor) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ChoosingParentProc;
  wc.lpszClassName = "cursor parent";
  wc.hCursor = LoadCursorA(nullptr, IDC_CROSS);
  RegisterClassA(&wc);
  HWND parent = CreateWindowExA(0, "cursor parent", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50,
                                50, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "BUTTON", "child", WS_CHILD | WS_VISIBLE, 10, 10, 80, 25, parent,
                               nullptr, nullptr, nullptr);
  // The parent's class names the cross, and DefWindowProcA applies it when nothing else chooses.
  EXPECT_EQ(ShapeAt(parent, {150, 100}), Qt::CrossCursor); // the class's
  EXPECT_EQ(ShapeAt(child, {10, 10}), Qt::ArrowCursor);    // a class without one: the arrow
  gParentChooses = true;
  EXPECT_EQ(ShapeAt(child, {20, 12}), Qt::WaitCursor);
  gParentChooses = false;
  // A control whose widget has a shape of its own (an edit's I-beam) keeps it.
  HWND own = CreateWindowExA(0, "STATIC", "own", WS_CHILD | WS_VISIBLE, 10, 50, 80, 25, parent,
                             nullptr, nullptr, nullptr);
  // Gives the static control's widget its own shape, which holds only until a parent chooses a
  // cursor.
  qnvuser::ClientOf(own)->setCursor(Qt::IBeamCursor);
  EXPECT_EQ(ShapeAt(own, {10, 10}), Qt::IBeamCursor);
  gParentChooses = true;
  EXPECT_EQ(ShapeAt(own, {12, 12}), Qt::WaitCursor);
  gParentChooses = false;
  EXPECT_EQ(ShapeAt(own, {14, 14}), Qt::IBeamCursor);
  DestroyWindow(parent);
}

// Records each WM_COMMAND's wParam into the vector whose address was stored in the window's user
// data; that must be set before any command arrives.
LRESULT CALLBACK RecordingProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    auto* commands =
        reinterpret_cast<std::vector<WPARAM>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    commands->push_back(wParam);
    return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

// Tests building a native popup menu by position and by command, TrackPopupMenu's two ways of
// reporting a choice, and the errors for a deleted item and a destroyed menu.
TEST(UserPopupMenu, TrackPopupMenuReturnsOrPostsTheCommand) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "menu owner";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, "menu owner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                               200, 100, nullptr, nullptr, nullptr, nullptr);
  std::vector<WPARAM> commands;
  SetWindowLongPtrA(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&commands));
  HMENU menu = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 41, "关于"));
  // Position 0 puts "帮助" with id 40 before "关于".
  ASSERT_TRUE(InsertMenuA(menu, 0, MF_BYPOSITION, 40, "帮助"));
  // Inserting by command places the separator just before the item with id 41, giving 帮助,
  // separator, 关于.
  ASSERT_TRUE(InsertMenuA(menu, 41, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr)); // before 关于
  EXPECT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(GetMenuItemID(menu, 2), 41U);
  EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION), UINT{MF_SEPARATOR});

  UiScript ui;
  ExpectMenu(ui, "关于");
  // With TPM_RETURNCMD the chosen id, 41, is returned and no WM_COMMAND is sent.
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 60, 60, 0, owner, nullptr), 41);
  ExpectMenu(ui, "帮助");
  // Without it the call returns TRUE and the command goes to the owner as WM_COMMAND, whose wParam
  // is the id 40.
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 60, 60, 0, owner, nullptr),
            TRUE);
  // Nothing has arrived yet when the call returns: the message is still in the queue.
  EXPECT_TRUE(commands.empty()); // posted, not sent
  EXPECT_TRUE(PumpUntil([&] { return !commands.empty(); }));
  EXPECT_EQ(commands, (std::vector<WPARAM>{40}));

  EXPECT_TRUE(DeleteMenu(menu, 40, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  // Id 40 was already deleted, so the second call fails and sets ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(DeleteMenu(menu, 40, MF_BYCOMMAND));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(menu));
  // A destroyed menu handle is refused with ERROR_INVALID_MENU_HANDLE.
  EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_MENU_HANDLE});
  DestroyWindow(owner);
}

// The shape shown where the pointer is (a widget without one of its own shows its parent's), read
// without moving it.
Qt::CursorShape ShapeUnderPointer() {
  // Asks which widget is under the pointer's screen position and reads its shape; BlankCursor
  // means no widget was found there.
  POINT p{};
  GetCursorPos(&p);
  QWidget* widget = QApplication::widgetAt(p.x, p.y);
  return widget != nullptr ? widget->cursor().shape() : Qt::BlankCursor;
}

// Tests that cursor changes show at once under a pointer that does not move, and that other
// controls take their new shape only when the pointer reaches them.
TEST(VclCursor, ChangesShowAtOnceUnderAStillPointer) {
  auto form = ShownForm();
  auto* panel = new TPanel(form.get());
  panel->Parent = form.get();
  panel->SetBounds(10, 10, 150, 80);
  auto* shape = new TGraphicControl(form.get());
  shape->Parent = panel;
  shape->SetBounds(100, 10, 30, 30);
  auto* button = new TButton(form.get());
  button->Parent = form.get();
  button->SetBounds(180, 10, 80, 25);
  HWND b = button->Handle;
  // Moves the pointer once onto the panel; every row below reads the shape there without moving
  // it.
  ASSERT_EQ(ShapeAt(panel->Handle, {20, 20}), Qt::ArrowCursor); // the pointer stays here

  struct Case {
    const char* name;
    std::function<void()> change;
    Qt::CursorShape under; // the shape under the pointer right after the change
  };
  // The rows accumulate: the screen cursor set in the fourth row is still in force in the fifth,
  // so the panel's change hides under it until the sixth.
  const Case kCases[] = {
      {"the control under the pointer", [&] { panel->Cursor = crHandPoint; },
       Qt::PointingHandCursor},
      {"another control", [&] { button->Cursor = crNo; }, Qt::PointingHandCursor},
      {"a windowless control elsewhere in it", [&] { shape->Cursor = crCross; },
       Qt::PointingHandCursor},
      {"the screen's, during work", [&] { Screen->Cursor = crHourGlass; }, Qt::WaitCursor},
      {"the control's, under the screen's", [&] { panel->Cursor = crSizeWE; }, Qt::WaitCursor},
      {"the screen's back to the control's", [&] { Screen->Cursor = crDefault; },
       Qt::SizeHorCursor},
      {"the control's back to the class's", [&] { panel->Cursor = crDefault; }, Qt::ArrowCursor},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(ShapeUnderPointer(), c.under);
  }
  // The button was given crNo while the pointer was elsewhere, so its widget still has the arrow.
  EXPECT_EQ(qnvuser::ClientOf(b)->cursor().shape(), Qt::ArrowCursor) << "not shaped from afar";
  EXPECT_EQ(ShapeAt(b, {10, 10}), Qt::ForbiddenCursor) << "its own at the next move";

  // A windowless control under the pointer.
  EXPECT_EQ(ShapeAt(panel->Handle, {110, 20}), Qt::CrossCursor);
  // The pointer now rests on the shape, so changing the shape's cursor must show at once.
  shape->Cursor = crSizeNS;
  EXPECT_EQ(ShapeUnderPointer(), Qt::SizeVerCursor);

  // A window that comes under a still pointer takes the screen's cursor at once, and gives it
  // back to its own controls' at once.
  form->Left = form->Left + 400;
  auto other = std::make_unique<TForm>(nullptr);
  other->SetBounds(100, 100, 300, 200);
  auto* otherPanel = new TPanel(other.get());
  otherPanel->Parent = other.get();
  otherPanel->SetBounds(0, 0, 300, 200);
  otherPanel->Cursor = crHandPoint;
  other->Show();
  Screen->Cursor = crHourGlass;
  EXPECT_EQ(qnvuser::ClientOf(otherPanel->Handle)->cursor().shape(), Qt::WaitCursor);
  Screen->Cursor = crDefault;
  EXPECT_EQ(qnvuser::ClientOf(otherPanel->Handle)->cursor().shape(), Qt::PointingHandCursor);

  // The parts with a shape of their own (a memo's text area, a combo box's edit field) show the
  // screen's cursor too, and their own again after it.
  auto* memo = new TMemo(other.get());
  memo->Parent = otherPanel;
  memo->SetBounds(10, 10, 150, 80);
  auto* combo = new TComboBox(other.get());
  combo->Parent = otherPanel;
  combo->SetBounds(10, 100, 150, 21);
  // Each part is entered with ShapeAt first, and the I-beam shown there must give way to the
  // screen's wait cursor and then return.
  for (TWinControl* part : {static_cast<TWinControl*>(memo), static_cast<TWinControl*>(combo)}) {
    SCOPED_TRACE(part == memo ? "memo" : "combo box");
    ShapeAt(part->Handle, {20, 10});
    ASSERT_EQ(ShapeUnderPointer(), Qt::IBeamCursor);
    Screen->Cursor = crHourGlass;
    EXPECT_EQ(ShapeUnderPointer(), Qt::WaitCursor);
    Screen->Cursor = crDefault;
    EXPECT_EQ(ShapeUnderPointer(), Qt::IBeamCursor);
  }
}

} // namespace
