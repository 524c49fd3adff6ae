#include <gtest/gtest.h>
#include <windows.h>

#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::TestRoot;

TEST(Win32Events, ANamedEventIsOneObjectPerProcessAndName) {
  TestRoot root;
  HANDLE first = CreateEventA(nullptr, FALSE, TRUE, "InsertEvent");
  ASSERT_NE(first, nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
  // Opened again as it is: the initial state of the second call is not applied.
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "InsertEvent");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ALREADY_EXISTS});
  EXPECT_EQ(WaitForSingleObject(second, 0), DWORD{WAIT_OBJECT_0});
  // Auto-reset, as the first call made it: that wait took the signal.
  EXPECT_EQ(WaitForSingleObject(first, 0), DWORD{WAIT_TIMEOUT});
  EXPECT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), DWORD{WAIT_OBJECT_0});
  EXPECT_TRUE(SetEvent(second));
  EXPECT_TRUE(ResetEvent(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), DWORD{WAIT_TIMEOUT});
  // Another name is another event.
  HANDLE other = CreateEventA(nullptr, TRUE, TRUE, "OtherEvent");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(WaitForSingleObject(first, 0), DWORD{WAIT_TIMEOUT});
  CloseHandle(other);
  CloseHandle(first);
  CloseHandle(second);
  // Gone with its last handle: made anew.
  HANDLE again = CreateEventA(nullptr, FALSE, FALSE, "InsertEvent");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
  CloseHandle(again);
}

TEST(Win32Events, EventsAndMutexesShareOneNameSpace) {
  TestRoot root;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "QNV shared name");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "QNV shared name"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  CloseHandle(event);

  HANDLE mutex = CreateMutexA(nullptr, FALSE, "QNV shared name");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "QNV shared name"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  CloseHandle(mutex);
}

} // namespace
