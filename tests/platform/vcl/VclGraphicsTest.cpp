// Fonts and colours that follow the parent, labels and images painted by their parent.
#include <QFont>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::Click;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;

// Builds a shown top-level form at 100,100, sized 320 by 240, in the given colour or clBtnFace;
// the caller owns it.
std::unique_ptr<TForm> ShownForm(TColor color = clBtnFace) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 320, 240);
  form->Color = color;
  form->Show();
  return form;
}

QImage Grab(TWinControl* control) {
  // Grabs the Qt widget behind the control's client area, so the image holds what the control and
  // its children painted, in client coordinates; RGB32 lets Pixel read plain channels.
  return qnvuser::ClientOf(control->Handle)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

DWORD Pixel(const QImage& image, int x, int y) {
  QRgb p = image.pixel(x, y);
  // Repacks the Qt colour as a GDI RGB value so it compares directly with ColorToRGB results and
  // RGB literals.
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

// How many pixels of a rectangle are not of the colour.
int Other(const QImage& image, const RECT& r, TColor color) {
  // The rectangle is half-open, excluding right and bottom, and an empty one gives 0; ColorToRGB
  // turns system colours such as clBtnFace into plain RGB.
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      n += Pixel(image, x, y) != ColorToRGB(color) ? 1 : 0;
    }
  }
  return n;
}

SIZE Extent(TFont* font, const std::string& text) {
  // Measures on the screen device context with the font's handle selected, giving the GDI size
  // that auto-sized labels are checked against.
  HDC dc = GetDC(nullptr);
  SelectObject(dc, font->Handle);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ReleaseDC(nullptr, dc);
  return size;
}

TEST(VclGraphics, FontSizeAndHeightAtNinetySixPixelsPerInch) {
  TFont font;
  struct Case {
    int size;
    int height;
  } const kCases[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {18, -24}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    font.Size = c.size;
    EXPECT_EQ(font.Height, c.height);
    font.Height = c.height;
    EXPECT_EQ(font.Size, c.size);
  }
  // Fonts alike share a handle; a change makes another.
  TFont other;
  // After Assign both fonts match, so they are expected to share one handle; changing only the
  // style must give a distinct one.
  other.Assign(font);
  EXPECT_EQ(other.Handle, font.Handle);
  other.Style = fsBold;
  EXPECT_NE(other.Handle, font.Handle);
}

TEST(VclGraphics, ParentFontAndParentColorFollowUntilTheControlSetsItsOwn) {
  auto form = ShownForm();
  auto* panel = new TPanel(form.get());
  panel->Parent = form.get();
  auto* label = new TLabel(form.get());
  label->Parent = panel;
  auto* button = new TButton(form.get());
  button->Parent = panel;
  auto* own = new TButton(form.get());
  own->Parent = panel;
  // Giving the button its own size is expected to clear ParentFont, so later form font changes
  // pass it by.
  own->Font->Size = 20;
  EXPECT_FALSE(own->ParentFont);

  form->Font->Name = "宋体";
  form->Font->Size = 12;
  form->Font->Color = clRed;
  // The label and the button sit on the panel, so the form's change reaches them through two
  // levels.
  for (TControl* c : std::vector<TControl*>{panel, label, button}) {
    EXPECT_TRUE(c->ParentFont);
    EXPECT_EQ(c->Font->Size, 12);
    EXPECT_EQ(c->Font->Name, String("宋体"));
    EXPECT_EQ(c->Font->Color, clRed);
  }
  EXPECT_EQ(own->Font->Size, 20);
  // The windowed children heard of it through WM_SETFONT.
  EXPECT_EQ(SendMessageA(button->Handle, WM_GETFONT, 0, 0),
            reinterpret_cast<LRESULT>(HFONT(button->Font->Handle)));
  // The Qt widget font follows the VCL font: 12 points at 96 pixels per inch is 16 pixels, and
  // own's 20 points is 26.67, rounded to 27.
  EXPECT_EQ(qnvuser::WidgetOf(button->Handle)->font().pixelSize(), 16);
  EXPECT_EQ(qnvuser::WidgetOf(own->Handle)->font().pixelSize(), 27);
  own->ParentFont = true;
  EXPECT_EQ(own->Font->Size, 12);
  EXPECT_EQ(qnvuser::WidgetOf(own->Handle)->font().pixelSize(), 16);

  // A panel keeps its own colour; a label takes its parent's until it has its own.
  form->Color = clWhite;
  EXPECT_FALSE(panel->ParentColor);
  EXPECT_EQ(panel->Color, clBtnFace);
  EXPECT_TRUE(label->ParentColor);
  EXPECT_EQ(label->Color, clBtnFace);
  panel->Color = clYellow;
  EXPECT_EQ(label->Color, clYellow);
  // Assigning a colour clears ParentColor; panel changes then skip the label until ParentColor is
  // set again.
  label->Color = clBlue;
  EXPECT_FALSE(label->ParentColor);
  panel->Color = clLime;
  EXPECT_EQ(label->Color, clBlue);
  label->ParentColor = true;
  EXPECT_EQ(label->Color, clLime);
  EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(COLOR_BTNFACE));
}

