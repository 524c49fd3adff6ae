// The frame's bars: a toolbar from a toolbar resource and its strip, a status bar of indicator
// panes, and the command states both show at idle.
#include <algorithm>
#include <cstring>

#include "afxext.h"
#include "qnvwin32/Resources.h"

namespace {

// A bar's window is placed by its frame, never by itself.
constexpr DWORD kPlacedByFrame = CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | CCS_NOMOVEY;

// The key colour of a strip without alpha.
constexpr COLORREF kStripBackground = RGB(192, 192, 192);

// Room around a pane's text: the control's insets and its borders.
constexpr int kPanePadding = 8;

// A toolbar button's state while its command's update runs.
class CToolCmdUI : public CCmdUI {
public:
  // The bar is borrowed, not owned, and must outlive the update pass.
  explicit CToolCmdUI(CToolBar* bar) : bar_(bar) {}
  // Enables or disables the button by its command id. The flag records that this update set the
  // enabled state.
  void Enable(BOOL on) override {
    bar_->SendMessage(TB_ENABLEBUTTON, m_nID, MAKELONG(on ? TRUE : FALSE, 0));
    m_bEnableChanged = TRUE;
  }
  // Any non-zero check, including the indeterminate value, shows the button as checked.
  void SetCheck(int check) override {
    bar_->SendMessage(TB_CHECKBUTTON, m_nID, MAKELONG(check != 0 ? TRUE : FALSE, 0));
  }
  void SetText(LPCTSTR /*text*/) override {} // a button keeps its label

private:
  CToolBar* bar_;
};

} // namespace

// A status pane's state while its command's update runs: disabled it shows nothing.
class CStatusCmdUI : public CCmdUI {
public:
  explicit CStatusCmdUI(CStatusBar* bar) : bar_(bar) {}
  // Re-sends the text only when the disabled bit actually changes, so ApplyText shows the text or
  // nothing.
  void Enable(BOOL on) override {
    CStatusBar::Pane& pane = bar_->m_panes[m_nIndex];
    UINT style = on ? pane.style & ~static_cast<UINT>(SBPS_DISABLED) : pane.style | SBPS_DISABLED;
    if (style != pane.style) {
      pane.style = style;
      bar_->ApplyText(static_cast<int>(m_nIndex));
    }
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override {
    CStatusBar::Pane& pane = bar_->m_panes[m_nIndex];
    // A checked pane is drawn popped out, because ApplyText passes this style bit to the control
    // as a drawing flag.
    pane.style = check != 0 ? pane.style | SBPS_POPOUT : pane.style & ~static_cast<UINT>(SBPS_POPOUT);
    bar_->ApplyText(static_cast<int>(m_nIndex));
  }
  void SetText(LPCTSTR text) override {
    // Goes through SetPaneText so the stored text changes along with what is shown.
    bar_->SetPaneText(static_cast<int>(m_nIndex), text);
  }

private:
  CStatusBar* bar_;
};

// CToolBarCtrl

DWORD CToolBarCtrl::SetExtendedStyle(DWORD exStyle) {
  // Returns the previous extended style.
  return static_cast<DWORD>(SendMessage(TB_SETEXTENDEDSTYLE, 0, exStyle));
}

DWORD CToolBarCtrl::GetExtendedStyle() const {
  return static_cast<DWORD>(SendMessage(TB_GETEXTENDEDSTYLE));
}

// Takes a command id, not a button index.
BOOL CToolBarCtrl::GetRect(int command, LPRECT rect) const {
  return static_cast<BOOL>(
      SendMessage(TB_GETRECT, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(rect)));
}

// The flag goes in the low word, as the message expects.
BOOL CToolBarCtrl::EnableButton(int command, BOOL enable) {
  return static_cast<BOOL>(
      SendMessage(TB_ENABLEBUTTON, static_cast<WPARAM>(command), MAKELONG(enable, 0)));
}

BOOL CToolBarCtrl::CheckButton(int command, BOOL check) {
  return static_cast<BOOL>(
      SendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(command), MAKELONG(check, 0)));
}

int CToolBarCtrl::GetButtonCount() const {
  return static_cast<int>(SendMessage(TB_BUTTONCOUNT));
}

// CControlBar

CControlBar* CControlBar::FromWindow(HWND window) {
  // Only windows with a permanent wrapper object that is a control bar give a result; any other
  // window gives null.
  return dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(window));
}

// A positive m_height replaces the bar's thickness: the height when horizontal, the width when
// vertical. The other dimension comes from the window's current rectangle.
CSize CControlBar::CalcFixedLayout(BOOL /*stretch*/, BOOL horizontal) {
  CRect r;
  GetWindowRect(&r);
  return horizontal ? CSize(r.Width(), m_height > 0 ? m_height : r.Height())
                    : CSize(m_height > 0 ? m_height : r.Width(), r.Height());
}

