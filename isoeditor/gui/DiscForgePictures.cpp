// Writes the editor's pictures into the folder named by the first argument (the build's
// program folder), where the program's resource table finds them.
#include <cstdio>

#include "isoeditor/gui/Resources.h"

int main(int argc, char** argv) {
  if (argc != 2 || !editor::WriteEditorPictures(argv[1])) {
    std::fprintf(stderr, "DiscForgePictures: cannot write the pictures\n");
    return 1;
  }
  return 0;
}
