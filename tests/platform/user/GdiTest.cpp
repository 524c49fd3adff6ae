// The GDI's drawing: stock objects, pens and the mix modes, rectangles, text without
// antialiasing, regions and their data, bitmaps and DIB sections, and the blits' raster
// operations. Pixels are read from the bits of DIB sections; the expected colours come from the
// operations' truth tables, bit by bit, not from the painter modes the library maps them to.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "qnvuser/User.h"
#include "testing/UiScript.h"
#include "tests/support/IconFixtures.h"

namespace {

using qnvuser::testing::Root;

// A 32-bit top-down DIB section selected into a memory context, its pixels 0xRRGGBB.
class Canvas {
public:
  Canvas(int width, int height, std::uint32_t (*fill)(int, int) = nullptr)
      : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so row 0 is the top row and pixel (x, y) is
    // bits_[y * width + x]; at 32 bits a row is width * 4 bytes, already a multiple of four, so
    // rows carry no padding.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint32_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    // The context's previous bitmap is kept so the destructor can select it back before the
    // section is deleted.
    old_ = SelectObject(dc_, bitmap_);
    // The fill check sits in the loop condition, so a null fill skips the loop and leaves the bits
    // as CreateDIBSection gave them.
    for (int y = 0; y < height && fill != nullptr; ++y) {
      for (int x = 0; x < width; ++x) {
        bits_[y * width + x] = fill(x, y);
      }
    }
  }
  // The order matters: the section is deselected, then the context goes, then the section, so
  // neither is deleted while the other still holds it. The UserGdi fixture counts live objects, so
  // a Canvas that skipped either deletion would fail every test using it.
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  // A copy would own the same handles and delete them a second time, so copying is forbidden.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  std::uint32_t* bits() const { return bits_; }
  // What the bits hold, after the drawing so far.
  std::uint32_t At(int x, int y) const {
    GetPixel(dc_, 0, 0); // flushes the context's painter
    // Only the low 24 bits are compared by the tests. x and y are not range-checked: callers keep
    // 0 <= x < width and 0 <= y < height.
    return bits_[y * width_ + x] & 0xFFFFFF;
  }
  // Each pixel goes through At, so every read flushes first; on a 12 x 12 canvas that is 144
  // reads.
  int Count(std::uint32_t rgb) const {
    int n = 0;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        n += At(x, y) == rgb ? 1 : 0;
      }
    }
    return n;
  }

private:
  // The row length used to index bits_, since rows are unpadded.
  int width_;
  int height_;
  HBITMAP bitmap_ = nullptr;
  std::uint32_t* bits_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

constexpr std::uint32_t kWhite = 0xFFFFFF;

// Fill function for Canvas that makes every pixel white.
std::uint32_t White(int /*x*/, int /*y*/) {
  return kWhite;
}

// Colours that differ in every bit position somewhere over a few pixels.
std::uint32_t SourceCode(int x, int y) {
  // For example, SourceCode(1, 2): red (37 + 11) = 0x30, green (106 + 7) = 0x71, blue (58 + 0x5A)
  // = 0x94, giving 0x307194.
  return (static_cast<std::uint32_t>(x * 37 + 11) & 0xFF) << 16 |
         (static_cast<std::uint32_t>(y * 53 + 7) & 0xFF) << 8 |
         (static_cast<std::uint32_t>(x * y * 29 + 0x5A) & 0xFF);
}

// Used as the destination picture; DestCode(0, 0) is 0xC33C99, unlike SourceCode(0, 0), so each
// operation's result shows which operands it took.
std::uint32_t DestCode(int x, int y) {
  return (static_cast<std::uint32_t>(y * 71 + 0xC3) & 0xFF) << 16 |
         (static_cast<std::uint32_t>(x * 19 + 0x3C) & 0xFF) << 8 |
         (static_cast<std::uint32_t>((x + y) * 43 + 0x99) & 0xFF);
}

// RGB puts red in the low byte of a COLORREF, the reverse of the 0xRRGGBB used here; 0x35CA0F
// becomes RGB(0x35, 0xCA, 0x0F). Callers pass only 24-bit values.
COLORREF Ref(std::uint32_t rgb) {
  return RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A ternary raster operation, bit by bit: its code's index (pattern, source, destination).
std::uint32_t Ternary(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  // The third byte of a raster operation code is its truth table. For SRCCOPY it is 0xCC
  // (11001100): the set bits are at indices 2, 3, 6 and 7, exactly those whose source bit is 1, so
  // the result equals the source.
  std::uint32_t table = (rop >> 16) & 0xFF;
  std::uint32_t out = 0;
  for (int bit = 0; bit < 24; ++bit) {
    // Each of the 24 colour bits is looked up on its own, so one call checks all three channels at
    // once.
    std::uint32_t index = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
    out |= ((table >> index) & 1) << bit;
  }
  return out;
}

// A mix mode, bit by bit: R2_x - 1 is its table of (pen, destination).
std::uint32_t Binary(int rop2, std::uint32_t p, std::uint32_t d) {
  // For example, R2_COPYPEN (13) gives table 12 (1100), which is set where the pen bit is 1, so
  // the result is the pen. R2_XORPEN (7) gives 0110, which is set where pen and destination
  // differ. R2_BLACK gives 0 and R2_WHITE gives 15.
  auto table = static_cast<std::uint32_t>(rop2 - 1);
  std::uint32_t out = 0;
  for (int bit = 0; bit < 24; ++bit) {
    std::uint32_t index = ((p >> bit) & 1) << 1 | ((d >> bit) & 1);
    out |= ((table >> index) & 1) << bit;
  }
  return out;
}

// Test-body locals, including every Canvas, are destroyed before TearDown runs. Each test must
// therefore have deleted every pen, brush, region, bitmap and context it made by the end of its
// body, or the count differs.
class UserGdi : public ::testing::Test {
protected:
  void SetUp() override { before_ = qnvuser::LiveGdiObjects(); }
  void TearDown() override { EXPECT_EQ(qnvuser::LiveGdiObjects(), before_) << "objects leaked"; }

private:
  std::size_t before_ = 0;
};

// A fresh memory context starts with BLACK_PEN and WHITE_BRUSH, which the return values of the
// first two SelectObject calls show. Stock objects keep one handle and survive DeleteObject.
// Indexes outside the stock table give null.
TEST_F(UserGdi, StockObjectsStayAndContextsStartWithThem) {
  HGDIOBJ black = GetStockObject(BLACK_PEN);
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(GetStockObject(BLACK_PEN), black);
  EXPECT_TRUE(DeleteObject(black));
  EXPECT_EQ(GetStockObject(BLACK_PEN), black) << "deleting a stock object keeps it";
  SetLastError(0);
  EXPECT_EQ(GetStockObject(9), nullptr) << "no stock object 9";
  EXPECT_EQ(GetStockObject(-1), nullptr);

  Canvas canvas(4, 4, White);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  // SelectObject returns the object it replaces. Swapping the stock objects back in at the next
  // two calls also unselects red and blue, which are deleted at the end.
  EXPECT_EQ(SelectObject(canvas.dc(), red), black);
  EXPECT_EQ(SelectObject(canvas.dc(), blue), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(canvas.dc(), GetStockObject(NULL_PEN)), red);
  EXPECT_EQ(SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH)), blue);
  // The stock pen still draws after its DeleteObject.
  SelectObject(canvas.dc(), black);
  // The line covers x 0 to 3 on row 1, so (2, 1) must be black if the deleted stock pen still
  // draws.
  MoveToEx(canvas.dc(), 0, 1, nullptr);
  LineTo(canvas.dc(), 4, 1);
  EXPECT_EQ(canvas.At(2, 1), 0x000000U);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(blue));
}

