// Kernel, registry and resource services: small tables inside the layer.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/backend.h"
#include "platform/core/internal.h"
#include "platform/core/system_state.h"
#include "platform/entry.h"
#include "platform/resources.h"
#include "platform/win32.h"

namespace platform {

// Returns an upper-cased copy, one byte at a time. The cast to unsigned char keeps bytes above 127
// valid arguments to std::toupper. Module, registry, class and registered-message lookups in this
// layer all compare names in this upper-cased form.
std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A null pointer counts as an empty string, so callers can pass optional names straight through.
std::string Upper(const char* text) {
  return Upper(std::string(text ? text : ""));
}

namespace {

// A module is named by its file name: directories are ignored, case does not
// count, and a name without an extension means a ".DLL".
std::string CanonicalModuleName(const std::string& name) {
  // Example: "C:\Windows\System\mpr" loses its directories, becomes "MPR", then "MPR.DLL";
  // "password.cpl" becomes "PASSWORD.CPL". The dot test runs only after the directories are
  // stripped, so a dot in a directory name does not count.
  std::string base = name;
  const std::size_t slash = base.find_last_of("\\/");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  base = Upper(base);
  if (base.find('.') == std::string::npos) base += ".DLL";
  return base;
}

// One library the layer can hand out. It counts as loaded while it was added preloaded, or while
// LoadLibraryA calls outnumber the FreeLibrary calls that matched them.
struct Module {
  std::string name;  // canonical
  std::map<std::string, FARPROC> exports;
  HMODULE handle = nullptr;
  bool preloaded = false;
  int references = 0;  // LoadLibraryA calls not yet freed
  // Counts every successful LoadLibraryA call and is never decreased, so a test can tell how often
  // the program asked for the library, even after it was freed.
  int loadCount = 0;
  bool Loaded() const { return preloaded || references > 0; }
};

struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
using RegistryKey = std::map<std::string, RegistryValue>;  // by upper-case value name

// The process-wide state behind the kernel, registry and resource calls; ResetSystemTables
// replaces it all at once.
struct SystemTables {
  bool win9x = false;
  std::vector<Module> modules;
  std::map<std::string, RegistryKey> registry;  // by "ROOT\PATH" in upper case
  // Maps each handle RegOpenKeyA gave out to the full upper-case path it opened; RegCloseKey
  // removes the entry.
  std::map<std::uintptr_t, std::string> openKeys;
  // Handles are given out from here in steps of 4, so open keys read 0x1000, 0x1004 and so on
  // after a reset.
  std::uintptr_t nextKey = 0x1000;
  bool saverRunning = false;
  // Bumped by every SPI_SETSCREENSAVERRUNNING call, including ones that leave the state unchanged.
  int saverRunningChanges = 0;
  std::string commandLine;
  // The tables are not owned here: SetModuleResources only stores the pointer, so each table must
  // outlive its registration.
  std::map<HINSTANCE, const ResourceTable*> resources;
  std::vector<std::pair<HINSTANCE, WORD>> icons;  // loaded icon groups; handle = index + base
};

SystemTables& Tables() {
  static SystemTables* tables = new SystemTables;  // never destroyed: used up to the process's end
  return *tables;
}

// thread_local gives each thread its own last error, and ResetSystemTables clears only the calling
// thread's copy.
thread_local DWORD lastError = 0;

const std::uintptr_t kProgramInstance = 0x00400000;
const std::uintptr_t kModuleBase = 0x10000000;
// Icon handles are kIconBase + 0x10 * (index + 1) into the icons list; stock icon and cursor
// handles are kStockIconBase plus the resource id.
const std::uintptr_t kIconBase = 0x00A00000;
const std::uintptr_t kStockIconBase = 0x00B00000;

// Only these three roots are recognised. Any other handle gets an empty name here, and KeyPath
// then looks it up among the open handles.
std::string PredefinedKeyName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return {};
}

// The path of an open or predefined key, upper case; empty when the handle
// names no key.
std::string KeyPath(HKEY key) {
  std::string root = PredefinedKeyName(key);
  if (!root.empty()) return root;
  const auto it = Tables().openKeys.find(reinterpret_cast<std::uintptr_t>(key));
  return it == Tables().openKeys.end() ? std::string() : it->second;
}

// Joins a sub-key path onto a key path; empty segments (doubled or trailing
// backslashes) are dropped as the system does.
std::string JoinKeyPath(const std::string& base, const std::string& sub) {
  // Example: base "HKEY_CURRENT_USER" with sub "Software\\Acme\" gives
  // "HKEY_CURRENT_USER\SOFTWARE\ACME". The doubled and the trailing backslash add nothing. An
  // empty sub-key returns the base unchanged.
  std::string out = base;
  std::string segment;
  for (std::size_t i = 0; i <= sub.size(); ++i) {
    if (i == sub.size() || sub[i] == '\\') {
      if (!segment.empty()) out += "\\" + Upper(segment);
      segment.clear();
    } else {
      segment += sub[i];
    }
  }
  return out;
}

}  // namespace

