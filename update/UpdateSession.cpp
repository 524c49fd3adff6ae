/*
 * Drives one update run for the wizard. A search, by site or by local folder, reads the index and
 * lists the packages not yet recorded. FetchPackages gets their files, and Install runs
 * "UnZipRun.exe" for each package in turn, pumping messages while it waits. HandleMessage takes
 * the installer's answer, which records the package, shows its log and removes "temp". It also
 * takes the session's own posted kinds for the outcome of a search or a fetch. BusyScope keeps
 * each public routine from starting while another runs, and a close asked for meanwhile is carried
 * out when the outermost routine ends.
 */
#include "update/UpdateSession.h"

#include "qnvwin32/WindowLayer.h"
#include "shellapi.h"
#include "update/LanguageFile.h"
#include "update/untCommon.h"
#include "windows.h"
#include "winreg.h"

namespace update {

// Counts a routine as running; the outermost one, when it ends, runs a deferred close.
class UpdateSession::BusyScope {
public:
  explicit BusyScope(UpdateSession& session) : session_(session) { ++session_.busy_; }
  ~BusyScope() {
    // Idle runs when the count drops back to zero, so a close recorded during a routine is carried
    // out only after that routine returns.
    if (--session_.busy_ == 0) {
      session_.Idle();
    }
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  UpdateSession& session_;
};

UpdateSession::UpdateSession(std::string programFolder, UpdateView& view, const UpdateTexts& texts)
    : programFolder_(WithBackslash(programFolder)), view_(view), texts_(texts),
      fetch_(programFolder_, view, texts) {}

std::string UpdateSession::VersionLine() const {
  return CurrentVersionText(programFolder_ + "UpdateLocal.ini", texts_.Text(41));
}

void UpdateSession::Post(WPARAM kind) {
  PostMessageA(view_.Owner(), WM_UNZIP_RESULT, kind, 0);
}

void UpdateSession::Idle() {
  // Once a restart is under way, Restart closes the wizard itself, so a deferred close does
  // nothing.
  if (closeRequested_ && !restarting_) {
    closeRequested_ = false;
    DeleteFileA(fetch_.TempIni().c_str());
    view_.CloseWizard();
  }
}

bool UpdateSession::RequestClose() {
  // While a routine runs, the close is only recorded and the fetch cancelled. The caller must keep
  // the wizard open and leave it to Idle.
  if (Busy()) {
    closeRequested_ = true;
    fetch_.Cancel();
    return false;
  }
  DeleteFileA(fetch_.TempIni().c_str());
  return true;
}

// Every search starts afresh: rows and counters of an earlier search would otherwise be taken
// for this one's.
void UpdateSession::FindPackages() {
  packages_.clear();
  resultCount_ = 0;
  appliedCount_ = 0;
  errorFlag_ = false;
  // The number of sections in "Update\UpdateList.ini" counts the packages already applied. With no
  // index read, nothing is listed.
  std::size_t applied = LoadIni(programFolder_ + "Update\\UpdateList.ini").SectionNames().size();
  if (const UpdateIndex* index = fetch_.Index()) {
    packages_ = FindNewPackages(*index, applied);
  }
  view_.ShowPackages(packages_);
  if (packages_.empty()) {
    // Kind 3 goes to this process's own window, and HandleMessage reports it as nothing new.
    Post(3);
    return;
  }
  fetch_.ComputeTotalSize(packages_);
}

bool UpdateSession::SearchSite(const std::string& indexUrl) {
  if (Busy()) {
    return false;
  }
  BusyScope busy(*this);
  if (indexUrl.empty()) {
    MessageBoxA(view_.Owner(), texts_.Text(34).c_str(), texts_.Text(28).c_str(),
                MB_OK | MB_ICONWARNING);
    return false;
  }
  if (!fetch_.DownloadIndex(indexUrl)) {
    return false;
  }
  // mode_ 1 makes FetchPackages download from siteUrl_; mode_ 0 makes it copy from localFolder_.
  mode_ = 1;
  siteUrl_ = indexUrl;
  FindPackages();
  return true;
}

bool UpdateSession::SearchLocal(const std::string& folder) {
  if (Busy()) {
    return false;
  }
  BusyScope busy(*this);
  if (folder.empty()) {
    MessageBoxA(view_.Owner(), texts_.Text(20).c_str(), texts_.Text(21).c_str(),
                MB_OK | MB_ICONWARNING);
    return false;
  }
  std::string source = WithBackslash(folder);
  std::string index = source + "UpdateList.ini";
  // The folder's index is copied over the temporary index and read from there. The copy is deleted
  // again if any step fails.
  bool read = FileExists(index) && CopyFileA(index.c_str(), fetch_.TempIni().c_str(), FALSE) &&
              fetch_.ReadIndex();
  if (!read) {
    DeleteFileA(fetch_.TempIni().c_str());
    MessageBoxA(view_.Owner(), texts_.Text(22).c_str(), texts_.Text(21).c_str(),
                MB_OK | MB_ICONWARNING);
    return false;
  }
  mode_ = 0;
  localFolder_ = source;
  FindPackages();
  return true;
}

void UpdateSession::FetchPackages() {
  if (Busy() || packages_.empty()) {
    return;
  }
  BusyScope busy(*this);
  resultCount_ = 0;
  appliedCount_ = 0;
  if (mode_ == 1) {
    fetch_.DownloadPackages(siteUrl_, packages_);
  } else {
    fetch_.CopyLocalPackages(localFolder_, packages_);
  }
  // A cancelled or closing fetch ends quietly, and Idle then completes a requested close.
  if (fetch_.Cancelled() || closeRequested_) {
    return;
  }
  // With every package fetched, the suite programs are closed before asking. OK installs all
  // packages; Cancel posts kind 4.
  if (fetch_.AllFetched()) {
    view_.CloseSuitePrograms(true);
    if (MessageBoxA(view_.Owner(), texts_.Text(38).c_str(), texts_.Text(28).c_str(),
                    MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
      Install(packages_.size());
    } else {
      Post(4);
    }
    return;
  }
  // With packages missing, Yes installs only the leading complete ones and No posts kind 2.
  if (MessageBoxA(view_.Owner(), kIncompleteQuestion, texts_.Text(28).c_str(),
                  MB_YESNO | MB_ICONQUESTION) != IDYES) {
    Post(2);
    return;
  }
  // Only whole packages are handed on, in order: a package after a broken one may build on it.
  std::size_t complete = fetch_.CompletePackages();
  if (complete > 0) {
    view_.CloseSuitePrograms(true);
  }
  Install(complete);
  // When some packages were left behind and no restart is under way, the start is written and text
  // 36 is shown with the version.
  if (!errorFlag_ && !restarting_ && complete < packages_.size()) {
    (void)WriteUpdateStart(programFolder_ + "UpdateLocal.ini");
    view_.ShowResult(texts_.Text(36) + "\r\n\r\n" + VersionLine(), true);
  }
}

void UpdateSession::InstallPackages() {
  if (Busy() || packages_.empty()) {
    return;
  }
  BusyScope busy(*this);
  Install(packages_.size());
}

void UpdateSession::Install(std::size_t count) {
  // A close asked for meanwhile lets the running installer finish, then starts no other.
  for (std::size_t row = 0;
       row < count && row < packages_.size() && !restarting_ && !closeRequested_; ++row) {
    currentPackage_ = packages_[row];
    RunAndWait(currentPackage_);
    // A failed package ends the run, and the flag is cleared for the next run.
    if (errorFlag_) {
      errorFlag_ = false;
      break;
    }
  }
}

void UpdateSession::RunAndWait(const std::string& section) {
  std::string program = programFolder_ + "UnZipRun.exe";
  // These are reset for each package, so an answer from an earlier installer cannot count for this
  // one.
  installerAnswered_ = false;
  restartPending_ = false;
  installerProcessId_ = 0;
  if (FileExists(program)) {
    // The section travels as one quoted argument; the index check keeps '"' out of section names.
    std::string line = "\"" + program + "\" \"" + section + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessA may write into the command line, so it gets the mutable buffer of line.
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
      installerProcessId_ = info.dwProcessId;
      installerRunning_ = true;
      // Waiting in 10 ms slices with the message pump keeps the wizard responsive and lets
      // HandleMessage receive the installer's answer meanwhile.
      while (WaitForSingleObject(info.hProcess, 10) == WAIT_TIMEOUT) {
        view_.ProcessMessages();
      }
      // A result posted just before the end is still in the queue.
      view_.ProcessMessages();
      installerRunning_ = false;
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
  }
  // An installer that is missing, ended without a word or answered nothing we know failed: the
  // record is positional, so the package must not pass for applied or be skipped silently.
  if (!installerAnswered_) {
    InstallerResult(0);
    return;
  }
  // The restart starts only after the installer has ended and its answer has been handled.
  if (restartPending_) {
    restartPending_ = false;
    Restart();
  }
}

bool UpdateSession::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_UPDATE_RESULT) {
    // Result 1 shows text 36. Result 0 shows text 37, plus the backup line when there is a backup
    // folder and the fixed folder checked here exists.
    if (wParam == 1) {
      view_.ShowResult(texts_.Text(36), false);
    } else if (wParam == 0) {
      view_.ShowResult(texts_.Text(37), false);
      std::optional<std::string> backup = fetch_.BackupFolder();
      if (backup && FolderExists("D:\\VELM\\")) {
        view_.SetBackupLine(texts_.Text(29) + *backup);
      }
    }
    return true;
  }
  if (message != WM_UNZIP_RESULT) {
    return false;
  }
  // The sending process's id decides which answers count.
  DWORD sender = qnvwin32::MessageSenderProcessId();
  if (wParam == 1) {
    // Only the installer we wait for speaks for the package, and only once.
    if (!installerRunning_ || sender != installerProcessId_ || installerAnswered_) {
      return true;
    }
    installerAnswered_ = true;
    InstallerResult(lParam);
    return true;
  }
  // Kinds 2 to 4 count only when this process posted them through Post.
  if (wParam < 2 || wParam > 4 || sender != GetCurrentProcessId()) {
    return true;
  }
  ++resultCount_;
  // A declined install writes the start but does not run the summary check.
  if (wParam == 4) {
    view_.ShowResult(texts_.Text(43), true);
    (void)WriteUpdateStart(programFolder_ + "UpdateLocal.ini");
    return true;
  }
  if (wParam == 3) {
    view_.ShowResult(texts_.Text(42) + "\r\n" + VersionLine(), true);
    (void)WriteUpdateStart(programFolder_ + "UpdateLocal.ini");
  } else {
    view_.ShowResult(texts_.Text(36), true);
  }
  SummaryWhenAllReported();
  return true;
}

// 1 and 2 applied the package; anything else, an unknown value too, failed.
void UpdateSession::InstallerResult(LPARAM result) {
  ++resultCount_;
  // The package is recorded before appliedCount_ rises, so the record and the count grow together.
  if (result == 1 || result == 2) {
    RecordPackage();
    ++appliedCount_;
    ShowPackageLog();
    DeleteTempFolder();
    if (result == 2) {
      // The restart waits for the installer's end: it may still be writing.
      restartPending_ = true;
      // Returning here skips the summary; Restart shows it if this was the last package.
      return;
    }
  } else {
    errorFlag_ = true;
    view_.ShowResult(kInstallerFailure, true);
    ShowPackageLog();
    DeleteTempFolder();
  }
  SummaryWhenAllReported();
}

void UpdateSession::RecordPackage() {
  const UpdateIndex* index = fetch_.Index();
  if (index == nullptr) {
    return;
  }
  (void)CopyIniSection(index->document, currentPackage_, programFolder_ + "Update\\UpdateList.ini");
  const PackageSection* package = index->Find(currentPackage_);
  if (package != nullptr && package->version) {
    std::string path = programFolder_ + "UpdateLocal.ini";
    text::IniDocument local = LoadIni(path);
    // VersionLine reads this value back from "UpdateLocal.ini".
    local.SetValue("VER", "Version", *package->version);
    (void)SaveIni(path, local);
  }
}

void UpdateSession::ShowPackageLog() {
  const UpdateIndex* index = fetch_.Index();
  const PackageSection* package = index != nullptr ? index->Find(currentPackage_) : nullptr;
  if (package == nullptr || !package->logFile) {
    return;
  }
  if (std::optional<std::string> log =
          ReadPackageLog(programFolder_ + "temp\\" + *package->logFile)) {
    view_.ShowPackageLog(*log);
  }
}

void UpdateSession::DeleteTempFolder() {
  std::string from = programFolder_ + "temp";
  from.push_back('\0'); // the list of names ends with an empty one
  SHFILEOPSTRUCTA operation{};
  operation.hwnd = view_.Owner();
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  SHFileOperationA(&operation);
}

void UpdateSession::Summary() {
  (void)WriteUpdateStart(programFolder_ + "UpdateLocal.ini");
  // When every result counted was an applied package, text 37 is shown and the exit button becomes
  // the default. Otherwise text 36 is shown.
  if (resultCount_ == appliedCount_) {
    view_.ShowResult(texts_.Text(37) + "\r\n" + VersionLine(), true);
    view_.MakeExitDefault(texts_.Text(16));
  } else {
    view_.ShowResult(texts_.Text(36) + "\r\n\r\n" + VersionLine(), true);
  }
}

void UpdateSession::SummaryWhenAllReported() {
  // resultCount_ also counts kinds 2 and 3; with 3 packages, the summary runs at the third result.
  if (resultCount_ == packages_.size()) {
    Summary();
  }
}

void UpdateSession::Restart() {
  // For the last package the summary comes before the restart notice, and no Runonce entry is
  // written.
  bool last = resultCount_ == packages_.size();
  if (last) {
    Summary();
  }
  MessageBoxA(nullptr, (texts_.Text(51) + "\r\n" + texts_.Text(53)).c_str(),
              texts_.Text(52).c_str(), MB_OK | MB_ICONWARNING);
  if (!last) {
    // The wizard comes back after the restart for the packages that are left.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Runonce",
                        0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      char self[MAX_PATH * 4] = {};
      DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
      // length + 1 stores the terminating null with the path.
      RegSetValueExA(key, "OnUpdate", 0, REG_SZ, reinterpret_cast<const BYTE*>(self), length + 1);
      RegCloseKey(key);
    }
  }
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // On NT the shutdown privilege is enabled first. If the token cannot be opened, the method
  // returns without a reboot and without closing the wizard.
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
      return;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
  }
  ExitWindowsEx(EWX_REBOOT, 0);
  // restarting_ stops Install's loop and keeps Idle from closing the wizard a second time.
  restarting_ = true;
  view_.CloseWizard();
}

} // namespace update
