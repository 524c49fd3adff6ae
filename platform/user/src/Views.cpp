// The views' shared part: their classes, InitCommonControls(Ex), the WM_NOTIFY to the parent,
// texts, and the label editor.
#include <QWidget>
#include <map>

#include "ImageLists.h"
#include "Internal.h"
#include "Views.h"
#include "text/Gbk.h"

namespace qnvuser {

namespace {

// The running edit of one view: edit is the child EDIT, previous is its procedure before the swap,
// which EditorProc forwards to, ended is the handler, and ending is set once Finish starts so that
// a second end and LabelEditorOf both ignore it.
struct LabelEditor {
  HWND edit = nullptr;
  WNDPROC previous = nullptr;
  LabelEditEnded ended;
  bool ending = false;
};

// View -> its running edit (GUI thread).
std::map<HWND, LabelEditor>& Editors() {
  static auto* editors = new std::map<HWND, LabelEditor>;
  return *editors;
}

// A linear search over the running edits; nullptr for an edit whose entry is already erased, whose
// messages then go to DefWindowProcA.
HWND ViewOfEditor(HWND edit) {
  for (auto& [view, editor] : Editors()) {
    if (editor.edit == edit) {
      return view;
    }
  }
  return nullptr;
}

// The edit and the handler are copied out before the handler runs, because the handler may start
// or end edits and change the map; the entry is erased only after it returns.
void Finish(HWND view, bool cancel) {
  auto it = Editors().find(view);
  if (it == Editors().end() || it->second.ending) {
    return;
  }
  // Marked before the handler runs: a box it shows takes the focus, and that loss of focus is
  // no second end.
  it->second.ending = true;
  HWND edit = it->second.edit;
  LabelEditEnded ended = it->second.ended;
  std::optional<std::string> text;
  if (!cancel) {
    int length = GetWindowTextLengthA(edit);
    // The length plus one byte for the NUL, with a negative length taken as 0: for "abc", 3 gives
    // a 4-byte buffer, and the resize trims it back to 3 bytes, or to fewer if less was written.
    std::string value(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    GetWindowTextA(edit, value.data(), static_cast<int>(value.size()));
    value.resize(std::char_traits<char>::length(value.c_str()));
    text = std::move(value);
  }
  bool hadFocus = GetFocus() == edit;
  ended(std::move(text));
  Editors().erase(view);
  if (IsWindow(edit)) {
    DestroyWindow(edit);
  }
  // Focus goes back to the view only when the edit held it, so an end caused by a focus move
  // elsewhere leaves that move standing.
  if (hadFocus && IsWindow(view)) {
    SetFocus(view);
  }
}

LRESULT CALLBACK EditorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND view = ViewOfEditor(hwnd);
  if (view == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  WNDPROC previous = Editors()[view].previous;
  switch (message) {
  case WM_GETDLGCODE:
    return CallWindowProcA(previous, hwnd, message, wParam, lParam) | DLGC_WANTALLKEYS;
  case WM_KEYDOWN:
    if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
      Finish(view, wParam == VK_ESCAPE);
      return 0;
    }
    break;
  case WM_CHAR:
    // The key-down has already ended the edit, so the matching characters are dropped before the
    // edit sees them.
    if (wParam == '\r' || wParam == 0x1B) {
      return 0;
    }
    break;
  case WM_KILLFOCUS: {
    // The edit's own procedure handles the focus loss before Finish, which may destroy hwnd.
    LRESULT r = CallWindowProcA(previous, hwnd, message, wParam, lParam);
    Finish(view, false);
    return r;
  }
  default:
    break;
  }
  return CallWindowProcA(previous, hwnd, message, wParam, lParam);
}

} // namespace

// The old list is unwatched only when no other slot still holds it: with {A, A, nullptr}, putting
// B in slot 0 leaves A in slot 1, and A stays watched.
void HoldImageList(std::array<HIMAGELIST, 3>& lists, std::size_t which, HIMAGELIST next,
                   QWidget* view, const std::function<void()>& repaint) {
  HIMAGELIST previous = lists.at(which);
  lists.at(which) = next;
  if (previous != nullptr && std::count(lists.begin(), lists.end(), previous) == 0) {
    UnwatchImageList(previous, view);
  }
  if (next != nullptr) {
    WatchImageList(next, view, [repaint](ImageListEvent) { repaint(); });
  }
  repaint();
}

LRESULT NotifyParent(HWND view, NMHDR* header, UINT code) {
  header->hwndFrom = view;
  // The header's sender fields are always overwritten; with no parent, nothing is sent and the
  // answer is 0.
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(view));
  header->code = code;
  HWND parent = GetParent(view);
  if (parent == nullptr) {
    return 0;
  }
  return SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void CopyText(const QString& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    return;
  }
  std::string utf8 = text.toUtf8().toStdString();
  // One byte is kept for the NUL. With size 4, "aé€" is 6 UTF-8 bytes (1+2+3), and what fits is
  // "aé" (3 bytes) followed by the NUL.
  std::string_view fit = text::FitUtf8Bytes(utf8, static_cast<std::size_t>(size) - 1);
  std::copy(fit.begin(), fit.end(), buffer);
  buffer[fit.size()] = '\0';
}

