// Menu bars: a QMenuBar above a top-level's client, SM_CYMENU high inside the window's rectangle.
// A bar item's popup runs in the same "#32768" loop as TrackPopupMenu (Windows' menu loop is
// modal too), below the item; the choice is a posted WM_COMMAND.
#include <QMenuBar>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPointer>
#include <QTimer>
#include <map>

#include "Internal.h"

namespace qnvuser {

namespace {

// A bar item opens its menu at the press, as Windows' menu bar does.
class BarWidget : public QMenuBar {
public:
  explicit BarWidget(QWidget* parent) : QMenuBar(parent) {}

protected:
  void mousePressEvent(QMouseEvent* event) override {
    QAction* action = actionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && action != nullptr && action->isEnabled()) {
      event->accept();
      action->trigger();
      return;
    }
    QMenuBar::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

struct Bar {
  HMENU menu = nullptr;
  QPointer<QMenuBar> widget;
};

// GUI thread only.
std::map<HWND, Bar>& Bars() {
  static auto* bars = new std::map<HWND, Bar>;
  return *bars;
}

// The bar's items, from the menu's top row.
void FillBar(HWND window, Bar& bar) {
  QMenuBar* widget = bar.widget;
  widget->clear();
  int count = GetMenuItemCount(bar.menu);
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    GetMenuStringA(bar.menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    UINT state = GetMenuState(bar.menu, static_cast<UINT>(i), MF_BYPOSITION);
    // A popup's state holds its item count in the high byte, where MF_SEPARATOR's bit lies.
    if ((state & MF_POPUP) == 0 && (state & MF_SEPARATOR) != 0) {
      continue;
    }
    QAction* action = widget->addAction(QString::fromUtf8(text));
    action->setEnabled((state & (MF_GRAYED | MF_DISABLED)) == 0);
    HMENU menu = bar.menu;
    QObject::connect(action, &QAction::triggered, widget, [window, menu, i, action, widget] {
      QRect item = widget->actionGeometry(action);
      QPoint below = widget->mapToGlobal(item.bottomLeft());
      // The loop starts after the bar's own click has been handled.
      QTimer::singleShot(0, widget, [window, menu, i, below] {
        Guarded([&] {
          HMENU popup = GetSubMenu(menu, i);
          if (popup != nullptr) {
            RunMenuLoop(popup, TPM_LEFTALIGN | TPM_TOPALIGN, below.x(), below.y(), window,
                        static_cast<UINT>(i));
          } else if (UINT id = GetMenuItemID(menu, i); id != static_cast<UINT>(-1)) {
            PostMessageA(window, WM_COMMAND, static_cast<WORD>(id), 0);
          }
        });
      });
    });
  }
}

// Keeps the bar as wide as its window.
class BarSizer : public QObject {
public:
  BarSizer(QWidget* outer, QMenuBar* bar) : QObject(bar), bar_(bar) { outer->installEventFilter(this); }
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Resize && bar_) {
      bar_->setGeometry(0, 0, static_cast<QResizeEvent*>(event)->size().width(), bar_->height());
    }
    return false;
  }

private:
  QPointer<QMenuBar> bar_;
};

// Puts the client below the bar (or back to the whole area).
void PlaceBelowBar(HWND window, bool withBar) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->outer) {
    return;
  }
  b->menuRow = withBar ? GetSystemMetrics(SM_CYMENU) : 0;
  PlaceClient(*b);
}

} // namespace

bool AttachMenuBar(HWND window, HMENU menu) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->topLevel || !b->outer) {
    return false;
  }
  Bar& bar = Bars()[window];
  bar.menu = menu;
  if (menu == nullptr) {
    delete bar.widget.data();
    Bars().erase(window);
    PlaceBelowBar(window, false);
    return true;
  }
  if (!bar.widget) {
    bar.widget = new BarWidget(b->outer);
    bar.widget->setNativeMenuBar(false);
    new BarSizer(b->outer, bar.widget);
    // Items as low as the row Windows gives a menu bar, so they all fit in it.
    bar.widget->setStyleSheet("QMenuBar::item { padding: 1px 6px; }");
  }
  bar.widget->setGeometry(0, 0, b->outer->width(), GetSystemMetrics(SM_CYMENU));
  bar.widget->setFixedHeight(GetSystemMetrics(SM_CYMENU));
  FillBar(window, bar);
  bar.widget->show();
  PlaceBelowBar(window, true);
  return true;
}

bool IsMenuBarWidget(const QWidget* widget) {
  return qobject_cast<const QMenuBar*>(widget) != nullptr;
}

void DropMenuBar(HWND window) {
  auto it = Bars().find(window);
  if (it == Bars().end()) {
    return;
  }
  HMENU menu = it->second.menu;
  Bars().erase(it);
  // The window's menu goes with it, as Windows destroys it.
  if (IsMenu(menu)) {
    DestroyMenu(menu);
  }
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu) {
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  if (hMenu != nullptr && !IsMenu(hMenu)) {
    return Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  }
  if (!OnGuiThread() || OwnedElsewhere(hWnd)) {
    return Fail(ERROR_INVALID_THREAD_ID, FALSE);
  }
  // The menu it had is the caller's again (Windows does not destroy it here).
  return AttachMenuBar(hWnd, hMenu) ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
}

HMENU WINAPI GetMenu(HWND hWnd) {
  auto it = Bars().find(hWnd);
  return it != Bars().end() ? it->second.menu : nullptr;
}

BOOL WINAPI DrawMenuBar(HWND hWnd) {
  auto it = Bars().find(hWnd);
  if (it == Bars().end() || !it->second.widget) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  FillBar(hWnd, it->second);
  return TRUE;
}

BOOL WINAPI CheckMenuRadioItem(HMENU hMenu, UINT first, UINT last, UINT check, UINT flags) {
  if (first > last || check < first || check > last) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  bool found = false;
  for (UINT item = first; item <= last; ++item) {
    UINT* state = MenuItemFlags(hMenu, item, flags & MF_BYPOSITION);
    if (state == nullptr) {
      continue;
    }
    found = found || item == check;
    *state = item == check ? (*state | MF_CHECKED) : (*state & ~static_cast<UINT>(MF_CHECKED));
  }
  return found ? TRUE : Fail(ERROR_INVALID_PARAMETER, FALSE);
}

} // extern "C"