// --- Layer-internal --------------------------------------------------------

void ResetSystemTables() {
  // Assigning a fresh object also restarts key handles at 0x1000 and module handles at the first
  // slot.
  SystemTables& t = Tables();
  t = SystemTables{};
  lastError = 0;
}

void SetWin9xFamily(bool win9x) {
  Tables().win9x = win9x;
}

void SetRegistryValue(HKEY root, const std::string& keyPath, const std::string& name, DWORD type,
                      const std::vector<BYTE>& data) {
  const std::string rootName = PredefinedKeyName(root);
  // A root that is not one of the three predefined keys is ignored without any error.
  if (rootName.empty()) return;
  std::string path = rootName;
  // The root gets an entry too, so value queries made directly on a predefined root find a key.
  Tables().registry[path];
  // Every key on the way comes into being, so opening a parent works.
  std::string segment;
  for (std::size_t i = 0; i <= keyPath.size(); ++i) {
    if (i == keyPath.size() || keyPath[i] == '\\') {
      if (!segment.empty()) {
        path += "\\" + Upper(segment);
        Tables().registry[path];
      }
      segment.clear();
    } else {
      segment += keyPath[i];
    }
  }
  // The value name is upper-cased, so a later call naming the same value in any case replaces both
  // its type and its data.
  Tables().registry[path][Upper(name)] = RegistryValue{type, data};
}

void AddModule(const std::string& name, const std::map<std::string, FARPROC>& exports,
               bool loaded) {
  SystemTables& t = Tables();
  const std::string canonical = CanonicalModuleName(name);
  // Adding a name that is already known replaces its exports and preload flag, but keeps its
  // handle and its reference and load counts.
  for (Module& m : t.modules) {
    if (m.name == canonical) {
      m.exports = exports;
      m.preloaded = loaded;
      return;
    }
  }
  Module m;
  m.name = canonical;
  m.exports = exports;
  m.preloaded = loaded;
  // The first module gets kModuleBase + 0x10000 and the second kModuleBase + 0x20000. Modules are
  // only removed by a reset, so handles stay unique.
  m.handle = reinterpret_cast<HMODULE>(kModuleBase + 0x10000 * (t.modules.size() + 1));
  t.modules.push_back(std::move(m));
}

bool ModuleLoaded(const std::string& name) {
  const std::string canonical = CanonicalModuleName(name);
  for (const Module& m : Tables().modules)
    if (m.name == canonical) return m.Loaded();
  return false;
}

int ModuleLoadCount(const std::string& name) {
  const std::string canonical = CanonicalModuleName(name);
  for (const Module& m : Tables().modules)
    if (m.name == canonical) return m.loadCount;
  return 0;
}

bool SaverRunningState() {
  return Tables().saverRunning;
}
int SaverRunningChanges() {
  return Tables().saverRunningChanges;
}

void SetCommandLine(const char* commandLine) {
  // A null command line is stored as empty, so GetCommandLineA always returns a string.
  Tables().commandLine = commandLine ? commandLine : "";
}

HINSTANCE ProgramInstance() {
  return reinterpret_cast<HINSTANCE>(kProgramInstance);
}

void SetModuleResources(HINSTANCE module, const ResourceTable* table) {
  // Passing a null table removes the module's registration instead of storing null.
  if (table)
    Tables().resources[module] = table;
  else
    Tables().resources.erase(module);
}

