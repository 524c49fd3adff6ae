/*
 * Serves a disc in a real drive from the file system mounted from that drive's device.
 * MountPointOfDevice reads the mount table (/proc/self/mounts, or a source a test sets) and
 * MountPointOf matches each line's source against the device, first by spelling and then by the
 * block device or real path that ResolveHostNode finds for both. The mount point it yields is what
 * OpenMountedFile, ListMountedFolder and MountedVolume take. Opened files are MountedFile objects
 * that read by offset with pread, while ReadOnlyFile keeps their position.
 */
#include "platform/scsi/MountedDiscs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/scsi/ReadOnlyFile.h"
#include "qnvwin32/Paths.h"

namespace scsi {

namespace {

// Fields of the mount table write a blank, a tab, a newline and a backslash as "\ooo".
std::string Unescaped(std::string_view field) {
  // Only a backslash followed by three octal digits is decoded: "\040" gives (0<<6)|(4<<3)|0 = 32,
  // a blank. A backslash too close to the end, or followed by anything else, is copied as it is.
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                (field[i + 3] - '0'));
      // Skips the three digits just consumed; the loop's own increment then steps past the last
      // one.
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// The SCSI device behind a generic node lists the block device it also has (a CD-ROM drive's
// "sr0") in sysfs; a character device that is no such node has none.
std::uint64_t BlockDeviceOfGeneric(dev_t node) {
  // For node 21:1 the folder is /sys/dev/char/21:1/device/block, which exists only when the SCSI
  // device also has a block device.
  std::string folder = "/sys/dev/char/" + std::to_string(major(node)) + ":" +
                       std::to_string(minor(node)) + "/device/block";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return 0;
  }
  std::string name;
  // Takes the first entry that is not "." or ".."; if several block devices are listed, whichever
  // readdir returns first wins.
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') {
      name = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  unsigned blockMajor = 0;
  unsigned blockMinor = 0;
  char separator = 0;
  std::ifstream dev(folder + "/" + name + "/dev");
  // The dev file holds "major:minor", e.g. "11:0". An empty name, a missing file, unparsable
  // numbers or another separator all give 0, the same answer as a node with no block device.
  if (name.empty() || !(dev >> blockMajor >> separator >> blockMinor) || separator != ':') {
    return 0;
  }
  return makedev(blockMajor, blockMinor);
}

// The process-wide mount table source; an empty function means /proc/self/mounts.
struct MountTable {
  std::mutex mutex; // guards source
  MountTableSource source;
};

MountTable& TheMountTable() {
  // Allocated once and never freed, so calls made while static objects are being destroyed still
  // find the mutex.
  static auto* table = new MountTable;
  return *table;
}

// Reads the whole table at once. Inserting the stream buffer fails, giving nothing, when the file
// cannot be opened or yields no characters.
std::optional<std::string> ReadProcMounts() {
  std::ifstream file("/proc/self/mounts");
  std::ostringstream text;
  if (!(text << file.rdbuf())) {
    return std::nullopt;
  }
  return text.str();
}

// ENOENT and ENOTDIR map to the caller's not-found code (file or path), EACCES and EPERM to access
// denied, and any other errno to ERROR_NOT_READY.
DWORD ErrorOfName(int err, DWORD missing) {
  return err == ENOENT || err == ENOTDIR ? missing
         : err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED
                                         : ERROR_NOT_READY;
}

class MountedFile final : public ReadOnlyFile {
public:
  MountedFile(int fd, std::uint64_t size) : ReadOnlyFile(size), fd_(fd) {}
  ~MountedFile() override { ::close(fd_); }
  MountedFile(const MountedFile&) = delete;
  MountedFile& operator=(const MountedFile&) = delete;

private:
  // Loops because pread may return fewer bytes than asked. It retries after a signal interrupts it
  // (EINTR) and stops short only when pread returns 0 at the end of the file. Any other error
  // returns false, which ReadOnlyFile::Read reports as ERROR_CRC.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) override {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        return false;
      }
      if (n == 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    *got = done;
    return true;
  }

  int fd_;
};

} // namespace

std::optional<HostNode> ResolveHostNode(const std::string& path) {
  char buffer[PATH_MAX];
  struct stat st {};
  if (::realpath(path.c_str(), buffer) == nullptr || ::stat(buffer, &st) != 0) {
    return std::nullopt;
  }
  // blockDevice stays 0 for anything that is neither a block nor a character device, such as a
  // regular file or a folder.
  HostNode node{buffer, 0};
  if (S_ISBLK(st.st_mode)) {
    node.blockDevice = st.st_rdev;
  } else if (S_ISCHR(st.st_mode)) {
    node.blockDevice = BlockDeviceOfGeneric(st.st_rdev);
  }
  return node;
}

