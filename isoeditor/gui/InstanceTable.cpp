/*
 * Keeps the slot table that running editors share, mapped from the program's shared section and
 * guarded by a named mutex. Open maps the section and makes or opens the mutex, clearing the
 * handles only when this process made it. Take, SetMode and Free write straight into the shared
 * arrays, so callers hold Lock around them. Take finds its slot through editor::FreeSlot over a
 * copy from Slots, with IsLiveFrame as the test.
 */
#include "isoeditor/gui/InstanceTable.h"

#include <cstring>

#include "qnvwin32/SharedSection.h"

const char* const kFrameClass = "DiscForgeFrame";

CInstanceTable::~CInstanceTable() {
  if (held) {
    Unlock();
  }
  if (mutex != nullptr) {
    CloseHandle(mutex);
  }
}

bool CInstanceTable::Open() {
  shared = static_cast<InstanceSlots*>(qnvwin32::ProgramSharedSection(".Shared", sizeof(InstanceSlots)));
  if (shared == nullptr) {
    return false;
  }
  mutex = CreateMutexA(nullptr, FALSE, "velmisoeditor20");
  if (mutex == nullptr) {
    return false;
  }
  // Read at once, before another call can reset it: an existing mutex means other editors' slots
  // are already in the table, so only the first instance clears the handles.
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!Lock()) {
    return false;
  }
  if (!existed) {
    std::memset(shared->hwnd, 0, sizeof shared->hwnd);
  }
  Unlock();
  return true;
}

bool CInstanceTable::Lock(DWORD wait) {
  DWORD result = WaitForSingleObject(mutex, wait);
  // A mutex abandoned by a process that ended while holding it is owned now as well; a timeout,
  // which a try with 0 can return, is not.
  held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  return held;
}

void CInstanceTable::Unlock() {
  // Cleared first so the destructor never releases a mutex this object no longer holds.
  held = false;
  ReleaseMutex(mutex);
}

std::vector<editor::SlotView> CInstanceTable::Slots() const {
  std::vector<editor::SlotView> view(editor::kSlots);
  for (int i = 0; i < editor::kSlots; ++i) {
    view[static_cast<std::size_t>(i)] = {shared->hwnd[i], shared->mode[i]};
  }
  return view;
}

int CInstanceTable::Take(HWND window, std::uint32_t mode) {
  int slot = editor::FreeSlot(Slots(), IsLiveFrame);
  if (slot >= 0) {
    // Stored in 32 bits to fit the section's fixed layout.
    shared->hwnd[slot] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
    shared->mode[slot] = mode;
  }
  return slot;
}

void CInstanceTable::SetMode(int slot, std::uint32_t mode) {
  if (slot >= 0 && slot < editor::kSlots) {
    shared->mode[slot] = mode;
  }
}

void CInstanceTable::Free(int slot) {
  if (slot >= 0 && slot < editor::kSlots) {
    shared->hwnd[slot] = 0;
    shared->mode[slot] = 0;
  }
}

HWND CInstanceTable::WindowOf(int slot) const {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(shared->hwnd[slot]));
}

bool CInstanceTable::IsLiveFrame(std::uint32_t hwnd) {
  auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
  char name[64] = {};
  // A window of any other class, such as one that reuses a freed handle, leaves the slot free.
  return IsWindow(window) && GetClassNameA(window, name, sizeof name) > 0 &&
         std::strcmp(name, kFrameClass) == 0;
}
