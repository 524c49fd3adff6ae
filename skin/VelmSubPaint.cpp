// The skinned frame painted into a bitmap (bars with caps and a tiled or stretched middle, the
// caption text, the caption buttons), its copy to the window, and the window's region.
#include <algorithm>

#include "skin/VelmSub.h"
#include "skin/vqgraphic.h"
#include "text/Gbk.h"

namespace skin {

namespace {

SIZE WindowSize(HWND hwnd) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) {
    // On failure the size is 0 × 0, which makes the later drawing and region steps do nothing.
    return {0, 0};
  }
  return {r.right - r.left, r.bottom - r.top};
}

// The middle of a bar: the source span [from, from + span) of the picture, tiled or stretched
// over the destination span [at, at + length), across a thickness of `across`.
void DrawMiddle(HDC dc, HDC picture, bool horizontal, int mode, int from, int span, int at,
                int length, int across, int acrossAt) {
  if (length <= 0 || span <= 0 || across <= 0) {
    return;
  }
  if (mode == 0) {
    // Tiling repeats the source span along the bar. For example, length 100 with span 40 copies
    // pieces of 40, 40 and 20.
    for (int done = 0; done < length; done += span) {
      const int piece = std::min(span, length - done);
      if (horizontal) {
        BitBlt(dc, at + done, acrossAt, piece, across, picture, from, 0, SRCCOPY);
      } else {
        BitBlt(dc, acrossAt, at + done, across, piece, picture, 0, from, SRCCOPY);
      }
    }
  } else if (mode == 1) {
    if (horizontal) {
      // Stretching maps the whole source span onto the whole destination length in one call. Modes
      // other than 0 and 1 draw no middle.
      StretchBlt(dc, at, acrossAt, length, across, picture, from, 0, span, across, SRCCOPY);
    } else {
      StretchBlt(dc, acrossAt, at, across, length, picture, 0, from, across, span, SRCCOPY);
    }
  }
}

// A top or bottom bar from x = L to W − R at row y, B or T high.
void DrawAcross(HDC dc, const Picture& picture, int y, int thickness, int left, int right, int capA,
                int capB, int mode, int width) {
  const SIZE size = picture.Size();
  const int pw = size.cx;
  // The caps are clamped so they never exceed the picture together. For example, with pw 120 and
  // caps 40 and 40 the middle span is 40, and at width 500 with 4-pixel sides the middle is 500 −
  // 8 − 80 = 412.
  capA = std::clamp(capA, 0, pw);
  capB = std::clamp(capB, 0, pw - capA);
  MemoryDC source(picture.get());
  BitBlt(dc, left, y, capA, thickness, source.get(), 0, 0, SRCCOPY);
  BitBlt(dc, width - right - capB, y, capB, thickness, source.get(), pw - capB, 0, SRCCOPY);
  const int middle = width - left - right - capA - capB;
  DrawMiddle(dc, source.get(), true, mode, capA, pw - capA - capB, left + capA, middle, thickness,
             y);
}

// A left or right bar at column x, the window's full height.
void DrawDown(HDC dc, const Picture& picture, int x, int thickness, int capA, int capB, int mode,
              int height) {
  const SIZE size = picture.Size();
  const int ph = size.cy;
  // As in DrawAcross, capA + capB never exceeds the picture's height, so the middle span is never
  // negative.
  capA = std::clamp(capA, 0, ph);
  capB = std::clamp(capB, 0, ph - capA);
  MemoryDC source(picture.get());
  BitBlt(dc, x, 0, thickness, capA, source.get(), 0, 0, SRCCOPY);
  BitBlt(dc, x, height - capB, thickness, capB, source.get(), 0, ph - capB, SRCCOPY);
  const int middle = height - capA - capB;
  DrawMiddle(dc, source.get(), false, mode, capA, ph - capA - capB, capA, middle, thickness, x);
}

const Picture& BarPicture(const TVelmSubClassInfo& slot, BarSide side, int index) {
  const Bar& bar = slot.bars[side];
  // rgnEnable selects the loaded pictures, otherwise the silver ones; index 1 is the inactive
  // picture.
  return TheLibrary().rgnEnable ? bar.loaded[index] : bar.silver[index];
}

