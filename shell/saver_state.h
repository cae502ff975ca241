// The shell's process-wide record, and the shapes of the functions that the
// system's optional libraries export.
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

// An exported function's address as the type the caller knows it by.
template <typename Proc>
Proc ProcAs(FARPROC address) {
  // Through the one function type that converts to every other without a
  // warning; the caller knows the real signature.
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(address));
}
