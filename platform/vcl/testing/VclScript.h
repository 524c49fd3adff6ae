// The GUI test kit's part for the class library: a form's modal loop expected by its class, the
// action getting the form itself, a popup menu's choice by caption, and components found by name.
#pragma once

#include <QMenu>
#include <QtTest/QTest>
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

// A menu item's text as the user reads it: without the shortcut column and the "&" marks.
inline std::string MenuText(const QString& text) {
  QString plain = text.section(QLatin1Char('\t'), 0, 0);
  QString out;
  for (qsizetype i = 0; i < plain.size(); ++i) {
    if (plain[i] == QLatin1Char('&') && i + 1 < plain.size()) {
      ++i;
    }
    out += plain[i];
  }
  return out.toStdString();
}

// The next nested loop is a popup menu (Popup, TrackPopupMenu); the user chooses the item of that
// caption ("&" marks and the shortcut left out), clicking it when it is on the menu itself. A
// missing or disabled item fails and cancels the menu.
inline void ExpectMenu(qnvuser::testing::UiScript& script, std::string caption) {
  script.ExpectWindow("#32768", [caption](HWND window) {
    QWidget* holder = qnvuser::WidgetOf(window);
    QMenu* menu = holder != nullptr
                      ? holder->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly)
                      : nullptr;
    QAction* found = nullptr;
    bool onTop = false;
    std::string seen;
    std::function<void(QMenu*, bool)> search = [&](QMenu* m, bool top) {
      for (QAction* a : m->actions()) {
        if (found != nullptr) {
          return;
        }
        if (a->isSeparator()) {
          continue;
        }
        seen += " \"" + MenuText(a->text()) + "\"";
        if (a->menu() != nullptr) {
          search(a->menu(), false);
        } else if (MenuText(a->text()) == caption) {
          found = a;
          onTop = top;
        }
      }
    };
    if (menu != nullptr) {
      search(menu, true);
    }
    if (found == nullptr || !found->isEnabled()) {
      ADD_FAILURE() << "the menu has no " << (found != nullptr ? "enabled " : "") << "item \""
                    << caption << "\"; items:" << seen;
      qnvuser::EndModalLoop(window, 0);
      return;
    }
    if (onTop) {
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(found).center());
    } else {
      found->trigger();
    }
  });
}

// A component of the owner by name, of the given class; fails the test when there is none.
template <typename T> T* Find(TComponent* owner, const std::string& name) {
  auto* found = dynamic_cast<T*>(owner->FindComponent(name));
  EXPECT_NE(found, nullptr) << "no " << name;
  return found;
}

} // namespace vcl::testing
