// "LISTBOX": a list of texts with one selection, drawn by its own procedure on the paint's
// context, so an owner-drawn list's WM_DRAWITEM draws on the very context Windows would hand
// out. Rows lie one below the other from the top index; an owner-drawn fixed list asks its
// parent once for the height (WM_MEASUREITEM at creation), a variable one asks for each item as
// it comes. The parent hears LBN_SELCHANGE and LBN_DBLCLK when the list has LBS_NOTIFY, and only
// for the user's changes, as on Windows.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Internal.h"
#include "qnvwin32/Paths.h"

namespace qnvuser {

namespace {

// The height of a row of a list that is not owner-drawn, and the one an owner-drawn list starts
// with until its parent says otherwise.
constexpr int kDefaultItemHeight = 16;

struct ListBoxItem {
  std::string text;
  ULONG_PTR data = 0;
  int height = kDefaultItemHeight;
};

struct ListBoxState {
  std::vector<ListBoxItem> items;
  int selected = -1;
  int top = 0;
  int itemHeight = kDefaultItemHeight; // every row's but a variable list's
};

// Window -> its list; list boxes live on the GUI thread, so only it touches the table.
std::map<HWND, ListBoxState>& Lists() {
  static auto* lists = new std::map<HWND, ListBoxState>;
  return *lists;
}

DWORD StyleOf(HWND window) {
  return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
}

bool OwnerDrawn(HWND window) {
  return (StyleOf(window) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

bool Variable(HWND window) {
  return (StyleOf(window) & LBS_OWNERDRAWVARIABLE) != 0;
}

// An owner-drawn list without LBS_HASSTRINGS keeps only the items' data, as its texts.
bool KeepsTexts(HWND window) {
  return !OwnerDrawn(window) || (StyleOf(window) & LBS_HASSTRINGS) != 0;
}

int HeightOf(HWND window, const ListBoxState& list, int index) {
  return Variable(window) ? list.items[static_cast<std::size_t>(index)].height : list.itemHeight;
}

// The row's rectangle in client coordinates; rows above the top index lie above the client.
RECT RowRect(HWND window, const ListBoxState& list, int index) {
  RECT client{};
  GetClientRect(window, &client);
  int y = 0;
  if (index >= list.top) {
    for (int i = list.top; i < index; ++i) {
      y += HeightOf(window, list, i);
    }
  } else {
    for (int i = index; i < list.top; ++i) {
      y -= HeightOf(window, list, i);
    }
  }
  return RECT{0, y, client.right, y + HeightOf(window, list, index)};
}

void Notify(HWND window, WORD code) {
  HWND parent = GetParent(window);
  if (parent == nullptr || (StyleOf(window) & LBS_NOTIFY) == 0) {
    return;
  }
  SendMessageA(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID(window)), code),
               reinterpret_cast<LPARAM>(window));
}

int MeasureItem(HWND window, UINT index, ULONG_PTR data, int fallback) {
  HWND parent = GetParent(window);
  if (parent == nullptr) {
    return fallback;
  }
  MEASUREITEMSTRUCT measure{};
  measure.CtlType = ODT_LISTBOX;
  measure.CtlID = static_cast<UINT>(GetDlgCtrlID(window));
  measure.itemID = index;
  RECT client{};
  GetClientRect(window, &client);
  measure.itemWidth = static_cast<UINT>(client.right);
  measure.itemHeight = static_cast<UINT>(fallback);
  measure.itemData = data;
  SendMessageA(parent, WM_MEASUREITEM, measure.CtlID, reinterpret_cast<LPARAM>(&measure));
  // A row between 1 and 255 pixels high, as Windows keeps it.
  return std::clamp(static_cast<int>(measure.itemHeight), 1, 255);
}

int ItemAt(HWND window, const ListBoxState& list, int y) {
  if (y < 0) {
    return -1;
  }
  int top = 0;
  for (int i = list.top; i < static_cast<int>(list.items.size()); ++i) {
    int bottom = top + HeightOf(window, list, i);
    if (y < bottom) {
      return i;
    }
    top = bottom;
  }
  return -1;
}

void Paint(HWND window, ListBoxState& list) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  if (dc == nullptr) {
    return;
  }
  HWND parent = GetParent(window);
  RECT client{};
  GetClientRect(window, &client);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  auto brush = parent != nullptr
                   ? reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORLISTBOX,
                                                           reinterpret_cast<WPARAM>(dc),
                                                           reinterpret_cast<LPARAM>(window)))
                   : nullptr;
  if (!IsWindow(window)) {
    return;
  }
  if (brush == nullptr) {
    brush = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  }
  FillRect(dc, &client, brush);
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
  bool ownerDrawn = OwnerDrawn(window);
  bool enabled = IsWindowEnabled(window) != FALSE;
  bool focused = GetFocus() == window;
  COLORREF text = SetTextColor(dc, 0); // what the parent's answer left
  SetTextColor(dc, text);
  // The parent's drawing may change the list (a handler that adds a row): the rows are counted
  // again after each.
  for (int i = list.top; i < static_cast<int>(list.items.size()); ++i) {
    RECT row = RowRect(window, list, i);
    if (row.top >= client.bottom) {
      break;
    }
    const ListBoxItem& item = list.items[static_cast<std::size_t>(i)];
    bool selected = i == list.selected;
    if (ownerDrawn && parent != nullptr) {
      DRAWITEMSTRUCT draw{};
      draw.CtlType = ODT_LISTBOX;
      draw.CtlID = static_cast<UINT>(GetDlgCtrlID(window));
      draw.itemID = static_cast<UINT>(i);
      draw.itemAction = ODA_DRAWENTIRE;
      draw.itemState = (selected ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) |
                       (selected && focused ? ODS_FOCUS : 0);
      draw.hwndItem = window;
      draw.hDC = dc;
      draw.rcItem = row;
      draw.itemData = item.data;
      SendMessageA(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
      if (!IsWindow(window)) {
        return;
      }
      continue;
    }
    if (selected) {
      FillRect(dc, &row, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_HIGHLIGHT + 1)));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      SetTextColor(dc, enabled ? text : GetSysColor(COLOR_GRAYTEXT));
    }
    SetBkMode(dc, TRANSPARENT);
    RECT textRect{row.left + 2, row.top, row.right, row.bottom};
    DrawTextA(dc, item.text.c_str(), static_cast<int>(item.text.size()), &textRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (selected && focused) {
      DrawFocusRect(dc, &row);
    }
  }
  if (oldFont != nullptr) {
    SelectObject(dc, oldFont);
  }
  EndPaint(window, &ps);
}

