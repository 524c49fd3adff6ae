// TNotebook (one page shown, OnPageChanged once per change and never while its form is made) and
// TRadioGroup (buttons in columns, ItemIndex -1 for none, one OnClick per change).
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
using qnvuser::testing::Screenshot;

// A form whose construction code sets the pages and the choice, as a form's stored properties
// are read.
class TPagesForm : public TForm {
public:
  // Both event handlers are attached before the PageIndex and ItemIndex assignments below, so an
  // empty pageChanges or choices after CreateForm means those assignments raised no event while
  // the form was being made.
  explicit TPagesForm(TComponent* AOwner) : TForm(AOwner) {
    SetBounds(120, 120, 420, 260);
    SetText("pages");
    nbUpdate = new TNotebook(this);
    nbUpdate->Name = "nbUpdate";
    nbUpdate->Parent = this;
    nbUpdate->SetBounds(0, 0, 420, 200);
    for (const char* page : {"SelectUpdate", "LocalUpdate", "FileSelected", "UpdateDone"}) {
      nbUpdate->Pages->Add(page);
    }
    // The handler reads PageIndex when the event fires, so each entry is the page just switched
    // to.
    nbUpdate->OnPageChanged = [this](TObject*) { pageChanges.push_back(nbUpdate->PageIndex); };
    // Going to page 1 and back to 0 makes two real changes during construction that must stay
    // silent, and it leaves the form starting on page 0.
    nbUpdate->PageIndex = 1;
    nbUpdate->PageIndex = 0;
    rgSelect = new TRadioGroup(this);
    rgSelect->Name = "rgSelect";
    // The group's parent is page 0, so it is shown only while that page is the active one.
    rgSelect->Parent = nbUpdate->Page(0);
    rgSelect->Caption = "选择升级方式";
    rgSelect->SetBounds(10, 10, 380, 60);
    // With two columns and two items, the buttons sit side by side, as the second test checks.
    rgSelect->Columns = 2;
    rgSelect->Items->Add("从本地硬盘升级");
    rgSelect->Items->Add("从Internet升级");
    rgSelect->OnClick = [this](TObject*) { choices.push_back(rgSelect->ItemIndex); };
    // Item 1 is chosen during construction, so Button(1) starts checked and choices stays empty.
    rgSelect->ItemIndex = 1;
  }

  TNotebook* nbUpdate;
  TRadioGroup* rgSelect;
  // Each PageIndex reported by OnPageChanged, in order.
  std::vector<int> pageChanges;
  // Each ItemIndex reported by OnClick, in order.
  std::vector<int> choices;
};

