// The device contexts of the small GDI and the helpers its files share. A context paints with a
// QPainter onto its target (a window's paint event or a bitmap) and keeps the state that the
// drawing calls read: objects selected, colours, mix mode, origin, clip and current position.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include <windows.h>

#include "GdiObjects.h"

namespace qnvuser {

// What a window's DCs draw on, kept between paints (GUI thread only): a premultiplied picture of
// the window rectangle, transparent where nothing was drawn, laid over each paint of the client.
struct WindowSurface {
  QImage image;
  QRegion invalid; // invalidated since, in window coordinates: cleared at its paint
  QRegion pending; // drawn outside a paint and not shown yet: kept at the next paint
  QRegion inked;   // what window DCs may have drawn on: the rest is transparent still
};

} // namespace qnvuser

// A context's state. Its handle is a number of the registry, never this address, so a released
// handle names no context made later.
struct DcState {
  enum class Kind { Screen, Live, Memory, Window };
  Kind kind = Kind::Screen;
  HWND window = nullptr;
  QPointer<QWidget> widget; // Live: the widget in its paint event
  std::unique_ptr<QPainter> painter;
  HBITMAP bitmap = nullptr;                        // Memory: the bitmap drawn on
  std::shared_ptr<qnvuser::BitmapObject> target;   // its picture, kept while it is selected
  std::shared_ptr<qnvuser::WindowSurface> surface; // Window: its window's surface
  QPoint base;                                     // Window: where its (0, 0) is on the surface
  std::optional<QRect> area;                       // Window: what it may draw on, on the surface
  HFONT font = nullptr;                            // nullptr: the default font
  HPEN pen = nullptr;                              // nullptr: the black pen
  HBRUSH brush = nullptr;                          // nullptr: the white brush
  COLORREF text = 0;
  COLORREF back = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  QPoint position;           // MoveToEx's, in logical units
  QPoint origin;             // the viewport origin, in device pixels
  std::optional<QRect> clip; // in device pixels
  struct Saved {
    HFONT font;
    HPEN pen;
    HBRUSH brush;
    COLORREF text;
    COLORREF back;
    int bkMode;
    int rop2;
    QPoint position;
    QPoint origin;
    std::optional<QRect> clip;
  };
  std::vector<Saved> saved;
};

namespace qnvuser {

bool IsDc(HDC dc);
// The state of a live context; nullptr for any other handle.
DcState* DcOf(HDC dc);
HDC AddDc(std::unique_ptr<DcState> dc);
void DropDc(HDC dc);

// The painter of a context with its state applied; nullptr for one that only measures (or a
// live context whose paint event is over).
QPainter* PainterOf(DcState* dc);
QPainter* PainterOf(HDC dc);
// Ends the context's painter, so what it drew is in its picture.
void EndPainter(DcState* dc);
// The picture of a memory context, flushed; nullptr for any other.
QImage* SourceImage(DcState* dc);

QColor ColorOf(COLORREF c);
QRect RectOf(const RECT& r);
QFont FontOfDc(const DcState* dc);

// What a brush handle fills with: its colour, nothing for the hollow brush, or an invalid
// handle (a system colour's brush included).
struct Fill {
  bool valid = false;
  std::optional<QColor> color;
};
Fill FillOf(HBRUSH brush);

// A 32-bit top-down DIB section of the picture's colours; nullptr on failure.
HBITMAP AddDibSection(const QImage& picture);
// Whether a paint event of the window is in progress on this thread.
bool InPaintOf(HWND window);
// The window's surface, made (or cleared at a new size) when `make`; nullptr when it has none.
std::shared_ptr<WindowSurface> SurfaceOf(HWND window, bool make);
// Where the client's (0, 0) is in the window rectangle.
QPoint ClientOffset(HWND window);

// GetObjectA of a DIB section: its BITMAP (with the bits) or its DIBSECTION, by the room given.
int DibSectionObject(const BitmapObject& bitmap, int c, void* pv);

} // namespace qnvuser
