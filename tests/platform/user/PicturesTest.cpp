// Pictures in the GDI: numbered handles that a deletion retires for good, BMP files of every depth,
// icons from .ico files and from programs' icon resources (icotool and wrestool judge what we read
// and write), image lists with the views that paint them, and bitmaps on menu items.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <commctrl.h>
#include <windows.h>

#include "GdiObjects.h"
#include "ImageLists.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"
#include "tests/support/BuildTree.h"
#include "tests/support/IconFixtures.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;
using qnvtest::Bytes;
using qnvtest::IconImage;
using qnvuser::testing::Root;

// std::ofstream truncates an existing file, so writing one name for each case (depth.bmp, bad.pic,
// other.bin) leaves only that case's bytes; binary mode keeps every byte as given.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file on drive C:, and its Windows name.
std::string OnC(const std::string& name, const Bytes& bytes) {
  WriteBytes(Root().DriveC(name), bytes);
  return "C:\\" + name;
}

// The pixels of an icon, drawn onto a bitmap of a colour that no fixture uses.
QImage Drawn(HICON icon, int side) {
  QImage canvas(side, side, QImage::Format_RGB32);
  // qRgb(1, 2, 3) shows through wherever the icon is clear, so the tests compare against it to
  // prove transparency.
  canvas.fill(qRgb(1, 2, 3));
  std::string path = Root().DriveC("canvas.bmp");
  // The canvas goes out as a BMP and comes back through LoadImageA, so the icon is drawn into a
  // bitmap made by the library under test rather than one owned by Qt.
  canvas.save(QString::fromStdString(path), "BMP");
  auto bitmap = static_cast<HBITMAP>(
      LoadImageA(nullptr, "C:\\canvas.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bitmap);
  // DrawIconEx scales the icon to side × side, and DI_NORMAL applies both its mask and its image.
  EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL));
  QImage out(side, side, QImage::Format_RGB32);
  // Each pixel is read with GetPixel and rebuilt as a QRgb from the COLORREF's red, green and blue
  // bytes; RGB32 output leaves no alpha to compare.
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      out.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  }
  // The DC goes before the bitmap that is still selected into it; both must go, or the live-object
  // counts in the tests would not return to their starting values.
  DeleteDC(dc);
  DeleteObject(bitmap);
  return out;
}

// Drops the alpha byte so that only colour is compared: 0xFF00FF00 and 0x0000FF00 both give
// 0x00FF00.
QRgb Rgb(QRgb pixel) {
  return pixel & 0xFFFFFF;
}

TEST(UserPictures, AHandleUsedAfterDeletionNamesNothing) {
  // The count taken here must match the one at the end, so every object the test makes has to be
  // deleted.
  std::size_t before = qnvuser::LiveGdiObjects();
  HBRUSH first = CreateSolidBrush(RGB(1, 1, 1));
  ASSERT_TRUE(DeleteObject(first));
  // Objects made later never take the deleted one's handle, whatever the allocator reuses.
  std::vector<HBRUSH> later;
  // Each of the 64 brushes is made after the deletion; if any of them came back with the old
  // value, a stale handle would silently name a live brush.
  for (int i = 0; i < 64; ++i) {
    later.push_back(CreateSolidBrush(RGB(2, 2, 2)));
    EXPECT_NE(later.back(), first);
  }
  // Clearing the last error first ensures that ERROR_INVALID_HANDLE comes from this second
  // DeleteObject.
  SetLastError(0);
  EXPECT_FALSE(DeleteObject(first)) << "a second DeleteObject";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (HBRUSH b : later) {
    EXPECT_TRUE(DeleteObject(b));
  }
  // The kinds do not mix: a brush is no icon.
  HBRUSH brush = CreateSolidBrush(RGB(3, 3, 3));
  // A brush handle is passed where an icon is expected; DestroyIcon must refuse it by kind and
  // leave the brush alive, which the next DeleteObject proves.
  EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(brush)));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

// An opaque pixel whose channels differ at each spot of the 7 × 5 tests: x from 0 to 6 gives red 0
// to 240 and blue 200 down to 140, and y from 0 to 4 gives green 0 to 200.
std::uint32_t Gradient(int x, int y) {
  return 0xFF000000u | (static_cast<std::uint32_t>(x * 40) << 16) |
         (static_cast<std::uint32_t>(y * 50) << 8) | static_cast<std::uint32_t>(200 - x * 10);
}

// Alpha grows with x, at x * 30 + 10; it is 10 at x = 0 and 160 at x = 5, the two spots the menu
// test checks. Red is always 0 and blue always 0x20.
std::uint32_t Translucent(int x, int y) {
  return (static_cast<std::uint32_t>(x * 30 + 10) << 24) |
         (static_cast<std::uint32_t>(y * 40) << 8) | 0x20;
}

