// Pictures of the class library: image lists shared by views, bitmaps and icons from files (and
// icons saved, judged by icotool), bad picture files, and bitmaps on menu items.
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvuser/User.h"
#include "testing/UiScript.h"
#include "tests/support/IconFixtures.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;
using namespace vcl;
using qnvtest::Bytes;
using qnvuser::testing::Root;

// These are ARGB values with full alpha. Rgb() turns them into COLORREF, and PixelsOf compares
// only their low 24 bits.
constexpr std::uint32_t kFuchsia = 0xFFFF00FF;
constexpr std::uint32_t kRed = 0xFFDD1111;
constexpr std::uint32_t kGreen = 0xFF11BB11;

// A file on drive C:, and its Windows name.
std::string OnC(const std::string& name, const Bytes& bytes) {
  // The bytes are written to the host path behind drive C, and an existing file of that name is
  // truncated. The returned "C:\\name" is the path the class library opens.
  std::ofstream(Root().DriveC(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return "C:\\" + name;
}

// 16 × 16: a fuchsia ground with a 6 × 6 square of one colour from (5, 5).
std::uint32_t RedOnFuchsia(int x, int y) {
  // The square covers x and y from 5 through 10, which is 36 pixels. That is why the shared-list
  // test waits for at least 36 green pixels.
  return x >= 5 && x < 11 && y >= 5 && y < 11 ? kRed : kFuchsia;
}
std::uint32_t GreenOnFuchsia(int x, int y) {
  return x >= 5 && x < 11 && y >= 5 && y < 11 ? kGreen : kFuchsia;
}
std::uint32_t Red(int /*x*/, int /*y*/) {
  return kRed;
}

// The test writes a 24-bit BMP of the given size from the pixel function, then loads it. Reusing a
// name overwrites the earlier file.
std::unique_ptr<TBitmap> BitmapOf(const std::string& name, std::uint32_t (*pixel)(int, int),
                                  int width = 16, int height = 16) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromFile(OnC(name, qnvtest::BmpFile(width, height, 24, {}, pixel)));
  return bitmap;
}

// The RGB of what an image list draws over a ground of (1, 2, 3).
COLORREF DrawnPixel(HIMAGELIST list, int index, int x, int y) {
  // A capture-less lambda converts to the function pointer BitmapOf takes. The ground is 16 × 16
  // of (1, 2, 3), so any pixel the image list leaves clear reads back as RGB(1, 2, 3).
  auto ground = BitmapOf("ground.bmp", [](int, int) -> std::uint32_t { return 0xFF010203; });
  HDC dc = CreateCompatibleDC(nullptr);
  // The ground bitmap is selected into the memory DC so ImageList_Draw paints onto it at (0, 0),
  // and GetPixel then reads the result.
  SelectObject(dc, ground->Handle);
  // A failed draw is recorded, but the helper still returns whatever pixel is there.
  EXPECT_TRUE(ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL));
  COLORREF pixel = GetPixel(dc, x, y);
  DeleteDC(dc);
  return pixel;
}

COLORREF Rgb(std::uint32_t argb) {
  // RGB puts red in the low byte. For example, kRed 0xFFDD1111 becomes RGB(0xDD, 0x11, 0x11), and
  // the alpha is dropped.
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// How many pixels of the colour a view's window shows now.
int PixelsOf(HWND window, std::uint32_t argb) {
  // The Qt widget behind the window is grabbed and converted to RGB32. Each pixel whose low 24
  // bits equal the colour is counted, ignoring alpha.
  QImage shot = qnvuser::WidgetOf(window)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      n += (shot.pixel(x, y) & 0xFFFFFF) == (argb & 0xFFFFFF) ? 1 : 0;
    }
  }
  return n;
}

std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 500, 300);
  form->Show();
  return form;
}

// The view is owned by the form, uses report style, and has one column. Its single item "E:" shows
// image 0 of the list, so the view paints that image.
TListView* ReportOf(TForm* form, const char* name, int left, TImageList* images) {
  auto* list = new TListView(form);
  list->Name = name;
  list->Parent = form;
  list->SetBounds(left, 0, 240, 200);
  list->ViewStyle = TViewStyle::vsReport;
  list->SmallImages = images;
  list->Columns->Add()->Width = 150;
  TListItem* item = list->Items->Add();
  item->Caption = "E:";
  item->ImageIndex = 0;
  return list;
}

