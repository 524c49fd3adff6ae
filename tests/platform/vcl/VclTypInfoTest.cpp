// Properties by name (ASCII case ignored, of the class the instance is) and the end of a form's
// construction: each component's Loaded in the order made, then OnCreate.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/UiScript.h"

namespace {

using namespace vcl;

// Loaded and OnCreate append here in the order they run; each test clears it first.
std::vector<std::string> gEvents;

class TLoadRecorder : public TComponent {
public:
  using TComponent::TComponent;
  // Records csLoading as it stood right after construction inside the form's constructor.
  bool loadingAtStart = false;

protected:
  // Appends " loading" when csLoading is still set during Loaded; the expected list in the test
  // has no suffix, so the flag has been cleared by then.
  void Loaded() override {
    gEvents.push_back("Loaded " + GetName() +
                      ((GetComponentState() & csLoading) != 0 ? " loading" : ""));
  }
};

class TRecordedForm : public TForm {
public:
  explicit TRecordedForm(TComponent* AOwner) : TForm(AOwner) {
    first = new TLoadRecorder(this);
    first->Name = "first";
    // Read inside the form's constructor, while CreateForm is still building the form, so
    // csLoading must be set.
    first->loadingAtStart = (first->GetComponentState() & csLoading) != 0;
    auto* second = new TLoadRecorder(this);
    second->Name = "second";
    // Set last; the test expects it to run only after every component's Loaded.
    OnCreate = [](TObject*) { gEvents.push_back("OnCreate"); };
  }
  TLoadRecorder* first;
};

TEST(VclTypInfo, LoadedRunsForEachComponentBeforeOnCreate) {
  gEvents.clear();
  // CreateForm finishes construction: Loaded for first and then second in creation order, followed
  // by OnCreate.
  std::unique_ptr<TRecordedForm> form(CreateForm<TRecordedForm>(nullptr));
  EXPECT_TRUE(form->first->loadingAtStart);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"Loaded first", "Loaded second", "OnCreate"}));
  // After construction the form itself no longer carries csLoading.
  EXPECT_EQ(form->GetComponentState() & csLoading, 0u);
  // Made afterwards: not loading, and no Loaded.
  auto* late = new TLoadRecorder(form.get());
  // A component added after construction never sees csLoading and gets no Loaded call; gEvents is
  // cleared below before anything else is recorded.
  EXPECT_EQ(late->GetComponentState() & csLoading, 0u);
  // A form made without CreateForm has been made once it shows.
  gEvents.clear();
  auto plain = std::make_unique<TForm>(nullptr);
  auto* recorder = new TLoadRecorder(plain.get());
  recorder->Name = "plain";
  // For a form made with make_unique, Show is what runs the pending Loaded. No OnCreate is
  // assigned, so only one line appears.
  plain->Show();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"Loaded plain"}));
}

TEST(VclTypInfo, PropertiesByName) {
  auto form = std::make_unique<TForm>(nullptr);
  auto* button = new TButton(form.get());
  button->Parent = form.get();
  auto* edit = new TEdit(form.get());
  edit->Parent = form.get();
  auto* memo = new TMemo(form.get());
  memo->Parent = form.get();
  auto* view = new TListView(form.get());
  view->Parent = form.get();
  // Two columns make a collection of count 2, which the collection checks below rely on.
  view->Columns->Add()->Caption = "站点名称";
  view->Columns->Add()->Caption = "速度系数";
  auto* group = new TRadioGroup(form.get());
  group->Parent = form.get();

  // Names in any ASCII case; a property the class does not have is none.
  struct Case {
    const char* name;
    TObject* instance;
    const char* property;
    bool exists;
    TTypeKind kind;
  } const kCases[] = {
      {"a button's caption", button, "caption", true, TTypeKind::tkLString},
      {"an edit has no caption", edit, "Caption", false, TTypeKind::tkLString},
      {"an edit's text", edit, "TEXT", true, TTypeKind::tkLString},
      {"every control's hint", memo, "Hint", true, TTypeKind::tkLString},
      {"the font", button, "Font", true, TTypeKind::tkClass},
      {"a memo's lines", memo, "lines", true, TTypeKind::tkClass},
      {"ParentFont", edit, "parentfont", true, TTypeKind::tkEnumeration},
      {"a view's columns are a collection", view, "Columns", true, TTypeKind::tkClass},
      {"a radio group's columns are a number", group, "Columns", true, TTypeKind::tkInteger},
      {"unknown", button, "Colour", false, TTypeKind::tkLString},
      {"a font's name", button->GetFont(), "Name", true, TTypeKind::tkLString},
  };
  // SCOPED_TRACE names the failing case. The kind is compared only when the property is expected
  // to exist and was found.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TPropInfo* info = GetPropInfo(c.instance, c.property);
    EXPECT_EQ(info != nullptr, c.exists);
    if (info != nullptr && c.exists) {
      EXPECT_EQ(info->Kind, c.kind);
    }
  }
  // A null instance yields no property rather than a crash.
  EXPECT_EQ(GetPropInfo(nullptr, "Caption"), nullptr);

  // Setting and reading use different ASCII case than the property name; both reach the same
  // Caption.
  SetStrProp(button, "CAPTION", "开始下载");
  EXPECT_EQ(button->Caption, String("开始下载"));
  EXPECT_EQ(GetStrProp(button, "caption"), String("开始下载"));
  // ParentFont is an enumeration, so it goes through the ordinal accessors; 0 reads back as false.
  SetOrdProp(edit, "ParentFont", 0);
  EXPECT_FALSE(edit->ParentFont);
  EXPECT_EQ(GetOrdProp(edit, "ParentFont"), 0);
  EXPECT_EQ(GetObjectProp(button, "Font"), button->GetFont());
  EXPECT_EQ(GetObjectProp(memo, "Lines"), memo->GetLines());
  // Setting a property the class lacks throws EPropertyError, and so does reading a string
  // property through GetOrdProp.
  EXPECT_THROW(SetStrProp(edit, "Caption", "x"), EPropertyError);
  EXPECT_THROW(GetOrdProp(button, "Caption"), EPropertyError);

  TObject* columns = GetObjectProp(view, "Columns");
  EXPECT_EQ(GetCollectionCount(columns), 2);
  // Anything that is not a collection reports -1, not 0.
  EXPECT_EQ(GetCollectionCount(button), -1);
  // Valid indices run 0..count-1, so with two columns both 2 and -1 yield null.
  EXPECT_EQ(GetCollectionItem(columns, 2), nullptr);
  EXPECT_EQ(GetCollectionItem(columns, -1), nullptr);
  ASSERT_NE(GetCollectionItem(columns, 1), nullptr);
  // The collection item is itself reached by name, and the change shows in the list view's own
  // column.
  SetStrProp(GetCollectionItem(columns, 1), "Caption", "Speed");
  EXPECT_EQ(view->Columns->Items(1)->Caption, String("Speed"));
}

} // namespace
