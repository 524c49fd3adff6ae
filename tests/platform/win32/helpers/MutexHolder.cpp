// MutexHolder race NAME: on the line "go" from stdin creates the named mutex, owned, and
// writes "first" (it made it) or "second"; then holds its handle until stdin ends.
// MutexHolder hold NAME: creates or opens the mutex, waits for it, writes "held"; the line
// "release" releases it ("released"); the end of stdin ends the process, owning or not.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  std::string mode = argv[1];
  const char* name = argv[2];
  std::string line;
  if (mode == "race") {
    if (!std::getline(std::cin, line) || line != "go") {
      return 3;
    }
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    if (mutex == nullptr) {
      return 4;
    }
    std::cout << (GetLastError() == ERROR_ALREADY_EXISTS ? "second" : "first") << std::endl;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }
  if (mode == "hold") {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) {
      return 4;
    }
    std::cout << "held" << std::endl;
    while (std::getline(std::cin, line)) {
      if (line == "release") {
        std::cout << (ReleaseMutex(mutex) ? "released" : "not released") << std::endl;
      }
    }
    return 0;
  }
  return 2;
}
