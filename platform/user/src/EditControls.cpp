// "EDIT" (single-line on QLineEdit, ES_MULTILINE on QPlainTextEdit) and "COMBOBOX" (CBS_DROPDOWN
// editable, CBS_DROPDOWNLIST not) on QComboBox.
//
// Texts are UTF-8, as every "A" call here; selection offsets count UTF-8 bytes for the same
// reason. The text limit counts GBK bytes, as the stored fields the texts go to do, and a
// character that would not fit whole is left out. A multi-line edit holds CR LF line breaks.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <string>

#include "Internal.h"
#include "text/Gbk.h"

namespace qnvuser {

namespace {

// What a user may type before EM_LIMITTEXT, and what EM_LIMITTEXT 0 allows.
constexpr qsizetype kDefaultLimit = 32767;
constexpr qsizetype kNoLimit = 0x7FFFFFFE;

qsizetype GbkBytes(const QString& text) {
  // A line break of a multi-line edit is CR LF in the text the program reads.
  std::string utf8 = text.toUtf8().toStdString();
  return static_cast<qsizetype>(text::GbkFromUtf8(utf8).size()) + text.count(QChar('\n'));
}

// The longest run of whole characters from the start of text that takes at most room bytes.
QString FitGbk(const QString& text, qsizetype room) {
  qsizetype used = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    qsizetype next = end + (text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1);
    qsizetype bytes = GbkBytes(text.mid(end, next - end));
    if (used + bytes > room) {
      break;
    }
    used += bytes;
    end = next;
  }
  return text.left(end);
}

void Notify(HWND window, WORD code) {
  if (HWND parent = GetParent(window); parent != nullptr && IsWindow(window)) {
    SendMessageA(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID(window)), code),
                 reinterpret_cast<LPARAM>(window));
  }
}

// What an edit control keeps beside its widget.
struct EditState {
  HWND hwnd = nullptr;
  qsizetype limit = kDefaultLimit;
  char passwordChar = 0;
  QString last; // the text before the user's change
  int fixing = 0;
};

void ShowPassword(QLineEdit* edit, char passwordChar) {
  edit->setEchoMode(passwordChar != 0 ? QLineEdit::Password : QLineEdit::Normal);
  edit->setStyleSheet(passwordChar != 0
                          ? QStringLiteral("QLineEdit { lineedit-password-character: %1 }")
                                .arg(static_cast<unsigned char>(passwordChar))
                          : QString());
}

class LineEdit : public QLineEdit {
public:
  LineEdit(QWidget* parent, HWND hwnd) : QLineEdit(parent) {
    state.hwnd = hwnd;
    // The limit is the control's own, on what the user puts in; Qt's 32,767 characters would cut
    // a longer text the program sets (a file dialog's name field holding a large selection).
    setMaxLength(static_cast<int>(kNoLimit));
    connect(this, &QLineEdit::textEdited, this, [this] { Guarded([this] { Edited(); }); });
  }
  EditState state;

  // The user's change, with what passes the limit taken out of what was put in.
  void Edited() {
    if (state.fixing > 0) {
      return;
    }
    QString now = text();
    if (GbkBytes(now) > state.limit) {
      const QString& before = state.last;
      qsizetype prefix = 0;
      while (prefix < now.size() && prefix < before.size() && now[prefix] == before[prefix]) {
        ++prefix;
      }
      qsizetype suffix = 0;
      while (suffix < now.size() - prefix && suffix < before.size() - prefix &&
             now[now.size() - 1 - suffix] == before[before.size() - 1 - suffix]) {
        ++suffix;
      }
      QString inserted = now.mid(prefix, now.size() - prefix - suffix);
      qsizetype room = state.limit - (GbkBytes(now) - GbkBytes(inserted));
      QString fit = FitGbk(inserted, std::max<qsizetype>(room, 0));
      ++state.fixing;
      setText(now.left(prefix) + fit + now.right(suffix));
      setCursorPosition(static_cast<int>(prefix + fit.size()));
      --state.fixing;
    }
    if (text() == state.last) {
      return;
    }
    state.last = text();
    Notify(state.hwnd, EN_CHANGE);
  }
};