TEST(VclPictures, AddMaskedClearsTheColourAndGetBitmapKeepsIt) {
  // Every GDI object made inside the block must be released by the destructors at its end,
  // bringing the count back to before.
  std::size_t before = qnvuser::LiveGdiObjects();
  {
    TImageList images(nullptr);
    auto picture = BitmapOf("disc.bmp", RedOnFuchsia);
    // AddMasked returns index 0 and Add returns index 1. Only image 0 has fuchsia turned clear.
    EXPECT_EQ(images.AddMasked(picture.get(), clFuchsia), 0);
    auto plain = BitmapOf("plain.bmp", RedOnFuchsia);
    EXPECT_EQ(images.Add(plain.get(), nullptr), 1);
    EXPECT_EQ(images.Count, 2);
    struct Case {
      const char* name;
      int index;
      POINT at;
      COLORREF expected;
    } const kCases[] = {
        {"masked: the fuchsia ground is clear", 0, {1, 1}, RGB(1, 2, 3)},
        {"masked: the square stays", 0, {7, 7}, Rgb(kRed)},
        {"added without a mask: the ground shows", 1, {1, 1}, Rgb(kFuchsia)},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(DrawnPixel(images.Handle, c.index, c.at.x, c.at.y), c.expected);
    }
    // GetBitmap copies image 0 out at the list's 16 × 16 size.
    TBitmap out;
    images.GetBitmap(0, &out);
    EXPECT_EQ(out.Width, 16);
    EXPECT_EQ(out.Height, 16);
    // Drawn again over the ground through a list without a mask key: clear stays clear.
    TImageList again(nullptr);
    again.Add(&out, nullptr);
    EXPECT_EQ(DrawnPixel(again.Handle, 0, 1, 1), RGB(1, 2, 3));
    EXPECT_EQ(DrawnPixel(again.Handle, 0, 7, 7), Rgb(kRed));

    // After deleting image 0, the former image 1 is the only one left. Index 1 and index -1 are
    // then out of range, and an empty bitmap cannot be added.
    images.Delete(0);
    EXPECT_EQ(images.Count, 1);
    EXPECT_THROW(images.Delete(1), EInvalidOperation);
    EXPECT_THROW(images.GetBitmap(-1, &out), EInvalidOperation);
    TBitmap empty;
    EXPECT_THROW(images.AddMasked(&empty, clFuchsia), EInvalidOperation);
    images.Clear();
    EXPECT_EQ(images.Count, 0);
  }
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

// One list in two views: a replace repaints both; a freed view leaves the list; a freed list
// leaves its views without images, holding no handle.
TEST(VclPictures, ASharedListRepaintsEveryViewAndLeavesThemWhenFreed) {
  auto form = ShownForm();
  // The form owns the list, and both views point at this single list.
  auto* images = new TImageList(form.get());
  images->Name = "ImageList1";
  auto red = BitmapOf("red.bmp", RedOnFuchsia);
  images->AddMasked(red.get(), clFuchsia);
  TListView* drives = ReportOf(form.get(), "listvDrivers", 0, images);
  TListView* discs = ReportOf(form.get(), "listvVirtualCDs", 250, images);
  // The test waits until both views have painted the red square before replacing it.
  ASSERT_TRUE(qnvuser::testing::PumpUntil(
      [&] { return PixelsOf(drives->Handle, kRed) > 0 && PixelsOf(discs->Handle, kRed) > 0; }));
  qnvuser::testing::Screenshot("shared-images-red");

  auto green = BitmapOf("green.bmp", GreenOnFuchsia);
  // Image 0 is replaced in place. The list holds one image, so replacing index 1 throws.
  images->ReplaceMasked(0, green.get(), clFuchsia);
  EXPECT_THROW(images->ReplaceMasked(1, green.get(), clFuchsia), EInvalidOperation);
  for (TListView* view : {drives, discs}) {
    SCOPED_TRACE(view->Name());
    EXPECT_TRUE(qnvuser::testing::PumpUntil(
        [&] { return PixelsOf(view->Handle, kGreen) >= 36 && PixelsOf(view->Handle, kRed) == 0; }));
    EXPECT_EQ(PixelsOf(view->Handle, kFuchsia), 0);
  }
  qnvuser::testing::Screenshot("shared-images-green");

  // The raw handle is kept so it can still be queried after the view and the list are deleted.
  HIMAGELIST handle = images->Handle;
  delete discs;
  EXPECT_EQ(ImageList_GetImageCount(handle), 1) << "a view never destroys the list";
  delete images;
  // Freeing the list clears the native small image list and the SmallImages property of the
  // remaining view. The view then repaints without the picture.
  EXPECT_EQ(SendMessageA(drives->Handle, LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);
  EXPECT_EQ(drives->SmallImages(), nullptr);
  EXPECT_TRUE(qnvuser::testing::PumpUntil([&] { return PixelsOf(drives->Handle, kGreen) == 0; }));
  // The last error is cleared first so a stale value cannot pass the ERROR_INVALID_HANDLE check.
  SetLastError(0);
  EXPECT_EQ(ImageList_GetImageCount(handle), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE))
      << "the handle names nothing any more";

  // A new size makes a new, empty list, and the views take it.
  auto* sized = new TImageList(form.get());
  // The new list is attached as both small and state images before anything is added, so the
  // handle swap below must reach both slots.
  drives->SmallImages = sized;
  drives->StateImages = sized;
  sized->AddMasked(red.get(), clFuchsia);
  HIMAGELIST first = sized->Handle;
  // Changing the size replaces the native list with a new, empty one. Both LVSIL_SMALL and
  // LVSIL_STATE of the view then report the new handle.
  sized->Width = 24;
  sized->Height = 24;
  EXPECT_NE(sized->Handle(), first);
  EXPECT_EQ(sized->Count, 0);
  for (int which : {LVSIL_SMALL, LVSIL_STATE}) {
    EXPECT_EQ(SendMessageA(drives->Handle, LVM_GETIMAGELIST, static_cast<WPARAM>(which), 0),
              reinterpret_cast<LRESULT>(sized->Handle()));
  }
  // Native state images are one-based, with 0 meaning none. So StateIndex 0 appears as
  // INDEXTOSTATEIMAGEMASK(1).
  drives->Items->Items(0)->StateIndex = 0;
  EXPECT_EQ(SendMessageA(drives->Handle, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK),
            static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));

  // A tool bar takes it too, and lets go of it when it goes.
  auto* bar = new TToolBar(form.get());
  bar->Parent = form.get();
  bar->Images = sized;
  EXPECT_EQ(SendMessageA(bar->Handle, TB_GETIMAGELIST, 0, 0),
            reinterpret_cast<LRESULT>(sized->Handle()));
  // Deleting the list clears it from the tool bar and from the list view alike.
  delete sized;
  EXPECT_EQ(bar->Images(), nullptr);
  EXPECT_EQ(drives->SmallImages(), nullptr);

  // A tree is left alike.
  auto* more = new TImageList(form.get());
  auto* tree = new TTreeView(form.get());
  tree->Parent = form.get();
  tree->Images = more;
  // A nullptr parent adds a root node.
  tree->Items->Add(nullptr, "光盘")->ImageIndex = 0;
  EXPECT_NE(SendMessageA(tree->Handle, TVM_GETIMAGELIST, TVSIL_NORMAL, 0), 0);
  delete more;
  EXPECT_EQ(SendMessageA(tree->Handle, TVM_GETIMAGELIST, TVSIL_NORMAL, 0), 0);
  EXPECT_EQ(tree->Images(), nullptr);
}

