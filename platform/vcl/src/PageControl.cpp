/*
 * Shows one of several TTabSheet pages inside a Win32 tab control. A sheet joins a page control by
 * being parented to it and leaves when reparented or destroyed; InsertPage and RemovePage keep
 * pages_ and each sheet's pageControl_ in step. Only sheets with a visible tab get a tab, and each
 * tab stores its sheet's index in pages_, so a chosen tab maps back to its sheet even when earlier
 * tabs are hidden. UpdateTabs rebuilds all tabs whenever pages, captions, tab visibility or the
 * active page change, but only while the window exists.
 */
#include <algorithm>
#include <string>

#include "ComCtrlsBars.h"
#include "VclInternal.h"

namespace vcl {

// TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 281, 165);
  SetAlign(TAlign::alClient);
  // Only the active page is shown.
  SetVisible(false);
}

// Leaving the page control keeps its list free of destroyed sheets.
TTabSheet::~TTabSheet() {
  if (pageControl_ != nullptr) {
    pageControl_->RemovePage(this);
  }
}

void TTabSheet::SetPageControl(TPageControl* control) {
  SetParent(control);
}

void TTabSheet::SetParent(TWinControl* parent) {
  // The same parent does nothing. The sheet leaves its old page control before being reparented
  // and joins the new parent, at the end of its pages, only if that parent is a TPageControl.
  if (parent == GetParent()) {
    return;
  }
  if (pageControl_ != nullptr) {
    pageControl_->RemovePage(this);
  }
  TWinControl::SetParent(parent);
  if (auto* control = dynamic_cast<TPageControl*>(parent); control != nullptr) {
    control->InsertPage(this);
  }
}

void TTabSheet::SetTabVisible(bool visible) {
  tabVisible_ = visible;
  if (pageControl_ != nullptr) {
    pageControl_->UpdateTabs();
  }
}

void TTabSheet::SetText(String text) {
  TWinControl::SetText(std::move(text));
  if (pageControl_ != nullptr) {
    pageControl_->UpdateTabs();
  }
}

// The position in pages_, counting sheets with hidden tabs; -1 without a page control.
int TTabSheet::GetPageIndex() const {
  if (pageControl_ == nullptr) {
    return -1;
  }
  const auto& pages = pageControl_->pages_;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

// TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 289, 193);
  SetTabStop(true);
}

TPageControl::~TPageControl() {
  // The pages go with the control's children, after this part of it is gone.
  for (TTabSheet* page : pages_) {
    // Clearing each sheet's pageControl_ keeps its destructor and SetParent from calling back into
    // this control.
    page->pageControl_ = nullptr;
  }
  pages_.clear();
  activePage_ = nullptr;
}

void TPageControl::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = WC_TABCONTROLA;
  switch (style_) {
  case TTabStyle::tsTabs:
    Params.Style |= TCS_TABS;
    break;
  case TTabStyle::tsButtons:
    Params.Style |= TCS_BUTTONS;
    break;
  case TTabStyle::tsFlatButtons:
    Params.Style |= TCS_BUTTONS | TCS_FLATBUTTONS;
    break;
  }
}

// Tabs can only be added once the window exists, so they are filled here.
void TPageControl::CreateWnd() {
  UpdateTabs();
}

void TPageControl::AdjustClientRect(RECT& rect) const {
  // The pages fill the area inside the tab row and the frame (none for buttons).
  if (HandleAllocated()) {
    // FALSE turns the window rectangle into the display area; without a window the rectangle stays
    // whole.
    SendMessageA(GetHandle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rect));
  }
}

// The style is worked out again through CreateParams, and only the button bits change in the
// window; Realign then fits the pages to the new display area.
void TPageControl::SetStyle(TTabStyle style) {
  style_ = style;
  if (HandleAllocated()) {
    constexpr LONG kStyles = TCS_BUTTONS | TCS_FLATBUTTONS;
    TCreateParams params;
    CreateParams(params);
    internal::ChangeStyle(GetHandle(), kStyles, static_cast<LONG>(params.Style));
    Realign();
    Invalidate();
  }
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= GetPageCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return pages_[static_cast<std::size_t>(index)];
}

