/*
 * Checks the edit, memo and combo box wrappers against the windows they create. Properties set
 * before the window exists are kept by the control and handed to the window when the form is
 * shown. OnChange fires once for each program change of the text, and also for the user's typing
 * and keys. A property that needs a different window style makes a new window that carries over
 * the text, the items and the choice. Each test builds its own form, and ClassOf reads a window's
 * class name to show which wrapper made it.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/UiScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::Key;
using qnvuser::testing::Type;

// The zero-filled buffer makes a failed GetClassNameA give an empty name; longer names are cut to
// 63 characters.
String ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

TEST(VclEditControls, EditLimitAndPassword) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 400, 300);
  auto* edit = new TEdit(form.get());
  edit->Parent = form.get();
  int changes = 0;
  edit->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, edit);
    ++changes;
  };
  // Before the window: kept by the control, told all the same.
  edit->MaxLength = 20;
  // MaxLength and PasswordChar raise no OnChange: only the Text assignment below is counted.
  edit->PasswordChar = '*';
  edit->Text = "密码";
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(edit->HandleAllocated());
  form->Show();
  HWND window = edit->Handle;
  EXPECT_EQ(ClassOf(window), "TEdit");
  // The limit and the password character reach the window when Show creates it, read back with the
  // standard edit messages.
  EXPECT_EQ(SendMessageA(window, EM_GETLIMITTEXT, 0, 0), 20);
  EXPECT_EQ(SendMessageA(window, EM_GETPASSWORDCHAR, 0, 0), '*');
  EXPECT_EQ(edit->Text, String("密码"));

  // Cases run in order on one edit and share the running count, so each expects the totals left by
  // those before it. Counting two bytes a character, as the first case's name has it, the two
  // existing characters plus eight typed make the twenty of MaxLength. The ninth typed character
  // in the next case is then refused, with no change.
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* text;
    int changes;
  } const kCases[] = {
      {"typing up to twenty GBK bytes", [&] { Type(window, "一二三四五六七八"); },
       "密码一二三四五六七八", 2},
      {"a character past the limit is refused", [&] { Type(window, "九"); }, "密码一二三四五六七八",
       2},
      {"the program's text is told once", [&] { edit->Text = "新的"; }, "新的", 3},
      {"the same text is no change", [&] { edit->Text = "新的"; }, "新的", 3},
      {"a lower limit keeps the text and stops typing",
       [&] {
         // A limit of 4 keeps the two-character text already there; the typed 'a' is refused
         // because the text already fills the new limit.
         edit->MaxLength = 4;
         Type(window, "a");
       },
       "新的", 3},
      {"read-only refuses typing",
       [&] {
         // MaxLength 0 lifts the limit, as the last check of the test shows, so only ReadOnly
         // keeps the 'a' out.
         edit->MaxLength = 0;
         edit->ReadOnly = true;
         Type(window, "a");
       },
       "新的", 3},
      {"writable again",
       [&] {
         edit->ReadOnly = false;
         Type(window, "a");
       },
       "新的a", 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(edit->Text, String(c.text));
    EXPECT_EQ(changes, c.changes);
  }
  // Clearing the character also removes ES_PASSWORD from the live window's style.
  edit->PasswordChar = '\0';
  EXPECT_EQ(SendMessageA(window, EM_GETPASSWORDCHAR, 0, 0), 0);
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & ES_PASSWORD, 0);
  EXPECT_EQ(SendMessageA(window, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE) << "MaxLength 0: none";
}

TEST(VclEditControls, MemoLinesAndReturns) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 400, 300);
  auto* memo = new TMemo(form.get());
  memo->Parent = form.get();
  memo->Lines->Add("第一行");
  memo->Lines->Add("second");
  // Lines added before the window are held by the control, and the count is known without a
  // handle.
  EXPECT_FALSE(memo->HandleAllocated());
  EXPECT_EQ(memo->Lines->Count, 2);
  form->Show();
  EXPECT_EQ(ClassOf(memo->Handle), "TMemo");
  // Text joins the lines with CR LF and puts no break after the last line, unlike Lines->Text
  // below.
  EXPECT_EQ(memo->Text, String("第一行\r\nsecond"));
  int changes = 0;
  memo->OnChange = [&](TObject*) { ++changes; };
  // Inserting at 1 and then deleting 0 leaves the inserted line first and "second" next; each step
  // is one program change, so the count is 2.
  memo->Lines->Insert(1, "中间");
  memo->Lines->Delete(0);
  EXPECT_EQ(memo->Lines->Count, 2);
  EXPECT_EQ(String(memo->Lines->Strings[0]), String("中间"));
  EXPECT_EQ((*memo->Lines)[1], String("second"));
  EXPECT_EQ(memo->Lines->Text, String("中间\r\nsecond\r\n"));
  EXPECT_EQ(memo->Lines->IndexOf("SECOND"), 1);
  EXPECT_EQ(changes, 2) << "a memo's change by the program is told once";
  // Index 2 is past the last of two lines, so reading it throws instead of giving an empty string.
  EXPECT_THROW((void)String(memo->Lines->Strings[2]), EStringListError);
  // LF and CR LF both end a line, and the closing break adds no empty line, so the result is three
  // lines.
  memo->Lines->Text = "a\nb\r\nc\r\n";
  EXPECT_EQ(memo->Lines->Count, 3);

  // Enter: a memo that wants returns keeps it; one that does not leaves it to the default button.
  auto* ok = new TButton(form.get());
  ok->Parent = form.get();
  ok->SetBounds(200, 200, 75, 25);
  ok->Default = true;
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  memo->SetFocus();
  // The caret goes to the start, so Enter breaks before the first line and the three lines become
  // four.
  SendMessageA(memo->Handle, EM_SETSEL, 0, 0);
  Key(memo->Handle, VK_RETURN);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(memo->Lines->Count, 4);
  // WantReturns false clears ES_WANTRETURN on the existing window, so the next Enter clicks the
  // Default button once and adds no line.
  memo->WantReturns = false;
  EXPECT_EQ(GetWindowLongA(memo->Handle, GWL_STYLE) & ES_WANTRETURN, 0);
  Key(memo->Handle, VK_RETURN);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(memo->Lines->Count, 4);

  // Scroll bars make the window again, with the text.
  String before = memo->Text;
  HWND old = memo->Handle;
  // Changing ScrollBars destroys the old window and makes one with WS_VSCROLL, with the text
  // carried across.
  memo->ScrollBars = TScrollStyle::ssVertical;
  EXPECT_FALSE(IsWindow(old));
  EXPECT_NE(GetWindowLongA(memo->Handle, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_EQ(memo->Text, before);
}

TEST(VclEditControls, ComboBoxStyles) {
  // Each style gets a fresh form; only the editable drop-down takes typed text.
  for (TComboBoxStyle style : {TComboBoxStyle::csDropDown, TComboBoxStyle::csDropDownList}) {
    bool editable = style == TComboBoxStyle::csDropDown;
    SCOPED_TRACE(editable ? "csDropDown" : "csDropDownList");
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(100, 100, 400, 300);
    auto* combo = new TComboBox(form.get());
    combo->Parent = form.get();
    combo->Style = style;
    for (const char* item : {"光盘", "游戏", "音乐"}) {
      combo->Items->Add(item);
    }
    // The choice set before the window is handed over on Show, and Text follows the chosen item.
    combo->ItemIndex = 1;
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    form->Show();
    HWND window = combo->Handle;
    EXPECT_EQ(ClassOf(window), "TComboBox");
    // The low two style bits hold the combo box kind, so masking with 3 compares only that part.
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & 3, editable ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
    EXPECT_EQ(SendMessageA(window, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(combo->ItemIndex, 1);
    EXPECT_EQ(combo->Text, String("游戏"));

    combo->ItemIndex = 0;
    EXPECT_EQ(combo->Text, String("光盘"));
    EXPECT_EQ(changes, 0) << "the program's choice is not told";
    // A Down key moves the choice from 0 to 1 and, unlike the program's ItemIndex, raises
    // OnChange.
    Key(window, VK_DOWN);
    EXPECT_EQ(combo->ItemIndex, 1);
    EXPECT_EQ(changes, 1);
    if (editable) {
      // Typing appends to the chosen item's text in the edit field, and counts as one more change.
      Type(window, "机");
      EXPECT_EQ(combo->Text, String("游戏机"));
      EXPECT_EQ(changes, 2);
      combo->Text = "其他";
      EXPECT_EQ(combo->Text, String("其他"));
    } else {
      // In a list, assigning Text picks the item of that text, here index 2; a text that matches
      // no item leaves the choice as it was.
      combo->Text = "音乐";
      EXPECT_EQ(combo->ItemIndex, 2) << "a list shows the item of that text";
      combo->Text = "没有";
      EXPECT_EQ(combo->ItemIndex, 2);
    }
    // Deleting an item updates the window's list and Items alike.
    combo->Items->Delete(0);
    EXPECT_EQ(SendMessageA(window, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(combo->Items->Count, 2);

    // Another style makes the window again with the items and the choice, also one made by a
    // message of the program's own.
    combo->ItemIndex = 0;
    // After the delete the items are the second and third of the first three, so index 1 is the
    // third of the first three. The style change keeps index 1, the choice made by CB_SETCURSEL,
    // not the 0 set just before, and shows that item's text.
    SendMessageA(window, CB_SETCURSEL, 1, 0);
    combo->Style = editable ? TComboBoxStyle::csDropDownList : TComboBoxStyle::csDropDown;
    EXPECT_EQ(SendMessageA(combo->Handle, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(combo->ItemIndex, 1);
    EXPECT_EQ(combo->Text, String("音乐"));
    // With no items left there is no choice, so ItemIndex is -1.
    combo->Items->Clear();
    EXPECT_EQ(combo->ItemIndex, -1);
  }
}

} // namespace
