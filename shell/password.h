// The 9x family's password provider. On every other system these do nothing.
#pragma once

#include "platform/win32.h"

void LoadPasswordProvider();
void UnloadPasswordProvider();
void SetSaverRunningFlag(BOOL on);
// Non-zero when the window may close now.
BOOL CheckPassword(HWND window);
// later - earlier, modulo 2^32: tick counts wrap after about 49.7 days.
DWORD TickDelta(DWORD earlier, DWORD later);
// Reads an optional owner window from `text` and runs the change-password
// dialog; returns 0.
INT RequestPasswordChange(LPCSTR text);
void ShowChangePasswordDialog(HWND owner);
