// A real drive's disc as Linux mounted it: the mount found in mount tables written as
// /proc/self/mounts is, and the files of a mount served on the drive's letter. No real drive is
// on the test machines: the nodes are resolved by a table or are plain files in the scratch
// folder, and the mount point is a plain folder.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "platform/scsi/MountedDiscs.h"
#include "platform/scsi/ScsiDrives.h"
#include "platform/win32/testing/TestRoot.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// Nodes as a host with two CD-ROM drives has them: sr0 with its link and its generic node, sr1,
// and a generic node of a device without a block device (a scanner).
std::optional<scsi::HostNode> TableResolver(const std::string& path) {
  // Each entry maps a name to the node it resolves to: its real path and its block device number,
  // 0 for none. /dev/cdrom and the by-id link resolve to /dev/sr0, while /dev/sg1 keeps its own
  // path but shares sr0's number 11:0, so only a match by number ties it to sr0's mount. /dev/sg0
  // and /srv/disc.iso both carry 0.
  static const std::map<std::string, scsi::HostNode> kNodes = {
      {"/dev/sr0", {"/dev/sr0", makedev(11, 0)}},
      {"/dev/cdrom", {"/dev/sr0", makedev(11, 0)}},
      {"/dev/disk/by-id/ata-DRIVE", {"/dev/sr0", makedev(11, 0)}},
      {"/dev/sg1", {"/dev/sg1", makedev(11, 0)}},
      {"/dev/sr1", {"/dev/sr1", makedev(11, 1)}},
      {"/dev/sg0", {"/dev/sg0", 0}},
      {"/dev/sda1", {"/dev/sda1", makedev(8, 1)}},
      {"/srv/disc.iso", {"/srv/disc.iso", 0}},
  };
  // A name missing from the table resolves to nothing, as a missing node would; the /dev/sr7 case
  // depends on this.
  auto it = kNodes.find(path);
  return it == kNodes.end() ? std::nullopt : std::optional(it->second);
}

TEST(MountedDiscs, MountPointOfTheDeviceInTheMountTable) {
  // Besides unrelated mounts, the table mounts sr0 twice and sr1 once. Mount points use the octal
  // escapes of the kernel's table, \040 for a space, \134 for a backslash and \011 for a tab,
  // which the expected points show decoded. The last line has no newline, so a final unterminated
  // line must still be read.
  const std::string kTable = "proc /proc proc rw,relatime 0 0\n"
                             "/dev/sda1 / ext4 rw,relatime 0 0\n"
                             "tmpfs /dev/shm tmpfs rw 0 0\n"
                             "/dev/sr0 /media/user/MY\\040DISC iso9660 ro,nosuid 0 0\n"
                             "/dev/sr0 /mnt/second iso9660 ro 0 0\n"
                             "/dev/sr1 /mnt/back\\134slash\\011tab udf ro 0 0";
  // Cases to note: /dev/sr7 is unknown to the resolver yet found by comparing its name with the
  // table's; /dev/sg0 and /srv/disc.iso both resolve to device 0 and still do not match; a line of
  // one field is passed over; for sr0's two mounts the first line wins.
  struct Case {
    const char* name;
    std::string mounts;
    const char* device;
    std::optional<std::string> mountPoint;
  } const kCases[] = {
      {"by its name, the first of two mounts", kTable, "/dev/sr0", "/media/user/MY DISC"},
      {"a link to the node", kTable, "/dev/cdrom", "/media/user/MY DISC"},
      {"the generic node of the drive", kTable, "/dev/sg1", "/media/user/MY DISC"},
      {"escaped backslash and tab, last line without newline", kTable, "/dev/sr1",
       "/mnt/back\\slash\ttab"},
      {"a generic node without a block device", kTable, "/dev/sg0", std::nullopt},
      {"a node that is not mounted", "/dev/sda1 / ext4 rw 0 0\n", "/dev/sr0", std::nullopt},
      {"a node the host does not have, named as the table names it",
       "/dev/sr7 /mnt/seven iso9660 ro 0 0\n", "/dev/sr7", "/mnt/seven"},
      {"mounted under a link's name", "/dev/disk/by-id/ata-DRIVE /mnt/cd iso9660 ro 0 0\n",
       "/dev/sg1", "/mnt/cd"},
      {"two nodes without a block device are not one", "/srv/disc.iso /mnt/iso iso9660 ro 0 0\n",
       "/dev/sg0", std::nullopt},
      {"an empty table", "", "/dev/sr0", std::nullopt},
      {"a line of one field", "/dev/sr0\n", "/dev/sr0", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The resolver is passed in, so no case touches the host's nodes.
    EXPECT_EQ(scsi::MountPointOf(c.mounts, c.device, TableResolver), c.mountPoint);
  }
}

TEST(MountedDiscs, HostNodes) {
  // ResolveHostNode on real files of the scratch folder: a plain file resolves to its canonical
  // path with block device 0, a link to its target's canonical path, a missing file to nothing.
  qnvwin32::testing::TestRoot root;
  std::string node = root.Scratch() + "/sr0";
  std::ofstream(node) << "";
  fs::create_symlink(node, root.Scratch() + "/cdrom");
  // The expected path is canonical, with every link on the way resolved, as realPath is.
  std::string real = fs::canonical(node).string();

  std::optional<scsi::HostNode> file = scsi::ResolveHostNode(node);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->realPath, real);
  EXPECT_EQ(file->blockDevice, 0u);
  std::optional<scsi::HostNode> link = scsi::ResolveHostNode(root.Scratch() + "/cdrom");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->realPath, real);
  // sr9 was never created.
  EXPECT_FALSE(scsi::ResolveHostNode(root.Scratch() + "/sr9"));
  // A character device that sysfs lists no SCSI device for.
  std::optional<scsi::HostNode> null = scsi::ResolveHostNode("/dev/null");
  ASSERT_TRUE(null);
  EXPECT_EQ(null->blockDevice, 0u);
}

