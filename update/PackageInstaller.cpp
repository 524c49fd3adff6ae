/*
 * Installs one package section of the Temp.ini index into the folder above the program's own
 * Update folder, and writes its log. InstallPackage checks the section's files again and lists the
 * members of each zip among them with ListPackageMembers. It then extracts all of them into a
 * staging folder, and only after that moves them into place through Commit. Commit moves replaced
 * files aside and undoes every move, aside and new folder when one step fails. Files that are not
 * zips are kept as they are. The result is 0 on failure, 1 on success and 2 when a driver file
 * changed; WritePackageLog saves the log lines as GBK.
 */
#include "update/PackageInstaller.h"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <optional>
#include <vector>

#include "qnvwin32/Paths.h"
#include "text/Gbk.h"
#include "update/UpdateIndex.h"
#include "update/untCommon.h"
#include "windows.h"

namespace update {
namespace {

// Bounds a package's listing: at most 10000 members, declared sizes summing to at most 4 GiB, and
// at most 240 GBK bytes per member name.
constexpr std::size_t kMaxMembers = 10000;
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{4} << 30;
constexpr std::size_t kMaxPathBytes = 240;
// Folder below the program folder that holds the extracted members and the moved-aside files. It
// is deleted before and after each install that gets past the checks.
constexpr const char* kStaging = "unzip.staging";

struct Failure {
  std::string reason;
};

bool SameNoCase(std::string_view a, std::string_view b) {
  return qnvwin32::EqualsIgnoreAsciiCase(a, b);
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameNoCase(s.substr(0, prefix.size()), prefix);
}

bool EndsNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && SameNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Reads the zip through the Win32 file calls, seeking as the central directory needs.
class ZipSource {
public:
  // The handle may be invalid; Open then returns null.
  explicit ZipSource(const std::string& path)
      : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ZipSource() {
    if (file_ != INVALID_HANDLE_VALUE) {
      CloseHandle(file_);
    }
  }
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

  // An archive reading this file, or null.
  struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
  };
  using Archive = std::unique_ptr<archive, ArchiveFree>;
  Archive Open() {
    if (file_ == INVALID_HANDLE_VALUE) {
      return nullptr;
    }
    Archive a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    // Names without the UTF-8 flag were written on a Chinese Windows.
    archive_read_set_format_option(a.get(), "zip", "hdrcharset", "CP936");
    archive_read_set_callback_data(a.get(), this);
    archive_read_set_read_callback(a.get(), &ZipSource::Read);
    archive_read_set_seek_callback(a.get(), &ZipSource::Seek);
    archive_read_set_skip_callback(a.get(), &ZipSource::Skip);
    // The file is rewound before libarchive opens it, so reading starts at offset 0.
    if (Position(0, FILE_BEGIN) != 0 || archive_read_open1(a.get()) != ARCHIVE_OK) {
      return nullptr;
    }
    return a;
  }

private:
  // Moves the file pointer by a 64-bit offset split into low and high halves, and returns the new
  // position or -1. INVALID_SET_FILE_POINTER is also a valid low half, so the last error, cleared
  // beforehand, tells a failure from a position.
  std::int64_t Position(std::int64_t offset, DWORD method) {
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(ERROR_SUCCESS);
    DWORD low = SetFilePointer(file_, static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
      return -1;
    }
    return (static_cast<std::int64_t>(static_cast<std::uint32_t>(high)) << 32) | low;
  }
  // Fills the 256 KiB buffer, which libarchive may use until the next read. A count of 0 at end of
  // file signals the end of data.
  static la_ssize_t Read(archive*, void* self, const void** buffer) {
    auto* s = static_cast<ZipSource*>(self);
    DWORD got = 0;
    if (!ReadFile(s->file_, s->buffer_.data(), static_cast<DWORD>(s->buffer_.size()), &got,
                  nullptr)) {
      return -1;
    }
    *buffer = s->buffer_.data();
    return got;
  }
  static la_int64_t Seek(archive*, void* self, la_int64_t offset, int whence) {
    auto* s = static_cast<ZipSource*>(self);
    // Maps the C whence values to the Win32 methods; any value other than SEEK_SET or SEEK_CUR
    // counts from the end.
    DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
    std::int64_t at = s->Position(offset, method);
    return at < 0 ? ARCHIVE_FATAL : at;
  }
  // Reports how far the pointer really moved, and 0 when either position cannot be read.
  static la_int64_t Skip(archive*, void* self, la_int64_t request) {
    auto* s = static_cast<ZipSource*>(self);
    std::int64_t before = s->Position(0, FILE_CURRENT);
    std::int64_t after = s->Position(request, FILE_CURRENT);
    return before < 0 || after < 0 ? 0 : after - before;
  }

