// The screen-saver shell: process entry and modes, the saver window and its
// message loop, and the configuration dialog, on top of the dismissal filter
// (the rules that end the saver, the 9x password provider, the process-wide
// record and the command line), whose headers this one gathers.
//
// The shell's two halves are two libraries. The filter half is the last
// stage of the saver window's procedure chain and is called by the effect;
// this half calls the effect. A program therefore links the shell, then the
// effect, then the filter (see effect_seam.h).
#pragma once

#include "platform/win32.h"
#include "shell/command_line.h"
#include "shell/effect_seam.h"
#include "shell/password.h"
#include "shell/saver_state.h"

inline constexpr char kSaverClassName[] = "WindowsScreenSaverClass";
inline constexpr char kFullScreenTitle[] = "Screen Saver";
inline constexpr char kPreviewTitle[] = "Preview";
inline constexpr WORD kIconGroupId = 100;
inline constexpr WORD kConfigDialogId = 101;

// --- Entry and modes ----------------------------------------------------------

// SaverEntry itself is declared in platform/entry.h.
INT DispatchMode(HINSTANCE instance, LPCSTR tail);
INT StartPreview(LPCSTR text);

// --- Saver window -------------------------------------------------------------

// Runs full screen when parent is null, else as a preview child of parent.
// Returns the exit code: 0 after a normal run, -1 when no window was made.
INT RunSaverWindow(HWND parent);
LRESULT CALLBACK SaverClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The class record that RunSaverWindow registers.
WNDCLASSA SaverWindowClass(HINSTANCE instance);

// --- Configuration dialog -------------------------------------------------------

// 1 for OK, 0 for Cancel, -1 when the dialog could not be shown.
INT OpenConfiguration(HWND owner);
BOOL PrepareDialogClasses(HINSTANCE instance);
INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
