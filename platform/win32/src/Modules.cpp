// Modules. "NAME.dll" is the shared object libNAME.so (or NAME.so) beside the program or in the
// system folder, found without regard to ASCII case. kernel32, user32, advapi32, shlwapi and
// ole32 are this library itself. The root's configuration can hide any module or export, which
// is how a test reaches the system's "not installed" paths.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Internal.h"
#include "Sync.h"
#include "qnvwin32/Exports.h"
#include "qnvwin32/Paths.h"

namespace qnvwin32 {

namespace {

using DllMainProc = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

constexpr const char* kSystemModules[] = {"KERNEL32", "USER32", "ADVAPI32", "SHLWAPI", "OLE32"};

struct Module {
  std::string name;     // as the caller wrote it the first time, for the hide switch
  std::string baseName; // "SHLWAPI", "Facette": what the hide switch compares
  std::string hostPath; // empty for the program and the system modules
  void* dl = nullptr;   // dlopen handle; for system modules this library's own
  int references = 0;
  bool system = false;
  bool program = false;
};

struct Loader {
  // The loader lock, held across DllMain as on Windows, so a DllMain may load another module.
  std::recursive_mutex mutex;
  std::map<std::uintptr_t, Module> modules; // by HMODULE value
  std::uintptr_t next = 0x10000000;
  bool exitHooked = false;
};

Loader& TheLoader() {
  static auto* loader = new Loader;
  return *loader;
}

void* OwnDl() {
  std::string path = OwnLibraryPath();
  return path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return u;
}

// "Shlwapi.dll" -> "Shlwapi"; "C:\x\Facette.dll" -> "Facette".
std::string BaseName(std::string_view name) {
  std::string_view base = SplitAtLastSeparator(name).second;
  std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    base = base.substr(0, dot);
  }
  return std::string(base);
}

HMODULE AddModule(Loader& loader, Module module) {
  std::uintptr_t value = loader.next;
  loader.next += 0x10000;
  loader.modules.emplace(value, std::move(module));
  return reinterpret_cast<HMODULE>(value);
}

HMODULE FindModule(Loader& loader, const std::function<bool(const Module&)>& match) {
  for (const auto& [value, module] : loader.modules) {
    if (match(module)) {
      return reinterpret_cast<HMODULE>(value);
    }
  }
  return nullptr;
}

Module* ModuleOf(Loader& loader, HMODULE handle) {
  auto it = loader.modules.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == loader.modules.end() ? nullptr : &it->second;
}

HMODULE SystemModule(Loader& loader, const std::string& base) {
  if (HMODULE found =
          FindModule(loader, [&](const Module& m) { return m.system && m.baseName == base; })) {
    return found;
  }
  Module m;
  m.name = base + ".DLL";
  m.baseName = base;
  m.dl = OwnDl();
  m.system = true;
  return AddModule(loader, std::move(m));
}

HMODULE ProgramModule(Loader& loader) {
  if (HMODULE found = FindModule(loader, [](const Module& m) { return m.program; })) {
    return found;
  }
  Module m;
  m.program = true;
  m.dl = ::dlopen(nullptr, RTLD_NOW);
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  m.hostPath = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  m.baseName = BaseName(m.hostPath);
  m.name = m.baseName;
  return AddModule(loader, std::move(m));
}

bool IsSystemName(const std::string& base) {
  std::string upper = Upper(base);
  return std::find_if(std::begin(kSystemModules), std::end(kSystemModules),
                      [&upper](const char* s) { return upper == s; }) != std::end(kSystemModules);
}

// Where a module name leads: a path names its folder, a bare name is looked for beside the
// program and then in the system folder, as the Windows loader's search order does.
std::optional<std::string> LocateModule(std::string_view name) {
  std::string base = BaseName(name);
  // A DirectShow filter (".ax") keeps its file name, so the name itself is a candidate too.
  std::vector<std::string> candidates = {"lib" + base + ".so", base + ".so",
                                         std::string(SplitAtLastSeparator(name).second)};
  auto [folderPart, file] = SplitAtLastSeparator(name);
  std::vector<std::string> folders;
  if (name.find_first_of("\\/") != std::string_view::npos) {
    ResolvedPath r = ResolvePath(folderPart.empty() ? std::string_view("\\") : folderPart);
    if (r.kind != ResolvedPath::Kind::HostFile) {
      return std::nullopt;
    }
    folders.push_back(r.host);
  } else {
    folders.push_back(ProgramFolder());
    ResolvedPath system = ResolvePath(SystemFolder());
    if (system.kind == ResolvedPath::Kind::HostFile) {
      folders.push_back(system.host);
    }
  }
  for (const std::string& folder : folders) {
    if (std::optional<std::string> found = FindNameInFolder(folder, candidates)) {
      return found;
    }
  }
  return std::nullopt;
}

// As on Windows, lpReserved tells the two detaches apart: NULL for FreeLibrary, which may still
// call into windows and hooks, non-NULL at process exit, where only memory is to be freed.
void Detach(Module& module, HMODULE handle, bool atExit) {
  if (auto dllMain = reinterpret_cast<DllMainProc>(::dlsym(module.dl, "DllMain"))) {
    dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH,
            atExit ? reinterpret_cast<LPVOID>(1) : nullptr);
  }
}

