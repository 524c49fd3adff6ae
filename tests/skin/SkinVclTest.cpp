// The skin library under the class library, with the build's default looks: a form's buttons,
// check boxes and radio buttons made after "1" are skinned, those of a form made before are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Forms.h"
#include "StdCtrls.h"
#include "testing/Pixels.h"
#include "testing/UiScript.h"
#include "tests/skin/SkinFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

namespace fs = std::filesystem;
using namespace vcl;
using qnvuser::testing::PixelAt;
using qnvuser::testing::PumpUntil;

using Start = void(WINAPI*)();

// The form is owned here. The controls are created with the form as owner and parent, so the raw
// pointers stay valid while form lives.
struct Form {
  std::unique_ptr<TForm> form;
  TButton* button = nullptr;
  TCheckBox* check = nullptr;
  TRadioButton* radios[2] = {};
};

// The form is shown only after all four controls are placed. The caller decides whether it comes
// before or after the start.
Form MakeForm(const char* caption) {
  Form f;
  f.form = std::make_unique<TForm>(nullptr);
  f.form->Caption = caption;
  f.form->SetBounds(80, 80, 260, 200);
  f.button = new TButton(f.form.get());
  f.button->Parent = f.form.get();
  f.button->Caption = "确定";
  f.button->SetBounds(20, 20, 90, 23);
  f.check = new TCheckBox(f.form.get());
  f.check->Parent = f.form.get();
  f.check->Caption = "Check box";
  f.check->SetBounds(20, 60, 150, 21);
  for (int k = 0; k < 2; ++k) {
    f.radios[k] = new TRadioButton(f.form.get());
    f.radios[k]->Parent = f.form.get();
    f.radios[k]->Caption = k == 0 ? "Radio one" : "Radio two";
    f.radios[k]->SetBounds(20, 90 + 30 * k, 150, 21);
  }
  f.form->Visible = true;
  return f;
}

// Keeps only the button type bits, as in the library test.
LONG TypeOf(HWND hwnd) {
  return GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK;
}

class SkinVcl : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::path(qnvuser::testing::Root().Scratch()) / "program";
    fs::create_directories(folder_);
    // Links the built library under the name StartWithLook loads, and the build's look folders
    // under "facette".
    fs::create_symlink(qnvtest::BinDir() + "/libqngdlook.so", folder_ / "libFacette.so");
    fs::create_directory_symlink(qnvtest::BinDir() + "/facette", folder_ / "facette");
  }
  void TearDown() override {
    if (library_ != nullptr) {
      FreeLibrary(library_);
    }
  }
  void StartWithLook(const std::string& look) {
    // skin.ini names a look below "facette", with a backslash separator.
    skintest::WriteText(folder_ / "skin.ini", "[skin]\nskin=facette\\" + look + "\n");
    // Only the first start loads the library and calls "1". Later starts call "6", which loads the
    // skin again from the rewritten skin.ini.
    if (library_ == nullptr) {
      library_ = LoadLibraryA((folder_ / "Facette.dll").string().c_str());
      ASSERT_NE(library_, nullptr);
      reinterpret_cast<Start>(GetProcAddress(library_, "1"))();
    } else {
      reinterpret_cast<Start>(GetProcAddress(library_, "6"))();
    }
  }
  // The look's push-button picture at (x, y).
  COLORREF ButtonsBmpPixel(const std::string& look, int x, int y) {
    // The expected pixel is read from the look's own buttons.bmp, so the test holds for any look's
    // picture.
    const std::string path = (folder_ / "facette" / look / "buttons.bmp").string();
    auto bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap goes into a memory DC because GetPixel reads from a DC. The old object is put
    // back before the DC and bitmap are freed.
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return colour;
  }

  fs::path folder_;
  HMODULE library_ = nullptr;
};

TEST_F(SkinVcl, ControlsOfAFormMadeAfterTheStartShowTheLooksCellsInEveryLook) {
  Form before = MakeForm("before");
  StartWithLook("child");
  Form after = MakeForm("after");
  // The class library's check box has type BS_3STATE, which it keeps when made before the start.
  EXPECT_EQ(TypeOf(before.button->Handle), BS_PUSHBUTTON) << "its handle came before \"1\"";
  EXPECT_EQ(TypeOf(before.check->Handle), BS_3STATE);
  for (HWND hwnd : {after.button->Handle(), after.check->Handle(), after.radios[0]->Handle(),
                    after.radios[1]->Handle()}) {
    EXPECT_EQ(TypeOf(hwnd), BS_OWNERDRAW);
  }
  // Focus goes to the form rather than the button, so the probed cell is not the focused one.
  SetFocus(after.form->Handle);
  // The 90-pixel button: the cell's left end, then its tiled middle.
  const HWND button = after.button->Handle;
  // Polled until the first paint; the next two are read at once. x 35 matches column 35, in the
  // tiled middle, and the last pixel, x 89, matches column 71.
  EXPECT_TRUE(PumpUntil([&] { return PixelAt(button, 2, 2) == ButtonsBmpPixel("child", 2, 2); }));
  EXPECT_EQ(PixelAt(button, 35, 2), ButtonsBmpPixel("child", 35, 2));
  EXPECT_EQ(PixelAt(button, 89, 2), ButtonsBmpPixel("child", 71, 2));

  // Setting Checked through the class library shows in the skinned window's BM_GETCHECK.
  after.check->Checked = true;
  EXPECT_EQ(SendMessageA(after.check->Handle, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Setting radio two clears radio one.
  after.radios[1]->Checked = true;
  EXPECT_EQ(SendMessageA(after.radios[1]->Handle, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(after.radios[0]->Handle, BM_GETCHECK, 0, 0), BST_UNCHECKED);

  // Every default look (the class library registers its classes once a process, in the root of
  // its first window: one test holds them all).
  for (const char* look : {"child", "memory", "mature", "foreign"}) {
    SCOPED_TRACE(look);
    // Each look restarts the skin through "6" and gets a new form, whose button must show that
    // look's pixel (2, 2).
    StartWithLook(look);
    Form f = MakeForm(look);
    f.check->Checked = true;
    f.radios[0]->Checked = true;
    EXPECT_TRUE(
        PumpUntil([&] { return PixelAt(f.button->Handle, 2, 2) == ButtonsBmpPixel(look, 2, 2); }));
    qnvuser::testing::Screenshot(std::string("look ") + look);
  }
}

} // namespace