// Returns the first item that matches both type and id and has non-null data. `size` is written
// only on a hit and may be null.
const void* FindResourceData(HINSTANCE module, ResourceType type, WORD id, std::size_t* size) {
  const auto it = Tables().resources.find(module);
  if (it == Tables().resources.end() || !it->second || !it->second->items) return nullptr;
  const ResourceTable& table = *it->second;
  for (std::size_t i = 0; i < table.count; ++i) {
    const ResourceItem& item = table.items[i];
    if (item.type == type && item.id == id && item.data) {
      if (size) *size = item.size;
      return item.data;
    }
  }
  return nullptr;
}

std::uint64_t NowMs() {
  // The backend's clock wins when there is one. Otherwise time counts from the first fallback
  // call, which reads 0.
  if (DisplayBackend* backend = CurrentDisplayBackend()) return backend->NowMs();
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

}  // namespace platform

// --- The platform's calls --------------------------------------------------

using platform::Tables;

DWORD WINAPI GetLastError() {
  return platform::lastError;
}
void WINAPI SetLastError(DWORD errorCode) {
  platform::lastError = errorCode;
}

LPSTR WINAPI GetCommandLineA() {
  // Points into the stored string, so it stays valid until the next SetCommandLine or reset.
  return Tables().commandLine.data();
}

// Single-byte text: every character is one byte.
LPSTR WINAPI CharNextA(LPCSTR text) {
  if (!text) return nullptr;
  // At the terminator the same pointer comes back, so a loop stepping with CharNextA stops there.
  return const_cast<LPSTR>(*text ? text + 1 : text);
}

