// The bars of the common controls: "ToolbarWindow32", "msctls_statusbar32",
// "msctls_progress32", "msctls_trackbar32", "msctls_updown32" and "SysTabControl32".
//
// Each control keeps its Win32 state itself (buttons, parts, ranges, positions, items) and shows
// it through a widget; a bar is as large as its widget needs. What the user changes is told to
// the parent as Windows tells it (WM_COMMAND, WM_NOTIFY, WM_HSCROLL, WM_VSCROLL), once per
// change; what a program sets is not told back, as Windows does not. Parts of a widget that take
// the mouse themselves (tool buttons, the tab row) are bound to the control's window, so its
// procedures see the input first.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QSlider>
#include <QStyleOption>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <commctrl.h>
#include <cstring>
#include <qdrawutil.h>
#include <string>
#include <vector>

#include "ImageLists.h"
#include "Internal.h"

namespace qnvuser {

namespace {

DWORD StyleOf(HWND window) {
  return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
}

// Sends a notification record to the control's parent; its answer.
LRESULT Notify(HWND window, UINT code, NMHDR* header) {
  HWND parent = GetParent(window);
  if (parent == nullptr) {
    return 0;
  }
  header->hwndFrom = window;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
  header->code = code;
  return SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void Scroll(HWND window, bool vertical, WORD code, int position) {
  if (HWND parent = GetParent(window)) {
    SendMessageA(parent, vertical ? WM_VSCROLL : WM_HSCROLL,
                 MAKELONG(code, static_cast<WORD>(static_cast<SHORT>(position))),
                 reinterpret_cast<LPARAM>(window));
  }
}

QString TextParam(const char* text) {
  return QString::fromUtf8(text != nullptr ? text : "");
}

// Copies a text into a program's buffer, which these messages give without a size (as Windows
// has them); its length in bytes.
LRESULT CopyUnbounded(const QString& text, LPARAM buffer) {
  QByteArray utf8 = text.toUtf8();
  if (auto* out = reinterpret_cast<char*>(buffer)) {
    std::memcpy(out, utf8.constData(), static_cast<std::size_t>(utf8.size()) + 1);
  }
  return static_cast<LRESULT>(utf8.size());
}

// Copies at most size bytes with the NUL, never a character cut in two; the bytes copied.
int CopyBounded(const QString& text, char* out, int size) {
  if (out == nullptr || size <= 0) {
    return 0;
  }
  QByteArray utf8 = text.toUtf8();
  qsizetype n = std::min<qsizetype>(utf8.size(), size - 1);
  while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) {
    --n;
  }
  std::memcpy(out, utf8.constData(), static_cast<std::size_t>(n));
  out[n] = '\0';
  return static_cast<int>(n);
}

// A control whose parts are widgets of their own gets the mouse on its whole area, as the one
// window it is; what lands on the control itself goes on to the part under the pointer. It
// arrives here already handed back by the control's procedures, so the part does not tell them
// again.
thread_local int tToPart = 0;

void ToPart(QWidget* control, QMouseEvent* event) {
  QWidget* part = control->childAt(event->position().toPoint());
  if (tToPart > 0) {
    event->accept(); // a part that ignored it: it goes no further up
    return;
  }
  if (part == nullptr) {
    return;
  }
  QPointF at = part->mapFrom(control, event->position());
  QMouseEvent moved(event->type(), at, event->scenePosition(), event->globalPosition(),
                    event->button(), event->buttons(), event->modifiers());
  ++tToPart;
  QCoreApplication::sendEvent(part, &moved);
  --tToPart;
}

// One field of a record that a mask names: read out of the control (get) or written into it.
template <typename R, typename O> void Exchange(bool get, R& record, O& own) {
  if (get) {
    record = static_cast<R>(own);
  } else {
    own = static_cast<O>(record);
  }
}

RECT RectOf(const QRect& r) {
  return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// A text with "&" mnemonics as a tool tip shows it: without the marks, "&&" as one "&".
QString WithoutMnemonics(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QChar('&') && i + 1 < text.size()) {
      ++i;
    }
    out += text[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// "ToolbarWindow32"

class Toolbar;

// A tool button: the body clicks, the arrow of a drop-down button asks the parent for its menu.
class ToolButton : public QToolButton {
public:
  ToolButton(Toolbar* bar, HWND hwnd);
  // Whether a press at this point is on the drop-down arrow (or the whole button drops down).
  [[nodiscard]] bool DropsDownAt(const QPoint& at) const;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  Toolbar* bar_;
  HWND hwnd_;
};

struct Button {
  int image = 0;
  int command = 0;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = BTNS_BUTTON;
  DWORD_PTR data = 0;
  INT_PTR string = -1;
  QString text;
  WORD width = 0;              // TB_SETBUTTONINFOA's cx; 0 the common width
  QPointer<ToolButton> widget; // none for a separator
  QRect place;                 // in the bar; empty while hidden
};

class Toolbar : public QWidget {
public:
  Toolbar(QWidget* parent, HWND hwnd) : QWidget(parent), hwnd_(hwnd) {}

protected:
  void mousePressEvent(QMouseEvent* event) override { ToPart(this, event); }
  void mouseReleaseEvent(QMouseEvent* event) override { ToPart(this, event); }
  void mouseMoveEvent(QMouseEvent* event) override { ToPart(this, event); }

public:
  std::vector<Button> buttons;
  std::vector<QString> strings; // TB_ADDSTRINGA's pool
  QSize buttonSize{24, 22};
  QSize bitmapSize{16, 15};
  LPARAM imageList = 0;
  DWORD exStyle = 0;
  int indent = 0;
  int maxTextRows = 1;
  DWORD shownStyle = 0; // the window style the buttons show

  [[nodiscard]] int IndexOf(int command) const {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i].command == command) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  [[nodiscard]] int IndexOf(const ToolButton* widget) const {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i].widget == widget) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  [[nodiscard]] TBBUTTON Record(const Button& b) const {
    TBBUTTON r{};
    r.iBitmap = b.image;
    r.idCommand = b.command;
    r.fsState = b.state;
    r.fsStyle = b.style;
    r.dwData = b.data;
    r.iString = b.string;
    return r;
  }

  void Insert(std::size_t at, const TBBUTTON& r) {
    Button b;
    b.image = r.iBitmap;
    b.command = r.idCommand;
    b.state = r.fsState;
    b.style = r.fsStyle;
    b.data = r.dwData;
    b.string = r.iString;
    // iString is a number of the pool, or the text itself.
    if (r.iString >= 0 && static_cast<std::size_t>(r.iString) < strings.size()) {
      b.text = strings[static_cast<std::size_t>(r.iString)];
    } else if (r.iString > 0xFFFF) {
      b.text = TextParam(reinterpret_cast<const char*>(r.iString));
    }
    if ((b.style & BTNS_SEP) == 0) {
      b.widget = new ToolButton(this, hwnd_);
      BindPart(b.widget, hwnd_);
    }
    buttons.insert(buttons.begin() + static_cast<std::ptrdiff_t>(at), std::move(b));
  }

  void Remove(std::size_t at) {
    // The button may be inside its own click (a parent that rebuilds its bar on a command).
    if (ToolButton* widget = buttons[at].widget) {
      widget->hide();
      widget->deleteLater();
    }
    buttons.erase(buttons.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // Each button's widget after a change of the buttons or the bar's styles, then the places.
  void Refresh() {
    ApiScope scope(hwnd_);
    DWORD style = StyleOf(hwnd_);
    shownStyle = style;
    for (Button& b : buttons) {
      if (!b.widget) {
        continue;
      }
      ToolButton& w = *b.widget;
      bool hasImage = imageList != 0 && b.image >= 0;
      bool showsText = maxTextRows > 0 && !b.text.isEmpty();
      QString shown = b.text;
      if ((b.style & BTNS_NOPREFIX) != 0) {
        shown.replace(QChar('&'), QStringLiteral("&&"));
      }
      w.setText(showsText ? shown : QString());
      // Mnemonics of tool buttons are shown, not keys.
      w.setShortcut(QKeySequence());
      // The image list's picture, drawn at each paint in the room of TB_SETBITMAPSIZE.
      if (hasImage) {
        w.setIcon(ImageListIcon(reinterpret_cast<HIMAGELIST>(imageList), b.image));
        w.setIconSize(bitmapSize);
      } else {
        w.setIcon(QIcon());
      }
      w.setToolButtonStyle(!hasImage                ? Qt::ToolButtonTextOnly
                           : !showsText             ? Qt::ToolButtonIconOnly
                           : (style & TBSTYLE_LIST) ? Qt::ToolButtonTextBesideIcon
                                                    : Qt::ToolButtonTextUnderIcon);
      w.setToolTip((style & TBSTYLE_TOOLTIPS) != 0 ? WithoutMnemonics(b.text) : QString());
      w.setAutoRaise((style & TBSTYLE_FLAT) != 0);
      bool drop = (b.style & BTNS_DROPDOWN) != 0;
      bool arrow =
          drop && (exStyle & TBSTYLE_EX_DRAWDDARROWS) != 0 && (b.style & BTNS_WHOLEDROPDOWN) == 0;
      w.setPopupMode(arrow ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
      bool checkable = (b.style & BTNS_CHECK) != 0;
      w.setCheckable(checkable);
      w.setChecked((b.state & TBSTATE_CHECKED) != 0);
      w.setDown((b.state & TBSTATE_PRESSED) != 0);
      w.setEnabled((b.state & TBSTATE_ENABLED) != 0);
    }
    Layout();
  }

  // One row: the buttons share the widest one's width (at least TB_SETBUTTONSIZE's) unless they
  // size themselves; a separator is as wide as its iBitmap says, else 8 pixels.
  void Layout() {
    ApiScope scope(hwnd_);
    int common = buttonSize.width();
    int height = buttonSize.height();
    for (const Button& b : buttons) {
      if (b.widget && (b.state & TBSTATE_HIDDEN) == 0) {
        QSize hint = b.widget->sizeHint();
        if ((b.style & BTNS_AUTOSIZE) == 0 && b.width == 0) {
          common = std::max(common, hint.width());
        }
        height = std::max(height, hint.height());
      }
    }
    rowHeight_ = height;
    int x = indent;
    for (Button& b : buttons) {
      bool hidden = (b.state & TBSTATE_HIDDEN) != 0;
      if (!b.widget) {
        b.place = hidden ? QRect() : QRect(x, 0, b.image > 0 ? b.image : 8, height);
      } else if (hidden) {
        b.widget->hide();
        b.place = QRect();
      } else {
        int width = b.width != 0                     ? b.width
                    : (b.style & BTNS_AUTOSIZE) != 0 ? b.widget->sizeHint().width()
                                                     : common;
        b.place = QRect(x, 0, width, height);
        b.widget->setGeometry(b.place);
        b.widget->show();
      }
      x += b.place.width();
    }
  }

  [[nodiscard]] int RowHeight() const { return rowHeight_; }

  // The parent hears of a click on a button's body; a check button changes first.
  void Clicked(ToolButton* widget) {
    int index = IndexOf(widget);
    if (index < 0) {
      return;
    }
    Button& b = buttons[static_cast<std::size_t>(index)];
    if ((b.style & BTNS_CHECK) != 0) {
      bool group = (b.style & BTNS_GROUP) != 0;
      if (group) {
        // The group is the run of group buttons around this one; one of them is checked.
        auto isGroup = [this](std::size_t i) {
          return buttons[i].widget && (buttons[i].style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP;
        };
        std::size_t first = static_cast<std::size_t>(index);
        while (first > 0 && isGroup(first - 1)) {
          --first;
        }
        for (std::size_t i = first; i < buttons.size() && isGroup(i); ++i) {
          buttons[i].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
        }
        b.state |= TBSTATE_CHECKED;
      } else {
        b.state ^= TBSTATE_CHECKED;
      }
    }
    int command = b.command;
    Refresh();
    if (HWND parent = GetParent(hwnd_)) {
      SendMessageA(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(command), BN_CLICKED),
                   reinterpret_cast<LPARAM>(hwnd_));
    }
  }

  // TBN_DROPDOWN for a press on the arrow; the parent's answer.
  LRESULT DroppedDown(ToolButton* widget) {
    int index = IndexOf(widget);
    if (index < 0) {
      return TBDDRET_DEFAULT;
    }
    const Button& b = buttons[static_cast<std::size_t>(index)];
    NMTOOLBARA record{};
    record.iItem = b.command;
    record.tbButton = Record(b);
    record.rcButton = RectOf(b.place);
    return Notify(hwnd_, TBN_DROPDOWN, &record.hdr);
  }

  // TBN_HOTITEMCHANGE as the mouse moves onto a button (entering) or off the bar's buttons.
  void HotChanged(ToolButton* widget) {
    if ((StyleOf(hwnd_) & TBSTYLE_FLAT) == 0) {
      return; // only a flat bar tracks a hot button
    }
    int index = widget != nullptr ? IndexOf(widget) : -1;
    int command = index >= 0 ? buttons[static_cast<std::size_t>(index)].command : 0;
    if (command == hot_ && (index >= 0) == hotSet_) {
      return;
    }
    NMTBHOTITEM record{};
    record.idOld = hot_;
    record.idNew = command;
    record.dwFlags = HICF_MOUSE | (index >= 0 ? HICF_ENTERING : HICF_LEAVING);
    hot_ = command;
    hotSet_ = index >= 0;
    Notify(hwnd_, TBN_HOTITEMCHANGE, &record.hdr);
  }

  // The text of a button's tip: the parent's answer to TTN_GETDISPINFOA, else the button's text.
  QString TipOf(ToolButton* widget) {
    int index = IndexOf(widget);
    if (index < 0) {
      return {};
    }
    const Button& b = buttons[static_cast<std::size_t>(index)];
    QString own = WithoutMnemonics(b.text);
    HWND parent = GetParent(hwnd_);
    if (parent == nullptr) {
      return own;
    }
    NMTTDISPINFOA record{};
    record.hdr.hwndFrom = hwnd_;
    record.hdr.idFrom = static_cast<UINT_PTR>(static_cast<UINT>(b.command));
    record.hdr.code = TTN_GETDISPINFOA;
    SendMessageA(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
    record.szText[sizeof record.szText - 1] = '\0';
    if (record.lpszText != nullptr && IS_INTRESOURCE(record.lpszText)) {
      char text[1024] = {};
      auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(record.lpszText));
      if (LoadStringA(record.hinst, id, text, sizeof text) > 0) {
        return QString::fromUtf8(text);
      }
    } else if (record.lpszText != nullptr && record.lpszText[0] != '\0') {
      return QString::fromUtf8(record.lpszText);
    }
    if (record.szText[0] != '\0') {
      return QString::fromUtf8(record.szText);
    }
    return own;
  }

private:
  HWND hwnd_;
  int rowHeight_ = 22;
  int hot_ = 0;         // the hot button's command
  bool hotSet_ = false; // whether a button is hot
};

ToolButton::ToolButton(Toolbar* bar, HWND hwnd) : QToolButton(bar), bar_(bar), hwnd_(hwnd) {
  connect(this, &QToolButton::clicked, this, [this] {
    Guarded([this] {
      Binding* b = FindBinding(hwnd_);
      if (b != nullptr && b->apiDepth == 0) {
        bar_->Clicked(this);
      }
    });
  });
}

bool ToolButton::DropsDownAt(const QPoint& at) const {
  int index = bar_->IndexOf(this);
  if (index < 0) {
    return false;
  }
  const Button& b = bar_->buttons[static_cast<std::size_t>(index)];
  if ((b.style & BTNS_DROPDOWN) == 0) {
    return false;
  }
  if (popupMode() != QToolButton::MenuButtonPopup) {
    return true; // without a separate arrow the whole button drops down
  }
  QStyleOptionToolButton option;
  initStyleOption(&option);
  return style()
      ->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this)
      .contains(at);
}

void ToolButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !DropsDownAt(event->position().toPoint())) {
    QToolButton::mousePressEvent(event);
    return;
  }
  event->accept();
  LRESULT answer = TBDDRET_DEFAULT;
  QPointer<ToolButton> self(this);
  Guarded([&] {
    // Pressed while the parent's menu is up.
    setDown(true);
    answer = bar_->DroppedDown(this);
    if (self) {
      setDown(false);
    }
  });
  if (self && answer == TBDDRET_TREATPRESSED) {
    QToolButton::mousePressEvent(event);
  }
}

bool ToolButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && (StyleOf(hwnd_) & TBSTYLE_TOOLTIPS) != 0) {
    QPointer<ToolButton> self(this);
    QString tip;
    Guarded([&] { tip = bar_->TipOf(this); });
    if (!self) {
      return true;
    }
    setToolTip(tip);
  }
  return QToolButton::event(event);
}

