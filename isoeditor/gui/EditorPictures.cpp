// The editor's pictures, drawn here pixel by pixel and written as the BMP, ICO and CUR files
// the resource table names: a disc for the program, two folders and a disc for the folder tree,
// a pointing hand, the toolbar's strip and the About box's picture.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "isoeditor/gui/Resources.h"

namespace editor {

namespace {

using Pixel = std::function<std::uint32_t(int x, int y)>; // 0xAARRGGBB

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool WriteBmp(const std::string& path, int width, int height, const Pixel& pixel) {
  std::uint32_t row = static_cast<std::uint32_t>((width * 3 + 3) & ~3);
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + row * static_cast<std::uint32_t>(height));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  for (int i = 0; i < 6; ++i) {
    Put32(out, 0);
  }
  for (int y = height - 1; y >= 0; --y) {
    std::size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = pixel(x, y);
      out.push_back(static_cast<std::uint8_t>(p));
      out.push_back(static_cast<std::uint8_t>(p >> 8));
      out.push_back(static_cast<std::uint8_t>(p >> 16));
    }
    out.resize(start + row, 0);
  }
  return WriteFile(path, out);
}

// An .ico (type 1) or .cur (type 2, the hot spot in the directory) of one 32-bit image.
bool WriteIcon(const std::string& path, int side, const Pixel& pixel, std::uint16_t type = 1,
               int hotX = 0, int hotY = 0) {
  std::uint32_t maskRow = static_cast<std::uint32_t>(((side + 31) / 32) * 4);
  std::uint32_t imageBytes =
      40 + static_cast<std::uint32_t>(side * side * 4) + maskRow * static_cast<std::uint32_t>(side);
  std::vector<std::uint8_t> out;
  Put16(out, 0);
  Put16(out, type);
  Put16(out, 1);
  out.push_back(static_cast<std::uint8_t>(side));
  out.push_back(static_cast<std::uint8_t>(side));
  out.push_back(0);
  out.push_back(0);
  Put16(out, type == 2 ? static_cast<std::uint32_t>(hotX) : 1);
  Put16(out, type == 2 ? static_cast<std::uint32_t>(hotY) : 32);
  Put32(out, imageBytes);
  Put32(out, 22);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(side));
  Put32(out, static_cast<std::uint32_t>(side * 2));
  Put16(out, 1);
  Put16(out, 32);
  for (int i = 0; i < 6; ++i) {
    Put32(out, 0);
  }
  for (int y = side - 1; y >= 0; --y) {
    for (int x = 0; x < side; ++x) {
      std::uint32_t p = pixel(x, y);
      Put32(out, p);
    }
  }
  for (int y = side - 1; y >= 0; --y) {
    std::vector<std::uint8_t> bits(maskRow, 0);
    for (int x = 0; x < side; ++x) {
      if ((pixel(x, y) >> 24) == 0) {
        bits[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return WriteFile(path, out);
}

constexpr std::uint32_t kClear = 0x00000000;

std::uint32_t DiscPixel(double x, double y, double radius) {
  double d = std::hypot(x, y);
  if (d > radius) {
    return kClear;
  }
  if (d < radius * 0.12) {
    return kClear;
  }
  if (d < radius * 0.3) {
    return 0xFFB0B8C8;
  }
  // A rainbow sheen by angle, as a pressed disc shows in the light.
  double angle = std::atan2(y, x);
  auto c = static_cast<std::uint32_t>(180 + 60 * std::sin(angle * 2));
  auto b = static_cast<std::uint32_t>(200 + 50 * std::cos(angle * 3));
  return 0xFF000000u | (c << 16) | (0xD0u << 8) | b;
}

Pixel Disc(int side) {
  return [side](int x, int y) {
    double h = side / 2.0;
    return DiscPixel(x + 0.5 - h, y + 0.5 - h, h - 0.5);
  };
}

Pixel Folder(int side, bool open) {
  return [side, open](int x, int y) -> std::uint32_t {
    double u = side / 16.0;
    double fx = x / u;
    double fy = y / u;
    bool tab = fx >= 1 && fx < 7 && fy >= 2.5 && fy < 4.5;
    bool body = fx >= 1 && fx < 15 && fy >= 4 && fy < 14;
    if (open && fy >= 7 && fy < 14 && fx >= 2 + (14 - fy) * 0.3 && fx < 16 - (14 - fy) * 0.1) {
      return 0xFFF8DC78; // the open front
    }
    if (tab || body) {
      bool edge = fx < 1.8 || fx >= 14.2 || fy < 3.2 || fy >= 13.2;
      return edge ? 0xFF9C7A1C : 0xFFF2C94C;
    }
    return kClear;
  };
}

Pixel Hand() {
  return [](int x, int y) -> std::uint32_t {
    bool finger = x >= 10 && x < 14 && y >= 2 && y < 16;
    bool palm = x >= 6 && x < 24 && y >= 14 && y < 28;
    if (!finger && !palm) {
      return kClear;
    }
    bool edge = (finger && (x == 10 || x == 13 || y == 2)) ||
                (palm && (x == 6 || x == 23 || y == 27 || (y == 14 && x >= 14)));
    return edge ? 0xFF000000 : 0xFFFFFFFF;
  };
}

// The strip of the toolbar's ten buttons on the grey that stands for clear.
std::uint32_t ToolbarPixel(int x, int y) {
  int button = x / 24;
  int bx = x % 24;
  constexpr std::uint32_t kGrey = 0xFFC0C0C0;
  if (bx < 3 || bx >= 21 || y < 3 || y >= 21) {
    return kGrey;
  }
  switch (button) {
  case 0: // new: a page
    return (bx >= 6 && bx < 18) ? (bx == 6 || bx == 17 || y == 3 || y == 20 ? 0xFF404040 : 0xFFFFFFFF) : kGrey;
  case 1: // open: a folder
    return Folder(18, true)(bx - 3, y - 3) == kClear ? kGrey : Folder(18, true)(bx - 3, y - 3);
  case 2: // save: a disc
  case 3: // expand
    return DiscPixel(bx - 12, y - 12, 8.5) == kClear ? kGrey : DiscPixel(bx - 12, y - 12, 8.5);
  case 4: // add files: a page with a plus
  case 5: // add folder
  case 6: { // add folder contents
    bool plus = (bx >= 11 && bx < 14 && y >= 6 && y < 18) || (y >= 10 && y < 13 && bx >= 6 && bx < 19);
    return plus ? 0xFF2E8B2E : (button == 4 ? 0xFFFFFFFF : 0xFFF2C94C);
  }
  case 7: { // delete: a cross
    int a = bx - y;
    int b = bx + y - 24;
    return (a >= -1 && a <= 1) || (b >= -1 && b <= 1) ? 0xFFC02020 : kGrey;
  }
  case 8: // up: an arrow
    return (y >= 6 && y < 18 && std::abs(bx - 12) <= (y < 12 ? y - 6 : 2)) ? 0xFF2050A0 : kGrey;
  default: // view: four squares
    return ((bx / 4) % 2 == 1 && (y / 4) % 2 == 1) ? 0xFF2050A0 : kGrey;
  }
}

// The About picture: a blue evening with a disc and the program's name drawn as bars.
std::uint32_t WelcomePixel(int x, int y) {
  std::uint32_t disc = DiscPixel(x - 370.0, y - 150.0, 90);
  if (disc != kClear) {
    return disc;
  }
  // The link's rectangle (78, 245)-(134, 262) is framed, as a button-like spot.
  if (x >= 78 && x < 134 && y >= 245 && y < 262) {
    return (x == 78 || x == 133 || y == 245 || y == 261) ? 0xFFFFFFFF : 0xFF3050A0;
  }
  auto blue = static_cast<std::uint32_t>(120 + y * 100 / 326);
  auto green = static_cast<std::uint32_t>(40 + y * 60 / 326);
  return 0xFF000000u | (20u << 16) | (green << 8) | blue;
}

} // namespace

bool WriteEditorPictures(const std::string& hostFolder) {
  std::string folder = hostFolder;
  if (folder.empty() || folder.back() != '/') {
    folder += '/';
  }
  ::mkdir(folder.c_str(), 0755);
  ::mkdir((folder + "images").c_str(), 0755);
  return WriteIcon(folder + "DiscForge.ico", 32, Disc(32)) &&
         WriteIcon(folder + "openfolder.ico", 16, Folder(16, true)) &&
         WriteIcon(folder + "folder.ico", 16, Folder(16, false)) &&
         WriteIcon(folder + "disc.ico", 16, Disc(16)) &&
         WriteIcon(folder + "link.cur", 32, Hand(), 2, 11, 2) &&
         WriteBmp(folder + "toolbar.bmp", 240, 24, ToolbarPixel) &&
         WriteBmp(folder + "images/welcome.bmp", 478, 326, WelcomePixel);
}

} // namespace editor