TEST_F(UserGdi, BadHandlesFailWithInvalidHandle) {
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HRGN region = CreateRectRgn(0, 0, 4, 4);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  // The pen, bitmap and context are deleted up front so their handles are stale for the cases
  // below. The brush and region stay alive so they can be passed where another kind of object is
  // wanted.
  ASSERT_TRUE(DeleteObject(pen));
  ASSERT_TRUE(DeleteObject(bitmap));
  HDC dead = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(dead));
  Canvas canvas(4, 4, White);
  HDC dc = canvas.dc();
  auto asRegion = reinterpret_cast<HRGN>(brush); // of the wrong kind
  RECT r{0, 0, 2, 2};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // Each lambda returns true when the call reported failure in its own form: FALSE, zero, null or
  // CLR_INVALID.
  struct Case {
    const char* name;
    std::function<bool()> fails;
  } const kCases[] = {
      {"DeleteObject twice", [&] { return !DeleteObject(pen); }},
      {"DeleteObject null", [&] { return !DeleteObject(nullptr); }},
      {"SelectObject a deleted pen", [&] { return SelectObject(dc, pen) == nullptr; }},
      {"SelectObject into a deleted context", [&] { return SelectObject(dead, brush) == nullptr; }},
      {"CombineRgn with a brush",
       [&] { return CombineRgn(region, region, asRegion, RGN_OR) == 0; }},
      {"CombineRgn into null", [&] { return CombineRgn(nullptr, region, region, RGN_OR) == 0; }},
      {"OffsetRgn stale", [&] { return OffsetRgn(reinterpret_cast<HRGN>(pen), 1, 1) == 0; }},
      {"PtInRegion of a brush", [&] { return !PtInRegion(asRegion, 1, 1); }},
      {"GetRgnBox null", [&] { return GetRgnBox(nullptr, &r) == 0; }},
      {"EqualRgn stale", [&] { return !EqualRgn(region, reinterpret_cast<HRGN>(pen)); }},
      {"GetRegionData of a brush", [&] { return GetRegionData(asRegion, 0, nullptr) == 0; }},
      {"SetRectRgn stale", [&] { return !SetRectRgn(reinterpret_cast<HRGN>(bitmap), 0, 0, 1, 1); }},
      {"FillRgn with a region as brush",
       [&] { return !FillRgn(dc, region, reinterpret_cast<HBRUSH>(region)); }},
      {"FrameRect with a deleted brush",
       [&] { return FrameRect(dc, &r, reinterpret_cast<HBRUSH>(pen)) == 0; }},
      {"LineTo on a deleted context", [&] { return !LineTo(dead, 1, 1); }},
      {"Rectangle on null", [&] { return !Rectangle(nullptr, 0, 0, 1, 1); }},
      {"SetROP2 on a deleted context", [&] { return SetROP2(dead, R2_XORPEN) == 0; }},
      {"GetObjectA of a deleted bitmap", [&] { return GetObjectA(bitmap, 0, nullptr) == 0; }},
      {"GetDIBits of a deleted bitmap",
       [&] { return GetDIBits(dc, bitmap, 0, 1, nullptr, &info, DIB_RGB_COLORS) == 0; }},
      {"SetDIBits of a brush",
       [&] {
         std::uint32_t px = 0;
         return SetDIBits(dc, reinterpret_cast<HBITMAP>(brush), 0, 1, &px, &info, DIB_RGB_COLORS) ==
                0;
       }},
      {"BitBlt from a deleted context",
       [&] { return !BitBlt(dc, 0, 0, 2, 2, dead, 0, 0, SRCCOPY); }},
      {"BitBlt onto a deleted context",
       [&] { return !BitBlt(dead, 0, 0, 2, 2, dc, 0, 0, SRCCOPY); }},
      {"PatBlt on null", [&] { return !PatBlt(nullptr, 0, 0, 2, 2, PATCOPY); }},
      {"SetPixel on a deleted context", [&] { return SetPixel(dead, 0, 0, 0) == CLR_INVALID; }},
  };
  // The last error is cleared before each case, so ERROR_INVALID_HANDLE must come from that case's
  // call and not from an earlier one.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // The brush and region are deleted only after the loop, because several cases need them as live
  // handles of the wrong kind.
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(region));
}

