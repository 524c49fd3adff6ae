/*
 * Checks the COM layer. Nested CoInitialize calls are counted by qnvwin32::ComInitializeCount and
 * undone by matching CoUninitialize calls. CoCreateInstance reports an unregistered class and
 * clears the out pointer. A factory registered with RegisterComClass then runs on each creation
 * and hands back its pointer.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include "qnvwin32/ComClasses.h"

namespace {

TEST(Win32Com, InitializeCountsAndUnknownClassesAreNotRegistered) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(qnvwin32::ComInitializeCount(), 2);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(qnvwin32::ComInitializeCount(), 0);

  const CLSID graph = {
      0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
  const IID someInterface = {
      0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
  // Preset to a non-null value so the next check shows the failing call wrote nullptr.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(&graph, nullptr, CLSCTX_INPROC_SERVER, &someInterface, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);

  static int made = 0;
  qnvwin32::RegisterComClass(graph, [](REFIID riid, void** out) -> HRESULT {
    ++made;
    *out = &made;
    return riid != nullptr ? S_OK : E_NOINTERFACE;
  });
  EXPECT_EQ(CoCreateInstance(&graph, nullptr, CLSCTX_INPROC_SERVER, &someInterface, &object), S_OK);
  EXPECT_EQ(object, &made);
  EXPECT_EQ(made, 1);
}

} // namespace
