// The main program's copy of the driver registry routines, run as the main program's "/setup"
// runs it: the exit code is InstallDriver's result.
#include "installer/DriverRegistry.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return installer::InstallDriver();
}