void PaintCaptionText(HWND hwnd, HDC dc, int index, const TVelmSubClassInfo& slot, int width) {
  Library& lib = TheLibrary();
  // The point size is converted to pixels at 96 per inch with rounding, and the negative height
  // asks for character height. For example, size 9 gives −(864 + 36) / 72 = −12.
  HFONT font = CreateFontA(-(std::max(slot.titleFontSize, 1) * 96 + 36) / 72, 0, 0, 0, FW_NORMAL, 0,
                           0, 0, slot.titleFontCharset, 0, 0, 0, 0,
                           slot.titleFontName.empty() ? "宋体" : slot.titleFontName.c_str());
  HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT rect{slot.left + slot.titleLeft, slot.titleTop, width - slot.right - slot.titleRight, 0};
  // The line's height is taken from "L" in the selected font.
  rect.bottom = rect.top + TextHeight(dc, "L");
  const COLORREF textColour = index == 0 ? slot.color1 : slot.color2;
  const COLORREF shadowColour = index == 0 ? slot.color3 : slot.color4;
  std::string text = WindowText(hwnd, 255);
  // A caption is one line of plain text: "&" and line breaks in a title are shown as they are.
  UINT format = DT_SINGLELINE | DT_NOPREFIX;
  bool draw = true;
  if (slot.titleAlign == 0) {
    if (slot.titleDrawMode == 1) {
      // Left-aligned text can sit on a filled box 2 pixels wider than the text on each side.
      RECT box{rect.left - 2, rect.top, rect.left + TextWidth(dc, text) + 2, rect.bottom};
      HBRUSH brush = CreateSolidBrush(slot.captionBackColour);
      FillRect(dc, &box, brush);
      DeleteObject(brush);
    }
  } else if (slot.titleAlign == 1) {
    // Centred text is padded with a space on each side. Any align value other than 0 and 1 draws
    // no caption text.
    text = " " + text + " ";
    format |= DT_CENTER;
  } else {
    draw = false;
  }
  if (draw) {
    SetBkMode(dc, TRANSPARENT);
    if (lib.captionShadow) {
      // The shadow is drawn 1 pixel down and right before the text, so the text covers it.
      RECT shadow = rect;
      OffsetRect(&shadow, 1, 1);
      SetTextColor(dc, shadowColour);
      PaintText(dc, text, &shadow, format);
    }
    SetTextColor(dc, textColour);
    PaintText(dc, text, &rect, format);
  }
  if (oldFont != nullptr) {
    SelectObject(dc, oldFont);
  }
  if (font != nullptr) {
    DeleteObject(font);
  }
}

void PaintCaptionButtons(HWND hwnd, HDC dc, TVelmSubClassInfo& slot, int width) {
  TSkinWindowInfo* record = FindSkinWindow(hwnd);
  const auto available =
      CaptionButtonAvailability(static_cast<LONG>(GetWindowLongPtrA(hwnd, GWL_STYLE)),
                                static_cast<LONG>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE)));
  if (record != nullptr) {
    // The availability just computed is stored in the record for code that reads it later.
    std::copy(available.begin(), available.end(), record->buttonAvailable.begin());
  }
  const bool maximised = IsZoomed(hwnd) != FALSE;
  for (int action = 0; action < kActions; ++action) {
    // Actions up to kMinimise are drawn when either maximise or minimise is available. Later
    // actions need their own flag.
    const bool drawn = action <= kMinimise ? (available[kMaximise] || available[kMinimise])
                                           : available[static_cast<std::size_t>(action)] != 0;
    if (!drawn) {
      continue;
    }
    int shown = action;
    int state = record != nullptr ? record->buttonStates[static_cast<std::size_t>(action)] : 0;
    // A maximised window shows the restore picture in the maximise place when the slot has one.
    // The maximise state is copied to the restore slot so both read alike.
    if (action == kMaximise && maximised && slot.buttons[kRestorePicture].pictures[0]) {
      shown = kRestorePicture;
      if (record != nullptr) {
        record->buttonStates[kRestorePicture] = state;
      }
    }
    CaptionButton& button = slot.buttons[static_cast<std::size_t>(shown)];
    if (!button.pictures[0]) {
      continue;
    }
    // A negative x counts from the right edge. For example, x = −62 in a 500-pixel window gives
    // left 438.
    const int left = button.x >= 0 ? button.x : width + button.x;
    button.rect = {left, button.y, left + button.width, button.y + button.height};
    // The state is clamped to 0–2, and a state without a picture falls back to picture 0.
    const Picture& picture =
        button.pictures[static_cast<std::size_t>(std::clamp(state, 0, 2))]
            ? button.pictures[static_cast<std::size_t>(std::clamp(state, 0, 2))]
            : button.pictures[0];
    MemoryDC source(picture.get());
    // Magenta pixels are left out, so the bar shows through around the button.
    TransparentBlt(dc, left, button.y, button.width, button.height, source.get(), 0, 0,
                   button.width, button.height, kMagenta);
  }
}

} // namespace

