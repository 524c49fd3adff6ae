// A dialog laid out as the image-properties dialog of the main program, driven by the names of
// its components in its five layouts.
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/UiScript.h"
#include "testing/VclScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::Key;
using qnvuser::testing::Screenshot;
using qnvuser::testing::Type;
using qnvuser::testing::UiScript;
using vcl::testing::Find;

// The twelve categories that SetMode(4) loads into cobSort, in this order; the mode 4 check
// compares the combo's items with this array one by one.
const char* const kCategories[] = {"应用软件", "系统工具", "网络软件", "编程开发",
                                   "安全相关", "教育教学", "图形图像", "游戏娱乐",
                                   "多媒体类", "行业软件", "联络聊天", "其它"};

// Creates a T owned by owner, so it is freed along with the owner. It is named so that Find can
// locate it, put into parent, and placed at left l, top t with width w and height h.
template <typename T>
T* Make(TComponent* owner, TWinControl* parent, const char* name, int l, int t, int w, int h) {
  auto* c = new T(owner);
  c->Name = name;
  c->Parent = parent;
  c->SetBounds(l, t, w, h);
  return c;
}

// The full layout stacks three panels. Panel1 (alClient) holds Panel4 with the old password and
// Panel5 with the new one. Panel2 (alBottom) holds name, category and notes, and Panel3 (alBottom)
// holds the buttons; 150 + 200 + 40 fills the 390-pixel client area.
class TPropertiesForm : public TForm {
public:
  explicit TPropertiesForm(TComponent* AOwner) : TForm(AOwner) {
    Caption = "编辑虚拟光盘信息";
    BorderStyle = TFormBorderStyle::bsDialog;
    Position = TPosition::poOwnerFormCenter;
    SetBounds(0, 0, 366, 414); // client 360 × 390
    DisableAlign(); // laid out once all are in their designed places, as a form being read
    // Panel1 is alClient, so it takes whatever height Panel2 and Panel3 leave; SetMode relies on
    // this when it shrinks the form.
    auto* panel1 = Make<TPanel>(this, this, "Panel1", 0, 0, 360, 150);
    panel1->Align = TAlign::alClient;
    panel1->BevelOuter = TPanelBevel::bvNone;
    auto* panel4 = Make<TPanel>(this, panel1, "Panel4", 0, 0, 360, 60);
    panel4->Align = TAlign::alTop;
    panel4->BevelOuter = TPanelBevel::bvNone;
    auto* group1 = Make<TGroupBox>(this, panel4, "GroupBox1", 8, 4, 344, 52);
    group1->Caption = "原密码";
    PasswordEdit(group1, "Label1", "密码:", "Edit1", 20);
    auto* panel5 = Make<TPanel>(this, panel1, "Panel5", 0, 60, 360, 90);
    panel5->Align = TAlign::alClient;
    panel5->BevelOuter = TPanelBevel::bvNone;
    auto* group2 = Make<TGroupBox>(this, panel5, "GroupBox2", 8, 2, 344, 84);
    group2->Caption = "更改密码";
    PasswordEdit(group2, "Label2", "新密码:", "Edit2", 20);
    PasswordEdit(group2, "Label3", "确认新密码:", "Edit3", 50);
    auto* panel2 = Make<TPanel>(this, this, "Panel2", 0, 150, 360, 200);
    panel2->Align = TAlign::alBottom;
    panel2->BevelOuter = TPanelBevel::bvNone;
    Make<TLabel>(this, panel2, "Label4", 16, 11, 60, 13)->Caption = "光盘名称:";
    Make<TEdit>(this, panel2, "edtName", 90, 8, 262, 21);
    auto* sortLabel = Make<TLabel>(this, panel2, "Label5", 16, 39, 60, 13);
    sortLabel->Caption = "类别(&S):";
    auto* sort = Make<TComboBox>(this, panel2, "cobSort", 90, 36, 262, 21);
    // FocusControl lets the &S mnemonic in the label's caption move the focus to the combo box,
    // which the mode 4 check presses with Alt+S.
    sortLabel->FocusControl = sort;
    sort->Text = "请选择...";
    auto* group3 = Make<TGroupBox>(this, panel2, "GroupBox3", 8, 64, 344, 130);
    group3->Caption = "编辑注释信息";
    auto* memo = Make<TMemo>(this, group3, "Memo1", 8, 18, 328, 104);
    memo->MaxLength = 4000;
    memo->ScrollBars = TScrollStyle::ssVertical;
    auto* panel3 = Make<TPanel>(this, this, "Panel3", 0, 350, 360, 40);
    panel3->Align = TAlign::alBottom;
    panel3->BevelOuter = TPanelBevel::bvNone;
    auto* ok = Make<TButton>(this, panel3, "btnOk", 190, 8, 75, 25);
    ok->Caption = "确定";
    // Default makes Enter in an edit press OK, which the mode 1 and 5 checks use to close the
    // dialog.
    ok->Default = true;
    // OK closes only through OkClick, which may refuse; Cancel closes through its ModalResult
    // alone.
    ok->OnClick = [this](TObject*) { OkClick(); };
    auto* cancel = Make<TButton>(this, panel3, "Button2", 275, 8, 75, 25);
    cancel->Caption = "取消(&C)";
    // Cancel makes Escape press Button2, which the mode 2 check uses.
    cancel->Cancel = true;
    cancel->ModalResult = mrCancel;
    EnableAlign();
  }

