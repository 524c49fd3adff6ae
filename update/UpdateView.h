// What the update routines show, as calls on the wizard's form (a recorder in tests). The
// routines run on the GUI thread and call ProcessMessages to keep the window alive; every
// message box goes through MessageBoxA with Owner() as its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  // The package list (lbUpdateFile) with its rows, the list panel in front, the progress panel
  // shown and Next reading text 17; with no rows only the list is emptied.
  virtual void ShowPackages(const std::vector<std::string>& rows) = 0;
  // lblResult := text, the result panel in front, the progress panel hidden. finish: the end of
  // a run as well (Next hidden with text 16 / hint 19, Back in its place, Exit the default).
  virtual void ShowResult(const std::string& text, bool finish) = 0;
  virtual void SetBackupLine(const std::string& text) = 0; // Labelbackdir
  // The exit button with this caption becomes the default button.
  virtual void MakeExitDefault(const std::string& caption) = 0;
  // The installer's log in the log viewer, modally.
  virtual void ShowPackageLog(const std::string& text) = 0;
  // Asks the family's other programs to exit (with the network program when withNetwork).
  virtual void CloseSuitePrograms(bool withNetwork) = 0;
  // The wizard closes: a deferred close came due, or Windows is restarting.
  virtual void CloseWizard() = 0;
  // Lets the form handle its pending messages (clicks, results, the close).
  virtual void ProcessMessages() = 0;
};

} // namespace update