// Libraries still loaded at exit are detached before the static destructors of the libraries
// that were loaded later run; the hook is registered again after each load for that reason.
void DetachAllAtExit() {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  for (auto it = loader.modules.rbegin(); it != loader.modules.rend(); ++it) {
    Module& m = it->second;
    if (!m.system && !m.program && m.references > 0) {
      m.references = 0;
      Detach(m, reinterpret_cast<HMODULE>(it->first), true);
    }
  }
}

FARPROC FromOrdinalTable(void* dl, WORD ordinal) {
  const auto* table = static_cast<const QnvOrdinalExport*>(::dlsym(dl, QNV_ORDINAL_TABLE));
  for (; table != nullptr && table->ordinal != 0; ++table) {
    if (table->ordinal == ordinal && table->name != nullptr) {
      return reinterpret_cast<FARPROC>(::dlsym(dl, table->name));
    }
  }
  return nullptr;
}

} // namespace

void DetachLibraries() {
  DetachAllAtExit();
}

std::optional<std::string> ModuleHostPath(HMODULE module) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  Module* m = ModuleOf(loader, module == nullptr ? ProgramModule(loader) : module);
  if (m == nullptr) {
    return std::nullopt;
  }
  if (m->system) {
    ResolvedPath system = ResolvePath(SystemFolder());
    return system.host + "/" + m->baseName + ".DLL";
  }
  return m->hostPath;
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  }
  std::string base = BaseName(lpLibFileName);
  if (CurrentMachine()->IsHidden(base, nullptr)) {
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  }
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  if (IsSystemName(base)) {
    return SystemModule(loader, Upper(base));
  }
  std::optional<std::string> path = LocateModule(lpLibFileName);
  if (!path) {
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  }
  if (HMODULE loaded = FindModule(
          loader, [&](const Module& m) { return m.hostPath == *path && m.references > 0; })) {
    ++ModuleOf(loader, loaded)->references;
    return loaded;
  }
  void* dl = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    return Fail(ERROR_BAD_EXE_FORMAT, static_cast<HMODULE>(nullptr));
  }
  Module m;
  m.name = lpLibFileName;
  m.baseName = base;
  m.hostPath = *path;
  m.dl = dl;
  m.references = 1;
  HMODULE handle = AddModule(loader, std::move(m));
  if (auto dllMain = reinterpret_cast<DllMainProc>(::dlsym(dl, "DllMain"))) {
    if (!dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
      // A library that refuses to start is told to stop and is unloaded, as Windows does.
      dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
      loader.modules.erase(reinterpret_cast<std::uintptr_t>(handle));
      ::dlclose(dl);
      return Fail(ERROR_DLL_INIT_FAILED, static_cast<HMODULE>(nullptr));
    }
  }
  std::atexit(DetachAllAtExit);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (lpProcName == nullptr) {
    return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  }
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  Module* m = ModuleOf(loader, hModule == nullptr ? ProgramModule(loader) : hModule);
  if (m == nullptr || (!m->system && !m->program && m->references == 0)) {
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<FARPROC>(nullptr));
  }
  if (IS_INTRESOURCE(lpProcName)) {
    auto ordinal = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(lpProcName));
    FARPROC proc = m->system ? nullptr : FromOrdinalTable(m->dl, ordinal);
    return proc != nullptr ? proc : Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  }
  if (CurrentMachine()->IsHidden(m->baseName, lpProcName)) {
    return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  }
  if (void* proc = ::dlsym(m->dl, lpProcName)) {
    return reinterpret_cast<FARPROC>(proc);
  }
  // Names without the A of the ANSI form ("SHDeleteKey") reach the ANSI function.
  if (m->system) {
    std::string ansi = std::string(lpProcName) + "A";
    if (!CurrentMachine()->IsHidden(m->baseName, ansi.c_str())) {
      if (void* proc = ::dlsym(m->dl, ansi.c_str())) {
        return reinterpret_cast<FARPROC>(proc);
      }
    }
  }
  // A name that is a number is that ordinal, for libraries whose exports are named so.
  std::string_view name(lpProcName);
  if (!m->system && !name.empty() && name.size() <= 5 &&
      std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (FARPROC proc = FromOrdinalTable(m->dl, static_cast<WORD>(std::atoi(lpProcName)))) {
      return proc;
    }
  }
  return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  Module* m = ModuleOf(loader, hLibModule);
  if (m == nullptr || (!m->system && !m->program && m->references == 0)) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (m->system || m->program) {
    return TRUE;
  }
  if (--m->references == 0) {
    Detach(*m, hLibModule, false);
    void* dl = m->dl;
    loader.modules.erase(reinterpret_cast<std::uintptr_t>(hLibModule));
    ::dlclose(dl);
  }
  return TRUE;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  if (lpModuleName == nullptr) {
    return ProgramModule(loader);
  }
  std::string base = BaseName(lpModuleName);
  if (IsSystemName(base) && !CurrentMachine()->IsHidden(base, nullptr)) {
    return SystemModule(loader, Upper(base));
  }
  if (HMODULE found = FindModule(loader, [&](const Module& m) {
        return m.references > 0 && EqualsIgnoreAsciiCase(m.baseName, base);
      })) {
    return found;
  }
  return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
}

BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
  if (phModule == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  *phModule = nullptr;
  if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    HMODULE found = GetModuleHandleA(lpModuleName);
    *phModule = found;
    return found != nullptr ? TRUE : FALSE;
  }
  // A library linked at load time was never loaded through LoadLibraryA: it becomes a module
  // here, pinned, so that its own file name can be asked for.
  Dl_info info{};
  if (::dladdr(lpModuleName, &info) == 0 || info.dli_fname == nullptr) {
    return Fail(ERROR_MOD_NOT_FOUND, FALSE);
  }
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  std::string host = info.dli_fname;
  HMODULE program = ProgramModule(loader);
  if (ModuleOf(loader, program)->hostPath == host) {
    *phModule = program;
    return TRUE;
  }
  if (HMODULE found = FindModule(
          loader, [&](const Module& m) { return m.hostPath == host && m.references > 0; })) {
    *phModule = found;
    return TRUE;
  }
  Module m;
  m.hostPath = host;
  m.baseName = BaseName(host);
  m.name = m.baseName;
  m.dl = ::dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
  m.references = 1;
  *phModule = AddModule(loader, std::move(m));
  return TRUE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::optional<std::string> host = ModuleHostPath(hModule);
  if (!host || host->empty()) {
    return Fail(ERROR_MOD_NOT_FOUND, 0u);
  }
  std::string path = WindowsPathFromHost(*host);
  if (lpFilename == nullptr || nSize == 0) {
    return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  }
  // A short buffer gets as much as fits and a NUL, and the call says so, as Windows XP and later.
  if (path.size() + 1 > nSize) {
    path.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = '\0';
    return Fail(ERROR_INSUFFICIENT_BUFFER, nSize);
  }
  path.copy(lpFilename, path.size());
  lpFilename[path.size()] = '\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

} // extern "C"
