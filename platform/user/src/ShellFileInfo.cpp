// SHGetFileInfoA: type names from the MIME database, icons from the icon theme (a drawn page or
// folder where the theme has none), kept in the process's two shell image lists.
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <map>
#include <mutex>

#include <commctrl.h>
#include <shellapi.h>

#include "GdiObjects.h"
#include "Internal.h"

namespace qnvuser {

namespace {

// A plain picture of a page (files) or a folder, for icons the theme does not have.
QImage DrawnIcon(bool folder, int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // u is one sixteenth of the side, so both pictures are laid out on a 16-unit grid and scale with
  // the size asked: at 32 pixels u is 2, and the folder's body runs from x = 2 to x = 30.
  qreal u = side / 16.0;
  if (folder) {
    p.setPen(QPen(QColor(0x9C, 0x7A, 0x1C), u));
    p.setBrush(QColor(0xF2, 0xC9, 0x4C));
    p.drawRect(QRectF(1 * u, 4 * u, 14 * u, 10 * u));
    // The smaller rectangle reaches half a unit into the body's top edge and draws the folder's
    // tab.
    p.drawRect(QRectF(1 * u, 2.5 * u, 6 * u, 2 * u));
  } else {
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), u));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3 * u, 1 * u, 10 * u, 14 * u));
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), u / 2));
    for (int line = 0; line < 4; ++line) {
      qreal y = (5 + 2.5 * line) * u;
      p.drawLine(QPointF(5 * u, y), QPointF(11 * u, y));
    }
  }
  return image;
}

// One 16-pixel list and one 32-pixel list. Each new icon is appended to both in turn, one image
// each, so an index in indexOfIcon serves either size.
struct ShellLists {
  HIMAGELIST small = nullptr;
  HIMAGELIST large = nullptr;
  std::map<QString, int> indexOfIcon; // by the theme's icon name
};

std::mutex gShellMutex; // guards gShell
ShellLists gShell;

// The lists belong to the process: stock objects, which ImageList_Destroy refuses.
void MakeLists() {
  // Both lists are made in the same call, so a set small handle means both exist. The caller holds
  // gShellMutex.
  if (gShell.small != nullptr) {
    return;
  }
  for (auto [list, side] : {std::pair{&gShell.small, 16}, std::pair{&gShell.large, 32}}) {
    auto body = std::make_shared<ImageListObject>();
    body->cx = side;
    body->cy = side;
    body->flags = ILC_COLOR32 | ILC_MASK;
    *list = static_cast<HIMAGELIST>(AddStockObject(std::move(body), ObjectKind::ImageList));
  }
}

int IconIndex(const QString& iconName, const QString& genericName, bool folder) {
  // Cached by the theme's icon name, so a second file of a known type adds no images to the lists.
  if (auto found = gShell.indexOfIcon.find(iconName); found != gShell.indexOfIcon.end()) {
    return found->second;
  }
  // The type's own icon, falling back to its generic one; with neither in the theme the icon is
  // null and both sizes are drawn.
  QIcon themed = QIcon::fromTheme(iconName, QIcon::fromTheme(genericName));
  int index = -1;
  for (auto [list, side] : {std::pair{gShell.small, 16}, std::pair{gShell.large, 32}}) {
    QImage image;
    if (!themed.isNull()) {
      image = themed.pixmap(side, side).toImage();
    }
    // A theme without the exact size may hand back a smaller pixmap; that is replaced by the drawn
    // picture rather than kept at the wrong size.
    if (image.isNull() || image.size() != QSize(side, side)) {
      image = DrawnIcon(folder, side);
    }
    auto body = Find<ImageListObject>(list);
    body->images.push_back(image.convertToFormat(QImage::Format_ARGB32));
    // Set once per list; the value returned is the one from the second (32-pixel) list.
    index = static_cast<int>(body->images.size()) - 1;
  }
  gShell.indexOfIcon[iconName] = index;
  return index;
}