TEST(VclGraphics, LabelsAutoSizeToTheirCaptionWithoutTheMnemonicMark) {
  auto form = ShownForm();
  auto* label = new TLabel(form.get());
  label->Parent = form.get();
  label->SetBounds(10, 10, 200, 40);
  label->Caption = "&File";
  // With ShowAccelChar on, the ampersand marks a mnemonic and is not drawn, so the label fits
  // "File"; with it off, the ampersand counts as text.
  SIZE file = Extent(label->Font, "File");
  EXPECT_EQ(label->Width, file.cx);
  EXPECT_EQ(label->Height, file.cy);
  label->ShowAccelChar = false;
  EXPECT_EQ(label->Width, Extent(label->Font, "&File").cx);
  label->Caption = "";
  EXPECT_EQ(label->Height, file.cy) << "an empty caption is one line high";

  // A right-justified label keeps its right edge.
  auto* right = new TLabel(form.get());
  right->Parent = form.get();
  right->Alignment = TAlignment::taRightJustify;
  right->SetBounds(100, 50, 150, 20);
  right->Caption = "File";
  // SetBounds put the right edge at 100 plus 150, 250; auto-sizing narrows the label from the left
  // and keeps that edge.
  EXPECT_EQ(right->Left + right->Width, 250);

  // Word wrap breaks inside the width and grows downwards; without AutoSize nothing moves.
  auto* wrapped = new TLabel(form.get());
  wrapped->Parent = form.get();
  wrapped->SetBounds(10, 80, 60, 20);
  wrapped->WordWrap = true;
  wrapped->Caption = "复制 光盘 映像 到 硬盘";
  EXPECT_LE(wrapped->Width, 60);
  // The words need at least three lines within 60 pixels, so the height must reach three line
  // heights.
  EXPECT_GE(wrapped->Height, 3 * file.cy);
  auto* fixed = new TLabel(form.get());
  fixed->Parent = form.get();
  fixed->AutoSize = false;
  fixed->SetBounds(10, 200, 30, 12);
  fixed->Caption = "一段很长的说明文字";
  EXPECT_EQ(fixed->Width, 30);
  EXPECT_EQ(fixed->Height, 12);
  // right follows the form's font through ParentFont, so the larger font makes it taller while its
  // right edge stays at 250.
  form->Font->Size = 18;
  EXPECT_GT(right->Height, file.cy) << "a new font sizes it again";
  EXPECT_EQ(right->Left + right->Width, 250);
}

