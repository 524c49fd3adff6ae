// Message boxes as Windows builds them: a "#32770" top-level with a "STATIC" icon and text and
// one "BUTTON" per answer, in a nested loop with the owner disabled, so a skin can dress it like
// any other dialog.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "Internal.h"
#include "qnvwin32/WindowLayer.h"

namespace qnvuser {

namespace {

// Control ids of the icon and text statics; each button's id is its answer, so a WM_COMMAND
// carries the answer straight to EndDialog.
constexpr int kIconId = 20;
constexpr int kTextId = 0xFFFF;
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kTextWidthLimit = 400;
constexpr int kMinimumClientWidth = 120;

// Maps each answer id to its button caption; any id not listed gets the caption of IDNO.
const char* ButtonCaption(int id) {
  switch (id) {
  case IDOK:
    return "确定";
  case IDCANCEL:
    return "取消";
  case IDABORT:
    return "中止(&A)";
  case IDRETRY:
    return "重试(&R)";
  case IDIGNORE:
    return "忽略(&I)";
  case IDYES:
    return "是(&Y)";
  default:
    return "否(&N)";
  }
}

struct BoxState {
  UINT type = 0;
  std::vector<int> buttons;
};

// Ends the dialog only for a WM_COMMAND whose id is one of the box's buttons, and returns that id
// as the answer. Every other message returns FALSE, as does a command that arrives before the
// state pointer is attached.
INT_PTR CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (message != WM_COMMAND) {
    return FALSE;
  }
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (state == nullptr) {
    return FALSE;
  }
  int id = LOWORD(wParam);
  if (std::find(state->buttons.begin(), state->buttons.end(), id) != state->buttons.end()) {
    EndDialog(hwnd, id);
  } else if (id == IDCANCEL && (state->type & MB_TYPEMASK) == MB_OK) {
    EndDialog(hwnd, IDOK); // Escape and the close box answer a box with one button
  }
  return TRUE;
}

QStyle::StandardPixmap IconOf(UINT type) {
  // The low icon bits select the pixmap; a type with no icon bits never gets here, because ShowBox
  // creates no icon window then.
  switch (type & 0xF0) {
  case MB_ICONHAND:
    return QStyle::SP_MessageBoxCritical;
  case MB_ICONQUESTION:
    return QStyle::SP_MessageBoxQuestion;
  case MB_ICONEXCLAMATION:
    return QStyle::SP_MessageBoxWarning;
  default:
    return QStyle::SP_MessageBoxInformation;
  }
}

// Climbs from a child to its first ancestor without WS_CHILD. A null parent ends the climb with
// null.
HWND TopLevelOwner(HWND owner) {
  while (owner != nullptr && (GetWindowLongA(owner, GWL_STYLE) & WS_CHILD) != 0) {
    owner = GetParent(owner);
  }
  return owner;
}

int ShowBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  // A handle that is not a window is treated as no owner, so the box is centred on the screen and
  // disables nothing.
  owner = IsWindow(owner) ? TopLevelOwner(owner) : nullptr;
  BoxState state;
  state.type = type;
  state.buttons = qnvwin32::MessageBoxButtons(type);
  bool icon = (type & 0xF0) != 0;

  QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QFontMetrics metrics(QApplication::font());
  // The text wraps at 400 pixels; the 10000 height only lets the measured height grow as tall as
  // the text needs.
  QRect textRect = metrics.boundingRect(QRect(0, 0, kTextWidthLimit, 10000),
                                        Qt::TextWordWrap | Qt::TextExpandTabs, body);
  // With an icon the text starts at 12 + 32 + 12 = 56; without one, at 12.
  int textLeft = kMargin + (icon ? kIconSize + kMargin : 0);
  int bodyHeight = std::max(textRect.height(), icon ? kIconSize : 0);
  int count = static_cast<int>(state.buttons.size());
  // For two buttons this is 2 × 75 + 6 = 156, so the client is at least 156 + 24 = 180 wide even
  // when the text is short.
  int buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
  int clientWidth = std::max(
      {textLeft + textRect.width() + kMargin, buttonsWidth + 2 * kMargin, kMinimumClientWidth});
  // Body height at least 32 with an icon; for a 16-pixel line with an icon the buttons start at 12
  // + 32 + 24 = 68 and the client is 68 + 23 + 12 = 103 high.
  int buttonsTop = kMargin + bodyHeight + 2 * kMargin;
  int clientHeight = buttonsTop + kButtonHeight + kMargin;

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  DWORD exStyle = WS_EX_DLGMODALFRAME | ((type & MB_TOPMOST) != 0 ? WS_EX_TOPMOST : 0);
  RECT frame{0, 0, clientWidth, clientHeight};
  // Grows the client rectangle into the window rectangle of this style, so the centring below uses
  // the full outer size.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  RECT around{};
  // Centres on the owner, or on the primary screen's work area when there is no owner or its
  // rectangle is empty; 1024×768 is used when there is no screen at all.
  if (owner == nullptr || !GetWindowRect(owner, &around) || around.right <= around.left) {
    QRect screen = QGuiApplication::primaryScreen() != nullptr
                       ? QGuiApplication::primaryScreen()->availableGeometry()
                       : QRect(0, 0, 1024, 768);
    // A QRect's right and bottom are inclusive, so one is added to each to form an exclusive RECT.
    around = RECT{screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1};
  }
  int x = around.left + (around.right - around.left - width) / 2;
  int y = around.top + (around.bottom - around.top - height) / 2;