QString TextParam(const char* text) {
  // LPSTR_TEXTCALLBACK ((LPSTR)-1) asks the parent for the text later: held as no text here.
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) {
    return {};
  }
  return QString::fromUtf8(text);
}

HWND StartLabelEdit(HWND view, const QRect& rect, const QString& text, LabelEditEnded ended) {
  // A running edit is ended as Enter would end it, so its handler still gets its text before the
  // new edit starts.
  if (Editors().count(view) != 0) {
    EndLabelEdit(view, false);
  }
  QByteArray utf8 = text.toUtf8();
  HWND edit = CreateWindowExA(0, "EDIT", utf8.constData(),
                              WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect.x(),
                              rect.y(), std::max(rect.width(), 40), std::max(rect.height(), 16),
                              view, nullptr, nullptr, nullptr);
  if (edit == nullptr) {
    return nullptr;
  }
  LabelEditor& editor = Editors()[view];
  editor.edit = edit;
  editor.ended = std::move(ended);
  // The procedure is swapped only after the entry exists, so EditorProc finds the view from the
  // first message.
  editor.previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditorProc)));
  if (QWidget* widget = WidgetOf(edit)) {
    widget->raise();
  }
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SetFocus(edit);
  return edit;
}

bool EndLabelEdit(HWND view, bool cancel) {
  if (Editors().count(view) == 0) {
    return false;
  }
  // The result is true even if that edit is already ending, in which case Finish returns at once.
  Finish(view, cancel);
  return true;
}

HWND LabelEditorOf(HWND view) {
  auto it = Editors().find(view);
  return it != Editors().end() && !it->second.ending ? it->second.edit : nullptr;
}

void DropLabelEdit(HWND view) {
  // No handler runs and no window is destroyed.
  Editors().erase(view);
}

void RegisterViewClasses() {
  WNDCLASSA list{};
  list.lpfnWndProc = ListViewProc;
  list.lpszClassName = WC_LISTVIEWA;
  RegisterClassA(&list);
  WNDCLASSA tree{};
  tree.lpfnWndProc = TreeViewProc;
  tree.lpszClassName = WC_TREEVIEWA;
  RegisterClassA(&tree);
}

QWidget* MakeViewWidget(Kind kind, DWORD style, QWidget* parent, HWND hwnd) {
  // Any kind other than ListView gets a tree view.
  return kind == Kind::ListView ? MakeListView(style, parent, hwnd)
                                : MakeTreeView(style, parent, hwnd);
}

} // namespace qnvuser

extern "C" {

// The classes are registered when the library loads; there is nothing left to initialise.
void WINAPI InitCommonControls(void) {}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // Only dwSize is checked; the requested classes are not looked at.
  if (picce == nullptr || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    return FALSE;
  }
  return TRUE;
}

} // extern "C"
