// The GUI test kit's part for the class library: a form's modal loop expected by its class, the
// action getting the form itself, components found by name, and where a list's items and a
// tree's nodes are for the mouse.
#pragma once

#include <commctrl.h>
#include <cstring>
#include <functional>
#include <string>
#include <vcl.h>

#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace vcl::testing {

// The next nested loop is ShowModal of a form of class T; the action runs inside it.
template <typename T>
void ExpectForm(qnvuser::testing::UiScript& script, std::function<void(T& form)> action) {
  script.ExpectWindow(WindowClassNameOf(typeid(T)), [action](HWND window) {
    auto* form = dynamic_cast<T*>(TWinControl::FindControl(window));
    if (form == nullptr) {
      ADD_FAILURE() << "the loop's window is no form of the expected class";
      qnvuser::EndModalLoop(window, 0);
      return;
    }
    action(*form);
  });
}

// Popup menus are the window layer's: its kit answers them.
using qnvuser::testing::ExpectMenu;

// A component of the owner by name, of the given class; fails the test when there is none.
template <typename T> T* Find(TComponent* owner, const std::string& name) {
  auto* found = dynamic_cast<T*>(owner->FindComponent(name));
  EXPECT_NE(found, nullptr) << "no " << name;
  return found;
}

// The centre of an item's rectangle in the view's client area.
inline POINT ItemPoint(TListView* list, const TListItem* item) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageA(list->Handle, LVM_GETITEMRECT, static_cast<WPARAM>(item->Index),
               reinterpret_cast<LPARAM>(&r));
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A point on a node's text in the view's client area.
inline POINT NodePoint(TTreeView* tree, const TTreeNode* node) {
  RECT r{};
  HTREEITEM item = node->ItemId;
  std::memcpy(&r, &item, sizeof item);
  SendMessageA(tree->Handle, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  return POINT{r.left + 5, (r.top + r.bottom) / 2};
}

} // namespace vcl::testing
