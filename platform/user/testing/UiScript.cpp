/*
 * Scripts the nested loops of the GUI kit and simulates user input. A UiScript hooks the modal
 * loop observer when it is built. Each loop that starts must match the class of the oldest queued
 * expectation; that expectation is then popped, guarded by a watchdog timer and run through a
 * zero-delay timer inside the loop. Mismatches and leftover expectations become gtest failures,
 * and the destructor hands the observer to one that fails every loop. The input helpers map an
 * HWND to the widget Qt would deliver to and send events through QTest or sendEvent, while
 * Screenshot saves grabs of the visible windows.
 */
#include "testing/UiScript.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <cstdlib>
#include <gtest/gtest.h>

#include "qnvuser/User.h"

namespace qnvuser::testing {

namespace {

constexpr int kDefaultWatchdogMs = 10000;

int WatchdogMs() {
  const char* value = std::getenv("QNV_UI_WATCHDOG_MS");
  // Unset, non-numeric or non-positive values fall back to the default: "abc" and "-5" both give
  // 10000 ms.
  int ms = value != nullptr ? std::atoi(value) : 0;
  return ms > 0 ? ms : kDefaultWatchdogMs;
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  // Longer names are cut to the buffer; the zeroed buffer gives an empty string when nothing is
  // written.
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  char text[4096] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Counts screenshots over the whole run, so file names stay unique and sort in the order they were
// taken.
int gShot = 0;

// Keeps only letters, digits, '-', '_' and '.': "Suite.Test-001-0-#32770" becomes
// "Suite.Test-001-0-_32770".
std::string Sanitized(std::string text) {
  for (char& c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    if (!plain) {
      c = '_';
    }
  }
  return text;
}

// Fails a loop that runs past the watchdog and ends it; the timer dies with the window.
void ArmWatchdog(HWND window) {
  QWidget* widget = WidgetOf(window);
  // Parenting the timer to the window's widget deletes it with the window; without a widget it has
  // no parent and deletes itself after firing.
  auto* timer = new QTimer(widget);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, [window, timer] {
    // A window that no longer exists is not reported or ended.
    if (IsWindow(window)) {
      ADD_FAILURE() << "the nested loop of " << ClassOf(window) << " \"" << TextOf(window)
                    << "\" still runs after " << WatchdogMs() << " ms";
      Screenshot("watchdog");
      EndModalLoop(window, 0);
    }
    if (timer->parent() == nullptr) {
      timer->deleteLater();
    }
  });
  timer->start(WatchdogMs());
}

UINT QtKeyOf(UINT vk, Qt::KeyboardModifiers modifiers, QString* text) {
  // Letters keep their virtual key as the Qt key, since Qt's letter keys use the uppercase ASCII
  // codes. Ctrl+C gives the text 0x03, Shift+C gives "C" and a plain C gives "c".
  if (vk >= 'A' && vk <= 'Z') {
    // The text the window system gives: a control character with Ctrl, the capital with Shift.
    char16_t c = (modifiers & Qt::ControlModifier) != 0 ? static_cast<char16_t>(vk - 'A' + 1)
                 : (modifiers & Qt::ShiftModifier) != 0 ? static_cast<char16_t>(vk)
                                                        : static_cast<char16_t>(vk - 'A' + 'a');
    *text = QString(QChar(c));
    return vk;
  }
  // Digits also share their code with Qt's key and give themselves as text; modifiers do not
  // change them.
  if (vk >= '0' && vk <= '9') {
    *text = QString(QChar(static_cast<char16_t>(vk)));
    return vk;
  }
  switch (vk) {
  case VK_RETURN:
    *text = "\r";
    return Qt::Key_Return;
  case VK_ESCAPE:
    *text = QString(QChar(0x1B));
    return Qt::Key_Escape;
  case VK_SPACE:
    *text = " ";
    return Qt::Key_Space;
  case VK_TAB:
    *text = "\t";
    return Qt::Key_Tab;
  case VK_BACK:
    *text = "\b";
    return Qt::Key_Backspace;
  case VK_LEFT:
    return Qt::Key_Left;
  case VK_RIGHT:
    return Qt::Key_Right;
  case VK_UP:
    return Qt::Key_Up;
  case VK_DOWN:
    return Qt::Key_Down;
  case VK_DELETE:
    return Qt::Key_Delete;
  case VK_HOME:
    return Qt::Key_Home;
  case VK_END:
    return Qt::Key_End;
  case VK_PRIOR:
    return Qt::Key_PageUp;
  case VK_NEXT:
    return Qt::Key_PageDown;
  case VK_F4:
    return Qt::Key_F4;
  default:
    // F1 to F24 are consecutive in both numberings, so VK_F1 + 4 maps to Qt::Key_F5. Any other key
    // gives 0 and no text.
    if (vk >= VK_F1 && vk <= VK_F1 + 23) {
      return Qt::Key_F1 + (vk - VK_F1);
    }
    return 0;
  }
}

QPoint PointIn(HWND window, POINT at, QWidget** widget) {
  *widget = ClientOf(window);
  if (*widget == nullptr) {
    return {};
  }
  // A negative coordinate selects the centre of the client widget, which is the input helpers'
  // default point.
  QPoint p = at.x < 0 || at.y < 0 ? (*widget)->rect().center() : QPoint(at.x, at.y);
  // As Qt delivers a mouse event: to the deepest widget under the point, here one of the
  // window's own parts (a view's viewport), not a child window.
  while (QWidget* part = (*widget)->childAt(p)) {
    QWidget* direct = part;
    // Climbs from the deepest widget to the current widget's direct child, so the point is mapped
    // one level at a time.
    while (direct->parentWidget() != *widget) {
      direct = direct->parentWidget();
    }
    // A part that belongs to another window stops the descent: the event goes to this window's own
    // part, not into a child window.
    if (WindowOf(direct) != window) {
      break;
    }
    p = direct->mapFromParent(p);
    *widget = direct;
  }
  return p;
}

// As Qt delivers a key: to the widget that takes the window's focus (a view inside a control).
QWidget* KeyTarget(HWND window) {
  QWidget* widget = ClientOf(window);
  // Follows focus proxies to the end of the chain, so a key reaches the inner widget that takes
  // the focus.
  while (widget != nullptr && widget->focusProxy() != nullptr) {
    widget = widget->focusProxy();
  }
  return widget;
}

} // namespace

struct UiScript::Expectation {
  std::string what;
  std::string className;
  std::function<void(HWND)> action;
};

// The observer captures this, so the script must stay alive while loops can start; the destructor
// replaces the observer before the deque is freed.
UiScript::UiScript() : expectations_(new std::deque<Expectation>) {
  SetModalLoopObserver([this](HWND window) { LoopStarted(window); });
}

UiScript::~UiScript() {
  // Each expectation still queued is a loop that never opened, and each one fails the test.
  for (const Expectation& e : *expectations_) {
    ADD_FAILURE() << "expected " << e.what << " did not come";
  }
  // After the script is gone, any nested loop fails, is screenshot and is ended, as with no script
  // at all.
  SetModalLoopObserver([](HWND window) {
    ADD_FAILURE() << "unexpected nested loop of " << ClassOf(window) << " \"" << TextOf(window)
                  << "\" (no script)";
    Screenshot("unexpected");
    EndModalLoop(window, 0);
  });
  delete expectations_;
}

void UiScript::ExpectBox(std::string text, std::string caption, int answer) {
  std::string what = "box \"" + caption + "\": \"" + text + "\"";
  // The what string names the box in failure messages, for example box "Save": "Save changes?".
  expectations_->push_back({what, "#32770", [text, caption, answer](HWND box) {
                              EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), text);
                              EXPECT_EQ(TextOf(box), caption);
                              HWND button = GetDlgItem(box, answer);
                              if (button == nullptr) {
                                ADD_FAILURE() << "the box has no button " << answer;
                                EndModalLoop(box, 0);
                                return;
                              }
                              // BM_CLICK presses the button as a click would, so the box ends
                              // through its own handling.
                              SendMessageA(button, BM_CLICK, 0, 0);
                            }});
}