  // Hides the panels the given mode does not use and shrinks the form by their height, so the
  // remaining panels keep their sizes. Any mode other than 1, 2, 4 and 5 keeps the full layout and
  // caption. For mode 1, Panel5 is 90 tall: 414 − 90 = 324, and Panel1, being alClient, shrinks
  // from 150 to 60. Each call subtracts from the current height, so call it once on a fresh
  // dialog.
  void SetMode(int mode) {
    mode_ = mode;
    TControl* panel1 = Find<TControl>(this, "Panel1");
    TControl* panel2 = Find<TControl>(this, "Panel2");
    TControl* panel5 = Find<TControl>(this, "Panel5");
    switch (mode) {
    case 1:
      Caption = "编辑光盘属性";
      panel5->Visible = false;
      Height = Height - panel5->Height;
      break;
    case 2:
      Caption = "密码更改";
      panel2->Visible = false;
      Height = Height - panel2->Height;
      break;
    // Mode 4 hides all of Panel1, so both password groups go: 414 − 150 = 264, while the hidden
    // Panel1 keeps its height of 150. The combo's placeholder text is cleared so that OkClick can
    // tell no category was chosen.
    case 4: {
      Caption = "编辑光盘属性";
      panel1->Visible = false;
      Height = Height - panel1->Height;
      auto* sort = Find<TComboBox>(this, "cobSort");
      for (const char* c : kCategories) {
        sort->Items->Add(c);
      }
      sort->Text = "";
      break;
    }
    // Mode 5 keeps only the old password: 414 − 90 − 200 = 124, a 100-pixel client of which Panel3
    // takes 40 and Panel1 the other 60. Panel2's height is subtracted before it is set to 0.
    case 5:
      Caption = "密码输入";
      panel5->Visible = false;
      panel2->Visible = false;
      Height = Height - panel5->Height - panel2->Height;
      panel2->Height = 0;
      break;
    default:
      break;
    }
  }

  // The OK handler's shape: a refusal keeps the dialog; a result set before a box waits for it.
  void OkClick() {
    // Only mode 4 validates; every other mode closes with mrOk at once.
    if (mode_ != 4) {
      ModalResult = mrOk;
      return;
    }
    // Returning here without setting ModalResult is the refusal: the dialog stays open once the
    // box is closed.
    if (String(Find<TComboBox>(this, "cobSort")->Text).empty()) {
      Application->MessageBox("请为这张光盘选择一种类别！", "提示", MB_OK);
      return;
    }
    ModalResult = mrOk;
    ::MessageBoxA(nullptr, "光盘信息修改成功！", "修改成功", MB_OK | MB_ICONINFORMATION);
  }

private:
  // Adds a label and a password edit at the given top inside parent; the label sits 3 pixels lower
  // so its 13-pixel text lines up with the 21-pixel edit. MaxLength 20 counts GBK bytes, so typing
  // twelve Chinese characters keeps ten.
  void PasswordEdit(TWinControl* parent, const char* label, const char* caption, const char* name,
                    int top) {
    Make<TLabel>(this, parent, label, 16, top + 3, 70, 13)->Caption = caption;
    auto* edit = Make<TEdit>(this, parent, name, 90, top, 200, 21);
    edit->PasswordChar = '*';
    edit->MaxLength = 20;
  }
  // 3 stands for the full layout: OkClick treats it like every mode but 4, and SetMode(3) changes
  // nothing.
  int mode_ = 3;
};

