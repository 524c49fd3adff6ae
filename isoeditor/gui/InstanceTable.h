// The table every running editor of a root shares: 100 slots of a frame window's handle and the
// instance's mode, in the program's shared section, changed only under the mutex
// "velmisoeditor20".
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "isoeditor/gui/EditorRules.h"

// The shared section's layout:
//   0    hwnd[100] (32-bit handles; the stand-in's handles stay below 2^32)
//   400  mode[100]
#pragma pack(push, 1)
struct InstanceSlots {
  std::uint32_t hwnd[editor::kSlots];
  std::uint32_t mode[editor::kSlots];
};
#pragma pack(pop)
static_assert(sizeof(InstanceSlots) == 800, "the shared section is 800 bytes");
static_assert(offsetof(InstanceSlots, mode) == 400, "modes follow the 100 handles");

// The frame's own window class: a slot is live only while its handle is a window of it.
extern const char* const kFrameClass;

class CInstanceTable {
public:
  CInstanceTable() = default;
  ~CInstanceTable();
  CInstanceTable(const CInstanceTable&) = delete;
  CInstanceTable& operator=(const CInstanceTable&) = delete;

  // Maps the section and makes the mutex; false when either fails.
  bool Open();
  // The mutex: wait ms (INFINITE, or 0 for a try); an abandoned mutex is acquired too.
  bool Lock(DWORD wait = INFINITE);
  void Unlock();

  [[nodiscard]] std::vector<editor::SlotView> Slots() const;
  // The first free slot taken for the window in mode, or -1 (call under the mutex).
  int Take(HWND window, std::uint32_t mode);
  void SetMode(int slot, std::uint32_t mode);
  void Free(int slot);
  [[nodiscard]] HWND WindowOf(int slot) const;

  static bool IsLiveFrame(std::uint32_t hwnd);

  InstanceSlots* shared = nullptr;
  HANDLE mutex = nullptr;
  bool held = false;
};