TEST_F(UserGdi, LinesLeaveOutTheirLastPointAndMixBitByBit) {
  {
    Canvas canvas(12, 12, White);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(canvas.dc(), pen);
    POINT previous{};
    // LineTo draws from the current position and then moves it to its end point. The second line
    // therefore starts where the first stopped, at (9, 5), which the first left out.
    MoveToEx(canvas.dc(), 2, 5, nullptr);
    EXPECT_TRUE(LineTo(canvas.dc(), 9, 5));
    EXPECT_TRUE(LineTo(canvas.dc(), 9, 10));
    // The previous position comes back through the last argument: the end point of the second
    // LineTo.
    MoveToEx(canvas.dc(), 0, 0, &previous);
    EXPECT_EQ(previous.x, 9);
    EXPECT_EQ(previous.y, 10);
    for (int x = 2; x < 9; ++x) {
      EXPECT_EQ(canvas.At(x, 5), 0U) << "x " << x;
    }
    EXPECT_EQ(canvas.At(1, 5), kWhite);
    for (int y = 5; y < 10; ++y) {
      EXPECT_EQ(canvas.At(9, y), 0U) << "y " << y;
    }
    EXPECT_EQ(canvas.At(9, 10), kWhite) << "the last point is left out";
    // The horizontal line covers x 2 to 8 (7 pixels) and the vertical one covers y 5 to 9 (5
    // pixels), 12 black pixels in all.
    EXPECT_EQ(canvas.Count(0), 7 + 5);
    SelectObject(canvas.dc(), GetStockObject(NULL_PEN));
    // From (0, 0) to (0, 11) under the null pen, no pixel changes.
    LineTo(canvas.dc(), 0, 11);
    EXPECT_EQ(canvas.Count(0), 7 + 5) << "the null pen draws nothing";
    // The stock pen goes back in so the created pen is no longer selected when it is deleted.
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
  constexpr std::uint32_t kPen = 0x35CA0F;
  // Each of the 16 mix modes gets a fresh canvas, so one mode's result never becomes the next
  // mode's destination.
  for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
    SCOPED_TRACE("R2 " + std::to_string(rop2));
    Canvas canvas(16, 3, DestCode);
    HPEN pen = CreatePen(PS_SOLID, 1, Ref(kPen));
    SelectObject(canvas.dc(), pen);
    // A new context's mix mode is R2_COPYPEN, returned as the previous mode.
    EXPECT_EQ(SetROP2(canvas.dc(), rop2), R2_COPYPEN);
    EXPECT_EQ(GetROP2(canvas.dc()), rop2);
    MoveToEx(canvas.dc(), 0, 1, nullptr);
    // The end point 16 is left out, so the line covers x 0 to 15, the full width.
    LineTo(canvas.dc(), 16, 1);
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(canvas.At(x, 1), Binary(rop2, kPen, DestCode(x, 1))) << "x " << x;
      // Row 0 must stay untouched: a one-pixel pen on row 1 touches no other row.
      EXPECT_EQ(canvas.At(x, 0), DestCode(x, 0));
    }
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

// Rectangle(1, 1, 11, 11) covers pixels 1 to 10. The pen draws along the inside of those bounds.
// With the null pen the filled area is one column and one row smaller, 1 to 9, so (10, 5) and (5,
// 10) stay white.
TEST_F(UserGdi, RectanglesOutlineInsideAndFrameRectIsOnePixel) {
  constexpr std::uint32_t kRed = 0xFF0000;
  constexpr std::uint32_t kBlue = 0x0000FF;
  HPEN red = CreatePen(PS_SOLID, 1, Ref(kRed));
  HPEN wide = CreatePen(PS_SOLID, 2, Ref(kRed));
  HBRUSH blue = CreateSolidBrush(Ref(kBlue));
  struct Case {
    const char* name;
    HGDIOBJ pen;
    HGDIOBJ brush;
    int outline;     // pixels of pen along each edge
    bool filled;     // the inside in blue
    int insideRight; // the last column of the inside
  } const kCases[] = {
      {"pen and brush", red, blue, 1, true, 8},
      {"a two-pixel pen", wide, blue, 2, true, 7},
      {"null pen: one column and row less", GetStockObject(NULL_PEN), blue, 0, true, 8},
      {"null brush: the inside untouched", red, GetStockObject(NULL_BRUSH), 1, false, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(12, 12, White);
    SelectObject(canvas.dc(), c.pen);
    SelectObject(canvas.dc(), c.brush);
    EXPECT_TRUE(Rectangle(canvas.dc(), 1, 1, 11, 11)); // pixels 1..10
    EXPECT_EQ(canvas.At(0, 5), kWhite);
    EXPECT_EQ(canvas.At(11, 5), kWhite);
    EXPECT_EQ(canvas.At(5, 11), kWhite);
    if (c.outline > 0) {
      EXPECT_EQ(canvas.At(1, 1), kRed);
      EXPECT_EQ(canvas.At(10, 10), kRed);
      EXPECT_EQ(canvas.At(10, 5), kRed);
      // With an outline of n pixels, column n is red and column n + 1 is not. For the one-pixel
      // pen that is column 1 red and column 2 not red.
      EXPECT_EQ(canvas.At(c.outline, 5), kRed);
      EXPECT_NE(canvas.At(c.outline + 1, 5), kRed);
    } else {
      EXPECT_EQ(canvas.At(1, 1), kBlue);
      EXPECT_EQ(canvas.At(9, 9), kBlue);
      EXPECT_EQ(canvas.At(10, 5), kWhite);
      EXPECT_EQ(canvas.At(5, 10), kWhite);
    }
    EXPECT_EQ(canvas.At(5, 5), c.filled ? kBlue : kWhite);
    EXPECT_EQ(canvas.At(c.insideRight, 5), c.filled ? kBlue : kWhite);
    // The stock objects go back in so the case's pen and brush are unselected before the deletions
    // at the end.
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH));
  }
  {
    // Rectangle mixes its inside too: XOR twice gives the picture back.
    Canvas canvas(8, 8, DestCode);
    SelectObject(canvas.dc(), blue);
    SelectObject(canvas.dc(), red);
    SetROP2(canvas.dc(), R2_XORPEN);
    Rectangle(canvas.dc(), 0, 0, 8, 8);
    // The brush is XORed into the inside and the pen into the border. A second identical Rectangle
    // XORs the same colours again, and x ^ c ^ c = x, so every pixel returns to DestCode.
    EXPECT_EQ(canvas.At(4, 4), DestCode(4, 4) ^ kBlue);
    EXPECT_EQ(canvas.At(0, 4), DestCode(0, 4) ^ kRed);
    Rectangle(canvas.dc(), 0, 0, 8, 8);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(canvas.At(i, i), DestCode(i, i));
      EXPECT_EQ(canvas.At(i, 0), DestCode(i, 0));
    }
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH));
  }
  {
    Canvas canvas(8, 8, White);
    RECT r{1, 2, 7, 6};
    EXPECT_NE(FrameRect(canvas.dc(), &r, blue), 0);
    // The frame covers columns 1 to 6 and rows 2 to 5. Top and bottom give 2 * 6 pixels, and the
    // sides add 2 * (4 - 2), for 16 blue pixels.
    EXPECT_EQ(canvas.Count(kBlue), 2 * 6 + 2 * 2);
    EXPECT_EQ(canvas.At(1, 2), kBlue);
    EXPECT_EQ(canvas.At(6, 5), kBlue);
    EXPECT_EQ(canvas.At(3, 4), kWhite);
    // Column 7 is the rectangle's right bound, which is excluded.
    EXPECT_EQ(canvas.At(7, 2), kWhite);
  }
  DeleteObject(red);
  DeleteObject(wide);
  DeleteObject(blue);
}

