// The standard classes: "BUTTON" (push, default push, check boxes, radio buttons, group box),
// "STATIC" (text and icon) and "#32770" (dialogs and message boxes).
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>

#include "GdiObjects.h"
#include "Internal.h"
#include "qnvwin32/WindowLayer.h"

namespace qnvuser {

namespace {

bool IsOwnerDrawn(const QWidget* widget) {
  return (static_cast<DWORD>(GetWindowLongA(WindowOf(widget), GWL_STYLE)) & BS_TYPEMASK) ==
         BS_OWNERDRAW;
}

// An owner-drawn button's paints are its parent's, through the chain. A paint Qt asks for inside
// a handler of the button's own (a press repaints at once) reaches the widget past the chain: it
// draws nothing and asks for a paint that goes through it.
template <typename Base> class Drawable : public Base {
public:
  using Base::Base;

protected:
  void paintEvent(QPaintEvent* event) override {
    if (IsOwnerDrawn(this)) {
      this->update();
      return;
    }
    Base::paintEvent(event);
  }
};

// Check boxes and radio buttons change state only through BM_SETCHECK: the auto types send it
// to themselves when clicked, the others never change on a click.
// The whole rectangle of a Windows button takes the click, not only its box and label.
class ManualCheckBox : public Drawable<QCheckBox> {
public:
  using Drawable<QCheckBox>::Drawable;

protected:
  void nextCheckState() override {}
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

class ManualRadioButton : public Drawable<QRadioButton> {
public:
  using Drawable<QRadioButton>::Drawable;

protected:
  void nextCheckState() override {}
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A push button shows the default mark (the dark frame) as a Windows dialog gives it: the
// focused push button of its window has it, else the BS_DEFPUSHBUTTON one. Qt's own default
// button and autoDefault know only QDialog, so the mark is drawn from the window's style and
// focus.
class PushButton : public Drawable<QPushButton> {
public:
  PushButton(QWidget* parent, HWND hwnd) : Drawable<QPushButton>(parent), hwnd_(hwnd) {}

protected:
  void initStyleOption(QStyleOptionButton* option) const override {
    Drawable<QPushButton>::initStyleOption(option);
    option->features &=
        ~(QStyleOptionButton::DefaultButton | QStyleOptionButton::AutoDefaultButton);
    if (ShowsDefaultMark()) {
      // The frame takes the outer pixel; the button's edges sit inside it.
      option->features |= QStyleOptionButton::DefaultButton | QStyleOptionButton::AutoDefaultButton;
    }
  }
  void focusInEvent(QFocusEvent* event) override {
    Drawable<QPushButton>::focusInEvent(event);
    UpdateWindowsButtons();
  }
  void focusOutEvent(QFocusEvent* event) override {
    Drawable<QPushButton>::focusOutEvent(event);
    UpdateWindowsButtons();
  }

private:
  bool ShowsDefaultMark() const {
    QWidget* focus = window()->focusWidget();
    if (dynamic_cast<const PushButton*>(focus) != nullptr) {
      return focus == this;
    }
    return (static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  }
  // Whether a push button has the focus decides the mark of the window's default button.
  void UpdateWindowsButtons() {
    for (QPushButton* button : window()->findChildren<QPushButton*>()) {
      button->update();
    }
  }

  HWND hwnd_;
};

// The room a dialog keeps after its own longs (DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER), as a
// 64-bit Windows does.
constexpr int kDialogExtra = 48;

DWORD ButtonType(HWND window) {
  return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & BS_TYPEMASK;
}

bool IsButton(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return KindOfClass(name) == Kind::Button;
}

bool IsCheckType(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
         type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

WPARAM CheckOf(QAbstractButton* button) {
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    switch (box->checkState()) {
    case Qt::Checked:
      return BST_CHECKED;
    case Qt::PartiallyChecked:
      return BST_INDETERMINATE;
    default:
      return BST_UNCHECKED;
    }
  }
  if (qobject_cast<QRadioButton*>(button) != nullptr) {
    return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
  }
  return BST_UNCHECKED;
}

void Clicked(HWND window) {
  DWORD type = ButtonType(window);
  auto* button = qobject_cast<QAbstractButton*>(ClientOf(window));
  if (button == nullptr) {
    return;
  }
  WPARAM check = CheckOf(button);
  switch (type) {
  case BS_AUTOCHECKBOX:
    SendMessageA(window, BM_SETCHECK, check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    break;
  case BS_AUTO3STATE:
    SendMessageA(window, BM_SETCHECK, (check + 1) % 3, 0);
    break;
  case BS_AUTORADIOBUTTON:
    SendMessageA(window, BM_SETCHECK, BST_CHECKED, 0);
    break;
  default:
    break;
  }
  if (HWND parent = GetParent(window); parent != nullptr && IsWindow(window)) {
    SendMessageA(parent, WM_COMMAND,
                 MAKELONG(static_cast<WORD>(GetDlgCtrlID(window)), static_cast<WORD>(BN_CLICKED)),
                 reinterpret_cast<LPARAM>(window));
  }
}

// An owner-drawn button's paint: the parent draws the whole button on the paint's context.
void DrawOwnerDrawn(HWND hwnd, QAbstractButton* button) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  HWND parent = GetParent(hwnd);
  if (dc != nullptr && parent != nullptr) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (button->isDown() ? ODS_SELECTED : 0) | (button->hasFocus() ? ODS_FOCUS : 0) |
                     (button->isEnabled() ? 0 : ODS_DISABLED);
    item.hwndItem = hwnd;
    item.hDC = dc;
    GetClientRect(hwnd, &item.rcItem);
    SendMessageA(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  }
  if (dc != nullptr) {
    EndPaint(hwnd, &ps);
  }
}

// BM_SETIMAGE's picture shown on the button: a bitmap or an icon of the GDI's registry.
constexpr char kImageType[] = "qnvImageType";
constexpr char kImageHandle[] = "qnvImageHandle";

LRESULT SetImage(QAbstractButton* button, WPARAM type, LPARAM handle) {
  auto previous = static_cast<LRESULT>(button->property(kImageHandle).value<qulonglong>());
  button->setProperty(kImageType, QVariant::fromValue<qulonglong>(type));
  button->setProperty(kImageHandle,
                      QVariant::fromValue<qulonglong>(static_cast<ULONG_PTR>(handle)));
  std::optional<QImage> image;
  auto* raw = reinterpret_cast<void*>(handle);
  if (type == IMAGE_BITMAP) {
    image = ImageOfBitmap(static_cast<HBITMAP>(raw));
  } else if (type == IMAGE_ICON) {
    if (auto icon = Find<IconObject>(raw)) {
      image = icon->image;
    }
  }
  if (image && !image->isNull()) {
    button->setIcon(QIcon(QPixmap::fromImage(*image)));
    button->setIconSize(image->size());
  } else {
    button->setIcon(QIcon());
  }
  return previous;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* button = qobject_cast<QAbstractButton*>(ClientOf(hwnd));
  switch (message) {
  case WM_PAINT:
    if (button != nullptr && ButtonType(hwnd) == BS_OWNERDRAW) {
      DrawOwnerDrawn(hwnd, button);
      return 0; // no hand-back: Qt draws nothing of it
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  case BM_GETCHECK:
    // Only the check types have a state (a button made owner-drawn keeps none).
    return button != nullptr && IsCheckType(ButtonType(hwnd))
               ? static_cast<LRESULT>(CheckOf(button))
               : 0;
  case BM_SETIMAGE:
    if (button == nullptr || (wParam != IMAGE_BITMAP && wParam != IMAGE_ICON)) {
      return 0;
    }
    {
      ApiScope scope(hwnd);
      return SetImage(button, wParam, lParam);
    }
  case BM_GETIMAGE:
    if (button == nullptr || button->property(kImageType).value<qulonglong>() != wParam) {
      return 0;
    }
    return static_cast<LRESULT>(button->property(kImageHandle).value<qulonglong>());
  case BM_SETCHECK: {
    DWORD type = ButtonType(hwnd);
    if (button == nullptr || !IsCheckType(type)) {
      return 0;
    }
    ApiScope scope(hwnd);
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
      bool threeState = type == BS_3STATE || type == BS_AUTO3STATE;
      box->setCheckState(wParam == BST_CHECKED                       ? Qt::Checked
                         : wParam == BST_INDETERMINATE && threeState ? Qt::PartiallyChecked
                                                                     : Qt::Unchecked);
    } else {
      button->setChecked(wParam == BST_CHECKED);
      if (wParam == BST_CHECKED && type == BS_AUTORADIOBUTTON) {
        // An auto radio button clears the others of its parent.
        HWND parent = GetParent(hwnd);
        for (HWND sibling : qnvwin32::ThreadWindows()) {
          if (sibling != hwnd && GetParent(sibling) == parent && IsButton(sibling) &&
              ButtonType(sibling) == BS_AUTORADIOBUTTON) {
            SendMessageA(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
          }
        }
      }
    }
    return 0;
  }
  case BM_GETSTATE:
    if (button == nullptr) {
      return 0;
    }
    return static_cast<LRESULT>(CheckOf(button) | (button->isDown() ? BST_PUSHED : 0) |
                                (button->hasFocus() ? BST_FOCUS : 0));
  case BM_SETSTATE:
    if (button != nullptr) {
      ApiScope scope(hwnd);
      button->setDown(wParam != 0);
    }
    return 0;
  case BM_SETSTYLE: {
    // The widget follows through the style change (FollowButtonType).
    DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    SetWindowLongA(hwnd, GWL_STYLE,
                   static_cast<LONG>((style & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
    return 0;
  }
  case BM_CLICK:
    if (button != nullptr && button->isEnabled()) {
      button->click();
    }
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The picture a static was given, kept beside its label.
constexpr const char* kStaticImage = "qnvStaticImage";

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* label = qobject_cast<QLabel*>(ClientOf(hwnd));
  switch (message) {
  case STM_SETICON:
    return StaticProc(hwnd, STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(wParam));
  case STM_GETICON:
    return StaticProc(hwnd, STM_GETIMAGE, IMAGE_ICON, 0);
  case STM_SETIMAGE: {
    if (label == nullptr || (wParam != IMAGE_BITMAP && wParam != IMAGE_ICON)) {
      return 0;
    }
    auto previous = static_cast<LRESULT>(label->property(kStaticImage).toLongLong());
    QImage image;
    if (wParam == IMAGE_BITMAP) {
      if (auto bitmap = Find<BitmapObject>(reinterpret_cast<HANDLE>(lParam))) {
        image = bitmap->image;
      }
    } else if (auto icon = Find<IconObject>(reinterpret_cast<HANDLE>(lParam))) {
      image = icon->image;
    }
    ApiScope scope(hwnd);
    label->setProperty(kStaticImage, static_cast<qlonglong>(lParam));
    if (image.isNull()) {
      label->clear();
    } else {
      label->setPixmap(QPixmap::fromImage(image));
    }
    return previous;
  }
  case STM_GETIMAGE:
    return label != nullptr ? static_cast<LRESULT>(label->property(kStaticImage).toLongLong()) : 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

bool ReturnsItsOwnResult(UINT message) {
  return message == WM_INITDIALOG;
}

} // namespace

void RegisterStandardClasses() {
  WNDCLASSA button{};
  button.lpfnWndProc = ButtonProc;
  button.lpszClassName = "BUTTON";
  RegisterClassA(&button);
  WNDCLASSA label{};
  label.lpfnWndProc = StaticProc;
  label.lpszClassName = "STATIC";
  RegisterClassA(&label);
  WNDCLASSA dialog{};
  dialog.lpfnWndProc = DefDlgProcA;
  dialog.cbWndExtra = kDialogExtra;
  dialog.lpszClassName = "#32770";
  RegisterClassA(&dialog);
  RegisterEditClasses();
  RegisterBarClasses();
  RegisterViewClasses();
  RegisterListBoxClass();
  RegisterAnimateClass();
}

QWidget* MakeControlWidget(Kind kind, DWORD style, QWidget* parent, HWND hwnd) {
  switch (kind) {
  case Kind::Button: {
    DWORD type = style & BS_TYPEMASK;
    QAbstractButton* button = nullptr;
    if (type == BS_GROUPBOX) {
      return new QGroupBox(parent);
    }
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
        type == BS_AUTO3STATE) {
      auto* box = new ManualCheckBox(parent);
      box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
      button = box;
    } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      auto* radio = new ManualRadioButton(parent);
      radio->setAutoExclusive(false);
      button = radio;
    } else {
      auto* push = new PushButton(parent, hwnd);
      push->setAutoDefault(false);
      push->setDefault(type == BS_DEFPUSHBUTTON);
      button = push;
    }
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [hwnd] { Guarded([hwnd] { Clicked(hwnd); }); });
    return button;
  }
  case Kind::Static: {
    auto* label = new QLabel(parent);
    DWORD type = style & 0x1F;
    label->setAlignment(type == SS_CENTER  ? Qt::AlignHCenter | Qt::AlignTop
                        : type == SS_RIGHT ? Qt::AlignRight | Qt::AlignTop
                                           : Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
    label->setTextFormat(Qt::PlainText);
    return label;
  }
  case Kind::Edit:
  case Kind::ComboBox:
    return MakeEditWidget(kind, style, parent, hwnd);
  case Kind::Toolbar:
  case Kind::StatusBar:
  case Kind::Progress:
  case Kind::Trackbar:
  case Kind::UpDown:
  case Kind::TabControl:
    return MakeBarWidget(kind, style, parent, hwnd);
  case Kind::ListView:
  case Kind::TreeView:
    return MakeViewWidget(kind, style, parent, hwnd);
  default:
    return new QWidget(parent);
  }
}

namespace {

// The widget a button type is drawn as; an owner-drawn button keeps the one it has.
enum class ButtonFamily { Push, Check, Radio, Group, Any };

ButtonFamily FamilyOfType(DWORD type) {
  switch (type) {
  case BS_GROUPBOX:
    return ButtonFamily::Group;
  case BS_CHECKBOX:
  case BS_AUTOCHECKBOX:
  case BS_3STATE:
  case BS_AUTO3STATE:
    return ButtonFamily::Check;
  case BS_RADIOBUTTON:
  case BS_AUTORADIOBUTTON:
    return ButtonFamily::Radio;
  case BS_OWNERDRAW:
    return ButtonFamily::Any;
  default:
    return ButtonFamily::Push;
  }
}

ButtonFamily FamilyOfWidget(const QWidget* widget) {
  if (qobject_cast<const QGroupBox*>(widget) != nullptr) {
    return ButtonFamily::Group;
  }
  if (qobject_cast<const QCheckBox*>(widget) != nullptr) {
    return ButtonFamily::Check;
  }
  if (qobject_cast<const QRadioButton*>(widget) != nullptr) {
    return ButtonFamily::Radio;
  }
  return ButtonFamily::Push;
}

// A button turned into another kind (a push button into a check box) gets that kind's widget in
// the old one's place; the state of the old kind goes with it.
void ReplaceButtonWidget(HWND window, Binding& b) {
  QWidget* old = b.client;
  auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  QWidget* fresh = MakeControlWidget(Kind::Button, style, old->parentWidget(), window);
  fresh->setGeometry(old->geometry());
  fresh->setFont(old->font());
  fresh->setEnabled(old->isEnabled());
  fresh->stackUnder(old);
  bool focused = old->hasFocus();
  b.outer = fresh;
  b.client = fresh;
  BindPart(fresh, window);
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  SetControlText(b, text);
  fresh->setVisible(!old->isHidden());
  if (focused) {
    fresh->setFocus();
  }
  old->hide();
  old->deleteLater(); // it may be inside its own handler
}

} // namespace

void FollowButtonType(HWND window, DWORD previous) {
  DWORD type = ButtonType(window);
  Binding* b = FindBinding(window);
  if (type == (previous & BS_TYPEMASK) || b == nullptr || !b->client) {
    return;
  }
  ApiScope scope(window);
  ButtonFamily family = FamilyOfType(type);
  if (family != ButtonFamily::Any && family != FamilyOfWidget(b->client)) {
    ReplaceButtonWidget(window, *b);
  }
  QWidget* widget = b->client;
  if (auto* push = qobject_cast<QPushButton*>(widget)) {
    push->setDefault(type == BS_DEFPUSHBUTTON);
  } else if (auto* box = qobject_cast<QCheckBox*>(widget); box != nullptr && IsCheckType(type)) {
    box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
  }
  widget->update(); // owner drawing starts or ends with the next paint
}

void SetControlText(Binding& binding, const char* text) {
  QString value = QString::fromUtf8(text);
  if (binding.topLevel) {
    binding.outer->setWindowTitle(value);
    return;
  }
  if (binding.kind == Kind::Edit || binding.kind == Kind::ComboBox) {
    SetEditText(binding, text);
    return;
  }
  if (auto* group = qobject_cast<QGroupBox*>(binding.client)) {
    group->setTitle(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(binding.client)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(binding.client)) {
    DWORD type = GetWindowLongA(binding.hwnd, GWL_STYLE) & SS_TYPEMASK;
    if (type != SS_ICON && type != SS_BITMAP) {
      label->setText(value);
    }
  }
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hDlg, DWLP_DLGPROC));
  if (proc != nullptr) {
    SetWindowLongPtrA(hDlg, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(hDlg, Msg, wParam, lParam);
    if (handled != 0) {
      return ReturnsItsOwnResult(Msg) ? handled : GetWindowLongPtrA(hDlg, DWLP_MSGRESULT);
    }
  }
  switch (Msg) {
  case DM_GETDEFID:
    for (HWND child : qnvwin32::ThreadWindows()) {
      if (GetParent(child) == hDlg && IsButton(child) && ButtonType(child) == BS_DEFPUSHBUTTON) {
        return MAKELONG(static_cast<WORD>(GetDlgCtrlID(child)), DC_HASDEFID);
      }
    }
    return 0;
  case WM_CLOSE:
    // A dialog's close box is its Cancel button.
    SendMessageA(hDlg, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
    return 0;
  default:
    return DefWindowProcA(hDlg, Msg, wParam, lParam);
  }
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  if (!IsWindow(hDlg)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  EndModalLoop(hDlg, nResult);
  return TRUE;
}

} // extern "C"
