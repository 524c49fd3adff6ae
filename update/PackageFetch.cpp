/*
 * Moves the update index and the files of the chosen packages into the Update folder, from a
 * download site or a local folder, and keeps the window responsive meanwhile. DownloadIndex or
 * ReadIndex fills index_, which ComputeTotalSize, StartFetch and the two fetch loops then read.
 * StartFetch shapes fetched_ to the package list, so AllFetched and CompletePackages can judge the
 * last fetch afterwards. A file is accepted only after Matches checks its size and CRC, whether it
 * came from the backup folder, a download or a copy. cancelled_ is set from a message handler run
 * inside Pump or WaitPumping, and every loop and the download callback poll it.
 */
#include "update/PackageFetch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "qnvwin32/Paths.h"
#include "text/Gbk.h"
#include "update/IEDownloader.h"
#include "update/SiteList.h"
#include "update/untCommon.h"
#include "windows.h"

namespace update {
namespace {

// The steady clock keeps the pump interval and the retry waits from moving when the wall clock
// changes.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// A broken-off or stalled transfer may well succeed a moment later; a refusal will not.
bool WorthRetrying(HRESULT hr) {
  return hr == INET_E_DATA_NOT_AVAILABLE || hr == INET_E_CONNECTION_TIMEOUT;
}

// Rounds half to even. 1536 bytes leaves a remainder of 512 on an odd whole, so it gives 2 K. 2560
// bytes has an even whole and stays 2 K. 1537 rounds up to 2 K.
std::uint64_t RoundedKilobytes(std::uint64_t bytes) {
  std::uint64_t whole = bytes / 1024;
  std::uint64_t rest = bytes % 1024;
  if (rest > 512 || (rest == 512 && (whole & 1) != 0)) {
    ++whole;
  }
  return whole;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return qnvwin32::EqualsIgnoreAsciiCase(a, b);
}

} // namespace

// The folder gets its trailing backslash once here, so TempIni, UpdateFolder and the other paths
// are plain concatenations.
PackageFetch::PackageFetch(std::string programFolder, UpdateView& view, const UpdateTexts& texts)
    : programFolder_(WithBackslash(programFolder)), view_(view), texts_(texts) {}

std::optional<std::string> PackageFetch::BackupFolder() const {
  // Without a drive D: there is no backup folder, so DownloadPackages neither reads from nor
  // writes to a backup.
  if (GetDriveTypeA("D:\\") == DRIVE_NO_ROOT_DIR) {
    return std::nullopt;
  }
  std::string dir =
      LoadIni(programFolder_ + "UpdateLocal.ini").Value("Update", "BackupDir").value_or("");
  // Each BackupDir component is appended with a backslash after it, and a missing or empty
  // BackupDir leaves just the base folder. For a/b/ the loop stops at b because its separator is
  // the last character, giving D:\VELM\a\b\.
  std::string folder = "D:\\VELM\\";
  std::size_t pos = 0;
  while (pos < dir.size()) {
    std::size_t end = dir.find_first_of("\\/", pos);
    std::string component =
        dir.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    bool last = end == std::string::npos || end + 1 == dir.size();
    // One component that is not a plain file name rejects the whole folder rather than being
    // dropped.
    if (!IsPlainFileName(component)) {
      return std::nullopt;
    }
    folder += component + "\\";
    if (last) {
      break;
    }
    pos = end + 1;
  }
  return folder;
}

void PackageFetch::Pump(bool force) {
  std::uint64_t now = NowMs();
  // The subtraction is unsigned. The progress callback pumps at most once per pumpIntervalMs,
  // while force pumps at once when a new file starts.
  if (force || now - lastPumpMs_ >= limits_.pumpIntervalMs) {
    lastPumpMs_ = now;
    view_.ProcessMessages();
  }
}

void PackageFetch::WaitPumping(unsigned ms) {
  // Sleeps in slices of at most pumpIntervalMs and pumps between them, so a Cancel from the window
  // ends the wait early. With cancelled_ already set it returns without pumping.
  std::uint64_t end = NowMs() + ms;
  while (!cancelled_) {
    view_.ProcessMessages();
    std::uint64_t now = NowMs();
    if (now >= end) {
      return;
    }
    Sleep(static_cast<DWORD>(std::min<std::uint64_t>(end - now, limits_.pumpIntervalMs)));
  }
}

std::string PackageFetch::ProgressText(std::uint64_t done, std::uint64_t total) {
  return std::to_string(RoundedKilobytes(done)) + "K /" + std::to_string(RoundedKilobytes(total)) +
         "K";
}

std::string PackageFetch::FileUrl(const std::string& baseUrl, const std::string& file) {
  // Letters, digits and - . _ ~ pass unchanged, and every other GBK byte becomes %XX in upper-case
  // hex. So "a b.zip" becomes "a%20b.zip", and each byte of a Chinese character is escaped on its
  // own. baseUrl is used as it is.
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = baseUrl;
  for (char c : text::GbkFromUtf8(file)) {
    auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      url += c;
    } else {
      url += '%';
      url += kHex[u >> 4];
      url += kHex[u & 15];
    }
  }
  return url;
}

