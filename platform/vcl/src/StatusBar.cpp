/*
 * Drives a native status-bar window whose parts mirror a list of panel objects. Each panel holds a
 * width and text and a pointer back to its bar. Changing a width or adding a panel makes the bar
 * send the whole part layout again; changing text updates only that part. Until the window handle
 * exists these updates do nothing, and CreateWnd sends everything at once.
 */
#include <algorithm>
#include <string>

#include "ComCtrlsBars.h"

namespace vcl {

// TStatusPanel

void TStatusPanel::SetWidth(int width) {
  // Negative widths are stored as 0.
  width_ = std::max(width, 0);
  bar_->UpdatePanels();
}

void TStatusPanel::SetText(String text) {
  text_ = std::move(text);
  bar_->UpdatePanelText(GetIndex());
}

// Finds the panel's position by a linear search of the bar's list; -1 if it is not in it, which
// UpdatePanelText ignores.
int TStatusPanel::GetIndex() const {
  const auto& list = bar_->panels_->panels_;
  auto it = std::find_if(list.begin(), list.end(), [this](const std::unique_ptr<TStatusPanel>& p) {
    return p.get() == this;
  });
  return it != list.end() ? static_cast<int>(it - list.begin()) : -1;
}

// TStatusPanels

TStatusPanel* TStatusPanels::Add() {
  panels_.push_back(std::make_unique<TStatusPanel>(bar_));
  bar_->UpdatePanels();
  return panels_.back().get();
}

TStatusPanel* TStatusPanels::Items(int index) const {
  // Raises EListError for an index outside 0 to GetCount() - 1.
  if (index < 0 || index >= GetCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return panels_[static_cast<std::size_t>(index)].get();
}

// TStatusBar

TStatusBar::TStatusBar(TComponent* AOwner)
    : TWinControl(AOwner), panels_(std::make_unique<TStatusPanels>(this)) {
  SetBounds(0, 0, 150, 19);
  SetAlign(TAlign::alBottom);
}

void TStatusBar::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = STATUSCLASSNAMEA;
  // The class library places the bar itself.
  Params.Style |= CCS_NOPARENTALIGN | CCS_NORESIZE;
}

void TStatusBar::CreateWnd() {
  UpdatePanels();
}

// Part edges are running totals of the widths, with -1 for the last one. Widths 50, 100 and 80
// give edges 50, 150 and -1. An empty list still sends one part, running the full width.
void TStatusBar::UpdatePanels() {
  if (!HandleAllocated()) {
    return;
  }
  // Each part ends where the widths so far add up to; the last runs to the bar's end.
  const auto& list = panels_->panels_;
  std::vector<int> edges;
  int right = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    right += list[i]->GetWidth();
    edges.push_back(i + 1 == list.size() ? -1 : right);
  }
  if (edges.empty()) {
    edges.push_back(-1);
  }
  SendMessageA(GetHandle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (int i = 0; i < panels_->GetCount(); ++i) {
    UpdatePanelText(i);
  }
}

// Callers pass an index known to lie within the list; only -1 is filtered out.
void TStatusBar::UpdatePanelText(int index) {
  if (HandleAllocated() && index >= 0) {
    String text = panels_->panels_[static_cast<std::size_t>(index)]->GetText();
    SendMessageA(GetHandle(), SB_SETTEXTA, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.c_str()));
  }
}

} // namespace vcl
