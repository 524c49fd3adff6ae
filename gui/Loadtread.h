// TLoadTread, the image library's loader: reads the list files on a thread of its own into a
// result of its own (the records, the folder tree's categories, the server names and the text
// of the operation guide's start-up flag) and posts WM_LIBRARY_LOADED to the main window, which
// takes the result over on its own thread. Nothing of the windows is touched from the thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vcl.h>
#include <vector>

#include "gui/ControlLibrary.h"
#include "gui/logic/ImageRecord.h"
#include "gui/logic/LibraryDisk.h"

namespace qnvmain {

struct LoadedLibrary {
  ImageLibrary records;
  // The children of "光盘夹" in their order.
  std::vector<std::string> categories;
  std::vector<std::string> ServerNames;
  // The product key's 服务器 "Auto" value ("" when missing).
  std::string AutoGuideText;
};

class TLoadTread : public vcl::TThread {
public:
  // Starts at once (made through vcl::NewThread); listFolder ends in a backslash.
  TLoadTread(HWND mainWindow, std::string listFolder, const ControlLibrary& control,
             LibraryDisk& disk);

  // The result, once WM_LIBRARY_LOADED came; taken once.
  [[nodiscard]] std::unique_ptr<LoadedLibrary> TakeLoaded();

protected:
  void Execute() override;

private:
  HWND mainWindow_;
  std::string listFolder_;
  const ControlLibrary& control_;
  LibraryDisk& disk_;
  std::mutex mutex_; // guards loaded_: written by the thread, taken by the window's thread
  std::unique_ptr<LoadedLibrary> loaded_;
};

} // namespace qnvmain
