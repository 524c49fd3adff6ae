/*
 * Keeps a notebook's pages and its strings list in step: each string is a page's text and each
 * object is the page itself, so inserting or deleting a string creates or frees a TPage.
 * pageIndex_ names the one page shown. Each edit of the list adjusts it and calls ShowActivePage,
 * which hides every other page.
 */
#include "ExtCtrls.h"

namespace vcl {

// TPage

TPage::TPage(TComponent* AOwner) : TWinControl(AOwner) {
  // Pages start hidden and fill the notebook until ShowActivePage shows the active one.
  SetVisible(false);
  SetAlign(TAlign::alClient);
}

// TNotebookStrings

String TNotebookStrings::Get(int index) const {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  return pages_[static_cast<std::size_t>(index)]->GetText();
}

TObject* TNotebookStrings::GetObject(int index) const {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  return pages_[static_cast<std::size_t>(index)];
}

void TNotebookStrings::Put(int index, String s) {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  pages_[static_cast<std::size_t>(index)]->SetText(std::move(s));
}

void TNotebookStrings::Insert(int index, const String& s) {
  if (index < 0 || index > GetCount()) {
    IndexError(index);
  }
  // The new page is owned and parented by the notebook. The active index follows its page: with A
  // and B and B active (1), inserting at 0 makes it 2.
  auto* page = new TPage(notebook_);
  page->SetText(s);
  page->SetParent(notebook_);
  pages_.insert(pages_.begin() + index, page);
  if (notebook_->pageIndex_ >= index) {
    ++notebook_->pageIndex_;
  } else if (notebook_->pageIndex_ < 0) {
    // The first page is the active one, as a new notebook shows it.
    notebook_->pageIndex_ = 0;
  }
  notebook_->ShowActivePage();
}

void TNotebookStrings::Delete(int index) {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  TPage* page = pages_[static_cast<std::size_t>(index)];
  pages_.erase(pages_.begin() + index);
  int& active = notebook_->pageIndex_;
  // The active index follows its page, or moves down when the last page was active: with three
  // pages and 2 active, deleting 2 leaves 1; deleting the active 1 of three keeps 1, now the next
  // page; deleting the only page leaves -1.
  if (active > index || active >= GetCount()) {
    --active;
  }
  delete page;
  notebook_->ShowActivePage();
}

void TNotebookStrings::Clear() {
  // Deleting from the end means no index shifts between steps.
  while (GetCount() > 0) {
    Delete(GetCount() - 1);
  }
}

// TNotebook

TNotebook::TNotebook(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 150, 150);
}

TPage* TNotebook::Page(int index) const {
  return index >= 0 && index < pages_.GetCount() ? pages_.pages_[static_cast<std::size_t>(index)]
                                                 : nullptr;
}

void TNotebook::ShowActivePage() {
  for (int i = 0; i < pages_.GetCount(); ++i) {
    if (i != pageIndex_) {
      pages_.pages_[static_cast<std::size_t>(i)]->SetVisible(false);
    }
  }
  if (TPage* page = Page(pageIndex_)) {
    page->SetVisible(true);
    page->BringToFront();
  }
}

void TNotebook::SetPageIndex(int index) {
  // An out-of-range index, -1 included, is ignored, so this never leaves the notebook without a
  // page. OnPageChanged does not fire while the component loads.
  if (index == pageIndex_ || Page(index) == nullptr) {
    return;
  }
  pageIndex_ = index;
  ShowActivePage();
  if ((GetComponentState() & csLoading) == 0 && OnPageChanged) {
    OnPageChanged(this);
  }
}

String TNotebook::GetActivePage() const {
  TPage* page = Page(pageIndex_);
  return page != nullptr ? page->GetText() : String();
}

void TNotebook::SetActivePage(String name) {
  // The first page whose text matches by SameText becomes active; with no match the active page
  // stays.
  for (int i = 0; i < pages_.GetCount(); ++i) {
    if (SameText(pages_.Get(i), name)) {
      SetPageIndex(i);
      return;
    }
  }
}

} // namespace vcl
