// The component model: objects that own others, find them by name and free them, messages as
// records dispatched through per-class maps, and the property form the forms' code uses
// (`Edit1->Text = "x"`, `String s = Form->Caption`).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "SysUtils.h"

namespace vcl {

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // Runs the handler of the class's message map (the derived class's first, its ancestors'
  // after); a number no map names goes to DefaultHandler.
  virtual void Dispatch(void* message);
  virtual void DefaultHandler(void* message);
};

// A window message as the maps see it.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TWndMethod = std::function<void(TMessage& Message)>;

// A property of an object: reads through the getter, assignments through the setter, so that a
// change always reaches the window.
template <typename C, typename T, T (C::*Get)() const, void (C::*Set)(T)> class Property {
public:
  explicit Property(C* owner) : owner_(owner) {}
  Property(const Property&) = delete;
  Property& operator=(const Property& other) {
    (owner_->*Set)(T(other));
    return *this;
  }
  Property& operator=(T value) {
    (owner_->*Set)(std::move(value));
    return *this;
  }
  operator T() const { return (owner_->*Get)(); }
  T operator()() const { return (owner_->*Get)(); }
  auto operator->() const { return (owner_->*Get)(); }
  friend bool operator==(const Property& p, const T& v) { return T(p) == v; }

private:
  C* owner_;
};

#define VCL_PROPERTY(Class, Type, Name, Getter, Setter)                                            \
  ::vcl::Property<Class, Type, &Class::Getter, &Class::Setter> Name {                              \
    this                                                                                           \
  }

// The message maps of the VCL programs:
//   BEGIN_MESSAGE_MAP
//     VCL_MESSAGE_HANDLER(WM_CLOSE, TMessage, WMClose)
//   END_MESSAGE_MAP(TForm)
#define BEGIN_MESSAGE_MAP                                                                          \
  void Dispatch(void* Message) override {                                                          \
    switch (static_cast<::vcl::TMessage*>(Message)->Msg) {
#define VCL_MESSAGE_HANDLER(msg, type, method)                                                     \
  case msg:                                                                                        \
    method(*static_cast<type*>(Message));                                                          \
    break;
#define END_MESSAGE_MAP(base)                                                                      \
  default:                                                                                         \
    base::Dispatch(Message);                                                                       \
    break;                                                                                         \
    }                                                                                              \
    }

// What a component is going through: csLoading from its construction inside a form's until the
// form has been made (CreateForm), when Loaded runs.
using TComponentState = unsigned;
constexpr TComponentState csLoading = 1;
constexpr TComponentState csDesigning = 2; // never set: there is no designer
constexpr TComponentState csDestroying = 4;

class TComponent : public TObject {
public:
  // A component made while its owner loads loads with it.
  explicit TComponent(TComponent* AOwner);
  // Frees the owned components, the last made first, then leaves the owner's list.
  ~TComponent() override;

  [[nodiscard]] TComponent* GetOwner() const { return owner_; }
  [[nodiscard]] String GetName() const { return name_; }
  // Unique among the owner's components without regard to ASCII case; a taken name raises
  // EComponentError and the old name stays.
  virtual void SetName(String name);
  [[nodiscard]] int GetTag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  [[nodiscard]] int GetComponentCount() const { return static_cast<int>(components_.size()); }

  [[nodiscard]] TComponent* Components(int index) const;
  // nullptr when there is none.
  [[nodiscard]] TComponent* FindComponent(const String& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

private:
  void SetOwnerReadOnly(TComponent* /*owner*/) {}
  void SetCountReadOnly(int /*count*/) {}

public:
  VCL_PROPERTY(TComponent, TComponent*, Owner, GetOwner, SetOwnerReadOnly);
  VCL_PROPERTY(TComponent, String, Name, GetName, SetName);
  VCL_PROPERTY(TComponent, int, Tag, GetTag, SetTag);
  VCL_PROPERTY(TComponent, int, ComponentCount, GetComponentCount, SetCountReadOnly);

  // Told when a component it may point at goes away.
  virtual void Notification(TComponent* component, bool removing);

  [[nodiscard]] TComponentState GetComponentState() const { return state_; }
  void SetComponentStateReadOnly(TComponentState /*state*/) {}
  VCL_PROPERTY(TComponent, TComponentState, ComponentState, GetComponentState,
               SetComponentStateReadOnly);
  // Marks the component loading (a form does so for itself while its construction code runs).
  void BeginLoading() { state_ |= csLoading; }
  // Ends the loading of the component and of those it owns, each in the order made, before its
  // own Loaded.
  void EndLoading();

protected:
  // After the construction of the form that holds the component: the properties are all set.
  virtual void Loaded() {}

private:
  TComponent* owner_ = nullptr;
  String name_;
  int tag_ = 0;
  std::vector<TComponent*> components_;
  bool destroying_ = false;
  TComponentState state_ = 0;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

} // namespace vcl

#include "StringList.h"
#include "Thread.h"
