// The drag manager between the class library's own controls, driven offscreen by the mouse as
// the user drags: press, moves (the pressed control's, as a press grabs the mouse), release.
#include <QLineEdit>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvuser/User.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::Drag;
using qnvuser::testing::Hand;
using qnvuser::testing::Key;

std::string Name(TObject* object) {
  auto* component = dynamic_cast<TComponent*>(object);
  return object == nullptr ? "none" : component != nullptr ? component->GetName() : "?";
}

const char* StateName(TDragState state) {
  switch (state) {
  case TDragState::dsDragEnter:
    return "enter";
  case TDragState::dsDragLeave:
    return "leave";
  default:
    return "move";
  }
}

std::string At(int x, int y) {
  return std::to_string(x) + "," + std::to_string(y);
}

// A target with its own part of the drag, as a list marks its drop target.
class TRecordingPanel : public TPanel {
public:
  using TPanel::TPanel;
  std::vector<std::string> notices;

protected:
  void DragTargetNotify(TDragMessage message, int X, int Y, bool accepted) override {
    static const char* const kNames[] = {"enter", "leave", "move", "drop", "cancel"};
    notices.push_back(std::string(kNames[static_cast<int>(message)]) + " " + At(X, Y) +
                      (accepted ? " accepted" : ""));
  }
};

// A form with a source, targets that accept it, one that refuses, a windowless one and one
// without a handler; every handler writes to the log.
struct DragForm {
  DragForm() : form(std::make_unique<TForm>(nullptr)) {
    form->SetBounds(100, 100, 620, 320);
    discs = Add<TPanel>("discs", 10, 10, 150, 100);
    drives = Add<TPanel>("drives", 200, 10, 150, 100);
    refuses = Add<TPanel>("refuses", 390, 10, 150, 100);
    plain = Add<TPanel>("plain", 10, 200, 150, 60);
    recorder = Add<TRecordingPanel>("recorder", 200, 150, 150, 100);
    edit = Add<TEdit>("edit", 390, 150, 150, 24);
    label = Add<TLabel>("label", 10, 130, 150, 40);
    label->AutoSize = false;
    label->Caption = "光盘夹";
    discs->DragMode = TDragMode::dmAutomatic;
    edit->Text = "D:\\images\\disc.qni";
    for (TControl* target : std::vector<TControl*>{drives, refuses, label, recorder}) {
      target->OnDragOver = [this, target](TObject* sender, TObject* source, int x, int y,
                                          TDragState state, bool& accept) {
        log.push_back(Name(sender) + " " + StateName(state) + " " + Name(source) + " " + At(x, y));
        accept = target != refuses && source == discs;
      };
      target->OnDragDrop = [this](TObject* sender, TObject* source, int x, int y) {
        log.push_back(Name(sender) + " drop " + Name(source) + " " + At(x, y));
      };
    }
    for (TControl* source : std::vector<TControl*>{discs, edit, label}) {
      source->OnEndDrag = [this](TObject* sender, TObject* target, int x, int y) {
        log.push_back("end " + Name(sender) + " " + Name(target) + " " + At(x, y));
      };
    }
    form->Show();
  }

  template <typename T> T* Add(const char* name, int left, int top, int width, int height) {
    auto* control = new T(form.get());
    control->Name = name;
    control->SetBounds(left, top, width, height);
    control->Parent = form.get();
    return control;
  }

  std::unique_ptr<TForm> form;
  TPanel* discs;
  TPanel* drives;
  TPanel* refuses;
  TPanel* plain;
  TRecordingPanel* recorder;
  TEdit* edit;
  TLabel* label;
  std::vector<std::string> log;
};

HCURSOR Cursor(LPCSTR name) {
  return LoadCursorA(nullptr, name);
}