HRESULT PackageFetch::DownloadFile(const std::string& url, const std::string& file,
                                   std::uint64_t maxBytes) {
  // The thread's fetch limits are narrowed to the expected size for this one transfer and restored
  // after it, so the cap does not carry into later downloads.
  qnvinet::FetchLimits transfer = limits_.transfer;
  transfer.maxBodyBytes = std::min(transfer.maxBodyBytes, maxBytes);
  qnvinet::FetchLimits previous = qnvinet::SetThreadFetchLimits(transfer);
  TIEDownloader* downloader = TIEDownloader::Create(
      [this](ULONG progress, ULONG progressMax, bool& cancel, const std::string&, ULONG) {
        runningBytes_ = progress;
        view_.SetProgress(progress, progressMax);
        view_.ShowProgressText(ProgressText(doneBytes_ + runningBytes_, totalBytes_));
        Pump(false);
        cancel = cancelled_;
      });
  HRESULT hr = downloader->Download(url, file);
  qnvinet::SetThreadFetchLimits(previous);
  // Reset so the next progress text does not count a finished or abandoned file twice; callers
  // raise doneBytes_ only for accepted files.
  runningBytes_ = 0;
  return hr;
}

bool PackageFetch::Matches(const std::string& path, const CheckFileEntry& entry) const {
  // A known size is compared first, before the CRC has to read the file. Without a size, only
  // existence and the CRC decide.
  if (entry.size && FileSize(path) != entry.size) {
    return false;
  }
  return FileExists(path) && CheckFileCrc(path, entry.crcText);
}

PackageFetch::Got PackageFetch::FetchEntry(const std::string& url, const std::string& target,
                                           const CheckFileEntry& entry) {
  // Without a size in the entry, the cap stays the general transfer maximum.
  std::uint64_t cap = entry.size.value_or(limits_.transfer.maxBodyBytes);
  for (std::size_t attempt = 0;; ++attempt) {
    // Deleted before every attempt, so nothing from an earlier try or an earlier run can remain in
    // the target.
    DeleteFileA(target.c_str());
    HRESULT hr = DownloadFile(url, target, cap);
    if (cancelled_ || hr == E_ABORT) {
      DeleteFileA(target.c_str());
      return Got::Cancelled;
    }
    if (SUCCEEDED(hr)) {
      break;
    }
    // With the default delays {1000, 3000} there are at most three attempts. Waits of 1 s and 3 s
    // follow the first two failures, and a third failure reaches attempt 2, equal to the list
    // size, and gives up. Any other error fails at once.
    if (!WorthRetrying(hr) || attempt >= limits_.retryDelaysMs.size()) {
      return Got::Failed;
    }
    WaitPumping(limits_.retryDelaysMs[attempt]);
    if (cancelled_) {
      return Got::Cancelled;
    }
  }
  // A body that arrived whole may still be the wrong one (a lying length, a changed file).
  if (!Matches(target, entry)) {
    DeleteFileA(target.c_str());
    return Got::Failed;
  }
  return Got::Fetched;
}

void PackageFetch::FailureBox(const std::string& what) {
  // Shows text 44 followed by the failing URL or path, with caption 7; the fetch goes on after the
  // box is closed.
  MessageBoxA(view_.Owner(), (texts_.Text(44) + what).c_str(), texts_.Text(7).c_str(),
              MB_OK | MB_ICONERROR);
}

bool PackageFetch::ReadIndex() {
  std::optional<std::string> bytes = ReadWholeFile(TempIni(), limits_.index.maxBytes);
  // The file is read only up to the index's byte bound. A larger, unreadable or unparsable file
  // leaves index_ empty.
  index_ = bytes ? ParseUpdateIndex(*bytes, limits_.index) : std::nullopt;
  if (!index_) {
    DeleteFileA(TempIni().c_str());
    return false;
  }
  return true;
}