// Every depth, compared with the toolkit's own reading of the same file.
// A new bitmap is all zero bytes: black, and clear where its alpha is read (a copy with a colour
// left out by TransparentBlt keeps those pixels clear); sizes past the bounds are refused.
TEST(UserPictures, CompatibleBitmapsStartClearAndAreBounded) {
  std::size_t before = qnvuser::LiveGdiObjects();
  // Each case gives a requested size and whether a bitmap must come back; refused sizes must also
  // set ERROR_INVALID_PARAMETER.
  struct Case {
    const char* name;
    int cx;
    int cy;
    bool made;
  } const kCases[] = {
      {"16 x 8", 16, 8, true},
      {"a side of 0", 0, 8, false},
      {"a negative side", 16, -1, false},
      {"over 16384 a side", 16385, 1, false},
      {"over 256 MiB", 16384, 16384, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    // No DC is given. The only failures expected are from the size checks, covering zero,
    // negative, one side past 16384, and 16384 × 16384, which has 268,435,456 pixels: each side is
    // within bounds, so only the total bound refuses it.
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, c.cx, c.cy);
    EXPECT_EQ(bitmap != nullptr, c.made);
    if (!c.made) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      continue;
    }
    BITMAP bm{};
    // GetObjectA returns the number of bytes it filled, which must be the whole BITMAP for the
    // width and height to be trusted.
    ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, c.cx);
    EXPECT_EQ(bm.bmHeight, c.cy);
    std::optional<QImage> image = qnvuser::ImageOfBitmap(bitmap);
    ASSERT_TRUE(image.has_value());
    // A pixel value of 0 has all four bytes zero, so a single comparison proves the pixel is both
    // black and fully clear.
    EXPECT_EQ(image->pixel(3, 3), 0u) << "black and clear";
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

TEST(UserPictures, BmpFilesOfEveryDepthReadAsTheToolkitReadsThem) {
  // In the 16-, 24- and 32-bit cases a pixel function is given, so their colours come from
  // Gradient or Translucent rather than from this palette.
  const std::vector<std::uint32_t> two = {0x000000, 0xFFFFFF};
  const std::vector<std::uint32_t> sixteen = {
      0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080,
      0x400000, 0x004000, 0x000040, 0x404000, 0x004040, 0x400040, 0xC0C0C0, 0xFFFFFF};
  std::vector<std::uint32_t> many;
  // Entry i has red i * 7, green i * 3 and blue 255 - i; entry 10, for example, is red 70, green
  // 30, blue 245.
  for (int i = 0; i < 200; ++i) {
    many.push_back(static_cast<std::uint32_t>((i * 7) << 16 | (i * 3) << 8 | (255 - i)));
  }
  struct Case {
    const char* name;
    int bitCount;
    const std::vector<std::uint32_t>* palette;
    std::uint32_t (*pixel)(int, int);
    bool rle;
    // c.pixel is called only when this is false, and the one such case has a pixel function; the
    // palette cases pass nullptr and are judged by Qt alone.
    bool qtReads; // the toolkit as a judge; it reads 32-bit alpha its own way
  } const kCases[] = {
      {"1 bit", 1, &two, nullptr, false, true},
      {"4 bits", 4, &sixteen, nullptr, false, true},
      {"8 bits", 8, &many, nullptr, false, true},
      {"8 bits RLE", 8, &many, nullptr, true, true},
      {"16 bits", 16, &two, Gradient, false, true},
      {"24 bits", 24, &two, Gradient, false, true},
      {"32 bits", 32, &two, Gradient, false, true},
      {"32 bits alpha", 32, &two, Translucent, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A width of 7 forces row padding in every depth, because BMP rows are padded to four bytes:
    // at 24 bits, 7 pixels take 21 bytes and are padded to 24.
    Bytes file = qnvtest::BmpFile(7, 5, c.bitCount, *c.palette, c.pixel, c.rle);
    std::string name = OnC("depth.bmp", file);
    auto bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr) << GetLastError();
    // Qt reads the very file that LoadImageA read, through its host path.
    QImage qt(QString::fromStdString(Root().DriveC("depth.bmp")), "BMP");
    ASSERT_FALSE(qt.isNull());
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        // Both sides are masked to RGB, so alpha never takes part here; the translucent case is
        // judged against the colours it was built from.
        QRgb expected = c.qtReads ? Rgb(qt.pixel(x, y)) : Rgb(c.pixel(x, y));
        COLORREF got = GetPixel(dc, x, y);
        // ASSERT stops at the first wrong pixel and names its coordinates, rather than reporting
        // all 35.
        ASSERT_EQ(qRgb(GetRValue(got), GetGValue(got), GetBValue(got)) & 0xFFFFFF, expected)
            << "at " << x << "," << y;
      }
    }
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
}

