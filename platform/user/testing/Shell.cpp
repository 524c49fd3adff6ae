/*
 * Drives the shell side of the GUI tests: scripted answers to the common file and folder dialogs,
 * file drops, mouse drags and tray gestures. The dialog answers are queued on a UiScript with
 * ExpectWindow and run inside the dialog's nested loop. There they fill its edit field with Type,
 * pick the file type through its combo box, or walk its tree view with TVM_ messages, then press
 * buttons with Click so the dialog's own handlers run. Each failure adds a gtest failure and,
 * inside a loop, ends it with EndModalLoop, so the test goes on instead of waiting for the
 * watchdog.
 */
#include "testing/Shell.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QtTest/QTest>
#include <commctrl.h>
#include <commdlg.h>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#include "qnvuser/User.h"
#include "qnvwin32/Paths.h"

namespace qnvuser::testing {

namespace {

// Clears the field first, because Type inserts its text as one commit and would otherwise add to
// what the field already holds, such as a default name.
void TypeInto(HWND edit, const std::string& text) {
  SetWindowTextA(edit, "");
  Type(edit, text);
}

void Press(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // A missing button fails the test and ends the dialog's loop with 0 at once, so the test does
  // not hang until the watchdog.
  if (button == nullptr) {
    ADD_FAILURE() << "the dialog has no button " << id;
    EndModalLoop(dialog, 0);
    return;
  }
  Click(button);
}

// Windows' id of the folder dialog's tree.
constexpr int kFolderTreeId = 0x3741;

// The child of an opened node whose text the test accepts.
HTREEITEM OpenedChild(HWND tree, HTREEITEM parent,
                      const std::function<bool(const QString&)>& accepts) {
  // Expands the node before reading its children, since a tree that fills nodes on expansion has
  // none to list before.
  SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
  auto child = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
  // Scans the siblings in tree order and returns the first one the predicate accepts, or nullptr
  // when none does or the node has no child.
  for (; child != nullptr;
       child = reinterpret_cast<HTREEITEM>(
           SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
    if (accepts(QString::fromStdString(TreeItemText(tree, child)))) {
      return child;
    }
  }
  return nullptr;
}

} // namespace

std::string TreeItemText(HWND tree, HTREEITEM item) {
  char text[MAX_PATH] = {};
  TVITEMA tv{};
  tv.mask = TVIF_HANDLE | TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  // Text longer than the buffer is cut to MAX_PATH bytes; when nothing is written, the zeroed
  // buffer gives an empty string.
  tv.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

void TrayNotify(HWND owner, UINT id, UINT mouseMessage) {
  // EXPECT rather than ASSERT, so a missing icon is reported and the test still runs on.
  EXPECT_TRUE(TrayGesture(owner, id, mouseMessage)) << "no tray icon " << id << " of the window";
}

std::vector<TrayIconState> TrayIcons() {
  return TrayIconStates();
}

void SetTrayHost(bool present) {
  qnvuser::SetTrayHost(present ? TrayHost::Present : TrayHost::Absent);
}

bool DropFiles(HWND window, const std::vector<std::string>& hostPaths, POINT at) {
  QWidget* client = ClientOf(window);
  // Without a widget there is nothing to receive the events: the test fails and nothing is
  // dropped.
  if (client == nullptr) {
    ADD_FAILURE() << "no widget behind the window";
    return false;
  }
  QWidget* top = client->window();
  QPoint global = client->mapToGlobal(QPoint(at.x, at.y));
  QList<QUrl> urls;
  for (const std::string& path : hostPaths) {
    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  }
  QMimeData mime;
  mime.setUrls(urls);
  // As Qt finds a drop site: the deepest widget under the point, then up to one that takes
  // drops and accepts this drag.
  QWidget* site = top->childAt(top->mapFromGlobal(global));
  // Starts at the deepest widget under the point, or at the top-level widget when no child is
  // there, and climbs through parents; a disabled widget or one without acceptDrops is passed
  // over.
  for (site = site != nullptr ? site : top; site != nullptr; site = site->parentWidget()) {
    if (!site->acceptDrops() || !site->isEnabled()) {
      continue;
    }
    QPointF local = site->mapFromGlobal(global);
    QDragEnterEvent enter(local.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(site, &enter);
    // A site that refuses the enter event is passed over, as Qt would pass it over, and the search
    // goes on to its parent.
    if (!enter.isAccepted()) {
      continue;
    }
    QDragMoveEvent move(local.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(site, &move);
    QDropEvent drop(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(site, &drop);
    // The first site that accepts the enter event gets the move and the drop; its answer to the
    // drop is the result, and no further parent is tried.
    return drop.isAccepted();
  }
  return false;
}

void Drag(HWND from, POINT at, HWND to, POINT toAt) {
  QWidget* source = ClientOf(from);
  QWidget* target = ClientOf(to);
  // ASSERT in a void function returns at once, so no event is sent to a null widget.
  ASSERT_NE(source, nullptr) << "no widget behind the window dragged from";
  ASSERT_NE(target, nullptr) << "no widget behind the window dragged to";
  QPoint start(at.x, at.y);
  QPoint startGlobal = source->mapToGlobal(start);
  // Both end points are turned into screen coordinates before the press, so they are fixed for the
  // whole drag.
  QPoint endGlobal = target->mapToGlobal(QPoint(toAt.x, toAt.y));
  QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, start);
  // Past the drag distance first, then to the target; the pressed widget holds the mouse, as
  // Qt's implicit grab gives it every move and the release.
  QPoint past = startGlobal + QPoint(QApplication::startDragDistance() + 1, 0);
  // The offset is startDragDistance() + 1 to the right, so the first move is strictly farther than
  // the drag distance.
  QTest::mouseMove(source, source->mapFromGlobal(past));
  QTest::mouseMove(source, source->mapFromGlobal(endGlobal));
  QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, source->mapFromGlobal(endGlobal));
}

void ExpectFile(UiScript& script, std::vector<std::string> paths, int filterIndex) {
  script.ExpectWindow("#32770", [paths, filterIndex](HWND dialog) {
    if (GetDlgItem(dialog, edt1) == nullptr) {
      ADD_FAILURE() << "the dialog is no file dialog";
      EndModalLoop(dialog, 0);
      return;
    }
    // filterIndex counts from 1, so index 2 selects combo entry 1. CB_SETCURSEL sends no
    // CBN_SELCHANGE of its own, so the notification is sent to the dialog by hand to let it apply
    // the filter.
    if (filterIndex > 0) {
      HWND types = GetDlgItem(dialog, cmb1);
      SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(filterIndex - 1), 0);
      SendMessageA(dialog, WM_COMMAND, MAKELONG(cmb1, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(types));
    }
    HWND edit = GetDlgItem(dialog, edt1);
    // A single path is typed whole and confirmed with one OK.
    if (paths.size() == 1) {
      TypeInto(edit, paths[0]);
      Press(dialog, IDOK);
      return;
    }
    // Several files: open their folder, then name them as the list would.
    std::string folder(qnvwin32::SplitAtLastSeparator(paths[0]).first);
    // A two-character folder, a bare drive such as "C:", gets a backslash, so the typed text names
    // the drive's root.
    TypeInto(edit, folder.size() == 2 ? folder + "\\" : folder);
    Press(dialog, IDOK);
    std::string names;
    // Builds a space-separated list of quoted file names. For C:\a\x.txt and C:\a\y.txt the text
    // is "x.txt" "y.txt", typed after the folder C:\a was opened.
    for (const std::string& path : paths) {
      names += (names.empty() ? "\"" : " \"") +
               std::string(qnvwin32::SplitAtLastSeparator(path).second) + "\"";
    }
    TypeInto(edit, names);
    Press(dialog, IDOK);
  });
}

void ExpectFileCancel(UiScript& script) {
  script.ExpectWindow("#32770", [](HWND dialog) {
    if (GetDlgItem(dialog, edt1) == nullptr) {
      ADD_FAILURE() << "the dialog is no file dialog";
    }
    // Cancel is pressed even when the check fails, so the loop still ends.
    Press(dialog, IDCANCEL);
  });
}

bool SelectFolder(HWND dialog, const std::string& path) {
  HWND tree = GetDlgItem(dialog, kFolderTreeId);
  if (tree == nullptr) {
    ADD_FAILURE() << "the dialog is no folder dialog";
    return false;
  }
  // Splitting on backslashes and dropping empty parts turns "C:\a\b" into C:, a, b and
  // "\\srv\sh\d" into srv, sh, d.
  QStringList names = QString::fromStdString(path).split(QChar('\\'), Qt::SkipEmptyParts);
  // A leading double backslash marks a network path, which needs at least a server name and a
  // share name.
  bool share = path.rfind("\\\\", 0) == 0;
  if (names.isEmpty() || (share && names.size() < 2)) {
    ADD_FAILURE() << "no Windows path: " << path;
    return false;
  }
  // The steps below 桌面: where the path's root lies, then each of its names.
  std::vector<std::function<bool(const QString&)>> steps;
  auto named = [](QString name) {
    return [name](const QString& text) { return text.compare(name, Qt::CaseInsensitive) == 0; };
  };
  steps.push_back(named(share ? "网上邻居" : "我的电脑"));
  if (share) {
    steps.push_back(named(names.takeFirst()));
  } else {
    // For a drive, the step matches a node whose text ends in the drive in parentheses: "(C:)" for
    // "c:".
    QString drive = "(" + names.takeFirst().toUpper() + ")";
    steps.push_back([drive](const QString& text) { return text.endsWith(drive); });
  }
  for (const QString& name : names) {
    steps.push_back(named(name));
  }
  // The walk starts at the tree's first root and takes one step per entry, stopping early when a
  // step finds no child; a nullptr item then means the path is not in the tree.
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  for (std::size_t i = 0; i < steps.size() && item != nullptr; ++i) {
    item = OpenedChild(tree, item, steps[i]);
  }
  if (item == nullptr) {
    ADD_FAILURE() << "the folder dialog's tree has no " << path;
    return false;
  }
  // The node is scrolled into view first, so that it has a rectangle to click.
  SendMessageA(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
  RECT r{};
  // TVM_GETITEMRECT takes the item's handle in the RECT it then fills; TRUE asks for the text part
  // only, and a zero result means the item is not shown.
  std::memcpy(&r, &item, sizeof item);
  if (SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)) == 0) {
    ADD_FAILURE() << "the node of " << path << " is not shown";
    return false;
  }
  // Clicks 4 pixels into the label at its vertical middle, so the click lands on the node's text.
  Click(tree, POINT{r.left + 4, (r.top + r.bottom) / 2});
  return true;
}

void ExpectFolder(UiScript& script, std::string path) {
  script.ExpectWindow("#32770", [path](HWND dialog) {
    // A failed selection ends the dialog instead of pressing OK.
    if (!SelectFolder(dialog, path)) {
      EndModalLoop(dialog, 0);
      return;
    }
    Press(dialog, IDOK);
  });
}

} // namespace qnvuser::testing
