// What the views (list views, tree views, toolbars) use of an image list: they resolve its images
// when they paint, so a replaced image shows at the next paint, and they are told of every change
// of a list they watch, so they repaint at once; a destroyed list leaves them without images.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <functional>

#include <commctrl.h>

class QWidget;

namespace qnvuser {

// Image `index` of the list (cx × cy, its mask in the alpha); a null image for a list that is
// not alive or an index outside it.
QImage ImageListPicture(HIMAGELIST list, int index);
// The list's image size; an empty size for a list that is not alive.
QSize ImageListImageSize(HIMAGELIST list);

// An icon that draws image `index` of the list each time it is painted (centred in the size
// asked, scaled down only when it does not fit), so a replaced image shows at the next paint
// and a destroyed list leaves the icon's room empty. Disabled, it is greyed as the style greys.
QIcon ImageListIcon(HIMAGELIST list, int index);

enum class ImageListEvent {
  Changed,   // images added, replaced or removed
  Destroyed, // ImageList_Destroy: the handle names nothing any more
};
// Tells the view of each change of the list until the view or the list goes away, or until
// UnwatchImageList. Without a callback the view repaints (a scroll area its viewport); with
// one, the callback runs instead, on the view's thread. Watching a list twice replaces the
// callback; watching a list that is not alive does nothing and answers false.
bool WatchImageList(HIMAGELIST list, QWidget* view,
                    std::function<void(ImageListEvent)> onEvent = {});
void UnwatchImageList(HIMAGELIST list, QWidget* view);

} // namespace qnvuser
