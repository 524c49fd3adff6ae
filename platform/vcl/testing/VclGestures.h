// The GUI test kit's gesture on the class library's splitters: one dragged through a row of sizes
// with the mouse (the views' item and node points are in VclScript.h).
#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <vcl.h>
#include <vector>

#include "qnvuser/User.h"
#include "testing/VclScript.h"

namespace vcl::testing {

// Presses on the splitter, moves the pointer so that the control it resizes would take each size
// in turn, then releases; the control's size after each move.
inline std::vector<int> DragSplitter(TSplitter* splitter, TControl* resized,
                                     const std::vector<int>& sizes) {
  TWinControl* parent = splitter->GetParent();
  QWidget* widget = qnvuser::ClientOf(parent->Handle);
  bool across = splitter->Align == TAlign::alLeft;
  auto size = [&] { return across ? resized->Width() : resized->Height(); };
  // The control's fixed edge plus the size, one pixel into the bar; a bottom bar grows its
  // control upwards from the control's bottom edge.
  auto pointFor = [&](int s) {
    if (across) {
      return QPoint(resized->Left + s + 1, parent->ClientHeight / 2);
    }
    if (splitter->Align == TAlign::alTop) {
      return QPoint(parent->ClientWidth / 2, resized->Top + s + 1);
    }
    return QPoint(parent->ClientWidth / 2,
                  resized->Top + resized->Height - s - splitter->Height + 1);
  };
  std::vector<int> after;
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, pointFor(size()));
  for (int s : sizes) {
    QTest::mouseMove(widget, pointFor(s));
    after.push_back(size());
  }
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, pointFor(size()));
  return after;
}

} // namespace vcl::testing
