// The platform's message numbers, mouse-key flags and virtual-key codes
// that the X11 backend produces. The backend sits below the program's API
// (platform/win32.h brings every function of the window manager with it), so
// it declares the few values it hands upward here, once, with the platform's
// numbers. Nothing here is an Xlib name: the header can be included next to
// Xlib in any order.
#pragma once

#include "platform/wintypes.h"

namespace platform::x11 {

// Messages.
constexpr UINT kWmClose = 0x0010;
constexpr UINT kWmActivateApp = 0x001C;
constexpr UINT kWmKeyDown = 0x0100;
constexpr UINT kWmKeyUp = 0x0101;
constexpr UINT kWmSysKeyDown = 0x0104;
constexpr UINT kWmSysKeyUp = 0x0105;
constexpr UINT kWmMouseMove = 0x0200;
constexpr UINT kWmLButtonDown = 0x0201;
constexpr UINT kWmLButtonUp = 0x0202;
constexpr UINT kWmRButtonDown = 0x0204;
constexpr UINT kWmRButtonUp = 0x0205;
constexpr UINT kWmMButtonDown = 0x0207;
constexpr UINT kWmMButtonUp = 0x0208;
constexpr UINT kWmMouseWheel = 0x020A;
constexpr UINT kWmXButtonDown = 0x020B;
constexpr UINT kWmXButtonUp = 0x020C;
constexpr UINT kWmMouseHWheel = 0x020E;

// Buttons and modifier keys held, in the wParam of mouse messages.
constexpr WPARAM kMkLButton = 0x0001;
constexpr WPARAM kMkRButton = 0x0002;
constexpr WPARAM kMkShift = 0x0004;
constexpr WPARAM kMkControl = 0x0008;
constexpr WPARAM kMkMButton = 0x0010;
constexpr WPARAM kMkXButton1 = 0x0020;
constexpr WPARAM kMkXButton2 = 0x0040;

// One notch of a wheel.
constexpr int kWheelDelta = 120;

// Virtual-key codes. Letters and digits are their own upper-case characters.
constexpr UINT kVkBack = 0x08;
constexpr UINT kVkTab = 0x09;
constexpr UINT kVkClear = 0x0C;
constexpr UINT kVkReturn = 0x0D;
constexpr UINT kVkShift = 0x10;
constexpr UINT kVkControl = 0x11;
constexpr UINT kVkMenu = 0x12;  // Alt
constexpr UINT kVkPause = 0x13;
constexpr UINT kVkCapital = 0x14;  // Caps Lock
constexpr UINT kVkEscape = 0x1B;
constexpr UINT kVkSpace = 0x20;
constexpr UINT kVkPrior = 0x21;  // Page Up
constexpr UINT kVkNext = 0x22;   // Page Down
constexpr UINT kVkEnd = 0x23;
constexpr UINT kVkHome = 0x24;
constexpr UINT kVkLeft = 0x25;
constexpr UINT kVkUp = 0x26;
constexpr UINT kVkRight = 0x27;
constexpr UINT kVkDown = 0x28;
constexpr UINT kVkSelect = 0x29;
constexpr UINT kVkExecute = 0x2B;
constexpr UINT kVkSnapshot = 0x2C;  // Print Screen
constexpr UINT kVkInsert = 0x2D;
constexpr UINT kVkDelete = 0x2E;
constexpr UINT kVkHelp = 0x2F;
constexpr UINT kVkLWin = 0x5B;
constexpr UINT kVkRWin = 0x5C;
constexpr UINT kVkApps = 0x5D;     // the context-menu key
constexpr UINT kVkNumpad0 = 0x60;  // up to kVkNumpad0 + 9
constexpr UINT kVkMultiply = 0x6A;
constexpr UINT kVkAdd = 0x6B;
constexpr UINT kVkSeparator = 0x6C;
constexpr UINT kVkSubtract = 0x6D;
constexpr UINT kVkDecimal = 0x6E;
constexpr UINT kVkDivide = 0x6F;
constexpr UINT kVkF1 = 0x70;  // up to kVkF1 + 23 for F24
constexpr UINT kVkF10 = 0x79;
constexpr UINT kVkNumLock = 0x90;
constexpr UINT kVkScroll = 0x91;
// The punctuation keys of a US layout, and the extra key of a 102-key one.
constexpr UINT kVkOem1 = 0xBA;  // ;:
constexpr UINT kVkOemPlus = 0xBB;
constexpr UINT kVkOemComma = 0xBC;
constexpr UINT kVkOemMinus = 0xBD;
constexpr UINT kVkOemPeriod = 0xBE;
constexpr UINT kVkOem2 = 0xBF;  // /?
constexpr UINT kVkOem3 = 0xC0;  // `~
constexpr UINT kVkOem4 = 0xDB;  // [{
constexpr UINT kVkOem5 = 0xDC;  // \|
constexpr UINT kVkOem6 = 0xDD;  // ]}
constexpr UINT kVkOem7 = 0xDE;  // '"
constexpr UINT kVkOem102 = 0xE2;
// What a key with no code of its own reports, so it still is a key press.
constexpr UINT kVkUnassigned = 0xFF;

}  // namespace platform::x11