TEST_F(UserGdi, TextIsDrawnInTheTextColourOnlyAndMeasuresAsItsMetrics) {
  LOGFONTA lf{};
  lf.lfHeight = -20;
  lf.lfWeight = FW_NORMAL;
  // CreateFontIndirectA must accept a face name that fills the whole array, and still return a
  // font.
  std::memset(lf.lfFaceName, 'A', sizeof lf.lfFaceName); // no terminating zero
  HFONT font = CreateFontIndirectA(&lf);
  ASSERT_NE(font, nullptr);
  // A negative height asks for the character height in pixels, so the second font's metrics must
  // come out taller than the first's.
  lf.lfHeight = -40;
  std::strcpy(lf.lfFaceName, "WenQuanYi Zen Hei");
  HFONT big = CreateFontIndirectA(&lf);
  constexpr std::uint32_t kText = 0x102030;
  constexpr std::uint32_t kBack = 0xE0C0A0;
  // Each background mode draws on its own canvas, so the colour sets don't mix between the two
  // runs.
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode == OPAQUE ? "opaque" : "transparent");
    Canvas canvas(120, 40, White);
    SelectObject(canvas.dc(), font);
    SetTextColor(canvas.dc(), Ref(kText));
    SetBkColor(canvas.dc(), Ref(kBack));
    SetBkMode(canvas.dc(), mode);
    EXPECT_TRUE(TextOutA(canvas.dc(), 4, 6, "Wxg", 3));
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(canvas.dc(), &tm));
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc(), "Wxg", 3, &extent));
    // The cell height is ascent plus descent, and it matches the height of the measured extent.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmHeight, extent.cy);
    EXPECT_GE(tm.tmHeight, 20);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 120; ++x) {
        colours.insert(canvas.At(x, y));
      }
    }
    // Transparent mode may leave only text and white. Opaque mode adds the background colour, and
    // since background plus text pixels equal extent.cx * extent.cy, the opaque box is exactly the
    // text's extent.
    std::set<std::uint32_t> expected = {kText, kWhite};
    if (mode == OPAQUE) {
      expected.insert(kBack);
      EXPECT_EQ(canvas.Count(kBack) + canvas.Count(kText), extent.cx * extent.cy)
          << "the background box is the text's extent";
    }
    // Any antialiased edge would add a colour between text and background, and the set comparison
    // would fail.
    EXPECT_EQ(colours, expected) << "no blended pixels";
    EXPECT_GT(canvas.Count(kText), 20);
    SelectObject(canvas.dc(), big);
    TEXTMETRICA bigger{};
    GetTextMetricsA(canvas.dc(), &bigger);
    EXPECT_GT(bigger.tmHeight, tm.tmHeight);
    // The stock font goes back in so neither created font is selected when they are deleted below.
    SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
  }
  HDC dc = CreateCompatibleDC(nullptr);
  SetLastError(0);
  // A null string with a non-zero count is ERROR_INVALID_PARAMETER rather than a handle error.
  EXPECT_FALSE(TextOutA(dc, 0, 0, nullptr, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DeleteDC(dc);
  DeleteObject(font);
  DeleteObject(big);
}

// Two overlapping squares, (0, 0)-(10, 10) and (5, 5)-(15, 15), combined.
TEST_F(UserGdi, CombineModesGiveTheirSetsAndResultCodes) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(15, 15, 5, 5); // corners in either order
  // out starts empty and is overwritten by each CombineRgn, so the cases don't depend on each
  // other.
  HRGN out = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    const char* name;
    int mode;
    int type;
    RECT box;
    bool at[4]; // (2, 2) only in a, (7, 7) in both, (12, 12) only in b, (12, 2) in neither
  } const kCases[] = {
      {"AND", RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {false, true, false, false}},
      {"OR", RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {true, true, true, false}},
      {"XOR", RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {true, false, true, false}},
      {"DIFF", RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {true, false, false, false}},
      {"COPY", RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, {true, true, false, false}},
  };
  const POINT kPoints[] = {{2, 2}, {7, 7}, {12, 12}, {12, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // CombineRgn returns the kind of region it made. For example, XOR leaves two L-shaped pieces,
    // a COMPLEXREGION bounded by (0, 0, 15, 15). DIFF leaves one L bounded by a's square.
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.type);
    RECT box{};
    EXPECT_EQ(GetRgnBox(out, &box), c.type);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.bottom, c.box.bottom);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(PtInRegion(out, kPoints[i].x, kPoints[i].y) != 0, c.at[i]) << "point " << i;
    }
    // Right and bottom bounds are exclusive. For AND, whose box is (5, 5, 10, 10), point (10, 5)
    // is outside.
    EXPECT_FALSE(PtInRegion(out, c.box.right, c.box.top)) << "right edges are outside";
  }
  SetRectRgn(b, 20, 20, 30, 30);
  // b now lies clear of a, so the intersection is empty. GetRgnBox must then overwrite the preset
  // box with an empty rectangle.
  EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), NULLREGION);
  RECT box{1, 1, 1, 1};
  EXPECT_EQ(GetRgnBox(out, &box), NULLREGION);
  EXPECT_EQ(box.right, 0);
  SetLastError(0);
  EXPECT_EQ(CombineRgn(out, a, b, 6), RGN_ERROR) << "no mode 6";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // In place, the destination also a source; moved; compared.
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(OffsetRgn(a, -20, -20), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(a, 5, 5));
  EXPECT_TRUE(PtInRegion(a, -15, -15));
  // out is rebuilt from those two squares in another order, so EqualRgn compares the shapes and
  // not how each was made.
  SetRectRgn(out, -20, -20, -10, -10);
  SetRectRgn(b, 0, 0, 10, 10);
  CombineRgn(out, out, b, RGN_OR);
  EXPECT_TRUE(EqualRgn(a, out));
  EXPECT_FALSE(EqualRgn(a, b));
  // Adding the largest int to a's coordinates goes past their range. The move fails as a whole,
  // and a keeps its squares.
  EXPECT_EQ(OffsetRgn(a, 0x7FFFFFFF, 0), RGN_ERROR) << "past the coordinates' bound";
  EXPECT_TRUE(PtInRegion(a, 5, 5)) << "a failed move leaves the region";
  for (HRGN r : {a, b, out}) {
    EXPECT_TRUE(DeleteObject(r));
  }
}

TEST_F(UserGdi, RegionDataRoundTripsAndBadDataIsRefused) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  // a becomes the XOR of two overlapping squares, more than one rectangle, so the data holds
  // several RECTs.
  CombineRgn(a, a, b, RGN_XOR);
  // A null buffer asks only for the size the data needs.
  DWORD size = GetRegionData(a, 0, nullptr);
  ASSERT_GT(size, sizeof(RGNDATAHEADER));
  std::vector<char> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  EXPECT_EQ(GetRegionData(a, size - 1, data), 0U) << "too small";
  ASSERT_EQ(GetRegionData(a, size, data), size);
  EXPECT_EQ(data->rdh.dwSize, sizeof(RGNDATAHEADER));
  EXPECT_EQ(data->rdh.iType, static_cast<DWORD>(RDH_RECTANGLES));
  // The data is the header followed by nCount RECTs, and nothing more.
  EXPECT_EQ(sizeof(RGNDATAHEADER) + data->rdh.nCount * sizeof(RECT), size);
  EXPECT_EQ(data->rdh.rcBound.right, 15);
  HRGN copy = ExtCreateRegion(nullptr, size, data);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(EqualRgn(a, copy));
  // An XFORM that only translates: the scale terms are 1 and the offsets are (100, -3). The moved
  // region must equal the copy after OffsetRgn(100, -3).
  XFORM move{1, 0, 0, 1, 100, -3};
  HRGN moved = ExtCreateRegion(&move, size, data);
  OffsetRgn(copy, 100, -3);
  EXPECT_TRUE(EqualRgn(moved, copy));

  // Each bad input is a copy of the good data with one header field changed, so a refusal can only
  // come from that field.
  auto with = [&](const std::function<void(RGNDATAHEADER&)>& change) {
    std::vector<char> bad = buffer;
    change(reinterpret_cast<RGNDATA*>(bad.data())->rdh);
    return bad;
  };
  XFORM scale{2, 0, 0, 2, 0, 0};
  struct Case {
    const char* name;
    std::vector<char> bytes;
    DWORD count;
    const XFORM* xform;
  } const kCases[] = {
      {"less than a header", buffer, sizeof(RGNDATAHEADER) - 1, nullptr},
      {"more rectangles than bytes", with([](RGNDATAHEADER& h) { ++h.nCount; }), size, nullptr},
      {"a count that wraps", with([](RGNDATAHEADER& h) { h.nCount = 0x10000000; }), size, nullptr},
      {"not rectangles", with([](RGNDATAHEADER& h) { h.iType = 2; }), size, nullptr},
      {"a header of another size", with([](RGNDATAHEADER& h) { h.dwSize = 40; }), size, nullptr},
      {"a transform that scales", buffer, size, &scale},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(ExtCreateRegion(c.xform, c.count, reinterpret_cast<const RGNDATA*>(c.bytes.data())),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // Null data with a non-zero size gives no region.
  EXPECT_EQ(ExtCreateRegion(nullptr, size, nullptr), nullptr);

  // FillRgn paints the region's pixels and no others, at the context's origin.
  Canvas canvas(16, 16, White);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  EXPECT_TRUE(FillRgn(canvas.dc(), a, blue));
  int inside = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool in = PtInRegion(a, x, y) != 0;
      inside += in ? 1 : 0;
      EXPECT_EQ(canvas.At(x, y), in ? 0x0000FFU : kWhite) << x << ", " << y;
    }
  }
  // Each square has 100 pixels, and the 5 x 5 overlap is taken out of both, leaving 150.
  EXPECT_EQ(inside, 100 + 100 - 2 * 25);
  // The canvas is not in this list; it deletes its own context and section when the test body
  // ends.
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(a), static_cast<HGDIOBJ>(b), static_cast<HGDIOBJ>(copy),
                    static_cast<HGDIOBJ>(moved), static_cast<HGDIOBJ>(blue)}) {
    EXPECT_TRUE(DeleteObject(o));
  }
}

