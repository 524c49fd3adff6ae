// Loads the module named on its command line and ends without freeing it, for the test that a
// library still loaded at exit is detached.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    return 1;
  }
  return LoadLibraryA(argv[1]) != nullptr ? 0 : 2;
}