  HANDLE file_;
  std::vector<char> buffer_ = std::vector<char>(256 * 1024);
};

// The member's name as a path below the install root: plain components only.
std::optional<std::string> MemberPath(const char* utf8, bool folder) {
  // Null, empty and over-long names fail; the length is counted in GBK bytes.
  if (utf8 == nullptr || *utf8 == '\0' || text::GbkFromUtf8(utf8).size() > kMaxPathBytes) {
    return std::nullopt;
  }
  std::string_view name(utf8);
  // Only a folder member has its single trailing separator dropped.
  if (folder && (name.back() == '/' || name.back() == '\\')) {
    name.remove_suffix(1);
  }
  std::string path;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = name.find_first_of("/\\", pos);
    std::string_view component = name.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (!IsPlainFileName(component)) {
      return std::nullopt;
    }
    path += component;
    if (end == std::string_view::npos) {
      return path;
    }
    path += '\\';
    pos = end + 1;
  }
}

// The places a package must never write: the index the wizard still reads, the downloaded
// package files, the log folder and the staging folder.
bool IsReserved(const std::string& path) {
  // Paths are relative to the install root, the parent of the installer's folder. Case is ignored,
  // and each reserved folder is refused both as itself and as a prefix.
  return SameNoCase(path, "Update\\Temp.ini") || SameNoCase(path, "Update\\Update") ||
         StartsNoCase(path, "Update\\Update\\") || SameNoCase(path, "Update\\temp") ||
         StartsNoCase(path, "Update\\temp\\") ||
         SameNoCase(path, std::string("Update\\") + kStaging) ||
         StartsNoCase(path, std::string("Update\\") + kStaging + "\\");
}

} // namespace

// Reads each header once, without data, and returns the members in archive order, which Extract
// depends on. Any of these fails the whole package with a reason: a read error, a member that is
// neither file nor folder, an encrypted member, a refused or reserved path, or too many members or
// bytes.
std::optional<std::vector<Member>> ListPackageMembers(const std::string& zip, std::string& reason) {
  ZipSource source(zip);
  ZipSource::Archive a = source.Open();
  if (!a) {
    reason = "无法打开升级包";
    return std::nullopt;
  }
  std::vector<Member> members;
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) {
      break;
    }
    if (r != ARCHIVE_OK) {
      reason = "升级包已损坏";
      return std::nullopt;
    }
    auto type = archive_entry_filetype(entry);
    bool folder = type == AE_IFDIR;
    if ((type != AE_IFREG && !folder) || archive_entry_is_encrypted(entry)) {
      reason = "升级包含有不允许的成员";
      return std::nullopt;
    }
    std::optional<std::string> path = MemberPath(archive_entry_pathname_utf8(entry), folder);
    if (!path || IsReserved(*path)) {
      reason = "升级包含有不允许的路径";
      return std::nullopt;
    }
    // A size that is unset or not positive counts as 0, and Extract then refuses any data for that
    // member.
    std::uint64_t size = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                             ? static_cast<std::uint64_t>(archive_entry_size(entry))
                             : 0;
    total += size;
    // Checked before the push, so at most 10000 members pass; the byte total already includes this
    // member.
    if (members.size() >= kMaxMembers || total > kMaxPackageBytes) {
      reason = "升级包过大";
      return std::nullopt;
    }
    members.push_back({*path, folder, size});
  }
  return members;
}

