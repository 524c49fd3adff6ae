// Sends a window the system's notice of a volume, as it reaches a program from outside:
//   DeviceNotice <window, hex> <event, hex> <unit mask, hex>
// The record is a DEV_BROADCAST_VOLUME of media. The exit code is 0 when the window answered
// TRUE, 1 when it answered anything else, 2 for bad arguments.
#include <cstdlib>
#include <dbt.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    return 2;
  }
  auto window = reinterpret_cast<HWND>(std::strtoull(argv[1], nullptr, 16));
  auto event = static_cast<WPARAM>(std::strtoul(argv[2], nullptr, 16));
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 16));
  volume.dbcv_flags = DBTF_MEDIA;
  LRESULT answer =
      SendMessageA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
  return answer == TRUE ? 0 : 1;
}