// The height is passed through unchanged, so callers give a negative height for top-down and a
// positive one for bottom-up. No colour table is filled.
BITMAPINFO DibInfo(int width, int height, int bitCount) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

TEST_F(UserGdi, DibSectionsDrawOnTheBitsTheProgramHolds) {
  for (int bitCount : {24, 32}) {
    SCOPED_TRACE(std::to_string(bitCount) + " bits");
    BITMAPINFO info = DibInfo(5, -3, bitCount);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    // Five pixels take 15 bytes at 24 bits, padded to 16, and 20 bytes at 32 bits, already
    // aligned.
    int stride = bitCount == 24 ? 16 : 20; // rows padded to four bytes
    auto* bytes = static_cast<unsigned char*>(bits);
    EXPECT_EQ(std::count(bytes, bytes + stride * 3, 0), stride * 3) << "zero-filled";
    // Bits written by the program are what the context reads.
    unsigned char* px = bytes + 2 * stride + 3 * (bitCount / 8); // (3, 2), top-down
    px[0] = 0x33;                                                // blue
    px[1] = 0x22;
    px[2] = 0x11; // red
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    EXPECT_EQ(GetPixel(dc, 3, 2), RGB(0x11, 0x22, 0x33));
    // And what the context draws is in the bits.
    HBRUSH brush = CreateSolidBrush(RGB(0xAA, 0xBB, 0xCC));
    RECT r{0, 0, 2, 1};
    FillRect(dc, &r, brush);
    // SetPixel returns the colour it set. x = 5 is past the last column of a 5-wide section, so it
    // gives CLR_INVALID.
    EXPECT_EQ(SetPixel(dc, 4, 0, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(SetPixel(dc, 5, 0, RGB(1, 2, 3)), CLR_INVALID) << "outside";
    // The read flushes drawing into the bits before the bytes are inspected directly, the same
    // step Canvas::At takes.
    GetPixel(dc, 0, 0);
    // FillRect over (0, 0, 2, 1) covers pixels 0 and 1 of the top row, whose first three bytes
    // hold 0xAABBCC as blue, green, red. bitCount / 8 * 4 is where pixel (4, 0) begins.
    EXPECT_EQ(bytes[0], 0xCC);
    EXPECT_EQ(bytes[1], 0xBB);
    EXPECT_EQ(bytes[2], 0xAA);
    EXPECT_EQ(bytes[bitCount / 8 * 4], 3);
    EXPECT_EQ(bytes[bitCount / 8 * 4 + 2], 1);

    DIBSECTION ds{};
    // Asked for a full DIBSECTION, GetObjectA fills it. The BITMAP part reports a positive height,
    // while the header keeps -3 to mark the section as top-down.
    ASSERT_EQ(GetObjectA(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, stride);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, bitCount);
    EXPECT_EQ(ds.dsBmih.biBitCount, bitCount);
    EXPECT_EQ(ds.dsBmih.biHeight, -3) << "top-down";
    EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(stride * 3));
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(dib, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBits, bits);
    // The context's original bitmap goes back in before the section is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(brush);
    EXPECT_TRUE(DeleteObject(dib));
  }
  // Bottom-up sections and the other shapes are refused.
  struct Case {
    const char* name;
    BITMAPINFO info;
    HANDLE section;
  } const kCases[] = {
      {"bottom-up", DibInfo(4, 4, 32), nullptr},
      {"16 bits", DibInfo(4, -4, 16), nullptr},
      {"zero height", DibInfo(4, 0, 32), nullptr},
      {"a file mapping", DibInfo(4, -4, 32), reinterpret_cast<HANDLE>(8)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // bits starts non-null so the check below shows that a failed call writes null into it.
    void* bits = &bits;
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, &c.info, DIB_RGB_COLORS, &bits, c.section, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// Each side may reach 16384, and the area is bounded too. 16384 x 16384 at 4 bytes is 1 GiB. 8192
// x 8192 x 4 is exactly 256 MiB, so one more row of 32768 bytes takes 8192 x 8193 just over.
TEST_F(UserGdi, BitmapsOverTheBoundOrWithoutAreaAreNull) {
  HDC screen = GetDC(nullptr);
  struct Case {
    const char* name;
    int width;
    int height;
    bool made;
  } const kCases[] = {
      {"16384 x 1", 16384, 1, true},
      {"1 x 16384", 1, 16384, true},
      {"zero wide", 0, 4, false},
      {"zero high", 4, 0, false},
      {"negative", -4, 4, false},
      {"16385 wide", 16385, 1, false},
      {"16385 high", 1, 16385, false},
      {"16384 square (1 GiB)", 16384, 16384, false},
      {"just over 256 MiB", 8192, 8193, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // All three ways of making a bitmap get the same size and must agree: all made or none. The
    // DIB header is top-down, so only its size can make it fail.
    BITMAPINFO info = DibInfo(c.width, -c.height, 32);
    HBITMAP made[] = {
        CreateCompatibleBitmap(screen, c.width, c.height),
        CreateBitmap(c.width, c.height, 1, 32, nullptr),
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0),
    };
    for (HBITMAP bitmap : made) {
      EXPECT_EQ(bitmap != nullptr, c.made);
      if (bitmap != nullptr) {
        DeleteObject(bitmap);
      }
    }
  }
  // Only one plane is taken, and 8 bits per pixel is refused here.
  EXPECT_EQ(CreateBitmap(4, 4, 2, 32, nullptr), nullptr) << "two planes";
  EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr) << "8 bits";
  ReleaseDC(nullptr, screen);
}

TEST_F(UserGdi, BitmapsStartBlackAndTakeAndGiveDibBitsOfBothOrientations) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 5, 4);
  ASSERT_NE(bitmap, nullptr);
  BITMAPINFO query{};
  query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With null bits and a zeroed header, GetDIBits only fills in the header: 5 by 4, 32 bits,
  // bottom-up (positive height), 80 bytes.
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 4, nullptr, &query, DIB_RGB_COLORS), 4);
  EXPECT_EQ(query.bmiHeader.biWidth, 5);
  EXPECT_EQ(query.bmiHeader.biHeight, 4);
  EXPECT_EQ(query.bmiHeader.biBitCount, 32);
  EXPECT_EQ(query.bmiHeader.biSizeImage, 5U * 4 * 4);
  // The buffer is preset to a non-zero value, so the zero count below proves GetDIBits wrote every
  // pixel.
  std::vector<std::uint32_t> zeros(20, 0xDEADBEEF);
  BITMAPINFO down32 = DibInfo(5, -4, 32);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 4, zeros.data(), &down32, DIB_RGB_COLORS), 4);
  EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0U), 20) << "zero-filled";
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 32);
  // A compatible bitmap is not a DIB section, so it exposes no bits pointer.
  EXPECT_EQ(bm.bmBits, nullptr);

  // Bottom-up 24-bit rows in: memory row m is the picture's row 3 - m.
  const int stride = 16;
  std::vector<unsigned char> up(stride * 4, 0);
  for (int m = 0; m < 4; ++m) {
    for (int x = 0; x < 5; ++x) {
      std::uint32_t c = SourceCode(x, m);
      unsigned char* px = &up[m * stride + x * 3];
      px[0] = c & 0xFF;
      px[1] = (c >> 8) & 0xFF;
      px[2] = c >> 16;
    }
  }
  BITMAPINFO up24 = DibInfo(5, 4, 24);
  // In a bottom-up DIB the first row in memory is the picture's bottom row. Read back top-down,
  // picture row y therefore holds SourceCode(x, 3 - y).
  EXPECT_EQ(SetDIBits(screen, bitmap, 0, 4, up.data(), &up24, DIB_RGB_COLORS), 4);
  std::vector<std::uint32_t> rows(20, 0);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 4, rows.data(), &down32, DIB_RGB_COLORS), 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(rows[y * 5 + x] & 0xFFFFFF, SourceCode(x, 3 - y)) << x << ", " << y;
    }
  }
  // Part of the scan lines, counted from the bottom of a bottom-up DIB.
  std::vector<unsigned char> part(stride * 2, 0);
  EXPECT_EQ(GetDIBits(screen, bitmap, 1, 2, part.data(), &up24, DIB_RGB_COLORS), 2);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), up.begin() + stride));
  EXPECT_EQ(GetDIBits(screen, bitmap, 3, 5, part.data(), &up24, DIB_RGB_COLORS), 1)
      << "only the lines there are";
  BITMAPINFO narrow = DibInfo(4, 4, 24);
  // A header 4 wide for the 5-wide bitmap gets no lines at all.
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 4, up.data(), &narrow, DIB_RGB_COLORS), 0);

  // A monochrome bitmap from its word-aligned rows: 1 is white.
  const unsigned char mono[] = {0xA0, 0x40, 0x00, 0x00}; // 10 wide: 2 bytes a row
  // Each row takes two bytes, since ten bits are padded to a 16-bit word, so the second row starts
  // at byte 2.
  HBITMAP two = CreateBitmap(10, 2, 1, 1, mono);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, two);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 9, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(two);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
}

