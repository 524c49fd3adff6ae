// SHBrowseForFolderA: our own modal "#32770" (client 320 x 300) whose window procedure is the
// class's DefDlgProcA over a dialog procedure of ours, so a program may subclass it and add a
// control of its own on the buttons' row, left of 确定. Its "SysTreeView32" shows 桌面, under it
// 我的电脑 with the root's drives and 网上邻居 with the machine's servers and their shares; a
// node's folders are listed with FindFirstFileA when it first opens.
//
// The program's callback hears BFFM_INITIALIZED once the dialog is built, then BFFM_SELCHANGED for
// each selection, the first for the one the dialog opens with.
#include <QString>
#include <cstring>
#include <functional>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <commctrl.h>
#include <shlobj.h>

#include "Internal.h"
#include "ShellFolders.h"
#include "text/Gbk.h"

namespace qnvuser {

namespace {

// What a node of the tree is; the kind byte of its item list.
enum class PlaceKind : BYTE {
  // PlaceOfIdList accepts only kind bytes from Desktop to RecycleBin, 1 to 8, so a 0 byte is never
  // one of ours.
  Desktop = 1,
  Computer = 2,
  Network = 3,
  Server = 4,
  Folder = 5,
  // System folders without a path, shown as a tree's top only.
  ControlPanel = 6,
  Printers = 7,
  RecycleBin = 8,
};

// A tree node's data; listed becomes true once its children are inserted, so they are never
// inserted twice.
struct Place {
  PlaceKind kind = PlaceKind::Desktop;
  std::string path; // a Folder's Windows path, a Server's "\\server"; else empty
  bool listed = false;
};

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 300;
constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// Top of the OK and Cancel row; the tree ends 10 pixels above it.
constexpr int kButtonsTop = 270;
constexpr int kButtonGap = 6;
// Windows' ids of the dialog's tree, title and status line.
constexpr int kTreeId = 0x3741;
constexpr int kTitleId = 0x3742;
constexpr int kStatusId = 0x3743;

// Either flag means the program wants a file-system folder, so only Folder places can be taken.
bool NeedsPath(const BROWSEINFOA& info) {
  return (info.ulFlags & (BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS)) != 0;
}

// The item list of a place: one SHITEMID (cb, kind, UTF-8 path) and its terminator.
PIDLIST_ABSOLUTE MakeIdList(const Place& place) {
  // Two size bytes, one kind byte, then the path with no NUL; for "C:\" cb is 6 and 8 bytes are
  // allocated, the last two being the zero cb that ends the list.
  std::size_t cb = 3 + place.path.size();
  // cb must fit the 16-bit size field, so a path over 65532 bytes gives no list.
  if (cb > 0xFFFF) {
    return nullptr;
  }
  // Allocated with CoTaskMemAlloc, so the receiver frees it with CoTaskMemFree or ILFree.
  auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(cb + 2));
  if (bytes == nullptr) {
    return nullptr;
  }
  auto size = static_cast<USHORT>(cb);
  std::memcpy(bytes, &size, sizeof size);
  bytes[2] = static_cast<BYTE>(place.kind);
  std::memcpy(bytes + 3, place.path.data(), place.path.size());
  bytes[cb] = 0;
  bytes[cb + 1] = 0;
  return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

// The place an item list names; nullopt for the empty list or an item that is none of ours.
std::optional<Place> PlaceOfIdList(PCIDLIST_ABSOLUTE list) {
  if (list == nullptr) {
    return std::nullopt;
  }
  // Only the first item is read; anything after it is ignored.
  const auto* bytes = reinterpret_cast<const BYTE*>(list);
  USHORT cb = 0;
  std::memcpy(&cb, bytes, sizeof cb);
  // An item shorter than its header, or with an unknown kind, is not one of ours.
  if (cb < 3 || bytes[2] < static_cast<BYTE>(PlaceKind::Desktop) ||
      bytes[2] > static_cast<BYTE>(PlaceKind::RecycleBin)) {
    return std::nullopt;
  }
  Place place;
  place.kind = static_cast<PlaceKind>(bytes[2]);
  // The path is the cb - 3 bytes after the kind byte.
  place.path.assign(reinterpret_cast<const char*>(bytes + 3), cb - 3U);
  return place;
}

bool SameName(const std::string& a, const std::string& b) {
  // Compares case-insensitively over Unicode, so names that differ only in case are equal.
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// State of one running dialog, on RunFolderDialog's stack and reached through the dialog's
// DWLP_USER.
struct FolderDialog {
  BROWSEINFOA* info = nullptr;
  HWND dialog = nullptr;
  HWND tree = nullptr;
  HWND status = nullptr;
  // Only grows; a node's lParam is its index here, so indices stay valid, but a pointer or
  // reference into it may be moved by the next Insert.
  std::vector<Place> places; // by the nodes' lParam
  // The tree's single root node, the place from pidlRoot or else the desktop.
  HTREEITEM top = nullptr;
  // False while Build runs, so selection changes made then reach no callback.
  bool initialized = false;
  bool told = false; // a BFFM_SELCHANGED went to the callback
  // Set in Ok when the user confirms; empty means nothing was chosen.
  std::optional<Place> chosen;
};

FolderDialog* DialogOf(HWND window) {
  return reinterpret_cast<FolderDialog*>(GetWindowLongPtrA(window, DWLP_USER));
}

LPARAM ParamOf(HWND tree, HTREEITEM item) {
  TVITEMA tv{};
  tv.mask = TVIF_HANDLE | TVIF_PARAM;
  tv.hItem = item;
  // Gives -1 when the tree has no such item; callers treat a negative value as no place.
  return SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv)) != 0 ? tv.lParam : -1;
}

// Null for a null item, a failed lookup or an index outside places.
const Place* PlaceOf(const FolderDialog& d, HTREEITEM item) {
  LPARAM index = item != nullptr ? ParamOf(d.tree, item) : -1;
  return index >= 0 && static_cast<std::size_t>(index) < d.places.size()
             ? &d.places[static_cast<std::size_t>(index)]
             : nullptr;
}

HTREEITEM Selected(const FolderDialog& d) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(d.tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

HTREEITEM NextItem(const FolderDialog& d, HTREEITEM item, UINT how) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(d.tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

// A drive as the shell names it: its volume label, else its kind, and its letter.
std::string DriveText(const std::string& root) {
  char label[MAX_PATH] = {};
  std::string name;
  if (GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr,
                            0) &&
      label[0] != '\0') {
    name = label;
  } else {
    switch (GetDriveTypeA(root.c_str())) {
    case DRIVE_CDROM:
      name = "CD 驱动器";
      break;
    case DRIVE_REMOTE:
      name = "网络驱动器";
      break;
    default:
      name = "本地磁盘";
      break;
    }
  }
  return name + " (" + root.substr(0, 2) + ")";
}

std::string TextOfPlace(const Place& place) {
  switch (place.kind) {
  case PlaceKind::Desktop:
    return "桌面";
  case PlaceKind::Computer:
    return "我的电脑";
  case PlaceKind::Network:
    return "网上邻居";
  case PlaceKind::Server:
    // A server's path starts with two backslashes, which are dropped, so "\\srv" shows as srv.
    return place.path.substr(2);
  case PlaceKind::ControlPanel:
    return "控制面板";
  case PlaceKind::Printers:
    return "打印机";
  case PlaceKind::RecycleBin:
    return "回收站";
  case PlaceKind::Folder:
    break;
  }
  std::optional<PathParts> parts = ParsePath(place.path);
  if (!parts) {
    return place.path;
  }
  // A folder shows its last name, a drive root such as "C:\" its drive text, and a share root the
  // part after the root's last backslash.
  if (!parts->names.empty()) {
    return parts->names.back();
  }
  if (parts->root.size() == 3) {
    return DriveText(parts->root);
  }
  return parts->root.substr(parts->root.rfind('\\') + 1); // a share under its server
}

// The place is stored before the node exists, so the node's lParam can be its index.
HTREEITEM Insert(FolderDialog& d, HTREEITEM parent, Place place) {
  std::string text = TextOfPlace(place);
  d.places.push_back(std::move(place));
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent != nullptr ? parent : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  // The text only has to live until TVM_INSERTITEMA returns, since the tree copies it.
  insert.item.pszText = text.data();
  insert.item.lParam = static_cast<LPARAM>(d.places.size() - 1);
  // Every new node gets a button so the user can try to open it; List removes the button when
  // nothing is found.
  insert.item.cChildren = 1; // until it is listed
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(d.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

// What is below a place, in the order the tree shows it.
std::vector<Place> ChildrenOf(const Place& place) {
  std::vector<Place> children;
  auto folder = [](std::string path) { return Place{PlaceKind::Folder, std::move(path)}; };
  switch (place.kind) {
  case PlaceKind::Desktop:
    children.push_back(Place{PlaceKind::Computer, {}});
    children.push_back(Place{PlaceKind::Network, {}});
    break;
  case PlaceKind::Computer:
    for (std::string& root : DriveRoots()) {
      children.push_back(folder(std::move(root)));
    }
    break;
  case PlaceKind::Network: {
    std::vector<std::string> servers;
    for (const std::string& share : ShareRoots()) {
      // The server is the share up to the backslash after its leading two, so "\\srv\docs" gives
      // "\\srv"; the search starts at 2 to skip those.
      std::string server = share.substr(0, share.find('\\', 2));
      // Servers are deduplicated case-insensitively, so "\\srv\a" and "\\SRV\b" give one server,
      // spelled as the first one seen.
      bool known = false;
      for (const std::string& s : servers) {
        known = known || SameName(s, server);
      }
      if (!known) {
        servers.push_back(server);
      }
    }
    SortNames(servers);
    for (std::string& server : servers) {
      children.push_back(Place{PlaceKind::Server, std::move(server)});
    }
    break;
  }
  case PlaceKind::Server: {
    std::vector<std::string> shares;
    for (std::string& share : ShareRoots()) {
      // A share belongs to this server only when its text has a backslash right after the server
      // name, so "\\srv" does not claim "\\srv2\x".
      if (share.size() > place.path.size() && share[place.path.size()] == '\\' &&
          SameName(share.substr(0, place.path.size()), place.path)) {
        shares.push_back(std::move(share));
      }
    }
    SortNames(shares);
    for (std::string& share : shares) {
      children.push_back(folder(std::move(share)));
    }
    break;
  }
  case PlaceKind::ControlPanel:
  case PlaceKind::Printers:
  case PlaceKind::RecycleBin:
    break;
  case PlaceKind::Folder: {
    // Only subfolders are listed; files never appear in the tree.
    std::vector<std::string> names = ListedNames(place.path, "*", true);
    SortNames(names);
    for (const std::string& name : names) {
      children.push_back(
          folder(place.path.back() == '\\' ? place.path + name : place.path + "\\" + name));
    }
    break;
  }
  }
  return children;
}

// Lists a node's children the first time it opens; a node with none loses its button.
void List(FolderDialog& d, HTREEITEM item) {
  // An unknown item or one already listed needs nothing, so a user's expansion and Open may both
  // call this.
  LPARAM index = ParamOf(d.tree, item);
  if (index < 0 || static_cast<std::size_t>(index) >= d.places.size() ||
      d.places[static_cast<std::size_t>(index)].listed) {
    return;
  }
  d.places[static_cast<std::size_t>(index)].listed = true;
  // place refers into d.places; all the children are worked out before the first Insert, which may
  // move the vector.
  const Place& place = d.places[static_cast<std::size_t>(index)];
  // BIF_DONTGOBELOWDOMAIN: the network's servers, not their shares.
  bool belowDomain =
      place.kind == PlaceKind::Server && (d.info->ulFlags & BIF_DONTGOBELOWDOMAIN) != 0;
  // With BIF_DONTGOBELOWDOMAIN a server gets no children and so loses its button.
  std::vector<Place> children = belowDomain ? std::vector<Place>{} : ChildrenOf(place);
  for (Place& child : children) {
    Insert(d, item, std::move(child));
  }
  if (children.empty()) {
    TVITEMA tv{};
    tv.mask = TVIF_HANDLE | TVIF_CHILDREN;
    tv.hItem = item;
    tv.cChildren = 0;
    SendMessageA(d.tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
  }
}

// Lists first, so the expansion has nodes to show.
void Open(FolderDialog& d, HTREEITEM item) {
  List(d, item);
  SendMessageA(d.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

// Opens parent and returns its first child that the predicate accepts, or null.
HTREEITEM ChildWhere(FolderDialog& d, HTREEITEM parent,
                     const std::function<bool(const Place&)>& matches) {
  Open(d, parent);
  for (HTREEITEM child = NextItem(d, parent, TVGN_CHILD); child != nullptr;
       child = NextItem(d, child, TVGN_NEXT)) {
    if (const Place* place = PlaceOf(d, child); place != nullptr && matches(*place)) {
      return child;
    }
  }
  return nullptr;
}

HTREEITEM ChildOfKind(FolderDialog& d, HTREEITEM parent, PlaceKind kind) {
  return ChildWhere(d, parent, [kind](const Place& p) { return p.kind == kind; });
}

HTREEITEM ChildAt(FolderDialog& d, HTREEITEM parent, const std::string& path) {
  return ChildWhere(d, parent, [&path](const Place& p) {
    // Only folders and servers carry a path to match; kinds like Computer never match here.
    return (p.kind == PlaceKind::Folder || p.kind == PlaceKind::Server) && SameName(p.path, path);
  });
}

// The node of a place, its chain opened from the desktop; NULL when the tree has no such node
// (a folder that is not there, a place outside the tree's top).
HTREEITEM Find(FolderDialog& d, const Place& place) {
  // The tree's top decides where the chain starts; a place above or beside the top gives null.
  const Place* top = PlaceOf(d, d.top);
  if (top == nullptr) {
    return nullptr;
  }
  // Covers the top itself: same kind and same path, case aside.
  if (top->kind == place.kind && SameName(top->path, place.path)) {
    return d.top;
  }
  // Computer and Network exist only as children of the desktop.
  if (place.kind == PlaceKind::Computer || place.kind == PlaceKind::Network) {
    return top->kind == PlaceKind::Desktop ? ChildOfKind(d, d.top, place.kind) : nullptr;
  }
  std::optional<PathParts> parts;
  if (place.kind == PlaceKind::Server) {
    // A bare server is parsed with a placeholder share name added, so its server part can be cut
    // from the share root below; the share is then dropped.
    parts = ParsePath(place.path + "\\x");
  } else if (place.kind == PlaceKind::Folder) {
    parts = ParsePath(place.path);
  }
  if (!parts) {
    return nullptr;
  }
  // The chain from the top: the computer or the network, the server, the drive or share, the
  // folders.
  std::vector<std::string> chain;
  // A drive root such as "C:\" has three characters, so any longer root is a share's.
  bool share = parts->root.size() > 3;
  if (share) {
    std::string server = parts->root.substr(0, parts->root.find('\\', 2));
    // A share's chain starts with its server node and, for a folder, the share node; a drive's
    // chain starts with the drive root.
    chain.push_back(server);
    if (place.kind == PlaceKind::Server) {
      parts->names.clear();
    } else {
      chain.push_back(parts->root);
    }
  } else {
    chain.push_back(parts->root);
  }
  // Each further step adds one name, so a folder two levels under its root adds two steps.
  PathParts walked{parts->root, {}};
  for (const std::string& name : parts->names) {
    walked.names.push_back(name);
    chain.push_back(walked.Text());
  }
  // Where the top lies on that chain.
  HTREEITEM item = nullptr;
  std::size_t next = 0;
  // Under a desktop top, the walk starts at its Computer or Network child and matches from the
  // chain's first step.
  if (top->kind == PlaceKind::Desktop) {
    item = ChildOfKind(d, d.top, share ? PlaceKind::Network : PlaceKind::Computer);
  } else if ((top->kind == PlaceKind::Network && share) ||
             (top->kind == PlaceKind::Computer && !share)) {
    item = d.top;
  } else {
    // A Server or Folder top must lie on the chain, and the walk goes on from the step after it; a
    // top that is not on the chain gives null.
    for (std::size_t i = 0; i < chain.size() && item == nullptr; ++i) {
      if (SameName(chain[i], top->path)) {
        item = d.top;
        next = i + 1;
      }
    }
  }
  // Each step opens the current node and looks among its children for the next path; a missing
  // step ends with null.
  for (std::size_t i = next; i < chain.size() && item != nullptr; ++i) {
    item = ChildAt(d, item, chain[i]);
  }
  return item;
}

bool Select(FolderDialog& d, const Place& place) {
  HTREEITEM item = Find(d, place);
  if (item == nullptr) {
    return false;
  }
  // When the selection changes, the tree sends TVN_SELCHANGEDA, so SelectionChanged runs and may
  // tell the callback.
  SendMessageA(d.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  SendMessageA(d.tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
  return true;
}

void Tell(FolderDialog& d, UINT message, LPARAM lParam) {
  if (d.info->lpfn != nullptr) {
    // With each message the callback gets the dialog window and the program's own lParam.
    d.info->lpfn(d.dialog, message, lParam, d.info->lParam);
  }
}

// What 确定 may take: a computer (a server of the network) for BIF_BROWSEFORCOMPUTER; nothing for
// BIF_BROWSEFORPRINTER, as there are no printers to browse; a folder when a path is needed.
std::optional<bool> Choosable(const BROWSEINFOA& info, const Place& place) {
  // The flags are tried in this order, so BIF_BROWSEFORPRINTER wins over the others.
  if ((info.ulFlags & BIF_BROWSEFORPRINTER) != 0) {
    return false;
  }
  if ((info.ulFlags & BIF_BROWSEFORCOMPUTER) != 0) {
    return place.kind == PlaceKind::Server;
  }
  if (NeedsPath(info)) {
    return place.kind == PlaceKind::Folder;
  }
  // nullopt leaves OK as it is, so the program's own BFFM_ENABLEOK choice stands.
  return std::nullopt; // anything
}

void SelectionChanged(FolderDialog& d, HTREEITEM item) {
  const Place* place = PlaceOf(d, item);
  if (place == nullptr) {
    return;
  }
  // Copied because the callback may change the selection, which inserts nodes and may move
  // d.places.
  Place now = *place;
  if (std::optional<bool> choosable = Choosable(*d.info, now)) {
    EnableWindow(GetDlgItem(d.dialog, IDOK), *choosable ? TRUE : FALSE);
  }
  if (!d.initialized) {
    return;
  }
  // told lets RunFolderDialog know a selection was already reported.
  d.told = true;
  // The list is freed once the callback returns, so the callback must copy what it needs from it.
  PIDLIST_ABSOLUTE list = MakeIdList(now);
  Tell(d, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list));
  CoTaskMemFree(list);
}

// 确定 takes the selection unless it is disabled, or a path is needed and the selection has none.
void Ok(FolderDialog& d) {
  if (!IsWindowEnabled(GetDlgItem(d.dialog, IDOK))) {
    return;
  }
  const Place* place = PlaceOf(d, Selected(d));
  // A place that the flags rule out is refused even when the program has enabled OK.
  if (place == nullptr || !Choosable(*d.info, *place).value_or(true)) {
    return;
  }
  // Copied, since RunFolderDialog reads it after the modal loop ends.
  d.chosen = *place;
  EndDialog(d.dialog, IDOK);
}

INT_PTR CALLBACK FolderDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  FolderDialog* d = DialogOf(hwnd);
  if (d == nullptr) {
    return FALSE;
  }
  switch (message) {
  case WM_COMMAND:
    if (LOWORD(wParam) == IDOK) {
      Ok(*d);
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      EndDialog(hwnd, IDCANCEL);
      return TRUE;
    }
    return FALSE;
  case WM_NOTIFY: {
    const auto* nm = reinterpret_cast<const NMTREEVIEWA*>(lParam);
    // Only the tree's notifications are handled.
    if (nm == nullptr || nm->hdr.hwndFrom != d->tree) {
      return FALSE;
    }
    // Listing runs before the tree opens the node, so the node's new children are there to show;
    // collapsing does nothing.
    if (nm->hdr.code == TVN_ITEMEXPANDINGA && nm->action == TVE_EXPAND) {
      List(*d, nm->itemNew.hItem);
    } else if (nm->hdr.code == TVN_SELCHANGEDA) {
      SelectionChanged(*d, nm->itemNew.hItem);
    }
    // FALSE lets the expansion and the default handling go ahead.
    return FALSE;
  }
  case BFFM_SETSELECTIONA: {
    // A null argument is accepted and ignored.
    if (lParam == 0) {
      return TRUE;
    }
    std::optional<Place> place;
    // A nonzero wParam means lParam is a path string; zero means it is an item list as MakeIdList
    // builds them.
    if (wParam != 0) {
      place = Place{PlaceKind::Folder, reinterpret_cast<const char*>(lParam)};
    } else {
      place = PlaceOfIdList(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam));
    }
    if (place) {
      // A place the tree has no node for leaves the selection unchanged.
      Select(*d, *place);
    }
    return TRUE;
  }
  case BFFM_ENABLEOK:
    // Any nonzero lParam enables OK and zero disables it.
    EnableWindow(GetDlgItem(hwnd, IDOK), lParam != 0 ? TRUE : FALSE);
    return TRUE;
  case BFFM_SETSTATUSTEXTA:
    // A status line exists only with BIF_STATUSTEXT; otherwise the text is dropped.
    if (d->status != nullptr && lParam != 0) {
      SetWindowTextA(d->status, reinterpret_cast<const char*>(lParam));
    }
    return TRUE;
  default:
    return FALSE;
  }
}

// Lays out the title, an optional status line, the tree and the buttons: the tree runs from y 44
// with height 216, or from y 64 with height 196 under a status line; OK sits at x 152 and Cancel
// at x 233.
void Build(FolderDialog& d) {
  HWND dialog = d.dialog;
  int width = kClientWidth - 2 * kMargin;
  const char* title = d.info->lpszTitle != nullptr ? d.info->lpszTitle : "";
  AddControl(dialog, "STATIC", title, SS_LEFT, kTitleId, kMargin, 10, width, 30);
  int treeTop = 44;
  if ((d.info->ulFlags & BIF_STATUSTEXT) != 0) {
    d.status = AddControl(dialog, "STATIC", "", SS_LEFT, kStatusId, kMargin, 42, width, 20);
    treeTop = 64;
  }
  d.tree = AddControl(dialog, WC_TREEVIEWA, "",
                      WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                          TVS_SHOWSELALWAYS,
                      kTreeId, kMargin, treeTop, width, kButtonsTop - 10 - treeTop);
  int cancelX = kClientWidth - kMargin - kButtonWidth;
  AddControl(dialog, "BUTTON", "确定", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
             cancelX - kButtonGap - kButtonWidth, kButtonsTop, kButtonWidth, kButtonHeight);
  AddControl(dialog, "BUTTON", "取消", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, cancelX, kButtonsTop,
             kButtonWidth, kButtonHeight);

  Place top;
  // A pidlRoot of ours sets the top; none, or one that is not ours, leaves the desktop.
  if (std::optional<Place> root = PlaceOfIdList(d.info->pidlRoot)) {
    top = *root;
  }
  d.top = Insert(d, nullptr, top);
  Open(d, d.top);
  // Under the desktop the Computer node is opened as well, so the drives show at once.
  if (top.kind == PlaceKind::Desktop) {
    Open(d, ChildOfKind(d, d.top, PlaceKind::Computer));
  }
  // The top starts selected; initialized is still false, so only OK's state is set.
  SendMessageA(d.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(d.top));
}

// The chosen place's name into pszDisplayName (MAX_PATH bytes), cut on a character boundary.
void WriteDisplayName(const BROWSEINFOA& info, const Place& place) {
  if (info.pszDisplayName == nullptr) {
    return;
  }
  std::string text = TextOfPlace(place);
  // pszDisplayName is taken as MAX_PATH bytes, so the name is cut to 259 bytes on a UTF-8
  // boundary, plus its NUL.
  std::string_view name = text::FitUtf8Bytes(text, MAX_PATH - 1);
  std::memcpy(info.pszDisplayName, name.data(), name.size());
  info.pszDisplayName[name.size()] = '\0';
}

PIDLIST_ABSOLUTE RunFolderDialog(LPBROWSEINFOA info) {
  if (info == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, PIDLIST_ABSOLUTE{nullptr});
  }
  if (!EnsureGui()) {
    return Fail(ERROR_INVALID_THREAD_ID, PIDLIST_ABSOLUTE{nullptr});
  }
  FolderDialog d;
  d.info = info;
  HWND owner = ShellDialogOwner(info->hwndOwner);
  d.dialog = MakeShellDialog(owner, "浏览文件夹", kClientWidth, kClientHeight);
  if (d.dialog == nullptr) {
    return nullptr;
  }
  SetWindowLongPtrA(d.dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&d));
  // The dialog procedure is set before Build, so the tree's notifications during building are
  // handled while initialized holds back the callback.
  SetWindowLongPtrA(d.dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&FolderDialogProc));
  Build(d);
  d.initialized = true;
  // Here the callback may select, enable OK, set status text or end the dialog.
  Tell(d, BFFM_INITIALIZED, 0);
  // When the callback caused no BFFM_SELCHANGED, one is sent for the current selection, but only
  // while the dialog window still exists.
  if (!d.told && IsWindow(d.dialog)) {
    SelectionChanged(d, Selected(d));
  }
  // A dialog window that is already gone counts as cancelled.
  INT_PTR result = IsWindow(d.dialog) ? RunShellDialog(d.dialog, owner, d.tree) : IDCANCEL;
  if (result != IDOK || !d.chosen) {
    return nullptr;
  }
  WriteDisplayName(*info, *d.chosen);
  info->iImage = 0;
  // The returned list belongs to the caller, which frees it with ILFree or CoTaskMemFree.
  return MakeIdList(*d.chosen);
}

// The user's profile folder, where the system folders with a path lie.
std::string ProfileFolder() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // On the 9x platform the profile is the Windows folder itself; otherwise it lies under Documents
  // and Settings.
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    return "C:\\WINDOWS";
  }
  // The Windows user is the host user who runs the program.
  const passwd* user = ::getpwuid(::getuid());
  // "Administrator" is used when the host user has no name.
  std::string login = user != nullptr && user->pw_name != nullptr ? user->pw_name : "Administrator";
  return "C:\\Documents and Settings\\" + login;
}

// Places of the shell's tree map to their own kinds; the profile folders below map to Folder
// places under ProfileFolder, and any other id gives nullopt.
std::optional<Place> SpecialFolder(int csidl) {
  switch (csidl) {
  case CSIDL_DESKTOP:
    return Place{PlaceKind::Desktop, {}};
  case CSIDL_DRIVES:
    return Place{PlaceKind::Computer, {}};
  case CSIDL_NETWORK:
    return Place{PlaceKind::Network, {}};
  case CSIDL_CONTROLS:
    return Place{PlaceKind::ControlPanel, {}};
  case CSIDL_PRINTERS:
    return Place{PlaceKind::Printers, {}};
  case CSIDL_BITBUCKET:
    return Place{PlaceKind::RecycleBin, {}};
  default:
    break;
  }
  static const struct {
    int csidl;
    const char* below;
  } kFolders[] = {
      {CSIDL_PROGRAMS, "「开始」菜单\\程序"},
      {CSIDL_PERSONAL, "My Documents"},
      {CSIDL_FAVORITES, "Favorites"},
      {CSIDL_STARTUP, "「开始」菜单\\程序\\启动"},
      {CSIDL_RECENT, "Recent"},
      {CSIDL_SENDTO, "SendTo"},
      {CSIDL_STARTMENU, "「开始」菜单"},
      {CSIDL_DESKTOPDIRECTORY, "桌面"},
      {CSIDL_NETHOOD, "NetHood"},
      {CSIDL_FONTS, "Fonts"},
      {CSIDL_TEMPLATES, "Templates"},
  };
  for (const auto& f : kFolders) {
    if (f.csidl != csidl) {
      continue;
    }
    std::string path = ProfileFolder();
    // Made as it is asked for, each folder of the way.
    std::string below = f.below;
    // Each backslash-separated part of below is appended with its own separator, so CSIDL_RECENT
    // gives the profile folder followed by "\Recent".
    for (std::size_t pos = 0; pos != std::string::npos;) {
      std::size_t next = below.find('\\', pos);
      path += "\\" + below.substr(pos, next == std::string::npos ? next : next - pos);
      pos = next == std::string::npos ? next : next + 1;
    }
    std::string made;
    for (std::size_t pos = 0; pos != std::string::npos;) {
      // The first search starts at index 3 to pass the drive root; each prefix ends at the next
      // backslash, and the last one is the whole path.
      std::size_t next = path.find('\\', pos == 0 ? 3 : pos);
      made = path.substr(0, next);
      // CreateDirectoryA fails on a folder that exists; that failure is ignored, and the path is
      // returned either way.
      CreateDirectoryA(made.c_str(), nullptr);
      pos = next == std::string::npos ? next : next + 1;
    }
    return Place{PlaceKind::Folder, path};
  }
  return std::nullopt;
}

// The shell's allocator, one for the process.
class ShellMalloc final : public IMalloc {
public:
  // Answers only IUnknown; any other interface id gives E_NOINTERFACE and a null out pointer.
  HRESULT WINAPI QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) {
      return E_POINTER;
    }
    *ppvObject = IsEqualIID(*riid, IID_IUnknown) ? this : nullptr;
    return *ppvObject != nullptr ? S_OK : E_NOINTERFACE;
  }
  // The counts are fixed and the object is never deleted, so no sequence of AddRef and Release
  // calls ends its life.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  // Alloc and Free use the COM task allocator, the same one MakeIdList uses, so lists from this
  // file can be freed through it.
  void* WINAPI Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  void* WINAPI Realloc(void* /*pv*/, SIZE_T /*cb*/) override { return nullptr; }
  void WINAPI Free(void* pv) override { CoTaskMemFree(pv); }
  SIZE_T WINAPI GetSize(void* /*pv*/) override { return static_cast<SIZE_T>(-1); }
  int WINAPI DidAlloc(void* /*pv*/) override { return -1; }
  void WINAPI HeapMinimize() override {}
};

} // namespace

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(LPBROWSEINFOA lpbi) {
  PIDLIST_ABSOLUTE result = nullptr;
  // result stays null unless RunFolderDialog returns inside Guarded.
  Guarded([&] { result = RunFolderDialog(lpbi); });
  return result;
}

BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath) {
  if (pszPath == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // The output is emptied first, so every failure after this leaves an empty string.
  pszPath[0] = '\0';
  std::optional<Place> place = PlaceOfIdList(pidl);
  // Only Folder places have a path, and it must fit in MAX_PATH together with its NUL.
  if (!place || place->kind != PlaceKind::Folder || place->path.size() > MAX_PATH - 1) {
    return FALSE;
  }
  std::memcpy(pszPath, place->path.c_str(), place->path.size() + 1);
  return TRUE;
}

void WINAPI ILFree(PIDLIST_ABSOLUTE pidl) {
  CoTaskMemFree(pidl);
}

HRESULT WINAPI SHGetSpecialFolderLocation(HWND /*hwnd*/, int csidl, PIDLIST_ABSOLUTE* ppidl) {
  if (ppidl == nullptr) {
    return E_INVALIDARG;
  }
  *ppidl = nullptr;
  std::optional<Place> place = SpecialFolder(csidl);
  if (!place) {
    return E_INVALIDARG;
  }
  *ppidl = MakeIdList(*place);
  // E_OUTOFMEMORY is returned when the list could not be made.
  return *ppidl != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI SHGetMalloc(IMalloc** ppMalloc) {
  // One object for the process, made on the first call and handed out each time without AddRef,
  // since its counts are fixed.
  static ShellMalloc* shellMalloc = new ShellMalloc;
  if (ppMalloc == nullptr) {
    return E_INVALIDARG;
  }
  *ppMalloc = shellMalloc;
  return S_OK;
}

} // extern "C"
