// What the modules of the stand-in share among themselves: the per-thread error, the handle
// table, owned descriptors and small file helpers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qnvwin32/Root.h"
#include "windows.h"

namespace qnvwin32 {

// Win32 error for an errno of a file call. A missing name is ERROR_PATH_NOT_FOUND when its
// folder is missing too, as Windows tells the two apart.
DWORD ErrorFromErrno(int err);
DWORD ErrorForMissing(const std::string& hostPath);

// Sets the thread's error and returns the given result, for one-line failure returns.
template <typename T> T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_ = -1;
};

// Every kernel object behind a HANDLE. Handles own a reference; an object lives while a handle
// or a running operation holds it.
class KernelObject {
public:
  virtual ~KernelObject() = default;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

template <typename T> std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Whole-file helpers for the root's own small files.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes a temporary file beside path and renames it over path, so that readers see the old
// content or the new, never a torn one.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view content,
                                       unsigned mode = 0600);
// The same without flushing to disk first: for records that mean nothing after the machine
// stops (a window's entry), where only readers need the old content or the new.
[[nodiscard]] bool ReplaceFileContent(const std::string& path, std::string_view content);

// Copies a text into a caller's buffer as the Get...Directory calls do: the length without the
// NUL when it fits, else the size needed including the NUL.
UINT CopyOutString(const std::string& text, LPSTR buffer, UINT size);

std::string ToLowerAscii(std::string_view text);

// The host file of a module (nullptr: the program).
std::optional<std::string> ModuleHostPath(HMODULE module);

// The message-box presenter installed now (empty: none).
std::function<int(HWND, std::string_view, std::string_view, UINT)> CurrentPresenter();

// Writes the registry keys of a fresh Windows into a new root (the registry module).
[[nodiscard]] bool SeedRegistry(const std::string& root);

// The host path of the first candidate name found in folder without regard to ASCII case (an
// earlier candidate wins; among spellings of one candidate, the first in byte order).
std::optional<std::string> FindNameInFolder(const std::string& folder,
                                            const std::vector<std::string>& candidates);

// The host file of this library (found through dladdr), beside which the suite's other
// libraries lie; empty when it cannot be told.
std::string OwnLibraryPath();

// The host folder of the running program.
std::string ProgramFolder();

// A WM_ENDSESSION(TRUE) has just been handled by a window of this process (the grace before a
// program of the suite is ended starts again).
void SessionEndDelivered();

} // namespace qnvwin32