class MultiEdit : public QPlainTextEdit {
public:
  MultiEdit(QWidget* parent, HWND hwnd) : QPlainTextEdit(parent) {
    state.hwnd = hwnd;
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int /*removed*/, int added) {
              Guarded([=, this] { Changed(position, added); });
            });
  }
  EditState state;

  void Changed(int position, int added) {
    Binding* b = FindBinding(state.hwnd);
    if (state.fixing > 0 || b == nullptr || b->apiDepth > 0) {
      return;
    }
    QString now = toPlainText();
    if (added > 0 && GbkBytes(now) > state.limit) {
      QString inserted = now.mid(position, added);
      qsizetype room = state.limit - (GbkBytes(now) - GbkBytes(inserted));
      QString fit = FitGbk(inserted, std::max<qsizetype>(room, 0));
      ++state.fixing;
      QTextCursor cursor(document());
      cursor.setPosition(position + static_cast<int>(fit.size()));
      cursor.setPosition(position + added, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      setTextCursor(cursor);
      --state.fixing;
      now = toPlainText();
    }
    if (now == state.last) {
      return;
    }
    state.last = now;
    Notify(state.hwnd, EN_CHANGE);
  }
};

class ComboBox : public QComboBox {
public:
  ComboBox(QWidget* parent, HWND hwnd, bool editable) : QComboBox(parent), hwnd_(hwnd) {
    setEditable(editable);
    // A Windows combo box neither completes what is typed nor adds it to its list.
    setInsertPolicy(QComboBox::NoInsert);
    if (editable) {
      setCompleter(nullptr);
      connect(lineEdit(), &QLineEdit::textEdited, this,
              [this] { Guarded([this] { Notify(hwnd_, CBN_EDITCHANGE); }); });
    }
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
      Guarded([this] {
        Binding* b = FindBinding(hwnd_);
        if (b != nullptr && b->apiDepth == 0) {
          Notify(hwnd_, CBN_SELCHANGE); // the user's choice only
        }
      });
    });
  }

private:
  HWND hwnd_;
};

EditState* StateOf(QWidget* widget) {
  if (auto* line = dynamic_cast<LineEdit*>(widget)) {
    return &line->state;
  }
  if (auto* multi = dynamic_cast<MultiEdit*>(widget)) {
    return &multi->state;
  }
  return nullptr;
}

QString TextOf(QWidget* widget) {
  if (auto* line = dynamic_cast<QLineEdit*>(widget)) {
    return line->text();
  }
  if (auto* multi = dynamic_cast<QPlainTextEdit*>(widget)) {
    QString text = multi->toPlainText();
    text.replace(QChar('\n'), QStringLiteral("\r\n"));
    return text;
  }
  if (auto* combo = dynamic_cast<QComboBox*>(widget)) {
    return combo->currentText();
  }
  return {};
}

// Copies UTF-8 text into a program's buffer of size bytes, never a character cut in two; the
// bytes copied, without the NUL.
LRESULT CopyOut(const QString& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<char*>(buffer);
  if (out == nullptr || size == 0) {
    return 0;
  }
  std::string utf8 = text.toUtf8().toStdString();
  std::string_view fit = text::FitUtf8Bytes(utf8, size - 1);
  std::copy(fit.begin(), fit.end(), out);
  out[fit.size()] = '\0';
  return static_cast<LRESULT>(fit.size());
}

// UTF-8 byte offsets and character offsets of a widget's text.
qsizetype ByteOffset(const QString& text, qsizetype chars) {
  return text.left(chars).toUtf8().size();
}

qsizetype CharOffset(const QString& text, qsizetype bytes) {
  if (bytes < 0) {
    return text.size();
  }
  qsizetype used = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype next = i + (text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1);
    used += text.mid(i, next - i).toUtf8().size();
    if (used > bytes) {
      break;
    }
    i = next;
  }
  return i;
}

