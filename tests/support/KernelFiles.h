// A kernel file read as a driver reads one: opened by its NT name through the current kernel's
// path map, its first bytes read, closed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qnvnt/Kernel.h"

namespace kerneltest {

struct KernelRead {
  NTSTATUS status = STATUS_SUCCESS; // of the open
  std::string data;                 // up to 64 bytes from the start
};

inline KernelRead ReadKernelFile(const std::string& ntName) {
  std::u16string wide(ntName.begin(), ntName.end());
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, wide.c_str());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE file = nullptr;
  KernelRead result;
  result.status =
      ZwCreateFile(&file, GENERIC_READ, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   FILE_SHARE_READ, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result.status != STATUS_SUCCESS) {
    return result;
  }
  char buffer[64];
  LARGE_INTEGER offset;
  offset.QuadPart = 0;
  if (ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer, &offset, nullptr) ==
      STATUS_SUCCESS) {
    result.data.assign(buffer, io.Information);
  }
  EXPECT_EQ(ZwClose(file), STATUS_SUCCESS);
  return result;
}

} // namespace kerneltest
