// The update wizard's state and routines without its form: the new-package search, fetching,
// installing package by package through the outside installer "UnZipRun.exe", the installer's
// results, the record of applied packages, the version line and the restart. The form calls the
// routines from its buttons and hands its window's messages to HandleMessage; everything runs on
// the GUI thread, and the long routines keep the window alive through the view.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "update/PackageFetch.h"
#include "update/UpdateTexts.h"
#include "update/UpdateView.h"
#include "windef.h"

#define WM_UPDATE_RESULT (0x0400 + 1)
#define WM_UNZIP_RESULT (0x0400 + 101)

namespace update {

class UpdateSession {
public:
  // programFolder: the folder of the update program (Windows or host form).
  UpdateSession(std::string programFolder, UpdateView& view, const UpdateTexts& texts);

  PackageFetch& Fetch() { return fetch_; }
  [[nodiscard]] const std::vector<std::string>& Packages() const { return packages_; }
  [[nodiscard]] const std::string& CurrentPackage() const { return currentPackage_; }
  [[nodiscard]] bool ErrorFlag() const { return errorFlag_; }
  [[nodiscard]] std::size_t ResultCount() const { return resultCount_; }
  [[nodiscard]] std::size_t AppliedCount() const { return appliedCount_; }
  // A routine runs (a search, a fetch, an installation): the buttons' routines refuse re-entry.
  [[nodiscard]] bool Busy() const { return busy_ > 0; }
  // Windows was asked to restart; the wizard is ending.
  [[nodiscard]] bool Restarting() const { return restarting_; }
  // The outside installer runs and is waited for: the one time the wizard refuses Windows's end
  // of the session, since files are being replaced.
  [[nodiscard]] bool InstallerRunning() const { return installerRunning_; }

  // The Internet mode's Next on the site page: the index of the site into "Temp.ini", then the
  // package search. True when the wizard goes on to the package page (also with nothing new,
  // which posts WM_UNZIP_RESULT 3); false after a box (no site, no index) or while busy.
  bool SearchSite(const std::string& indexUrl);
  // The local mode's Next on the folder page: the folder's "UpdateList.ini" as "Temp.ini", then
  // the package search; as SearchSite.
  bool SearchLocal(const std::string& folder);
  // Next with text 17: fetches the packages' files; when every entry came, asks text 38 and
  // installs; otherwise asks whether to install the complete packages.
  void FetchPackages();
  // Next with text 18: the installer for each package in order, up to the first failure.
  void InstallPackages();

  // The wizard window's WM_UNZIP_RESULT and WM_UPDATE_RESULT; false for any other message.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Exit: true when the wizard may close now ("Temp.ini" is gone). While a routine runs the close
  // is deferred: a fetch stops at its next progress report, an installation runs to its end, and
  // then the view's CloseWizard follows.
  bool RequestClose();

  // Text 41 and the version of the last applied package.
  [[nodiscard]] std::string VersionLine() const;

  // The installer's fixed failure text.
  static constexpr const char* kInstallerFailure = "程序在升级过程中出现了错误，请重新升级.";
  // Asked when some entry was not fetched.
  static constexpr const char* kIncompleteQuestion =
      "部分升级文件没有下载成功。是否安装已完整下载的升级包？";

private:
  class BusyScope;
  void FindPackages();
  void Install(std::size_t count);
  void RunAndWait(const std::string& section);
  void InstallerResult(LPARAM result);
  void RecordPackage();
  void ShowPackageLog();
  void DeleteTempFolder();
  void Summary();
  void SummaryWhenAllReported();
  void Restart();
  void Post(WPARAM kind);
  void Idle();

  std::string programFolder_;
  UpdateView& view_;
  const UpdateTexts& texts_;
  PackageFetch fetch_;
  int mode_ = 1; // 0 local folder, 1 Internet
  std::string siteUrl_;
  std::string localFolder_;
  std::vector<std::string> packages_;
  std::string currentPackage_;
  bool errorFlag_ = false;
  std::size_t resultCount_ = 0;
  std::size_t appliedCount_ = 0;
  int busy_ = 0;
  bool closeRequested_ = false;
  bool restarting_ = false;
  // The installer being waited for: only its first result counts, and a restart it asks for
  // waits until it has ended.
  bool installerRunning_ = false;
  DWORD installerProcessId_ = 0;
  bool installerAnswered_ = false;
  bool restartPending_ = false;
};

} // namespace update