int TPageControl::GetActivePageIndex() const {
  return activePage_ != nullptr ? activePage_->GetPageIndex() : -1;
}

// An out-of-range index leaves no page active.
void TPageControl::SetActivePageIndex(int index) {
  SetActivePage(index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)]
                                                     : nullptr);
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A sheet of another control, or of none, is ignored; nullptr hides the active page with nothing
  // in its place.
  if (page != nullptr && page->pageControl_ != this) {
    return;
  }
  if (page == activePage_) {
    return;
  }
  TTabSheet* previous = activePage_;
  activePage_ = page;
  // The new page is up before the old one goes, so nothing behind them shows between.
  if (page != nullptr) {
    page->BringToFront();
    page->SetVisible(true);
  }
  if (previous != nullptr) {
    previous->SetVisible(false);
  }
  UpdateTabs();
  // OnShow fires after the tabs show the new choice.
  if (page != nullptr && page->OnShow) {
    page->OnShow(page);
  }
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  page->pageControl_ = this;
  // New sheets go last and stay hidden until chosen.
  page->SetVisible(false);
  UpdateTabs();
  // The first page with a tab is shown, as its tab is chosen by itself.
  if (activePage_ == nullptr && page->tabVisible_) {
    SetActivePage(page);
  }
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) {
    return;
  }
  pages_.erase(it);
  page->pageControl_ = nullptr;
  // No other page is picked when the active one leaves, so the control is left with none active.
  if (page == activePage_) {
    activePage_ = nullptr;
  }
  UpdateTabs();
}

// Counts only sheets with visible tabs: with A and C showing tabs and B not, C is tab 1 and B
// gives -1.
int TPageControl::TabIndexOf(const TTabSheet* page) const {
  int tab = 0;
  for (const TTabSheet* p : pages_) {
    if (p == page) {
      return p->tabVisible_ ? tab : -1;
    }
    tab += p->tabVisible_ ? 1 : 0;
  }
  return -1;
}

void TPageControl::UpdateTabs() {
  if (!HandleAllocated()) {
    return;
  }
  HWND window = GetHandle();
  SendMessageA(window, TCM_DELETEALLITEMS, 0, 0);
  int tab = 0;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i]->tabVisible_) {
      continue;
    }
    String caption = pages_[i]->GetText();
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    // caption lives until the message returns, and the control copies the text.
    item.pszText = caption.data();
    // Stores the sheet's index in pages_ rather than the tab position; CNNotify reads it back.
    item.lParam = static_cast<LPARAM>(i);
    SendMessageA(window, TCM_INSERTITEMA, static_cast<WPARAM>(tab++),
                 reinterpret_cast<LPARAM>(&item));
  }
  // An active sheet whose tab is hidden leaves no tab selected.
  if (int chosen = TabIndexOf(activePage_); chosen >= 0) {
    SendMessageA(window, TCM_SETCURSEL, static_cast<WPARAM>(chosen), 0);
  }
  // The tab row may have come or gone: the pages' area follows.
  Realign();
}

void TPageControl::CNNotify(TMessage& Message) {
  const auto* header = reinterpret_cast<const NMHDR*>(Message.LParam);
  if (header == nullptr || header->code != TCN_SELCHANGE) {
    return;
  }
  auto chosen = static_cast<int>(SendMessageA(GetHandle(), TCM_GETCURSEL, 0, 0));
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  if (chosen >= 0 && SendMessageA(GetHandle(), TCM_GETITEMA, static_cast<WPARAM>(chosen),
                                  reinterpret_cast<LPARAM>(&item)) != 0) {
    // The stored pages_ index of the chosen tab picks the sheet.
    SetActivePageIndex(static_cast<int>(item.lParam));
  }
}

} // namespace vcl