TEST(VclPictures, IconsLoadIntoListsAndSaveAsIcotoolReadsThem) {
  std::size_t before = qnvuser::LiveGdiObjects();
  {
    TIcon icon;
    // The file holds a green 16 × 16 entry and a red 32 × 32 entry. Loading picks the 32 × 32
    // entry, so a red pixel drawn at the list's 16 × 16 size shows that the 32 entry was scaled
    // down rather than the green one taken.
    icon.LoadFromFile(OnC("drive.ico", qnvtest::IcoFile({{16, 32, kGreen}, {32, 32, kRed}})));
    EXPECT_EQ(icon.Width, 32) << "the system's icon size";
    EXPECT_EQ(icon.Height, 32);
    TImageList images(nullptr);
    EXPECT_EQ(images.AddIcon(&icon), 0);
    EXPECT_EQ(DrawnPixel(images.Handle, 0, 8, 8), Rgb(kRed)) << "scaled to the list's size";
    TIcon back;
    images.GetIcon(0, &back);
    // GetIcon returns the image at the list's size, not the original icon's.
    EXPECT_EQ(back.Width, 16);

    icon.SaveToFile("C:\\saved.ico");
    // icotool runs on the host, so it is given the host path behind C:\\saved.ico. Its -l listing
    // must contain a 32 × 32, 32-bit entry.
    qnvtest::ToolResult listed = qnvtest::RunTool({"icotool", "-l", Root().DriveC("saved.ico")});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("--width=32 --height=32 --bit-depth=32"), std::string::npos)
        << listed.out;
    TIcon reread;
    reread.LoadFromFile("C:\\saved.ico");
    EXPECT_EQ(reread.Width, 32);
  }
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