TEST(VclGraphics, ParentsPaintTheirLabelsInTheLabelsRectangles) {
  auto form = ShownForm(clWhite);
  auto* panel = new TPanel(form.get());
  panel->Parent = form.get();
  // The panel spans x 150 to 300, clear of the labels at x 10 to 130.
  panel->SetBounds(150, 10, 150, 100);
  panel->BevelOuter = TPanelBevel::bvNone;
  panel->Color = clYellow;
  struct Case {
    const char* name;
    TAlignment alignment;
    bool transparent;
  } const kCases[] = {
      {"left", TAlignment::taLeftJustify, false},
      {"centred", TAlignment::taCenter, false},
      {"right", TAlignment::taRightJustify, false},
      {"transparent", TAlignment::taLeftJustify, true},
  };
  std::vector<TLabel*> labels;
  int top = 10;
  for (const Case& c : kCases) {
    auto* label = new TLabel(form.get());
    label->Parent = form.get();
    label->AutoSize = false;
    // Labels 120 wide at tops 10, 40, 70 and 100 leave a 10-pixel white gap under each.
    label->SetBounds(10, top, 120, 20);
    label->Caption = "确定";
    label->Color = clRed;
    label->Alignment = c.alignment;
    label->Transparent = c.transparent;
    labels.push_back(label);
    top += 30;
  }
  auto* onPanel = new TLabel(form.get());
  onPanel->Parent = panel;
  onPanel->AutoSize = false;
  onPanel->SetBounds(10, 10, 60, 20);
  onPanel->Caption = "光盘";
  onPanel->ParentColor = true;

  QImage image = Grab(form.get());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    TLabel* l = labels[i];
    RECT whole{l->Left, l->Top, l->Left + l->Width, l->Top + l->Height};
    // A transparent label shows the form's white, so it is checked against white instead of red.
    TColor ground = c.transparent ? clWhite : clRed;
    // The background everywhere but under the text; the text itself in the label's third.
    int inked = Other(image, whole, ground);
    EXPECT_GT(inked, 10);
    // Width 120 gives third 40, splitting at form x 50 and 90; left text may ink only the first
    // part, centred the middle, right the last.
    int third = l->Width / 3;
    RECT parts[3] = {{whole.left, whole.top, whole.left + third, whole.bottom},
                     {whole.left + third, whole.top, whole.left + 2 * third, whole.bottom},
                     {whole.left + 2 * third, whole.top, whole.right, whole.bottom}};
    int expected = c.alignment == TAlignment::taCenter         ? 1
                   : c.alignment == TAlignment::taRightJustify ? 2
                                                               : 0;
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(p);
      if (p == expected) {
        continue;
      }
      EXPECT_EQ(Other(image, parts[p], ground), 0) << "text outside its alignment";
    }
    // Nothing of the label leaks out of its rectangle.
    RECT below{whole.left, whole.bottom, whole.right, whole.bottom + 5};
    EXPECT_EQ(Other(image, below, clWhite), 0);
  }
  QImage onPanelImage = Grab(panel);
  // In panel coordinates 5,5 is outside onPanel, and 69,29 is onPanel's bottom-right pixel, which
  // with ParentColor must show yellow, not red.
  EXPECT_EQ(Pixel(onPanelImage, 5, 5), ColorToRGB(clYellow));
  EXPECT_EQ(Pixel(onPanelImage, 69, 29), ColorToRGB(clYellow)) << "the label in its parent's";
  EXPECT_GT(Other(onPanelImage, RECT{10, 10, 70, 30}, clYellow), 10);
  qnvuser::testing::Screenshot("labels");
}

// A form that notes the rectangles its paint events cover.
class TNotingForm : public TForm {
public:
  using TForm::TForm;
  std::vector<RECT> painted;

protected:
  // Records the update rectangle from BeginPaint, then passes the message on to the default
  // handling.
  void WMPaint(TMessage& m) {
    PAINTSTRUCT ps{};
    BeginPaint(GetHandle(), &ps);
    painted.push_back(ps.rcPaint);
    EndPaint(GetHandle(), &ps);
    DefaultHandler(&m);
  }

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(WM_PAINT, TMessage, WMPaint)
  END_MESSAGE_MAP(TForm)
};