BOOL CControlBar::CreateBar(LPCTSTR className, CWnd* parent, DWORD ctrlStyle, DWORD style,
                            UINT id) {
  if (parent == nullptr) {
    return FALSE;
  }
  // The CBRS_ bits stay with the bar, and the remaining bits become window styles together with
  // WS_CHILD and the control's own style.
  m_dwStyle = style & CBRS_ALL;
  DWORD windowStyle = (style & ~static_cast<DWORD>(CBRS_ALL)) | WS_CHILD | ctrlStyle | kPlacedByFrame;
  // Created with an empty rectangle; the frame positions it later through CalcFixedLayout.
  if (!CWnd::Create(className, nullptr, windowStyle, CRect(0, 0, 0, 0), parent, id)) {
    return FALSE;
  }
  // Only a frame parent becomes the dock site and records the bar in its list of control bars.
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) {
    m_pDockSite = frame;
    frame->m_listControlBars.push_back(m_hWnd);
  }
  return TRUE;
}

// CToolBar

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  // Passes no extra control style.
  return CreateEx(parent, 0, style, CRect(0, 0, 0, 0), id);
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect /*borders*/, UINT id) {
  // The tips are asked of the frame (TTN_GETDISPINFOA) when the bar shows them.
  if ((style & CBRS_TOOLTIPS) != 0) {
    ctrlStyle |= TBSTYLE_TOOLTIPS;
  }
  return CreateBar(TOOLBARCLASSNAMEA, parent, ctrlStyle, style, id);
}

BOOL CToolBar::LoadToolBar(UINT id) {
  qnvwin32::ToolBarResource layout;
  // Fails when the bar has no window yet, when the resource is missing, or when the button image
  // size is not positive.
  if (m_hWnd == nullptr || !qnvwin32::FindToolBarResource(AfxGetResourceHandle(), id, &layout) ||
      layout.width <= 0 || layout.height <= 0) {
    return FALSE;
  }
  HBITMAP strip = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
  if (strip == nullptr) {
    return FALSE;
  }
  // A picture with alpha keeps it; one without is clear where it has the strip's grey.
  BITMAP info{};
  ::GetObjectA(strip, sizeof info, &info);
  m_images.DeleteImageList();
  // Separators take no image, so the list starts with room for one image per real button.
  int count = static_cast<int>(std::count_if(layout.buttons.begin(), layout.buttons.end(),
                                             [](UINT b) { return b != ID_SEPARATOR; }));
  BOOL made = m_images.Create(layout.width, layout.height, ILC_COLOR32 | ILC_MASK, count, 0);
  if (made) {
    // A 32-bit strip is added with its own alpha; any other strip is masked by the grey key
    // colour.
    int first = info.bmBitsPixel == 32 ? ImageList_Add(m_images, strip, nullptr)
                                       : ImageList_AddMasked(m_images, strip, kStripBackground);
    made = first >= 0 ? TRUE : FALSE;
  }
  ::DeleteObject(strip);
  if (!made) {
    return FALSE;
  }
  SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_images.m_hImageList));
  // Each button is the image size plus 7 in each direction.
  SetSizes(CSize(layout.width + 7, layout.height + 7), CSize(layout.width, layout.height));
  return SetButtons(layout.buttons.data(), static_cast<int>(layout.buttons.size()));
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (m_hWnd == nullptr || count < 0) {
    return FALSE;
  }
  // Removes the existing buttons one at a time from the front until none remain.
  while (SendMessage(TB_BUTTONCOUNT) > 0) {
    SendMessage(TB_DELETEBUTTON, 0);
  }
  std::vector<TBBUTTON> buttons(static_cast<std::size_t>(count));
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON& b = buttons[static_cast<std::size_t>(i)];
    b.fsState = TBSTATE_ENABLED;
    b.iString = -1;
    // A null ids array makes every entry a separator. Images are numbered over real buttons only,
    // so ids {A, separator, B} give A image 0 and B image 1, in the order of the strip.
    if (ids == nullptr || ids[i] == ID_SEPARATOR) {
      b.fsStyle = TBSTYLE_SEP;
    } else {
      b.idCommand = static_cast<int>(ids[i]);
      b.iBitmap = image++;
      b.fsStyle = TBSTYLE_BUTTON;
    }
  }
  return static_cast<BOOL>(SendMessage(TB_ADDBUTTONSA, buttons.size(),
                                       reinterpret_cast<LPARAM>(buttons.data())));
}

BOOL CToolBar::SetButtonText(int index, LPCTSTR text) {
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  // A null text clears the label.
  info.pszText = const_cast<LPSTR>(text != nullptr ? text : "");
  return SendMessage(TB_SETBUTTONINFOA, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&info)) > 0
             ? TRUE
             : FALSE;
}