void WINAPI ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  std::exit(static_cast<int>(exitCode));
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  // A null name asks for the program itself, which is never in the module list.
  if (!moduleName) return platform::ProgramInstance();
  const std::string canonical = platform::CanonicalModuleName(moduleName);
  for (const platform::Module& m : Tables().modules)
    if (m.name == canonical && m.Loaded()) return m.handle;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string canonical = platform::CanonicalModuleName(fileName);
  // Any known module can be loaded, whether or not it was preloaded. Unknown names fail, and no
  // file is ever searched for.
  for (platform::Module& m : Tables().modules) {
    if (m.name == canonical) {
      ++m.references;
      ++m.loadCount;
      return m.handle;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!procName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (const platform::Module& m : Tables().modules) {
    // Only loaded modules answer, so a handle whose module has been freed down to zero finds
    // nothing.
    if (m.handle != module || !m.Loaded()) continue;
    // Exports by ordinal are not kept: a number finds nothing.
    if (IS_INTRESOURCE(procName)) break;
    const auto it = m.exports.find(procName);
    // An export entry that holds a null pointer counts as missing.
    if (it != m.exports.end() && it->second) return it->second;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  SetLastError(module == platform::ProgramInstance() ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  for (platform::Module& m : Tables().modules) {
    // Only references taken by LoadLibraryA can be released. A preloaded module with no such
    // references fails here. After the last release, the module is loaded only if it was
    // preloaded.
    if (m.handle == module && m.references > 0) {
      --m.references;
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

void WINAPI Sleep(DWORD milliseconds) {
  // With a backend, the wait is left entirely to the backend.
  if (platform::DisplayBackend* backend = platform::CurrentDisplayBackend()) {
    backend->Sleep(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD WINAPI GetTickCount() {
  // The 64-bit count is truncated, so the tick count wraps to 0 every 2^32 ms, about 49.7 days.
  return static_cast<DWORD>(platform::NowMs());
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The plain record, or the longer one that starts with it.
  if (info->dwOSVersionInfoSize != 148 && info->dwOSVersionInfoSize != 156) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const char* servicePack;
  if (Tables().win9x) {
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
    info->dwBuildNumber = 0x040A08AE;  // the family keeps the version in the high word
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    servicePack = " A ";
  } else {
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    servicePack = "Service Pack 3";
  }
  // The field is zeroed first and the copy stops one byte short, so the text is always terminated.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::strncpy(info->szCSDVersion, servicePack, sizeof info->szCSDVersion - 1);
  return TRUE;
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT /*winIni*/) {
  platform::SystemTables& t = Tables();
  switch (action) {
    case SPI_SETSCREENSAVERRUNNING: {
      // The earlier state is written through pvParam as a BOOL, but only when a pointer is given.
      const BOOL previous = t.saverRunning ? TRUE : FALSE;
      t.saverRunning = uiParam != 0;
      ++t.saverRunningChanges;
      if (pvParam) std::memcpy(pvParam, &previous, sizeof previous);
      return TRUE;
    }
    case SPI_GETSCREENSAVERRUNNING: {
      // A null pvParam falls through to the failure at the end, with ERROR_INVALID_PARAMETER.
      if (!pvParam) break;
      const BOOL running = t.saverRunning ? TRUE : FALSE;
      std::memcpy(pvParam, &running, sizeof running);
      return TRUE;
    }
    default:
      break;
  }
  // Every other action is reported as an invalid parameter.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

LONG WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  // The registry calls return their error code directly and leave the last error alone.
  if (!result) return ERROR_INVALID_PARAMETER;
  const std::string base = platform::KeyPath(key);
  if (base.empty()) return ERROR_INVALID_HANDLE;
  const std::string path = platform::JoinKeyPath(base, subKey ? subKey : "");
  // An empty or null sub-key on a predefined root returns that same root. On an open key it falls
  // through and yields a second handle to the same path.
  if (path == base && !platform::PredefinedKeyName(key).empty()) {
    *result = key;  // no sub-key: the predefined key itself
    return ERROR_SUCCESS;
  }
  // Keys exist only where SetRegistryValue created them or their descendants.
  if (!Tables().registry.count(path)) return ERROR_FILE_NOT_FOUND;
  // Every successful open gets a new handle, even when the same path is opened again.
  const std::uintptr_t handle = Tables().nextKey;
  Tables().nextKey += 4;
  Tables().openKeys[handle] = path;
  *result = reinterpret_cast<HKEY>(handle);
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize) {
  const std::string path = platform::KeyPath(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  // `reserved` must be null, and a data buffer needs a size to check it against.
  if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  const auto keyIt = Tables().registry.find(path);
  if (keyIt == Tables().registry.end()) return ERROR_FILE_NOT_FOUND;
  // A null value name looks up the value stored under the empty name.
  const auto valueIt = keyIt->second.find(platform::Upper(valueName ? valueName : ""));
  if (valueIt == keyIt->second.end()) return ERROR_FILE_NOT_FOUND;
  const platform::RegistryValue& value = valueIt->second;
  const DWORD size = static_cast<DWORD>(value.data.size());
  if (data && *dataSize < size) {
    // Nothing is written but the size the caller would need.
    *dataSize = size;
    return ERROR_MORE_DATA;
  }
  // Type and data are written only on success. With a null data pointer and a size pointer, the
  // call just reports the needed size.
  if (type) *type = value.type;
  if (data && size) std::memcpy(data, value.data.data(), size);
  if (dataSize) *dataSize = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY key) {
  // Closing a predefined root always succeeds and changes nothing.
  if (!platform::PredefinedKeyName(key).empty()) return ERROR_SUCCESS;
  if (Tables().openKeys.erase(reinterpret_cast<std::uintptr_t>(key)) == 0)
    return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (!name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;  // icons are numbered here
  }
  // The id is the low word of the pointer that IS_INTRESOURCE accepted.
  const WORD id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  if (!instance) {
    // The system's own icons: IDI_APPLICATION and its neighbours.
    if (id >= 32512 && id <= 32518) return reinterpret_cast<HICON>(platform::kStockIconBase + id);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // A program icon needs a group-icon resource with this id in the instance's registered table.
  if (!platform::FindResourceData(instance, platform::ResourceType::GroupIcon, id, nullptr)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto& icons = Tables().icons;
  std::size_t index = 0;
  while (index < icons.size() && icons[index] != std::make_pair(instance, id)) ++index;
  if (index == icons.size()) icons.emplace_back(instance, id);
  return reinterpret_cast<HICON>(platform::kIconBase + 0x10 * (index + 1));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // Only stock cursors exist here: any request that names an instance fails.
  if (!instance && name && IS_INTRESOURCE(name)) {
    const WORD id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    if (id >= 32512 && id <= 32650) return reinterpret_cast<HCURSOR>(platform::kStockIconBase + id);
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
