// Moving and removing files and folders: MoveFileExA, RemoveDirectoryA and the shell's silent
// delete. Only host-folder drives are written; the CD drives answer ERROR_ACCESS_DENIED as the
// other writing calls do.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Internal.h"
#include "qnvwin32/Paths.h"
#include "shellapi.h"
#include "winbase.h"

using namespace qnvwin32;

namespace {

// Resolves a path that a writing call may change; on failure the error is set and empty returned.
bool WritableHostPath(LPCSTR path, std::string& host, DWORD& error) {
  if (path == nullptr) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  ResolvedPath r = ResolvePath(path);
  if (r.kind == ResolvedPath::Kind::Invalid) {
    error = r.error;
    return false;
  }
  if (r.kind != ResolvedPath::Kind::HostFile) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  host = r.host;
  return true;
}

bool SyncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

} // namespace

QNV_EXTERN_C QNV_API BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                                             DWORD dwFlags) {
  std::string from;
  std::string to;
  DWORD error = ERROR_SUCCESS;
  if (!WritableHostPath(lpExistingFileName, from, error) ||
      !WritableHostPath(lpNewFileName, to, error)) {
    return Fail(error, FALSE);
  }
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) {
    return Fail(ErrorForMissing(from), FALSE);
  }
  struct stat target {};
  bool targetExists = ::lstat(to.c_str(), &target) == 0;
  if (targetExists) {
    // Windows replaces files only, never a folder, and only when asked to.
    if ((dwFlags & MOVEFILE_REPLACE_EXISTING) == 0) {
      return Fail(ERROR_ALREADY_EXISTS, FALSE);
    }
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode)) {
      return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
  }
  bool writeThrough = (dwFlags & MOVEFILE_WRITE_THROUGH) != 0;
  // The data reaches the disk before the name does, so a crash leaves the old file or the whole
  // new one under the name.
  if (writeThrough && S_ISREG(source.st_mode) && !SyncPath(from, O_RDONLY)) {
    return Fail(ERROR_WRITE_FAULT, FALSE);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    if (err == EXDEV) {
      if ((dwFlags & MOVEFILE_COPY_ALLOWED) == 0 || !S_ISREG(source.st_mode)) {
        return Fail(ERROR_NOT_SAME_DEVICE, FALSE);
      }
      if (!CopyFileA(lpExistingFileName, lpNewFileName, FALSE) ||
          (writeThrough && !SyncPath(to, O_RDONLY))) {
        return FALSE;
      }
      return DeleteFileA(lpExistingFileName);
    }
    return Fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err), FALSE);
  }
  if (writeThrough) {
    auto [folder, name] = SplitAtLastSeparator(to);
    SyncPath(folder.empty() ? std::string("/") : std::string(folder), O_RDONLY | O_DIRECTORY);
  }
  return TRUE;
}

QNV_EXTERN_C QNV_API BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  std::string host;
  DWORD error = ERROR_SUCCESS;
  if (!WritableHostPath(lpPathName, host, error)) {
    return Fail(error, FALSE);
  }
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) {
    return Fail(ErrorForMissing(host), FALSE);
  }
  if (!S_ISDIR(st.st_mode)) {
    return Fail(ERROR_DIRECTORY, FALSE);
  }
  if (::rmdir(host.c_str()) != 0) {
    int err = errno;
    return Fail(err == ENOTEMPTY || err == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(err),
                FALSE);
  }
  return TRUE;
}

QNV_EXTERN_C QNV_API int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp) {
  if (lpFileOp == nullptr || lpFileOp->pFrom == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (lpFileOp->wFunc != FO_DELETE) {
    return ERROR_CALL_NOT_IMPLEMENTED;
  }
  lpFileOp->fAnyOperationsAborted = FALSE;
  int result = 0;
  for (LPCSTR name = lpFileOp->pFrom; *name != '\0'; name += std::strlen(name) + 1) {
    std::string host;
    DWORD error = ERROR_SUCCESS;
    if (!WritableHostPath(name, host, error)) {
      result = static_cast<int>(error);
      continue;
    }
    std::error_code failure;
    if (!std::filesystem::exists(std::filesystem::symlink_status(host, failure))) {
      result = static_cast<int>(ERROR_FILE_NOT_FOUND);
      continue;
    }
    // remove_all removes a symbolic link itself and never walks into what it points at.
    std::filesystem::remove_all(host, failure);
    if (failure) {
      result = static_cast<int>(ErrorFromErrno(failure.value()));
    }
  }
  return result;
}
