// Owner-drawn push buttons, check boxes and radio buttons painted from the skin's shared pictures,
// and the dialog colour of dialog and tab child windows.
#include <algorithm>

#include "skin/VelmSub.h"

#ifndef BS_ICON
// The button style bits PaintPushButton tests, for headers that lack them.
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#endif

namespace skin {

namespace {

// Grey used for the text of a disabled control.
constexpr COLORREF kGreyText = 0x808080;
// Text of a check box or radio button starts 18 pixels in, to the right of the 15-pixel glyph.
constexpr int kTextLeft = 18;

void Invalidate(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Controls whose class name starts with "T" or "t" get no toggle from this file on WM_KEYUP or
// WM_LBUTTONUP.
bool IsClassLibraryControl(HWND hwnd) {
  std::string name = ClassOf(hwnd);
  return !name.empty() && (name[0] == 'T' || name[0] == 't');
}

bool IsCheckOrRadio(HWND hwnd, const TSkinWindowInfo& record) {
  return IsCheckOrRadioClass(ClassOf(hwnd), record.checkBoxKind, record.radioButtonKind);
}

// Unchecked becomes checked; checked becomes unchecked only for a control that is unlisted or not
// radio-kind, so clicking a set radio button keeps it set; the third state is left alone.
// BM_GETCHECK here is answered from the record by ButtonMessage.
void ToggleCheck(HWND hwnd) {
  LRESULT check = SendMessageA(hwnd, BM_GETCHECK, 0, 0);
  TSkinWindowInfo* record = FindSkinWindow(hwnd);
  if (check == BST_UNCHECKED) {
    SendMessageA(hwnd, BM_SETCHECK, BST_CHECKED, 0);
  } else if (check == BST_CHECKED && (record == nullptr || !record->radioButtonKind)) {
    SendMessageA(hwnd, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Walks every child of the parent, not only a group, and clears each listed radio-kind sibling
// through its own procedure.
void UncheckSiblingRadios(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  for (HWND child = FindWindowExA(parent, nullptr, nullptr, nullptr); child != nullptr;
       child = FindWindowExA(parent, child, nullptr, nullptr)) {
    if (child == hwnd) {
      continue;
    }
    if (TSkinWindowInfo* other = FindSkinWindow(child);
        other != nullptr && other->radioButtonKind) {
      SendMessageA(child, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

// The font the painters use: the control's own when it has one (asked with WM_GETFONT when
// `fix` is off), else one made from the slot's button font.
class ButtonFont {
public:
  ButtonFont(HWND hwnd, TSkinWindowInfo& record, HDC dc) : dc_(dc) {
    Library& lib = TheLibrary();
    // With fix off, the control's font is asked for once and kept in the record; WM_SETFONT
    // updates it later.
    if (!lib.fix && record.font == nullptr) {
      record.font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
    }
    HFONT font = record.font;
    if (font == nullptr) {
      const TVelmSubClassInfo& slot = lib.skinSlots[static_cast<std::size_t>(record.slot & 1)];
      // Points at the 96 pixels an inch the canvas assumes.
      made_ = CreateFontA(-(std::max(slot.buttonFontSize, 1) * 96 + 36) / 72, 0, 0, 0, FW_NORMAL, 0,
                          0, 0, slot.buttonFontCharset, 0, 0, 0, 0,
                          slot.buttonFontName.empty() ? "宋体" : slot.buttonFontName.c_str());
      font = made_;
    }
    if (font != nullptr) {
      // old_ is set only when a font was selected, so the destructor restores only then and
      // deletes a made font after it is deselected.
      old_ = SelectObject(dc_, font);
    }
  }
  ~ButtonFont() {
    if (old_ != nullptr) {
      SelectObject(dc_, old_);
    }
    if (made_ != nullptr) {
      DeleteObject(made_);
    }
  }
  ButtonFont(const ButtonFont&) = delete;
  ButtonFont& operator=(const ButtonFont&) = delete;

private:
  HDC dc_;
  HFONT made_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Draws the whole work bitmap at the client origin through a window context, outside any paint
// cycle; nothing happens if no context can be had.
void CopyToControl(HWND hwnd, const Picture& work) {
  SIZE size = work.Size();
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) {
    return;
  }
  MemoryDC from(work.get());
  BitBlt(dc, 0, 0, size.cx, size.cy, from.get(), 0, 0, SRCCOPY);
  ReleaseDC(hwnd, dc);
}

void FillWith(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Fits the work bitmap's picture rows to a control H high: the top and bottom halves of a taller
// picture, or the middle rows stretched for a lower one.
Picture FitRows(Picture work, int width, int height, int pictureHeight) {
  // Expects work to be at least max(height, p) rows high, as PaintPushButton makes it. Example: p
  // 22, height 16 takes picture rows 0 to 7 and 14 to 21.
  const int p = pictureHeight;
  if (height < p) {
    Picture fitted = BlankPicture(width, height);
    if (fitted) {
      MemoryDC from(work.get());
      MemoryDC to(fitted.get());
      BitBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, SRCCOPY);
      const int lower = height - height / 2;
      // The lower half of the control takes the picture's last rows, so the bottom edge stays
      // intact.
      BitBlt(to.get(), 0, height / 2, width, lower, from.get(), 0, p - lower, SRCCOPY);
    }
    return fitted;
  }
  if (height > p) {
    const int half = p / 2;
    // Cut into a picture of its own, so the copy reads the original rows even where they overlap
    // the rows it writes.
    Picture lowerHalf = CutPicture(work, 0, half, width, p - half);
    MemoryDC dc(work.get());
    SetStretchBltMode(dc.get(), COLORONCOLOR);
    {
      MemoryDC source(lowerHalf.get());
      // The picture's lower rows end at the control's bottom row.
      BitBlt(dc.get(), 0, height - (p - half), width, p - half, source.get(), 0, 0, SRCCOPY);
    }
    // Six rows about the middle, within the picture's own rows however low it is.
    const int from = std::max(half - 3, 0);
    // Example: p 22, height 40 gives half 11; rows 11 to 21 land at 29 to 39; rows 8 to 14 stretch
    // over rows 8 to 32.
    const int to = std::min(half + 3, p);
    const int bottom = std::min(height - (p - half) + 3, height);
    if (to > from && bottom > from) {
      Picture middle = CutPicture(work, 0, from, width, to - from);
      MemoryDC source(middle.get());
      StretchBlt(dc.get(), 0, from, width, bottom - from, source.get(), 0, 0, width, to - from,
                 SRCCOPY);
    }
  }
  return work;
}

// Builds the button in an offscreen work bitmap and copies it to the control in one blit.
void PaintPushButton(HWND hwnd, TSkinWindowInfo& record) {
  Library& lib = TheLibrary();
  RECT client{};
  GetClientRect(hwnd, &client);
  const int w = client.right;
  const int h = client.bottom;
  if (w <= 0 || h <= 0) {
    return;
  }
  const bool disabled = !IsWindowEnabled(hwnd);
  const int cell = PushButtonCell(disabled, record.pressed, record.hot, record.focused);
  const SIZE picture = lib.buttonPicture.Size();
  const int p = picture.cy;
  // The work is at least as high as the picture, so FitRows can read all of the picture's rows.
  Picture work = BlankPicture(w, std::max(h, p));
  if (!work) {
    return;
  }
  // The picture must hold the whole cell; cell 4 needs at least 365 columns.
  if (p > 0 && picture.cx >= kPushCellWidth * (cell + 1)) {
    MemoryDC from(lib.buttonPicture.get());
    {
      MemoryDC to(work.get());
      SetStretchBltMode(to.get(), COLORONCOLOR);
      for (const ColumnCopy& copy : PushButtonColumns(w, picture.cx, cell)) {
        StretchBlt(to.get(), copy.dstX, 0, copy.dstWidth, p, from.get(), copy.srcX, 0,
                   copy.srcWidth, p, SRCCOPY);
      }
    }
    // FitRows returns either the work or a fitted copy; if the copy could not be made, the check
    // below stops the paint.
    work = FitRows(std::move(work), w, h, p);
  } else {
    // Without a picture: a flat control with its text.
    MemoryDC to(work.get());
    FillWith(to.get(), client, GetSysColor(COLOR_BTNFACE));
  }
  if (!work) {
    return;
  }
  {
    MemoryDC dc(work.get());
    const LONG style = static_cast<LONG>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    if ((style & BS_BITMAP) != 0) {
      // The button's own bitmap is drawn at the origin, unscaled, over the skin.
      auto image = reinterpret_cast<HBITMAP>(SendMessageA(hwnd, BM_GETIMAGE, IMAGE_BITMAP, 0));
      if (image != nullptr) {
        MemoryDC source(image);
        BitBlt(dc.get(), 0, 0, w, std::max(h, p), source.get(), 0, 0, SRCCOPY);
      }
    } else if ((style & BS_ICON) != 0) {
      auto icon = reinterpret_cast<HICON>(SendMessageA(hwnd, BM_GETIMAGE, IMAGE_ICON, 0));
      if (icon != nullptr) {
        DrawIconEx(dc.get(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
      }
    } else {
      std::string text = WindowText(hwnd, 255);
      ButtonFont font(hwnd, record, dc.get());
      SetBkMode(dc.get(), TRANSPARENT);
      SetTextColor(dc.get(), disabled ? kGreyText : 0x000000);
      const int t = TextHeight(dc.get(), text);
      // The text is centred vertically: with h 23 and t 13, the rectangle runs from 5 to 19.
      RECT rect{0, (h - t) / 2, w, (h - t) / 2 + t + 1};
      PaintText(dc.get(), text, &rect, DT_CENTER);
    }
  }
  CopyToControl(hwnd, work);
}

// found is true only for a solid brush whose LOGBRUSH was read in full; in any other case the
// returned colour means nothing.
COLORREF BrushColour(HBRUSH brush, bool& found) {
  LOGBRUSH info{};
  found = brush != nullptr && GetObjectA(brush, sizeof info, &info) == sizeof info &&
          info.lbStyle == BS_SOLID;
  return info.lbColor;
}

void PaintCheckOrRadio(HWND hwnd, TSkinWindowInfo& record) {
  Library& lib = TheLibrary();
  RECT client{};
  GetClientRect(hwnd, &client);
  const int w = client.right;
  const int h = client.bottom;
  Picture work = BlankPicture(w, h);
  if (!work) {
    return;
  }
  const bool disabled = !IsWindowEnabled(hwnd);
  const int check = static_cast<int>(SendMessageA(hwnd, BM_GETCHECK, 0, 0));
  // The record may have gone with the answer (a host's subclass can do anything).
  if (FindSkinWindow(hwnd) != &record) {
    return;
  }
  const POINT glyph = GlyphCell(disabled, record.pressed, record.hot, record.checkBoxKind, check);
  const TVelmSubClassInfo& slot = lib.skinSlots[static_cast<std::size_t>(record.slot & 1)];

  // With fix off, the parent is asked for its button brush on each paint; a solid colour is kept
  // in the record. The record is checked again because the parent's handler can run anything.
  if (!lib.fix) {
    HDC controlDC = GetDC(hwnd);
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(GetParent(hwnd), WM_CTLCOLORBTN,
                                                       reinterpret_cast<WPARAM>(controlDC),
                                                       reinterpret_cast<LPARAM>(hwnd)));
    ReleaseDC(hwnd, controlDC);
    if (FindSkinWindow(hwnd) != &record) {
      return;
    }
    bool found = false;
    COLORREF colour = BrushColour(brush, found);
    if (found) {
      record.backgroundColour = colour;
      record.backgroundSet = true;
    }
  }
  // The background is the record's colour, else the slot's dialog colour, else the system face
  // colour; a host background painter replaces all three.
  COLORREF background = GetSysColor(COLOR_BTNFACE);
  if (record.backgroundSet) {
    background = record.backgroundColour;
  } else if (slot.useDialogColour) {
    background = slot.dialogColour;
  }

  MemoryDC dc(work.get());
  if (lib.backgroundPainter != nullptr) {
    RECT rect = client;
    lib.backgroundPainter(hwnd, dc.get(), &rect);
  } else {
    FillWith(dc.get(), client, background);
  }
  if (lib.checkPicture) {
    MemoryDC glyphs(lib.checkPicture.get());
    // The glyph is a 15 by 15 cell with magenta as transparent, centred vertically. A hot, checked
    // check box takes column 1, row 3, so source (15, 45).
    TransparentBlt(dc.get(), 0, (h - kGlyphSize) / 2, kGlyphSize, kGlyphSize, glyphs.get(),
                   kGlyphSize * glyph.x, kGlyphSize * glyph.y, kGlyphSize, kGlyphSize, kMagenta);
  }

  const std::string text = WindowText(hwnd, 254);
  ButtonFont font(hwnd, record, dc.get());
  SetBkMode(dc.get(), TRANSPARENT);
  SetTextColor(dc.get(), disabled ? kGreyText : 0x000000);
  const int32_t globalSet = record.checkBoxKind      ? lib.styleSets[1]
                            : record.radioButtonKind ? lib.styleSets[2]
                                                     : 0;
  // The kind's global set is OR-ed with the window's own bits: 8 fits the width, 2 or 4 fits the
  // height (2 also keeps it centred), and 1 hides the focus box.
  const DWORD bits = record.styleBits | static_cast<DWORD>(globalSet);

  RECT place{};
  GetWindowRect(hwnd, &place);
  // The position in the parent's client coordinates, which SetWindowPos in WM_DRAWITEM expects.
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&place), 2);
  const int currentWidth = place.right - place.left;
  const int currentHeight = place.bottom - place.top;
  if (!text.empty() && (bits & 8) != 0) {
    RECT measured{kTextLeft, 0, w, h};
    PaintText(dc.get(), text, &measured, DT_CALCRECT | DT_VCENTER);
    // The width becomes the text's right edge plus 1; the height is raised to at least the text's
    // bottom plus 3.
    if (measured.right + 1 != w || h < measured.bottom + 3) {
      record.pendingLeft = place.left;
      record.pendingTop = place.top;
      record.pendingWidth = measured.right + 1;
      record.pendingHeight = std::max<int>(currentHeight, measured.bottom + 3);
      record.pendingSet = true;
    }
  }
  if (!text.empty() && (bits & (2 | 4)) != 0) {
    RECT measured{kTextLeft, 0, w, h};
    PaintText(dc.get(), text, &measured, DT_CALCRECT | DT_WORDBREAK | DT_VCENTER);
    // Example: bits 2, h 30 and a new height of 20 move the top down by (30 - 20) / 2 - 1 = 4.
    const int newHeight = std::max<int>(measured.bottom - measured.top + 5, kGlyphSize);
    // A height that already fits keeps what the width fit above asked for.
    if (newHeight != h) {
      record.pendingLeft = place.left;
      record.pendingTop = place.top + ((bits & 2) != 0 ? (h - newHeight) / 2 - 1 : 0);
      record.pendingWidth = currentWidth;
      record.pendingHeight = newHeight;
      record.pendingSet = true;
    }
  }

  RECT measured{kTextLeft, 0, w, h};
  PaintText(dc.get(), text, &measured, DT_CALCRECT | DT_VCENTER);
  RECT focus{};
  // Text that fits on one line is drawn once at the vertical centre; otherwise a word-wrapped
  // block is centred.
  if (measured.right < w) {
    const int t = TextHeight(dc.get(), text);
    RECT rect{kTextLeft, (h - t) / 2, w, h};
    PaintText(dc.get(), text, &rect, 0);
    focus = {kTextLeft, rect.top, measured.right + 1, rect.top + t};
  } else {
    RECT wrapped{kTextLeft, 0, w, h};
    PaintText(dc.get(), text, &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_VCENTER);
    const int wrappedHeight = wrapped.bottom - wrapped.top;
    RECT rect{kTextLeft, (h - wrappedHeight) / 2, w, (h - wrappedHeight) / 2 + wrappedHeight};
    PaintText(dc.get(), text, &rect, DT_WORDBREAK | DT_VCENTER);
    focus = {kTextLeft, rect.top, std::min<int>(wrapped.right + 1, w), rect.bottom};
  }
  if (record.focused && !text.empty() && (bits & 1) == 0) {
    RECT box{focus.left - 1, focus.top - 1, focus.right, focus.bottom + 2};
    DrawFocusRect(dc.get(), &box);
  }
  CopyToControl(hwnd, work);
}

// x is read unsigned, so a negative x such as -1 reads as 65535 and counts as outside; y is
// sign-extended.
void HoverRule(HWND hwnd, TSkinWindowInfo& record, WPARAM keys, LPARAM point) {
  const int x = LOWORD(point);
  const int y = static_cast<short>(HIWORD(point));
  RECT client{};
  GetClientRect(hwnd, &client);
  const bool inside = x >= 0 && x <= client.right && y >= 0 && y <= client.bottom;
  // With no button held, hot follows the cursor, and a 100 ms timer keeps polling while hot so
  // that leaving the control is seen even without a move message.
  if ((keys & MK_LBUTTON) == 0) {
    record.pressed = false;
    record.hot = inside;
    if (record.hot) {
      record.timerId = SetTimer(hwnd, kButtonHoverTimer, 100, nullptr);
    } else {
      KillTimer(hwnd, kButtonHoverTimer);
      record.timerId = 0;
    }
    Invalidate(hwnd);
  } else if (!inside) {
    record.hot = true;
    if (record.pressed) {
      record.pressed = false;
      Invalidate(hwnd);
    }
  } else {
    record.hot = false;
    if (!record.pressed) {
      record.pressed = true;
      Invalidate(hwnd);
    }
  }
}

// Most cases call the previous procedure first and look the record up afresh, since that call may
// detach the window.
LRESULT ButtonMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, WNDPROC previous) {
  auto pass = [&] { return CallPreviousProc(previous, hwnd, msg, wParam, lParam); };
  switch (msg) {
  case WM_DESTROY:
  case WM_NCDESTROY:
    // The record is dropped before the message is passed on.
    DetachControl(hwnd);
    return pass();
  case WM_MOVE:
  case WM_SIZE:
  case WM_ENABLE:
  case WM_SETTEXT:
  case BM_SETSTATE: {
    LRESULT result = pass();
    Invalidate(hwnd);
    return result;
  }
  case WM_SETFOCUS:
  case WM_KILLFOCUS: {
    LRESULT result = pass();
    if (TSkinWindowInfo* record = FindSkinWindow(hwnd)) {
      record->focused = msg == WM_SETFOCUS;
    }
    Invalidate(hwnd);
    return result;
  }
  case WM_ERASEBKGND:
    // Instead of erasing, the control is asked to paint, and the erase is reported as done.
    SendMessageA(hwnd, WM_PAINT, 0, 0);
    return 0;
  // The host draws first, then the skin paints over it; a size change left pending by the paint is
  // applied after it.
  case WM_DRAWITEM: {
    LRESULT result = pass();
    TSkinWindowInfo* record = FindSkinWindow(hwnd);
    if (record == nullptr) {
      return result;
    }
    if (IsCheckOrRadio(hwnd, *record)) {
      PaintCheckOrRadio(hwnd, *record);
    } else {
      PaintPushButton(hwnd, *record);
    }
    record = FindSkinWindow(hwnd);
    if (record != nullptr && record->pendingSet) {
      record->pendingSet = false;
      // right and bottom carry the width and height that SetWindowPos takes.
      const RECT bounds{record->pendingLeft, record->pendingTop, record->pendingWidth,
                        record->pendingHeight};
      SetWindowPos(hwnd, nullptr, bounds.left, bounds.top, bounds.right, bounds.bottom,
                   SWP_NOACTIVATE | SWP_NOZORDER);
    }
    return result;
  }
  case WM_SETFONT: {
    LRESULT result = pass();
    if (TSkinWindowInfo* record = FindSkinWindow(hwnd)) {
      record->font = reinterpret_cast<HFONT>(wParam);
    }
    return result;
  }
  case BM_GETCHECK: {
    TSkinWindowInfo* record = FindSkinWindow(hwnd);
    // Answered from the record and never passed on, so the check state is the one the skin tracks.
    return record != nullptr ? record->checkState : 0;
  }
  case BM_SETCHECK: {
    LRESULT result = pass();
    TSkinWindowInfo* record = FindSkinWindow(hwnd);
    if (record == nullptr) {
      return result;
    }
    // Any non-zero check on a radio-kind control clears its listed siblings first.
    if (wParam != 0 && record->radioButtonKind && IsCheckOrRadio(hwnd, *record)) {
      UncheckSiblingRadios(hwnd);
      record = FindSkinWindow(hwnd);
      if (record == nullptr) {
        return result;
      }
    }
    // The third state stays a state of its own (drawn as set), not a second "checked".
    record->checkState = wParam == BST_INDETERMINATE ? BST_INDETERMINATE
                         : wParam != 0               ? BST_CHECKED
                                                     : BST_UNCHECKED;
    Invalidate(hwnd);
    return result;
  }
  case BM_SETSTYLE:
    // Swallowed: the previous procedure never sees a style change.
    return 0;
  case WM_KEYUP: {
    LRESULT result = pass();
    if (!IsClassLibraryControl(hwnd) && wParam == VK_SPACE && FindSkinWindow(hwnd) != nullptr) {
      ToggleCheck(hwnd);
    }
    return result;
  }
  case WM_TIMER: {
    LRESULT result = pass();
    TSkinWindowInfo* record = FindSkinWindow(hwnd);
    if (record == nullptr || record->timerId == 0 || wParam != record->timerId) {
      return result;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(hwnd, &cursor);
    // Packs the client position the way a real WM_MOUSEMOVE does, and keeps MK_LBUTTON while
    // pressed so HoverRule follows the held branch.
    SendMessageA(hwnd, WM_MOUSEMOVE, record->pressed ? MK_LBUTTON : 0,
                 static_cast<LPARAM>((static_cast<DWORD>(cursor.y & 0xFFFF) << 16) |
                                     static_cast<DWORD>(cursor.x & 0xFFFF)));
    record = FindSkinWindow(hwnd);
    // Polling stops once the control is no longer hot.
    if (record != nullptr && !record->hot) {
      KillTimer(hwnd, kButtonHoverTimer);
      record->timerId = 0;
    }
    return result;
  }
  case WM_MOUSEMOVE: {
    LRESULT result = pass();
    if (TSkinWindowInfo* record = FindSkinWindow(hwnd)) {
      HoverRule(hwnd, *record, wParam, lParam);
    }
    return result;
  }
  case WM_LBUTTONDOWN: {
    LRESULT result = pass();
    if (TSkinWindowInfo* record = FindSkinWindow(hwnd)) {
      record->pressed = true;
      record->hot = false;
    }
    Invalidate(hwnd);
    return result;
  }
  case WM_LBUTTONUP: {
    TSkinWindowInfo* record = FindSkinWindow(hwnd);
    // The toggle runs only for a press that started on the control, and before the message is
    // passed on.
    if (record != nullptr && record->pressed && !IsClassLibraryControl(hwnd)) {
      ToggleCheck(hwnd);
    }
    if (TSkinWindowInfo* now = FindSkinWindow(hwnd)) {
      now->pressed = false;
      now->hot = false;
    }
    LRESULT result = pass();
    ReleaseCapture();
    Invalidate(hwnd);
    return result;
  }
  default:
    return pass();
  }
}

} // namespace

// Disabled wins over pressed, pressed over hot, and hot over focused; a pressed, focused button
// takes cell 2.
int PushButtonCell(bool disabled, bool pressed, bool hot, bool focused) {
  return disabled ? 4 : pressed ? 2 : hot ? 1 : focused ? 3 : 0;
}

POINT GlyphCell(bool disabled, bool pressed, bool hot, bool checkBoxKind, int checkState) {
  const LONG column = disabled ? 3 : pressed ? 2 : hot ? 1 : 0;
  // Rows: 0 radio clear, 1 radio set, 2 check box clear, 3 check box set; the third state counts
  // as set.
  const LONG row = (checkBoxKind ? 2 : 0) + (checkState != BST_UNCHECKED ? 1 : 0);
  return {column, row};
}

// Each cell is 73 columns wide at 73 × cell. A narrow button takes its left columns and the cell's
// right edge, or the whole cell squeezed; a wide one gets a 30-column left cap, 10-column tiles
// and a 36-column right cap.
std::vector<ColumnCopy> PushButtonColumns(int width, int pictureWidth, int cell) {
  const int origin = kPushCellWidth * cell;
  std::vector<ColumnCopy> copies;
  if (width <= 0) {
    return copies;
  }
  if (width < 74 && width < pictureWidth / 4) {
    const int right = width - width / 2;
    copies.push_back({origin, width, 0, width});
    // Example: width 40 copies cell columns 0 to 39 to 0 to 39, then the last 20 columns of the
    // cell to 20 to 39.
    copies.push_back({origin + kPushCellWidth - right, right, width / 2, right});
  } else if (width < 74) {
    copies.push_back({origin, kPushCellWidth, 0, width});
  } else {
    copies.push_back({origin, 30, 0, 30});
    // Example: width 100 gives 9 tiles covering 30 to 119; the right cap at 64 overwrites the
    // overlap, and the work bitmap's edge clips the rest.
    const int tiles = (width - 30) / 10 + 2;
    for (int k = 0; k < tiles; ++k) {
      copies.push_back({origin + 30, 10, 30 + 10 * k, 10});
    }
    copies.push_back({origin + 36, 36, width - 36, 36});
  }
  return copies;
}

LRESULT CALLBACK SkinButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The record is read under the lock and only its values are kept, so the lock is not held while
  // other procedures run; an unlisted window gets 0, and so does any exception.
  try {
    WNDPROC previous = nullptr;
    bool passThrough = false;
    {
      Library& lib = TheLibrary();
      std::lock_guard lock(lib.listMutex);
      TSkinWindowInfo* record = FindSkinWindow(hwnd);
      if (record == nullptr) {
        return 0;
      }
      previous = record->previousProc;
      passThrough = record->passThrough;
    }
    if (passThrough) {
      // In pass-through, only WM_NCDESTROY is handled, and only to drop the record.
      if (msg == WM_NCDESTROY) {
        DetachControl(hwnd);
      }
      return CallPreviousProc(previous, hwnd, msg, wParam, lParam);
    }
    return ButtonMessage(hwnd, msg, wParam, lParam, previous);
  } catch (...) {
    return 0;
  }
}

LRESULT CALLBACK SkinDialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    Library& lib = TheLibrary();
    WNDPROC previous = nullptr;
    int slot = 0;
    bool passThrough = false;
    {
      std::lock_guard lock(lib.listMutex);
      TSkinWindowInfo* record = FindSkinWindow(hwnd);
      if (record == nullptr) {
        return 0;
      }
      previous = record->previousProc;
      slot = record->slot & 1;
      passThrough = record->passThrough;
    }
    // Destruction detaches the window whether or not it is in pass-through.
    if (msg == WM_DESTROY || msg == WM_NCDESTROY) {
      DetachControl(hwnd);
      return CallPreviousProc(previous, hwnd, msg, wParam, lParam);
    }
    if (passThrough) {
      return CallPreviousProc(previous, hwnd, msg, wParam, lParam);
    }
    switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_ENABLE:
    case WM_SETTEXT: {
      LRESULT result = CallPreviousProc(previous, hwnd, msg, wParam, lParam);
      Invalidate(hwnd);
      return result;
    }
    default:
      break;
    }
    const TVelmSubClassInfo& info = lib.skinSlots[static_cast<std::size_t>(slot)];
    // Every control colour message from edit to static gets the slot's dialog brush, with the text
    // background set to the same colour.
    if (msg >= WM_CTLCOLOREDIT && msg <= WM_CTLCOLORSTATIC && info.useDialogColour &&
        info.dialogBrush != nullptr) {
      SetBkColor(reinterpret_cast<HDC>(wParam), info.dialogColour);
      return reinterpret_cast<LRESULT>(info.dialogBrush);
    }
    return CallPreviousProc(previous, hwnd, msg, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

} // namespace skin
