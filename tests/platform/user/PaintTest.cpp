// Painting through the chain: WM_ERASEBKGND and WM_PAINT from the widget's paint event on its
// live painter, Qt's own painting for a WM_PAINT handed to the default, the small GDI's text,
// objects and bitmaps.
#include <QFont>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::Root;

// Names of the messages Painter handled, in the order they arrived.
std::vector<std::string> gSeen;
// Written by Painter's BeginPaint and kept after EndPaint, so the test can read fErase and
// rcPaint.
PAINTSTRUCT gLastPaint{};

// The RegisterClassA result is not checked. Each test passes its own class name, so each class is
// registered once with its own procedure.
HWND MakeTop(const char* className, WNDPROC proc) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, "paint", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 150,
                         nullptr, nullptr, nullptr, nullptr);
}

// Renders the window's client widget, so coordinates match client coordinates.
QImage Grab(HWND window) {
  return qnvuser::ClientOf(window)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Masks off alpha, so pixels compare against plain 0xRRGGBB values.
QRgb At(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFF;
}

// Erases red; paints a blue square at (10, 10) and a black square at (40, 10) through a second
// save level that moves the origin and clips.
LRESULT CALLBACK Painter(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
  case WM_ERASEBKGND: {
    gSeen.push_back("erase");
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(reinterpret_cast<HDC>(wParam), &r, red);
    DeleteObject(red);
    // A nonzero return reports that the background was erased, which is why the PAINTSTRUCT from
    // the following BeginPaint has fErase false.
    return 1;
  }
  case WM_PAINT: {
    gSeen.push_back("paint");
    // The erase must already have happened by now: the test expects "erase" before "paint" in
    // gSeen.
    HDC dc = BeginPaint(hwnd, &gLastPaint);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT square{10, 10, 20, 20};
    FillRect(dc, &square, blue);
    // The origin and clip changes below apply only to this saved level and are undone by
    // RestoreDC.
    int saved = SaveDC(dc);
    // Logical (0, 0) now lands on client (40, 10).
    OffsetViewportOrgEx(dc, 40, 10, nullptr);
    // The clip is given in logical units, so it covers client (40, 10) to (50, 20).
    IntersectClipRect(dc, 0, 0, 10, 10);
    RECT wide{0, 0, 100, 100}; // clipped to 10 x 10
    // A system colour index plus 1 used as a brush. The fill shows black at (45, 15), and the clip
    // stops it at x = 50.
    FillRect(dc, &wide, reinterpret_cast<HBRUSH>(COLOR_WINDOWTEXT + 1));
    RestoreDC(dc, saved);
    DeleteObject(blue);
    EndPaint(hwnd, &gLastPaint);
    return 0;
  }
  default:
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

// Grabbing the window drives the erase and the paint through the widget's paint event, and the
// pixel checks trace each step of Painter.
TEST(UserPaint, EraseThenPaintOnTheLivePainter) {
  gSeen.clear();
  HWND window = MakeTop("PaintTestWindow", Painter);
  ASSERT_NE(window, nullptr);
  QImage image = Grab(window);
  ASSERT_GE(gSeen.size(), 2U);
  EXPECT_EQ(gSeen[0], "erase");
  EXPECT_EQ(gSeen[1], "paint");
  EXPECT_FALSE(gLastPaint.fErase) << "the erase said it erased";
  // The paint rectangle spans the whole client width, the same as the grabbed image.
  EXPECT_EQ(gLastPaint.rcPaint.right - gLastPaint.rcPaint.left, image.width());
  EXPECT_EQ(At(image, 5, 5), 0xFF0000U) << "erased red";
  EXPECT_EQ(At(image, 15, 15), 0x0000FFU) << "the square";
  EXPECT_EQ(At(image, 45, 15), 0x000000U) << "the moved origin";
  // (55, 15) is inside the 100 x 100 rectangle but outside the saved level's clip, so the erase's
  // red remains.
  EXPECT_EQ(At(image, 55, 15), 0xFF0000U) << "the clip of the saved level";
  // (15, 35) is below the blue square. After RestoreDC nothing else was drawn, so red remains.
  EXPECT_EQ(At(image, 15, 35), 0xFF0000U) << "the restored level paints nothing more";
  DestroyWindow(window);
}

// The button procedure taken when marked was subclassed. UnderButton forwards to the same one and
// does not replace this value.
WNDPROC gButtonProc = nullptr;

// A button subclass that lets the button paint itself, then marks its corner.
LRESULT CALLBACK MarkedButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    // The button paints first, and a second BeginPaint then draws over its result.
    LRESULT r = CallWindowProcA(gButtonProc, hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT corner{0, 0, 6, 6};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &corner, green);
    DeleteObject(green);
    EndPaint(hwnd, &ps);
    return r;
  }
  return CallWindowProcA(gButtonProc, hwnd, msg, wParam, lParam);
}

