// X input in the platform's terms: what a key, a button, a motion or a focus
// change becomes, as pure functions of the event's fields. Nothing here talks
// to a server, so every rule is tested without one; the backend's event loop
// reads the fields (and the keyboard map) and calls these.
#pragma once

#include <optional>

#include "platform/wintypes.h"

namespace platform::x11 {

// A platform message for the window the event happened in.
struct InputMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Window coordinates in a message's lParam: low word x, high word y, each a
// signed 16-bit value.
LPARAM PackPoint(int x, int y);

// The buttons and modifier keys held, from an X event's state mask, as the
// wParam of a mouse message.
WPARAM MouseKeyState(unsigned state);

struct KeyInput {
  bool release = false;
  unsigned keycode = 0;             // the server's key code (8 and up)
  unsigned state = 0;               // modifier mask at the time of the event
  unsigned long keysym = 0;         // the key's symbol at level 0 (unshifted)
  unsigned long shiftedKeysym = 0;  // at level 1, for the keypad under Num Lock
  bool wasDown = false;             // the key was already down (an auto-repeat)
};
InputMessage KeyMessage(const KeyInput& key);

struct ButtonInput {
  bool press = false;
  unsigned button = 0;  // 1 left, 2 middle, 3 right, 4 to 7 wheels, 8 and 9 side buttons
  unsigned state = 0;   // modifier and button mask before the event
  int x = 0, y = 0;     // in the window
  int rootX = 0, rootY = 0;
};
// Nothing for a wheel's release (one notch is one press and release) and for
// buttons the platform has no message for.
std::optional<InputMessage> ButtonMessage(const ButtonInput& button);

InputMessage MotionMessage(unsigned state, int x, int y);

// Whether a FocusIn or FocusOut moves the focus into or out of the window it
// is reported on, in the sense of the platform's activation.
enum class FocusMove { Unchanged, In, Out };
FocusMove FocusMoveOf(bool focusIn, int mode, int detail);

}  // namespace platform::x11