namespace {

bool MakeFolders(const std::string& root, const std::string& relative,
                 std::vector<std::string>* made) {
  std::string path = root;
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    std::size_t end = relative.find('\\', pos);
    path += relative.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!FolderExists(path)) {
      if (!CreateDirectoryA(path.c_str(), nullptr)) {
        return false;
      }
      if (made != nullptr) {
        made->push_back(path);
      }
    }
    if (end == std::string::npos) {
      return true;
    }
    path += '\\';
    pos = end + 1;
  }
  return true;
}

// Writes every member to staging; false on any result but ARCHIVE_OK (a bad CRC included).
bool Extract(const std::string& zip, const std::vector<Member>& members, const std::string& staging,
             std::string& reason) {
  // The archive is opened again, and its headers are paired with the listed members by position.
  ZipSource source(zip);
  ZipSource::Archive a = source.Open();
  if (!a) {
    reason = "无法打开升级包";
    return false;
  }
  archive_entry* entry = nullptr;
  for (const Member& member : members) {
    if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) {
      reason = "升级包已损坏";
      return false;
    }
    if (member.folder) {
      if (!MakeFolders(staging, member.path, nullptr)) {
        reason = "无法写入文件";
        return false;
      }
      continue;
    }
    // A file's parent folders are created first, since a zip need not list its folders as members.
    auto [folder, name] = qnvwin32::SplitAtLastSeparator(member.path);
    if (!folder.empty() && !MakeFolders(staging, std::string(folder), nullptr)) {
      reason = "无法写入文件";
      return false;
    }
    std::string target = staging + member.path;
    HANDLE out = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      reason = "无法写入文件";
      return false;
    }
    // written tracks the bytes so far. Each block must start exactly there, leaving no gaps, and
    // may not carry the member past its listed size.
    std::uint64_t written = 0;
    bool ok = true;
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int r = archive_read_data_block(a.get(), &block, &size, &offset);
      if (r == ARCHIVE_EOF) {
        break;
      }
      // ARCHIVE_WARN is how a member whose CRC does not match ends.
      if (r != ARCHIVE_OK || static_cast<std::uint64_t>(offset) != written ||
          written + size > member.size) {
        reason = "升级包已损坏";
        ok = false;
        break;
      }
      DWORD done = 0;
      if (size > 0 &&
          (!WriteFile(out, block, static_cast<DWORD>(size), &done, nullptr) || done != size)) {
        reason = "无法写入文件";
        ok = false;
        break;
      }
      written += size;
    }
    CloseHandle(out);
    // A member that ends short of its listed size also fails. A partial file stays in staging
    // until the tree is deleted.
    if (!ok || written != member.size) {
      if (ok) {
        reason = "升级包已损坏";
      }
      return false;
    }
  }
  // A header left after the listed members means the archive changed since it was listed.
  if (archive_read_next_header(a.get(), &entry) != ARCHIVE_EOF) {
    reason = "升级包已损坏";
    return false;
  }
  return true;
}

// The moves of one commit, undone in reverse order when a later one fails.
class Commit {
public:
  Commit(std::string root, std::string aside) : root_(std::move(root)), aside_(std::move(aside)) {}

  bool Folder(const std::string& relative) { return MakeFolders(root_, relative, &madeFolders_); }