LRESULT GetSel(QWidget* widget, WPARAM wParam, LPARAM lParam) {
  // Offsets in the text a program reads (CR LF breaks).
  QString text = TextOf(widget);
  qsizetype start = 0;
  qsizetype end = 0;
  if (auto* line = dynamic_cast<QLineEdit*>(widget)) {
    if (line->hasSelectedText()) {
      start = line->selectionStart();
      end = start + line->selectedText().size();
    } else {
      start = end = line->cursorPosition();
    }
  } else if (auto* multi = dynamic_cast<QPlainTextEdit*>(widget)) {
    QTextCursor c = multi->textCursor();
    QString plain = multi->toPlainText();
    auto breaks = [&](qsizetype at) { return plain.left(at).count(QChar('\n')); };
    start = c.selectionStart() + breaks(c.selectionStart());
    end = c.selectionEnd() + breaks(c.selectionEnd());
  }
  auto s = static_cast<DWORD>(ByteOffset(text, start));
  auto e = static_cast<DWORD>(ByteOffset(text, end));
  if (auto* out = reinterpret_cast<DWORD*>(wParam)) {
    *out = s;
  }
  if (auto* out = reinterpret_cast<DWORD*>(lParam)) {
    *out = e;
  }
  return s > 0xFFFF || e > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELONG(s, e));
}

