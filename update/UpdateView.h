// What the update routines show, as calls on the wizard's form (a recorder in tests). The
// routines run on the GUI thread and call ProcessMessages to keep the window alive; every
// message box goes through MessageBoxA with Owner() as its owner.
#pragma once

#include <cstddef>
#include <string>

#include "windef.h"

namespace update {

class UpdateView {
public:
  virtual ~UpdateView() = default;
  virtual HWND Owner() = 0;
  virtual void ShowStatus(const std::string& text) = 0;       // lblStatus
  virtual void ShowProgressText(const std::string& text) = 0; // lbProgress
  virtual void SetProgress(std::uint64_t position, std::uint64_t maximum) = 0;
  virtual void MarkPackageFetched(std::size_t row) = 0;
  // Lets the form handle its pending messages (clicks, results, the close).
  virtual void ProcessMessages() = 0;
};

} // namespace update
