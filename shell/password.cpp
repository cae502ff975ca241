// The 9x family's password provider. There the saver itself must ask for the
// screen-saver password before it closes, and must tell the system while a
// password-protected saver runs. Nothing here sees a password: the
// provider's own dialogs do that. On every other system these do nothing.
#include "shell/password.h"

#include "shell/command_line.h"
#include "shell/saver_state.h"

namespace {

constexpr char kDesktopKey[] = "Control Panel\\Desktop";
constexpr char kUsePasswordValue[] = "ScreenSaveUsePassword";
constexpr char kProviderLibrary[] = "PASSWORD.CPL";
constexpr char kVerifyFunction[] = "VerifyScreenSavePwd";
constexpr char kChangeLibrary[] = "MPR.DLL";
constexpr char kChangeFunction[] = "PwdChangePasswordA";
constexpr char kProviderName[] = "SCRSAVE";
constexpr DWORD kRecheckIntervalMs = 200;
constexpr DWORD kNoCheckYet = 0xFFFFFFFF;

// The user's switch, read as a number of at most 4 bytes whatever its type.
bool PasswordWanted(HKEY key) {
  // Starts at 0: a value shorter than 4 bytes fills only the low bytes, and
  // the rest must not be whatever the stack held.
  DWORD wanted = 0;
  DWORD size = sizeof wanted;
  return RegQueryValueExA(key, kUsePasswordValue, nullptr, nullptr,
                          reinterpret_cast<LPBYTE>(&wanted), &size) == ERROR_SUCCESS &&
         wanted != 0;
}

}  // namespace

void LoadPasswordProvider() {
  SaverState& s = g_saverState;
  if (!s.isWin9x) return;
  if (s.providerModule) UnloadPasswordProvider();

  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kDesktopKey, &key) != ERROR_SUCCESS) return;
  if (PasswordWanted(key)) {
    s.providerModule = LoadLibraryA(kProviderLibrary);
    if (s.providerModule) {
      s.verifyPassword =
          ProcAs<VerifyScreenSavePwdProc>(GetProcAddress(s.providerModule, kVerifyFunction));
      if (s.verifyPassword)
        SetSaverRunningFlag(1);
      else
        UnloadPasswordProvider();  // a provider that cannot verify is no provider
    }
  }
  RegCloseKey(key);
}

void UnloadPasswordProvider() {
  SaverState& s = g_saverState;
  if (!s.isWin9x || !s.providerModule) return;
  FreeLibrary(s.providerModule);
  s.providerModule = nullptr;
  if (s.verifyPassword) {
    s.verifyPassword = nullptr;
    SetSaverRunningFlag(0);
  }
}

void SetSaverRunningFlag(BOOL on) {
  if (!g_saverState.isWin9x) return;
  UINT previous = 0;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, static_cast<UINT>(on), &previous, 0);
}

DWORD TickDelta(DWORD earlier, DWORD later) {
  return later - earlier;
}

BOOL CheckPassword(HWND window) {
  SaverState& s = g_saverState;
  if (s.checkingPassword) return 0;  // the dialog is already up
  if (!s.verifyPassword) {
    s.closing = 1;
    return 1;
  }
  // A close right after a refused check (the click that dismissed the
  // dialog, a mouse still settling) must not open the dialog again.
  const DWORD now = GetTickCount();
  if (s.lastCheckTick != kNoCheckYet && TickDelta(s.lastCheckTick, now) < kRecheckIntervalMs)
    return 0;

  s.checkingPassword = 1;
  // Ticks already due would otherwise be drawn while the dialog comes up.
  MSG dropped;
  PeekMessageA(&dropped, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
  PeekMessageA(&dropped, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);

  const LRESULT verdict = SendMessageA(window, WM_APP, 0, 0);
  s.closing = static_cast<DWORD>(verdict);
  s.checkingPassword = 0;
  if (verdict == 0) SetCursor(nullptr);  // the dialog showed the cursor
  s.lastCheckTick = GetTickCount();      // the end of the check, not its start
  return static_cast<BOOL>(verdict);
}

INT RequestPasswordChange(LPCSTR text) {
  ShowChangePasswordDialog(UsableOwnerOrForeground(ParseWindowHandle(text)));
  return 0;
}

void ShowChangePasswordDialog(HWND owner) {
  HMODULE library = LoadLibraryA(kChangeLibrary);
  if (!library) return;
  const auto change = ProcAs<PwdChangePasswordProc>(GetProcAddress(library, kChangeFunction));
  if (change) change(kProviderName, owner, 0, 0);
  FreeLibrary(library);
}
