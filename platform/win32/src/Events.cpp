// Named events. No program of the system shares an event with another process (the main
// program's "InsertEvent" is set by its own window), so an event is one per process and name:
// a second CreateEventA of the name in the process opens the same event and says
// ERROR_ALREADY_EXISTS. The name still belongs to the root's one name space of kernel objects,
// so it cannot name a mutex as well (ERROR_INVALID_HANDLE, as on Windows).
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "NamedObjects.h"
#include "Sync.h"

namespace qnvwin32 {

namespace {

class NamedEventObject;

struct EventTable {
  std::mutex mutex; // guards byName, and orders making and dropping an event's file
  std::map<std::string, std::weak_ptr<NamedEventObject>, std::less<>> byName;
};

EventTable& Events() {
  static auto* table = new EventTable;
  return *table;
}

class NamedEventObject : public EventObject {
public:
  NamedEventObject(std::string name, UniqueFd fd, bool manualReset, bool initialState)
      : EventObject(manualReset, initialState), name_(std::move(name)), fd_(std::move(fd)) {}
  ~NamedEventObject() override {
    EventTable& table = Events();
    std::lock_guard lock(table.mutex);
    if (auto it = table.byName.find(name_); it != table.byName.end() && it->second.expired()) {
      table.byName.erase(it);
    }
    CloseNamedObject(name_, std::move(fd_));
  }
  NamedEventObject(const NamedEventObject&) = delete;
  NamedEventObject& operator=(const NamedEventObject&) = delete;

private:
  std::string name_;
  UniqueFd fd_;
};

} // namespace

HANDLE CreateNamedEvent(std::string_view name, bool manualReset, bool initialState) {
  EventTable& table = Events();
  std::lock_guard lock(table.mutex);
  if (auto it = table.byName.find(name); it != table.byName.end()) {
    if (std::shared_ptr<NamedEventObject> existing = it->second.lock()) {
      // An existing event is opened as it is: the initial state is not applied.
      HANDLE handle = InsertHandle(existing);
      SetLastError(ERROR_ALREADY_EXISTS);
      return handle;
    }
  }
  std::optional<NamedObjectFile> file = OpenNamedObject(name, NamedKind::Event, true);
  if (!file) {
    return nullptr;
  }
  auto event = std::make_shared<NamedEventObject>(std::string(name), std::move(file->fd),
                                                  manualReset, initialState);
  table.byName[std::string(name)] = event;
  HANDLE handle = InsertHandle(event);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

} // namespace qnvwin32