void UiScript::ExpectWindow(std::string className, std::function<void(HWND window)> action) {
  expectations_->push_back({"a window of " + className, className, std::move(action)});
}

void UiScript::LoopStarted(HWND window) {
  std::string className = ClassOf(window);
  // Class names compare case-insensitively. A mismatch leaves the expectation queued, so it is
  // also reported at the script's end.
  if (expectations_->empty() ||
      QString::fromStdString(className).compare(
          QString::fromStdString(expectations_->front().className), Qt::CaseInsensitive) != 0) {
    ADD_FAILURE() << "unexpected nested loop of " << className << " \"" << TextOf(window) << "\""
                  << (expectations_->empty() ? "" : ", expected " + expectations_->front().what);
    Screenshot("unexpected");
    EndModalLoop(window, 0);
    return;
  }
  // The expectation is moved out and popped before its action runs, so an action that opens a
  // further loop meets the next expectation.
  Expectation e = std::move(expectations_->front());
  expectations_->pop_front();
  ArmWatchdog(window);
  // The action runs inside the loop, with the window on screen.
  QTimer::singleShot(0, [window, e] {
    if (!IsWindow(window)) {
      return;
    }
    Screenshot(e.className);
    e.action(window);
  });
}

void ExpectDialog(UiScript& script, UINT templateId, std::function<void(HWND dialog)> action) {
  script.ExpectWindow("#32770", [templateId, action](HWND dialog) {
    // A dialog of another template fails and is ended, and the action never sees it.
    if (TemplateOf(dialog) != templateId) {
      ADD_FAILURE() << "the dialog \"" << TextOf(dialog) << "\" is of template "
                    << TemplateOf(dialog) << ", expected " << templateId;
      EndModalLoop(dialog, 0);
      return;
    }
    action(dialog);
  });
}

