/*
 * Exercises the form layer. It covers how a form's size counts a fixed nominal frame and the rules
 * of ShowModal: its result, the windows it disables and enables again, close questions, message
 * boxes and nested loops. It also covers how a form freed by caFree or Release is destroyed
 * exactly once, how label, button and check box mnemonics find their control, and how a borderless
 * form moves by answering HTCAPTION. Before calling ShowModal, the modal tests register with a
 * UiScript the steps to run once each dialog or box appears, in the order the windows are
 * expected. TDialog and TMainForm write to the shared gEvents, which a test clears before it reads
 * it.
 */
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::UiScript;

// Global, so a destroy can be recorded after the form object and the test's lambdas are gone;
// TDialog adds "destroy <name>" and TMainForm adds "create <name> main=...".
std::vector<std::string> gEvents;

// btnOk is the Default button with mrOk and btnCancel the Cancel button with mrCancel; btnOther
// has no modal result, so it closes nothing unless a test gives it an OnClick.
class TDialog : public TForm {
public:
  explicit TDialog(TComponent* AOwner) : TForm(AOwner) {
    // The counter is never reset, so every dialog in every test gets a distinct name, and the
    // destroy records of two dialogs can be told apart.
    Name = "Dialog" + std::to_string(++made);
    Caption = "对话框";
    BorderStyle = TFormBorderStyle::bsDialog;
    SetBounds(100, 100, 300, 210);
    btnOk = new TButton(this);
    btnOk->Name = "btnOk";
    btnOk->Parent = this;
    btnOk->Caption = "确定";
    btnOk->Default = true;
    btnOk->ModalResult = mrOk;
    btnOk->SetBounds(120, 150, 75, 25);
    btnCancel = new TButton(this);
    btnCancel->Name = "btnCancel";
    btnCancel->Parent = this;
    btnCancel->Caption = "取消";
    btnCancel->Cancel = true;
    btnCancel->ModalResult = mrCancel;
    btnCancel->SetBounds(205, 150, 75, 25);
    btnOther = new TButton(this);
    btnOther->Name = "btnOther";
    btnOther->Parent = this;
    btnOther->Caption = "其他";
    btnOther->SetBounds(10, 150, 75, 25);
    // The sender is the dialog itself, read as a TForm for its name while it is destroyed.
    OnDestroy = [](TObject* s) { gEvents.push_back("destroy " + static_cast<TForm*>(s)->Name()); };
  }
  TButton* btnOk;
  TButton* btnCancel;
  TButton* btnOther;
  static inline int made = 0;
};

class TMainForm : public TForm {
public:
  explicit TMainForm(TComponent* AOwner) : TForm(AOwner) {
    Caption = "主窗口";
    SetBounds(50, 50, 400, 300);
    // The record shows whether Application->MainForm is already set while OnCreate runs.
    OnCreate = [this](TObject*) {
      gEvents.push_back(
          "create " + Name() + " main=" +
          (Application->MainForm() != nullptr ? Application->MainForm()->Name() : "none"));
    };
  }
};

// The bordered styles lose 6 pixels of width and 24 of height to the frame, taking 300 by 210 to
// 294 by 186, the same for dialog and sizeable; bsNone loses nothing. The values are the same
// before and after the window exists, and the real window stays 210 high.
TEST(VclForms, SizesCountTheNominalFrame) {
  struct Case {
    const char* name;
    TFormBorderStyle border;
    int clientWidth;
    int clientHeight;
  } const kCases[] = {
      {"dialog", TFormBorderStyle::bsDialog, 294, 186},
      {"sizeable", TFormBorderStyle::bsSizeable, 294, 186},
      {"none", TFormBorderStyle::bsNone, 300, 210},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto form = std::make_unique<TForm>(nullptr);
    form->BorderStyle = c.border;
    form->SetBounds(10, 10, 300, 210);
    EXPECT_EQ(form->ClientWidth, c.clientWidth) << "before the window";
    EXPECT_EQ(form->ClientHeight, c.clientHeight);
    form->HandleNeeded();
    EXPECT_EQ(form->ClientHeight, c.clientHeight) << "with the window";
    RECT r{};
    GetWindowRect(form->Handle, &r);
    EXPECT_EQ(r.bottom - r.top, 210);
    form->ClientHeight = 100;
    // Setting the client height adds the frame back: a dialog gets 100 + 24 = 124, a bsNone form
    // 100.
    EXPECT_EQ(form->Height, 100 + 210 - c.clientHeight);
  }
}

