// Process entry and mode dispatch: the command line names one mode, that
// mode runs, and its result becomes the exit code.
#include "platform/entry.h"

#include "shell/saver_shell.h"

namespace {

// Blanks, tabs and the other control bytes that may stand between the
// program name and the mode letter. Compared as unsigned so that bytes from
// 0x80 up (part of a name) are not taken for separators.
bool IsSeparatorByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x01 && byte <= 0x20;
}

// Reads the mode letter and runs that one mode. Only the first letter
// decides; what follows it is read only as that mode needs.
INT RunMode(LPCSTR p) {
  for (;; ++p) {
    switch (*p) {
      case '\0':
        return OpenConfiguration(nullptr);
      case ' ':
      case '-':
      case '/':
        continue;
      case 'S':
      case 's':
        return RunSaverWindow(nullptr);
      case 'P':
      case 'p':
      case 'L':
      case 'l':
        return StartPreview(SkipBlanks(p + 1));
      case 'C':
      case 'c': {
        ++p;
        const HWND named = *p == ':' ? ParseWindowHandle(p + 1) : nullptr;
        return OpenConfiguration(UsableOwnerOrForeground(named));
      }
      case 'A':
      case 'a':
        // Changing the password is the 9x family's business only; elsewhere
        // the system's own settings do it and the letter names no mode.
        if (!g_saverState.isWin9x) return -1;
        RequestPasswordChange(SkipBlanks(p + 1));
        return 0;
      default:
        // Any other byte, control bytes and bytes from 0x80 up included.
        return -1;
    }
  }
}

}  // namespace

INT StartPreview(LPCSTR text) {
  const HWND host = ParseWindowHandle(text);
  if (!host || !IsWindow(host)) return -1;
  return RunSaverWindow(host);
}

INT DispatchMode(HINSTANCE instance, LPCSTR tail) {
  g_saverState.instance = instance;
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  g_saverState.isWin9x =
      GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;

  // A fault anywhere in the mode, the whole message loop included, gets the
  // system's own fault report; then the system's saver-running state must
  // not stay on, or the 9x family would keep Ctrl+Alt+Del switched off.
  // The fault's code becomes the exit code.
  volatile INT result = -1;  // volatile: the guarded body may be abandoned midway
  DWORD faultCode = 0;
  if (RunGuarded([&] { result = RunMode(tail); }, UnhandledExceptionFilter, &faultCode)) {
    SetSaverRunningFlag(0);
    return static_cast<INT>(faultCode);
  }
  return result;
}

int SaverEntry(HINSTANCE, HINSTANCE, LPSTR, int) {
  LPCSTR p = GetCommandLineA();

  // Skip the program name: a quoted one up to its closing quote (or the end
  // when the quote is never closed), else everything up to the first blank
  // or control byte.
  if (*p == '"') {
    p = CharNextA(p);
    while (*p != '\0' && *p != '"') p = CharNextA(p);
    if (*p == '"') ++p;
  } else if (static_cast<unsigned char>(*p) > 0x20) {
    while (static_cast<unsigned char>(*p) > 0x20) p = CharNextA(p);
  }
  while (IsSeparatorByte(*p)) p = CharNextA(p);

  ExitProcess(static_cast<UINT>(DispatchMode(GetModuleHandleA(nullptr), p)));
}