namespace {

// A menu item's text as the user reads it: without the shortcut column and the "&" marks.
std::string MenuText(const QString& text) {
  // Drops everything from the first tab on, then each "&" that has a character after it:
  // "&Open\tCtrl+O" reads "Open" and "A&&B" reads "A&B".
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

void ChooseFromMenu(HWND window, const std::string& what,
                    const std::function<bool(QAction*)>& matches) {
  QWidget* holder = WidgetOf(window);
  // Only a menu that is a direct child of the window's widget is searched; without one, nothing is
  // found and the failure lists no items.
  QMenu* menu =
      holder != nullptr ? holder->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  QAction* found = nullptr;
  bool onTop = false;
  std::string seen;
  // Searches depth-first over the menu and its submenus, in order. The first match wins, submenu
  // entries are not matched themselves, and every visited text goes into seen for the failure
  // message.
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
      } else if (matches(a)) {
        found = a;
        onTop = top;
      }
    }
  };
  if (menu != nullptr) {
    search(menu, true);
  }
  // A match that is disabled is reported as no enabled item, and the menu's loop ends with 0.
  if (found == nullptr || !found->isEnabled()) {
    ADD_FAILURE() << "the menu has no " << (found != nullptr ? "enabled " : "") << "item " << what
                  << "; items:" << seen;
    EndModalLoop(window, 0);
    return;
  }
  // An item on the opened menu is clicked at the centre of its geometry; an item in a submenu is
  // triggered directly, without opening the submenu.
  if (onTop) {
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(found).center());
  } else {
    found->trigger();
  }
}

} // namespace

void ExpectMenu(UiScript& script, std::string caption) {
  script.ExpectWindow("#32768", [caption](HWND window) {
    ChooseFromMenu(window, "\"" + caption + "\"",
                   [&](QAction* a) { return MenuText(a->text()) == caption; });
  });
}

void ExpectMenuId(UiScript& script, UINT id) {
  script.ExpectWindow("#32768", [id](HWND window) {
    ChooseFromMenu(window, std::to_string(id), [&](QAction* a) {
      // Matches the command id held in the action's data; an action without data never matches.
      return a->data().isValid() && a->data().toULongLong() == id;
    });
  });
}

void Click(HWND window, POINT at, Qt::MouseButton button) {
  QWidget* widget = nullptr;
  QPoint p = PointIn(window, at, &widget);
  ASSERT_NE(widget, nullptr) << "no widget behind the window";
  QTest::mouseClick(widget, button, Qt::NoModifier, p);
}

