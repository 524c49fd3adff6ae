/*
 * Connects the Windows 9x VMM to the root: the constructor gives it the hive as its registry, a
 * path map, the log, a media-notice sink and a letter observer. Boot walks the hive's root
 * adapters, loads each usable IOS port driver and keeps the returned ids, which Unload later
 * releases newest first after clearing the volumes. The destructor calls Unload, so drivers still
 * loaded at destruction are released there. OpenDevice wraps the VMM's VxD handles as VxdDevice
 * objects for the server.
 */
#include "Win9x.h"
#include "Win9xNotices.h"

#include <cctype>
#include <sys/stat.h>

#include "Hive.h"
#include "KernelHost.h"
#include "Letters.h"
#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/Root.h"
#include "winerror.h"

namespace qnvkernel {

namespace {

constexpr char kRootAdapters[] = R"(Enum\Root\Adapter)";
constexpr char kClassKeys[] = R"(System\CurrentControlSet\Services\Class\)";

// The root's HKEY_LOCAL_MACHINE as the VMM's registry services read it.
class HiveStore final : public vxd::RegistryStore {
public:
  bool KeyExists(std::string_view key) const override { return hive::KeyExists(std::string(key)); }
  std::optional<vxd::RegistryValue> Value(std::string_view key,
                                          std::string_view name) const override {
    std::optional<hive::Value> value = hive::Query(std::string(key), std::string(name));
    if (!value) {
      return std::nullopt;
    }
    return vxd::RegistryValue{value->type, value->data};
  }
};

// A missing value or one that is not a string reads as "", and the text stops at its first NUL, so
// a stored terminator never takes part in a comparison.
std::string Text(const std::optional<hive::Value>& value) {
  if (!value || value->type != VMM_REG_SZ) {
    return "";
  }
  return value->data.substr(0, value->data.find('\0'));
}

// "Adapter\NNNN": the NNNN, which names the adapter's DCBs' letter keys.
std::optional<unsigned> ClassIndex(const std::string& driver) {
  constexpr std::string_view kPrefix = "Adapter\\";
  // Only exactly four characters may follow the prefix, in any case: "Adapter\0003" gives 3, while
  // "Adapter\12" fails the length check.
  if (driver.size() != kPrefix.size() + 4 ||
      !hive::EqualsIgnoreCase(std::string_view(driver).substr(0, kPrefix.size()), kPrefix)) {
    return std::nullopt;
  }
  unsigned n = 0;
  for (char c : driver.substr(kPrefix.size())) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
    // Four decimal digits bound n to 9999.
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// A PortDriver value is a file name in IOSUBSYS, never a path that leaves it.
bool PlainFileName(const std::string& name) {
  // Rejecting "." and ".." as well as any backslash, slash or colon leaves nothing that could name
  // another folder or a drive once joined after IOSUBSYS.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

// The DCBs' letters, as the table names a kernel device's.
std::vector<qnvwin32::DriveLetter> DcbLetters(const vxd::Vmm& vmm) {
  std::vector<qnvwin32::DriveLetter> letters;
  for (const vxd::DcbInfo& dcb : vmm.Dcbs()) {
    // DCBs with no letter or no driver are left out of the published table.
    if (dcb.letter != 0 && dcb.driver != 0) {
      letters.push_back({dcb.letter, qnvwin32::LetterKind::Device,
                         R"(\\.\)" + std::string(1, dcb.letter) + ":", 0, 2 /* CD-ROM */});
    }
  }
  return letters;
}

} // namespace

Win9xHost::Win9xHost(DriveLetters& letters) : letters_(letters) {
  vmm_.SetRegistry(std::make_shared<HiveStore>());
  vmm_.SetPathMap([](std::string_view path) -> std::optional<std::string> {
    // Host paths starting with '/' pass unchanged; the rest go through the hive's mapping, which
    // may find none.
    if (!path.empty() && path.front() == '/') {
      return std::string(path);
    }
    return hive::HostPath(std::string(path));
  });
  vmm_.SetLogSink([](const std::string& line) { Log(line); });
  vmm_.SetNoticeSink([this](const vxd::Notice& notice) {
    // Every notice drops the DCB's cached volume, whatever its function; the broadcast goes only
    // when the notice names a letter, flagged true for a media change.
    volumes_.Drop(notice.dcb);
    if (notice.letter != 0) {
      BroadcastVolumeChange(notice.function == ISP_MEDIA_CHANGED, notice.letter);
    }
    if (notice.function == ISP_MEDIA_CHANGED) {
      Log(std::string("drive ") + (notice.letter != 0 ? notice.letter : '?') +
          ": new medium, flag " + std::to_string(notice.flags));
    }
  });
  // Each time the VMM reports a letter change, the table's extra letters are rebuilt from its
  // DCBs.
  vmm_.SetLetterObserver([this] { letters_.SetExtraLetters(DcbLetters(vmm_)); });
}

Win9xHost::~Win9xHost() {
  Unload();
}

std::size_t Win9xHost::Boot() {
  // The machine's letters reach the VMM before any port driver loads.
  vmm_.SetMachineLetters(letters_.MachineLetterSet());
  std::vector<std::string> adapters = hive::Subkeys(kRootAdapters);
  // i counts every subkey, skipped ones included, so the third subkey always gets device node 3.
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    std::string path = std::string(kRootAdapters) + "\\" + adapters[i];
    if (!hive::EqualsIgnoreCase(Text(hive::Query(path, "Class")), "Adapter")) {
      continue;
    }
    std::string driver = Text(hive::Query(path, "Driver"));
    std::optional<unsigned> index = ClassIndex(driver);
    if (!index) {
      Log("adapter " + adapters[i] + ": Driver \"" + driver + "\" names no class key, skipped");
      continue;
    }
    std::string classKey = kClassKeys + driver;
    if (!hive::EqualsIgnoreCase(Text(hive::Query(classKey, "DevLoader")), "*IOS")) {
      continue;
    }
    std::string portDriver = Text(hive::Query(classKey, "PortDriver"));
    if (!PlainFileName(portDriver)) {
      Log("adapter " + adapters[i] + ": PortDriver \"" + portDriver +
          "\" is no file name, skipped");
      continue;
    }
    std::optional<std::string> file =
        hive::HostPath(qnvwin32::SystemFolder() + "\\IOSUBSYS\\" + portDriver);
    struct stat st {};
    // A path the hive cannot map, a failed stat or anything other than a regular file skips the
    // adapter.
    if (!file || ::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Log("adapter " + adapters[i] + ": port driver " + portDriver + " not found, skipped");
      continue;
    }
    int id = 0;
    // The device node numbers count the root adapters from 1.
    if (!vmm_.LoadPortDriver(*file, {static_cast<DEVNODE>(i + 1), *index}, &id)) {
      Log("adapter " + adapters[i] + ": port driver " + *file + " did not stay loaded");
      continue;
    }
    Log("adapter " + adapters[i] + ": loaded port driver " + *file);
    drivers_.push_back(id);
  }
  // Published once more after every adapter has been tried, as well as through the observer.
  letters_.SetExtraLetters(DcbLetters(vmm_));
  return drivers_.size();
}

void Win9xHost::Unload() {
  // Volumes are cleared before any driver goes, while their drivers are still loaded.
  volumes_.Clear();
  while (!drivers_.empty()) {
    vmm_.UnloadPortDriver(drivers_.back());
    drivers_.pop_back();
    Log("port driver unloaded: pages " + std::to_string(vmm_.PagesOutstanding()) + ", list nodes " +
        std::to_string(vmm_.ListNodesOutstanding()) + ", ring-0 files " +
        std::to_string(vmm_.Ring0FilesOpen()) + " still held");
  }
}

namespace {

class VxdFile final : public VxdDevice {
public:
  explicit VxdFile(std::unique_ptr<vxd::VxdHandle> handle) : handle_(std::move(handle)) {}
  std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                        std::uint32_t outSize, bool overlapped, std::uint32_t* returned) override {
    // The reported byte count is passed on even when the driver returns an error.
    DWORD reported = 0;
    DWORD error = handle_->DeviceIoControl(code, in, inSize, out, outSize, &reported, overlapped);
    *returned = reported;
    return error;
  }
  void Close() override { handle_->Close(); }

private:
  std::unique_ptr<vxd::VxdHandle> handle_;
};

} // namespace

std::uint32_t Win9xHost::OpenDevice(std::string_view name, std::unique_ptr<VxdDevice>* device) {
  // Windows 9x opens no drive by its name, and a VxD only by its own.
  if (name.find_first_of(":\\") != std::string_view::npos) {
    return ERROR_FILE_NOT_FOUND;
  }
  std::unique_ptr<vxd::VxdHandle> handle;
  // A nonzero VMM error comes back unchanged and *device is left untouched.
  if (std::uint32_t error = vmm_.OpenDevice(name, &handle)) {
    return error;
  }
  *device = std::make_unique<VxdFile>(std::move(handle));
  return 0;
}

} // namespace qnvkernel