  // An existing file is first moved aside under aside_ plus a number, then the staged file is
  // moved in; replaced tells the caller which happened. Anything else already standing at the
  // target fails the Put.
  bool Put(const std::string& staged, const std::string& relative, bool& replaced) {
    std::string target = root_ + relative;
    auto [folder, name] = qnvwin32::SplitAtLastSeparator(relative);
    if (!folder.empty() && !MakeFolders(root_, std::string(folder), &madeFolders_)) {
      return false;
    }
    replaced = FileExists(target);
    if (replaced) {
      // moves_.size() counts the finished Puts, so each aside in one commit gets its own name.
      std::string old = aside_ + std::to_string(moves_.size());
      if (!MoveFileExA(target.c_str(), old.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return false;
      }
      asides_.push_back({old, target});
    } else if (GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return false; // a folder or something else stands where the file goes
    }
    if (!MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return false;
    }
    moves_.push_back(target);
    return true;
  }

  // Undoes in reverse order: placed files are deleted, then the asides are moved back over their
  // old names, then the created folders are removed newest first. RemoveDirectoryA removes only
  // empty folders. Failures are ignored.
  void RollBack() {
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
      DeleteFileA(it->c_str());
    }
    for (auto it = asides_.rbegin(); it != asides_.rend(); ++it) {
      MoveFileExA(it->first.c_str(), it->second.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) {
      RemoveDirectoryA(it->c_str());
    }
  }

private:
  std::string root_;
  std::string aside_;
  std::vector<std::string> moves_;
  std::vector<std::pair<std::string, std::string>> asides_;
  std::vector<std::string> madeFolders_;
};

void DeleteTree(const std::string& path) {
  // SHFileOperationA takes a list ended by two null characters: the added one plus the string's
  // own terminator. The result is ignored, and no dialog is shown.
  std::string list = path + std::string(1, '\0');
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  SHFileOperationA(&op);
}

// True only when the first four bytes are the zip local file header signature PK\3\4; other files
// are kept without extraction.
bool StartsWithZipHeader(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  char head[4] = {};
  DWORD got = 0;
  bool ok = ReadFile(file, head, sizeof head, &got, nullptr) && got == sizeof head &&
            std::string_view(head, 4) == std::string_view("PK\x03\x04", 4);
  CloseHandle(file);
  return ok;
}

// The outcome is taken by value, so the log lines gathered so far stay in the failure result.
InstallOutcome Fail(InstallOutcome outcome, const std::string& reason) {
  outcome.result = 0;
  outcome.log.push_back("失败：" + reason);
  return outcome;
}

} // namespace