  std::string captionText(caption);
  HWND box = CreateWindowExA(exStyle, "#32770", captionText.c_str(), style, x, y, width, height,
                             owner, nullptr, nullptr, nullptr);
  if (box == nullptr) {
    return 0;
  }
  // The state lives on this stack frame, which outlasts the modal loop; the procedure is detached
  // before the box is destroyed, so BoxProc never reads it after return.
  SetWindowLongPtrA(box, DWLP_USER, reinterpret_cast<LONG_PTR>(&state));
  SetWindowLongPtrA(box, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&BoxProc));
  if (icon) {
    HWND iconWindow = CreateWindowExA(
        0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin, kIconSize, kIconSize,
        box, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kIconId)), nullptr, nullptr);
    // Only a static whose widget is a QLabel receives the pixmap; otherwise the icon area stays
    // empty.
    if (auto* label = qobject_cast<QLabel*>(ClientOf(iconWindow))) {
      label->setPixmap(QApplication::style()->standardIcon(IconOf(type)).pixmap(kIconSize));
    }
  }
  // Centres the text against the icon: a 16-pixel text beside a 32-pixel icon starts at 12 + 8 =
  // 20.
  int textTop = kMargin + (bodyHeight - textRect.height()) / 2;
  std::string bodyText(text);
  CreateWindowExA(0, "STATIC", bodyText.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, textLeft, textTop,
                  textRect.width() + 1, textRect.height(), box,
                  reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kTextId)), nullptr, nullptr);
  // The default-button bits give a zero-based index, so MB_DEFBUTTON2 selects the second button;
  // an index past the last button falls back to the first.
  std::size_t defaultIndex = (type & MB_DEFMASK) >> 8;
  if (defaultIndex >= state.buttons.size()) {
    defaultIndex = 0;
  }
  int buttonX = (clientWidth - buttonsWidth) / 2;
  HWND defaultButton = nullptr;
  for (std::size_t i = 0; i < state.buttons.size(); ++i) {
    DWORD buttonStyle =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND button = CreateWindowExA(0, "BUTTON", ButtonCaption(state.buttons[i]), buttonStyle,
                                  buttonX + static_cast<int>(i) * (kButtonWidth + kButtonGap),
                                  buttonsTop, kButtonWidth, kButtonHeight, box,
                                  reinterpret_cast<HMENU>(static_cast<LONG_PTR>(state.buttons[i])),
                                  nullptr, nullptr);
    if (i == defaultIndex) {
      defaultButton = button;
    }
  }

  // The windows the box keeps from input while it is up: its owner, or with MB_TASKMODAL every
  // top-level window of the thread.
  std::vector<HWND> disabled;
  auto disable = [&](HWND w) {
    if (w != nullptr && w != box && IsWindowEnabled(w)) {
      EnableWindow(w, FALSE);
      disabled.push_back(w);
    }
  };
  // Only a task-modal box without an owner disables the thread's top-levels, and only those that
  // have a widget; otherwise just the owner is disabled, and a null owner is skipped.
  if ((type & MB_TASKMODAL) != 0 && owner == nullptr) {
    for (HWND w : qnvwin32::ThreadWindows()) {
      if ((GetWindowLongA(w, GWL_STYLE) & WS_CHILD) == 0 && WidgetOf(w) != nullptr) {
        disable(w);
      }
    }
  } else {
    disable(owner);
  }
  // Focus goes to the default button after the box is shown, so Enter presses it.
  ShowWindow(box, SW_SHOWNORMAL);
  if (defaultButton != nullptr) {
    SetFocus(defaultButton);
  }
  INT_PTR answer = RunModalLoop(box);
  // The owner comes back before the box goes, so it is the window that gets activated.
  for (HWND w : disabled) {
    // A window destroyed during the loop is skipped.
    if (IsWindow(w)) {
      EnableWindow(w, TRUE);
    }
  }
  if (IsWindow(box)) {
    // Detaching the procedure first keeps messages sent during destruction away from BoxProc.
    SetWindowLongPtrA(box, DWLP_DLGPROC, 0);
    DestroyWindow(box);
  }
  return static_cast<int>(answer);
}

} // namespace

int PresentBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  // Only the process's main thread may create the application when no GUI thread exists yet; after
  // that the check below can succeed.
  if (!OnGuiThread() && ::gettid() == ::getpid()) {
    EnsureGui(); // the first box of a program without a window makes the application
  }
  if (OnGuiThread()) {
    int answer = 0;
    Guarded([&] {
      EnsureGui();
      answer = ShowBox(owner, text, caption, type);
    });
    return answer;
  }
  // Other threads hand the box to the GUI thread and wait for its answer.
  if (std::optional<int> answer = PresentOnGuiThread(owner, text, caption, type)) {
    return *answer;
  }
  // No GUI thread to show it on: the stand-in's own default, stderr and the default button.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  std::vector<int> buttons = qnvwin32::MessageBoxButtons(type);
  // Without a GUI the answer is the default button, chosen by the same index rule as in ShowBox.
  std::size_t index = (type & MB_DEFMASK) >> 8;
  return buttons[index < buttons.size() ? index : 0];
}

} // namespace qnvuser
