/*
 * Turns X key events into the platform's key terms: a virtual-key code with its extended flag, and
 * the lParam of a key message. VirtualKeyFromKeysym settles letters, digits and F-keys by
 * arithmetic on their contiguous keysym ranges. Every other key is looked up in a fixed table that
 * gives its code and extended flag. KeyMessageLParam then packs the scan code, that flag, the Alt
 * state, the previous key state and the transition into the message's 32 bits.
 */
#include "platform/x11/keymap.h"

#include <X11/keysym.h>

#include "platform/x11/win32_codes.h"

namespace platform::x11 {
namespace {

// One table row: a keysym, the code it reports, and whether its key messages set the extended bit
// (bit 24 of lParam).
struct KeysymRow {
  unsigned long keysym;
  UINT vk;
  bool extended;
};

// Keys whose code is not a plain letter or digit. Left and right modifiers
// share the generic code, as key messages carry it.
constexpr KeysymRow kKeysymTable[] = {
    {XK_BackSpace, kVkBack, false},
    {XK_Tab, kVkTab, false},
    {XK_ISO_Left_Tab, kVkTab, false},
    {XK_Clear, kVkClear, false},
    {XK_Return, kVkReturn, false},
    {XK_KP_Enter, kVkReturn, true},
    {XK_Shift_L, kVkShift, false},
    {XK_Shift_R, kVkShift, false},
    {XK_Control_L, kVkControl, false},
    {XK_Control_R, kVkControl, true},
    {XK_Alt_L, kVkMenu, false},
    {XK_Alt_R, kVkMenu, true},
    {XK_Meta_L, kVkMenu, false},
    {XK_Meta_R, kVkMenu, true},
    {XK_ISO_Level3_Shift, kVkMenu, true},
    {XK_Pause, kVkPause, false},
    {XK_Caps_Lock, kVkCapital, false},
    {XK_Escape, kVkEscape, false},
    {XK_space, kVkSpace, false},
    {XK_Prior, kVkPrior, true},
    {XK_Next, kVkNext, true},
    {XK_End, kVkEnd, true},
    {XK_Home, kVkHome, true},
    {XK_Left, kVkLeft, true},
    {XK_Up, kVkUp, true},
    {XK_Right, kVkRight, true},
    {XK_Down, kVkDown, true},
    {XK_Select, kVkSelect, false},
    {XK_Print, kVkSnapshot, true},
    {XK_Execute, kVkExecute, false},
    {XK_Insert, kVkInsert, true},
    {XK_Delete, kVkDelete, true},
    {XK_Help, kVkHelp, false},
    {XK_Super_L, kVkLWin, true},
    {XK_Super_R, kVkRWin, true},
    {XK_Menu, kVkApps, true},
    {XK_KP_0, kVkNumpad0, false},
    {XK_KP_1, kVkNumpad0 + 1, false},
    {XK_KP_2, kVkNumpad0 + 2, false},
    {XK_KP_3, kVkNumpad0 + 3, false},
    {XK_KP_4, kVkNumpad0 + 4, false},
    {XK_KP_5, kVkNumpad0 + 5, false},
    {XK_KP_6, kVkNumpad0 + 6, false},
    {XK_KP_7, kVkNumpad0 + 7, false},
    {XK_KP_8, kVkNumpad0 + 8, false},
    {XK_KP_9, kVkNumpad0 + 9, false},
    {XK_KP_Multiply, kVkMultiply, false},
    {XK_KP_Add, kVkAdd, false},
    {XK_KP_Separator, kVkSeparator, false},
    {XK_KP_Subtract, kVkSubtract, false},
    {XK_KP_Decimal, kVkDecimal, false},
    {XK_KP_Divide, kVkDivide, true},
    {XK_KP_Home, kVkHome, false},
    {XK_KP_End, kVkEnd, false},
    {XK_KP_Prior, kVkPrior, false},
    {XK_KP_Next, kVkNext, false},
    {XK_KP_Left, kVkLeft, false},
    {XK_KP_Up, kVkUp, false},
    {XK_KP_Right, kVkRight, false},
    {XK_KP_Down, kVkDown, false},
    {XK_KP_Insert, kVkInsert, false},
    {XK_KP_Delete, kVkDelete, false},
    {XK_KP_Begin, kVkClear, false},
    {XK_Num_Lock, kVkNumLock, true},
    {XK_Scroll_Lock, kVkScroll, false},
    {XK_semicolon, kVkOem1, false},
    {XK_equal, kVkOemPlus, false},
    {XK_plus, kVkOemPlus, false},
    {XK_comma, kVkOemComma, false},
    {XK_minus, kVkOemMinus, false},
    {XK_period, kVkOemPeriod, false},
    {XK_slash, kVkOem2, false},
    {XK_grave, kVkOem3, false},
    {XK_dead_grave, kVkOem3, false},
    {XK_bracketleft, kVkOem4, false},
    {XK_backslash, kVkOem5, false},
    {XK_bracketright, kVkOem6, false},
    {XK_apostrophe, kVkOem7, false},
    {XK_dead_acute, kVkOem7, false},
    {XK_less, kVkOem102, false},
    {XK_numbersign, kVkOem5, false},
    {XK_ssharp, kVkOem4, false},
    {XK_adiaeresis, kVkOem7, false},
    {XK_odiaeresis, kVkOem3, false},
    {XK_udiaeresis, kVkOem1, false},
    {XK_dead_circumflex, kVkOem5, false},
};

}  // namespace

VirtualKey VirtualKeyFromKeysym(unsigned long keysym) {
  // Lower- and upper-case letters give the same code, e.g. XK_c and XK_C both give 'A' + 2 = 'C'.
  if (keysym >= XK_a && keysym <= XK_z) return {static_cast<UINT>('A' + (keysym - XK_a)), false};
  if (keysym >= XK_A && keysym <= XK_Z) return {static_cast<UINT>('A' + (keysym - XK_A)), false};
  if (keysym >= XK_0 && keysym <= XK_9) return {static_cast<UINT>('0' + (keysym - XK_0)), false};
  // F1 to F24 are contiguous in both numberings, e.g. XK_F5 gives kVkF1 + 4 = 0x74.
  if (keysym >= XK_F1 && keysym <= XK_F24)
    return {static_cast<UINT>(kVkF1 + (keysym - XK_F1)), false};
  // A linear scan over about ninety rows; the first row whose keysym matches decides the result.
  for (const KeysymRow& row : kKeysymTable) {
    if (row.keysym == keysym) return {row.vk, row.extended};
  }
  // Unknown keysyms give code 0 and not extended; callers take 0 as "no virtual key".
  return {};
}

LPARAM KeyMessageLParam(unsigned scanCode, bool extended, bool altDown, bool wasDown,
                        bool release) {
  std::uint32_t bits = 1u;  // repeat count: X reports each repeat as its own event
  // Only the low 8 bits of the scan code fit, in bits 16 to 23; higher bits are dropped.
  bits |= (scanCode & 0xFFu) << 16;
  if (extended) bits |= 1u << 24;
  if (altDown) bits |= 1u << 29;
  // Bit 30 is the previous key state; a release always sets it, since the key was down before it.
  if (wasDown || release) bits |= 1u << 30;
  // Example: scan code 0x1E pressed fresh gives 0x001E0001; its release gives 0xC01E0001, which is
  // negative as a signed 32-bit value.
  if (release) bits |= 1u << 31;
  // The platform's lParam is a 32-bit value widened with its sign.
  return static_cast<LPARAM>(static_cast<std::int32_t>(bits));
}

}  // namespace platform::x11
