#include "Classes.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) {
    AOwner->InsertComponent(this);
    state_ |= AOwner->state_ & csLoading;
  }
}

void TComponent::EndLoading() {
  // A Loaded that makes components adds them at the end: they are made loaded and get theirs too.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    components_[i]->EndLoading();
  }
  if ((state_ & csLoading) != 0) {
    state_ &= ~csLoading;
    Loaded();
  }
}

TComponent::~TComponent() {
  destroying_ = true;
  state_ |= csDestroying;
  // Each component leaves the list as it goes, and may take others with it (a parent control
  // frees its children), so the list is read afresh after every free.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    delete last;
    if (!components_.empty() && components_.back() == last) {
      components_.pop_back();
    }
  }
  if (owner_ != nullptr) {
    owner_->RemoveComponent(this);
  }
}

void TComponent::SetName(String name) {
  if (name == name_) {
    return;
  }
  if (owner_ != nullptr && !name.empty()) {
    for (TComponent* c : owner_->components_) {
      if (c != this && SameText(c->name_, name)) {
        throw EComponentError("A component named " + name + " already exists");
      }
    }
  }
  name_ = std::move(name);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= static_cast<int>(components_.size())) {
    throw EComponentError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return components_[static_cast<std::size_t>(index)];
}

TComponent* TComponent::FindComponent(const String& name) const {
  if (name.empty()) {
    return nullptr;
  }
  for (TComponent* c : components_) {
    if (SameText(c->name_, name)) {
      return c;
    }
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->owner_ != nullptr) {
    component->owner_->RemoveComponent(component);
  }
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it == components_.end()) {
    return;
  }
  components_.erase(it);
  component->owner_ = nullptr;
  if (!destroying_) {
    for (TComponent* c : components_) {
      c->Notification(component, true);
    }
  }
}

void TComponent::Notification(TComponent* /*component*/, bool /*removing*/) {}

} // namespace vcl
