/*
 * Checks the eject confirmation dialog. It takes the client colour set before it is created, shows
 * its fixed message, and puts the drive letter and disc name given to SetDiscLabels into its
 * labels. Each of its four buttons, and a close from the window manager, ends ShowModal with its
 * own modal result.
 */
#include "gui/Ejectdisk.h"

#include <gtest/gtest.h>
#include <vcl.h>

#include "gui/Mainwnd.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"
#include "tests/gui/RecordingControlLibrary.h"

namespace {

using namespace vcl;
using qnvmain::TEjectDiskForm;
using qnvuser::testing::Click;
using qnvuser::testing::Screenshot;
using qnvuser::testing::UiScript;

class EjectDisk : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before the form is created, because the first test expects the form to carry this
    // colour.
    qnvmain::ClientColor = 15198183;
    Application->CreateForm(main);
    form = CreateForm<TEjectDiskForm>(main);
  }
  // The dialog is owned by the main form, so deleting main frees it too.
  void TearDown() override { delete main; }
  qnvmaintest::RecordingControlLibrary control;
  qnvmain::TfmQNVDR* main = nullptr;
  TEjectDiskForm* form = nullptr;
};

TEST_F(EjectDisk, TheFormTakesTheClientColourAndTheDiscsLabels) {
  EXPECT_EQ(form->Caption(), "确认弹出加密光盘");
  EXPECT_EQ(form->Color, 15198183);
  EXPECT_EQ(form->BorderStyle, TFormBorderStyle::bsDialog);
  EXPECT_EQ(form->LabelMsg->Caption(), "设有密码，建议将其弹出。");
  EXPECT_EQ(form->LabelVolume->Width, 600);
  EXPECT_EQ(form->LabelMsg->Width, 600);
  form->SetDiscLabels('F', "软件 2003");
  EXPECT_EQ(form->LabelVolume->Caption(), "在虚拟光驱 F: 中光盘：");
  EXPECT_EQ(form->LabelName->Caption(), "软件 2003");
}

TEST_F(EjectDisk, EachButtonClosesWithItsAnswer) {
  struct Case {
    const char* caption;
    // A pointer to a member, so one table row can name both the button's caption check and the
    // button to click.
    TButton* TEjectDiskForm::*button;
    int result;
  } const kCases[] = {
      {"是 (&Y)", &TEjectDiskForm::ButtonEject, mrIgnore},
      {"全部 (&A)", &TEjectDiskForm::ButtonEjectAll, mrRetry},
      {"否 (&N)", &TEjectDiskForm::ButtonKeep, mrAbort},
      {"取消 (&C)", &TEjectDiskForm::ButtonKeepAll, mrCancel},
  };
  form->SetDiscLabels('E', "加密的光盘");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.caption);
    TButton* button = form->*c.button;
    EXPECT_EQ(button->Caption(), c.caption);
    UiScript ui;
    vcl::testing::ExpectForm<TEjectDiskForm>(ui, [&](TEjectDiskForm& shown) {
      Screenshot("eject dialog");
      Click((shown.*c.button)->Handle);
    });
    // The mapping is: eject gives mrIgnore, eject all gives mrRetry, keep gives mrAbort, and keep
    // all gives mrCancel.
    EXPECT_EQ(form->ShowModal(), c.result);
  }
  // The window manager's close answers as "取消 (&C)".
  UiScript ui;
  vcl::testing::ExpectForm<TEjectDiskForm>(
      ui, [](TEjectDiskForm& shown) { qnvuser::testing::CloseByUser(shown.Handle); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
}

} // namespace
