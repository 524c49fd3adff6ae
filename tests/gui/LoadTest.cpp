/*
 * Checks the loading panel's fixed look: borderless, stay-on-top, 206 by 52, a bevel of 2, and its
 * caption and font. It also checks that the label can be recaptioned while the panel is shown and
 * that Close hides the panel.
 */
#include "gui/Load.h"

#include <gtest/gtest.h>
#include <vcl.h>

#include "testing/UiScript.h"

namespace {

using namespace vcl;
using qnvmain::TfrmLoad;

TEST(LoadingPanel, ABorderlessPanelOnTopWithItsText) {
  TfrmLoad* panel = CreateForm<TfrmLoad>(nullptr);
  EXPECT_EQ(panel->BorderStyle, TFormBorderStyle::bsNone);
  EXPECT_EQ(panel->FormStyle, TFormStyle::fsStayOnTop);
  EXPECT_EQ(panel->Width, 206);
  EXPECT_EQ(panel->Height, 52);
  EXPECT_EQ(panel->Panel1->BevelWidth, 2);
  EXPECT_EQ(panel->Label1->Caption(), "正在载入资料. . .");
  EXPECT_EQ(panel->Label1->Font->Height, -16);
  panel->Panel1->Color = 15198183;
  panel->Show();
  qnvuser::testing::Screenshot("loading panel");
  panel->Label1->Caption = "保存资源列表 . . .";
  qnvuser::testing::Screenshot("saving panel");
  panel->Close();
  EXPECT_FALSE(panel->Visible);
  delete panel;
}

} // namespace
