/*
 * Checks standard controls against their window state: a check box's OnClick and three-state
 * cycle, and radio buttons that clear only siblings with the same parent. It also checks a timer
 * that fires only while enabled with a nonzero interval, and a panel whose alClient child sits
 * inside its border and bevels. Each test makes its own form with ShownForm.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/UiScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::PumpUntil;

// A shown form with no owner; the controls it owns are freed with it when the unique_ptr goes.
std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 300, 200);
  form->Show();
  return form;
}

TEST(VclStdCtrls, CheckBoxClicksOncePerChange) {
  auto form = ShownForm();
  auto* box = new TCheckBox(form.get());
  box->Parent = form.get();
  box->Caption = "自动运行";
  box->SetBounds(10, 10, 120, 20);
  std::vector<TCheckBoxState> clicks;
  box->OnClick = [&](TObject*) { clicks.push_back(box->State); };
  HWND window = box->Handle;

  // The cases run in order on one box, so each expects the cumulative click count.
  struct Case {
    const char* name;
    std::function<void()> act;
    TCheckBoxState state;
    std::size_t clicks;
  } const kCases[] = {
      {"the user's click toggles", [&] { Click(window); }, TCheckBoxState::cbChecked, 1},
      {"the program's change clicks too", [&] { box->Checked = false; },
       TCheckBoxState::cbUnchecked, 2},
      {"no change, no click", [&] { box->Checked = false; }, TCheckBoxState::cbUnchecked, 2},
      {"grayed between when allowed",
       [&] {
         box->AllowGrayed = true;
         Click(window);
       },
       TCheckBoxState::cbGrayed, 3},
      {"then checked", [&] { Click(window); }, TCheckBoxState::cbChecked, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(box->State, c.state);
    // The window's check state must equal State taken as a number.
    EXPECT_EQ(SendMessageA(window, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.state));
    EXPECT_EQ(clicks.size(), c.clicks);
  }
  // The box uses BS_3STATE, not an automatic style, so the control keeps the check state itself.
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK, BS_3STATE);
}

TEST(VclStdCtrls, RadioButtonClearsItsSiblings) {
  auto form = ShownForm();
  auto* group = new TGroupBox(form.get());
  group->Parent = form.get();
  group->Caption = "图标";
  group->SetBounds(10, 10, 200, 120);
  std::vector<TRadioButton*> radios;
  std::vector<std::string> clicks;
  for (int i = 0; i < 3; ++i) {
    auto* r = new TRadioButton(form.get());
    r->Parent = group;
    r->SetBounds(10, 20 + 25 * i, 150, 20);
    r->Caption = "选项" + std::to_string(i);
    // Each handler captures its own i by value and shares clicks by reference.
    r->OnClick = [&clicks, i](TObject*) { clicks.push_back("click " + std::to_string(i)); };
    radios.push_back(r);
  }
  auto* outside = new TRadioButton(form.get());
  outside->Parent = form.get();
  outside->SetBounds(10, 150, 100, 20);
  outside->Checked = true;
  clicks.clear();

  // Setting Checked from the program fires OnClick too, giving the first entry.
  radios[0]->Checked = true;
  Click(radios[2]->Handle);
  EXPECT_FALSE(radios[0]->Checked);
  EXPECT_TRUE(radios[2]->Checked);
  EXPECT_EQ(SendMessageA(radios[0]->Handle, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(radios[2]->Handle, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(outside->Checked) << "another parent's radio button stays";
  Click(radios[2]->Handle); // already checked: no change, no click
  EXPECT_EQ(clicks, (std::vector<std::string>{"click 0", "click 2"}));
}

TEST(VclStdCtrls, TimerFiresWhileEnabledWithAnInterval) {
  auto form = ShownForm();
  auto* timer = new TTimer(form.get());
  int fired = 0;
  timer->OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, timer);
    ++fired;
  };
  timer->Interval = 20;
  // The timer needs no Enabled call here, so setting the interval is enough to start it; two
  // firings must come within 3 seconds.
  EXPECT_TRUE(PumpUntil([&] { return fired >= 2; }, 3000));
  struct Case {
    const char* name;
    bool enabled;
    unsigned interval;
  } const kCases[] = {{"disabled", false, 20}, {"interval 0 is off", true, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    timer->Enabled = c.enabled;
    timer->Interval = c.interval;
    // Each case waits 150 ms and expects no firing at all.
    fired = 0;
    EXPECT_FALSE(PumpUntil([&] { return fired > 0; }, 150));
  }
  // Both a nonzero interval and Enabled must hold for the timer to run again.
  timer->Interval = 20;
  timer->Enabled = true;
  EXPECT_TRUE(PumpUntil([&] { return fired > 0; }, 3000));
}

TEST(VclStdCtrls, PanelLaysOutInsideItsBevels) {
  auto form = ShownForm();
  auto* panel = new TPanel(form.get());
  panel->Parent = form.get();
  panel->SetBounds(0, 0, 200, 100);
  panel->BevelInner = TPanelBevel::bvLowered;
  panel->BevelWidth = 2;
  panel->BorderWidth = 3;
  auto* inner = new TPanel(form.get());
  inner->Parent = panel;
  inner->Align = TAlign::alClient;
  // Border 3, outer and inner bevel 2 each: 7 on every side.
  EXPECT_EQ(inner->Left, 7);
  EXPECT_EQ(inner->Top, 7);
  // 200 − 2 × 7 = 186 wide and 100 − 2 × 7 = 86 tall.
  EXPECT_EQ(inner->Width, 186);
  EXPECT_EQ(inner->Height, 86);
  // Without the outer bevel only the border 3 and the inner bevel 2 remain: 5 on each side, 200 −
  // 10 = 190 wide.
  panel->BevelOuter = TPanelBevel::bvNone;
  EXPECT_EQ(inner->Left, 5);
  EXPECT_EQ(inner->Width, 190);
}

} // namespace