TEST(VclPages, NotebookShowsOnePageAndTellsEachChange) {
  auto* form = CreateForm<TPagesForm>(nullptr);
  // The form is created with a nullptr owner, so this unique_ptr is what frees it.
  std::unique_ptr<TPagesForm> owner(form);
  EXPECT_TRUE(form->pageChanges.empty()) << "no change while the form is made";
  form->Show();
  EXPECT_EQ(form->nbUpdate->PageIndex, 0);
  EXPECT_EQ(form->nbUpdate->ActivePage, String("SelectUpdate"));
  EXPECT_TRUE(form->nbUpdate->Page(0)->Visible);
  EXPECT_FALSE(form->nbUpdate->Page(1)->Visible);

  // The cases run in order on one form, so each expected log is cumulative. Setting the same page
  // again, an unknown name, or index 4 (one past the last of the four pages) leaves both the page
  // and the log as they were. A name matches regardless of case, so "updatedone" goes to page 3.
  struct Case {
    const char* name;
    std::function<void()> act;
    int page;
    std::vector<int> changes;
  } const kCases[] = {
      {"by index", [&] { form->nbUpdate->PageIndex = 2; }, 2, {2}},
      {"the same page again", [&] { form->nbUpdate->PageIndex = 2; }, 2, {2}},
      {"by name, any case", [&] { form->nbUpdate->ActivePage = "updatedone"; }, 3, {2, 3}},
      {"no such name", [&] { form->nbUpdate->ActivePage = "Nowhere"; }, 3, {2, 3}},
      {"no such index", [&] { form->nbUpdate->PageIndex = 4; }, 3, {2, 3}},
      {"back", [&] { form->nbUpdate->PageIndex = 1; }, 1, {2, 3, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(form->nbUpdate->PageIndex, c.page);
    EXPECT_EQ(form->pageChanges, c.changes);
    // Exactly one of the four pages is shown, checked both through the Visible property and
    // through the native window.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(form->nbUpdate->Page(i)->Visible, i == c.page) << i;
      EXPECT_EQ(IsWindowVisible(form->nbUpdate->Page(i)->Handle) != FALSE, i == c.page) << i;
    }
  }
  EXPECT_EQ(form->nbUpdate->Pages->Strings[3], String("UpdateDone"));
  // Objects[i] holds the page control, the same one that Page(i) returns.
  EXPECT_EQ(form->nbUpdate->Pages->Objects[1], form->nbUpdate->Page(1));
}

TEST(VclPages, RadioGroupButtonsInColumnsAndOneClickPerChange) {
  auto* form = CreateForm<TPagesForm>(nullptr);
  std::unique_ptr<TPagesForm> owner(form);
  form->Show();
  TRadioGroup* group = form->rgSelect;
  EXPECT_TRUE(form->choices.empty()) << "no click while the form is made";
  // Two items give exactly buttons 0 and 1, and an index past them yields nullptr.
  ASSERT_NE(group->Button(0), nullptr);
  ASSERT_NE(group->Button(1), nullptr);
  EXPECT_EQ(group->Button(2), nullptr);
  EXPECT_TRUE(group->Button(1)->Checked);
  EXPECT_FALSE(group->Button(0)->Checked);
  // Two columns: side by side on one row.
  EXPECT_EQ(group->Button(0)->Top, group->Button(1)->Top);
  // This is Left0 + Width0 <= Left1, so the first button ends at or before the point where the
  // second begins, and they do not overlap.
  EXPECT_LT(group->Button(0)->Left + group->Button(0)->Width, group->Button(1)->Left + 1);
  EXPECT_EQ(group->Button(0)->Caption, String("从本地硬盘升级"));
  // The native window text matches the item string.
  EXPECT_EQ(String(group->Button(0)->GetText()), group->Items->Strings[0]);
  // The test stops here if PumpUntil never sees the button's window become visible.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(group->Button(0)->Handle) != FALSE; }));
  Screenshot("radio group");

  // Clicking the unchecked button 0 moves ItemIndex to 0, unchecks button 1, and fires exactly one
  // OnClick.
  Click(group->Button(0)->Handle);
  EXPECT_EQ(group->ItemIndex, 0);
  EXPECT_EQ(form->choices, (std::vector<int>{0}));
  EXPECT_FALSE(group->Button(1)->Checked);
  // Clicking the button that is already checked changes nothing and fires no event.
  Click(group->Button(0)->Handle);
  EXPECT_EQ(form->choices, (std::vector<int>{0})) << "no change, no click";
  // Outside construction, setting ItemIndex in code fires OnClick, and BM_GETCHECK confirms the
  // native check state.
  group->ItemIndex = 1;
  EXPECT_EQ(form->choices, (std::vector<int>{0, 1}));
  EXPECT_EQ(SendMessageA(group->Button(1)->Handle, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Setting -1 unchecks every button, and the log shows it raises no OnClick.
  group->ItemIndex = -1;
  EXPECT_EQ(group->ItemIndex, -1);
  EXPECT_FALSE(group->Button(0)->Checked);
  EXPECT_FALSE(group->Button(1)->Checked);
  EXPECT_EQ(form->choices, (std::vector<int>{0, 1}));
  // One column: one below the other.
  group->Columns = 1;
  EXPECT_EQ(group->Button(0)->Left, group->Button(1)->Left);
  EXPECT_LT(group->Button(0)->Top, group->Button(1)->Top);
  // Deleting item 0 removes one button, and the old item 1 becomes Button(0) with its caption.
  group->Items->Delete(0);
  EXPECT_EQ(group->Button(1), nullptr);
  EXPECT_EQ(group->Button(0)->Caption, String("从Internet升级"));
}

} // namespace