bool PackageFetch::DownloadIndex(const std::string& indexUrl) {
  // Cleared first, so a failed download never leaves the previous index in use.
  index_.reset();
  std::string temp = TempIni();
  DeleteFileA(temp.c_str());
  bool got = false;
  for (std::size_t attempt = 0;; ++attempt) {
    HRESULT hr = DownloadFile(indexUrl, temp, limits_.index.maxBytes);
    if (SUCCEEDED(hr)) {
      got = true;
      break;
    }
    // A cancel stops the retries but still ends in the failure box, since got stays false.
    if (cancelled_ || !WorthRetrying(hr) || attempt >= limits_.retryDelaysMs.size()) {
      break;
    }
    WaitPumping(limits_.retryDelaysMs[attempt]);
  }
  if (got && ReadIndex()) {
    return true;
  }
  DeleteFileA(temp.c_str());
  MessageBoxA(view_.Owner(), texts_.Text(39).c_str(), texts_.Text(40).c_str(),
              MB_OK | MB_ICONERROR);
  return false;
}

void PackageFetch::ComputeTotalSize(const std::vector<std::string>& packages) {
  // doneBytes_ is reset here too, so this call starts the progress count of a fetch. Names that
  // are not in the index add nothing.
  totalBytes_ = 0;
  doneBytes_ = 0;
  if (index_) {
    for (const std::string& name : packages) {
      if (const PackageSection* package = index_->Find(name)) {
        for (const CheckFileEntry& entry : package->files) {
          totalBytes_ += entry.CountedSize();
        }
      }
    }
  }
  view_.SetProgress(0, 100);
  view_.ShowProgressText(ProgressText(doneBytes_, totalBytes_));
}

void PackageFetch::StartFetch(const std::vector<std::string>& packages) {
  cancelled_ = false;
  // Keeps one flag per entry of each package. A name missing from the index gets an empty list,
  // which AllFetched and CompletePackages count as complete.
  fetched_.assign(packages.size(), {});
  for (std::size_t p = 0; p < packages.size(); ++p) {
    const PackageSection* package = index_ ? index_->Find(packages[p]) : nullptr;
    fetched_[p].assign(package ? package->files.size() : 0, false);
  }
  // The result is not checked: an existing folder is fine, and a missing one makes each later copy
  // or download fail on its own.
  CreateDirectoryA(UpdateFolder().c_str(), nullptr);
}

void PackageFetch::ReplaceSiteList(const std::string& fetched) {
  // The fetched list is taken over only when it parses and is usable; otherwise the current
  // MultiUrl.ini stays.
  std::optional<std::string> bytes = ReadWholeFile(fetched, 1 << 20);
  if (!bytes || !IsUsableSiteList(ParseSiteList(*bytes))) {
    return;
  }
  // Written beside the old copy and renamed over it, so a reader never sees half a list.
  std::string target = programFolder_ + "MultiUrl.ini";
  std::string staged = programFolder_ + "MultiUrl.ini.new";
  if (!WriteWholeFile(staged, *bytes)) {
    DeleteFileA(staged.c_str());
    return;
  }
  qnvwin32::ResolvedPath from = qnvwin32::ResolvePath(staged);
  qnvwin32::ResolvedPath to = qnvwin32::ResolvePath(target);
  std::error_code error;
  // The rename runs only when both names resolve to host files, and std::filesystem::rename
  // replaces an existing target. In any other case the old list stays, and the staged name is
  // deleted whatever the rename did.
  if (from.kind == qnvwin32::ResolvedPath::Kind::HostFile &&
      to.kind == qnvwin32::ResolvedPath::Kind::HostFile) {
    std::filesystem::rename(from.host, to.host, error);
  }
  DeleteFileA(staged.c_str());
}

