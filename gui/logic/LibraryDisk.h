// The files the image library reads and writes, behind one small interface: the loader, the
// save and the adding of files go through it, so a test can count or fail its calls. The Win32
// one works on Windows paths through the system's file calls.
#pragma once

#include <SysUtils.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qnvmain {

// List files larger than this are no list files (a record with a 10 MB comment is still read).
constexpr std::size_t kListFileReadLimit = 64u * 1024 * 1024;

struct ImageFileFacts {
  bool exists = false;
  std::uint64_t size = 0;
  vcl::TDateTime modified = 0; // local time
};

class LibraryDisk {
public:
  virtual ~LibraryDisk() = default;
  // The whole file; none when it is missing, a folder, unreadable or above `limit` bytes.
  virtual std::optional<std::string> ReadFile(const std::string& path, std::size_t limit) = 0;
  // A new file under a temporary name in the same folder, renamed over `path` once all of it is
  // written: a reader (or a crash) sees the old file or the new one. False on any failure, with
  // the old file untouched.
  virtual bool ReplaceFile(const std::string& path, const std::string& bytes) = 0;
  // A file that does not exist yet, written in place: nothing older can be torn. False when
  // the name exists or the write fails (a part written is removed).
  virtual bool CreateNewFile(const std::string& path, const std::string& bytes) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
  // Whether the path names a file (not a folder).
  virtual bool FileExists(const std::string& path) = 0;
  // The names (without folder) of the files matching a pattern such as "C:\x\*.lst".
  virtual std::vector<std::string> FindFiles(const std::string& pattern) = 0;
  virtual ImageFileFacts FileFacts(const std::string& path) = 0;
};

LibraryDisk& Win32LibraryDisk();

} // namespace qnvmain