// One that paints first and hands the paint on while its context is still open.
LRESULT CALLBACK UnderButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // BeginPaint opens the paint before the button's procedure runs, so the green is laid down under
  // the button's own painting.
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all{0, 0, 80, 30};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
    // Handed on while the paint context is still open. The test expects the button to cover every
    // green pixel.
    LRESULT r = CallWindowProcA(gButtonProc, hwnd, msg, wParam, lParam);
    EndPaint(hwnd, &ps);
    return r;
  }
  return CallWindowProcA(gButtonProc, hwnd, msg, wParam, lParam);
}

TEST(UserPaint, AWmPaintHandedToTheDefaultIsQtsOwnPaintingAndMoreMayFollow) {
  HWND top = MakeTop("PaintTestParent", DefWindowProcA);
  HWND plain = CreateWindowExA(0, "BUTTON", "确定", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, top,
                               nullptr, nullptr, nullptr);
  HWND marked = CreateWindowExA(0, "BUTTON", "确定", WS_CHILD | WS_VISIBLE, 100, 10, 80, 30, top,
                                nullptr, nullptr, nullptr);
  gButtonProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(marked, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MarkedButton)));
  // The unsubclassed button is the reference image for both subclassed ones.
  QImage a = Grab(plain);
  QImage b = Grab(marked);
  EXPECT_EQ(At(b, 2, 2), 0x00FF00U) << "painted after the button";
  // Away from the mark, the button drew itself as the unsubclassed one did.
  int same = 0;
  int total = 0;
  // Starting at (10, 10) skips the 6 x 6 corner mark, so only the button's own painting is
  // compared.
  for (int y = 10; y < a.height(); ++y) {
    for (int x = 10; x < a.width(); ++x) {
      ++total;
      same += At(a, x, y) == At(b, x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(same, total);
  // Painted under: Qt paints the button over what the procedure drew before it.
  HWND under = CreateWindowExA(0, "BUTTON", "确定", WS_CHILD | WS_VISIBLE, 10, 50, 80, 30, top,
                               nullptr, nullptr, nullptr);
  SetWindowLongPtrA(under, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UnderButton));
  QImage c = Grab(under);
  // Equal to the plain button, so none of the green drawn underneath shows.
  EXPECT_EQ(c, a);
  DestroyWindow(top);
}

TEST(UserPaint, DrawTextMeasuresMnemonicsBreaksAndExtents) {
  HDC dc = GetDC(nullptr);
  // A negative height requests a 12-pixel character height.
  HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
  SelectObject(dc, font);
  // A zero rectangle with DT_CALCRECT makes DrawTextA widen it to fit the text, so right is the
  // measured width.
  auto width = [&](const char* text, UINT flags) {
    RECT r{0, 0, 0, 0};
    DrawTextA(dc, text, -1, &r, flags | DT_CALCRECT);
    return r.right;
  };
  SIZE file{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "File", 4, &file));
  SIZE amp{};
  GetTextExtentPoint32A(dc, "&", 1, &amp);
  struct Case {
    const char* name;
    const char* text;
    UINT flags;
    LONG expected;
  } const kCases[] = {
      {"a plain text is its extent", "File", 0, file.cx},
      {"the mnemonic mark takes no room", "&File", 0, file.cx},
      {"a doubled mark is one", "File&&", 0, file.cx + amp.cx},
      {"DT_NOPREFIX keeps the mark", "&File", DT_NOPREFIX, file.cx + amp.cx},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(width(c.text, c.flags), c.expected);
  }
  // Word breaks keep inside the width and add lines; a single line ignores them.
  const char* lines = "复制 光盘 映像 到 硬盘";
  // Forty pixels is too narrow for the text on one line, so breaks must wrap it.
  RECT narrow{0, 0, 40, 0};
  int height = DrawTextA(dc, lines, -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_LE(narrow.right, 40);
  EXPECT_GE(height, 3 * file.cy);
  // The rectangle starts at top 0, so its bottom equals the height DrawTextA returns.
  EXPECT_EQ(narrow.bottom, height);
  RECT single{0, 0, 40, 0};
  // DT_SINGLELINE overrides DT_WORDBREAK: one line's height, wider than the 40 given.
  EXPECT_EQ(DrawTextA(dc, lines, -1, &single, DT_WORDBREAK | DT_SINGLELINE | DT_CALCRECT), file.cy);
  EXPECT_GT(single.right, 40);
  // Explicit line breaks count without DT_SINGLELINE.
  RECT two{0, 0, 0, 0};
  // The newline alone makes two lines, so the height falls between two and three line heights.
  int twoLines = DrawTextA(dc, "a\nb", -1, &two, DT_CALCRECT);
  EXPECT_GE(twoLines, 2 * file.cy);
  EXPECT_LT(twoLines, 3 * file.cy);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
}

TEST(UserPaint, ObjectsAreCheckedAndBitmapsLoadFromFiles) {
  // A 3 x 2 bitmap: top row red, green, blue; bottom row magenta, white, black.
  QImage source(3, 2, QImage::Format_RGB32);
  const QRgb pixels[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                             {qRgb(255, 0, 255), qRgb(255, 255, 255), qRgb(0, 0, 0)}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      source.setPixel(x, y, pixels[y][x]);
    }
  }
  // Root().DriveC names a file under the test's C: drive, so it loads as "C:\\pic.bmp" below.
  ASSERT_TRUE(source.save(QString::fromStdString(Root().DriveC("pic.bmp")), "BMP"));
  // PNG data under a .bmp name is meant to fail as a bitmap.
  ASSERT_TRUE(source.save(QString::fromStdString(Root().DriveC("png.bmp")), "PNG"));

  SetLastError(0);
  EXPECT_EQ(LoadImageA(nullptr, "C:\\missing.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(LoadImageA(nullptr, "C:\\png.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  // The file exists but is not a bitmap, so the error is invalid data rather than not found.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  auto bitmap =
      static_cast<HBITMAP>(LoadImageA(nullptr, "C:\\pic.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  // GetObjectA answers the bytes written, which here must be the whole BITMAP.
  ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  HDC memory = CreateCompatibleDC(nullptr);
  // A fresh memory DC reports no earlier bitmap.
  EXPECT_EQ(SelectObject(memory, bitmap), nullptr); // none before
  EXPECT_EQ(GetPixel(memory, 0, 1), RGB(255, 0, 255));
  EXPECT_EQ(GetPixel(memory, 2, 0), RGB(0, 0, 255));
  // x = 3 is just past the 3-wide bitmap.
  EXPECT_EQ(GetPixel(memory, 3, 0), CLR_INVALID);

  // Copies into a second bitmap: whole, then all but the magenta.
  QImage blank(3, 2, QImage::Format_RGB32);
  blank.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(blank.save(QString::fromStdString(Root().DriveC("blank.bmp")), "BMP"));
  auto target = static_cast<HBITMAP>(
      LoadImageA(nullptr, "C:\\blank.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  HDC out = CreateCompatibleDC(nullptr);
  SelectObject(out, target);
  // Magenta is the transparent key, so only the magenta pixel at (0, 1) is skipped.
  ASSERT_TRUE(TransparentBlt(out, 0, 0, 3, 2, memory, 0, 0, 3, 2, RGB(255, 0, 255)));
  EXPECT_EQ(GetPixel(out, 0, 1), RGB(10, 20, 30)) << "the key colour left out";
  EXPECT_EQ(GetPixel(out, 1, 1), RGB(255, 255, 255));
  // SRCCOPY copies every pixel, the key colour included.
  ASSERT_TRUE(BitBlt(out, 0, 0, 3, 2, memory, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(out, 0, 1), RGB(255, 0, 255));

  // Stale and foreign handles fail instead of reaching freed memory.
  EXPECT_TRUE(DeleteDC(out));
  // A second delete of the same DC fails, and the handle then reads CLR_INVALID.
  EXPECT_FALSE(DeleteDC(out));
  EXPECT_EQ(GetPixel(out, 0, 0), CLR_INVALID);
  EXPECT_TRUE(DeleteObject(target));
  EXPECT_FALSE(DeleteObject(target));
  int local = 0;
  // The address of a local is no GDI handle, so both calls fail.
  EXPECT_FALSE(DeleteObject(&local));
  EXPECT_EQ(SelectObject(memory, &local), nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(FillRect(memory, &r, brush), 1);
  DeleteObject(brush);
  // The brush is deleted, so the same FillRect that answered 1 now answers 0.
  EXPECT_EQ(FillRect(memory, &r, brush), 0);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

TEST(UserPaint, SetFontReachesTheWidgetAndGetFontAnswersIt) {
  HWND top = MakeTop("PaintTestFonts", DefWindowProcA);
  HWND button = CreateWindowExA(0, "BUTTON", "确定", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, top,
                                nullptr, nullptr, nullptr);
  // A new button answers 0 until a font is set.
  EXPECT_EQ(SendMessageA(button, WM_GETFONT, 0, 0), 0);
  HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
  // lParam TRUE asks for a redraw with the new font.
  SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(SendMessageA(button, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  QFont applied = qnvuser::WidgetOf(button)->font();
  // Height -20 becomes a Qt pixel size of 20, and FW_BOLD becomes bold.
  EXPECT_EQ(applied.pixelSize(), 20);
  EXPECT_TRUE(applied.bold());
  DestroyWindow(top);
  DeleteObject(font);
}

} // namespace