// A real drive whose node is a plain file and whose disc is a plain folder, through the real
// resolver and the Win32 calls; only the mount table is the test's.
class RealDriveFiles : public ::testing::Test {
protected:
  // The node sr0 is an empty plain file and cdrom a link to it; the disc is a folder holding
  // MPEGAV with two files and README.TXT.
  void SetUp() override {
    node_ = root_.Scratch() + "/sr0";
    std::ofstream(node_) << "";
    fs::create_symlink(node_, root_.Scratch() + "/cdrom");
    // The space in "mount point" makes UseDrive write it as \040 in the table, so serving the
    // files depends on the escape being decoded.
    mount_ = root_.Scratch() + "/mount point";
    fs::create_directories(fs::path(mount_) / "MPEGAV");
    // "first sequence" is 14 bytes, the size and offsets read back below.
    std::ofstream(fs::path(mount_) / "MPEGAV" / "AVSEQ01.DAT") << "first sequence";
    std::ofstream(fs::path(mount_) / "MPEGAV" / "AVSEQ02.DAT") << "second";
    std::ofstream(fs::path(mount_) / "README.TXT") << "disc";
  }
  // Drops the test's table source so that later tests read the process's own mount table again.
  void TearDown() override { scsi::SetMountTableSource(nullptr); }

  // Configures drive D with the given device and installs a mount table. The mounted line always
  // names node_ itself, so a device given as the link matches only once both resolve to the same
  // node.
  void UseDrive(const std::string& device, bool mounted) {
    scsi::DriveConfig drive;
    drive.letter = 'D';
    drive.device = device;
    ASSERT_TRUE(scsi::SaveDrives({drive}));
    std::string table = "/dev/vda / ext4 rw 0 0\n";
    if (mounted) {
      table += node_ + " " + root_.Scratch() + "/mount\\040point iso9660 ro 0 0\n";
    }
    // The lambda holds its own copy of table, since the local string ends when UseDrive returns.
    scsi::SetMountTableSource([table] { return std::optional(table); });
  }

  qnvwin32::testing::TestRoot root_;
  std::string node_;
  std::string mount_;
};