// The MIME comment as a zh_CN desktop shows it.
QString ChineseComment(const QMimeType& type) {
  // The default locale is swapped only around comment() and restored straight after; here it runs
  // while SHGetFileInfoA holds gShellMutex.
  QLocale before;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  QString comment = type.comment();
  QLocale::setDefault(before);
  return comment;
}

void CopyCut(const QString& text, char* out, std::size_t size) {
  QByteArray bytes = text.toUtf8();
  // size - 1 keeps room for the NUL; callers pass the fixed arrays of SHFILEINFOA.
  std::size_t n = std::min(static_cast<std::size_t>(bytes.size()), size - 1);
  // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so no character
  // is split: with 80 bytes of room n starts at 79, and if a 3-byte character fills bytes 78 to
  // 80, n drops to 78 and the text ends before it.
  while (n > 0 && n < static_cast<std::size_t>(bytes.size()) &&
         (static_cast<unsigned char>(bytes[static_cast<qsizetype>(n)]) & 0xC0) == 0x80) {
    --n;
  }
  std::memcpy(out, bytes.constData(), n);
  out[n] = '\0';
}

} // namespace

} // namespace qnvuser

using namespace qnvuser;

DWORD_PTR WINAPI SHGetFileInfoA(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA* psfi,
                                UINT cbFileInfo, UINT uFlags) {
  // psfi may be NULL when only the return value is wanted, but a given one must be at least a
  // whole SHFILEINFOA.
  if (pszPath == nullptr || (psfi != nullptr && cbFileInfo < sizeof(SHFILEINFOA))) {
    return Fail(ERROR_INVALID_PARAMETER, DWORD_PTR{0});
  }
  DWORD attributes = dwFileAttributes;
  // Without SHGFI_USEFILEATTRIBUTES the path must exist: its real attributes replace
  // dwFileAttributes, and a path without attributes gives 0.
  if ((uFlags & SHGFI_USEFILEATTRIBUTES) == 0) {
    attributes = GetFileAttributesA(pszPath);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return 0;
    }
  }
  bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::string path(pszPath);
  // Everything after the last backslash or slash: "C:\docs\a.txt" gives "a.txt", and a path with
  // no separator is its own name.
  std::string name = path.substr(path.find_last_of("\\/") == std::string::npos
                                     ? 0
                                     : path.find_last_of("\\/") + 1);
  static QMimeDatabase database;
  QMimeType type = folder ? database.mimeTypeForName("inode/directory")
                          : database.mimeTypeForFile(QString::fromStdString(name),
                                                     QMimeDatabase::MatchExtension);
  // Held for the lists, the icon cache and the locale swap in ChineseComment.
  std::lock_guard<std::mutex> lock(gShellMutex);
  MakeLists();
  int index = IconIndex(type.iconName(), type.genericIconName(), folder);
  // SHGFI_SMALLICON picks the 16-pixel list, any other flags the 32-pixel one; the index is the
  // same in both.
  HIMAGELIST list = (uFlags & SHGFI_SMALLICON) != 0 ? gShell.small : gShell.large;
  if (psfi != nullptr) {
    *psfi = SHFILEINFOA{};
    psfi->iIcon = index;
    psfi->dwAttributes = attributes;
    if ((uFlags & SHGFI_TYPENAME) != 0) {
      CopyCut(ChineseComment(type), psfi->szTypeName, sizeof psfi->szTypeName);
    }
    if ((uFlags & SHGFI_DISPLAYNAME) != 0) {
      CopyCut(QString::fromStdString(name), psfi->szDisplayName, sizeof psfi->szDisplayName);
    }
    if ((uFlags & SHGFI_ICON) != 0) {
      auto body = Find<ImageListObject>(list);
      // The new icon is made from the chosen size's image at the index just found.
      psfi->hIcon = AddIcon(body->images[static_cast<std::size_t>(index)]);
    }
  }
  // With SHGFI_SYSICONINDEX the result is the image list itself; otherwise 1 stands for success.
  if ((uFlags & SHGFI_SYSICONINDEX) != 0) {
    return reinterpret_cast<DWORD_PTR>(list);
  }
  return 1;
}
