/*
 * Tests of the class library's components and controls: owner lists and name lookup, window
 * handles made on first use, message maps in the window procedure chain, click and mouse routing,
 * and layout by Align, Anchors and Constraints. The helper classes record what happens, either in
 * the shared gEvents list or in their own seen list. Tests that read gEvents clear it before the
 * steps they check. Cases run from tables under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/UiScript.h"

namespace {

using namespace vcl;

// Shared by the TNoted destructors, the CreateWnd overrides, FrontProc and the replaced
// WindowProc. The tests compare the order of its entries.
std::vector<std::string> gEvents;

// A component that says when it goes.
class TNoted : public TComponent {
public:
  using TComponent::TComponent;
  // This body runs before TComponent's own destructor, so an owner's entry comes before the
  // entries of the components it then frees.
  ~TNoted() override { gEvents.push_back("free " + GetName()); }
};

// A top-level window for the tests, as a form will be.
class TTestWindow : public TWinControl {
public:
  using TWinControl::TWinControl;

protected:
  void CreateParams(TCreateParams& Params) override {
    TWinControl::CreateParams(Params);
    // Style is replaced rather than extended, so the window is top-level. WS_VISIBLE is set only
    // if Visible is already true when the window is made.
    Params.Style = WS_OVERLAPPEDWINDOW | (GetVisible() ? WS_VISIBLE : 0);
  }
  // Records when the library makes this control's window; HandlesAreMadeWhenFirstNeeded checks the
  // order of these entries.
  void CreateWnd() override { gEvents.push_back("window " + GetName()); }
};

// A windowed child control that records its creation. The layout test also uses it as an aligned
// panel.
class TTestPanel : public TWinControl {
public:
  using TWinControl::TWinControl;

protected:
  void CreateWnd() override { gEvents.push_back("window " + GetName()); }
};

// A control with no window of its own; mouse input reaches it only through its parent.
class TBox : public TGraphicControl {
public:
  using TGraphicControl::TGraphicControl;
};

// kBase is handled only in TMapped, kDerived only in TMappedMore, and kBoth in both maps.
constexpr UINT kBase = WM_USER + 1;
constexpr UINT kDerived = WM_USER + 2;
constexpr UINT kBoth = WM_USER + 3;

class TMapped : public TTestWindow {
public:
  using TTestWindow::TTestWindow;
  // Names of the handlers that ran, in order; tests clear it before each message.
  std::vector<std::string> seen;

protected:
  void WMBase(TMessage& m) {
    seen.push_back("base");
    m.Result = 11;
  }
  void WMBothBase(TMessage& m) {
    seen.push_back("both in base");
    m.Result = 31;
  }

  // END_MESSAGE_MAP names TTestWindow as the next stop for numbers not listed here; the unhandled
  // case shows they end in DefWindowProcA.
  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(kBase, TMessage, WMBase)
  VCL_MESSAGE_HANDLER(kBoth, TMessage, WMBothBase)
  END_MESSAGE_MAP(TTestWindow)
};

class TMappedMore : public TMapped {
public:
  using TMapped::TMapped;
  // Taken at construction. The number is not a compile-time constant, so it cannot be a map entry
  // and is matched in WndProc instead.
  UINT registered = RegisterWindowMessageA("VclControlsTest");

  void WndProc(TMessage& m) override {
    // Checked before either map runs, so this message returns 77 and leaves seen empty.
    if (m.Msg == registered) {
      m.Result = 77;
      return;
    }
    TMapped::WndProc(m);
  }

protected:
  void WMDerived(TMessage& m) {
    seen.push_back("derived");
    m.Result = 22;
  }
  void WMBothOnce(TMessage& m) {
    seen.push_back("both in derived");
    // Hands the same message to TMapped's map, where WMBothBase sets the result to 31; this
    // handler records itself first and never sets a result.
    TMapped::Dispatch(&m);
  }

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(kDerived, TMessage, WMDerived)
  VCL_MESSAGE_HANDLER(kBoth, TMessage, WMBothOnce)
  END_MESSAGE_MAP(TMapped)
};

std::string ClassOf(HWND window) {
  // Zero-filled, so a failed lookup returns an empty string.
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

TEST(VclComponents, NamesOwnersAndFreeing) {
  gEvents.clear();
  auto* owner = new TNoted(nullptr);
  owner->Name = "Owner";
  auto* a = new TNoted(owner);
  a->Name = "Edit1";
  auto* b = new TNoted(owner);
  b->Name = "Button1";
  auto* c = new TNoted(owner);
  c->Name = "Label1";
  // Components are listed in the order they were made, so index 1 is b.
  EXPECT_EQ(owner->ComponentCount, 3);
  EXPECT_EQ(owner->Components(1), b);
  EXPECT_EQ(b->Owner, owner);

  struct Case {
    const char* name;
    const char* lookup;
    TComponent* expected;
  } const kLookups[] = {
      {"exact", "Edit1", a},
      {"ASCII case ignored", "bUTTON1", b},
      {"absent", "Memo1", nullptr},
      {"empty", "", nullptr},
  };
  for (const Case& k : kLookups) {
    SCOPED_TRACE(k.name);
    // Lookup ignores ASCII case; an absent or empty name gives nullptr.
    EXPECT_EQ(owner->FindComponent(k.lookup), k.expected);
  }

  // A taken name, in any case, is refused and the old name stays.
  EXPECT_THROW(b->Name = "EDIT1", EComponentError);
  EXPECT_EQ(b->Name, "Button1");
  // Index 3 is one past the three components, so it throws.
  EXPECT_THROW((void)owner->Components(3), EComponentError);

  // One freed alone leaves its owner's list; the owner frees the rest last-first.
  delete b;
  EXPECT_EQ(owner->ComponentCount, 2);
  EXPECT_EQ(owner->FindComponent("Button1"), nullptr);
  // At this point gEvents holds only "free Button1" from deleting b.
  delete owner;
  // The owner's own destructor body runs first; its components go after it, the last made first.
  EXPECT_EQ(gEvents,
            (std::vector<std::string>{"free Button1", "free Owner", "free Label1", "free Edit1"}));
}

TEST(VclControls, HandlesAreMadeWhenFirstNeeded) {
  gEvents.clear();
  auto form = std::make_unique<TTestWindow>(nullptr);
  form->Name = "Form";
  form->Caption = "VCL handles";
  auto* panel = new TTestPanel(form.get());
  panel->Name = "Panel";
  panel->Parent = form.get();
  auto* inner = new TTestPanel(form.get());
  inner->Name = "Inner";
  inner->Parent = panel;
  auto* button = new TButton(form.get());
  button->Name = "Button";
  button->Parent = form.get();
  button->Caption = "&OK";

  // Construction makes no window, so nothing finds one yet.
  EXPECT_FALSE(form->HandleAllocated());
  EXPECT_FALSE(inner->HandleAllocated());
  EXPECT_EQ(FindWindowA("TTestWindow", "VCL handles"), nullptr);

  // The innermost handle first read makes its parents' first, then the children in order.
  HWND innerWindow = inner->Handle;
  EXPECT_EQ(gEvents, (std::vector<std::string>{"window Form", "window Panel", "window Inner"}));
  EXPECT_TRUE(button->HandleAllocated());
  EXPECT_EQ(GetParent(innerWindow), panel->Handle());
  EXPECT_EQ(GetParent(button->Handle), form->Handle());
  EXPECT_EQ(ClassOf(form->Handle), "TTestWindow");
  EXPECT_EQ(ClassOf(button->Handle), "TButton");
  EXPECT_EQ(FindWindowA("TTestWindow", "VCL handles"), form->Handle());
  EXPECT_EQ(TWinControl::FindControl(button->Handle), button);

  // Properties go to the window, and what the window holds comes back.
  char text[32] = {};
  GetWindowTextA(button->Handle, text, sizeof text);
  EXPECT_STREQ(text, "&OK");
  SetWindowTextA(button->Handle, "Cancel");
  EXPECT_EQ(button->Caption, "Cancel");
  // A width of -5 is stored as 0, so the client rectangle comes back 0 wide and 30 high.
  button->SetBounds(10, 20, -5, 30);
  EXPECT_EQ(button->Width, 0); // a negative size is none
  RECT r{};
  GetClientRect(button->Handle, &r);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(r.bottom, 30);
  button->Enabled = false;
  EXPECT_FALSE(IsWindowEnabled(button->Handle));
  form->Visible = true;
  ShowWindow(form->Handle, SW_SHOW);
  button->Visible = false;
  EXPECT_FALSE(IsWindowVisible(button->Handle));
  // The panel stays visible because the form was shown; only the button was hidden.
  EXPECT_TRUE(IsWindowVisible(panel->Handle));

  // A control freed alone takes its window and leaves its parent.
  HWND panelWindow = panel->Handle;
  // Inner's window goes with the panel's, and Inner is no longer found through the form even
  // though the form owns it. The form's controls drop from two (panel, button) to one.
  delete panel;
  EXPECT_FALSE(IsWindow(panelWindow));
  EXPECT_FALSE(IsWindow(innerWindow));
  EXPECT_EQ(form->ControlCount, 1);
  EXPECT_EQ(form->FindComponent("Inner"), nullptr);
}

TEST(VclControls, MessageMapsInTheWindowChain) {
  auto form = std::make_unique<TMappedMore>(nullptr);
  form->Caption = "maps";
  HWND window = form->Handle;
  struct Case {
    const char* name;
    UINT msg;
    LRESULT result;
    std::vector<std::string> seen;
  } const kCases[] = {
      {"derived map", kDerived, 22, {"derived"}},
      {"ancestor's map after the derived one", kBase, 11, {"base"}},
      {"both maps, the derived first", kBoth, 31, {"both in derived", "both in base"}},
      {"a registered number in WndProc", form->registered, 77, {}},
      {"unhandled: DefWindowProcA answers", WM_GETTEXTLENGTH, 4, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    form->seen.clear();
    EXPECT_EQ(SendMessageA(window, c.msg, 0, 0), c.result);
    EXPECT_EQ(form->seen, c.seen);
  }
  // Perform runs the same chain without the window.
  form->seen.clear();
  // Perform sends no window message, but the same derived map runs and returns 22.
  EXPECT_EQ(form->Perform(kDerived, 0, 0), 22);
  EXPECT_EQ(form->seen, std::vector<std::string>{"derived"});
}

LRESULT CALLBACK FrontProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
WNDPROC gPrevious = nullptr;

// Records only kDerived but passes every message to the procedure it replaced, so the library
// still sees them all.
LRESULT CALLBACK FrontProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kDerived) {
    gEvents.push_back("subclass");
  }
  return CallWindowProcA(gPrevious, window, msg, wParam, lParam);
}

TEST(VclControls, WindowProcReplacedAndSubclassInFront) {
  auto form = std::make_unique<TMappedMore>(nullptr);
  HWND window = form->Handle;
  gEvents.clear();
  TWndMethod old = form->WindowProc;
  // The saved method is called for every message, so the maps still run after the recording.
  form->WindowProc = [&](TMessage& m) {
    if (m.Msg == kDerived) {
      gEvents.push_back("replaced");
    }
    old(m);
  };
  // A later subclass (as the skin makes) runs before the class library's procedure.
  gPrevious = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FrontProc)));
  ASSERT_NE(gPrevious, nullptr);
  form->seen.clear();
  EXPECT_EQ(SendMessageA(window, kDerived, 0, 0), 22);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"subclass", "replaced"}));
  EXPECT_EQ(form->seen, std::vector<std::string>{"derived"});
  // Puts the library's procedure back before the form and its window go.
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gPrevious));
}

TEST(VclControls, ButtonClickComesBackAsCnCommand) {
  auto form = std::make_unique<TTestWindow>(nullptr);
  form->SetBounds(100, 100, 300, 200);
  auto* button = new TButton(form.get());
  button->Parent = form.get();
  button->SetBounds(20, 20, 80, 25);
  int clicks = 0;
  TObject* sender = nullptr;
  button->OnClick = [&](TObject* s) {
    ++clicks;
    sender = s;
  };
  ShowWindow(form->Handle, SW_SHOW);

  // Three routes are counted: a simulated user click, BM_CLICK, and the parent's WM_COMMAND
  // carrying BN_CLICKED and the button's handle.
  qnvuser::testing::Click(button->Handle); // the user's click, through Qt and the translator
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, button);
  SendMessageA(button->Handle, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 2);
  // The parent's WM_COMMAND is what reaches the button.
  SendMessageA(form->Handle, WM_COMMAND, MAKELONG(0, BN_CLICKED),
               reinterpret_cast<LPARAM>(button->Handle()));
  EXPECT_EQ(clicks, 3);
  button->Enabled = false;
  // A disabled button does not call OnClick, so the count stays at 3.
  qnvuser::testing::Click(button->Handle);
  EXPECT_EQ(clicks, 3);
}

TEST(VclControls, ParentHandsTheMouseToControlsWithoutWindows) {
  auto form = std::make_unique<TTestWindow>(nullptr);
  form->SetBounds(100, 100, 300, 200);
  auto* under = new TBox(form.get());
  under->Parent = form.get();
  under->SetBounds(10, 10, 100, 50);
  auto* over = new TBox(form.get());
  over->Parent = form.get();
  over->SetBounds(50, 20, 100, 50);
  std::vector<std::string> seen;
  auto record = [&](const char* who) {
    // who points to a string literal, so capturing it by value outlives the call to record.
    return [&seen, who](TObject*, TMouseButton, TShiftState, int x, int y) {
      seen.push_back(std::string(who) + " " + std::to_string(x) + "," + std::to_string(y));
    };
  };
  under->OnMouseDown = record("under");
  over->OnMouseDown = record("over");
  int clicks = 0;
  over->OnClick = [&](TObject*) { ++clicks; };
  form->OnMouseDown = record("form");
  HWND window = form->Handle;
  ShowWindow(window, SW_SHOW);

  struct Case {
    const char* name;
    int x, y;
    const char* expected;
  } const kCases[] = {
      {"the lower control alone", 20, 15, "under 10,5"},
      {"the upper control where both are", 60, 30, "over 10,10"},
      {"the form where none is", 5, 150, "form 5,150"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(c.x, c.y));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELONG(c.x, c.y));
    EXPECT_EQ(seen, std::vector<std::string>{c.expected});
  }
  // Only the second case pressed and released on over, so one click.
  EXPECT_EQ(clicks, 1);
  // A press on a control and a release outside it is no click; the release still goes to it.
  over->OnMouseUp = record("over up");
  seen.clear();
  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(60, 30));
  SendMessageA(window, WM_LBUTTONUP, 0, MAKELONG(5, 150));
  // The release is reported to over in its own coordinates: 5-50=-45 and 150-20=130.
  EXPECT_EQ(seen, (std::vector<std::string>{"over 10,10", "over up -45,130"}));
  EXPECT_EQ(clicks, 1);
  // A hidden control is passed over.
  over->Visible = false;
  seen.clear();
  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(60, 30));
  SendMessageA(window, WM_LBUTTONUP, 0, MAKELONG(60, 30));
  // With over hidden, under gets the press: 60-10, 30-10 gives 50,20.
  EXPECT_EQ(seen, std::vector<std::string>{"under 50,20"});
}

} // namespace

namespace {

struct Rect {
  int l, t, w, h;
  bool operator==(const Rect&) const = default;
};

// Lets gtest print a Rect when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.l << "," << r.t << " " << r.w << "x" << r.h << ")";
}

Rect RectOf(TControl* c) {
  return {c->Left, c->Top, c->Width, c->Height};
}

// Parent is assigned last, after bounds, visibility and Align have been set.
TTestPanel* Aligned(TForm* form, TAlign align, Rect r, bool visible = true) {
  auto* p = new TTestPanel(form);
  p->SetBounds(r.l, r.t, r.w, r.h);
  p->Visible = visible;
  p->Align = align;
  p->Parent = form;
  return p;
}

TEST(VclLayout, AlignAnchorsAndConstraints) {
  struct Case {
    const char* name;
    std::function<std::vector<TControl*>(TForm*)> build;
    // Every case here with w == 0 uses {0, 0, 0, 0}.
    Rect resizeTo; // the form's new bounds, or w == 0 for none
    std::vector<Rect> expected;
  } const kCases[] = {
      {"each align, in the order top, bottom, left, right, client",
       [](TForm* f) {
         return std::vector<TControl*>{
             Aligned(f, TAlign::alClient, {0, 0, 5, 5}), Aligned(f, TAlign::alRight, {0, 0, 60, 5}),
             Aligned(f, TAlign::alLeft, {0, 0, 50, 5}), Aligned(f, TAlign::alBottom, {0, 0, 5, 20}),
             Aligned(f, TAlign::alTop, {0, 0, 5, 30})};
       },
       {0, 0, 0, 0},
       {{50, 30, 290, 250},
        {340, 30, 60, 250},
        {0, 30, 50, 250},
        {0, 280, 400, 20},
        {0, 0, 400, 30}}},
      {"a group by position: the upper top panel first",
       [](TForm* f) {
         return std::vector<TControl*>{Aligned(f, TAlign::alTop, {0, 100, 5, 10}),
                                       Aligned(f, TAlign::alTop, {0, 0, 5, 20}),
                                       Aligned(f, TAlign::alBottom, {0, 0, 5, 7}),
                                       Aligned(f, TAlign::alBottom, {0, 290, 5, 9})};
       },
       {0, 0, 0, 0},
       {{0, 20, 400, 10}, {0, 0, 400, 20}, {0, 284, 400, 7}, {0, 291, 400, 9}}},
      {"hidden ones are skipped",
       [](TForm* f) {
         return std::vector<TControl*>{Aligned(f, TAlign::alTop, {0, 0, 5, 40}, false),
                                       Aligned(f, TAlign::alTop, {0, 50, 5, 20}),
                                       Aligned(f, TAlign::alClient, {0, 0, 5, 5})};
       },
       {0, 0, 0, 0},
       {{0, 0, 5, 40}, {0, 0, 400, 20}, {0, 20, 400, 280}}},
      {"anchors keep their distances when the form grows",
       [](TForm* f) {
         auto* stretch = Aligned(f, TAlign::alNone, {10, 10, 100, 50});
         stretch->Anchors = akLeft | akRight | akBottom;
         auto* corner = Aligned(f, TAlign::alNone, {300, 250, 40, 20});
         corner->Anchors = akRight | akBottom;
         auto* fixed = Aligned(f, TAlign::alNone, {5, 5, 10, 10});
         return std::vector<TControl*>{stretch, corner, fixed};
       },
       {0, 0, 500, 350},
       {{10, 60, 200, 50}, {400, 300, 40, 20}, {5, 5, 10, 10}}},
      {"constraints clamp every bound change",
       [](TForm* f) {
         auto* left = new TTestPanel(f);
         left->Constraints = TSizeConstraints{20, 0, 0, 0};
         left->SetBounds(0, 0, 5, 10);
         left->Align = TAlign::alLeft;
         left->Parent = f;
         auto* client = new TTestPanel(f);
         client->Constraints = TSizeConstraints{0, 0, 100, 50};
         client->Align = TAlign::alClient;
         client->Parent = f;
         return std::vector<TControl*>{left, client};
       },
       {0, 0, 0, 0},
       {{0, 0, 20, 300}, {20, 0, 100, 50}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case runs twice, with and without shown windows, and must give the same bounds both
    // times.
    for (bool windowed : {false, true}) {
      SCOPED_TRACE(windowed ? "with windows" : "before the windows");
      auto form = std::make_unique<TForm>(nullptr);
      // With no border, the client area matches the 400x300 bounds the expected rectangles assume.
      form->BorderStyle = TFormBorderStyle::bsNone;
      form->SetBounds(0, 0, 400, 300);
      if (windowed) {
        form->Show();
      }
      // Aligning is held off while the case builds its controls and runs at EnableAlign.
      form->DisableAlign();
      std::vector<TControl*> controls = c.build(form.get());
      form->EnableAlign();
      if (c.resizeTo.w != 0) {
        form->SetBounds(c.resizeTo.l, c.resizeTo.t, c.resizeTo.w, c.resizeTo.h);
      }
      ASSERT_EQ(controls.size(), c.expected.size());
      for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(RectOf(controls[i]), c.expected[i]) << "control " << i;
        // Only visible controls are compared with their windows; a hidden one keeps bounds that no
        // window needs to show.
        if (windowed && controls[i]->Visible) {
          RECT r{};
          // Every build function makes TTestPanel objects, so the cast holds.
          HWND h = static_cast<TWinControl*>(controls[i])->Handle;
          GetWindowRect(h, &r);
          POINT origin{r.left, r.top};
          // Converts the window's screen position to the form's client coordinates, the space the
          // expected rectangles use.
          ScreenToClient(form->Handle, &origin);
          EXPECT_EQ((Rect{origin.x, origin.y, r.right - r.left, r.bottom - r.top}), c.expected[i])
              << "the window of control " << i;
        }
      }
    }
  }
}

} // namespace