// The captions of the groups the user sees.
std::set<String> VisibleGroups(TForm& form) {
  std::set<String> groups;
  for (int i = 0; i < form.ComponentCount; ++i) {
    auto* group = dynamic_cast<TGroupBox*>(form.Components(i));
    // IsWindowVisible also looks at the parents, so a group inside a hidden panel counts as unseen
    // even though its own Visible stays true.
    if (group != nullptr && IsWindowVisible(group->Handle)) {
      groups.insert(group->Caption);
    }
  }
  return groups;
}

// Opens the dialog once per layout over a shown main form. While it runs modally, the test checks
// caption, visible groups, heights and panel sizes, then drives its controls to a known modal
// result.
TEST(VclPropertiesDialog, FiveLayoutsDrivenByName) {
  UiScript ui;
  auto main = std::make_unique<TForm>(nullptr);
  main->Caption = "主窗口";
  main->SetBounds(50, 50, 640, 480);
  main->Show();

  // Expected values per mode: the outer form height and the heights Panel1 and Panel2 should end
  // with.
  struct Layout {
    int mode;
    const char* caption;
    std::set<String> groups;
    int height;
    int panel1;
    int panel2;
  } const kLayouts[] = {
      {1, "编辑光盘属性", {"原密码", "编辑注释信息"}, 324, 60, 200},
      {2, "密码更改", {"原密码", "更改密码"}, 214, 150, 200},
      {3, "编辑虚拟光盘信息", {"原密码", "更改密码", "编辑注释信息"}, 414, 150, 200},
      {4, "编辑光盘属性", {"编辑注释信息"}, 264, 150, 200},
      {5, "密码输入", {"原密码"}, 124, 60, 0},
  };
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE("mode " + std::to_string(l.mode));
    // A new dialog each time, since SetMode shrinks the form from its current height.
    auto dialog = std::unique_ptr<TPropertiesForm>(CreateForm<TPropertiesForm>(main.get()));
    dialog->SetMode(l.mode);
    // The callback runs while the dialog is up as a modal form, before ShowModal returns; what it
    // does decides the modal result checked below.
    vcl::testing::ExpectForm<TPropertiesForm>(ui, [&](TPropertiesForm& d) {
      EXPECT_EQ(d.Caption, String(l.caption));
      EXPECT_EQ(VisibleGroups(d), l.groups);
      EXPECT_EQ(d.Height, l.height);
      // 24 is the dialog's frame and caption height: the constructor's 414 outer height gives the
      // 390-pixel client.
      EXPECT_EQ(d.ClientHeight, l.height - 24);
      EXPECT_EQ(Find<TPanel>(&d, "Panel1")->Height, l.panel1);
      EXPECT_EQ(Find<TPanel>(&d, "Panel2")->Height, l.panel2);
      auto* panel3 = Find<TPanel>(&d, "Panel3");
      EXPECT_EQ(panel3->Top + panel3->Height, d.ClientHeight) << "the buttons stay at the bottom";
      RECT r{};
      GetWindowRect(d.Handle, &r);
      EXPECT_EQ(r.bottom - r.top, l.height);
      Screenshot("mode " + std::to_string(l.mode));
      auto* edit1 = Find<TEdit>(&d, "Edit1");
      switch (l.mode) {
      case 1:
      case 5:
        // The focused push button shows the default mark while it has the focus.
        Find<TButton>(&d, "Button2")->SetFocus();
        Screenshot("mode " + std::to_string(l.mode) + " cancel focused");
        // Enter in the password field is OK.
        edit1->SetFocus();
        Type(edit1->Handle, "口令pw");
        Key(edit1->Handle, VK_RETURN);
        break;
      case 2:
        // Escape presses Button2, whose ModalResult is mrCancel.
        Key(Find<TEdit>(&d, "Edit2")->Handle, VK_ESCAPE);
        break;
      case 3:
        // Twenty GBK bytes of Chinese text, never half a character.
        for (const char* name : {"Edit1", "Edit2", "Edit3"}) {
          auto* edit = Find<TEdit>(&d, name);
          Type(edit->Handle, "一二三四五六七八九十壹贰");
          EXPECT_EQ(edit->Text, String("一二三四五六七八九十")) << name;
          EXPECT_EQ(SendMessageA(edit->Handle, EM_GETPASSWORDCHAR, 0, 0), '*');
        }
        Type(Find<TMemo>(&d, "Memo1")->Handle, "注释\n第二行");
        EXPECT_EQ(Find<TMemo>(&d, "Memo1")->Lines->Count, 2);
        Screenshot("mode 3 typed");
        Find<TButton>(&d, "Button2")->Click();
        break;
      case 4: {
        auto* sort = Find<TComboBox>(&d, "cobSort");
        EXPECT_EQ(sort->Items->Count, 12);
        for (int i = 0; i < 12; ++i) {
          EXPECT_EQ(String(sort->Items->Strings[i]), String(kCategories[i]));
        }
        Find<TButton>(&d, "btnOk")->Click(); // no category: refused
        EXPECT_TRUE(IsWindowVisible(d.Handle)) << "a refusal keeps the dialog";
        auto* name = Find<TEdit>(&d, "edtName");
        name->SetFocus();
        Key(name->Handle, 'S', Qt::AltModifier); // the label's mnemonic
        EXPECT_TRUE(sort->Focused());
        // The Alt+S press must not type an S into the name edit.
        EXPECT_EQ(name->Text, String(""));
        Type(sort->Handle, "光盘工具");
        EXPECT_EQ(sort->Text, String("光盘工具")) << "a typed text is kept";
        // The typed category is none of the twelve items, so no item is selected; the text is
        // still not empty, so OkClick accepts it.
        EXPECT_EQ(sort->ItemIndex, -1);
        Find<TEdit>(&d, "edtName")->Text = "新光盘";
        Screenshot("mode 4 typed");
        // This OK passes the check, sets mrOk and opens the second box.
        Find<TButton>(&d, "btnOk")->Click();
        break;
      }
      default:
        break;
      }
    });
    bool dialogDisabled = false;
    bool mainDisabled = false;
    bool visibleInOwnerlessBox = false;
    bool enabledInOwnerlessBox = false;
    // Both mode 4 message boxes are awaited by the standard dialog window class in the order they
    // open: the refusal first, then the success box. Each is closed by pressing its OK button.
    if (l.mode == 4) {
      ui.ExpectWindow("#32770", [&](HWND box) {
        // Read while the box is open; the matching checks run only after ShowModal returns.
        dialogDisabled = !IsWindowEnabled(dialog->Handle);
        mainDisabled = !IsWindowEnabled(main->Handle);
        Screenshot("refusal");
        SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      });
      ui.ExpectWindow("#32770", [&](HWND box) {
        // ModalResult is already mrOk here, yet the dialog must still be shown, because ShowModal
        // cannot return before this box closes.
        visibleInOwnerlessBox = IsWindowVisible(dialog->Handle) != FALSE;
        enabledInOwnerlessBox = IsWindowEnabled(dialog->Handle) != FALSE;
        SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      });
    }
    // Modes 2 and 3 close through Cancel (Escape and Button2); modes 1 and 5 through Enter on the
    // default OK, and mode 4 through btnOk.
    int expected = l.mode == 2 || l.mode == 3 ? mrCancel : mrOk;
    EXPECT_EQ(dialog->ShowModal(), expected);
    if (l.mode == 1 || l.mode == 5) {
      // The edit is still readable after the modal loop ends, because the dialog is freed only at
      // the end of the iteration.
      EXPECT_EQ(Find<TEdit>(dialog.get(), "Edit1")->Text, String("口令pw"));
    }
    if (l.mode == 4) {
      EXPECT_TRUE(dialogDisabled) << "Application->MessageBox disables the dialog";
      EXPECT_TRUE(mainDisabled) << "and the main form";
      EXPECT_TRUE(visibleInOwnerlessBox) << "ModalResult set before a box waits for the box";
      EXPECT_TRUE(enabledInOwnerlessBox) << "MessageBoxA(NULL, ...) disables nothing";
      EXPECT_EQ(Find<TComboBox>(dialog.get(), "cobSort")->Text, String("光盘工具"));
    }
  }
}

} // namespace