// ExtractIconA's answer for a file without icons is no icon: saving it raises and writes nothing.
TEST(VclPictures, SavingTheHandleOneRaisesAndWritesNothing) {
  std::string text = OnC("readme.txt", Bytes{'Q', 'N', 'V', '\r', '\n'});
  HICON one = ExtractIconA(nullptr, text.c_str(), 0);
  // The test stops here unless ExtractIconA returned the handle value 1 for this text file.
  ASSERT_EQ(one, reinterpret_cast<HICON>(1));
  struct Case {
    const char* name;
    bool existing;
  } const kCases[] = {{"no file before", false}, {"a file before stays as it was", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no file. It then either leaves it that way or writes three bytes that
    // must survive the failed saves untouched.
    fs::path saved = Root().DriveC("one.ico");
    fs::remove(saved);
    if (c.existing) {
      OnC("one.ico", Bytes{1, 2, 3});
    }
    TIcon icon;
    icon.Handle = one;
    // A TIcon holding handle 1 reports width 0.
    EXPECT_EQ(icon.Width, 0);
    EXPECT_THROW(icon.SaveToFile("C:\\one.ico"), EInvalidGraphic);
    EXPECT_EQ(fs::exists(saved), c.existing);
    if (c.existing) {
      EXPECT_EQ(fs::file_size(saved), 3u);
    }
    TIcon empty;
    // An icon with no handle raises on save just as handle 1 does.
    EXPECT_THROW(empty.SaveToFile("C:\\one.ico"), EInvalidGraphic);
    EXPECT_EQ(fs::exists(saved), c.existing);
  }
}

// A picture file that is missing, cut short, of another kind or too large raises, and the old
// picture stays.
TEST(VclPictures, BadPictureFilesRaiseAndKeepTheOldPicture) {
  Bytes bmp = qnvtest::BmpFile(20, 10, 24, {}, Red);
  Bytes ico = qnvtest::IcoFile({{32, 32, kGreen}});
  Bytes hugeBmp = bmp;
  hugeBmp[18] = 0x20; // 20000 × 10 would be fine; make it 0x4E20 × 0x4E20
  hugeBmp[19] = 0x4E;
  hugeBmp[22] = 0x20;
  hugeBmp[23] = 0x4E;
  // The image's own header (after the 6-byte directory and its 16-byte entry) says 300 wide.
  Bytes hugeIco = ico;
  hugeIco[26] = 0x2C;
  hugeIco[27] = 0x01;
  hugeIco[30] = 0x58;
  hugeIco[31] = 0x02;
  // These good files are what each picture holds before the bad load is tried.
  std::string okBmp = OnC("ok.bmp", bmp);
  std::string okIco = OnC("ok.ico", ico);
  enum class Kind { Bitmap, Icon };
  enum class Raises { Open, Invalid };
  // A missing file or a folder must raise EFOpenError, and every other bad file must raise
  // EInvalidGraphic.
  struct Case {
    const char* name;
    Kind kind;
    std::string file;
    Raises raises;
  } const kCases[] = {
      {"bitmap missing", Kind::Bitmap, "C:\\none.bmp", Raises::Open},
      {"bitmap cut short", Kind::Bitmap, OnC("short.bmp", Bytes(bmp.begin(), bmp.begin() + 60)),
       Raises::Invalid},
      {"bitmap that is an icon", Kind::Bitmap, OnC("icon.bmp", ico), Raises::Invalid},
      {"bitmap too large", Kind::Bitmap, OnC("huge.bmp", hugeBmp), Raises::Invalid},
      {"a folder", Kind::Bitmap, "C:\\", Raises::Open},
      {"icon missing", Kind::Icon, "C:\\none.ico", Raises::Open},
      {"icon cut short", Kind::Icon, OnC("short.ico", Bytes(ico.begin(), ico.begin() + 30)),
       Raises::Invalid},
      {"icon that is a bitmap", Kind::Icon, OnC("bitmap.ico", bmp), Raises::Invalid},
      {"icon too large", Kind::Icon, OnC("huge.ico", hugeIco), Raises::Invalid},
  };
  std::size_t before = qnvuser::LiveGdiObjects();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The generic lambda serves both TBitmap and TIcon. OnChange is attached only after the good
    // load, so only a change from the failed load would be counted. The failed load must keep the
    // handle and width and fire no OnChange.
    auto check = [&](auto& picture, const std::string& good) {
      picture.LoadFromFile(good);
      auto handle = picture.GetHandle();
      int width = picture.Width;
      int changes = 0;
      picture.OnChange = [&](TObject*) { ++changes; };
      if (c.raises == Raises::Open) {
        EXPECT_THROW(picture.LoadFromFile(c.file), EFOpenError);
      } else {
        EXPECT_THROW(picture.LoadFromFile(c.file), EInvalidGraphic);
      }
      EXPECT_EQ(picture.GetHandle(), handle);
      EXPECT_EQ(picture.Width, width);
      EXPECT_EQ(changes, 0);
    };
    if (c.kind == Kind::Bitmap) {
      TBitmap bitmap;
      check(bitmap, okBmp);
    } else {
      TIcon icon;
      check(icon, okIco);
    }
  }
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before);
}

