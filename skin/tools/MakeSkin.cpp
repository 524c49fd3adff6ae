// qnvmakeskin OUTPUT_FOLDER: draws the suite's default skin, one design in four palettes, into
// OUTPUT_FOLDER/child, memory, mature and foreign: each a "velm.skin" (GBK) with its bar
// pictures, caption-button pictures, "buttons.bmp" and "checkbox.bmp". Every picture is drawn
// here with QImage shapes; magenta (0xFF00FF) marks what the window region cuts and what the
// caption buttons and glyphs leave transparent.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <string>

#include "text/Gbk.h"

namespace {

constexpr int kTop = 26; // top bar height
constexpr int kSide = 4; // left, right and bottom bar size
constexpr int kCap = 40; // the top bar's cap widths
constexpr int kBarWidth = 120;
constexpr int kSideHeight = 60;
constexpr int kCorner = 8; // radius of the rounded top corners
constexpr int kButton = 18;
constexpr int kPushCell = 73;
constexpr int kPushHeight = 23;
constexpr int kGlyph = 15;
const QColor kKey(0xFF, 0x00, 0xFF);

struct Palette {
  const char* name;
  QColor active;   // the bars of an active window
  QColor inactive; // and of an inactive one
  QColor light;    // highlights and the buttons' face
  QColor text;     // caption text
};

const Palette kPalettes[] = {
    {"child", QColor(0x3A, 0x7B, 0xD5), QColor(0x8A, 0xA4, 0xC8), QColor(0xDC, 0xEA, 0xFB),
     QColor(0xFF, 0xFF, 0xFF)},
    {"memory", QColor(0x8B, 0x5A, 0x2B), QColor(0xB0, 0x98, 0x80), QColor(0xF3, 0xE6, 0xD2),
     QColor(0xFF, 0xF8, 0xEE)},
    {"mature", QColor(0x3C, 0x3F, 0x46), QColor(0x86, 0x89, 0x90), QColor(0xE2, 0xE4, 0xE8),
     QColor(0xF0, 0xF0, 0xF0)},
    {"foreign", QColor(0x2E, 0x8B, 0x57), QColor(0x8F, 0xB9, 0xA0), QColor(0xDD, 0xF2, 0xE4),
     QColor(0xFF, 0xFF, 0xFF)},
};

bool Save(const QImage& image, const QString& path) {
  // 24-bit BMPs: what every reader of the format takes.
  return image.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
}

// A vertical gradient from the colour, lighter at the top.
void Shade(QPainter& p, const QRect& r, const QColor& colour) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, colour.lighter(135));
  g.setColorAt(1, colour);
  p.fillRect(r, g);
}

// The window's rounded top corners are one circle across the side bar and the top bar's cap:
// a pixel `fromEdge` pixels in from the window's side edge and `y` down is cut when it lies
// outside the circle of radius kCorner in that corner.
bool OutsideCorner(int fromEdge, int y) {
  const double dx = kCorner - fromEdge - 0.5;
  const double dy = kCorner - y - 0.5;
  return dx > 0 && dy > 0 && dx * dx + dy * dy > kCorner * kCorner;
}

// The top bar: active above inactive (two pieces); its caps continue the corners' circle.
QImage TopBar(const Palette& pal) {
  QImage image(kBarWidth, 2 * kTop, QImage::Format_RGB32);
  QPainter p(&image);
  for (int piece = 0; piece < 2; ++piece) {
    const QColor colour = piece == 0 ? pal.active : pal.inactive;
    QRect r(0, piece * kTop, kBarWidth, kTop);
    Shade(p, r, colour);
    p.setPen(colour.lighter(160));
    p.drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
    p.setPen(colour.darker(130));
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  }
  p.end();
  for (int piece = 0; piece < 2; ++piece) {
    for (int y = 0; y < kCorner; ++y) {
      for (int x = 0; x < kBarWidth; ++x) {
        // The bar starts kSide in from the window's edge at either end.
        const int fromEdge = kSide + std::min(x, kBarWidth - 1 - x);
        if (OutsideCorner(fromEdge, y)) {
          image.setPixelColor(x, piece * kTop + y, kKey);
        }
      }
    }
  }
  return image;
}