int PaintText(HDC dc, const std::string& text, RECT* rect, UINT format) {
  // A painter set in the library replaces the ANSI GDI call; TextHeight and TextWidth work the
  // same way.
  if (DrawTextPainter painter = TheLibrary().drawText) {
    return painter(dc, text.c_str(), static_cast<int>(text.size()), rect, format);
  }
  return DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), rect, format);
}

int TextHeight(HDC dc, const std::string& text) {
  if (TextExtentPainter painter = TheLibrary().textHeight) {
    return painter(dc, text.c_str());
  }
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cy;
}

int TextWidth(HDC dc, const std::string& text) {
  if (TextExtentPainter painter = TheLibrary().textWidth) {
    return painter(dc, text.c_str());
  }
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

std::string WindowText(HWND hwnd, int maxBytes) {
  // The buffer has 4 spare bytes beyond maxBytes, and the read text is then passed through
  // FitUtf8Bytes with maxBytes.
  std::string text(static_cast<std::size_t>(maxBytes) + 4, '\0');
  int got = GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return std::string(text::FitUtf8Bytes(text, static_cast<std::size_t>(maxBytes)));
}

void PaintFrame(HWND hwnd, HBITMAP bitmap, int slotIndex) {
  try {
    Library& lib = TheLibrary();
    TVelmSubClassInfo& slot = lib.skinSlots.at(static_cast<std::size_t>(slotIndex));
    const SIZE size = WindowSize(hwnd);
    const int w = size.cx;
    const int h = size.cy;
    TSkinWindowInfo* record = FindSkinWindow(hwnd);
    // Picture set 1 and the second colours are used only when no lock is set and the window's
    // record exists and is inactive.
    const int index = (lib.lock || record == nullptr || record->active) ? 0 : 1;
    MemoryDC dc(bitmap);
    // The caption text is painted only when a top picture exists.
    if (const Picture& top = BarPicture(slot, kTop, index)) {
      DrawAcross(dc.get(), top, 0, slot.top, slot.left, slot.right, slot.caps[0], slot.caps[1],
                 slot.modes[kTop], w);
      PaintCaptionText(hwnd, dc.get(), index, slot, w);
    }
    if (const Picture& bottom = BarPicture(slot, kBottom, index)) {
      DrawAcross(dc.get(), bottom, h - slot.bottom, slot.bottom, slot.left, slot.right,
                 slot.caps[6], slot.caps[7], slot.modes[kBottom], w);
    }
    if (const Picture& left = BarPicture(slot, kLeft, index)) {
      DrawDown(dc.get(), left, 0, slot.left, slot.caps[2], slot.caps[3], slot.modes[kLeft], h);
    }
    if (const Picture& right = BarPicture(slot, kRight, index)) {
      DrawDown(dc.get(), right, w - slot.right, slot.right, slot.caps[4], slot.caps[5],
               slot.modes[kRight], h);
    }
    // The buttons are painted last, over the top bar.
    PaintCaptionButtons(hwnd, dc.get(), slot, w);
  } catch (...) {
  }
}

void DrawFrameToWindow(HWND hwnd, int slotIndex) {
  if (IsIconic(hwnd)) {
    return;
  }
  const SIZE size = WindowSize(hwnd);
  Picture frame = BlankPicture(size.cx, size.cy);
  if (!frame) {
    return;
  }
  PaintFrame(hwnd, frame.get(), slotIndex);
  const TVelmSubClassInfo& slot = TheLibrary().skinSlots.at(static_cast<std::size_t>(slotIndex));
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) {
    return;
  }
  const int w = size.cx;
  const int h = size.cy;
  MemoryDC source(frame.get());
  // Only the four bar strips are copied to the window DC, so the client area is never painted
  // here.
  BitBlt(dc, 0, 0, w, slot.top, source.get(), 0, 0, SRCCOPY);
  BitBlt(dc, 0, h - slot.bottom, w, slot.bottom, source.get(), 0, h - slot.bottom, SRCCOPY);
  BitBlt(dc, 0, slot.top, slot.left, h - slot.bottom - slot.top, source.get(), 0, slot.top,
         SRCCOPY);
  BitBlt(dc, w - slot.right, slot.top, slot.right, h - slot.bottom - slot.top, source.get(),
         w - slot.right, slot.top, SRCCOPY);
  ReleaseDC(hwnd, dc);
}