CString CToolBar::GetButtonText(int index) const {
  CString text;
  constexpr int kRoom = 1024;
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  // GetBuffer(kRoom) provides kRoom + 1 bytes, which matches cchText. The leading zero makes a
  // failed query give "".
  info.pszText = text.GetBuffer(kRoom);
  info.cchText = kRoom + 1;
  info.pszText[0] = '\0';
  SendMessage(TB_GETBUTTONINFOA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
  // -1 cuts the text at the first zero the control wrote.
  text.ReleaseBuffer(-1);
  return text;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELONG(image.cx, image.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELONG(button.cx, button.cy));
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_STYLE | TBIF_BYINDEX;
  // Only the low byte of style is kept, because the control's style field is a BYTE.
  info.fsStyle = static_cast<BYTE>(style);
  SendMessage(TB_SETBUTTONINFOA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
}

UINT CToolBar::GetButtonStyle(int index) const {
  TBBUTTON button{};
  // A failed query returns style 0.
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button))) {
    return 0;
  }
  return button.fsStyle;
}

void CToolBar::GetItemRect(int index, LPRECT rect) const {
  *rect = RECT{0, 0, 0, 0};
  SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

int CToolBar::CommandToIndex(UINT id) const {
  // Returns -1 when no button has that command.
  return static_cast<int>(SendMessage(TB_COMMANDTOINDEX, id));
}

UINT CToolBar::GetItemID(int index) const {
  TBBUTTON button{};
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button))) {
    return 0;
  }
  return static_cast<UINT>(button.idCommand);
}

int CToolBar::GetCount() const {
  return static_cast<int>(SendMessage(TB_BUTTONCOUNT));
}

CToolBarCtrl& CToolBar::GetToolBarCtrl() {
  // A plain holder of this window's handle: the handle map keeps this bar as its object.
  m_ctrl.m_hWnd = m_hWnd;
  return m_ctrl;
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  // Walks the buttons, skipping separators and failed queries, and sets each button's index and
  // command id before DoUpdate runs the target's update handler for it.
  CToolCmdUI state(this);
  state.m_pOther = this;
  int count = GetCount();
  state.m_nIndexMax = static_cast<UINT>(count);
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button)) ||
        (button.fsStyle & TBSTYLE_SEP) != 0) {
      continue;
    }
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nID = static_cast<UINT>(button.idCommand);
    state.DoUpdate(target, disableIfNoHandler);
  }
}

CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  // One row of buttons as high as the tallest.
  m_height = HIWORD(SendMessage(TB_GETBUTTONSIZE));
  RECT last{};
  int count = GetCount();
  if (count > 0) {
    // The right edge of the last button is the row's length. With no buttons the length stays 0.
    SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&last));
  }
  CSize size = CControlBar::CalcFixedLayout(stretch, horizontal);
  // Horizontal returns the row length by the button height; vertical returns the row length by the
  // window's height.
  return horizontal ? CSize(last.right, m_height) : CSize(last.right, size.cy);
}

// CStatusBar

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  // A status bar takes no extra control style.
  if (!CreateBar(STATUSCLASSNAMEA, parent, 0, style, id)) {
    return FALSE;
  }
  // The height the control takes when it places itself: a line of its font and its borders.
  HDC dc = ::GetDC(m_hWnd);
  SIZE line{};
  ::GetTextExtentPoint32A(dc, "Ag", 2, &line);
  ::ReleaseDC(m_hWnd, dc);
  m_height = line.cy + 6;
  // A single stretching pane, so the bar has a message pane before SetIndicators runs.
  m_panes.assign(1, Pane{ID_SEPARATOR, SBPS_STRETCH | SBPS_NOBORDERS, 0, CString()});
  ApplyParts();
  return TRUE;
}

// Measures with the window's device context. The text must not be null.
int CStatusBar::TextWidth(LPCTSTR text) const {
  HDC dc = ::GetDC(m_hWnd);
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
  ::ReleaseDC(m_hWnd, dc);
  return size.cx;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  // A null or empty list is refused, and the existing panes are left untouched.
  if (m_hWnd == nullptr || ids == nullptr || count <= 0) {
    return FALSE;
  }
  BOOL all = TRUE;
  m_panes.clear();
  for (int i = 0; i < count; ++i) {
    Pane pane;
    pane.id = ids[i];
    if (pane.id == ID_SEPARATOR) {
      pane.style = SBPS_STRETCH | SBPS_NOBORDERS;
    } else if (!pane.text.LoadString(pane.id)) {
      all = FALSE; // a pane without its string stays, empty and narrow
    }
    // A separator, or a pane whose string failed to load, measures as width 0.
    pane.width = TextWidth(pane.text);
    m_panes.push_back(pane);
  }
  ApplyParts();
  // Returns FALSE if any pane's string failed to load, even though every pane is kept.
  return all;
}