TEST(VclForms, ModalRules) {
  UiScript ui;
  auto main = std::unique_ptr<TMainForm>(CreateForm<TMainForm>(nullptr));
  main->Show();
  // The bystander is shown and then disabled by hand, to check that the modal loop enables again
  // only what it disabled itself.
  auto* bystander = CreateForm<TForm>(main.get());
  bystander->Caption = "disabled before";
  bystander->Show();
  EnableWindow(bystander->Handle, FALSE);

  struct Case {
    const char* name;
    std::function<void(TDialog&)> inside;
    int result;
  } const kCases[] = {
      {"OK's ModalResult, set before its OnClick", [](TDialog& d) { d.btnOk->Click(); }, mrOk},
      {"Close gives mrCancel", [](TDialog& d) { d.Close(); }, mrCancel},
      {"Enter clicks the Default button",
       [](TDialog& d) { qnvuser::testing::Key(d.Handle, VK_RETURN); }, mrOk},
      {"Escape clicks the Cancel button",
       [](TDialog& d) { qnvuser::testing::Key(d.btnOther->Handle, VK_ESCAPE); }, mrCancel},
      {"a focused button takes Enter itself",
       [](TDialog& d) {
         d.btnOther->OnClick = [&d](TObject*) { d.ModalResult = mrRetry; };
         qnvuser::testing::Key(d.btnOther->Handle, VK_RETURN);
       },
       mrRetry},
      {"the user's close box", [](TDialog& d) { qnvuser::testing::CloseByUser(d.Handle); },
       mrCancel},
  };
  // Each case opens a fresh dialog owned by main, and the unique_ptr deletes it at the end of the
  // iteration.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto dialog = std::unique_ptr<TDialog>(CreateForm<TDialog>(main.get()));
    int modalSeenInClick = -1;
    // Records the ModalResult the handler sees; the check below reads it only for the first case,
    // where Click must have set mrOk before OnClick ran.
    dialog->btnOk->OnClick = [&](TObject*) { modalSeenInClick = dialog->ModalResult; };
    bool disabledInside = false;
    bool bystanderInside = true;
    // These checks run while the dialog is up inside ShowModal, and c.inside is what ends the
    // loop.
    vcl::testing::ExpectForm<TDialog>(ui, [&](TDialog& d) {
      disabledInside = !IsWindowEnabled(main->Handle);
      bystanderInside = IsWindowEnabled(bystander->Handle) != FALSE;
      EXPECT_TRUE(IsWindowVisible(d.Handle));
      c.inside(d);
    });
    EXPECT_EQ(dialog->ShowModal(), c.result);
    EXPECT_TRUE(disabledInside) << "the other forms are disabled during the loop";
    EXPECT_FALSE(bystanderInside);
    EXPECT_TRUE(IsWindowEnabled(main->Handle)) << "and enabled again after it";
    EXPECT_FALSE(IsWindowEnabled(bystander->Handle)) << "a window disabled before stays so";
    EXPECT_FALSE(IsWindowVisible(dialog->Handle));
    // Only the case whose name mentions OnClick and whose result is mrOk had its click reach the
    // handler.
    if (c.result == mrOk && std::string(c.name).find("OnClick") != std::string::npos) {
      EXPECT_EQ(modalSeenInClick, mrOk);
    }
  }

  // A visible or disabled form cannot be made modal.
  EXPECT_THROW(main->ShowModal(), EInvalidOperation);
  // main is visible, so ShowModal refused it just above; this dialog is hidden but disabled, and
  // is refused as well.
  auto disabled = std::unique_ptr<TDialog>(CreateForm<TDialog>(main.get()));
  disabled->Enabled = false;
  EXPECT_THROW(disabled->ShowModal(), EInvalidOperation);
}