std::vector<std::pair<int, int>> MagentaRuns(const uint32_t* row, int from, int to) {
  std::vector<std::pair<int, int>> runs;
  for (int x = from; x < to;) {
    // The top byte is masked off, so only the colour bits are compared with kMagenta.
    if ((row[x] & 0x00FFFFFF) != kMagenta) {
      ++x;
      continue;
    }
    int end = x;
    while (end < to && (row[end] & 0x00FFFFFF) == kMagenta) {
      ++end;
    }
    // A run ends at the searched columns' end: one column further would cut a client pixel.
    runs.emplace_back(x, end);
    x = end;
  }
  return runs;
}

HRGN MakeWindowRegion(HWND hwnd, int slotIndex, int width, int height) {
  Library& lib = TheLibrary();
  if (!lib.rgnEnable || width <= 0 || height <= 0 || slotIndex < 0 || slotIndex > 1) {
    return nullptr;
  }
  // A positive rectCount builds the region from the configured clips, and a negative one gives the
  // whole rectangle. Only zero derives the region from the painted frame.
  if (lib.rectCount >= 1) {
    return BuildClipRegion(width, height, lib.clips);
  }
  if (lib.rectCount < 0) {
    return CreateRectRgn(0, 0, width, height);
  }
  Picture frame = BlankPicture(width, height);
  if (!frame) {
    return nullptr;
  }
  PaintFrame(hwnd, frame.get(), slotIndex);
  const TVelmSubClassInfo& slot = lib.skinSlots[static_cast<std::size_t>(slotIndex)];
  std::vector<uint32_t> pixels = PictureRows(frame.get(), width, height);
  // Bars larger than the window overlap: every row is searched once, within the frame.
  const int top = std::clamp(slot.top, 0, height);
  // With bars taller than the window the bounds collapse. For example, height 10, top 26 and
  // bottom 4 give top = bottom = 10, so every row is searched across its full width.
  const int bottom = std::clamp(height - slot.bottom, top, height);
  const int left = std::clamp(slot.left, 0, width);
  const int right = std::clamp(width - slot.right, left, width);
  std::vector<RECT> cuts;
  auto cutRow = [&](int y, int from, int to) {
    // The pixel buffer finds whole runs at once. Without it, GetPixel adds one 1 × 1 cut per
    // magenta pixel.
    if (!pixels.empty()) {
      for (auto [a, b] : MagentaRuns(&pixels[static_cast<std::size_t>(y) * width], from, to)) {
        cuts.push_back({a, y, b, y + 1});
      }
      return;
    }
    MemoryDC dc(frame.get());
    for (int x = from; x < to; ++x) {
      if ((GetPixel(dc.get(), x, y) & 0x00FFFFFF) == kMagenta) {
        cuts.push_back({x, y, x + 1, y + 1});
      }
    }
  };
  for (int y = 0; y < height; ++y) {
    // Rows in the top or bottom bar are searched across the full width. Rows between them are
    // searched only over the left and right bar columns.
    if (y < top || y >= bottom) {
      cutRow(y, 0, width);
    } else {
      cutRow(y, 0, left);
      cutRow(y, right, width);
    }
  }
  return RectangleWithout(width, height, cuts);
}

} // namespace skin
