// Asks about CD-ROM letters through the Win32 calls only: it links the stand-in and nothing of
// the physical drives, so what it finds there the stand-in loaded for it. The arguments are
// requests, one line of answer each on stdout:
//   type X:\          GetDriveTypeA                    "type 5"
//   list PATTERN      FindFirstFileA/FindNextFileA     "list A.DAT B.DAT" (sorted)
//   read PATH         CreateFileA and ReadFileA        "read <bytes>"
//   device X          "\\.\X:": SCSI address, INQUIRY  "device <target> <vendor>"
//   volume X:\        GetVolumeInformationA            "volume <label> <file system>"
//   loaded            is libqnvscsidrives.so loaded    "loaded 0" or "loaded 1"
// A failed call answers "<request> error <GetLastError()>".
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/scsi/PassThrough.h"
#include "windows.h"

namespace {

std::string Failed(const char* request) {
  return std::string(request) + " error " + std::to_string(GetLastError());
}

std::string List(const char* pattern) {
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) {
    return Failed("list");
  }
  std::vector<std::string> names{found.cFileName};
  while (FindNextFileA(find, &found)) {
    names.emplace_back(found.cFileName);
  }
  FindClose(find);
  std::sort(names.begin(), names.end());
  std::string line = "list";
  for (const std::string& name : names) {
    line += " " + name;
  }
  return line;
}

std::string Read(const char* path) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Failed("read");
  }
  char buffer[256];
  DWORD read = 0;
  BOOL ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  return ok ? "read " + std::string(buffer, read) : Failed("read");
}

std::string Device(const char* letter) {
  std::string name = std::string("\\\\.\\") + letter + ":";
  HANDLE device =
      CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    return Failed("device");
  }
  SCSI_ADDRESS address{};
  DWORD returned = 0;
  struct {
    SCSI_PASS_THROUGH_DIRECT spt;
    BYTE sense[32];
  } request{};
  BYTE inquiry[36] = {};
  request.spt.Length = sizeof request.spt;
  request.spt.CdbLength = 6;
  request.spt.SenseInfoLength = sizeof request.sense;
  request.spt.SenseInfoOffset = offsetof(decltype(request), sense);
  request.spt.DataIn = SCSI_IOCTL_DATA_IN;
  request.spt.DataTransferLength = sizeof inquiry;
  request.spt.DataBuffer = inquiry;
  request.spt.TimeOutValue = 5;
  const BYTE cdb[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
  std::memcpy(request.spt.Cdb, cdb, sizeof cdb);
  bool ok = DeviceIoControl(device, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address,
                            &returned, nullptr) &&
            DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                            &request, sizeof request, &returned, nullptr) &&
            request.spt.ScsiStatus == 0;
  std::string line = ok ? "device " + std::to_string(address.TargetId) + " " +
                              std::string(reinterpret_cast<const char*>(inquiry) + 8, 8)
                        : Failed("device");
  CloseHandle(device);
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string Volume(const char* root) {
  char label[64] = {};
  char fileSystem[16] = {};
  if (!GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, fileSystem,
                             sizeof fileSystem)) {
    return Failed("volume");
  }
  return std::string("volume ") + label + " " + fileSystem;
}

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string request = argv[i];
    std::string line;
    if (request == "loaded") {
      void* drives = ::dlopen("libqnvscsidrives.so", RTLD_NOW | RTLD_NOLOAD);
      line = drives != nullptr ? "loaded 1" : "loaded 0";
    } else if (i + 1 >= argc) {
      return 2;
    } else if (const char* value = argv[++i]; request == "type") {
      line = "type " + std::to_string(GetDriveTypeA(value));
    } else if (request == "list") {
      line = List(value);
    } else if (request == "read") {
      line = Read(value);
    } else if (request == "device") {
      line = Device(value);
    } else if (request == "volume") {
      line = Volume(value);
    } else {
      return 2;
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