TEST_F(UserGdi, BlitsApplyTheirRasterOperationsBitByBit) {
  constexpr std::uint32_t kPattern = 0x33CC0F;
  HBRUSH pattern = CreateSolidBrush(Ref(kPattern));
  // Fourteen named operations, a mix of ones that use the source, the pattern, the destination or
  // none of them.
  const DWORD kRops[] = {SRCCOPY,    SRCPAINT,    SRCAND,    SRCINVERT,  SRCERASE,
                         NOTSRCCOPY, NOTSRCERASE, MERGECOPY, MERGEPAINT, PATCOPY,
                         PATINVERT,  DSTINVERT,   BLACKNESS, WHITENESS};
  // One source canvas serves every case; it is only read.
  Canvas source(10, 8, SourceCode);
  for (DWORD rop : kRops) {
    SCOPED_TRACE("rop " + std::to_string(rop >> 16));
    for (bool patBlt : {false, true}) {
      // The table's entries with source bit 1 (indices 2, 3, 6, 7) are shifted onto those with
      // source bit 0 (0, 1, 4, 5) and compared under the 0x33 mask. For SRCCOPY, 0xCC ^ 0x33
      // masked is 0x33, so it uses the source. For PATCOPY, 0xF0 ^ 0x3C masked is 0, so it does
      // not.
      bool usesSource = (((rop >> 2) ^ rop) & 0x330000) != 0;
      // Operations that read the source run only as BitBlt. The others run both ways and must give
      // the same pixels.
      if (patBlt && usesSource) {
        continue;
      }
      SCOPED_TRACE(patBlt ? "PatBlt" : "BitBlt");
      Canvas dest(8, 6, DestCode);
      SelectObject(dest.dc(), pattern);
      // Source (2, 1) lands on destination (1, 1), so destination (x, y) reads source (x + 1, y).
      EXPECT_TRUE(patBlt ? PatBlt(dest.dc(), 1, 1, 6, 4, rop)
                         : BitBlt(dest.dc(), 1, 1, 6, 4, source.dc(), 2, 1, rop));
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
          bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
          // For PatBlt the source value passed in is ignored, because a table that doesn't use the
          // source gives the same bit for either source value.
          std::uint32_t want = inside ? Ternary(rop, kPattern, SourceCode(x + 1, y), DestCode(x, y))
                                      : DestCode(x, y);
          EXPECT_EQ(dest.At(x, y), want) << x << ", " << y;
        }
      }
      // The stock brush goes back in so the pattern brush is unselected before it is deleted.
      SelectObject(dest.dc(), GetStockObject(WHITE_BRUSH));
    }
  }
  Canvas dest(8, 6, DestCode);
  SetLastError(0);
  // This code must be refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 4, 4, source.dc(), 0, 0, 0x00FB0A09)) << "PATPAINT";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // PatBlt has no source context, so an operation that reads a source fails.
  EXPECT_FALSE(PatBlt(dest.dc(), 0, 0, 4, 4, SRCCOPY)) << "a source in a PatBlt";
  DeleteObject(pattern);
}

TEST_F(UserGdi, StretchingTakesTheNearestPixelAndBadExtentsDrawNothing) {
  Canvas source(4, 3, SourceCode);
  {
    Canvas dest(8, 6, White);
    // A new context's stretch mode is BLACKONWHITE, returned as the previous one.
    EXPECT_EQ(SetStretchBltMode(dest.dc(), COLORONCOLOR), BLACKONWHITE);
    // Doubling 4 x 3 into 8 x 6 with nearest pixels maps destination (x, y) to source (x / 2, y /
    // 2). For example, (5, 3) takes source (2, 1).
    EXPECT_TRUE(StretchBlt(dest.dc(), 0, 0, 8, 6, source.dc(), 0, 0, 4, 3, SRCCOPY));
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(dest.At(x, y), SourceCode(x / 2, y / 2)) << x << ", " << y;
      }
    }
  }
  {
    Canvas dest(8, 6, White);
    struct Case {
      const char* name;
      int w, h, ws, hs;
    } const kCases[] = {
        {"zero wide", 0, 2, 2, 2},
        {"negative high", 2, -2, 2, 2},
        {"a source zero wide", 2, 2, 0, 2},
        {"a source negative high", 2, 2, 2, -1},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      EXPECT_FALSE(StretchBlt(dest.dc(), 0, 0, c.w, c.h, source.dc(), 0, 0, c.ws, c.hs, SRCCOPY));
    }
    // A zero or negative extent fails in all three blits, and the white count checks that none of
    // them drew a pixel.
    EXPECT_FALSE(PatBlt(dest.dc(), 0, 0, 0, 2, BLACKNESS));
    EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, -1, 2, source.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dest.Count(kWhite), 8 * 6) << "nothing drawn";
  }
  {
    // Within one picture, overlapping: the part is read before it is drawn over.
    Canvas canvas(8, 1, SourceCode);
    // The copy shifts the row right by two within one picture. Copied left to right in place, x =
    // 4 would read the value just written at x = 2. The expected SourceCode(x - 2, 0) shows every
    // pixel was read first.
    EXPECT_TRUE(BitBlt(canvas.dc(), 2, 0, 6, 1, canvas.dc(), 0, 0, SRCCOPY));
    for (int x = 2; x < 8; ++x) {
      EXPECT_EQ(canvas.At(x, 0), SourceCode(x - 2, 0)) << x;
    }
  }
}

