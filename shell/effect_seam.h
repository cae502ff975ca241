// The seam between the shell and the effect.
//
// Every message of the saver window runs through three procedures:
// SaverClassProc (the shell's saver window), then EffectWindowProc (supplied
// by the effect), then DismissFilterProc (the shell's dismissal filter),
// which takes the place of DefWindowProcA. The effect includes only this
// header of the shell; the shell never includes the effect, so the shell's
// tests link a stand-in EffectWindowProc of their own.
#pragma once

#include "platform/win32.h"

// Supplied by the effect: handles WM_CREATE (starts its timer), WM_DESTROY
// (releases the device), WM_SIZE, WM_ERASEBKGND and its own timer, and gives
// every other message, arguments unchanged, to DismissFilterProc.
LRESULT CALLBACK EffectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The last stage of the chain: ends the saver on user input (by posting
// WM_CLOSE), decides closes through the password check, answers the password
// request, and otherwise calls DefWindowProcA.
LRESULT CALLBACK DismissFilterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
