// Reading the parts of the command line that follow a mode letter.
#pragma once

#include "platform/win32.h"

// The unsigned decimal number at the start of `text`, as a window handle;
// 0 when `text` does not begin with a digit.
HWND ParseWindowHandle(LPCSTR text);

// `text` past its leading blanks (0x20 only).
LPCSTR SkipBlanks(LPCSTR text);

// `candidate` when it names a window, else the foreground window: the owner
// that a dialog started from the command line gets.
HWND UsableOwnerOrForeground(HWND candidate);
