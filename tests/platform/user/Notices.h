// A parent window for the view tests: it keeps a copy of every WM_NOTIFY record it gets (the
// record lives only during the send), answers each code as the test says, and records the
// WM_COMMAND and WM_CONTEXTMENU it gets. As a "#32770" dialog it answers through its DLGPROC.
#pragma once

#include <commctrl.h>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string_view>
#include <vector>
#include <windows.h>

namespace viewtest {

struct Notice {
  UINT code = 0;
  HWND from = nullptr;
  unsigned char bytes[160] = {};
  template <typename T> [[nodiscard]] const T& As() const {
    static_assert(sizeof(T) <= sizeof bytes);
    return *reinterpret_cast<const T*>(bytes);
  }
};

inline std::vector<Notice> gNotices;
inline std::vector<MSG> gOther; // WM_COMMAND, WM_CONTEXTMENU
inline std::map<UINT, std::function<LRESULT(NMHDR*)>> gAnswers;

inline std::size_t RecordSize(HWND from, UINT code) {
  char name[32] = {};
  GetClassNameA(from, name, sizeof name);
  bool list = std::string_view(name) == WC_LISTVIEWA;
  switch (code) {
  case NM_CLICK:
  case NM_DBLCLK:
  case NM_RCLICK:
    return list ? sizeof(NMITEMACTIVATE) : sizeof(NMHDR);
  case LVN_ITEMCHANGED:
  case LVN_ITEMCHANGING:
  case LVN_INSERTITEM:
  case LVN_DELETEITEM:
  case LVN_DELETEALLITEMS:
  case LVN_COLUMNCLICK:
    return sizeof(NMLISTVIEW);
  case LVN_BEGINLABELEDITA:
  case LVN_ENDLABELEDITA:
    return sizeof(NMLVDISPINFOA);
  case TVN_SELCHANGINGA:
  case TVN_SELCHANGEDA:
  case TVN_ITEMEXPANDINGA:
  case TVN_ITEMEXPANDEDA:
  case TVN_DELETEITEMA:
    return sizeof(NMTREEVIEWA);
  case TVN_BEGINLABELEDITA:
  case TVN_ENDLABELEDITA:
    return sizeof(NMTVDISPINFOA);
  default:
    return sizeof(NMHDR);
  }
}

// Records the message; true with the answer for a notice.
inline bool Record(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer) {
  if (message == WM_NOTIFY && lParam != 0) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    Notice n;
    n.code = header->code;
    n.from = header->hwndFrom;
    std::memcpy(n.bytes, header, RecordSize(header->hwndFrom, header->code));
    gNotices.push_back(n);
    auto it = gAnswers.find(header->code);
    *answer = it != gAnswers.end() ? it->second(header) : 0;
    return true;
  }
  if (message == WM_COMMAND || message == WM_CONTEXTMENU) {
    gOther.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
  }
  return false;
}

inline LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  if (Record(hwnd, message, wParam, lParam, &answer)) {
    return answer;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

inline INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  if (Record(hwnd, message, wParam, lParam, &answer)) {
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, answer);
    return TRUE;
  }
  return message == WM_COMMAND ? TRUE : FALSE;
}

// Sort comparators: one that answers at random (data is its std::mt19937), and one that
// compares by the tens only, so the items of one ten are equal and keep their order.
inline int CALLBACK RandomAnswer(LPARAM /*a*/, LPARAM /*b*/, LPARAM data) {
  auto* random = reinterpret_cast<std::mt19937*>(data);
  return static_cast<int>((*random)() % 3) - 1;
}

inline int CALLBACK ByTens(LPARAM a, LPARAM b, LPARAM /*data*/) {
  return static_cast<int>(a / 10 - b / 10);
}

inline void Reset() {
  gNotices.clear();
  gOther.clear();
}

inline std::vector<const Notice*> NoticesOf(UINT code) {
  std::vector<const Notice*> out;
  for (const Notice& n : gNotices) {
    if (n.code == code) {
      out.push_back(&n);
    }
  }
  return out;
}

// A shown top-level parent (a "#32770" dialog when dialog is set) and a view in it.
struct ViewFixture {
  HWND top = nullptr;
  HWND view = nullptr;
  static constexpr int kId = 12;

  ViewFixture(const char* className, DWORD style, bool dialog = false, int cx = 360, int cy = 260) {
    static bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = "ViewParent";
      return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    gAnswers.clear();
    top = CreateWindowExA(0, dialog ? "#32770" : "ViewParent", "views",
                          WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, cx + 40, cy + 60, nullptr,
                          nullptr, nullptr, nullptr);
    if (dialog) {
      SetWindowLongPtrA(top, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(DialogProc));
    }
    view =
        CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, cx, cy,
                        top, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kId)), nullptr, nullptr);
    Reset();
  }
  ~ViewFixture() {
    DestroyWindow(top);
    gAnswers.clear();
    Reset();
  }
  ViewFixture(const ViewFixture&) = delete;
  ViewFixture& operator=(const ViewFixture&) = delete;
};

} // namespace viewtest
