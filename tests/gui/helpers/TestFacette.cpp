// A skin library for the main program's tests: its export "1" appends a line to the file named
// by QNV_TEST_SKIN_LOG, so a test counts how often the program started it.
#include <cstdio>
#include <cstdlib>

// The export's name is a number; each compiler spells such a symbol its own way.
#if defined(__clang__)
extern "C" __attribute__((visibility("default"))) void FacetteStart() __asm__("1");
#else
extern "C" __attribute__((visibility("default"))) void FacetteStart() __asm__("\"1\"");
#endif

extern "C" void FacetteStart() {
  if (const char* log = std::getenv("QNV_TEST_SKIN_LOG")) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fputs("1\n", f);
      std::fclose(f);
    }
  }
}