std::optional<std::string> MountPointOf(std::string_view mounts, const std::string& device,
                                        const NodeResolver& resolve) {
  // Resolved once per table. When the device cannot be resolved, only a source spelt exactly like
  // it can match.
  std::optional<HostNode> wanted = resolve(device);
  while (!mounts.empty()) {
    std::size_t end = mounts.find('\n');
    std::string_view line = mounts.substr(0, end);
    // The last line may lack a newline; the whole remainder is then consumed so the loop ends.
    mounts.remove_prefix(end == std::string_view::npos ? mounts.size() : end + 1);
    std::size_t blank = line.find(' ');
    // A line with no blank has no mount point field and is skipped.
    if (blank == std::string_view::npos) {
      continue;
    }
    std::string_view rest = line.substr(blank + 1);
    std::string source = Unescaped(line.substr(0, blank));
    bool same = source == device;
    // Only a source that names a host node can be the device under another name ("proc",
    // "tmpfs" and the like cannot).
    if (!same && wanted && !source.empty() && source[0] == '/') {
      std::optional<HostNode> node = resolve(source);
      // Block device numbers are compared only when the wanted node has one, so two unrelated
      // nodes that both have 0 do not match. Otherwise the same real path counts, e.g.
      // "/dev/cdrom" linking to "/dev/sr0".
      same = node && ((wanted->blockDevice != 0 && node->blockDevice == wanted->blockDevice) ||
                      node->realPath == wanted->realPath);
    }
    if (same) {
      // The second field is the mount point: "/dev/sr0 /media/My\040Disc iso9660 ro 0 0" gives
      // "/media/My Disc".
      return Unescaped(rest.substr(0, rest.find(' ')));
    }
  }
  return std::nullopt;
}

void SetMountTableSource(MountTableSource source) {
  std::lock_guard lock(TheMountTable().mutex);
  TheMountTable().source = std::move(source);
}

std::optional<std::string> MountPointOfDevice(const std::string& device) {
  MountTableSource source;
  {
    std::lock_guard lock(TheMountTable().mutex);
    // The source is copied here and called after the lock is released. A slow source therefore
    // does not block SetMountTableSource, and a source that calls it does not deadlock.
    source = TheMountTable().source;
  }
  std::optional<std::string> mounts = source ? source() : ReadProcMounts();
  if (!mounts) {
    return std::nullopt;
  }
  // The table is read afresh on each call, so a disc mounted or unmounted since the last call is
  // seen.
  return MountPointOf(*mounts, device, ResolveHostNode);
}

std::unique_ptr<qnvwin32::Device> OpenMountedFile(const std::string& mountPoint,
                                                  const std::string& inner, DWORD* error) {
  std::string path = qnvwin32::HostPathInFolder(mountPoint, inner);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = ErrorOfName(errno, ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  struct stat st {};
  // Anything but a regular file, such as a folder, is refused as access denied. The descriptor is
  // closed before returning.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = ERROR_ACCESS_DENIED; // a folder, as on a simulated drive's disc
    return nullptr;
  }
  // The size is taken once, at open. The descriptor now belongs to MountedFile, which closes it
  // when destroyed.
  return std::make_unique<MountedFile>(fd, static_cast<std::uint64_t>(st.st_size));
}

bool ListMountedFolder(const std::string& mountPoint, const std::string& inner,
                       std::vector<qnvwin32::DeviceEntry>* entries, DWORD* error) {
  DIR* dir = ::opendir(qnvwin32::HostPathInFolder(mountPoint, inner).c_str());
  if (dir == nullptr) {
    *error = ErrorOfName(errno, ERROR_PATH_NOT_FOUND);
    return false;
  }
  int dirFd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    struct stat st {};
    // fstatat with flags 0 follows symbolic links, so a link is listed as what it points to. An
    // entry that cannot be stat'ed, e.g. one removed since readdir, is left out.
    if (name == "." || name == ".." || ::fstatat(dirFd, entry->d_name, &st, 0) != 0) {
      continue;
    }
    bool folder = S_ISDIR(st.st_mode);
    // Every entry is marked read-only and folders report size 0. Entries are appended to whatever
    // the vector already holds.
    entries->push_back(
        {std::string(name),
         static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | (folder ? FILE_ATTRIBUTE_DIRECTORY : 0)),
         folder ? 0 : static_cast<std::uint64_t>(st.st_size)});
  }
  ::closedir(dir);
  return true;
}

bool MountedVolume(const std::string& mountPoint, qnvwin32::VolumeInfo* info, DWORD* error) {
  struct statvfs vfs {};
  if (::statvfs(mountPoint.c_str(), &vfs) != 0) {
    *error = ERROR_NOT_READY;
    return false;
  }
  *info = qnvwin32::CdVolumeInfo("", 0, false, std::uint64_t{vfs.f_blocks} * vfs.f_frsize);
  return true;
}

} // namespace scsi