void DoubleClick(HWND window, POINT at) {
  QWidget* widget = nullptr;
  QPoint p = PointIn(window, at, &widget);
  ASSERT_NE(widget, nullptr) << "no widget behind the window";
  // The plain click comes first, so the widget sees a full press and release before the
  // double-click and its release.
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, p);
}

void Key(HWND window, UINT vk, Qt::KeyboardModifiers modifiers) {
  QWidget* widget = KeyTarget(window);
  ASSERT_NE(widget, nullptr) << "no widget behind the window";
  QString text;
  // An unmapped virtual key becomes key 0 with empty text.
  auto key = static_cast<Qt::Key>(QtKeyOf(vk, modifiers, &text));
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

void Type(HWND window, const std::string& text) {
  QWidget* widget = KeyTarget(window);
  ASSERT_NE(widget, nullptr) << "no widget behind the window";
  QString value = QString::fromStdString(text);
  // A Key_unknown event that carries the whole text inserts it at once; a string of many
  // characters arrives as one event.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, value);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, value);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

void CloseByUser(HWND window) {
  QWidget* widget = WidgetOf(window);
  ASSERT_NE(widget, nullptr) << "no widget behind the window";
  QCloseEvent close;
  // Sent as an event, so the widget's own close handling can still refuse it.
  QApplication::sendEvent(widget, &close);
}

void Hand::Press(HWND window, POINT at) {
  // The widget that takes the press is kept, and it gets every later move and release until
  // Release.
  QPoint p = PointIn(window, at, &pressed_);
  ASSERT_NE(pressed_, nullptr) << "no widget behind the window";
  QTest::mousePress(pressed_, Qt::LeftButton, Qt::NoModifier, p);
}

void Hand::Move(HWND window, POINT at) {
  ASSERT_NE(pressed_, nullptr) << "no press to move";
  QTest::mouseMove(pressed_, Local(window, at));
}

void Hand::Release(HWND window, POINT at) {
  ASSERT_NE(pressed_, nullptr) << "no press to release";
  QTest::mouseRelease(pressed_, Qt::LeftButton, Qt::NoModifier, Local(window, at));
  // Clearing it makes a further Move or Release without a new Press fail.
  pressed_ = nullptr;
}

QPoint Hand::Local(HWND window, POINT at) const {
  QWidget* client = ClientOf(window);
  // Points are mapped through screen coordinates into the pressed widget; a window with no client
  // widget has its point used unchanged.
  return client != nullptr ? pressed_->mapFromGlobal(client->mapToGlobal(QPoint(at.x, at.y)))
                           : QPoint(at.x, at.y);
}

bool PumpUntil(const std::function<bool()>& predicate, int ms) {
  // A real loop, which blocks between events as a program's does.
  if (predicate()) {
    return true;
  }
  QEventLoop loop;
  bool met = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (predicate()) {
      met = true;
      loop.quit();
    }
  });
  // Polls every 5 ms, so the default 5000 ms allows up to about a thousand checks before the
  // timeout quits the loop.
  poll.start(5);
  QTimer::singleShot(ms, &loop, [&] { loop.quit(); });
  loop.exec();
  // The last check catches a predicate that came true while the loop was ending.
  return met || predicate();
}

void Screenshot(const std::string& step) {
  const char* dir = std::getenv("QNV_SCREENSHOTS");
  // An unset or empty QNV_SCREENSHOTS turns screenshots off.
  if (dir == nullptr || *dir == '\0') {
    return;
  }
  QDir().mkpath(dir);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a test the base name is kit.
  std::string base = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                     : std::string("kit");
  int index = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || WindowOf(w) == nullptr) {
      continue;
    }
    char number[32];
    // Names read like "Suite.Test-007-0-end.png": the run-wide count, then the window's index
    // within this call.
    std::snprintf(number, sizeof number, "-%03d-%d-", ++gShot, index++);
    std::string name = Sanitized(base + number + step) + ".png";
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + name));
  }
}

} // namespace qnvuser::testing