// A malformed or oversized picture gives NULL with ERROR_INVALID_DATA, before anything is decoded.
TEST(UserPictures, MalformedAndOversizedPicturesAreRefused) {
  const std::vector<std::uint32_t> two = {0, 0xFFFFFF};
  Bytes good = qnvtest::BmpFile(8, 8, 24, two, Gradient);
  // Writes v little-endian into the four bytes at offset at, on a copy of b: 20000 (0x4E20)
  // becomes the bytes 20 4E 00 00.
  auto with = [](Bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return b;
  };
  // Dropping the last 10 bytes leaves the headers whole but the pixel rows short.
  Bytes shortPixels(good.begin(), good.end() - 10);
  // Run-length pictures that end at once: only the bounds stop a header's size from being
  // allocated.
  Bytes rle = qnvtest::BmpFile(1, 1, 8, two, nullptr, true);
  // Offsets 18 and 22 are biWidth and biHeight, just past the 14-byte file header; a width of
  // 20000 breaks the 16384-a-side bound.
  Bytes wide = with(with(rle, 18, 20000), 22, 1);       // 20000 × 1
  // 16384 × 8192 keeps each side in bounds, so only the total-size bound can refuse this one.
  Bytes tooMany = with(with(rle, 18, 16384), 22, 8192); // 512 MiB of pixels
  Bytes badDepth = good;
  // Offset 28 is biBitCount; 7 is no BMP depth.
  badDepth[28] = 7;
  Bytes paletteTooLong = qnvtest::BmpFile(8, 8, 1, two, nullptr);
  // Offset 46 is biClrUsed; a 1-bit picture can index only 2 colours.
  paletteTooLong = with(paletteTooLong, 46, 3); // 3 colours for 1 bit
  Bytes bigIcon = qnvtest::IcoFile({{512, 32, 0xFF00FF00}});
  Bytes truncatedIcon = qnvtest::IcoFile({{32, 32, 0xFF00FF00}});
  // Cutting 100 bytes off the end leaves the directory pointing past the file's end.
  truncatedIcon.resize(truncatedIcon.size() - 100);
  struct Case {
    const char* name;
    Bytes file;
    UINT type;
  } const kCases[] = {
      {"pixels cut short", shortPixels, IMAGE_BITMAP},
      {"over 16384 a side", wide, IMAGE_BITMAP},
      {"over 256 MiB", tooMany, IMAGE_BITMAP},
      {"no such depth", badDepth, IMAGE_BITMAP},
      {"more colours than the depth has", paletteTooLong, IMAGE_BITMAP},
      {"not a BMP at all", Bytes{'n', 'o', 'p', 'e'}, IMAGE_BITMAP},
      {"an icon over 256 a side", bigIcon, IMAGE_ICON},
      {"an icon cut short", truncatedIcon, IMAGE_ICON},
      {"a BMP as an icon", good, IMAGE_ICON},
  };
  // Every refusal must leave the live count unchanged, so nothing half-built may stay behind.
  std::size_t before = qnvuser::LiveGdiObjects();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string name = OnC("bad.pic", c.file);
    SetLastError(0);
    // Every case, even plain text or a BMP asked for as an icon, must give NULL with
    // ERROR_INVALID_DATA rather than any other error.
    EXPECT_EQ(LoadImageA(nullptr, name.c_str(), c.type, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

// Runs icotool or wrestool; the test fails when the tool is missing (install-deps installs it).
qnvtest::ToolResult Tool(const std::vector<std::string>& argv) {
  // The result is returned even on failure, so callers can still search its output after the
  // EXPECT has recorded the exit code and stderr.
  qnvtest::ToolResult r = qnvtest::RunTool(argv);
  EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
  return r;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character past each hit, so overlapping hits count: "aa" occurs twice
  // in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(UserPictures, IconsLoadFromIcoFilesThatIcotoolMakes) {
  std::size_t before = qnvuser::LiveGdiObjects();
  // Three sizes of three colours, as PNG files that icotool packs into one .ico.
  struct Size {
    int side;
    QRgb color;
  } const kSizes[] = {{16, qRgb(255, 0, 0)}, {32, qRgb(0, 128, 0)}, {48, qRgb(0, 0, 255)}};
  std::vector<std::string> argv = {"icotool", "-c", "-o", Root().DriveC("three.ico")};
  for (const Size& s : kSizes) {
    // Pixel (0, 0) is set to 0, which is transparent black, so each size has exactly one clear
    // pixel to check.
    QImage image(s.side, s.side, QImage::Format_ARGB32);
    image.fill(s.color);
    image.setPixel(0, 0, 0); // clear
    std::string png = Root().DriveC("s" + std::to_string(s.side) + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
    argv.push_back(png);
  }
  // icotool -c packs the three PNGs given in argv into three.ico.
  Tool(argv);
  struct Case {
    const char* name;
    int cx;
    UINT flags;
    int side;
    QRgb color;
  } const kCases[] = {
      {"the system size", 0, LR_DEFAULTSIZE, 32, qRgb(0, 128, 0)},
      {"16 asked", 16, 0, 16, qRgb(255, 0, 0)},
      {"44 asked: the 48 scaled", 44, 0, 44, qRgb(0, 0, 255)},
      {"no size: nearest the system's, its own size", 0, 0, 32, qRgb(0, 128, 0)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto icon = static_cast<HICON>(
        LoadImageA(nullptr, "C:\\three.ico", IMAGE_ICON, c.cx, c.cx, LR_LOADFROMFILE | c.flags));
    ASSERT_NE(icon, nullptr) << GetLastError();
    // IconFileBytes gives the icon as .ico file bytes; an empty result means it could not be
    // written.
    std::vector<unsigned char> bytes = qnvuser::IconFileBytes(icon);
    ASSERT_FALSE(bytes.empty());
    QImage drawn = Drawn(icon, c.side);
    EXPECT_EQ(Rgb(drawn.pixel(c.side / 2, c.side / 2)), Rgb(c.color));
    // The 16 and 32 cases are drawn at their own size, while 44 comes from scaling the 48, so only
    // the unscaled cases keep pixel (0, 0) exactly clear.
    if (c.cx == 0 || c.cx == 16) { // scaling blends the clear pixel into its neighbours
      EXPECT_EQ(Rgb(drawn.pixel(0, 0)), Rgb(qRgb(1, 2, 3))) << "the clear pixel shows the canvas";
    }
    // What we would save, judged by icotool: one 32-bit image of the icon's size.
    WriteBytes(Root().DriveC("saved.ico"), Bytes(bytes.begin(), bytes.end()));
    // icotool -l prints one line per image with its width, height and bit depth; the search asks
    // for a 32-bit image of the side drawn.
    qnvtest::ToolResult listed = Tool({"icotool", "-l", Root().DriveC("saved.ico")});
    std::string size = std::to_string(c.side);
    EXPECT_NE(listed.out.find("--width=" + size + " --height=" + size + " --bit-depth=32"),
              std::string::npos)
        << listed.out;
    // And read back as we read any icon, with the same pixels.
    auto again =
        static_cast<HICON>(LoadImageA(nullptr, "C:\\saved.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(again, nullptr);
    // The saved bytes must load and draw to the same pixels, so saving and loading make a true
    // round trip.
    EXPECT_EQ(Drawn(again, c.side), drawn);
    EXPECT_TRUE(DestroyIcon(again));
    EXPECT_TRUE(DestroyIcon(icon));
    // A second DestroyIcon on the same handle must fail.
    EXPECT_FALSE(DestroyIcon(icon)) << "destroyed once";
  }
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

TEST(UserPictures, ExtractIconReadsIcoAndProgramsOfBothWidths) {
  std::size_t before = qnvuser::LiveGdiObjects();
  // Each inner list is one icon group, paired in order with the resource numbers in ids: 101, 7
  // and 300.
  const std::vector<std::vector<IconImage>> groups = {
      {{16, 32, 0xFFFF0000}, {32, 8, 0xFF00FF00}, {48, 32, 0xFF0000FF}},
      {{32, 4, 0xFFFFFF00}},
      {{64, 32, 0xFF00FFFF}, {24, 32, 0xFFFF00FF}},
  };
  const std::vector<int> ids = {101, 7, 300};
  // In directory order, by number: 7, 101, 300.
  const QRgb kFirstColours[] = {qRgb(255, 255, 0), qRgb(0, 255, 0), qRgb(255, 0, 255)};
  struct Case {
    const char* name;
    bool sixtyFour;
  } const kCases[] = {{"PE32", false}, {"PE32+", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string name = OnC("prog.exe", qnvtest::PeFile(c.sixtyFour, groups, ids));
    // wrestool lists what we read: three groups of the numbers given, six images.
    qnvtest::ToolResult listed = Tool({"wrestool", "-l", Root().DriveC("prog.exe")});
    // Type 14 is RT_GROUP_ICON and type 3 is RT_ICON. The trailing space keeps "--type=3" from
    // also matching a longer number, just as it keeps name 7 from matching 70.
    EXPECT_EQ(Count(listed.out, "--type=14"), 3u) << listed.out;
    EXPECT_EQ(Count(listed.out, "--type=3 "), 6u) << listed.out;
    for (int id : ids) {
      EXPECT_NE(listed.out.find("--type=14 --name=" + std::to_string(id) + " "), std::string::npos);
    }
    // An index of -1 asks for the number of groups, returned in the HICON itself.
    EXPECT_EQ(ExtractIconA(nullptr, name.c_str(), static_cast<UINT>(-1)),
              reinterpret_cast<HICON>(3));
    for (UINT n = 0; n < 3; ++n) {
      SCOPED_TRACE(n);
      HICON icon = ExtractIconA(nullptr, name.c_str(), n);
      ASSERT_NE(icon, nullptr);
      QImage drawn = Drawn(icon, 32);
      EXPECT_EQ(Rgb(drawn.pixel(16, 16)), Rgb(kFirstColours[n]));
      EXPECT_TRUE(DestroyIcon(icon));
    }
    SetLastError(0);
    EXPECT_EQ(ExtractIconA(nullptr, name.c_str(), 3), nullptr) << "past the last group";
    // The group wrestool extracts as an .ico is the one we read as that group.
    Tool({"wrestool", "-x", "-t14", "-n101", "-o", Root().DriveC("g101.ico"),
          Root().DriveC("prog.exe")});
    HICON fromTool = ExtractIconA(nullptr, "C:\\g101.ico", 0);
    ASSERT_NE(fromTool, nullptr);
    HICON fromUs = ExtractIconA(nullptr, name.c_str(), 1);
    EXPECT_EQ(Drawn(fromTool, 32), Drawn(fromUs, 32));
    DestroyIcon(fromTool);
    DestroyIcon(fromUs);
  }
  // An .ico: one group; the image nearest 32 × 32 (the 8-bit one, clear by its AND mask).
  std::string ico = OnC("one.ico", qnvtest::IcoFile(groups[0]));
  EXPECT_EQ(ExtractIconA(nullptr, ico.c_str(), static_cast<UINT>(-1)), reinterpret_cast<HICON>(1));
  HICON icon = ExtractIconA(nullptr, ico.c_str(), 0);
  ASSERT_NE(icon, nullptr);
  QImage drawn = Drawn(icon, 32);
  // Pixel (5, 5) is inside the 32 × 32 8-bit image, which is green; pixel (0, 0) must show the
  // canvas colour.
  EXPECT_EQ(Rgb(drawn.pixel(5, 5)), Rgb(qRgb(0, 255, 0)));
  EXPECT_EQ(Rgb(drawn.pixel(0, 0)), Rgb(qRgb(1, 2, 3)));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

TEST(UserPictures, ExtractIconAnswersAsWindowsForOtherFiles) {
  Bytes pe = qnvtest::PeFile(false, {{{32, 32, 0xFFFF0000}}}, {1});
  Bytes cutInResources(pe.begin(), pe.begin() + 0x220);
  Bytes resourcesOutside = pe;
  // The resource directory's RVA (data directory 2 of a PE32) past every section.
  std::size_t rva = 0x80 + 24 + 96 + 16;
  resourcesOutside[rva + 2] = 0x10;
  Bytes noResources = pe;
  // Zeroing all 8 bytes clears both the resource directory's RVA and its size.
  std::fill(noResources.begin() + static_cast<std::ptrdiff_t>(rva),
            noResources.begin() + static_cast<std::ptrdiff_t>(rva) + 8, 0);
  struct Case {
    const char* name;
    Bytes file;
    HICON first;
    HICON count;
    // The error is checked only where it is non-zero; first and count are compared in every case.
    DWORD error; // for NULL results, 0 when any
  } const kCases[] = {
      {"a text file", Bytes{'h', 'e', 'l', 'l', 'o'}, reinterpret_cast<HICON>(1), nullptr, 0},
      {"an empty file", Bytes{}, reinterpret_cast<HICON>(1), nullptr, 0},
      {"a program without resources", noResources, nullptr, nullptr, 0},
      {"resources cut short", cutInResources, nullptr, nullptr, ERROR_INVALID_DATA},
      {"resources outside every section", resourcesOutside, nullptr, nullptr, ERROR_INVALID_DATA},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string name = OnC("other.bin", c.file);
    SetLastError(0);
    // Text and empty files give the value 1 for index 0 and NULL for the count, while damaged
    // programs give NULL for both.
    EXPECT_EQ(ExtractIconA(nullptr, name.c_str(), 0), c.first);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(ExtractIconA(nullptr, name.c_str(), static_cast<UINT>(-1)), c.count);
  }
  SetLastError(0);
  EXPECT_EQ(ExtractIconA(nullptr, "C:\\missing.exe", 0), nullptr);
  // Only a missing file is expected to set ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Windows' 1 is no icon: every icon call fails on it.
  HICON one = ExtractIconA(nullptr, "C:\\other.bin", 0);
  EXPECT_FALSE(DestroyIcon(one));
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_FALSE(DrawIconEx(dc, 0, 0, one, 0, 0, 0, nullptr, DI_NORMAL));
  DeleteDC(dc);
  EXPECT_TRUE(qnvuser::IconFileBytes(one).empty());
}

// Seeds of the icon reader's fuzz target: the fixtures above.
TEST(UserPictures, WritesFuzzSeeds) {
  // create_directories succeeds when the directory already exists, so running the test again
  // simply overwrites the seeds.
  fs::path dir = fs::path(qnvtest::FuzzSeedDir()) / "IconResourceFuzz";
  fs::create_directories(dir);
  const std::vector<std::uint32_t> many(200, 0x123456);
  std::vector<IconImage> images = {{16, 32, 0xFFFF0000}, {32, 8, 0xFF00FF00}, {24, 4, 0xFF0000FF}};
  struct Seed {
    const char* name;
    Bytes bytes;
  } const kSeeds[] = {
      {"three.ico", qnvtest::IcoFile(images)},
      {"pe32.exe", qnvtest::PeFile(false, {images, {{16, 32, 0xFF00FFFF}}}, {1, 2})},
      {"pe64.exe", qnvtest::PeFile(true, {images}, {5})},
      {"rle8.bmp", qnvtest::BmpFile(6, 4, 8, many, nullptr, true)},
      {"bits16.bmp", qnvtest::BmpFile(6, 4, 16, many, Gradient)},
      {"bits32.bmp", qnvtest::BmpFile(6, 4, 32, many, Translucent)},
  };
  for (const Seed& s : kSeeds) {
    // Every seed must fit in 64 KiB; the ASSERT stops before writing any larger one.
    ASSERT_LE(s.bytes.size(), 65536u);
    WriteBytes((dir / s.name).string(), s.bytes);
  }
}

// Qt writes the image as a BMP and LoadImageA reads it back as a GDI bitmap; callers check the
// result for NULL, and each call overwrites any earlier file of the same name.
HBITMAP BitmapOf(const QImage& image, const char* name) {
  EXPECT_TRUE(image.save(QString::fromStdString(Root().DriveC(name)), "BMP"));
  std::string path = std::string("C:\\") + name;
  return static_cast<HBITMAP>(
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// A strip of n images of 16 × 16, image i of colour colors[i], fuchsia in its top-left corner.
HBITMAP Strip(const std::vector<QRgb>& colors, int width = -1) {
  // width overrides the strip's length: Strip({c}, 15) is 15 × 16, one column short of a whole
  // image, and the fills past the edge are clipped.
  QImage strip(width < 0 ? 16 * static_cast<int>(colors.size()) : width, 16, QImage::Format_RGB32);
  for (std::size_t i = 0; i < colors.size(); ++i) {
    QPainter p(&strip);
    p.fillRect(static_cast<int>(i) * 16, 0, 16, 16, colors[i]);
    p.fillRect(static_cast<int>(i) * 16, 0, 4, 4, qRgb(255, 0, 255));
  }
  return BitmapOf(strip, "strip.bmp");
}

TEST(UserPictures, ImageListsTakeStripsKeysIconsAndFailOnBadHandles) {
  std::size_t before = qnvuser::LiveGdiObjects();
  // The list holds 16 × 16 32-bit images with a mask; it starts with room for 4 and grows by 4.
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
  ASSERT_NE(list, nullptr);
  HBITMAP three = Strip({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
  // The 48-pixel strip splits into three images, and AddMasked returns the index of the first one,
  // 0.
  EXPECT_EQ(ImageList_AddMasked(list, three, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  QImage second = qnvuser::ImageListPicture(list, 1);
  ASSERT_EQ(second.size(), QSize(16, 16));
  // Pixel (1, 1) lies in the 4 × 4 fuchsia corner, while (8, 8) lies outside it, in the image's
  // own colour.
  EXPECT_EQ(qAlpha(second.pixel(1, 1)), 0) << "the fuchsia key is clear";
  EXPECT_EQ(second.pixel(8, 8), qRgb(0, 255, 0));
  // Without the key the fuchsia stays; a bitmap narrower than one image adds nothing.
  EXPECT_EQ(ImageList_Add(list, three, nullptr), 3);
  EXPECT_EQ(qnvuser::ImageListPicture(list, 3).pixel(1, 1), qRgb(255, 0, 255));
  HBITMAP narrow = Strip({qRgb(9, 9, 9)}, 15);
  SetLastError(0);
  EXPECT_EQ(ImageList_Add(list, narrow, nullptr), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 6);
  // An icon, scaled to the list's size: appended by -1, replacing by its index.
  auto icon = static_cast<HICON>(
      LoadImageA(nullptr, OnC("big.ico", qnvtest::IcoFile({{48, 32, 0xFFFFFF00}})).c_str(),
                 IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  // The 48 × 48 icon is scaled down to the list's 16 × 16 and appended as image 6, bringing the
  // count to 7.
  EXPECT_EQ(ImageList_ReplaceIcon(list, -1, icon), 6);
  EXPECT_EQ(qnvuser::ImageListPicture(list, 6).size(), QSize(16, 16));
  EXPECT_EQ(qnvuser::ImageListPicture(list, 6).pixel(8, 8), qRgb(255, 255, 0));
  EXPECT_EQ(ImageList_ReplaceIcon(list, 0, icon), 0);
  EXPECT_EQ(qnvuser::ImageListPicture(list, 0).pixel(8, 8), qRgb(255, 255, 0));
  // Replace takes only the first image's width from the three-image strip, so image 1 becomes red.
  EXPECT_TRUE(ImageList_Replace(list, 1, three, nullptr));
  EXPECT_EQ(qnvuser::ImageListPicture(list, 1).pixel(8, 8), qRgb(255, 0, 0));
  // Drawn with its mask; taken out as an icon.
  HBITMAP canvas = BitmapOf(
      [] {
        QImage c(16, 16, QImage::Format_RGB32);
        c.fill(qRgb(1, 2, 3));
        return c;
      }(),
      "canvas16.bmp");
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, canvas);
  // Image 2 is the blue image added with the fuchsia key, so its corner is masked away and the
  // canvas colour shows at (1, 1).
  EXPECT_TRUE(ImageList_Draw(list, 2, dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dc, 8, 8), RGB(0, 0, 255));
  // ImageList_GetIcon makes a new icon, which the caller owns and must destroy.
  HICON out = ImageList_GetIcon(list, 2, ILD_NORMAL);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Rgb(Drawn(out, 16).pixel(8, 8)), Rgb(qRgb(0, 0, 255)));
  DestroyIcon(out);
  // Bad indices and handles.
  struct Case {
    const char* name;
    int got;
    int expected;
    DWORD error;
  };
  // Each bad call runs with the last error cleared and has its error captured at once, before a
  // later call can overwrite it.
  SetLastError(0);
  int replaceBad = ImageList_ReplaceIcon(list, 99, icon);
  DWORD replaceBadError = GetLastError();
  SetLastError(0);
  // The list holds images 0 to 6, so 7 is one past the end.
  int removeBad = ImageList_Remove(list, 7);
  DWORD removeBadError = GetLastError();
  SetLastError(0);
  int drawBad = ImageList_Draw(list, -2, dc, 0, 0, ILD_NORMAL);
  DWORD drawBadError = GetLastError();
  SetLastError(0);
  int notAList = ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(canvas));
  DWORD notAListError = GetLastError();
  const Case kCases[] = {
      {"replace past the end", replaceBad, -1, replaceBadError},
      {"remove past the end", removeBad, FALSE, removeBadError},
      {"draw before the start", drawBad, FALSE, drawBadError},
      {"a bitmap is no list", notAList, 0, notAListError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
    EXPECT_NE(c.error, 0u);
  }
  EXPECT_EQ(notAListError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Removing image 6 takes the count from 7 down to 6, and -1 then removes every image.
  EXPECT_TRUE(ImageList_Remove(list, 6));
  EXPECT_EQ(ImageList_GetImageCount(list), 6);
  EXPECT_TRUE(ImageList_Remove(list, -1));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_TRUE(ImageList_Destroy(list));
  // A destroyed list refuses a second Destroy and any further Add.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_AddMasked(list, three, RGB(255, 0, 255)), -1);
  EXPECT_FALSE(DeleteObject(list)) << "a list is no GDI object";
  // A zero width is refused, and so is 20000 × 20000.
  EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 1, 1), nullptr);
  EXPECT_EQ(ImageList_Create(20000, 20000, ILC_MASK, 1, 1), nullptr);
  DeleteDC(dc);
  DeleteObject(canvas);
  DeleteObject(narrow);
  DeleteObject(three);
  DestroyIcon(icon);
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

// A plain widget standing in for a view: paints image 0 of its list, counting its paints.
class ViewStandIn : public QWidget {
public:
  // At 40 × 40 the widget fits a 16 × 16 image drawn at (10, 10).
  explicit ViewStandIn(HIMAGELIST list) : list_(list) { resize(40, 40); }
  // paints lets a test wait for a paint that follows a change.
  int paints = 0;
  QRgb shown = 0;
  bool hadImage = false;

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    ++paints;
    // The picture is fetched on every paint, so each paint shows the list's current image 0; after
    // a destroy the image is null, hadImage turns false and shown becomes 0.
    QImage image = qnvuser::ImageListPicture(list_, 0);
    hadImage = !image.isNull();
    shown = hadImage ? image.pixel(8, 8) : 0;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (hadImage) {
      p.drawImage(QPoint(10, 10), image);
    }
  }

private:
  HIMAGELIST list_;
};

TEST(UserPictures, AReplaceRepaintsEveryViewAndADestroyedListLeavesThemWithout) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  HBITMAP red = Strip({qRgb(255, 0, 0)});
  HBITMAP blue = Strip({qRgb(0, 0, 255)});
  ASSERT_EQ(ImageList_AddMasked(list, red, RGB(255, 0, 255)), 0);
  ViewStandIn a(list);
  ViewStandIn b(list);
  a.move(0, 0);
  b.move(60, 0);
  a.show();
  b.show();
  // PumpUntil runs the event loop until the condition holds, and returns false if it never does.
  ASSERT_TRUE(qnvuser::testing::PumpUntil([&] { return a.paints > 0 && b.paints > 0; }));
  EXPECT_EQ(a.shown, qRgb(255, 0, 0));
  std::vector<qnvuser::ImageListEvent> told;
  // Watching with only a widget has the list repaint that widget whenever the list changes or is
  // destroyed.
  ASSERT_TRUE(qnvuser::WatchImageList(list, &a));
  ASSERT_TRUE(qnvuser::WatchImageList(list, &b));
  {
    // A watcher with a callback, gone before the list changes: never called.
    auto gone = std::make_unique<QWidget>();
    qnvuser::WatchImageList(list, gone.get(),
                            [&](qnvuser::ImageListEvent e) { told.push_back(e); });
  }
  QWidget listener;
  qnvuser::WatchImageList(list, &listener, [&](qnvuser::ImageListEvent e) { told.push_back(e); });
  // The paint counts taken just before the change let PumpUntil wait for fresh paints on both
  // views.
  int aBefore = a.paints;
  int bBefore = b.paints;
  ASSERT_TRUE(ImageList_Replace(list, 0, blue, nullptr));
  ASSERT_TRUE(
      qnvuser::testing::PumpUntil([&] { return a.paints > aBefore && b.paints > bBefore; }));
  EXPECT_EQ(a.shown, qRgb(0, 0, 255));
  EXPECT_EQ(b.shown, qRgb(0, 0, 255));
  qnvuser::testing::Screenshot("views-after-replace");
  aBefore = a.paints;
  bBefore = b.paints;
  // Destroying the list repaints every watched view, and each paint then finds no image.
  ASSERT_TRUE(ImageList_Destroy(list));
  ASSERT_TRUE(
      qnvuser::testing::PumpUntil([&] { return a.paints > aBefore && b.paints > bBefore; }));
  EXPECT_FALSE(a.hadImage);
  EXPECT_FALSE(b.hadImage);
  // The listener sees Changed for the Replace and Destroyed for the destroy, in that order and
  // nothing more.
  EXPECT_EQ(told, (std::vector<qnvuser::ImageListEvent>{qnvuser::ImageListEvent::Changed,
                                                        qnvuser::ImageListEvent::Destroyed}));
  EXPECT_FALSE(qnvuser::WatchImageList(list, &a)) << "a destroyed list cannot be watched";
  // A destroyed list reports an empty image size.
  EXPECT_TRUE(qnvuser::ImageListImageSize(list).isEmpty());
  DeleteObject(red);
  DeleteObject(blue);
}

TEST(UserPictures, MenuItemsShowTheirBitmapsWithTheirAlpha) {
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                               100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // A 16 × 16 32-bit BMP with Translucent's alpha and no palette.
  Bytes file = qnvtest::BmpFile(16, 16, 32, {}, Translucent);
  auto half = static_cast<HBITMAP>(
      LoadImageA(nullptr, OnC("half.bmp", file).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(half, nullptr);
  HMENU menu = CreatePopupMenu();
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_STRING | MIIM_BITMAP;
  info.wID = 40;
  info.dwTypeData = const_cast<char*>("装入映像");
  info.hbmpItem = half;
  // MIIM_BITMAP puts hbmpItem on the item inserted at position 0; the second item then receives
  // the same bitmap by command 41, since FALSE in SetMenuItemInfoA means by command.
  ASSERT_TRUE(InsertMenuItemA(menu, 0, TRUE, &info));
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 41, "弹出"));
  MENUITEMINFOA later{};
  later.cbSize = sizeof later;
  later.fMask = MIIM_BITMAP;
  later.hbmpItem = half;
  ASSERT_TRUE(SetMenuItemInfoA(menu, 41, FALSE, &later));
  MENUITEMINFOA wrongSize = later;
  wrongSize.cbSize = 48;
  SetLastError(0);
  EXPECT_FALSE(SetMenuItemInfoA(menu, 41, FALSE, &wrongSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  char text[32] = {};
  // The ANSI text must come back byte for byte as it was given.
  GetMenuStringA(menu, 40, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "装入映像");

  std::vector<QImage> icons;
  qnvuser::testing::UiScript script;
  // The callback runs when the popup's window, of class #32768, appears during TrackPopupMenu. It
  // gathers each action's icon as 16 × 16 ARGB, then triggers the first action, which closes the
  // menu.
  script.ExpectWindow("#32768", [&](HWND window) {
    QMenu* shown = qnvuser::WidgetOf(window)->findChild<QMenu*>();
    ASSERT_NE(shown, nullptr);
    for (QAction* action : shown->actions()) {
      icons.push_back(
          action->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32));
    }
    qnvuser::testing::Screenshot("menu-with-bitmaps");
    shown->actions().front()->trigger();
  });
  // With TPM_RETURNCMD, TrackPopupMenu returns the chosen command, 40, instead of posting it.
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 40);
  ASSERT_EQ(icons.size(), 2u);
  for (const QImage& image : icons) {
    ASSERT_FALSE(image.isNull());
    // Alpha is compared at (0, 0), where it is 10, and at (5, 5), where it is 160, which shows
    // each pixel keeps its own alpha through the menu.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), qAlpha(Translucent(0, 0)));
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), qAlpha(Translucent(5, 5)));
  }
  DestroyMenu(menu);
  DeleteObject(half);
  DestroyWindow(owner);
}

// For a human look: icons drawn by DrawIconEx at three sizes over a window's paint.
TEST(UserPictures, Gallery) {
  if (std::getenv("QNV_SCREENSHOTS") == nullptr) {
    GTEST_SKIP() << "screens only for a human look (QNV_SCREENSHOTS=dir)";
  }
  // The window procedure is a lambda with no captures, converted to a function pointer, so it can
  // reach only static data.
  static HICON icons[2];
  static bool painted = false;
  icons[0] = static_cast<HICON>(LoadImageA(
      nullptr, OnC("g.ico", qnvtest::IcoFile({{32, 32, 0xFF2060C0}, {16, 8, 0xFFC02020}})).c_str(),
      IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
  icons[1] = ExtractIconA(
      nullptr, OnC("g.exe", qnvtest::PeFile(true, {{{48, 32, 0xFF20A040}}}, {1})).c_str(), 0);
  WNDCLASSA wc{};
  wc.lpszClassName = "PicturesGallery";
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(hwnd, &ps);
      int x = 10;
      // Each icon is drawn at 16, 32 and 48, with x advancing by side + 10: the first icon's
      // copies start at 10, 36 and 78, the second's at 136, 162 and 204, all within the 400-pixel
      // window.
      for (HICON icon : icons) {
        for (int side : {16, 32, 48}) {
          DrawIconEx(dc, x, 10, icon, side, side, 0, nullptr, DI_NORMAL);
          x += side + 10;
        }
      }
      EndPaint(hwnd, &ps);
      // painted is set only after EndPaint, so PumpUntil waits for a whole paint before the
      // screenshot is taken.
      painted = true;
      return 0;
    }
    return DefWindowProcA(hwnd, msg, w, l);
  };
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "PicturesGallery", "图标", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                0, 400, 100, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(qnvuser::testing::PumpUntil([] { return painted; }));
  qnvuser::testing::Screenshot("icons");
  DestroyWindow(window);
  DestroyIcon(icons[0]);
  DestroyIcon(icons[1]);
}

} // namespace