void PackageFetch::DownloadPackages(const std::string& siteIndexUrl,
                                    const std::vector<std::string>& packages) {
  // Without packages, a site or a parsed index nothing happens, and fetched_ keeps the state of
  // the last fetch.
  if (packages.empty() || siteIndexUrl.empty() || !index_) {
    return;
  }
  StartFetch(packages);
  // Each file's URL is the site index's base URL plus the encoded file name.
  std::string base = BaseUrl(siteIndexUrl);
  std::optional<std::string> backupFolder = BackupFolder();
  for (std::size_t p = 0; p < packages.size() && !cancelled_; ++p) {
    const PackageSection* package = index_->Find(packages[p]);
    if (package == nullptr) {
      continue;
    }
    for (std::size_t e = 0; e < package->files.size() && !cancelled_; ++e) {
      const CheckFileEntry& entry = package->files[e];
      std::string target = UpdateFolder() + entry.file;
      view_.ShowStatus(package->name + " --- " + entry.file);
      Pump(true);
      view_.SetProgress(0, 100);
      // A backup is trusted only when it can be checked both ways.
      if (backupFolder && entry.size && ParseCrcText(entry.crcText).kind == CrcField::Value) {
        std::string backup = *backupFolder + entry.file;
        // The backup must match before it is copied, and the copy must match again after. A file
        // taken this way is neither copied back to the backup nor used to replace the site list.
        if (Matches(backup, entry)) {
          DeleteFileA(target.c_str());
          if (CopyFileA(backup.c_str(), target.c_str(), FALSE) && Matches(target, entry)) {
            fetched_[p][e] = true;
            doneBytes_ += entry.CountedSize();
            view_.ShowProgressText(ProgressText(doneBytes_, totalBytes_));
            view_.SetProgress(100, 100);
            continue;
          }
        }
      }
      std::string url = FileUrl(base, entry.file);
      Got got = FetchEntry(url, target, entry);
      if (got == Got::Cancelled) {
        break;
      }
      // A failed file leaves its flag false, so its package is not marked and AllFetched stays
      // false, but the remaining files are still fetched.
      if (got == Got::Failed) {
        FailureBox(url);
        continue;
      }
      fetched_[p][e] = true;
      doneBytes_ += entry.CountedSize();
      view_.ShowProgressText(ProgressText(doneBytes_, totalBytes_));
      // A fetched MultiUrl.ini, compared without case, replaces the program's site list.
      if (SameNoCase(entry.file, "MultiUrl.ini")) {
        ReplaceSiteList(target);
      }
      if (backupFolder) {
        // Made level by level; a level that exists already is no failure.
        std::string level;
        for (char c : *backupFolder) {
          level += c;
          if (c == '\\' && level.size() > 3) {
            CreateDirectoryA(level.c_str(), nullptr);
          }
        }
        CopyFileA(target.c_str(), (*backupFolder + entry.file).c_str(), FALSE);
      }
    }
    // A package is marked only when every one of its entries was fetched and no cancel came.
    if (!cancelled_ &&
        std::all_of(fetched_[p].begin(), fetched_[p].end(), [](bool b) { return b; })) {
      view_.MarkPackageFetched(p);
    }
  }
  if (backupFolder && !cancelled_) {
    // The index is saved beside the backed-up files as UpdateList.INI unless the fetch was
    // cancelled.
    CopyFileA(TempIni().c_str(), (*backupFolder + "UpdateList.INI").c_str(), FALSE);
  }
}

// Runs the same loop as DownloadPackages with a folder as source: no backup, no retries, and no
// package is marked in the view. A copy that fails or does not match is deleted and reported.
void PackageFetch::CopyLocalPackages(const std::string& folder,
                                     const std::vector<std::string>& packages) {
  if (!index_) {
    return;
  }
  StartFetch(packages);
  std::string source = WithBackslash(folder);
  for (std::size_t p = 0; p < packages.size() && !cancelled_; ++p) {
    const PackageSection* package = index_->Find(packages[p]);
    if (package == nullptr) {
      continue;
    }
    for (std::size_t e = 0; e < package->files.size() && !cancelled_; ++e) {
      const CheckFileEntry& entry = package->files[e];
      std::string target = UpdateFolder() + entry.file;
      view_.ShowStatus(package->name + " --- " + entry.file);
      Pump(true);
      // A stale copy of an earlier run must not pass for this one.
      DeleteFileA(target.c_str());
      if (!CopyFileA((source + entry.file).c_str(), target.c_str(), FALSE) ||
          !Matches(target, entry)) {
        DeleteFileA(target.c_str());
        FailureBox(source + entry.file);
        continue;
      }
      fetched_[p][e] = true;
      doneBytes_ += entry.CountedSize();
      view_.ShowProgressText(ProgressText(doneBytes_, totalBytes_));
      view_.SetProgress(100, 100);
    }
  }
}

bool PackageFetch::AllFetched() const {
  for (const std::vector<bool>& package : fetched_) {
    for (bool got : package) {
      if (!got) {
        return false;
      }
    }
  }
  // A cancel makes the result false even when every flag is set; before any fetch it is true.
  return !cancelled_;
}

std::size_t PackageFetch::CompletePackages() const {
  // Counts only the leading complete packages: flags [[true,true],[true,false],[true]] give 1.
  std::size_t count = 0;
  for (const std::vector<bool>& package : fetched_) {
    if (!std::all_of(package.begin(), package.end(), [](bool b) { return b; })) {
      break;
    }
    ++count;
  }
  return count;
}

} // namespace update