// A choice of a row: the selection moves and the list scrolls it into view; the parent hears of
// the user's changes (notify), never of the program's.
void Choose(HWND window, ListBoxState& list, int index, bool notify) {
  if (index < 0 || index >= static_cast<int>(list.items.size())) {
    return;
  }
  bool changed = index != list.selected;
  list.selected = index;
  if (index < list.top) {
    list.top = index;
  } else {
    RECT client{};
    GetClientRect(window, &client);
    while (list.top < index && RowRect(window, list, index).bottom > client.bottom) {
      ++list.top;
    }
  }
  InvalidateRect(window, nullptr, TRUE);
  if (changed && notify) {
    Notify(window, LBN_SELCHANGE);
  }
}

LRESULT Insert(HWND window, ListBoxState& list, int index, LPARAM lParam) {
  if (index < 0 || index > static_cast<int>(list.items.size())) {
    index = static_cast<int>(list.items.size());
  }
  ListBoxItem item;
  if (KeepsTexts(window)) {
    const char* text = reinterpret_cast<const char*>(lParam);
    item.text = text != nullptr ? text : "";
  } else {
    item.data = static_cast<ULONG_PTR>(lParam);
  }
  if (Variable(window)) {
    item.height = MeasureItem(window, static_cast<UINT>(index), item.data, list.itemHeight);
    auto it = Lists().find(window); // the parent's answer may have destroyed the list
    if (it == Lists().end()) {
      return LB_ERR;
    }
  }
  list.items.insert(list.items.begin() + index, std::move(item));
  if (list.selected >= index) {
    ++list.selected;
  }
  InvalidateRect(window, nullptr, TRUE);
  return index;
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    Lists()[hwnd] = ListBoxState{};
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  auto it = Lists().find(hwnd);
  if (it == Lists().end()) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  ListBoxState& list = it->second;
  auto count = static_cast<int>(list.items.size());
  auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
  bool valid = index >= 0 && index < count;
  switch (message) {
  case WM_CREATE:
    if ((StyleOf(hwnd) & LBS_OWNERDRAWFIXED) != 0 && !Variable(hwnd)) {
      int height = MeasureItem(hwnd, 0, 0, kDefaultItemHeight);
      if (auto again = Lists().find(hwnd); again != Lists().end()) {
        again->second.itemHeight = height;
      }
    }
    return 0;
  case WM_NCDESTROY:
    Lists().erase(it);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  case WM_PAINT:
    Paint(hwnd, list);
    return 0;
  case WM_ERASEBKGND:
    return 1; // the paint fills the whole client
  case WM_GETDLGCODE:
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
  case WM_LBUTTONDOWN:
    SetFocus(hwnd);
    Choose(hwnd, list, ItemAt(hwnd, list, static_cast<short>(HIWORD(lParam))), true);
    return 0;
  case WM_LBUTTONDBLCLK:
    if (ItemAt(hwnd, list, static_cast<short>(HIWORD(lParam))) >= 0) {
      Notify(hwnd, LBN_DBLCLK);
    }
    return 0;
  case WM_KEYDOWN: {
    int target = list.selected;
    switch (wParam) {
    case VK_UP:
      target = std::max(0, target - 1);
      break;
    case VK_DOWN:
      target = std::min(count - 1, target + 1);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count - 1;
      break;
    default:
      return 0;
    }
    Choose(hwnd, list, target, true);
    return 0;
  }
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
    InvalidateRect(hwnd, nullptr, TRUE);
    Notify(hwnd, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
    return 0;
  case WM_ENABLE:
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  case LB_ADDSTRING:
    return Insert(hwnd, list, -1, lParam);
  case LB_INSERTSTRING:
    return Insert(hwnd, list, index, lParam);
  case LB_DELETESTRING:
    if (!valid) {
      return LB_ERR;
    }
    list.items.erase(list.items.begin() + index);
    if (list.selected == index) {
      list.selected = -1;
    } else if (list.selected > index) {
      --list.selected;
    }
    list.top = std::clamp(list.top, 0, std::max(0, count - 2));
    InvalidateRect(hwnd, nullptr, TRUE);
    return count - 1;
  case LB_RESETCONTENT:
    list.items.clear();
    list.selected = -1;
    list.top = 0;
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  case LB_GETCOUNT:
    return count;
  case LB_SETCURSEL:
    // The program's choice: no notification; -1 clears the selection and answers LB_ERR.
    if (!valid) {
      list.selected = -1;
      InvalidateRect(hwnd, nullptr, TRUE);
      return LB_ERR;
    }
    Choose(hwnd, list, index, false);
    return index;
  case LB_GETCURSEL:
    return list.selected;
  case LB_GETTEXTLEN:
    return valid ? static_cast<LRESULT>(KeepsTexts(hwnd) ? list.items[index].text.size()
                                                         : sizeof(ULONG_PTR))
                 : LB_ERR;
  case LB_GETTEXT: {
    if (!valid || lParam == 0) {
      return LB_ERR;
    }
    const ListBoxItem& item = list.items[static_cast<std::size_t>(index)];
    if (!KeepsTexts(hwnd)) {
      *reinterpret_cast<ULONG_PTR*>(lParam) = item.data;
      return sizeof(ULONG_PTR);
    }
    // The buffer is the caller's, as long as LB_GETTEXTLEN said plus the NUL.
    std::copy(item.text.begin(), item.text.end(), reinterpret_cast<char*>(lParam));
    reinterpret_cast<char*>(lParam)[item.text.size()] = '\0';
    return static_cast<LRESULT>(item.text.size());
  }
  case LB_FINDSTRING:
  case LB_FINDSTRINGEXACT: {
    const char* wanted = reinterpret_cast<const char*>(lParam);
    if (wanted == nullptr || count == 0) {
      return LB_ERR;
    }
    std::string key = wanted;
    int start = valid ? index + 1 : 0;
    for (int n = 0; n < count; ++n) {
      int i = (start + n) % count;
      const std::string& text = list.items[static_cast<std::size_t>(i)].text;
      // LB_FINDSTRING takes a row that begins with the text; both ignore ASCII case.
      std::string_view head = message == LB_FINDSTRINGEXACT
                                  ? std::string_view(text)
                                  : std::string_view(text).substr(0, key.size());
      bool match = qnvwin32::EqualsIgnoreAsciiCase(head, key);
      if (match) {
        return i;
      }
    }
    return LB_ERR;
  }
  case LB_GETITEMDATA:
    return valid ? static_cast<LRESULT>(list.items[static_cast<std::size_t>(index)].data) : LB_ERR;
  case LB_SETITEMDATA:
    if (!valid) {
      return LB_ERR;
    }
    list.items[static_cast<std::size_t>(index)].data = static_cast<ULONG_PTR>(lParam);
    return TRUE;
  case LB_GETTOPINDEX:
    return list.top;
  case LB_SETTOPINDEX:
    if (!valid) {
      return LB_ERR;
    }
    list.top = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  case LB_GETITEMRECT:
    if (!valid || lParam == 0) {
      return LB_ERR;
    }
    *reinterpret_cast<RECT*>(lParam) = RowRect(hwnd, list, index);
    return 1;
  case LB_SETITEMHEIGHT: {
    int height = LOWORD(lParam);
    if (height <= 0 || height > 255) {
      return LB_ERR;
    }
    if (Variable(hwnd)) {
      if (!valid) {
        return LB_ERR;
      }
      list.items[static_cast<std::size_t>(index)].height = height;
    } else {
      list.itemHeight = height;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  }
  case LB_GETITEMHEIGHT:
    if (Variable(hwnd) && count > 0) {
      return valid ? list.items[static_cast<std::size_t>(index)].height : LB_ERR;
    }
    return list.itemHeight;
  case LB_ITEMFROMPOINT: {
    // LOWORD the nearest row, HIWORD 1 when the point lies outside every row.
    int y = static_cast<short>(HIWORD(lParam));
    int at = ItemAt(hwnd, list, y);
    if (at >= 0) {
      return MAKELONG(static_cast<WORD>(at), 0);
    }
    int nearest = y < 0 ? list.top : std::max(count - 1, 0);
    return MAKELONG(static_cast<WORD>(nearest), 1);
  }
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

} // namespace

void RegisterListBoxClass() {
  WNDCLASSA list{};
  list.lpfnWndProc = ListBoxProc;
  list.lpszClassName = "LISTBOX";
  RegisterClassA(&list);
}

} // namespace qnvuser