// A side bar (pieces side by side) or the bottom bar (pieces one above the other).
QImage SideBar(const Palette& pal, bool sideBySide, int length, bool outerRight = false) {
  QImage image = sideBySide ? QImage(2 * kSide, length, QImage::Format_RGB32)
                            : QImage(length, 2 * kSide, QImage::Format_RGB32);
  QPainter p(&image);
  for (int piece = 0; piece < 2; ++piece) {
    const QColor colour = piece == 0 ? pal.active : pal.inactive;
    QRect r = sideBySide ? QRect(piece * kSide, 0, kSide, length)
                         : QRect(0, piece * kSide, length, kSide);
    p.fillRect(r, colour);
    p.setPen(colour.darker(140));
    if (sideBySide) {
      const int x = outerRight ? r.right() : r.left();
      p.drawLine(x, r.top(), x, r.bottom());
    } else {
      p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }
  }
  return image;
}

// The left and right bars hold the corners' circle in their first rows.
void CutTopCorner(QImage& image, bool left) {
  for (int piece = 0; piece < 2; ++piece) {
    for (int y = 0; y < kCorner; ++y) {
      for (int x = 0; x < kSide; ++x) {
        if (OutsideCorner(left ? x : kSide - 1 - x, y)) {
          image.setPixelColor(piece * kSide + x, y, kKey);
        }
      }
    }
  }
}

enum class Glyph { Minimise, Maximise, Close, Restore };

// A caption button: three pictures side by side (normal, pressed, hover), magenta around a disc.
QImage CaptionButton(const Palette& pal, Glyph glyph) {
  QImage image(3 * kButton, kButton, QImage::Format_RGB32);
  image.fill(kKey);
  QPainter p(&image);
  for (int state = 0; state < 3; ++state) {
    QRect r(state * kButton + 1, 1, kButton - 2, kButton - 2);
    QColor face = glyph == Glyph::Close ? QColor(0xC8, 0x3C, 0x32) : pal.active.lighter(125);
    if (state == 1) {
      face = face.darker(130);
    } else if (state == 2) {
      face = face.lighter(125);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRect(r);
    p.setPen(QPen(pal.text, 2));
    const QRect g = r.adjusted(4, 4, -4, -4);
    switch (glyph) {
    case Glyph::Minimise:
      p.drawLine(g.left(), g.bottom(), g.right(), g.bottom());
      break;
    case Glyph::Maximise:
      p.setBrush(Qt::NoBrush);
      p.drawRect(g);
      break;
    case Glyph::Close:
      p.drawLine(g.topLeft(), g.bottomRight());
      p.drawLine(g.topRight(), g.bottomLeft());
      break;
    case Glyph::Restore:
      p.setBrush(Qt::NoBrush);
      p.drawRect(g.adjusted(3, 0, 0, -3));
      p.drawRect(g.adjusted(0, 3, -3, 0));
      break;
    }
  }
  return image;
}

// Five push-button cells of 73 pixels: normal, hot, pressed, focused, disabled.
QImage PushButtons(const Palette& pal) {
  QImage image(5 * kPushCell, kPushHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  for (int cell = 0; cell < 5; ++cell) {
    QRect r(cell * kPushCell, 0, kPushCell, kPushHeight);
    QColor face = pal.light;
    QColor edge = pal.active;
    if (cell == 1) {
      face = face.lighter(106);
    } else if (cell == 2) {
      face = face.darker(112);
    } else if (cell == 4) {
      face = QColor(0xE6, 0xE6, 0xE6);
      edge = QColor(0xA0, 0xA0, 0xA0);
    }
    Shade(p, r.adjusted(1, 1, -1, -1), face);
    p.setPen(edge);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (cell == 3) {
      p.setPen(edge.lighter(130));
      p.drawRect(r.adjusted(1, 1, -2, -2));
    }
  }
  return image;
}

// The 4 × 4 grid of 15-pixel glyphs: columns normal, hot, pressed, disabled; rows radio clear,
// radio set, check box clear, check box set.
QImage CheckGlyphs(const Palette& pal) {
  QImage image(4 * kGlyph, 4 * kGlyph, QImage::Format_RGB32);
  image.fill(kKey);
  QPainter p(&image);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      QRect r(column * kGlyph + 1, row * kGlyph + 1, kGlyph - 3, kGlyph - 3);
      QColor face = column == 1   ? pal.light.lighter(106)
                    : column == 2 ? pal.light.darker(115)
                    : column == 3 ? QColor(0xE6, 0xE6, 0xE6)
                                  : QColor(Qt::white);
      QColor edge = column == 3 ? QColor(0xA0, 0xA0, 0xA0) : pal.active;
      p.setPen(edge);
      p.setBrush(face);
      if (row < 2) {
        p.drawEllipse(r);
        if (row == 1) {
          p.setPen(Qt::NoPen);
          p.setBrush(edge);
          p.drawEllipse(r.adjusted(3, 3, -3, -3));
        }
      } else {
        p.drawRect(r);
        if (row == 3) {
          p.setPen(QPen(edge, 2));
          p.drawLine(r.left() + 2, r.center().y(), r.center().x(), r.bottom() - 2);
          p.drawLine(r.center().x(), r.bottom() - 2, r.right() - 2, r.top() + 2);
        }
      }
    }
  }
  return image;
}