void SetSel(HWND hwnd, QWidget* widget, WPARAM wParam, LPARAM lParam) {
  QString text = TextOf(widget);
  auto startBytes = static_cast<qsizetype>(static_cast<int>(wParam));
  auto endBytes = static_cast<qsizetype>(static_cast<int>(lParam));
  ApiScope scope(hwnd);
  if (auto* line = dynamic_cast<QLineEdit*>(widget)) {
    if (startBytes < 0) {
      line->deselect();
      return;
    }
    qsizetype start = CharOffset(text, startBytes);
    qsizetype end = CharOffset(text, endBytes);
    line->setSelection(static_cast<int>(start), static_cast<int>(end - start));
  } else if (auto* multi = dynamic_cast<QPlainTextEdit*>(widget)) {
    QTextCursor c = multi->textCursor();
    if (startBytes < 0) {
      c.clearSelection();
      multi->setTextCursor(c);
      return;
    }
    // Back from the CR LF text to the document's positions.
    auto toDocument = [&](qsizetype chars) {
      return chars - text.left(chars).count(QStringLiteral("\r\n"));
    };
    c.setPosition(static_cast<int>(toDocument(CharOffset(text, startBytes))));
    c.setPosition(static_cast<int>(toDocument(CharOffset(text, endBytes))),
                  QTextCursor::KeepAnchor);
    multi->setTextCursor(c);
  }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  QWidget* widget = ClientOf(hwnd);
  EditState* state = StateOf(widget);
  if (state == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  switch (message) {
  case WM_GETTEXT:
    return CopyOut(TextOf(widget), wParam, lParam);
  case WM_GETTEXTLENGTH:
    return static_cast<LRESULT>(TextOf(widget).toUtf8().size());
  case WM_SETTEXT: {
    LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
    // A multi-line edit does not tell its parent of a text the program set.
    if ((GetWindowLongA(hwnd, GWL_STYLE) & ES_MULTILINE) == 0) {
      Notify(hwnd, EN_CHANGE);
    }
    return r;
  }
  case EM_LIMITTEXT:
    state->limit =
        wParam == 0 ? kNoLimit : static_cast<qsizetype>(std::min<WPARAM>(wParam, kNoLimit));
    return 0;
  case EM_GETLIMITTEXT:
    return static_cast<LRESULT>(state->limit);
  case EM_SETPASSWORDCHAR:
    if (auto* line = dynamic_cast<QLineEdit*>(widget)) {
      state->passwordChar = static_cast<char>(wParam);
      auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
      SetWindowLongA(hwnd, GWL_STYLE,
                     static_cast<LONG>(wParam != 0 ? style | ES_PASSWORD : style & ~ES_PASSWORD));
      ApiScope scope(hwnd);
      ShowPassword(line, state->passwordChar);
    }
    return 0;
  case EM_GETPASSWORDCHAR:
    return static_cast<unsigned char>(state->passwordChar);
  case EM_SETREADONLY: {
    auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    SetWindowLongA(hwnd, GWL_STYLE,
                   static_cast<LONG>(wParam != 0 ? style | ES_READONLY : style & ~ES_READONLY));
    ApiScope scope(hwnd);
    if (auto* line = dynamic_cast<QLineEdit*>(widget)) {
      line->setReadOnly(wParam != 0);
    } else if (auto* multi = dynamic_cast<QPlainTextEdit*>(widget)) {
      multi->setReadOnly(wParam != 0);
    }
    return TRUE;
  }
  case WM_GETDLGCODE: {
    // Characters and arrows are the edit's own; a multi-line one keeps every key.
    // Asked of a key, a multi-line edit leaves Escape to the dialog, and Enter too unless it
    // wants returns.
    LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    if ((style & ES_MULTILINE) != 0) {
      code |= DLGC_WANTALLKEYS;
      if (const auto* key = reinterpret_cast<const MSG*>(lParam);
          key != nullptr && key->message == WM_KEYDOWN &&
          (key->wParam == VK_ESCAPE ||
           (key->wParam == VK_RETURN && (style & ES_WANTRETURN) == 0))) {
        code &= ~DLGC_WANTALLKEYS;
      }
    }
    return code;
  }
  case EM_GETSEL:
    return GetSel(widget, wParam, lParam);
  case EM_SETSEL:
    SetSel(hwnd, widget, wParam, lParam);
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

QString ItemParam(LPARAM lParam) {
  return QString::fromUtf8(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
}

// A new item selects nothing (Qt would choose the first item of an empty list).
LRESULT InsertItem(HWND hwnd, QComboBox* combo, int at, const QString& item) {
  ApiScope scope(hwnd);
  int before = combo->currentIndex();
  QString edit = combo->currentText();
  combo->insertItem(at, item);
  if (before == -1) {
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) {
      combo->setEditText(edit);
    }
  }
  return at;
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* combo = dynamic_cast<QComboBox*>(ClientOf(hwnd));
  if (combo == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  auto index = static_cast<int>(wParam);
  bool valid = index >= 0 && index < combo->count();
  switch (message) {
  case WM_GETTEXT:
    return CopyOut(combo->currentText(), wParam, lParam);
  case WM_GETTEXTLENGTH:
    return static_cast<LRESULT>(combo->currentText().toUtf8().size());
  case WM_SETTEXT:
    // A list without an edit field has no text of its own to set.
    if (!combo->isEditable()) {
      return CB_ERR;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  case WM_GETDLGCODE:
    // Letters type into the edit field or choose the item they begin.
    return DLGC_WANTCHARS | DLGC_WANTARROWS;
  case CB_ADDSTRING:
    return InsertItem(hwnd, combo, combo->count(), ItemParam(lParam));
  case CB_INSERTSTRING: {
    if (index != -1 && (index < 0 || index > combo->count())) {
      return CB_ERR;
    }
    return InsertItem(hwnd, combo, index == -1 ? combo->count() : index, ItemParam(lParam));
  }
  case CB_DELETESTRING: {
    if (!valid) {
      return CB_ERR;
    }
    ApiScope scope(hwnd);
    // The edit field keeps its text when the chosen item goes, as Windows keeps it.
    QString kept = combo->isEditable() ? combo->currentText() : QString();
    bool wasCurrent = combo->currentIndex() == index;
    combo->removeItem(index);
    if (wasCurrent) {
      combo->setCurrentIndex(-1);
      if (combo->isEditable()) {
        combo->setEditText(kept);
      }
    }
    return combo->count();
  }
  case CB_RESETCONTENT: {
    ApiScope scope(hwnd);
    combo->clear();
    if (combo->isEditable()) {
      combo->setEditText(QString());
    }
    return 0; // CB_OKAY
  }
  case CB_GETCOUNT:
    return combo->count();
  case CB_GETCURSEL:
    return combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
  case CB_SETCURSEL: {
    ApiScope scope(hwnd);
    combo->setCurrentIndex(valid ? index : -1);
    if (!valid && combo->isEditable()) {
      combo->setEditText(QString());
    }
    return valid ? index : CB_ERR;
  }
  case CB_GETLBTEXT:
    if (!valid || lParam == 0) {
      return CB_ERR;
    }
    {
      std::string item = combo->itemText(index).toUtf8().toStdString();
      std::copy(item.begin(), item.end(), reinterpret_cast<char*>(lParam));
      reinterpret_cast<char*>(lParam)[item.size()] = '\0';
      return static_cast<LRESULT>(item.size());
    }
  case CB_GETLBTEXTLEN:
    return valid ? static_cast<LRESULT>(combo->itemText(index).toUtf8().size()) : CB_ERR;
  case CB_FINDSTRINGEXACT: {
    // After the start item, round to it; ASCII case ignored, as Windows compares.
    QString wanted = ItemParam(lParam);
    int n = combo->count();
    int first = index >= 0 && index < n ? index + 1 : 0;
    for (int k = 0; k < n; ++k) {
      int i = (first + k) % n;
      if (combo->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) {
        return i;
      }
    }
    return CB_ERR;
  }
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

} // namespace

void RegisterEditClasses() {
  WNDCLASSA edit{};
  edit.lpfnWndProc = EditProc;
  edit.lpszClassName = "EDIT";
  RegisterClassA(&edit);
  WNDCLASSA combo{};
  combo.lpfnWndProc = ComboProc;
  combo.lpszClassName = "COMBOBOX";
  RegisterClassA(&combo);
}

QWidget* MakeEditWidget(Kind kind, DWORD style, QWidget* parent, HWND hwnd) {
  if (kind == Kind::ComboBox) {
    auto* combo = new ComboBox(parent, hwnd, (style & 0x3) != CBS_DROPDOWNLIST);
    if (combo->lineEdit() != nullptr) {
      BindPart(combo->lineEdit(), hwnd);
    }
    return combo;
  }
  Qt::Alignment align = (style & 0x3) == ES_CENTER  ? Qt::AlignHCenter
                        : (style & 0x3) == ES_RIGHT ? Qt::AlignRight
                                                    : Qt::AlignLeft;
  if ((style & ES_MULTILINE) != 0) {
    auto* multi = new MultiEdit(parent, hwnd);
    multi->setReadOnly((style & ES_READONLY) != 0);
    // Without a horizontal scroll the lines wrap at the window's edge.
    multi->setLineWrapMode((style & (ES_AUTOHSCROLL | WS_HSCROLL)) != 0
                               ? QPlainTextEdit::NoWrap
                               : QPlainTextEdit::WidgetWidth);
    multi->setHorizontalScrollBarPolicy((style & WS_HSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
    multi->setVerticalScrollBarPolicy((style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                                : Qt::ScrollBarAlwaysOff);
    BindPart(multi->viewport(), hwnd);
    return multi;
  }
  auto* line = new LineEdit(parent, hwnd);
  line->setAlignment(align | Qt::AlignVCenter);
  line->setReadOnly((style & ES_READONLY) != 0);
  if ((style & ES_PASSWORD) != 0) {
    line->state.passwordChar = '*';
    ShowPassword(line, '*');
  }
  return line;
}

void SetEditText(Binding& binding, const char* text) {
  QString value = QString::fromUtf8(text);
  QWidget* widget = binding.client;
  if (auto* line = dynamic_cast<LineEdit*>(widget)) {
    line->setText(value);
    line->state.last = line->text();
  } else if (auto* multi = dynamic_cast<MultiEdit*>(widget)) {
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ++multi->state.fixing;
    multi->setPlainText(value);
    --multi->state.fixing;
    multi->state.last = multi->toPlainText();
  } else if (auto* combo = dynamic_cast<QComboBox*>(widget);
             combo != nullptr && combo->isEditable()) {
    combo->setEditText(value);
  }
}

} // namespace qnvuser