void ToolButton::enterEvent(QEnterEvent* event) {
  QToolButton::enterEvent(event);
  Guarded([this] { bar_->HotChanged(this); });
}

void ToolButton::leaveEvent(QEvent* event) {
  QToolButton::leaveEvent(event);
  QPointer<Toolbar> bar(bar_);
  Guarded([bar] {
    if (bar) {
      bar->HotChanged(nullptr);
    }
  });
}

LRESULT CALLBACK ToolbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bar = dynamic_cast<Toolbar*>(ClientOf(hwnd));
  if (bar == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (StyleOf(hwnd) != bar->shownStyle) {
    bar->Refresh(); // a program changed the bar's style (flat, list, tool tips)
  }
  auto& buttons = bar->buttons;
  auto byCommand = [&](WPARAM command) -> Button* {
    int i = bar->IndexOf(static_cast<int>(command));
    return i >= 0 ? &buttons[static_cast<std::size_t>(i)] : nullptr;
  };
  auto byIndex = [&](WPARAM index) -> Button* {
    return index < buttons.size() ? &buttons[index] : nullptr;
  };
  // The state bit a TB_ message sets or reads.
  auto setState = [&](BYTE bit, bool on) -> LRESULT {
    Button* b = byCommand(wParam);
    if (b == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    b->state = static_cast<BYTE>(on ? b->state | bit : b->state & ~bit);
    bar->Refresh();
    return TRUE;
  };
  auto hasState = [&](BYTE bit) -> LRESULT {
    Button* b = byCommand(wParam);
    return b == nullptr ? -1 : (b->state & bit) != 0 ? TRUE : FALSE;
  };
  switch (message) {
  case TB_BUTTONSTRUCTSIZE:
    return 0;
  case TB_ADDBUTTONSA:
  case TB_INSERTBUTTONA: {
    const auto* records = reinterpret_cast<const TBBUTTON*>(lParam);
    if (records == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    std::size_t count = message == TB_ADDBUTTONSA ? wParam : 1;
    std::size_t at = buttons.size();
    if (message == TB_INSERTBUTTONA && static_cast<int>(wParam) >= 0) {
      at = std::min<std::size_t>(wParam, buttons.size());
    }
    for (std::size_t i = 0; i < count; ++i) {
      bar->Insert(at + i, records[i]);
    }
    bar->Refresh();
    return TRUE;
  }
  case TB_DELETEBUTTON:
    if (byIndex(wParam) == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    bar->Remove(wParam);
    bar->Layout();
    return TRUE;
  case TB_GETBUTTON: {
    Button* b = byIndex(wParam);
    auto* out = reinterpret_cast<TBBUTTON*>(lParam);
    if (b == nullptr || out == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    *out = bar->Record(*b);
    return TRUE;
  }
  case TB_BUTTONCOUNT:
    return static_cast<LRESULT>(buttons.size());
  case TB_COMMANDTOINDEX:
    return bar->IndexOf(static_cast<int>(wParam));
  case TB_ADDSTRINGA: {
    // Strings one after another, each with its NUL, the list ended by one more NUL.
    const char* s = reinterpret_cast<const char*>(lParam);
    if (wParam != 0 || s == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{-1});
    }
    auto first = static_cast<LRESULT>(bar->strings.size());
    while (*s != '\0') {
      bar->strings.push_back(QString::fromUtf8(s));
      s += std::strlen(s) + 1;
    }
    return first;
  }
  case TB_ENABLEBUTTON:
    return setState(TBSTATE_ENABLED, LOWORD(lParam) != 0);
  case TB_CHECKBUTTON:
    return setState(TBSTATE_CHECKED, LOWORD(lParam) != 0);
  case TB_PRESSBUTTON:
    return setState(TBSTATE_PRESSED, LOWORD(lParam) != 0);
  case TB_HIDEBUTTON:
    return setState(TBSTATE_HIDDEN, LOWORD(lParam) != 0);
  case TB_INDETERMINATE:
    return setState(TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
  case TB_ISBUTTONENABLED:
    return hasState(TBSTATE_ENABLED);
  case TB_ISBUTTONCHECKED:
    return hasState(TBSTATE_CHECKED);
  case TB_ISBUTTONPRESSED:
    return hasState(TBSTATE_PRESSED);
  case TB_ISBUTTONHIDDEN:
    return hasState(TBSTATE_HIDDEN);
  case TB_SETSTATE: {
    Button* b = byCommand(wParam);
    if (b == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    b->state = static_cast<BYTE>(LOWORD(lParam));
    bar->Refresh();
    return TRUE;
  }
  case TB_GETSTATE: {
    Button* b = byCommand(wParam);
    return b != nullptr ? b->state : -1;
  }
  case TB_GETITEMRECT:
  case TB_GETRECT: {
    Button* b = message == TB_GETRECT ? byCommand(wParam) : byIndex(wParam);
    auto* out = reinterpret_cast<RECT*>(lParam);
    if (b == nullptr || out == nullptr || (b->state & TBSTATE_HIDDEN) != 0) {
      return FALSE;
    }
    *out = RectOf(b->place);
    return TRUE;
  }
  case TB_HITTEST: {
    const auto* at = reinterpret_cast<const POINT*>(lParam);
    if (at == nullptr) {
      return -1;
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i].place.contains(at->x, at->y)) {
        // A separator answers its negative index, as Windows does.
        return buttons[i].widget ? static_cast<LRESULT>(i) : -static_cast<LRESULT>(i) - 1;
      }
    }
    return -1;
  }
  case TB_SETBUTTONSIZE:
    bar->buttonSize = QSize(std::max<int>(LOWORD(lParam), 1), std::max<int>(HIWORD(lParam), 1));
    bar->Layout();
    return TRUE;
  case TB_GETBUTTONSIZE: {
    QRect first;
    for (const Button& b : buttons) {
      if (b.widget && !b.place.isEmpty()) {
        first = b.place;
        break;
      }
    }
    QSize size = first.isEmpty() ? bar->buttonSize : first.size();
    return MAKELONG(size.width(), size.height());
  }
  case TB_SETBITMAPSIZE:
    bar->bitmapSize = QSize(LOWORD(lParam), HIWORD(lParam));
    bar->Refresh();
    return TRUE;
  case TB_SETIMAGELIST: {
    LPARAM previous = bar->imageList;
    bar->imageList = lParam;
    if (previous != 0) {
      UnwatchImageList(reinterpret_cast<HIMAGELIST>(previous), bar);
    }
    if (lParam != 0) {
      // A change of the list repaints the buttons (their icons draw the list at each paint).
      QPointer<Toolbar> watched(bar);
      WatchImageList(reinterpret_cast<HIMAGELIST>(lParam), bar, [watched](ImageListEvent) {
        for (QWidget* button : watched->findChildren<QWidget*>()) {
          button->update();
        }
      });
    }
    bar->Refresh();
    return previous;
  }
  case TB_GETIMAGELIST:
    return bar->imageList;
  case TB_SETEXTENDEDSTYLE: {
    DWORD previous = bar->exStyle;
    bar->exStyle = static_cast<DWORD>(lParam);
    bar->Refresh();
    return static_cast<LRESULT>(previous);
  }
  case TB_GETEXTENDEDSTYLE:
    return static_cast<LRESULT>(bar->exStyle);
  case TB_SETINDENT:
    bar->indent = static_cast<int>(wParam);
    bar->Layout();
    return TRUE;
  case TB_SETMAXTEXTROWS:
    bar->maxTextRows = static_cast<int>(wParam);
    bar->Refresh();
    return TRUE;
  case TB_GETBUTTONTEXTA: {
    Button* b = byCommand(wParam);
    return b != nullptr ? CopyUnbounded(b->text, lParam) : -1;
  }
  case TB_GETBUTTONINFOA:
  case TB_SETBUTTONINFOA: {
    auto* info = reinterpret_cast<TBBUTTONINFOA*>(lParam);
    if (info == nullptr || info->cbSize != sizeof(TBBUTTONINFOA)) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{-1});
    }
    Button* b = (info->dwMask & TBIF_BYINDEX) != 0 ? byIndex(wParam) : byCommand(wParam);
    if (b == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{-1});
    }
    auto index = static_cast<LRESULT>(b - buttons.data());
    DWORD mask = info->dwMask;
    bool get = message == TB_GETBUTTONINFOA;
    if ((mask & TBIF_COMMAND) != 0) {
      Exchange(get, info->idCommand, b->command);
    }
    if ((mask & TBIF_IMAGE) != 0) {
      Exchange(get, info->iImage, b->image);
    }
    if ((mask & TBIF_STATE) != 0) {
      Exchange(get, info->fsState, b->state);
    }
    if ((mask & TBIF_LPARAM) != 0) {
      Exchange(get, info->lParam, b->data);
    }
    if (get) {
      if ((mask & TBIF_STYLE) != 0) {
        info->fsStyle = b->style;
      }
      if ((mask & TBIF_SIZE) != 0) {
        info->cx = static_cast<WORD>(b->place.width());
      }
      if ((mask & TBIF_TEXT) != 0) {
        CopyBounded(b->text, info->pszText, info->cchText);
      }
      return index;
    }
    if ((mask & TBIF_STYLE) != 0) {
      // A separator stays one, and a button a button.
      b->style = static_cast<BYTE>((info->fsStyle & ~BTNS_SEP) | (b->style & BTNS_SEP));
    }
    if ((mask & TBIF_SIZE) != 0) {
      b->width = info->cx;
    }
    if ((mask & TBIF_TEXT) != 0) {
      b->text = TextParam(info->pszText);
    }
    bar->Refresh();
    return TRUE;
  }
  case TB_AUTOSIZE: {
    // The row's height; along the parent's top (or bottom) as wide as it, unless told not to.
    DWORD style = StyleOf(hwnd);
    if ((style & CCS_NORESIZE) != 0) {
      return 0;
    }
    HWND parent = GetParent(hwnd);
    RECT area{};
    if (parent == nullptr || !GetClientRect(parent, &area)) {
      return 0;
    }
    int height = bar->RowHeight();
    if ((style & CCS_NOPARENTALIGN) != 0) {
      SetWindowPos(hwnd, nullptr, 0, 0, bar->width(), height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      int y = (style & CCS_BOTTOM) == CCS_BOTTOM ? area.bottom - height : 0;
      SetWindowPos(hwnd, nullptr, 0, y, area.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
  }
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------------------------
// "msctls_statusbar32"

// Windows' borders of a status bar: none at the sides, 2 pixels above and below a part and
// between two parts.
constexpr int kStatusBorder = 2;
constexpr int kMaxParts = 256;

struct Part {
  QString text;
  UINT type = 0; // SBT_ flags
};

class StatusBar : public QWidget {
public:
  explicit StatusBar(QWidget* parent) : QWidget(parent) {}

  std::vector<int> edges{-1}; // each part's right edge, -1 to the bar's end
  std::vector<Part> parts{Part{}};
  Part simplePart;
  bool simple = false;
  int minHeight = 0;

  [[nodiscard]] QSize sizeHint() const override {
    int height = fontMetrics().height() + 2 * kStatusBorder + 2;
    return {200, std::max(height, minHeight + 2 * kStatusBorder)};
  }

  // A part's rectangle in the bar (the simple mode's one part in simple mode).
  [[nodiscard]] QRect PartRect(std::size_t i) const {
    if (simple) {
      return QRect(0, kStatusBorder, width(), height() - kStatusBorder);
    }
    int left = i == 0 ? 0 : edges[i - 1] + kStatusBorder;
    int right = edges[i] < 0 ? width() : edges[i];
    if (i > 0 && edges[i - 1] < 0) {
      left = width();
    }
    return QRect(QPoint(left, kStatusBorder), QPoint(std::max(right, left) - 1, height() - 1));
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    std::size_t count = simple ? 1 : parts.size();
    for (std::size_t i = 0; i < count; ++i) {
      const Part& part = simple ? simplePart : parts[i];
      QRect r = PartRect(i);
      if (r.width() <= 0) {
        continue;
      }
      if ((part.type & SBT_NOBORDERS) == 0) {
        bool raised = (part.type & SBT_POPOUT) != 0;
        qDrawShadePanel(&painter, r, palette(), !raised, 1);
      }
      // A tab starts the centred text, a second one the right-aligned text.
      QStringList pieces = part.text.split(QChar('\t'));
      const Qt::Alignment kAligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
      QRect inside = r.adjusted(3, 0, -3, 0);
      painter.setPen(palette().color(QPalette::WindowText));
      for (qsizetype k = 0; k < pieces.size() && k < 3; ++k) {
        painter.drawText(inside, static_cast<int>(kAligns[k] | Qt::AlignVCenter), pieces[k]);
      }
    }
  }
};

LRESULT CALLBACK StatusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bar = dynamic_cast<StatusBar*>(ClientOf(hwnd));
  if (bar == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  // The part a text message names: its index, or the simple mode's part.
  auto partOf = [&](WPARAM which) -> Part* {
    std::size_t index = LOBYTE(which);
    if (index == SB_SIMPLEID) {
      return &bar->simplePart;
    }
    return index < bar->parts.size() ? &bar->parts[index] : nullptr;
  };
  switch (message) {
  case SB_SETTEXTA: {
    Part* part = partOf(wParam);
    if (part == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    part->text = TextParam(reinterpret_cast<const char*>(lParam));
    part->type = static_cast<UINT>(wParam & 0xFF00);
    bar->update();
    return TRUE;
  }
  case SB_GETTEXTA:
  case SB_GETTEXTLENGTHA: {
    Part* part = partOf(wParam);
    if (part == nullptr) {
      return 0;
    }
    LRESULT length =
        message == SB_GETTEXTA ? CopyUnbounded(part->text, lParam) : part->text.toUtf8().size();
    return MAKELONG(static_cast<WORD>(length), static_cast<WORD>(part->type));
  }
  case SB_SETPARTS: {
    const int* edges = reinterpret_cast<const int*>(lParam);
    if (wParam == 0 || wParam > kMaxParts || edges == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    bar->edges.assign(edges, edges + wParam);
    bar->parts.resize(wParam);
    bar->update();
    return TRUE;
  }
  case SB_GETPARTS: {
    if (auto* out = reinterpret_cast<int*>(lParam)) {
      std::size_t n = std::min<std::size_t>(wParam, bar->edges.size());
      std::copy_n(bar->edges.begin(), n, out);
    }
    return static_cast<LRESULT>(bar->edges.size());
  }
  case SB_GETBORDERS: {
    auto* out = reinterpret_cast<int*>(lParam);
    if (out == nullptr) {
      return FALSE;
    }
    out[0] = 0;
    out[1] = kStatusBorder;
    out[2] = kStatusBorder;
    return TRUE;
  }
  case SB_SETMINHEIGHT:
    bar->minHeight = static_cast<int>(wParam);
    return 0;
  case SB_SIMPLE:
    bar->simple = wParam != 0;
    bar->update();
    return 0;
  case SB_ISSIMPLE:
    return bar->simple ? TRUE : FALSE;
  case SB_GETRECT: {
    auto* out = reinterpret_cast<RECT*>(lParam);
    std::size_t count = bar->simple ? 1 : bar->parts.size();
    if (out == nullptr || wParam >= count) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    *out = RectOf(bar->PartRect(wParam));
    return TRUE;
  }
  case WM_CREATE:
  case WM_SIZE: {
    LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
    // The bar puts itself along its parent's bottom at its widget's height, as Windows does at
    // creation and whenever it is told of a size, unless a style says it is placed by others.
    DWORD style = StyleOf(hwnd);
    HWND parent = GetParent(hwnd);
    RECT area{};
    if ((style & CCS_NORESIZE) == 0 && parent != nullptr && GetClientRect(parent, &area)) {
      int height = bar->sizeHint().height();
      if ((style & CCS_NOPARENTALIGN) != 0) {
        SetWindowPos(hwnd, nullptr, 0, 0, bar->width(), height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        int y =
            (style & CCS_TOP) != 0 && (style & CCS_BOTTOM) != CCS_BOTTOM ? 0 : area.bottom - height;
        SetWindowPos(hwnd, nullptr, 0, y, area.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    return r;
  }
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------------------------
// "msctls_progress32"

// The range and position are the control's own: Qt's bar ignores a value outside its range
// (it would keep showing the last one), where Windows takes the nearest end.
class ProgressBar : public QProgressBar {
public:
  ProgressBar(QWidget* parent, HWND hwnd) : QProgressBar(parent), hwnd_(hwnd) {
    setTextVisible(false);
    Show();
  }

  int low = 0;
  int high = 100;
  int position = 0;
  int step = 10;

  // Sets the position, clamped to the range; the previous one.
  int Move(long long to) {
    int previous = position;
    position =
        static_cast<int>(std::clamp<long long>(to, std::min(low, high), std::max(low, high)));
    Show();
    return previous;
  }

  void SetRange(int lo, int hi) {
    low = lo;
    high = hi;
    Move(position);
  }

  void Show() {
    ApiScope scope(hwnd_);
    if (low < high) {
      setRange(low, high);
      setValue(position);
    } else {
      setRange(0, 1); // an empty range shows an empty bar, not Qt's busy one
      setValue(0);
    }
  }

private:
  HWND hwnd_;
};

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bar = dynamic_cast<ProgressBar*>(ClientOf(hwnd));
  if (bar == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  auto oldRange = [&] {
    return static_cast<LRESULT>(
        MAKELONG(static_cast<WORD>(bar->low), static_cast<WORD>(bar->high)));
  };
  switch (message) {
  case PBM_SETRANGE: {
    LRESULT previous = oldRange();
    bar->SetRange(LOWORD(lParam), HIWORD(lParam));
    return previous;
  }
  case PBM_SETRANGE32: {
    LRESULT previous = oldRange();
    bar->SetRange(static_cast<int>(wParam), static_cast<int>(lParam));
    return previous;
  }
  case PBM_GETRANGE: {
    if (auto* out = reinterpret_cast<PBRANGE*>(lParam)) {
      out->iLow = bar->low;
      out->iHigh = bar->high;
    }
    return wParam != 0 ? bar->low : bar->high;
  }
  case PBM_SETPOS:
    return bar->Move(static_cast<int>(wParam));
  case PBM_DELTAPOS:
    return bar->Move(static_cast<long long>(bar->position) + static_cast<int>(wParam));
  case PBM_GETPOS:
    return bar->position;
  case PBM_SETSTEP: {
    int previous = bar->step;
    bar->step = static_cast<int>(wParam);
    return previous;
  }
  case PBM_STEPIT: {
    // Past the end the bar starts again from the beginning, as Windows' does.
    long long next = static_cast<long long>(bar->position) + bar->step;
    int lo = std::min(bar->low, bar->high);
    int hi = std::max(bar->low, bar->high);
    if (next > hi && hi > lo) {
      next = lo + (next - lo) % (static_cast<long long>(hi) - lo);
    } else if (next < lo && hi > lo) {
      next = hi - (hi - next) % (static_cast<long long>(hi) - lo);
    }
    return bar->Move(next);
  }
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------------------------
// "msctls_trackbar32"

// Left, Up, Page Up and Home move a track bar towards its minimum, the other keys towards its
// maximum (Qt's Up and Page Up go the other way); each action the user takes is told to the
// parent with its code, and ends with TB_ENDTRACK.
class Trackbar : public QSlider {
public:
  Trackbar(QWidget* parent, HWND hwnd, DWORD style)
      : QSlider((style & TBS_VERT) != 0 ? Qt::Vertical : Qt::Horizontal, parent), hwnd_(hwnd),
        vertical_((style & TBS_VERT) != 0) {
    setRange(0, 100);
    setPageStep(20);
    // Windows puts the minimum at the top of a vertical bar.
    setInvertedAppearance(vertical_);
    setInvertedControls(vertical_);
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int action) { Guarded([this, action] { Acted(action); }); });
    ShowTicks(style);
  }

  int ticFrequency = 1;
  bool pageSizeSet = false;
  std::vector<int> tics; // TBM_SETTIC's, inside the range

  void ShowTicks(DWORD style) {
    ApiScope scope(hwnd_);
    if ((style & TBS_NOTICKS) != 0) {
      setTickPosition(QSlider::NoTicks);
      return;
    }
    bool both = (style & TBS_BOTH) != 0;
    bool above = (style & TBS_TOP) != 0;
    setTickPosition(both    ? QSlider::TicksBothSides
                    : above ? QSlider::TicksAbove
                            : QSlider::TicksBelow);
    // Without TBS_AUTOTICKS only the ends have ticks (and the program's own).
    int span = std::max(maximum() - minimum(), 1);
    setTickInterval((style & TBS_AUTOTICKS) != 0 ? std::max(ticFrequency, 1) : span);
  }

  // The ticks Windows counts: both ends and every one between them.
  [[nodiscard]] int TickCount(DWORD style) const {
    if ((style & TBS_NOTICKS) != 0) {
      return 0;
    }
    std::vector<int> inner = tics;
    if ((style & TBS_AUTOTICKS) != 0 && ticFrequency > 0) {
      for (int p = minimum() + ticFrequency; p < maximum(); p += ticFrequency) {
        inner.push_back(p);
      }
    }
    std::sort(inner.begin(), inner.end());
    inner.erase(std::unique(inner.begin(), inner.end()), inner.end());
    auto interior = std::count_if(inner.begin(), inner.end(),
                                  [this](int p) { return p > minimum() && p < maximum(); });
    return 2 + static_cast<int>(interior);
  }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      action = SliderSingleStepSub;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      action = SliderSingleStepAdd;
      break;
    case Qt::Key_PageUp:
      action = SliderPageStepSub;
      break;
    case Qt::Key_PageDown:
      action = SliderPageStepAdd;
      break;
    case Qt::Key_Home:
      action = SliderToMinimum;
      break;
    case Qt::Key_End:
      action = SliderToMaximum;
      break;
    default:
      QSlider::keyPressEvent(event);
      return;
    }
    // Qt's own keys would move a vertical bar the other way.
    setInvertedControls(false);
    triggerAction(action);
    setInvertedControls(vertical_);
    event->accept();
    EndTrack();
  }
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = true;
    acted_ = false;
    QSlider::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    bool dragged = isSliderDown();
    QSlider::mouseReleaseEvent(event);
    pressed_ = false;
    Guarded([&] {
      if (dragged) {
        Scroll(hwnd_, vertical_, TB_THUMBPOSITION, sliderPosition());
      }
      if (dragged || acted_) {
        EndTrack();
      }
    });
  }

private:
  void Acted(int action) {
    Binding* b = FindBinding(hwnd_);
    if (b == nullptr || b->apiDepth > 0) {
      return;
    }
    WORD code = 0;
    switch (action) {
    case SliderSingleStepAdd:
      code = TB_LINEDOWN;
      break;
    case SliderSingleStepSub:
      code = TB_LINEUP;
      break;
    case SliderPageStepAdd:
      code = TB_PAGEDOWN;
      break;
    case SliderPageStepSub:
      code = TB_PAGEUP;
      break;
    case SliderToMinimum:
      code = TB_TOP;
      break;
    case SliderToMaximum:
      code = TB_BOTTOM;
      break;
    case SliderMove:
      code = TB_THUMBTRACK;
      break;
    default:
      return;
    }
    acted_ = acted_ || pressed_;
    // The position the action gives, which TBM_GETPOS reads from now on.
    Scroll(hwnd_, vertical_, code, code == TB_THUMBTRACK ? sliderPosition() : 0);
  }
  void EndTrack() { Scroll(hwnd_, vertical_, TB_ENDTRACK, 0); }

  HWND hwnd_;
  bool vertical_;
  bool pressed_ = false;
  bool acted_ = false;
};

LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bar = dynamic_cast<Trackbar*>(ClientOf(hwnd));
  if (bar == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  DWORD style = StyleOf(hwnd);
  auto setRange = [&](int lo, int hi) {
    {
      ApiScope scope(hwnd);
      bar->setRange(lo, std::max(lo, hi));
      if (!bar->pageSizeSet) {
        bar->setPageStep(std::max((bar->maximum() - bar->minimum()) / 5, 1));
      }
    }
    bar->ShowTicks(style);
  };
  switch (message) {
  case TBM_GETPOS:
    return bar->sliderPosition();
  case TBM_SETPOS: {
    ApiScope scope(hwnd);
    bar->setValue(static_cast<int>(lParam));
    return 0;
  }
  case TBM_GETRANGEMIN:
    return bar->minimum();
  case TBM_GETRANGEMAX:
    return bar->maximum();
  case TBM_SETRANGE:
    setRange(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
    return 0;
  case TBM_SETRANGEMIN:
    setRange(static_cast<int>(lParam), bar->maximum());
    return 0;
  case TBM_SETRANGEMAX:
    setRange(bar->minimum(), static_cast<int>(lParam));
    return 0;
  case TBM_SETTICFREQ:
    bar->ticFrequency = static_cast<int>(wParam);
    bar->ShowTicks(style);
    return 0;
  case TBM_SETTIC: {
    auto at = static_cast<int>(lParam);
    if (at < bar->minimum() || at > bar->maximum()) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    bar->tics.push_back(at);
    return TRUE;
  }
  case TBM_CLEARTICS:
    bar->tics.clear();
    return 0;
  case TBM_GETNUMTICS:
    return bar->TickCount(style);
  case TBM_GETTIC:
    return wParam < bar->tics.size() ? bar->tics[wParam] : -1;
  case TBM_SETPAGESIZE: {
    int previous = bar->pageStep();
    ApiScope scope(hwnd);
    bar->setPageStep(static_cast<int>(lParam));
    bar->pageSizeSet = true;
    return previous;
  }
  case TBM_GETPAGESIZE:
    return bar->pageStep();
  case TBM_SETLINESIZE: {
    int previous = bar->singleStep();
    ApiScope scope(hwnd);
    bar->setSingleStep(static_cast<int>(lParam));
    return previous;
  }
  case TBM_GETLINESIZE:
    return bar->singleStep();
  case WM_GETDLGCODE:
    return DLGC_WANTARROWS;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------------------------
// "msctls_updown32"

// How long the arrow waits before it repeats, and how often it repeats then.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatMs = 100;

class UpDown : public QWidget {
public:
  UpDown(QWidget* parent, HWND hwnd) : QWidget(parent), hwnd_(hwnd) {
    repeat_.setSingleShot(false);
    connect(&repeat_, &QTimer::timeout, this, [this] {
      Guarded([this] {
        repeat_.setInterval(kRepeatMs);
        Step(up_);
      });
    });
  }

  // Windows' default range runs from 100 down to 0, so its up arrow counts down.
  int lower = 100;
  int upper = 0;
  int position = 0;
  HWND buddy = nullptr;
  std::vector<UDACCEL> accels{{0, 1}, {2, 5}, {5, 20}};

  [[nodiscard]] int Clamp(long long value) const {
    return static_cast<int>(
        std::clamp<long long>(value, std::min(lower, upper), std::max(lower, upper)));
  }

  // The position in the buddy's text, when the control keeps it there and it reads as one.
  [[nodiscard]] bool BuddyPosition(int* out) const {
    if (buddy == nullptr || (StyleOf(hwnd_) & UDS_SETBUDDYINT) == 0 || !IsWindow(buddy)) {
      return false;
    }
    char text[64] = {};
    GetWindowTextA(buddy, text, sizeof text);
    QString digits = QString::fromUtf8(text).trimmed().remove(QChar(','));
    bool ok = false;
    long long value = digits.toLongLong(&ok);
    if (!ok || value != Clamp(value)) {
      return false;
    }
    *out = static_cast<int>(value);
    return true;
  }

  void ShowInBuddy() {
    if (buddy == nullptr || (StyleOf(hwnd_) & UDS_SETBUDDYINT) == 0 || !IsWindow(buddy)) {
      return;
    }
    QString text = QString::number(position);
    if ((StyleOf(hwnd_) & UDS_NOTHOUSANDS) == 0) {
      qsizetype digitsStart = position < 0 ? 1 : 0;
      for (qsizetype at = text.size() - 3; at > digitsStart; at -= 3) {
        text.insert(at, QChar(','));
      }
    }
    SetWindowTextA(buddy, text.toUtf8().constData());
  }

  int SetPosition(long long to) {
    int previous = position;
    position = Clamp(to);
    ShowInBuddy();
    return previous;
  }

  // Places the control at its buddy's edge, the buddy narrowed by the control's width.
  void Align() {
    DWORD style = StyleOf(hwnd_);
    if (buddy == nullptr || (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) == 0) {
      return;
    }
    HWND parent = GetParent(hwnd_);
    RECT r{};
    if (!GetWindowRect(buddy, &r)) {
      return;
    }
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    int own = width();
    int buddyWidth = std::max<int>(r.right - r.left - own, 0);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if ((style & UDS_ALIGNRIGHT) != 0) {
      SetWindowPos(buddy, nullptr, r.left, r.top, buddyWidth, r.bottom - r.top, flags);
      SetWindowPos(hwnd_, nullptr, r.left + buddyWidth, r.top, own, r.bottom - r.top, flags);
    } else {
      SetWindowPos(hwnd_, nullptr, r.left, r.top, own, r.bottom - r.top, flags);
      SetWindowPos(buddy, nullptr, r.left + own, r.top, buddyWidth, r.bottom - r.top, flags);
    }
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    bool horizontal = (StyleOf(hwnd_) & UDS_HORZ) != 0;
    for (bool up : {true, false}) {
      QStyleOptionButton button;
      button.initFrom(this);
      button.rect = Half(up);
      if (pressed_ && up == up_) {
        button.state |= QStyle::State_Sunken;
      } else {
        button.state |= QStyle::State_Raised;
      }
      style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
      QStyleOption arrow = button;
      arrow.rect = button.rect.adjusted(2, 2, -2, -2);
      QStyle::PrimitiveElement element =
          horizontal ? (up ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowLeft)
                     : (up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown);
      style()->drawPrimitive(element, &arrow, &painter, this);
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) {
      return;
    }
    pressed_ = true;
    up_ = Half(true).contains(event->position().toPoint());
    held_.start();
    update();
    Guarded([this] { Step(up_); });
    if (pressed_) {
      repeat_.start(kRepeatDelayMs);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !pressed_) {
      return;
    }
    pressed_ = false;
    repeat_.stop();
    update();
    Guarded([this] { Scroll(hwnd_, (StyleOf(hwnd_) & UDS_HORZ) == 0, SB_ENDSCROLL, position); });
  }

private:
  // The up arrow's half (the right one of a horizontal control) or the other.
  [[nodiscard]] QRect Half(bool up) const {
    if ((StyleOf(hwnd_) & UDS_HORZ) != 0) {
      int half = width() / 2;
      return up ? QRect(half, 0, width() - half, height()) : QRect(0, 0, half, height());
    }
    int half = height() / 2;
    return up ? QRect(0, 0, width(), half) : QRect(0, half, width(), height() - half);
  }

  [[nodiscard]] int Increment() const {
    auto seconds = static_cast<UINT>(held_.isValid() ? held_.elapsed() / 1000 : 0);
    int step = 1;
    for (const UDACCEL& a : accels) {
      if (a.nSec <= seconds) {
        step = static_cast<int>(a.nInc);
      }
    }
    return step;
  }

  // One step of an arrow: the parent may refuse it; the new position goes to the buddy and
  // then to the parent.
  void Step(bool up) {
    int from = position;
    if (int typed = 0; BuddyPosition(&typed)) {
      from = typed;
    }
    // The up arrow goes towards the upper end, down when the range is reversed.
    int delta = Increment() * (upper >= lower ? 1 : -1) * (up ? 1 : -1);
    NMUPDOWN record{};
    record.iPos = from;
    record.iDelta = delta;
    if (Notify(hwnd_, UDN_DELTAPOS, &record.hdr) != 0) {
      return;
    }
    long long to = static_cast<long long>(from) + delta;
    int lo = std::min(lower, upper);
    int hi = std::max(lower, upper);
    if ((to < lo || to > hi) && (StyleOf(hwnd_) & UDS_WRAP) != 0) {
      to = to > hi ? lo : hi;
    }
    int before = position;
    position = Clamp(to);
    if (position == before && position == from) {
      return; // at the end without wrapping: nothing changed
    }
    ShowInBuddy();
    Scroll(hwnd_, (StyleOf(hwnd_) & UDS_HORZ) == 0, SB_THUMBPOSITION, position);
  }

  HWND hwnd_;
  QTimer repeat_;
  QElapsedTimer held_;
  bool pressed_ = false;
  bool up_ = true;
};

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = dynamic_cast<UpDown*>(ClientOf(hwnd));
  if (control == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  switch (message) {
  case UDM_SETRANGE:
    control->upper = static_cast<SHORT>(LOWORD(lParam));
    control->lower = static_cast<SHORT>(HIWORD(lParam));
    control->position = control->Clamp(control->position);
    return 0;
  case UDM_GETRANGE:
    return MAKELONG(static_cast<WORD>(control->upper), static_cast<WORD>(control->lower));
  case UDM_SETRANGE32:
    control->lower = static_cast<int>(wParam);
    control->upper = static_cast<int>(lParam);
    control->position = control->Clamp(control->position);
    return 0;
  case UDM_GETRANGE32:
    if (auto* out = reinterpret_cast<int*>(wParam)) {
      *out = control->lower;
    }
    if (auto* out = reinterpret_cast<int*>(lParam)) {
      *out = control->upper;
    }
    return 0;
  case UDM_SETPOS:
    return static_cast<WORD>(control->SetPosition(static_cast<SHORT>(LOWORD(lParam))));
  case UDM_SETPOS32:
    return control->SetPosition(static_cast<int>(lParam));
  case UDM_GETPOS:
  case UDM_GETPOS32: {
    // A buddy whose text is no position in the range is an error; the last position stays.
    bool error = false;
    if (control->buddy != nullptr && (StyleOf(hwnd) & UDS_SETBUDDYINT) != 0) {
      int typed = 0;
      error = !control->BuddyPosition(&typed);
      if (!error) {
        control->position = typed;
      }
    }
    if (message == UDM_GETPOS32) {
      if (auto* out = reinterpret_cast<BOOL*>(lParam)) {
        *out = error ? TRUE : FALSE;
      }
      return control->position;
    }
    return MAKELONG(static_cast<WORD>(control->position), error ? 1 : 0);
  }
  case UDM_SETBUDDY: {
    HWND previous = control->buddy;
    control->buddy = reinterpret_cast<HWND>(wParam);
    control->Align();
    control->ShowInBuddy();
    return reinterpret_cast<LRESULT>(previous);
  }
  case UDM_GETBUDDY:
    return reinterpret_cast<LRESULT>(control->buddy);
  case UDM_SETACCEL: {
    const auto* accels = reinterpret_cast<const UDACCEL*>(lParam);
    if (wParam == 0 || accels == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    control->accels.assign(accels, accels + wParam);
    return TRUE;
  }
  case UDM_GETACCEL: {
    if (auto* out = reinterpret_cast<UDACCEL*>(lParam)) {
      std::size_t n = std::min<std::size_t>(wParam, control->accels.size());
      std::copy_n(control->accels.begin(), n, out);
    }
    return static_cast<LRESULT>(control->accels.size());
  }
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------------------------
// "SysTabControl32"

struct TabItem {
  QString text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

class TabControl;

// The row of tabs. Whatever way the user picks a tab (mouse, keys, wheel, a mnemonic), Qt has
// chosen it already; the choice is taken back and asked of the parent first.
class TabRow : public QTabBar {
public:
  TabRow(TabControl* control, HWND hwnd);
  int own = 0; // > 0 while the control itself changes the current tab
};

class TabControl : public QWidget {
public:
  TabControl(QWidget* parent, HWND hwnd)
      : QWidget(parent), hwnd_(hwnd), row(new TabRow(this, hwnd)) {
    BindPart(row, hwnd);
    row->setExpanding(false);
    row->setDrawBase(false);
    row->hide();
  }

  std::vector<TabItem> items;
  int current = -1;
  LPARAM imageList = 0;

  // The tab row's height: none without items.
  [[nodiscard]] int RowHeight() const { return items.empty() ? 0 : row->sizeHint().height(); }
  [[nodiscard]] int Margin() const { return (StyleOf(hwnd_) & TCS_BUTTONS) != 0 ? 0 : 2; }

  void Sync() {
    ApiScope scope(hwnd_);
    ++row->own;
    while (row->count() > static_cast<int>(items.size())) {
      row->removeTab(row->count() - 1);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto index = static_cast<int>(i);
      if (index >= row->count()) {
        row->addTab(items[i].text);
      } else {
        row->setTabText(index, items[i].text);
      }
      // The tab's picture is drawn from the list at each paint.
      row->setTabIcon(index,
                      imageList != 0 && items[i].image >= 0
                          ? ImageListIcon(reinterpret_cast<HIMAGELIST>(imageList), items[i].image)
                          : QIcon());
    }
    QSize imageSize = ImageListImageSize(reinterpret_cast<HIMAGELIST>(imageList));
    if (!imageSize.isEmpty()) {
      row->setIconSize(imageSize);
    }
    if (current >= 0) {
      row->setCurrentIndex(current);
    }
    --row->own;
    row->setVisible(!items.empty());
    row->setGeometry(0, 0, width(), RowHeight());
    update();
  }

  // The user's choice of a tab: TCN_SELCHANGING may keep the current one; else TCN_SELCHANGE.
  void Chosen(int index) {
    int chosen = index;
    {
      ApiScope scope(hwnd_);
      ++row->own;
      row->setCurrentIndex(current); // while the parent is asked, the old tab is the current
      --row->own;
    }
    if (chosen == current || chosen < 0) {
      return;
    }
    NMHDR header{};
    if (Notify(hwnd_, TCN_SELCHANGING, &header) != 0 || !IsWindow(hwnd_)) {
      return;
    }
    if (chosen >= static_cast<int>(items.size())) {
      return; // the parent took the tab away meanwhile
    }
    current = chosen;
    Sync();
    NMHDR changed{};
    Notify(hwnd_, TCN_SELCHANGE, &changed);
  }

protected:
  void mousePressEvent(QMouseEvent* event) override { ToPart(this, event); }
  void mouseReleaseEvent(QMouseEvent* event) override { ToPart(this, event); }
  void resizeEvent(QResizeEvent* event) override {
    row->setGeometry(0, 0, width(), RowHeight());
    QWidget::resizeEvent(event);
  }
  void paintEvent(QPaintEvent* /*event*/) override {
    if (Margin() == 0) {
      return; // buttons have no frame round the pages
    }
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = QRect(0, RowHeight(), width(), height() - RowHeight());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }

private:
  HWND hwnd_;

public:
  TabRow* row;
};

TabRow::TabRow(TabControl* control, HWND hwnd) : QTabBar(control) {
  connect(this, &QTabBar::currentChanged, this, [this, control, hwnd](int index) {
    Guarded([=, this] {
      Binding* b = FindBinding(hwnd);
      if (own == 0 && b != nullptr && b->apiDepth == 0) {
        control->Chosen(index);
      }
    });
  });
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* tabs = dynamic_cast<TabControl*>(ClientOf(hwnd));
  if (tabs == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  auto& items = tabs->items;
  auto index = static_cast<int>(wParam);
  bool valid = index >= 0 && index < static_cast<int>(items.size());
  switch (message) {
  case TCM_GETITEMCOUNT:
    return static_cast<LRESULT>(items.size());
  case TCM_INSERTITEMA: {
    const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
    if (item == nullptr || index < 0) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{-1});
    }
    int at = std::min(index, static_cast<int>(items.size()));
    TabItem tab;
    if ((item->mask & TCIF_TEXT) != 0) {
      tab.text = TextParam(item->pszText);
    }
    if ((item->mask & TCIF_IMAGE) != 0) {
      tab.image = item->iImage;
    }
    if ((item->mask & TCIF_PARAM) != 0) {
      tab.param = item->lParam;
    }
    items.insert(items.begin() + at, tab);
    // The first tab is chosen by itself; a tab before the chosen one moves it on.
    if (tabs->current < 0) {
      tabs->current = 0;
    } else if (at <= tabs->current) {
      ++tabs->current;
    }
    tabs->Sync();
    return at;
  }
  case TCM_SETITEMA:
  case TCM_GETITEMA: {
    auto* item = reinterpret_cast<TCITEMA*>(lParam);
    if (item == nullptr || !valid) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    TabItem& tab = items[static_cast<std::size_t>(index)];
    bool get = message == TCM_GETITEMA;
    if ((item->mask & TCIF_IMAGE) != 0) {
      Exchange(get, item->iImage, tab.image);
    }
    if ((item->mask & TCIF_PARAM) != 0) {
      Exchange(get, item->lParam, tab.param);
    }
    if (get) {
      if ((item->mask & TCIF_TEXT) != 0) {
        CopyBounded(tab.text, item->pszText, item->cchTextMax);
      }
      if ((item->mask & TCIF_STATE) != 0) {
        item->dwState = tab.state & item->dwStateMask;
      }
      return TRUE;
    }
    if ((item->mask & TCIF_TEXT) != 0) {
      tab.text = TextParam(item->pszText);
    }
    if ((item->mask & TCIF_STATE) != 0) {
      tab.state = (tab.state & ~item->dwStateMask) | (item->dwState & item->dwStateMask);
    }
    tabs->Sync();
    return TRUE;
  }
  case TCM_DELETEITEM:
    if (!valid) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    items.erase(items.begin() + index);
    // The chosen tab gone, none is chosen; one before it moves it back.
    if (index == tabs->current) {
      tabs->current = -1;
    } else if (index < tabs->current) {
      --tabs->current;
    }
    tabs->Sync();
    return TRUE;
  case TCM_DELETEALLITEMS:
    items.clear();
    tabs->current = -1;
    tabs->Sync();
    return TRUE;
  case TCM_GETCURSEL:
    return tabs->current;
  case TCM_SETCURSEL: {
    int previous = tabs->current;
    if (!valid) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{-1});
    }
    tabs->current = index;
    tabs->Sync();
    return previous;
  }
  case TCM_GETITEMRECT: {
    auto* out = reinterpret_cast<RECT*>(lParam);
    if (out == nullptr || !valid) {
      return Fail(ERROR_INVALID_PARAMETER, LRESULT{FALSE});
    }
    *out = RectOf(tabs->row->tabRect(index).translated(tabs->row->pos()));
    return TRUE;
  }
  case TCM_HITTEST: {
    auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
    if (info == nullptr || items.empty()) {
      return -1;
    }
    int hit = tabs->row->tabAt(QPoint(info->pt.x, info->pt.y) - tabs->row->pos());
    info->flags = hit >= 0 ? TCHT_ONITEMLABEL : TCHT_NOWHERE;
    return hit;
  }
  case TCM_GETROWCOUNT:
    return items.empty() ? 0 : 1;
  case TCM_SETIMAGELIST: {
    LPARAM previous = tabs->imageList;
    tabs->imageList = lParam;
    if (previous != 0) {
      UnwatchImageList(reinterpret_cast<HIMAGELIST>(previous), tabs->row);
    }
    if (lParam != 0) {
      WatchImageList(reinterpret_cast<HIMAGELIST>(lParam), tabs->row);
    }
    tabs->Sync();
    return previous;
  }
  case TCM_GETIMAGELIST:
    return tabs->imageList;
  case TCM_ADJUSTRECT: {
    // The pages' area inside the window (wParam FALSE) or the window round an area (TRUE).
    auto* r = reinterpret_cast<RECT*>(lParam);
    if (r == nullptr) {
      return 0;
    }
    int m = tabs->Margin();
    int top = tabs->RowHeight() + m;
    int sign = wParam != 0 ? -1 : 1;
    r->left += sign * m;
    r->right -= sign * m;
    r->top += sign * top;
    r->bottom -= sign * m;
    return 0;
  }
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

struct BarClass {
  const char* name;
  Kind kind;
  WNDPROC proc;
};
constexpr BarClass kBarClasses[] = {
    {TOOLBARCLASSNAMEA, Kind::Toolbar, ToolbarProc},
    {STATUSCLASSNAMEA, Kind::StatusBar, StatusProc},
    {PROGRESS_CLASSA, Kind::Progress, ProgressProc},
    {TRACKBAR_CLASSA, Kind::Trackbar, TrackbarProc},
    {UPDOWN_CLASSA, Kind::UpDown, UpDownProc},
    {WC_TABCONTROLA, Kind::TabControl, TabProc},
};

} // namespace

void RegisterBarClasses() {
  for (const BarClass& c : kBarClasses) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = c.proc;
    windowClass.lpszClassName = c.name;
    RegisterClassA(&windowClass);
  }
}

std::optional<Kind> BarKindOfClass(std::string_view lowerName) {
  for (const BarClass& c : kBarClasses) {
    std::string_view name = c.name;
    if (name.size() == lowerName.size() &&
        std::equal(name.begin(), name.end(), lowerName.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return c.kind;
    }
  }
  return std::nullopt;
}

QWidget* MakeBarWidget(Kind kind, DWORD style, QWidget* parent, HWND hwnd) {
  switch (kind) {
  case Kind::Toolbar:
    return new Toolbar(parent, hwnd);
  case Kind::StatusBar:
    return new StatusBar(parent);
  case Kind::Progress: {
    auto* bar = new ProgressBar(parent, hwnd);
    bar->setOrientation((style & PBS_VERTICAL) != 0 ? Qt::Vertical : Qt::Horizontal);
    return bar;
  }
  case Kind::Trackbar:
    return new Trackbar(parent, hwnd, style);
  case Kind::UpDown:
    return new UpDown(parent, hwnd);
  case Kind::TabControl:
    return new TabControl(parent, hwnd);
  default:
    return new QWidget(parent);
  }
}

} // namespace qnvuser