TEST(VclPictures, TransparentColourIsTheBottomLeftPixelUntilSet) {
  // The bottom-left pixel, x 0 and y 15, is green and the rest is blue. So TransparentColor starts
  // as RGB(0, 0xFF, 0) until it is set.
  auto bitmap = BitmapOf("corner.bmp", [](int x, int y) -> std::uint32_t {
    return x == 0 && y == 15 ? 0xFF00FF00 : 0xFF0000FF;
  });
  EXPECT_EQ(bitmap->Width, 16);
  EXPECT_EQ(bitmap->TransparentColor, static_cast<TColor>(RGB(0, 0xFF, 0)));
  bitmap->TransparentColor = clFuchsia;
  EXPECT_EQ(bitmap->TransparentColor, clFuchsia);
  TBitmap copy;
  // Assign copies the set transparent colour and the size, but the copy gets its own handle.
  copy.Assign(*bitmap);
  EXPECT_EQ(copy.TransparentColor, clFuchsia);
  EXPECT_EQ(copy.Width, 16);
  EXPECT_NE(copy.Handle(), bitmap->Handle());
  TBitmap empty;
  // A bitmap with no picture reports clBlack.
  EXPECT_EQ(empty.TransparentColor, clBlack);
}

// A menu item's bitmap shows without its transparent colour (the bottom-left pixel's).
TEST(VclPictures, MenuItemBitmapsShowWithTheirTransparentColourClear) {
  auto form = ShownForm();
  auto* menu = new TPopupMenu(form.get());
  menu->Name = "pmnuTrayIcon";
  // The form owns the items and the menu, so they are freed with it.
  auto* load = new TMenuItem(form.get());
  load->Caption = "装入映像";
  load->Bitmap->LoadFromFile(OnC("load.bmp", qnvtest::BmpFile(16, 16, 24, {}, RedOnFuchsia)));
  menu->Items->Add(load);
  auto* eject = new TMenuItem(form.get());
  eject->Caption = "弹出";
  menu->Items->Add(eject);
  // The count is taken after the bitmap is loaded, so only objects made while the menu is shown
  // count against it.
  std::size_t before = qnvuser::LiveGdiObjects();
  std::vector<QImage> icons;
  qnvuser::testing::UiScript script;
  // The callback runs when a window of the "#32768" menu class appears. It records each action's
  // icon as 16 × 16 ARGB, or a null image when there is none, then closes the menu so the checks
  // after Popup can run.
  script.ExpectWindow("#32768", [&](HWND window) {
    QMenu* shown = qnvuser::WidgetOf(window)->findChild<QMenu*>();
    ASSERT_NE(shown, nullptr);
    for (QAction* action : shown->actions()) {
      icons.push_back(
          action->icon().isNull()
              ? QImage()
              : action->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32));
    }
    qnvuser::testing::Screenshot("menu-item-bitmap");
    shown->close();
  });
  menu->Popup(200, 200);
  ASSERT_EQ(icons.size(), 2u);
  ASSERT_FALSE(icons[0].isNull());
  // In RedOnFuchsia, (0, 15) and (1, 1) are fuchsia, the bottom-left colour, so both must be fully
  // transparent. (7, 7) lies in the square and stays opaque red.
  EXPECT_EQ(qAlpha(icons[0].pixel(0, 15)), 0) << "the transparent colour";
  EXPECT_EQ(qAlpha(icons[0].pixel(1, 1)), 0);
  EXPECT_EQ(qAlpha(icons[0].pixel(7, 7)), 255);
  EXPECT_EQ(icons[0].pixel(7, 7) & 0xFFFFFF, kRed & 0xFFFFFF);
  // The item without a bitmap has no icon.
  EXPECT_TRUE(icons[1].isNull()) << "no bitmap, no picture";
  EXPECT_EQ(qnvuser::LiveGdiObjects(), before) << "the menu's copies go with it";
}

} // namespace