// Out-of-range indexes are ignored. Otherwise the whole layout is redone, because a changed width
// or style moves the other panes.
void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) {
    return;
  }
  Pane& pane = m_panes[static_cast<std::size_t>(index)];
  pane.id = id;
  pane.style = style;
  pane.width = width;
  ApplyParts();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (index < 0 || index >= GetCount()) {
    // Out-of-range indexes report zero id, style and width.
    id = style = 0;
    width = 0;
    return;
  }
  const Pane& pane = m_panes[static_cast<std::size_t>(index)];
  id = pane.id;
  style = pane.style;
  width = pane.width;
}

BOOL CStatusBar::SetPaneText(int index, LPCTSTR text, BOOL /*update*/) {
  if (index < 0 || index >= GetCount()) {
    return FALSE;
  }
  // A null text clears the pane. The stored text is kept even while the pane is disabled.
  m_panes[static_cast<std::size_t>(index)].text = text != nullptr ? text : "";
  ApplyText(index);
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
  CString text;
  GetPaneText(index, text);
  return text;
}

void CStatusBar::GetPaneText(int index, CString& text) const {
  text = index >= 0 && index < GetCount() ? m_panes[static_cast<std::size_t>(index)].text
                                           : CString();
}

int CStatusBar::CommandToIndex(UINT id) const {
  // Returns the first pane with that id, so duplicate ids resolve to the earliest pane.
  // ID_SEPARATOR finds the first separator pane.
  for (std::size_t i = 0; i < m_panes.size(); ++i) {
    if (m_panes[i].id == id) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

UINT CStatusBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? m_panes[static_cast<std::size_t>(index)].id : 0;
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const {
  *rect = RECT{0, 0, 0, 0};
  // Zeroed first, so an index with no part leaves an empty rectangle.
  SendMessage(SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

void CStatusBar::ApplyParts() {
  if (m_hWnd == nullptr || m_panes.empty()) {
    return;
  }
  CRect client;
  GetClientRect(&client);
  // The total width of the non-stretching panes, each with its padding.
  int fixed = 0;
  for (const Pane& pane : m_panes) {
    if ((pane.style & SBPS_STRETCH) == 0) {
      fixed += pane.width + kPanePadding;
    }
  }
  // The first stretching pane takes what the others leave.
  bool stretched = false;
  std::vector<int> edges;
  int x = 0;
  for (const Pane& pane : m_panes) {
    int width = pane.width + kPanePadding;
    if ((pane.style & SBPS_STRETCH) != 0 && !stretched) {
      // Never narrower than the pane's own text. For example, a client width of 500 with a
      // stretching pane first and then panes of widths 40 and 60: fixed is 48 + 68 = 116, the
      // stretching pane gets 384, and the edges are 384, 432 and 500. Any later stretching pane
      // gets only its width plus padding.
      width = std::max(pane.width, client.Width() - fixed);
      stretched = true;
    }
    x += width;
    edges.push_back(x);
  }
  // Each entry is the right edge of one part, as a running total.
  SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  // The text is re-sent to every part after the parts change.
  for (int i = 0; i < GetCount(); ++i) {
    ApplyText(i);
  }
}

void CStatusBar::ApplyText(int index) {
  const Pane& pane = m_panes[static_cast<std::size_t>(index)];
  // The control takes the part index in the low bits and the drawing flags ORed in above it.
  WPARAM kind = static_cast<WPARAM>(index) | (pane.style & (SBT_NOBORDERS | SBT_POPOUT));
  // A disabled pane shows nothing, but its text stays stored for when it is enabled again.
  LPCTSTR shown = (pane.style & SBPS_DISABLED) != 0 ? "" : static_cast<LPCTSTR>(pane.text);
  SendMessage(SB_SETTEXTA, kind, reinterpret_cast<LPARAM>(shown));
}

// The lock keys' panes have no handler (their states cannot be read here), so they stay empty.
void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CStatusCmdUI state(this);
  state.m_pOther = this;
  // Same walk as the toolbar: every non-separator pane is updated through DoUpdate with its index
  // and id.
  state.m_nIndexMax = static_cast<UINT>(m_panes.size());
  for (std::size_t i = 0; i < m_panes.size(); ++i) {
    if (m_panes[i].id == ID_SEPARATOR) {
      continue; // the message pane is the frame's
    }
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nID = m_panes[i].id;
    state.DoUpdate(target, disableIfNoHandler);
  }
}

void CStatusBar::OnSize(UINT type, int cx, int cy) {
  CControlBar::OnSize(type, cx, cy);
  // The layout is redone after the base handler, so the stretching pane follows the new client
  // width.
  ApplyParts();
}
