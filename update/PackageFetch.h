// Fetching the update index and the files of the new packages into the program's "Update"
// folder, from a download site (with the backup folder as a cache and a backup copy of every
// download) or from a local folder. A file counts as fetched only when its copy in "Update\" has
// the size and the CRC its entry gives, whichever way it came; the installer checks them again.
// Everything runs on the GUI thread and keeps the window alive through the view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qnvinet/FetchLimits.h"
#include "update/UpdateIndex.h"
#include "update/UpdateTexts.h"
#include "update/UpdateView.h"

namespace update {

struct FetchLimits {
  qnvinet::FetchLimits transfer;
  // The waits before the retries of a download whose peer broke off or stalled.
  std::vector<unsigned> retryDelaysMs = {1000, 3000};
  // The least time between two pumps of the window's messages during a download.
  unsigned pumpIntervalMs = 50;
  IndexLimits index;
};

class PackageFetch {
public:
  // programFolder: the folder of the update program (Windows or host form).
  PackageFetch(std::string programFolder, UpdateView& view, const UpdateTexts& texts);

  FetchLimits& Limits() { return limits_; }

  [[nodiscard]] std::string ProgramFolder() const { return programFolder_; }
  [[nodiscard]] std::string TempIni() const { return programFolder_ + "Temp.ini"; }
  [[nodiscard]] std::string UpdateFolder() const { return programFolder_ + "Update\\"; }
  // "D:\VELM\" + BackupDir of "UpdateLocal.ini" with its trailing backslash; nothing without a
  // drive D: or with a BackupDir that is not relative plain components.
  [[nodiscard]] std::optional<std::string> BackupFolder() const;

  // The index from the site into "Temp.ini", parsed. On failure the box text 39 (caption 40),
  // no "Temp.ini" and false.
  bool DownloadIndex(const std::string& indexUrl);
  // "Temp.ini" parsed; false (and "Temp.ini" deleted) when it breaks a bound.
  bool ReadIndex();
  [[nodiscard]] const UpdateIndex* Index() const { return index_ ? &*index_ : nullptr; }

  void ComputeTotalSize(const std::vector<std::string>& packages);
  void DownloadPackages(const std::string& siteIndexUrl, const std::vector<std::string>& packages);
  void CopyLocalPackages(const std::string& folder, const std::vector<std::string>& packages);

  [[nodiscard]] std::uint64_t DoneBytes() const { return doneBytes_; }
  [[nodiscard]] std::uint64_t TotalBytes() const { return totalBytes_; }
  // Every entry of every package fetched.
  [[nodiscard]] bool AllFetched() const;
  // The packages, in order, up to the first one with an entry that was not fetched.
  [[nodiscard]] std::size_t CompletePackages() const;

  // The deferred close: a running download stops at its next progress report, and the fetch
  // ends there.
  void Cancel() { cancelled_ = true; }
  [[nodiscard]] bool Cancelled() const { return cancelled_; }

  // "<done>K /<total>K", kilobytes rounded to the nearest, halves to even.
  static std::string ProgressText(std::uint64_t done, std::uint64_t total);
  // The URL of a file on a site: the base URL and the name's GBK bytes, percent-encoded.
  static std::string FileUrl(const std::string& baseUrl, const std::string& file);

private:
  enum class Got { Fetched, Failed, Cancelled };
  HRESULT DownloadFile(const std::string& url, const std::string& file, std::uint64_t maxBytes);
  // The download with its retries; Fetched only for a whole, checked file.
  Got FetchEntry(const std::string& url, const std::string& target, const CheckFileEntry& entry);
  bool Matches(const std::string& path, const CheckFileEntry& entry) const;
  void Pump(bool force);
  void WaitPumping(unsigned ms);
  void FailureBox(const std::string& what);
  void ReplaceSiteList(const std::string& fetched);
  void StartFetch(const std::vector<std::string>& packages);

  std::string programFolder_;
  UpdateView& view_;
  const UpdateTexts& texts_;
  FetchLimits limits_;
  std::optional<UpdateIndex> index_;
  std::uint64_t doneBytes_ = 0;
  std::uint64_t totalBytes_ = 0;
  std::uint64_t runningBytes_ = 0;
  std::vector<std::vector<bool>> fetched_; // per package of the last fetch, per entry
  bool cancelled_ = false;
  std::uint64_t lastPumpMs_ = 0;
};

} // namespace update
