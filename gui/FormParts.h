// The pieces the program's dialogs are built of, placed as a form designer would place them.
#pragma once

#include <vcl.h>

namespace qnvmain {

// A component with its owner, name, parent and bounds.
template <typename T>
T* MakeComponent(vcl::TComponent* owner, vcl::TWinControl* parent, const char* name, int left,
                 int top, int width, int height) {
  auto* c = new T(owner);
  c->Name = name;
  c->Parent = parent;
  c->SetBounds(left, top, width, height);
  return c;
}

// "取消(&C)": the cancel button, which closes the dialog with no change.
inline vcl::TButton* MakeCancelButton(vcl::TComponent* owner, vcl::TWinControl* parent,
                                      const char* name, int left, int top) {
  auto* button = MakeComponent<vcl::TButton>(owner, parent, name, left, top, 75, 25);
  button->Caption = "取消(&C)";
  button->Cancel = true;
  button->ModalResult = vcl::mrCancel;
  return button;
}

} // namespace qnvmain