TEST(VclDrag, DropsOnAcceptingTargetsWindowedOrNot) {
  struct Case {
    const char* name;
    const char* target;
    POINT at; // in the form's client area
    std::vector<std::string> log;
  } const kCases[] = {
      {"a windowed target",
       "drives",
       {250, 70},
       {"drives enter discs 50,60", "drives drop discs 50,60", "end discs drives 50,60"}},
      {"a windowless target through the control under the point",
       "label",
       {40, 150},
       {"label enter discs 30,20", "label drop discs 30,20", "end discs label 30,20"}},
      {"a refusing target",
       "refuses",
       {400, 20},
       {"refuses enter discs 10,10", "end discs none 0,0"}},
      {"a control without OnDragOver refuses", "plain", {20, 220}, {"end discs none 0,0"}},
      {"the form itself refuses", "form", {600, 300}, {"end discs none 0,0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DragForm f;
    Drag(f.discs->Handle, {20, 20}, f.form->Handle, c.at);
    EXPECT_EQ(f.log, c.log);
    EXPECT_FALSE(f.discs->Dragging());
  }
}

TEST(VclDrag, PointerShowsWhetherTheTargetAccepts) {
  DragForm f;
  Hand hand;
  struct Step {
    const char* over;
    HWND window;
    POINT at;
    LPCSTR cursor;
  } const kSteps[] = {
      {"the source itself (no handler)", f.discs->Handle, {40, 20}, IDC_NO},
      {"an accepting target", f.drives->Handle, {20, 20}, IDC_ARROW},
      {"a refusing target", f.refuses->Handle, {20, 20}, IDC_NO},
      {"an accepting windowless target", f.form->Handle, {20, 140}, IDC_ARROW},
  };
  hand.Press(f.discs->Handle, {20, 20});
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.over);
    hand.Move(s.window, s.at);
    EXPECT_EQ(GetCursor(), Cursor(s.cursor));
    // The window the pointer is over asks again: the drag's shape stays.
    SendMessageA(s.window, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.window),
                 MAKELONG(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), Cursor(s.cursor));
  }
  hand.Release(f.refuses->Handle, {20, 20});
  EXPECT_EQ(f.log.back(), "end discs none 0,0");
  EXPECT_FALSE(f.discs->Dragging());
  // After the drag, the pointer's own shape again.
  SendMessageA(f.refuses->Handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(f.refuses->Handle()),
               MAKELONG(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), Cursor(IDC_ARROW));
}

TEST(VclDrag, EscapeCancelsWithoutATarget) {
  DragForm f;
  Hand hand;
  hand.Press(f.discs->Handle, {20, 20});
  hand.Move(f.drives->Handle, {30, 30});
  EXPECT_EQ(GetCursor(), Cursor(IDC_ARROW));
  std::size_t before = f.log.size();
  Key(f.edit->Handle, VK_ESCAPE);
  ASSERT_EQ(f.log.size(), before + 1);
  EXPECT_EQ(f.log.back(), "end discs none 0,0");
  EXPECT_FALSE(f.discs->Dragging());
  // The rest of the gesture is a plain one: no drop, no second end.
  hand.Move(f.drives->Handle, {40, 40});
  hand.Release(f.drives->Handle, {40, 40});
  EXPECT_EQ(f.log.size(), before + 1);
  EXPECT_EQ(f.edit->Text(), "D:\\images\\disc.qni") << "the edit did not take the Escape";
}

// When a press becomes a drag: the mode as it is after OnMouseDown, and the distance.
TEST(VclDrag, PressDragsByModeAndThreshold) {
  enum class Begin { None, Immediate, Threshold30 };
  struct Case {
    const char* name;
    TDragMode mode;        // before the press
    TDragMode inMouseDown; // what OnMouseDown sets
    Begin begin;           // what OnMouseDown calls
    int dx;                // the move with the button down
    bool drags;
  } const kCases[] = {
      {"manual does not drag", TDragMode::dmManual, TDragMode::dmManual, Begin::None, 60, false},
      {"automatic: 4 pixels is no drag", TDragMode::dmAutomatic, TDragMode::dmAutomatic,
       Begin::None, 4, false},
      {"automatic: 5 pixels drag", TDragMode::dmAutomatic, TDragMode::dmAutomatic, Begin::None, 5,
       true},
      {"made automatic in OnMouseDown", TDragMode::dmManual, TDragMode::dmAutomatic, Begin::None, 5,
       true},
      {"made manual in OnMouseDown", TDragMode::dmAutomatic, TDragMode::dmManual, Begin::None, 60,
       false},
      {"BeginDrag(false, 30): 29 pixels", TDragMode::dmManual, TDragMode::dmManual,
       Begin::Threshold30, 29, false},
      {"BeginDrag(false, 30): 30 pixels", TDragMode::dmManual, TDragMode::dmManual,
       Begin::Threshold30, 30, true},
      {"BeginDrag(true): at once", TDragMode::dmManual, TDragMode::dmManual, Begin::Immediate, 0,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DragForm f;
    f.discs->DragMode = c.mode;
    std::vector<std::string> mouse;
    f.discs->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
      mouse.push_back("down");
      f.discs->DragMode = c.inMouseDown;
      if (c.begin != Begin::None) {
        f.discs->BeginDrag(c.begin == Begin::Immediate, c.begin == Begin::Immediate ? -1 : 30);
      }
    };
    f.discs->OnMouseMove = [&](TObject*, TShiftState, int x, int) {
      mouse.push_back("move " + std::to_string(x));
    };
    f.discs->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
      mouse.push_back("up");
    };
    // The source is its own target here, accepting nothing: a drag shows as its enter.
    f.discs->OnDragOver = [&](TObject* sender, TObject*, int, int, TDragState state, bool& accept) {
      f.log.push_back(Name(sender) + " " + StateName(state));
      accept = false;
    };
    Hand hand;
    hand.Press(f.discs->Handle, {20, 20});
    // Armed by the press: by the mode OnMouseDown left, or by its BeginDrag.
    EXPECT_EQ(f.discs->Dragging(),
              c.inMouseDown == TDragMode::dmAutomatic || c.begin != Begin::None);
    if (c.dx > 0) {
      hand.Move(f.discs->Handle, {20 + c.dx, 20});
    }
    hand.Release(f.discs->Handle, {20 + c.dx, 20});
    // A drag takes the moves and the release from the source's own handlers.
    std::vector<std::string> expected;
    std::vector<std::string> expectedMouse{"down"};
    if (c.drags) {
      expected = {"discs enter", "end discs none 0,0"};
    } else {
      if (c.dx > 0) {
        expectedMouse.push_back("move " + std::to_string(20 + c.dx));
      }
      expectedMouse.push_back("up");
    }
    EXPECT_EQ(f.log, expected);
    EXPECT_EQ(mouse, expectedMouse);
    EXPECT_FALSE(f.discs->Dragging());
  }
}

