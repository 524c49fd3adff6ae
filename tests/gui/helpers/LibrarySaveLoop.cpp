// LibrarySaveLoop LISTFOLDER COUNT: saves a library of COUNT records into the list folder again
// and again, its names alternating between "a<i>" and "b<i>" from one save to the next, until it
// is killed. The test of a save cut short kills it at some point and reads what is left.
#include <cstdlib>
#include <string>

#include "gui/logic/LibrarySave.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  std::string folder = argv[1];
  int count = std::atoi(argv[2]);
  for (int round = 0;; ++round) {
    qnvmain::ImageLibrary library;
    std::string prefix = round % 2 == 0 ? "a" : "b";
    for (int i = 0; i < count; ++i) {
      auto record = std::make_unique<qnvmain::ImageRecord>();
      record->name = prefix + std::to_string(i);
      record->path = "C:\\images\\" + std::to_string(i) + ".iso";
      library.Add(std::move(record));
    }
    qnvmain::LibrarySaver saver;
    if (saver.SaveImageLibrary(library, folder, qnvmain::Win32LibraryDisk()) !=
        qnvmain::SaveResult::Saved) {
      return 3;
    }
  }
}
