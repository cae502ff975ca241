// The screen-saver shell: process entry and modes, the saver window and its
// message loop, the rules that end the saver, the 9x password provider and
// the configuration dialog.
//
// Every message of the saver window runs through three procedures:
// SaverClassProc (here), then EffectWindowProc (supplied by the effect), then
// DismissFilterProc (here), which takes the place of DefWindowProcA. The
// effect includes this header for the last stage and for SaverState; the
// shell never includes the effect, so its tests link a stand-in
// EffectWindowProc of their own.
#pragma once

#include "platform/win32.h"

// Functions that the system's optional libraries export, as the shell calls
// them (the test desktop's fake libraries export these shapes too).
using VerifyScreenSavePwdProc = BOOL(WINAPI*)(HWND window);
using PwdChangePasswordProc = DWORD(WINAPI*)(LPCSTR provider, HWND owner, DWORD reserved1,
                                             DWORD reserved2);
using ImmAssociateContextProc = HIMC(WINAPI*)(HWND window, HIMC context);

// The shell's process-wide record. Zero at start except where a value is
// given.
struct SaverState {
  HINSTANCE instance = nullptr;      // the program's module: owner of class, icon and dialog
  HWND mainWindow = nullptr;         // the saver window
  BOOL isWin9x = 0;                  // 1 on the Windows 9x family
  BOOL childPreview = 0;             // 1 when the window is a preview child
  DWORD closing = 0;                 // non-zero once a close has been decided
  BOOL checkingPassword = 0;         // 1 while the password request is out
  HMODULE providerModule = nullptr;  // the password provider while it is loaded
  VerifyScreenSavePwdProc verifyPassword = nullptr;  // non-null exactly while a password is asked
  UINT autoPlayMessage = 0;                          // "QueryCancelAutoPlay"; 0 when not registered
  HMODULE imeModule = nullptr;  // the input-method library, when already loaded
  ImmAssociateContextProc imeAssociateContext = nullptr;
  HIMC savedImeContext = nullptr;    // the input context taken away from the window
  POINT lastCursorPos{0, 0};         // reference position of the mouse rule
  DWORD lastCheckTick = 0xFFFFFFFF;  // end of the last password check; 0xFFFFFFFF: none yet
  DWORD mouseThreshold = 4;          // movement that must be exceeded to end the saver
};

extern SaverState g_saverState;

inline constexpr char kSaverClassName[] = "WindowsScreenSaverClass";
inline constexpr char kFullScreenTitle[] = "Screen Saver";
inline constexpr char kPreviewTitle[] = "Preview";
inline constexpr WORD kIconGroupId = 100;
inline constexpr WORD kConfigDialogId = 101;

// --- The seam to the effect -------------------------------------------------

// Supplied by the effect: handles WM_CREATE (starts its timer), WM_DESTROY
// (releases the device), WM_SIZE, WM_ERASEBKGND and its own timer, and gives
// every other message, arguments unchanged, to DismissFilterProc.
LRESULT CALLBACK EffectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The last stage of the chain: ends the saver on user input (by posting
// WM_CLOSE), decides closes through the password check, answers the password
// request, and otherwise calls DefWindowProcA.
LRESULT CALLBACK DismissFilterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- Entry and modes ----------------------------------------------------------

// SaverEntry itself is declared in platform/entry.h.
INT DispatchMode(HINSTANCE instance, LPCSTR tail);
HWND ParseWindowHandle(LPCSTR text);
INT StartPreview(LPCSTR text);

// --- Saver window -------------------------------------------------------------

// Runs full screen when parent is null, else as a preview child of parent.
// Returns the exit code: 0 after a normal run, -1 when no window was made.
INT RunSaverWindow(HWND parent);
LRESULT CALLBACK SaverClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The class record that RunSaverWindow registers.
WNDCLASSA SaverWindowClass(HINSTANCE instance);

// --- Password provider (the 9x family only; elsewhere these do nothing) --------

void LoadPasswordProvider();
void UnloadPasswordProvider();
void SetSaverRunningFlag(BOOL on);
// Non-zero when the window may close now.
BOOL CheckPassword(HWND window);
// later - earlier, modulo 2^32: tick counts wrap after about 49.7 days.
DWORD TickDelta(DWORD earlier, DWORD later);
INT RequestPasswordChange(LPCSTR text);
void ShowChangePasswordDialog(HWND owner);

// --- Configuration dialog -------------------------------------------------------

// 1 for OK, 0 for Cancel, -1 when the dialog could not be shown.
INT OpenConfiguration(HWND owner);
BOOL PrepareDialogClasses(HINSTANCE instance);
INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// An exported function's address as the type the caller knows it by.
template <typename Proc>
Proc ProcAs(FARPROC address) {
  // Through the one function type that converts to every other without a
  // warning; the caller knows the real signature.
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(address));
}
