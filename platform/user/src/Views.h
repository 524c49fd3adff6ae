// What the list view and the tree view share: the WM_NOTIFY to the parent, texts copied into a
// program's buffer, the sort that survives any comparator, and the label editor.
#pragma once

#include <QRect>
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <commctrl.h>

namespace qnvuser {

// Puts a list in slot `which` of a view's image lists: the view stops watching a list it holds
// no more and watches the new one, repainted by `repaint` at each change of it.
void HoldImageList(std::array<HIMAGELIST, 3>& lists, std::size_t which, HIMAGELIST next,
                   QWidget* view, const std::function<void()>& repaint);

// Fills the record's header and sends it to the view's parent; the parent's answer.
LRESULT NotifyParent(HWND view, NMHDR* header, UINT code);

// Copies text into a buffer of size bytes, never a character cut in two, NUL-ended.
void CopyText(const QString& text, char* buffer, int size);
QString TextParam(const char* text);

// A stable merge sort that keeps every element whatever the comparator answers (one that never
// says "equal", or answers at random, makes std::sort read outside the range): an element is
// taken from the right run only when compare(left, right) > 0.
template <typename T, typename Compare> void MergeSort(std::vector<T>& items, Compare compare) {
  std::vector<T> buffer(items.size());
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
      std::size_t mid = std::min(lo + width, items.size());
      std::size_t hi = std::min(lo + 2 * width, items.size());
      std::size_t l = lo;
      std::size_t r = mid;
      std::size_t out = lo;
      // Each element is moved once per pass: copying an item's texts cost more than the sort.
      while (l < mid && r < hi) {
        buffer[out++] =
            compare(items[l], items[r]) > 0 ? std::move(items[r++]) : std::move(items[l++]);
      }
      while (l < mid) {
        buffer[out++] = std::move(items[l++]);
      }
      while (r < hi) {
        buffer[out++] = std::move(items[r++]);
      }
    }
    items.swap(buffer);
  }
}

// The label editor of a view: an "EDIT" child over the label that keeps Enter and Escape (it
// answers DLGC_WANTALLKEYS, so a dialog's default button does not take them). Enter or the loss
// of the focus ends it with its text, Escape with none; each edit ends once, however the
// handler of its end behaves. ended gets the text (nullopt when cancelled).
using LabelEditEnded = std::function<void(std::optional<std::string> text)>;
HWND StartLabelEdit(HWND view, const QRect& rect, const QString& text, LabelEditEnded ended);
// Ends the view's edit as Enter (or Escape) would; false when none runs.
bool EndLabelEdit(HWND view, bool cancel);
HWND LabelEditorOf(HWND view);
// The view goes: its editor goes with it, without an end.
void DropLabelEdit(HWND view);

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
QWidget* MakeListView(DWORD style, QWidget* parent, HWND hwnd);
QWidget* MakeTreeView(DWORD style, QWidget* parent, HWND hwnd);

} // namespace qnvuser