TEST(VclForms, CloseQueryRefusalAndOnCloseKeepTheDialog) {
  UiScript ui;
  auto dialog = std::unique_ptr<TDialog>(CreateForm<TDialog>(nullptr));
  int queries = 0;
  // Trace: the first click asks query 1, which refuses, and ModalResult goes back to mrNone. The
  // second passes query 2, but OnClose 1 answers caNone. Cancel passes query 3 and OnClose 2 keeps
  // the default action, so the result is mrCancel with 3 queries and 2 closes.
  dialog->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries >= 2; };
  int closes = 0;
  dialog->OnClose = [&](TObject*, TCloseAction& action) {
    if (++closes == 1) {
      action = TCloseAction::caNone;
    }
  };
  vcl::testing::ExpectForm<TDialog>(ui, [&](TDialog& d) {
    d.btnOk->Click(); // refused by OnCloseQuery
    // PumpUntil lets the question arrive through the message loop after Click returns, before
    // visibility is checked.
    ASSERT_TRUE(PumpUntil([&] { return queries == 1; }));
    EXPECT_TRUE(IsWindowVisible(d.Handle));
    EXPECT_EQ(d.ModalResult, mrNone);
    d.btnOk->Click(); // OnClose says caNone
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    EXPECT_TRUE(IsWindowVisible(d.Handle));
    d.btnCancel->Click();
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_EQ(queries, 3);
  EXPECT_EQ(closes, 2);
}

TEST(VclForms, ModalResultWaitsForTheHandlersBox) {
  UiScript ui;
  auto main = std::unique_ptr<TMainForm>(CreateForm<TMainForm>(nullptr));
  main->Show();
  auto dialog = std::unique_ptr<TDialog>(CreateForm<TDialog>(main.get()));
  bool refuse = true;
  bool boxDone = false;
  // The first click shows a box owned by the application and refuses; the second sets mrYes and
  // then shows a box with no owner.
  dialog->btnOk->OnClick = [&](TObject*) {
    if (refuse) {
      Application->MessageBox("密码错误！", "提示", MB_OK);
      dialog->ModalResult = mrNone; // the refusal keeps the dialog
      return;
    }
    dialog->ModalResult = mrYes;
    ::MessageBoxA(nullptr, "已保存", "提示", MB_OK);
    boxDone = true;
  };
  // The close questions come only once the handler and its box are done.
  std::vector<bool> boxDoneAtQuery;
  // One true entry shows that the only close question came after the second handler and its box
  // had finished, and that the refused click raised none.
  dialog->OnCloseQuery = [&](TObject*, bool&) { boxDoneAtQuery.push_back(boxDone); };
  bool dialogDisabledInBox = false;
  bool mainDisabledInBox = false;
  bool visibleInSecondBox = false;
  bool dialogEnabledInOwnerlessBox = false;
  vcl::testing::ExpectForm<TDialog>(ui, [&](TDialog& d) {
    // First the refused click, then, with refuse cleared, the one that sets mrYes.
    qnvuser::testing::Click(d.btnOk->Handle);
    EXPECT_TRUE(IsWindowVisible(d.Handle)) << "a refusal keeps the dialog";
    refuse = false;
    qnvuser::testing::Click(d.btnOk->Handle);
  });
  // Registered in the order the boxes appear, the owned box from the refusal and then the
  // ownerless one; each presses its OK so the handler can go on.
  ui.ExpectWindow("#32770", [&](HWND box) {
    dialogDisabledInBox = !IsWindowEnabled(dialog->Handle);
    mainDisabledInBox = !IsWindowEnabled(main->Handle);
    SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  });
  ui.ExpectWindow("#32770", [&](HWND box) {
    visibleInSecondBox = IsWindowVisible(dialog->Handle) != FALSE;
    dialogEnabledInOwnerlessBox = IsWindowEnabled(dialog->Handle) != FALSE;
    SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(dialog->ShowModal(), mrYes);
  EXPECT_TRUE(dialogDisabledInBox) << "Application->MessageBox disables the dialog";
  EXPECT_TRUE(mainDisabledInBox) << "and the main form";
  EXPECT_TRUE(visibleInSecondBox) << "ModalResult set before a box waits for the box";
  EXPECT_TRUE(dialogEnabledInOwnerlessBox) << "MessageBoxA(NULL, ...) disables nothing";
  EXPECT_EQ(boxDoneAtQuery, std::vector<bool>{true});
}

// outer owns inner. The first ExpectForm serves the outer dialog and opens the inner one modally
// from inside it; the second serves the inner one.
TEST(VclForms, NestedModalAndTerminate) {
  UiScript ui;
  auto outer = std::unique_ptr<TDialog>(CreateForm<TDialog>(nullptr));
  auto inner = std::unique_ptr<TDialog>(CreateForm<TDialog>(outer.get()));
  int innerResult = 0;
  bool outerEnabledInInner = true;
  vcl::testing::ExpectForm<TDialog>(ui, [&](TDialog&) {
    // The nested ShowModal returns when the inner dialog closes, here with mrOk from its OK
    // button.
    innerResult = inner->ShowModal();
    EXPECT_TRUE(IsWindowVisible(outer->Handle));
    EXPECT_TRUE(IsWindowEnabled(outer->Handle)) << "the outer dialog is the modal one again";
    // Terminate inside a modal form: it answers mrCancel.
    Application->Terminate();
  });
  vcl::testing::ExpectForm<TDialog>(ui, [&](TDialog& d) {
    outerEnabledInInner = IsWindowEnabled(outer->Handle) != FALSE;
    d.btnOk->Click();
  });
  // Terminate, called inside the outer loop, ends it with mrCancel, and Terminated stays set
  // afterwards.
  EXPECT_EQ(outer->ShowModal(), mrCancel);
  EXPECT_FALSE(outerEnabledInInner) << "the outer dialog waits under the inner";
  EXPECT_EQ(innerResult, mrOk);
  EXPECT_TRUE(Application->Terminated);
}

// A form that frees itself: the fault was a modal loop running on a form being freed.
class TSelfFreeing : public TDialog {
public:
  explicit TSelfFreeing(TComponent* AOwner) : TDialog(AOwner) {
    // The close with caFree is requested from OnCreate, before any ShowModal.
    OnCreate = [this](TObject*) {
      OnClose = [](TObject*, TCloseAction& action) { action = TCloseAction::caFree; };
      Close();
    };
  }
};

TEST(VclForms, ReleasedFormsAreFreedOnce) {
  UiScript ui;
  gEvents.clear();
  // caFree in OnCreate, then ShowModal: mrCancel at once, nothing shown, one free later.
  TSelfFreeing* early = CreateForm<TSelfFreeing>(nullptr);
  std::string earlyName = early->Name;
  EXPECT_EQ(early->ShowModal(), mrCancel);
  // The pump lets the pending free run; exactly one destroy record shows that ShowModal's quick
  // mrCancel did not free the form a second time.
  Application->ProcessMessages();
  EXPECT_EQ(gEvents, std::vector<std::string>{"destroy " + earlyName});

  // caFree from the modal loop, and the opener deletes the form after ShowModal: one free.
  gEvents.clear();
  auto* dialog = CreateForm<TDialog>(nullptr);
  std::string name = dialog->Name;
  dialog->OnClose = [](TObject*, TCloseAction& action) { action = TCloseAction::caFree; };
  vcl::testing::ExpectForm<TDialog>(ui, [](TDialog& d) { d.btnOk->Click(); });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  // caFree and this delete both aim at the same form, yet after the pump there must be only one
  // destroy record.
  delete dialog;
  Application->ProcessMessages();
  EXPECT_EQ(gEvents, std::vector<std::string>{"destroy " + name});

  // A release from the form's own handler waits until the handler is done.
  gEvents.clear();
  auto* busy = CreateForm<TDialog>(nullptr);
  name = busy->Name;
  bool aliveAfterRelease = false;
  busy->btnOther->OnClick = [&](TObject*) {
    // Release is asked for inside the form's own handler; gEvents still being empty after the pump
    // shows the form is alive until the handler returns.
    busy->Release();
    Application->ProcessMessages(); // the release message is handled inside the handler
    aliveAfterRelease = gEvents.empty();
  };
  busy->Show();
  // The handler runs within this SendMessageA, and the destroy is on record by the time the call
  // returns.
  SendMessageA(busy->btnOther->Handle, BM_CLICK, 0, 0);
  EXPECT_TRUE(aliveAfterRelease);
  EXPECT_EQ(gEvents, std::vector<std::string>{"destroy " + name});
}

// The WM_CHARs a control's window receives.
void RecordChars(TWinControl* control, std::vector<WPARAM>* chars) {
  // The previous window procedure is kept and called after recording, so the control still handles
  // every message; chars is a raw pointer and has to outlive the control.
  TWndMethod old = control->WindowProc;
  control->WindowProc = [old, chars](TMessage& m) {
    if (m.Msg == WM_CHAR) {
      chars->push_back(m.WParam);
    }
    old(m);
  };
}

TEST(VclForms, MnemonicsAreTheFormsDialogCharacters) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 400, 300);
  auto* name = new TEdit(form.get());
  name->Parent = form.get();
  name->SetBounds(90, 8, 200, 21);
  auto* sortLabel = new TLabel(form.get());
  sortLabel->Parent = form.get();
  sortLabel->SetBounds(16, 39, 60, 13);
  sortLabel->Caption = "类别(&S):";
  auto* sort = new TEdit(form.get());
  sort->Parent = form.get();
  sort->SetBounds(90, 36, 200, 21);
  sortLabel->FocusControl = sort;
  auto* literal = new TLabel(form.get()); // "&&" is an "&", not the mark of the next one
  literal->Parent = form.get();
  literal->SetBounds(16, 64, 60, 13);
  literal->Caption = "R&&D(&E)";
  literal->FocusControl = sort;
  auto* panel = new TPanel(form.get()); // a label inside a windowed parent
  panel->Parent = form.get();
  panel->SetBounds(8, 90, 380, 100);
  auto* memoLabel = new TLabel(form.get());
  memoLabel->Parent = panel;
  memoLabel->SetBounds(8, 8, 60, 13);
  memoLabel->Caption = "注释(&M)";
  auto* memo = new TMemo(form.get());
  memo->Parent = panel;
  memo->SetBounds(80, 8, 280, 80);
  memoLabel->FocusControl = memo;
  auto* button = new TButton(form.get());
  button->Parent = form.get();
  button->SetBounds(200, 220, 75, 25);
  button->Caption = "取消(&C)";
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  auto* box = new TCheckBox(form.get());
  box->Parent = form.get();
  box->SetBounds(16, 200, 120, 20);
  box->Caption = "只读(&r)";
  auto* plain = new TRadioButton(form.get());
  plain->Parent = form.get();
  plain->SetBounds(140, 200, 60, 20);
  plain->Caption = "普通";
  plain->Checked = true;
  auto* optical = new TRadioButton(form.get());
  optical->Parent = form.get();
  optical->SetBounds(200, 200, 80, 20);
  optical->Caption = "光盘(&O)";
  auto* other = new TButton(form.get()); // takes no characters, has no mnemonic
  other->Parent = form.get();
  other->SetBounds(290, 220, 75, 25);
  other->Caption = "其他";
  auto elsewhere = std::make_unique<TForm>(nullptr); // a form that is not the active one
  elsewhere->SetBounds(520, 100, 200, 100);
  auto* away = new TEdit(elsewhere.get());
  away->Parent = elsewhere.get();
  away->SetBounds(10, 10, 150, 21);
  elsewhere->Show();
  form->Show();
  std::vector<WPARAM> chars;
  // Only these four windows record characters, so a case's chars holds just what they received;
  // sort, box and the mnemonic button record nothing.
  for (TWinControl* c : std::initializer_list<TWinControl*>{form.get(), name, other, memo}) {
    RecordChars(c, &chars);
  }

  // Each case has its extra setup, the control focused first, and the key with its modifiers. It
  // then gives the focus, click count, check state, characters and edit text expected after the
  // key.
  struct Case {
    const char* name;
    std::function<void()> change;
    TWinControl* from;
    UINT vk;
    Qt::KeyboardModifiers modifiers;
    TWinControl* focus;
    int clicks;
    bool checked;
    std::vector<WPARAM> chars; // those the key's window received
    const char* nameText;
  } const kCases[] = {
      {"Alt+S focuses the label's control",
       [] {},
       name,
       'S',
       Qt::AltModifier,
       sort,
       0,
       false,
       {},
       ""},
      {"from a control without characters",
       [] {},
       other,
       'S',
       Qt::AltModifier,
       sort,
       0,
       false,
       {},
       ""},
      {"a plain letter while the form itself has focus",
       [] {},
       form.get(),
       'S',
       Qt::NoModifier,
       sort,
       0,
       false,
       {},
       ""},
      {"a plain letter while a button has focus",
       [] {},
       other,
       'S',
       Qt::NoModifier,
       sort,
       0,
       false,
       {},
       ""},
      {"a plain letter with Shift", [] {}, other, 'S', Qt::ShiftModifier, sort, 0, false, {}, ""},
      {"an edit keeps a plain letter",
       [] {},
       name,
       'S',
       Qt::NoModifier,
       name,
       0,
       false,
       {'s'},
       "s"},
      {"a memo keeps a plain letter", [] {}, memo, 'C', Qt::NoModifier, memo, 0, false, {'c'}, ""},
      {"Ctrl+S is no mnemonic",
       [] {},
       other,
       'S',
       Qt::ControlModifier,
       other,
       0,
       false,
       {0x13},
       ""},
      {"the target disabled: nothing",
       [&] { sort->Enabled = false; },
       other,
       'S',
       Qt::AltModifier,
       other,
       0,
       false,
       {'s'},
       ""},
      {"the target hidden: nothing",
       [&] { sort->Visible = false; },
       other,
       'S',
       Qt::AltModifier,
       other,
       0,
       false,
       {'s'},
       ""},
      {"the target's parent hidden: nothing",
       [&] { panel->Visible = false; },
       other,
       'M',
       Qt::AltModifier,
       other,
       0,
       false,
       {'m'},
       ""},
      {"the target on a form that is not active: nothing",
       [&] { sortLabel->FocusControl = away; },
       other,
       'S',
       Qt::AltModifier,
       other,
       0,
       false,
       {'s'},
       ""},
      {"no FocusControl: nothing",
       [&] { sortLabel->FocusControl = nullptr; },
       other,
       'S',
       Qt::AltModifier,
       other,
       0,
       false,
       {'s'},
       ""},
      {"the label disabled: nothing",
       [&] { sortLabel->Enabled = false; },
       other,
       'S',
       Qt::AltModifier,
       other,
       0,
       false,
       {'s'},
       ""},
      {"ShowAccelChar off: nothing",
       [&] { sortLabel->ShowAccelChar = false; },
       other,
       'S',
       Qt::AltModifier,
       other,
       0,
       false,
       {'s'},
       ""},
      {"\"&&\" is no mnemonic", [] {}, other, 'D', Qt::AltModifier, other, 0, false, {'d'}, ""},
      {"the mnemonic after \"&&\"", [] {}, other, 'E', Qt::AltModifier, sort, 0, false, {}, ""},
      {"a label inside a panel", [] {}, name, 'M', Qt::AltModifier, memo, 0, false, {}, ""},
      {"Alt+C clicks the button", [] {}, name, 'C', Qt::AltModifier, name, 1, false, {}, ""},
      {"a disabled button is not clicked",
       [&] { button->Enabled = false; },
       other,
       'C',
       Qt::AltModifier,
       other,
       0,
       false,
       {'c'},
       ""},
      {"Alt+R focuses and toggles the check box, case ignored",
       [] {},
       name,
       'R',
       Qt::AltModifier,
       box,
       0,
       true,
       {},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Undo every change a case's setup can make, and clear the texts, clicks and check, so that no
    // case depends on the ones before it.
    sort->Enabled = true;
    sort->Visible = true;
    panel->Visible = true;
    sortLabel->Enabled = true;
    sortLabel->ShowAccelChar = true;
    sortLabel->FocusControl = sort;
    button->Enabled = true;
    box->Checked = false;
    name->Text = "";
    memo->Text = "";
    clicks = 0;
    c.change();
    // ASSERT, because if the starting focus fails, the focus checks after the key say nothing.
    c.from->SetFocus();
    ASSERT_TRUE(c.from->Focused());
    chars.clear();
    // For example, Alt+S from name moves the focus to sort with no WM_CHAR; when the mnemonic
    // finds no usable target, the letter reaches the focused button as WM_CHAR, as the 's' entries
    // show.
    qnvuser::testing::Key(c.from->Handle, c.vk, c.modifiers);
    EXPECT_TRUE(c.focus->Focused());
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(box->Checked, c.checked);
    EXPECT_EQ(chars, c.chars);
    EXPECT_EQ(name->Text, String(c.nameText));
  }

  // A radio button's mnemonic focuses and checks it, and its sibling lets go.
  name->SetFocus();
  // Alt+O from the edit checks optical, and the radio sibling plain is unchecked.
  qnvuser::testing::Key(name->Handle, 'O', Qt::AltModifier);
  EXPECT_TRUE(optical->Focused());
  EXPECT_TRUE(optical->Checked);
  EXPECT_FALSE(plain->Checked);
  // With optical disabled and plain checked again, the same Alt+O changes neither the focus nor
  // the check.
  optical->Enabled = false;
  plain->Checked = true;
  name->SetFocus();
  qnvuser::testing::Key(name->Handle, 'O', Qt::AltModifier);
  EXPECT_TRUE(name->Focused()) << "a disabled radio button takes no mnemonic";
  EXPECT_TRUE(plain->Checked);
}

// A borderless form dragged by any point while the left button is down, as long as its picture
// is armed; hovering over the picture disarms it, so a click there is a click.
class TDragForm : public TForm {
public:
  explicit TDragForm(TComponent* AOwner) : TForm(AOwner) {
    BorderStyle = TFormBorderStyle::bsNone;
    SetBounds(100, 100, 300, 200);
    Image1 = new TImage(this);
    Image1->Parent = this;
    Image1->SetBounds(200, 150, 60, 30);
    Image1->OnMouseMove = [this](TObject*, TShiftState, int, int) { armed = false; };
    Image1->OnClick = [this](TObject*) { ++clicks; };
  }
  TImage* Image1;
  bool armed = true;
  int clicks = 0;

  // The form's default hit test runs first. Then, while the left button is held (GetKeyState
  // negative) and the form is armed, the answer becomes HTCAPTION, so a press anywhere is treated
  // as the caption and the window moves.
  void WMNCHitTest(TMessage& m) {
    TForm::Dispatch(&m);
    if (GetKeyState(VK_LBUTTON) < 0 && armed) {
      m.Result = HTCAPTION;
    }
  }

  // Sends WM_NCHITTEST to WMNCHitTest, and every other message to TForm.
  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(WM_NCHITTEST, TMessage, WMNCHitTest)
  END_MESSAGE_MAP(TForm)
};

TEST(VclForms, ABorderlessFormAnsweringCaptionMovesAndItsPictureStillClicks) {
  // Owned by Application and deleted at the end of the test.
  auto* form = new TDragForm(Application);
  form->Show();
  HWND w = form->Handle;
  RECT before{};
  GetWindowRect(w, &before);
  // The press at 50,50 is outside the picture (200..260 by 150..180), so the form is still armed
  // and moves 50 right and 30 down.
  qnvuser::testing::Drag(w, POINT{50, 50}, w, POINT{100, 80});
  RECT after{};
  // The new position may come only after messages are handled, so the test pumps until the left
  // edge has moved by 50.
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(w, &after);
    return after.left == before.left + 50;
  })) << after.left;
  EXPECT_EQ(after.top, before.top + 30);
  // Left follows the moved window: 100 + 50 = 150.
  EXPECT_EQ(form->Left, 150);
  EXPECT_EQ(form->clicks, 0);

  QWidget* client = qnvuser::ClientOf(w);
  // The hover at 220,160 falls inside the picture, whose OnMouseMove disarms the form.
  QTest::mouseMove(client, QPoint(220, 160));
  EXPECT_FALSE(form->armed) << "the hover reached the picture";
  // Once disarmed, the hit test no longer answers HTCAPTION, so the click reaches the picture and
  // the window stays where it is.
  qnvuser::testing::Click(w, POINT{220, 160});
  EXPECT_EQ(form->clicks, 1);
  GetWindowRect(w, &before);
  EXPECT_EQ(before.left, after.left) << "a click moves nothing";
  delete form;
}

} // namespace
