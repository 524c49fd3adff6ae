// Control colours: before a control paints, its parent is asked for them with WM_CTLCOLOR*
// (a dialog asks itself with WM_CTLCOLORDLG). The answer is a brush for the background and the
// text colour left in the paint's context; they become the widget's palette, since Qt draws
// the control from its palette.
//
// A palette change repaints the widget, and that paint asks again: the palette is set only when
// the colours differ from what it holds, so one invalidation gives at most two paints.
#include <QPalette>
#include <QWidget>
#include <optional>

#include <wingdi.h>

#include "GdiObjects.h"
#include "gdi/Dc.h"
#include "Internal.h"

namespace qnvuser {

namespace {

// A brush the answer may name: one of the registry's, or a system colour's (COLOR_x + 1).
std::optional<QColor> BrushColour(HBRUSH brush) {
  return FillOf(brush).color;
}

struct Ask {
  UINT message = 0;  // 0: the control asks for none
  bool self = false; // a dialog asks itself
  bool edit = false; // the window colours, not the face's
};

Ask AskOf(HWND window, Kind kind) {
  switch (kind) {
  case Kind::Button: {
    DWORD type = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & BS_TYPEMASK;
    bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
    return {push ? WM_CTLCOLORBTN : static_cast<UINT>(WM_CTLCOLORSTATIC), false, false};
  }
  case Kind::Static:
    return {WM_CTLCOLORSTATIC, false, false};
  case Kind::Edit:
    return {WM_CTLCOLOREDIT, false, true};
  case Kind::Dialog:
    return {WM_CTLCOLORDLG, true, false};
  default:
    return {};
  }
}

} // namespace

void AskControlColours(HWND window, Kind kind, QWidget* widget, HDC dc) {
  Ask ask = AskOf(window, kind);
  HWND target = ask.self ? window : GetParent(window);
  if (ask.message == 0 || target == nullptr || widget == nullptr || dc == nullptr) {
    return;
  }
  // What DefWindowProc would leave in the context; the parent may change it.
  COLORREF face = GetSysColor(ask.edit ? COLOR_WINDOW : COLOR_BTNFACE);
  COLORREF savedText = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  COLORREF savedBack = SetBkColor(dc, face);
  auto brush = reinterpret_cast<HBRUSH>(SendMessageA(
      target, ask.message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
  COLORREF text = SetTextColor(dc, savedText);
  SetBkColor(dc, savedBack);
  if (!IsWindow(window)) {
    return; // the answer destroyed it
  }
  QColor background = BrushColour(brush).value_or(ColorOf(face));
  QColor foreground = ColorOf(text);

  ApiScope scope(window);
  if (background == ColorOf(face) && foreground == ColorOf(GetSysColor(COLOR_WINDOWTEXT))) {
    // The default's colours: the control takes its parent's palette again and shows its parent
    // through, as Qt draws it.
    if (widget->testAttribute(Qt::WA_SetPalette) || widget->autoFillBackground()) {
      widget->setPalette(QPalette());
      widget->setAutoFillBackground(false);
    }
    return;
  }
  // The roles the widget paints itself with (a push button's are the button's, an edit's the
  // base's).
  QPalette::ColorRole back = widget->backgroundRole();
  QPalette::ColorRole fore = widget->foregroundRole();
  QPalette palette = widget->palette();
  bool fill = background != ColorOf(face); // a brush of its own fills the control
  if (palette.color(back) == background && palette.color(fore) == foreground &&
      widget->autoFillBackground() == fill) {
    return;
  }
  palette.setColor(back, background);
  palette.setColor(fore, foreground);
  widget->setPalette(palette);
  widget->setAutoFillBackground(fill);
}

} // namespace qnvuser