TEST(VclGraphics, InvalidatingALabelRepaintsItsRectangleOfTheParent) {
  auto form = std::make_unique<TNotingForm>(nullptr);
  form->SetBounds(100, 100, 320, 240);
  auto* label = new TLabel(form.get());
  label->Parent = form.get();
  label->SetBounds(40, 30, 50, 20);
  label->AutoSize = false;
  label->Caption = "光盘";
  form->Show();
  // Waits for the first paint after Show, then pumps a while longer so paints from showing are
  // drained before clearing.
  ASSERT_TRUE(PumpUntil([&] { return !form->painted.empty(); }));
  PumpUntil([] { return false; }, 200);
  form->painted.clear();
  // A label has no window, so invalidating it must mark its bounds on the form: 40,30 plus 50 by
  // 20 gives 40,30 to 90,50.
  label->Invalidate();
  ASSERT_TRUE(PumpUntil([&] { return !form->painted.empty(); }));
  RECT r = form->painted.front();
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right, 90);
  EXPECT_EQ(r.bottom, 50);
}

void SaveBitmap(const std::string& name, const char* format, int width, int height, QRgb fill,
                QRgb bottomLeft) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(fill);
  // The bottom-left pixel gets its own colour so tests can find it after drawing.
  image.setPixel(0, height - 1, bottomLeft);
  ASSERT_TRUE(image.save(QString::fromStdString(Root().DriveC(name)), format));
}

TEST(VclGraphics, ImagesLoadBitmapsKeepTheOldPictureOnFailureAndPaint) {
  SaveBitmap("disc.bmp", "BMP", 20, 10, qRgb(0, 0, 255), qRgb(255, 0, 255));
  // fake.bmp holds PNG data behind a .bmp name and disc.png is a real PNG; both should fail as
  // EInvalidGraphic, while a missing file fails to open.
  SaveBitmap("fake.bmp", "PNG", 20, 10, qRgb(0, 255, 0), qRgb(0, 255, 0));
  SaveBitmap("disc.png", "PNG", 20, 10, qRgb(0, 255, 0), qRgb(0, 255, 0));
  auto form = ShownForm(clWhite);
  auto* image = new TImage(form.get());
  image->Parent = form.get();
  image->SetBounds(10, 10, 60, 40);
  int clicks = 0;
  std::vector<POINT> moves;
  image->OnClick = [&](TObject*) { ++clicks; };
  image->OnMouseMove = [&](TObject*, TShiftState, int x, int y) { moves.push_back({x, y}); };

  image->Picture->LoadFromFile("C:\\disc.bmp");
  EXPECT_EQ(image->Picture->Width, 20);
  EXPECT_EQ(image->Picture->Height, 10);
  struct Bad {
    const char* file;
    bool open; // EFOpenError, else EInvalidGraphic
  } const kBad[] = {{"C:\\missing.bmp", true}, {"C:\\fake.bmp", false}, {"C:\\disc.png", false}};
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.file);
    if (b.open) {
      EXPECT_THROW(image->Picture->LoadFromFile(b.file), EFOpenError);
    } else {
      EXPECT_THROW(image->Picture->LoadFromFile(b.file), EInvalidGraphic);
    }
    EXPECT_EQ(image->Picture->Width, 20) << "the old picture stays";
  }

  QImage plain = Grab(form.get());
  EXPECT_EQ(Pixel(plain, 15, 15), RGB(0, 0, 255));
  // The image is at 10,10 and the picture is unscaled at its top-left, so picture pixel 0,9 lands
  // at 10,19 and, without Transparent, stays magenta; x 35 is past the picture's edge at 30.
  EXPECT_EQ(Pixel(plain, 10, 19), RGB(255, 0, 255)) << "the bottom-left pixel, opaque";
  EXPECT_EQ(Pixel(plain, 35, 15), RGB(255, 255, 255)) << "outside the picture";

  image->Transparent = true;
  image->Stretch = true;
  QImage stretched = Grab(form.get());
  // Over 60 by 40, each picture pixel covers 3 by 4 form pixels, so pixel 0,9 fills x 10 to 12, y
  // 46 to 49, where 11,48 shows the form's white through the key colour; x 75 is past the
  // control's edge at 70.
  EXPECT_EQ(Pixel(stretched, 60, 40), RGB(0, 0, 255)) << "stretched over the control";
  EXPECT_EQ(Pixel(stretched, 11, 48), RGB(255, 255, 255)) << "the key colour shows the parent";
  EXPECT_EQ(Pixel(stretched, 75, 15), RGB(255, 255, 255)) << "clipped to the control";

  image->Stretch = false;
  image->Center = true;
  QImage centred = Grab(form.get());
  // Centring 20 by 10 in 60 by 40 offsets the picture by 20,15, spanning form x 30 to 50 and y 25
  // to 35.
  EXPECT_EQ(Pixel(centred, 40, 30), RGB(0, 0, 255));
  EXPECT_EQ(Pixel(centred, 15, 15), RGB(255, 255, 255));

  image->AutoSize = true;
  EXPECT_EQ(image->Width, 20);
  EXPECT_EQ(image->Height, 10);

  HWND window = form->Handle;
  // The form receives 15,15, and the image, at origin 10,10, should get 5,5.
  SendMessageA(window, WM_MOUSEMOVE, 0, MAKELONG(15, 15));
  Click(window, POINT{15, 15});
  EXPECT_EQ(clicks, 1);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().x, 5);
  EXPECT_EQ(moves.back().y, 5);
  // 200,150 lies outside the 20 by 10 image at 10,10, so OnClick must not fire.
  Click(window, POINT{200, 150});
  EXPECT_EQ(clicks, 1) << "a click beside the image is the form's";
}

