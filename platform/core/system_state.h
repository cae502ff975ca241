// The platform layer's own tables and records, for the test desktop: the
// registry, the libraries the system provides, the system family, and what
// the program showed. The program never includes this; it sees these only
// through the platform's calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;
  std::string caption;  // as shown: a null caption shows as "Error"
  UINT type = 0;        // MB_* flags as passed
  int result = 0;       // what MessageBoxA returned (0: could not be shown)
  std::uint64_t shownAt = 0;
  std::uint64_t closedAt = 0;
};

struct DialogRecord {
  HINSTANCE instance = nullptr;
  WORD templateId = 0;
  HWND owner = nullptr;
  std::string title;
  std::vector<int> controlIds;  // in template order
  INT_PTR result = 0;           // what DialogBoxParamA returned (-1: could not be shown)
  std::uint64_t shownAt = 0;
  std::uint64_t closedAt = 0;
};

// Forgets every window, class, queued message, timer, registered message,
// registry value, module, resource table and record, and the command line:
// a fresh process. Calls no window procedure and no backend.
void ResetPlatformState();

void SetWin9xFamily(bool win9x);

// `keyPath` is relative to `root` (a predefined key); keys above it come
// into being with it. Names compare without regard to case.
void SetRegistryValue(HKEY root, const std::string& keyPath, const std::string& name, DWORD type,
                      const std::vector<BYTE>& data);

// A library the system provides by name ("PASSWORD.CPL", "MPR.DLL"). With
// `loaded`, it is in the process from the start.
void AddModule(const std::string& name, const std::map<std::string, FARPROC>& exports, bool loaded);
bool ModuleLoaded(const std::string& name);
int ModuleLoadCount(const std::string& name);

bool SaverRunningState();
int SaverRunningChanges();
bool CursorHidden();

const std::vector<MessageBoxRecord>& MessageBoxRecords();
const std::vector<DialogRecord>& DialogRecords();

}  // namespace platform