TEST_F(RealDriveFiles, ServesTheMountedFolderReadOnly) {
  // The drive is named by its link, while the table names the node.
  UseDrive(root_.Scratch() + "/cdrom", true);

  WIN32_FIND_DATAA found{};
  // The pattern is in lower case and the names on disk in upper case, so the match ignores case,
  // and the names found keep the disk's case.
  HANDLE find = FindFirstFileA("D:\\mpegav\\*.dat", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::set<std::string> names{found.cFileName};
  EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0u);
  while (FindNextFileA(find, &found)) {
    names.insert(found.cFileName);
  }
  FindClose(find);
  EXPECT_EQ(names, (std::set<std::string>{"AVSEQ01.DAT", "AVSEQ02.DAT"}));
  // A folder reports exactly directory and read-only.
  EXPECT_EQ(GetFileAttributesA("D:\\MPEGAV"),
            DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY});

  // A path in mixed case opens the upper-case file.
  HANDLE file = CreateFileA("D:\\MpegAV\\avseq01.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 14 is the length of "first sequence"; after a seek to 6, the 64-byte read stops at the end and
  // yields the last 8 bytes.
  EXPECT_EQ(GetFileSize(file, nullptr), 14u);
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  char buffer[64] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "sequence");
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  CloseHandle(file);

  // A missing folder under CreateFileA gives ERROR_FILE_NOT_FOUND like a missing file, while
  // FindFirstFileA below gives ERROR_PATH_NOT_FOUND for it. Writing, creating and opening a folder
  // are all ERROR_ACCESS_DENIED.
  struct Case {
    const char* name;
    const char* path;
    DWORD access;
    DWORD disposition;
    DWORD error;
  } const kCases[] = {
      {"no such file", "D:\\MPEGAV\\AVSEQ09.DAT", GENERIC_READ, OPEN_EXISTING,
       ERROR_FILE_NOT_FOUND},
      {"no such folder", "D:\\SEGMENT\\ITEM0001.MPG", GENERIC_READ, OPEN_EXISTING,
       ERROR_FILE_NOT_FOUND},
      {"written to", "D:\\README.TXT", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"created", "D:\\NEW.TXT", GENERIC_WRITE, CREATE_NEW, ERROR_ACCESS_DENIED},
      {"a folder", "D:\\MPEGAV", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateFileA(c.path, c.access, FILE_SHARE_READ, nullptr, c.disposition, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The refused CREATE_NEW left nothing in the mounted folder.
  EXPECT_FALSE(fs::exists(fs::path(mount_) / "NEW.TXT"));
  EXPECT_EQ(FindFirstFileA("D:\\SEGMENT\\*", &found), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // Prefilled so that an untouched buffer cannot pass as the empty label.
  char label[32] = "unset";
  char fileSystem[8] = {};
  DWORD flags = 0;
  ASSERT_TRUE(GetVolumeInformationA("D:\\", label, sizeof label, nullptr, nullptr, &flags,
                                    fileSystem, sizeof fileSystem));
  EXPECT_STREQ(label, "");
  EXPECT_STREQ(fileSystem, "CDFS");
  EXPECT_NE(flags & FILE_READ_ONLY_VOLUME, 0u);
  // The expected total comes from statvfs of the mount folder, blocks times fragment size; free
  // space is reported as 0.
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(mount_.c_str(), &vfs), 0);
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  ULARGE_INTEGER free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("D:\\", &available, &total, &free));
  EXPECT_EQ(total.QuadPart, std::uint64_t{vfs.f_blocks} * vfs.f_frsize);
  EXPECT_EQ(free.QuadPart, 0u);
}

TEST_F(RealDriveFiles, WithoutAMountTheDriveIsNotReady) {
  // The first case has the drive's node but no mount line; the second names sr1, a file never
  // made, while the table mounts sr0. Both must be not ready for opening, finding and volume
  // queries, while the drive type stays CD-ROM.
  struct Case {
    const char* name;
    std::string device;
    bool mounted;
  } const kCases[] = {
      {"a node that is not mounted", node_, false},
      {"another node", root_.Scratch() + "/sr1", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each call saves drive D again, replacing the previous configuration.
    UseDrive(c.device, c.mounted);
    EXPECT_EQ(CreateFileA("D:\\README.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    WIN32_FIND_DATAA found{};
    EXPECT_EQ(FindFirstFileA("D:\\*", &found), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_FALSE(GetVolumeInformationA("D:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_EQ(GetDriveTypeA("D:\\"), UINT{DRIVE_CDROM});
  }
  // The process's own mount table, which has no plain file of the scratch folder as a source.
  scsi::SetMountTableSource(nullptr);
  EXPECT_FALSE(scsi::MountPointOfDevice(node_));
}

} // namespace