TEST(VclGraphics, AFormWithLabelsAndAnImageForAHumanLook) {
  SaveBitmap("logo.bmp", "BMP", 48, 48, qRgb(30, 90, 200), qRgb(255, 0, 255));
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 360, 220);
  form->Caption = "映像属性";
  form->Font->Name = "宋体";
  form->Font->Size = 9;
  auto* top = new TPanel(form.get());
  top->Parent = form.get();
  // Aligned to the top, the panel starts at the form's 0,0, so its coordinates match the form's.
  top->Align = TAlign::alTop;
  top->Height = 64;
  top->Caption = "";
  auto* logo = new TImage(form.get());
  logo->Parent = top;
  logo->SetBounds(8, 8, 48, 48);
  logo->Transparent = true;
  logo->Picture->LoadFromFile("C:\\logo.bmp");
  auto* title = new TLabel(form.get());
  title->Parent = top;
  title->SetBounds(64, 12, 200, 20);
  title->Font->Size = 12;
  title->Font->Style = fsBold;
  title->Caption = "光盘映像";
  auto* hint = new TLabel(form.get());
  hint->Parent = top;
  hint->SetBounds(64, 36, 280, 20);
  hint->Font->Color = clGray;
  hint->Caption = "C:\\映像\\disc 1.qni";
  const char* rows[][2] = {{"类别(&C):", "游戏"}, {"大小:", "650 MB"}, {"说明:", "无"}};
  int y = 76;
  for (const auto& row : rows) {
    auto* name = new TLabel(form.get());
    name->Parent = form.get();
    name->Alignment = TAlignment::taRightJustify;
    name->SetBounds(8, y, 80, 20);
    name->Caption = row[0];
    auto* value = new TLabel(form.get());
    value->Parent = form.get();
    value->SetBounds(96, y, 200, 20);
    value->Caption = row[1];
    y += 24;
  }
  auto* ok = new TButton(form.get());
  ok->Parent = form.get();
  ok->SetBounds(270, 160, 75, 25);
  ok->Caption = "确定";
  form->Show();
  QImage image = Grab(form.get());
  // 8 plus 24 is the logo's centre, far from its bottom-left key pixel, so the fill colour must
  // show despite Transparent.
  EXPECT_EQ(Pixel(image, 8 + 24, 8 + 24), RGB(30, 90, 200));
  qnvuser::testing::Screenshot("image properties");
}

} // namespace
