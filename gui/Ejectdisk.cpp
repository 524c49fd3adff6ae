/*
 * Builds the exit-time eject dialog entirely in code: three labels stacked 22 pixels apart and
 * four buttons. Each button closes the dialog with its own modal result: kEjectThis, kEjectAll,
 * kKeepThis or kKeepAll. SetDiscLabels fills the drive letter and the disc's name before the
 * dialog is shown. At creation the dialog takes the shared ClientColor.
 */
#include "gui/Ejectdisk.h"

#include "gui/Mainwnd.h"
#include "gui/logic/ExitEject.h"

namespace qnvmain {

using namespace vcl;

namespace {

// AutoSize is off, so each label keeps a fixed 300 by 18 box at x 16 whatever its caption.
TLabel* MakeLabel(TEjectDiskForm* form, const char* name, const char* caption, int top) {
  auto* label = new TLabel(form);
  label->Name = name;
  label->Parent = form;
  label->AutoSize = false;
  label->SetBounds(16, top, 300, 18);
  label->Caption = caption;
  return label;
}

} // namespace

TEjectDiskForm::TEjectDiskForm(TComponent* AOwner) : TForm(AOwner) {
  Name = "EjectDiskForm";
  Caption = "确认弹出加密光盘";
  BorderStyle = TFormBorderStyle::bsDialog;
  BorderIcons = biSystemMenu;
  Position = TPosition::poMainFormCenter;
  SetBounds(0, 0, 360, 150);
  LabelVolume = MakeLabel(this, "LabelVolume", "在虚拟光驱 D: 中光盘：", 14);
  LabelName = MakeLabel(this, "LabelName", "", 36);
  LabelMsg = MakeLabel(this, "LabelMsg", "设有密码，建议将其弹出。", 58);
  // Room for a long disc name beside them.
  LabelVolume->Width = 600;
  LabelMsg->Width = 600;
  struct ButtonDesign {
    const char* name;
    const char* caption;
    int result;
  };
  static constexpr ButtonDesign kButtons[] = {
      {"ButtonEject", "是 (&Y)", kEjectThis},
      {"ButtonEjectAll", "全部 (&A)", kEjectAll},
      {"ButtonKeep", "否 (&N)", kKeepThis},
      // Also what closing the dialog by its system menu answers.
      {"ButtonKeepAll", "取消 (&C)", kKeepAll},
  };
  TButton* made[4] = {};
  for (int i = 0; i < 4; ++i) {
    auto* button = new TButton(this);
    button->Name = kButtons[i].name;
    button->Parent = this;
    // Buttons sit 82 pixels apart, at x 16, 98, 180 and 262. The last one ends at 337, inside the
    // 360-wide dialog.
    button->SetBounds(16 + i * 82, 86, 75, 25);
    button->Caption = kButtons[i].caption;
    int result = kButtons[i].result;
    // The result is captured by value in each loop pass, so each of the four buttons answers its
    // own value rather than the last one's.
    button->OnClick = [this, result](TObject*) {
      Close();
      ModalResult = result;
    };
    made[i] = button;
  }
  ButtonEject = made[0];
  ButtonEjectAll = made[1];
  ButtonKeep = made[2];
  ButtonKeepAll = made[3];
  OnCreate = [this](TObject*) { FormCreate(); };
}

void TEjectDiskForm::FormCreate() {
  Color = ClientColor;
}

// For letter 'E', the first label reads "在虚拟光驱 E: 中光盘：". The letter is used as given, with no
// change of case.
void TEjectDiskForm::SetDiscLabels(char letter, const std::string& name) {
  LabelVolume->Caption = std::string("在虚拟光驱 ") + letter + ": 中光盘：";
  LabelName->Caption = name;
}

} // namespace qnvmain
