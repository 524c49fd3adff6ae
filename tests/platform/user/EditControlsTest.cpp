/*
 * Drives EDIT and COMBOBOX controls both as a program and as a user (through Type and Key),
 * checking their text, limits, selection and the notifications they send. Fixture builds a top
 * window holding one child control with id kId, watches WM_COMMAND, gives the control focus and
 * clears gLog, so the setup's own notifications are not counted. Codes then reads back the codes
 * the control sent its parent. Tests reach the Qt widget behind a control through ClientOf to
 * check what it shows.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

#include "Recorder.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using namespace usertest;
using qnvuser::testing::Key;
using qnvuser::testing::Type;

constexpr int kId = 7;

struct Fixture {
  HWND top = nullptr;
  HWND control = nullptr;
  Fixture(const char* className, DWORD style, const char* text = "") {
    // Watching starts before the windows exist, and gLog is cleared at the end of the constructor,
    // so each test sees only what follows.
    Watch({WM_COMMAND});
    top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    ShowWindow(top, SW_SHOW);
    control =
        CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 100, top,
                        reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kId)), nullptr, nullptr);
    SetFocus(control);
    gLog.clear();
  }
  // Destroying the top window takes the control with it.
  ~Fixture() { DestroyWindow(top); }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  [[nodiscard]] std::string Text() const {
    char buffer[512] = {};
    // Texts longer than 511 bytes come back cut.
    GetWindowTextA(control, buffer, sizeof buffer);
    return buffer;
  }
  // The notifications of the control, in order.
  [[nodiscard]] std::vector<WORD> Codes() const {
    std::vector<WORD> codes;
    for (const Logged& l : gLog) {
      // Only WM_COMMAND from this control to its parent counts: lParam carries the sender, the low
      // word the id and the high word the notification code.
      if (l.hwnd == top && l.lParam == reinterpret_cast<LPARAM>(control)) {
        EXPECT_EQ(LOWORD(l.wParam), kId);
        codes.push_back(HIWORD(l.wParam));
      }
    }
    return codes;
  }
};

// The limit counts GBK bytes (a Chinese character two, a CR LF two) and never takes half a
// character; what the user puts in beyond it is cut, what the program sets is not.
TEST(UserEditControls, LimitCountsGbkBytesOfWholeCharacters) {
  struct Step {
    const char* typed;
    const char* text; // after it
    std::size_t changes;
  };
  struct Case {
    const char* name;
    DWORD style;
    WPARAM limit;
    std::vector<Step> steps;
  } const kCases[] = {
      {"ten characters fill twenty bytes",
       0,
       20,
       {{"一二三四五六七八九", "一二三四五六七八九", 1},
        {"a", "一二三四五六七八九a", 2},
        {"十", "一二三四五六七八九a", 2},
        {"b", "一二三四五六七八九ab", 3},
        {"c", "一二三四五六七八九ab", 3}}},
      {"a paste keeps the characters that fit whole",
       0,
       7,
       {{"ab", "ab", 1}, {"中文字符", "ab中文", 2}, {"x", "ab中文x", 3}, {"y", "ab中文x", 3}}},
      {"a multi-line break counts two bytes",
       ES_MULTILINE,
       5,
       {{"ab\nc", "ab\r\nc", 1}, {"d", "ab\r\nc", 1}}},
  };
  // First case: nine characters take 18 bytes and 'a' makes 19. 十 would need 21, so it is refused
  // with no notice and the count stays 2; 'b' fills 20 and 'c' is refused. Second case, limit 7:
  // after "ab", "中文字符" keeps only 中文, since 2 + 4 = 6 and a third character would make 8. Third
  // case: the typed LF becomes CR LF, 5 bytes in all, so 'd' does not fit.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f("EDIT", c.style);
    // A fresh edit starts at the 32767 default.
    EXPECT_EQ(SendMessageA(f.control, EM_GETLIMITTEXT, 0, 0), 32767);
    SendMessageA(f.control, EM_LIMITTEXT, c.limit, 0);
    EXPECT_EQ(SendMessageA(f.control, EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(c.limit));
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.typed);
      Type(f.control, s.typed);
      EXPECT_EQ(f.Text(), s.text);
      EXPECT_EQ(f.Codes().size(), s.changes);
    }
  }
  Fixture f("EDIT", 0);
  SendMessageA(f.control, EM_LIMITTEXT, 4, 0);
  // Text set by the program ignores the limit of 4; its seven characters take 21 UTF-8 bytes.
  SetWindowTextA(f.control, "程序的文字更长");
  EXPECT_EQ(f.Text(), "程序的文字更长");
  EXPECT_EQ(GetWindowTextLengthA(f.control), 21) << "UTF-8 bytes";
  EXPECT_EQ(f.Codes(), std::vector<WORD>{EN_CHANGE});
  char small[8] = {};
  // An 8-byte buffer holds two three-byte characters and the NUL; a third would need 10, so 6
  // comes back.
  EXPECT_EQ(GetWindowTextA(f.control, small, sizeof small), 6) << "no character cut in two";
  EXPECT_STREQ(small, "程序");

  // Past 32,767 characters: a program's text is kept whole, and without a limit the user's too.
  Fixture set("EDIT", 0);
  SetWindowTextA(set.control, std::string(40000, 'a').c_str());
  EXPECT_EQ(GetWindowTextLengthA(set.control), 40000);
  Fixture typed("EDIT", 0);
  // A limit of 0 lifts the cap for typed text, so all 40000 typed bytes stay.
  SendMessageA(typed.control, EM_LIMITTEXT, 0, 0);
  Type(typed.control, std::string(40000, 'b'));
  EXPECT_EQ(GetWindowTextLengthA(typed.control), 40000);
}

TEST(UserEditControls, PasswordAndReadOnly) {
  Fixture f("EDIT", ES_PASSWORD);
  auto* line = dynamic_cast<QLineEdit*>(qnvuser::ClientOf(f.control));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
  // An ES_PASSWORD edit shows its text through QLineEdit's password echo and answers '*' as its
  // mask.
  EXPECT_EQ(SendMessageA(f.control, EM_GETPASSWORDCHAR, 0, 0), '*');
  Type(f.control, "秘密pw");
  EXPECT_EQ(f.Text(), "秘密pw") << "the program reads the real text";
  // Four characters are on screen, each masked, while the program reads the real bytes.
  EXPECT_EQ(line->displayText().size(), 4);
  EXPECT_NE(line->displayText(), line->text());

  SendMessageA(f.control, EM_SETPASSWORDCHAR, '#', 0);
  EXPECT_EQ(SendMessageA(f.control, EM_GETPASSWORDCHAR, 0, 0), '#');
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
  // A mask of 0 turns the echo back to normal and takes ES_PASSWORD off the style.
  SendMessageA(f.control, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(GetWindowLongA(f.control, GWL_STYLE) & ES_PASSWORD, 0);
  EXPECT_EQ(line->displayText(), QString("秘密pw"));

  // Cleared so that the read-only steps' notices stand alone.
  gLog.clear();
  EXPECT_EQ(SendMessageA(f.control, EM_SETREADONLY, TRUE, 0), TRUE);
  EXPECT_NE(GetWindowLongA(f.control, GWL_STYLE) & ES_READONLY, 0);
  // Typing into a read-only edit changes nothing and sends no EN_CHANGE.
  Type(f.control, "x");
  EXPECT_EQ(f.Text(), "秘密pw");
  EXPECT_TRUE(f.Codes().empty());
  SendMessageA(f.control, EM_SETREADONLY, FALSE, 0);
  Type(f.control, "x");
  EXPECT_EQ(f.Text(), "秘密pwx");
  EXPECT_EQ(f.Codes(), std::vector<WORD>{EN_CHANGE});
}

TEST(UserEditControls, SelectionAndMultiLineText) {
  Fixture f("EDIT", 0, "中a文");
  // Offsets count the UTF-8 bytes of the text the program reads.
  SendMessageA(f.control, EM_SETSEL, 0, 3);
  DWORD start = 99;
  DWORD end = 99;
  // 中 is 3 bytes, so 0 to 3 selects just that character. EM_GETSEL fills both DWORDs and packs the
  // pair in its answer.
  EXPECT_EQ(SendMessageA(f.control, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                         reinterpret_cast<LPARAM>(&end)),
            MAKELONG(0, 3));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 3u);
  auto* line = dynamic_cast<QLineEdit*>(qnvuser::ClientOf(f.control));
  EXPECT_EQ(line->selectedText(), QString("中"));
  // An end of -1 reaches the end of the text.
  SendMessageA(f.control, EM_SETSEL, 3, -1);
  EXPECT_EQ(line->selectedText(), QString("a文"));
  // Typed text replaces the selection, and the caret lands after it at 3 + 1 = 4.
  Type(f.control, "b");
  EXPECT_EQ(f.Text(), "中b");
  EXPECT_EQ(SendMessageA(f.control, EM_GETSEL, 0, 0), MAKELONG(4, 4));

  Fixture m("EDIT", ES_MULTILINE | ES_WANTRETURN);
  SetWindowTextA(m.control, "第一行\r\n第二行");
  EXPECT_TRUE(m.Codes().empty()) << "a multi-line edit tells nothing of a program's text";
  EXPECT_EQ(m.Text(), "第一行\r\n第二行");
  auto* multi = dynamic_cast<QPlainTextEdit*>(qnvuser::ClientOf(m.control));
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->document()->blockCount(), 2);
  SendMessageA(m.control, EM_SETSEL, 11, 14); // past "第一行\r\n": "第"
  EXPECT_EQ(multi->textCursor().selectedText(), QString("第"));
  EXPECT_EQ(SendMessageA(m.control, EM_GETSEL, 0, 0), MAKELONG(11, 14));
  // Return replaces the selected 第 with a line break, which the program reads as CR LF.
  Key(m.control, VK_RETURN);
  EXPECT_EQ(m.Text(), "第一行\r\n\r\n二行");
  EXPECT_EQ(m.Codes(), std::vector<WORD>{EN_CHANGE});
}

TEST(UserEditControls, ComboBoxListAndNotifications) {
  // Each check runs for both the editable drop-down and the drop-down list; only the text handling
  // differs.
  for (DWORD style : {DWORD{CBS_DROPDOWN}, DWORD{CBS_DROPDOWNLIST}}) {
    bool editable = style == CBS_DROPDOWN;
    SCOPED_TRACE(editable ? "drop-down" : "drop-down list");
    Fixture f("COMBOBOX", style);
    auto send = [&](UINT m, WPARAM w, const char* text = nullptr) {
      return SendMessageA(f.control, m, w, reinterpret_cast<LPARAM>(text));
    };
    EXPECT_EQ(send(CB_GETCURSEL, 0), CB_ERR);
    EXPECT_EQ(send(CB_ADDSTRING, 0, "光盘"), 0);
    EXPECT_EQ(send(CB_ADDSTRING, 0, "Game"), 1);
    EXPECT_EQ(send(CB_GETCURSEL, 0), CB_ERR) << "adding selects nothing";
    // Inserting at 0 shifts the list to 音乐, 光盘, Game. -1 appends at index 3, and 9 lies past the
    // end.
    EXPECT_EQ(send(CB_INSERTSTRING, 0, "音乐"), 0);
    EXPECT_EQ(send(CB_INSERTSTRING, static_cast<WPARAM>(-1), "game"), 3);
    EXPECT_EQ(send(CB_INSERTSTRING, 9, "x"), CB_ERR);
    EXPECT_EQ(send(CB_GETCOUNT, 0), 4);
    char item[32] = {};
    EXPECT_EQ(SendMessageA(f.control, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item)), 6);
    EXPECT_STREQ(item, "光盘");
    EXPECT_EQ(send(CB_GETLBTEXTLEN, 1), 6);
    EXPECT_EQ(send(CB_GETLBTEXTLEN, 4), CB_ERR);
    // Matching ignores case. From the start, GAME finds Game at 2; from 2 the search begins after
    // that item and finds game at 3; from 3 it wraps round to 2. A mere prefix is no exact match.
    EXPECT_EQ(send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "GAME"), 2);
    EXPECT_EQ(send(CB_FINDSTRINGEXACT, 2, "GAME"), 3) << "after the start item";
    EXPECT_EQ(send(CB_FINDSTRINGEXACT, 3, "GAME"), 2) << "round from the end";
    EXPECT_EQ(send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "Gam"), CB_ERR);

    // A selection set by the program shows the item's text without a notice. A user's arrow key
    // then moves to 2 and sends CBN_SELCHANGE.
    EXPECT_EQ(send(CB_SETCURSEL, 1), 1);
    EXPECT_EQ(f.Text(), "光盘");
    EXPECT_TRUE(f.Codes().empty()) << "the program's choice is not told";
    Key(f.control, VK_DOWN);
    EXPECT_EQ(send(CB_GETCURSEL, 0), 2);
    EXPECT_EQ(f.Text(), "Game");
    EXPECT_EQ(f.Codes(), std::vector<WORD>{CBN_SELCHANGE});

    gLog.clear();
    if (editable) {
      Type(f.control, "s");
      EXPECT_EQ(f.Text(), "Games");
      EXPECT_EQ(f.Codes(), std::vector<WORD>{CBN_EDITCHANGE});
      EXPECT_TRUE(SetWindowTextA(f.control, "其他"));
      EXPECT_EQ(f.Text(), "其他");
      gLog.clear();
    } else {
      // A drop-down list has no edit field, so it refuses a set text and keeps the chosen item's
      // text.
      EXPECT_EQ(send(WM_SETTEXT, 0, "其他"), CB_ERR);
      EXPECT_EQ(f.Text(), "Game");
    }
    EXPECT_EQ(send(CB_GETCOUNT, 0), 4) << "typing adds no item";
    // Deleting item 2 returns the 3 items left and clears the selection, since that was the chosen
    // item. An editable box keeps the text typed into it.
    EXPECT_EQ(send(CB_DELETESTRING, 2), 3);
    EXPECT_EQ(send(CB_GETCURSEL, 0), CB_ERR) << "the chosen item went";
    EXPECT_EQ(f.Text(), editable ? "其他" : "");
    // Index 3 now lies past the end.
    EXPECT_EQ(send(CB_DELETESTRING, 3), CB_ERR);
    EXPECT_EQ(send(CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR);
    EXPECT_EQ(f.Text(), "");
    send(CB_RESETCONTENT, 0);
    EXPECT_EQ(send(CB_GETCOUNT, 0), 0);
    // No code at all, since gLog was cleared after the last user step.
    EXPECT_EQ(f.Codes(), std::vector<WORD>{}) << "the program's changes are not told";
    EXPECT_EQ(dynamic_cast<QComboBox*>(qnvuser::ClientOf(f.control))->isEditable(), editable);
  }
}

// What a control tells a dialog of the keys it keeps: edits and combo boxes take characters (a
// mnemonic letter typed in them stays theirs), a multi-line edit every key, a button none.
TEST(UserEditControls, DialogCodes) {
  struct Case {
    const char* name;
    const char* className;
    DWORD style;
    LRESULT code;
  } const kCases[] = {
      {"edit", "EDIT", 0, DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL},
      {"multi-line edit", "EDIT", ES_MULTILINE,
       DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTALLKEYS},
      {"combo box", "COMBOBOX", CBS_DROPDOWN, DLGC_WANTCHARS | DLGC_WANTARROWS},
      {"drop-down list", "COMBOBOX", CBS_DROPDOWNLIST, DLGC_WANTCHARS | DLGC_WANTARROWS},
      {"button", "BUTTON", BS_PUSHBUTTON, 0},
  };
  // Each control gets a fresh fixture, so its WM_GETDLGCODE answer depends only on class and
  // style.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.className, c.style);
    EXPECT_EQ(SendMessageA(f.control, WM_GETDLGCODE, 0, 0), c.code);
  }
}

} // namespace
