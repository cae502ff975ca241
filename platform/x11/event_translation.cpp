#include "platform/x11/event_translation.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdint>

#include "platform/x11/keymap.h"
#include "platform/x11/win32_codes.h"

namespace platform::x11 {
namespace {

// Keypad keys give their digits while Num Lock (Mod2 on every usual map) is on.
bool IsKeypadKeysym(unsigned long keysym) {
  return keysym >= XK_KP_Space && keysym <= XK_KP_Equal;
}

}  // namespace

LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>(static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF)));
}

WPARAM MouseKeyState(unsigned state) {
  WPARAM keys = 0;
  if (state & Button1Mask) keys |= kMkLButton;
  if (state & Button2Mask) keys |= kMkMButton;
  if (state & Button3Mask) keys |= kMkRButton;
  if (state & ShiftMask) keys |= kMkShift;
  if (state & ControlMask) keys |= kMkControl;
  return keys;
}

InputMessage KeyMessage(const KeyInput& key) {
  unsigned long keysym = key.keysym;
  if ((key.state & Mod2Mask) && IsKeypadKeysym(key.shiftedKeysym)) keysym = key.shiftedKeysym;
  VirtualKey vk = VirtualKeyFromKeysym(keysym);
  UINT code = vk.code != 0 ? vk.code : kVkUnassigned;
  bool alt = (key.state & Mod1Mask) != 0;
  bool control = (key.state & ControlMask) != 0;
  // Alt and F10 make system keys, unless Control is held too (AltGr is
  // Control and Alt together on the platform).
  bool system = (code == kVkMenu || code == kVkF10 || alt) && !control;
  UINT message =
      key.release ? (system ? kWmSysKeyUp : kWmKeyUp) : (system ? kWmSysKeyDown : kWmKeyDown);
  unsigned scanCode = key.keycode >= 8 ? key.keycode - 8 : 0;
  return InputMessage{
      message, code,
      KeyMessageLParam(scanCode, vk.extended, alt && !control, key.wasDown, key.release)};
}

std::optional<InputMessage> ButtonMessage(const ButtonInput& button) {
  const bool press = button.press;
  WPARAM keys = MouseKeyState(button.state);
  LPARAM where = PackPoint(button.x, button.y);
  switch (button.button) {
    case Button1:
      return InputMessage{press ? kWmLButtonDown : kWmLButtonUp,
                          press ? (keys | kMkLButton) : (keys & ~kMkLButton), where};
    case Button2:
      return InputMessage{press ? kWmMButtonDown : kWmMButtonUp,
                          press ? (keys | kMkMButton) : (keys & ~kMkMButton), where};
    case Button3:
      return InputMessage{press ? kWmRButtonDown : kWmRButtonUp,
                          press ? (keys | kMkRButton) : (keys & ~kMkRButton), where};
    case Button4:
    case Button5:
    case 6:
    case 7: {
      if (!press) return std::nullopt;  // a wheel step is one press and release; report it once
      int delta = (button.button == Button4 || button.button == 7) ? kWheelDelta : -kWheelDelta;
      UINT message = button.button <= Button5 ? kWmMouseWheel : kWmMouseHWheel;
      WPARAM wParam = (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | keys;
      // Wheel messages carry screen coordinates.
      return InputMessage{message, wParam, PackPoint(button.rootX, button.rootY)};
    }
    case 8:
    case 9: {
      WPARAM which = button.button == 8 ? 1 : 2;
      keys |= which == 1 ? (press ? kMkXButton1 : 0) : (press ? kMkXButton2 : 0);
      return InputMessage{press ? kWmXButtonDown : kWmXButtonUp, (which << 16) | keys, where};
    }
    default:
      return std::nullopt;
  }
}

InputMessage MotionMessage(unsigned state, int x, int y) {
  return InputMessage{kWmMouseMove, MouseKeyState(state), PackPoint(x, y)};
}

FocusMove FocusMoveOf(bool focusIn, int mode, int detail) {
  // A grab's focus events say where the keyboard goes for the grab, not
  // that the user switched programs.
  if (mode == NotifyGrab || mode == NotifyUngrab) return FocusMove::Unchanged;
  // A move between a window and its own child keeps the focus in the window.
  // NotifyPointer does count: under PointerRoot focus the keys follow the
  // pointer, and when the focus then goes to another program's window, that
  // FocusOut is the only word the window under the pointer gets of it. The
  // loop settles every FocusOut against where the focus really is.
  if (detail == NotifyInferior) return FocusMove::Unchanged;
  return focusIn ? FocusMove::In : FocusMove::Out;
}

}  // namespace platform::x11