TEST_F(UserGdi, LoadImageMakesDibSectionsAndRefusesSizesOverTheBound) {
  // The top byte is set to 0xFF, and the unary plus turns the captureless lambda into a plain
  // function pointer for BmpFile.
  auto code = [](int x, int y) { return 0xFF000000u | SourceCode(x, y); };
  qnvtest::Bytes file = qnvtest::BmpFile(7, 5, 24, {0, 0xFFFFFF}, +code);
  {
    // The stream is closed at the end of this block, so the whole file is on disk before
    // LoadImageA opens it as C:\coded.bmp.
    std::ofstream out(Root().DriveC("coded.bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  auto dib = static_cast<HBITMAP>(LoadImageA(nullptr, "C:\\coded.bmp", IMAGE_BITMAP, 0, 0,
                                             LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  ASSERT_NE(dib, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectA(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
  ASSERT_NE(ds.dsBm.bmBits, nullptr);
  EXPECT_EQ(ds.dsBm.bmWidth, 7);
  EXPECT_EQ(ds.dsBmih.biHeight, -5);
  // The bits are read as 32-bit pixels, 7 per row with no padding, top-down, which is the layout
  // the header above reports.
  const auto* bits = static_cast<const std::uint32_t*>(ds.dsBm.bmBits);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(bits[y * 7 + x] & 0xFFFFFF, SourceCode(x, y)) << x << ", " << y;
    }
  }
  EXPECT_TRUE(DeleteObject(dib));
  // A width of 20000, a height of 16385 and a 16384 square are each refused with
  // ERROR_INVALID_PARAMETER; a zero size keeps the file's own size in the other dimension.
  for (auto [cx, cy] : {std::pair{20000, 0}, std::pair{0, 16385}, std::pair{16384, 16384}}) {
    SCOPED_TRACE(std::to_string(cx) + " x " + std::to_string(cy));
    SetLastError(0);
    EXPECT_EQ(LoadImageA(nullptr, "C:\\coded.bmp", IMAGE_BITMAP, cx, cy, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// A window that erases white and paints nothing itself, counting its WM_PAINTs; at each one it
// may also draw a red square through GetDC.
int gPaints = 0;
// Read in WM_PAINT; tests set it before invalidating and clear it afterwards.
bool gDrawInPaint = false;

// Erasing fills the client white and returns 1 to report the background erased. WM_PAINT only
// validates through BeginPaint and EndPaint, then optionally draws the red square at (60, 10)-(70,
// 20) through a separate GetDC, after EndPaint.
LRESULT CALLBACK WhiteWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ERASEBKGND) {
    RECT r{};
    GetClientRect(hwnd, &r);
    FillRect(reinterpret_cast<HDC>(wParam), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return 1;
  }
  if (msg == WM_PAINT) {
    ++gPaints;
    PAINTSTRUCT ps{};
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    if (gDrawInPaint) {
      HDC dc = GetDC(hwnd);
      RECT r{60, 10, 70, 20};
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(dc, &r, red);
      DeleteObject(red);
      ReleaseDC(hwnd, dc);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The return value of RegisterClassA is not checked, and the window is created by class name.
HWND MakeWhiteWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WhiteWindow;
  wc.lpszClassName = "GdiWhiteWindow";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "GdiWhiteWindow", "surface", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                         200, 150, nullptr, nullptr, nullptr, nullptr);
}

std::uint32_t Shown(HWND window, int x, int y) {
  // This reads what the client widget shows, through Qt's grab, not the bits of any device
  // context.
  return qnvuser::ClientOf(window)->grab().toImage().pixel(x, y) & 0xFFFFFF;
}

// The brush is created and deleted around one fill, so no object outlives the call and the
// fixture's count is kept.
void Fill(HDC dc, RECT r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

TEST_F(UserGdi, WindowDcDrawingOutsideAPaintShowsAndStaysUntilAnInvalidation) {
  gPaints = 0;
  gDrawInPaint = false;
  HWND window = MakeWhiteWindow();
  ASSERT_NE(window, nullptr);
  // The window is first checked only after its first paint has run.
  ASSERT_TRUE(qnvuser::testing::PumpUntil([] { return gPaints > 0; }));
  EXPECT_EQ(Shown(window, 15, 15), kWhite);

  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  Fill(dc, RECT{10, 10, 30, 30}, RGB(0, 0, 255));
  Fill(dc, RECT{0, 0, 1, 1}, RGB(0, 255, 0)); // the client's corner
  int paints = gPaints;
  // The first release of a DC returns 1 and a second release of the same DC returns 0.
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_EQ(ReleaseDC(window, dc), 0) << "a second ReleaseDC";
  EXPECT_TRUE(qnvuser::testing::PumpUntil([&] { return gPaints > paints; }))
      << "ReleaseDC outside a paint schedules one";
  // Only the drawn parts change: blue at (10, 10)-(30, 30), green at the corner, white at (35,
  // 35).
  EXPECT_EQ(Shown(window, 15, 15), 0x0000FFU);
  EXPECT_EQ(Shown(window, 0, 0), 0x00FF00U);
  EXPECT_EQ(Shown(window, 35, 35), kWhite);
  // A repaint of Qt's own keeps it; an invalidation clears its part only.
  qnvuser::ClientOf(window)->repaint();
  EXPECT_EQ(Shown(window, 15, 15), 0x0000FFU);
  // The strip covers x 0 to 19. Erasing it whitens (15, 15) but leaves (25, 25) blue, since x = 25
  // lies outside the strip.
  RECT left{0, 0, 20, 150};
  InvalidateRect(window, &left, TRUE);
  ASSERT_TRUE(UpdateWindow(window));
  EXPECT_EQ(Shown(window, 15, 15), kWhite);
  EXPECT_EQ(Shown(window, 25, 25), 0x0000FFU);
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  EXPECT_EQ(Shown(window, 25, 25), kWhite);

  // The window DC reaches over the whole window rectangle; its (0, 0) is the window's corner.
  RECT outer{};
  GetWindowRect(window, &outer);
  POINT client{0, 0};
  ClientToScreen(window, &client);
  // The offset of the client's origin inside the window rectangle. Window-DC point (dx + 40, dy +
  // 40) is client point (40, 40), read back at (45, 45).
  int dx = client.x - outer.left;
  int dy = client.y - outer.top;
  HDC whole = GetWindowDC(window);
  ASSERT_NE(whole, nullptr);
  Fill(whole, RECT{dx + 40, dy + 40, dx + 50, dy + 50}, RGB(255, 0, 255));
  ReleaseDC(window, whole);
  EXPECT_EQ(Shown(window, 45, 45), 0xFF00FFU);

  // Invalidated before the paint that shows it came: the mark is kept for that paint.
  HDC again = GetDC(window);
  Fill(again, RECT{80, 80, 90, 90}, RGB(0, 128, 0));
  ReleaseDC(window, again);
  // The green square is drawn and released before the invalidation; after the update it is still
  // shown.
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  EXPECT_EQ(Shown(window, 85, 85), 0x008000U);

  // Drawn during a paint, it shows in that paint and schedules no other.
  gDrawInPaint = true;
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  // Counting starts after the update's own paint, and the wait allows at most one more paint.
  paints = gPaints;
  EXPECT_EQ(Shown(window, 65, 15), 0xFF0000U);
  // The wait is expected to run out without the count passing paints + 1.
  EXPECT_FALSE(qnvuser::testing::PumpUntil([&] { return gPaints > paints + 1; }, 300))
      << "a GetDC inside a paint asked for more paints";
  gDrawInPaint = false;

  // Hidden and shown again, the window paints afresh.
  HDC before = GetDC(window);
  // The square is shown before hiding, so the white read after showing the window again comes from
  // the fresh paint.
  Fill(before, RECT{80, 80, 90, 90}, RGB(0, 128, 0));
  ReleaseDC(window, before);
  EXPECT_EQ(Shown(window, 85, 85), 0x008000U);
  ShowWindow(window, SW_HIDE);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  EXPECT_EQ(Shown(window, 85, 85), kWhite);

  // A new size clears the surface.
  SetWindowPos(window, nullptr, 0, 0, 260, 180, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  // (65, 15) was red from the paint that drew through GetDC, so white here shows the resize
  // cleared it.
  EXPECT_EQ(Shown(window, 65, 15), kWhite);

  // Another thread gets no DC of the window.
  HDC foreign = reinterpret_cast<HDC>(1);
  DWORD error = 0;
  std::thread([&] {
    foreign = GetDC(window);
    // The last error is per thread, so it is read inside the thread that made the call.
    error = GetLastError();
  }).join();
  EXPECT_EQ(foreign, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

  // The DCs of a destroyed window fail, and nothing is left of them.
  HDC held = GetDC(window);
  Fill(held, RECT{0, 0, 5, 5}, RGB(1, 2, 3));
  ASSERT_TRUE(DestroyWindow(window));
  RECT r{0, 0, 4, 4};
  // Once the window is gone, the DC still held fails both FillRect and LineTo, and releasing it
  // gives 0.
  EXPECT_EQ(FillRect(held, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  EXPECT_FALSE(LineTo(held, 3, 3));
  EXPECT_EQ(ReleaseDC(window, held), 0);
  SetLastError(0);
  // Asking for a DC of the destroyed window fails with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(GetDC(window), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Lines in each mix mode, rectangles, text and a region in WM_PAINT, and a square drawn through
// GetDC after it.
// A control painted on a parent's WM_CTLCOLOR* brush reads the brush's colour back.
TEST_F(UserGdi, GetObjectOfABrushGivesItsStyleAndColour) {
  HBRUSH solid = CreateSolidBrush(RGB(1, 2, 3));
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  struct Case {
    const char* name;
    HGDIOBJ brush;
    UINT style;
    COLORREF colour;
  } const kCases[] = {{"solid", solid, BS_SOLID, RGB(1, 2, 3)},
                      {"black is a colour", black, BS_SOLID, RGB(0, 0, 0)},
                      {"the null brush", GetStockObject(NULL_BRUSH), BS_NULL, 0},
                      {"a stock brush", GetStockObject(GRAY_BRUSH), BS_SOLID, RGB(128, 128, 128)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A null buffer asks only for the size, that of a LOGBRUSH.
    EXPECT_EQ(GetObjectA(c.brush, 0, nullptr), static_cast<int>(sizeof(LOGBRUSH)));
    // The fields are preset to values no case expects, so each check proves GetObjectA wrote that
    // field.
    LOGBRUSH lb{99, 0xFFFFFF, 7};
    ASSERT_EQ(GetObjectA(c.brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbStyle, c.style);
    EXPECT_EQ(lb.lbColor, c.colour);
    EXPECT_EQ(lb.lbHatch, 0u);
    // A buffer one byte short of a LOGBRUSH gets 0.
    EXPECT_EQ(GetObjectA(c.brush, sizeof lb - 1, &lb), 0);
  }
  DeleteObject(solid);
  // A deleted brush reports nothing.
  EXPECT_EQ(GetObjectA(solid, 0, nullptr), 0);
  DeleteObject(black);
}

TEST(UserGdiScreens, Gallery) {
  // Without QNV_SCREENSHOTS set, the test is skipped, before any class or window is made.
  if (std::getenv("QNV_SCREENSHOTS") == nullptr) {
    GTEST_SKIP() << "screens only for a human look (QNV_SCREENSHOTS=dir)";
  }
  // The window procedure is a captureless lambda so it can convert to WNDPROC, which means it can
  // only reach static state like this flag.
  static bool painted = false;
  WNDCLASSA wc{};
  wc.lpszClassName = "GdiGallery";
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(hwnd, &ps);
      RECT all{0, 0, 400, 200};
      Fill(dc, all, RGB(230, 230, 200));
      HPEN pen = CreatePen(PS_SOLID, 1, RGB(200, 30, 30));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
        SetROP2(dc, rop2);
        // Each mode draws its own vertical line, R2_BLACK (1) at x = 16 through R2_WHITE (16) at x
        // = 106.
        MoveToEx(dc, 10 + rop2 * 6, 10, nullptr);
        LineTo(dc, 10 + rop2 * 6, 60);
      }
      // The copy mode is restored before the shapes, so they are not mixed.
      SetROP2(dc, R2_COPYPEN);
      HBRUSH blue = CreateSolidBrush(RGB(40, 80, 200));
      HGDIOBJ oldBrush = SelectObject(dc, blue);
      Rectangle(dc, 130, 10, 200, 60);
      RECT frame{210, 10, 280, 60};
      FrameRect(dc, &frame, blue);
      HRGN a = CreateRectRgn(290, 10, 340, 60);
      HRGN b = CreateRectRgn(315, 35, 370, 90);
      CombineRgn(a, a, b, RGN_XOR);
      FillRgn(dc, a, blue);
      SetBkMode(dc, TRANSPARENT);
      const char* text = "TextOutA 文字 without antialiasing";
      TextOutA(dc, 10, 100, text, static_cast<int>(std::strlen(text)));
      // The old pen and brush go back in before the created objects are deleted, then EndPaint
      // closes the paint.
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(a);
      DeleteObject(b);
      DeleteObject(blue);
      DeleteObject(pen);
      EndPaint(hwnd, &ps);
      painted = true;
      return 0;
    }
    return DefWindowProcA(hwnd, msg, w, l);
  };
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "GdiGallery", "GDI", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                200, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(qnvuser::testing::PumpUntil([] { return painted; }));
  HDC dc = GetDC(window);
  // This square is drawn through GetDC after the paint.
  Fill(dc, RECT{300, 120, 340, 160}, RGB(20, 160, 60));
  ReleaseDC(window, dc);
  // The wait lasts until Qt shows RGB(20, 160, 60), 0x14A03C, at the square's centre, and the
  // screenshot is taken only after that.
  EXPECT_TRUE(qnvuser::testing::PumpUntil([&] { return Shown(window, 320, 140) == 0x14A03CU; }));
  qnvuser::testing::Screenshot("gdi");
  DestroyWindow(window);
}

} // namespace