std::string SkinFile(const Palette& pal) {
  auto colour = [](const QColor& c) {
    return std::to_string(c.red() | (c.green() << 8) | (c.blue() << 16));
  };
  std::string text;
  text += "[maininfo]\r\nbuttons=4\r\nbuttonimages=0\r\nRectCount=0\r\n\r\n";
  const char* kButtons[] = {"min.bmp", "max.bmp", "close.bmp", "restore.bmp"};
  const int kActions[] = {1, 0, 2, 3};
  const int kRightEdge[] = {3 * kButton + 8, 2 * kButton + 6, kButton + 4, 2 * kButton + 6};
  for (int n = 0; n < 4; ++n) {
    text += "[button" + std::to_string(n) + "]\r\naction=" + std::to_string(kActions[n]) +
            "\r\nx=" + std::to_string(kRightEdge[n]) +
            "\r\ny=4\r\nAlign=1\r\nbuttonimage=" + kButtons[n] + "\r\n\r\n";
  }
  text +=
      "[title]\r\nfontname=宋体\r\nfontsize=9\r\nfontcharset=134\r\ncolor1=" + colour(pal.text) +
      "\r\ncolor2=" + colour(pal.light) + "\r\ncolor3=" + colour(pal.active.darker(150)) +
      "\r\ncolor4=" + colour(pal.inactive.darker(130)) + "\r\nbackcolor=" + colour(pal.active) +
      "\r\ncaptionshadow=1\r\nDrawmode=0\r\nalign=0\r\nleft=6\r\ntop=7\r\nright=80\r\n\r\n";
  text += "[button]\r\nfontname=宋体\r\nfontsize=9\r\nfontcharset=134\r\nusedlgcolor=0\r\n"
          "dlgcolor=12632256\r\n\r\n";
  text += "[bmps]\r\ntopbmp=top.bmp\r\ntopbmps=2\r\ntopbmp1=" + std::to_string(kCap) +
          "\r\ntopbmp2=" + std::to_string(kCap) +
          "\r\ntopmode=0\r\nleftbmp=left.bmp\r\nleftbmps=2\r\nleftbmp1=" + std::to_string(kCorner) +
          "\r\nleftbmp2=0\r\nleftmode=1\r\nrightbmp=right.bmp\r\nrightbmps=2\r\nrightbmp1=" +
          std::to_string(kCorner) +
          "\r\nrightbmp2=0\r\nrightmode=1\r\nbottombmp=bottom.bmp\r\nbottombmps=2\r\n"
          "bottombmp1=0\r\nbottombmp2=0\r\nBottommode=1\r\n";
  return text;
}

bool MakeLook(const QString& root, const Palette& pal) {
  QDir dir(root);
  if (!dir.mkpath(pal.name)) {
    return false;
  }
  const QString folder = dir.filePath(pal.name) + "/";
  QImage left = SideBar(pal, true, kSideHeight);
  QImage right = SideBar(pal, true, kSideHeight, true);
  CutTopCorner(left, true);
  CutTopCorner(right, false);
  bool ok = Save(TopBar(pal), folder + "top.bmp") && Save(left, folder + "left.bmp") &&
            Save(right, folder + "right.bmp") &&
            Save(SideBar(pal, false, kBarWidth), folder + "bottom.bmp") &&
            Save(CaptionButton(pal, Glyph::Minimise), folder + "min.bmp") &&
            Save(CaptionButton(pal, Glyph::Maximise), folder + "max.bmp") &&
            Save(CaptionButton(pal, Glyph::Close), folder + "close.bmp") &&
            Save(CaptionButton(pal, Glyph::Restore), folder + "restore.bmp") &&
            Save(PushButtons(pal), folder + "buttons.bmp") &&
            Save(CheckGlyphs(pal), folder + "checkbox.bmp");
  QFile skin(folder + "velm.skin");
  const std::string gbk = text::GbkFromUtf8(SkinFile(pal));
  return ok && skin.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         skin.write(gbk.data(), static_cast<qint64>(gbk.size())) == static_cast<qint64>(gbk.size());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qnvmakeskin OUTPUT_FOLDER\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (const Palette& pal : kPalettes) {
    if (!MakeLook(root, pal)) {
      std::fprintf(stderr, "qnvmakeskin: cannot write the look %s under %s\n", pal.name, argv[1]);
      return 1;
    }
  }
  return 0;
}