// A target's own part sees each enter end in exactly one leave, drop or cancel.
TEST(VclDrag, TargetHookFollowsThePointer) {
  struct Case {
    const char* name;
    bool escape;
    bool refuse;
    std::vector<std::string> notices;
  } const kCases[] = {
      {"dropped",
       false,
       false,
       {"enter 10,10 accepted", "move 20,10 accepted", "leave 20,-130 accepted",
        "enter 30,40 accepted", "drop 30,40 accepted"}},
      {"cancelled by Escape",
       true,
       false,
       {"enter 10,10 accepted", "move 20,10 accepted", "leave 20,-130 accepted",
        "enter 30,40 accepted", "cancel 30,40"}},
      {"released where it refuses",
       false,
       true,
       {"enter 10,10", "move 20,10", "leave 20,-130", "enter 30,40", "cancel 30,40"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DragForm f;
    if (c.refuse) {
      f.recorder->OnDragOver = [](TObject*, TObject*, int, int, TDragState, bool& accept) {
        accept = false;
      };
    }
    Hand hand;
    hand.Press(f.discs->Handle, {20, 20});
    hand.Move(f.discs->Handle, {40, 20});
    hand.Move(f.recorder->Handle, {10, 10});
    hand.Move(f.recorder->Handle, {20, 10});
    hand.Move(f.drives->Handle, {20, 10});
    hand.Move(f.recorder->Handle, {30, 40});
    if (c.escape) {
      Key(f.form->Handle, VK_ESCAPE);
    }
    hand.Release(f.recorder->Handle, {30, 40});
    // A leave is told where the pointer went, in the left control's coordinates.
    std::vector<std::string> notices = f.recorder->notices;
    EXPECT_EQ(notices, c.notices);
  }
}

// Once the drag has started, the source's own control sees no more moves: an edit dragged
// from selects no text.
TEST(VclDrag, SourceSelectsNothingOnceDragging) {
  for (bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "dragged" : "selected by press and move");
    DragForm f;
    f.edit->DragMode = automatic ? TDragMode::dmAutomatic : TDragMode::dmManual;
    auto* line = qnvuser::ClientOf(f.edit->Handle)->findChild<QLineEdit*>();
    if (line == nullptr) {
      line = dynamic_cast<QLineEdit*>(qnvuser::ClientOf(f.edit->Handle));
    }
    ASSERT_NE(line, nullptr);
    Hand hand;
    hand.Press(f.edit->Handle, {4, 12});
    hand.Move(f.edit->Handle, {60, 12});
    std::string selected = line->selectedText().toStdString();
    hand.Move(f.refuses->Handle, {140, 30});
    hand.Release(f.refuses->Handle, {140, 30});
    if (automatic) {
      EXPECT_EQ(selected, "");
      EXPECT_EQ(f.log,
                (std::vector<std::string>{"refuses enter edit 140,30", "end edit none 0,0"}));
    } else {
      EXPECT_EQ(selected.rfind("D:\\images\\", 0), 0U) << selected;
      EXPECT_TRUE(f.log.empty());
    }
  }
}

// A target that its own drop handler frees is forgotten: its part is not told of the drop, and
// the source hears of no target.
TEST(VclDrag, TargetFreedByItsDropIsForgotten) {
  DragForm f;
  std::vector<std::string>* log = &f.log;
  f.recorder->OnDragDrop = [log, &f](TObject*, TObject*, int, int) {
    TRecordingPanel* self = f.recorder;
    f.recorder = nullptr;
    log->push_back("freed");
    delete self; // nothing of the handler is used after this
  };
  Drag(f.discs->Handle, {20, 20}, f.form->Handle, {230, 180});
  EXPECT_EQ(f.log, (std::vector<std::string>{"recorder enter discs 30,30", "freed",
                                             "end discs none 0,0"}));
  EXPECT_EQ(f.form->FindComponent("recorder"), nullptr);
}

} // namespace