InstallOutcome InstallPackage(const std::string& programFolderIn, const std::string& section) {
  InstallOutcome outcome;
  std::string programFolder = WithBackslash(programFolderIn);
  // The program folder must end in a folder named Update, in any case, and have a parent. For
  // C:\App\Update the install root is C:\App\.
  std::string trimmed = programFolder.substr(0, programFolder.size() - 1);
  auto [parent, own] = qnvwin32::SplitAtLastSeparator(trimmed);
  if (!SameNoCase(own, "Update") || parent.empty()) {
    return Fail(outcome, "安装程序不在 Update 文件夹中");
  }
  std::string root = std::string(parent) + "\\";
  // Temp.ini is read from the installer's own folder, up to 1 MiB.
  std::optional<std::string> bytes = ReadWholeFile(programFolder + "Temp.ini", 1 << 20);
  std::optional<UpdateIndex> index = bytes ? ParseUpdateIndex(*bytes) : std::nullopt;
  const PackageSection* package = index ? index->Find(section) : nullptr;
  if (package == nullptr) {
    return Fail(outcome, "找不到升级包 " + section);
  }
  outcome.logFile = package->logFile.value_or("");

  // The files are checked again: the wizard's check was made before this program started.
  std::vector<std::string> zips;
  std::string files = programFolder + "Update\\";
  // The files sit in the Update folder below the installer's folder. Each must exist and pass its
  // CRC, and must match its size when the entry gives one.
  for (const CheckFileEntry& entry : package->files) {
    std::string path = files + entry.file;
    if ((entry.size && FileSize(path) != entry.size) || !FileExists(path) ||
        !CheckFileCrc(path, entry.crcText)) {
      return Fail(outcome, "文件校验失败 " + entry.file);
    }
    if (StartsWithZipHeader(path)) {
      zips.push_back(path);
    } else {
      outcome.log.push_back("保留 " + entry.file);
    }
  }

  // Every zip is listed before anything is written, so a refused member fails the install with the
  // root untouched.
  std::vector<std::vector<Member>> lists;
  for (const std::string& zip : zips) {
    std::string reason;
    std::optional<std::vector<Member>> members = ListPackageMembers(zip, reason);
    if (!members) {
      return Fail(outcome, reason);
    }
    lists.push_back(std::move(*members));
  }

  std::string staging = programFolder + kStaging + "\\";
  // A staging folder left by an earlier run is removed first; staging\old will receive the
  // replaced files.
  DeleteTree(programFolder + kStaging);
  if (!CreateDirectoryA(staging.c_str(), nullptr) ||
      !CreateDirectoryA((staging + "old").c_str(), nullptr)) {
    return Fail(outcome, "无法写入文件");
  }
  bool driverChanged = false;
  Commit commit(root, staging + "old\\");
  std::vector<std::string> lines;
  // All zips are extracted before the first move, each into its own numbered folder, so a damaged
  // archive fails before the root changes. The RollBack here has nothing to undo yet.
  for (std::size_t z = 0; z < zips.size(); ++z) {
    std::string unpacked = staging + std::to_string(z) + "\\";
    std::string reason;
    if (!CreateDirectoryA(unpacked.c_str(), nullptr) ||
        !Extract(zips[z], lists[z], unpacked, reason)) {
      commit.RollBack();
      DeleteTree(programFolder + kStaging);
      return Fail(outcome, reason.empty() ? "无法写入文件" : reason);
    }
  }
  // Moves go in zip order, then member order. A later zip's file replaces an earlier zip's one,
  // which is moved aside like any other and comes back on rollback.
  for (std::size_t z = 0; z < zips.size(); ++z) {
    std::string unpacked = staging + std::to_string(z) + "\\";
    for (const Member& member : lists[z]) {
      if (member.folder) {
        if (!commit.Folder(member.path)) {
          commit.RollBack();
          DeleteTree(programFolder + kStaging);
          return Fail(outcome, "无法替换文件 " + member.path);
        }
        continue;
      }
      bool replaced = false;
      if (!commit.Put(unpacked + member.path, member.path, replaced)) {
        commit.RollBack();
        DeleteTree(programFolder + kStaging);
        return Fail(outcome, "无法替换文件 " + member.path);
      }
      lines.push_back((replaced ? "替换 " : "新增 ") + member.path);
      // Drivers load at boot: a changed one needs a restart.
      driverChanged = driverChanged || EndsNoCase(member.path, ".sys") ||
                      EndsNoCase(member.path, ".pdr") || EndsNoCase(member.path, ".vxd");
    }
  }
  // On success the staging folder goes along with the moved-aside old files, so nothing can be
  // rolled back after this point.
  DeleteTree(programFolder + kStaging);
  // Lines for replaced and added files come first, then those for kept files, then the result
  // line.
  outcome.log.insert(outcome.log.begin(), lines.begin(), lines.end());
  outcome.log.push_back("结果：成功");
  // 2 when any moved file had a driver suffix, else 1.
  outcome.result = driverChanged ? 2 : 1;
  return outcome;
}

bool WritePackageLog(const std::string& programFolderIn, const InstallOutcome& outcome) {
  // Without a log name, or with one that is not a plain file name, nothing is written and the call
  // still returns true.
  if (outcome.logFile.empty() || !IsPlainFileName(outcome.logFile)) {
    return true;
  }
  // The log goes to the temp folder below the installer's folder, which IsReserved keeps packages
  // from writing. The folder is created if missing, and the result of that is ignored.
  std::string folder = WithBackslash(programFolderIn) + "temp";
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string text;
  for (const std::string& line : outcome.log) {
    text += line + "\r\n";
  }
  // Lines end in CRLF, and the whole text is converted to GBK before writing.
  return WriteWholeFile(folder + "\\" + outcome.logFile, text::GbkFromUtf8(text));
}

} // namespace update
